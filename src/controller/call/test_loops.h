// The V.54 loop tests of &T, and the state in which %T sends a test signal.
#pragma once

#include "base/status.h"
#include "signal/framework/start_parameters.h"

struct TestLoopState {
    TestFunction function;
    bool selfTest; ///< the modem sends its own pattern and counts the errors, leaving the DTE in command mode
    bool started;  ///< so its end is answered with OK
    uint32_t loopbackTimer;
    uint32_t errorCount;
};

TestLoopState& CtlTestLoop();

/// Received data goes back to the far end instead of to the DTE.
inline bool CtlLoopingLocally()
{
    return CtlTestLoop().function == TestFunction::LOCAL_DIGITAL_LOOP;
}

void CtlAnalogLoopTestStart();
/// Asks the far end for a remote digital loop.
void CtlLoopbackTestStart();
void CtlLoopbackTestEnd();
/// Grant and refuse the far end's requests for a loop.
void CtlTestOptionOn();
void CtlTestOptionOff();

void CtlStartTestTimer();
/// The analogue loop's CONNECT; false if its link would not start.
bool CtlConnectTestLoop();
/// Prints the errors of a self test, and forgets the test.
void CtlCloseTestLoop();
void CtlTestLoopEvent(const StatusRecord& record);
void CtlTestLoopTick();

/// Any key ends a test signal.
void CtlTestTick();
