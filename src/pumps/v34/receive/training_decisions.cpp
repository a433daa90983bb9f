// The training decision devices.
#include "pumps/v34/receive/training_decisions.h"

#include "pumps/v34/datapump/bit_source.h"
#include "signal/dsp/vector.h"

namespace {

using Labels = std::array<uint16_t, V34_BATCH_SYMBOLS>;

constexpr int UNIT = V34_16_POINTS.amplitude;
// Midway between the rings of energy 2, 10 and 18.
constexpr uint32_t INNER_RING_LIMIT = 6 * UNIT * UNIT;
constexpr uint32_t OUTER_RING_LIMIT = 14 * UNIT * UNIT;

int QuadrantOf(Complex16 point)
{
    return point.re >= 0 ? (point.im >= 0 ? 0 : 1) : (point.im >= 0 ? 3 : 2);
}

int Nearest16(Complex16 point)
{
    constexpr uint8_t LABELS[4][4] = {{12, 7, 8, 15}, {9, 2, 1, 6}, {4, 3, 0, 11}, {13, 10, 5, 14}};
    const auto level = [](int part) { return (part >= -2 * UNIT) + (part >= 0) + (part >= 2 * UNIT); };
    return LABELS[level(point.im)][level(point.re)];
}

Complex16 NearestOnDiagonal(Complex16 point)
{
    const uint32_t energy = Norm(point);
    if (energy > INNER_RING_LIMIT && energy < OUTER_RING_LIMIT)
        return point;
    const int size = energy <= INNER_RING_LIMIT ? UNIT : 3 * UNIT;
    return Wrap16(point.re >= 0 ? size : -size, point.im >= 0 ? size : -size);
}

void RegenerateTrn(V34TrainingDecisions& training, V34Batch& decisions)
{
    std::array<uint8_t, V34_BATCH_SYMBOLS / 4> bytes;
    DspFill(bytes, PATTERN_TRN);
    training.trnScrambler(bytes, bytes, training.trnState);
    Labels labels;
    DspUnpackBits(bytes, V34_4_POINTS.bitsPerSymbol, labels);
    std::ranges::transform(labels, decisions.begin(), [](int label) { return V34_4_POINTS[label]; });
}

void DecideDifferentially(V34TrainingDecisions& training, V34BitSink& sink,
                          const V34TrainingConstellation& constellation, int (*nearest)(Complex16),
                          const V34Batch& symbols, V34Batch& decisions)
{
    Labels labels;
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i) {
        const int label = nearest(symbols[i]);
        decisions[i] = constellation[label];
        labels[i] = static_cast<uint16_t>((label & ~3) | ((label - training.quadrant) & 3));
        training.quadrant = label & 3;
    }
    std::array<uint8_t, V34_BATCH_SYMBOLS / 2> bytes;
    V34RxDeliverBits(sink, std::span{bytes}.first(DspPackBits(labels, constellation.bitsPerSymbol, bytes)));
}

} // namespace

void V34RxInitTrainingReference(V34TrainingDecisions& training, Role role)
{
    training = {.trnScrambler = V34ScramblerOf(Opposite(role))};
}

void V34RxDecideTraining(V34TrainingDecisions& training, V34BitSink& sink, const V34Batch& symbols, V34Batch& decisions)
{
    switch (training.device) {
    case V34DecisionDevice::PP_REFERENCE:
        for (Complex16& decision : decisions)
            decision = V34PpSymbol(training.ppIndex++);
        break;
    case V34DecisionDevice::TRN_REFERENCE: RegenerateTrn(training, decisions); break;
    case V34DecisionDevice::FOUR_POINTS:
        DecideDifferentially(training, sink, V34_4_POINTS, QuadrantOf, symbols, decisions);
        break;
    case V34DecisionDevice::SIXTEEN_POINTS:
        DecideDifferentially(training, sink, V34_16_POINTS, Nearest16, symbols, decisions);
        break;
    case V34DecisionDevice::SIXTEEN_POINT_RINGS:
        std::ranges::transform(symbols, decisions.begin(), NearestOnDiagonal);
        break;
    case V34DecisionDevice::NONE:
    case V34DecisionDevice::DATA: DspZero(decisions); break;
    }
}
