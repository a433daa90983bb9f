// A telephone exchange with North American signalling: dial tone, digits, ringing, and the connection itself.
#pragma once

#include "sim/line/jack.h"

#include <cmath>
#include <memory>

namespace sim {

struct Cadence {
    double onSeconds;
    double offSeconds;

    bool On(double elapsed) const { return std::fmod(elapsed, onSeconds + offSeconds) < onSeconds; }
};

struct ExchangeTones {
    bool dialTone = true;
    /// Of each frequency, at the subscriber.
    double levelDbm = -18;
    Cadence ringing{2, 4};
    Cadence busy{0.5, 0.5};
    /// Sent between the first two rings, with the caller's number, unless empty.
    std::string callerName = "QUARN SIMULATOR";
};

constexpr int RINGING_HZ = 20;

class Exchange {
public:
    explicit Exchange(const LineSettings& settings = {}) : line(settings) {}
    Exchange(const Exchange&) = delete;

    /// The first subscriber's clock is exact; later ones carry the line's clock offset.
    Jack& AddSubscriber(const std::string& number);

    /// Joins two jacks for good, whatever their hooks do.
    void Lease(Jack& a, Jack& b);

    /// Runs before any jack records up to the given time: equipment inside the network keeps pace this way.
    void OnTime(std::function<void(const Jack&, double seconds)> equipment) { pacers.push_back(std::move(equipment)); }

    const LineSettings line;
    ExchangeTones tones;

private:
    friend class Jack;
    using State = Jack::State;

    void HookChanged(Jack& jack);
    void Serve(Jack& jack, std::span<float> heard);
    void Supervise(Jack& jack);
    void CollectDigits(Jack& jack, int samples);
    void TakeDigit(Jack& jack, char digit);
    void Release(Jack& jack);
    double ToneFor(const Jack& jack, double seconds) const;

    std::vector<std::unique_ptr<Jack>> jacks;
    std::vector<std::function<void(const Jack&, double)>> pacers;
};

} // namespace sim
