// The speakerphone's two sides, which differ only in their tuning.
#include "signal/speakerphone/speakerphone.h"

#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"
#include "signal/framework/pump.h"
#include "signal/tones/call_progress.h"
#include "signal/tones/generator.h"

namespace {

struct SideTuning {
    SpkTaps filter; ///< Q14, with no gain at 0 Hz
    int averageShift;
    SpkDoubleTalkTuning doubleTalk;
    int32_t coherenceFloor;
    int32_t maxStep;
    int taps;
    SpeakerphoneEvent underrun; ///< of its output ring
    SpeakerphoneEvent overrun;
};

consteval SpkTaps Symmetric(const std::array<Sample, SPK_FILTER_TAPS / 2>& half)
{
    SpkTaps taps{};
    std::ranges::copy(half, taps.begin());
    std::ranges::copy(half, taps.rbegin());
    return taps;
}

/// By SpkSideIndex.
constexpr SideTuning TUNINGS[] = {
    {.filter =
         Symmetric({-260, 155,  58, 133,  70,   112,  109,  77,   158,  17,   202,   -69, 225,   -178, 214,   -302,
                    154,  -423, 34, -523, -152, -577, -416, -553, -769, -404, -1252, -26, -2031, 985,  -4241, 9473}),
     .averageShift = 6,
     .doubleTalk = {900, 900, 20, 96},
     .coherenceFloor = 15000000,
     .maxStep = 3071,
     .taps = 128,
     .underrun = SpeakerphoneEvent::FROM_LINE_UNDERRUN,
     .overrun = SpeakerphoneEvent::FROM_LINE_OVERRUN},
    {.filter =
         Symmetric({304, 627,  213,  -236, 92,   142,  -183, 54,   59,   -245, 26,    -41,  -352, -6,    -170,  -484,
                    -31, -332, -625, -32,  -528, -762, 21,   -782, -880, 202,  -1173, -966, 786,  -2239, -1013, 8548}),
     .averageShift = 5,
     .doubleTalk = {870, 800, 15, 68},
     .coherenceFloor = 10000000,
     .maxStep = 511,
     .taps = 256,
     .underrun = SpeakerphoneEvent::TO_LINE_UNDERRUN,
     .overrun = SpeakerphoneEvent::TO_LINE_OVERRUN},
};

/// The transmit lead and the input filter.
constexpr int LINE_DELAY = 316;
constexpr int UNITY_GAIN = 16;
/// What the canceller leaves of this is made up by attenuation.
constexpr int WANTED_ECHO_LOSS = 799;
/// A ring is centred again when its ends come this close.
constexpr int RING_MARGIN = SPK_ACOUSTIC_FRAME;
constexpr int MIN_RING = 2 * (RING_MARGIN + 1);

constexpr SpkSideIndex Other(SpkSideIndex side)
{
    return side == SPK_LINE_SIDE ? SPK_ACOUSTIC_SIDE : SPK_LINE_SIDE;
}

constexpr bool IsDelay(int64_t samples)
{
    return samples >= SPK_MIN_DELAY && samples <= SPK_MAX_DELAY;
}

void SpkReportStatus(SpeakerphoneEvent event, int32_t value = 0)
{
    Report(Speakerphone().statusSink, Status::SPEAKERPHONE, event, value);
}

void Centre(SpkRing& ring)
{
    ring.readIndex = (ring.writeIndex + ring.size - ring.size / 2) % ring.size;
}

void CheckRing(SpeakerphoneState& spk, SpkSideIndex side)
{
    SpkRing& ring = spk.sides[side].output;
    const int distance = (ring.writeIndex - ring.readIndex + ring.size) % ring.size;
    if (distance > RING_MARGIN && distance < ring.size - RING_MARGIN)
        return;
    Centre(ring);
    SpkReportStatus(distance <= RING_MARGIN ? TUNINGS[side].underrun : TUNINGS[side].overrun);
}

void Read(SpkRing& ring, Samples frame)
{
    for (Sample& sample : frame) {
        sample = ring.samples[ring.readIndex];
        ring.readIndex = ring.readIndex + 1 < ring.size ? ring.readIndex + 1 : 0;
    }
}

void Write(SpkRing& ring, ConstSamples frame)
{
    for (const Sample sample : frame) {
        ring.samples[ring.writeIndex] = sample;
        ring.writeIndex = ring.writeIndex + 1 < ring.size ? ring.writeIndex + 1 : 0;
    }
}

/// The `count` samples that were sent up to `delay` samples ago.
ConstSamples SentBefore(const SpkSide& side, int delay, int count)
{
    return ConstSamples{side.sent}.last(delay + count).first(count);
}

/// Answers by how much it has brought the echo below what was sent, in 1/16 dB; 0 if it cannot tell.
int CancelEcho(SpkSide& side, SpkSideIndex index, Samples heard)
{
    const SideTuning& tuning = TUNINGS[index];
    const LongSamples taps = LongSamples{side.taps}.first(tuning.taps);
    const auto [coherence, noEcho] =
        SpkDoubleTalk(side.doubleTalk, tuning.doubleTalk, heard, SentBefore(side, side.delay, SPK_WINDOW));
    if (noEcho && index == SPK_ACOUSTIC_SIDE)
        DspZero(taps);
    side.coherencePeak = std::max(coherence, side.coherencePeak + ((coherence - side.coherencePeak) >> 4));
    side.hearsEcho = side.coherencePeak > tuning.coherenceFloor;

    const int32_t step = SpkStepFactor(coherence, tuning.coherenceFloor, tuning.maxStep);
    SpkEchoCanceller(taps, SentBefore(side, side.delay - SPK_EARLY_TAPS, tuning.taps - 1 + Count(heard)), step, heard);
    return step ? SpkLevel(SentBefore(side, side.delay, Count(heard))) - SpkLevel(heard) : 0;
}

/// Takes a side's filtered input and the frame that is being sent to it, and puts the result into its ring.
void Relay(SpeakerphoneState& spk, SpkSideIndex index, Samples heard, ConstSamples sent)
{
    SpkSide& side = spk.sides[index];
    const SideTuning& tuning = TUNINGS[index];
    DspShiftIn(side.sent, sent);
    const int32_t gain =
        side.gain * SpkAgc(side.agc, tuning.averageShift, heard, SentBefore(side, side.delay, Count(heard)));
    const int shortfall = WANTED_ECHO_LOSS - CancelEcho(side, index, heard);

    const bool suppresses = side.hearsEcho && !spk.sides[Other(index)].hearsEcho && shortfall >= 0;
    const int32_t target =
        suppresses ? RoundShift(static_cast<int32_t>(DspDbToPower(-shortfall / 2)), 4) * RoundShift(gain, 8) : gain;
    SpkGainRamp(side.rampGain, RoundShift(SpkLevelToGain(side.limiterPower, heard), 8) * RoundShift(target, 8), heard);
    SpkFirBlock(side.outputFilter, tuning.filter, heard);
    if (!SpkChannelGate(spk.gate, index, heard))
        DspZero(heard);
    Write(side.output, heard);
}

void SpkRunLineSide(SpeakerphoneState& spk, Samples heard, Samples toLine)
{
    CheckRing(spk, SPK_ACOUSTIC_SIDE);
    Read(spk.sides[SPK_ACOUSTIC_SIDE].output, toLine);
    SpkFirBlock(spk.sides[SPK_LINE_SIDE].inputFilter, TUNINGS[SPK_LINE_SIDE].filter, heard);
    CheckRing(spk, SPK_LINE_SIDE);
    Relay(spk, SPK_LINE_SIDE, heard, toLine);
}

void SetAcousticDelay(SpeakerphoneState& spk, int delay)
{
    SpkSide& side = spk.sides[SPK_ACOUSTIC_SIDE];
    SpkSetEchoDelay(side.taps, delay - side.delay);
    side.delay = delay;
    spk.gate.searching = delay == spk.spkAcousticMinDelay;
}

void ReportAcousticDelay(const SpeakerphoneState& spk)
{
    SpkReportStatus(SpeakerphoneEvent::AUDIO_DELAY, spk.sides[SPK_ACOUSTIC_SIDE].delay - spk.spkAcousticMinDelay);
}

void SpkRunAcousticSide(SpeakerphoneState& spk, Samples heard, Samples toSpeaker)
{
    Read(spk.sides[SPK_LINE_SIDE].output, toSpeaker);
    SpkFirBlock(spk.sides[SPK_ACOUSTIC_SIDE].inputFilter, TUNINGS[SPK_ACOUSTIC_SIDE].filter, heard);
    const int measured = spk.gate.searching ? SpkDelayProbe(spk.probe, heard, toSpeaker) : 0;
    if (measured > spk.spkAcousticMinDelay) {
        SetAcousticDelay(spk, measured);
        ReportAcousticDelay(spk);
    }
    Relay(spk, SPK_ACOUSTIC_SIDE, heard, toSpeaker);
}

void StartSide(SpkSide& side, int delay, int outputRing)
{
    side.delay = delay;
    side.gain = UNITY_GAIN;
    side.agc.gain = Q12_ONE;
    side.rampGain = UNITY_GAIN * Q12_ONE;
    side.output.size = std::min(outputRing, SPK_MAX_RING);
    Centre(side.output);
}

/// From the scale of +VGM and +VGS, on which 128 is nominal.
int Sixteenths(int32_t setting)
{
    return setting <= 0 ? 0 : setting >= 120 ? UNITY_GAIN : (setting + 4) * UNITY_GAIN / 128;
}

} // namespace

