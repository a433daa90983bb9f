#include "sim/line/exchange.h"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

constexpr double SHORTEST_PULSE_SECONDS = 0.02;
constexpr double LONGEST_PULSE_SECONDS = 0.1;
constexpr double DIGIT_GAP_SECONDS = 0.2;
/// On hook for longer than a flash.
constexpr double RELEASE_SECONDS = 1.0;
/// After this pause the digits so far are taken for a number that does not exist.
constexpr double NUMBER_END_SECONDS = 4;
constexpr double CALLER_ID_PAUSE_SECONDS = 0.5;
/// What is left of the ringing voltage at the codec of a subscriber on hook.
constexpr double RINGING_DBM = -6;

} // namespace

Jack& Exchange::AddSubscriber(const std::string& number)
{
    const double ppm = jacks.empty() ? 0 : line.clockOffsetPpm;
    return *jacks.emplace_back(std::make_unique<Jack>(*this, number, ppm, line.seed * 1000 + uint32_t(jacks.size())));
}

void Exchange::Lease(Jack& a, Jack& b)
{
    a.leased = b.leased = true;
    a.JoinTo(b, line);
    b.JoinTo(a, line);
}

void Exchange::HookChanged(Jack& jack)
{
    if (!jack.offHook || jack.leased)
        return;
    const double onHookFor = jack.Now() - jack.hookSince;
    if (jack.state == State::IDLE || jack.state == State::RELEASED) {
        jack.Enter(State::DIALLING);
        jack.digits.clear();
        jack.pulses = 0;
    } else if (jack.state == State::RINGING) {
        jack.injected.clear();
        jack.party->JoinTo(jack, line);
        jack.JoinTo(*jack.party, line);
    } else if (jack.state == State::DIALLING && onHookFor >= SHORTEST_PULSE_SECONDS) {
        if (onHookFor <= LONGEST_PULSE_SECONDS) {
            ++jack.pulses;
        } else {
            jack.digits.clear();
            jack.pulses = 0;
        }
    }
}

void Exchange::Serve(Jack& jack, std::span<float> heard)
{
    for (const auto& pace : pacers)
        pace(jack, jack.Now() + Count(heard) / jack.sampleRate);
    if (jack.leased)
        return;
    Supervise(jack);
    if (jack.state == State::DIALLING)
        CollectDigits(jack, Count(heard));
    if (jack.state != State::TALKING)
        for (int i = 0; i < Count(heard); ++i)
            heard[i] += float(ToneFor(jack, jack.Now() + i / jack.sampleRate));
}

void Exchange::Supervise(Jack& jack)
{
    if (jack.state == State::RINGING) {
        const bool due = jack.Now() - jack.stateSince > tones.ringing.onSeconds + CALLER_ID_PAUSE_SECONDS;
        if (due && !tones.callerName.empty() && !std::exchange(jack.callerIdSent, true))
            jack.Inject(
                CallerIdBurst(CallerIdMessage("01011200", jack.party->number, tones.callerName), tones.levelDbm));
    } else if (jack.state != State::IDLE && !jack.offHook && jack.Now() - jack.hookSince > RELEASE_SECONDS) {
        Release(jack);
    }
}

void Exchange::CollectDigits(Jack& jack, int samples)
{
    for (int i = 0; i < samples && jack.offHook && jack.state == State::DIALLING; ++i)
        if (const char key = jack.dtmf.Take(jack.sent.At(jack.recorded + i)))
            TakeDigit(jack, key);
    if (jack.pulses > 0 && jack.offHook && jack.Now() - jack.hookSince > DIGIT_GAP_SECONDS)
        TakeDigit(jack, char('0' + std::exchange(jack.pulses, 0) % 10));
    if (jack.state == State::DIALLING && !jack.digits.empty() && jack.Now() - jack.lastDigit > NUMBER_END_SECONDS)
        jack.Enter(State::BUSY);
}

void Exchange::TakeDigit(Jack& jack, char digit)
{
    jack.digits += digit;
    jack.lastDigit = jack.Now();
    const auto found = std::ranges::find_if(jacks, [&](const auto& other) { return other->number == jack.digits; });
    if (found == jacks.end())
        return;
    Jack& called = **found;
    if (called.state != State::IDLE) {
        jack.Enter(State::BUSY);
        return;
    }
    jack.Enter(State::RINGBACK);
    jack.party = &called;
    called.Enter(State::RINGING);
    called.party = &jack;
    called.callerIdSent = false;
}

void Exchange::Release(Jack& jack)
{
    if (Jack* other = std::exchange(jack.party, nullptr)) {
        other->Enter(other->offHook ? State::RELEASED : State::IDLE);
        other->party = nullptr;
    }
    jack.Enter(State::IDLE);
}

double Exchange::ToneFor(const Jack& jack, double seconds) const
{
    const double elapsed = seconds - jack.stateSince;
    if (jack.state == State::RINGING)
        return tones.ringing.On(elapsed) ? ToneAt({RINGING_HZ}, RINGING_DBM, elapsed) : 0;
    if (!jack.offHook)
        return 0;
    if (jack.state == State::DIALLING && tones.dialTone && jack.digits.empty() && jack.pulses == 0)
        return ToneAt({350, 440}, tones.levelDbm, elapsed);
    if (jack.state == State::RINGBACK && tones.ringing.On(elapsed))
        return ToneAt({440, 480}, tones.levelDbm, elapsed);
    if (jack.state == State::BUSY && tones.busy.On(elapsed))
        return ToneAt({480, 620}, tones.levelDbm, elapsed);
    return 0;
}

} // namespace sim
