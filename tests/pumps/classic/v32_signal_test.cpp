// What the V.32 pump puts on the line, read by a demodulator written from the Recommendation that shares no code with
// it.
#include "tests/support/pump_end.h"

#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <numeric>
#include <utility>

namespace {

using Point = std::complex<double>;
using Signal = std::vector<double>;

constexpr double PI = std::numbers::pi;
constexpr double SYMBOL = 8000.0 / 2400;
constexpr Point A{-3, -1}, B{1, -3}, C{3, 1}, D{-1, 3}, QUARTER_TURN{0, 1};

/// The signal around a frequency, at any instant, through a windowed sinc.
Point Baseband(const Signal& x, double hertz, double cutoffHz, int reach, double time)
{
    Point sum;
    for (int n = std::max(int(time) - reach + 1, 0); n <= std::min(int(time) + reach, Count(x) - 1); ++n) {
        const double t = n - time, angle = 2 * PI * cutoffHz * t / 8000;
        sum += x[n] * (angle == 0 ? 1 : std::sin(angle) / angle) * (1 + std::cos(PI * t / reach)) *
               std::polar(1.0, -2 * PI * hertz * n / 8000);
    }
    return sum;
}

/// When a tone reverses its phase in the first second, in samples.
std::vector<int> Reversals(const Signal& x, double hertz)
{
    const auto tone = [&](int time) { return Baseband(x, hertz, 0, 20, time); };
    std::vector<int> times;
    for (int time = 100; time < 8000; ++time) {
        const Point before = tone(time - 40);
        const bool opposed = std::abs(before) > 2000 && std::abs(before + tone(time + 40)) < 0.2 * std::abs(before);
        if (opposed && (tone(time) / before).real() < 0 && (times.empty() || time > times.back() + 80))
            times.push_back(time);
    }
    return times;
}

/// The calling modem's polynomial, 1 + x^-18 + x^-23.
struct Gpc {
    uint32_t line = 0;

    int Taps() const { return (line >> 17 ^ line >> 22) & 1; }
    int Scramble(int bit) { return (line = line << 1 | (bit ^ Taps())) & 1; }
    int Descramble(int bit)
    {
        const int data = bit ^ Taps();
        line = line << 1 | bit;
        return data;
    }
};

/// V.32 5.2.3.
std::vector<Point> Trn(int symbols)
{
    Gpc scrambler;
    std::vector<Point> points;
    for (int i = 0; i < symbols; ++i) {
        const int first = scrambler.Scramble(1), second = scrambler.Scramble(1);
        points.push_back(i < 256 ? (first ? C : A) : first ? (second ? C : D) : (second ? B : A));
    }
    return points;
}

/// The nearest of the 16 points to each symbol from 256 + 16 before TRN on.
std::vector<Point> Demodulate(const Signal& x)
{
    constexpr int TAPS = 31, LEAD = 272;
    const std::vector<Point> trn = Trn(1280);
    std::vector<Point> halves;
    for (double time = 0; time < Count(x); time += SYMBOL / 2)
        halves.push_back(Baseband(x, 1800, 1500, 24, time));

    int start = 0;
    double best = 0;
    for (int place = 2 * LEAD + TAPS; place + 2 * Count(trn) + TAPS < Count(halves); ++place) {
        Point sum;
        for (int i = 0; i < 128; ++i)
            sum += halves[place + 2 * i] * std::conj(trn[i]);
        if (std::abs(sum) > best)
            std::tie(best, start) = std::pair{std::abs(sum), place};
    }

    std::array<Point, TAPS> taps{};
    const auto window = [&](int symbol) { return &halves[start + 2 * symbol - TAPS / 2]; };
    const auto equalised = [&](int symbol) {
        return std::inner_product(taps.begin(), taps.end(), window(symbol), Point{});
    };
    for (int i = 0; i < Count(trn); ++i) {
        double energy = 0;
        for (int k = 0; k < TAPS; ++k)
            energy += std::norm(window(i)[k]);
        const Point step = (trn[i] - equalised(i)) * 0.3 / energy;
        for (int k = 0; k < TAPS; ++k)
            taps[k] += step * std::conj(window(i)[k]);
    }

    const auto level = [](double value) { return std::clamp(2 * std::floor(value / 2) + 1, -3.0, 3.0); };
    std::vector<Point> points;
    for (int i = -LEAD; start + 2 * i + TAPS < Count(halves); ++i)
        points.emplace_back(level(equalised(i).real()), level(equalised(i).imag()));
    return points;
}

/// Tables 1 and 3 of V.32.
struct Decoder {
    std::string Decode(Point point, int bitCount)
    {
        int quadrant = 0;
        for (; point.real() < 0 || point.imag() < 0; ++quadrant)
            point /= QUARTER_TURN;
        std::string bits = std::array{"01", "00", "10", "11"}[(quadrant - std::exchange(last, quadrant)) & 3];
        bits += {point.imag() > 2 ? '1' : '0', point.real() > 2 ? '1' : '0'};
        bits.resize(bitCount);
        for (char& bit : bits)
            bit = char('0' + descrambler.Descramble(bit - '0'));
        return bits;
    }

