#include "sim/server/pcm_upstream.h"

#include <utility>

namespace sim {
namespace {

/// Of Ru and Su, as far as the line passes them.
constexpr double PERIODIC_HZ = CODEC_RATE_HZ / 6.0;
constexpr int SURE_OF_TONE_BLOCKS = 4;

/// The part of TRN2u from which the precoder is designed: after the caller's timing loop has closed.
constexpr int64_t DESIGNED_FROM = 3000;
constexpr int64_t DESIGNED_AT = 9000;
constexpr int64_t SETTLING_SYMBOLS = 600;
constexpr double TRAINING_STEP = 0.02;
constexpr double DATA_STEP = 0.01;

/// The constellation is even steps of this size.
constexpr int LEVEL_SPACING = 128;
constexpr int LEVELS = 128;
/// The spacing over the rms error at which the trellis code makes next to no errors, heavy-tailed as the error is.
constexpr double SAFE_SPACING = 7.5;
constexpr int B1U_FRAMES = 48;
constexpr int SURE_OF_RM = 3;

constexpr uint16_t CPD_ALL_PARTS = 0x000E;
constexpr int CPD_RATE_SHIFT = 4;
constexpr uint16_t CPD_EXTEND_E = 0x0800;

int FrameBits(int rateField)
{
    return 34 + 2 * rateField;
}

std::vector<double> Trn(size_t length)
{
    std::vector<double> symbols;
    for (UpstreamScrambler scrambler; symbols.size() < length;)
        symbols.push_back(scrambler.Scramble(true) ? -1 : 1);
    return symbols;
}

/// Every fourth symbol spends half of its points on the trellis code.
PcmDecoder::Frame Moduli(int modulus)
{
    PcmDecoder::Frame moduli;
    for (int position = 0; position < UPSTREAM_FRAME; ++position)
        moduli[position] = position % 4 == 3 ? (modulus + 1) / 2 : modulus;
    return moduli;
}

int ModulusFor(int bits)
{
    for (int modulus = 2;; ++modulus) {
        const PcmDecoder::Frame moduli = Moduli(modulus);
        if (std::accumulate(moduli.begin(), moduli.end(), 1.0, std::multiplies{}) >= std::ldexp(1, bits))
            return modulus;
    }
}

/// Precoded values are spread evenly over one period of the points.
double PrecodedRms(int modulus)
{
    return modulus / std::sqrt(12);
}

} // namespace

PcmUpstream::PcmUpstream(const ServerSettings& settings, ByteSink dataSink)
    : trainingBits(settings.denseTraining ? 3 : 2), extendE2u(settings.extendE2u), sink(dataSink),
      trn(Trn(KNOWN_SYMBOLS)), correlator(std::span{trn}.first(MATCHED_SYMBOLS), 1), periodic(PERIODIC_HZ, 0.7)
{}

void PcmUpstream::Enter(Stage next)
{
    stage = next;
    count = 0;
    untilE = 0;
}

void PcmUpstream::Receive(std::span<const double> block)
{
    WatchPeriodicSignals(block);
    for (const double sample : block) {
        input.Push(sample);
        ++count;
        if (stage <= Stage::FIRST_TRAINING)
            Acquire();
        else if (stage == Stage::DATA)
            TakeData();
        else if (stage != Stage::SU && stage != Stage::RU)
            TakeTraining();
    }
}

void PcmUpstream::WatchPeriodicSignals(std::span<const double> block)
{
    const int blocks = periodic.Blocks(block);
    if (blocks == SURE_OF_TONE_BLOCKS && ja && !jdAnswered) {
        // The caller moves its timing with Su, so the equaliser starts again on the TRN1u that follows.
        jdAnswered = true;
        correlator = {std::span{trn}.first(MATCHED_SYMBOLS), 1};
        Enter(Stage::HUNTING);
    } else if (blocks == 2 && stage == Stage::DATA && !exchanging && rmFrames == 0) {
        renegotiates = true;
        Enter(Stage::RU);
    } else if (blocks == 0 && stage == Stage::RU) {
        Enter(Stage::TRN2U);
    }
}

void PcmUpstream::AddExample(const double* samples, const double* earlierSymbols, double symbol)
{
    std::array<double, FORWARD_TAPS + FEEDBACK_TAPS> both;
    std::copy_n(earlierSymbols, FEEDBACK_TAPS, std::copy_n(samples, FORWARD_TAPS, both.begin()));
    examples.Add(both.data(), symbol);
}

void PcmUpstream::Solve()
{
    forward = examples.Solve();
    feedback.assign(forward.begin() + FORWARD_TAPS, forward.end());
    forward.resize(FORWARD_TAPS);
}

void PcmUpstream::Acquire()
{
    if (stage == Stage::HUNTING && correlator.Passed(input)) {
        // Counted so that the equaliser decides symbol k of TRN1u when the count is k.
        jpAnswered = jdAnswered;
        Enter(Stage::FIRST_TRAINING);
        count = MATCHED_SYMBOLS - 1 + correlator.LAG - PRECURSOR;
    }
    if (stage != Stage::FIRST_TRAINING || count < int64_t{KNOWN_SYMBOLS} - 1)
        return;
    examples = LeastSquares<double>(FORWARD_TAPS + FEEDBACK_TAPS);
    for (size_t k = FEEDBACK_TAPS; k < KNOWN_SYMBOLS; ++k) {
        AddExample(input.Last(FORWARD_TAPS + KNOWN_SYMBOLS - 1 - k), &trn[k - FEEDBACK_TAPS], trn[k]);
        decided.Push(trn[k]);
    }
    Solve();
    Enter(ja ? Stage::CPT : Stage::JA);
}

void PcmUpstream::Adapt(double error, double step)
{
    const double* samples = input.Last(FORWARD_TAPS);
    const double change = step * error / std::transform_reduce(samples, samples + FORWARD_TAPS, samples, 1e6);
    for (size_t k = 0; k < FORWARD_TAPS; ++k)
        forward[k] += change * samples[k];
}

void PcmUpstream::TakeTraining()
{
    const int bits = stage == Stage::TRN2U ? trainingBits : 1;
    const int magnitudes = 1 << (bits - 1);
    const double unit = std::sqrt(3.0 / (4 * magnitudes * magnitudes - 1));

    const double value = Dot(forward, input.Last(FORWARD_TAPS)) + Dot(feedback, decided.Last(FEEDBACK_TAPS));
    const int magnitude = std::min(int(std::abs(value) / unit / 2), magnitudes - 1);
    const double symbol = std::copysign((2 * magnitude + 1) * unit, value);
    if (stage != Stage::TRN2U || count > SETTLING_SYMBOLS)
        Adapt(symbol - value, TRAINING_STEP);
    errorPower += (std::norm(symbol - value) - errorPower) / 1024;
    if (stage == Stage::TRN2U && count > DESIGNED_FROM && count <= DESIGNED_AT)
        AddExample(input.Last(FORWARD_TAPS), decided.Last(FEEDBACK_TAPS), symbol);
    if (stage == Stage::TRN2U && count == DESIGNED_AT)
        Solve();
    decided.Push(symbol);

    const bool sign = value < 0;
    const int label = magnitude | (sign != std::exchange(lastSign, sign)) << (bits - 1);
    for (int i = 0; i < bits; ++i)
        TakeBit(descrambler.Descramble(label >> i & 1), UPSTREAM_FRAME * bits);
}

void PcmUpstream::TakeBit(bool bit, int unit)
{
    if (bit)
        untilE = 0;
    else if (untilE > 0 && --untilE == 0)
        return TakeE();

    if (!hunter.Take(bit, stage == Stage::JA ? V92JaLength : V92CpLength))
        return;
    const int length = 17 * (Count(hunter.words) + 2);
    untilE = unit - length % unit + unit;
    TakeFrame();
}

void PcmUpstream::TakeFrame()
{
    if (stage == Stage::JA) {
        ja = ParseJa(hunter.words);
        Enter(Stage::SU);
    } else if (hunter.words.size() > 1) {
        TakeCp(ParseCp(hunter.words, true));
        dilEnded = true;
    } else {
        exchange.suv = true;
        exchange.acknowledged |= (hunter.words[0] & ACKNOWLEDGE) != 0;
    }
}

void PcmUpstream::TakeE()
{
    if (stage == Stage::CPT)
        return Enter(Stage::TRN2U);
    exchange.ended = true;
    if (silentRound)
        return;
    framesToSkip = B1U_FRAMES;
    data.clear();
    if (std::exchange(exchanging, false))
        return;
    decoder.emplace(Moduli(modulus), FrameBits(rateField));
    Enter(Stage::DATA);
    count = -extendE2u;
}

void PcmUpstream::TakeData()
{
    if (count <= 0)
        return;
    // The caller scales its values by `gain` to the level of its training symbols.
    const double spacing = std::ldexp(double(gain) * LEVEL_SPACING, -18);
    const double index = Dot(forward, input.Last(FORWARD_TAPS)) / spacing - 0.5;
    if (count > int64_t{FORWARD_TAPS} && periodic.Quiet())
        Adapt((std::round(index) - index) * spacing, DATA_STEP);
    if (const auto frame = decoder->Take(index))
        TakeDataFrame(*frame);
}

void PcmUpstream::TakeDataFrame(const PcmDecoder::Frame& frame)
{
    const PcmDecoder::Frame moduli = Moduli(modulus);
    bool rm = true;
    for (int position = 0; position < UPSTREAM_FRAME; ++position)
        rm = rm && frame[position] == (position % 4 < 2 ? moduli[position] - 1 : 0);
    rmFrames = rm ? rmFrames + 1 : 0;
    if (rmFrames == SURE_OF_RM)
        fastExchange = exchanging = true;

    const bool skipped = framesToSkip > 0;
    framesToSkip -= skipped;
    for (const bool scrambled : decoder->BitsOf(frame)) {
        const bool bit = descrambler.Descramble(scrambled);
        if (exchanging)
            TakeBit(bit, FrameBits(rateField));
        else if (!skipped && !rm)
            data.push_back(bit);
    }

    std::vector<uint8_t> bytes(data.size() / 8);
    for (size_t i = 0; i < 8 * bytes.size(); ++i, data.pop_front())
        bytes[i / 8] |= data.front() << i % 8;
    if (!bytes.empty())
        sink(bytes);
}

void PcmUpstream::ChooseModuli(int maxBps)
{
    constexpr int HIGHEST_RATE_FIELD = 19;
    rateField = 0;
    for (int field = 1; field <= HIGHEST_RATE_FIELD && int(PcmRateBps(field - 1)) <= maxBps; ++field) {
        const bool safe = 1 / PrecodedRms(ModulusFor(FrameBits(field))) >= SAFE_SPACING * std::sqrt(errorPower);
        if (ja->pcmUpstreamRates >> (field - 1) & 1 && (safe || rateField == 0))
            rateField = field;
    }
    modulus = ModulusFor(FrameBits(rateField));
    gain = int(std::lround(std::ldexp(1, 18) / (LEVEL_SPACING * PrecodedRms(modulus))));
}

Words PcmUpstream::Parameters(int maxBps)
{
    // A fast exchange keeps the upstream as it is.
    if (stage == Stage::DATA)
        return {uint16_t(rateField << CPD_RATE_SHIFT), uint16_t(gain)};

    ChooseModuli(maxBps);
    Words cpd{uint16_t(CPD_ALL_PARTS | rateField << CPD_RATE_SHIFT | (extendE2u ? CPD_EXTEND_E : 0)), uint16_t(gain)};
    const PcmDecoder::Frame moduli = Moduli(modulus);
    for (int position = 0; position < UPSTREAM_FRAME; position += 2)
        cpd.push_back(uint16_t(moduli[position] | moduli[position + 1] << 8));

    cpd.insert(cpd.end(), {0, FEEDBACK_TAPS, 0, 0});
    for (auto tap = feedback.rbegin(); tap != feedback.rend(); ++tap)
        cpd.push_back(uint16_t(std::clamp<long>(std::lround(std::ldexp(*tap, 14)), INT16_MIN, INT16_MAX)));

    // Every position uses the first constellation, and there is no other.
    cpd.insert(cpd.end(), {0, 0, LEVELS, 0, 0});
    for (int level = 0; level < LEVELS; ++level)
        cpd.push_back(uint16_t(LEVEL_SPACING * level + LEVEL_SPACING / 2));
    return cpd;
}

RateMask PcmUpstream::Rate() const
{
    return RATE_PCM | Bit(rateField - 1);
}

} // namespace sim
