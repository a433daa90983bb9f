#include "controller/core/parity.h"

#include <bit>

namespace {

uint8_t WithParity(uint8_t byte, int dataBits, Parity parity)
{
    const uint32_t data = byte & (Bit(dataBits) - 1);
    const bool oddOnes = std::popcount(data) & 1;
    const bool set = parity == Parity::MARK || parity == (oddOnes ? Parity::EVEN : Parity::ODD);
    return static_cast<uint8_t>(set ? data | Bit(dataBits) : data);
}

} // namespace

void CoreAddParity(ConstBytes in, int dataBits, Parity parity, Bytes out)
{
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = WithParity(in[i], dataBits, parity);
}

bool CoreStripParity(Bytes bytes, int dataBits, Parity parity)
{
    bool right = true;
    for (uint8_t& byte : bytes) {
        right &= parity == Parity::NONE || !((byte ^ WithParity(byte, dataBits, parity)) & Bit(dataBits));
        byte &= Bit(dataBits) - 1;
    }
    return right;
}
