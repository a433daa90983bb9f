// Caller ID from the line to the DTE, in each way that an exchange may send it.
#include "base/registers.h"
#include "signal/caller_id/message.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>
#include <numeric>
#include <random>
#include <spandsp.h>

using namespace std::string_literals;
using testing::HasSubstr;

namespace {

constexpr double LEVEL_DBM = -18;
constexpr double RING_CYCLE = 0.03;

ConstBytes BytesOf(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

/// With its length and checksum.
std::string MessageOf(char type, const std::string& body)
{
    const std::string message = type + (char(body.size()) + body);
    return message + char(-std::accumulate(message.begin(), message.end(), 0));
}

/// The independent library's Bell 202, in start-stop characters behind a preamble.
std::vector<Sample> PeerBurst(const std::string& characters, int seizureBits = 300, int markBits = 180)
{
    std::deque<int> bits;
    for (int i = 0; i < seizureBits + markBits; ++i)
        bits.push_back(i < seizureBits ? i % 2 : 1);
    for (const uint8_t octet : characters)
        for (unsigned character = 0x200 | octet << 1; character; character >>= 1)
            bits.push_back(character & 1);
    std::vector<Sample> burst((bits.size() + 20) * CODEC_RATE_HZ / 1200);
    const auto nextBit = [](void* queue) {
        auto& rest = *static_cast<std::deque<int>*>(queue);
        const int bit = rest.empty() || rest.front();
        if (!rest.empty())
            rest.pop_front();
        return bit;
    };
    fsk_tx_state_t* sender = fsk_tx_init(nullptr, &preset_fsk_specs[FSK_BELL202], nextBit, &bits);
    fsk_tx(sender, burst.data(), Count(burst));
    fsk_tx_free(sender);
    return burst;
}

std::string Japanese(const std::string& parameters)
{
    std::string message = "\x10\x01\x07\x10\x02\x40"s + char(parameters.size()) + parameters +
                          "\x10\x03"
                          "AB";
    for (char& character : message)
        character = char(character | std::popcount(uint8_t(character)) % 2 << 7);
    return message;
}

/// A modem whose rings the test plays by hand.
struct Subscriber : sim::CoreHost {
    explicit Subscriber(const std::string& settings, int mode = 0)
    {
        Post(Message::SET_REGISTER, Reg::CALLER_ID_MODE, mode);
        Command("ATE0+VCID=1;" + settings);
        Run(0.1);
    }

    void Ring(double seconds, double pause)
    {
        for (int cycle = 0; cycle < seconds / RING_CYCLE; ++cycle) {
            Post(Message::RING_SIGNAL, 1);
            Run(RING_CYCLE);
        }
        Post(Message::RING_SIGNAL, 0);
        Run(pause);
    }

    void Hear(std::vector<Sample> sound)
    {
        sound.resize(sound.size() + 10 * BLOCK_SAMPLES);
        std::array<Sample, BLOCK_SAMPLES> sent;
        for (size_t at = 0; at + BLOCK_SAMPLES <= sound.size(); at += BLOCK_SAMPLES)
            Process(Samples{sound}.subspan(at, BLOCK_SAMPLES), sent);
    }

    /// What the DTE has got, less the line ends.
    std::string Lines()
    {
        Run(1);
        std::string lines = Take();
        std::erase(lines, '\r');
        for (size_t at; (at = lines.find("\n\n")) != std::string::npos;)
            lines.replace(at, 2, "|");
        std::erase(lines, '\n');
        return lines;
    }
};

TEST(CallerId, ComesFromTheExchangeBeforeTheCallIsAnswered)
{
    TwoModems call({.snrDb = 25});
    ASSERT_TRUE(call.Command(call.answerer, "ATE0S0=1+VCID=1").ends_with("OK\r\n"));
    call.caller.Send("ATDT102\r");
    ASSERT_TRUE(call.clock.RunUntil([&] { return call.answerer.jack.OffHook(); }, 15));
    EXPECT_EQ(call.answerer.Take(),
              "\r\nRING\r\n\r\nDATE=0101\r\n\r\nTIME=1200\r\n\r\nNMBR=101\r\n\r\nNAME=QUARN SIMULATOR\r\n");
}

TEST(CallerId, ComesToEveryVoiceCall)
{
    int shown = 0;
    constexpr int CALLS = 10;
    for (int call = 0; call < CALLS; ++call) {
        TwoModems modems({.snrDb = 25, .seed = uint32_t(call + 1)});
        ASSERT_TRUE(modems.Command(modems.answerer, "ATE0+FCLASS=8;+VCID=1").ends_with("OK\r\n"));
        ASSERT_TRUE(modems.Command(modems.caller, "ATE0+FCLASS=8").ends_with("OK\r\n"));
        modems.clock.Run(0.37 * call);
        modems.caller.Send("ATDT102\r");
        ASSERT_TRUE(modems.Await(modems.answerer, "\x10R", 10));
        modems.clock.Run(0.2 * call);
        modems.answerer.Send("AT\r");
        modems.clock.Run(12);
        const bool heard = modems.answerer.received.find("NMBR=101") != std::string::npos;
        shown += heard;
        EXPECT_TRUE(heard) << call << ": " << modems.answerer.received;
    }
    EXPECT_EQ(shown, CALLS);
}

TEST(CallerId, EveryFormOfMessageIsShownOrDropped)
{
    std::string damaged = MessageOf('\x04', "12251830555");
    ++damaged[5];
    const std::pair<std::string, std::string> cases[] = {
        {MessageOf('\x04', "122518305551234"), "|DATE=1225|TIME=1830|NMBR=5551234"},
        {MessageOf('\x04', "12251830P"), "|DATE=1225|TIME=1830|NMBR=P"},
        {MessageOf('\x80', "\x04\x01O\x08\x01P\x03\x02"
                           "42\x11\x01\x01"),
         "|NMBR=O|NAME=P|DDN=42|MESG = 110101"},
        {MessageOf('\x82', "\x0B"), "|MESG = 82010B72"},
        // Lengths that promise more than there is, and a name that poses as a result.
        {MessageOf('\x04', "12"), "|DATE=12|TIME=|NMBR="},
        {MessageOf('\x80', "\x02\xFF"
                           "555"),
         "|NMBR=555"},
        {MessageOf('\x80', "\x07\x06\r\nOK\r\n"), "|NAME=  OK  "},
        {MessageOf('\x80', "\x07\xFD" + std::string(253, 'x')), ""},
        {damaged, ""},
    };
    for (const auto& [message, lines] : cases) {
        Subscriber modem("");
        modem.Ring(2, 0.5);
        modem.Hear(PeerBurst(message));
        EXPECT_EQ(modem.Lines(), "RING" + lines);
        EXPECT_EQ(modem.Seen(Status::CALLER_ID, CallerIdEvent::FAILED), lines.empty());
    }
}

TEST(CallerId, InVoiceClassItIsFramedAndCanBeRepeatedRaw)
{
    Subscriber modem("+FCLASS=8");
    modem.Ring(2, 0.5);
    modem.Hear(PeerBurst(MessageOf('\x80', "\x02\x01"
                                           "7")));
    EXPECT_EQ(modem.Lines(), "\x10R\x10XNMBR=7\x10.");
    EXPECT_THAT(modem.Command("AT+VRID=1"), HasSubstr("MESG = 800302013743\r\n"));
}

TEST(CallerId, ComesBeforeTheRingAfterAnAlertOrAsDigits)
{
    Subscriber alerted("", 2);
    alerted.Ring(0.03, 0.25);
    alerted.Hear(sim::Tone({2130, 2750}, LEVEL_DBM, 0.1));
    alerted.Hear(PeerBurst(MessageOf('\x80', "\x03\x02"
                                             "42")));
    alerted.Ring(1, 0);
    EXPECT_EQ(alerted.Lines(), "RING|CALL=42");

    Subscriber dialled("", 3);
    for (const auto& [row, column] : {std::pair{697., 1633.}, {697, 1209}, {697, 1336}, {697, 1477}, {852, 1633}})
        dialled.Hear(sim::Tone({row, column}, LEVEL_DBM, 0.07));
    dialled.Ring(1, 0);
    EXPECT_EQ(dialled.Lines(), "RING|NMBR=123");
}

TEST(CallerId, TheJapaneseMessageIsTakenOffHook)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\x02\x03"
         "123\x09\x02"
         "45",
         "NMBR=123|CALL=45"},
        {"\x04\x01"
         "C",
         "NMBR=PAYPHONE"},
        {"\x02\x7D" + std::string(125, '1'), ""},
    };
    for (const auto& [parameters, lines] : cases) {
        Subscriber modem("", 1);
        for (int burst = 0; burst < 4; ++burst)
            modem.Ring(0.5, 0.5);
        EXPECT_EQ(modem.Last(Status::HOOK_STATE)->Get(1), OFF_HOOK);
        modem.Hear(PeerBurst(Japanese(parameters), 0));
        EXPECT_EQ(modem.Lines(), lines);
        EXPECT_EQ(modem.Last(Status::HOOK_STATE)->Get(1), ON_HOOK);
    }
}

