// The two modems and their line, as the applications at their COM ports see them.
#pragma once

#include "sim/app/options.h"
#include "sim/app/recording.h"
#include "sim/host/line_modem.h"
#include "sim/line/exchange.h"

namespace sim {

constexpr const char* CALLER_NUMBER = "101";
constexpr const char* ANSWERER_NUMBER = "102";

/// What a modem has reported of its connection.
struct Connection {
    std::string modulation;
    int rxBps;
    int txBps;
};

class Rig {
public:
    using Port = LineModem;

    explicit Rig(const RigOptions& options);

    double Now() const { return clock.Now(); }
    /// Answers whether `done` came true within the time.
    bool RunUntil(const std::function<bool()>& done, double seconds) { return clock.RunUntil(done, seconds); }
    static Connection ConnectionOf(const Port& port);

    Exchange exchange;
    Port caller;
    Port answerer;

private:
    Clock clock{&caller, &answerer};
    std::optional<Recording> recording;
};

} // namespace sim
