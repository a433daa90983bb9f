// The answering modem's start-up (V.32bis 6.2), from its tones to data mode. The states stand in the order they run.
#include "pumps/classic/v32/steps.h"

namespace {

using enum V32Mode;
using enum V32Error;
using State = void(V32State&);

State V32AnswerAwaitTone, V32AnswerAwaitReversal, V32AnswerDelayWait, V32AnswerAwaitSilence, V32AnswerStopRanging,
    V32AnswerSendS, V32AnswerSendSbar, V32AnswerSendTrn, V32AnswerTrn4, V32AnswerEchoTrained, V32AnswerTrnSlow,
    V32AnswerSendR1, V32AnswerListen, V32AnswerAwaitS, V32AnswerAwaitSbar, V32AnswerTrain1, V32AnswerTrain2,
    V32AnswerTrain3, V32AnswerAwaitR2, V32AnswerSendS2, V32AnswerSendSbar2, V32AnswerSendTrn2, V32AnswerTrn2Four,
    V32AnswerTrn2Adapt, V32AnswerSendR3, V32AnswerAwaitE, V32AnswerSendE, V32AnswerStartData, V32AnswerEnterData,
    V32AnswerDataTrack;

constexpr int SHORTEST_AC = 384;
constexpr int TONE_GONE_GROUPS = 21;
constexpr int SILENCE_BEFORE_S = 16;
constexpr int REFERENCE_TRAINING = 1024;
constexpr int CANCELLERS_SETTLED = 3456;
constexpr int SECOND_TRN = 8064;

/// The equaliser of a typical line. It lets the far echo through to the cancellers before the real line is known.
// clang-format off
constexpr V32Taps START_TAPS{{
    {124, 50}, {-33, -13}, {356, 126}, {-156, -28}, {450, 153}, {-316, -6}, {151, 74}, {-312, -7},
    {-286, -35}, {-60, -32}, {-500, -91}, {204, -137}, {-248, -53}, {241, -143}, {191, -114}, {-10, 13},
    {413, -98}, {-460, 111}, {151, 209}, {-383, 162}, {-552, 1025}, {549, 486}, {-741, 756}, {1776, 1380},
    {-3, -670}, {2163, 3146}, {4636, -2774}, {468, -796}, {9047, -7078}, {-11741, -18490}, {-19809, 11032}, {5893, 12394},
    {2583, -712}, {1648, 2902}, {2982, -1710}, {-265, -166}, {1312, -23}, {192, -771}, {347, 38}, {87, -695},
    {-156, -108}, {-88, -35}, {-157, -66}, {-236, 117}, {-139, -12}, {-109, 97}, {-215, 44}, {75, 90},
    {-87, -1}, {113, 104}, {137, -61}, {-32, 30}, {239, -67}, {-136, -80}, {67, -20}, {-151, -155},
    {-180, 14}, {-76, -101}, {-286, 18}, {-42, -42}, {-159, -36}, {-47, -14}, {25, -85}, {30, -13},
    {82, -87}, {171, -16}, {31, -60}, {254, -21}, {-34, -21}, {170, -20}, {-17, 16}, {40, -11}}};
// clang-format on

// Ranging

void V32AnsweringBegin(V32State& v)
{
    if (v.txChain.symbols < SHORTEST_AC)
        return;
    v.txChain.Enter(nullptr);
    v.rxChain.Enter(V32AnswerAwaitTone);
}

// The ranging detector sends both of this modem's reversals.
void V32AnswerAwaitTone(V32State& v)
{
    if (!V32AwaitFirstTone(v))
        return;
    V32RangingStart(v.ranging, v.role, v.codecDelay);
    V32RangingArm(v.ranging);
    v.rxChain.Enter(V32AnswerAwaitReversal);
}

void V32AnswerAwaitReversal(V32State& v)
{
    if (!v.rx.heard.phaseReversal)
        return V32TimeOut(v, V32Time::STEP_LIMIT, TIMEOUT);
    V32TakeRoundTrip(v);
    v.rxChain.Enter(V32AnswerDelayWait);
}

void V32AnswerDelayWait(V32State& v)
{
    if (v.rxChain.symbols >= v.roundTripSymbols - V32Time::TURN_ROUND)
        v.rxChain.Enter(V32AnswerAwaitSilence);
}

void V32AnswerAwaitSilence(V32State& v)
{
    if (v.rx.heard.signalEnd)
        v.report.Progress(Training::SIGNAL_END);
    else if (!v.rxChain.Streak(!v.rx.heard.periodic, TONE_GONE_GROUPS))
        return V32TimeOut(v, V32Time::STEP_LIMIT, TIMEOUT);
    v.rxChain.Enter(nullptr);
    v.txChain.Enter(V32AnswerStopRanging);
    v.report.Progress(Training::RANGING_FINISHED);
}

void V32AnswerStopRanging(V32State& v)
{
    v.ranging.active = false;
    V32SetTxSignal(v.tx, SILENCE);
    v.txChain.Enter(V32AnswerSendS);
}

// The first S, TRN and R1, on which the front end's canceller and the far echo's carrier loop train

void V32AnswerSendS(V32State& v)
{
    if (v.txChain.symbols < SILENCE_BEFORE_S)
        return;
    V32SendFirstS(v);
    v.txChain.Enter(V32AnswerSendSbar);
}

void V32AnswerSendSbar(V32State& v)
{
    if (v.txChain.symbols < V32Time::S)
        return;
    V32SetFillPattern16(v, V32Fill::S_BAR);
    v.rxChain.symbols = 0;
    v.txChain.Enter(V32AnswerSendTrn);
}

void V32AnswerSendTrn(V32State& v)
{
    if (v.txChain.symbols < V32Time::S_BAR)
        return;
    V32StartEchoTraining(v);
    v.txChain.Enter(V32AnswerTrn4);
}

void V32AnswerTrn4(V32State& v)
{
    if (v.txChain.symbols < V32Time::TWO_POINT_TRN)
        return;
    V32SetTxSignal(v.tx, FOUR_POINT_TRAINING);
    v.txChain.Continue(V32AnswerEchoTrained);
}

void V32AnswerEchoTrained(V32State& v)
{
    if (!V32FrontEchoTrained(v))
        return;
    V32FinishFrontEchoTraining(v);
    v.agcGainEcho = V32AgcGainFromEnergy(v.rx.front) / 3;
    V32SetAgc(v.rx.front, v.agcGainEcho);
    v.rx.eq.main.taps = START_TAPS;
    v.txChain.Continue(V32AnswerTrnSlow);
}

void V32AnswerTrnSlow(V32State& v)
{
    if (v.txChain.symbols < V32Time::FAST_TRAINING)
        return;
    V32SetGears(v.rx.eq, Gear::MEDIUM);
    v.txChain.Continue(V32AnswerSendR1);
}

void V32AnswerSendR1(V32State& v)
{
    if (v.txChain.symbols < V32Time::FIRST_TRN)
        return;
    V32Send(v, BPS_4800, v.localRateWord);
    V32TraceEchoTaps(v);
    v.txChain.Enter(V32AnswerListen);
}

// The calling modem's S, TRN and R2

void V32AnswerListen(V32State& v)
{
    if (v.txChain.symbols < v.roundTripSymbols - V32Time::TURN_ROUND)
        return;
    V32AdaptAll(v, false);
    V32SetAgc(v.rx.front, V32_UNITY_GAIN);
    V32ClearEqualisers(v.rx.eq);
    v.txChain.Enter(nullptr);
    v.rxChain.Enter(V32AnswerAwaitS);
}

void V32AnswerAwaitS(V32State& v)
{
    if (!v.rxChain.Streak(v.rx.heard.periodic, V32_STEADY_GROUPS))
        return V32TimeOut(v, V32Time::STEP_LIMIT, TIMEOUT);
    v.report.Progress(Training::PERIODIC_SIGNAL);
    V32ResetTiming(v.rx.timing);
    V32SetTxSignal(v.tx, SILENCE);
    v.rxChain.Enter(V32AnswerAwaitSbar);
}

void V32AnswerAwaitSbar(V32State& v)
{
    if (!v.rx.heard.phaseReversal)
        return V32TimeOut(v, V32Time::STEP_LIMIT, NO_S_BAR);
    V32AlignToReversal(v);
    // The calling modem sends without a break from here until data.
    V32FollowLevel(v.rx.front);
    v.rx.eq.echoShift = V32EchoGainShift(v);
    v.rxChain.Enter(V32AnswerTrain1);
}

void V32AnswerTrain1(V32State& v)
{
    if (v.rxChain.symbols < V32Time::REVERSAL_TO_TRN)
        return;
    V32StartEqualiserTraining(v, TWO_POINT_TRAINING);
    v.rxChain.Enter(V32AnswerTrain2);
}

void V32AnswerTrain2(V32State& v)
{
    if (v.rxChain.symbols < V32Time::TWO_POINT_TRN)
        return;
    V32SetRxMode(v.rx, FOUR_POINT_TRAINING);
    V32StartTimingLoop(v, true);
    v.rxChain.Continue(V32AnswerTrain3);
}

void V32AnswerTrain3(V32State& v)
{
    if (v.rxChain.symbols < REFERENCE_TRAINING)
        return;
    V32EndReferenceTraining(v);
    v.rxChain.Continue(V32AnswerAwaitR2);
}

// The equaliser is held while the cancellers learn the echo that is about to come.
void V32AnswerAwaitR2(V32State& v)
{
    if (!v.scanner.rateSequenceSeen || v.rxChain.symbols <= V32Time::FAST_TRAINING)
        return V32TimeOut(v, V32Time::RATE_SIGNAL_LIMIT, TIMEOUT);
    if (!V32TakeFirstOffer(v))
        return;
    V32Equaliser& eq = v.rx.eq;
    eq.main.adapt = eq.jitter.adapt = eq.carrier.frequencyOn = false;
    eq.carrierGear = Gear::MEDIUM;
    V32SetTimingGear(v.rx.timing, Gear::MEDIUM);
    v.rxChain.Enter(nullptr);
    v.txChain.Enter(V32AnswerSendS2);
}

// The second S, TRN and R3

void V32AnswerSendS2(V32State& v)
{
    V32Send(v, TONES, V32Fill::S);
    v.report.Switch(Circuit::DSR, true);
    v.txChain.Enter(V32AnswerSendSbar2);
}

void V32AnswerSendSbar2(V32State& v)
{
    if (v.txChain.symbols < V32Time::S)
        return;
    V32SetFillPattern16(v, V32Fill::S_BAR);
    v.txChain.Enter(V32AnswerSendTrn2);
}

void V32AnswerSendTrn2(V32State& v)
{
    if (v.txChain.symbols < V32Time::S_BAR)
        return;
    V32SendTrn(v);
    v.rx.eq.AdaptCancellers(true);
    v.rx.eq.echoCarrier.phaseOn = v.options.carrierTracking;
    v.txChain.Enter(V32AnswerTrn2Four);
}

void V32AnswerTrn2Four(V32State& v)
{
    if (v.txChain.symbols < V32Time::TWO_POINT_TRN)
        return;
    V32SetTxSignal(v.tx, FOUR_POINT_TRAINING);
    v.txChain.Continue(V32AnswerTrn2Adapt);
}

void V32AnswerTrn2Adapt(V32State& v)
{
    if (v.txChain.symbols < CANCELLERS_SETTLED)
        return;
    V32AdaptAll(v, true);
    v.rx.eq.jitter.adapt = v.options.jitterTracking;
    v.rx.eq.gear = Gear::MEDIUM;
    v.txChain.Continue(V32AnswerSendR3);
}

void V32AnswerSendR3(V32State& v)
{
    if (v.txChain.symbols < SECOND_TRN)
        return;
    V32ReportSnr(v);
    v.offerWord = V32PermittedRateWord(v, v.remoteWord & v.localRateWord, v.rx.mse);
    V32SendOffer(v);
    if (!HasRate(v.offerWord))
        return V32Stop(v, Status::CLEARDOWN);
    V32ReportTimingOffset(v);
    v.scanner.endSequenceSeen = false;
    v.txChain.Enter(nullptr);
    v.rxChain.Enter(V32AnswerAwaitE);
}

// The two E words

void V32AnswerAwaitE(V32State& v)
{
    if (!v.scanner.endSequenceSeen)
        return V32TimeOut(v, V32Time::STEP_LIMIT, TIMEOUT);
    v.eWord = V32AcceptedEndWord(v);
    if (!V32TakeFirstEndWord(v))
        return V32SetFillTail16(v, v.eWord);
    v.rxChain.Enter(V32AnswerDataTrack);
    v.txChain.Enter(V32AnswerSendE);
}

void V32AnswerDataTrack(V32State& v)
{
    V32TrackData(v);
    v.rxChain.Enter(nullptr);
}

void V32AnswerSendE(V32State& v)
{
    V32SetFillTail16(v, v.eWord);
    v.txChain.Enter(V32AnswerStartData);
}

void V32AnswerStartData(V32State& v)
{
    V32SendOnesAt(v, V32RateWordToCode(v.eWord));
    v.txChain.Enter(V32AnswerEnterData);
}

void V32AnswerEnterData(V32State& v)
{
    if (v.txChain.symbols >= V32Time::ONES_BEFORE_DATA)
        V32EnterDataMode(v);
}

} // namespace

void V32StartAnswering(V32State& v)
{
    V32SetFillPattern16(v, V32Fill::AC);
    v.txChain.Enter(V32AnsweringBegin);
}
