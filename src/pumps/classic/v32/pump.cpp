#include "pumps/classic/v32/pump.h"

#include "base/core.h"
#include "pumps/classic/fax/v17.h"
#include "pumps/classic/v32/steps.h"
#include "signal/framework/fax_pumps.h"

namespace {

using enum V32Mode;

constexpr int DELAY_UNITS_PER_SECOND = 16000;
/// The part of every echo delay that is due to the sample path.
constexpr int PATH_DELAY = TxFrames::START_FILL * FRAME_RATE_HZ / CODEC_RATE_HZ;
/// The filters, the resamplers and the codec's transmit lead, less PATH_DELAY.
constexpr int LOOP_LATENCY = 29;
constexpr int FAREWELL_SYMBOLS = 256;

int FrameSamples(int32_t delay)
{
    return static_cast<int>(int64_t{delay} * FRAME_RATE_HZ / DELAY_UNITS_PER_SECOND);
}

V32Options OptionsOf(const PumpStartParameters& parameters)
{
    const auto mode = [&](uint32_t bit) { return (parameters.modeOptions & bit) != 0; };
    const auto line = [&](uint32_t bits) { return (parameters.lineOptions & bits) == bits; };
    const bool hasRateToChangeTo =
        mode(ModeOption::V32BIS) && (parameters.rateMask & RateRange(7200, 19200) & ~RateBit(9600));
    return {
        .v32bis = mode(ModeOption::V32BIS),
        .autoRetrain = mode(ModeOption::AUTO_RETRAIN),
        .autoRateChange = mode(ModeOption::AUTO_RENEGOTIATE) && hasRateToChangeTo,
        .fixedRateTest = (parameters.callFunction & CallFunction::FORCED) != 0,
        .timingTracking = line(ReceiverOption::TRACK_TIMING),
        .carrierTracking = line(ReceiverOption::TRACK_CARRIER),
        .jitterTracking = line(ReceiverOption::TRACK_JITTER),
        .shortTraining = mode(ModeOption::V17_SHORT_TRAINING),
        .protectionTone = mode(ModeOption::ECHO_PROTECTION_TONE),
        .resynchronise = line(ReceiverOption::FAX_RESYNCHRONISE),
    };
}

void SetRateMask(V32State& v, RateMask rates)
{
    v.rateMask = rates;
    v.localRateWord = V32BuildLocalRateWord(rates, v.options.v32bis);
}

void StartFixedRateTest(V32State& v)
{
    const RateMask rates = v.options.v32bis ? v.rateMask : 0;
    V32Send(v, rates & RateBit(19200) ? BPS_19200 : rates & RateBit(14400) ? BPS_14400 : BPS_9600, V32Fill::ONES);
}

void V32SendSilenceAndEnd(V32State& v)
{
    if (v.txChain.symbols < FAREWELL_SYMBOLS)
        return;
    V32SetTxSignal(v.tx, SILENCE);
    V32SetRxMode(v.rx, SILENCE);
    v.txChain.Enter(nullptr);
}

void TransmitGroup(V32State& v, Samples out)
{
    v.txChain.Run(v, V32_GROUP_SYMBOLS);
    std::array<uint8_t, V32_MAX_GROUP_BYTES> group = v.txFillPattern;
    const Bytes bytes = Bytes{group}.last(V32GroupBytes(v.tx));
    if (!v.txFillMode)
        v.hostSource(bytes);
    CoreTrace(Trace::TX_OCTETS, bytes);
    V32TransmitGroup(v.tx, bytes, out);
}

void Deliver(V32State& v, ConstBytes bytes)
{
    if (bytes.empty())
        return;
    if (v.rxScanMode)
        V32Scan(v.scanner, bytes);
    else
        v.hostSink(bytes);
    CoreTrace(Trace::RX_OCTETS, bytes);
}

void V32ReceiveSymbols(V32State& v, ConstSamples group)
{
    V32Receiver& rx = v.rx;
    V32TakeSamples(rx, group, v.tx.ring);
    while (V32TimingStep(rx, v.tx.ring)) {
        V32Equalise(rx.eq);
        const V32Points points = V32EqualisedPoints(rx);
        if (v.pointsHook)
            v.pointsHook(points);
        std::array<uint8_t, V32_MAX_GROUP_BYTES> room;
        Deliver(v, V32DecideGroup(rx, points, room));

        v.rxChain.Run(v, V32_GROUP_SYMBOLS);
        rx.heard = {};
        rx.retrainCondition = false;
        if (!V32LevelHeld(rx.front))
            V32Adapt(rx.eq, rx.decisions, rx.errors);
    }
}

/// Between two blocks, the next samples to leave and to arrive are known on both sides of the resamplers.
void MeasureEchoOrigin(V32State& v)
{
    const uint32_t nextToLeave = v.tx.ring.written - v.txFrames.fill;
    const int newestGroupToNextArrival = V32_GROUP_SAMPLES + v.rxFrames.fill * PUMP_RATE_FACTOR / CODEC_RATE_FACTOR;
    v.measuredEchoOrigin = nextToLeave - newestGroupToNextArrival - LOOP_LATENCY;
}

void ReceivePiece(V32State& v, ConstSamples piece)
{
    MeasureEchoOrigin(v);
    v.rxFrames.Put(piece);
    if (v.ranging.active && V32RangingRxBlock(v.ranging, piece)) {
        v.report.Progress(Training::PHASE_REVERSAL);
        v.rx.heard.phaseReversal |= v.role == Role::CALLING;
    }

    std::array<Sample, V32_GROUP_SAMPLES> group;
    while (v.rxFrames.Take(group)) {
        v.measuredEchoOrigin += V32_GROUP_SAMPLES;
        V32ReceiveSymbols(v, group);
        if (v.receiveTap)
            v.receiveTap(group);
    }
}

} // namespace

