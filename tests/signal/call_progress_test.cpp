// The call-progress detector, the dialler and the call-waiting detector, driven by messages.
#include "base/registers.h"
#include "signal/framework/data_call.h"
#include "signal/tones/call_waiting.h"
#include "signal/tones/dialler.h"
#include "tests/support/tones.h"

#include <gmock/gmock.h>

namespace {

using namespace CpdMode;

const std::vector<Sine> DIAL_TONE{{350, -20}, {440, -20}}, RINGBACK{{440, -22}, {480, -22}},
    BUSY{{480, -25}, {620, -25}};

struct Listener : sim::CoreHost {
    Listener() : CoreHost({.controller = false}) {}
    explicit Listener(uint32_t mode) : Listener() { Post(Message::START_CALL_PROGRESS, mode); }

    void Hear(const std::vector<Sine>& tones, double seconds) { Play(*this, Tones(tones, seconds)); }

    /// Every bit that a status has carried.
    uint32_t Bits(Status code) const
    {
        uint32_t bits = 0;
        for (const StatusRecord& status : statuses)
            bits |= status.code == code ? status.Get<uint32_t>(1) : 0;
        return bits;
    }

    void Dial(const char* digits, uint32_t options)
    {
        CoreMessage message = DialMessage({.dialString = digits,
                                           .dialToneWaitMs = 3000,
                                           .blindWaitMs = 100,
                                           .dialOptions = options,
                                           .detectorMode = CONFIRM_DTMF | CADENCES});
        ASSERT_TRUE(Post(message));
    }

    bool Dialled() const { return Seen(Status::DIALLING, DialEvent::COMPLETED); }

