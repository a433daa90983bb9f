// One list of the stored fields, walked in either direction.
#include "controller/settings/stored_line_data.h"

#include "base/shell.h"
#include "controller/commands/parser.h"
#include "controller/settings/check_word.h"

namespace {

/// The last two of V92LineData::phase2Values are stored without their sign.
constexpr int SIGNED_PHASE2_VALUES = 4;

/// A value takes a whole word; a block is copied as it lies.
struct Packer {
    uint32_t* next;

    template <typename T>
    void Value(T value, bool isSigned = true)
    {
        *next++ = isSigned ? static_cast<uint32_t>(value) : static_cast<std::make_unsigned_t<T>>(value);
    }

    template <typename T>
    void Block(const T& block)
    {
        __builtin_memcpy(next, &block, sizeof block);
        next += sizeof block / sizeof *next;
    }
};

struct Unpacker {
    const uint32_t* next;

    template <typename T>
    void Value(T& value, bool = true)
    {
        value = static_cast<T>(*next++);
    }

    template <typename T>
    void Block(T& block)
    {
        __builtin_memcpy(&block, next, sizeof block);
        next += sizeof block / sizeof *next;
    }
};

void Values(auto& walker, auto&... values)
{
    (walker.Value(values), ...);
}

void WalkIdentity(auto& walker, auto& data)
{
    Values(walker, data.qcSignal, data.modemGuess, data.phase2Byte);
}

void WalkFrontEnd(auto& walker, auto& data)
{
    Values(walker, data.errorLevel, data.frontEndGain, data.frontEndFlagA, data.frontEndFlagB, data.filterTableIndex,
           data.timingAccumulator);
}

void WalkPhase2(auto& walker, auto& data)
{
    for (int index = 0; index < Count(data.phase2Values); ++index)
        walker.Value(data.phase2Values[index], index < SIGNED_PHASE2_VALUES);
    for (auto& byte : data.phase2Bytes)
        walker.Value(byte);
    Values(walker, data.phase2Int, data.phase2ShortA, data.phase2ShortB, data.phase2Word);
}

void WalkRecord(auto& walker, auto& data)
{
    WalkIdentity(walker, data);
    walker.Block(data.positionMap);
    walker.Block(data.positionParameters);
    walker.Value(data.positionCount);
    walker.Block(data.levelTables);
    walker.Block(data.levelIndexMap);
    Values(walker, data.padValue, data.marginScale, data.receiverFlag);
    walker.Block(data.receiverWords);
    walker.Block(data.equaliserTaps);
    WalkFrontEnd(walker, data);
    walker.Block(data.info1cCopy);
    for (auto& symbolRate : data.symbolRateRecords) {
        for (auto& value : symbolRate)
            walker.Value(value);
    }
    WalkPhase2(walker, data);
    walker.Block(data.echoTaps);
    walker.Value(data.echoTapsValid);
}

uint16_t PayloadCheck(const StoredV92Record& record)
{
    return CheckWord(record.payload.data(), record.wordCount * sizeof(uint32_t));
}

} // namespace

int CtlPackV92Data(const V92LineData& data, StoredV92Record& record)
{
    Packer packer{record.payload.data()};
    WalkRecord(packer, data);
    record.wordCount = static_cast<uint32_t>(packer.next - record.payload.data());
    record.checkWord = PayloadCheck(record);
    return V92_RECORD_WORDS;
}

bool CtlUnpackV92Data(const StoredV92Record& record, V92LineData& data)
{
    if (record.wordCount == 0 || record.wordCount > record.payload.size() || record.checkWord != PayloadCheck(record))
        return false;
    Unpacker unpacker{record.payload.data()};
    WalkRecord(unpacker, data);
    return record.wordCount == V92_PAYLOAD_WORDS && PcmLineDataInRange(data);
}

int CtlCopyV92Summary(const V92LineData& data, V92Summary& summary)
{
    Packer packer{summary.fields.data()};
    WalkIdentity(packer, data);
    WalkFrontEnd(packer, data);
    WalkPhase2(packer, data);

    const char* const pieces[] = {DrvGetProductText(), "  ", DrvGetBuildDateText()};
    summary.textLength = 0;
    for (const char* piece : pieces)
        summary.textLength += TextLength(piece);
    if (summary.textLength < sizeof summary.text) {
        char* end = summary.text;
        for (const char* piece : pieces)
            end = std::copy_n(piece, TextLength(piece), end);
        *end = '\0';
    }
    return static_cast<int>((offsetof(V92Summary, text) + summary.textLength) / sizeof(uint32_t) + 1);
}
