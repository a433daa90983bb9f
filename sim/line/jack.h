// A subscriber's wall socket: hook, ringing and loop current, and samples on the subscriber's own clock.
#pragma once

#include "sim/line/path.h"
#include "sim/line/signalling.h"

#include <deque>
#include <functional>
#include <random>

namespace sim {

class Exchange;

class Jack {
public:
    Jack(Exchange& owner, std::string telephoneNumber, double clockOffsetPpm, uint32_t seed);

    const std::string& Number() const { return number; }
    double SampleRate() const { return sampleRate; }
    /// The time of the next sample to be recorded.
    double Now() const { return double(recorded) / sampleRate; }

    /// Queues samples behind those already played. What a codec records must have been played by then, at this jack
    /// and at the far one, or it counts as silence: play a step ahead.
    void Play(ConstSamples samples);
    void Record(Samples samples);
    /// Lets the time pass in silence, for a codec that is switched off.
    void IdleUntil(double seconds);

    /// For equipment whose samples have another rms value at 0 dBm than RMS_AT_0_DBM.
    void SetReferenceLevel(double rms) { scale = float(RMS_AT_0_DBM / rms); }

    void SetOffHook(bool off);
    bool OffHook() const { return offHook; }
    /// Whether ringing voltage is on the line at this moment.
    bool Ringing() const;
    int LoopCurrentMa() const { return offHook ? loopCurrentMa : 0; }
    bool Connected() const { return state == State::TALKING; }
    /// What the exchange has decoded since the line was seized.
    const std::string& DialledDigits() const { return digits; }

    /// Impairments of what this jack hears, which may change during a call.
    void SetSnr(double db) { snrDb = db; }
    void SetLoss(double db) { lossDb = db; }
    void DropOut(double seconds) { dropOutEnd = Now() + seconds; }
    /// Mixes a sound into what this jack hears, after any that is still waiting.
    void Inject(ConstSamples sound);

    /// Sees every block that is recorded, or played.
    std::function<void(ConstSamples)> onRecord, onPlay;
    int loopCurrentMa = 40;

private:
    friend class Exchange;
    enum class State { IDLE, DIALLING, RINGBACK, BUSY, RINGING, TALKING, RELEASED };

    void Enter(State next);
    void JoinTo(Jack& other, const LineSettings& line);
    void AddFarEnd(std::span<float> heard);
    void AddNearEcho(std::span<float> heard) const;
    void AddNoise(std::span<float> heard);

    Exchange& exchange;
    std::string number;
    double sampleRate;
    float scale = 1;
    Timeline sent;
    int64_t recorded = 0;

    double snrDb, lossDb;
    double dropOutEnd = 0;
    std::optional<double> nearEchoDb;
    std::mt19937 random;
    uint32_t pathSeed;
    std::normal_distribution<float> gaussian;
    std::deque<Sample> injected;
    std::optional<Path> fromFarEnd, farEcho;

    // The exchange's view of the line.
    State state = State::IDLE;
    double stateSince = 0;
    Jack* party = nullptr;
    bool leased = false;
    bool offHook = false;
    double hookSince = 0;
    bool callerIdSent = false;
    int pulses = 0;
    std::string digits;
    double lastDigit = 0;
    DtmfReceiver dtmf;
};

} // namespace sim
