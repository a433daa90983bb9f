// A pump by itself, without controller or link, that sends random bits and keeps those it receives; and a leased line
// between two such ends, ours or another's.
#pragma once

#include "signal/framework/fax_call.h"
#include "sim/host/core_host.h"
#include "sim/line/exchange.h"
#include "sim/line/station.h"

#include <random>

/// Bits are kept as the characters 0 and 1.
struct BitLog {
    int NextBit();
    void TakeBit(int bit);

    /// The errors in what has come of the far end's bits, counted from bit `first`. All of them if that never came.
    size_t Errors(const BitLog& far, size_t first = 0) const;
    /// How many have come, right or wrong.
    size_t Delivered(const BitLog& far, size_t first = 0) const;
    /// Whether the last `count` bits that came are an unbroken run of the far end's.
    bool EndsIntact(const BitLog& far, size_t count) const;

    std::string sent, received;
    std::mt19937 random{++seeds};

private:
    static inline uint32_t seeds;
};

/// A V.32 receiver may open up to 20 symbols after the far transmitter, long before either DTE is told to go ahead.
constexpr size_t V32_OPENING_BITS = 80;

/// What the controller asks for unless it is told otherwise.
PumpStartParameters UsualParameters(RateMask rates);

class PumpEnd : public sim::CoreHost, public BitLog {
public:
    /// An end that keeps no log sends idle bits, and costs no more than its core.
    explicit PumpEnd(bool logged = true);

    void StartData(Role role, ModulationMask modulation, const PumpStartParameters& parameters);
    void StartFax(FaxDirection direction, ModulationMask modulation, int bps, uint32_t modeOptions = 0);
    void operator()(Samples rx, Samples tx);

    bool InDataMode() const { return Seen(Status::RX_DATA_MODE) && Seen(Status::TX_DATA_MODE); }
    /// 0 if none has been reported.
    int RxBps() const;
    double Measured(Measurement what) const;

    using BitLog::received;

private:
    static inline PumpEnd* running;
};

struct LeasedLine {
    explicit LeasedLine(const sim::LineSettings& line = {});

    /// Each is silent until it is set.
    sim::FunctionStation::Function first = [](Samples, Samples) {}, second = first;

    sim::Exchange exchange;
    sim::FunctionStation firstStation{exchange.AddSubscriber("101"), [this](Samples rx, Samples tx) { first(rx, tx); }};
    sim::FunctionStation secondStation{exchange.AddSubscriber("102"),
                                       [this](Samples rx, Samples tx) { second(rx, tx); }};
    sim::Clock clock{&firstStation, &secondStation};
};

/// Two of our data pumps, started together.
struct PumpPair : LeasedLine {
    PumpPair(ModulationMask modulation, const PumpStartParameters& parameters, const sim::LineSettings& line = {});

    bool Connect(double seconds = 30);
    void SetSnr(double db);
    /// Runs on, and answers whether both then receive the far bits exactly for this long.
    bool CarriesData(double seconds);

    PumpEnd caller, answerer;
};
