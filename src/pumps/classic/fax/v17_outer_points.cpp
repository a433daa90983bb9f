#include "pumps/classic/fax/v17_outer_points.h"

#include "pumps/classic/geometry.h"

namespace {

/// The outermost points lie on the diagonals, or in pairs on both sides of the axes. Tangents are in 64ths.
struct OuterRing {
    int magnitude; ///< of such a point, or of the middle of a pair
    uint32_t energy;
    int tolerance;
    int leastPairTangent, greatestPairTangent;

    bool OnDiagonals() const { return greatestPairTangent == 0; }
};

/// From V32Mode::BPS_7200 on.
constexpr OuterRing RINGS[] = {{0x43E2, 0x900000, 11},
                               {0x4000, 0xF00000, 10, 0x17, 0x2E},
                               {0x4F32, 0x1219999, 5},
                               {0x4800, 0x118CCCC, 5, 0x18, 0x24}};

constexpr int SMALLEST_CLUSTER = 3;
constexpr int MOST_CLUSTERS = 4;
constexpr int MOST_COMPARISONS = 48;
constexpr Complex16 EIGHTH_TURN{11585, 11585};

const OuterRing& RingOf(V32Mode rate)
{
    return RINGS[Raw(rate) - Raw(V32Mode::BPS_7200)];
}

uint32_t Energy(Complex16 point)
{
    return Norm(Quartered(point));
}

/// Takes the first point, and all that agree with it, out of `rest`. Returns how many, and gives their mean.
int TakeCluster(Points& rest, int tolerance, Complex16& mean)
{
    mean = rest.front();
    Complex32 sum{mean.re, mean.im};
    int members = 1;
    size_t left = 0;
    for (const Complex16 point : rest.subspan(1)) {
        if (const Folded folded = Fold(point, mean); folded.Within(tolerance)) {
            sum = {sum.re + folded.point.re, sum.im + folded.point.im};
            ++members;
            mean = Wrap16(sum.re / members, sum.im / members);
        } else {
            rest[left++] = point;
        }
    }
    rest = rest.first(left);
    return members;
}

/// Returns the front of `room`, filled with the clusters' means.
Points FindClusters(Points rest, int tolerance, Points room)
{
    size_t found = 0;
    for (int comparisons = 0; !rest.empty() && found < room.size() && comparisons < MOST_COMPARISONS;) {
        comparisons += Count(rest) - 1;
        if (TakeCluster(rest, tolerance, room[found]) >= SMALLEST_CLUSTER)
            ++found;
    }
    return room.first(found);
}

/// Zero if no two of the means are a pair.
Complex16 MiddleOfPair(ConstPoints means, const OuterRing& ring)
{
    for (size_t first = 0; first < means.size(); ++first) {
        for (const Complex16 other : means.subspan(first + 1)) {
            const Folded second = Fold(other, means[first]);
            if (second.Within(ring.greatestPairTangent) && !second.Within(ring.leastPairTangent))
                return Wrap16((means[first].re + second.point.re) / 2, (means[first].im + second.point.im) / 2);
        }
    }
    return {};
}

} // namespace

void V17OuterPoints::Collect(ConstPoints group)
{
    for (Complex16 point : group)
        for (Complex16& kept : Points{points}.first(count))
            if (Energy(point) > Energy(kept))
                std::swap(point, kept);
}

int V17OuterPoints::GainCorrection(V32Mode rate) const
{
    uint32_t mean = 0;
    for (const Complex16 point : ConstPoints{points}.first(count))
        mean += Energy(point) / count;
    return CoarseGain(mean, RingOf(rate).energy);
}

int V17OuterPoints::Lock(V32Mode rate, Complex16& phasor) const
{
    const OuterRing& ring = RingOf(rate);
    auto rest = points;
    std::array<Complex16, MOST_CLUSTERS> room;
    const ConstPoints means = FindClusters(Points{rest}.first(count), ring.tolerance, room);
    if (means.empty())
        return NO_ESTIMATE;
    const Complex16 onAxis = ring.OnDiagonals() ? ProductQ14(means.front(), EIGHTH_TURN) : MiddleOfPair(means, ring);
    return LockOnto(onAxis, ring.magnitude, phasor);
}
