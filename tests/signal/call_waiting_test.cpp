// The call-waiting detector at the edges of what it must hear: the tones' levels against the background, their
// frequencies, their durations and the balance of the CAS pair, each against a plain model of the bank that steps
// one filter through one sample at a time.
#include "base/registers.h"
#include "signal/framework/start_parameters.h"
#include "signal/tones/call_waiting.h"
#include "tests/support/tones.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr uint32_t BRIEF_COUNTRY_TONE = Bit(1), BRIEF_440_TONE = Bit(8), BRIEF_400_TONE = Bit(9);

enum class Detection { NOTHING, TONE, CAS };

/// The bank after a block: what it reported, every filter's state and the two background averages.
struct BankState {
    Detection detection;
    std::array<int32_t, BANK_FILTERS> s1, s2, halvings;
    std::array<int32_t, 2> averages, exponents;

    bool operator==(const BankState&) const = default;
};

/// The bank as the plain arithmetic states it: seven filters, each stepped on its own through every sample, with
/// the coefficients written out for 8000 Hz.
class PlainBank {
public:
    PlainBank(uint32_t options, bool pcm) : sensitive(pcm && (options & (BRIEF_COUNTRY_TONE | BRIEF_400_TONE)))
    {
        struct Country {
            uint32_t option;
            int tone, guard, guardWindow;
        };
        constexpr Country COUNTRIES[] = {{Bit(2), 15501, 13255, 16},  {Bit(10), 15233, 12290, 48},
                                         {Bit(11), 15021, 12290, 48}, {Bit(12), 13094, 8340, 48},
                                         {Bit(13), 8561, 3574, 48},   {Bit(3), 7438, 13255, 16},
                                         {0, 15480, 13255, 16}};
        const Country& country =
            *std::ranges::find_if(COUNTRIES, [&](const Country& row) { return !row.option || (options & row.option); });
        const auto window = [&](uint32_t option, int brief) { return options & option ? brief : 6; };
        filters[0] = {15582, window(BRIEF_400_TONE, 3)};
        filters[1] = {country.tone, window(BRIEF_COUNTRY_TONE, 1)};
        filters[2] = {15415, window(BRIEF_440_TONE, 4)};
        filters[3] = {-1670, 4};
        filters[4] = {-9102, 4};
        filters[5] = {country.guard, 1};
        filters[6] = {-5550, 1};
        guardWindow = country.guardWindow;
    }

    Detection Hear(ConstSamples block)
    {
        for (int g = 0; g < 2; ++g) {
            const int length = g == 0 ? guardWindow : BLOCK_SAMPLES;
            for (size_t at = 0; at + length <= block.size(); at += length) {
                Filter& guard = filters[5 + g];
                for (const Sample x : block.subspan(at, length))
                    guard.Step(x);
                const int64_t power = guard.End();
                int64_t average = (backgrounds[g] << exponents[g]) >> guard.exponent;
                average = std::max<int64_t>(average + ((power - average) >> 3), 1);
                backgrounds[g] = average;
                exponents[g] = guard.exponent;
            }
        }
        for (int f = 0; f < 5; ++f)
            for (const Sample x : block)
                filters[f].Step(x);

        const int64_t g = backgrounds[0] << exponents[0], b = backgrounds[1] << exponents[1];
        const int64_t tone = std::max<int64_t>((g * (sensitive ? 6 : 12)) >> 4, 10);
        const int64_t pair = std::max<int64_t>(b >> 2, 10);

        bool single = false;
        for (int f = 0; f < 3; ++f) {
            Filter& filter = filters[f];
            if (++filter.blocks == filter.window) {
                const int64_t power = filter.End();
                filter.hits = power > filter.Threshold(tone) ? filter.hits + 1 : 0;
            }
            single |= filter.hits >= 4;
        }
        Filter &low = filters[3], &high = filters[4];
        ++high.blocks;
        if (++low.blocks == low.window) {
            const int64_t lowPower = low.End(), highPower = high.End();
            const int64_t lowLevel = lowPower << low.exponent, highLevel = highPower << high.exponent;
            const bool hit = lowPower > low.Threshold(pair) && highPower > high.Threshold(pair) &&
                             highLevel < 6 * lowLevel && lowLevel < 3 * highLevel;
            casHits = hit ? casHits + 1 : 0;
        }
        return casHits >= 2 ? Detection::CAS : single ? Detection::TONE : Detection::NOTHING;
    }

