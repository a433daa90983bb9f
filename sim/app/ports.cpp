#include "sim/app/ports.h"

#include "sim/app/pseudo_terminal.h"
#include "sim/app/rig.h"

#include <csignal>
#include <thread>

namespace sim {
namespace {

/// What may wait on either side of a COM port, as in a serial driver.
constexpr size_t BUFFERED_BYTES = 1024;
/// How long a port stays open for what its program wrote before it left.
constexpr double DRAIN_SECONDS = 2;

volatile std::sig_atomic_t interrupted;

/// Keeps a COM port open while its terminal is, and moves the bytes between them.
class Bridge {
public:
    Bridge(Rig& owner, Rig::Port& comPort, const std::filesystem::path& directory)
        : terminal(directory / comPort.modem.jack.Number()), rig(owner), port(comPort)
    {
        port.readLimit = BUFFERED_BYTES;
    }

    void Serve()
    {
        const bool inUse = terminal.InUse();
        if (!port.file.IsOpen() && !inUse && !terminal.HasInput())
            return;
        if (!port.file.IsOpen())
            Open();

        if (const size_t unsent = port.Unsent(); unsent < BUFFERED_BYTES)
            if (const std::string bytes = terminal.Read(BUFFERED_BYTES - unsent); !bytes.empty())
                port.Send(bytes);
        if (inUse) {
            lastUse = rig.Now();
            if (!port.received.empty())
                port.received.erase(0, terminal.Write(port.received));
        } else if ((!terminal.HasInput() && port.Unsent() == 0) || rig.Now() - lastUse > DRAIN_SECONDS) {
            Close();
        }
    }

    PseudoTerminal terminal;

private:
    void Open()
    {
        port.Open();
        lastUse = rig.Now();
        Announce("opened");
    }

    void Close()
    {
        terminal.Reset();
        port.Close();
        port.received.clear();
        Announce("closed");
    }

    void Announce(const char* what) const
    {
        std::printf("%7.2f  %s %s\n", rig.Now(), port.modem.jack.Number().c_str(), what);
    }

    Rig& rig;
    Rig::Port& port;
    double lastUse = 0;
};

/// Holds the simulation back to the wall clock. After a long stall it goes on from there rather than race.
class Pacer {
public:
    void WaitFor(double simulatedSeconds)
    {
        const auto simulated = duration_cast<Clock::duration>(std::chrono::duration<double>(simulatedSeconds));
        origin = std::max(origin, Clock::now() - simulated - 500ms);
        std::this_thread::sleep_until(origin + simulated);
    }

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point origin = Clock::now();
};

} // namespace

ExitCode RunPorts(const RigOptions& rigOptions, const PortsOptions& options)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, [](int) { interrupted = true; });
    std::error_code reportedWithTheLinks;
    std::filesystem::create_directories(options.directory, reportedWithTheLinks);

    Rig rig(rigOptions);
    Bridge first(rig, rig.caller, options.directory);
    Bridge second(rig, *rig.answerer, options.directory);
    const char* firstPath = first.terminal.link.c_str();
    const char* secondPath = second.terminal.link.c_str();
    std::printf("Two modems are on the line, at %s and %s.\n"
                "Open each in a terminal program, such as: picocom %s\n"
                "Type ATDT%s in that one, and ATA in the other when it says RING.\n"
                "To hang up, type +++ and then ATH. Ctrl-C here ends the simulation.\n",
                firstPath, secondPath, firstPath, ANSWERER_NUMBER);

    for (Pacer pacer; !interrupted; pacer.WaitFor(rig.Now())) {
        first.Serve();
        second.Serve();
        rig.Step();
        std::fflush(stdout);
    }
    return SUCCEEDED;
}

} // namespace sim
