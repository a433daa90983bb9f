#include "controller/core/message_trace.h"

#include "base/core.h"
#include "controller/settings/country_table.h"
#include "controller/settings/profile.h"

#include <algorithm>

namespace {

constexpr int WORD_BYTES = sizeof(int32_t);

/// Appends pieces to the room behind a message's words, each on a word boundary, and zeroes the rest of it.
class Appendix {
public:
    explicit Appendix(std::span<int32_t> words) : room(reinterpret_cast<uint8_t*>(words.data()), words.size_bytes())
    {
        std::ranges::fill(words, 0);
    }

    int Length() const { return used; }

    void Octets(const uint8_t* octets, int count)
    {
        if (!octets || count <= 0)
            return;
        count = std::min(count, Count(room) - used);
        std::copy_n(octets, count, room.begin() + used);
        used += (count + WORD_BYTES - 1) / WORD_BYTES * WORD_BYTES;
    }

    void Text(const uint8_t* text)
    {
        if (!text)
            return;
        int length = 0;
        while (length < Count(room) - 1 && text[length])
            ++length;
        Octets(text, length);
        used = length / WORD_BYTES * WORD_BYTES + WORD_BYTES;
    }

    /// Four words, a byte, the count of the octets that follow, and those octets.
    void V8bisParameters(const uint8_t* record)
    {
        constexpr int WORDS_BYTES = 4 * WORD_BYTES;
        if (!record)
            return;
        Octets(record, WORDS_BYTES + 2);
        Octets(record + WORDS_BYTES + 2, record[WORDS_BYTES + 1]);
    }

private:
    Bytes room;
    int used = 0;
};

bool CarriesV8Octets(const CoreMessage& message)
{
    constexpr int FIRST_OVERRIDE = 3;
    constexpr int LAST_OVERRIDE = 5;
    return message.Get(1) >= FIRST_OVERRIDE && message.Get(1) <= LAST_OVERRIDE;
}

/// The stored profile and the countries are too long to go with their messages.
void TraceRecords(const CoreMessage& message)
{
    if (message.type == Message::CONTROLLER_ON && CtlProfileValid(message.Get<const StoredProfileRecord*>(1)))
        CoreTrace(Trace::STORED_PROFILE, 1, message.Get<const StoredProfileRecord*>(1));
    if (message.type == Message::TRACE_COUNTRY_TABLE) {
        for (auto* country = message.Get<const CountryRecord*>(1); country && country->code != END_OF_COUNTRIES;
             ++country)
            CoreTrace(Trace::COUNTRY, 1, country);
    }
}

} // namespace

int CtlSerialiseMessage(const CoreMessage& message, SerialisedMessage& out)
{
    // Word by word, with only the appendix cleared: a block clear of the whole record, as its initialiser would be,
    // starts slowly, and a message comes with every block.
    out[0] = Raw(message.type);
    for (int number = 1; number <= MESSAGE_WORDS; ++number)
        out[number] = message.Get(number);

    const auto at = [&](int number) { return message.Get<const uint8_t*>(number); };
    Appendix appendix{std::span{out}.subspan(1 + MESSAGE_WORDS)};
    switch (message.type) {
    case Message::START_V8BIS: appendix.V8bisParameters(at(3)); break;
    case Message::DIAL:
    case Message::ADD_EXEMPT_NUMBER:
    case Message::REMOVE_EXEMPT_NUMBER: appendix.Text(at(1)); break;
    case Message::SET_IDENTIFICATION:
    case Message::SET_MANUFACTURER_TEXT:
    case Message::SET_FAX_TEXT: appendix.Text(at(2)); break;
    case Message::CONTROL_V8:
        if (CarriesV8Octets(message))
            appendix.Octets(at(3), message.Get(2));
        break;
    case Message::CONTROL_V8BIS:
        appendix.Octets(at(2), message.Get(3));
        appendix.Octets(at(4), message.Get(5));
        break;
    default: break;
    }
    return (1 + MESSAGE_WORDS) * WORD_BYTES + appendix.Length();
}

void CtlTraceMessage(const CoreMessage& message)
{
    TraceRecords(message);
    SerialisedMessage words;
    CoreTrace(Trace::MESSAGE, CtlSerialiseMessage(message, words) / WORD_BYTES, words.data());
}
