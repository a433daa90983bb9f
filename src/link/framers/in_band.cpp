// V.80's shielding of the octets that would be taken for EM or for flow control.
#include "link/framers/in_band.h"

#include "base/control_characters.h"

namespace {

constexpr uint8_t EM_HIGH = EM | 0x80;
constexpr int SPECIALS = 4;
constexpr std::array<uint8_t, SPECIALS> SPECIAL_OCTETS{EM, EM_HIGH, XON, XOFF};
constexpr std::array<uint8_t, SPECIALS> SINGLE_CODES{0x5C, 0x76, 0xA0, 0xA1};
/// By first and second octet.
constexpr uint8_t PAIR_CODES[SPECIALS][SPECIALS] = {
    {0x5D, 0xA4, 0xA5, 0xA6},
    {0xA7, 0x77, 0xA8, 0xA9},
    {0xAA, 0xAB, 0xA2, 0xAC},
    {0xAD, 0xAE, 0xAF, 0xA3},
};
// Accepted from the DTE as well.
constexpr uint8_t OTHER_EM_HIGH_CODE = 0x58;
constexpr uint8_t OTHER_EM_HIGH_PAIR_CODE = 0x59;

constexpr int DELIVERY_BATCH = 128;

/// SPECIALS for an ordinary octet.
int SpecialIndex(uint8_t octet)
{
    return static_cast<int>(std::ranges::find(SPECIAL_OCTETS, octet) - SPECIAL_OCTETS.begin());
}

} // namespace

Unshielded Unshield(uint8_t code)
{
    if (code == OTHER_EM_HIGH_CODE || code == OTHER_EM_HIGH_PAIR_CODE)
        return {code == OTHER_EM_HIGH_CODE ? 1 : 2, {EM_HIGH, EM_HIGH}};
    for (int first = 0; first < SPECIALS; ++first) {
        if (code == SINGLE_CODES[first])
            return {1, {SPECIAL_OCTETS[first]}};
        for (int second = 0; second < SPECIALS; ++second)
            if (code == PAIR_CODES[first][second])
                return {2, {SPECIAL_OCTETS[first], SPECIAL_OCTETS[second]}};
    }
    return {};
}

void DeliverShielded(ConstBytes data, ByteSink sink)
{
    std::array<uint8_t, DELIVERY_BATCH + 1> batch;
    size_t count = 0;
    for (size_t i = 0; i < data.size();) {
        const uint8_t octet = data[i++];
        if (const int first = SpecialIndex(octet); first == SPECIALS) {
            batch[count++] = octet;
        } else {
            const int second = i < data.size() ? SpecialIndex(data[i]) : SPECIALS;
            batch[count++] = EM;
            batch[count++] = second == SPECIALS ? SINGLE_CODES[first] : PAIR_CODES[first][second];
            i += second != SPECIALS;
        }
        if (count >= DELIVERY_BATCH || i == data.size()) {
            sink({batch.data(), count});
            count = 0;
        }
    }
}

void DeliverCode(InBand code, ByteSink sink)
{
    sink(std::array{EM, Raw(code)});
}
