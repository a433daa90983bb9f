// The V.92 line data in the forms that the shell stores and records.
#pragma once

#include "pumps/pcm/line_data.h"

/// Writes the stored record and answers the size, in words, of the buffer that a whole record may take.
int CtlPackV92Data(const V92LineData& data, std::span<uint32_t> record);

/// Writes selected fields and the driver's version; answers the size in words.
int CtlCopyV92Summary(const V92LineData& data, std::span<uint32_t> summary);
