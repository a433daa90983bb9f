// A PC with two modems on one exchange, or with one and a provider's server, as applications see it.
#pragma once

#include "sim/app/options.h"
#include "sim/app/recording.h"
#include "sim/line/exchange.h"
#include "sim/pc/com_port.h"
#include "sim/server/server.h"

namespace sim {

constexpr const char* CALLER_NUMBER = "101";
constexpr const char* ANSWERER_NUMBER = "102";

/// What a modem has reported of its connection.
struct Connection {
    std::string modulation = "unknown";
    int rxBps = 0;
    int txBps = 0;
    /// Either modem's, as this one reports them.
    int retrains = 0;
    int renegotiations = 0;
};

class Rig {
public:
    /// A modem's COM port, closed at first.
    struct Port : ComPort {
        explicit Port(Modem& plugged, std::string kind = "corvane") : modem(plugged), hardware(std::move(kind)) {}

        /// Throws std::runtime_error if the driver refuses.
        void Open();

        Modem& modem;
        const std::string hardware;
        Connection connection;
    };

    explicit Rig(const RigOptions& options);

    CoreHost& ServerPort() { return *server; }
    /// Whether the server has taken the call, which it does by itself.
    bool ServerAnswered() const { return trunk && trunk->jack.OffHook(); }

    /// What the modem has taken from the port and not yet passed to the line.
    size_t QueuedForLine(Port& port) { return port.Unsent() + pc.QueuedForLine(port.modem); }

    double Now() const { return pc.Now(); }
    /// Runs the PC for a few milliseconds.
    void Step();
    /// Answers whether `done` came true within the time.
    bool RunUntil(const std::function<bool()>& done, double seconds);

    /// Closes the ports and unloads the driver. Answers what it has left behind.
    std::vector<std::string> ShutDown();

private:
    void ReadStatusLines(Port& port);
    /// The server's reports, as the driver would render them, beside the PC's.
    void ShowServerStatus(const StatusRecord& record) const;

    const bool showStatus;
    Exchange exchange;
    std::optional<Recording> recording;
    std::optional<Server> server;
    std::optional<Trunk> trunk;
    Pc pc;
    File controlDevice;

public:
    Port caller;
    /// Unless there is a server.
    std::optional<Port> answerer;
};

} // namespace sim
