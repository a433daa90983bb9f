// A COM port as a terminal program uses it: 8N1, DTR and RTS on, and a thread that reads all the time.
#pragma once

#include "sim/kernel/file.h"

namespace sim {

class ComPort {
public:
    ComPort() = default;
    /// Opens the port, which must succeed.
    explicit ComPort(std::string_view name);
    ~ComPort() { Close(); }

    NTSTATUS Open(std::string_view name);
    void Close();

    void Send(std::string_view bytes);
    /// Bytes that the modem has yet to take, in whole writes.
    size_t Unsent();

    /// Circuit 108 towards the modem.
    void SetDtr(bool on);
    /// Circuit 109 from the modem. False while the port is closed.
    bool Carrier();

    /// Hands over `received` and empties it.
    std::string Take() { return std::exchange(received, {}); }
    bool Heard(std::string_view text) const { return received.find(text) != std::string::npos; }
    /// Runs the machine until the text has been received; false when the time ran out.
    bool Await(std::string_view text, Duration limit);
    /// Sends the line and a CR, waits for OK or ERROR, and returns all that came back.
    std::string Command(std::string_view line);

    File file;
    std::string received;
    /// No more is read while `received` holds this much.
    size_t readLimit = SIZE_MAX;

private:
    void ReadAll();

    RequestPtr read;
    std::deque<std::pair<RequestPtr, size_t>> writes;
    bool reading = false, closing = false;
};

} // namespace sim
