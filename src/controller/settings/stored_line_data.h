// The line data of a V.92 call in the form in which the shell stores it, and in which it keeps a summary of it.
#pragma once

#include "base/core.h"
#include "pumps/pcm/line_data.h"

constexpr int V92_RECORD_WORDS = 1325;
constexpr int V92_PAYLOAD_WORDS = 1252;

struct StoredV92Record {
    uint32_t wordCount;
    uint32_t checkWord;
    std::array<uint32_t, V92_RECORD_WORDS - 2> payload;
};

static_assert(sizeof(StoredV92Record) == 5300);

struct V92Summary {
    std::array<uint32_t, 24> fields;
    uint32_t textLength;
    char text[100]; ///< the product and the build date, if they fit
};

/// Answers the size of the record in words.
int CtlPackV92Data(const V92LineData& data, StoredV92Record& record);
/// Answers whether the data may be used. A damaged record leaves it untouched.
bool CtlUnpackV92Data(const StoredV92Record& record, V92LineData& data);
/// Answers the size of the summary in words, counting the text even if it did not fit.
int CtlCopyV92Summary(const V92LineData& data, V92Summary& summary);
