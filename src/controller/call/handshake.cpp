// Turning the settings into the message that starts a data call.
#include "controller/call/handshake.h"

#include "controller/call/hang_up.h"
#include "controller/call/negotiation.h"
#include "controller/call/online.h"
#include "controller/call/originate.h"
#include "controller/call/v8bis_start.h"
#include "controller/dte/port.h"
#include "controller/settings/fields.h"
#include "pumps/pcm/line_library.h"
#include "pumps/pcm/options.h"

using namespace setting;

namespace {

constexpr int SYMBOL_RATE_3429 = 5;
constexpr uint32_t PRESET_CALL_OPTION = CallFunction::PRESET_PREEMPHASIS.Placed(1);
/// Lets the PCM pump trade rate for processor time while the traffic monitor finds the DTE idle.
constexpr uint32_t FOLLOW_TRAFFIC_OPTIONS = PcmOption::SHORTEN_EQUALISER | PcmOption::SHORTEN_IEEC;
/// In the octet of V.8bis quick connect: the sender is the digital modem.
constexpr uint32_t QC_DIGITAL = Bit(7);

void StoreCallOptions(Role role)
{
    const bool answering = role == Role::ANSWERING;
    LAPM_ANSWERER.Set(answering);
    MNP_ANSWERER.Set(answering);
    COMPRESSION_ANSWERER.Set(answering);
    PUMP_RETRAINS.Set(AUTO_RETRAIN.Get() >= 1);
    PUMP_RENEGOTIATES.Set(AUTO_RETRAIN.Get() >= 2);
}

ModulationMask ModulationsFor(Role role, ModulationMask mask)
{
    if (role == Role::ANSWERING || CtlGetExtRegister(Reg::FEATURE_OPTIONS) == FEATURES_WITHOUT_V92)
        mask &= ~Modulation::V92;
    // The upstream direction of a PCM call depends on this symbol rate.
    return SYMBOL_RATE_3200.IsOn() ? mask : mask & ~(Modulation::V90 | Modulation::V92);
}

uint32_t SymbolRates(const ModulationSettings& settings)
{
    const bool upTo4800 = settings.rates >= RateBit(4800) && settings.rates < RateBit(7200);
    const uint32_t rates = CtlGetExtRegister(Reg::SYMBOL_RATES);
    return (settings.modulations & Modulation::V34) && upTo4800 ? rates & ~V34Option::SymbolRate(SYMBOL_RATE_3429)
                                                                : rates;
}

RateMask PcmRates()
{
    const int count = CtlGetSReg(Reg::PCM_RATE_LIMIT);
    return CtlGetExtRegister(Reg::PCM_RATES) & (count ? BitField{0, count}.Mask() : ~0u);
}

RateMask WithinDteRate(const RateTable& table, RateMask rates)
{
    return LIMIT_TO_DTE_RATE.IsOn() ? CtlLimitByRate(table, rates, 0, CtlRateBitToBps(CtlDte().rate)) : rates;
}

uint32_t CallFunctionWord()
{
    uint32_t word = CtlGetExtRegister(Reg::CALL_FUNCTION);
    if (!UPSTREAM_3429.IsOn())
        word &= ~CallFunction::UPSTREAM_3429;
    if (PRESET_START_OPTION.IsOn())
        word |= PRESET_CALL_OPTION;
    return CtlV8bisStart().sentOctet & QC_DIGITAL ? word : word & ~CallFunction::PCM_DIGITAL_SIDE;
}

uint32_t StartOptions()
{
    uint32_t options = CtlGetExtRegister(Reg::V92_START_OPTIONS);
    if (FULL_START_UP.IsOn())
        options |= StartOption::NO_QUICK_CONNECT | StartOption::NO_SHORT_PHASE2;
    return CtlOffersLapmInQuickConnect() ? options : options & ~StartOption::QC_LAPM;
}

} // namespace

void CtlPrepareLineForPump(Reg level)
{
    CtlStopServices();
    Dispatch(Message::SET_CODEC_DELAY, CtlGetExtRegister(Reg::CODEC_DELAY));
    CtlSetTransmitLevel(level);
}

PumpStartParameters CtlBuildStartParameters(const ModulationSettings& settings)
{
    PumpStartParameters parameters{
        .v34Options = SymbolRates(settings),
        .rateMask = WithinDteRate(LINE_RATES_BPS, settings.rates),
        .pcmRateMask = WithinDteRate(PCM_RATES_BPS, PcmRates()),
        .options12 = CtlGetExtRegister(Reg::PCM_UPSTREAM_RATES),
        .modeOptions = settings.options,
        .callFunction = CallFunctionWord(),
        .startOptions = StartOptions(),
        .lineOptions =
            CtlGetExtRegister(Reg::RECEIVER_OPTIONS) | (CtlTrafficMonitor().enabled ? FOLLOW_TRAFFIC_OPTIONS : 0),
        .options36 = CtlGetExtRegister(Reg::RATE_THRESHOLD_SCALE),
    };
    if (const V8bisStartState& v8bis = CtlV8bisStart(); v8bis.HasOctets()) {
        parameters.startOptions |= StartOption::V92_BYTES_VALID;
        parameters.v92Byte1 = v8bis.sentOctet;
        parameters.v92Byte2 = v8bis.receivedOctet;
    }
    return parameters;
}

void CtlStartDataHandshake(Role role)
{
    CallState& call = CtlCall();
    CtlPrepareLineForPump(Reg::DATA_TX_LEVEL);
    CtlResetCallProgressCounters();
    CtlNegotiation() = {};
    call.state = CtlState::HANDSHAKE;
    call.role = role;
    StoreCallOptions(role);

    const ModulationSettings settings = CtlGetModulationSettings();
    call.startMessage = StartMessage(Message::START_DATA_CALL, role, ModulationsFor(role, settings.modulations),
                                     CtlBuildStartParameters(settings));
    if (CoreMessage message = call.startMessage; !CoreDispatchMessage(message))
        return CtlEndCallWith(ResultCode::COMMAND_ERROR);
    CtlConnection().linkKind = LinkKind::DATA;
    CtlReportCircuit(Circuit::DSR, true);
}

void CtlHandshakeEvent(const StatusRecord& record)
{
    CtlWatchCarrier(record);
    if (IsCleardown(record)) {
        CtlFailCall(ResultCode::NO_CARRIER);
    } else if (CtlConnection().IsUp()) {
        CtlDefer(CtlConnectSequence);
        if (PcmLineLibActive())
            PcmSetCallResult(0);
    }
}

void CtlHandshakeTick()
{
    if (CtlSetupContinues())
        CtlCarrierLossTick();
}
