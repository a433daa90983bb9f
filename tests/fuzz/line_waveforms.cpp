// Whatever a line may carry, made from the fuzzer's bytes: tones, FSK, PSK, DTMF, bursts of noise, silence and
// clipping, alone or over the real call, in every receive state.
#include "signal/dsp/fixed_point.h"
#include "tests/fuzz/harness/moment.h"

#include <cmath>
#include <numbers>
#include <random>
#include <utility>

namespace {

constexpr double TAU = 2 * std::numbers::pi;
constexpr int LONGEST_SEGMENT = 8000;
constexpr int MOST_BLOCKS = 1500;

/// DTMF's rows and columns.
constexpr double LOW_GROUP[] = {697, 770, 852, 941};
constexpr double HIGH_GROUP[] = {1209, 1336, 1477, 1633};

class Generator {
public:
    explicit Generator(Input& choices) : input(choices) {}

    /// The next stretch of the line, in samples scaled to full range.
    std::vector<double> Segment()
    {
        std::vector<double> sound(1 + input.Next<uint16_t>() % LONGEST_SEGMENT);
        const double level = Level();
        switch (input.Below(7)) {
        case 0: Tones(sound, level); break;
        case 1: Fsk(sound, level); break;
        case 2: Psk(sound, level); break;
        case 3: Dtmf(sound, level); break;
        case 4: Noise(sound, level); break;
        case 5: break;
        default: Tones(sound, level), Noise(sound, level * input.Next() / 512);
        }
        return sound;
    }

private:
    /// From about -60 dBm0 to far beyond full scale, where clipping begins.
    double Level() { return std::pow(10.0, (input.Next() - 200) / 40.0); }
    double Frequency() { return 50 + input.Next<uint16_t>() % 3950; }

    void Tones(std::vector<double>& sound, double level)
    {
        const int count = 1 + input.Below(3);
        for (int tone = 0; tone < count; ++tone) {
            const double hertz = Frequency(), phase = input.Next() * TAU / 256;
            // A slow change of amplitude, as ANSam has, or none.
            const double depth = input.Below(2) ? input.Next() / 256.0 : 0, rate = input.Next() / 4.0;
            for (size_t n = 0; n < sound.size(); ++n)
                sound[n] += level / count * (1 - depth * std::sin(TAU * rate * n / CODEC_RATE_HZ)) *
                            std::sin(TAU * hertz * n / CODEC_RATE_HZ + phase);
        }
    }

    void Fsk(std::vector<double>& sound, double level)
    {
        constexpr double BAUDS[] = {75, 110, 300, 600, 1200};
        const double baud = input.OneOf(BAUDS), mark = Frequency(), space = mark + input.Next<int8_t>() * 4;
        double phase = 0;
        uint32_t bits = 0;
        for (size_t n = 0, symbol = SIZE_MAX; n < sound.size(); ++n) {
            const auto at = size_t(n * baud / CODEC_RATE_HZ);
            if (at != std::exchange(symbol, at) && at % 8 == 0)
                bits = input.Next();
            phase += TAU * (bits >> at % 8 & 1 ? mark : space) / CODEC_RATE_HZ;
            sound[n] += level * std::sin(phase);
        }
    }

    void Psk(std::vector<double>& sound, double level)
    {
        constexpr double BAUDS[] = {600, 1200, 1600, 2400, 2743, 2800, 3000, 3200, 3429};
        const double baud = input.OneOf(BAUDS), carrier = Frequency();
        const int points = 2 << input.Below(4);
        double angle = 0, amplitude = 1;
        for (size_t n = 0, symbol = SIZE_MAX; n < sound.size(); ++n) {
            if (const auto at = size_t(n * baud / CODEC_RATE_HZ); at != symbol) {
                symbol = at;
                const int choice = input.Next();
                angle += TAU * (choice % points) / points;
                amplitude = points > 8 ? 0.25 + (choice >> 4 & 3) / 4.0 : 1;
            }
            sound[n] += level * amplitude * std::sin(TAU * carrier * n / CODEC_RATE_HZ + angle);
        }
    }

    void Dtmf(std::vector<double>& sound, double level)
    {
        const int digit = input.Next(), twist = input.Next<int8_t>();
        const double low = LOW_GROUP[digit & 3], high = HIGH_GROUP[digit >> 2 & 3];
        const double highLevel = level * std::pow(10.0, twist / 160.0);
        for (size_t n = 0; n < sound.size(); ++n)
            sound[n] += level / 2 * std::sin(TAU * low * n / CODEC_RATE_HZ) +
                        highLevel / 2 * std::sin(TAU * high * n / CODEC_RATE_HZ);
    }

    void Noise(std::vector<double>& sound, double level)
    {
        std::minstd_rand random(input.Next<uint16_t>());
        if (level <= 0)
            return;
        std::normal_distribution<double> gaussian(0, level / 3);
        for (double& x : sound)
            x += gaussian(random);
    }

    Input& input;
};

} // namespace

void Fuzz(Input& input)
{
    Moment modem(input);
    Generator generator(input);
    for (int blocksLeft = MOST_BLOCKS; blocksLeft > 0 && !input.Empty();) {
        const std::vector<double> sound = generator.Segment();
        const bool overCall = input.Below(2);
        for (size_t n = 0; n < sound.size(); n += BLOCK_SAMPLES, --blocksLeft) {
            auto block = modem.NextRecorded();
            for (size_t i = 0; i < block.size(); ++i) {
                const double added = n + i < sound.size() ? sound[n + i] * INT16_MAX : 0;
                block[i] = Saturate16(std::lround((overCall ? block[i] : 0) + added));
            }
            modem.Hear(block);
        }
    }
}
