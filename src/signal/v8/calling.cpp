// V.8 as the calling modem goes through it (V.8 8.1, V.92 9.2).
#include "base/core.h"
#include "base/settings.h"
#include "signal/v8/engine.h"

namespace {

constexpr int32_t CI_DELAY = V8Ms(1000);
constexpr int32_t CM_DELAY = V8Ms(500);
constexpr int32_t QC_DELAY = V8Ms(1000);
constexpr int32_t TONEQ_DELAY = V8Ms(1000);

constexpr int ANSAM_BLOCKS = 5;
constexpr int ANS_BLOCKS = 10;
constexpr int SECOND_TONE_BLOCKS = 11;
constexpr int TONE_END_BLOCKS = 4;
/// The CM under way, and four octets of CJ.
constexpr int CJ_SEQUENCES = 5;

/// Counts the blocks in a row in which a condition has held.
int Streak(V8State::Machine& machine, bool condition)
{
    return machine.count = condition ? machine.count + 1 : 0;
}

void GiveUpWhenLate(V8State& v8)
{
    if (v8.rx.time >= v8.timeout)
        V8StopSignalling(v8);
}

void ListenForAnswerTone(V8State& v8, int minBlocks, V8State::Handler next)
{
    V8SetRxMode(v8, V8Listening::ANSWER_TONE);
    v8.minToneBlocks = minBlocks;
    Enter(v8.rx, next);
}

V8Sequence CallMenu(const V8State& v8)
{
    const V8Menu cm = v8.hostGave ? v8.hostMenu : V8BuildCm(v8.offer);
    V8ReportMenu(Measurement::CM_DATA, cm);
    return V8Frame(V8Sync::MENU, cm);
}

// After a quick connect between two analogue modems: a second answer tone, answered by TONEq.

void V8CallerWaitToneEnd(V8State& v8)
{
    if (Streak(v8.rx, v8.answerTone == AnswerToneKind::NONE) >= TONE_END_BLOCKS)
        V8Finish(v8, Modulation::V34);
    else
        GiveUpWhenLate(v8);
}

void StartToneq(V8State& v8)
{
    V8SetTxSignal(v8, V8Signal::TONEQ);
    Enter(v8.rx, V8CallerWaitToneEnd);
}

void V8CallerDelayToneq(V8State& v8)
{
    if (v8.rx.time > TONEQ_DELAY)
        StartToneq(v8);
}

void V8CallerWaitAnswerTone2(V8State& v8)
{
    if (Streak(v8.rx, v8.answerTone != AnswerToneKind::NONE) < SECOND_TONE_BLOCKS)
        GiveUpWhenLate(v8);
    else if (HasOption(v8, StartOption::V92_BYTES_VALID))
        Enter(v8.rx, V8CallerDelayToneq);
    else
        StartToneq(v8);
}

void AwaitSecondTone(V8State& v8)
{
    V8SetTxSignal(v8, V8Signal::SILENCE);
    Enter(v8.tx, nullptr);
    ListenForAnswerTone(v8, 1, V8CallerWaitAnswerTone2);
    DpSendTrainingEvent(Training::SECOND_ANSAM, 0);
}

// The menus.

void V8CallerSendCj(V8State& v8)
{
    if (v8.messageSent && ++v8.tx.count == CJ_SEQUENCES)
        V8Finish(v8, v8.result);
}

void V8CallerStartCj(V8State& v8)
{
    if (!V8HostIsReady(v8))
        return GiveUpWhenLate(v8);
    V8SetRxMode(v8, V8Listening::NOTHING);
    v8.sender.next = V8FrameCj();
    v8.result = V8ResultFromJm(v8.offer, v8.receivedMenu);
    Enter(v8.tx, V8CallerSendCj);
}

void V8CallerWaitJm(V8State& v8)
{
    if (v8.heard != V8Heard::MENU)
        return GiveUpWhenLate(v8);
    v8.receivedMenu = v8.parser.message;
    V8AwaitHost(v8, V8Control::ALLOW_CJ);
    Enter(v8.rx, nullptr);
    Enter(v8.tx, V8CallerStartCj);
    CoreTrace(Trace::V8_JM, v8.receivedMenu.Octets());
    DpSendTrainingEvent(Training::V8_JM_DETECTED, 0);
    V8ReportMenu(Measurement::JM_DATA, v8.receivedMenu);
}

void V8CallerSendCm(V8State& v8)
{
    if (v8.tx.time <= CM_DELAY || !V8HostIsReady(v8))
        return GiveUpWhenLate(v8);
    const V8Sequence cm = CallMenu(v8);
    V8Send(v8, cm, cm);
    V8SetRxMode(v8, V8Listening::MESSAGES);
    Enter(v8.tx, nullptr);
    Enter(v8.rx, V8CallerWaitJm);
}

// Quick connect: QC goes ahead of CM, so that a modem without it still gets its menu.

void V8CallerWaitQcaOrJm(V8State& v8)
{
    if (v8.heard != V8Heard::QUICK_CONNECT)
        return V8CallerWaitJm(v8);
    const uint8_t octet = v8.parser.message.octets[0];
    DpSendTrainingEvent(Training::QC_DETECTED, octet);
    if (!(octet & QuickConnect::ANSWER))
        return;
    if (octet & QuickConnect::DIGITAL)
        V8Finish(v8, Modulation::V92);
    else
        AwaitSecondTone(v8);
}

void V8CallerQcSent(V8State& v8)
{
    if (v8.messageSent && HasOption(v8, StartOption::CLEARDOWN))
        V8StopSignalling(v8);
}

void V8CallerSendQc(V8State& v8)
{
    if (v8.tx.time < QC_DELAY)
        return;
    V8Send(v8, V8FrameQuickConnect(V8BuildQc(*v8.offer.parameters)), CallMenu(v8));
    V8SetRxMode(v8, V8Listening::MESSAGES);
    Enter(v8.tx, V8CallerQcSent);
    Enter(v8.rx, V8CallerWaitQcaOrJm);
}

// Before the answer.

void PrepareToSend(V8State& v8, V8State::Handler next)
{
    V8SetRxMode(v8, V8Listening::NOTHING);
    V8SetTxSignal(v8, V8Signal::SILENCE);
    V8AwaitHost(v8, V8Control::GIVE_CM);
    Enter(v8.rx, nullptr);
    Enter(v8.tx, next);
}

void V8CallerWaitAnsam(V8State& v8)
{
    if (Streak(v8.rx, v8.answerTone == AnswerToneKind::ANSAM) >= ANSAM_BLOCKS) {
        PrepareToSend(v8, v8.quickConnect ? V8CallerSendQc : V8CallerSendCm);
        DpSendTrainingEvent(Training::V8_ANSAM_DETECTED, 0);
    } else if (v8.answerTone == AnswerToneKind::ANS && ++v8.plainToneBlocks >= ANS_BLOCKS) {
        DpSendTrainingEvent(Training::V8_ANS_DETECTED, 0);
    } else {
        GiveUpWhenLate(v8);
    }
}

void V8CallerSendCi(V8State& v8)
{
    if (v8.tx.time < CI_DELAY || !V8HostIsReady(v8))
        return;
    const V8Sequence ci = V8Frame(V8Sync::CI, v8.hostGave ? v8.hostMenu : V8BuildCi(v8.offer));
    V8Send(v8, ci, ci);
    V8SetTxSignal(v8, V8Signal::CI);
    Enter(v8.tx, nullptr);
}

} // namespace

void V8StartCalling(V8State& v8)
{
    if (HasOption(v8, StartOption::V92_BYTES_VALID))
        return AwaitSecondTone(v8);
    if (HasFunction(v8, CallFunction::SKIP_ANSWER_TONE))
        return PrepareToSend(v8, V8CallerSendCm);

    ListenForAnswerTone(v8, CtlGetCapabilityMask() & V92Withheld::EARLY_ANSAM ? ENVELOPE_BLOCKS : 1, V8CallerWaitAnsam);
    if (v8.offer.parameters->modeOptions & ModeOption::SEND_CI) {
        V8AwaitHost(v8, V8Control::GIVE_CI);
        Enter(v8.tx, V8CallerSendCi);
    }
}
