// The server's receiver for a PCM upstream.
//
// It treats the codec's steps as noise: the forward half of a decision-feedback equaliser stays here, behind the codec,
// and the caller's precoder takes over the feedback half. That gives up the highest rates, which need the caller to hit
// the codec's levels exactly, but it works with the line card's echo in the same samples.
#pragma once

#include "sim/server/estimation.h"
#include "sim/server/pcm_decoder.h"
#include "sim/server/settings.h"
#include "sim/server/upstream.h"

namespace sim {

class PcmUpstream : public Upstream {
public:
    PcmUpstream(const ServerSettings& settings, ByteSink dataSink);

    void Receive(std::span<const double> block) override;
    Words Parameters(int maxBps) override;
    RateMask Rate() const override;

private:
    enum class Stage { HUNTING, FIRST_TRAINING, JA, SU, CPT, RU, TRN2U, DATA };

    static constexpr size_t FORWARD_TAPS = 64;
    static constexpr size_t FEEDBACK_TAPS = 40;
    /// How many later samples the forward filter sees.
    static constexpr size_t PRECURSOR = 44;
    static constexpr size_t MATCHED_SYMBOLS = 256;
    static constexpr size_t KNOWN_SYMBOLS = 1024;

    void Enter(Stage next);
    void WatchPeriodicSignals(std::span<const double> block);
    void Acquire();
    void Solve();
    void AddExample(const double* samples, const double* earlierSymbols, double symbol);
    void Adapt(double error, double step);
    void TakeTraining();
    void TakeData();
    void TakeDataFrame(const PcmDecoder::Frame& frame);
    void TakeBit(bool bit, int unit);
    void TakeFrame();
    void TakeE();
    void ChooseModuli(int maxBps);

    int trainingBits; ///< to a symbol of TRN2u
    bool extendE2u;
    ByteSink sink;
    Stage stage = Stage::HUNTING;
    int64_t count = 0; ///< symbols in this stage

    History<double> input{KNOWN_SYMBOLS + FORWARD_TAPS};
    History<double> decided{FEEDBACK_TAPS};
    std::vector<double> trn;
    Correlator<double> correlator;
    ToneWatch periodic;
    LeastSquares<double> examples{FORWARD_TAPS + FEEDBACK_TAPS};
    std::vector<double> forward;
    std::vector<double> feedback;
    double errorPower = 0;

    bool lastSign = false;
    UpstreamScrambler descrambler;
    FrameHunter hunter;
    /// Bits until a whole unit has followed the last frame's fill; that unit is E if they are all zeros.
    int untilE = 0;

    // Data.
    int rateField = 0;
    int modulus = 0;
    int gain = 0;
    std::optional<PcmDecoder> decoder;
    int framesToSkip = 0;
    int rmFrames = 0;
    bool exchanging = false; ///< the data modulation carries frames
    Bits data;
};

} // namespace sim
