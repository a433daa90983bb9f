// The samples that phase 2 sends, read against the recommendation by a decoder that shares nothing with the modem's.
#include "phase2_call.h"

#include <complex>
#include <numbers>

namespace {

using Signal = std::vector<Sample>;
constexpr double TONE_A = 2400, TONE_B = 1200, BAUD = 600;

/// The complex amplitude of a frequency in a Hann window about a moment; times in seconds.
std::complex<double> Amplitude(const Signal& x, double hertz, double centre, double width)
{
    using std::numbers::pi;
    std::complex<double> sum;
    const int last = std::min(int((centre + width / 2) * 8000), Count(x) - 1);
    for (int n = std::max(int((centre - width / 2) * 8000) + 1, 0); n <= last; ++n) {
        const double t = n / 8000.0;
        sum += x[n] * (1 + std::cos(2 * pi * (t - centre) / width)) * std::polar(1.0, -2 * pi * hertz * t);
    }
    return sum * 2.0 / (width * 8000);
}

/// The first frame of `length` bits after a moment, numbered as the recommendation does, whose CRC divides out.
std::string FindInfo(const Signal& x, double carrier, size_t length, double from = 0)
{
    for (int eighth = 0; eighth < 8; ++eighth) {
        std::string bits;
        std::complex<double> previous;
        for (double t = from + eighth / (8 * BAUD); t * 8000 < double(x.size()); t += 1 / BAUD) {
            const auto symbol = Amplitude(x, carrier, t, 2 / BAUD);
            bits += (symbol * std::conj(previous)).real() < 0 ? '1' : '0';
            previous = symbol;
        }
        for (size_t at = 0; (at = bits.find("111101110010", at)) != bits.npos && at + length <= bits.size(); ++at) {
            // The shift register of figure 14.
            std::array<int, 16> cells;
            cells.fill(1);
            for (const char bit : bits.substr(at + 12, length - 16)) {
                const int feedback = cells[0] ^ (bit - '0');
                std::ranges::rotate(cells, cells.begin() + 1);
                cells[15] = feedback;
                cells[10] ^= feedback;
                cells[3] ^= feedback;
            }
            if (cells == decltype(cells){} && bits.substr(at + length - 4, 4) == "1111")
                return bits.substr(at, length);
        }
    }
    return {};
}

int Field(const std::string& frame, int first, int last)
{
    int value = 0;
    for (int bit = last; bit >= first; --bit)
        value = 2 * value + (frame.at(bit) == '1');
    return value;
}

/// The moments at which a tone that has been steady for 20 ms turns over.
std::vector<double> Reversals(const Signal& x, double carrier)
{
    std::vector<double> moments;
    for (double t = 0.03; t * 8000 < double(x.size()); t += 1 / 8000.0) {
        const auto before = Amplitude(x, carrier, t - 0.014, 0.02);
        if (std::abs(before) > 10000 && (Amplitude(x, carrier, t, 2 / BAUD) / before).real() < 0 &&
            (Amplitude(x, carrier, t + 0.005, 0.007) / before).real() < -0.8) {
            moments.push_back(t);
            t += 0.01;
        }
    }
    return moments;
}

double Db(double ratio)
{
    return 20 * std::log10(ratio);
}

} // namespace