TEST(CallerId, NoItemLiesOutsideItsMessage)
{
    static ConstBytes whole;
    static int items;
    const StatusSink readAll = [](StatusRecord& record) {
        const std::string copy(record.Get<const char*>(3) ? record.Get<const char*>(3) : "", record.Get(2));
        EXPECT_LE(copy.size(), std::max<size_t>(whole.size(), 19));
        ++items;
    };
    std::mt19937 random(1);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> message(random() % CID_BUFFER_BYTES);
        for (uint8_t& byte : message)
            byte = uint8_t(random() % 4 ? random() % 10 : random() % 2 ? CID_MULTIPLE_DATA : random());
        whole = message;
        CidReportItems(message, readAll);
        NttReportItems(message, readAll);
        CidParametersValid(message);
    }
    EXPECT_GT(items, 100000);
}

/// The exchange mutes the far end while it alerts, and sends its message once it has the acknowledgement.
void AnnounceWaitingCall(TwoModems& call)
{
    sim::Jack& jack = call.caller.jack;
    sim::DtmfReceiver digits;
    bool acknowledged = false;
    jack.onPlay = [&](ConstSamples block) {
        for (const Sample sample : block)
            acknowledged |= digits.Take(sample) == 'D';
    };
    jack.DropOut(1.3);
    jack.Inject(sim::Tone({440}, LEVEL_DBM, 0.3));
    jack.Inject(sim::Tone({2130, 2750}, LEVEL_DBM, 0.085));
    EXPECT_TRUE(call.clock.RunUntil([&] { return acknowledged; }, 0.7));
    jack.onPlay = nullptr;
    call.clock.Run(0.2);
    jack.Inject(sim::CallerIdBurst(BytesOf(MessageOf('\x80', "\x02\x03"
                                                             "555")),
                                   LEVEL_DBM));
}