    BankState After(ConstSamples block)
    {
        BankState state{Hear(block)};
        for (size_t f = 0; f < filters.size(); ++f) {
            state.s1[f] = int32_t(filters[f].s1);
            state.s2[f] = int32_t(filters[f].s2);
            state.halvings[f] = filters[f].halvings;
        }
        state.averages = {int32_t(backgrounds[0]), int32_t(backgrounds[1])};
        state.exponents = exponents;
        return state;
    }

private:
    struct Filter {
        int coefficient = 0;
        int window = 1;
        int64_t s1 = 0, s2 = 0;
        int halvings = 0, exponent = 0, blocks = 0, hits = 0;

        int64_t Resonance(int64_t state) const { return (2 * coefficient * state + 8192) >> 14; }

        void Step(Sample x)
        {
            int64_t s = (x >> halvings) + Resonance(s1) - s2;
            while (std::abs(s) > 26753) {
                ++halvings;
                s >>= 1;
                s1 >>= 1;
            }
            s2 = s1;
            s1 = s;
        }

        int64_t End()
        {
            const int64_t power = (s1 * (s1 - Resonance(s2)) + s2 * s2 + 0x4000) >> 15;
            exponent = 2 * halvings;
            s1 = s2 = halvings = blocks = 0;
            return power;
        }

        int64_t Threshold(int64_t reference) const
        {
            return std::max<int64_t>((48 * window * reference) >> exponent, 1);
        }
    };

    bool sensitive;
    std::array<Filter, 7> filters;
    int guardWindow = 16;
    std::array<int64_t, 2> backgrounds{1000, 1000};
    std::array<int, 2> exponents{};
    int casHits = 0;
};

/// A line signal: tones over a band of noise, each sample clipped to 16 bits.
struct Signal {
    std::vector<Sine> tones;
    double noiseDbm = -45;
    double seconds = 0.6;
    uint32_t seed = 1;

    std::vector<Sample> Samples() const
    {
        std::vector<double> sum(size_t(seconds * CODEC_RATE_HZ));
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0, sim::RMS_AT_0_DBM * std::pow(10, noiseDbm / 20));
        for (double& sample : sum)
            sample = noise(random);
        for (const auto [hertz, dbm] : tones) {
            const double peak = std::numbers::sqrt2 * sim::RMS_AT_0_DBM * std::pow(10, dbm / 20);
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += peak * std::sin(2 * std::numbers::pi * hertz * double(i) / CODEC_RATE_HZ + hertz);
        }
        std::vector<Sample> samples;
        for (const double sample : sum)
            samples.push_back(Sample(std::clamp(std::lround(sample), -32768L, 32767L)));
        return samples;
    }
};

struct Detector : sim::CoreHost {
    explicit Detector(uint32_t options) : CoreHost({.controller = false})
    {
        Post(Message::SET_REGISTER, Reg::LINE_OPTIONS, options);
        CoreMessage start = StartMessage(Message::START_DATA_CALL, Role::ANSWERING, Modulation::V25, {});
        Post(start);
        Arm();
    }

    void Arm() { Post(Message::WATCH_CALL_WAITING, 1); }

    /// What the detector reports for each whole block.
    std::vector<Detection> Hear(const std::vector<Sample>& signal, ModulationMask pump = Modulation::V34)
    {
        const Scope scope(*this);
        std::vector<Detection> heard;
        for (size_t at = 0; at + BLOCK_SAMPLES <= signal.size(); at += BLOCK_SAMPLES) {
            statuses.clear();
            ToneDetectCallWaiting(ConstSamples{signal}.subspan(at, BLOCK_SAMPLES), pump);
            heard.push_back(Seen(Status::CAS_TONE)            ? Detection::CAS
                            : Seen(Status::CALL_WAITING_TONE) ? Detection::TONE
                                                              : Detection::NOTHING);
        }
        return heard;
    }
};