TEST(Phase2Line, InfoFramesCarryTheFieldsOfTheRecommendation)
{
    Phase2Call call({.snrDb = 20.5, .delayMs = 12, .shiftHz = -3});
    call.caller.parameters.v34Options &= ~V34Option::SymbolRate(SYMBOL_RATE_2743);
    call.answerer.parameters.modeOptions &= ~ModeOption::Carrier(SYMBOL_RATE_3200, false);
    call.answerer.jack.SetSnr(40);
    call.Start();
    ASSERT_TRUE(call.Finishes());

    EXPECT_EQ(FindInfo(call.caller.sent, TONE_B, 49).substr(12, 17), "01111111100001000");
    EXPECT_EQ(FindInfo(call.answerer.sent, TONE_A, 49).substr(12, 17), "11111011100001000");

    const std::string info1c = FindInfo(call.caller.sent, TONE_B, 109, 1.5);
    EXPECT_EQ(Field(info1c, 12, 24), 0) << "no power reduction and no MD";
    EXPECT_EQ(Field(info1c, 39, 42), 0) << "2743 baud is not on offer";
    EXPECT_EQ(Field(info1c, 61, 61), 1) << "the answerer has only the high carrier at 3200 baud";
    EXPECT_EQ(Field(info1c, 75, 78), 8) << "19200 bit/s at 3429 baud";
    EXPECT_NEAR((Field(info1c, 79, 88) - 1024) * 0.02, -3, 0.15);

    const std::string info1a = FindInfo(call.answerer.sent, TONE_A, 70, 1.5);
    EXPECT_EQ(Field(info1a, 30, 33), 14);
    EXPECT_EQ(Field(info1a, 34, 36), 5);
    EXPECT_EQ(Field(info1a, 37, 39), 5);
    EXPECT_NEAR((Field(info1a, 40, 49) - 1024) * 0.02, -3, 0.05);
}

TEST(Phase2Line, APcmCallNamesTheUpstreamRateFirst)
{
    Phase2Call call;
    call.caller.parameters.callFunction &= ~CallFunction::UPSTREAM_3429;
    call.Start(V90_MODEM, V90_MODEM);
    ASSERT_TRUE(call.Finishes(Modulation::V90));

    const std::string info0d = FindInfo(call.caller.sent, TONE_B, 62);
    EXPECT_EQ(Field(info0d, 29, 32), 6) << "-12 dBm0";
    EXPECT_EQ(Field(info0d, 39, 40), 0) << "mu-law, no 3429 baud";
    const std::string info1a = FindInfo(call.answerer.sent, TONE_A, 70, 1.5);
    EXPECT_EQ(Field(info1a, 25, 31), 78);
    EXPECT_EQ(Field(info1a, 34, 36), 4);
    EXPECT_EQ(Field(info1a, 37, 39), 6);
}

TEST(Phase2Line, ReversalsAreAnsweredIn40MsAndFollowedByTheProbingSignal)
{
    Phase2Call call({.delayMs = 20, .lowEdgeHz = 0, .highEdgeHz = 0});
    call.Start();
    ASSERT_TRUE(call.Finishes());
    const auto a = Reversals(call.answerer.sent, TONE_A);
    const auto b = Reversals(call.caller.sent, TONE_B);
    ASSERT_GE(a.size(), 3u);
    ASSERT_GE(b.size(), 2u);

    // The time counts at the line terminals, so the codecs' latency is part of it.
    const double oneWay = 0.020;
    EXPECT_NEAR(b[0] - a[0] - oneWay, 0.040, 0.001);
    EXPECT_NEAR(a[1] - b[0] - oneWay, 0.040, 0.001);
    EXPECT_NEAR(b[1] - a[2] - oneWay, 0.040, 0.001);

    // Table 17: every multiple of 150 Hz to 3750 Hz; '.' is left out and '-' is inverted.
    const std::string tones = "+-+++.+.++-.++-.+-+----++";
    for (const auto& [x, reversal] : {std::pair{call.answerer.sent, a[1]}, {call.caller.sent, b[1]}}) {
        const double l1 = reversal + 0.010, l2 = l1 + 0.160;
        const auto tone = [&](int k, double t) { return Amplitude(x, 150 * k, t, 0.04); };
        const auto fundamental = tone(1, l2 + 0.1);
        for (int k = 1; k <= 25; ++k) {
            const auto relative = tone(k, l2 + 0.1) / std::polar(std::abs(fundamental), k * std::arg(fundamental));
            const double expected = tones[k - 1] == '.' ? 0 : tones[k - 1] == '+' ? 1 : -1;
            EXPECT_LT(std::abs(relative - expected), 0.06) << 150 * k << " Hz";
        }
        for (const double t : {l1 + 0.021, l2 - 0.021})
            EXPECT_NEAR(Db(std::abs(tone(10, t) / tone(10, l2 + 0.021))), 6, 0.1);
    }
}
