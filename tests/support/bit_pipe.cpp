#include "tests/support/bit_pipe.h"

#include "link/framers/framers.h"

#include <utility>

namespace {

constexpr int BLOCK_OCTETS = PIPE_BPS * PIPE_BLOCK_MS / 8000;
constexpr uint32_t ROUND_TRIP_SIXTEENTHS_OF_MS = 16 * 50;

} // namespace

int PipeEnd::Give(Bytes buffer)
{
    const size_t count = unsent.copy(reinterpret_cast<char*>(buffer.data()), buffer.size());
    unsent.remove_prefix(count);
    return int(count);
}

int PipeEnd::Take(ConstBytes bytes)
{
    if (!taking)
        return 0;
    delivered.append(bytes.begin(), bytes.end());
    return Count(bytes);
}

void LinkEnd::Start(LinkMode mode, uint32_t options, uint32_t secondOptions)
{
    const sim::CoreHost::Scope scope(host);
    const LinkWords words{options, secondOptions, RateBit(PIPE_BPS), RateBit(PIPE_BPS), ROUND_TRIP_SIXTEENTHS_OF_MS};
    const DteEnds dte{[](ConstBytes bytes) { return running->Take(bytes); },
                      [](Bytes buffer) { return running->Give(buffer); }};
    DpStartDataLink(mode, words, dte, CoreDefaultStatusSink);
}

bool LinkEnd::Tell(CoreMessage message)
{
    const sim::CoreHost::Scope scope(host);
    running = this;
    return DpLinkHandleMessage(message);
}

void LinkEnd::Exchange(ConstBytes rx, Bytes tx)
{
    const sim::CoreHost::Scope scope(host);
    running = this;
    constexpr ByteSink LOSSY_SINK = [](ConstBytes frame) {
        return running->lose(frame) ? Count(frame) : running->frameSink(frame);
    };
    if (ByteSink& sink = Framers().hdlc.port.rxSink; lose && sink != LOSSY_SINK)
        frameSink = std::exchange(sink, LOSSY_SINK);

    DpDeliverRxOctets(rx);
    DpLinkTick(PIPE_BLOCK_MS * ELAPSED_PER_MS);
    DpFramerTick(PIPE_BLOCK_MS * ELAPSED_PER_MS);
    DpFetchTxOctets(tx);
}

BitPipe::BitPipe(PipeEnd& a, PipeEnd& b, int delayMs) : ends{&a, &b}
{
    towards.fill(std::deque<uint8_t>(BLOCK_OCTETS * (1 + delayMs / PIPE_BLOCK_MS), MARK_OCTET));
}

void BitPipe::Step()
{
    std::bernoulli_distribution hit(8 * bitErrorRate);
    for (int end = 0; end < 2; ++end) {
        std::array<uint8_t, BLOCK_OCTETS> rx, tx;
        for (uint8_t& octet : rx) {
            octet = towards[end].front() ^ (bitErrorRate > 0 && hit(random) ? 1 << random() % 8 : 0);
            towards[end].pop_front();
        }
        ends[end]->Exchange(rx, tx);
        towards[1 - end].insert(towards[1 - end].end(), tx.begin(), tx.end());
    }
    now += PIPE_BLOCK_MS / 1000.0;
}

bool BitPipe::RunUntil(const std::function<bool()>& done, double seconds)
{
    for (const double end = now + seconds; !done(); Step())
        if (now >= end)
            return false;
    return true;
}

void BitPipe::Run(double seconds)
{
    RunUntil([] { return false; }, seconds);
}

bool BitPipe::Transfer(const std::string& fromA, const std::string& fromB, double seconds)
{
    auto& [a, b] = ends;
    a->unsent = fromA;
    b->unsent = fromB;
    RunUntil([&] { return a->delivered.size() >= fromB.size() && b->delivered.size() >= fromA.size(); }, seconds);
    a->unsent = b->unsent = {};
    return (std::exchange(a->delivered, {}) == fromB) & (std::exchange(b->delivered, {}) == fromA);
}
