// Two V.34 pumps on a leased line, from phase 2 on, with a checked bit pattern in place of the host's data.
#pragma once

#include "pumps/v34/datapump/state.h"
#include "sim/host/core_host.h"
#include "sim/line/exchange.h"
#include "sim/line/station.h"

/// What the controller passes with its factory settings.
constexpr PumpStartParameters V34_DEFAULTS{
    .v34Options = V34Option::ANALOGUE_SYMBOL_RATES,
    .rateMask = RateRange(2400, 33600),
    .modeOptions = 0xFFFF3970,
    .callFunction = 0x61108900,
    .lineOptions = 0xA01FFFBF,
    .options36 = 256,
};

/// A pseudo-random byte stream whose checker falls into step by itself after four bytes.
class BytePattern {
public:
    uint8_t Next();
    void Check(uint8_t byte);

    int64_t good = 0;
    int64_t bad = 0;

private:
    uint8_t Expected() const { return uint8_t(history >> 1 ^ history >> 4); }

    uint32_t history = 0x12345678;
};

class V34Station : public sim::CoreHost, public sim::Station {
public:
    V34Station(sim::Jack& socket, Role role, PumpStartParameters parameters);

    /// Hands a message to the pump, as the controller would.
    void Tell(Message type);
    V34DataPumpState& Pump();

    bool InDataMode();
    int RxBps() const { return Bps(Status::RX_RATE); }
    int TxBps() const { return Bps(Status::TX_RATE); }
    /// The latest value of a measurement, divided by its units.
    double Measured(Measurement what, double units = 16) const;
    double SnrDb() { return V34RxGetSnr(Pump().rx) / 16.0; }

    BytePattern sent, heard;
    BytePattern auxSent, auxHeard;

private:
    static V34Station& Current();
    void OnBlock(Samples rx, Samples tx) override;
    int Bps(Status code) const;
};

struct V34Link {
    explicit V34Link(const sim::LineSettings& line = {}, const PumpStartParameters& both = V34_DEFAULTS)
        : V34Link(line, both, both)
    {}
    V34Link(const sim::LineSettings& line, const PumpStartParameters& calling, const PumpStartParameters& answering);

    /// Runs until both pumps are in data mode.
    bool Connect(double seconds = 20);

    /// Runs on, and returns the bad bytes that both ends got meanwhile; a direction that falls short of its rate counts
    /// the missing ones too.
    int64_t BadBytesIn(double seconds);

    sim::Exchange exchange;
    V34Station caller, answerer;
    sim::Clock clock{&caller, &answerer};
};
