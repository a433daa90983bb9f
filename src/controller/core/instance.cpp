// The one place that sees a whole instance: it gives each module its storage and defines the module's accessor.
#include "controller/core/instance.h"

#include "controller/core/entry_points.h"
#include "controller/core/sample_path.h"
#include "controller/core/test_signal.h"
#include "pumps/manager/manager.h"
#include "pumps/pcm/line_data.h"
#include "pumps/pcm/line_library.h"
#include "pumps/v34/phase2/state.h"
#include "signal/framework/resampler.h"

struct ModemInstance {
    CoreHead head;
    SamplePathState samplePath;
    TestSignalState testSignal;

    // Controller

    // Signal services
    CodecRateState codecRate;

    // Classic pumps

    // V.34
    PumpManagerState pumpManager;
    V34Phase2State phase2;

    // PCM
    V92LineData lineData;
    PcmLineLibraryState lineLibrary;

    // Link
};

static_assert(std::is_trivially_copyable_v<ModemInstance>);
static_assert(sizeof(ModemInstance) < 512 * 1024);

namespace {
ModemInstance* current;
}

void CoreMakeCurrent(ModemInstance* instance)
{
    current = instance;
}

ModemInstance& CoreCurrentInstance()
{
    return *current;
}

size_t CoreGetInstanceSize()
{
    return sizeof(ModemInstance);
}

CoreHead& CoreHeadOf(ModemInstance& instance)
{
    return instance.head;
}

// clang-format off
CoreHead& Core() { return current->head; }
SamplePathState& SamplePath() { return current->samplePath; }
TestSignalState& TestSignal() { return current->testSignal; }

// Controller

// Signal services
CodecRateState& CodecRate() { return current->codecRate; }

// Classic pumps

// V.34
PumpManagerState& PumpManager() { return current->pumpManager; }
V34Phase2State& V34Phase2() { return current->phase2; }

// PCM
V92LineData& StoredLineData() { return current->lineData; }
PcmLineLibraryState& PcmLineLibrary() { return current->lineLibrary; }

// Link

// clang-format on
