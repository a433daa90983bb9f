// The FSK modem's margins: noise, level and our own echo.
#include "base/registers.h"
#include "link/data_link.h"
#include "link/framers/async.h"
#include "signal/dsp/oscillators.h"
#include "signal/framework/start_parameters.h"
#include "signal/fsk/demodulator.h"
#include "signal/fsk/fsk.h"
#include "signal/fsk/modulator.h"
#include "tests/support/tones.h"
#include "tests/support/two_modems.h"

#include <cmath>
#include <numbers>

namespace {

using namespace Modulation;

void Start(sim::CoreHost& host, Role role, ModulationMask mode)
{
    CoreMessage start = StartMessage(Message::START_DATA_CALL, role, mode, {.rateMask = RateRange(75, 1200)});
    ASSERT_TRUE(host.Post(start));
}

struct Leased : TwoModems {
    explicit Leased(const sim::LineSettings& line) : TwoModems(line, {.controller = false})
    {
        exchange.Lease(caller.jack, answerer.jack);
    }

    void OpenLinks()
    {
        clock.Run(0.5);
        caller.Post(Message::START_DATA_LINK, LinkMode::ASYNC, FORMAT_8N1);
        answerer.Post(Message::START_DATA_LINK, LinkMode::ASYNC, FORMAT_8N1);
        clock.Run(0.5);
    }
};

TEST(Fsk, HoldsOnAWeakOrNoisyLine)
{
    const struct {
        ModulationMask mode;
        bool slow;
        double snrDb;
    } cases[] = {{V21, false, 6}, {BELL103, false, 6}, {BELL103, true, 6}, {V23, false, 16}};
    for (const auto& c : cases) {
        for (const sim::LineSettings& line :
             {sim::LineSettings{.snrDb = c.snrDb},
              {.lossDb = 32, .snrDb = 25, .clockOffsetPpm = 200, .shiftHz = 7, .nearEchoDb = 8}}) {
            SCOPED_TRACE(testing::Message() << "row " << &c - cases << " at " << line.snrDb << " dB");
            Leased modems(line);
            for (const auto& [modem, role] :
                 {std::pair{&modems.caller, Role::CALLING}, {&modems.answerer, Role::ANSWERING}}) {
                modem->Post(Message::SET_REGISTER, Reg::MODE_OPTIONS, c.slow ? 0x20 : 0);
                Start(*modem, role, c.mode);
            }
            modems.OpenLinks();
            EXPECT_TRUE(modems.Transfer(300, 42));
            EXPECT_NEAR(modems.clock.Now() - 1, 3000.0 / (c.mode == V23 ? 75 : c.slow ? 110 : 300), 0.4);
        }
    }
}

TEST(Fsk, CarrierComesByMinus43AndGoesByMinus48Dbm)
{
    for (const auto& [role, mode, mark] : {std::tuple{Role::CALLING, V21, 1650.0},
                                           {Role::ANSWERING, V21, 980},
                                           {Role::CALLING, V23, 1300},
                                           {Role::ANSWERING, V23, 390}}) {
        sim::CoreHost host({.controller = false});
        Start(host, role, mode);
        for (const auto& [dbm, arrivals, losses] : {std::tuple{-46.0, 0, 0}, {-43, 1, 0}, {-46, 1, 0}, {-48, 1, 1}}) {
            Play(host, Tones({{mark, dbm}}, 0.6));
            EXPECT_EQ(host.Seen(Status::CARRIER_PRESENT), arrivals) << mark << " Hz at " << dbm;
            EXPECT_EQ(host.Seen(Status::CARRIER_LOST), losses) << mark << " Hz at " << dbm;
        }
    }
}

// V.8's JM may begin while the answer tone is still on: ANSam at 2100 Hz with its 15-Hz modulation of 20 %, 250 Hz
// above the highest tone of channel 2. Here the tone is heard alone for 200 ms and then under the first 100 ms of the
// V.21 signal, ten marks and the octets that follow them.
TEST(Fsk, V21ReadsBesideTheAnswerTone)
{
    static std::string sent;
    static size_t next;
    sent = std::string(2, '\xFF') + RandomBytes(20);
    for (const Role sender : {Role::ANSWERING, Role::CALLING}) {
        for (const double toneDb : {-100.0, 0.0, 6.0}) {
            SCOPED_TRACE(testing::Message()
                         << (sender == Role::ANSWERING ? "channel 2" : "channel 1") << ", tone at " << toneDb << " dB");
            const FskChannel channel = FskChannelOf(Modulation::V21, sender);
            FskModulator modulator{channel};
            FskDemodulator demodulator;
            FskStartDemodulator(demodulator, channel, FskClock::SNAP);
            next = 0;
            const ByteSource source = [](Bytes octet) {
                octet[0] = next < sent.size() ? uint8_t(sent[next]) : 0xFF;
                ++next;
                return 1;
            };
            constexpr int TONE_ALONE = FRAME_RATE_HZ / 5, TONE_END = TONE_ALONE + FRAME_RATE_HZ / 10;
            constexpr int REVERSAL = TONE_ALONE + FRAME_RATE_HZ / 20;
            std::string bits;
            for (int n = 0; next < sent.size() + 2; n += BLOCK_SAMPLES) {
                std::array<Sample, BLOCK_SAMPLES> block{};
                if (n >= TONE_ALONE)
                    FskModulate(modulator, source, block);
                for (int i = 0; i < BLOCK_SAMPLES; ++i) {
                    const double t = double(n + i) / FRAME_RATE_HZ;
                    const double envelope = 1 + 0.2 * std::sin(2 * std::numbers::pi * 15 * t);
                    // The modulator's line level is that of ANSam, 9703 at its peak; both are taken 10 dB down.
                    const double tone =
                        n + i < TONE_END
                            ? 9703 * std::pow(10, toneDb / 20) * envelope *
                                  std::sin(2 * std::numbers::pi * 2100 * t + (n + i >= REVERSAL ? std::numbers::pi : 0))
                            : 0;
                    block[i] = Wrap16(std::lround((block[i] + tone) / std::sqrt(10)));
                }
                const FskReception reception = FskDemodulate(demodulator, block);
                for (int k = 0; k < reception.count; ++k)
                    for (int bit = 0; bit < 8; ++bit)
                        bits += reception.octets[k] >> bit & 1 ? '1' : '0';
            }
            std::string wanted;
            for (const char octet : sent.substr(2))
                for (int bit = 0; bit < 8; ++bit)
                    wanted += octet >> bit & 1 ? '1' : '0';
            EXPECT_NE(bits.find(wanted), std::string::npos) << bits;
        }
    }
}

// V.8 takes its messages without a carrier detector, so the snapping clock has followed the noise before CM starts
// and may stand anywhere in the bit. A line that shifts both tones one way makes every mark run longer and every space
// run shorter; from wherever it stands, the clock must find the middle of the bits and not settle on their edges,
// where each decision takes the mark of the bit beside it.
TEST(Fsk, SnappingClockFindsTheBitsFromAnyPhaseOnAShiftedLine)
{
    const FskChannel channel = FskChannelOf(Modulation::V21, Role::CALLING);
    std::string message = "1111111111";
    for (const uint8_t octet : {0xE0, 0xC1, 0x65, 0x27, 0x0D})
        for (int bit = -1; bit <= 8; ++bit)
            message += bit < 0 ? '0' : bit == 8 || octet >> bit & 1 ? '1' : '0';
    const double bitSamples = double(FRAME_RATE_HZ) / channel.bitsPerSecond;
    constexpr int REPEATS = 5, PHASES = 12;
    for (const double shiftHz : {-20.0, -10.0, 0.0, 10.0, 20.0}) {
        std::vector<Sample> samples;
        double phase = 0;
        for (int n = 0; n < int(REPEATS * message.size() * bitSamples); ++n) {
            const char bit = message[size_t(n / bitSamples) % message.size()];
            phase += 2 * std::numbers::pi * ((bit == '1' ? channel.markHz : channel.spaceHz) + shiftHz) / FRAME_RATE_HZ;
            samples.push_back(Sample(std::lround(3000 * std::sin(phase))));
        }
        for (int clockPhase = 0; clockPhase < PHASES; ++clockPhase) {
            SCOPED_TRACE(testing::Message() << shiftHz << " Hz, clock at " << clockPhase << "/" << PHASES);
            FskDemodulator demodulator;
            FskStartDemodulator(demodulator, channel, FskClock::SNAP);
            demodulator.clock.reacquire = false;
            demodulator.clock.time = demodulator.clock.bitLength * clockPhase / PHASES;
            std::string bits;
            for (size_t n = 0; n + BLOCK_SAMPLES <= samples.size(); n += BLOCK_SAMPLES) {
                const FskReception reception =
                    FskDemodulate(demodulator, ConstSamples{samples.data() + n, BLOCK_SAMPLES});
                for (int k = 0; k < reception.count; ++k)
                    for (int bit = 0; bit < 8; ++bit)
                        bits += reception.octets[k] >> bit & 1 ? '1' : '0';
            }
            EXPECT_NE(bits.find(message + message), std::string::npos) << bits;
        }
    }
}

TEST(Fsk, CallerIdModeSendsToItself)
{
    Leased modems({.snrDb = 20});
    modems.caller.Post(Message::START_CALLER_ID_FSK, 0);
    modems.answerer.Post(Message::START_CALLER_ID_FSK, 1);
    modems.OpenLinks();
    modems.caller.Send(RandomBytes(200));
    modems.clock.Run(2);
    EXPECT_EQ(modems.answerer.Take(), RandomBytes(200));
}

// The receiver replays each block's carrier once the mixer has come round its cycle; what it mixes must stay what
// DspMixDown would, for every channel, through the mixer's settling and after a short block breaks the cycle.
TEST(Fsk, ReplayedCarrierMixesAsTheMixerDoes)
{
    constexpr int BLOCKS = 1500, SHORT_BLOCK = 1000, SHORT_SAMPLES = 24;
    const std::pair<ModulationMask, Role> channels[] = {
        {FSK_CALLER_ID, Role::CALLING}, {V21, Role::CALLING},     {V21, Role::ANSWERING},     {V23, Role::CALLING},
        {V23, Role::ANSWERING},         {BELL103, Role::CALLING}, {BELL103, Role::ANSWERING},
    };
    for (const auto& [mode, sender] : channels) {
        const FskChannel channel = FskChannelOf(mode, sender);
        FskDemodulator demodulator;
        FskStartDemodulator(demodulator, channel, FskClock::TRACK);
        Complex16 mixer{PHASOR_AMPLITUDE, 0};
        uint32_t noise = 1;
        for (int block = 0; block < BLOCKS; ++block) {
            std::array<Sample, BLOCK_SAMPLES> samples;
            for (Sample& sample : samples)
                sample = static_cast<Sample>((noise = noise * 1664525 + 1013904223) >> 16);
            const ConstSamples taken =
                ConstSamples{samples}.first(block == SHORT_BLOCK ? SHORT_SAMPLES : BLOCK_SAMPLES);
            std::array<Complex16, BLOCK_SAMPLES> expected;
            DspMixDown(mixer, channel.mixerStep, taken, Points{expected}.first(taken.size()));
            FskDemodulate(demodulator, taken);
            // The newest samples of the lines, which have slid by the block.
            for (size_t i = 0; i < taken.size(); ++i) {
                const size_t at = FSK_RX_TAPS - taken.size() + i;
                ASSERT_EQ((Complex16{demodulator.lineRe[at], demodulator.lineIm[at]}), expected[i])
                    << channel.markHz << " Hz, block " << block << ", sample " << i;
            }
            ASSERT_EQ(demodulator.mixer, mixer);
        }
    }
}

} // namespace
