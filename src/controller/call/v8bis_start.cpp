// The capabilities that the controller offers in V.8bis, and what it makes of the outcome.
#include "controller/call/v8bis_start.h"

#include "controller/call/handshake.h"
#include "controller/call/negotiation.h"
#include "controller/call/originate.h"
#include "controller/settings/fields.h"
#include "link/v8bis/v8bis.h"

namespace {

using namespace V8bisOctet;

constexpr int COMPARED_OCTETS = 11;

constexpr uint8_t PROTOCOL_V42 = 0x02;
constexpr uint8_t PROTOCOL_V14 = 0x08;
constexpr uint8_t QUICK_CONNECT_LAPM = 0x10;

struct MenuModulation {
    int octet;
    uint8_t bit;
    ModulationMask modulation;
};

/// Fastest first; the bits are those of V.8bis table 6-3.
constexpr MenuModulation MENU_MODULATIONS[] = {
    {FAST_MODULATIONS, 0x10, Modulation::V34}, {FAST_MODULATIONS, 0x20, Modulation::V32},
    {SLOW_MODULATIONS, 0x01, Modulation::V32}, {SLOW_MODULATIONS, 0x02, Modulation::V22},
    {SLOW_MODULATIONS, 0x04, Modulation::V22}, {SLOW_MODULATIONS, 0x08, Modulation::V21},
};

constexpr uint32_t TRANSACTION_OPTIONS = V8bisOption::AUTOMATIC_ANSWER | V8bisOption::ASKS_CAPABILITIES |
                                         V8bisOption::SELECTS_MODE | V8bisOption::ECHO_SUPPRESSOR_PAUSE |
                                         V8bisOption::WANTS_ACK | V8bisOption::OPENS_WITH_CAPABILITIES |
                                         V8bisOption::WANTS_MORE;

constexpr int MAX_RETRIES = 4;

V8bisRecord CtlBuildV8Menu()
{
    const ModulationMask offered = CtlGetModulationSettings().modulations;
    V8bisRecord menu{};
    menu[START_UP] = V8BIS_START_WITH_V8;
    menu[APPLICATIONS] = V8BIS_DATA;
    menu[PROTOCOLS] = CtlGetSReg(Reg::V8_CALL_FUNCTION);
    for (const MenuModulation& row : MENU_MODULATIONS) {
        if (offered & row.modulation)
            menu[row.octet] |= row.bit;
    }
    menu[QUICK_CONNECT] = CtlOffersLapmInQuickConnect() ? QUICK_CONNECT_LAPM : 0;
    return menu;
}

V8bisRecord CtlV8Intersect(const V8bisRecord& local, const V8bisRecord& remote)
{
    V8bisRecord common{};
    for (int octet = 0; octet < COMPARED_OCTETS; ++octet)
        common[octet] = local[octet] & remote[octet];
    return common;
}

void CtlV8ChooseModes(V8bisStartState& start, const V8bisRecord& common)
{
    const MenuModulation* best =
        std::ranges::find_if(MENU_MODULATIONS, [&](const MenuModulation& row) { return common[row.octet] & row.bit; });
    start.v8Result = best == std::end(MENU_MODULATIONS);
    start.v8Modulations = start.v8Result ? Modulation::NONE : best->modulation;
    start.agreedLink = common[PROTOCOLS] & PROTOCOL_V42   ? LinkMode::LAPM
                       : common[PROTOCOLS] & PROTOCOL_V14 ? LinkMode::ASYNC
                                                          : LinkMode::NONE;
}

void CtlV8ClearResult()
{
    CtlV8bisStart().v8Modulations = Modulation::NONE;
    CtlV8bisStart().agreedLink = LinkMode::NONE;
}

void StartHandshake()
{
    if (CtlCall().role == Role::CALLING)
        CtlOnLegacyAnswerTone();
    else
        CtlStartDataHandshake(Role::ANSWERING);
}

/// It is the answering modem that opens a transaction, so the engine's roles are the reverse of the call's.
void StartTransaction(CtlState state, Role role)
{
    CtlResetV8bisStart();
    CtlPrepareLineForPump(Reg::DATA_TX_LEVEL);
    CtlCall().state = state;
    CtlCall().role = role;

    const V8bisRecord menu = CtlBuildV8Menu();
    const uint32_t options = TRANSACTION_OPTIONS | (setting::V92_OFFERED.IsOn() ? V8bisOption::QUICK_CONNECT : 0);
    if (!Dispatch(Message::START_V8BIS, Opposite(role), options, &menu, CtlV8CompareMenus))
        StartHandshake();
}

void GiveUp()
{
    CtlV8ClearResult();
    CtlDefer(StartHandshake);
}

void OnFinished(V8bisStartState& start, bool quickConnect)
{
    if (start.v8Result || quickConnect)
        CtlV8ClearResult();
    if (quickConnect)
        start.v8Modulations = Modulation::V92 | Modulation::V90 | Modulation::V34 | Modulation::V8;
    CtlDefer(StartHandshake);
}

bool IsFault(V8bisEvent event)
{
    return event >= V8bisEvent::BAD_CRC && event <= V8bisEvent::TIMED_OUT;
}

void OnTransactionEvent(V8bisEvent event, int32_t value)
{
    V8bisStartState& start = CtlV8bisStart();
    const bool refused = event >= V8bisEvent::NAK1 && event <= V8bisEvent::NAK4;
    if (event == V8bisEvent::QC_SENT)
        start.sentOctet = static_cast<uint8_t>(value);
    else if (event == V8bisEvent::QC_DETECTED)
        start.receivedOctet = static_cast<uint8_t>(value);
    else if (event == V8bisEvent::FINISHED)
        OnFinished(start, start.HasOctets() || (value != 0 && CtlCall().role == Role::CALLING));
    else if ((refused || IsFault(event)) && ++start.v8Retries >= MAX_RETRIES)
        GiveUp();
}

} // namespace

