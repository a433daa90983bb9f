// Where the procedure resumes after each kind of failure, its own or a later phase's (V.34 clauses 11.2.2 to 11.6).
#include "pumps/manager/manager.h"
#include "pumps/v34/phase2/procedure.h"

namespace {

using enum Exception;

/// The PCM recommendations number the same procedures in their clause 9, and with the roles the other way round.
uint32_t AsShown(const V34Phase2State& p, Exception code)
{
    constexpr struct {
        uint32_t v34;
        uint32_t pcm;
    } CLAUSES[] = {{0xB211, 0x9211}, {0xB222, 0x9222}, {0xB212, 0x9221}, {0xB221, 0x9212}};
    constexpr BitField CLAUSE{4, 16};

    for (const auto [v34, pcm] : CLAUSES) {
        if (p.Pcm() && CLAUSE.Of(Raw(code)) == v34)
            return CLAUSE.With(Raw(code), pcm);
    }
    return Raw(code);
}

void FallBackToV34(V34Phase2State& p)
{
    p.mode = Modulation::V34;
    V34Phase2BuildInfo0Flags(p);
}

/// The V.34 recovery that a condition of the PCM pump, or of V.92's own procedures, leads to.
Exception TakePcmCondition(V34Phase2State& p, Exception condition)
{
    switch (condition) {
    case RETURN_TO_V8_CALLING:
    case RETURN_TO_V8_ANSWERING: return condition;

    case V90_NO_SD:
    case V90_LOW_SNR:
    case V90_NO_JD:
    case V90_NO_JD_PRIME: p.awaitInfo1Retry = true; return ANSWER_RETRAIN;

    case V90_NO_USABLE_RATE:
    case V92_NO_USABLE_RATE:
        if (PumpManager().pcmTraining)
            FallBackToV34(p);
        return ANSWER_RETRAIN;
    case V90_FALL_BACK_TO_V34: FallBackToV34(p); return ANSWER_RETRAIN;

    case V90_ECHO_TOO_STRONG:
    case V90_NO_R:
    case V90_NO_MP:
    case V90_NO_MP_PRIME:
    case V90_NO_B1:
    case V90_RETRAIN:
    case V90_RENEGOTIATION_TIMEOUT:
    case V92_NO_SD:
    case V92_NO_JD:
    case V92_NO_JP:
    case V92_NO_JD_PRIME:
    case V92_NO_R:
    case V92_NO_CPD:
    case V92_NO_SUVD_PRIME:
    case V92_NO_E:
    case V92_RETRAIN:
    case V92_NO_REPEATED_R:
    case V92_FAST_EXCHANGE_TIMEOUT: return ANSWER_RETRAIN;

    case V90_REMOTE_RETRAIN:
    case V92_REMOTE_RETRAIN: return ANSWER_REMOTE_RETRAIN;
    case HOLD_FAILED: return CALL_RETRAIN;
    default: return FRESH_START;
    }
}

void StartAfresh(V34Phase2State& p)
{
    V34Phase2ResetDpsk(p);
    V34Phase2SendSignal(p, Phase2Signal::SILENCE);
    EnterTx(p, V34Phase2TxLeadIn);
    V34Phase2ListenFor(p, Phase2Signal::INFO0);
    EnterRxAfresh(p, V34Phase2RxInfo0);
}

/// Falls silent for the guard time, and leaves the rest to a transmit step.
void Pause(V34Phase2State& p, Phase2Step then)
{
    V34Phase2SendSignal(p, Phase2Signal::SILENCE);
    StopReceiving(p);
    EnterTx(p, then);
}

/// Sends one signal and leaves the rest to a receive step.
void Await(V34Phase2State& p, Phase2Signal sent, Phase2Signal heard, Phase2Step step)
{
    V34Phase2SendSignal(p, sent);
    p.txStep = nullptr;
    V34Phase2ListenFor(p, heard);
    EnterRxAfresh(p, step);
}

void RepeatInfo0(V34Phase2State& p)
{
    const bool remoteKnown = p.collector.frameReceived;
    p.path.rxHistory.lateness = p.path.txHistory.lateness = 0;
    Await(p, Phase2Signal::INFO0_AGAIN, Phase2Signal::INFO0,
          remoteKnown ? V34Phase2RxInfo0RepeatTone : V34Phase2RxInfo0Ack);
}

void AskForInfo1c(V34Phase2State& p)
{
    p.resumeToneAfterProbing = true;
    Await(p, Phase2Signal::ONES, Phase2Signal::INFO1, V34Phase2RxInfo1cRetry);
}

/// Comes back from phase 3 or 4 with the results of the ranging and the probing still good.
void ResumeAfterProbing(V34Phase2State& p)
{
    V34Phase2ResetDpsk(p);
    p.measuredDelay = Phase2TimeToSamples(p.record->roundTripDelay);
}

void Recover(V34Phase2State& p, Exception condition)
{
    switch (condition) {
    case FRESH_START: return StartAfresh(p);
    case RETURN_TO_V8_CALLING: return V34Phase2ReturnToV8(p, V8Return::AWAIT_ANSAM);
    case RETURN_TO_V8_ANSWERING: return V34Phase2ReturnToV8(p, V8Return::SEND_ANSAM);

    case CALL_RETRAIN:
    case CALL_REMOTE_RETRAIN:
    case ANSWER_RETRAIN:
    case ANSWER_REMOTE_RETRAIN:
    case RENEGOTIATION_TIMEOUT:
    case RENEGOTIATION_FAILED:
    case CALL_NO_TONE_AFTER_L2:
    case CALL_NO_MP:
    case ANSWER_NO_MP:
    case V90_DIGITAL_RETRAIN:
    case V90_DIGITAL_REMOTE_RETRAIN:
    case V90_RETRAIN:
    case V90_REMOTE_RETRAIN:
    case QC_ANSWER_NO_REVERSAL: V34Phase2ResetSignals(p); return Pause(p, V34Phase2TxRestart);

    case QC_CALL_NO_REVERSAL:
    case QC_CALL_NO_INFO1A: V34Phase2SendSignal(p, Phase2Signal::TONE); [[fallthrough]];
    case ANSWER_NO_REVERSAL: return EnterRxAfresh(p, V34Phase2RxRemoteTone);

    case CALL_INFO0_LOST:
    case ANSWER_INFO0_LOST: return RepeatInfo0(p);

    case CALL_NO_SECOND_REVERSAL:
        V34Phase2ResetRxHistory(p.path);
        V34Phase2ResetTxHistory(p.path);
        return Await(p, Phase2Signal::SILENCE, Phase2Signal::TONE, V34Phase2RxCallRestart);
    case ANSWER_NO_SECOND_REVERSAL:
        return Await(p, Phase2Signal::SILENCE, Phase2Signal::TONE, V34Phase2RxAnswerRestart);
    case CALL_NO_REVERSAL_AFTER_PROBING: return V34Phase2ReverseIntoL1(p, 0);
    case ANSWER_NO_TONE_AFTER_L2:
        V34Phase2ResetTxHistory(p.path);
        return Await(p, Phase2Signal::TONE, Phase2Signal::INFO0, V34Phase2RxRemoteTone);

    case CALL_PHASE3_TIMEOUT:
    case ANSWER_NO_J_PRIME: ResumeAfterProbing(p); [[fallthrough]];
    case CALL_NO_INFO1A:
        V34Phase2ResetTxHistory(p.path);
        return Await(p, Phase2Signal::SILENCE, Phase2Signal::TONE, V34Phase2RxOnes);

    case ANSWER_NO_J: ResumeAfterProbing(p); [[fallthrough]];
    case ANSWER_NO_INFO1C: return AskForInfo1c(p);

    case ANSWER_NO_S:
    case CALL_NO_PHASE4_S: ResumeAfterProbing(p); return Pause(p, V34Phase2TxResume);
    default: return;
    }
}

} // namespace

void V34Phase2HandleException(V34Phase2State& p, Exception code)
{
    p.awaitInfo1Retry = false;
    if (ConditionOf(code) != FRESH_START)
        p.record->shortPhase2 = p.record->quickConnect = false;
    DpSendEvent(Status::EXCEPTION, AsShown(p, code));

    const bool pcm = FamilyOf(code) == ExceptionFamily::V90 || FamilyOf(code) == ExceptionFamily::V92;
    Recover(p, pcm ? TakePcmCondition(p, ConditionOf(code)) : ConditionOf(code));
}
