// The V.34 receiver's work on a batch of symbols.
#include "pumps/v34/receive/receiver.h"

#include "base/core.h"
#include "signal/dsp/scalar.h"

#include <bit>

namespace {

constexpr int HISTORY = V34Demodulator::HISTORY;
/// A wrong decision or a click teaches no more than an error of this size.
constexpr int MAX_LEARNT_ERROR = 4095;
/// 1/16 of a symbol.
constexpr int32_t MAX_LATENESS = 4096;
/// Echoes change slowly, so in data mode only every fourth batch is referred back to the cancellers.
constexpr unsigned DATA_BATCHES_PER_ECHO_STEP = 4;
constexpr int ECHO_LEAK_SHIFT = 17;

// The error's tail, in multiples of its mean power, at two places where it can be counted in seconds. Complex Gaussian
// noise exceeds k times its mean power in a share e^-k of its symbols, that is 10 log10(e) k dB below; a tail that
// falls more slowly with k is that of noise so much stronger, out where the decisions' margin lies.
constexpr uint32_t TAIL_NEAR = 4, TAIL_FAR = 9;
constexpr int GAUSSIAN_TAIL_SLOPE = 69; ///< 16 x 10 log10(e), in 1/16 dB for each multiple of the mean power
/// Symbols and far errors that the tail needs before it counts, and the number of symbols at which it is halved.
constexpr uint32_t TAIL_LEAST_SYMBOLS = 8192, TAIL_LEAST_FAR = 16, TAIL_WINDOW = 1u << 17;
/// Codecs leave a tail that is somewhat heavier than noise's, since their error grows with the signal; the decisions
/// bear that much, and the nonlinear encoder is there for it. A tail that falls at half the rate of noise's or slower
/// is one of distortion.
constexpr int LEAST_TAIL_PENALTY = 3 * UNITS_PER_DB;
/// Beyond the tail's slope, for the error events of the trellis code, which span several symbols and so meet more
/// of its peaks than one symbol does.
constexpr int TAIL_ALLOWANCE = UNITS_PER_DB;
constexpr int MOST_TAIL_PENALTY = 8 * UNITS_PER_DB;
/// A batch whose SNR is so far below the tail's is one of a disturbance.
constexpr int UNSETTLED_DB = 3 * UNITS_PER_DB;

/// In 1/65536 of a symbol. Sampling late adds some of the next symbol and takes away as much of the last.
int32_t Lateness(const V34Batch& error, const V34Batch& decisions)
{
    int64_t sum = 0;
    for (int i = 1; i < V34_BATCH_SYMBOLS - 1; ++i) {
        sum += error[i].re * (decisions[i - 1].re - decisions[i + 1].re) +
               error[i].im * (decisions[i - 1].im - decisions[i + 1].im);
    }
    constexpr int32_t SLOPE = 2 * (V34_BATCH_SYMBOLS - 2) * (V34_SYMBOL_RMS * V34_SYMBOL_RMS / 65536);
    return std::clamp(static_cast<int32_t>(sum >> 8) / (SLOPE >> 8), -MAX_LATENESS, MAX_LATENESS);
}

void TrackEchoes(V34Receiver& rx, const V34Batch& passbandError)
{
    const unsigned interval = rx.training.device == V34DecisionDevice::DATA ? DATA_BATCHES_PER_ECHO_STEP : 1;
    if (++rx.batches % interval != 0 || (rx.nearEchoStage == Stage::FROZEN && rx.farEchoStage == Stage::FROZEN))
        return;
    std::array<Sample, V34Equaliser::BATCH_SPAN> disturbance;
    V34RxReferThroughEqualiser(rx.equaliser, passbandError, disturbance);
    V34RxReferToFrontEnd(rx.demodulator, rx.front, disturbance, rx.position, interval, rx.nearEchoStage,
                         rx.farEchoStage);
}

/// Over the data that the tail has counted.
int TailSnr(const V34ErrorTail& tail)
{
    // Both sums are of as many batches, so the ratio of their means is theirs.
    const int shift = std::max(static_cast<int>(std::bit_width(std::max(tail.signalLevels, tail.errorLevels))) - 32, 0);
    return DspPowerToDb(static_cast<uint32_t>(tail.signalLevels >> shift)) -
           DspPowerToDb(static_cast<uint32_t>(std::max<uint64_t>(tail.errorLevels >> shift, 1)));
}

void CountTail(V34ErrorTail& tail, const V34Batch& error, uint32_t signalLevel, uint32_t errorLevel)
{
    // V34AveragePower keeps 16 times the mean power.
    const auto mean = static_cast<uint64_t>(errorLevel) / 16;
    uint64_t batch = 0;
    for (const Complex16 e : error)
        batch += static_cast<uint64_t>(Norm(e));
    // A hit, a gap, a step in the gain or a burst of noise is no part of the line's steady tail: the decoder judges
    // those, and the receiver takes a while to learn the line again after them.
    const bool unsettled = tail.symbols >= TAIL_LEAST_SYMBOLS &&
                           DspPowerToDb(signalLevel) - DspPowerToDb(errorLevel) < TailSnr(tail) - UNSETTLED_DB;
    if (mean == 0 || batch > TAIL_NEAR * mean * V34_BATCH_SYMBOLS || unsettled)
        return;
    for (const Complex16 e : error) {
        const auto power = static_cast<uint64_t>(Norm(e));
        tail.beyondNear += power > TAIL_NEAR * mean;
        tail.beyondFar += power > TAIL_FAR * mean;
    }
    tail.symbols += V34_BATCH_SYMBOLS;
    tail.signalLevels += signalLevel;
    tail.errorLevels += errorLevel;
    if (tail.symbols >= TAIL_WINDOW)
        tail = {tail.symbols / 2, tail.beyondNear / 2, tail.beyondFar / 2, tail.signalLevels / 2, tail.errorLevels / 2};
}

/// Everything that learns from a batch's decisions.
void V34RxProcessSymbols(V34Receiver& rx, ConstSamples samples, const V34Batch& symbols, const V34Batch& decisions)
{
    V34Batch error;
    for (int i = 0; i < V34_BATCH_SYMBOLS; ++i)
        error[i] = {Saturate16(decisions[i].re - symbols[i].re), Saturate16(decisions[i].im - symbols[i].im)};
    // Where the decoder finds the line worse than the rate was chosen for, the decisions may be wrong throughout, as
    // after a step of the gain, and their errors tell nothing of the line's steady tail, though the SNR looks fine.
    if (rx.training.device == V34DecisionDevice::DATA && !rx.decoder.lineWorse)
        CountTail(rx.tail, error, rx.signalLevel, rx.errorLevel);
    rx.signalLevel = V34AveragePower(rx.signalLevel, decisions);
    rx.errorLevel = V34AveragePower(rx.errorLevel, error);
    CoreTrace(Trace::ERROR_POINTS, error);
    CoreTraceValues(Trace::ERROR_LEVEL, rx.errorLevel);

    for (Sample& part : Interleaved(error))
        part = std::clamp<Sample>(part, -MAX_LEARNT_ERROR, MAX_LEARNT_ERROR);
    const V34Batch passbandError = V34RxRemodulate(rx.carrier, error);
    TrackEchoes(rx, passbandError);
    V34RxAdaptEqualiser(rx.equaliser, samples, passbandError, rx.equaliserStage);
    V34RxTrackLoops(rx.carrier, symbols, decisions, rx.training.device == V34DecisionDevice::DATA);
    V34RxSteerTiming(rx.demodulator, Lateness(error, decisions));
    if (rx.predictor.enabled)
        V34RxPredictNoise(rx.predictor, error, rx.errorLevel);
}

void V34RxEqualizeSymbols(V34Receiver& rx, ConstSamples samples, V34Batch& symbols, V34Batch& decisions)
{
    V34RxEqualise(rx.equaliser, samples, symbols);
    V34RxDerotate(rx.carrier, symbols);
    if (rx.training.device == V34DecisionDevice::DATA)
        V34RxDataBlock(rx.decoder, rx.bits, symbols, decisions, rx.errorLevel);
    else
        V34RxDecideTraining(rx.training, rx.bits, symbols, decisions);
}

void ReceiveBatch(V34Receiver& rx)
{
    const ConstSamples samples = std::span{rx.demodulator.samples}.subspan(rx.position, V34Equaliser::BATCH_SPAN);
    V34Batch symbols, decisions;
    V34RxEqualizeSymbols(rx, samples, symbols, decisions);

    // The data that follow E in its batch have been decided as training points.
    if (rx.training.device != V34DecisionDevice::NONE && !rx.bits.frames.eInBatch)
        V34RxProcessSymbols(rx, samples, symbols, decisions);
    rx.position += V34_BATCH_SAMPLES;
}

} // namespace

