// The transmit bit source into the receive bit sink.
#include "pumps/v34/datapump/bit_sink.h"
#include "pumps/v34/datapump/mp.h"
#include "pumps/v34/datapump/training_signals.h"
#include "tests/support/v34_link.h"

#include <gtest/gtest.h>

namespace {

using enum V34EventType;

class BitPaths : public testing::Test {
protected:
    struct Heard {
        V34EventType type;
        int value;
        std::vector<uint8_t> bytes;
    };

    BitPaths()
    {
        current = this;
        V34TxInitBitSource(source, Role::ANSWERING, [](const V34Event&) { ++current->sequencesStarted; });
        V34TxEnableScrambler(source);
        V34RxInitBitSink(sink, Role::CALLING, [](const V34Event& event) {
            current->heard.push_back({event.type, event.value, {event.bytes.begin(), event.bytes.end()}});
        });
    }

    void Pass(int batches, size_t bytesPerBatch = 4)
    {
        for (std::vector<uint8_t> bytes(bytesPerBatch); batches-- > 0;) {
            V34TxFetchBits(source, bytes);
            V34RxDeliverBits(sink, bytes);
        }
    }

    /// Sends the framed body once, followed by zeros.
    void SendFrame(const std::vector<uint8_t>& body, int damagedBit = -1)
    {
        std::vector<uint8_t> line(V34BitSource::MAX_PATTERN_BYTES);
        const int bits = V34PackMpFrame(body, line);
        if (damagedBit >= 0)
            line[damagedBit / 8] ^= 1 << damagedBit % 8;
        V34TxLoadPattern(source, 8 * Count(line), line);
        Pass(1, bits / 8 + 8);
    }

    int Times(V34EventType type) const { return int(std::ranges::count(heard, type, &Heard::type)); }

    static inline BitPaths* current;
    sim::CoreHost host{{.controller = false}};
    sim::CoreHost::Scope scope{host};
    V34BitSource source{};
    V34BitSink sink{};
    int sequencesStarted = 0;
    std::vector<Heard> heard;
};

TEST_F(BitPaths, JMustRepeatButJPrimeCountsOnce)
{
    V34RxSelectJDetector(sink);
    V34TxLoadPattern(source, PATTERN_J16);
    Pass(1);
    EXPECT_TRUE(heard.empty());
    Pass(2);
    EXPECT_GT(Times(J16), 0);

    const uint8_t jPrime[] = {0x9F, 0x89};
    V34TxQueueSequenceAligned(source, 16, jPrime);
    Pass(1);
    EXPECT_EQ(Times(J_PRIME), 1);
    EXPECT_EQ(Times(J4), 0);
}

TEST_F(BitPaths, MpArrivesAndEEndsWithAFetch)
{
    V34Mp mp{{0x1234, 0xBFFF}};
    mp.SetPrecoding({{{-1, 2}, {3, -4}, {5, 6}}});
    V34RxSelectPatternDetector(sink);
    V34QueueMp(source, mp);
    Pass(4, 8);
    ASSERT_EQ(Times(FRAME), 1);
    EXPECT_EQ(V34ParseMp(heard[0].bytes).words, mp.words);

    V34TxQueueSequenceAligned(source, E_BITS, PATTERN_E);
    for (int i = 0; i < 50 && sequencesStarted < 2; ++i)
        Pass(1, 8);
    EXPECT_EQ(heard.back().type, E);
    EXPECT_EQ(heard.back().value, 0);
    EXPECT_EQ(Times(E), 1);
}

TEST_F(BitPaths, ADamagedFrameIsDroppedAndTheNextIsFound)
{
    const std::vector<uint8_t> type0{0x10, 0x22, 0xFF, 0x3F, 0, 0};
    V34RxSelectPatternDetector(sink);
    for (int bit = 0; bit < 85; ++bit)
        SendFrame(type0, bit);
    EXPECT_EQ(Times(FRAME), 0);
    SendFrame(type0);
    EXPECT_EQ(Times(FRAME), 1);
    EXPECT_EQ(Times(ZEROS_AFTER_FRAME), 1);
}

TEST_F(BitPaths, AnArmedRunOfZerosCountsOnlyBehindAGoodFrame)
{
    V34RxSelectPatternDetector(sink);
    sink.frames.frameLength = 6;
    sink.frames.frameLengthFixed = sink.frames.zeroRunArmed = true;
    sink.frames.runLength = 12;
    SendFrame({1, 0, 0, 0}, 30);
    EXPECT_TRUE(heard.empty());

    SendFrame({1, 0, 0, 0});
    ASSERT_EQ(Times(E), 1);
    EXPECT_EQ(heard.back().value, 16 * 8 - 4 * 17 - 12);
}

TEST_F(BitPaths, VariableFramesAreAsLongAsTheirHeadersSay)
{
    std::vector<uint8_t> buffer(V34FrameReceiver::MAX_VARIABLE_BYTES);
    V34RxSelectPatternDetector(sink);
    sink.frames.variableLength = true;
    sink.frames.frameBuffer = buffer;
    for (uint8_t flags = 0; flags < 16; flags += 2) {
        std::vector<uint8_t> body{flags, 0, 0, 0};
        const auto append = [&](std::vector<uint8_t> header, int payload) {
            body.insert(body.end(), header.begin(), header.end());
            body.insert(body.end(), payload, 0x55);
        };
        if (flags & 2)
            append({}, 12);
        if (flags & 4)
            append({1, 0, 2, 0, 3, 0, 4, 0}, 20);
        if (flags & 8)
            append({9, 9, 9, 9, 1, 2, 0, 0, 3, 1}, 14);
        heard.clear();
        SendFrame(body);
        SendFrame({1, 0});
        ASSERT_EQ(Times(FRAME), 2) << int(flags);
        EXPECT_EQ(heard[0].value, Count(body) + 2);
    }
}

TEST_F(BitPaths, ARateChangeRidesBetweenAuxiliaryDataAndStandsOneBadCopy)
{
    static BytePattern auxSent, auxHeard;
    Core().dataSource = [](Bytes bytes) { return bytes[0] = auxSent.Next(), 1; };
    Core().dataSink = [](ConstBytes bytes) { return auxHeard.Check(bytes[0]), 1; };
    constexpr uint32_t UPDATE = 0x2A8F;
    V34TxSelectDataSource(source, true);
    V34RxSelectFramedDataSink(sink, true);
    V34TxQueueSequence(source, AUX_BLOCK_BITS, V34PackRateChange(UPDATE));
    for (int i = 0; i < 5 * AUX_BLOCK_BYTES; ++i)
        V34RxDeliverAuxBits(sink, V34TxFetchAuxBits(source) ^ (i == AUX_BLOCK_BYTES ? 0x41 : 0));

    EXPECT_EQ(auxHeard.good, 4 * 42 / 8);
    EXPECT_EQ(auxHeard.bad, 0);
    ASSERT_EQ(Times(RATE_CHANGE_FRAME), 1);
    EXPECT_EQ(V34ParseRateChange(heard[0].bytes), UPDATE);
    heard[0].bytes[2] ^= 0x10;
    EXPECT_EQ(V34ParseRateChange(heard[0].bytes), std::nullopt);
    EXPECT_EQ(V34ParseRateChange(V34PackRateChange(0x2A87)), std::nullopt);
}

} // namespace
