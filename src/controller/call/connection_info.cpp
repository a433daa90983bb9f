// Keeping the figures of a call from the status records, and reporting them to the shell.
#include "controller/call/connection_info.h"

#include "controller/controller.h"
#include "signal/dsp/scalar.h"

namespace {

using Item = ConnectionItem;

constexpr uint16_t CHARACTER_REPORT_INTERVAL_MS = 3000;
/// Until a pump has measured it: one second.
constexpr uint32_t ASSUMED_ROUND_TRIP = 16000;
/// The pumps measure levels against this many dB below a milliwatt.
constexpr int LEVEL_REFERENCE_DB = 9;

struct CauseText {
    Cause cause;
    const char* text;
};

constexpr CauseText CAUSE_TEXTS[] = {
    {Cause::UNKNOWN, "Unknown"},
    {Cause::NO_PREVIOUS_CALL, "No Previous Call"},
    {Cause::IN_PROGRESS, "Call Is Still In Progress"},
    {Cause::CALL_WAITING, "Call Waiting Signal Detected"},
    {Cause::HARDWARE_FAILURE, "Hardware Failure"},
    {Cause::INACTIVITY, "Inactivity Timer Expired"},
    {Cause::DTR_LOW, "DTR Is Low"},
    {Cause::DTR_DROP, "DTR Drop"},
    {Cause::NO_NUMBER, "No Number Provided"},
    {Cause::BLACKLISTED, "Blacklisted"},
    {Cause::ATTEMPT_LIMIT, "Call Attempts Limit Exceeded"},
    {Cause::EXTENSION_OFF_HOOK, "Extension Off-hook Detected"},
    {Cause::CONNECTION_TIMEOUT, "Connection Timeout"},
    {Cause::INCOMING_CALL, "Incoming Call Detected"},
    {Cause::NO_LOOP_CURRENT, "No Loop Current"},
    {Cause::NO_DIAL_TONE, "No Dial Tone"},
    {Cause::VOICE_DETECTED, "Voice Detected"},
    {Cause::REORDER, "Reorder"},
    {Cause::SIT_TONE, "Sit Tone"},
    {Cause::LINE_BUSY, "Line Busy"},
    {Cause::LONG_SPACE, "Long Space Disconnect"},
    {Cause::CARRIER_LOST, "Carrier Lost"},
    {Cause::TRAINING_FAILED, "Training Failed"},
    {Cause::NO_COMMON_MODULATION, "No Modulation In Common"},
    {Cause::RETRAIN_FAILED, "Retrain Failed"},
    {Cause::RETRAIN_LIMIT, "Retrain Attempt Count Exceeded"},
    {Cause::CLEARDOWN_RECEIVED, "Cleardown Received"},
    {Cause::FAX_DETECTED, "Fax Detected"},
    {Cause::USER_INTERRUPT, "User Interrupt"},
    {Cause::HANGUP_COMMAND, "Hangup Command Issued"},
    {Cause::RESET_COMMAND, "Reset Command Issued"},
    {Cause::BAD_FRAME, "Bad Frame"},
    {Cause::NO_ERROR_CONTROL, "No Error Control Established"},
    {Cause::PROTOCOL_VIOLATION, "Protocol Violation"},
    {Cause::RETRANSMISSION_LIMIT, "Frame Retransmition Count Exceeded "},
    {Cause::NEGOTIATION_FAILED, "Negotiation Failed"},
    {Cause::DISCONNECT_RECEIVED, "Disconnect Frame Received"},
    {Cause::SABME_RECEIVED, "SABME Frame Received"},
    {Cause::SYNCHRONISATION_LOSS, "Synchronization Loss"},
};

template <typename... Values>
void Send(Item item, Values... values)
{
    CtlReport(Status::CONNECTION_INFO, item, values...);
}

void SendCharacters(const ConnectionInfo& info)
{
    if (uint16_t& clock = Controller().msClock; clock >= CHARACTER_REPORT_INTERVAL_MS) {
        clock = 0;
        Send(Item::CHARACTERS, info.rxChars, info.txChars);
    }
}

/// The protocol is settled last, so the shell gets all the counts with it.
void SendProtocol(const ConnectionInfo& info)
{
    for (const Item item : {Item::RETRAINS_REQUESTED, Item::RETRAINS_GRANTED, Item::RENEGOTIATIONS_REQUESTED,
                            Item::RENEGOTIATIONS_GRANTED, Item::CHARACTERS, Item::FRAMES, Item::FRAME_ERRORS})
        CtlReportConnectionInfo(item);
    Send(Item::PROTOCOL, info.protocolWord);
    Send(Item::COMPRESSION, info.protocolWord);
}

template <typename Field, typename Value>
void Store(Field& field, Value value, Item item)
{
    field = static_cast<Field>(value);
    CtlReportConnectionInfo(item);
}

void Increment(uint8_t& count, Item item)
{
    Store(count, count + 1, item);
}

int32_t WholeDb(int32_t sixteenths)
{
    return (sixteenths + 8) >> 4;
}

uint16_t SymbolRateHz(uint32_t index)
{
    return index < SYMBOL_RATES_HZ.size() ? SYMBOL_RATES_HZ[index] : 0;
}

void RecordModulation(ConnectionInfo& info, ModulationMask modulation)
{
    if (info.connectionFlags & CONNECTION_KEEPS_MODULATION) {
        info.connectionFlags &= ~(CONNECTION_UP | CONNECTION_KEEPS_MODULATION);
        return;
    }
    info.connectionFlags = 0;
    info.rxModulation = info.txModulation = modulation;
    CtlReportConnectionInfo(Item::MODULATION);
}

void RecordRate(RateMask& current, RateMask& first, RateMask rate)
{
    Store(current, rate, Item::DATA_RATE);
    if (first == 0)
        Store(first, rate, Item::INITIAL_DATA_RATE);
}

void RecordMeasurement(ConnectionInfo& info, Measurement measurement, int32_t value)
{
    switch (measurement) {
    case Measurement::ROUND_TRIP_DELAY: return Store(info.roundTripDelay, value, Item::ROUND_TRIP_DELAY);
    case Measurement::RX_LEVEL: return Store(info.rxLevel, WholeDb(value) + LEVEL_REFERENCE_DB, Item::SIGNAL_LEVEL);
    case Measurement::SNR: {
        const int32_t snr = WholeDb(value);
        return Store(info.snr, snr < 0 || snr > INT8_MAX ? 0 : snr, Item::SNR);
    }
    case Measurement::NEAR_ECHO_LEVEL: info.nearEchoLevel = WholeDb(value) + LEVEL_REFERENCE_DB; break;
    case Measurement::FAR_ECHO_LEVEL: info.farEchoLevel = WholeDb(value) + LEVEL_REFERENCE_DB; break;
    case Measurement::PAD: info.padValue = value; break;
    case Measurement::ROBBED_BIT_MAP: info.rbsMap = value; break;
    case Measurement::SEAMLESS_RATE_CHANGE: info.seamlessRateChange = static_cast<uint8_t>(value); break;
    default: break;
    }
}

} // namespace

