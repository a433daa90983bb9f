// The values in status lines.
#include "driver/diagnostics/status_fields.h"

#include "base/message.h"
#include "base/modulation.h"
#include "base/status_details.h"
#include "pumps/v34/datapump/frame_parameters.h"
#include "pumps/v34/phase2/short_phase2.h"

#include <algorithm>

namespace {

struct Label {
    uint32_t value;
    const char* text;
};

const char* LabelOf(std::initializer_list<Label> labels, uint32_t value, const char* otherwise)
{
    const auto label = std::ranges::find(labels, value, &Label::value);
    return label != labels.end() ? label->text : otherwise;
}

template <size_t N>
const char* Pick(const char* const (&texts)[N], uint32_t index, const char* otherwise = "")
{
    return index < N ? texts[index] : otherwise;
}

/// The text of the last of the bits that is set.
void PutLastOf(std::initializer_list<Label> bits, const StatusLine& line)
{
    const char* text = nullptr;
    for (const Label& bit : bits)
        if (line.Get<uint32_t>(0) & bit.value)
            text = bit.text;
    if (text)
        line.Write(text);
}

uint32_t PutSignAndInteger(int32_t value, int fractionBits, TextWriter& text)
{
    const uint32_t magnitude = value < 0 ? 0u - value : value;
    text.Format("%c%d.", value < 0 ? '-' : ' ', magnitude >> fractionBits);
    return magnitude % Bit(fractionBits);
}

template <void (*Format)(int32_t, TextWriter&)>
void WriteNumber(const StatusLine& line, int32_t value)
{
    NumberText number;
    Format(value, number);
    line.Write(number.Text());
}

uint32_t SymbolRateHz(uint32_t index)
{
    return index < SYMBOL_RATES_HZ.size() ? SYMBOL_RATES_HZ[index] : 0;
}

/// The octets that two of the words give by their count and their address.
ConstBytes Counted(const StatusLine& line, int countIndex, int addressIndex, int most = INT32_MAX)
{
    const auto* octets = line.Get<const uint8_t*>(addressIndex);
    return {octets, static_cast<size_t>(octets ? std::clamp(line.Get(countIndex), 0, most) : 0)};
}

void PutOctets(TextWriter& out, const char* format, ConstBytes octets)
{
    for (size_t i = 0; i < octets.size() && !out.Full(); ++i)
        out.Format(format, octets[i]);
}

void StatFormatHexBytes(ConstBytes octets, TextWriter& out)
{
    PutOctets(out, "%02x", octets);
}

constexpr int FRAME_OCTETS_SHOWN = 48;

struct Sequence {
    const uint8_t* bytes;

    explicit Sequence(const StatusLine& line) : bytes(line.Get<const uint8_t*>(0)) {}

    uint32_t WordAt(int index) const { return bytes[2 * index] | bytes[2 * index + 1] << 8; }
    bool Has(int bit) const { return WordAt(0) & Bit(bit); }
    bool Acknowledges() const { return Has(15); }
    const char* Prime() const { return Acknowledges() ? "'" : ""; }

    void PutWords(TextWriter& out, int count) const
    {
        out.Put('\t');
        for (int i = 0; i < count; ++i)
            out.Format("%4x ", WordAt(i));
    }
};

constexpr int CP_WORDS = 8;

} // namespace

void StatFormatQ4(int32_t value, TextWriter& text)
{
    const uint32_t tenThousandths = PutSignAndInteger(value, 4, text) * 625;
    text.Format(tenThousandths != 0 ? "%04d" : "%d", tenThousandths);
}

