// Names for the status records that the driver's text leaves as a bare code and value.
#pragma once

#include <string>

namespace sim {

/// The line with its code named and its value read, when it is a bare "Status code" line; otherwise the line as it is.
std::string NamedStatusLine(const std::string& line);

} // namespace sim
