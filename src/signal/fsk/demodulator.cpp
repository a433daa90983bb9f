// The FSK receiver.
#include "signal/fsk/demodulator.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t ONE_SAMPLE = 1 << 16;
/// After this many bits without a transition the clock no longer tells where the bits lie.
constexpr int SNAP_IDLE_BITS = 32;
constexpr int TRACK_IDLE_BITS = 40;
/// A run within a third of a bit of a whole number of bits is taken to hold that many.
constexpr int32_t WHOLE_RUN_FRACTION = 3;
/// A longer run counts as this many bits, or one more to keep its parity, which keeps the sums in range.
constexpr int LONGEST_RUN_BITS = 64;
constexpr int FAST_CORRECTIONS = 150;
constexpr int CARRIER_LOSS_BLOCKS = 9;
constexpr int RX_FILTER_SHIFT = 14;

int32_t DecisionTime(const FskBitClock& clock)
{
    return clock.bitLength - ONE_SAMPLE / 2;
}

/// Brings a clock error into half a bit either way.
int32_t WrapToHalfBit(int32_t error, int32_t length)
{
    error %= length;
    if (error > length / 2)
        return error - length;
    return error < -length / 2 ? error + length : error;
}

/// Judges the middle of the run that has just ended, so that a bias towards mark or space does not pull the clock.
/// Whether that middle lies on a bit or between two depends on the run's count of bits. A run close to a whole number
/// of bits gives that count: the decisions taken in it do not, since a clock that samples at the bit edges counts one
/// more in every run that a bias stretches and one fewer in every run that it shortens, and would take itself to be
/// right. A run far from a whole number has been stretched or shortened so much that the decisions tell better. Only a
/// snapping clock, which may start wherever noise left it, is caught that way: a tracking clock keeps its phase from
/// the carrier's start, and its decisions count better than the lengths of runs a few samples long in noise (at
/// 1200 bit/s the lengths cost V.23 1.5 dB).
int32_t TimingError(const FskBitClock& clock, int32_t run)
{
    const int32_t length = clock.bitLength;
    const int32_t measured = (run + length / 2) / length;
    const bool nearWhole =
        clock.mode == FskClock::SNAP && std::abs(run - measured * length) < length / WHOLE_RUN_FRACTION;
    const int32_t bits = nearWhole ? measured : clock.bitsSinceTransition;
    return WrapToHalfBit((bits % 2 ? length : length / 2) + run / 2 - clock.time, length);
}

void FollowTransition(FskBitClock& clock)
{
    const int bits = clock.bitsSinceTransition;
    const int counted = bits <= LONGEST_RUN_BITS ? bits : LONGEST_RUN_BITS + (bits - LONGEST_RUN_BITS) % 2;
    const int32_t run = clock.time + counted * clock.bitLength - clock.lastTransition;
    if (clock.mode == FskClock::SNAP && bits > SNAP_IDLE_BITS) {
        clock.time = DecisionTime(clock) / 2;
    } else if (bits > 0 || run > clock.bitLength / 4) {
        const int32_t error = TimingError(clock, run);
        if (clock.mode == FskClock::SNAP || clock.reacquire || bits > TRACK_IDLE_BITS) {
            clock.time += error;
            clock.corrections = 0;
            clock.reacquire = false;
        } else if (clock.corrections < FAST_CORRECTIONS) {
            clock.time += error / 2;
            ++clock.corrections;
        } else {
            clock.time += error / 8;
        }
    }
    clock.lastTransition = clock.time;
    clock.bitsSinceTransition = 0;
}

/// Advances by a sample; true if it is the one to decide on.
bool Tick(FskBitClock& clock)
{
    clock.time += ONE_SAMPLE;
    if (clock.time <= DecisionTime(clock))
        return false;
    clock.time -= clock.bitLength;
    ++clock.bitsSinceTransition;
    return true;
}

void SliceBits(FskDemodulator& d, ConstPoints baseband, FskReception& reception)
{
    // The window of turns: each new one enters the sum as the one `smoothing` before it leaves.
    const Samples turns = Samples{d.turns}.first(d.channel.smoothing + baseband.size());
    const Samples entering = turns.subspan(d.channel.smoothing);
    DspFmDiscriminate(d.previousAngle, baseband, entering);

    // The clock and the octet in locals, where they stay in registers through the loop.
    FskBitClock clock = d.clock;
    int32_t sum = d.turnSum;
    uint8_t octet = d.octet;
    int bitCount = d.bitCount;
    const bool markIsLower = d.channel.markHz < d.channel.spaceHz;
    for (size_t i = 0; i < baseband.size(); ++i) {
        const bool wasLower = sum < 0;
        sum += entering[i] - turns[i];
        const bool lower = sum < 0;
        if (lower != wasLower)
            FollowTransition(clock);
        if (!Tick(clock))
            continue;

        octet = static_cast<uint8_t>(octet >> 1 | (lower == markIsLower) << 7);
        bitCount = (bitCount + 1) % 8;
        if (bitCount == 0 && reception.count < Count(reception.octets))
            reception.octets[reception.count++] = octet;
    }
    d.clock = clock;
    d.turnSum = sum;
    d.octet = octet;
    d.bitCount = bitCount;
    DspSlide(d.turns, baseband.size());
}

void DetectCarrier(FskDemodulator& d, int32_t blockEnergy)
{
    d.energy += (blockEnergy - d.energy) >> 3;
    if (d.offThreshold == 0) {
        d.carrier = true;
    } else if (!d.carrier) {
        d.carrier = d.energy >= d.onThreshold && blockEnergy > d.energy / 4;
        d.weakBlocks = 0;
    } else {
        const bool weak = d.energy <= d.offThreshold || blockEnergy < d.energy / 8;
        d.weakBlocks = weak ? d.weakBlocks + 1 : 0;
        d.carrier = d.weakBlocks < CARRIER_LOSS_BLOCKS;
    }
}

