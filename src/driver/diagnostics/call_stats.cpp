// The record of the last call.
#include "driver/diagnostics/call_stats.h"

#include "base/shell.h"
#include "controller/call/originate.h"
#include "controller/settings/identity.h"
#include "driver/globals.h"

#include <algorithm>

namespace {

/// Leaves the field alone if the text is missing or does not fit.
void StoreWhole(std::span<char> field, const char* text)
{
    if (text && std::string_view(text).size() < field.size()) {
        std::ranges::fill(field, 0);
        TextWriter(field).Put(text);
    }
}

uint32_t ModulationClass(ModulationMask modulation)
{
    using namespace Modulation;
    switch (modulation) {
    case V90: return 1;
    case QUIBRAX: return 3;
    case V34:
    case V34_HALF_DUPLEX:
    case V34_HALF_DUPLEX | V8:
    case V34_CONTROL_CHANNEL: return 4;
    default: return 0;
    }
}

uint32_t CarrierCode(ModulationMask modulation, uint32_t highestRate)
{
    using namespace Modulation;
    switch (modulation) {
    case V17: return 0;
    case V21: return 1;
    case V22: return 2;
    case V23: return 4;
    case V27TER: return 8;
    case V29: return 9;
    case V32: return highestRate <= 9600 ? 10 : 11;
    case V34: return 12;
    case V34_HALF_DUPLEX:
    case V34_CONTROL_CHANNEL: return 13;
    case V90: return 14;
    case X2: return 0x80;
    case QUIBRAX: return 0x81;
    case BELL212: return 0x84;
    case BELL103: return 0x85;
    case V92: return 0x86;
    default: return 0xFF;
    }
}

uint32_t VendorCode(uint32_t guess)
{
    constexpr uint8_t CODES[] = {0, 3, 2, 1, 4, 5, 6, 7, 8};
    return guess < std::size(CODES) ? CODES[guess] : 0;
}

/// LAPM, MNP, V.42bis and V.80 all number their first two events alike.
CallEvent LinkEvent(const StatusRecord& record, CallEvent established, CallEvent otherwise)
{
    const auto event = record.Get<LapmEvent>(1);
    return event == LapmEvent::DISCONNECTED  ? CallEvent::LINK_DISCONNECTED
           : event == LapmEvent::ESTABLISHED ? established
                                             : otherwise;
}

CallEvent EventOf(const StatusRecord& record, CallEvent last)
{
    constexpr int32_t RESULT_CONNECT = 1;
    const auto training = record.Get<Training>(1);
    const auto dialling = record.Get<DialEvent>(1);
    switch (record.code) {
    case Status::RX_DATA_MODE: return CallEvent::DATA;
    case Status::DTMF_DIGIT: return CallEvent::DTMF;
    case Status::HOOK_STATE: return record.Get(1) != OFF_HOOK ? CallEvent::HUNG_UP : last;
    case Status::TRAINING:
        return training >= Training::V8_CI_DETECTED && training <= Training::V8_FINISHED ? CallEvent::V8
                                                                                         : CallEvent::TRAINING;
    case Status::DIALLING:
        return dialling == DialEvent::COMPLETED || dialling == DialEvent::STARTED ? CallEvent::DIALLED : last;
    case Status::LAPM: return LinkEvent(record, CallEvent::LAPM_CONNECTED, CallEvent::LAPM);
    case Status::V42BIS:
    case Status::MNP: return LinkEvent(record, CallEvent::MNP_CONNECTED, CallEvent::MNP);
    case Status::V80: return LinkEvent(record, CallEvent::DATA, last);
    case Status::CALLER_ID: return CallEvent::CALLER_ID;
    case Status::V8BIS: return CallEvent::V8BIS;
    case Status::RESULT_CODE: return record.Get(1) != RESULT_CONNECT ? CallEvent::COMMAND : last;
    default: return last;
    }
}

void CopyFigures(CallStatsBlock& block, const ConnectionInfo& call)
{
    constexpr uint8_t COMPRESSION_CODES[] = {0, 1, 0x80, 0x81};
    block.rxLevel = call.rxLevel;
    block.noiseLevel = call.rxLevel + call.snr;
    block.roundTripMs = call.RoundTripMs();
    block.txSymbolRate = call.txSymbolRate;
    block.rxSymbolRate = call.rxSymbolRate;
    block.initialTxRate = CtlRateBitToBps(call.firstTxRate);
    block.initialRxRate = CtlRateBitToBps(call.firstRxRate);
    block.finalTxRate = CtlRateBitToBps(call.txRate);
    block.finalRxRate = CtlRateBitToBps(call.rxRate);
    const uint32_t highest = std::max({block.initialTxRate, block.initialRxRate, block.finalTxRate, block.finalRxRate});
    block.txCarrier = CarrierCode(call.txModulation, highest);
    block.rxCarrier = CarrierCode(call.rxModulation, highest);
    block.linkTimeouts = call.linkEventCount;
    block.renegotiations = call.renegRequested + call.renegGranted;
    block.retrainsRequested = call.retrainsRequested;
    block.retrainsGranted = call.retrainsGranted;
    block.compression = COMPRESSION_CODES[Raw(call.Compressor())];
    block.errorControl = call.Protocol() <= ErrorControl::MNP ? Raw(call.Protocol()) : 0;
    block.terminationCause = Raw(call.terminationCause);
    block.setupResult = Raw(call.callPhase);
}

} // namespace

void StatSetStatsValid()
{
    globals.callStats.valid = true;
}

void StatClearStats()
{
    Zero(globals.callStats);
}

void StatSetHardwareId(const char* text)
{
    Zero(globals.callStats.hardwareId);
    TextWriter(globals.callStats.hardwareId).Put(text);
}

void StatRecordCallEvent(const StatusRecord& record)
{
    CallStatsBlock& block = globals.callStats;
    block.lastCallEvent = EventOf(record, block.lastCallEvent);
    if (record.code == Status::MODULATION)
        block.modulationClass = ModulationClass(record.Get<ModulationMask>(1));
    else if (record.Is(Status::TRAINING, Training::DIGITAL_MODEM_GUESS))
        block.remoteVendor = VendorCode(record.Get(2));
    else if (record.Is(Status::MEASUREMENT, Measurement::SNR))
        block.snr = record.Get(2) >> 4;
    else if (record.Is(Status::DIALLING, DialEvent::STARTED))
        StoreWhole(block.dialledNumber, CtlOriginate().dialString.data());
}

const CallStatsBlock& StatBuildCallStats()
{
    CallStatsBlock& block = globals.callStats;
    const ConnectionInfo& call = CtlConnection();
    StoreWhole(block.notAvailable, "N/A");
    StatCopyVersionText(block.version);
    CopyFigures(block, block.valid ? call : ConnectionInfo{});
    if (block.valid) {
        StoreWhole(block.identification, CtlIdentity().Slot(InfoSlot::COUNTRY_NAME));
        block.txLevel = call.TxLevel();
        block.alwaysTwo = 2;
    }
    block.pcmConnection = call.IsPcm();
    block.rbsMap = call.rbsMap;
    block.padValue = call.padValue;
    block.nearEchoLevel = call.nearEchoLevel;
    block.farEchoLevel = call.farEchoLevel;
    return block;
}

void StatCopyVersionText(std::span<char> text)
{
    std::ranges::fill(text, 0);
    TextWriter(text).Format("Version %s", DrvGetVersionText());
}
