// Training symbols, modulus encoder, precoder, trellis encoder and prefilter of the PCM upstream.
#include "pumps/pcm/upstream.h"

#include "pumps/v34/datapump/trellis.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int FRAME = UPSTREAM_FRAME_SYMBOLS;
constexpr int HISTORY = MAX_UPSTREAM_TAPS;
/// The rms level of every upstream signal; CPd's gain brings the prefilter's output to 1.
constexpr int32_t UPSTREAM_LEVEL = 2000;
constexpr int GAIN_SHIFT = 18;

constexpr int RM_FRAMES = 32;
constexpr int RM_PRIME_FRAMES = 2;

using Digits = std::array<uint8_t, FRAME>;

void RunTraining(UpstreamTxState& tx, V34BitSource& source, Samples out)
{
    const int width = tx.alphabet->symbolBits;
    std::array<uint8_t, 3 * BLOCK_SAMPLES / 8> buffer;
    const Bytes bytes = std::span{buffer}.first((Count(out) * width + 7) / 8);
    V34TxFetchBits(source, bytes);
    std::array<uint16_t, BLOCK_SAMPLES> values;
    DspUnpackBits(bytes, width, values);

    const uint32_t topBit = Bit(width - 1);
    for (int i = 0; i < Count(out); ++i) {
        uint32_t value = values[i];
        if (tx.differentialOn && tx.differentialCount > 0)
            --tx.differentialCount;
        else if (tx.differentialOn && tx.previousTopBit)
            value ^= topBit;
        tx.previousTopBit = value & topBit;
        out[i] = tx.alphabet->levels[value];
    }
}

/// Hands out the scrambled bits of some frames.
class BitReader {
public:
    BitReader(UpstreamEncoder& state, V34BitSource& source, int frames) : encoder(state)
    {
        const int wanted = frames * encoder.parameters.bitsPerFrame - encoder.spareBitCount;
        const Bytes bytes = std::span{buffer}.first(std::max(wanted + 7, 0) / 8);
        if (encoder.onesCount > 0)
            DspFill(bytes, 0xFF);
        else if (!bytes.empty())
            V34TxFetchBits(source, bytes);
        encoder.onesCount = std::max(encoder.onesCount - frames * FRAME, 0);
        DspScrambleGpa(bytes, bytes, encoder.scramblerState);
    }

    /// At most 24.
    uint32_t Take(int count)
    {
        for (; encoder.spareBitCount < count; encoder.spareBitCount += 8)
            encoder.spareBits |= uint32_t{buffer[next++]} << encoder.spareBitCount;
        const uint32_t bits = encoder.spareBits & (Bit(count) - 1);
        encoder.spareBits >>= count;
        encoder.spareBitCount -= count;
        return bits;
    }

private:
    UpstreamEncoder& encoder;
    std::array<uint8_t, BLOCK_SAMPLES / FRAME * MAX_UPSTREAM_FRAME_BITS / 8> buffer;
    int next = 0;
};

Digits EncodeModulus(UpstreamEncoder& encoder, BitReader& bits)
{
    constexpr int LIMB_BITS = 24;
    std::array<uint32_t, MAX_UPSTREAM_FRAME_BITS / LIMB_BITS> number;
    for (int i = 0; i < Count(number); ++i)
        number[i] = bits.Take(std::clamp(encoder.parameters.bitsPerFrame - i * LIMB_BITS, 0, LIMB_BITS));

    // Complementing every digit mirrors the number within the product of the moduli, so the number lies in the upper
    // half exactly when its highest digit that differs from its complement is the greater.
    Digits digits;
    bool upperHalf = false;
    // The limbs above `top` are all zero, and stay so: dividing them would only make zeros again.
    int top = Count(number) - 1;
    for (int position = 0; position < FRAME; ++position) {
        const uint32_t modulus = encoder.parameters.positionSteps[position];
        uint32_t digit = 0;
        while (top > 0 && number[top] == 0)
            --top;
        for (int i = top; i >= 0; --i) {
            const uint32_t dividend = digit << LIMB_BITS | number[i];
            number[i] = dividend / modulus;
            digit = dividend % modulus;
        }
        const uint32_t complement = modulus - 1 - digit;
        if (digit != complement)
            upperHalf = digit > complement;
        digits[position] = static_cast<uint8_t>(encoder.inverted ? complement : digit);
    }
    encoder.inverted ^= upperHalf;
    return digits;
}

/// RM is the highest digit twice and the lowest twice, in turn; RM' is its complement (V.92 clause 8.7.4).
Digits SignSequenceFrame(UpstreamEncoder& encoder)
{
    const bool prime = encoder.signFrames <= RM_PRIME_FRAMES;
    Digits digits;
    for (int position = 0; position < FRAME; ++position) {
        const bool highest = (position % 4 < 2) != prime;
        digits[position] = highest ? static_cast<uint8_t>(encoder.parameters.positionSteps[position] - 1) : 0;
    }
    if (--encoder.signFrames == 0) {
        encoder.scramblerState = encoder.spareBits = 0;
        encoder.spareBitCount = 0;
        encoder.inverted = false;
    }
    return digits;
}

