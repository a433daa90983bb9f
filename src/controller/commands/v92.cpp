// The V.92 commands of V.250 clause 6.8: call waiting, modem-on-hold, PCM upstream and quick connect.
#include "controller/call/call.h"
#include "controller/call/hold.h"
#include "controller/call/line.h"
#include "controller/commands/handlers.h"
#include "controller/controller.h"
#include "controller/dte/command_line.h"

using namespace setting;

namespace {

/// A command that the country has withdrawn takes all its forms, and does nothing.
bool Ignore(CommandLine& line)
{
    if (line.Accept("?") || line.Accept("=?"))
        return true;
    if (!line.Accept("="))
        return false;
    AtParseNumberAuto(line);
    return true;
}

/// +PCW numbers two of the actions the other way round, so one table converts in both directions.
constexpr uint32_t CALL_WAITING_CODES[] = {2, 1, 0, 3};

bool AtCallWaiting(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n+PCW:%L\r\n", CALL_WAITING_CODES[CALL_WAITING.Get()]);
    if (line.Accept("=?"))
        return AtReply("\r\n+PCW:(0,1,2)\r\n");
    if (!line.Accept("=") || !AtSetField(line, CALL_WAITING, 3))
        return false;
    CALL_WAITING.Set(CALL_WAITING_CODES[CALL_WAITING.Get()]);
    return true;
}

bool AtHoldEnable(CommandLine& line)
{
    if (HOLD_BARRED.IsOn())
        return Ignore(line);
    if (line.Accept("?"))
        return AtReply("\r\n+PMH:%L\r\n", !MODEM_ON_HOLD.IsOn());
    if (line.Accept("=?"))
        return AtReply("\r\n+PMH:(0,1)\r\n");
    if (!line.Accept("=") || !AtSetField(line, MODEM_ON_HOLD))
        return false;
    MODEM_ON_HOLD.Set(!MODEM_ON_HOLD.IsOn());
    return true;
}

bool AtHoldTime(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n+PMHT:%L\r\n", HOLD_TIME.Get());
    if (line.Accept("=?"))
        return AtReply("\r\n+PMHT:(0,1,2,3,4,5,6,7,8,9,10,11,12,13)\r\n");
    return line.Accept("=") && AtSetField(line, HOLD_TIME, 13);
}

bool AtHoldRequest(CommandLine&)
{
    if (!CtlHoldPossible() || CtlCall().state != CtlState::ONLINE)
        return false;

    HoldState& hold = CtlHold();
    if (hold.inProgress && hold.grantedCode != HOLD_UNANSWERED)
        return AtReply("\r\n+PMHR:%L\r\n", hold.grantedCode);
    if (!hold.inProgress && !CtlRequestHold())
        return false;
    hold.reportPending = true;
    CtlAbandonCommandLine();
    return true;
}

bool AtHoldFlash(CommandLine&)
{
    return CtlFlashOnHold();
}

bool AtPcmUpstream(CommandLine& line)
{
    return PCM_UPSTREAM_BARRED.IsOn() ? Ignore(line) : AtFlagCommand(line, "PIG", NO_PCM_UPSTREAM);
}

/// The low two bits of +PQC's value. Each higher bit withholds one further feature.
enum QuickConnect : uint32_t { BOTH_SHORT_PHASES, SHORT_PHASE1, SHORT_PHASE2, NO_SHORT_PHASE };
constexpr BitField QUICK_CONNECT_MODE{0, 2};
constexpr uint32_t FURTHER_FEATURES[] = {V92Withheld::SHORT_PHASE3,     V92Withheld::EARLY_ANSAM,
                                         V92Withheld::STORED_ECHO_TAPS, V92Withheld::RESERVED,
                                         V92Withheld::SHORT_DIL,        V92Withheld::V8BIS};
constexpr uint32_t FORGET_LINE_DATA = 255;

void SetQuickConnect(uint32_t value)
{
    uint32_t options = CtlGetExtRegister(Reg::V92_START_OPTIONS);
    switch (QUICK_CONNECT_MODE.Of(value)) {
    case BOTH_SHORT_PHASES: options &= ~V92_FEATURES_WITHHELD; break;
    case SHORT_PHASE1: options &= ~NO_SHORT_PHASE1.bits.Mask(); break;
    case SHORT_PHASE2: options &= ~NO_SHORT_PHASE2.bits.Mask(); break;
    case NO_SHORT_PHASE: options |= V92_FEATURES_WITHHELD; break;
    }
    for (int feature = 0; feature < Count(FURTHER_FEATURES); ++feature) {
        if (value & Bit(QUICK_CONNECT_MODE.width + feature))
            options |= FURTHER_FEATURES[feature];
    }
    CtlSetRegister(Reg::V92_START_OPTIONS, options);
}

bool AtQuickConnect(CommandLine& line)
{
    if (V92_BARRED.IsOn())
        return Ignore(line);
    if (line.Accept("?"))
        return AtReply("\r\n+PQC:%L", SHORT_PHASE2 * NO_SHORT_PHASE1.Get() + SHORT_PHASE1 * NO_SHORT_PHASE2.Get());
    if (line.Accept("=?"))
        return AtReply("\r\n+PQC:(0,1,2,3)\r\n");
    if (!line.Accept("="))
        return false;

    if (const uint32_t value = AtParseNumberAuto(line); value == FORGET_LINE_DATA)
        CtlReport(Status::FORGET_LINES);
    else
        SetQuickConnect(value);
    return true;
}

bool AtShortSequence(CommandLine& line)
{
    constexpr uint32_t FORCE_FULL = 2;
    if (line.Accept("?"))
        return AtReply("\r\n+PSS:%L\r\n", FULL_START_UP.IsOn() ? FORCE_FULL : 0);
    if (line.Accept("=?"))
        return AtReply("\r\n+PSS:(0,2)\r\n");
    if (!line.Accept("="))
        return false;

    const uint32_t value = AtParseNumber(line);
    if (value != 0 && value != FORCE_FULL)
        return false;
    FULL_START_UP.Set(value == FORCE_FULL);
    return true;
}

constexpr Command COMMANDS[] = {
    {"PCW", AtCallWaiting}, {"PMHT", AtHoldTime},   {"PMHR", AtHoldRequest}, {"PMHF", AtHoldFlash},
    {"PMH", AtHoldEnable},  {"PIG", AtPcmUpstream}, {"PQC", AtQuickConnect}, {"PSS", AtShortSequence},
};

} // namespace

std::span<const Command> AtV92Commands()
{
    return COMMANDS;
}