TEST(CallerId, AWaitingCallIsIdentifiedAndTheDataCallGoesOn)
{
    TwoModems call;
    ASSERT_TRUE(call.Connect("AT+VCID=1;+PCW=0"));
    call.clock.Run(1);
    AnnounceWaitingCall(call);
    EXPECT_TRUE(call.Transfer(2000, 25));
    ASSERT_TRUE(call.Escape(call.caller));
    EXPECT_THAT(call.Command(call.caller, "AT+VRID"), HasSubstr("NMBR=555"));
}

TEST(CallerId, DuringACallNeedsNoSeizure)
{
    for (const auto& [start, message] : {std::pair{Message::START_PASSIVE_CALLER_ID, MessageOf('\x80', "\x02\x01"
                                                                                                       "7")},
                                         {Message::START_PASSIVE_JAPAN_CALLER_ID, Japanese("\x02\x01"
                                                                                           "7")}}) {
        Subscriber modem("");
        modem.Post(start);
        modem.Hear(PeerBurst(message, 0, 80));
        ASSERT_EQ(modem.Seen(Status::CALLER_ID, CallerIdEvent::FINISHED), 1);
        EXPECT_EQ(modem.Last(Status::CALLER_ID, CallerIdEvent::WHOLE_MESSAGE)->Get(2), Count(message));
    }
}

} // namespace
