// Two cores that run phase 2 under their pump managers over a simulated line, and fall silent when it ends.
#pragma once

#include "pumps/manager/manager.h"
#include "pumps/v34/phase2/state.h"
#include "sim/host/line_modem.h"
#include "sim/line/exchange.h"

#include <gtest/gtest.h>

constexpr int CODEC_DELAY = 51;
constexpr ModulationMask V90_MODEM = Modulation::V34 | Modulation::V90;
constexpr ModulationMask V92_MODEM = V90_MODEM | Modulation::V92;

class Phase2Modem : public sim::LineModem {
public:
    explicit Phase2Modem(sim::Jack& socket);

    /// Starts the pump manager without V.8. In a PCM call, Role::CALLING is the digital modem.
    void Start(Role role, ModulationMask mask = Modulation::V34);
    /// Comes back to phase 2 as a later phase would.
    void Raise(Exception code);

    /// The value of the latest such report.
    std::optional<int> Reported(Training code) const;
    std::optional<int> Reported(Measurement code) const;
    /// The codes that phase 2 has dispatched, other than those of a fresh start.
    std::vector<uint32_t> Exceptions() const;
    TrainingRecord Record();

    /// Has `change` rework the transmit queue when the signal next starts, before a bit of its frame has left.
    void Tamper(Phase2Signal signal, std::function<void(TxBitQueue&)> change);

    PumpStartParameters parameters;
    /// Set by the end of phase 2, whatever its kind.
    bool ended = false;
    std::vector<Sample> sent, heard;

private:
    void Resume();

    std::function<void()> onBlock;
};

struct Phase2Call {
    explicit Phase2Call(const sim::LineSettings& line = {});

    void Start(ModulationMask callerMask = Modulation::V34, ModulationMask answererMask = Modulation::V34);
    /// Runs until both have ended, and succeeds if each has finished with the modulation.
    testing::AssertionResult Finishes(ModulationMask modulation = Modulation::V34, double seconds = 20);
    /// Whether each modem's transmitter is set as the other's receiver expects.
    testing::AssertionResult Agrees();

    sim::Exchange exchange;
    Phase2Modem caller, answerer;
    sim::Clock clock{&caller, &answerer};
};
