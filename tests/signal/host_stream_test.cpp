// The host's sample stream and the voice stream.
#include "signal/voice/voice_stream.h"
#include "sim/host/core_host.h"

#include <gmock/gmock.h>
#include <numeric>

namespace {

using testing::ElementsAre;

struct HostAudio : testing::Test {
    sim::CoreHost host{{.controller = false}};
    sim::CoreHost::Scope scope{host};
    std::vector<Sample> samples = std::vector<Sample>(SampleRing::SIZE);

    Samples First(size_t count) { return Samples{samples}.first(count); }
};

TEST_F(HostAudio, RingsWrapAndReportShortagesOnce)
{
    ASSERT_TRUE(host.Post(Message::START_SAMPLE_STREAM, SampleCoding::LINEAR_16));
    DpAudioTxRingRead(First(DpAudioTxRingWrite(First(5000))));
    std::iota(samples.begin(), samples.end(), Sample{0});
    EXPECT_EQ(DpAudioTxRingWrite(samples), 8190);
    EXPECT_EQ(DpAudioTxRingWrite(samples), 0);
    EXPECT_EQ(host.Seen(Status::AUDIO_BUFFER, AudioBufferEvent::TX_OVERFLOW), 1);
    std::vector<Sample> read(8190);
    DpAudioTxRingRead(read);
    EXPECT_TRUE(std::ranges::equal(read, First(8190)));

    DpAudioRxRingWrite(First(100));
    EXPECT_EQ(DpAudioRxRingRead(First(160)), 0);
    DpAudioRxRingWrite(First(3996));
    EXPECT_EQ(DpAudioRxRingRead(First(160)), 0);
    DpAudioRxRingWrite(First(1));
    EXPECT_EQ(DpAudioRxRingRead(First(160)), 160);
    EXPECT_EQ(host.Seen(Status::AUDIO_BUFFER, AudioBufferEvent::RX_UNDERFLOW), 1);
}

TEST_F(HostAudio, ConvertersKeepAlignmentAndSign)
{
    host.Post(Message::START_SAMPLE_STREAM, SampleCoding::LINEAR_16);
    DpHostInConvert(std::array<uint8_t, 3>{0x34, 0x12, 0xFE});
    DpHostInConvert(std::array<uint8_t, 1>{0xFF});
    EXPECT_EQ(DpAudioRxRingRead(First(2)), 2);
    EXPECT_THAT((std::array{samples[0], samples[1]}), ElementsAre(0x1234, -2));

    host.Post(Message::START_SAMPLE_STREAM, SampleCoding::UNSIGNED_8);
    DpHostInConvert(std::array<uint8_t, 3>{127, 255, 0});
    DpAudioTxRingWrite(First(DpAudioRxRingRead(First(3))));
    std::array<uint8_t, 4> bytes{};
    EXPECT_EQ(DpHostOutConvert(bytes), 3);
    EXPECT_THAT(bytes, ElementsAre(128, 255, 1, 0));
    EXPECT_FALSE(host.Post(Message::START_SAMPLE_STREAM, 7));
}

TEST_F(HostAudio, VoiceBytesFlowBothWaysAndAnUnderrunIsReportedOnce)
{
    static int toGive, taken;
    toGive = 120, taken = 0;
    const ByteSink sink = [](ConstBytes bytes) { return taken += Count(bytes), Count(bytes); };
    const ByteSource source = [](Bytes buffer) {
        std::ranges::fill(buffer, 0x10);
        return toGive > 0 ? (toGive -= Count(buffer), Count(buffer)) : 0;
    };
    ASSERT_TRUE(
        host.Post(Message::START_VOICE_STREAM, VoiceMode::DUPLEX, SampleCoding::LINEAR_16, 0, 0, 0, sink, source));
    DpVoiceRxRingWrite(First(48));
    DpPumpVoiceStreams(0);
    EXPECT_EQ(taken, 96);

    DpVoiceTxRingRead(First(48));
    DpVoiceTxRingRead(First(48));
    EXPECT_GT(samples[11], 0);
    EXPECT_EQ(samples[12], 0);
    DpVoiceTxRingRead(First(48));
    EXPECT_EQ(host.Seen(Status::AUDIO_BUFFER), 1);
}

} // namespace
