#include "sim/app/ports.h"

#include "sim/app/pseudo_terminal.h"
#include "sim/app/rig.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <span>
#include <thread>

namespace sim {
namespace {

namespace fs = std::filesystem;

/// What may wait for a terminal to read, as in a serial driver.
constexpr size_t BUFFERED_BYTES = 1024;
/// What is read from a terminal at a time.
constexpr size_t READ_BYTES = 4096;
/// What a terminal may always be ahead of the line, so that a command line or a slow call is never held up.
constexpr size_t LEAST_AHEAD = 256;
/// How far a terminal may be ahead of the line, in what the line carries in that time.
constexpr double SECONDS_AHEAD = 1;
/// How long a port stays open for what its program wrote before it left.
constexpr double DRAIN_SECONDS = 2;

volatile std::sig_atomic_t interrupted;

/// The modem's side of a terminal.
class ModemEnd {
public:
    virtual ~ModemEnd() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Send(std::string_view bytes) = 0;
    /// What has been sent and not yet passed to the line.
    virtual size_t Queued() = 0;
    virtual void SetDtr(bool on) = 0;
    virtual bool Carrier() = 0;

    std::string* received = nullptr;
};

/// One of the PC's COM ports.
class ComPortEnd : public ModemEnd {
public:
    ComPortEnd(Rig& owner, Rig::Port& comPort) : rig(owner), port(comPort)
    {
        port.readLimit = BUFFERED_BYTES;
        received = &port.received;
    }

    void Open() override { port.Open(); }
    void Close() override { port.Close(); }
    void Send(std::string_view bytes) override { port.Send(bytes); }
    size_t Queued() override { return rig.QueuedForLine(port); }
    void SetDtr(bool on) override { port.SetDtr(on); }
    bool Carrier() override { return port.Carrier(); }

private:
    Rig& rig;
    Rig::Port& port;
};

/// The provider's own port, which is always open: what reaches it while no terminal has it is not read.
class ServerEnd : public ModemEnd {
public:
    explicit ServerEnd(CoreHost& host) : server(host)
    {
        server.reading = false;
        received = &server.received;
    }

    void Open() override { server.reading = true; }
    void Close() override { server.reading = false; }
    void Send(std::string_view bytes) override { server.Send(bytes); }
    size_t Queued() override { return server.QueuedForLine(); }
    void SetDtr(bool on) override { server.Post(Message::CIRCUIT_CHANGE, Circuit::DTR, on); }
    bool Carrier() override { return server.carrier; }

private:
    CoreHost& server;
};

/// Keeps a modem's port open while its terminal is, and moves the bytes between them. It passes to the modem only what
/// the line will carry within about a second, and stops the program's writes while it holds that much, as a serial
/// port's flow control would. What the program writes is read at once and held here, where it can be counted: the
/// pseudo-terminal's own buffers take some 20 kB, more than a minute of a 2400 bit/s line, and what waits there
/// cannot be seen.
class Bridge {
public:
    Bridge(Rig& owner, std::unique_ptr<ModemEnd> modemEnd, const fs::path& path)
        : terminal(path), rig(owner), end(std::move(modemEnd)), name(path.filename().string())
    {}

    void Serve()
    {
        inUse = terminal.InUse();
        if (!open && !inUse && !terminal.HasInput())
            return;
        if (!open)
            Open();

        if (inUse)
            FollowCircuits();
        Gather();
        queued = end->Queued();
        allowed = Allowance();
        Take();

        std::string& received = *end->received;
        if (inUse) {
            lastUse = rig.Now();
            if (!received.empty())
                received.erase(0, terminal.Write(received));
        } else if ((backlog.empty() && !terminal.HasInput() && queued == 0) || rig.Now() - lastUse > DRAIN_SECONDS) {
            Close();
        }
    }

    /// Reads all that the program has written.
    void Gather()
    {
        for (std::string bytes; !(bytes = terminal.Read(READ_BYTES)).empty();)
            backlog += bytes;
    }