// Two significant digits.
void StatFormatQ8(int32_t value, TextWriter& text)
{
    const uint32_t fraction = PutSignAndInteger(value, 8, text) * 390'625;
    if (fraction < 1'000'000)
        text.Format("00%d", fraction / 10'000);
    else if (fraction < 10'000'000)
        text.Format("0%d", fraction / 100'000);
    else
        text.Format("%d", fraction / 1'000'000);
}

void StatFormatErrorRatio(uint32_t errors, uint32_t total, TextWriter& text)
{
    if (total == 0 || total < errors)
        return text.Put("NaN");
    if (errors == 0 || errors == total)
        return text.Put(errors == 0 ? "0.00" : "1.00");
    if (total < 100)
        return text.Put("****");
    uint64_t scaled = errors;
    int exponent = 1;
    for (; scaled <= total; scaled *= 10)
        --exponent;
    if (total > 10'000)
        text.Format("0.%03de%+2d", scaled / (total / 1000), exponent);
    else
        text.Format("0.%de%+2d", scaled / (total / 10), exponent);
}

const char* StatModulationName(uint32_t mask)
{
    using namespace Modulation;
    return LabelOf({{NONE, "idle"},
                    {V25, "v.25"},
                    {V8, "v.8"},
                    {V21, "v.21"},
                    {V22, "v.22/v.22bis"},
                    {V23, "v.23"},
                    {V32, "v.32/v.32bis/v.32terbo"},
                    {V34, "v.34"},
                    {X2, "X2 PCM"},
                    {V90, "v.90"},
                    {QUIBRAX, "Quibrax"},
                    {V27TER, "v.27ter"},
                    {V29, "v.29"},
                    {V17, "v.17"},
                    {V34_HALF_DUPLEX, "v.34 half-duplex"},
                    {V34_HALF_DUPLEX | V8, "v.34 half-duplex"},
                    {V34_CONTROL_CHANNEL, "v.34 half-duplex control channel"},
                    {BELL103, "Bell 103"},
                    {BELL212, "Bell 212"},
                    {V92, "v.92"}},
                   mask, "unknown");
}

const char* StatRemoteModemVendor(uint32_t index)
{
    return Pick({"Rockwell/Conexant", "3Com", "Ostrel", "Cisco (MICA)", "ADI", "Bay Networks", "AltoCom", "Dravinco"},
                index - 1, "Unknown");
}

const char* StatHoldTimeText(uint32_t code)
{
    return Pick({"fall back to V.8", "for 10 s", "for 20 s", "for 30 s", "for 40 s", "for 1 m", "for 2 m", "for 3 m",
                 "for 4 m", "for 6 m", "for 8 m", "for 12 m", "for 16 m", "for unlimited"},
                code, "unknown");
}

namespace Show {

void Plain(const StatusLine& line)
{
    line.out.FormatWords(line.format, line.words);
}

void Character(const StatusLine& line)
{
    if (line.Get<char>(0) != '\0')
        Plain(line);
}

// CTS follows the flow of data, and would drown all else.
void CircuitChange(const StatusLine& line)
{
    if (line.Get<Circuit>(0) != Circuit::CTS)
        line.Write(line.Get(0), line.Get(1) ? " ON " : " OFF");
}

void Q4(const StatusLine& line)
{
    WriteNumber<StatFormatQ4>(line, line.Get(0));
}

void NegatedQ4(const StatusLine& line)
{
    WriteNumber<StatFormatQ4>(line, -line.Get(0));
}

void Q8(const StatusLine& line)
{
    WriteNumber<StatFormatQ8>(line, line.Get(0));
}

void WholeDb(const StatusLine& line)
{
    line.Write(line.Get(0) >> 4);
}

void Hundredths(const StatusLine& line)
{
    line.Write(line.Get(0) / 100, line.Get(0) % 100);
}

void Halves(const StatusLine& line)
{
    line.Write(line.Get<uint16_t>(0), line.Get<uint32_t>(0) >> 16);
}

void Bps(const StatusLine& line)
{
    line.Write(CtlRateBitToBps(line.Get<RateMask>(0)));
}

void RateIndex(const StatusLine& line)
{
    line.Write(line.Get(0) * 2400);
}

void SymbolRate(const StatusLine& line)
{
    line.Write(SymbolRateHz(line.Get(0)));
}

void ProjectedRate(const StatusLine& line)
{
    constexpr BitField SYMBOL_RATE{24, 4}, RATE_INDEX{16, 8}, SNR{0, 16};
    NumberText snr;
    StatFormatQ4(SNR.Of(line.Get(0)), snr);
    line.Write(SymbolRateHz(SYMBOL_RATE.Of(line.Get(0))), RATE_INDEX.Of(line.Get(0)) * 2400, snr.Text());
}

void HalfDuplexRates(const StatusLine& line)
{
    const auto rates = line.Get<uint32_t>(0);
    line.Write(rates >> 12 ? "source" : "reception", rates % 16, rates / 16 % 16, rates / 256 % 16);
}

void MappingParameters(const StatusLine& line)
{
    const auto& p = *line.Get<const V34FrameParameters*>(0);
    line.Write(p.auxChannel ? "aux" : "---", p.shaping ? "exp" : "min", p.precoderOn ? "prc" : "---",
               p.nonlinear ? "nlc" : "---");
    line.out.Format("%2dS J=%1d P=%2d b=%2d r=%2d q=%1d K=%2d M=%2d ", p.trellisStates, p.framesPerSuperframe,
                    p.mappingFramesPerDataFrame, p.bitsPerMappingFrame, p.longFrames, p.uncodedBits, p.shellBits,
                    p.rings);
}

void QuickConnectSignal(const StatusLine& line)
{
    line.Write(Pick({"QC1a", "QC1d", "QCA1a", "QCA1d"}, line.Get<uint32_t>(0) % 4), line.Get(0));
}

void V8bisQuickConnect(const StatusLine& line)
{
    constexpr uint32_t ACKNOWLEDGEMENT = Bit(6);
    line.Write(line.Get(0) & ACKNOWLEDGEMENT ? "QCA" : "QC", line.Get(0));
}

void HoldSignal(const StatusLine& line)
{
    constexpr uint32_t FIRST_SIGNAL = 9;
    const ShortText<32> unknown("unknown MH signal %d", line.Get(0));
    line.Write(
        Pick({"MHclrd", "MHack", "MHfrr", "MHreq", "MHcda", "MHnack"}, line.Get(0) - FIRST_SIGNAL, unknown.Text()));
}

void Recognition(const StatusLine& line)
{
    const auto& result = *line.Get<const LineRecognition*>(0);
    line.Write(result.recognised == 1 ? "recognized" : "did not recognize", result.threshold, result.errorLevel,
               result.alignment);
}

void ModemSignal(const StatusLine& line)
{
    using namespace Modulation;
    PutLastOf({{V21, "v.21"},
               {V22, "v.22"},
               {V23, "v.23"},
               {V25, "v.25"},
               {V32, "v.32"},
               {V34, "v.34"},
               {BELL103, "B103"},
               {BELL212, "B212"}},
              line);
}

void ProgressTone(const StatusLine& line)
{
    PutLastOf({{TONE_RINGBACK, "Ringback"},
               {TONE_BUSY, "Busy"},
               {TONE_REORDER, "Reorder"},
               {TONE_SECONDARY_DIAL, "Secondary dialtone"},
               {TONE_BONG, "Bong tone"},
               {TONE_STUTTER_DIAL, "Stutter dialtone"}},
              line);
}

void FaxReceive(const StatusLine& line)
{
    line.out.Format(
        Pick({"", "AT Command FRM = %d\t", "AT Command FRH = %d, FRH0 state\t", "AT Command FRH = %d, FRH1 state\t"},
             line.Get<uint32_t>(0) >> 16),
        line.Get<uint16_t>(0));
}

void Break(const StatusLine& line)
{
    const ShortText<32> length(line.Get(1) < 0 ? "default length" : "length = %d ms", line.Get(1));
    line.Write(LabelOf({{Raw(BreakType::IN_SEQUENCE), "nonexpedited"},
                        {Raw(BreakType::EXPEDITED), "expedited"},
                        {Raw(BreakType::DESTRUCTIVE), "expedited/destructive"}},
                       line.Get(0), "unknown type"),
               length.Text());
}

void CompressionDirections(const StatusLine& line)
{
    line.Write(Pick({"disabled", "xmt only", "rcv only", "enabled "}, line.Get<uint32_t>(0) % 4));
}

void MnpTimeout(const StatusLine& line)
{
    line.Write(line.Get(0) + line.Get(1) - 1, line.Get(0), line.Get(1));
}

void Watchdog(const StatusLine& line)
{
    line.Write(line.Get(1) ? "Codec stopped" : "Codec restarted", line.Get(0));
}

void OverlayData(const StatusLine& line)
{
    line.Write(line.Get(1), line.Get(0) ? "receive" : "transmit");
}

void Twice(const StatusLine& line)
{
    line.Write(line.Get(0), line.Get(0));
}

void Swapped(const StatusLine& line)
{
    line.Write(line.words[1], line.words[0]);
}

void AudioHardware(const StatusLine& line)
{
    line.Write(line.words[0], line.words[2], line.words[1]);
}

void BitErrorTest(const StatusLine& line)
{
    const auto putPart = [&](const char* format, int first) {
        const auto count = [&](int index) { return line.Get<uint32_t>(first + index); };
        ShortText<10> bitRatio, blockRatio;
        StatFormatErrorRatio(count(2), count(0), bitRatio);
        StatFormatErrorRatio(count(3), count(1), blockRatio);
        line.out.Format(format, count(0), count(1), count(2), count(3), bitRatio.Text(), blockRatio.Text());
    };
    constexpr int AUDIO_PART = 4;
    putPart("Modem : %d bits / %d blocks received; %d bit / %d block errors;\tBER: %s ;\tBLER: %s", 0);
    if (line.Get(AUDIO_PART) != 0)
        putPart("\nAudio : %d bits / %d blocks received; %d sync/ %d block errors;\tSER: %s ;\tBLER: %s", AUDIO_PART);
    line.out.Put('\t');
}

void CountedText(const StatusLine& line)
{
    line.Write();
    const ConstBytes text = Counted(line, 0, 1);
    PutOctets(line.out, "%c", {text.begin(), std::ranges::find(text, 0)});
    line.out.Put(' ');
}

void CallTime(const StatusLine& line)
{
    const char* t = line.Get<const char*>(1);
    line.Write(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
}

template <char Ending>
void Octets(const StatusLine& line)
{
    line.Write();
    StatFormatHexBytes(Counted(line, 0, 1), line.out);
    line.out.Put(Ending);
}

template void Octets<' '>(const StatusLine&);
template void Octets<'\t'>(const StatusLine&);

// A count of -1 leaves its field empty.
void A8Indication(const StatusLine& line)
{
    line.Write(line.Get(0));
    for (int address = 1; address <= 3 && line.Get(address + 1) != 0; address += 2) {
        line.out.Put(',');
        StatFormatHexBytes(Counted(line, address + 1, address), line.out);
    }
}

void LapmFrame(const StatusLine& line)
{
    constexpr uint32_t FORMAT_BITS = 3, SUPERVISORY = 1, UNNUMBERED = 3, POLL_FINAL = Bit(4);
    const ConstBytes frame = Counted(line, 0, 1, FRAME_OCTETS_SHOWN);
    const uint32_t control = frame.size() > 1 ? frame[1] : 0;
    const uint32_t received = frame.size() > 2 ? frame[2] >> 1 : 0;
    line.Write(line.Get(0));
    if ((control & FORMAT_BITS) == SUPERVISORY) {
        const char* name = Pick({"RR", "RNR", "REJ", "SREJ"}, control >> 2, nullptr);
        line.out.Format(name ? "SUPW(%s, nr=%d)" : "SUPW(%s)", name ? name : "????", received);
    } else if ((control & FORMAT_BITS) == UNNUMBERED) {
        line.out.Format("UNM(%s)", LabelOf({{0x03, "UI"},
                                            {0x0F, "DM"},
                                            {0x43, "DISC"},
                                            {0x63, "UA"},
                                            {0x6F, "SABME"},
                                            {0x87, "FRMR"},
                                            {0xAF, "XID"},
                                            {0xE3, "TEST"}},
                                           control & ~POLL_FINAL, "????"));
    } else {
        line.out.Format("INFO (ns=%d, nr=%d)", control >> 1, received);
    }
    line.out.Put(" - ");
    PutOctets(line.out, "%2x ", frame);
}

void MnpFrame(const StatusLine& line)
{
    constexpr uint8_t LINK_REQUEST = 1;
    const auto* frame = line.Get<const MnpFrameReport*>(1);
    if (!frame)
        return line.out.Format("MNP %s NULL\t", line.words[0]);
    const auto at = [&](size_t index) { return index < frame->data.size() ? frame->data[index] : uint8_t{0}; };
    line.Write(line.words[0], Pick({"XXX", "LR", "LD", "XXX", "LT", "LA", "LN", "LNA", "LRR", "LRA"}, at(0), "XXX"),
               frame->lengthIndicator, frame->frameLength);
    if (at(0) != LINK_REQUEST)
        return line.out.Format("%X,%X,%X,%X\t", at(1), at(2), at(3), at(4));
    PutOctets(line.out, "%2X,", frame->data.subspan(1));
    line.out.Put('\n');
}

void V80Frame(const StatusLine& line)
{
    line.Write(line.Get(2), line.Get(0));
    if (!line.Get<const void*>(1))
        line.out.Format("V80 SAM status: 0x%X ", line.Get(0));
    PutOctets(line.out, "%2x ", Counted(line, 0, 1, FRAME_OCTETS_SHOWN));
}

void MpSequence(const StatusLine& line)
{
    line.Write();
    Sequence(line).PutWords(line.out, Sequence(line).Has(0) ? 9 : 4);
}

void CpSequence(const StatusLine& line)
{
    line.Write();
    Sequence(line).PutWords(line.out, CP_WORDS);
}

void JSequence(const StatusLine& line)
{
    line.Write(Sequence(line).WordAt(0), Sequence(line).WordAt(1));
}

void V90CpSequence(const StatusLine& line)
{
    const Sequence cp(line);
    const bool training = !cp.Has(1), silence = cp.Has(12);
    line.out.Format("%s%s %s", training ? "CPt" : silence ? "CPs" : "CP", training ? "" : cp.Prime(), line.format);
    cp.PutWords(line.out, CP_WORDS);
}

void DownstreamSequence(const StatusLine& line)
{
    const Sequence sequence(line);
    const bool isSuv = sequence.Has(0);
    line.out.Format("%s%s %s", isSuv ? "SUVd" : "CPd", sequence.Prime(), line.format);
    sequence.PutWords(line.out, isSuv ? 1 : 2);
}

void UpstreamSequence(const StatusLine& line)
{
    enum Kind { CPT, CPU, CP_SHORT, UNNAMED, SUVU };
    const Sequence sequence(line);
    const Kind kind = sequence.Has(0) ? SUVU : static_cast<Kind>(BitField{1, 2}.Of(sequence.WordAt(0)));
    // The names of sent sequences keep the prime's place.
    const char* mark = kind == CPT ? "" : sequence.Acknowledges() ? "'" : line.format[0] == 's' ? " " : "";
    if (kind != UNNAMED)
        line.out.Format("%s%s %s", Pick({"CPt", "CPu", "CPShort", "", "SUVu"}, kind), mark, line.format);
    sequence.PutWords(line.out, kind == SUVU || kind == CP_SHORT ? 1 : CP_WORDS);
}

} // namespace Show
