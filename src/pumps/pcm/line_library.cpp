// The PCM line library's setters.
#include "pumps/pcm/line_library.h"

#include "base/core.h"

namespace {

constexpr int32_t NO_MODE = -1;
constexpr int32_t LAST_CONNECT_REASON = 11;

} // namespace

void PcmResetLineState()
{
    PcmLineLibraryState& library = PcmLineLibrary();
    library.active = false;
    library.mode = NO_MODE;
    library.option = false;
}

bool PcmLineLibActive()
{
    return PcmLineLibrary().active;
}

bool PcmLineOptionActive()
{
    return PcmLineLibActive() && PcmLineLibrary().option;
}

void PcmRecordModulation(int32_t code)
{
    PcmLineLibrary().modulationCode = code;
}

void PcmMarkAnswer(int32_t value)
{
    PcmLineLibrary().answerMark = value;
}

void PcmMarkDial(int32_t value)
{
    PcmLineLibraryState& library = PcmLineLibrary();
    library.dialMark = value;
    ++library.dialCount;
}

void PcmSetCallResult(int32_t state)
{
    PcmLineLibrary().callResult = state;
}

int32_t PcmSetConnectReason(int32_t code)
{
    if (code >= 0 && code <= LAST_CONNECT_REASON)
        PcmLineLibrary().connectReason = code;
    return code;
}

void PcmStoreDialledDigits(const char* text)
{
    PcmLineLibraryState& library = PcmLineLibrary();
    library.dialledDigits = {};
    library.digitCount = 0;
    for (; *text && library.digitCount < Count(library.dialledDigits); ++text) {
        if (*text >= '0' && *text <= '9')
            library.dialledDigits[library.digitCount++] = *text - '0';
    }
}

void PcmNoteXidExchange()
{
    constexpr int32_t LINK_NEGOTIATED = 5;
    PcmLineLibrary().remoteRetrainMarker = 0;
    if (PcmLineLibActive())
        PcmSetCallResult(LINK_NEGOTIATED);
}
