// The receivers of Sd, TRN1d, Jd and Ri.
#include "pumps/pcm/analysis/training_receivers.h"

#include "base/core.h"
#include "signal/dsp/bits.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int MEMORY = PARTIAL_RESPONSE_MEMORY;

using SymbolLine = std::array<Sample, MEMORY + BLOCK_SAMPLES>;

/// Makes room for a block, and returns its first symbol.
Sample* NextSymbols(PcmTrainingState& state)
{
    DspSlide(state.symbols, BLOCK_SAMPLES);
    return &state.symbols[MEMORY];
}

void Output(const PcmBlock& block, int k, Sample symbol, int32_t target)
{
    block.target[k] = target;
    block.decisions[k] = symbol;
    block.result[k] = Wrap16(symbol + target - block.equalised[k]);
}

void OutputSymbols(const PcmTrainingState& state, const PcmBlock& block)
{
    for (int k = 0; k < BLOCK_SAMPLES; ++k)
        Output(block, k, state.symbols[MEMORY + k], PartialResponse(&state.symbols[MEMORY + k]));
}

void NextKnownBits(PcmTrainingState& state)
{
    PcmSignBits bits;
    bits.fill(0xFF);
    DspScrambleGpc(bits, bits, state.scramblerState);
    DspSlide(state.knownBits, BLOCK_SAMPLES);
    for (int k = 0; k < BLOCK_SAMPLES; ++k)
        state.knownBits[MEMORY + k] = bits[k / 8] >> k % 8 & 1;
}

PcmSignBits SignsOf(PcmTrainingState& state, ConstSamples decisions)
{
    PcmSignBits bits{};
    for (int k = 0; k < BLOCK_SAMPLES; ++k) {
        const bool positive = decisions[k] > 0;
        bits[k / 8] |= (positive != (state.differential && state.previousBit)) << k % 8;
        state.previousBit = positive;
    }
    return bits;
}

void ExpectSymbols(const PcmTrainingState& state, int alignment, bool inverted, SymbolLine& symbols)
{
    for (int i = 0; i < Count(symbols); ++i) {
        const int position = (alignment + i + PCM_POSITIONS - MEMORY) % PCM_POSITIONS;
        const int level = state.knownBits[i] ? state.expectedPos[position] : state.expectedNeg[position];
        symbols[i] = Wrap16(inverted ? -level : level);
    }
}

void FoldMisfit(int32_t& energy, const PcmTrainingState& state, const PcmBlock& block, int alignment, bool inverted)
{
    SymbolLine symbols;
    ExpectSymbols(state, alignment, inverted, symbols);
    std::array<Sample, BLOCK_SAMPLES> errors;
    for (int k = 0; k < BLOCK_SAMPLES; ++k)
        errors[k] = Wrap16(PartialResponse(&symbols[MEMORY + k]) - block.equalised[k]);
    energy += static_cast<int32_t>(static_cast<uint32_t>(DspEnergyScaled16(errors)) >> 6) - (energy >> 4);
}

/// Whether the period at `period` comes back negated two periods later, to within a fifth of its energy.
bool ComesBackNegated(const int32_t* period)
{
    int64_t opposition = 0;
    int64_t energy = 0;
    for (int j = 0; j < PCM_INTERVALS; ++j) {
        opposition -= int64_t{period[j]} * period[j + 2 * PCM_INTERVALS];
        energy += int64_t{period[j]} * period[j];
    }
    return 13 * energy < 16 * opposition && 13 * opposition < 16 * energy;
}

void StartDecisions(PcmTrainingState& state, int level, bool differential)
{
    state.level = Wrap16(level);
    state.differential = differential;
    state.previousBit = false;
}

} // namespace

void PcmNullReceiver(const PcmBlock& block)
{
    DspZero(block.target);
    DspZero(block.result);
    DspZero(block.decisions);
}

std::optional<int> PcmFindSignReversal(ConstLongSamples line)
{
    constexpr int HALF_PERIOD = PCM_INTERVALS / 2;

    // The equaliser leaves the signal a sine wave, whose zero crossings give the symbol timing to within half a symbol.
    int start = 0;
    for (int i = PCM_INTERVALS; i > 0; --i) {
        if (int64_t{line[i - 1]} * line[i] < 0)
            start = i % HALF_PERIOD;
    }
    for (; start + 3 * PCM_INTERVALS <= Count(line); start += HALF_PERIOD) {
        if (ComesBackNegated(&line[start]))
            return start + SIGN_REVERSAL_LEAD;
    }
    return {};
}