void CtlResetConnectionInfo(ConnectionInfo& info, Cause initialCause)
{
    Zero(info);
    info.rxRate = info.txRate = RateBit(9600);
    info.roundTripDelay = ASSUMED_ROUND_TRIP;
    info.terminationCause = initialCause;
    Send(Item::CLEARED);
}

void CtlReportConnectionInfo(ConnectionItem item)
{
    const ConnectionInfo& info = CtlConnection();
    switch (item) {
    case Item::CLEARED: return Send(item);
    case Item::MODULATION: return Send(item, info.rxModulation, info.txModulation);
    case Item::DATA_RATE: return Send(item, CtlRateBitToBps(info.rxRate), CtlRateBitToBps(info.txRate));
    case Item::INITIAL_DATA_RATE:
        return Send(item, CtlRateBitToBps(info.firstRxRate), CtlRateBitToBps(info.firstTxRate));
    case Item::CARRIER: return Send(item, info.rxCarrier, info.txCarrier);
    case Item::SYMBOL_RATE: return Send(item, info.rxSymbolRate, info.txSymbolRate);
    case Item::RETRAINS_REQUESTED: return Send(item, info.retrainsRequested);
    case Item::RETRAINS_GRANTED: return Send(item, info.retrainsGranted);
    case Item::RENEGOTIATIONS_REQUESTED: return Send(item, info.renegRequested);
    case Item::RENEGOTIATIONS_GRANTED: return Send(item, info.renegGranted);
    case Item::SIGNAL_LEVEL: return Send(item, info.rxLevel, info.TxLevel());
    case Item::ROUND_TRIP_DELAY: return Send(item, info.RoundTripMs());
    case Item::SNR: return Send(item, info.snr);
    case Item::CHARACTERS: return SendCharacters(info);
    case Item::FRAMES: return Send(item, info.rxFrames, info.txFrames);
    case Item::FRAME_ERRORS: return Send(item, info.rxFrameErrors, info.txFrameErrors);
    case Item::PROTOCOL:
    case Item::COMPRESSION: return SendProtocol(info);
    case Item::FRAME_SIZE: return Send(item, info.frameSize);
    case Item::TERMINATION_CAUSE: SendCharacters(info); return Send(item, info.terminationCause);
    case Item::DIGITAL_MODEM: return Send(item, info.digitalModemGuess);
    }
}

