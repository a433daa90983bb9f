// What the procedures of all these pumps are made of: chains of states timed in symbols, and the circuits they report.
#pragma once

#include "base/hooks.h"
#include "base/status.h"

/// One direction's procedure. Its state runs once for each group of symbols and names its own successor.
template <typename Pump>
struct StateChain {
    using State = void (*)(Pump&);

    State state; ///< may be null
    int32_t symbols;
    int32_t streak;

    /// Goes to a state with the counts at zero.
    void Enter(State next) { *this = {next}; }
    /// Goes to a state with the counts running on.
    void Continue(State next) { state = next; }

    /// Counts the consecutive groups that meet a condition, and answers whether there have been `groups` of them.
    bool Streak(bool condition, int groups)
    {
        streak = condition ? streak + 1 : 0;
        return streak >= groups;
    }

    void Run(Pump& pump, int groupSymbols)
    {
        symbols += groupSymbols;
        if (state)
            state(pump);
    }
};

/// The way to the controller, and what it was last told of the V.24 circuits.
struct PumpReporter {
    StatusSink sink;
    uint32_t circuitsOn;

    template <typename... Values>
    void Event(Status code, Values... values) const
    {
        Report(sink, code, values...);
    }

    void Progress(Training step, int32_t value = 0) const { Event(Status::TRAINING, step, value); }
    void Measure(Measurement what, int32_t value) const { Event(Status::MEASUREMENT, what, value); }

    /// Reports a circuit, changed or not.
    void Announce(Circuit circuit, bool on)
    {
        circuitsOn = on ? circuitsOn | BitOf(circuit) : circuitsOn & ~BitOf(circuit);
        Event(Status::CIRCUIT, circuit, on);
    }

    /// Reports a circuit if it changes.
    void Switch(Circuit circuit, bool on)
    {
        if (on != bool(circuitsOn & BitOf(circuit)))
            Announce(circuit, on);
    }

    static constexpr uint32_t BitOf(Circuit circuit) { return Bit(Raw(circuit) - Raw(Circuit::RTS)); }
};