/// The carrier of DspMixDown for a block of `samples` that starts at the mixer's phasor, which it moves on.
void WorkOutCarrier(FskDemodulator& d, size_t samples, FskCarrierCache::Carrier& carrier)
{
    std::array<Complex16, BLOCK_SAMPLES> phasors;
    DspMixerCarrier(d.mixer, d.channel.mixerStep, Points{phasors}.first(samples));
    for (size_t i = 0; i < samples; ++i) {
        carrier.re[i] = phasors[i].re;
        carrier.im[i] = phasors[i].im;
    }
}

/// The slot whose carrier starts at `start`, or SLOTS: first the one that followed the last block's, then any.
uint8_t FindCarrier(const FskCarrierCache& cache, Complex16 start)
{
    const auto holds = [&](uint8_t i) { return cache.slots[i].filled && cache.slots[i].start == start; };
    if (const uint8_t follower = cache.slots[cache.latest].follower; holds(follower))
        return follower;
    for (uint8_t i = 0; i < FskCarrierCache::SLOTS; ++i)
        if (holds(i))
            return i;
    return FskCarrierCache::SLOTS;
}

/// The same from the cache for a whole block. A short block's goes to `scratch`.
const FskCarrierCache::Carrier& Carrier(FskDemodulator& d, size_t samples, FskCarrierCache::Carrier& scratch)
{
    if (samples != BLOCK_SAMPLES) {
        WorkOutCarrier(d, samples, scratch);
        return scratch;
    }
    FskCarrierCache& cache = d.carriers;
    uint8_t found = FindCarrier(cache, d.mixer);
    if (found == FskCarrierCache::SLOTS) {
        found = std::exchange(cache.oldest, static_cast<uint8_t>((cache.oldest + 1) % FskCarrierCache::SLOTS));
        FskCarrierCache::Slot& slot = cache.slots[found];
        slot.filled = true;
        slot.start = d.mixer;
        WorkOutCarrier(d, samples, slot.carrier);
        slot.end = d.mixer;
    }
    cache.slots[cache.latest].follower = found;
    cache.latest = found;
    d.mixer = cache.slots[found].end;
    return cache.slots[found].carrier;
}

/// Into the ends of the two lines, as DspMixDown mixes.
void MixDown(FskDemodulator& d, ConstSamples block)
{
    FskCarrierCache::Carrier scratch;
    const FskCarrierCache::Carrier& carrier = Carrier(d, block.size(), scratch);
    Sample* re = &d.lineRe[FSK_RX_TAPS];
    Sample* im = &d.lineIm[FSK_RX_TAPS];
    size_t i = 0;
#if defined(__SSE2__)
    // Both parts of eight samples at a time. The 16 bits from 14 on of a product are the two top bits of its low
    // half beside the 14 low bits of its high half.
    const auto load = [](const Sample* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto mixed = [](__m128i a, __m128i b) {
        return _mm_or_si128(_mm_srli_epi16(_mm_mullo_epi16(a, b), 14), _mm_slli_epi16(_mm_mulhi_epi16(a, b), 2));
    };
    for (; i + 8 <= block.size(); i += 8) {
        const __m128i samples = load(&block[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(re + i), mixed(load(&carrier.re[i]), samples));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(im + i), mixed(load(&carrier.im[i]), samples));
    }
#endif
    for (; i < block.size(); ++i) {
        re[i] = Wrap16((carrier.re[i] * block[i]) >> 14);
        im[i] = Wrap16((carrier.im[i] * block[i]) >> 14);
    }
}

/// DspComplexFirDecimate through the receive filter, a part at a time. Then the lines move on by the block.
void Decimate(FskDemodulator& d, size_t blockSamples, Points baseband)
{
    const ConstSamples taps{d.channel.receiveFilter, FSK_RX_TAPS};
    std::array<Sample, BLOCK_SAMPLES> re, im;
    DspFirDecimate(d.lineRe, taps, d.channel.decimation, RX_FILTER_SHIFT, Samples{re}.first(baseband.size()));
    DspFirDecimate(d.lineIm, taps, d.channel.decimation, RX_FILTER_SHIFT, Samples{im}.first(baseband.size()));
    for (size_t i = 0; i < baseband.size(); ++i)
        baseband[i] = {re[i], im[i]};
    DspSlide(d.lineRe, blockSamples);
    DspSlide(d.lineIm, blockSamples);
}

} // namespace

void FskStartDemodulator(FskDemodulator& d, const FskChannel& channel, FskClock clock)
{
    Zero(d);
    d.channel = channel;
    d.mixer = {PHASOR_AMPLITUDE, 0};
    d.clock = {.mode = clock, .bitLength = channel.bitLength / channel.decimation, .reacquire = true};
    d.onThreshold = FSK_CARRIER_ON;
    d.offThreshold = FSK_CARRIER_OFF;
}

FskReception FskDemodulate(FskDemodulator& d, ConstSamples block)
{
    std::array<Complex16, BLOCK_SAMPLES> storage;
    const Points baseband = Points{storage}.first(block.size() / d.channel.decimation);
    MixDown(d, block);
    Decimate(d, block.size(), baseband);

    FskReception reception{.blockEnergy = DspEnergyScaled16(baseband) * d.channel.decimation};
    SliceBits(d, baseband, reception);
    DetectCarrier(d, reception.blockEnergy);
    return reception;
}
