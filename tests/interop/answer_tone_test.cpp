// The answer tone with and without V.8's modulation, from the independent far end, in white noise.
#include "tests/interop/peer_pumps.h"

namespace {

constexpr int SEEDS = 16;
constexpr double SNRS_DB[] = {6, 8, 10, 12};

/// The library's answer tone, and after it, where the tone is plain, its V.22bis answerer.
struct PeerAnswerer : PeerV22 {
    explicit PeerAnswerer(int kind) : PeerV22(Role::ANSWERING, 2400), tone(kind) {}

    void operator()(Samples rx, Samples tx)
    {
        if (!tone.Play(tx))
            PeerV22::operator()(rx, tx);
    }

    PeerAnswerTone tone;
};

/// How many of the seeds see `done` within the time.
int Succeeding(double snrDb, int tone, bool (*done)(PeerCall&), double seconds)
{
    int succeeded = 0;
    for (uint32_t seed = 1; seed <= SEEDS; ++seed) {
        PeerCall call({.lossDb = 10, .snrDb = snrDb, .nearEchoDb = 30, .seed = seed});
        call.Begin("\\N0+MS=V22B,0", Role::CALLING);
        PeerAnswerer peer(tone);
        call.peer = std::ref(peer);
        succeeded += call.clock.RunUntil([&] { return done(call); }, seconds);
    }
    return succeeded;
}

// Against this far end our V.22bis does not connect at 16 dB or below, so what is counted here is the way to it.
TEST(PeerAnswerTone, APlainToneInNoiseLeadsToV22bis)
{
    for (const double snrDb : SNRS_DB) {
        const auto tryingV22 = [](PeerCall& call) {
            const StatusRecord* last = call.modem.Last(Status::TRAINING, Training::AUTOMODE_TRYING);
            return last && last->Get<ModulationMask>(2) == Modulation::V22 &&
                   !call.modem.Seen(Status::TRAINING, Training::V8_ANSAM_DETECTED);
        };
        for (const int tone : {MODEM_CONNECT_TONES_ANS, MODEM_CONNECT_TONES_ANS_PR})
            EXPECT_GE(Succeeding(snrDb, tone, tryingV22, 10), SEEDS - 1) << snrDb << " dB, tone " << tone;
    }
}

TEST(PeerAnswerTone, AnsamInNoiseLeadsToV8)
{
    for (const double snrDb : SNRS_DB) {
        const auto found = [](PeerCall& call) {
            return call.modem.Seen(Status::TRAINING, Training::V8_ANSAM_DETECTED) > 0;
        };
        for (const int tone : {MODEM_CONNECT_TONES_ANSAM, MODEM_CONNECT_TONES_ANSAM_PR})
            EXPECT_GE(Succeeding(snrDb, tone, found, 6), SEEDS - 1) << snrDb << " dB, tone " << tone;
    }
}

} // namespace