bool V32Start(Role role, ModulationMask type, PumpStartParameters& parameters, ByteSink rxSink, ByteSource txSource,
              StatusSink eventSink, int32_t codecDelay)
{
    V32State& v = V32Pump();
    V17KeepTraining(v);
    Zero(v);
    v.role = role;
    v.pumpType = type;
    v.codecDelay = codecDelay;
    v.hostSink = rxSink;
    v.hostSource = txSource;
    v.report.sink = eventSink;

    v.txFrames.Reset();
    v.rxFrames.Reset();
    V32ResetTransmitter(v.tx, role);
    V32StartDecoder(v.rx.decoder, role);
    v.report.Event(Status::SAMPLE_RATE, DpGetCodecSampleRate());
    V32Configure(v, parameters);
    return true;
}

void V32Configure(V32State& v, const PumpStartParameters& parameters)
{
    v.options = OptionsOf(parameters);
    v.rx.thresholdScale = static_cast<uint16_t>(parameters.options36);
    SetRateMask(v, parameters.rateMask);
    V32StartHandshake(v);
}

void V32SetReceiveTap(BlockHandler tap)
{
    V32Pump().receiveTap = tap;
}

void V32StartHandshake(V32State& v)
{
    v.rxChain.Enter(nullptr);
    v.txChain.Enter(nullptr);
    v.requests = {};
    v.scanner = {};
    v.ranging.active = v.toneFaded = false;
    v.txFillMode = v.rxScanMode = true;
    V32SetTxSignal(v.tx, TONES);
    const V32EchoGuard notch = v.role == Role::CALLING ? V32EchoGuard::NOTCH_1800 : V32EchoGuard::NOTCH_600_AND_3000;
    V32ResetReceiver(v.rx, notch, V32EchoDelay(v.codecDelay));
    V32ForgetLine(v.rx);
    v.report.Switch(Circuit::CTS, false);

    if (v.pumpType == Modulation::V17)
        return V17Start(v);
    v.report.Progress(Training::RANGING_STARTED);
    if (v.options.fixedRateTest)
        StartFixedRateTest(v);
    else if (v.role == Role::CALLING)
        V32StartCalling(v);
    else
        V32StartAnswering(v);
}

void V32Restart(V32State& v, V32Error error)
{
    v.report.Event(Status::PUMP_ERROR, error);
    V32StartHandshake(v);
}

void V32Stop(V32State& v, Status event)
{
    v.txFillMode = v.rxScanMode = true;
    v.rxChain.Enter(nullptr);
    v.txChain.Enter(V32SendSilenceAndEnd);
    for (const Circuit circuit : {Circuit::CTS, Circuit::DSR, Circuit::DCD})
        v.report.Announce(circuit, false);
    v.report.Event(event);
}

void V32SetEchoDelays(V32State& v, int nearDelay, int farDelay)
{
    v.rx.echo = {v.measuredEchoOrigin, std::clamp(nearDelay, 0, V32_MAX_ECHO_DELAY),
                 std::clamp(farDelay, 0, V32_MAX_ECHO_DELAY)};
}

void V32AddEchoDelay(V32State& v, int32_t delay)
{
    const int added = FrameSamples(delay);
    V32SetEchoDelays(v, v.rx.echo.nearDelay + added, v.rx.echo.farDelay + added);
}

int V32EchoDelay(int32_t delay)
{
    return std::clamp(PATH_DELAY + FrameSamples(delay), 0, V32_MAX_ECHO_DELAY);
}

void V32ReceiveBlock(Samples block)
{
    InFrames(block, [&v = V32Pump()](Samples piece) { ReceivePiece(v, piece); });
}

void V32TransmitBlock(Samples block)
{
    InFrames(block, [&v = V32Pump()](Samples piece) {
        v.txFrames.Fill(piece, [&](Samples group) { TransmitGroup(v, group); });
        if (v.ranging.active)
            V32RangingTxBlock(v.ranging, piece);
    });
}

bool V32HandleMessage(CoreMessage& message)
{
    V32State& v = V32Pump();
    switch (message.type) {
    case Message::CLEARDOWN: v.requests.cleardown = true; return true;
    case Message::RETRAIN: v.requests.retrain = true; return true;
    case Message::RENEGOTIATE: v.requests.renegotiation = true; return true;
    case Message::ADD_ECHO_DELAY: V32AddEchoDelay(v, message.Get(1)); return true;
    case Message::SET_RATE_MASK: SetRateMask(v, message.Get<RateMask>(1)); return false;
    default: return false;
    }
}
