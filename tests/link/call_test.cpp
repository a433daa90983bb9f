// The links as a user meets them: through AT commands, over V.34 on the simulated line.
#include "link/framers/async.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>
#include <spandsp.h>

namespace {

using namespace std::string_literals;
using testing::EndsWith;
using testing::HasSubstr;

TEST(LinkCall, SettlesOnWhatBothEndsHave)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"AT", "AT", " V42bis\r\n"},    {"AT+ES=2", "AT", " V42bis\r\n"}, {"AT%C0", "AT", " V42\r\n"},
        {"AT", "AT+ES=4", " MNP5\r\n"}, {"AT+ES=4", "AT", " MNP5\r\n"},   {"AT%C0", "AT+ES=4", " MNP4\r\n"},
        {"AT", "AT+ES=1", " NoEC\r\n"},
    };
    for (const auto& [caller, answerer, protocol] : cases) {
        SCOPED_TRACE(caller + " against "s + answerer);
        TwoModems call;
        ASSERT_TRUE(call.Connect(caller, answerer));
        EXPECT_THAT(call.callerResult, EndsWith(protocol));
        EXPECT_THAT(call.answererResult, EndsWith(protocol));
        call.answerer.Take(); // Without error control it has the caller's attempts at it.
        EXPECT_TRUE(call.Transfer(5000, 5));
    }

    TwoModems insistent;
    EXPECT_FALSE(insistent.Connect("AT+ES=3,3", "AT+ES=1"));
    EXPECT_THAT(insistent.callerResult, HasSubstr("NO CARRIER"));
}

TEST(LinkCall, SurvivesDropOutsAndAStoppedReaderThenHangsUp)
{
    for (const char* settings : {"AT+ESR=0", "AT+ESR=1", "AT+ES=4"}) {
        SCOPED_TRACE(settings);
        TwoModems call;
        ASSERT_TRUE(call.Connect(settings, settings));
        const std::string data = MixedData(60000);
        call.caller.Send(data);
        for (int second = 0; second < 3; ++second) {
            call.answerer.jack.Inject(sim::Tone({1000}, -30, 0.002));
            call.clock.Run(1);
        }
        call.answerer.reading = false;
        call.clock.Run(8);
        call.answerer.reading = true;
        call.clock.RunUntil([&] { return call.answerer.received.size() >= data.size(); }, 30);
        EXPECT_TRUE(call.answerer.Take() == data);

        ASSERT_TRUE(call.Escape(call.caller));
        EXPECT_THAT(call.Command(call.caller, "ATH"), EndsWith("OK\r\n"));
        EXPECT_TRUE(call.Await(call.answerer, "NO CARRIER", 3));
    }
}

TEST(LinkCall, BreaksFollowTheKCommand)
{
    const std::pair<const char*, BreakType> cases[] = {
        {"AT\\K1", BreakType::DESTRUCTIVE}, {"AT\\K3", BreakType::EXPEDITED}, {"AT\\K5", BreakType::IN_SEQUENCE}};
    TwoModems call;
    ASSERT_TRUE(call.Connect());
    for (const auto& [setting, type] : cases) {
        ASSERT_TRUE(call.Escape(call.caller));
        call.Command(call.caller, setting + "O"s);
        call.caller.Post(Message::SEND_BREAK, 0, 200);
        call.clock.Run(1);
        EXPECT_EQ(call.answerer.Seen(Status::BREAK, type), 1) << setting;
        EXPECT_TRUE(call.Transfer(2000, 3));
    }
}

/// Start-stop characters as octets for a synchronous link. Every `deletion`-th character loses its stop bit.
std::string StartStopOctets(std::string_view text, bool evenParity, size_t deletion)
{
    std::string octets;
    size_t bits = 0;
    const auto put = [&](unsigned bit) {
        if (bits % 8 == 0)
            octets += '\xFF';
        octets.back() ^= char(!bit << bits++ % 8);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned data = uint8_t(text[i]);
        const unsigned body = evenParity ? data | (std::popcount(data) & 1) << 7 : data;
        for (int bit = 0; bit <= 8; ++bit)
            put(body << 1 >> bit & 1);
        if ((i + 1) % deletion != 0 || i + 1 == text.size())
            put(1);
    }
    return octets;
}

TEST(LinkCall, ABufferedLinkTakesEitherFormatFromASenderThatDeletesStopBits)
{
    const uint32_t format7E1 = FORMAT_DATA_BITS.Placed(7 - MIN_DATA_BITS) | Raw(Parity::EVEN);
    std::string text = RandomBytes(3000);
    for (char& character : text)
        character &= 0x7F;

    for (const uint32_t format : {format7E1, FORMAT_8N1}) {
        for (const char* sender : {"AT+ES=1", "AT+ES=5;S20=255"}) {
            SCOPED_TRACE(sender + ", format "s + std::to_string(format));
            const bool synchronous = sender != "AT+ES=1"s;
            TwoModems call;
            call.answerer.Post(Message::SET_DTE_FORMAT, RateBit(115200), format);
            call.caller.Post(Message::SET_DTE_FORMAT, RateBit(115200), synchronous ? FORMAT_8N1 : format);
            ASSERT_TRUE(call.Connect(sender, "AT+ES=1"));
            call.caller.Send(synchronous ? StartStopOctets(text, format == format7E1, 4) : text);
            call.clock.Run(1.5);
            EXPECT_TRUE(Arrived("answerer", text, call.answerer.Take()));
            EXPECT_EQ(call.answerer.Seen(Status::FRAMING, FramingEvent::STOP_BIT_ERROR), 0);
        }
    }
}

