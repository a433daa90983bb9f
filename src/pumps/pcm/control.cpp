// The services that every state of the PCM pump uses: flags, exceptions, cleardown and the receiver's switches.
#include "pumps/pcm/control.h"

#include "base/core.h"
#include "base/settings.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/line_library.h"
#include "pumps/pcm/receiver.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int RETRAIN_TONE_SAMPLES = 400;
/// The far end keeps tone B up while the caller ID of a waiting call is on the line.
constexpr int RETRAIN_TONE_ON_HOLD_SAMPLES = 16000;
constexpr int CLEARDOWN_TAIL_TICKS = 256;
constexpr int CRC_BYTES = 2;

PcmFrameHead HeadOf(ConstBytes frame)
{
    PcmFrameHead head;
    DspCopy(frame.first(head.bytes.size()), head.bytes);
    return head;
}

void TakeV90Frame(PcmPumpState& p, ConstBytes frame)
{
    p.longFrame = HeadOf(frame);
    p.mp = V34ParseMp(frame, p.mp.precoding);
    p.flags.frameReceived = true;
    p.flags.primeReceived |= p.longFrame.Get(FRAME_ACKNOWLEDGE);
}

void TakeV92Frame(PcmPumpState& p, ConstBytes frame)
{
    const ConstBytes body = frame.first(frame.size() - CRC_BYTES);
    if (Count(body) == Suv::BYTES) {
        p.shortFrame = HeadOf(frame);
        p.flags.shortFrameReceived = true;
        p.flags.primeReceived |= p.shortFrame.Get(FRAME_ACKNOWLEDGE);
    } else if (!p.upstreamParsingOn || V92ParseUpstreamParameters(body, p.upstreamParameters)) {
        p.longFrame = HeadOf(frame);
        p.flags.frameReceived = true;
    }
}

void RequestReceiverMode(PcmPumpState& p, bool reduced)
{
    if (p.receiverMode.allowed && p.receiverMode.reduced != reduced)
        p.flags.renegotiationRequest = p.receiverMode.changePending = true;
}

void Note(bool& flag, int& alignment, const V34Event& event)
{
    flag = true;
    alignment = event.value;
}

/// The next training of this call then asks for a little less power.
void NoteTrouble(const PcmPumpState& p, bool& request)
{
    request = true;
    Core().retrainHistory |= !p.variant->pcmUpstream;
}

void WatchRetrainTone(PcmPumpState& p)
{
    p.remoteRetrainCount = p.seen.remoteRetrainSeen ? p.remoteRetrainCount + BLOCK_SAMPLES : 0;
    if (p.remoteRetrainCount < RETRAIN_TONE_SAMPLES)
        return;
    if (CtlGetLineOptions() & LINE_OPTION_PATIENT_RETRAIN && CidOnHoldEnabled() &&
        p.remoteRetrainCount < RETRAIN_TONE_ON_HOLD_SAMPLES)
        return;

    PcmArmRemoteRetrain(p, false);
    DpSendEvent(Status::REMOTE_RETRAIN);
    const bool hopeless = p.profile.remoteRetrainAsRestart && PcmLineLibrary().remoteRetrainMarker == 1;
    PcmRaiseException(p, hopeless ? Exception::V90_NO_USABLE_RATE : p.variant->remoteRetrain);
}

void StopBitPaths(PcmPumpState& p)
{
    V34RxResetBitSink(p.downstream.sink);
    V34TxSelectPatternSource(p.transmitter.bits);
    p.rx = p.tx = {};
}

void FallSilent(PcmPumpState& p)
{
    p.variant->silence(p);
    PcmInstallTrainingReceiver(p.downstream);
    p.rx = p.tx = {};
}

void PcmCleardownWait(PcmPumpState& p)
{
    if (p.tx.count >= CLEARDOWN_TAIL_TICKS)
        FallSilent(p);
}

} // namespace

