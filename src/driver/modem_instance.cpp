// A port's instance of the core.
#include "driver/modem_instance.h"

#include "controller/core/entry_points.h"
#include "controller/settings/country_table.h"
#include "controller/settings/identity.h"
#include "driver/diagnostics/status_text.h"
#include "driver/globals.h"
#include "driver/serial/serial.h"
#include "driver/services/shell_state.h"
#include "hardware/status_handler.h"
#include "kernel/pool.h"
#include "kernel/registry.h"

namespace {

constexpr uint32_t READER_WAIT_AT_OPEN_MS = 300;
constexpr uint32_t READER_WAIT_AT_CLOSE_MS = 2000;

void DrvStatusCallback(StatusRecord& record)
{
    Port& port = CurrentPort();
    HwHandleCoreStatus(port.hw, record);
    if (record.code == Status::CIRCUIT) {
        DrvOnModemStatus(port, record.Get<Circuit>(1), record.Get(2) != 0);
    } else if (record.code == Status::HOOK_STATE) {
        const auto follow = [](HwContext& hw, Word state) { DrvSetSystemRequired(PortOf(hw), state == OFF_HOOK); };
        DrvQueuePassiveWork(port.hw, follow, record.Get(1));
    }
}

void DrvOnCaptureSamples(ConstSamples pairs)
{
    DrvPutCaptureSamples(CurrentPort(), pairs);
}

void ClearCountryList(HwContext& hw)
{
    if (hw.hwOptions & Option::CLEAR_COUNTRY_LIST) {
        CfgWriteValue(hw.driverKey, "CountryList", {});
        CfgWriteValue(hw.driverKey, "MSCurrentCountry", {});
    }
}

void LoadOptions(HwContext& hw)
{
    hw.codecFlags = CfgReadNumber(PRODUCT_KEY, "CodecFlags").value_or(hw.codecFlags);
    hw.hwOptions = CfgReadNumber(PRODUCT_KEY, "QUARNSetup").value_or(0);
    globals.oem.enabled = hw.hwOptions & Option::OEM_DEVICE;
    DrvSetReportsNoiseLevel(globals.oem.enabled);
    ClearCountryList(hw);
    hw.hwOptions |= CfgReadNumber(PRODUCT_KEY, "QUARNSetupGlobal").value_or(0);
}

void DrvResetHwCallState(Port& port)
{
    HwContext& hw = port.hw;
    hw.noticeFlags = 0;
    Zero(hw.applet);
    hw.speakerPath = hw.voicePath = 0;
    hw.voicePathLatched = false;
    hw.pulseRelay = 0;
    hw.pulseState = PulseState::IDLE;
    hw.removedLeadBlocks = hw.txSkipBlocks = hw.shortLeadConditions = 0;
    hw.leadCutRequested = false;
    hw.echoStatus = false;
    hw.countryCode = COUNTRY_UNITED_STATES;
    port.lastLineStatus = 0;
    port.callAudioRing.Reset();
    port.statusTextRing.readPos = port.statusTextRing.writePos = 0;
}

void ResetCore(Port& port)
{
    ProductText name;
    const bool named = CfgReadText(PRODUCT_KEY, "FullProductName", name) != 0;

    const CoreLock lock(port.hw);
    DrvSetProductName(named ? name.data() : DEFAULT_PRODUCT_NAME);
    CoreAttachShellDevice(port.modemInstance, &port);
    DrvResetHwCallState(port);
    Core().lineInterfaceType = port.hw.chipMode;
    Core().lineSideRevision = port.hw.chipVariant;
    CtlRegisters().v92BarredByHardware = port.hw.hwOptions & Option::V92_BARRED;
    CoreReset();
}

void DrvPostHwNames(HwContext& hw)
{
    DrvPost(hw, Message::SET_IDENTIFICATION, InfoSlot::CONTROLLER, hw.controllerName);
    DrvPost(hw, Message::SET_IDENTIFICATION, InfoSlot::CODEC, hw.chipName);
}

// The request for a recording holds for one open, unless a client shows up to read it.
void ExpireSessionRequest(Port& port)
{
    if (!(port.hw.hwOptions & Option::SESSION_RING) || DrvWaitForReader(port, READER_WAIT_AT_OPEN_MS))
        return;
    if (const auto setup = CfgReadNumber(PRODUCT_KEY, "QUARNSetup"))
        CfgWriteNumber(PRODUCT_KEY, "QUARNSetup", *setup & ~Option::SESSION_RING);
}

void DrvStartCore(Port& port)
{
    HwContext& hw = port.hw;
    ResetCore(port);
    DrvPost(hw, Message::SET_TRACE_CALLBACK, RecTrace);
    DrvPost(hw, Message::SET_STATUS_CALLBACK, DrvStatusCallback);
    DrvPost(hw, Message::SET_CAPTURE_CALLBACK, DrvOnCaptureSamples);
    CfgLoadSettings(port);
    DrvPostHwNames(hw);
    DrvSetBaudRate(port);
    ExpireSessionRequest(port);
    hw.lastServiceTick = DrvTickMs();
}

void Echo(Port& port, const char* line)
{
    // What the core prints it reports again as a status.
    if (!port.hw.echoStatus || std::exchange(port.echoingStatus, true))
        return;
    CorePrintf("%s\r\n", line);
    port.echoingStatus = false;
}

} // namespace

Port& CurrentPort()
{
    return *static_cast<Port*>(CoreGetShellDevice());
}

bool DrvOpenModemInstance(Port& port)
{
    HwContext& hw = port.hw;
    uint8_t* instance = PoolAllocate(CoreGetInstanceSize());
    LoadOptions(hw);
    hw.chipMode = 0;
    if (!instance || !hw.ops.init(hw)) {
        DrvWaitPortIdle(port);
        PoolFree(instance);
        return false;
    }
    hw.corvaneInterruptsEnabled = true;
    DrvPublishInstance(port, reinterpret_cast<ModemInstance*>(instance));
    DrvStartCore(port);
    RecStartSessionFile(port);
    return true;
}

void DrvCloseModemInstance(Port& port)
{
    HwContext& hw = port.hw;
    ClearCountryList(hw);
    RecStopSessionFile(port);
    CfgSaveSettings(port);
    DrvWaitPortIdle(port);
    hw.corvaneInterruptsEnabled = false;
    hw.ops.shutdown(hw);
    DrvSetSystemRequired(port, false);
    if (hw.hwOptions & Option::SESSION_RING)
        DrvWaitForReader(port, READER_WAIT_AT_CLOSE_MS);

    ModemInstance* instance = port.modemInstance;
    DrvPublishInstance(port, nullptr);
    PoolFree(instance);
    CfgFreeSettings(port);
    RecFreeRing(port);
    PoolFree(port.captureRing.samples);
}

void DrvLogStatus(HwContext& hw, const StatusRecord& record)
{
    Port& port = PortOf(hw);
    StatRecordCallEvent(record);
    ShortText<STATUS_LINE_LENGTH> line;
    StatFormatStatusRecord(record, line);
    if (line.Length() == 0)
        return;
    Echo(port, line.Text());
    StatPutText(port, line);
    RecTrace({Trace::STATUS_TEXT, static_cast<int>(line.Length()), line.Text()});
}
