// Repeatable data to send.
#pragma once

#include <cstdint>
#include <string>

/// Bytes that no compressor shortens.
std::string RandomBytes(size_t count, uint32_t seed = 1);

/// Sentences from a small vocabulary, which compress about as prose does.
std::string RandomText(size_t count, uint32_t seed = 1);

/// Stretches of text, random bytes and runs in turn, long enough to make a compressor change its mode.
std::string MixedData(size_t count, uint32_t seed = 1);
