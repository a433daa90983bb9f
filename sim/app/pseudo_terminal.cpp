#include "sim/app/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace sim {

namespace fs = std::filesystem;

PseudoTerminal::PseudoTerminal(fs::path linkPath)
    : link(std::move(linkPath)), master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
{
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    device = ptsname(master);
    Reset();

    std::error_code error;
    if (fs::is_symlink(link, error) && fs::read_symlink(link).parent_path() == fs::path(device).parent_path())
        fs::remove(link, error);
    fs::create_symlink(device, link, error);
    if (error) {
        close(master);
        throw std::invalid_argument("cannot create " + link.string() + ": " + error.message());
    }
}

PseudoTerminal::~PseudoTerminal()
{
    std::error_code ignored;
    if (fs::read_symlink(link, ignored) == device)
        fs::remove(link, ignored);
    close(master);
}

short PseudoTerminal::Poll() const
{
    pollfd request{master, POLLIN, 0};
    poll(&request, 1, 0);
    return request.revents;
}

// The master is hung up from a last close to the next open; Reset makes the first such close.
bool PseudoTerminal::InUse() const
{
    return !(Poll() & POLLHUP);
}

bool PseudoTerminal::HasInput() const
{
    return Poll() & POLLIN;
}

std::string PseudoTerminal::Read(size_t most)
{
    std::string bytes(most, 0);
    bytes.resize(size_t(std::max<ssize_t>(read(master, bytes.data(), most), 0)));
    bytesRead += bytes.size();
    return bytes;
}

size_t PseudoTerminal::Write(std::string_view bytes)
{
    return size_t(std::max<ssize_t>(write(master, bytes.data(), bytes.size()), 0));
}

// A stop by tcflow holds against the START character too, so that only the program's own tcflow(TCOON) undoes it.
void PseudoTerminal::HoldWrites(bool held)
{
    // Read since the writes were stopped: the program may have started them again.
    if (held == writesHeld && !(held && bytesRead > readWhenHeld))
        return;
    if (WithTerminal([held](int terminal) { tcflow(terminal, held ? TCOOFF : TCOON); }))
        writesHeld = held;
    readWhenHeld = bytesRead;
}

// On the master these read and change the settings of the program's side.
termios PseudoTerminal::Settings() const
{
    termios settings{};
    tcgetattr(master, &settings);
    return settings;
}

// On the master these two name the session and the foreground group of the program's side.
void PseudoTerminal::HangUp() const
{
    pid_t session = 0;
    if (ioctl(master, TIOCGSID, &session) == 0 && session > 0)
        kill(session, SIGHUP);
    if (const pid_t group = tcgetpgrp(master); group > 0)
        kill(-group, SIGHUP);
}

bool PseudoTerminal::WithTerminal(const std::function<void(int)>& change) const
{
    const int terminal = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal < 0)
        return false;
    change(terminal);
    close(terminal);
    return true;
}

void PseudoTerminal::Reset()
{
    WithTerminal([](int terminal) {
        termios settings{};
        tcgetattr(terminal, &settings);
        cfmakeraw(&settings);
        tcsetattr(terminal, TCSANOW, &settings);
        tcflow(terminal, TCOON);
        tcflush(terminal, TCIOFLUSH);
    });
    tcflush(master, TCIFLUSH);
    writesHeld = false;
}

} // namespace sim
