// Status records as lines of diagnostic text.
#pragma once

#include "base/status.h"
#include "kernel/text_writer.h"

constexpr size_t STATUS_LINE_LENGTH = 439;

/// Appends the record's line, if it has one. A pure function of the record; any level.
void StatFormatStatusRecord(const StatusRecord& record, TextWriter& line);
