// INFO0: the two modems' capabilities.
#include "base/core.h"
#include "pumps/manager/events.h"
#include "pumps/manager/manager.h"
#include "pumps/pcm/line_data.h"
#include "pumps/v34/phase2/info.h"

namespace {

constexpr int LONG_PREAMBLE_BITS = 64;

constexpr uint32_t HAS_2743 = Bit(0);
constexpr uint32_t HAS_2800 = Bit(1);
constexpr uint32_t HAS_3429 = Bit(2);
constexpr uint32_t MAY_SEND_3429 = Bit(7);
constexpr uint32_t REDUCES_POWER = Bit(8);
constexpr uint32_t CME = Bit(12);
constexpr uint32_t HAS_1664_POINTS = Bit(13);
constexpr BitField ACKNOWLEDGE{16, 1};

/// The bit by which a modem offers to send on a carrier of 3000 or 3200 baud.
constexpr uint32_t CarrierBit(int symbolRate, bool high)
{
    return Bit(3 + 2 * (symbolRate - SYMBOL_RATE_3000) + high);
}

// V.92 takes two bits whose meanings are swapped between the digital and the analogue modem.
constexpr uint32_t V92Bit(bool calling)
{
    return Bit(calling ? 15 : 14);
}

constexpr uint32_t QuickConnectBit(bool calling)
{
    return V92Bit(!calling);
}

// The digital modem's extension.
constexpr BitField NOMINAL_LEVEL{17, 4}; // dB below -6 dBm0
constexpr BitField POWER_LIMIT{21, 5};   // half dB below -0.5 dBm0
constexpr uint32_t PAD_PRESENT = Bit(26);
constexpr uint32_t A_LAW = Bit(27);
constexpr uint32_t RECEIVES_3429 = Bit(28);
constexpr uint32_t MINUS_12_DBM0 = NOMINAL_LEVEL.Placed(6) | POWER_LIMIT.Placed(23);

/// The Ucode that the digital modem is to train with: the softer one under a limit of -14 dBm0 or less.
constexpr uint8_t TRAINING_UCODE = 78;
constexpr uint8_t SOFT_TRAINING_UCODE = 67;
constexpr int SOFT_POWER_LIMIT = 28;

constexpr uint32_t If(bool condition, uint32_t bits)
{
    return condition ? bits : 0;
}

int Info0Length(const V34Phase2State& p, bool sentByCaller)
{
    return p.Pcm() && sentByCaller ? INFO0_DIGITAL_BITS : INFO0_BITS;
}

InfoPayload V34Phase2FillInfo0(const V34Phase2State& p)
{
    InfoPayload info0{.length = Info0Length(p, p.Calling())};
    info0.Put({0, info0.length}, p.localInfo0);
    info0.Put(ACKNOWLEDGE, p.collector.frameReceived);
    return info0;
}

uint32_t V34Capabilities(const PumpStartParameters& parameters)
{
    const auto offers = [&](int symbolRate) { return parameters.v34Options & V34Option::SymbolRate(symbolRate); };
    const uint32_t options = parameters.modeOptions;
    uint32_t word = If(offers(SYMBOL_RATE_2743), HAS_2743) | If(offers(SYMBOL_RATE_2800), HAS_2800) |
                    If(offers(SYMBOL_RATE_3429), HAS_3429 | MAY_SEND_3429) |
                    If(options & ModeOption::POWER_REDUCTION, REDUCES_POWER) | If(options & ModeOption::CME, CME) |
                    If(options & ModeOption::CONSTELLATION_1664, HAS_1664_POINTS);
    for (const int symbolRate : {SYMBOL_RATE_3000, SYMBOL_RATE_3200}) {
        for (const bool high : {false, true})
            word |= If(options & ModeOption::Carrier(symbolRate, high), CarrierBit(symbolRate, high));
    }
    return word;
}

uint32_t DigitalCapabilities(uint32_t callFunction)
{
    return MINUS_12_DBM0 | If(callFunction & CallFunction::DIGITAL_PAD, PAD_PRESENT) |
           If(!(callFunction & CallFunction::DIGITAL_MU_LAW), A_LAW) |
           If(callFunction & CallFunction::UPSTREAM_3429, RECEIVES_3429);
}

void DecodeDigitalSide(TrainingRecord& record, uint32_t info0)
{
    record.remoteBit27Clear = !(info0 & A_LAW);
    record.remoteBit26 = info0 & PAD_PRESENT;
    record.remoteExtValueA = Wrap16(2 * NOMINAL_LEVEL.Of(info0) + 12);
    record.remoteExtValueB = Wrap16(POWER_LIMIT.Of(info0) + 1);
}

} // namespace

