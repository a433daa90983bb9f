// A pseudo-terminal under a name of one's choice, from the side that plays the serial device.
#pragma once

#include <filesystem>
#include <string>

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

    /// Drops what is under way in either direction, and makes the terminal raw for the next program.
    void Reset();

    const std::filesystem::path link;

private:
    short Poll() const;

    int master;
    std::string device;
};

} // namespace sim
