// The two modems and their line, as the applications at their COM ports see them.
#pragma once

#include "sim/app/options.h"
#include "sim/app/recording.h"
#include "sim/host/line_modem.h"
#include "sim/line/exchange.h"
#include "sim/server/server.h"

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
    using Port = CoreHost;

    explicit Rig(const RigOptions& options);

    double Now() const { return clock->Now(); }
    /// Answers whether `done` came true within the time.
    bool RunUntil(const std::function<bool()>& done, double seconds) { return clock->RunUntil(done, seconds); }
    static Connection ConnectionOf(const Port& port);

    Port& Caller() { return caller; }
    Port& Answerer() { return server ? static_cast<Port&>(*server) : *answerer; }
    /// Whether the server has taken the call, which it does by itself.
    bool ServerAnswered() const { return trunk && trunk->jack.OffHook(); }

private:
    Exchange exchange;
    LineModem caller;
    std::optional<LineModem> answerer;
    std::optional<Server> server;
    std::optional<Trunk> trunk;
    std::optional<Clock> clock;
    std::optional<Recording> recording;
};

} // namespace sim
