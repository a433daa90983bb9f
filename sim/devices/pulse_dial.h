// A chip's own timing of the pulses of one digit.
#pragma once

#include "sim/kernel/machine.h"

namespace sim {

class PulseDial {
public:
    explicit PulseDial(Action edgeHandler) : onEdge(std::move(edgeHandler)) {}
    PulseDial(const PulseDial&) = delete;

    /// Ends any digit that is under way.
    void Send(int count, Duration make, Duration open)
    {
        ++digit;
        EdgeAfter(0ms, false);
        for (int pulse = 0; pulse < count; ++pulse) {
            EdgeAfter(pulse * (make + open), true);
            EdgeAfter(pulse * (make + open) + open, false);
        }
    }

    bool Breaking() const { return breaking; }

private:
    void EdgeAfter(Duration delay, bool isBreak)
    {
        Scheduler& scheduler = TheMachine().scheduler;
        scheduler.At(scheduler.Now() + delay, [this, isBreak, ofDigit = digit] {
            if (ofDigit == digit) {
                breaking = isBreak;
                onEdge();
            }
        });
    }

    Action onEdge;
    int digit = 0;
    bool breaking = false;
};

} // namespace sim
