// Keeping the last caller-ID message, and showing it to the DTE.
#include "controller/caller_id/state.h"
#include "controller/dte/response.h"
#include "controller/voice/voice.h"
#include "signal/dsp/vector.h"

namespace {

using Type = CidParameterType;

constexpr int DATE_CHARS = 4;

void PrintItem(const char* key, const char* text)
{
    CtlPrintf("\r\n%s=%s\r\n", key, text);
}

/// A caller's line ends or DLEs would let it forge results and events.
void PrintItem(const char* key, ConstBytes value)
{
    std::array<char, CID_BUFFER_BYTES + 1> text{};
    std::ranges::transform(CidSlice(value, 0), text.begin(),
                           [](uint8_t byte) { return WithoutParity(byte) < ' ' ? ' ' : static_cast<char>(byte); });
    PrintItem(key, text.data());
}

void PrintRaw(ConstBytes bytes)
{
    CtlPrintf("\r\nMESG = ");
    for (const uint8_t byte : bytes)
        CtlPrintf("%2h", byte);
    CtlPrintf("\r\n");
}

void PrintTime(ConstBytes value)
{
    PrintItem("DATE", CidSlice(value, 0, DATE_CHARS));
    PrintItem("TIME", CidSlice(value, DATE_CHARS, CID_TIME_CHARS - DATE_CHARS));
}

const char* Reason(ConstBytes value)
{
    return CidByteAt(value, 0) == CID_OUT_OF_AREA ? "O" : "P";
}

bool IsReason(ConstBytes value)
{
    return CidByteAt(value, 0) == CID_OUT_OF_AREA || CidByteAt(value, 0) == CID_PRIVATE;
}

void PrintParameter(const CidParameter& parameter, CidFormat format)
{
    switch (parameter.type) {
    case Type::DATE_AND_TIME: return PrintTime(parameter.value);
    case Type::NUMBER: return PrintItem("NMBR", parameter.value);
    case Type::CALLED_NUMBER: return PrintItem(format == CidFormat::FSK ? "DDN" : "CALL", parameter.value);
    case Type::NO_NUMBER: return PrintItem("NMBR", Reason(parameter.value));
    case Type::NAME: return PrintItem("NAME", parameter.value);
    case Type::NO_NAME: return PrintItem("NAME", Reason(parameter.value));
    default: return PrintRaw(parameter.whole);
    }
}

void PrintStandard(ConstBytes message, CidFormat format)
{
    if (Count(message) != CidByteAt(message, 1) + CID_OVERHEAD_BYTES)
        return;
    ConstBytes body = CidBody(message);
    if (message[0] == CID_SINGLE_DATA) {
        const ConstBytes number = CidSlice(body, CID_TIME_CHARS);
        PrintTime(body);
        PrintItem("NMBR", IsReason(number) ? number.first(1) : number);
    } else if (message[0] == CID_MULTIPLE_DATA) {
        while (!body.empty())
            PrintParameter(CidTakeParameter(body), format);
    } else {
        PrintRaw(message);
    }
}

void PrintJapanese(ConstBytes received)
{
    const CidMessage plain = NttWithoutParity(received);
    if (plain.length != plain.bytes[NTT_HEADER_BYTES - 1] + NTT_OVERHEAD_BYTES)
        return;
    for (ConstBytes list = NttParameters(plain.Held()); !list.empty();) {
        const ConstBytes unread = list;
        const auto [type, value, whole] = NttTakeParameter(list);
        if (type == Type::NUMBER || type == Type::NTT_CALLED_NUMBER)
            PrintItem(type == Type::NUMBER ? "NMBR" : "CALL", value);
        else if (type != Type::NO_NUMBER)
            return PrintRaw(unread);
        else if (IsReason(value) || CidByteAt(value, 0) == CID_PAYPHONE)
            PrintItem("NMBR", IsReason(value) ? Reason(value) : "PAYPHONE");
        else if (!value.empty())
            PrintRaw(whole);
    }
}

} // namespace

void CidStoreMessage(const StatusRecord& record)
{
    CallerIdState& cid = CallerId();
    cid.cidBuffer.length = std::clamp(record.Get(2), 0, CID_BUFFER_BYTES);
    DspCopy(ConstBytes(record.Get<const uint8_t*>(3), cid.cidBuffer.length), cid.cidBuffer.bytes);
    switch (CidCurrentMode()) {
    case CidMode::AFTER_RING: cid.cidFormat = CidFormat::FSK; break;
    case CidMode::JAPANESE: cid.cidFormat = CidFormat::JAPANESE; break;
    case CidMode::AFTER_ALERT:
    case CidMode::ALWAYS_WATCHING: cid.cidFormat = CidFormat::ALERTED_FSK; break;
    }
}

bool CidHaveData()
{
    return CallerId().cidBuffer.length != 0;
}

void CidReportToDte(bool formatted)
{
    if (!setting::CALLER_ID.IsOn() || !CidHaveData())
        return;
    const CallerIdState& cid = CallerId();
    const ConstBytes message = cid.cidBuffer.Held();
    const VoiceTextFrame frame;
    if (!formatted)
        PrintRaw(message);
    else if (cid.cidFormat == CidFormat::JAPANESE)
        PrintJapanese(message);
    else if (cid.cidFormat == CidFormat::DTMF)
        PrintItem("NMBR", message.subspan(1));
    else
        PrintStandard(message, cid.cidFormat);
}
