#include "sim/server/pcm_decoder.h"

#include "pumps/v34/datapump/trellis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace sim {
namespace {

constexpr int SUBSETS = 8;
constexpr size_t STEPS_PER_FRAME = UPSTREAM_FRAME / 4;
constexpr size_t DECISION_STEPS = 6 * STEPS_PER_FRAME;

struct Candidate {
    double cost = INFINITY;
    int first, second;
};

/// The nearest pair of indices in each of V.34's two-dimensional subsets.
std::array<Candidate, SUBSETS> Candidates(double x, double y)
{
    std::array<Candidate, SUBSETS> best;
    const int left = int(std::floor(x)) - 1;
    const int bottom = int(std::floor(y)) - 1;
    for (int i = left; i < left + 4; ++i)
        for (int j = bottom; j < bottom + 4; ++j) {
            Candidate& held = best[V34Subset2D(Wrap16(2 * LATTICE_UNIT * i, 2 * LATTICE_UNIT * j))];
            if (const double cost = (x - i) * (x - i) + (y - j) * (y - j); cost < held.cost)
                held = {cost, i, j};
        }
    return best;
}

} // namespace

std::optional<PcmDecoder::Frame> PcmDecoder::Take(double index)
{
    pending.push_back(index);
    if (pending.size() < 4)
        return {};
    Advance();
    pending.clear();
    return steps.size() == DECISION_STEPS ? std::optional{Release()} : std::nullopt;
}

void PcmDecoder::Advance()
{
    const auto first = Candidates(pending[0], pending[1]);
    const auto second = Candidates(pending[2], pending[3]);
    std::array<double, STATES> next;
    next.fill(INFINITY);
    auto& step = steps.emplace_back();
    for (int state = 0; state < STATES; ++state)
        for (int a = 0; a < SUBSETS; ++a)
            for (int b = (a ^ state) & 1; b < SUBSETS; b += 2) {
                const int to = V34NextTrellisState(STATES, state, V34Subset4D(a, b));
                if (const double cost = costs[state] + first[a].cost + second[b].cost; cost < next[to]) {
                    next[to] = cost;
                    step[to] = {state, {first[a].first, first[a].second, second[b].first, second[b].second}};
                }
            }
    const double least = std::ranges::min(next);
    std::ranges::transform(next, costs.begin(), [=](double cost) { return cost - least; });
}

PcmDecoder::Frame PcmDecoder::Release()
{
    Frame digits;
    int state = int(std::ranges::min_element(costs) - costs.begin());
    for (size_t age = steps.size(); age-- > 0; state = steps[age][state].from)
        for (size_t k = 0; age < STEPS_PER_FRAME && k < 4; ++k) {
            const int modulus = moduli[4 * age + k];
            const int index = steps[age][state].indices[k] >> (k == 3);
            digits[4 * age + k] = (index % modulus + modulus) % modulus;
        }
    steps.erase(steps.begin(), steps.begin() + STEPS_PER_FRAME);
    return digits;
}

namespace {

/// An unsigned number of 128 bits in 32-bit limbs, the least significant first, for a 32-bit build as well.
struct Wide {
    std::array<uint32_t, 4> limbs{};

    static Wide Of(uint32_t value) { return {{value, 0, 0, 0}}; }

    /// This times `factor`, plus `addend`.
    Wide TimesPlus(uint32_t factor, const Wide& addend) const
    {
        Wide result;
        uint64_t carry = 0;
        for (size_t i = 0; i < limbs.size(); ++i) {
            carry += uint64_t{limbs[i]} * factor + addend.limbs[i];
            result.limbs[i] = uint32_t(carry);
            carry >>= 32;
        }
        return result;
    }

    Wide Minus(const Wide& other) const
    {
        Wide result;
        int64_t borrow = 0;
        for (size_t i = 0; i < limbs.size(); ++i) {
            const int64_t difference = int64_t{limbs[i]} - other.limbs[i] - borrow;
            result.limbs[i] = uint32_t(difference);
            borrow = difference < 0;
        }
        return result;
    }

    Wide Half() const
    {
        Wide result;
        for (size_t i = 0; i < limbs.size(); ++i)
            result.limbs[i] = limbs[i] >> 1 | (i + 1 < limbs.size() ? limbs[i + 1] << 31 : 0);
        return result;
    }

    bool Above(const Wide& other) const
    {
        return std::lexicographical_compare(other.limbs.rbegin(), other.limbs.rend(), limbs.rbegin(), limbs.rend());
    }

    bool Bit(int i) const { return limbs[i / 32] >> (i % 32) & 1; }
};

} // namespace

std::vector<bool> PcmDecoder::BitsOf(const Frame& digits)
{
    Wide number, product = Wide::Of(1);
    for (int position = 0; position < UPSTREAM_FRAME; product = product.TimesPlus(uint32_t(moduli[position++]), {}))
        number = product.TimesPlus(uint32_t(digits[position]), number);
    const Wide last = product.Minus(Wide::Of(1));
    if (std::exchange(inverted, number.Above(last.Half())))
        number = last.Minus(number);

    std::vector<bool> bits(frameBits);
    for (int i = 0; i < frameBits; ++i)
        bits[i] = number.Bit(i);
    return bits;
}

} // namespace sim
