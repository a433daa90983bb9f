// The answer tone with and without V.8's modulation, from the independent far end, in white noise.
#include "tests/interop/peer_pumps.h"

namespace {

constexpr int SEEDS = 16;
constexpr double SNRS_DB[] = {6, 8, 10, 12};

/// The library's answer tone, and after it, where the tone is plain, its V.22bis answerer.
struct PeerAnswerer : PeerV22 {
    explicit PeerAnswerer(int kind)
        : PeerV22(Role::ANSWERING, 2400, V22BIS_GUARD_TONE_NONE, PeerCall::PEER_LEVEL_DBM0), tone(kind)
    {}

    void operator()(Samples rx, Samples tx)
    {
        if (!tone.Play(tx))
            PeerV22::operator()(rx, tx);
    }

    PeerAnswerTone tone;
};

/// How many of the seeds see `done` within the time.
int Succeeding(sim::LineSettings line, int tone, bool (*done)(PeerCall&), double seconds)
{
    int succeeded = 0;
    for (uint32_t seed = 1; seed <= SEEDS; ++seed) {
        line.seed = seed;
        PeerCall call(line);
        call.Begin("\\N0+MS=V22B,0", Role::CALLING);
        PeerAnswerer peer(tone);
        call.peer = std::ref(peer);
        succeeded += call.clock.RunUntil([&] { return done(call); }, seconds);
    }
    return succeeded;
}

// The noise is set for our level on the line, which the far end must keep too for the SNR to be what it says.
TEST(PeerAnswerTone, TheAnswererSendsAtOurLevel)
{
    PeerCall call({.lossDb = 25, .nearEchoDb = 30});
    call.Begin("\\N0+MS=V22B,0", Role::CALLING);
    PeerAnswerer peer(MODEM_CONNECT_TONES_ANS);
    call.peer = std::ref(peer);
    double energy = 0;
    int64_t count = 0;
    call.far.jack.onPlay = [&](ConstSamples block) {
        for (const Sample sample : block)
            energy += peer.tone.on ? 0 : double(sample) * sample;
        count += peer.tone.on ? 0 : Count(block);
    };
    ASSERT_TRUE(call.Await("CONNECT 2400", 15)) << call.modem.received;
    const double dbm = 10 * std::log10(energy / double(count)) - 20 * std::log10(PeerCall::PEER_RMS_AT_0_DBM);
    EXPECT_NEAR(dbm, sim::LineSettings{}.sendLevelDbm, 0.5);
}

sim::LineSettings ShortLoop(double snrDb)
{
    return {.lossDb = 10, .snrDb = snrDb, .nearEchoDb = 30};
}

TEST(PeerAnswerTone, APlainToneInNoiseLeadsToV22bis)
{
    for (const double snrDb : SNRS_DB) {
        const auto tryingV22 = [](PeerCall& call) {
            const StatusRecord* last = call.modem.Last(Status::TRAINING, Training::AUTOMODE_TRYING);
            return last && last->Get<ModulationMask>(2) == Modulation::V22 &&
                   !call.modem.Seen(Status::TRAINING, Training::V8_ANSAM_DETECTED);
        };
        for (const int tone : {MODEM_CONNECT_TONES_ANS, MODEM_CONNECT_TONES_ANS_PR})
            EXPECT_GE(Succeeding(ShortLoop(snrDb), tone, tryingV22, 10), SEEDS - 1) << snrDb << " dB, tone " << tone;
    }
}

TEST(PeerAnswerTone, AnsamInNoiseLeadsToV8)
{
    for (const double snrDb : SNRS_DB) {
        const auto found = [](PeerCall& call) {
            return call.modem.Seen(Status::TRAINING, Training::V8_ANSAM_DETECTED) > 0;
        };
        for (const int tone : {MODEM_CONNECT_TONES_ANSAM, MODEM_CONNECT_TONES_ANSAM_PR})
            EXPECT_GE(Succeeding(ShortLoop(snrDb), tone, found, 6), SEEDS - 1) << snrDb << " dB, tone " << tone;
    }
}

// On a short loop these SNRs put -34 to -38 dBm of noise into a V.22 channel, more than the -43 dBm at which a V.22
// receiver must report a line signal: the library's answerer takes the noise for a caller, leaves its unscrambled ones
// and connects to nothing, not even to the library's own caller. The loop here is long enough to keep the noise below.
TEST(PeerAnswerTone, APlainToneInNoiseEndsInV22bis)
{
    constexpr double LONG_LOOP_DB = 25;
    for (const double snrDb : {8, 10, 12}) {
        const auto connected = [](PeerCall& call) { return call.modem.Heard("CONNECT 2400"); };
        const sim::LineSettings line{.lossDb = LONG_LOOP_DB, .snrDb = snrDb, .nearEchoDb = 30};
        EXPECT_GE(Succeeding(line, MODEM_CONNECT_TONES_ANS, connected, 15), SEEDS - 1) << snrDb << " dB";
    }
}

} // namespace