/// The sum over a filter whose last tap meets the sample before `end`.
int32_t Filtered(const UpstreamFilter& filter, const UpstreamEncoder::History& line, int end)
{
    // A filter that the far end left out adds nothing, and is worth no call.
    if (filter.length == 0)
        return 0;
    return DspDotProduct16(filter.Taps(), std::span{line}.subspan(end - filter.length));
}

/// The sums of the precoder's poles for the symbols at `at` and `at` + 1, the second's but for its product with the
/// first's value, which is not chosen yet: both in one pass over the values before `at`, the second's a value later.
struct PoleSums {
    int32_t now;
    int32_t next;
};

PoleSums SumPoles(UpstreamEncoder& encoder, int at)
{
    const UpstreamFilter& poles = encoder.parameters.precoderPoles;
    const Sample* values = &encoder.precoded[at - poles.length];
    encoder.precoded[at] = 0;
    int32_t now = 0, next = 0;
    for (int k = 0; k < poles.length; ++k) {
        now += poles.taps[k] * values[k];
        next += poles.taps[k] * values[k + 1];
    }
    return {now, next};
}

/// Sends, of the points whose index is `first` modulo `step`, the one that leaves the least after precoding, which
/// adds `tail` to it. Indices count upwards from the smallest positive level and downwards from -1. Returns its index.
[[gnu::always_inline]] inline int Precode(UpstreamEncoder& encoder, int at, int32_t tail,
                                          const UpstreamConstellation& constellation, int first, int step)
{
    int best = 0;
    int32_t bestLevel = 0;
    int32_t least = INT32_MAX;
    // The first of equals is the one kept.
    const auto consider = [&](int index, int32_t level) {
        const int32_t left = Abs((tail + level) >> 2);
        if (left < least) {
            least = left;
            best = index;
            bestLevel = level;
        }
        return tail + level;
    };
    const int count = constellation.count;
    const auto positive = [&](int index) { return int32_t{constellation.levels[index]}; };
    const auto negative = [&](int index) { return -int32_t{constellation.levels[-index - 1]}; };
    if (!constellation.rising) {
        for (int index = first; index < count; index += step)
            consider(index, positive(index));
        for (int index = first - step; index >= -count; index -= step)
            consider(index, negative(index));
    } else {
        // On either side the sums rise with the index, and what they leave falls to zero and rises again: past the
        // first sum on the far side of zero none leaves less. A positive level that leaves a negative sum leaves less
        // than any negative level can, and then the negative side need not be looked at.
        int index = first;
        while (index < count && consider(index, positive(index)) < 0)
            index += step;
        if (index == first)
            for (index = first - step; index >= -count && consider(index, negative(index)) >= 0;)
                index -= step;
    }

    encoder.levels[at] = Wrap16(bestLevel);
    encoder.precoded[at] = Saturate16(tail + bestLevel);
    return best;
}

void MapFrame(UpstreamEncoder& encoder, const Digits& digits, int at)
{
    const UpstreamParameters& parameters = encoder.parameters;
    const UpstreamFilter& poles = parameters.precoderPoles;
    const int32_t newestPole = poles.length > 0 ? poles.taps[poles.length - 1] : 0;
    std::array<int, 4> indices{};
    std::array<const UpstreamConstellation*, FRAME / 2> constellations;
    for (int position = 0; position < FRAME / 2; ++position)
        constellations[position] = &parameters.constellations[parameters.constellationOfPosition[position]];
    PoleSums poleSums{};
    for (int position = 0; position < FRAME; ++position) {
        // The poles' sums are taken two symbols at a time, the second's last product once the first is chosen.
        int32_t poleSum = poleSums.next + newestPole * encoder.precoded[at + position - 1];
        if (position % 2 == 0) {
            poleSums = SumPoles(encoder, at + position);
            poleSum = poleSums.now;
        }
        const int32_t tail =
            RoundShift(Filtered(parameters.precoderZeros, encoder.levels, at + position), 15) + RoundShift(poleSum, 14);
        const UpstreamConstellation& constellation = *constellations[position % (FRAME / 2)];
        const int step = parameters.positionSteps[position];
        if (!CarriesTrellisBit(position)) {
            indices[position % 4] = Precode(encoder, at + position, tail, constellation, digits[position], step);
            continue;
        }
        const int parity = (indices[0] + indices[1] + indices[2] + encoder.trellisState) & 1;
        indices[3] = Precode(encoder, at + position, tail, constellation, 2 * digits[position] + parity, 2 * step);

        // The codes are those of V.34, with pairs of indices in place of its points.
        const auto subset = [&](int pair) {
            return V34Subset2D(Wrap16(2 * LATTICE_UNIT * indices[pair], 2 * LATTICE_UNIT * indices[pair + 1]));
        };
        const int states = parameters.trellisStates > 64 ? 16 : parameters.trellisStates;
        encoder.trellisState = V34StepTrellis(states, encoder.trellisState, V34Subset4D(subset(0), subset(2)));
    }
}

