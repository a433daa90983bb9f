// What the pumps put on the line in phases 3 and 4, read by a decoder that is written from the recommendation and
// shares nothing with them.
#include "tests/pumps/v34/datapump/shell_order.h"
#include "tests/support/v34_link.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>

namespace {

using Point = std::complex<double>;
using Bits = std::string;
using std::numbers::pi;

constexpr double BAUD = 2400;
constexpr Point J{0, 1};

Point Pp(int i)
{
    const int k = i % 48 / 4;
    return std::polar(1.0, pi * (k * (i % 4) + (k % 3 == 1 ? 4 : 0)) / 6);
}

/// A matched filter, with its timing and gain taken from PP.
class Wiretap {
public:
    Wiretap(const std::vector<Sample>& line, double carrierHz)
    {
        for (size_t n = 0; n < line.size(); ++n)
            baseband.push_back(double(line[n]) * std::polar(1.0, -2 * pi * carrierHz * double(n) / 8000));
        const auto onset = std::ranges::find_if(line, [](Sample x) { return std::abs(x) > 3000; }) - line.begin();
        double best = 0, bestOrigin = 0;
        Point bestGain;
        for (origin = double(onset) - 8; origin < double(onset) + 8; origin += 0.1) {
            Point sum;
            for (int i = 48; i < 144; ++i)
                sum += (*this)[144 + i] * std::conj(Pp(i)) / 96.0;
            if (std::abs(sum) > best)
                best = std::abs(sum), bestOrigin = origin, bestGain = sum;
        }
        origin = bestOrigin;
        gain = bestGain;
    }

    int Symbols() const { return int((double(baseband.size()) - origin) * BAUD / 8000) - 20; }

    /// Symbol 0 is the first of S. The rms is 1.
    Point operator[](int symbol) const
    {
        constexpr double ROLL_OFF = 0.21;
        const double centre = origin + symbol * 8000 / BAUD;
        Point sum;
        for (int n = std::max(int(centre) - 40, 0); n <= int(centre) + 40; ++n) {
            const double t = (n - centre) * BAUD / 8000 + 1e-7, a = 4 * ROLL_OFF * t;
            sum += baseband[n] * (std::sin(pi * t * (1 - ROLL_OFF)) + a * std::cos(pi * t * (1 + ROLL_OFF))) /
                   (pi * t * (1 - a * a));
        }
        return sum / gain;
    }

private:
    std::vector<Point> baseband;
    double origin = 0;
    Point gain = 1;
};

/// One of the first four points of the superconstellation, turned clockwise.
struct Decision {
    int label, turns;
    Point point;
};

Decision Decide(Point z, double unit, int labels)
{
    const Point first[] = {{1, 1}, {-3, 1}, {1, -3}, {-3, -3}};
    Decision best{0, 0, 1e9};
    for (int label = 0; label < labels; ++label)
        for (int turns = 0; turns < 4; ++turns)
            if (const Point p = first[label] * std::pow(-J, turns);
                std::abs(z - p * unit) < std::abs(z - best.point * unit))
                best = {label, turns, p};
    return best;
}

Bits LsbFirst(int value, int width)
{
    Bits bits;
    for (int i = 0; i < width; ++i)
        bits += char('0' + (value >> i & 1));
    return bits;
}

int ValueOf(const Bits& bits, size_t first, int width)
{
    int value = 0;
    for (int i = 0; i < width; ++i)
        value |= (bits[first + i] - '0') << i;
    return value;
}

/// From a register of zeros.
Bits Descramble(const Bits& line, size_t tap)
{
    const auto bit = [&](size_t i, size_t back) { return i >= back ? line[i - back] & 1 : 0; };
    Bits bits;
    for (size_t i = 0; i < line.size(); ++i)
        bits += char('0' + (bit(i, 0) ^ bit(i, tap) ^ bit(i, 23)));
    return bits;
}

class LineSignals : public testing::TestWithParam<Role> {
protected:
    /// Training symbols, differentially coded from `plain` symbols on.
    Bits Read(int first, int end, int bitsPerSymbol, int plain) const
    {
        Bits line;
        for (int i = first, last = 0; i < end; ++i) {
            const Decision d =
                bitsPerSymbol == 2 ? Decide((*tap)[i], std::sqrt(0.5), 1) : Decide((*tap)[i], std::sqrt(0.1), 4);
            line += LsbFirst(((d.turns - (i - first < plain ? 0 : last)) & 3) + 4 * d.label, bitsPerSymbol);
            last = d.turns;
        }
        return Descramble(line, ScramblerTap());
    }

    /// How many symbols of TRN start there; it ends with a batch.
    int TrnLength(int first, int bitsPerSymbol) const
    {
        const Bits bits = Read(first, std::min(first + 6000, tap->Symbols()), bitsPerSymbol, 6000);
        return int(bits.find('0')) / bitsPerSymbol / 16 * 16;
    }

    void ExpectSAndSBar(int first) const
    {
        for (int i = 0; i < 144; ++i) {
            const Point wanted = std::polar(1.0, pi / 4) * (i % 2 ? J : 1) * (i < 128 ? 1.0 : -1.0);
            ASSERT_LT(std::abs((*tap)[first + i] - wanted), 0.25) << i;
        }
    }

