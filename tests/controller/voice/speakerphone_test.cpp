// The speakerphone between a line with a hybrid's echo and a room with a loudspeaker's.
#include "base/registers.h"
#include "controller/core/entry_points.h"
#include "signal/speakerphone/speakerphone.h"
#include "sim/host/line_modem.h"
#include "sim/line/exchange.h"

#include <gtest/gtest.h>

namespace {

constexpr int LEAST_DELAY = 1536;
constexpr int ROOM_DELAY = 1900;
constexpr int RING = 2304;
/// The line's canceller expects the transmit lead of a bus-attached codec.
constexpr int EXTRA_LEAD_BLOCKS = 4;

/// Noise with the resonances and the syllables of speech.
struct Talker {
    Sample Next()
    {
        const double excitation = talking && time++ % 3200 < 2400 ? noise(random) : 0;
        const double x = excitation + 1.3 * last[0] - 0.8 * last[1];
        last = {x, last[0]};
        return Sample(x);
    }

    std::mt19937 random;
    std::normal_distribution<double> noise{0, 1500};
    bool talking = false;
    int time = 0;
    std::array<double, 2> last{};
};

struct Meter {
    void Add(ConstSamples block)
    {
        for (const Sample x : block)
            energy += x * x;
        count += Count(block);
    }

    double Db() const { return 10 * std::log10(energy / count + 1); }

    double energy = 0;
    int count = 0;
};

struct Office {
    Office()
    {
        exchange.Lease(modem.jack, far.jack);
        modem.Post(Message::SET_REGISTER, Reg::PERMISSION_OPTIONS, 0x1F);
    }

    std::string SwitchOn(int32_t knownDelay = 0, int32_t leastDelay = LEAST_DELAY, int32_t ring = RING)
    {
        modem.Send("ATE0+FCLASS=8;+VSP=1\r");
        clock.RunUntil([&] { return modem.Seen(Status::HOST_STREAM_WANTED, 1); }, 1);
        modem.Take();
        modem.Post(Message::HOST_VOICE_STREAM, 1, SPK_ACOUSTIC_FRAME, knownDelay, leastDelay, CODEC_RATE_HZ, ring,
                   ring);
        clock.Run(0.02);
        return modem.Take();
    }

    /// The microphone hears the speaker directly, and off a wall.
    void ExchangeAudio()
    {
        std::array<Sample, SPK_ACOUSTIC_FRAME> frame;
        const Bytes bytes{reinterpret_cast<uint8_t*>(frame.data()), sizeof frame};
        for (size_t i = 0; i < frame.size(); ++i) {
            const auto echo = [&](int delay) { return played[played.size() + i - delay]; };
            frame[i] = Saturate16(nearTalker.Next() + echo(ROOM_DELAY) / 2 - echo(ROOM_DELAY + 45) / 8 +
                                  int(nearTalker.random() % 41) - 20);
        }
        const sim::CoreHost::Scope scope(modem);
        CoreWriteHostAudio(bytes);
        CoreReadHostAudio(bytes);
        played.insert(played.end(), frame.begin(), frame.end());
        speaker.Add(frame);
    }

    /// Measures what both parties hear during the time.
    void Converse(bool nearTalks, bool farTalks, double seconds)
    {
        nearTalker.talking = nearTalks;
        farTalker.talking = farTalks;
        speaker = earpiece = {};
        for (double end = clock.Now() + seconds; clock.Now() < end;) {
            for (int block = 0; block < SPK_ACOUSTIC_FRAME / BLOCK_SAMPLES; ++block) {
                far.Step();
                modem.Step();
            }
            ExchangeAudio();
        }
    }

