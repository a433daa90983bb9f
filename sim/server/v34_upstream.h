// The server's receiver for a V.34 upstream. Only its data decoder is the modem's own.
//
// A PCM connection shifts no frequencies, so the carrier stays locked to the symbol clock, and one loop that moves the
// sampling instants follows both. It coasts through the caller's silences.
#pragma once

#include "pumps/v34/datapump/mp.h"
#include "pumps/v34/receive/decoder.h"
#include "sim/server/estimation.h"
#include "sim/server/upstream.h"

namespace sim {

class V34Upstream : public Upstream {
public:
    V34Upstream(int symbolRate, bool highCarrier, bool sixteenPoints, ByteSink dataSink);

    void Receive(std::span<const double> block) override;
    Words Parameters(int maxBps) override;
    RateMask Rate() const override { return V34RateBit(RateIndex()); }

private:
    enum class Stage { HUNTING, FIRST_TRAINING, JA, BETWEEN, CP, DATA };

    static constexpr int KERNEL_TAPS = 24;
    static constexpr int KERNEL_PHASES = 512;
    static constexpr size_t EQUALISER_TAPS = 128;
    static constexpr size_t MATCHED_SYMBOLS = 128;
    static constexpr size_t KNOWN_SYMBOLS = 512;

    Complex Resample();
    void Acquire();
    void TakeSymbol(Complex symbol);
    void WatchForS(Complex symbol);
    void TakeTraining(Complex symbol);
    void TakeBit(bool bit);
    void TakeData(Complex symbol);
    void Steer(double radians, int symbols);
    int RateIndex() const;

    int symbolRateIndex;
    bool dense;
    Stage stage = Stage::HUNTING;

    // From the trunk's samples to two for each symbol.
    History<double> input{KERNEL_TAPS};
    std::vector<std::array<Complex, KERNEL_TAPS>> kernels;
    double carrierRadians; ///< to a sample of the trunk
    double halfSymbol;     ///< in samples of the trunk
    double untilNext = 0;
    Complex mixer = 1;
    Complex mixerStep;
    int64_t halfSymbols = 0;
    int tracked = 0;

    History<Complex> baseband{2 * KNOWN_SYMBOLS + EQUALISER_TAPS};
    std::vector<Complex> trn;
    Correlator<Complex> correlator;
    std::vector<Complex> equaliser;
    LeastSquares<Complex> examples{EQUALISER_TAPS};
    int64_t symbols = 0;
    double errorPower = 0;
    int measured = 0;

    int sSymbols = 0;
    int sBarSymbols = 0;
    int sBars = 0;
    int quadrant = 0;
    UpstreamScrambler descrambler;
    FrameHunter hunter;

    V34Mp mp{};
    V34Decoder decoder{};
    V34BitSink sink{};
    V34Batch batch{};
    int batchFill = 0;
};

} // namespace sim
