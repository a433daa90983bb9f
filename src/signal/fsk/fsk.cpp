// The FSK pump's handlers.
#include "signal/fsk/fsk.h"

#include "base/core.h"
#include "base/settings.h"
#include "signal/framework/pump.h"

namespace {

/// In Reg::MODE_OPTIONS.
constexpr uint32_t BELL103_AT_110 = Bit(5);

FskChannel ChannelFrom(Role sender, ModulationMask mode)
{
    return FskChannelOf(mode, sender, CtlGetSReg(Reg::MODE_OPTIONS) & BELL103_AT_110);
}

void ReceiveFrame(FskState& fsk, ConstSamples frame)
{
    const bool hadCarrier = fsk.demodulator.carrier;
    const FskReception reception = FskDemodulate(fsk.demodulator, frame);
    const bool hasCarrier = fsk.demodulator.carrier;
    CoreTraceValues(Trace::GAIN_CONTROL, fsk.demodulator.energy, reception.blockEnergy);

    for (const uint8_t& octet : ConstBytes{reception.octets}.first(reception.count)) {
        if (hadCarrier)
            fsk.rxSink({&octet, 1});
        CoreTrace(Trace::RX_OCTETS, 1, &octet);
    }
    if (hasCarrier != hadCarrier)
        Report(fsk.eventSink, hasCarrier ? Status::CARRIER_PRESENT : Status::CARRIER_LOST);
}

} // namespace

bool FskStart(Role role, ModulationMask mode, ByteSink rxSink, ByteSource txSource, StatusSink eventSink,
              FskClock clock)
{
    FskConfigureReceiver(role, mode, clock);
    FskConfigureTransmitter(role, mode);
    FskSetRxSink(rxSink);
    FskSetTxSource(txSource);
    Fsk().eventSink = eventSink;
    Report(eventSink, Status::SAMPLE_RATE, FRAME_RATE_HZ);
    return true;
}

void FskConfigureReceiver(Role role, ModulationMask mode, FskClock clock)
{
    FskStartDemodulator(Fsk().demodulator, ChannelFrom(Opposite(role), mode), clock);
}

void FskConfigureTransmitter(Role role, ModulationMask mode)
{
    Fsk().modulator = {ChannelFrom(role, mode)};
}

void FskRxBlock(Samples block)
{
    InFrames(block, [&fsk = Fsk()](Samples frame) { ReceiveFrame(fsk, frame); });
}

void FskTxBlock(Samples block)
{
    InFrames(block, [&fsk = Fsk()](Samples frame) { FskModulate(fsk.modulator, fsk.txSource, frame); });
}

int FskTxCutOctet()
{
    return FskCutOctet(Fsk().modulator);
}

bool FskHandleControl(CoreMessage& message)
{
    if (message.type != Message::SET_FSK_THRESHOLDS)
        return false;
    FskSetThresholdsFromLevel();
    return true;
}

void FskSetRxSink(ByteSink sink)
{
    Fsk().rxSink = sink;
}

void FskSetTxSource(ByteSource source)
{
    Fsk().txSource = source;
}

void FskSetThresholdsFromLevel()
{
    FskDemodulator& demodulator = Fsk().demodulator;
    demodulator.offThreshold = std::max(demodulator.energy / 128, FSK_CARRIER_OFF);
    demodulator.onThreshold = std::max(demodulator.energy / 64, FSK_CARRIER_ON);
}

void FskClearCarrierThresholds()
{
    Fsk().demodulator.onThreshold = Fsk().demodulator.offThreshold = 0;
}
