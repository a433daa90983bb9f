// The transmit bit path.
#include "pumps/v34/datapump/bit_source.h"

#include "base/core.h"
#include "signal/dsp/vector.h"

namespace {

constexpr uint16_t ONES = 0xFFFF;

ConstBytes BytesOf(ConstBytes sequence, int bits)
{
    return sequence.first((bits + 7) / 8);
}

void StartPeriod(V34BitSource& source, int bitsToFetch)
{
    source.patternPosition = 0;
    if (source.queuedBits == 0 || (source.queuedAligned && source.queuedBits != bitsToFetch))
        return;
    V34TxLoadPattern(source, source.queuedBits, source.queuedSequence);
    source.eventHandler({V34EventType::SEQUENCE_STARTED});
}

void FetchPattern(V34BitSource& source, Bytes bytes)
{
    DspZero(bytes);
    const int bits = 8 * Count(bytes);
    for (int i = 0; i < bits; ++i) {
        if (source.patternPosition == source.patternBits)
            StartPeriod(source, bits - i);
        const int position = source.patternPosition++;
        bytes[i / 8] |= (source.pattern[position / 8] >> position % 8 & 1) << i % 8;
    }
}

uint8_t FetchAuxData()
{
    uint8_t byte = 0;
    CoreCallDataSource({&byte, 1});
    return byte;
}

V34AuxBlock PackAuxData(V34BitSource& source)
{
    uint64_t block = 0;
    for (int i = 0; i < AUX_BLOCK_BITS; ++i) {
        if (!(AUX_DATA_BITS >> i & 1))
            continue;
        if (source.auxBitCount == 0) {
            source.auxAccumulator = FetchAuxData();
            source.auxBitCount = 8;
        }
        block |= uint64_t{source.auxAccumulator & 1u} << i;
        source.auxAccumulator >>= 1;
        --source.auxBitCount;
    }
    return V34AuxBlockOf(block);
}

void StartAuxBlock(V34BitSource& source)
{
    if (source.queuedBits != 0 && source.auxBlockCounter % 2 != 0) {
        DspCopy(BytesOf(source.queuedSequence, AUX_BLOCK_BITS), source.auxBlock);
        source.queuedBits = 0;
    } else {
        source.auxBlock = PackAuxData(source);
    }
    source.auxPosition = 0;
    ++source.auxBlockCounter;
}

} // namespace

void V34TxInitBitSource(V34BitSource& source, Role role, V34EventHandler eventHandler)
{
    source.scrambler = V34ScramblerOf(role);
    source.eventHandler = eventHandler;
    V34TxResetBitSource(source);
}

void V34TxResetBitSource(V34BitSource& source)
{
    source.scramblerState = 0;
    source.auxFraming = false;
    V34TxDisableScrambler(source);
    V34TxSelectPatternSource(source);
    V34TxLoadPattern(source, ONES);
}

void V34TxLoadPattern(V34BitSource& source, int bits, ConstBytes pattern)
{
    DspCopy(BytesOf(pattern, bits), source.pattern);
    source.patternBits = bits;
    source.patternPosition = 0;
    source.queuedBits = 0;
}

void V34TxLoadPattern(V34BitSource& source, uint16_t pattern)
{
    const uint8_t bytes[] = {static_cast<uint8_t>(pattern), static_cast<uint8_t>(pattern >> 8)};
    V34TxLoadPattern(source, 16, bytes);
}

void V34TxQueueSequence(V34BitSource& source, int bits, ConstBytes sequence)
{
    DspCopy(BytesOf(sequence, bits), source.queuedSequence);
    source.queuedBits = bits;
    source.queuedAligned = false;
}

void V34TxQueueSequenceAligned(V34BitSource& source, int bits, ConstBytes sequence)
{
    V34TxQueueSequence(source, bits, sequence);
    source.queuedAligned = true;
}

void V34TxSelectDataSource(V34BitSource& source, bool auxFraming)
{
    source.sendsData = true;
    source.auxFraming = auxFraming;
    source.auxPosition = AUX_BLOCK_BYTES;
    source.queuedBits = source.auxBitCount = source.auxBlockCounter = 0;
}

void V34TxFetchBits(V34BitSource& source, Bytes bytes)
{
    if (source.sendsData) {
        DspFill(bytes, ONES);
        source.hostTxSource(bytes);
    } else {
        FetchPattern(source, bytes);
    }
    CoreTrace(Trace::TX_OCTETS, bytes);
    if (source.scrambleOn && !source.sendsData)
        source.scrambler(bytes, bytes, source.scramblerState);
}

uint8_t V34TxFetchAuxBits(V34BitSource& source)
{
    if (!source.auxFraming)
        return FetchAuxData();
    if (source.auxPosition == AUX_BLOCK_BYTES)
        StartAuxBlock(source);
    return source.auxBlock[source.auxPosition++];
}
