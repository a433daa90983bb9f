// The PCM line library's record. The library is never activated: what shows of it is the save area, which the shell
// loads when the port opens and stores again when it closes.
#pragma once

#include "base/types.h"

#include <array>

constexpr int PCM_SAVE_AREA_BYTES = 16448;

/// The codes of PcmRecordModulation.
constexpr int32_t LINE_LIBRARY_V90 = 6;
constexpr int32_t LINE_LIBRARY_V92 = 7;

struct PcmLineLibraryState {
    bool active;
    int32_t mode;
    bool option;
    std::array<uint8_t, PCM_SAVE_AREA_BYTES> saveArea;
    int32_t modulationCode;
    int32_t answerMark;
    int32_t dialMark;
    int32_t dialCount;
    int32_t callResult;
    int32_t connectReason;
    std::array<int32_t, 30> dialledDigits;
    int32_t digitCount;
    /// 1 from the start of PCM data mode until LAPM has seen the far end's XID. A retrain that the far end asks for
    /// in that time tells of a connection that never carried data.
    int16_t remoteRetrainMarker;
};

PcmLineLibraryState& PcmLineLibrary();

void PcmResetLineState();
bool PcmLineLibActive();
bool PcmLineOptionActive();

void PcmRecordModulation(int32_t code);
void PcmMarkAnswer(int32_t value);
void PcmMarkDial(int32_t value);
void PcmSetCallResult(int32_t state);
/// Stores a code from 0 to 11 and ignores any other. Returns the code.
int32_t PcmSetConnectReason(int32_t code);
/// Keeps the values of the first 30 digits of a zero-terminated dial string.
void PcmStoreDialledDigits(const char* text);