    /// Passes on what the allowance leaves room for.
    void Take()
    {
        if (!open || queued >= allowed || backlog.empty())
            return;
        const size_t count = std::min(backlog.size(), allowed - queued);
        end->Send(std::string_view(backlog).substr(0, count));
        backlog.erase(0, count);
        sent += count;
        queued += count;
    }

    /// Lets a program with room left write, until it is held again. Answers whether it may write.
    bool Release()
    {
        if (!open || !inUse)
            return false;
        if (backlog.size() + queued < allowed)
            terminal.HoldWrites(false);
        return !terminal.WritesHeld();
    }

    void Hold()
    {
        if (inUse)
            terminal.HoldWrites(true);
    }

    PseudoTerminal terminal;

private:
    void Open()
    {
        end->Open();
        open = true;
        lastUse = rig.Now();
        sent = 0;
        passed.clear();
        dtr = true;
        carrier = end->Carrier();
        Announce("opened");
    }

    void Close()
    {
        terminal.Reset();
        end->Close();
        end->received->clear();
        backlog.clear();
        open = false;
        Announce("closed");
    }

    /// A program drops DTR by setting the speed 0, and learns of the carrier's loss by SIGHUP, unless it has set
    /// CLOCAL to say that it does not care.
    void FollowCircuits()
    {
        const termios settings = terminal.Settings();
        if (const bool on = cfgetospeed(&settings) != B0; on != dtr)
            end->SetDtr(dtr = on);
        const bool lost = std::exchange(carrier, end->Carrier()) && !carrier;
        if (lost && !(settings.c_cflag & CLOCAL))
            terminal.HangUp();
    }

    /// What the line carried in the last second, or more at a call's start.
    size_t Allowance()
    {
        const double now = rig.Now();
        passed.emplace_back(now, sent - std::min(queued, sent));
        while (passed.size() > 1 && passed[1].first <= now - SECONDS_AHEAD)
            passed.pop_front();
        return std::max(LEAST_AHEAD, passed.back().second - std::min(passed.front().second, passed.back().second));
    }

    void Announce(const char* what) const { std::printf("%7.2f  %s %s\n", rig.Now(), name.c_str(), what); }

