// The signals that phase 2 sends.
#include "pumps/v34/phase2/transmitter.h"

#include "base/core.h"
#include "pumps/v34/phase2/probe_signal.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int DPSK_LEVEL = 11412;
constexpr int ANSWER_DPSK_LEVEL = DPSK_LEVEL * 18383 >> 14; // +1 dB
constexpr int LOW_GUARD_LEVEL = DPSK_LEVEL * 7318 >> 14;    // -7 dB
constexpr int L2_GAIN = 5710;                               // Q12
constexpr int PROBE_TONE_AMPLITUDE = 1630;
constexpr Complex16 TONEQ_ROTATION{23532, 22804};
constexpr int TONEQ_GAIN = 9703; // Q14

/// 1800 Hz, Q14. A frame holds whole periods of it.
constexpr auto GUARD_TONE = []() consteval
{
    using namespace const_math;
    std::array<Sample, PHASE2_FRAME> tone{};
    for (int n = 0; n < Count(tone); ++n)
        tone[n] = static_cast<Sample>(Round(Q14_ONE * Cos(2 * PI * 1800 * n / PHASE2_RATE_HZ)));
    return tone;
}
();

/// A period of the probing signal and a frame more, so that a frame can be read from any place in the period.
constexpr auto PROBE_SIGNAL = []() consteval
{
    using namespace const_math;
    std::array<Sample, PROBE_PERIOD + PHASE2_FRAME> signal{};
    for (int n = 0; n < Count(signal); ++n) {
        double sum = 0;
        for (const ProbeTone tone : PROBE_TONE_TABLE)
            sum += (tone.inverted ? -1 : 1) * Cos(2 * PI * (tone.bin * n % PROBE_PERIOD) / PROBE_PERIOD);
        signal[n] = static_cast<Sample>(Round(PROBE_TONE_AMPLITUDE * sum));
    }
    return signal;
}
();

/// Adds one symbol period of the modulated carrier, in which the pulses of four symbols overlap.
void AddSymbol(Phase2Transmitter& tx, int16_t symbol, Samples out)
{
    for (int i = 0; i < DPSK_SYMBOL; ++i) {
        const int32_t envelope = DPSK_PULSE[i + 3 * DPSK_SYMBOL] * tx.symbols[0] +
                                 DPSK_PULSE[i + 2 * DPSK_SYMBOL] * tx.symbols[1] +
                                 DPSK_PULSE[i + DPSK_SYMBOL] * tx.symbols[2] + DPSK_PULSE[i] * symbol;
        out[i] = Wrap16(out[i] + (RoundShift(envelope, 11) * DPSK_CARRIER[tx.carrierPhase].re >> 12));
        tx.carrierPhase = (tx.carrierPhase + tx.carrierStep) % Count(DPSK_CARRIER);
    }
    tx.symbols = {tx.symbols[1], tx.symbols[2], symbol};
}

} // namespace

void V34Phase2InitTransmitter(Phase2Transmitter& tx, Role role)
{
    const bool answering = role == Role::ANSWERING;
    tx.carrierPhase = 0;
    tx.carrierStep = DpskCarrierStep(role);
    tx.guardGain = answering ? LOW_GUARD_LEVEL : 0;
    DspFill(tx.symbols, answering ? ANSWER_DPSK_LEVEL : DPSK_LEVEL);
    V34Phase2ResetTxBits(tx.bits);
}

void V34Phase2SetDpskGain(Phase2Transmitter& tx, Phase2Signal signal)
{
    if (tx.guardGain != 0)
        tx.guardGain = signal == Phase2Signal::TONE ? DPSK_LEVEL : LOW_GUARD_LEVEL;
}

void V34Phase2SendDpsk(Phase2Transmitter& tx, Phase2Events& events, Samples frame)
{
    const auto bits = static_cast<uint16_t>(V34Phase2ReadTxBits(tx.bits, DPSK_SYMBOLS_PER_FRAME, events));
    CoreTrace(Trace::TX_OCTETS, 1, &bits);

    DspScaleShift16(GUARD_TONE, tx.guardGain, 14, frame);
    for (int i = 0; i < DPSK_SYMBOLS_PER_FRAME; ++i) {
        const int16_t previous = tx.symbols.back();
        AddSymbol(tx, bits & Bit(i) ? Wrap16(-previous) : previous, frame.subspan(i * DPSK_SYMBOL));
    }
}

void V34Phase2PrepareProbe(Phase2Transmitter& tx)
{
    tx.probeGain = L2_GAIN;
    tx.probePosition = 0;
}

void V34Phase2SetProbeGain(Phase2Transmitter& tx, Phase2Signal signal)
{
    tx.probeGain = signal == Phase2Signal::L1 ? 2 * L2_GAIN : L2_GAIN;
}

void V34Phase2SendProbeSignal(Phase2Transmitter& tx, Samples frame)
{
    DspScaleShift16(std::span{PROBE_SIGNAL}.subspan(tx.probePosition), tx.probeGain, 12, frame);
    tx.probePosition = (tx.probePosition + Count(frame)) % PROBE_PERIOD;
}

void V34Phase2SetQcTone(Phase2Transmitter& tx, bool on)
{
    tx.qcToneOn = on;
    tx.qcOscillator = {Q14_ONE, 0};
}

void V34Phase2SendQcTone(Phase2Transmitter& tx, Samples block)
{
    if (!tx.qcToneOn)
        return DspZero(block);

    std::array<Complex16, MAX_BLOCK_SAMPLES> storage;
    const Points phasors = std::span{storage}.first(block.size());
    DspGeneratePhasorQ15(tx.qcOscillator, TONEQ_ROTATION, phasors);
    DspStabilisePhasor(tx.qcOscillator, Q14_ONE, 10);
    DspComplexRealPart16(phasors, block);
    DspScaleShift16(block, TONEQ_GAIN, 14, block);
}
