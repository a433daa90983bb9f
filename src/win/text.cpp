// Tests and conversions of text in the system's code page.
#include "win/text.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

std::string Upper(std::string text)
{
    CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    return Upper(a) == Upper(b);
}

bool IsOneOfIgnoringCase(const std::string& text, Words words)
{
    return std::ranges::any_of(words, [&](const char* word) { return EqualsIgnoringCase(text, word); });
}

bool Contains(std::string_view text, std::string_view word)
{
    return !word.empty() && text.find(word) != text.npos;
}

bool ContainsAny(std::string_view text, Words words)
{
    return std::ranges::any_of(words, [&](const char* word) { return Contains(text, word); });
}

std::vector<std::string> Split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> tokens;
    for (size_t start, end = 0; (start = text.find_first_not_of(separators, end)) != text.npos;) {
        end = text.find_first_of(separators, start);
        tokens.emplace_back(text.substr(start, end - start));
    }
    return tokens;
}

std::string Format(const char* format, ...)
{
    char text[1024];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    return text;
}

std::wstring Widen(const std::string& text)
{
    const int length = static_cast<int>(text.size());
    std::wstring wide(length, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), length));
    return wide;
}

void CopyOut(std::string_view text, std::span<char> buffer)
{
    buffer[text.copy(buffer.data(), buffer.size() - 1)] = '\0';
}
