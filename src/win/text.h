// Tests and conversions of text in the system's code page.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Words = std::initializer_list<const char*>;

std::string Upper(std::string text);
bool EqualsIgnoringCase(const std::string& a, const std::string& b);
bool IsOneOfIgnoringCase(const std::string& text, Words words);

/// Case counts. No text contains the empty word, so a setting that was left empty matches nothing.
bool Contains(std::string_view text, std::string_view word);
bool ContainsAny(std::string_view text, Words words);

/// The runs of characters between the separators; none is empty.
std::vector<std::string> Split(std::string_view text, std::string_view separators);

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

std::wstring Widen(const std::string& text);

/// Fills a caller's buffer with as much of the text as fits before a terminator.
void CopyOut(std::string_view text, std::span<char> buffer);