void PcmHandleControlMessage(const V34Event& event)
{
    using enum V34EventType;
    PcmPumpState& p = PcmPump();
    PcmFlags& flags = p.flags;
    switch (event.type) {
    case CARRIER_LOST: flags.carrierPresent = false; break;
    case CARRIER_PRESENT: flags.carrierPresent = true; break;
    case S: p.seen.sSeen = true; break;
    case S_BAR: Note(p.seen.sBarSeen, flags.sBarAlignment, event); break;
    case RETRAIN_TONE: p.seen.remoteRetrainSeen = true; break;
    case SEQUENCE_STARTED: flags.sequenceDone = true; break;
    case FRAME: (p.variant->pcmUpstream ? TakeV92Frame : TakeV90Frame)(p, event.bytes); break;
    case E:
        Note(flags.endSeen, flags.endAlignment, event);
        flags.endDescramblerState = event.descramblerState;
        break;
    case LINE_WORSE: NoteTrouble(p, p.seen.fallbackRequest); break;
    case LINE_BETTER: NoteTrouble(p, p.seen.fallforwardRequest); break;
    case CLEARDOWN_REQUEST: flags.cleardownRequest = true; break;
    case RETRAIN_REQUEST: NoteTrouble(p, flags.retrainRequest); break;
    case RENEGOTIATE_REQUEST: flags.renegotiationRequest = true; break;
    case ECHO_OFF_REQUEST: RequestReceiverMode(p, true); break;
    case ECHO_ON_REQUEST: RequestReceiverMode(p, false); break;
    case R: p.seen.rSeen = true; break;
    case R_BAR: Note(p.seen.rBarSeen, flags.rBarAlignment, event); break;
    case ZEROS_AFTER_FRAME: Note(flags.jdPrimeSeen, flags.jdPrimeAlignment, event); break;
    case RF: p.seen.rfSeen = true; break;
    case RF_BAR: Note(p.seen.rfBarSeen, flags.rfBarAlignment, event); break;
    case FAST_EXCHANGE_REQUEST: flags.fastExchangeRequest = p.variant->pcmUpstream; break;
    default: break;
    }
}

void PcmCheckRemoteRetrain(PcmPumpState& p)
{
    p.rx.count += BLOCK_SAMPLES;
    if (p.remoteRetrainArmed && !p.flags.cleardownRequest)
        WatchRetrainTone(p);
    if (p.rx.handler)
        p.rx.handler(p);
    p.seen = {};
}

void PcmArmRemoteRetrain(PcmPumpState& p, bool armed)
{
    p.remoteRetrainArmed = armed;
    p.remoteRetrainCount = 0;
}

void PcmRaiseException(PcmPumpState& p, Exception condition)
{
    if (p.ecStarted && !p.variant->pcmUpstream)
        StoredLineData().echoTapsValid = 0;
    DpHandleException((p.call.modulation & Modulation::V92 ? ExceptionFamily::V92 : ExceptionFamily::V90) | condition);
    StopBitPaths(p);
    FallSilent(p);
}

void PcmRetrain(PcmPumpState& p)
{
    DpSendEvent(Status::RETRAIN);
    PcmRaiseException(p, p.variant->retrain);
}

void PcmCleardown(PcmPumpState& p, Status report)
{
    StopBitPaths(p);
    p.tx.Enter(PcmCleardownWait);
    DpSendEvent(report);
}

bool PcmCheckCleardownCp(PcmPumpState& p)
{
    const bool pcmUpstream = p.variant->pcmUpstream;
    const bool remote =
        pcmUpstream ? p.flags.frameReceived && p.longFrame.Get(CPD_RATE) == 0 : V90RemoteUpstreamRates(p.mp) == 0;
    if (!remote && PcmCpRateField(p.cpFrame, pcmUpstream) != 0)
        return false;
    PcmCleardown(p, remote ? Status::REMOTE_CLEARDOWN : Status::CLEARDOWN);
    return true;
}

void PcmEnableRxTracking(PcmPumpState& p)
{
    PcmReceiverState& receiver = PcmReceiver();
    receiver.equaliserStep = 1;
    receiver.measureError = true;
    if (p.Has(PcmOption::IEEC))
        receiver.ieecStep = 3;
    PcmSetTimingStep(p, 1);
}

void PcmDisableRxTracking()
{
    PcmReceiverState& receiver = PcmReceiver();
    receiver.equaliserStep = receiver.ieecStep = receiver.timingStep = 0;
    receiver.measureError = false;
}

void PcmSetTimingStep(const PcmPumpState& p, int step)
{
    if (p.Has(PcmOption::TIMING_LOOP))
        PcmReceiver().timingStep = step;
}

void PcmRealign(PcmPumpState& p, int symbols)
{
    p.framePhase = PcmPosition(p.framePhase - symbols);
    V34RxRequestSampleSlip(symbols);
}

void PcmReportSnr()
{
    DpReportMeasurement(Measurement::SNR, PcmGetSnr());
}

void PcmReportTiming()
{
    DpReportMeasurement(Measurement::TIMING_OFFSET, PcmGetTimingDrift());
}

void PcmSendFrame(PcmPumpState& p, ConstBytes body, int unitBits, FrameStart start)
{
    std::array<uint8_t, V34BitSource::MAX_PATTERN_BYTES> packed{};
    const int bits = (V34PackMpFrame(body, packed) + unitBits - 1) / unitBits * unitBits;
    if (start == FrameStart::AT_ONCE)
        V34TxLoadPattern(p.transmitter.bits, bits, packed);
    else
        V34TxQueueSequence(p.transmitter.bits, bits, packed);
}
