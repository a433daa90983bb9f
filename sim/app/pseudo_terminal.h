// A pseudo-terminal under a name of one's choice, from the side that plays the serial device.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <poll.h>
#include <termios.h>

namespace sim {

class PseudoTerminal {
public:
    /// Replaces a link that an earlier run has left. Throws std::invalid_argument if the link cannot be made.
    explicit PseudoTerminal(std::filesystem::path linkPath);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;

    /// Whether a program has the terminal open.
    bool InUse() const;
    /// Whether something that a program has written is still to be read.
    bool HasInput() const;

    /// Neither of these waits. Write answers how much it took.
    std::string Read(size_t most);
    size_t Write(std::string_view bytes);

    /// Stops a program's writes, or lets them go on, as a serial port does while the modem's buffer is full. A
    /// program that starts its output again is stopped once more at the next call that finds it has written.
    void HoldWrites(bool held);
    bool WritesHeld() const { return writesHeld; }
    /// For poll, to learn when a program's write lands.
    pollfd InputRequest() const { return {master, POLLIN, 0}; }

    /// As the program has set them.
    termios Settings() const;
    /// Signals SIGHUP to the process whose controlling terminal this is and to its foreground process group, as the
    /// hang-up of a serial line does.
    void HangUp() const;

    /// Drops what is under way in either direction, and makes the terminal raw for the next program.
    void Reset();

    const std::filesystem::path link;

private:
    short Poll() const;

    /// Opens the program's side for a moment, for a setting that only that side takes. False if it cannot be opened.
    bool WithTerminal(const std::function<void(int)>& change) const;

    int master;
    std::string device;
    bool writesHeld = false;
    size_t bytesRead = 0;
    size_t readWhenHeld = 0;
};

} // namespace sim
