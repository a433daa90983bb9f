// Equipment that works on blocks of samples at a jack, and the clock that runs several of them side by side.
#pragma once

#include "sim/line/jack.h"

namespace sim {

/// Blocks from the moment a station hears a block to the moment its answer starts to sound, the block itself included.
constexpr int LEAD_BLOCKS = 2;

class Station {
public:
    explicit Station(Jack& socket);
    Station(const Station&) = delete;
    virtual ~Station() = default;

    /// Records one block and plays the answer to it.
    void Step();

    Jack& jack;
    /// May change a block before the station hears it.
    std::function<void(Samples)> onHear;
    /// The processor time that the station took over each block, in seconds, once this is set.
    std::vector<double>* blockTimes = nullptr;

protected:
    /// `tx` comes in silent.
    virtual void OnBlock(Samples rx, Samples tx) = 0;
};

/// A station made of one function, such as a far end from another library.
class FunctionStation : public Station {
public:
    using Function = std::function<void(Samples rx, Samples tx)>;

    FunctionStation(Jack& socket, Function onBlock) : Station(socket), function(std::move(onBlock)) {}

private:
    void OnBlock(Samples rx, Samples tx) override { function(rx, tx); }

    Function function;
};

/// Always steps the station that is furthest behind, so that one with a faster clock gets more blocks.
class Clock {
public:
    Clock(std::initializer_list<Station*> all) : stations(all) {}

    double Now() const { return Laggard().jack.Now(); }
    void Run(double seconds);
    /// Answers whether `done` came true within the time.
    bool RunUntil(const std::function<bool()>& done, double seconds);

private:
    Station& Laggard() const;

    std::vector<Station*> stations;
};

} // namespace sim
