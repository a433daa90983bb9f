#include "sim/line/jack.h"

#include "sim/line/exchange.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

/// A hybrid's response, of unit energy, with its peak at the codecs' latency.
constexpr std::array HYBRID{0.21f,   0.79f,  -0.47f,  0.26f,  -0.16f,  0.10f,
                            -0.062f, 0.038f, -0.024f, 0.015f, -0.009f, 0.005f};
constexpr int HYBRID_DELAY = CODEC_LATENCY_SAMPLES - 1;

} // namespace

Jack::Jack(Exchange& owner, std::string telephoneNumber, double clockOffsetPpm, uint32_t seed)
    : exchange(owner), number(std::move(telephoneNumber)), sampleRate(CODEC_RATE_HZ * (1 + clockOffsetPpm * 1e-6)),
      snrDb(owner.line.snrDb), lossDb(owner.line.lossDb), nearEchoDb(owner.line.nearEchoDb), random(seed),
      pathSeed(seed)
{}

void Jack::Play(ConstSamples samples)
{
    if (onPlay)
        onPlay(samples);
    for (Sample sample : samples)
        sent.Append(scale * sample);
}

void Jack::Record(Samples samples)
{
    while (sent.End() < recorded + Count(samples))
        sent.Append(0);

    std::vector<float> heard(samples.size());
    exchange.Serve(*this, heard);
    if (offHook || leased) {
        AddFarEnd(heard);
        AddNearEcho(heard);
    }
    AddNoise(heard);
    for (size_t i = 0; i < heard.size() && !injected.empty(); ++i, injected.pop_front())
        heard[i] += injected.front();

    std::ranges::transform(heard, samples.begin(),
                           [this](float x) { return Sample(std::lrint(std::clamp(x / scale, -32768.f, 32767.f))); });
    recorded += Count(samples);
    if (onRecord)
        onRecord(samples);
}

void Jack::IdleUntil(double seconds)
{
    std::array<Sample, BLOCK_SAMPLES> block;
    for (int64_t left; (left = int64_t(seconds * sampleRate) - recorded) > 0;)
        Record(Samples(block).first(std::min<int64_t>(left, BLOCK_SAMPLES)));
}

void Jack::SetOffHook(bool off)
{
    if (off == offHook)
        return;
    offHook = off;
    exchange.HookChanged(*this);
    hookSince = Now();
}

bool Jack::Ringing() const
{
    return state == State::RINGING && exchange.tones.ringing.On(Now() - stateSince);
}

void Jack::Inject(ConstSamples sound)
{
    injected.insert(injected.end(), sound.begin(), sound.end());
}

void Jack::Enter(State next)
{
    state = next;
    stateSince = Now();
    if (next != State::TALKING) {
        fromFarEnd.reset();
        farEcho.reset();
    }
}

void Jack::JoinTo(Jack& other, const LineSettings& line)
{
    Enter(State::TALKING);
    party = &other;
    fromFarEnd.emplace(other.sent, line, other.sampleRate / sampleRate, pathSeed);
    if (line.farEchoDb) {
        // The echo is shifted on its way out and again on its way home, so it rolls.
        LineSettings roundTrip = line;
        roundTrip.delayMs = 2 * Path::DelayMs(line);
        roundTrip.shiftHz *= 2;
        roundTrip.impairments = {};
        farEcho.emplace(sent, roundTrip, 1);
    }
}

void Jack::AddFarEnd(std::span<float> heard)
{
    const LineSettings& line = exchange.line;
    const double through = Now() < dropOutEnd ? 0 : line.inverted ? -1 : 1;
    if (fromFarEnd)
        fromFarEnd->AddTo(recorded, party->offHook || leased ? through * FromDb(-lossDb) : 0, heard);
    if (farEcho)
        farEcho->AddTo(recorded, std::abs(through) * FromDb(-*line.farEchoDb), heard);
}

void Jack::AddNearEcho(std::span<float> heard) const
{
    if (!nearEchoDb)
        return;
    const auto gain = float(FromDb(-*nearEchoDb));
    const int last = Count(HYBRID) - 1;
    std::vector<float> own(heard.size() + last);
    sent.Copy(recorded - HYBRID_DELAY - last, own);
    for (int tap = 0; tap <= last; ++tap)
        for (size_t i = 0; i < heard.size(); ++i)
            heard[i] += gain * HYBRID[tap] * own[i + last - tap];
}

void Jack::AddNoise(std::span<float> heard)
{
    const auto rms = float(RMS_AT_0_DBM * FromDb(exchange.line.sendLevelDbm - lossDb - snrDb));
    for (float& sample : heard)
        sample += rms * gaussian(random);
}

} // namespace sim
