// +A8E, +A8M and +A8T.
#include "controller/call/originate.h"
#include "controller/call/ring.h"
#include "controller/dte/command_line.h"
#include "controller/v8bis/a8.h"
#include "link/v8bis/v8bis.h"
#include "signal/v8/v8.h"

namespace {

/// The low bits of the octet that names a call function.
constexpr BitField CATEGORY{0, 5};
constexpr uint32_t CALL_FUNCTION_CATEGORY = 1;

struct Octets {
    std::array<uint8_t, A8_MAX_OCTETS> values;
    int count;
};

/// Pairs of hexadecimal digits. A last odd one is the high half of its octet.
Octets ParseOctets(CommandLine& line)
{
    Octets octets{};
    for (int digit = 0; digit < 2 * A8_MAX_OCTETS && AtDigitValue(line.Peek(), HEXADECIMAL) >= 0; ++digit) {
        octets.values[digit / 2] |= AtDigitValue(line.Take(), HEXADECIMAL) << (digit % 2 ? 0 : 4);
        octets.count = digit / 2 + 1;
    }
    return octets;
}

/// The ranges of call functions and protocols, which are accepted and not used.
bool SkipQuotedLists(CommandLine& line)
{
    for (int list = 0; list < 2 && line.Accept("\""); ++list) {
        while (!line.Accept("\"")) {
            if (!line.Take())
                return false;
        }
        line.Accept(",");
    }
    return true;
}

/// On a seized line, new settings start the call's set-up over.
void RestartCall()
{
    const Role role = CtlCall().role;
    CtlReturnToCommandMode();
    CtlLeaveCommandMode();
    if (role == Role::ANSWERING) {
        CtlRing().answerPending = true;
    } else {
        CtlStartCarrierWait();
        CtlStartOriginateHandshake();
    }
}

bool AtV8Control(CommandLine& line)
{
    A8State& a8 = A8();
    if (line.Accept("?")) {
        CtlPrintf("\r\n+A8E:%L,%L,", a8.a8Originate, a8.a8Answer);
        if (a8.a8CallFunction)
            CtlPrintf("%H", a8.a8CallFunction);
        return AtReply(",%L", a8.a8V8bis);
    }
    if (line.Accept("=?"))
        return AtReply("\r\n+A8E:(0-6),(0-5),(1),(0-2),(\"6\"),(\"1\")");
    if (!line.Accept("="))
        return false;

    std::array<uint32_t, 4> values{Raw(A8Originate::AUTOMATIC), Raw(A8Answer::AUTOMATIC), 0, Raw(A8V8bis::AUTOMATIC)};
    AtParseNumberList(line, HEXADECIMAL, values);
    const auto [originate, answer, function, v8bis] = values;
    if (originate > Raw(A8Originate::REPORTING) || answer > Raw(A8Answer::REPORTING) || function > UINT8_MAX ||
        v8bis > Raw(A8V8bis::BY_DTE) || !SkipQuotedLists(line) ||
        (originate == Raw(A8Originate::SEND_CI) && CATEGORY.Of(function) != CALL_FUNCTION_CATEGORY))
        return false;
    a8.a8Originate = A8Originate(originate);
    a8.a8Answer = A8Answer(answer);
    a8.a8CallFunction = static_cast<uint8_t>(function);
    a8.a8V8bis = A8V8bis(v8bis);
    if (!Core().onHook)
        RestartCall();
    return true;
}

bool AtSendMenu(CommandLine& line)
{
    const bool calling = CtlCall().state == CtlState::A8_AWAITING_JM;
    const Octets menu = ParseOctets(line);
    if ((!calling && CtlCall().state != CtlState::A8_MENUS_EXCHANGED) || menu.count == 0 ||
        !Dispatch(Message::CONTROL_V8, calling ? V8Control::GIVE_CM : V8Control::GIVE_JM, menu.count,
                  menu.values.data()))
        return false;
    if (calling)
        CtlLeaveCommandMode();
    return true;
}

bool AtSendV8bis(CommandLine& line)
{
    constexpr uint32_t BOTH_STATIONS = 2;
    A8State& a8 = A8();
    if (line.Accept("?"))
        return AtReply("\r\n+A8T:,,,%L,%L,%L\r\n", a8.a8SignalEnable, a8.a8MessageEnable, a8.a8SuppressDelay);
    if (line.Accept("=?"))
        return AtReply("\r\n+A8T:(0-10),(64),(64),(0-2),(0-1),(0-1)\r\n");
    if (!line.Accept("="))
        return false;

    const uint32_t signal = AtParseNumber(line);
    const Octets first = line.Accept(",") ? ParseOctets(line) : Octets{};
    const Octets second = line.Accept(",") ? ParseOctets(line) : Octets{};
    std::array<uint32_t, 3> enables{a8.a8SignalEnable, a8.a8MessageEnable, a8.a8SuppressDelay};
    if (line.Accept(","))
        AtParseNumberList(line, DECIMAL, enables);
    const auto [signals, messages, delay] = enables;
    if (signal > V8BIS_HOST_SIGNALS || signals > BOTH_STATIONS || messages > 1 || delay > 1)
        return false;
    a8.a8SignalEnable = static_cast<uint8_t>(signals);
    a8.a8MessageEnable = messages;
    a8.a8SuppressDelay = delay;

    const bool accepted = Dispatch(Message::CONTROL_V8BIS, signal, first.values.data(), first.count,
                                   second.values.data(), second.count, signals, messages, delay);
    if (signal == 0 && first.count == 0 && second.count == 0)
        return true;
    if (accepted) {
        CtlSuspendCommandLine();
        CtlStartCarrierWait();
    }
    return accepted;
}

constexpr Command COMMANDS[] = {{"A8E", AtV8Control}, {"A8M=", AtSendMenu}, {"A8T", AtSendV8bis}};

} // namespace

std::span<const Command> A8Commands()
{
    return COMMANDS;
}