void PcmStartSignReversalDetector(PcmTrainingState& state, ConstLongSamples history)
{
    DspShiftIn(state.reversalLine, history);
}

std::optional<int> PcmSignReversalReceiver(PcmTrainingState& state, const PcmBlock& block)
{
    PcmNullReceiver(block);
    DspShiftIn(state.reversalLine, block.equalised);
    if (const auto reversal = PcmFindSignReversal(state.reversalLine))
        return *reversal - state.REVERSAL_HISTORY;
    return {};
}

void PcmStartKnownSequenceReceiver(PcmTrainingState& state, G711Law law, int ucode)
{
    StartDecisions(state, PcmLevelsOf(law)[ucode], false);
    state.scramblerState = 0;
    state.dilGain = Q14_ONE;
}

void PcmKnownSequenceReceiver(PcmTrainingState& state, const PcmBlock& block)
{
    NextKnownBits(state);
    Sample* symbols = NextSymbols(state);
    for (int k = 0; k < BLOCK_SAMPLES; ++k)
        symbols[k] = state.knownBits[MEMORY + k] ? state.level : Wrap16(-state.level);
    OutputSymbols(state, block);
}

void PcmStartAlignmentReceiver(PcmTrainingState& state, const PcmNetwork& network, int ucode)
{
    int32_t sum = 0;
    for (int position = 0; position < PCM_POSITIONS; ++position) {
        const PcmLevelTable& levels = network.levelTables[network.positionMap[position]];
        state.expectedPos[position] = levels[ucode];
        state.expectedNeg[position] = levels[Negative(ucode)];
        sum += levels[ucode];
    }
    state.dilGain = Wrap16(sum / PCM_POSITIONS * Q14_ONE / std::max<int>(PcmLevelsOf(network.law)[ucode], 1));
    state.scramblerState = 0;
    state.tracking = true;
    PcmResetAlignmentSearch(state);
}

void PcmAlignmentReceiver(PcmTrainingState& state, const PcmBlock& block)
{
    NextKnownBits(state);
    FoldMisfit(state.energyNormal, state, block, 0, false);
    FoldMisfit(state.energyInverted, state, block, 0, true);
    const bool inverted = state.energyNormal >= state.energyInverted;
    for (int alignment = 0; alignment < (state.tracking ? PCM_POSITIONS : 1); ++alignment)
        FoldMisfit(state.alignmentEnergy[alignment], state, block, alignment, inverted);

    ExpectSymbols(state, 0, inverted, state.symbols);
    OutputSymbols(state, block);
}

void PcmResetAlignmentSearch(PcmTrainingState& state)
{
    state.alignmentEnergy = {};
    state.energyNormal = state.energyInverted = 0;
}

int PcmChooseAlignment(PcmTrainingState& state)
{
    const auto best = static_cast<int>(std::ranges::min_element(state.alignmentEnergy) - state.alignmentEnergy.begin());
    DspRotateLeft16(state.expectedPos, best);
    DspRotateLeft16(state.expectedNeg, best);
    state.alignmentEnergy = {};
    return best;
}

bool PcmResolvePolarity(PcmTrainingState& state)
{
    const bool inverted = state.energyInverted < state.energyNormal;
    if (inverted) {
        std::swap(state.expectedPos, state.expectedNeg);
        DspNegate16(state.expectedPos, state.expectedPos);
        DspNegate16(state.expectedNeg, state.expectedNeg);
    }
    state.energyNormal = state.energyInverted = 0;
    return inverted;
}

void PcmStartThreeLevelReceiver(PcmTrainingState& state, G711Law law, int ucode)
{
    StartDecisions(state, (PcmLevelsOf(law)[ucode] * state.dilGain) >> 14, true);
}

void PcmStartThreeLevelReceiverPlain(PcmTrainingState& state, G711Law law, int ucode)
{
    PcmStartThreeLevelReceiver(state, law, ucode);
    state.differential = false;
}

