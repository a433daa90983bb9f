// One modem core with the shell's side played by hand: bytes in and out, sample blocks, and the reports it made.
#pragma once

#include "base/core.h"

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr size_t PROFILE_BYTES = 1668;

struct HostOptions {
    /// Without the controller the host drives the services by messages and its bytes pass through the line rings.
    bool controller = true;
    uint8_t lineInterfaceType = 4;
    /// The stored profile record, as an earlier host left it.
    std::vector<uint8_t> profile = std::vector<uint8_t>(PROFILE_BYTES);
};

class CoreHost {
public:
    /// While one lives, the host's instance is current and any routine of the core may be called. One within another
    /// of the same host switches nothing, as the core lock taken again by its owner does not.
    class Scope {
    public:
        explicit Scope(CoreHost& host);
        Scope(const Scope&) = delete;
        ~Scope();

    private:
        ModemInstance* outer;
        ModemInstance* own;
    };

    explicit CoreHost(HostOptions options = {});
    CoreHost(const CoreHost&) = delete;
    virtual ~CoreHost() = default;

    bool Post(CoreMessage& message);

    template <typename... Values>
    bool Post(Message type, Values... values)
    {
        CoreMessage message{type, values...};
        return Post(message);
    }

    /// Queues bytes, which go to the core block by block as far as CTS allows.
    void Send(std::string_view bytes) { toSend += bytes; }
    size_t Unsent() const { return toSend.size() - sentCount; }
    /// The unsent bytes and those that the core has taken but not yet passed on.
    size_t QueuedForLine();
    /// Hands over `received` and empties it.
    std::string Take();
    bool Heard(std::string_view text) const { return received.find(text) != std::string::npos; }

    /// Moves bytes both ways and runs one block.
    void Process(Samples rx, Samples tx);
    /// Runs on a silent line.
    void Run(double seconds);
    /// Sends the line and a CR, runs on a silent line until the answer is complete, and returns all that came back.
    std::string Command(std::string_view line);

    /// How often a status was reported; with a sub-code or value, only those that carry it in word 1.
    int Seen(Status code) const;
    /// The latest such report, or null. What its words pointed to is gone.
    const StatusRecord* Last(Status code) const;

    template <typename Detail>
    int Seen(Status code, Detail detail) const
    {
        return int(std::ranges::count_if(statuses, [&](const StatusRecord& s) { return s.Is(code, detail); }));
    }

    template <typename Detail>
    const StatusRecord* Last(Status code, Detail detail) const
    {
        const auto found =
            std::find_if(statuses.rbegin(), statuses.rend(), [&](const StatusRecord& s) { return s.Is(code, detail); });
        return found == statuses.rend() ? nullptr : &*found;
    }

    std::vector<uint8_t> profile;
    std::string received;
    /// Cleared, the application stops reading.
    bool reading = true;
    bool clearToSend = true;
    /// Circuit 109, as the core last reported it.
    bool carrier = false;
    /// Not a vector: growing one inside a block would count as the block's work.
    std::deque<StatusRecord> statuses;
    std::function<void(const StatusRecord&)> onStatus;
    std::function<void(const TraceRecord&)> onTrace;
    std::function<void(ConstSamples)> onCapture;

protected:
    /// The hardware's share of a report.
    virtual void Obey(const StatusRecord&) {}

private:
    static CoreHost& Current();
    void TakeStatus(const StatusRecord& record);
    void MoveBytes();

    /// Of integers, since a type with padding would not be zeroed throughout.
    std::vector<uint64_t> memory;
    std::string toSend;
    size_t sentCount = 0;
};

} // namespace sim
