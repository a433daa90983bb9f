#include "controller/core/test_signal.h"

#include "base/settings.h"
#include "signal/dsp/bits.h"
#include "signal/dsp/fixed_point.h"
#include "signal/dsp/scalar.h"

void CoreTxScrambledOnes(Samples block)
{
    constexpr int NOMINAL_LEVEL = 10;
    constexpr int LOWEST_LEVEL = 25;
    constexpr uint32_t NOMINAL_AMPLITUDE = 6000;
    const int level = std::min<int>(CtlGetSReg(Reg::DATA_TX_LEVEL), LOWEST_LEVEL);
    const auto amplitude = static_cast<int32_t>(DspDbToPower(NOMINAL_LEVEL - level) * NOMINAL_AMPLITUDE / Q12_ONE);

    for (Sample& sample : block) {
        uint8_t octet[] = {UINT8_MAX};
        DspScrambleGpa(octet, octet, TestSignal().scrambler);
        sample = Wrap16(octet[0] & Bit(7) ? amplitude : -amplitude);
    }
}