void V34InitReceiver(V34Receiver& rx, const V34ReceiverSetup& setup, V34EventHandler eventHandler)
{
    Zero(rx);
    rx.role = setup.role;
    rx.symbolRate = V34SymbolRateTable[setup.symbolRateIndex];
    rx.mainTap = V34Equaliser::TAPS / 2 + setup.centreOffset / SAMPLES_PER_SYMBOL;
    rx.position = HISTORY - V34Equaliser::BATCH_SPAN + V34_BATCH_SAMPLES;
    V34RxInitTrainingReference(rx.training, setup.role);
    V34RxInitFrontEnd(rx.front, setup.echo, eventHandler);
    V34RxDemodTimingInit(rx.demodulator, setup.symbolRateIndex, setup.highCarrier, setup.timingOffset);
    V34RxInitDetector(rx.demodulator, setup.symbolRateIndex, setup.highCarrier, eventHandler);
    V34ResetEqualizerLength(rx.equaliser);
    V34RxSetCarrier(rx.carrier, rx.demodulator.carrierPerSymbol, rx.symbolRate, setup.frequencyOffset);
    V34RxInitBitSink(rx.bits, setup.role, eventHandler);
}

void V34Receive(V34Receiver& rx, ConstSamples block, void (*onBatch)())
{
    V34RxFrontEnd(rx.front, block);
    while (V34RxDemodulate(rx.demodulator, rx.front)) {
        rx.position -= V34_BATCH_SAMPLES;
        while (rx.position + V34Equaliser::BATCH_SPAN <= HISTORY) {
            ReceiveBatch(rx);
            onBatch();
        }
    }
}

