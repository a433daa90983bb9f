#include "controller/core/entry_points.h"
#include "controller/core/message_trace.h"
#include "controller/core/parity.h"
#include "controller/core/service_hooks.h"
#include "sim/host/core_host.h"
#include "sim/line/signalling.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numeric>

namespace {

using testing::Each;
using testing::ElementsAre;

struct BareCore : testing::Test {
    sim::CoreHost host{{.controller = false}};
    sim::CoreHost::Scope scope{host};
    static inline std::vector<Sample> heard;

    BareCore()
    {
        heard.clear();
        Core().rxHook = [](Samples block) { heard.insert(heard.end(), block.begin(), block.end()); };
    }

    static std::vector<Sample> Process(std::vector<Sample> rx)
    {
        std::vector<Sample> tx(rx.size(), 77);
        CoreProcessSampleBlock(rx, tx);
        return tx;
    }
};

double Rms(ConstSamples samples)
{
    return std::sqrt(std::inner_product(samples.begin(), samples.end(), samples.begin(), 0.0) / Count(samples));
}

TEST_F(BareCore, FrameModeResamplesBlocksOfAnyLength)
{
    const auto tone = sim::Tone({1000}, -20, 1);
    Process({});
    Process(tone);
    EXPECT_EQ(heard.size(), 7200u);
    EXPECT_NEAR(Rms(ConstSamples(heard).last(3600)) / Rms(tone), 1, 0.03);

    heard.clear();
    AnnounceRate(CODEC_RATE_HZ);
    AnnounceRate(CODEC_RATE_HZ);
    Process(tone);
    EXPECT_EQ(heard.size(), 8000u);
    EXPECT_EQ(host.Seen(Status::SAMPLE_RATE), 1);
}

TEST_F(BareCore, RemovesDcAndHum)
{
    AnnounceRate(CODEC_RATE_HZ);
    Process(std::vector<Sample>(40000, 3000));
    EXPECT_NEAR(heard.back(), 0, 2);

    Report(Core().statusSink, Status::LOW_FREQUENCY_INTERFERENCE);
    const auto hum = sim::Tone({50}, -10, 5);
    Process(hum);
    EXPECT_LT(Rms(ConstSamples(heard).last(800)), Rms(hum) / 30);
}

TEST_F(BareCore, ScalesOrSkipsTransmitBlocks)
{
    AnnounceRate(CODEC_RATE_HZ);
    Core().txHook = [](Samples block) { std::ranges::fill(block, 1000); };
    const std::vector<Sample> silence(BLOCK_SAMPLES);
    for (const auto& [gain, level] : {std::pair{2048, 500}, {8192, 2000}, {16384, 1000}}) {
        host.Post(Message::SET_TX_GAIN, gain);
        EXPECT_THAT(Process(silence), Each(level));
    }
    host.Post(Message::SKIP_TX_BLOCKS, 1);
    EXPECT_THAT(Process(silence), Each(77));
    EXPECT_THAT(Process(silence), Each(1000));
}

TEST_F(BareCore, ReportsAMessageThatNobodyTakes)
{
    EXPECT_FALSE(host.Post(Message::RETRAIN));
    EXPECT_EQ(host.Seen(Status::UNHANDLED_MESSAGE, Message::RETRAIN), 1);
}

TEST(Parity, IsAddedAboveTheDataBitsAndChecked)
{
    const uint8_t text[] = {0x41, 0xC3};
    std::array<uint8_t, 2> framed;
    CoreAddParity(text, 7, Parity::ODD, framed);
    EXPECT_THAT(framed, ElementsAre(0xC1, 0x43));
    EXPECT_FALSE(CoreStripParity(framed, 7, Parity::EVEN));

    CoreAddParity(text, 7, Parity::EVEN, framed);
    EXPECT_THAT(framed, ElementsAre(0x41, 0xC3));
    EXPECT_TRUE(CoreStripParity(framed, 7, Parity::EVEN));
    EXPECT_THAT(framed, ElementsAre(0x41, 0x43));
}

TEST(MessageTrace, AppendsWhatTheWordsPointToWithinItsRoom)
{
    const std::string longText(100, '5');
    const char* data = longText.c_str();
    const std::pair<CoreMessage, int> cases[] = {
        {{Message::RETRAIN}, 80},
        {{Message::DIAL, nullptr}, 80},
        {{Message::DIAL, "1234"}, 88},
        {{Message::CONTROL_V8BIS, 0, data, 10, data, 50}, 128},
        {{Message::CONTROL_V8, 4, -1, data}, 80},
        {{Message::DIAL, data}, 128},
    };
    SerialisedMessage out;
    for (const auto& [message, length] : cases)
        EXPECT_EQ(CtlSerialiseMessage(message, out), length) << Raw(message.type);
    EXPECT_EQ(out.back(), 0x00353535);
}

} // namespace
