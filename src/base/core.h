// The head of a modem instance: the hooks and the few facts that every module shares.
#pragma once

#include "base/hooks.h"
#include "base/modulation.h"
#include "base/status.h"
#include "base/trace.h"

/// One port's whole state. Only controller/core/instance.cpp sees inside it.
struct ModemInstance;

using ShellRecordCallback = void (*)(ModemInstance&, StatusRecord&);
using ShellCaptureCallback = void (*)(ModemInstance&, ConstSamples);

struct CoreHead {
    // The running service or pump.
    BlockHandler rxPreHook; ///< a monitor that sees each block before rxHook
    BlockHandler rxHook;
    BlockHandler txHook;
    MessageHandler modeHook;
    bool externalMode; ///< offers messages to externalHandler in place of the services
    MessageHandler externalHandler;

    // Octets between the pump and the framer, and V.34's auxiliary channel.
    ByteSource pumpTxOctets;
    ByteSink pumpRxOctets;
    ByteSource dataSource;
    ByteSink dataSink;
    bool rxDataMode;
    bool txDataMode;

    // Audio to and from the host.
    ByteSource hostAudioOut;
    ByteSink hostAudioIn;
    bool streamActive;

    // Reports.
    StatusSink statusSink;
    StatusSink shellStatusCallback;
    ShellRecordCallback shellRecordCallback;
    CaptureHook captureHook;
    ShellCaptureCallback shellHookContext;
    TraceCallback traceCallback;

    // The line.
    bool dcTrackEnabled;
    bool rxScaleMode;   ///< scales received samples by 11/16, as the call-progress detector expects
    int16_t clipLevel;  ///< 0 for no clipping
    int32_t dcEstimate; ///< Q16
    int32_t rxPowerAverage;
    uint32_t txGain;
    uint32_t txSkipCount;
    int32_t register510; ///< the codec's own loop delay, in 1/16 ms
    bool callerIdCircuit;
    bool ringFrequencyOn;

    // The clock.
    uint32_t pumpRate; ///< Hz
    Elapsed samplePeriod;
    uint32_t rxBlockCount;
    uint64_t sampleClock; ///< all the Elapsed time so far

    // The DTE.
    bool controllerOn;
    Parity parityType;
    int dataBits;

    // Left here by the shell when the port opens.
    void* shellDevice;
    uint8_t lineInterfaceType;
    uint8_t lineSideRevision; ///< of the interface's line side; revision 1 reports short alerting bursts itself
    uint16_t rejControl;      ///< with bits 0 and 1 both set, LAPM sends no REJ
    bool mohAppletPresent;
    uint8_t pulseDialCount;

    // Left here by one module for another.
    bool onHook;
    uint8_t callAudioLevel; ///< the speaker volume at the last dial
    uint8_t dialPumpOption; ///< Reg::DIAL_PUMP_OPTION at the last dial
    bool retrainHistory;    ///< a PCM connection of this call has wanted another rate, or a retrain
    bool answerToneSeen;
    uint64_t answerToneClock; ///< sampleClock at that moment
    bool connectedSinceDial;  ///< also bars quick connect for the rest of the call
};

/// Line interfaces that the core treats specially.
constexpr uint8_t LINE_INTERFACE_LEVEL_MONITORED = 3;
constexpr uint8_t LINE_INTERFACE_HIGH_PASSED = 9;

/// The head of the current instance, valid inside any call into the core.
CoreHead& Core();

/// Acts on the records that concern the sample path and passes each on to the shell.
void CoreDefaultStatusSink(StatusRecord& record);

/// Whether the line level has settled; always so unless the interface is LINE_INTERFACE_LEVEL_MONITORED.
bool CoreLineSteady();

/// Makes the line level count as unsettled until it is seen to be steady again.
void CoreResetLineMonitor();

/// How the link tells the PCM pump that the connection has carried an XID frame.
void PcmNoteXidExchange();

inline int16_t CoreGetRxDcOffset()
{
    return static_cast<int16_t>(Core().dcEstimate >> 16);
}

inline int32_t CoreGetRxPowerAverage()
{
    return Core().rxPowerAverage;
}

inline void CoreEnableDcTracking()
{
    Core().dcTrackEnabled = true;
}

inline void CoreDisableDcTracking()
{
    Core().dcTrackEnabled = false;
}

inline int CoreCallDataSource(Bytes bytes)
{
    return Core().dataSource(bytes);
}

inline int CoreCallDataSink(ConstBytes bytes)
{
    return Core().dataSink(bytes);
}

inline void CoreTrace(Trace code, int count, const void* data)
{
    Core().traceCallback({code, count, data});
}

/// Traces the elements of an array or span.
template <typename Range>
void CoreTrace(Trace code, const Range& elements)
{
    CoreTrace(code, Count(elements), std::data(elements));
}

template <typename... Values>
void CoreTraceValues(Trace code, Values... values)
{
    const int32_t list[] = {static_cast<int32_t>(values)...};
    CoreTrace(code, list);
}
