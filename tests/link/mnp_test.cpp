#include "link/framers/async.h"
#include "link/mnp/async_framing.h"
#include "link/mnp/options.h"
#include "tests/support/bit_pipe.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

/// The modem's own settings: class 3, optimised, compressed, window 8, frames of 128 out of 256.
constexpr uint32_t DEFAULTS = 0x30021E;
constexpr uint32_t START_STOP = MnpOption::SERVICE_CLASS.With(DEFAULTS, 2);

struct MnpPair {
    explicit MnpPair(uint32_t options = DEFAULTS) : MnpPair(options, options) {}

    MnpPair(uint32_t callerOptions, uint32_t answererOptions)
    {
        caller.Start(LinkMode::MNP, callerOptions);
        answerer.Start(LinkMode::MNP, answererOptions | MnpOption::ANSWERER);
        pipe.Run(1);
    }

    LinkEnd caller, answerer;
    BitPipe pipe{caller, answerer};
};

DisconnectReason ReasonOf(const LinkEnd& end)
{
    const StatusRecord* report = end.host.Last(Status::MNP, MnpEvent::DISCONNECTED);
    return report ? report->Get<DisconnectReason>(2) : DisconnectReason{-1};
}

TEST(Mnp, DeliversExactlyThroughErrorsWhateverIsAgreed)
{
    const std::pair<uint32_t, uint32_t> offers[] = {
        {DEFAULTS, DEFAULTS},
        {DEFAULTS, DEFAULTS & ~MnpOption::COMPRESS},
        {START_STOP, DEFAULTS},
        {START_STOP & ~MnpOption::COMPRESS, DEFAULTS & ~MnpOption::OPTIMISE},
        {MnpOption::FRAME_SIZE.With(DEFAULTS, 3), DEFAULTS},
        {MnpOption::FRAME_SIZE.With(DEFAULTS, 7), MnpOption::FRAME_SIZE.With(DEFAULTS, 7)},
    };
    const std::string up = MixedData(60000) + std::string(3000, '\x10'),
                      down = "\x10\x03\x16\x10\x02" + MixedData(60000, 2);
    for (const auto& [callerOptions, answererOptions] : offers) {
        MnpPair link(callerOptions, answererOptions);
        link.pipe.bitErrorRate = 1e-4;
        EXPECT_TRUE(link.pipe.Transfer(up, down, 150)) << std::hex << callerOptions << " " << answererOptions;
    }
}

TEST(Mnp, PassesSingleKeystrokesAndWaitsForASlowReader)
{
    MnpPair link;
    for (const char key : "AAABCCCCCD"s)
        EXPECT_TRUE(link.pipe.Transfer({key}, "", 0.2)) << key;

    const std::string data = MixedData(30000);
    link.caller.unsent = data;
    link.answerer.taking = false;
    link.pipe.Run(30);
    link.answerer.taking = true;
    link.pipe.Run(15);
    EXPECT_TRUE(link.answerer.delivered == data);
}

TEST(Mnp, AttentionsArriveAndADestructiveOneRestartsBothDirections)
{
    const std::string data = RandomText(40000);
    for (const BreakType type : {BreakType::EXPEDITED, BreakType::DESTRUCTIVE}) {
        MnpPair link;
        link.caller.unsent = link.answerer.unsent = data;
        link.pipe.Run(1);
        link.caller.Tell({Message::SEND_BREAK, type});
        link.pipe.Run(20);
        EXPECT_EQ(link.answerer.host.Seen(Status::BREAK, type), 1);
        for (const LinkEnd* end : {&link.caller, &link.answerer}) {
            EXPECT_EQ(end->delivered == data, type != BreakType::DESTRUCTIVE);
            EXPECT_TRUE(end->delivered.ends_with(data.substr(20000)));
        }
    }
}

TEST(Mnp, SaysWhyItDisconnects)
{
    MnpPair asked;
    asked.caller.Tell({Message::DISCONNECT_LINK});
    asked.pipe.Run(1);
    EXPECT_EQ(ReasonOf(asked.caller), DisconnectReason::LOCAL_REQUEST);
    EXPECT_EQ(ReasonOf(asked.answerer), DisconnectReason::REMOTE_REQUEST);

    MnpPair deaf(MnpOption::RETRY_LIMIT.With(DEFAULTS, 1));
    deaf.answerer.lose = [](ConstBytes) { return true; };
    EXPECT_FALSE(deaf.pipe.Transfer("lost", "", 10));
    EXPECT_EQ(ReasonOf(deaf.caller), DisconnectReason::RETRY_FAILED);

    LinkEnd alone, silent;
    alone.Start(LinkMode::MNP, DEFAULTS);
    BitPipe(alone, silent).Run(21);
    EXPECT_EQ(ReasonOf(alone), DisconnectReason::CONNECTION_FAILED);
}

/// A frame in start-stop characters, written apart from the link's own framing. It must hold no DLE.
std::string Framed(const std::string& frame)
{
    uint16_t crc = 0;
    for (const uint8_t octet : frame + "\x03")
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc ^ octet >> bit) & 1 ? crc >> 1 ^ 0xA001 : crc >> 1;
    return "\x16\x10\x02" + frame + "\x10\x03" + char(crc) + char(crc >> 8);
}

TEST(Mnp, FollowsAScriptedPeerWithSmallFramesAndAWindowOfOne)
{
    LinkEnd ours, script;
    BitPipe pipe(ours, script);
    ours.Start(LinkMode::MNP, DEFAULTS | MnpOption::ANSWERER);
    script.Start(LinkMode::ASYNC, FORMAT_8N1);
    const auto answerTo = [&](const std::string& frame) {
        const std::string characters = Framed(frame);
        script.unsent = characters;
        pipe.Run(0.5);
        return std::exchange(script.delivered, {});
    };

    const std::string request = "\x01\x02\x01\x06\x01\0\0\0\0\xFF\x02\x01\x02\x03\x01\x01\x04\x02\x40\0"s;
    EXPECT_EQ(answerTo("\x17" + request + "\xC5\x01\x07"), Framed("\x14" + request));

    const std::string data(100, 'x');
    ours.unsent = data;
    EXPECT_EQ(answerTo("\x07\x05\x01\x01\0\x02\x01\x01"s), Framed("\x04\x04\x01\x01\x01" + data.substr(0, 64)));
    EXPECT_EQ(answerTo("\x04\x04\x01\x01\x01hello"), Framed("\x07\x05\x01\x01\x01\x02\x01\x01"));
    EXPECT_EQ(answerTo("\x07\x05\x01\x01\x01\x02\x01\x01"), Framed("\x04\x04\x01\x01\x02" + data.substr(64)));
    EXPECT_EQ(ours.delivered, "hello");
}

TEST(Mnp, FallsBackWhenTheCallerJustTypes)
{
    LinkEnd ours, typist;
    ours.Start(LinkMode::MNP, DEFAULTS | MnpOption::ANSWERER | MnpOption::FALLBACK.Placed(3) |
                                  MnpOption::FALLBACK_CHARACTER.Placed('\r'));
    typist.Start(LinkMode::ASYNC, FORMAT_8N1);
    typist.unsent = "ATZ\r";
    BitPipe(ours, typist).Run(1);
    ASSERT_TRUE(ours.host.Last(Status::MNP, MnpEvent::NEGOTIATION_FAILED));
    EXPECT_EQ(ours.host.Last(Status::MNP)->Get(2), 4);
}

} // namespace
