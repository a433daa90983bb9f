// Recognising the escape sequence in the DTE's data.
#include "controller/dte/escape.h"

#include "controller/call/call.h"
#include "controller/dte/command_line.h"
#include "controller/dte/port.h"
#include "controller/dte/response.h"
#include "controller/dte/results.h"

#include <algorithm>

namespace {

constexpr int ESCAPE_CHARS = 3;
/// The escape characters, A and T.
constexpr int PREFIX_CHARS = ESCAPE_CHARS + 2;

bool CtlMatchEscapeChar(EscapeState& escape, uint8_t byte)
{
    const auto is = [byte](uint8_t character) { return byte == CtlApplyDteParity(character); };
    if (escape.escapeCount < ESCAPE_CHARS)
        return byte == CtlDte().escapeChar;
    if (escape.escapeCount == ESCAPE_CHARS) {
        escape.charA = WithoutParity(byte);
        return is('A') || is('a');
    }
    if (escape.escapeCount < PREFIX_CHARS)
        return is(escape.charA == 'a' ? 't' : 'T');
    return is(WithoutParity(byte));
}

void ContinueSequence(EscapeState& escape, uint8_t byte)
{
    const DteState& dte = CtlDte();
    const char character = WithoutParity(byte);
    const bool lineEnd = character == dte.crChar;
    if (escape.onlineCommandMode && escape.escapeCount == ESCAPE_CHARS && (lineEnd || character == dte.lfChar))
        return;

    const int position = escape.escapeCount - PREFIX_CHARS;
    if (!CtlMatchEscapeChar(escape, byte) || position >= MAX_COMMAND_LINE || character == CANCEL_CHAR) {
        escape.escapeAbort = true;
        return;
    }
    ++escape.escapeCount;
    if (position < 0)
        return;
    escape.escapeCommandReady = lineEnd;
    // After the guard time the ordinary collector reads the line from the input ring.
    if (!escape.onlineCommandMode) {
        auto& line = CtlCommands().lineBuffer;
        line[position] = lineEnd ? '\0' : UpperCase(character);
        line[position + 1] = '\0';
    }
}

/// Whether a byte after a pause of the guard time or more begins a new sequence rather than going on with the
/// escape characters before the pause, as when the data itself ends with one.
bool BeginsAfresh(const EscapeState& escape, uint8_t byte, uint32_t pauseTicks)
{
    const DteState& dte = CtlDte();
    return byte == dte.escapeChar && escape.escapeCount < ESCAPE_CHARS && dte.escapeGuardTicks != 0 &&
           pauseTicks > dte.escapeGuardTicks;
}

} // namespace

void CtlWatchForEscape(ConstBytes bytes)
{
    EscapeState& escape = CtlEscape();
    if (CtlCall().state != CtlState::ONLINE) {
        escape = {};
        return;
    }
    const DteState& dte = CtlDte();
    uint32_t pauseTicks = dte.tickCount;
    for (auto at = bytes.begin(); at != bytes.end(); ++at) {
        if (escape.escapeCommandReady)
            return;
        // With no sequence under way, only an escape character can do anything.
        if ((escape.escapeCount == 0 || escape.escapeAbort) && *at != dte.escapeChar) {
            at = std::find(at, bytes.end(), dte.escapeChar);
            if (at == bytes.end())
                return;
            pauseTicks = 0;
        }
        const uint8_t byte = *at;
        if (escape.escapeCount > 0 && !escape.escapeAbort && !BeginsAfresh(escape, byte, pauseTicks)) {
            ContinueSequence(escape, byte);
        } else if (byte == dte.escapeChar && !CtlCommands().commandModeActive && CtlIsClass(ServiceClass::DATA)) {
            // Outside on-line command mode a broken-off sequence needs no answer, so a new one may start at once.
            escape.escapeAbort &= escape.onlineCommandMode;
            escape.escapeCount = 1;
        }
        pauseTicks = 0;
    }
}

void CtlEscapeTick()
{
    EscapeState& escape = CtlEscape();
    if (escape.escapeAbort) {
        if (escape.onlineCommandMode)
            CtlSendResultCode(ResultCode::CONNECT);
        escape = {};
    } else if (escape.escapeCommandReady) {
        CtlEnterCommandMode();
        if (!escape.onlineCommandMode) {
            CtlEmptyDteRings();
            CtlRunLineAgain();
        }
        escape = {};
    } else if (escape.escapeCount == ESCAPE_CHARS && !escape.onlineCommandMode &&
               CtlDte().tickCount > CtlDte().escapeGuardTicks) {
        escape.onlineCommandMode = true;
        CtlEmptyDteRings();
        CtlSendResultCode(ResultCode::OK);
    }
}