bool SpkStart(const SpkSetUp& setUp, StatusSink statusSink)
{
    if (!IsDelay(int64_t{setUp.codecDelay} + LINE_DELAY) || !IsDelay(setUp.leastAcousticDelay) ||
        !IsDelay(int64_t{setUp.leastAcousticDelay} + setUp.knownAcousticDelay) ||
        std::min(setUp.microphoneRing, setUp.speakerRing) < MIN_RING)
        return false;

    SpeakerphoneState& spk = Speakerphone();
    Zero(spk);
    spk.statusSink = statusSink;
    spk.spkAcousticMinDelay = setUp.leastAcousticDelay;
    spk.gate = {.searching = setUp.knownAcousticDelay == 0, .duplex = true};
    StartSide(spk.sides[SPK_LINE_SIDE], setUp.codecDelay + LINE_DELAY, setUp.speakerRing);
    StartSide(spk.sides[SPK_ACOUSTIC_SIDE], setUp.leastAcousticDelay + setUp.knownAcousticDelay, setUp.microphoneRing);
    ReportAcousticDelay(spk);
    return true;
}

bool SpkResume()
{
    const StatusSink sink = Speakerphone().statusSink;
    if (!sink)
        return false;
    CpdInit(CpdMode::CONVERSATION, nullptr, nullptr, sink);
    ToneGenStartSilence(ENDLESS, sink);
    return true;
}

