// Formatted text in a fixed buffer. Unlike the kernel's sprintf it cannot overrun, and it may run at any level.
#pragma once

#include "base/record.h"

#include <string_view>

/// Appends to a buffer, which it keeps terminated. What does not fit is left out.
class TextWriter {
public:
    explicit TextWriter(std::span<char> room) : buffer(room) { buffer[0] = '\0'; }
    TextWriter(const TextWriter&) = delete;

    void Put(char c);
    void Put(std::string_view text);

    /// As printf with the conversions d, u, x, X, c and s, the flags + and 0, a width and a precision. Numbers have
    /// 32 bits; a text takes no width, and a null one is empty.
    template <typename... Values>
    void Format(const char* format, Values... values)
    {
        const Word words[] = {ToWord(values)..., 0};
        FormatWords(format, words);
    }
    void FormatWords(const char* format, std::span<const Word> words);

    const char* Text() const { return buffer.data(); }
    size_t Length() const { return length; }
    bool Full() const { return length + 1 == buffer.size(); }
    operator std::string_view() const { return {Text(), length}; }

private:
    struct Conversion;
    void PutNumber(const Conversion& conversion, uint32_t value);
    void Pad(char filler, int count);

    std::span<char> buffer;
    size_t length = 0;
};

/// A writer with its own room for `Capacity` characters.
template <size_t Capacity>
class ShortText : public TextWriter {
public:
    ShortText() : TextWriter(storage) {}

    template <typename... Values>
    explicit ShortText(const char* format, Values... values) : TextWriter(storage)
    {
        Format(format, values...);
    }

private:
    char storage[Capacity + 1];
};