TEST(InBandControl, CommandsKeepOmittedValuesAndRefuseBadOnes)
{
    const std::pair<const char*, const char*> dialogue[] = {
        {"AT+IBC?", "+IBC:0,0,0,0,0,0,0,0,0,0,0,0,0\r\n"},
        {"AT+IBC=3", "ERROR"},
        {"AT+IBC=0,,1;+IBC=,1;+IBC?", "+IBC:0,1,1,0,"},
        {"AT+IBM=7,,65535;+IBM?", "+IBM:7,100,65535\r\n"},
        {"AT+IBM=8", "ERROR"},
        {"AT+ITF=100,100", "ERROR"},
        {"AT+ITF?", "+ITF:6144,2048,0\r\n"},
        {"AT+ESA=,,,,3", "ERROR"},
        {"AT+ESA=2,,,,1,,0;+ESA?", "+ESA:2,0,0,0,1,0,0,255\r\n"},
    };
    sim::CoreHost host;
    for (const auto& [command, answer] : dialogue)
        EXPECT_THAT(host.Command(command), HasSubstr(answer)) << command;
}

TEST(InBandControl, ShieldsDataAndRunsCommandsInTheStream)
{
    TwoModems call;
    ASSERT_TRUE(call.Connect("AT+IBC=2,,,,1,1", "AT"));
    const auto reply = [&](const std::string& sent) {
        call.caller.Take();
        call.caller.Send(sent);
        call.clock.Run(0.5);
        return call.caller.Take();
    };

    reply("A\x19\x5C"
          "B\x19");
    reply("\x59"
          "CD");
    EXPECT_EQ(call.answerer.Take(), "A\x19"
                                    "B\x99\x99"
                                    "CD");
    call.answerer.Send("\x19\x99");
    EXPECT_EQ(reply(""), "\x19\x7C\x19\x76");

    EXPECT_EQ(reply("\x19\x5E"), "\x19\x67") << "carrier detect is on";
    EXPECT_EQ(reply("\x19\x40\x25\x42"
                    "ATS7?"),
              "\x19\x60\x23\x62"
              "050\x19\x60\x22\x62OK");
    EXPECT_EQ(reply("\x19\x5A\x19\x5E\x19\x40\x01\x19\x40\xFF" + std::string(0xFF - 0x1F, 'x') + "\x19\x5B"), "");
    EXPECT_EQ(call.answerer.Take(), "");

    call.caller.Send("\x19\x44");
    EXPECT_TRUE(call.Await(call.caller, "\x19\x66", 5)) << "DTR off ends the call";
}

std::string Shielded(std::string_view frame)
{
    const std::map<char, char> codes{{'\x19', '\x5C'}, {'\x99', '\x76'}, {'\x11', '\xA0'}, {'\x13', '\xA1'}};
    std::string stream;
    for (const char octet : frame)
        stream += codes.contains(octet) ? "\x19"s + codes.at(octet) : std::string{octet};
    return stream + "\x19\xB1";
}

TEST(SyncAccess, FramesArriveWholeAndAreHdlcOnTheLine)
{
    const char* settings = "AT+ES=6,,8;+ESA=0,0,0,0,1";
    TwoModems call;
    ASSERT_TRUE(call.Connect(settings, settings));
    call.clock.Run(0.5);
    call.answerer.Take();

    std::vector<std::string> sent, onTheLine;
    const auto onFrame = [](void* frames, const uint8_t* octets, int length, int good) {
        if (length > 0 && good)
            static_cast<std::vector<std::string>*>(frames)->emplace_back(octets, octets + length);
    };
    hdlc_rx_state_t* peer = hdlc_rx_init(nullptr, false, false, 1, onFrame, &onTheLine);
    call.answerer.onTrace = [&](const TraceRecord& record) {
        if (record.code == Trace::RX_OCTETS)
            for (int bit = 0; bit < 8 * record.count; ++bit)
                hdlc_rx_put_bit(peer, static_cast<const uint8_t*>(record.data)[bit / 8] >> bit % 8 & 1);
    };

    std::string stream;
    for (uint32_t length = 3; length < 400; length += 7) {
        // No two shielded octets follow each other, for those come back as one pair code.
        std::string frame = RandomBytes(length, length);
        for (size_t i = 1; i < frame.size(); i += 2)
            frame[i] |= 0x20;
        sent.push_back(frame);
        stream += Shielded(frame);
    }
    call.caller.Send(stream);
    call.clock.Run(5);
    EXPECT_TRUE(call.answerer.Take() == stream);
    EXPECT_TRUE(onTheLine == sent);

    call.caller.Send("\x19\xBA");
    EXPECT_TRUE(call.Await(call.caller, "OK", 10));
    call.answerer.onTrace = nullptr;
    hdlc_rx_free(peer);
}

} // namespace
