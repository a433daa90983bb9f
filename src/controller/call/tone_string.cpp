// The digits and pauses of a tone string, each started by the end of the last.
#include "controller/call/tone_string.h"

#include "controller/controller.h"
#include "signal/tones/dialler.h"
#include "signal/tones/generator.h"

namespace {

/// A hook of its own shows whether the string still has the line, or another service has been started since.
void PlayBlock(Samples block)
{
    ToneGenRenderBlock(block);
}

void CoreEndToneString()
{
    const ToneStringState& string = CoreToneString();
    CoreHead& core = Core();
    Report(CoreDefaultStatusSink, Status::SAMPLE_RATE, string.pumpRate);
    core.rxPreHook = string.rxPreHook;
    core.rxHook = string.rxHook;
    core.txHook = string.txHook;
    core.modeHook = string.modeHook;
}

void CoreToneStringNext(StatusRecord&)
{
    ToneStringState& string = CoreToneString();
    string.pauseNext = !string.pauseNext;
    if (!string.pauseNext)
        DialSendPause(CoreToneStringNext);
    else if (!DialSendDtmfDigit(string.digits[string.next++], CoreToneStringNext))
        CoreEndToneString();
}

} // namespace

bool CoreStartToneString(const char* digits)
{
    CoreHead& core = Core();
    if (core.txHook == PlayBlock)
        return false;
    int length = 0;
    while (digits && length <= MAX_TONE_STRING && digits[length])
        ++length;
    if (length == 0 || length > MAX_TONE_STRING || !DialSendDtmfDigit(digits[0], CoreToneStringNext))
        return true;

    ToneStringState& string = CoreToneString();
    string = {{}, 1, true, core.rxPreHook, core.rxHook, core.txHook, core.modeHook, core.pumpRate};
    std::copy_n(digits, length, string.digits.begin());

    Report(CoreDefaultStatusSink, Status::SAMPLE_RATE, CODEC_RATE_HZ);
    core.rxPreHook = core.rxHook = DpNoOp;
    core.txHook = PlayBlock;
    core.modeHook = CtlDeclineRequest;
    return true;
}
