// What the files of the class 1 layer share. Between commands the modem listens for V.21 frames.
#pragma once

#include "controller/fax/class1.h"
#include "link/data_link.h"
#include "link/framers/hdlc.h"
#include "signal/framework/fax_call.h"

/// An argument of +FTM, +FRM, +FTH and +FRH.
struct FaxCarrier {
    uint8_t code;
    ModulationMask modulation;
    uint32_t bps;
    uint32_t options; ///< ModeOption bits
};

inline constexpr FaxCarrier FAX_V21{3, Modulation::V21, 300};

/// Timers count ticks, and are stopped at 0.
struct Fax1State {
    bool fax1Fae;
    bool fax1Faa;

    uint32_t fax1Count; ///< what is left of a pause, a silence, the answer tone or the tail of a transmission
    uint32_t fax1SilenceReload;

    // Sending.
    uint32_t fax1TailTicks; ///< from the framer's last octet to the end of the carrier
    bool fax1V21Transmit;
    bool fax1DataStarted;
    uint8_t fax1LastByte;
    std::array<uint8_t, HDLC_MAX_FRAME> fax1LastFrame; ///< gathered from the DTE, and then kept to recognise its echo
    int gathered;
    int fax1LastFrameLength;
    uint32_t fax1EchoGuardTicks; ///< while it runs, V.21 on the line may be our own

    // Receiving.
    uint8_t frameReceiverCode; ///< the carrier on which frames are being looked for; 0 if on none
    bool fax1ConnectPending;
    bool fax1FlagsSeen;
    uint32_t fax1FrameTimer; ///< until a damaged or missing frame is answered with ERROR
    uint32_t fax1TrainTimer; ///< until a signal that does not train is answered with +FCERROR
};

Fax1State& Fax1();

/// Frames start with a second of flags at 300 bit/s, and reach the DTE with their FCS.
constexpr uint32_t FAX_HDLC_WORD = HdlcWord::LEADING_IDLE_OCTETS.Placed(37) | HdlcWord::KEEP_FCS;
/// Four flags announce a frame; after an error or an echo it takes twelve.
constexpr uint32_t FAX_HDLC_EAGER = FAX_HDLC_WORD | HdlcWord::FLAGS_TO_REPORT.Placed(2);
constexpr uint32_t FAX_HDLC_WARY = FAX_HDLC_WORD | HdlcWord::FLAGS_TO_REPORT.Placed(3);

// class1.cpp

void Fax1BindFramer(LinkMode mode, uint32_t word, DteEnds ends = {});
/// Replaces whatever is running by a pump with the given framer behind it.
void Fax1StartPump(FaxDirection direction, const FaxCarrier& carrier, LinkMode mode, uint32_t word, DteEnds ends = {});
/// Looks for frames, which gather in the receive line ring.
void Fax1ListenForFrames(const FaxCarrier& carrier);
/// Ends a command with its result, leaving the receiver as it is.
void Fax1Finish(ResultCode result);
/// The same, and listens for V.21 afresh.
void Fax1ReturnToV21(ResultCode result);
/// Consumes a character from the DTE, which ends any wait or reception.
bool Fax1Interrupted();
/// The event handler of the states in which the DTE has not yet asked for a frame.
void Fax1NoteFlags(const StatusRecord& record);

void Fax1Pause(uint32_t ticks);
void Fax1AwaitSilence(uint32_t ticks);

// transmit.cpp

void Fax1SendData(const FaxCarrier& carrier);
void Fax1SendFrames(const FaxCarrier& carrier);
void Fax1TailEvent(const StatusRecord& record);
void Fax1TailTick();

// receive.cpp

void Fax1ReceiveData(const FaxCarrier& carrier);
void Fax1ReceiveFrame(const FaxCarrier& carrier);
void Fax1AwaitFlagsEvent(const StatusRecord& record);
void Fax1AwaitFlagsTick();
void Fax1FrameEvent(const StatusRecord& record);
void Fax1FrameTick();
void Fax1AwaitCarrierEvent(const StatusRecord& record);
void Fax1AwaitCarrierTick();
void Fax1DataEvent(const StatusRecord& record);
void Fax1DataTick();