void V34Phase2BuildInfo0Flags(V34Phase2State& p)
{
    TrainingRecord& record = *p.record;
    if (record.quickConnect && !V92RestorePhase2Data(record, StoredLineData()))
        record.quickConnect = record.shortPhase2 = false;

    const bool v92 = p.mode == Modulation::V92 || (p.Pcm() && (PumpManager().mask & Modulation::V92));
    p.localInfo0 = V34Capabilities(*p.parameters) | If(v92, V92Bit(p.Calling())) |
                   If(record.quickConnect, QuickConnectBit(p.Calling())) |
                   If(p.Pcm() && p.Calling(), DigitalCapabilities(p.parameters->callFunction));
}

void V34BuildInfo0(V34Phase2State& p, Preamble preamble)
{
    if (preamble == Preamble::LONG)
        V34Phase2QueueAlternations(p.transmitter.bits, LONG_PREAMBLE_BITS);
    else if (preamble == Preamble::SHORT)
        V34Phase2AppendTxBits(p.transmitter.bits, 1, 0);

    V34Phase2QueueFrame(p.transmitter.bits, V34Phase2FillInfo0(p));
}

void V34Phase2RequeueInfo0(V34Phase2State& p)
{
    // The frames are alike up to the acknowledge bit, so one may be rewritten for as long as that has not left.
    constexpr int CRC_AND_FILL = 20;
    const int length = Info0Length(p, p.Calling());
    if (p.transmitter.bits.Queued() >= length - ACKNOWLEDGE.shift + CRC_AND_FILL)
        V34Phase2UnqueueFrame(p.transmitter.bits, length);
    V34BuildInfo0(p, Preamble::NONE);
}

int V34Phase2Info0RxLength(const V34Phase2State& p)
{
    return Info0Length(p, !p.Calling());
}

bool Info0Acknowledges(const InfoPayload& info0)
{
    return info0.Get(ACKNOWLEDGE);
}

void V34Phase2StoreRemoteInfo0(V34Phase2State& p)
{
    TrainingRecord& record = *p.record;
    const InfoPayload& frame = p.collector.frame;
    V34Phase2TraceFrame(frame);
    const uint32_t remote = record.remoteInfo0 = frame.Get({0, V34Phase2Info0RxLength(p)});
    record.remoteCme = remote & CME;
    record.both1664 = remote & p.localInfo0 & HAS_1664_POINTS;

    if (p.Pcm()) {
        const bool v92 = (remote & V92Bit(!p.Calling())) && (p.localInfo0 & V92Bit(p.Calling()));
        if (v92 && p.mode == Modulation::V90)
            DpSendEvent(Status::MODULATION, Modulation::V92);
        p.mode = v92 ? Modulation::V92 : Modulation::V90;
    }
    if (p.mode != Modulation::V92 || !(remote & QuickConnectBit(!p.Calling())))
        record.shortPhase2 = record.quickConnect = false;
}

bool V34SymbolRateShared(const V34Phase2State& p, int symbolRate)
{
    // Every modem has the other three.
    constexpr uint32_t NEEDED[V34_SYMBOL_RATES] = {0, HAS_2743, HAS_2800, 0, 0, HAS_3429};
    return (p.parameters->v34Options & V34Option::SymbolRate(symbolRate)) &&
           (p.record->remoteInfo0 & NEEDED[symbolRate]) == NEEDED[symbolRate];
}

bool V34CarrierAllowed(const V34Phase2State& p, int symbolRate, bool high)
{
    const bool optional = symbolRate == SYMBOL_RATE_3000 || symbolRate == SYMBOL_RATE_3200;
    return (p.parameters->modeOptions & ModeOption::Carrier(symbolRate, high)) &&
           (!optional || (p.record->remoteInfo0 & CarrierBit(symbolRate, high)));
}

bool V34RemoteReducesPower(const TrainingRecord& record)
{
    return record.remoteInfo0 & REDUCES_POWER;
}

bool V90RemoteReceives3429(const TrainingRecord& record)
{
    return record.remoteInfo0 & RECEIVES_3429;
}

void V90DecodeDigitalInfo0(TrainingRecord& record)
{
    DecodeDigitalSide(record, record.remoteInfo0);
    record.pcmFrameCode = record.remoteExtValueB < SOFT_POWER_LIMIT ? TRAINING_UCODE : SOFT_TRAINING_UCODE;
}

void V90DescribeOwnSide(const V34Phase2State& p)
{
    DecodeDigitalSide(*p.record, p.localInfo0);
}

void V34Phase2TraceFrame(const InfoPayload& frame)
{
    InfoPayload withCrc = frame;
    withCrc.Put({frame.length, 16}, V34InfoCrc(frame));
    CoreTrace(Trace::INFO_FRAME, std::span{withCrc.words}.first((frame.length + 31) / 16));
}
