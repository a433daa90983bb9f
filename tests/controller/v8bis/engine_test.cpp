// V.8bis transactions between two engines on a line, and the parameter tree.
#include "link/v8bis/v8bis.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

using namespace V8bisOption;
using enum V8bisEvent;
using testing::Contains;
using Events = std::vector<V8bisEvent>;

namespace {

V8bisRecord Capabilities(uint8_t fast, uint8_t slow, uint8_t nonStandardLength = 0)
{
    V8bisRecord record{V8BIS_START_WITH_V8};
    record[V8bisOctet::APPLICATIONS] = V8BIS_DATA;
    record[V8bisOctet::FAST_MODULATIONS] = fast;
    record[V8bisOctet::SLOW_MODULATIONS] = slow;
    std::fill_n(&record[V8bisOctet::NON_STANDARD], nonStandardLength + 1, nonStandardLength);
    return record;
}

V8bisRecord selected;

V8bisVerdict NoteSelection(const V8bisRecord& local, const V8bisRecord& selection)
{
    return V8bisCompareCapabilities(local, selected = selection);
}

struct Stations : TwoModems {
    Stations(uint32_t initiating, uint32_t responding, const V8bisRecord& first = Capabilities(0x30, 0x02),
             const V8bisRecord& second = Capabilities(0x20, 0x0F))
        : TwoModems({.snrDb = 25, .clockOffsetPpm = 100}, {.controller = false})
    {
        selected = {};
        exchange.Lease(caller.jack, answerer.jack);
        answerer.Post(Message::START_V8BIS, V8BIS_INITIATING, initiating, &first, NoteSelection);
        caller.Post(Message::START_V8BIS, V8BIS_RESPONDING, responding, &second, NoteSelection);
    }

    bool Finish()
    {
        return clock.RunUntil(
            [&] { return caller.Seen(Status::V8BIS, FINISHED) && answerer.Seen(Status::V8BIS, FINISHED); }, 15);
    }