    /// B1 at 4800 bit/s: twelve mapping frames of four shell bits, for two rings of one point, and twelve I bits.
    Bits ReadB1(int first) const
    {
        const auto shells = CombinationsInShellOrder(2);
        const double unit = std::sqrt(1 / 3.375);
        Bits line;
        int lastTurns = 0;
        std::array<int, 4> delay{};
        for (int frame = 0; frame < 12; ++frame) {
            std::array<uint8_t, 8> rings;
            Bits iBits;
            for (int j = 0; j < 4; ++j) {
                const Decision a = Decide((*tap)[first + 8 * frame + 2 * j], unit, 2);
                const Decision b = Decide((*tap)[first + 8 * frame + 2 * j + 1], unit, 2);
                rings[2 * j] = uint8_t(a.label), rings[2 * j + 1] = uint8_t(b.label);
                iBits += LsbFirst((b.turns - a.turns) >> 1 & 1, 1) + LsbFirst((a.turns - lastTurns) & 3, 2);
                lastTurns = a.turns;

                // The 16-state encoder of figure 10; B1 ends a superframe, so its first half is inverted.
                EXPECT_EQ((b.turns - a.turns) & 1, delay[0] ^ (frame == 0 && j == 0)) << frame << " " << j;
                const int y1 = ((b.turns - a.turns) >> 1) & 1, y2 = a.turns & 1;
                delay = {delay[1] ^ y1, delay[2] ^ y2, delay[3] ^ delay[0] ^ y2, delay[0]};
            }
            line += LsbFirst(int(std::ranges::find(shells, rings) - shells.begin()), 4) + iBits;
        }
        return Descramble(line, ScramblerTap());
    }

    size_t ScramblerTap() const { return GetParam() == Role::CALLING ? 18 : 5; }

    std::optional<Wiretap> tap;
};

bool CrcHolds(const Bits& mp)
{
    unsigned crc = 0xFFFF;
    for (size_t i = 17; i < 187; ++i)
        if (i % 17 != 0)
            crc = crc >> 1 ^ ((crc ^ mp[i]) & 1 ? 0x8408 : 0);
    return crc == 0;
}

TEST_P(LineSignals, FollowTheRecommendationFromSToB1)
{
    PumpStartParameters parameters = V34_DEFAULTS;
    parameters.v34Options = V34Option::SymbolRate(SYMBOL_RATE_2400);
    parameters.modeOptions &= ~(ModeOption::V34_AUX_CHANNEL | ModeOption::V34_NONLINEAR | ModeOption::V34_PRECODING |
                                ModeOption::PresetHighCarrier(0) / 2);
    parameters.rateMask = RateRange(2400, 4800);
    V34Link link({}, parameters);
    const bool calling = GetParam() == Role::CALLING;
    V34Station& modem = calling ? link.caller : link.answerer;
    std::vector<Sample> line;
    modem.jack.onPlay = [&](ConstSamples block) {
        if (modem.Seen(Status::TRAINING, Training::PHASE3_STARTED))
            line.insert(line.end(), block.begin(), block.end());
    };
    ASSERT_TRUE(link.Connect());
    tap.emplace(line, 1800);

    ExpectSAndSBar(0);
    for (int i = 0; i < 288; ++i)
        ASSERT_LT(std::abs((*tap)[144 + i] - Pp(i)), 0.2) << i;
    const int trn = TrnLength(432, 2);
    EXPECT_GE(trn, 512);

    // J asks for sixteen points. The caller ends it with J'; the answerer falls silent, and opens phase 4 with S.
    const Bits j = Read(432, tap->Symbols(), 2, trn);
    size_t end = 2 * trn;
    while (j.compare(end, 16, "0000110110010001") == 0)
        end += 16;
    EXPECT_GE(end, 2 * trn + 64u);
    int phase4 = 432 + int(end) / 2;
    if (calling) {
        EXPECT_EQ(j.substr(end, 16), "1111100110010001");
        phase4 += 8;
    } else {
        for (phase4 += 32; std::abs((*tap)[phase4]) < 0.5;)
            ++phase4;
        ExpectSAndSBar(phase4);
        phase4 += 144;
    }
    const int secondTrn = TrnLength(phase4, 4);
    EXPECT_GE(secondTrn, 512);

    const Bits bits = Read(phase4, tap->Symbols(), 4, secondTrn);
    const Bits sync = Bits(17, '1') + '0';
    size_t at = bits.find('0' + sync, 4 * secondTrn) + 1;
    Bits acknowledged;
    for (; bits.compare(at, 18, sync) == 0; at += 188) {
        const Bits mp = bits.substr(at, 188);
        ASSERT_TRUE(CrcHolds(mp));
        EXPECT_EQ(ValueOf(mp, 18, 1), 1);
        EXPECT_EQ(ValueOf(mp, 20, 4), 2);
        EXPECT_EQ(ValueOf(mp, 24, 4), 2);
        EXPECT_EQ(ValueOf(mp, 35, 16), 0x8003);
        acknowledged += mp[33];
    }
    EXPECT_TRUE(acknowledged.starts_with('0') && acknowledged.ends_with('1') && std::ranges::is_sorted(acknowledged));
    ASSERT_EQ(bits.substr(at, 20), Bits(20, '1'));
    EXPECT_EQ(ReadB1(phase4 + int(at + 20) / 4), Bits(192, '1'));
}

INSTANTIATE_TEST_SUITE_P(Roles, LineSignals, testing::Values(Role::CALLING, Role::ANSWERING));

} // namespace
