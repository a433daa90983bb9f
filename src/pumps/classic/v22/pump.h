// The pump of V.22, V.22bis and Bell 212: its state, and the steps by which its procedures hand over to one another.
#pragma once

#include "pumps/classic/chain.h"
#include "pumps/classic/v22/receiver.h"
#include "pumps/classic/v22/transmitter.h"
#include "signal/framework/start_parameters.h"

/// Counts the errors in alternating ones and zeros.
struct V22SelfTest {
    bool on;
    bool synchronised;
    uint8_t reference;
    uint32_t bytes;
    uint32_t errors;
    int periods; ///< of the equaliser's leak, since the last report
};

/// Where the carrier loop's pull-in has got to during the training on SB1.
struct V22CarrierSearch {
    bool locked;
    int groups; ///< since the loop last started
    int tries;
};

struct V22State {
    Role role;
    ByteSink rxSink;
    PumpReporter report;

    bool allow2400, allow1200;
    bool retrainAllowed;
    bool rateAgreement; ///< scrambled alternations after S1 ask for 1200 bit/s
    bool carrierTracking, timingTracking;

    StateChain<V22State> rxChain, txChain;
    V22Transmitter tx;
    V22Receiver rx;

    int32_t energyThreshold; ///< what the caller's signal must exceed, learnt from the echo
    bool bisMode;
    int alternationStreak;
    bool remoteAlternations;
    V22RxState dataRxState;
    int txLimit, rxLimit; ///< symbols of SB1 at 1200 bit/s
    int qualityHoldoff;   ///< groups
    bool trainingRetried; ///< this start-up has already retrained once for want of the sixteen points
    V22CarrierSearch search;

    bool stopRequested, retrainRequested;

    TestFunction loopMode;
    bool loopRequestPending;
    bool loopGranted;
    V22SelfTest selfTest;
};

V22State& V22Pump();

constexpr int V22Symbols(int ms)
{
    return ms * V22_BAUD / 1000;
}

/// The wait for something that the far modem must do.
constexpr int V22_STEP_LIMIT = V22Symbols(4000);
constexpr int V22_STEADY_SB1_GROUPS = 9;

void V22Cleardown(V22State& v);
/// A time-out: an error report and a cleardown.
void V22Fail(V22State& v);
/// Lets the equaliser, the gain and the integral paths of both loops adapt, or holds them.
void V22SetTracking(V22State& v, bool on);
void V22ReportTxRate(const V22State& v);
void V22ReportRxRate(const V22State& v);
/// Leaks the equaliser's taps once in a period of the receive state; true when it has.
bool V22LeakTaps(V22State& v);

// start_up.cpp
void V22StartCalling(V22State& v);
void V22StartAnswering(V22State& v);

// training.cpp
void V22SendS1(V22State& v);
/// The far modem's S1 has ended: answers it unless it was itself the answer, and trains.
void V22TrainAfterS1(V22State& v, StateChain<V22State>::State txState);
void V22Train1200(V22State& v);
/// Leaves the faster loops of the training.
void V22EndAcquisition(V22State& v);
/// Awaits the far modem's change to 2400 bit/s, and trains on that.
void V22AwaitQam(V22State& v);
void V22ReportTrained(V22State& v, Training signal);
void V22TxEndS1Answer(V22State& v);
void V22TxEndSb1(V22State& v);
void V22TxEndSb1Retrain(V22State& v);

// supervision.cpp
void V22DataMode(V22State& v);
/// Sends S1 and trains again with the far modem, as V.22bis 6.4 lets either modem do.
void V22StartRetrain(V22State& v);

// loops.cpp
void V22StartLocalLoop(V22State& v);
void V22LoopConfirmSb1(V22State& v);
void V22LoopWaitSb1At2400(V22State& v);
bool V22TakeLoopCommand(V22State& v, const PumpStartParameters& parameters);
/// From data mode: starts a remote loop if either modem asks for one.
void V22ServeLoopRequests(V22State& v);
void V22CountErrors(V22State& v, ConstBytes bytes);
