// The last call in figures: I11 for people, and #UD in the Unimodem diagnostics format for programs.
#include "base/shell.h"
#include "controller/call/call.h"
#include "controller/commands/handlers.h"
#include "controller/dte/port.h"
#include "pumps/pcm/line_library.h"
#include "signal/dsp/scalar.h"

using namespace Modulation;

namespace {

struct ModulationName {
    ModulationMask modulation;
    const char* text;
    uint8_t diagnosticCode;
};

constexpr uint8_t UNKNOWN_CODE = 0xFF;
constexpr uint8_t V32BIS_CODE = 11;

constexpr ModulationName MODULATION_NAMES[] = {
    {V21, "V.21", 1},
    {V22, "V.22", 2},
    {V23, "V.23", 4},
    {V32, "V.32/V.32bis", 10},
    {V34, "V.34/V.34+", 12},
    {X2, "X2(tm)", 0x80},
    {V90, "V.90", 14},
    {QUIBRAX, "Quibrax(tm)", 0x81},
    {V27TER, "V.27", 8},
    {V29, "V.29", 9},
    {V17, "V.17", 0},
    {V34_HALF_DUPLEX, "V.34HDX", 13},
    {V34_CONTROL_CHANNEL, "V.34HDXC", 13},
    {BELL103, "Bell103", 0x85},
    {BELL212, "Bell212", 0x84},
    {V92, "V.92", UNKNOWN_CODE},
};

ModulationName NameOf(ModulationMask modulation)
{
    const ModulationName* row = std::ranges::find(MODULATION_NAMES, modulation, &ModulationName::modulation);
    return row == std::end(MODULATION_NAMES) ? ModulationName{modulation, "Unknown", UNKNOWN_CODE} : *row;
}

const char* CtlModulationText(ModulationMask modulation)
{
    if ((modulation == V90 || modulation == V92) && PcmLineLibActive())
        PcmRecordModulation(modulation == V90 ? LINE_LIBRARY_V90 : LINE_LIBRARY_V92);
    if (setting::BELL_MODE.IsOn())
        modulation = modulation == V21 ? BELL103 : modulation == V22 ? BELL212 : modulation;
    return NameOf(modulation).text;
}

uint8_t CtlDiagModulationCode(ModulationMask modulation, uint32_t bps)
{
    return modulation == V32 && bps > 9600 ? V32BIS_CODE : NameOf(modulation).diagnosticCode;
}

/// At which end, and at which stage, a call was lost.
enum class CauseClass { LOCAL, REMOTE, NO_ANSWER, TRAINING, PROTOCOL };

CauseClass CtlCauseClass(Cause cause)
{
    struct Run {
        uint8_t first;
        uint8_t last;
        CauseClass causeClass;
    };
    using enum CauseClass;
    static constexpr Run RUNS[] = {
        {1, 1, NO_ANSWER},   {3, 3, LOCAL},      {10, 13, LOCAL},     {20, 25, LOCAL},    {30, 30, LOCAL},
        {31, 31, NO_ANSWER}, {32, 32, LOCAL},    {40, 43, NO_ANSWER}, {44, 44, TRAINING}, {45, 45, LOCAL},
        {47, 51, NO_ANSWER}, {61, 62, TRAINING}, {66, 66, NO_ANSWER}, {70, 71, LOCAL},    {80, 82, LOCAL},
        {91, 91, PROTOCOL},  {94, 94, PROTOCOL},
    };
    for (const Run& run : RUNS) {
        if (Raw(cause) >= run.first && Raw(cause) <= run.last)
            return run.causeClass;
    }
    return REMOTE;
}

/// The noise on the scale of the receiver's error signal.
uint32_t CtlNoiseLevel(const ConnectionInfo& info)
{
    const uint32_t fullScale = info.rxModulation == V32   ? 600
                               : info.rxModulation == V34 ? 2500
                               : info.IsPcm()             ? 50000
                                                          : 0;
    const uint32_t ratio = DspDbToPower(8 * info.snr);
    return ratio ? fullScale * DspDbToPower(0) / ratio : 0;
}

/// The keys of the diagnostics format.
enum class Key {
    VERSION = 0x00,
    SET_UP_RESULT = 0x01,
    MEDIA_MODE = 0x02,
    DTE_MODE = 0x03,
    RX_LEVEL = 0x10,
    TX_LEVEL = 0x11,
    NOISE_LEVEL = 0x12,
    ROUND_TRIP = 0x17,
    TX_MODULATION = 0x20,
    RX_MODULATION = 0x21,
    TX_SYMBOL_RATE = 0x22,
    RX_SYMBOL_RATE = 0x23,
    TX_CARRIER = 0x24,
    RX_CARRIER = 0x25,
    FIRST_TX_RATE = 0x26,
    FIRST_RX_RATE = 0x27,
    RENEGOTIATIONS = 0x31,
    RETRAINS_REQUESTED = 0x32,
    RETRAINS_GRANTED = 0x33,
    TX_RATE = 0x34,
    RX_RATE = 0x35,
    PROTOCOL = 0x40,
    FRAME_SIZE = 0x41,
    LINK_TIMEOUTS = 0x42,
    LINK_NAKS = 0x43,
    COMPRESSION = 0x44,
    DICTIONARY_SIZE = 0x45,
    TX_FLOW_CONTROL = 0x50,
    RX_FLOW_CONTROL = 0x51,
    TX_CHARACTERS = 0x52,
    RX_CHARACTERS = 0x53,
    TX_CHARACTERS_LOST = 0x54,
    RX_CHARACTERS_LOST = 0x55,
    TX_FRAMES = 0x56,
    RX_FRAMES = 0x57,
    TX_FRAME_ERRORS = 0x58,
    RX_FRAME_ERRORS = 0x59,
    TERMINATION_CAUSE = 0x60,
    CALL_WAITING_COUNT = 0x61,
};

struct Pair {
    Key key;
    PrintValue value;
    int digits;
};

void CtlDiagPair(const Pair& pair)
{
    const char valueFormat[] = {'%', static_cast<char>('0' + pair.digits), 'h', '\0'};
    CtlPrintf(" %H=", pair.key);
    CtlPrintf(valueFormat, pair.value);
}

void PrintLine(std::initializer_list<Pair> pairs)
{
    CtlPrintf("\r\nDIAG <2A4D3263");
    std::ranges::for_each(pairs, CtlDiagPair);
    CtlPrintf(">");
}

void PrintCarrierLines(const ConnectionInfo& info)
{
    using enum Key;
    const uint32_t firstTxBps = CtlRateBitToBps(info.firstTxRate);
    const uint32_t firstRxBps = CtlRateBitToBps(info.firstRxRate);
    const uint32_t txBps = CtlRateBitToBps(info.txRate);
    const uint32_t rxBps = CtlRateBitToBps(info.rxRate);
    const uint32_t highestBps = std::max({firstTxBps, firstRxBps, txBps, rxBps});

    PrintLine({{SET_UP_RESULT, info.callPhase, 1}, {MEDIA_MODE, info.linkKind, 1}, {DTE_MODE, 0, 1}});
    PrintLine({{RX_LEVEL, info.rxLevel, 2}, {TX_LEVEL, info.TxLevel(), 2}, {NOISE_LEVEL, info.rxLevel + info.snr, 2}});
    PrintLine({{ROUND_TRIP, info.RoundTripMs(), 4}});
    PrintLine({{TX_MODULATION, CtlDiagModulationCode(info.txModulation, highestBps), 2},
               {TX_SYMBOL_RATE, info.txSymbolRate, 4},
               {TX_CARRIER, info.txCarrier, 3}});
    PrintLine({{RX_MODULATION, CtlDiagModulationCode(info.rxModulation, highestBps), 2},
               {RX_SYMBOL_RATE, info.rxSymbolRate, 4},
               {RX_CARRIER, info.rxCarrier, 3}});
    PrintLine({{FIRST_TX_RATE, firstTxBps, 4}, {TX_RATE, txBps, 4}});
    PrintLine({{FIRST_RX_RATE, firstRxBps, 4}, {RX_RATE, rxBps, 4}});
    PrintLine({{RENEGOTIATIONS, info.renegRequested + info.renegGranted, 2},
               {RETRAINS_REQUESTED, info.retrainsRequested, 2},
               {RETRAINS_GRANTED, info.retrainsGranted, 2}});
}

void PrintProtocolLines(const ConnectionInfo& info)
{
    using enum Key;
    constexpr uint8_t MNP5_CODE = 0x80;
    if (info.Protocol() == ErrorControl::NONE)
        return PrintLine({{PROTOCOL, info.Protocol(), 1}});

    PrintLine({{PROTOCOL, info.Protocol(), 1},
               {FRAME_SIZE, info.frameSize, 3},
               {LINK_TIMEOUTS, info.linkEventCount, 2},
               {LINK_NAKS, info.rxFrameErrors, 2}});
    switch (const Compression compressor = info.Compressor()) {
    case Compression::NONE: return PrintLine({{COMPRESSION, compressor, 1}});
    case Compression::MNP5: return PrintLine({{COMPRESSION, MNP5_CODE, 2}});
    default: return PrintLine({{COMPRESSION, compressor, 1}, {DICTIONARY_SIZE, info.compressionSize, 3}});
    }
}

void PrintTrafficLines(const ConnectionInfo& info)
{
    using enum Key;
    PrintLine({{TX_FLOW_CONTROL, CtlGetDteFlowControl(), 1}, {RX_FLOW_CONTROL, CtlGetDteFlowControl(), 1}});
    PrintLine({{TX_CHARACTERS, info.txChars, 8}, {TX_CHARACTERS_LOST, 0, 1}});
    PrintLine({{RX_CHARACTERS, info.rxChars, 8}, {RX_CHARACTERS_LOST, 0, 1}});
    if (info.Protocol() != ErrorControl::NONE) {
        PrintLine({{TX_FRAMES, info.txFrames, 8}, {TX_FRAME_ERRORS, info.txFrameErrors, 4}});
        PrintLine({{RX_FRAMES, info.rxFrames, 8}, {RX_FRAME_ERRORS, info.rxFrameErrors, 4}});
    }
    PrintLine({{CALL_WAITING_COUNT, info.callWaitingCount, 2}});
}

} // namespace

