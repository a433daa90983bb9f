#include "pumps/classic/v22/pump.h"

#include "base/core.h"
#include "signal/framework/data_pumps.h"

namespace {

constexpr int TIMEOUT_ERROR = 1;
constexpr int LEAK_PERIOD = V22Symbols(500);

void SetRateMask(V22State& v, RateMask rates)
{
    v.allow1200 = rates & RateBit(1200);
    v.allow2400 = rates & RateBit(2400);
}

void V22Setup(V22State& v, const PumpStartParameters& parameters)
{
    const bool answering = v.role == Role::ANSWERING;
    const bool localLoop = TestFunctionOf(parameters) == TestFunction::LOCAL_ANALOGUE_LOOP;
    v.retrainAllowed = parameters.modeOptions & ModeOption::AUTO_RETRAIN;
    v.rateAgreement = parameters.modeOptions & ModeOption::AUTO_RENEGOTIATE;
    v.carrierTracking = parameters.lineOptions & ReceiverOption::TRACK_CARRIER;
    v.timingTracking = parameters.lineOptions & ReceiverOption::TRACK_TIMING;
    v.loopGranted = parameters.callFunction & CallFunction::GRANT_REMOTE_LOOP;
    v.selfTest.on = parameters.callFunction & CallFunction::SELF_TEST;
    SetRateMask(v, parameters.rateMask);

    V22SelectTxCarrier(v.tx, v.role);
    V22SetTxState(v.tx, V22TxState::SILENT);
    if (answering && (parameters.modeOptions & ModeOption::GUARD_TONE_1800))
        V22SetGuard1800(v.tx);
    else if (answering && (parameters.modeOptions & ModeOption::GUARD_TONE_550))
        V22SetGuard550(v.tx);
    V22ResetReceiver(v.rx, localLoop ? v.tx.highChannel : !v.tx.highChannel);
    v.report.Announce(Circuit::DSR, true);

    if (parameters.callFunction & CallFunction::FORCED)
        V22SetTxState(v.tx, v.allow2400 ? V22TxState::SB1_2400 : V22TxState::SB1_1200);
    else if (localLoop)
        V22StartLocalLoop(v);
    else if (answering)
        V22StartAnswering(v);
    else
        V22StartCalling(v);
}

void V22DeliverRx(V22State& v, ConstBytes bytes)
{
    using enum V22Receiver::Delivery;
    switch (v.rx.delivery) {
    case NONE: break;
    case HOST: v.rxSink(bytes); break;
    case LOOP_RING: v.tx.loopRing.Put(bytes); break;
    case SELF_TEST: V22CountErrors(v, bytes); break;
    }
    CoreTrace(Trace::RX_OCTETS, bytes);
}

void ReceiveFrame(V22State& v, ConstSamples frame)
{
    V22BufferRx(v.rx, frame);
    while (V22Demodulate(v.rx)) {
        std::array<uint8_t, 2> room;
        V22DeliverRx(v, V22SliceDecode(v.rx, V22Equalize(v.rx), room));
        v.rxChain.Run(v, V22_GROUP_SYMBOLS);
        V22UpdateEqualizer(v.rx);
    }
}

} // namespace

bool V22Start(Role role, PumpStartParameters& parameters, ByteSink rxSink, ByteSource txSource, StatusSink eventSink)
{
    V22State& v = V22Pump();
    Zero(v);
    v.role = role;
    v.rxSink = rxSink;
    v.tx.hostSource = txSource;
    v.report.sink = eventSink;
    V22Setup(v, parameters);
    v.report.Event(Status::SAMPLE_RATE, FRAME_RATE_HZ);
    return true;
}

void V22ReceiveBlock(Samples block)
{
    InFrames(block, [&v = V22Pump()](Samples frame) { ReceiveFrame(v, frame); });
}

void V22TransmitBlock(Samples block)
{
    FillWithFrames(block, [&v = V22Pump()](Samples frame) {
        V22TransmitGroup(v.tx, frame);
        v.txChain.Run(v, V22_GROUP_SYMBOLS);
    });
}

void V22ProcessBlock(Samples block)
{
    V22TransmitBlock(block);
    V22ReceiveBlock(block);
}

bool V22HandleMessage(CoreMessage& message)
{
    V22State& v = V22Pump();
    switch (message.type) {
    case Message::CLEARDOWN: v.stopRequested = true; return true;
    case Message::RETRAIN: v.retrainRequested |= v.bisMode; return v.bisMode;
    case Message::LOOPBACK_TEST: return V22TakeLoopCommand(v, StartParametersOf(message));
    case Message::SET_DTE_OPTION: v.loopGranted = message.Get<uint8_t>(1); return true;
    case Message::SET_RATE_MASK: SetRateMask(v, message.Get<RateMask>(1)); return true;
    default: return false;
    }
}

void V22Cleardown(V22State& v)
{
    V22SetTxState(v.tx, V22TxState::SILENT);
    V22SetRxState(v.rx, V22RxState::UNDECODED);
    v.rxChain.Enter(nullptr);
    v.txChain.Enter(nullptr);
    for (const Circuit circuit : {Circuit::DSR, Circuit::CTS, Circuit::DCD})
        v.report.Announce(circuit, false);
    v.report.Event(Status::CLEARDOWN);
}

void V22Fail(V22State& v)
{
    v.report.Event(Status::PUMP_ERROR, TIMEOUT_ERROR);
    V22Cleardown(v);
}

void V22SetTracking(V22State& v, bool on)
{
    V22Receiver& rx = v.rx;
    rx.eq.adapt = rx.agcTracking = on;
    rx.eq.carrier.frequencyTracking = on && v.carrierTracking;
    rx.timing.integral = on && v.timingTracking;
}

void V22ReportTxRate(const V22State& v)
{
    v.report.Event(Status::TX_RATE, RateBit(v.tx.state == V22TxState::DATA_2400 ? 2400 : 1200));
}

void V22ReportRxRate(const V22State& v)
{
    v.report.Event(Status::RX_RATE, RateBit(v.rx.state == V22RxState::DATA_2400 ? 2400 : 1200));
}

bool V22LeakTaps(V22State& v)
{
    if (v.rxChain.symbols < LEAK_PERIOD)
        return false;
    v.rxChain.symbols = 0;
    v.rx.eq.Leak();
    return true;
}
