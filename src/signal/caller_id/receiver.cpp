// Finding a caller-ID message in the bit stream.
#include "signal/caller_id/receiver.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/scalar.h"
#include "signal/fsk/fsk.h"

#include <numeric>

namespace {

using Phase = CidReceiverState::Phase;

constexpr uint8_t MARKS = 0xFF;
constexpr int PREAMBLE_OCTETS = 3;
constexpr int MAX_MARK_BITS = 20;
constexpr int CLIP_FACTOR = 8;
constexpr int AVERAGE_SHIFT = 3;

constexpr uint8_t NTT_OPENING[] = {0x10, 0x01, 0x07, 0x10, 0x02};
constexpr uint8_t NTT_CLOSING[] = {0x10, 0x03};
constexpr uint8_t NTT_FIRST_TYPE = 0x40;
constexpr uint8_t NTT_LAST_TYPE = 0x41;

void Fail(CidReceiverState& r, CallerIdError error, int32_t value = 0)
{
    r.cidRxState = Phase::DONE;
    Report(r.cidEventSink, Status::CALLER_ID, CallerIdEvent::FAILED, error, value);
}

/// False if that made the message too long.
bool Store(CidReceiverState& r, uint8_t character)
{
    r.message.bytes[r.message.length++] = character;
    if (r.message.length >= CID_MAX_LENGTH)
        Fail(r, CallerIdError::TOO_LONG);
    return r.cidRxState != Phase::DONE;
}

void TakeStandardCharacter(CidReceiverState& r, uint8_t character)
{
    CidMessage& message = r.message;
    if (!Store(r, character) || message.length < CID_OVERHEAD_BYTES ||
        message.length != message.bytes[1] + (r.passive ? CID_HEADER_BYTES : CID_OVERHEAD_BYTES))
        return;

    const int sum = std::accumulate(message.Held().begin(), message.Held().end(), 0);
    if (!r.passive && static_cast<uint8_t>(sum) != 0)
        return Fail(r, CallerIdError::CHECKSUM, sum);
    if (r.passive && !CidParametersValid(CidBody(message.Held())))
        return Fail(r, CallerIdError::BAD_PARAMETERS);
    if (r.passive)
        message.bytes[message.length++] = 0;
    r.cidRxState = Phase::DONE;
    CidReportItems(message.Held(), r.cidEventSink);
}

int NttParametersEnd(const CidMessage& message)
{
    return NTT_HEADER_BYTES + (message.bytes[NTT_HEADER_BYTES - 1] & NTT_CHARACTER_MASK);
}

bool FitsNtt(const CidMessage& message, uint8_t character)
{
    const int position = message.length;
    if (position < Count(NTT_OPENING))
        return character == NTT_OPENING[position];
    if (position == Count(NTT_OPENING))
        return character >= NTT_FIRST_TYPE && character <= NTT_LAST_TYPE;
    const int closing = position - NttParametersEnd(message);
    return closing < 0 || closing >= Count(NTT_CLOSING) || character == NTT_CLOSING[closing];
}

void TakeJapaneseCharacter(CidReceiverState& r, uint8_t character)
{
    CidMessage& message = r.message;
    if (r.cidRxState == Phase::DONE)
        return;
    if (!FitsNtt(message, character & NTT_CHARACTER_MASK)) {
        message.length = 0;
    } else if (Store(r, character) &&
               message.length == NttParametersEnd(message) + NTT_OVERHEAD_BYTES - NTT_HEADER_BYTES) {
        r.cidRxState = Phase::DONE;
        NttReportItems(message.Held(), r.cidEventSink);
    }
}

void TakeBit(CidReceiverState& r, bool bit)
{
    constexpr uint32_t STARTED = Bit(8);
    if (r.character == 0) {
        r.cidMarkBits = bit ? r.cidMarkBits + 1 : 0;
        r.character = bit ? 0 : STARTED;
        if (r.cidMarkBits >= MAX_MARK_BITS)
            r.cidRxState = Phase::AWAITING_MESSAGE;
        return;
    }
    r.character = r.character >> 1 | (bit ? STARTED : 0);
    if (!(r.character & 1))
        return;
    const auto character = static_cast<uint8_t>(r.character >> 1);
    r.character = 0;
    (r.protocol == CidProtocol::JAPANESE ? TakeJapaneseCharacter : TakeStandardCharacter)(r, character);
}

void FollowPreamble(CidReceiverState& r, uint8_t octet)
{
    const auto tell = [&r](CallerIdEvent event, int count) { Report(r.cidEventSink, Status::CALLER_ID, event, count); };
    r.seizureOctets = octet == 0x55 || octet == 0xAA ? r.seizureOctets + 1 : 0;
    r.markOctets = octet == MARKS ? r.markOctets + 1 : 0;
    if (r.cidRxState == Phase::SEIZURE && r.seizureOctets == PREAMBLE_OCTETS) {
        r.cidRxState = Phase::MARK;
        tell(CallerIdEvent::POSSIBLE_SEIZURE, 0);
        tell(CallerIdEvent::SEIZURE_RECEIVED, PREAMBLE_OCTETS);
    } else if ((r.cidRxState == Phase::MARK || r.passive) && r.markOctets == PREAMBLE_OCTETS) {
        r.cidRxState = Phase::AWAITING_MESSAGE;
        tell(CallerIdEvent::MARK_RECEIVED, PREAMBLE_OCTETS);
    }
}

void TakeOctet(CidReceiverState& r, uint8_t octet)
{
    if (r.cidRxState < Phase::AWAITING_MESSAGE)
        return FollowPreamble(r, octet);
    for (int i = 0; i < 8; ++i) {
        const bool bit = octet >> i & 1;
        if (r.cidRxState == Phase::AWAITING_MESSAGE && !bit) {
            r.cidRxState = Phase::MESSAGE;
            r.message = {};
        }
        if (r.cidRxState == Phase::MESSAGE)
            TakeBit(r, bit);
    }
}

int CidTakeOctets(ConstBytes octets)
{
    CidReceiverState& r = CidReceiver();
    r.cidByteSink(octets);
    if (r.protocol == CidProtocol::STANDARD || r.passive) {
        for (const uint8_t octet : octets)
            TakeOctet(r, octet);
    }
    return Count(octets);
}

} // namespace

