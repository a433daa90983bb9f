#include "tests/support/v34_link.h"

#include "signal/framework/data_pumps.h"

namespace {

/// The codec's own delay, in 1/16 ms.
constexpr int32_t CODEC_DELAY = 2 * sim::CODEC_LATENCY_SAMPLES;

int Fill(BytePattern& pattern, Bytes bytes)
{
    std::ranges::generate(bytes, [&] { return pattern.Next(); });
    return Count(bytes);
}

int Check(BytePattern& pattern, ConstBytes bytes)
{
    for (const uint8_t byte : bytes)
        pattern.Check(byte);
    return Count(bytes);
}

} // namespace

uint8_t BytePattern::Next()
{
    const uint8_t byte = Expected();
    history = history >> 8 | uint32_t{byte} << 24;
    return byte;
}

void BytePattern::Check(uint8_t byte)
{
    ++(byte == Expected() && history != 0 ? good : bad);
    history = history >> 8 | uint32_t{byte} << 24;
}

V34Station::V34Station(sim::Jack& socket, Role role, PumpStartParameters parameters)
    : CoreHost({.controller = false}), Station(socket)
{
    const Scope scope(*this);
    Core().dataSource = [](Bytes bytes) { return Fill(Current().auxSent, bytes); };
    Core().dataSink = [](ConstBytes bytes) { return Check(Current().auxHeard, bytes); };
    DpStartV34Family(
        role, Modulation::V34, parameters, [](ConstBytes bytes) { return Check(Current().heard, bytes); },
        [](Bytes bytes) { return Fill(Current().sent, bytes); },
        [](StatusRecord& record) { Core().shellStatusCallback(record); }, CODEC_DELAY);
}

V34Station& V34Station::Current()
{
    return static_cast<V34Station&>(*static_cast<CoreHost*>(Core().shellDevice));
}

void V34Station::OnBlock(Samples rx, Samples tx)
{
    const Scope scope(*this);
    DpRxTrampoline(rx);
    DpTxTrampoline(tx);
}

void V34Station::Tell(Message type)
{
    const Scope scope(*this);
    CoreMessage message{type};
    DpHandleControl(message);
}

V34DataPumpState& V34Station::Pump()
{
    const Scope scope(*this);
    return V34DataPump();
}

bool V34Station::InDataMode()
{
    return Pump().rxChain.handler == V34DataModeMonitor && Pump().tx.dataMode;
}

int V34Station::Bps(Status code) const
{
    return Last(code) ? int(CtlRateBitToBps(Last(code)->Get<RateMask>(1))) : 0;
}

double V34Station::Measured(Measurement what, double units) const
{
    const StatusRecord* record = Last(Status::MEASUREMENT, what);
    return record ? record->Get(2) / units : NAN;
}

V34Link::V34Link(const sim::LineSettings& line, const PumpStartParameters& calling,
                 const PumpStartParameters& answering)
    : exchange(line), caller(exchange.AddSubscriber("101"), Role::CALLING, calling),
      answerer(exchange.AddSubscriber("102"), Role::ANSWERING, answering)
{
    exchange.Lease(caller.jack, answerer.jack);
}

bool V34Link::Connect(double seconds)
{
    constexpr double SETTLING_SECONDS = 0.2;
    if (!clock.RunUntil([&] { return caller.InDataMode() && answerer.InDataMode(); }, seconds))
        return false;
    clock.Run(SETTLING_SECONDS);
    return true;
}

int64_t V34Link::BadBytesIn(double seconds)
{
    for (V34Station* station : {&caller, &answerer})
        station->heard.good = station->heard.bad = 0;
    clock.Run(seconds);
    int64_t bad = 0;
    for (V34Station* station : {&caller, &answerer}) {
        const auto due = int64_t(station->RxBps() / 8 * (seconds * 0.999 - 0.02));
        bad += std::max(station->heard.bad, std::max<int64_t>(due, 1) - station->heard.good);
    }
    return bad;
}
