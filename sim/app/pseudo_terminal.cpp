#include "sim/app/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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
    return bytes;
}

size_t PseudoTerminal::Write(std::string_view bytes)
{
    return size_t(std::max<ssize_t>(write(master, bytes.data(), bytes.size()), 0));
}

void PseudoTerminal::Reset()
{
    const int terminal = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    tcgetattr(terminal, &settings);
    cfmakeraw(&settings);
    tcsetattr(terminal, TCSANOW, &settings);
    tcflush(terminal, TCIOFLUSH);
    tcflush(master, TCIFLUSH);
    close(terminal);
}

} // namespace sim