void Prefilter(UpstreamEncoder& encoder, int at)
{
    const UpstreamFilter& zeros = encoder.parameters.prefilterZeros;
    const UpstreamFilter& poles = encoder.parameters.prefilterPoles;
    const int32_t sum = (Filtered(zeros, encoder.precoded, at + 1) >> 1) + Filtered(poles, encoder.filtered, at);
    encoder.filtered[at] = Saturate16(RoundShift(sum, 14));
}

/// out = (gain x value) >> GAIN_SHIFT, saturated, for a gain of up to 27 bits. The gain's parts above and below bit
/// 15 each multiply a value within 32 bits, which vectorises: gain x value = (high x value + (low x value >> 15)) x
/// 2^15 plus less than 2^15, which cannot carry past a multiple of 2^GAIN_SHIFT.
void Amplify(int32_t gain, ConstSamples values, Samples out)
{
    constexpr int SPLIT = 15;
    static_assert(GAIN_SHIFT > SPLIT);
    const auto high = static_cast<int16_t>(gain >> SPLIT), low = static_cast<int16_t>(gain & (Bit(SPLIT) - 1));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Saturate16((high * values[i] + (low * values[i] >> SPLIT)) >> (GAIN_SHIFT - SPLIT));
}

void RunData(UpstreamEncoder& encoder, V34BitSource& source, Samples out)
{
    // The sign sequence is timed to end with a run.
    const int frames = Count(out) / FRAME;
    const int dataFrames = encoder.signFrames > 0 && frames > 0 ? encoder.signFrames % frames : frames;
    BitReader bits{encoder, source, dataFrames};
    for (int frame = 0; frame < frames; ++frame) {
        const Digits digits = frame < dataFrames ? EncodeModulus(encoder, bits) : SignSequenceFrame(encoder);
        MapFrame(encoder, digits, HISTORY + frame * FRAME);
    }
    for (int i = frames * FRAME; i < Count(out); ++i)
        encoder.levels[HISTORY + i] = encoder.precoded[HISTORY + i] = 0;

    const UpstreamParameters& parameters = encoder.parameters;
    // Unless the prefilter passes the values as they are.
    UpstreamEncoder::History* filtered = &encoder.precoded;
    if (parameters.prefilterPoles.length > 0 || parameters.prefilterZeros.length > 1) {
        for (int i = 0; i < Count(out); ++i)
            Prefilter(encoder, HISTORY + i);
        filtered = &encoder.filtered;
    }
    Amplify(encoder.outputGain, std::span{*filtered}.subspan(HISTORY, out.size()), out);
    for (UpstreamEncoder::History* line : {&encoder.levels, &encoder.precoded, &encoder.filtered})
        DspSlide(*line, out.size());
}

} // namespace

void PcmUpstreamReset(UpstreamTxState& tx)
{
    tx.dataMode = false;
    tx.pendingCount = 0;
    tx.previousTopBit = false;
    PcmSetUpstreamAlphabet(tx, UPSTREAM_SILENCE);
}

void PcmSetUpstreamAlphabet(UpstreamTxState& tx, const UpstreamAlphabet& alphabet)
{
    tx.alphabet = &alphabet;
    tx.differentialOn = &alphabet == &UPSTREAM_4_LEVELS || &alphabet == &UPSTREAM_8_LEVELS;
    tx.differentialCount = 0;
}

void PcmStartUpstreamData(UpstreamTxState& tx, const UpstreamParameters& parameters)
{
    UpstreamEncoder& encoder = tx.encoder;
    Zero(encoder);
    encoder.parameters = parameters;
    encoder.onesCount = B1U_SYMBOLS;

    int32_t gain = parameters.gain;
    if (parameters.prefilterPoles.length == 0 && parameters.prefilterZeros.length == 1)
        gain = (gain * parameters.prefilterZeros.taps[0]) >> 15;
    encoder.outputGain = gain * UPSTREAM_LEVEL;
    tx.dataMode = true;
}

void PcmStartUpstreamSignSequence(UpstreamTxState& tx)
{
    tx.encoder.signFrames = RM_FRAMES + RM_PRIME_FRAMES;
}

int PcmGetUpstreamRate(const UpstreamTxState& tx)
{
    return tx.dataMode ? tx.encoder.parameters.bitsPerFrame : FRAME * tx.alphabet->symbolBits;
}

int PcmRunUpstreamTransmitter(UpstreamTxState& tx, V34BitSource& source, Samples out)
{
    if (tx.pendingCount > 0)
        out = out.first(tx.pendingCount);
    tx.pendingCount = 0;
    if (tx.dataMode)
        RunData(tx.encoder, source, out);
    else
        RunTraining(tx, source, out);
    return Count(out);
}
