// The error-control commands of V.250 clause 6.5.
#include "controller/call/call.h"
#include "controller/commands/handlers.h"
#include "controller/v80/v80.h"

using namespace setting;

namespace {

/// The first value of +ES: what the calling modem asks for.
enum Request : uint32_t { DIRECT, BUFFERED, V42_AT_ONCE, V42_WITH_DETECTION, ALTERNATIVE, FRAME_TUNNELLING };
/// The second: what it will settle for. The third, for the answering modem, is one of the two plus ANSWER_OFFSET.
enum Settlement : uint32_t { OPTIONAL_BUFFERED, OPTIONAL_DIRECT, EITHER_REQUIRED, LAPM_REQUIRED, MNP_REQUIRED };
constexpr uint32_t ANSWER_OFFSET = 2;

constexpr Fallback FALLBACK_BY_SETTLEMENT[] = {Fallback::MNP_OR_BUFFERED, Fallback::MNP_OR_DIRECT,
                                               Fallback::MNP_OR_HANG_UP, Fallback::HANG_UP, Fallback::MNP_OR_HANG_UP};

Settlement CurrentSettlement()
{
    switch (FALLBACK.Get<Fallback>()) {
    case Fallback::HANG_UP: return LAPM_REQUIRED;
    case Fallback::DIRECT:
    case Fallback::MNP_OR_DIRECT: return OPTIONAL_DIRECT;
    case Fallback::MNP_OR_HANG_UP: return EITHER_REQUIRED;
    default: return OPTIONAL_BUFFERED;
    }
}

bool ShowSelection()
{
    const auto show = [](uint32_t request, uint32_t settlement, uint32_t answering) {
        return AtReply("\r\n+ES:%L,%L,%L\r\n", request, settlement, answering);
    };
    Settlement settlement = CurrentSettlement();
    const uint32_t syncMode = CtlCall().syncAccessMode;
    switch (OPERATING_MODE.Get<OperatingMode>()) {
    case OperatingMode::DIRECT: return show(DIRECT, settlement, DIRECT);
    case OperatingMode::BUFFERED: return show(BUFFERED, settlement, BUFFERED);
    case OperatingMode::SYNCHRONOUS: return show(syncMode, settlement, syncMode ? syncMode + ANSWER_OFFSET : DIRECT);
    default: break;
    }

    const Request request = NEGOTIATION.Is(Negotiation::LAPM_AT_ONCE) ? V42_AT_ONCE
                            : NEGOTIATION.Is(Negotiation::NO_LAPM)    ? ALTERNATIVE
                                                                      : V42_WITH_DETECTION;
    if (request == ALTERNATIVE && settlement == EITHER_REQUIRED)
        settlement = MNP_REQUIRED;
    return show(request, settlement, settlement + ANSWER_OFFSET);
}

void StoreRequest(uint32_t request)
{
    const bool synchronous = request >= FRAME_TUNNELLING;
    CtlCall().syncAccessMode = synchronous ? static_cast<uint8_t>(request) : 0;
    OPERATING_MODE.Set(synchronous           ? OperatingMode::SYNCHRONOUS
                       : request == DIRECT   ? OperatingMode::DIRECT
                       : request == BUFFERED ? OperatingMode::BUFFERED
                                             : OperatingMode::ERROR_CONTROL);
    if (!synchronous) {
        NEGOTIATION.Set(request == V42_AT_ONCE          ? Negotiation::LAPM_AT_ONCE
                        : request == V42_WITH_DETECTION ? Negotiation::DETECT
                                                        : Negotiation::NO_LAPM);
    }
}

bool AtErrorControlSelection(CommandLine& line)
{
    if (line.Accept("?"))
        return ShowSelection();
    if (line.Accept("=?"))
        return AtReply("\r\n+ES:(0,1,2,3,4,5-6),(0,1,2,3,4),(0-3,4,5,6,7-8)\r\n");
    if (!line.Accept("="))
        return false;

    // One set of registers serves both roles, so a value for the answering modem overrides its counterpart.
    auto [request, settlement, answering] = AtParseValues(line, V42_WITH_DETECTION, OPTIONAL_BUFFERED, OMITTED);
    if (answering <= BUFFERED)
        request = answering;
    else if (answering <= MNP_REQUIRED + ANSWER_OFFSET)
        settlement = answering - ANSWER_OFFSET;
    else if (answering != OMITTED)
        request = answering - ANSWER_OFFSET;
    if (request > SYNC_ACCESS_MODE || settlement > MNP_REQUIRED)
        return false;

    StoreRequest(request);
    FALLBACK.Set(FALLBACK_BY_SETTLEMENT[settlement]);
    return true;
}

/// The values of \K for: ignored, in sequence, expedited, destructive.
constexpr uint32_t BREAK_HANDLING_BY_TYPE[] = {6, 5, 3, 1};

bool AtBreakHandling(CommandLine& line)
{
    if (line.Accept("?")) {
        const auto type = std::ranges::find(BREAK_HANDLING_BY_TYPE, BREAK_HANDLING.Get()) - BREAK_HANDLING_BY_TYPE;
        return AtReply("\r\n+EB:%L,%L,%L\r\n", type < Count(BREAK_HANDLING_BY_TYPE) ? type : 0, TIMED_BREAK.Get(),
                       CtlGetSReg(Reg::BREAK_LENGTH));
    }
    if (line.Accept("=?"))
        return AtReply("\r\n+EB:(0-3),(0,1),(0-255)\r\n");
    if (!line.Accept("="))
        return false;

    const auto [type, timed, length] = AtParseValues(line, 1, 0, 30);
    if (type >= std::size(BREAK_HANDLING_BY_TYPE) || timed > 1)
        return false;
    BREAK_HANDLING.Set(BREAK_HANDLING_BY_TYPE[type]);
    TIMED_BREAK.Set(timed);
    CtlSetRegister(Reg::BREAK_LENGTH, length);
    return true;
}

bool AtFrameCheck(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n+EFCS:0\r\n");
    if (line.Accept("=?"))
        return AtReply("\r\n+EFCS:(0)\r\n");
    return line.Accept("=") && AtParseNumber(line) == 0;
}

bool AtBufferManagement(CommandLine& line)
{
    enum Delivery : uint32_t { DISCARD, DELIVER, DELIVER_WITH_TIMER };
    constexpr uint32_t DEFAULT_SECONDS = 20;
    constexpr uint32_t ENDLESS = 255;
    if (line.Accept("?")) {
        const uint32_t wait = CtlGetSReg(Reg::HANG_UP_WAIT);
        const Delivery delivery = wait == 0 ? DISCARD : wait == ENDLESS ? DELIVER : DELIVER_WITH_TIMER;
        return AtReply("\r\n+ETBM:%L,%L,%L\r\n", delivery, delivery,
                       delivery == DELIVER_WITH_TIMER ? wait : DEFAULT_SECONDS);
    }
    if (line.Accept("=?"))
        return AtReply("\r\n+ETBM:(0-2),(0-2),(0-254)\r\n");
    if (!line.Accept("="))
        return false;

    const auto [transmit, receive, seconds] = AtParseValues(line, DELIVER, DELIVER, DEFAULT_SECONDS);
    if (transmit > DELIVER_WITH_TIMER || receive > DELIVER_WITH_TIMER || seconds >= ENDLESS)
        return false;
    CtlSetRegister(Reg::HANG_UP_WAIT, transmit == DISCARD ? 0 : transmit == DELIVER ? ENDLESS : seconds);
    return true;
}

bool AtWindowSize(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n+EWIND:%L,0\r\n", LAPM_WINDOW.Get());
    if (line.Accept("=?"))
        return AtReply("\r\n+EWIND:(1-31),(0)\r\n");
    if (!line.Accept("="))
        return false;

    const auto [window, receiveWindow] = AtParseValues(line, 15, 0);
    if (window < 1 || window > 31 || receiveWindow != 0)
        return false;
    LAPM_WINDOW.Set(window);
    return true;
}

/// By the code in LAPM_FRAME_SIZE. The last is reached only by writing the register.
constexpr uint32_t FRAME_SIZES[8] = {8, 16, 32, 64, 128, 192, 256, 512};

bool AtFrameSize(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n+EFRAM:%L,0\r\n", FRAME_SIZES[LAPM_FRAME_SIZE.Get()]);
    if (line.Accept("=?"))
        return AtReply("\r\n+EFRAM:(8,16,32,64,128,192,256)\r\n");
    if (!line.Accept("="))
        return false;

    const auto [size, receiveSize] = AtParseValues(line, 128, 0);
    const auto code = std::ranges::find(FRAME_SIZES, size) - FRAME_SIZES;
    if (code >= Count(FRAME_SIZES) - 1 || receiveSize != 0)
        return false;
    LAPM_FRAME_SIZE.Set(code);
    return true;
}

constexpr Command COMMANDS[] = {
    {"EB", AtBreakHandling},
    {"ESR", [](CommandLine& line) { return AtFlagCommand(line, "ESR", SELECTIVE_REJECT); }},
    {"ES", AtErrorControlSelection},
    {"EFCS", AtFrameCheck},
    {"ER", [](CommandLine& line) { return AtFlagCommand(line, "ER", ERROR_CONTROL_REPORT); }},
    {"ETBM", AtBufferManagement},
    {"EWIND", AtWindowSize},
    {"EFRAM", AtFrameSize},
};

} // namespace

std::span<const Command> AtErrorControlCommands()
{
    return COMMANDS;
}
