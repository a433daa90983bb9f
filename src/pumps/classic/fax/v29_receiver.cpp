// The signal path of the V.29 receiver.
#include "base/core.h"
#include "pumps/classic/fax/phase_code.h"
#include "pumps/classic/fax/v29.h"
#include "pumps/classic/geometry.h"
#include "signal/dsp/bits.h"
#include "signal/framework/fax_call.h"

namespace {

using enum V29Receiver::Stage;

constexpr auto FILTERS =
    DelayedResponses<24>({-1238, -1844, -812,  1677,  2917, 350,  -4486, -5629, 2043,  16557, 28724, 29563,
                          18433, 3621,  -5197, -4975, -221, 2825, 1972,  -545,  -1828, -1346, -440});
constexpr int FILTER_SHIFT = 15;
constexpr int FILTER_MARGIN = 27;
constexpr int HALF_SYMBOL_QUARTERS = 2 * V29_SYMBOL_SAMPLES;

constexpr int32_t CARRIER_ON = 100;
constexpr int32_t CARRIER_OFF = 6;

/// The error counts fourfold.
constexpr TimingGains TIMING{4 * PhasePerAngle(2 * V29_SYMBOL_SAMPLES), 1, 1};
constexpr AlternationTest ALTERNATIONS{.windowSymbols = 8, .opposite = false};
constexpr EqualiserShape EQUALISER{.tapCount = 48, .tapShift = 12, .frequencyShift = 18, .phasorNudge = 15};

/// The energies that a quarter of a point may have, and how many of a group may stray.
struct PowerWindow {
    uint32_t least, greatest;
    int strays;
};

constexpr PowerWindow WINDOW_4800{1572864, 20480000, 8};
constexpr PowerWindow WINDOW_7200{524288, 20480000, 4};

void NoteLevelJump(V29Receiver& rx, bool rose)
{
    if (!rx.levelJump)
        rx.levelRose = rose;
    rx.levelJump = true;
}

void WatchLevel(V29Receiver& rx)
{
    const auto energy = static_cast<int32_t>(rx.demodulator.Energy(BLOCK_SAMPLES) / (2 * BLOCK_SAMPLES));
    rx.carrierAverage = (15 * rx.carrierAverage + energy) / 16;
    rx.carrierPresent = rx.carrierPresent ? rx.carrierAverage >= CARRIER_OFF : rx.carrierAverage > CARRIER_ON;
    rx.levelAverage += energy / 2 - rx.levelAverage / 2;
    const bool rose = rx.levelAverage > 2 * rx.levelReference;
    if (rose || rx.levelAverage < rx.levelReference / 8) {
        NoteLevelJump(rx, rose);
        rx.levelReference = rx.levelAverage;
    }
}

void V29Demodulate48(V29Receiver& rx)
{
    Demodulator& demodulator = rx.demodulator;
    WatchLevel(rx);
    const Points group = rx.eq.Extend(2 * V29_GROUP_SYMBOLS);
    demodulator.Interpolate(FILTERS, rx.timing.phase, HALF_SYMBOL_QUARTERS, FILTER_SHIFT, group);
    if (rx.stage == WAITING)
        rx.agcAverage = demodulator.Level(group);
    demodulator.Scale(group);
    demodulator.readPos += BLOCK_SAMPLES + TrackTiming(rx.timing, group, TIMING);
    CoreTraceValues(Trace::GAIN_CONTROL, rx.carrierAverage, rx.levelAverage, rx.agcAverage, demodulator.gain.value);
}

void CheckPowerWindow(V29Receiver& rx, ConstPoints points)
{
    if (rx.bitsPerSymbol == 4)
        return;
    const PowerWindow& window = rx.bitsPerSymbol == 3 ? WINDOW_7200 : WINDOW_4800;
    int weak = 0, strong = 0;
    for (const Complex16 point : points) {
        weak += Norm(Quartered(point)) < window.least;
        strong += Norm(Quartered(point)) > window.greatest;
    }
    if (weak + strong > window.strays)
        NoteLevelJump(rx, strong > weak);
}

void Estimate(V29Receiver& rx, ConstPoints points)
{
    switch (rx.estimator) {
    case V29Receiver::Estimator::NONE: CheckPowerWindow(rx, points); break;
    case V29Receiver::Estimator::POWER: rx.power.Take(points); break;
    case V29Receiver::Estimator::CENTROIDS: rx.centroids.Take(points, rx.bitsPerSymbol); break;
    }
}

/// The index of the nearest point, found in the first octant. The regions are combined without branches, since noise
/// makes every one of them a coin toss.
int Slice(Complex16 z, int bitsPerSymbol)
{
    // By octant, the points on the axes and then those on the diagonals.
    constexpr uint8_t NEAREST[2][8] = {{0, 4, 0, 4, 2, 2, 6, 6}, {1, 3, 7, 5, 1, 3, 7, 5}};
    const int x = std::max(Abs(z.re), Abs(z.im)), y = std::min(Abs(z.re), Abs(z.im));
    const int octant = (z.re < 0) + 2 * (z.im < 0) + 4 * (Abs(z.im) > Abs(z.re));
    const bool nearInnerDiagonal = 2 * x < y + 7 * GRID / 2;
    if (bitsPerSymbol < 4)
        return NEAREST[bitsPerSymbol == 3 && nearInnerDiagonal][octant];
    const bool innerDiagonal = nearInnerDiagonal & (x + y < 4 * GRID);
    const bool innerAxis = !innerDiagonal & (x < 4 * GRID) & (y < 3 * GRID / 2);
    const bool outer = !innerDiagonal & !innerAxis;
    const bool onDiagonal = innerDiagonal | (outer & (x < 3 * y / 2 + 7 * GRID / 4));
    return outer * V29_OUTER + NEAREST[onDiagonal][octant];
}

void Decode(V29Receiver& rx, ConstPoints outputs, Points decisions)
{
    const int bits = rx.bitsPerSymbol, amplitudeBits = bits == 4;
    std::array<uint16_t, V29_GROUP_SYMBOLS> symbols;
    for (int i = 0; i < V29_GROUP_SYMBOLS; ++i) {
        const int index = Slice(outputs[i], bits);
        decisions[i] = V29Point(index, GRID);
        const int change = SymbolBetween(rx.phase, index, bits - amplitudeBits);
        symbols[i] = static_cast<uint16_t>(change << amplitudeBits | (index >= V29_OUTER));
        rx.phase = index;
    }
    std::array<uint8_t, 8> room;
    const Bytes bytes = Bytes{room}.first(DspPackBits(symbols, bits, room));
    DspDescrambleGpc(bytes, bytes, rx.descramblerState);
    if (rx.stage == DATA)
        rx.hostSink(bytes);
    else
        rx.heard.onesFiller = std::ranges::all_of(bytes, [](uint8_t byte) { return byte == 0xFF; });
    CoreTrace(Trace::RX_OCTETS, bytes);
}

void MeasureError(V29Receiver& rx, int32_t error)
{
    const int32_t threshold = V29ErrorThreshold(rx.bitsPerSymbol);
    rx.errorAverage += (error - rx.errorAverage) / 64;
    rx.heard.disturbed = (error > 2 * rx.errorAverage && error > 2 * threshold) || rx.errorAverage > threshold;
    rx.heard.errorHigh = error > threshold;
    CoreTraceValues(Trace::ERROR_LEVEL, rx.errorAverage);
}

void Equalise(V29Receiver& rx)
{
    const ConstPoints outputs = rx.eq.Equalise();
    GroupPoints decisions;
    if (rx.stage == CONDITIONING) {
        for (int i = 0; i < Count(outputs); ++i)
            decisions[i] = V29Point(rx.replica.NextPoint(rx.bitsPerSymbol), GRID);
    } else {
        Estimate(rx, outputs);
        Decode(rx, outputs, decisions);
    }
    MeasureError(rx, rx.eq.Adapt(decisions));
}

void ReceiveFrame(V29Receiver& rx, ConstSamples frame)
{
    rx.demodulator.Put(frame, V29_CARRIER);
    while (rx.demodulator.Ready(FILTER_MARGIN)) {
        V29Demodulate48(rx);
        while (rx.eq.TakeSlice(rx.sliceSymbols)) {
            rx.heard = {};
            if (rx.stage == WAITING)
                rx.heard.alternations = SearchAlternations(rx.eq, ALTERNATIONS);
            else if (rx.stage != STOPPED)
                Equalise(rx);
            rx.eq.Advance();
            rx.chain.Run(rx, rx.eq.symbols);
            DpHoldFaxPage(V29HoldsPage(rx));
        }
    }
}

} // namespace

void V29InitReceiver(V29Receiver& rx, const PumpStartParameters& parameters)
{
    rx.rate = parameters.rateMask;
    rx.bitsPerSymbol = V29BitsPerSymbol(rx.rate);
    rx.options = parameters.lineOptions;
    rx.demodulator.Reset();
    rx.eq.Reset(EQUALISER);
    rx.replica = {V29Conditioning::START};
    rx.stage = WAITING;
    rx.sliceSymbols = V29_GROUP_SYMBOLS;
    rx.chain.Enter(V29RxWaitTraining);
}

void V29HoldLevel(V29Receiver& rx)
{
    // The quick average alone may be caught on a run of inner points, and the slow one lags behind a rise.
    rx.levelReference = std::max(rx.levelAverage, rx.carrierAverage);
    rx.levelJump = rx.levelRose = false;
}

void V29ReceiveBlock(Samples block)
{
    InFrames(block, [&rx = V29Pump().rx](Samples frame) { ReceiveFrame(rx, frame); });
}
