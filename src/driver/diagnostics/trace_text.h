// Trace records as lines of the session recording.
#pragma once

#include "base/trace.h"
#include "kernel/text_writer.h"

/// The code, a colon, a tab and the record's values, without the line feed. Nothing for a code that is not recorded.
void StatFormatTraceLine(const TraceRecord& record, TextWriter& line);
