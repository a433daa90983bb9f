// The ways in which a status line shows the values of its record.
#pragma once

#include "kernel/text_writer.h"

/// A line in the making: its format, and the record's words from the first one that the format is about.
struct StatusLine {
    TextWriter& out;
    const char* format;
    std::span<const Word> words;

    template <typename T = int32_t>
    T Get(int index) const
    {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(words[index]);
        else
            return static_cast<T>(words[index]);
    }

    template <typename... Values>
    void Write(Values... values) const
    {
        out.Format(format, values...);
    }
};

using NumberText = ShortText<15>;

/// Fixed-point numbers, with a blank for a plus sign.
void StatFormatQ4(int32_t value, TextWriter& text);
void StatFormatQ8(int32_t value, TextWriter& text);
void StatFormatErrorRatio(uint32_t errors, uint32_t total, TextWriter& text);

const char* StatModulationName(uint32_t mask);
const char* StatRemoteModemVendor(uint32_t index);
const char* StatHoldTimeText(uint32_t code);

/// The composers, each of which fills in a format.
namespace Show {

void Plain(const StatusLine& line);
void Character(const StatusLine& line);
void CircuitChange(const StatusLine& line);

/// The text that a look-up gives for the value.
template <const char* (*Name)(uint32_t)>
void Named(const StatusLine& line)
{
    line.Write(Name(line.Get<uint32_t>(0)));
}

void Q4(const StatusLine& line);
void NegatedQ4(const StatusLine& line);
void Q8(const StatusLine& line);
void WholeDb(const StatusLine& line);
void Hundredths(const StatusLine& line);
void Halves(const StatusLine& line);
void Bps(const StatusLine& line);
void RateIndex(const StatusLine& line);
void SymbolRate(const StatusLine& line);
void ProjectedRate(const StatusLine& line);
void HalfDuplexRates(const StatusLine& line);
void MappingParameters(const StatusLine& line);
void QuickConnectSignal(const StatusLine& line);
void V8bisQuickConnect(const StatusLine& line);
void HoldSignal(const StatusLine& line);
void Recognition(const StatusLine& line);
void ModemSignal(const StatusLine& line);
void ProgressTone(const StatusLine& line);
void FaxReceive(const StatusLine& line);
void Break(const StatusLine& line);
void CompressionDirections(const StatusLine& line);
void MnpTimeout(const StatusLine& line);
void Watchdog(const StatusLine& line);
void OverlayData(const StatusLine& line);
void Twice(const StatusLine& line);
void Swapped(const StatusLine& line);
void AudioHardware(const StatusLine& line);
void BitErrorTest(const StatusLine& line);

// These follow a count and an address.
void CountedText(const StatusLine& line);
void CallTime(const StatusLine& line);
/// The format, the octets in hexadecimal, and the character.
template <char Ending>
void Octets(const StatusLine& line);
void A8Indication(const StatusLine& line);
void LapmFrame(const StatusLine& line);
void MnpFrame(const StatusLine& line);
void V80Frame(const StatusLine& line);

// The sequences of phases 3 and 4. For the last three the format is "detected" or "sent".
void MpSequence(const StatusLine& line);
void CpSequence(const StatusLine& line);
void JSequence(const StatusLine& line);
void V90CpSequence(const StatusLine& line);
void DownstreamSequence(const StatusLine& line);
void UpstreamSequence(const StatusLine& line);

} // namespace Show