void CidStartReceiver(CidProtocol protocol, bool passive, ByteSink byteSink, StatusSink eventSink)
{
    CidReceiver() = {.protocol = protocol, .passive = passive, .cidByteSink = byteSink, .cidEventSink = eventSink};
    FskStart(Role::CALLING, FSK_CALLER_ID, CidTakeOctets, CoreReturnZero, eventSink, FskClock::TRACK);
}

void CidRxBlock(Samples block)
{
    if (block.empty())
        return;
    CidReceiverState& r = CidReceiver();
    r.cidDcLevel += (DspSum16(block) / Count(block) - r.cidDcLevel) >> AVERAGE_SHIFT;
    int32_t meanSquare = 0;
    for (const Sample sample : block) {
        const int32_t excursion = Saturate16(sample - r.cidDcLevel);
        meanSquare += excursion * excursion / Count(block);
    }
    r.cidPower += (meanSquare - r.cidPower) >> AVERAGE_SHIFT;

    const int32_t clip = CLIP_FACTOR * DspIntSqrt(r.cidPower);
    for (Sample& sample : block)
        sample = Saturate16(std::clamp<int32_t>(sample, r.cidDcLevel - clip, r.cidDcLevel + clip));
    FskRxBlock(block);
}

int NttTakeCharacters(ConstBytes characters)
{
    for (const uint8_t character : characters)
        TakeJapaneseCharacter(CidReceiver(), character);
    return Count(characters);
}