    static Events Heard(const sim::CoreHost& host)
    {
        Events events;
        for (const StatusRecord& record : host.statuses)
            if (record.code == Status::V8BIS && record.Get<V8bisEvent>(1) != REMOTE_REVISION)
                events.push_back(record.Get<V8bisEvent>(1));
        return events;
    }
};

constexpr uint32_t REQUESTS = AUTOMATIC_ANSWER | ASKS_CAPABILITIES;

TEST(V8bis, EveryTransactionEndsInACommonMode)
{
    struct Case {
        uint32_t initiating, responding;
        Events atInitiator, atResponder;
    };
    const Case cases[] = {
        {REQUESTS, SELECTS_MODE, {CRD, CL, MS}, {CRE, CLR, ACK1}},
        {REQUESTS, 0, {ESR, CL, ACK1}, {CRE, MS}},
        {REQUESTS, ASKS_CAPABILITIES | ECHO_SUPPRESSOR_PAUSE, {ESR, CLR, ACK1}, {CRE, CL, MS}},
        {AUTOMATIC_ANSWER, ASKS_CAPABILITIES, {CRD, MS}, {MRE, CL, ACK1}},
        {OPENS_WITH_CAPABILITIES, HOST_SELECTS, {MS}, {ESI, CL, AWAITING_HOST_MS, ACK1}},
        {OPENS_WITH_CAPABILITIES | SELECTS_MODE | ASKS_CAPABILITIES, 0, {CL}, {ESI, CLR}},
        {SELECTS_MODE | ASKS_CAPABILITIES, 0, {ESR, CL, ACK1}, {CRD, MS}},
    };
    for (const auto& [initiating, responding, atInitiator, atResponder] : cases) {
        SCOPED_TRACE(testing::Message() << initiating << " " << responding);
        Stations stations(initiating | WANTS_ACK, responding | WANTS_ACK);
        // A CLR that opens a transaction only exchanges the lists, after which both wait.
        const bool selects = atInitiator != Events{CL};
        const auto ending = [&](Events events) { return events.push_back(selects ? FINISHED : TIMED_OUT), events; };
        if (selects)
            EXPECT_TRUE(stations.Finish());
        else
            stations.clock.Run(7);
        EXPECT_EQ(Stations::Heard(stations.answerer), ending(atInitiator));
        EXPECT_EQ(Stations::Heard(stations.caller), ending(atResponder));
        EXPECT_EQ(selected[V8bisOctet::FAST_MODULATIONS], selects ? 0x20 : 0);
    }
}

// The responder answers the initiator's CRe once its 400-Hz segment has ended, not over it.
TEST(V8bis, TheResponderWaitsForTheEndOfTheSignal)
{
    for (const uint32_t responding : {SELECTS_MODE, 0u}) {
        Stations stations(REQUESTS | WANTS_ACK, responding | WANTS_ACK);
        std::vector<Sample> heard, sent;
        stations.caller.jack.onRecord = [&](ConstSamples x) { heard.insert(heard.end(), x.begin(), x.end()); };
        stations.caller.jack.onPlay = [&](ConstSamples x) { sent.insert(sent.end(), x.begin(), x.end()); };
        stations.clock.Run(1.5);
        // Blocks of 5 ms: where 400 Hz is last heard, and where the responder first sends.
        constexpr int BLOCK = 40;
        const auto power400 = [&](int block) {
            double re = 0, im = 0;
            for (int i = 0; i < BLOCK; ++i) {
                const double angle = 2 * 3.141592653589793 * 400 * (block * BLOCK + i) / CODEC_RATE_HZ;
                re += heard[block * BLOCK + i] * std::cos(angle);
                im += heard[block * BLOCK + i] * std::sin(angle);
            }
            return (re * re + im * im) / (BLOCK * BLOCK);
        };
        int lastTone = -1, firstSent = -1;
        for (int block = 0; (block + 1) * BLOCK <= std::min(Count(heard), Count(sent)); ++block) {
            if (power400(block) > 1e4)
                lastTone = block;
            const auto from = sent.begin() + block * BLOCK;
            const bool sending = std::any_of(from, from + BLOCK, [](Sample x) { return std::abs(x) > 300; });
            if (sending && firstSent < 0 && lastTone >= 0)
                firstSent = block;
        }
        ASSERT_GE(lastTone, 0);
        EXPECT_GT(firstSent, lastTone) << responding;
    }
}

TEST(V8bis, ASelectionMadeBlindMayBeRefused)
{
    for (const uint32_t initiating : {AUTOMATIC_ANSWER, SELECTS_MODE}) {
        Stations stations(initiating | WANTS_ACK, 0);
        stations.clock.Run(3);
        EXPECT_THAT(Stations::Heard(stations.answerer), Contains(NAK3));
    }
}

TEST(V8bis, LongListsComeInTwoFrames)
{
    Stations stations(REQUESTS | WANTS_MORE, SELECTS_MODE | WANTS_MORE | WANTS_ACK, Capabilities(0x30, 0, 64),
                      Capabilities(0x20, 0, 64));
    EXPECT_TRUE(stations.Finish());
    EXPECT_EQ(Stations::Heard(stations.answerer), (Events{CRD, ACK2, CL, CL, MS, FINISHED}));
    EXPECT_EQ(selected[V8bisOctet::FAST_MODULATIONS], 0x20);
}

TEST(V8bis, ADamagedFrameIsAnsweredWithNak1AndTheTransactionStartsOver)
{
    Stations stations(REQUESTS, SELECTS_MODE | WANTS_ACK);
    ASSERT_TRUE(stations.clock.RunUntil([&] { return stations.answerer.Seen(Status::V8BIS, CRD); }, 3));
    stations.clock.Run(0.3);
    stations.caller.jack.Inject(sim::Tone({1180}, -10, 0.03));
    EXPECT_TRUE(stations.Finish());
    EXPECT_EQ(Stations::Heard(stations.caller), (Events{CRE, BAD_CRC, CRE, CLR, ACK1, FINISHED}));
    EXPECT_THAT(Stations::Heard(stations.answerer), Contains(NAK1));
}

TEST(V8bis, QuickConnectIsForADigitalAndAnAnalogueModem)
{
    V8bisRecord digital{}, analogue{};
    digital[V8bisOctet::QUICK_CONNECT] = 0x90;
    analogue[V8bisOctet::QUICK_CONNECT] = 0x15;
    Stations stations(REQUESTS | QUICK_CONNECT, SELECTS_MODE | QUICK_CONNECT, digital, analogue);
    ASSERT_TRUE(stations.Finish());
    EXPECT_EQ(stations.answerer.Last(Status::V8BIS, QC_DETECTED)->Get(2), 0x15);
    EXPECT_EQ(stations.caller.Last(Status::V8BIS, QC_DETECTED)->Get(2), 0xD0);

    Stations alike(REQUESTS | QUICK_CONNECT, SELECTS_MODE | QUICK_CONNECT, analogue, analogue);
    alike.clock.Run(2);
    alike.caller.jack.Inject(sim::Tone({2100}, -20, 0.5));
    alike.clock.Run(2);
    EXPECT_EQ(Stations::Heard(alike.answerer), (Events{QC_DETECTED, TIMED_OUT}));
    EXPECT_EQ(Stations::Heard(alike.caller), (Events{CRE, QC_SENT, ANSWER_TONE, FINISHED}));
}

TEST(V8bis, TheHostMaySendAnyOctetsUpToTheLimit)
{
    Stations stations(HOST_MODE, WANTS_MORE);
    const std::vector<uint8_t> ones(V8BIS_MAX_FRAME + 1, 0xFF);
    const auto send = [&](int length) {
        return stations.answerer.Post(Message::CONTROL_V8BIS, 0, ones.data(), length);
    };
    EXPECT_FALSE(send(V8BIS_MAX_FRAME + 1));
    EXPECT_FALSE(send(-1));
    EXPECT_TRUE(send(V8BIS_MAX_FRAME));
    stations.clock.Run(4);
    EXPECT_EQ(Stations::Heard(stations.caller), Events{UNEXPECTED_SIGNAL});
}

TEST(V8bis, WhateverIsParsedSurvivesPackingAgain)
{
    std::mt19937 random(1);
    for (int round = 0; round < 50000; ++round) {
        std::vector<uint8_t> frame(random() % (V8BIS_MAX_FRAME + 1));
        for (uint8_t& octet : frame)
            octet = uint8_t(random() | (round % 2 ? random() & 0xC0 : 0));
        V8bisRecord heard{}, again{};
        V8bisParseMessage(frame, heard);
        const V8bisMessage message = V8bisPackFields(V8bisType::CL, heard);
        V8bisParseMessage(message.first.Octets(), again);
        if (message.second.length)
            V8bisParseMessage(message.second.Octets(), again);
        ASSERT_TRUE(std::equal(&heard[1], &heard[12], &again[1])) << round;
        ASSERT_TRUE(std::equal(&heard[14], &heard[V8bisOctet::NON_STANDARD + 1], &again[14])) << round;
    }
}

} // namespace