void V34RxExpectPp(V34Receiver& rx, int sBarTiming)
{
    V34SetDataRxGain(rx.front, rx.front.outputLevel);
    rx.trainedTiming = V34RxMeasureTiming(rx.demodulator, sBarTiming);
    rx.position = HISTORY - sBarTiming + S_BAR_SYMBOLS * SAMPLES_PER_SYMBOL - rx.mainTap;
    V34RxResetDecision(rx);
}

void V34RxAcquirePp(V34Receiver& rx)
{
    V34RxSolveEqualiser(rx.equaliser, rx.demodulator.samples, rx.position, rx.carrier.Step());
    rx.carrier.phase = 0;
    rx.signalLevel = rx.errorLevel = 0;
    V34RxUseDecisions(rx, V34DecisionDevice::PP_REFERENCE);
}

void V34RxRegainTiming(V34Receiver& rx, int sBarTiming)
{
    V34RxAlignTiming(rx.demodulator, rx.trainedTiming - V34RxMeasureTiming(rx.demodulator, sBarTiming));
}

void V34RxUseDataDecoder(V34Receiver& rx, const V34DataFormat& format, int powerOffset, int bitsAfterE)
{
    const bool sixteenPoints = rx.training.device == V34DecisionDevice::SIXTEEN_POINTS;
    const int symbols = bitsAfterE / (sixteenPoints ? V34_16_POINTS : V34_4_POINTS).bitsPerSymbol;
    rx.position -= symbols * SAMPLES_PER_SYMBOL;
    V34RxSlipLoops(rx.carrier, symbols);
    V34DecoderInit(rx.decoder, rx.role, format, powerOffset, rx.bits.eventHandler);
    V34RxUseDecisions(rx, V34DecisionDevice::DATA);
}

void V34RxFreezeAdaptation(V34Receiver& rx)
{
    rx.equaliserStage = rx.nearEchoStage = rx.farEchoStage = Stage::FROZEN;
    rx.demodulator.stages = rx.carrier.stages = rx.front.farReference.stages = {};
}

void V34RxLeakTaps(V34Receiver& rx)
{
    V34RxLeakEqualiser(rx.equaliser);
    const auto leak = [](EchoCanceller& canceller, Stage stage) {
        if (stage == Stage::FROZEN)
            return;
        for (int32_t& tap : canceller.accumulators)
            tap -= tap >> ECHO_LEAK_SHIFT;
    };
    leak(rx.front.nearEcho, rx.nearEchoStage);
    leak(rx.front.farEcho, rx.farEchoStage);
}

int V34RxGetSnr(const V34Receiver& rx)
{
    return DspPowerToDb(rx.signalLevel) - DspPowerToDb(rx.errorLevel);
}

int V34RxTailSnr(const V34Receiver& rx)
{
    return rx.tail.symbols < TAIL_LEAST_SYMBOLS ? V34RxGetSnr(rx) : TailSnr(rx.tail);
}

int V34RxTailPenalty(const V34Receiver& rx)
{
    const V34ErrorTail& tail = rx.tail;
    if (tail.symbols < TAIL_LEAST_SYMBOLS || tail.beyondFar < TAIL_LEAST_FAR)
        return 0;
    // How rare each count is, as 16 x 10 log10 of its share, and how fast that grows from the near one to the far.
    const int nearRarity = DspPowerToDb(tail.symbols) - DspPowerToDb(tail.beyondNear);
    const int farRarity = DspPowerToDb(tail.symbols) - DspPowerToDb(tail.beyondFar);
    const int slope = (farRarity - nearRarity) / static_cast<int>(TAIL_FAR - TAIL_NEAR);
    if (slope <= 0)
        return MOST_TAIL_PENALTY;
    const int stronger = DspPowerToDb(GAUSSIAN_TAIL_SLOPE) - DspPowerToDb(static_cast<uint32_t>(slope));
    return stronger < LEAST_TAIL_PENALTY ? 0 : std::min(stronger + TAIL_ALLOWANCE, MOST_TAIL_PENALTY);
}
