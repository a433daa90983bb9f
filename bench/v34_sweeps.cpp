// The long V.34 runs that are too slow for the test suite. Prints a line for each and exits with 1 if any fails.
#include "pumps/v34/rate_table.h"
#include "tests/support/v34_link.h"

#include <cstdio>

namespace {

bool allHeld = true;

const char* Verdict(bool held)
{
    allHeld &= held;
    return held ? "ok" : "FAILED";
}

int Trainings(const V34Link& link)
{
    return link.caller.Seen(Status::TRAINING, Training::PHASE3_STARTED);
}

/// The rate must be within a step of what the table gives for the line's own SNR.
void SweepNoise()
{
    constexpr double BAND_GAIN_DB = 0.7, BOLDNESS_DB = 3.06;
    for (int snrDb = 14; snrDb <= 38; snrDb += 2) {
        V34Link link({.snrDb = double(snrDb)});
        const bool connected = link.Connect();
        const int table = V34_RATE_STEP_BPS * V34LookupRateBySnr(int(16 * (snrDb + BAND_GAIN_DB + BOLDNESS_DB)),
                                                                 SYMBOL_RATE_3429, true, 0, true, true, true);
        const auto near = [&](int bps) { return std::abs(bps - table) <= V34_RATE_STEP_BPS; };
        std::printf("SNR %d dB: measured %.1f and %.1f, %5d and %5d bit/s, table %5d  %s\n", snrDb,
                    link.caller.Measured(Measurement::SNR), link.answerer.Measured(Measurement::SNR),
                    link.caller.RxBps(), link.answerer.RxBps(), table,
                    Verdict(connected && near(link.caller.RxBps()) && near(link.answerer.RxBps())));
    }
}

void HoldForFiveMinutes()
{
    const std::pair<const char*, sim::LineSettings> lines[] = {
        {"+100 ppm, +7 Hz", {.delayMs = 12, .clockOffsetPpm = 100, .shiftHz = 7}},
        {"-100 ppm, -7 Hz", {.delayMs = 12, .clockOffsetPpm = -100, .shiftHz = -7}},
        {"near echo 10 dB up", {.nearEchoDb = 5}},
        {"far echo at 100 ms", {.delayMs = 50, .farEchoDb = 25}},
        {"far echo at 600 ms", {.delayMs = 300, .farEchoDb = 25}},
        {"slope and close edges", {.lowEdgeHz = 250, .highEdgeHz = 3500, .slopeDb = 10}},
        {"all of them",
         {.delayMs = 300,
          .clockOffsetPpm = 100,
          .shiftHz = -7,
          .lowEdgeHz = 250,
          .highEdgeHz = 3500,
          .slopeDb = 10,
          .nearEchoDb = 5,
          .farEchoDb = 25}},
    };
    for (const auto& [name, line] : lines) {
        V34Link link(line);
        const int64_t bad = link.Connect(30) ? link.BadBytesIn(300) : -1;
        const V34Station& modem = link.answerer;
        std::printf("%-22s %5d bit/s, %.1f dB, round trip %.1f ms, %+.1f ppm, %+.2f Hz, %lld bad bytes  %s\n", name,
                    modem.RxBps(), modem.Measured(Measurement::SNR), modem.Measured(Measurement::ROUND_TRIP_DELAY),
                    modem.Measured(Measurement::TIMING_OFFSET), modem.Measured(Measurement::FREQUENCY_OFFSET, 256),
                    static_cast<long long>(bad), Verdict(bad == 0 && Trainings(link) == 1));
    }
}

/// From each end in turn, with the rate made to change.
bool Resumes(double delayMs, Message request, bool seamless)
{
    PumpStartParameters parameters = V34_DEFAULTS;
    if (!seamless)
        parameters.callFunction &= ~CallFunction::V34_SEAMLESS;
    V34Link link({.delayMs = delayMs, .clockOffsetPpm = 50, .farEchoDb = 30}, parameters);
    if (!link.Connect(30))
        return false;
    for (V34Station* modem : {&link.caller, &link.answerer}) {
        const int reports = modem->Seen(Status::RX_RATE);
        modem->Pump().snrAdjust = -100;
        modem->Tell(request);
        if (!link.clock.RunUntil([&] { return modem->Seen(Status::RX_RATE) > reports; }, 25) || !link.Connect(2) ||
            link.BadBytesIn(1) != 0 || (request == Message::RENEGOTIATE && modem->RxBps() == 33600))
            return false;
    }
    return Trainings(link) == (request == Message::RETRAIN ? 3 : 1);
}

void SweepDelay()
{
    const std::tuple<const char*, Message, bool> ways[] = {
        {"retrain", Message::RETRAIN, true},
        {"renegotiation", Message::RENEGOTIATE, false},
        {"seamless change", Message::RENEGOTIATE, true},
    };
    for (const auto& [name, request, seamless] : ways) {
        std::string failures;
        for (int delayMs = 0; delayMs <= 280; delayMs += 5)
            if (!Resumes(delayMs, request, seamless))
                failures += " " + std::to_string(delayMs);
        std::printf("%s at one-way delays of 0 to 280 ms  %s%s\n", name, Verdict(failures.empty()), failures.c_str());
    }
}

} // namespace

int main()
{
    SweepNoise();
    HoldForFiveMinutes();
    SweepDelay();
    return allHeld ? 0 : 1;
}
