// What a simulated telephone connection does to the signal.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

/// The rms sample value of 0 dBm at a modem's codec, sending or receiving.
constexpr double RMS_AT_0_DBM = 21660;

/// Samples that the two codecs' filters add to every connection, and to a modem's own echo.
constexpr int CODEC_LATENCY_SAMPLES = 26;

struct LineSettings {
    double lossDb = 15;
    /// The received signal over the white noise in 0 to 4000 Hz, for a far end that sends at `sendLevelDbm`.
    double snrDb = 40;
    double sendLevelDbm = -10;

    /// Each way, beyond the codecs' latency.
    double delayMs = 2.55;
    /// How much faster the second subscriber's sample clock runs than the first's.
    double clockOffsetPpm = 0;
    /// The carrier system that shifts frequencies takes 12 ms; a shorter `delayMs` is raised to that.
    double shiftHz = 0;

    /// The 3 dB points of second-order edges; 0 for none.
    double lowEdgeHz = 100;
    double highEdgeHz = 3850;
    /// How much more 3400 Hz loses than 300 Hz, up to 12 dB; 1800 Hz keeps `lossDb`.
    double slopeDb = 0;
    /// A dip such as a bridged tap leaves, about 300 Hz wide; 0 Hz for none.
    double notchHz = 0;
    double notchDb = 15;
    /// Swaps the two wires.
    bool inverted = false;

    /// How far below a modem's own signal each echo returns. The far one takes the round trip.
    std::optional<double> nearEchoDb = 18;
    std::optional<double> farEchoDb;

    uint32_t seed = 1;
};

} // namespace sim