    int last = 0;
    Gpc descrambler;
};

/// An uncoded call, with what each end sent and heard on one time scale.
struct Recording : PumpPair {
    static PumpStartParameters Uncoded()
    {
        PumpStartParameters parameters = UsualParameters(RateRange(4800, 14400));
        parameters.modeOptions &= ~ModeOption::V32BIS;
        return parameters;
    }

    struct Tracks {
        Signal heard, sent = Signal(sim::LEAD_BLOCKS * BLOCK_SAMPLES);
    };

    Recording() : PumpPair(Modulation::V32, Uncoded(), {.delayMs = 10, .nearEchoDb = 40})
    {
        const auto recorded = [](PumpEnd& end, Tracks& tracks) {
            return [&](Samples rx, Samples tx) {
                tracks.heard.insert(tracks.heard.end(), rx.begin(), rx.end());
                end(rx, tx);
                tracks.sent.insert(tracks.sent.end(), tx.begin(), tx.end());
            };
        };
        first = recorded(caller, atCaller);
        second = recorded(answerer, atAnswerer);
    }

    Tracks atCaller, atAnswerer;
};

TEST(V32Signal, EachReversalIsAnsweredAfter64Symbols)
{
    Recording call;
    call.clock.Run(1.1);
    const auto turnRound = [](int heard, int sent) { return (sent - heard + sim::CODEC_LATENCY_SAMPLES) / SYMBOL; };
    EXPECT_NEAR(turnRound(Reversals(call.atCaller.heard, 600).at(0), Reversals(call.atCaller.sent, 1800).at(0)), 64, 2);
    EXPECT_NEAR(turnRound(Reversals(call.atAnswerer.heard, 1800).at(0), Reversals(call.atAnswerer.sent, 600).at(1)), 64,
                2);
}

TEST(V32Signal, TheCallerSendsSTrnREAndData)
{
    Recording call;
    ASSERT_TRUE(call.Connect());
    call.clock.Run(1);
    EXPECT_EQ(call.caller.Errors(call.answerer, V32_OPENING_BITS), 0u);
    const std::vector<Point> points = Demodulate(call.atCaller.sent);

    // S alternates between two points a quarter turn apart, and S-bar is its negative.
    EXPECT_EQ(points[17], points[16] * QUARTER_TURN);
    for (int i = 16; i < 272; ++i)
        ASSERT_EQ(points[i], points[16 + i % 2] * (i < 256 ? 1.0 : -1.0)) << i;

    const std::vector<Point> trn = Trn(8192);
    auto next = std::mismatch(trn.begin(), trn.end(), points.begin() + 272).second;
    EXPECT_GE(next - points.begin() - 272, 1280);
    EXPECT_LT(next - points.begin() - 272, 8192);

    // Table 6/V.32: both rates, no trellis code; then E with 9600 bit/s alone.
    const std::string r = "0000111100010001", e = "1111001100010001";
    Decoder decoder;
    std::string bits;
    while (!bits.ends_with(r + r + e) && next != points.end())
        bits += decoder.Decode(*next++, 2);
    ASSERT_NE(next, points.end());

    for (bits.clear(); next != points.end();)
        bits += decoder.Decode(*next++, 4);
    const size_t ones = bits.find(call.caller.sent.substr(0, 8000));
    ASSERT_NE(ones, std::string::npos);
    EXPECT_GE(ones, 128u * 4);
    EXPECT_EQ(bits.substr(0, ones), std::string(ones, '1'));
}

} // namespace