V8bisVerdict CtlV8CompareMenus(const V8bisRecord& local, const V8bisRecord& selected)
{
    CtlV8ChooseModes(CtlV8bisStart(), CtlV8Intersect(local, selected));
    // V.8bis lets a mode selection name no modulation and leave the choice to the V.8 that follows.
    const bool namesNone = std::ranges::none_of(
        MENU_MODULATIONS, [&](const MenuModulation& row) { return selected[row.octet] & row.bit; });
    const bool onlyV8 = namesNone && (selected[START_UP] & local[START_UP] & V8BIS_START_WITH_V8);
    return CtlV8bisStart().v8Result && !onlyV8 ? V8bisVerdict::UNSUPPORTED : V8bisVerdict::ACCEPTED;
}

void CtlResetV8bisStart()
{
    CtlV8bisStart() = {.sentOctet = NO_OCTET, .receivedOctet = NO_OCTET};
}

bool CtlV8Allowed()
{
    return setting::V8BIS_OFFERED.IsOn() || !(CtlGetCapabilityMask() & V92Withheld::V8BIS);
}

void CtlStartV8Originate()
{
    StartTransaction(CtlState::V8BIS_CALLING, Role::CALLING);
}

void CtlStartV8Answer()
{
    StartTransaction(CtlState::V8BIS_ANSWERING, Role::ANSWERING);
}

void CtlV8OriginateEvent(const StatusRecord& record)
{
    if (record.code == Status::V8BIS)
        OnTransactionEvent(record.Get<V8bisEvent>(1), record.Get(2));
}

void CtlV8AnswerEvent(const StatusRecord& record)
{
    // Most callers know nothing of V.8bis and wait for the answer tone, so one failure is enough.
    if (record.code == Status::V8BIS && IsFault(record.Get<V8bisEvent>(1)))
        GiveUp();
    else
        CtlV8OriginateEvent(record);
}