/// Both banks block by block, the detector's as its record stands after each block.
void ExpectAlike(Detector& detector, PlainBank& plain, const std::vector<Sample>& signal, ModulationMask pump,
                 std::vector<Detection>& heard)
{
    const sim::CoreHost::Scope scope(detector);
    for (size_t at = 0; at + BLOCK_SAMPLES <= signal.size(); at += BLOCK_SAMPLES) {
        const ConstSamples block = ConstSamples{signal}.subspan(at, BLOCK_SAMPLES);
        detector.statuses.clear();
        ToneDetectCallWaiting(block, pump);
        const CallWaitingState& bank = CallWaiting();
        BankState state{detector.Seen(Status::CAS_TONE)            ? Detection::CAS
                        : detector.Seen(Status::CALL_WAITING_TONE) ? Detection::TONE
                                                                   : Detection::NOTHING};
        std::copy_n(bank.states.s1.begin(), BANK_FILTERS, state.s1.begin());
        std::copy_n(bank.states.s2.begin(), BANK_FILTERS, state.s2.begin());
        std::copy_n(bank.states.halvings.begin(), BANK_FILTERS, state.halvings.begin());
        state.averages = {bank.toneGuard.average, bank.casGuard.average};
        state.exponents = {bank.toneGuard.exponent, bank.casGuard.exponent};
        ASSERT_EQ(state, plain.After(block)) << "block " << at / BLOCK_SAMPLES;
        heard.push_back(state.detection);
    }
}

/// The blocks from the first in which `what` is heard, or -1.
int FirstBlock(const std::vector<Detection>& heard, Detection what)
{
    const auto found = std::ranges::find(heard, what);
    return found == heard.end() ? -1 : int(found - heard.begin());
}

constexpr uint32_t COUNTRY_OPTIONS[] = {
    0, Bit(2), Bit(10), Bit(11), Bit(12), Bit(13), Bit(3), Bit(1), Bit(8), Bit(9), Bit(1) | Bit(9) | Bit(12)};

// Each sweep crosses an edge, so that some of its steps are heard and some are not; the detector must hear
// every block of it as the plain bank does, with the same states and averages, after a stretch of the background
// alone to settle the averages.
TEST(CallWaiting, StepsEveryBlockAsThePlainBankAtTheEdges)
{
    struct Sweep {
        const char* name;
        std::vector<Sine> tones;
        std::vector<Sine> steps; ///< of each tone's frequency and level
        double noiseDbm;

        std::vector<Sine> At(int step) const
        {
            std::vector<Sine> at = tones;
            for (size_t i = 0; i < at.size(); ++i)
                at[i] = {tones[i].hertz + step * steps[i].hertz, tones[i].dbm + step * steps[i].dbm};
            return at;
        }
    };
    const Sweep sweeps[] = {
        {"440 Hz level", {{440, -64}}, {{0, 1}}, -45},
        {"400 Hz level", {{400, -64}}, {{0, 1}}, -45},
        {"440 Hz over loud noise", {{440, -30}}, {{0, 1}}, -10},
        {"440 Hz offset", {{440, -40}}, {{4, 0}}, -45},
        {"country tone offset", {{425, -40}}, {{5, 0}}, -45},
        {"CAS level", {{2130, -66}, {2750, -66}}, {{0, 1}, {0, 1}}, -45},
        {"CAS 2750 over 2130", {{2130, -40}, {2750, -36}}, {{0, 0}, {0, 0.5}}, -50},
        {"CAS 2130 over 2750", {{2130, -38}, {2750, -40}}, {{0, 0.5}, {0, 0}}, -50},
        {"CAS offset", {{2130, -35}, {2750, -35}}, {{6, 0}, {0, 0}}, -45},
    };
    for (const Sweep& sweep : sweeps) {
        int heardSteps = 0, unheardSteps = 0;
        for (const uint32_t options : COUNTRY_OPTIONS)
            for (int step = 0; step < 16; ++step)
                for (const ModulationMask pump : {Modulation::V34, Modulation::V90}) {
                    Detector detector(options);
                    PlainBank plain(options, pump == Modulation::V90);
                    std::vector<Detection> heard;
                    const auto background = Signal{{}, sweep.noiseDbm, 1.2, uint32_t(step + 1)}.Samples();
                    const auto tone = Signal{sweep.At(step), sweep.noiseDbm, 0.5, uint32_t(step + 100)}.Samples();
                    for (const auto* part : {&background, &tone}) {
                        heard.clear();
                        ASSERT_NO_FATAL_FAILURE(ExpectAlike(detector, plain, *part, pump, heard))
                            << sweep.name << " " << step << " " << options;
                    }
                    ++(std::ranges::count(heard, Detection::NOTHING) == Count(heard) ? unheardSteps : heardSteps);
                }
        EXPECT_GT(heardSteps, 20) << sweep.name;
        EXPECT_GT(unheardSteps, 20) << sweep.name;
    }
}

