// Two data links joined by a stream of bits with delay and errors, in place of two pumps and a line.
#pragma once

#include "link/data_link.h"
#include "sim/host/core_host.h"

#include <deque>
#include <random>

class PipeEnd {
public:
    virtual ~PipeEnd() = default;
    /// Takes one block of line octets and gives one.
    virtual void Exchange(ConstBytes rx, Bytes tx) = 0;

    std::string_view unsent;
    std::string delivered;
    bool taking = true;

protected:
    int Give(Bytes buffer);
    int Take(ConstBytes bytes);
};

constexpr uint32_t PIPE_BPS = 28800;
constexpr int PIPE_BLOCK_MS = 5;

class LinkEnd : public PipeEnd {
public:
    void Start(LinkMode mode, uint32_t options, uint32_t secondOptions = 0);
    /// Straight to the link, past the controller.
    bool Tell(CoreMessage message);
    void Exchange(ConstBytes rx, Bytes tx) override;

    sim::CoreHost host;
    /// Sees each HDLC frame that arrives, and loses it by answering true.
    std::function<bool(ConstBytes)> lose;

private:
    static inline LinkEnd* running;
    ByteSink frameSink = nullptr;
};

class BitPipe {
public:
    BitPipe(PipeEnd& a, PipeEnd& b, int delayMs = 20);

    void Run(double seconds);
    bool RunUntil(const std::function<bool()>& done, double seconds);
    /// Sends both strings at once and answers whether exactly they arrived within the time.
    bool Transfer(const std::string& fromA, const std::string& fromB, double seconds);

    double bitErrorRate = 0;
    double now = 0;

private:
    void Step();

    std::array<PipeEnd*, 2> ends;
    std::array<std::deque<uint8_t>, 2> towards;
    std::mt19937 random;
};
