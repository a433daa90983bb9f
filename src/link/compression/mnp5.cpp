#include "link/compression/mnp5.h"

#include <bit>

namespace {

/// After this many equal characters, a count of further ones follows.
constexpr int RUN_START = 3;
constexpr int LONGEST_RUN = 253;

constexpr int HEADER_BITS = 3;
/// The code of rank 255 has one more bit, which turns it into the flush code when set.
constexpr int LAST_RANK = 255;
constexpr int FLUSH = 256;

constexpr int SuffixBits(uint32_t header)
{
    return std::max<int>(1, header);
}

void InitTable(Mnp5Table& table)
{
    for (int rank = 0; rank < Count(table.entries); ++rank)
        table.entries[rank] = {0, table.rankOf[rank] = static_cast<uint8_t>(rank)};
}

void Promote(Mnp5Table& table, int rank)
{
    Mnp5Table::Entry entry = table.entries[rank];
    ++entry.count;
    for (; rank > 0 && table.entries[rank - 1].count < entry.count; --rank) {
        table.entries[rank] = table.entries[rank - 1];
        table.rankOf[table.entries[rank].character] = static_cast<uint8_t>(rank);
    }
    table.entries[rank] = entry;
    table.rankOf[entry.character] = static_cast<uint8_t>(rank);
    if (entry.count == UINT8_MAX)
        for (Mnp5Table::Entry& each : table.entries)
            each.count /= 2;
}

void Follow(Mnp5Run& run, uint8_t character)
{
    run = {character, character == run.character ? run.length + 1 : 1};
}

class FrameWriter {
public:
    explicit FrameWriter(Bytes frame) : output(frame) {}

    int Length() const { return length; }
    bool Aligned() const { return pending.count == 0; }

    void SendRank(int rank)
    {
        const int coded = std::min(rank, LAST_RANK);
        const auto header = static_cast<uint32_t>(std::bit_width(static_cast<unsigned>(coded | 1)) - 1);
        Send(header, HEADER_BITS);
        Send(coded, SuffixBits(header));
        if (coded == LAST_RANK)
            Send(rank == FLUSH, 1);
    }

    void PadWithOnes() { Send(UINT8_MAX, -pending.count & 7); }

private:
    void Send(uint32_t value, int width)
    {
        pending = {pending.bits << width | (value & (Bit(width) - 1)), pending.count + width};
        if (pending.count >= 8)
            output[length++] = static_cast<uint8_t>(pending.bits >> (pending.count -= 8));
    }

    Bytes output;
    int length = 0;
    Mnp5Bits pending{};
};

void EndRun(Mnp5Run& run, FrameWriter& frame)
{
    if (run.length >= RUN_START) {
        frame.SendRank(run.length - RUN_START);
        run.length = 0;
    }
}

void Encode(Mnp5State& s, uint8_t character, FrameWriter& frame)
{
    if (character != s.txRun.character || s.txRun.length == LONGEST_RUN)
        EndRun(s.txRun, frame);
    Follow(s.txRun, character);
    if (s.txRun.length <= RUN_START) {
        frame.SendRank(s.txTable.rankOf[character]);
        Promote(s.txTable, s.txTable.rankOf[character]);
    }
}

/// A run of one or two carries on in the next frame, as it does in the decoder.
void Mnp5Flush(Mnp5Run& run, FrameWriter& frame)
{
    EndRun(run, frame);
    if (!frame.Aligned()) {
        frame.SendRank(FLUSH);
        frame.PadWithOnes();
    }
}

/// The next rank, or -1 if the bits do not hold a whole code yet.
int ReadRank(Mnp5Bits& held)
{
    int count = held.count;
    const auto take = [&](int width) { return (count -= width) < 0 ? 0 : held.bits >> count & (Bit(width) - 1); };
    const uint32_t header = take(HEADER_BITS);
    uint32_t rank = (Bit(static_cast<int>(header)) & ~1u) + take(SuffixBits(header));
    if (rank == LAST_RANK)
        rank += take(1);
    if (count < 0)
        return -1;
    held.count = count;
    return static_cast<int>(rank);
}

void Decode(Mnp5State& s, int rank)
{
    if (rank == FLUSH) {
        s.rxBits = {};
    } else if (s.rxRun.length == RUN_START) {
        for (int i = 0; i < rank; ++i)
            s.decoded.Push(s.rxRun.character);
        s.rxRun.length = 0;
    } else {
        const uint8_t character = s.rxTable.entries[rank].character;
        s.decoded.Push(character);
        Promote(s.rxTable, rank);
        Follow(s.rxRun, character);
    }
}

} // namespace

void Mnp5Reset(Mnp5State& state)
{
    Zero(state);
    InitTable(state.txTable);
    InitTable(state.rxTable);
}

int Mnp5Compress(Mnp5State& s, ByteSource source, Bytes output)
{
    FrameWriter frame(output);
    while (frame.Length() + MNP5_RESERVE <= Count(output)) {
        if (s.inputNext == s.inputEnd) {
            s.inputNext = 0;
            s.inputEnd = source(s.input);
            if (s.inputEnd == 0)
                break;
        }
        Encode(s, s.input[s.inputNext++], frame);
    }
    Mnp5Flush(s.txRun, frame);
    return frame.Length();
}

int Mnp5Decompress(Mnp5State& s, ConstBytes data, ByteSink sink)
{
    // An octet completes at most two codes: a count and a character.
    constexpr int MOST_PER_OCTET = LAST_RANK + 2;
    int used = 0;
    for (; used < Count(data); ++used) {
        if (s.decoded.Space() < MOST_PER_OCTET && !s.decoded.Drain(sink))
            return used;
        s.rxBits = {s.rxBits.bits << 8 | data[used], s.rxBits.count + 8};
        for (int rank; (rank = ReadRank(s.rxBits)) >= 0;)
            Decode(s, rank);
    }
    s.decoded.Drain(sink);
    return used;
}