// A tone that starts on a window's edge is heard at the end of its fourth window, and then in every block.
TEST(CallWaiting, HearsTheToneAfterFourWindows)
{
    struct Row {
        uint32_t options;
        double hertz;
        int firstBlock;
    };
    for (const Row row : {Row{BRIEF_440_TONE, 440, 15}, Row{0, 440, 23}, Row{BRIEF_COUNTRY_TONE, 425, 3},
                          Row{0, 425, 23}, Row{BRIEF_400_TONE, 400, 11}, Row{Bit(10), 480, 23}}) {
        Detector detector(row.options);
        detector.Hear(Signal{{}, -45, 1.44}.Samples()); // 240 blocks: a whole number of every window
        const auto heard = detector.Hear(Signal{{{row.hertz, -30}}, -45, 0.3}.Samples());
        EXPECT_EQ(FirstBlock(heard, Detection::TONE), row.firstBlock) << row.hertz << " " << row.options;
        EXPECT_EQ(std::ranges::count(heard, Detection::TONE), Count(heard) - row.firstBlock) << row.hertz;
    }
}

TEST(CallWaiting, HearsTheCasPairInItsSecondWindowOnlyWhileBalanced)
{
    struct Row {
        double highOverLowDb;
        bool heard;
    };
    // Powers below 6 times and above a third of the other: within 7.8 dB up and 4.8 dB down.
    for (const Row row : {Row{0, true}, Row{7, true}, Row{8.5, false}, Row{-4, true}, Row{-5.5, false}}) {
        Detector detector(0);
        detector.Hear(Signal{{}, -50, 1.44}.Samples());
        const auto heard = detector.Hear(Signal{{{2130, -35}, {2750, -35 + row.highOverLowDb}}, -50, 0.3}.Samples());
        EXPECT_EQ(FirstBlock(heard, Detection::CAS), row.heard ? 7 : -1) << row.highOverLowDb;
    }
}

// Neither the answer tones, nor one tone of the pair, nor a tone between the single tones' bands is taken for one.
TEST(CallWaiting, HearsNoOtherTone)
{
    for (const double hertz : {2100.0, 2130.0, 2750.0, 1000.0, 1300.0, 350.0, 600.0}) {
        Detector detector(0);
        detector.Hear(Signal{{}, -45, 1.2}.Samples());
        const auto heard = detector.Hear(Signal{{{hertz, -20}}, -45, 1}.Samples());
        EXPECT_EQ(std::ranges::count(heard, Detection::NOTHING), Count(heard)) << hertz;
    }
}

TEST(CallWaiting, ArmingAgainKeepsTheFilters)
{
    Detector detector(BRIEF_440_TONE);
    detector.Hear(Signal{{}, -45, 1.44}.Samples());
    const auto tone = Signal{{{440, -30}}, -45, 0.3}.Samples();
    const size_t split = 10 * BLOCK_SAMPLES;
    detector.Hear({tone.begin(), tone.begin() + split});
    detector.Arm();
    EXPECT_EQ(FirstBlock(detector.Hear({tone.begin() + split, tone.end()}), Detection::TONE), 5);

    detector.Post(Message::WATCH_CALL_WAITING, 0);
    EXPECT_EQ(FirstBlock(detector.Hear(tone), Detection::TONE), -1);
}

// The bank's spare lane must hear nothing: a state growing there would be halved again and again, and the bank
// would leave its fast steps for good.
TEST(CallWaiting, TheSpareLaneStaysSilent)
{
    Detector detector(0);
    detector.Hear(Signal{{{2000, -10}}, -30, 2}.Samples());
    const Detector::Scope scope(detector);
    const GoertzelStates& states = CallWaiting().states;
    EXPECT_EQ(states.s1[BANK_FILTERS], 0);
    EXPECT_EQ(states.s2[BANK_FILTERS], 0);
    EXPECT_EQ(states.halvings[BANK_FILTERS], 0);
}

} // namespace
