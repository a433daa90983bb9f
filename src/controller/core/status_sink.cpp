// The core's own status sink: the last stop of every report before the shell.
#include "controller/core/sample_path.h"
#include "controller/core/service_hooks.h"
#include "signal/framework/resampler.h"

namespace {

/// Answers whether the rate is a new one.
bool AdoptPumpRate(CoreHead& core, uint32_t hertz)
{
    constexpr Elapsed TENTH_OF_A_SECOND = 100 * ELAPSED_PER_MS;
    if (hertz == 0)
        return false;
    core.samplePeriod = TENTH_OF_A_SECOND / hertz * 10;
    if (hertz == core.pumpRate)
        return false;
    core.pumpRate = hertz;
    return SamplePath().rateChanged = true;
}

void FollowTraining(CoreHead& core, Training event)
{
    switch (event) {
    case Training::AUTOMODE_COMPLETED:
    case Training::V8_CI_DETECTED:
    case Training::V8_ANSAM_DETECTED:
    case Training::V8_CM_DETECTED:
    case Training::PHASE2_STARTED:
    case Training::SB1_1200_DETECTED:
    case Training::SB1_2400_DETECTED:
    case Training::S1_DETECTED:
        // The far end has shown what it is, so the automode monitor has done its work.
        core.rxPreHook = DpNoOp;
        break;
    case Training::GOING_ON_HOLD: LeaveDataMode(core); break;
    default: break;
    }
}

} // namespace

void CoreDefaultStatusSink(StatusRecord& record)
{
    CoreHead& core = Core();
    SamplePathState& path = SamplePath();
    switch (record.code) {
    case Status::SAMPLE_RATE:
        if (!AdoptPumpRate(core, record.Get<uint32_t>(1)))
            return;
        record.Set(1, DpGetCodecSampleRate());
        break;
    case Status::RX_DATA_MODE: core.rxDataMode = true; break;
    case Status::TX_DATA_MODE: core.txDataMode = true; break;
    case Status::HOOK_STATE: path.lfFilterOn = core.retrainHistory = false; break;
    case Status::LOW_FREQUENCY_INTERFERENCE:
        if (!path.lfFilterOn)
            path.lfFilterState = {};
        path.lfFilterOn = true;
        break;
    case Status::CLEARDOWN:
    case Status::REMOTE_CLEARDOWN:
        SilenceReceiver(core);
        SilenceTransmitter(core);
        [[fallthrough]];
    case Status::EXCEPTION:
    case Status::RETRAIN:
    case Status::REMOTE_RETRAIN:
    case Status::RENEGOTIATION:
    case Status::REMOTE_RENEGOTIATION: LeaveDataMode(core); break;
    case Status::TRAINING: FollowTraining(core, record.Get<Training>(1)); break;
    default: break;
    }
    core.shellStatusCallback(record);
}
