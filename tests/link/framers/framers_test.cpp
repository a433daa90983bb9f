// The framers, bound by the data link, against themselves and against the independent far end's.
#include "link/data_link.h"
#include "link/framers/framers.h"
#include "link/framers/in_band.h"
#include "sim/host/core_host.h"

#include <deque>
#include <gmock/gmock.h>
#include <random>
#include <spandsp.h>

namespace {

using Octets = std::vector<uint8_t>;
using testing::ElementsAre;
using enum FramerMode;
using enum FramingEvent;

/// The DTE: blocks to send, and the blocks that it was given.
std::deque<Octets> toSend;
std::vector<Octets> received;

int Source(Bytes buffer)
{
    if (toSend.empty())
        return 0;
    Octets& block = toSend.front();
    const int count = std::min(Count(block), Count(buffer));
    std::copy_n(block.begin(), count, buffer.begin());
    block.erase(block.begin(), block.begin() + count);
    if (block.empty())
        toSend.pop_front();
    return count;
}

int Sink(ConstBytes bytes)
{
    received.emplace_back(bytes.begin(), bytes.end());
    return Count(bytes);
}

Octets Joined(const std::vector<Octets>& blocks)
{
    Octets all;
    for (const Octets& block : blocks)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

/// Rich in runs of ones and in the octets that V.80 shields.
Octets Awkward(size_t count)
{
    static std::mt19937 random(1);
    constexpr uint8_t SPECIAL[] = {0xFF, 0x7E, 0x19, 0x99, 0x11, 0x13, 0xF8, 0x1F};
    Octets octets(count);
    for (uint8_t& octet : octets)
        octet = random() % 2 ? uint8_t(random()) : SPECIAL[random() % 8];
    return octets;
}

/// Line octets from a string of bits in the order of sending, padded with marks.
Octets Line(std::string bits)
{
    std::erase(bits, ' ');
    Octets octets(bits.size() / 8 + 2, 0xFF);
    for (size_t i = 0; i < bits.size(); ++i)
        octets[i / 8] ^= uint8_t((bits[i] == '0') << i % 8);
    return octets;
}

struct Framer : testing::Test {
    sim::CoreHost host{{.controller = false}};
    sim::CoreHost::Scope scope{host};

    bool Start(FramerMode mode, uint32_t word)
    {
        toSend.clear();
        received.clear();
        host.statuses.clear();
        return host.Post(Message::START_DATA_LINK, mode, word, 0, 0, 0, 0, Sink, Source);
    }

    /// Asks for the octets in pieces of changing size, as the pumps do.
    static Octets Transmit(size_t count)
    {
        Octets line(count);
        for (size_t at = 0, piece = 1; at < count; at += piece, piece = piece * 3 % 71)
            DpFetchTxOctets(Bytes{line}.subspan(at, std::min(piece, count - at)));
        return line;
    }

    int Seen(FramingEvent event) const { return host.Seen(Status::FRAMING, event); }
};

TEST_F(Framer, OctetSyncFillsAnUnderrun)
{
    Start(OCTET_SYNC, 0xAA);
    toSend = {{1, 2}};
    EXPECT_THAT(Transmit(4), ElementsAre(1, 2, 0xAA, 0xAA));
    host.Post(Message::CONTROL_FRAMER, FramerControl::SET_OCTET_WORD, OctetWord::REPEAT_LAST);
    EXPECT_THAT(Transmit(2), ElementsAre(2, 2));
    EXPECT_EQ(Seen(TX_UNDERRUN), 1);
}

TEST_F(Framer, AsyncCarriesEveryFormatAtFullSpeed)
{
    for (uint32_t word = 0; word < 128; ++word) {
        if (Parity{word & FORMAT_PARITY.Mask()} > Parity::SPACE)
            continue;
        Start(ASYNC, word);
        Octets data = Awkward(300);
        toSend = {data};
        DpDeliverRxOctets(Transmit(300 * Framers().async.characterBits / 8 + 4));
        for (uint8_t& character : data)
            character &= uint8_t(Bit(Framers().async.dataBits) - 1);
        ASSERT_EQ(Joined(received), data) << word;
        ASSERT_EQ(Seen(PARITY_ERROR) + Seen(STOP_BIT_ERROR), 0) << word;
    }
}

TEST_F(Framer, AsyncFindsErrorsAndRepairsADeletedStopBit)
{
    const uint32_t sevenEven = FORMAT_DATA_BITS.Placed(2) | Raw(Parity::EVEN);
    const struct {
        const char* bits;
        Octets characters;
        int parityErrors, stopBitErrors;
    } cases[] = {
        {"1 0 1100001 1 1  0 1100001 0 1", {'C', 'C'}, 1, 0},
        {"1 0 1000001 0 1  0 1000001 0 1  0 1100001 1  0 1000001 0 1", {'A', 'A', 'C', 'A'}, 0, 0},
        {"1 0 1000001 0 1  0 1100001 1 0", {'A', 'C'}, 0, 1},
    };
    for (const auto& c : cases) {
        Start(ASYNC, sevenEven);
        DpDeliverRxOctets(Line(c.bits));
        EXPECT_EQ(Joined(received), c.characters) << c.bits;
        EXPECT_EQ(Seen(PARITY_ERROR), c.parityErrors) << c.bits;
        EXPECT_EQ(Seen(STOP_BIT_ERROR), c.stopBitErrors) << c.bits;
    }
    DpDeliverRxOctets(Octets(4, 0xF3));
    EXPECT_EQ(Seen(FLAGS_DETECTED), 1);
}

// The sink sets the framer anew once it has a batch of characters, in the middle of the octets the framer was given.
TEST_F(Framer, AsyncDecodesTheRestInTheShapeThatItsSinkSets)
{
    constexpr int BATCH = 48;
    const uint32_t sevenEven = FORMAT_DATA_BITS.Placed(2) | Raw(Parity::EVEN);
    const uint32_t eightTwo = FORMAT_8N1 | FORMAT_STOP_BITS.Placed(1);
    static uint32_t second;
    for (const auto& [first, then] :
         {std::pair{FORMAT_8N1, sevenEven}, {sevenEven, eightTwo}, {eightTwo, FORMAT_8N1}}) {
        // The line, and the mask of the characters' data bits.
        const auto sent = [this](uint32_t word, const Octets& characters) {
            Start(ASYNC, word);
            toSend = {characters};
            const AsyncFramer& framer = Framers().async;
            return std::pair{Transmit((characters.size() + 2) * framer.characterBits / 8), Bit(framer.dataBits) - 1};
        };
        const Octets before = Awkward(BATCH), after = Awkward(100);
        auto [line, firstMask] = sent(first, before);
        const auto [rest, thenMask] = sent(then, after);
        line.insert(line.end(), rest.begin(), rest.end());

        Start(ASYNC, first);
        second = then;
        DpSetFramer(ASYNC, first, FramerDirection::RECEIVE, {[](ConstBytes characters) {
                        DpSetFramer(ASYNC, second, FramerDirection::BOTH, {Sink, Source});
                        return Sink(characters);
                    }});
        DpDeliverRxOctets(line);
        Octets wanted;
        for (const uint8_t character : before)
            wanted.push_back(character & firstMask);
        for (const uint8_t character : after)
            wanted.push_back(character & thenMask);
        EXPECT_EQ(Joined(received), wanted) << first << " then " << then;
        EXPECT_EQ(Seen(PARITY_ERROR) + Seen(STOP_BIT_ERROR), 0) << first << " then " << then;
    }
}

TEST_F(Framer, AsyncTimesABreak)
{
    Start(ASYNC, FORMAT_8N1);
    CoreMessage message{Message::SEND_BREAK, BreakType::EXPEDITED, 300};
    DpFramerHandleMessage(message);
    for (int block = 0; block < 60; ++block) {
        DpDeliverRxOctets(Transmit(7));
        DpFramerTick(6 * ELAPSED_PER_MS);
    }
    ASSERT_EQ(host.Seen(Status::BREAK), 1);
    EXPECT_EQ(host.Last(Status::BREAK)->Get(2), 300);
}

TEST_F(Framer, HdlcSpeaksWithThePeer)
{
    std::vector<Octets> frames;
    for (size_t length = 2; length <= HDLC_MAX_FRAME; length += 9)
        frames.push_back(Awkward(length));

    for (const uint32_t word : {2u, HdlcWord::IDLE_MARKS}) {
        Start(HDLC, word);
        const auto take = [](void*, const uint8_t* frame, int length, int good) {
            if (length > 0 && good)
                Sink({frame, size_t(length)});
        };
        const std::unique_ptr<hdlc_rx_state_t, decltype(&hdlc_rx_free)> rx(
            hdlc_rx_init(nullptr, false, false, 1, take, nullptr), hdlc_rx_free);
        toSend.assign(frames.begin(), frames.end());
        const Octets line = Transmit(6000);
        for (size_t bit = 0; bit < 8 * line.size(); ++bit)
            hdlc_rx_put_bit(rx.get(), line[bit / 8] >> bit % 8 & 1);
        EXPECT_EQ(received, frames) << word;
        EXPECT_EQ(Seen(TX_UNDERRUN), 1);
    }

    // The peer's frames include one that is too long and one that is damaged.
    Start(HDLC, HdlcWord::FLAGS_TO_REPORT.Placed(2));
    const std::unique_ptr<hdlc_tx_state_t, decltype(&hdlc_tx_free)> tx(
        hdlc_tx_init(nullptr, false, 1, false, nullptr, nullptr), hdlc_tx_free);
    const auto send = [&](const Octets& frame, bool damaged) {
        hdlc_tx_frame(tx.get(), frame.data(), frame.size());
        if (damaged)
            hdlc_tx_corrupt_frame(tx.get());
        std::string bits;
        while (bits.size() < 10 * frame.size() + 96 || bits.size() % 8)
            bits += char('0' + hdlc_tx_get_bit(tx.get()));
        DpDeliverRxOctets(ConstBytes{Line(bits)}.first(bits.size() / 8));
    };
    hdlc_tx_flags(tx.get(), 2);
    send(Awkward(HDLC_MAX_FRAME + 1), false);
    send(Awkward(20), true);
    for (const Octets& frame : frames)
        send(frame, false);
    EXPECT_EQ(received, frames);
    EXPECT_THAT((std::array{Seen(FRAME_TOO_LONG), Seen(BAD_FCS), Seen(FLAGS_DETECTED)}), ElementsAre(1, 1, 1));
}

TEST_F(Framer, HdlcDropsRuntsOddFramesAndAborts)
{
    Start(HDLC, HdlcWord::UNCHECKED);
    DpDeliverRxOctets(Line(
        "01111110 101 01111110 10101010 101 01111110 10101010 0 1111111 01111110 1111110 01010101 01111110 11111111"));
    EXPECT_THAT(received, ElementsAre(Octets{0xAA}));
    EXPECT_EQ(Seen(ABORT_RECEIVED), 1);
    EXPECT_EQ(Seen(FLAGS_DETECTED), 1);

    // An empty frame has a good FCS.
    Start(HDLC, 0);
    DpDeliverRxOctets(Line("01111110 00000000 00000000 01111110"));
    EXPECT_TRUE(received.empty());
}

TEST_F(Framer, HdlcFramesSurviveASinkThatSetsTheFramerAnew)
{
    Start(HDLC, 0);
    toSend = {{1, 2, 3}, {4, 5, 6}};
    const Octets line = Transmit(20);
    DpSetFramer(HDLC, 0, FramerDirection::RECEIVE, {[](ConstBytes frame) {
                    DpSetFramer(HDLC, 0, FramerDirection::BOTH, {Sink, Source});
                    return Sink(frame);
                }});
    DpDeliverRxOctets(line);
    EXPECT_THAT(received, ElementsAre(Octets{1, 2, 3}, Octets{4, 5, 6}));
}

constexpr uint32_t CRC16 = SyncAccessWord::FCS.Placed(1);
constexpr uint8_t MARK = Raw(InBand::MARK), FLAG = Raw(InBand::FLAG), ABORT = Raw(InBand::ABORT);

/// The data in an in-band stream, with each other code as a value above 255.
std::vector<int> Unshielded(const Octets& stream)
{
    std::vector<int> plain;
    for (size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] != EM) {
            plain.push_back(stream[i]);
        } else if (const auto [count, octets] = Unshield(stream[++i]); count > 0) {
            plain.insert(plain.end(), octets.begin(), octets.begin() + count);
        } else {
            plain.push_back(256 + stream[i]);
        }
    }
    return plain;
}