    Rig& rig;
    const std::unique_ptr<ModemEnd> end;
    const std::string name;
    bool open = false;
    bool inUse = false;
    double lastUse = 0;
    size_t sent = 0;
    /// Read from the terminal, and not yet passed to the modem.
    std::string backlog;
    /// As of the last step, with what has been sent since.
    size_t queued = 0;
    size_t allowed = LEAST_AHEAD;
    /// The bytes that had left for the line, at each step of the last second.
    std::deque<std::pair<double, size_t>> passed;
    bool dtr = true;
    bool carrier = false;
};

/// Runs the calling thread ahead of ordinary ones while it lives, where the system allows that. A program that this
/// thread lets write wakes on its processor and would otherwise run there, writing block after block, until the
/// scheduler takes it off a millisecond or more later, which is time enough to fill the pseudo-terminal's 20 kB.
class Urgent {
public:
    Urgent()
    {
        const sched_param high{.sched_priority = 1};
        raised = sched_getscheduler(0) == SCHED_OTHER && sched_setscheduler(0, SCHED_FIFO, &high) == 0;
    }
    ~Urgent()
    {
        const sched_param ordinary{.sched_priority = 0};
        if (raised)
            sched_setscheduler(0, SCHED_OTHER, &ordinary);
    }
    Urgent(const Urgent&) = delete;

private:
    bool raised;
};

/// Holds the simulation back to the wall clock. After a long stall it goes on from there rather than race.
class Pacer {
public:
    void WaitFor(double simulatedSeconds, std::span<Bridge* const> bridges)
    {
        const auto simulated = duration_cast<Clock::duration>(std::chrono::duration<double>(simulatedSeconds));
        origin = std::max(origin, Clock::now() - simulated - 500ms);
        const Clock::time_point due = origin + simulated;
        LetWrite(bridges, std::min(due, Clock::now() + WRITE_WINDOW));
        std::this_thread::sleep_until(due);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto WRITE_WINDOW = 250us;

    /// Lets the programs with room write, and stops each again as soon as a write of its lands, or at the end of a
    /// moment that is long enough for one write and too short for many.
    static void LetWrite(std::span<Bridge* const> bridges, Clock::time_point end)
    {
        const Urgent urgent;
        std::vector<pollfd> writes;
        std::vector<Bridge*> writers;
        for (Bridge* bridge : bridges)
            if (bridge->Release()) {
                writes.push_back(bridge->terminal.InputRequest());
                writers.push_back(bridge);
            }
        for (Clock::time_point now = Clock::now(); !writes.empty() && now < end; now = Clock::now()) {
            const auto left = duration_cast<std::chrono::nanoseconds>(end - now).count();
            const timespec timeout{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
            if (ppoll(writes.data(), writes.size(), &timeout, nullptr) <= 0)
                break;
            for (size_t i = writes.size(); i-- > 0;)
                if (writes[i].revents) {
                    writers[i]->Hold();
                    writes.erase(writes.begin() + ptrdiff_t(i));
                    writers.erase(writers.begin() + ptrdiff_t(i));
                }
        }
        for (Bridge* bridge : bridges)
            bridge->Hold();
    }

    Clock::time_point origin = Clock::now();
};

/// Makes the folder if need be, and keeps a second run from taking it while this one has it.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder)
    {
        std::error_code error;
        if (fs::create_directories(folder, error))
            std::printf("Made the folder %s.\n", folder.c_str());
        descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            throw std::invalid_argument("cannot use " + folder.string() + ": " +
                                        (error ? error : std::error_code(errno, std::generic_category())).message());
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            close(descriptor);
            throw std::invalid_argument("another quarn-sim ports has the terminals in " + folder.string() +
                                        "; end it first, or give this one another --dir");
        }
    }
    ~FolderLock() { close(descriptor); }
    FolderLock(const FolderLock&) = delete;

private:
    int descriptor;
};

} // namespace

ExitCode RunPorts(const RigOptions& rigOptions, const PortsOptions& options)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, [](int) { interrupted = true; });
    const fs::path folder = options.directory;
    const FolderLock lock(folder);

    Rig rig(rigOptions);
    Bridge first(rig, std::make_unique<ComPortEnd>(rig, rig.caller), folder / CALLER_NUMBER);
    std::unique_ptr<ModemEnd> answering;
    if (rig.answerer)
        answering = std::make_unique<ComPortEnd>(rig, *rig.answerer);
    else
        answering = std::make_unique<ServerEnd>(rig.ServerPort());
    Bridge second(rig, std::move(answering), folder / ANSWERER_NUMBER);
    const char* firstPath = first.terminal.link.c_str();
    const char* secondPath = second.terminal.link.c_str();
    if (rig.answerer)
        std::printf("Two modems are on the line, at %s and %s.\n"
                    "Open each in a terminal program, such as: picocom %s\n"
                    "Type ATDT%s in that one, and ATA in the other when it says RING.\n",
                    firstPath, secondPath, firstPath, ANSWERER_NUMBER);
    else
        std::printf("A modem is at %s, and a provider's V.90 and V.92 modem at %s answers the number %s by itself.\n"
                    "Open the first in a terminal program, such as: picocom %s\n"
                    "and type ATDT%s in it. What is typed at %s goes the other way.\n",
                    firstPath, secondPath, ANSWERER_NUMBER, firstPath, ANSWERER_NUMBER, secondPath);
    std::printf("To hang up, type +++ and then ATH. Ctrl-C here ends the simulation.\n");

    Bridge* const bridges[] = {&first, &second};
    for (Pacer pacer; !interrupted; pacer.WaitFor(rig.Now(), bridges)) {
        first.Serve();
        second.Serve();
        rig.Step();
        std::fflush(stdout);
    }
    return SUCCEEDED;
}

} // namespace sim
