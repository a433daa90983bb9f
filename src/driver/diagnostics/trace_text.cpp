// Trace records as text.
#include "driver/diagnostics/trace_text.h"

#include "controller/settings/country_table.h"
#include "controller/settings/profile.h"
#include "controller/settings/register_defaults.h"
#include "hardware/v92_store.h"

#include <algorithm>

namespace {

using Body = void (*)(const TraceRecord&, TextWriter&);

template <typename T>
std::span<const T> Elements(const TraceRecord& record, size_t countsPerElement = 1)
{
    return {static_cast<const T*>(record.data), std::max(record.count, 0) / countsPerElement};
}

template <typename Range>
void List(TextWriter& line, const char* format, const Range& values)
{
    for (auto value = std::begin(values); value != std::end(values) && !line.Full(); ++value)
        line.Format(format, *value);
}

void HexBytes(const TraceRecord& record, TextWriter& line)
{
    List(line, "%x ", Elements<uint8_t>(record));
}

template <typename T>
void Decimals(const TraceRecord& record, TextWriter& line)
{
    List(line, "%d ", Elements<T>(record));
}

// Host audio is counted in bytes.
void HostAudio(const TraceRecord& record, TextWriter& line)
{
    List(line, "%d ", Elements<Sample>(record, sizeof(Sample)));
}

void CountedWords(const TraceRecord& record, TextWriter& line)
{
    line.Format("%d ", record.count);
    Decimals<int32_t>(record, line);
}

// A colon would be taken for the end of a code.
void StatusText(const TraceRecord& record, TextWriter& line)
{
    for (const char c : Elements<char>(record))
        if (c != ':')
            line.Put(c);
}

void Timing(const TraceRecord& record, TextWriter& line)
{
    const auto v = Elements<int32_t>(record);
    line.Format("%d (%d) %d (%d, %d) ", v[0], v[1], v[2], v[3], v[4]);
}

void Value(const TraceRecord& record, TextWriter& line)
{
    line.Format("%d", Elements<int32_t>(record)[0]);
}

void Profile(const TraceRecord& record, TextWriter& line)
{
    const auto& profile = *static_cast<const StoredProfileRecord*>(record.data);
    line.Format("%d %d ", profile.powerUpProfile, profile.countryCode);
    for (const RegisterValues& values : profile.profiles)
        List(line, "%d ", values);
    for (const StoredNumber& number : profile.numbers)
        List(line, "%d ", std::as_bytes(std::span(number)));
    line.Format("%u", profile.contentCheck);
}

void Country(const TraceRecord& record, TextWriter& line)
{
    const auto& country = *static_cast<const CountryRecord*>(record.data);
    line.Format("\"%s\" %d ", country.name, country.code);
    for (auto* row = country.sRegisters; row && row->number != END_OF_REGISTER_ROWS; ++row)
        line.Format("%d %d %d %d ", row->number, row->defaultValue, row->minimum, row->maximum);
    line.Put("255 255 255 255 ");
    const uint32_t* values = country.countryRegisterValues;
    List(line, "%u ",
         std::span(values ? values : &BUILT_IN_EXT_REGISTERS[ExtIndex(FIRST_COUNTRY_REG)], COUNTRY_REGISTER_COUNT));
}

void Summary(const TraceRecord& record, TextWriter& line)
{
    constexpr int MOST_WORDS = 100;
    if (record.count > MOST_WORDS)
        return;
    const auto& call = *static_cast<const V92CallSummary*>(record.data);
    List(line, "%d ", call.key);
    line.Format("%d ", call.slot);
    List(line, "%d ", call.summary.fields);
    if (call.summary.textLength < sizeof call.summary.text)
        line.Put(call.summary.text);
}

Body BodyOf(Trace code)
{
    switch (code) {
    case Trace::RX_OCTETS:
    case Trace::TX_OCTETS: return HexBytes;
    case Trace::RX_BLOCK: return Decimals<Sample>;
    case Trace::HOST_AUDIO_IN:
    case Trace::HOST_AUDIO_OUT: return HostAudio;
    case Trace::TX_BLOCK:
    case Trace::SERVICE_BEGIN:
    case Trace::SERVICE_END: return DpNoOp;
    case Trace::MESSAGE:
    case Trace::V92_DATA: return CountedWords;
    case Trace::FROM_DTE:
    case Trace::TO_DTE: return Decimals<uint8_t>;
    case Trace::STATUS_TEXT: return StatusText;
    case Trace::STORED_PROFILE: return Profile;
    case Trace::COUNTRY: return Country;
    case Trace::SERVICE_TIMING: return Timing;
    case Trace::VALUE: return Value;
    case Trace::V92_SUMMARY: return Summary;
    default: return nullptr;
    }
}

} // namespace

void StatFormatTraceLine(const TraceRecord& record, TextWriter& line)
{
    if (const Body body = BodyOf(record.code)) {
        line.Format("%d:\t", record.code);
        body(record, line);
    }
}
