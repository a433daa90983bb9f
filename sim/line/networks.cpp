#include "sim/line/networks.h"

#include "sim/line/trunk.h"

#include <algorithm>
#include <array>

namespace sim {
namespace {

// The loops are polyethylene-insulated pairs of 50 nF/km, whose loss in the voice band grows as the square root of
// the frequency: 0.4 mm wire loses 2.4 dB/km at 1800 Hz and 2.3 dB/km more at 3400 Hz than at 300 Hz, 0.5 mm wire
// 1.9 and 1.9 dB/km. A loaded loop of 0.5 mm with 88 mH coils every 1.83 km loses about 0.7 dB/km, nearly flat up
// to its cut-off near 3.5 kHz, below which its delay rises.
constexpr Loop NO_LOOP{};
constexpr Loop SHORT_LOOP{.lossDb = 3.6, .slopeDb = 3.5};  // 1.5 km of 0.4 mm
constexpr Loop MEDIUM_LOOP{.lossDb = 8.4, .slopeDb = 8.1}; // 3.5 km of 0.4 mm
constexpr Loop LONG_LOOP{.lossDb = 11.4, .slopeDb = 11.4}; // 6 km of 0.5 mm
constexpr Loop LOADED_LOOP{.lossDb = 5.6, .slopeDb = 2, .groupDelayHighMs = 1.2, .highEdgeHz = 3300}; // 8 km

// The networks between the line cards. A digital network is one codec conversion from line card to line card, with
// the idle-channel noise that G.712 allows a channel (below -65 dBm0p) and the delay of its distance, about 5 us/km
// and a millisecond or two for each switch. An analogue tandem trunk, or a conversion from one law to the other,
// adds a conversion. An analogue carrier system (frequency-division multiplex) adds a conversion at each end, and
// what its modulators give: a shift of a few hertz, phase jitter from its power supplies at multiples of 50 and 60
// Hz, envelope delay at the band edges from its channel filters, within the limits of ITU-T M.1020 for the worst,
// and harmonics from its amplifiers. The rare events follow no measurement: they are there to test the recovery.
constexpr Impairments DIGITAL{.codecConversions = 1};
constexpr Impairments PADDED{.codecConversions = 1, .codecPadDb = 3};
constexpr Impairments PADDED_6{.codecConversions = 1, .codecPadDb = 6};
constexpr Impairments TANDEM{.codecConversions = 2};
constexpr Impairments TANDEM_A_LAW{.codecConversions = 2, .codecLaw = Law::A, .codecPadDb = 3};
/// A carrier system between two digital exchanges, or an analogue exchange with no codec.
constexpr Impairments Carrier(double delayMs, double jitterDegrees, double jitterHz, double harmonicDb,
                              int conversions = 2)
{
    return {.groupDelayLowMs = delayMs,
            .groupDelayHighMs = delayMs,
            .jitterDegrees = jitterDegrees,
            .jitterHz = jitterHz,
            .secondHarmonicDb = harmonicDb,
            .thirdHarmonicDb = harmonicDb + 5,
            .codecConversions = conversions};
}

constexpr Impairments CARRIER = Carrier(1, 4, 60, 45);
constexpr Impairments WORN_CARRIER = Carrier(2, 10, 120, 38);
constexpr Impairments WORST_CARRIER = Carrier(3, 15, 150, 30);
constexpr Impairments ANALOGUE = Carrier(1.5, 5, 50, 40, 0);

constexpr Impairments PaddedWithTone(double hz, double db)
{
    Impairments network = PADDED;
    network.toneHz = hz;
    network.toneDb = db;
    return network;
}

constexpr Impairments With(Impairments network, void (*change)(Impairments&))
{
    change(network);
    return network;
}

const std::array MODELS = {
    NetworkModel{"local-short", "Two short loops on one digital exchange", SHORT_LOOP, SHORT_LOOP, -70, 2, DIGITAL},
    NetworkModel{"local-medium", "Two medium loops on one digital exchange", MEDIUM_LOOP, MEDIUM_LOOP, -70, 2, DIGITAL},
    NetworkModel{"local-long", "Two long loops on one digital exchange", LONG_LOOP, LONG_LOOP, -68, 2, DIGITAL},
    NetworkModel{"local-short-long", "A short loop and a long one", SHORT_LOOP, LONG_LOOP, -70, 2, DIGITAL},
    NetworkModel{"local-loaded", "Two loaded loops on one exchange", LOADED_LOOP, LOADED_LOOP, -68, 2, DIGITAL},
    NetworkModel{"local-null", "Two subscribers beside their exchange, the best case", NO_LOOP, NO_LOOP, -72, 1,
                 DIGITAL},
    NetworkModel{"national-short", "Short loops, a toll call of 1000 km with a 3 dB pad", SHORT_LOOP, SHORT_LOOP, -68,
                 10, PADDED},
    NetworkModel{"national-medium", "Medium loops, a toll call of 1000 km with a 3 dB pad", MEDIUM_LOOP, MEDIUM_LOOP,
                 -68, 10, PADDED},
    NetworkModel{"national-long", "Long loops, a toll call of 1000 km with a 3 dB pad", LONG_LOOP, LONG_LOOP, -66, 10,
                 PADDED},
    NetworkModel{"national-medium-long", "A medium loop and a long one, 2000 km with a 6 dB pad", MEDIUM_LOOP,
                 LONG_LOOP, -66, 15, PADDED_6},
    NetworkModel{"national-loaded", "A loaded loop and a medium one, 1000 km with a 3 dB pad", LOADED_LOOP, MEDIUM_LOOP,
                 -66, 10, PADDED},
    NetworkModel{"national-noisy", "Medium loops near power lines: noise at -58 dBm and hum at 180 Hz", MEDIUM_LOOP,
                 MEDIUM_LOOP, -58, 10, PaddedWithTone(180, 30)},
    NetworkModel{"tandem-short", "Short loops, two digital exchanges joined by an analogue trunk", SHORT_LOOP,
                 SHORT_LOOP, -66, 12, TANDEM},
    NetworkModel{"tandem-medium", "Medium loops across an analogue trunk", MEDIUM_LOOP, MEDIUM_LOOP, -66, 12, TANDEM},
    NetworkModel{"tandem-long", "Long loops across an analogue trunk", LONG_LOOP, LONG_LOOP, -64, 12, TANDEM},
    NetworkModel{"tandem-loaded", "A loaded loop and a long one across an analogue trunk", LOADED_LOOP, LONG_LOOP, -64,
                 12, TANDEM},
    NetworkModel{"international-short", "Short loops, 6000 km to an A-law country", SHORT_LOOP, SHORT_LOOP, -66, 40,
                 TANDEM_A_LAW},
    NetworkModel{"international-medium", "Medium loops, 6000 km to an A-law country", MEDIUM_LOOP, MEDIUM_LOOP, -66, 40,
                 TANDEM_A_LAW},
    NetworkModel{"international-long", "Long loops, 12000 km to an A-law country", LONG_LOOP, LONG_LOOP, -64, 75,
                 TANDEM_A_LAW},
    NetworkModel{"satellite", "Medium loops over a geostationary satellite: 280 ms each way", MEDIUM_LOOP, MEDIUM_LOOP,
                 -66, 280, PADDED},
    NetworkModel{"carrier-short", "Short loops over a carrier system in good repair", SHORT_LOOP, SHORT_LOOP, -64, 15,
                 CARRIER},
    NetworkModel{"carrier-medium", "Medium loops over a carrier system shifting 2 Hz", MEDIUM_LOOP, MEDIUM_LOOP, -62,
                 15, CARRIER, 2},
    NetworkModel{"carrier-long", "Long loops over a carrier system shifting 2 Hz", LONG_LOOP, LONG_LOOP, -60, 15,
                 CARRIER, 2},
    NetworkModel{"carrier-worn", "Medium loops over a worn carrier system: 10 degrees of jitter, 4 Hz of shift",
                 MEDIUM_LOOP, MEDIUM_LOOP, -60, 20, WORN_CARRIER, 4},
    NetworkModel{"carrier-worst", "Short loops over a carrier system at the limits of M.1020, and 5 Hz of shift",
                 SHORT_LOOP, SHORT_LOOP, -58, 25, WORST_CARRIER, 5},
    NetworkModel{"analogue-rural", "Loaded loops on an analogue exchange, with no codec at all", LOADED_LOOP,
                 LOADED_LOOP, -58, 8, ANALOGUE},
    NetworkModel{"pbx", "A short loop through an office's digital exchange with a 6 dB pad", SHORT_LOOP, NO_LOOP, -68,
                 4, With(TANDEM, [](Impairments& n) { n.codecPadDb = 6; })},
    NetworkModel{"impulsive", "Medium loops beside old switching gear: two impulses a second at the signal's level",
                 MEDIUM_LOOP, MEDIUM_LOOP, -66, 10,
                 With(PADDED,
                      [](Impairments& n) {
                          n.impulseDb = 0;
                          n.impulsesPerSecond = 2;
                      })},
    NetworkModel{"hits", "Medium loops over a radio link that hits: phase, gain and a dropout in every half minute",
                 MEDIUM_LOOP, MEDIUM_LOOP, -66, 15,
                 With(PADDED,
                      [](Impairments& n) {
                          n.phaseHits = {20, 11};
                          n.gainHits = {6, 17};
                          n.dropouts = {20, 29};
                      })},
    NetworkModel{"crosstalk", "Long loops with a carrier's tone crossing over at 2800 Hz, 25 dB down", LONG_LOOP,
                 LONG_LOOP, -64, 10, PaddedWithTone(2800, 25)},
};

/// A hybrid's echo return loss, which the far echo also owes to the loops and the pad twice over.
constexpr double HYBRID_RETURN_LOSS_DB = 11;
constexpr double MOST_SLOPE_DB = 12;

} // namespace

std::span<const NetworkModel> NetworkModels()
{
    return MODELS;
}

const NetworkModel* FindNetwork(std::string_view name)
{
    const auto found = std::ranges::find(MODELS, name, &NetworkModel::name);
    return found == MODELS.end() ? nullptr : &*found;
}

LineSettings AnalogueCall(const NetworkModel& model)
{
    const Loop& a = model.caller;
    const Loop& b = model.answerer;
    LineSettings line{.lossDb = a.lossDb + b.lossDb,
                      .delayMs = model.delayMs,
                      .shiftHz = model.shiftHz,
                      .impairments = model.network};
    line.snrDb = line.sendLevelDbm - line.lossDb - model.noiseDbm;
    line.slopeDb = std::min(a.slopeDb + b.slopeDb, MOST_SLOPE_DB);
    for (const Loop* loop : {&a, &b})
        if (loop->highEdgeHz > 0)
            line.highEdgeHz = std::min(line.highEdgeHz, loop->highEdgeHz);
    line.impairments.groupDelayHighMs += a.groupDelayHighMs + b.groupDelayHighMs;
    line.farEchoDb = a.lossDb + b.lossDb + 2 * model.network.codecPadDb + HYBRID_RETURN_LOSS_DB;
    return line;
}

LineSettings LoopToTrunk(const NetworkModel& model)
{
    LineSettings line = PcmLoop();
    const Loop& loop = model.caller;
    line.lossDb = loop.lossDb;
    line.delayMs = model.delayMs;
    line.shiftHz = model.shiftHz;
    line.snrDb = line.sendLevelDbm - line.lossDb - model.noiseDbm;
    line.slopeDb = loop.slopeDb;
    if (loop.highEdgeHz > 0)
        line.highEdgeHz = loop.highEdgeHz;
    line.impairments = model.network;
    line.impairments.codecConversions = std::max(0, model.network.codecConversions - 1);
    line.impairments.codecPadDb = 0;
    line.impairments.groupDelayHighMs += loop.groupDelayHighMs;
    return line;
}

} // namespace sim
