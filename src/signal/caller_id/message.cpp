// The items of a caller-ID message as status records.
#include "signal/caller_id/message.h"

#include <string_view>

namespace {

using Event = CallerIdEvent;
using Type = CidParameterType;

struct CodedText {
    uint8_t code;
    std::string_view text;
};

constexpr CodedText PRIVATE{CID_PRIVATE, "PRIVATE"};
constexpr CodedText OUT_OF_AREA{CID_OUT_OF_AREA, "OUT OF AREA"};
constexpr CodedText REASONS[] = {PRIVATE, OUT_OF_AREA};
constexpr CodedText NTT_REASONS[] = {PRIVATE, OUT_OF_AREA, {CID_PAYPHONE, "PAYPHONE"}};
constexpr CodedText CALL_TYPES[] = {{1, "VOICE CALL"}, {2, "RING BACK WHEN FREE"}, {0x81, "MESSAGE WAITING"}};
constexpr CodedText UNKNOWN_CALL_TYPE{0, "UNKNOWN"};
constexpr CodedText ORIGINS[] = {{3, "INCONNUE"},     {4, "MOBILE"},   {5, "MOBILETG"}, {10, "ORDINAIRE"},
                                 {11, "PRIORITAIRE"}, {12, "DONNEES"}, {13, "TEST"},    {15, "PUBLIPHONE"}};

constexpr Type KNOWN_TYPES[] = {Type::DATE_AND_TIME, Type::NUMBER,  Type::CALLED_NUMBER, Type::NO_NUMBER,
                                Type::NAME,          Type::NO_NAME, Type::CALL_TYPE,     Type::ORIGIN};

template <typename Range>
void Tell(StatusSink sink, Event event, const Range& item)
{
    Report(sink, Status::CALLER_ID, event, Count(item), std::data(item));
}

/// Reports the text that the value's first byte stands for, or else the fallback. False if there is neither.
bool TellCoded(StatusSink sink, Event event, std::span<const CodedText> texts, ConstBytes value,
               const CodedText* fallback = nullptr)
{
    const auto row = std::ranges::find(texts, CidByteAt(value, 0), &CodedText::code);
    const CodedText* found = row != texts.end() ? &*row : fallback;
    if (found)
        Tell(sink, event, found->text);
    return found;
}

/// Whoever takes a time reads all of its characters.
void TellTime(StatusSink sink, ConstBytes value)
{
    if (Count(value) >= CID_TIME_CHARS)
        Tell(sink, Event::DATE_AND_TIME, value);
}

void TellParameter(StatusSink sink, const CidParameter& parameter)
{
    const ConstBytes value = parameter.value;
    switch (parameter.type) {
    case Type::DATE_AND_TIME: TellTime(sink, value); break;
    case Type::NUMBER: Tell(sink, Event::NUMBER, value); break;
    case Type::NO_NUMBER: TellCoded(sink, Event::NUMBER, REASONS, value, &PRIVATE); break;
    case Type::NAME: Tell(sink, Event::NAME, value); break;
    case Type::NO_NAME: TellCoded(sink, Event::NAME, REASONS, value, &PRIVATE); break;
    case Type::CALL_TYPE: TellCoded(sink, Event::CALL_TYPE, CALL_TYPES, value, &UNKNOWN_CALL_TYPE); break;
    case Type::ORIGIN: TellCoded(sink, Event::ORIGIN, ORIGINS, value); break;
    default: Tell(sink, Event::UNKNOWN_MESSAGE, parameter.whole);
    }
}

} // namespace

bool CidParametersValid(ConstBytes list)
{
    while (!list.empty()) {
        const int stated = CID_HEADER_BYTES + CidByteAt(list, 1);
        const CidParameter parameter = CidTakeParameter(list);
        if (Count(parameter.whole) != stated || std::ranges::count(KNOWN_TYPES, parameter.type) == 0)
            return false;
    }
    return true;
}

CidMessage NttWithoutParity(ConstBytes message)
{
    CidMessage plain{};
    for (const uint8_t character : CidSlice(message, 0))
        plain.bytes[plain.length++] = character & NTT_CHARACTER_MASK;
    return plain;
}

void CidReportItems(ConstBytes message, StatusSink sink)
{
    Tell(sink, Event::WHOLE_MESSAGE, message);
    ConstBytes body = CidBody(message);
    if (CidByteAt(message, 0) == CID_SINGLE_DATA) {
        TellTime(sink, CidSlice(body, 0, CID_TIME_CHARS));
        if (const ConstBytes number = CidSlice(body, CID_TIME_CHARS); !TellCoded(sink, Event::NUMBER, REASONS, number))
            Tell(sink, Event::NUMBER, number);
    } else if (CidByteAt(message, 0) == CID_MULTIPLE_DATA) {
        while (!body.empty())
            TellParameter(sink, CidTakeParameter(body));
    } else {
        Tell(sink, Event::UNKNOWN_MESSAGE, message);
    }
    Report(sink, Status::CALLER_ID, Event::FINISHED);
}

void NttReportItems(ConstBytes message, StatusSink sink)
{
    Tell(sink, Event::WHOLE_MESSAGE, message);
    const CidMessage plain = NttWithoutParity(message);
    for (ConstBytes list = NttParameters(plain.Held()); !list.empty();) {
        const auto [type, value, whole] = NttTakeParameter(list);
        if (type == Type::NUMBER) {
            Tell(sink, Event::DTMF_NUMBER, value);
        } else if (type == Type::NTT_CALLED_NUMBER) {
            Tell(sink, Event::CALLED_NUMBER, value);
        } else if (type != Type::NO_NUMBER) {
            Tell(sink, Event::UNKNOWN_MESSAGE, whole.first(1));
            break;
        } else if (!value.empty() && !TellCoded(sink, Event::DTMF_NUMBER, NTT_REASONS, value)) {
            Tell(sink, Event::UNKNOWN_MESSAGE, value);
        }
    }
    Report(sink, Status::CALLER_ID, Event::FINISHED);
}
