// The messages that any caller can send in FSK: caller ID, V.8 menus, V.8bis and fax frames.
#include "signal/dsp/bits.h"
#include "tests/fuzz/harness/moment.h"

#include <cmath>
#include <numbers>
#include <numeric>

namespace {

using Bits = std::vector<bool>;

struct Channel {
    int baud, markHz, spaceHz;
};

constexpr Channel V21_CHANNELS[] = {{300, 980, 1180}, {300, 1650, 1850}};
constexpr Channel CALLER_ID_CHANNELS[] = {{1200, 1200, 2200}, {1200, 1300, 2100}};
constexpr Scene SCENES[] = {Scene::IDLE_AND_RINGING,
                            Scene::CALLER_ID_UK,
                            Scene::CALLER_ID_JAPAN,
                            Scene::V34_LAPM,
                            Scene::V92_HOLD,
                            Scene::V8BIS,
                            Scene::FAX};

void Append(Bits& bits, uint32_t value, int width)
{
    for (int bit = 0; bit < width; ++bit)
        bits.push_back(value >> bit & 1);
}

void AppendCharacters(Bits& bits, ConstBytes octets)
{
    for (const uint8_t octet : octets)
        Append(bits, 0x200 | octet << 1, 10);
}

Bits CallerId(std::vector<uint8_t> message)
{
    Bits bits;
    AppendCharacters(bits, std::vector<uint8_t>(30, 0x55));
    bits.insert(bits.end(), 180, true);
    message.push_back(uint8_t(-std::accumulate(message.begin(), message.end(), 0)));
    AppendCharacters(bits, message);
    return bits;
}

Bits Menu(ConstBytes octets)
{
    Bits bits;
    for (int copy = 0; copy < 3; ++copy) {
        Append(bits, ~0u, 10);
        AppendCharacters(bits, octets);
    }
    return bits;
}

Bits HdlcFrame(std::vector<uint8_t> frame)
{
    const auto check = uint16_t(~DspCrc16Update(frame));
    frame.insert(frame.end(), {uint8_t(check), uint8_t(check >> 8)});
    Bits bits(30, true);
    Append(bits, 0x7E7E7E7E, 32);
    for (int bit = 0, ones = 0; bit < 8 * Count(frame); ++bit) {
        bits.push_back(frame[bit / 8] >> bit % 8 & 1);
        if ((ones = bits.back() ? ones + 1 : 0) == 5)
            Append(bits, ones = 0, 1);
    }
    Append(bits, 0x7E7E, 16);
    return bits;
}

std::vector<Sample> Modulate(const Bits& bits, const Channel& channel)
{
    std::vector<Sample> sound(bits.size() * CODEC_RATE_HZ / channel.baud);
    double phase = 0;
    for (size_t n = 0; n < sound.size(); ++n) {
        phase += 2 * std::numbers::pi * (bits[n * channel.baud / CODEC_RATE_HZ] ? channel.markHz : channel.spaceHz) /
                 CODEC_RATE_HZ;
        sound[n] = Sample(2500 * std::sin(phase));
    }
    return sound;
}

} // namespace

void Fuzz(Input& input)
{
    Moment modem(input, SCENES, [] { return !Core().rxDataMode || Core().pumpRate == FRAME_RATE_HZ; });
    for (int step = 0; step < 3 && !input.Empty(); ++step) {
        const int kind = input.Below(3);
        const Channel& channel = input.OneOf(kind == 0 ? CALLER_ID_CHANNELS : V21_CHANNELS);
        const auto octets = input.Piece(kind == 1 ? 48 : 300);
        modem.Hear(Modulate(kind == 0 ? CallerId(octets) : kind == 1 ? Menu(octets) : HdlcFrame(octets), channel));
        modem.Replay(input.Next());
    }
}