    sim::Exchange exchange{{.lossDb = 6, .snrDb = 55, .nearEchoDb = 10}};
    sim::LineModem modem{exchange.AddSubscriber("101"), {}, EXTRA_LEAD_BLOCKS};
    sim::FunctionStation far{exchange.AddSubscriber("102"), [this](Samples, Samples tx) {
                                 std::ranges::generate(tx, [this] { return farTalker.Next(); });
                             }};
    sim::Clock clock{&modem, &far};
    Talker nearTalker{std::mt19937{1}}, farTalker{std::mt19937{2}};
    std::vector<Sample> played = std::vector<Sample>(2 * ROOM_DELAY);
    Meter speaker, earpiece;
};

TEST(Speakerphone, MeasuresTheDelayCancelsBothEchoesAndDoesNotHowl)
{
    Office office;
    office.modem.jack.onPlay = [&](ConstSamples block) { office.earpiece.Add(block); };
    ASSERT_EQ(office.SwitchOn(), "\r\nOK\r\n");
    office.Converse(false, false, 1.5);
    // The input filter and the matched one add their own delay.
    EXPECT_NEAR(office.modem.Last(Status::SPEAKERPHONE, SpeakerphoneEvent::AUDIO_DELAY)->Get(2),
                ROOM_DELAY - LEAST_DELAY + 36, 12);

    // Left alone, the hybrid's echo would be 10 dB below the voice and the room's 6 dB.
    for (int turn = 0; turn < 14; ++turn) {
        const bool nearTalks = turn % 2;
        office.Converse(nearTalks, !nearTalks, 0.8);
        office.Converse(nearTalks, !nearTalks, 2.4);
        const double voice = (nearTalks ? office.earpiece : office.speaker).Db();
        const double echo = (nearTalks ? office.speaker : office.earpiece).Db();
        EXPECT_GT(voice, 60) << turn;
        EXPECT_LT(echo, voice - 20) << turn;
    }

    // By now the gate lets both talk at once, and so would let a howl through.
    office.Converse(true, true, 4);
    // The suppressor favours the far voice, and must let go of the near one when that is alone again.
    EXPECT_GT(office.speaker.Db(), 60);
    office.Converse(true, false, 0.8);
    office.Converse(true, false, 0.8);
    EXPECT_GT(office.earpiece.Db(), 55);
    office.Converse(true, true, 1);
    office.Converse(false, false, 3);
    office.Converse(false, false, 3);
    EXPECT_LT(std::max(office.speaker.Db(), office.earpiece.Db()), 45);
    EXPECT_EQ(office.modem.Seen(Status::SPEAKERPHONE), 2);
}

TEST(Speakerphone, ComesBackAfterAToneAndObeysItsGains)
{
    Office office;
    office.SwitchOn(ROOM_DELAY - LEAST_DELAY);
    office.modem.Send("AT+VTS=5\r");
    office.Converse(false, true, 2);
    EXPECT_GT(office.speaker.Db(), 60);
    office.modem.Send("AT+VGS=0;+VDX=0;+VLS?\r");
    office.Converse(false, true, 0.5);
    office.Converse(false, true, 0.5);
    EXPECT_EQ(office.speaker.Db(), 0);
    EXPECT_EQ(office.modem.Take(), "\r\nOK\r\n\r\n7\r\n\r\nOK\r\n");
}

TEST(Speakerphone, RefusesASetUpThatDoesNotFitAndGivesUpWithoutOne)
{
    for (const auto& [known, least, ring] :
         {std::tuple{0, LEAST_DELAY, 0}, {0, LEAST_DELAY, 193}, {300, 0, RING}, {INT32_MAX, LEAST_DELAY, RING}}) {
        Office office;
        EXPECT_EQ(office.SwitchOn(known, least, ring), "\r\nERROR\r\n");
        EXPECT_FALSE(office.modem.Post(Message::MONITOR_SPEAKERPHONE));
    }

    // The least ring, whose size no frame divides, is centred again and again.
    Office cramped;
    EXPECT_EQ(cramped.SwitchOn(SPK_MAX_DELAY - SPK_MIN_DELAY, SPK_MIN_DELAY, 194), "\r\nOK\r\n");
    cramped.modem.Post(Message::RESTART_SPEAKERPHONE);
    cramped.Converse(true, true, 1.5);
    EXPECT_GT(cramped.modem.Seen(Status::SPEAKERPHONE), 10);

    Office alone;
    alone.modem.Send("ATE0+FCLASS=8;+VSP=1\r");
    alone.clock.Run(4.1);
    EXPECT_TRUE(alone.modem.Heard("ERROR"));
    EXPECT_EQ(alone.modem.Last(Status::HOST_STREAM_WANTED)->Get(1), 0);
}

TEST(Speakerphone, TheCancellerLearnsAnEchoAndKeepsItWhenTheDelayChanges)
{
    constexpr int TAPS = 128, LAG = 40;
    Talker talker{.talking = true};
    std::array<int32_t, TAPS> taps{};
    std::vector<Sample> far(8000);
    std::ranges::generate(far, [&] { return talker.Next(); });
    const auto residue = [&](int first, int lag, int32_t step) {
        std::array<Sample, SPK_LINE_FRAME> near;
        for (int i = 0; i < Count(near); ++i)
            near[i] = Sample(far[first + TAPS - 1 + i - lag] / 2);
        const int before = SpkLevel(near);
        SpkEchoCanceller(taps, ConstSamples{far}.subspan(first), step, near);
        return (SpkLevel(near) - before) / 16;
    };
    EXPECT_EQ(residue(0, LAG, 0), 0);
    for (int first = 0; first < 7000; first += SPK_LINE_FRAME)
        residue(first, LAG, 3071);
    EXPECT_LT(residue(500, LAG, 0), -25);
    SpkSetEchoDelay(taps, 10);
    EXPECT_LT(residue(500, LAG - 10, 0), -25);
    SpkSetEchoDelay(taps, -3840);
    EXPECT_EQ(residue(500, LAG, 0), 0);
}

} // namespace