TEST_F(Framer, SyncAccessCarriesFramesOfAnyLength)
{
    for (const uint32_t word : {CRC16, 0u, CRC16 | SyncAccessWord::IDLE_MARKS}) {
        Start(SYNC_ACCESS, word);
        Octets stream{EM, ABORT};
        for (const size_t length : {1, 5, 63, 271, 272, 273, 274, 275, 544, 900}) {
            DeliverShielded(Awkward(length), Sink);
            DeliverCode(InBand::FLAG, Sink);
        }
        toSend = {Joined(std::exchange(received, {}))};
        stream.insert(stream.end(), toSend[0].begin(), toSend[0].end());
        DpDeliverRxOctets(Transmit(3500));
        EXPECT_EQ(Unshielded(Joined(received)), Unshielded(stream)) << word;
    }
    EXPECT_FALSE(Start(SYNC_ACCESS, SyncAccessWord::FCS.Placed(SyncAccessWord::LONG_FCS)));
}

TEST_F(Framer, SyncAccessCodes)
{
    const uint32_t twoSyncs =
        SyncAccessWord::SYNC_OCTETS.Placed(2) | SyncAccessWord::SYN1.Placed(0x32) | SyncAccessWord::SYN2.Placed(0x16);
    const struct {
        const char* name;
        uint32_t word;
        Octets sent, heard;
    } cases[] = {
        {"pairs",
         CRC16,
         {EM, 0xA5, EM, 0x58, 7, EM, 0xAE, EM, FLAG},
         {EM, ABORT, EM, 0xA5, EM, 0x76, 7, EM, 0xAE, EM, FLAG}},
        {"skipped commands",
         CRC16,
         {1, EM, 0xBE, 9, 9, EM, 0x40, 0x21, 9, 9, 2, EM, FLAG},
         {EM, ABORT, 1, 2, EM, FLAG}},
        {"abort", CRC16, {1, EM, ABORT, 2, EM, FLAG}, {EM, ABORT, 1, EM, MARK, EM, ABORT, 2, EM, FLAG}},
        {"transparent",
         twoSyncs,
         {EM, MARK, 0xFF, EM, 0xA0},
         {EM, Raw(InBand::UNDERRUN), 0x32, 0x16, 0xFF, EM, 0xA0, 0x32, 0x16}},
    };
    for (const auto& c : cases) {
        Start(SYNC_ACCESS, c.word);
        toSend = {c.sent};
        DpDeliverRxOctets(Transmit(16));
        Octets heard = Joined(received);
        heard.resize(c.heard.size());
        EXPECT_EQ(heard, c.heard) << c.name;
    }

    Start(SYNC_ACCESS, CRC16 | SyncAccessWord::FLAG_ON_UNDERRUN);
    toSend = {Octets(64, 0)};
    Transmit(80);
    toSend = {{1, 2, 3, EM, Raw(InBand::RESUME)}};
    EXPECT_THAT(Transmit(10), testing::Each(FLAG_OCTET));
    EXPECT_THAT(Joined(received), ElementsAre(EM, Raw(InBand::UNDERRUN), EM, Raw(InBand::OCTET_COUNT), 3, 0));
}

TEST_F(Framer, AnyWordAndAnyOctetsAreSafe)
{
    std::mt19937 random(1);
    for (int round = 0; round < 600; ++round) {
        Start(std::array{ASYNC, HDLC, SYNC_ACCESS}[round % 3], uint32_t(random()));
        Octets commands = Awkward(400);
        for (size_t i = 1; i < commands.size(); ++i)
            if (IsEm(commands[i - 1]) && random() % 2)
                commands[i] = uint8_t(0xA0 + random() % 32);
        toSend = {commands};
        for (int block = 0; block < 4; ++block) {
            DpDeliverRxOctets(Transmit(150));
            DpDeliverRxOctets(block % 2 ? Awkward(100) : Octets(300, uint8_t(random())));
        }
        for (const Octets& block : received)
            ASSERT_LE(block.size(), HDLC_MAX_FRAME + HDLC_FCS_OCTETS);
    }
}

} // namespace
