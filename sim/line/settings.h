// What a simulated telephone connection does to the signal.
#pragma once

#include "sim/line/g711.h"

#include <cstdint>
#include <optional>

namespace sim {

/// The rms sample value of 0 dBm at a modem's codec, sending or receiving.
constexpr double RMS_AT_0_DBM = 21660;

/// Samples that the two codecs' filters add to every connection, and to a modem's own echo.
constexpr int CODEC_LATENCY_SAMPLES = 26;

/// A change that recurs every `everySeconds` from the start of the connection; a `size` of 0 for none.
struct Recurring {
    double size = 0;
    double everySeconds = 1;
};

/// What a long-distance connection adds to the loops, each direction on its own. The far echo meets none of it.
struct Impairments {
    /// Envelope delay distortion: how much later 600 Hz and 3000 Hz arrive than 1800 Hz, with no change of level.
    /// It takes 6 ms itself, which a shorter `delayMs` is raised to.
    double groupDelayLowMs = 0;
    double groupDelayHighMs = 0;

    /// The carrier's phase swings by `jitterDegrees` peak to peak. Like a frequency shift, it takes 12 ms.
    double jitterDegrees = 0;
    double jitterHz = 120;
    /// Steps of the phase in degrees, of the gain in dB, alternately there and back.
    Recurring phaseHits, gainHits;
    /// The signal is gone for `size` milliseconds.
    Recurring dropouts;

    /// Bursts of noise, each a millisecond long, at random times: their rms below the received signal's.
    double impulseDb = 0;
    double impulsesPerSecond = 0;
    /// A steady tone, below the received signal; 0 Hz for none.
    double toneHz = 0;
    double toneDb = 30;

    /// The harmonics that a tone at `sendLevelDbm` gains, below it.
    std::optional<double> secondHarmonicDb, thirdHarmonicDb;

    /// G.711 encode and decode pairs, each with a line card's filters, where the level is half the loss down: an
    /// analogue call through digital exchanges. The first can have a digital pad, which re-encodes each sample and
    /// lowers the signal but not the noise that the receiver's own loop adds.
    int codecConversions = 0;
    Law codecLaw = Law::MU;
    double codecPadDb = 0;
};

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

    Impairments impairments;

    uint32_t seed = 1;
};

} // namespace sim