void CtlPrintStatistics()
{
    const ConnectionInfo& info = CtlConnection();
    if (info.terminationCause == Cause::NO_PREVIOUS_CALL) {
        CtlPrintf("\r\nNo Previous Call\r\n");
        return;
    }
    CtlPrintf("Description                         Status\r\n");
    CtlPrintf("---------------                     ------------\r\n");
    CtlPrintf("Last Connection                     %s\r\n", CtlModulationText(info.rxModulation));
    CtlPrintf("Initial Transmit Carrier Rate       %L\r\n", CtlRateBitToBps(info.firstTxRate));
    CtlPrintf("Initial Receive  Carrier Rate       %L\r\n", CtlRateBitToBps(info.firstRxRate));
    CtlPrintf("Final   Transmit Carrier Rate       %L\r\n", CtlRateBitToBps(info.txRate));
    CtlPrintf("Final   Receive  Carrier Rate       %L\r\n", CtlRateBitToBps(info.rxRate));
    CtlPrintf("Protocol Negotiation Result         %s\r\n", CtlErrorControlName(info.protocolWord));
    CtlPrintf("Data Compression Result             %s\r\n", CtlCompressionName(info.protocolWord));
    if (DrvReportsNoiseLevel())
        CtlPrintf("Estimated Noise Level               %L\r\n", CtlNoiseLevel(info));
    else
        CtlPrintf("Estimated Signal/Noise Ratio   (dB) %2b\r\n", info.snr);
    CtlPrintf("Receive  Signal Power Level  (-dBm) %2b\r\n", info.rxLevel);
    CtlPrintf("Transmit Signal Power Level  (-dBm) %2b\r\n", info.TxLevel());
    CtlPrintf("Round Trip Delay             (msec) %L\r\n", static_cast<uint16_t>(info.RoundTripMs()));
    CtlPrintf("Near Echo Level              (-dBm) %2b\r\n", info.nearEchoLevel);
    CtlPrintf("Far  Echo Level              (-dBm) %2b\r\n", info.farEchoLevel);
    CtlPrintf("Transmit Frame Count                %L\r\n", info.txFrames);
    CtlPrintf("Transmit Frame Error Count          %L\r\n", info.txFrameErrors);
    CtlPrintf("Receive  Frame Count                %L\r\n", info.rxFrames);
    CtlPrintf("Receive  Frame Error Count          %L\r\n", info.rxFrameErrors);
    CtlPrintf("Retrain by Local  Modem             %L\r\n", info.retrainsRequested);
    CtlPrintf("Retrain by Remote Modem             %L\r\n", info.retrainsGranted);
    CtlPrintf("Rate Renegotiation by Local  Modem  %L\r\n", info.renegRequested);
    CtlPrintf("Rate Renegotiation by Remote Modem  %L\r\n", info.renegGranted);
    CtlPrintf("Call Termination Cause              %L\r\n", CtlCauseClass(info.terminationCause));
    CtlPrintf("Robbed-Bit Signaling                %H\r\n", info.rbsMap);
    CtlPrintf("Digital Loss                   (dB) %2b\r\n", info.padValue);
    CtlPrintf("Remote Server ID                    NA\r\n");
    if (const uint32_t ms = CtlCall().connectionTimeMs)
        CtlPrintf("Connection Time               (sec) %L.%3l\r\n", ms / 1000, ms % 1000);
}

bool AtDiagnostics(CommandLine&)
{
    constexpr uint8_t FORMAT_VERSION = 0x10;
    const ConnectionInfo& info = CtlConnection();
    PrintLine({{Key::VERSION, FORMAT_VERSION, 2}});
    if (info.terminationCause != Cause::NO_PREVIOUS_CALL) {
        PrintCarrierLines(info);
        PrintProtocolLines(info);
        PrintTrafficLines(info);
    }
    PrintLine({{Key::TERMINATION_CAUSE, info.terminationCause, 2}});
    return true;
}
