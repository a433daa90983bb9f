#include "sim/app/status_names.h"

#include "base/status.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace sim {
namespace {

/// How the record's first word reads.
enum class Reading {
    NONE,    ///< it carries nothing
    NUMBER,  ///< as it stands
    ON_OFF,  ///< non-zero for on
    POINTER, ///< it points into the modem, so it says nothing here
    LINE_REQUEST,
};

struct Name {
    Status code;
    const char* text;
    Reading value;
};

constexpr std::array NAMES = {
    Name{Status::TONE_FINISHED, "Tone finished", Reading::NONE},
    Name{Status::DTMF_ENDED, "DTMF digit ended", Reading::NONE},
    Name{Status::UNHANDLED_MESSAGE, "Unhandled message: type", Reading::NUMBER},
    Name{Status::LINK_BREAK, "Link break", Reading::NUMBER},
    Name{Status::HOST_STREAM_WANTED, "Host voice stream for the speakerphone", Reading::ON_OFF},
    Name{Status::NEW_NUMBER, "New dialled number", Reading::POINTER},
    Name{Status::REPEATED_NUMBER, "Repeated dialled number", Reading::POINTER},
    Name{Status::FORGET_LINES, "Forget the stored V.92 line data", Reading::NONE},
    Name{Status::V92_SUMMARY, "V.92 line data of the dialled number", Reading::POINTER},
    Name{Status::MANUAL_OFF_HOOK, "Off hook by command (H1)", Reading::NONE},
    Name{Status::LINE_REQUEST, "Line interface request:", Reading::LINE_REQUEST},
    Name{Status::OVERCURRENT_CHECK_DONE, "Overcurrent check done, data mode entered", Reading::NONE},
    Name{Status::ANSWERING, "Answer command (A)", Reading::NONE},
    Name{Status::CALLER_ID_WAIT_ARMED, "Caller ID wait re-armed", Reading::NONE},
    Name{Status::CALLER_ID_WAIT_CANCELLED, "Caller ID wait cancelled", Reading::NONE},
};

std::string Read(Reading reading, long value)
{
    switch (reading) {
    case Reading::NONE:
    case Reading::POINTER: return "";
    case Reading::NUMBER: return ' ' + std::to_string(value);
    case Reading::ON_OFF: return value ? " on" : " off";
    case Reading::LINE_REQUEST:
        switch (static_cast<LineRequest>(value)) {
        case LineRequest::RING_FREQUENCIES: return " ring frequencies of the country";
        case LineRequest::COUNTRY_SETTINGS: return " line settings of the country";
        case LineRequest::DTMF_BOOST: return " DTMF level scale";
        case LineRequest::READ_REGISTER: return " read a codec register";
        case LineRequest::WRITE_REGISTER: return " write a codec register";
        case LineRequest::LIST_REGISTERS: return " list the codec registers";
        }
        break;
    }
    return " (" + std::to_string(value) + ')';
}

} // namespace

std::string NamedStatusLine(const std::string& line)
{
    long code = 0;
    long value = 0;
    int end = 0;
    if (std::sscanf(line.c_str(), "Status code %ld, value %ld%n", &code, &value, &end) != 2 ||
        static_cast<size_t>(end) != line.size())
        return line;
    const auto name = std::ranges::find(NAMES, code, [](const Name& n) { return static_cast<long>(n.code); });
    if (name == NAMES.end())
        return line;
    return name->text + Read(name->value, value);
}

} // namespace sim
