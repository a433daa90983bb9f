#include "controller/core/parity.h"

#include "base/parity_bit.h"

namespace {

uint8_t WithParity(uint8_t byte, int dataBits, Parity parity)
{
    const uint32_t data = byte & (Bit(dataBits) - 1);
    return static_cast<uint8_t>(data | ParityBit(parity, data) << dataBits);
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
