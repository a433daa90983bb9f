// Formatted text.
#include "kernel/text_writer.h"

#include <algorithm>

struct TextWriter::Conversion {
    bool plus = false;
    bool zeros = false;
    int width = 0;
    int digits = 1;
    char kind;

    /// Reads what follows a percent sign.
    explicit Conversion(const char*& format)
    {
        plus = Skip(format, '+');
        zeros = Skip(format, '0');
        width = Number(format);
        if (Skip(format, '.'))
            digits = Number(format);
        kind = *format ? *format++ : '%';
    }

private:
    static bool Skip(const char*& format, char c) { return *format == c && ++format; }

    static int Number(const char*& format)
    {
        int value = 0;
        while (*format >= '0' && *format <= '9')
            value = value * 10 + (*format++ - '0');
        return value;
    }
};

void TextWriter::Put(char c)
{
    if (Full() || c == '\0')
        return;
    buffer[length++] = c;
    buffer[length] = '\0';
}

void TextWriter::Put(std::string_view text)
{
    for (const char c : text)
        Put(c);
}

void TextWriter::Pad(char filler, int count)
{
    for (; count > 0; --count)
        Put(filler);
}

void TextWriter::PutNumber(const Conversion& conversion, uint32_t value)
{
    const bool negative = conversion.kind == 'd' && static_cast<int32_t>(value) < 0;
    const char sign = negative ? '-' : conversion.plus ? '+' : '\0';
    const uint32_t base = conversion.kind == 'x' || conversion.kind == 'X' ? 16 : 10;
    const char* symbols = conversion.kind == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";

    char reversed[10];
    int count = 0;
    for (uint32_t rest = negative ? 0 - value : value; rest != 0; rest /= base)
        reversed[count++] = symbols[rest % base];

    const int room = conversion.width - (sign != '\0');
    const int digits = std::max({count, conversion.digits, conversion.zeros ? room : 0});
    Pad(' ', room - digits);
    Put(sign);
    Pad('0', digits - count);
    while (count > 0)
        Put(reversed[--count]);
}

void TextWriter::FormatWords(const char* format, std::span<const Word> words)
{
    size_t next = 0;
    const auto take = [&] { return next < words.size() ? words[next++] : 0; };
    while (*format) {
        if (const char c = *format++; c != '%') {
            Put(c);
            continue;
        }
        const Conversion conversion(format);
        if (conversion.kind == '%') {
            Put('%');
        } else if (conversion.kind == 'c') {
            Put(static_cast<char>(take()));
        } else if (conversion.kind == 's') {
            const char* text = reinterpret_cast<const char*>(take());
            Put(text ? text : "");
        } else {
            PutNumber(conversion, static_cast<uint32_t>(take()));
        }
    }
}
