#include "sim/line/signalling.h"

#include "sim/line/path.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <utility>

namespace sim {
namespace {

using std::numbers::pi;

double Peak(double dbm)
{
    return std::numbers::sqrt2 * RMS_AT_0_DBM * FromDb(dbm);
}

/// The mean power of the window's component at `hz`.
double PowerAt(std::span<const float> window, double hz)
{
    const auto step = std::polar(1.0, 2 * pi * hz / CODEC_RATE_HZ);
    std::complex<double> sum;
    for (float x : window)
        sum = sum * step + double(x);
    return 2 * std::norm(sum / double(window.size()));
}

} // namespace

double ToneAt(std::initializer_list<double> frequenciesHz, double dbm, double seconds)
{
    double sum = 0;
    for (double hz : frequenciesHz)
        sum += std::sin(2 * pi * hz * seconds);
    return Peak(dbm) * sum;
}

std::vector<Sample> Tone(std::initializer_list<double> frequenciesHz, double dbm, double seconds)
{
    std::vector<Sample> tone(std::lround(seconds * CODEC_RATE_HZ));
    for (int n = 0; n < Count(tone); ++n)
        tone[n] = Sample(std::lround(ToneAt(frequenciesHz, dbm, double(n) / CODEC_RATE_HZ)));
    return tone;
}

std::vector<uint8_t> CallerIdMessage(const std::string& date, const std::string& number, const std::string& name)
{
    enum : uint8_t { DATE = 1, NUMBER = 2, NAME = 7, MULTIPLE_DATA = 0x80 };
    std::vector<uint8_t> message{MULTIPLE_DATA, 0};
    for (const auto& [type, text] : {std::pair{DATE, date}, {NUMBER, number}, {NAME, name}}) {
        if (text.empty())
            continue;
        message.push_back(type);
        message.push_back(uint8_t(text.size()));
        message.insert(message.end(), text.begin(), text.end());
    }
    message[1] = uint8_t(message.size() - 2);
    message.push_back(uint8_t(-std::accumulate(message.begin(), message.end(), 0)));
    return message;
}

std::vector<Sample> CallerIdBurst(ConstBytes message, double dbm)
{
    constexpr int SEIZURE_BITS = 300, MARK_BITS = 180, CLOSING_BITS = 10;
    constexpr int BAUD = 1200, MARK_HZ = 1200, SPACE_HZ = 2200;

    std::vector<bool> bits;
    for (int i = 0; i < SEIZURE_BITS; ++i)
        bits.push_back(i % 2);
    bits.insert(bits.end(), MARK_BITS, true);
    for (uint8_t octet : message)
        for (unsigned character = 0x200 | octet << 1; character; character >>= 1)
            bits.push_back(character & 1);
    bits.insert(bits.end(), CLOSING_BITS, true);

    std::vector<Sample> burst(bits.size() * CODEC_RATE_HZ / BAUD);
    double phase = 0;
    for (size_t n = 0; n < burst.size(); ++n) {
        phase += 2 * pi * (bits[n * BAUD / CODEC_RATE_HZ] ? MARK_HZ : SPACE_HZ) / CODEC_RATE_HZ;
        burst[n] = Sample(std::lround(Peak(dbm) * std::sin(phase)));
    }
    return burst;
}

char DtmfReceiver::Take(float sample)
{
    window[filled++] = sample;
    if (filled < window.size())
        return 0;
    filled = 0;
    const char key = Classify();
    if (key != std::exchange(previous, key) || key == held)
        return 0;
    return held = key;
}

char DtmfReceiver::Classify() const
{
    constexpr std::array ROWS_HZ{697, 770, 852, 941};
    constexpr std::array COLUMNS_HZ{1209, 1336, 1477, 1633};
    constexpr const char* KEYS[] = {"123A", "456B", "789C", "*0#D"};
    constexpr double LEAST_DBM = -30, LEAST_SHARE = 0.8, MOST_TWIST = 6;

    const double total = std::inner_product(window.begin(), window.end(), window.begin(), 0.0) / Count(window);
    if (std::sqrt(total) < RMS_AT_0_DBM * FromDb(LEAST_DBM))
        return 0;
    const auto strongest = [&](const auto& group) {
        std::pair<double, int> best;
        for (int i = 0; i < Count(group); ++i)
            best = std::max(best, {PowerAt(window, group[i]), i});
        return best;
    };
    const auto [rowPower, row] = strongest(ROWS_HZ);
    const auto [columnPower, column] = strongest(COLUMNS_HZ);
    const bool balanced = rowPower < MOST_TWIST * columnPower && columnPower < MOST_TWIST * rowPower;
    return balanced && rowPower + columnPower > LEAST_SHARE * total ? KEYS[row][column] : 0;
}

} // namespace sim