void SpkLineRxHook(Samples block)
{
    CpdAnalyzeBlock(block);
    DspCopy(block, Speakerphone().lineBlock);
}

void SpkLineTxHook(Samples block)
{
    SpeakerphoneState& spk = Speakerphone();
    InFrames(block, [&](Samples toLine) {
        SpkRunLineSide(spk, Samples{spk.lineBlock}.subspan(toLine.data() - block.data(), toLine.size()), toLine);
    });
    std::array<Sample, MAX_BLOCK_SAMPLES> tones;
    ToneGenRenderBlock(Samples{tones}.first(block.size()));
    DspAdd16(block, tones, block);
}

int SpkHostMicIn(ConstBytes audio)
{
    auto& block = Speakerphone().microphoneBlock;
    audio = audio.first(std::min(audio.size(), sizeof block));
    DspZero(block);
    DspCopy(audio, Bytes{reinterpret_cast<uint8_t*>(block.data()), sizeof block});
    return Count(audio);
}

int SpkHostSpeakerOut(Bytes audio)
{
    SpeakerphoneState& spk = Speakerphone();
    std::array<Sample, SPK_ACOUSTIC_FRAME> heard = spk.microphoneBlock, toSpeaker;
    SpkRunAcousticSide(spk, heard, toSpeaker);
    audio = audio.first(std::min(audio.size(), sizeof toSpeaker));
    DspCopy(ConstBytes{reinterpret_cast<const uint8_t*>(toSpeaker.data()), audio.size()}, audio);
    return Count(audio);
}

bool SpkHandleMessage(CoreMessage& message)
{
    SpeakerphoneState& spk = Speakerphone();
    switch (message.type) {
    case Message::RESTART_SPEAKERPHONE:
        SetAcousticDelay(spk, spk.spkAcousticMinDelay);
        Zero(spk.probe);
        return true;
    case Message::MUTE_SPEAKERPHONE:
        if (message.Get<uint32_t>(1) <= 1)
            spk.gate.duplex = message.Get<bool>(1);
        return true;
    case Message::SET_SPEAKERPHONE_GAINS:
        spk.sides[SPK_LINE_SIDE].gain = Sixteenths(message.Get(1));
        spk.sides[SPK_ACOUSTIC_SIDE].gain = Sixteenths(message.Get(2));
        return true;
    default: return CpdApplyParameter(message);
    }
}
