#include "tests/support/pump_end.h"

#include "controller/settings/registers.h"

namespace {

constexpr size_t SYNC_BITS = 48;

} // namespace

int BitLog::NextBit()
{
    const int bit = random() & 1;
    sent += char('0' + bit);
    return bit;
}

void BitLog::TakeBit(int bit)
{
    received += char('0' + bit);
}

size_t BitLog::Delivered(const BitLog& far, size_t first) const
{
    if (far.sent.size() < first + SYNC_BITS)
        return 0;
    const size_t start = received.find(far.sent.substr(first, SYNC_BITS));
    return start == std::string::npos ? 0 : std::min(received.size() - start, far.sent.size() - first);
}

size_t BitLog::Errors(const BitLog& far, size_t first) const
{
    const size_t count = Delivered(far, first);
    if (count == 0)
        return std::max<size_t>(far.sent.size(), 1);
    const size_t start = received.find(far.sent.substr(first, SYNC_BITS));
    size_t errors = 0;
    for (size_t i = 0; i < count; ++i)
        errors += received[start + i] != far.sent[first + i];
    return errors;
}

bool BitLog::EndsIntact(const BitLog& far, size_t count) const
{
    return received.size() >= count && far.sent.rfind(received.substr(received.size() - count)) != std::string::npos;
}

PumpStartParameters UsualParameters(RateMask rates)
{
    static const PumpStartParameters usual = [] {
        sim::CoreHost host;
        const sim::CoreHost::Scope scope(host);
        return PumpStartParameters{.modeOptions = CtlGetExtRegister(Reg::MODULATION_OPTIONS) & ~ModeOption::AUTOMODE,
                                   .lineOptions = CtlGetExtRegister(Reg::RECEIVER_OPTIONS),
                                   .options36 = CtlGetExtRegister(Reg::RATE_THRESHOLD_SCALE)};
    }();
    PumpStartParameters parameters = usual;
    parameters.rateMask = rates;
    return parameters;
}

PumpEnd::PumpEnd(bool logged) : CoreHost({.controller = false})
{
    Post(Message::SET_CODEC_DELAY, 2 * sim::CODEC_LATENCY_SAMPLES - 1);
    const Scope scope(*this);
    Core().pumpTxOctets = CoreZeroFillHook;
    Core().pumpRxOctets = CoreReturnZero;
    if (!logged)
        return;
    Core().pumpTxOctets = [](Bytes bytes) {
        for (uint8_t& byte : bytes)
            for (int i = byte = 0; i < 8; ++i)
                byte |= running->NextBit() << i;
        return Count(bytes);
    };
    Core().pumpRxOctets = [](ConstBytes bytes) {
        for (const uint8_t byte : bytes)
            for (int i = 0; i < 8; ++i)
                running->TakeBit(byte >> i & 1);
        return Count(bytes);
    };
}

void PumpEnd::StartData(Role role, ModulationMask modulation, const PumpStartParameters& parameters)
{
    CoreMessage start = StartMessage(Message::START_DATA_CALL, role, modulation, parameters);
    Post(start);
}

void PumpEnd::StartFax(FaxDirection direction, ModulationMask modulation, int bps, uint32_t modeOptions)
{
    PumpStartParameters parameters = UsualParameters(RateBit(bps));
    parameters.modeOptions = modeOptions;
    CoreMessage start = StartMessage(Message::START_FAX_CALL, Role{Raw(direction)}, modulation, parameters);
    statuses.clear();
    sent.clear();
    received.clear();
    Post(start);
}

void PumpEnd::operator()(Samples rx, Samples tx)
{
    running = this;
    Process(rx, tx);
}

int PumpEnd::RxBps() const
{
    const StatusRecord* rate = Last(Status::RX_RATE);
    return rate ? CtlRateBitToBps(rate->Get<RateMask>(1)) : 0;
}

double PumpEnd::Measured(Measurement what) const
{
    const StatusRecord* record = Last(Status::MEASUREMENT, what);
    return record ? record->Get(2) / 16.0 : NAN;
}

LeasedLine::LeasedLine(const sim::LineSettings& line) : exchange(line)
{
    exchange.Lease(firstStation.jack, secondStation.jack);
}

PumpPair::PumpPair(ModulationMask modulation, const PumpStartParameters& parameters, const sim::LineSettings& line)
    : LeasedLine(line)
{
    first = std::ref(caller);
    second = std::ref(answerer);
    caller.StartData(Role::CALLING, modulation, parameters);
    answerer.StartData(Role::ANSWERING, modulation, parameters);
}

bool PumpPair::Connect(double seconds)
{
    return clock.RunUntil([&] { return caller.InDataMode() && answerer.InDataMode(); }, seconds);
}

void PumpPair::SetSnr(double db)
{
    firstStation.jack.SetSnr(db);
    secondStation.jack.SetSnr(db);
}

bool PumpPair::CarriesData(double seconds)
{
    clock.Run(1);
    caller.received.clear();
    answerer.received.clear();
    clock.Run(seconds);
    const auto intact = [=](const PumpEnd& end, const PumpEnd& far) {
        return end.received.size() > 0.98 * seconds * end.RxBps() && end.EndsIntact(far, end.received.size());
    };
    return intact(caller, answerer) && intact(answerer, caller);
}
