// A modem as it was at some moment of a real call. That is how a fuzzer gets past the seconds of training before it.
#pragma once

#include "sim/host/core_host.h"
#include "tests/fuzz/harness/input.h"

enum class Scene {
    IDLE_AND_RINGING,
    V21,
    V23,
    V22BIS,
    V32BIS,
    V34_LAPM,
    V34_MNP,
    V34_MNP_START_STOP,
    V34_SYNC_ACCESS,
    V34_IN_BAND,
    V90,
    V92_PCM_UPSTREAM,
    V92_HOLD,
    V8BIS,
    FAX,
    VOICE,
    CALLER_ID_UK,
    CALLER_ID_JAPAN,
    BELL103,
    V22,
    V32TERBO,
    COUNT
};

struct Snapshot;

/// While it lives, the chosen modem is the current instance.
class Moment {
public:
    /// Lets the input choose one of the scenes, one of its modems and a moment for which `wanted` holds.
    Moment(Input& input, std::span<const Scene> scenes, bool (*wanted)() = nullptr);
    /// The same among all scenes.
    explicit Moment(Input& input);

    /// What the modem heard next in the real call, and silence after its end.
    std::array<Sample, BLOCK_SAMPLES> NextRecorded();
    void SkipRecorded(int samples) { position += samples; }

    /// Runs one block and reads what it has for the application.
    void Hear(std::array<Sample, BLOCK_SAMPLES> block);
    void Hear(ConstSamples sound);
    /// Lets the real call go on.
    void Replay(int blocks);
    void Type(ConstBytes bytes);

    const Snapshot& snapshot;
    sim::CoreHost& host;

private:
    sim::CoreHost::Scope scope;
    size_t position;
};
