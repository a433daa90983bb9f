// V.8 as the answering modem goes through it (V.8 8.2, V.92 9.2).
#include "base/core.h"
#include "signal/v8/engine.h"

namespace {

// Between QCA and the second ANSam lie these two, 75 ms in all.
constexpr int32_t PAUSE_AFTER_QCA = V8Ms(30);
constexpr int32_t SECOND_ANSAM_DELAY = V8Ms(45);

/// By StartOption::HOLD_TIMEOUT_CODE (V.92 table 33); negative for no limit.
constexpr std::array<int32_t, 16> HOLD_SECONDS{10, 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960, -1, 10, 10};

void V8AnswerWaitSilence(V8State& v8);

void GiveUpWhenLate(V8State& v8)
{
    if (v8.cmTimeout > 0 && v8.rx.time >= v8.cmTimeout)
        V8StopSignalling(v8);
}

void V8AnswerWaitCj(V8State& v8)
{
    // Without CJ the caller may still have gone on, and the next phase will tell.
    if (v8.heard == V8Heard::CJ || v8.rx.time >= v8.timeout)
        V8Finish(v8, v8.result);
    if (v8.heard == V8Heard::CJ)
        DpSendTrainingEvent(Training::V8_CJ_DETECTED, 0);
}

void V8AnswerSendJm(V8State& v8)
{
    if (!V8HostIsReady(v8))
        return GiveUpWhenLate(v8);
    const V8Menu jm = v8.hostGave ? v8.hostMenu : V8BuildJm(v8.offer, v8.receivedMenu, v8.result);
    if (v8.hostGave)
        v8.result = V8ResultFromJm(v8.offer, jm);
    const V8Sequence sequence = V8Frame(V8Sync::MENU, jm);
    V8Send(v8, sequence, sequence);
    Enter(v8.tx, nullptr);
    Enter(v8.rx, V8AnswerWaitCj);
    V8ReportMenu(Measurement::JM_DATA, jm);
}

void V8AnswerPauseBeforeAnsam(V8State& v8)
{
    if (v8.tx.time <= PAUSE_AFTER_QCA)
        return;
    v8.ansamDelay = SECOND_ANSAM_DELAY;
    v8.toneqEnabled = true;
    Enter(v8.tx, V8AnswerWaitSilence);
    DpSendTrainingEvent(Training::SECOND_ANSAM, 0);
}

void V8AnswerQcaSent(V8State& v8)
{
    if (!v8.messageSent)
        return;
    if (HasOption(v8, StartOption::END_AFTER_QCA) || (v8.receivedQc & QuickConnect::DIGITAL))
        return V8Finish(v8, Modulation::V92);
    V8SetTxSignal(v8, V8Signal::SILENCE);
    Enter(v8.tx, V8AnswerPauseBeforeAnsam);
}

void OnQc(V8State& v8)
{
    v8.receivedQc = v8.parser.message.octets[0];
    DpSendTrainingEvent(Training::QC_DETECTED, v8.receivedQc);
    if (V8IsCleardownQc(v8.receivedQc)) {
        V8StopSignalling(v8);
    } else if ((v8.receivedQc & QuickConnect::DIGITAL) || HasOption(v8, StartOption::ANSWER_EVERY_QC)) {
        V8Send(v8, V8FrameQuickConnect(V8BuildQca(*v8.offer.parameters, v8.receivedQc)), V8FrameOnes());
        V8SetRxMode(v8, V8Listening::NOTHING);
        Enter(v8.rx, nullptr);
        Enter(v8.tx, V8AnswerQcaSent);
    }
}

void OnCm(V8State& v8)
{
    v8.receivedMenu = v8.parser.message;
    V8AwaitHost(v8, V8Control::GIVE_JM);
    Enter(v8.rx, nullptr);
    Enter(v8.tx, V8AnswerSendJm);
    CoreTrace(Trace::V8_CM, v8.receivedMenu.Octets());
    DpSendTrainingEvent(Training::V8_CM_DETECTED, Raw(V8CallFunctionOf(v8.receivedMenu)));
    V8ReportMenu(Measurement::CM_DATA, v8.receivedMenu);
}

void V8AnswerWaitCm(V8State& v8)
{
    if (v8.heard == V8Heard::QUICK_CONNECT) {
        OnQc(v8);
    } else if (v8.toneqSeen && v8.quickConnect) {
        V8Finish(v8, Modulation::V34);
        DpSendTrainingEvent(Training::TONEQ_DETECTED, 0);
    } else if (v8.heard == V8Heard::MENU) {
        OnCm(v8);
    } else {
        GiveUpWhenLate(v8);
    }
}

void ListenForCm(V8State& v8)
{
    V8SetRxMode(v8, V8Listening::MESSAGES);
    Enter(v8.tx, nullptr);
    Enter(v8.rx, V8AnswerWaitCm);
}

void V8AnswerStartAnsam(V8State& v8)
{
    V8SetTxSignal(v8, V8Signal::ANSAM);
    ListenForCm(v8);
}

void V8AnswerWaitSilence(V8State& v8)
{
    if (v8.tx.time > v8.ansamDelay)
        V8AnswerStartAnsam(v8);
}

void V8AnswerWaitCi(V8State& v8)
{
    if (v8.ciReported)
        V8AnswerStartAnsam(v8);
    else if (v8.tx.time > v8.timeout)
        V8StopSignalling(v8);
}

} // namespace

void V8StartAnswering(V8State& v8)
{
    if (HasFunction(v8, CallFunction::SKIP_ANSWER_TONE)) {
        ListenForCm(v8);
    } else if (HasOption(v8, StartOption::ON_HOLD)) {
        v8.cmTimeout =
            HOLD_SECONDS[StartOption::HOLD_TIMEOUT_CODE.Of(v8.offer.parameters->startOptions)] * FRAME_RATE_HZ;
        V8AnswerStartAnsam(v8);
    } else {
        V8SetRxMode(v8, V8Listening::MESSAGES);
        Enter(v8.tx, HasFunction(v8, CallFunction::AWAIT_CI) ? V8AnswerWaitCi : V8AnswerWaitSilence);
    }
}