void CtlSetCause(Cause cause)
{
    Store(CtlConnection().terminationCause, cause, Item::TERMINATION_CAUSE);
}

void CtlRecordFigures(const StatusRecord& record)
{
    ConnectionInfo& info = CtlConnection();
    const auto value = record.Get<uint32_t>(1);
    switch (record.code) {
    case Status::MODULATION: return RecordModulation(info, value);
    case Status::RX_SYMBOL_RATE: return Store(info.rxSymbolRate, SymbolRateHz(value), Item::SYMBOL_RATE);
    case Status::TX_SYMBOL_RATE: return Store(info.txSymbolRate, SymbolRateHz(value), Item::SYMBOL_RATE);
    case Status::RX_CARRIER: return Store(info.rxCarrier, value, Item::CARRIER);
    case Status::TX_CARRIER: return Store(info.txCarrier, value, Item::CARRIER);
    case Status::TX_POWER_ADJUST: info.txPowerAdjust = static_cast<int16_t>(value); break;
    case Status::RX_RATE: return RecordRate(info.rxRate, info.firstRxRate, value);
    case Status::TX_RATE: return RecordRate(info.txRate, info.firstTxRate, value);
    case Status::RETRAIN: return Increment(info.retrainsRequested, Item::RETRAINS_REQUESTED);
    case Status::REMOTE_RETRAIN: return Increment(info.retrainsGranted, Item::RETRAINS_GRANTED);
    // A renegotiation counts under its own head, and once more as a change of rate.
    case Status::RENEGOTIATION:
    case Status::REMOTE_RENEGOTIATION:
        if (record.code == Status::RENEGOTIATION)
            Increment(info.renegRequested, Item::RENEGOTIATIONS_REQUESTED);
        else
            Increment(info.renegGranted, Item::RENEGOTIATIONS_GRANTED);
        [[fallthrough]];
    case Status::FALLBACK:
    case Status::FALLFORWARD: return Increment(info.renegRequested, Item::RENEGOTIATIONS_REQUESTED);
    case Status::MEASUREMENT: return RecordMeasurement(info, record.Get<Measurement>(1), record.Get(2));
    default: break;
    }

    if (record.Is(Status::TRAINING, Training::DIGITAL_MODEM_GUESS))
        Store(info.digitalModemGuess, record.Get(2), Item::DIGITAL_MODEM);
    else if (record.Is(Status::CAPABILITY, Capability::TX_GAIN))
        info.txPowerDb = static_cast<int16_t>(DspPowerToDb(UNITY_TX_GAIN) - DspPowerToDb(record.Get<uint32_t>(2)));
}

const char* CtlTerminationCauseText(uint32_t cause)
{
    const CauseText* row = std::ranges::find(CAUSE_TEXTS, static_cast<Cause>(cause), &CauseText::cause);
    return (row == std::end(CAUSE_TEXTS) ? CAUSE_TEXTS : row)->text;
}

const char* CtlErrorControlName(uint32_t protocolWord)
{
    constexpr const char* NAMES[] = {"NONE", "LAPM", "MNP", "NONE"};
    return NAMES[PROTOCOL_ERROR_CONTROL.Of(protocolWord)];
}

const char* CtlCompressionName(uint32_t protocolWord)
{
    constexpr const char* NAMES[] = {"NONE", "V.42bis", "MNP5", "V.44"};
    return NAMES[PROTOCOL_COMPRESSION.Of(protocolWord)];
}