PcmSignBits PcmThreeLevelReceiver(PcmTrainingState& state, const PcmBlock& block)
{
    Sample* symbol = NextSymbols(state);
    for (int k = 0; k < BLOCK_SAMPLES; ++k, ++symbol) {
        const int32_t magnitude = Abs(block.equalised[k]);
        const int32_t level = block.equalised[k] < 0 ? -state.level : state.level;
        const int32_t target = magnitude < state.level ? 0 : magnitude < 3 * state.level ? 2 * level : 4 * level;
        if (target == 4 * level) {
            // Only one sequence gives the outermost value, which puts right any earlier mistake.
            symbol[-2] = Wrap16(-level);
            symbol[-4] = Wrap16(level);
        }
        *symbol = Wrap16(ImpliedSymbol(target, symbol));
        Output(block, k, *symbol, target);
    }
    return SignsOf(state, block.decisions);
}

void PcmStartTrackingReceiver(PcmTrainingState& state, G711Law law, int ucode)
{
    StartDecisions(state, PcmLevelsOf(law)[ucode], true);
    state.positionLevels.fill(state.level << 16);
}

void PcmStartDifferentialTrackingReceiver(PcmTrainingState& state)
{
    const auto& positive = state.expectedPos[0] > 0 ? state.expectedPos : state.expectedNeg;
    StartDecisions(state, positive[0], true);
    state.tracking = false;
    for (int position = 0; position < PCM_POSITIONS; ++position)
        state.positionLevels[position] = positive[position] << 16;
    ExpectSymbols(state, 0, false, state.symbols);
}

PcmSignBits PcmTrackingBinaryReceiver(PcmTrainingState& state, const PcmBlock& block)
{
    constexpr int STEP = 64;

    std::array<int32_t, PCM_POSITIONS> gradient{};
    Sample* symbol = NextSymbols(state);
    for (int k = 0; k < BLOCK_SAMPLES; ++k, ++symbol) {
        const int32_t implied = ImpliedSymbol(block.equalised[k], symbol);
        const int32_t level = state.positionLevels[k % PCM_POSITIONS] >> 16;
        *symbol = Wrap16(implied > 0 ? level : -level);

        const int32_t error = *symbol - implied;
        const auto blame = [&](int back, int weight) {
            gradient[(k + PCM_POSITIONS - back) % PCM_POSITIONS] -= weight * (symbol[-back] > 0 ? error : -error);
        };
        blame(0, 1);
        blame(2, -2);
        blame(4, 1);
    }
    OutputSymbols(state, block);

    if (state.tracking) {
        // The common gain is the equaliser's business, so the largest level is held where it belongs.
        for (int position = 0; position < PCM_POSITIONS; ++position)
            state.positionLevels[position] += STEP * gradient[position];
        const int32_t excess = std::max(std::ranges::max(state.positionLevels), 0) - (state.level << 16);
        for (int32_t& level : state.positionLevels)
            level -= excess;
    }
    return SignsOf(state, block.decisions);
}

void PcmTracePositionLevels(const PcmTrainingState& state, G711Law law, int ucode)
{
    const PcmLawTable& nominal = PcmLevelsOf(law);
    const int tolerance = (nominal[ucode | 1] - nominal[ucode & ~1]) / 2;

    std::array<int16_t, MAX_LEVEL_GROUPS> clusters;
    int clusterCount = 0;
    std::array<int16_t, PCM_POSITIONS> clustered;
    for (int position = 0; position < PCM_POSITIONS; ++position) {
        const auto level = static_cast<int16_t>(state.positionLevels[position] >> 16);
        const auto distance = [=](int cluster) { return Abs(cluster - level); };
        int16_t* nearest = std::ranges::min_element(clusters.data(), clusters.data() + clusterCount, {}, distance);
        if (clusterCount == 0 || (distance(*nearest) > tolerance && clusterCount < Count(clusters)))
            *(nearest = &clusters[clusterCount++]) = level;
        clustered[position] = *nearest;
    }
    CoreTrace(Trace::POSITION_LEVELS, state.positionLevels);
    CoreTrace(Trace::LEVEL_TABLE, clustered);
}