    double SecondsToFinish()
    {
        double seconds = 0;
        for (; !Dialled() && seconds < 20; seconds += 0.006)
            Hear({}, 0.006);
        return seconds;
    }
};

TEST(CallProgress, TonesCountOnlyWithTheirCadence)
{
    const struct {
        const char* name;
        std::vector<Sine> tone;
        double on, off;
        int cycles;
        uint32_t bit;
    } cases[] = {
        {"dial tone", DIAL_TONE, 0.6, 0, 2, TONE_DIAL},
        {"secondary dial tone", DIAL_TONE, 0.9, 0, 2, TONE_SECONDARY_DIAL},
        {"ring-back", RINGBACK, 2, 4, 2, TONE_RINGBACK},
        {"busy", BUSY, 0.5, 0.5, 2, TONE_BUSY},
        {"stutter", DIAL_TONE, 0.096, 0.096, 3, TONE_STUTTER_DIAL},
    };
    for (const auto& c : cases) {
        Listener listener(CADENCES);
        for (int cycle = 0; cycle < c.cycles; ++cycle) {
            EXPECT_FALSE(listener.Bits(Status::CALL_PROGRESS_TONE) & c.bit) << c.name << " too early";
            listener.Hear(c.tone, c.on);
            listener.Hear({}, c.off);
        }
        EXPECT_TRUE(listener.Bits(Status::CALL_PROGRESS_TONE) & c.bit) << c.name;
    }
}

// A single tone's first and last blocks spread over both bands of the bong; where tones count with their cadences,
// the bong counts only once it is steady.
TEST(CallProgress, TheStartOrEndOfASingleToneIsNoBong)
{
    const std::vector<std::vector<Sine>> tones = {{{440, -20}}, {{440, -10}}, RINGBACK, {{350, -20}}};
    for (const auto& tone : tones) {
        Listener listener(CONVERSATION);
        listener.Hear({}, 0.3);
        for (int start = 0; start < 8; ++start) {
            listener.Hear({}, 0.0011 * start);
            listener.Hear(tone, 1);
            listener.Hear({}, 0.5);
        }
        EXPECT_FALSE(listener.Bits(Status::CALL_PROGRESS_TONE) & TONE_BONG)
            << tone.front().hertz << " Hz at " << tone.front().dbm;
    }
    Listener listener(CONVERSATION);
    listener.Hear(DIAL_TONE, 0.3);
    EXPECT_TRUE(listener.Bits(Status::CALL_PROGRESS_TONE) & TONE_BONG);
}

TEST(CallProgress, NamesModemSignals)
{
    const std::pair<std::vector<Sine>, uint32_t> cases[] = {
        {{{2100, -30}}, Modulation::V25},
        {{{1650, -30}}, Modulation::V21},
        {{{2225, -30}}, Modulation::BELL103},
        {{{600, -30}, {3000, -36}}, Modulation::V32},
        {{{1300, -30}}, Modulation::V23 | SIGNAL_CALLING_TONE},
        {{{1100, -30}}, SIGNAL_FAX_CALLING_TONE},
        {DIAL_TONE, 0},
        {{{2100, -55}}, 0},
    };
    for (const auto& [tones, expected] : cases) {
        Listener listener(CONFIRM_SIGNALS);
        listener.Post(Message::SET_DETECTOR_PARAMETER, CpdParameter::SIGNAL_LEVEL, 5000);
        listener.Hear(tones, 0.2);
        EXPECT_EQ(listener.Bits(Status::MODEM_SIGNAL), expected) << tones[0].hertz;
    }
}

TEST(CallProgress, MeasuresAGroupOfTones)
{
    Listener listener(0);
    listener.Post(Message::SET_CALL_PROGRESS_TUNING, 99, 0x30000, 100, 4, 10, 2, 10);
    listener.Hear({{913, -25}, {1371, -25}, {1777, -25}, {3950, -25}}, 0.3);
    const StatusRecord group = *listener.Last(Status::MULTITONE);
    EXPECT_EQ(group.Get(2), 4);
    for (int word = 3; const int hertz : {913, 1371, 1777, 3950})
        EXPECT_NEAR(group.Get(word++), hertz, 3);
    listener.Hear({}, 0.1);
    EXPECT_EQ(listener.Seen(Status::MULTITONE), 2);
}

TEST(CallProgress, ReportsHumAndTheCasPairOnceAndSurvivesWildBands)
{
    Listener listener(DTAS);
    listener.Post(Message::SET_DETECTOR_PARAMETER, CpdParameter::INTERFERENCE_LEVEL, 10000);
    listener.Post(Message::SET_DETECTOR_PARAMETER, CpdParameter::BUSY_BANDS, -500, INT32_MAX, 3990, 65535);
    listener.Hear({{2130, -25}, {2750, -25}}, 0.5);
    listener.Hear({{60, -20}}, 1);
    EXPECT_EQ(listener.Seen(Status::DTAS), 1);
    EXPECT_EQ(listener.Seen(Status::LOW_FREQUENCY_INTERFERENCE), 1);
}

TEST(Dialler, TakesTheTimeThatTheStringAsksFor)
{
    using namespace DialOption;
    const struct {
        const char* digits;
        uint32_t options;
        double seconds;
    } cases[] = {
        {"12-3", TONE, 0.6},
        {"1,", TONE, 2.2},
        {"A*", TONE | NO_LETTERS, 0.2},
        {"!", TONE, 1.0},
        {"@", TONE, 5.1},
        {"0*!", 0, 1.9},
        {"0", PULSE_NUMBERING.Placed(1), 0.82},
        {"1P1", TONE | PULSE_ALLOWED, 0.4},
        {"1P1", TONE | PULSE_ALLOWED | MIXED_MODES, 1.02},
    };
    for (const auto& c : cases) {
        Listener listener;
        listener.Dial(c.digits, c.options | BLIND);
        EXPECT_NEAR(listener.SecondsToFinish(), 0.2 + c.seconds, 0.03) << c.digits;
    }
}

TEST(Dialler, WaitsForSecondDialToneAndForTheBong)
{
    Listener listener;
    listener.Dial("9W1$2", DialOption::TONE);
    for (int i = 0; i < 2; ++i) {
        listener.Hear(DIAL_TONE, 1.2);
        listener.Hear({}, 1);
    }
    EXPECT_FALSE(listener.Dialled());
    listener.Hear({{941, -20}, {1477, -20}}, 0.09);
    listener.Hear(DIAL_TONE, 0.9);
    EXPECT_EQ(listener.Seen(Status::DIALLING, DialEvent::BONG), 1);
    EXPECT_TRUE(listener.Dialled());

    listener.Dial("$1", DialOption::TONE | DialOption::BLIND);
    listener.Hear({}, 3.5);
    EXPECT_EQ(listener.Seen(Status::DIALLING, DialEvent::NO_BONG), 1);
}

TEST(CallWaiting, HearsItsTonesOverTheModemSignal)
{
    std::vector<Sine> modem;
    for (double hertz = 250; hertz < 3650; hertz += 37)
        modem.push_back({hertz, -50});

    // A loud tone halves the filters' states many times in a window. The 480 Hz country judges its tone against a
    // guard of 48-sample windows, the others against one of 16.
    constexpr uint32_t USUAL = 0, TONE_480_HZ = Bit(10);
    const std::tuple<uint32_t, std::vector<Sine>, bool, bool> cases[] = {
        {USUAL, {}, false, false},
        {USUAL, {{440, -18}}, true, false},
        {USUAL, {{440, 0}}, true, false},
        {USUAL, {{2130, -20}, {2750, -20}}, false, true},
        {USUAL, {{2130, -26}, {2750, -16}}, false, false},
        {TONE_480_HZ, {}, false, false},
        {TONE_480_HZ, {{480, -18}}, true, false},
        {TONE_480_HZ, {{2130, -20}, {2750, -20}}, false, true},
    };
    for (auto [lineOptions, tones, single, pair] : cases) {
        Listener listener;
        listener.Post(Message::SET_REGISTER, Reg::LINE_OPTIONS, lineOptions);
        CoreMessage start = StartMessage(Message::START_DATA_CALL, Role::ANSWERING, Modulation::V25, {});
        listener.Post(start);
        listener.Post(Message::WATCH_CALL_WAITING, 1);
        tones.insert(tones.end(), modem.begin(), modem.end());

        const sim::CoreHost::Scope scope(listener);
        for (const auto& signal : {Tones(modem, 2.4), Tones(tones, 0.3)})
            for (size_t at = 0; at < signal.size(); at += BLOCK_SAMPLES)
                ToneDetectCallWaiting(ConstSamples{signal}.subspan(at, BLOCK_SAMPLES), Modulation::V34);
        EXPECT_EQ(listener.Seen(Status::CALL_WAITING_TONE) > 0, single) << lineOptions << " " << tones[0].hertz;
        EXPECT_EQ(listener.Seen(Status::CAS_TONE) > 0, pair) << lineOptions << " " << tones[0].hertz;
    }
}

TEST(ToneGenerator, RepeatsACadenceInSilence)
{
    Listener host;
    host.Post(Message::START_CADENCED_TONE, 60, 120, 1100);
    const auto sent = Play(host, Tones({}, 0.36));
    for (int block = 0; block < 60; ++block)
        ASSERT_NEAR(std::ranges::max(ConstSamples{sent}.subspan(block * BLOCK_SAMPLES, BLOCK_SAMPLES)),
                    block % 30 < 10 ? 10000 : 0, 150)
            << block;
    EXPECT_FALSE(host.Seen(Status::TONE_FINISHED));
}

// A period of 0 ms never ends: an on time of 0 is a steady tone, an off time of 0 leaves silence after one burst.
TEST(ToneGenerator, ACadenceWithAnEndlessPeriodStaysInIt)
{
    struct Row {
        int onMs, offMs;
        int loudBlocks; ///< of 60
    };
    for (const Row row : {Row{0, 120, 60}, Row{60, 0, 10}}) {
        Listener host;
        host.Post(Message::START_CADENCED_TONE, row.onMs, row.offMs, 1100);
        const auto sent = Play(host, Tones({}, 0.36));
        for (int block = 0; block < 60; ++block)
            ASSERT_NEAR(std::ranges::max(ConstSamples{sent}.subspan(block * BLOCK_SAMPLES, BLOCK_SAMPLES)),
                        block < row.loudBlocks ? 10000 : 0, 150)
                << row.onMs << " " << block;
    }
}

} // namespace
