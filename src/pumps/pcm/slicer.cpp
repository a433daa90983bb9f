// The decision-feedback slicer and the sequence search.
#include "pumps/pcm/slicer.h"

#include "signal/dsp/vector.h"

namespace {

constexpr int BUCKET_WIDTH = 64;
/// Buckets are centred on multiples of their width.
constexpr int BUCKET_ORIGIN = (PcmDecisionTable::BUCKETS + 1) * BUCKET_WIDTH / 2;
/// Inside the table's range, and small enough for the square of an error to fit 32 bits.
constexpr int32_t MAX_IMPLIED = 32000;
constexpr uint32_t MAX_COST = 0x7FFF0000;

/// Of a 16-bit value: no sum is then negative, and the division is a shift.
int Bucket(int32_t value)
{
    static_assert(BUCKET_ORIGIN + INT16_MIN >= 0);
    return std::min<int>(static_cast<uint32_t>(value + BUCKET_ORIGIN) / BUCKET_WIDTH, PcmDecisionTable::BUCKETS - 1);
}

/// The square of a distance between two 16-bit values, which saturates so as to fit 32 bits.
uint32_t Squared(int32_t distance)
{
    const auto bounded = static_cast<uint32_t>(std::min<int32_t>(distance, INT16_MAX));
    return bounded * bounded;
}

/// What a path makes of the next equalised value, the level nearest to that, and the neighbour of that level that was
/// weighed against it, both with their squared errors.
struct Choice {
    int32_t implied; ///< with the predicted error taken off
    int32_t predicted;
    int nearest;
    int other;
    uint32_t least;      ///< the squared error of `nearest`
    uint32_t otherError; ///< and of `other`
};

[[gnu::always_inline]] inline Choice Choose(const PcmDecisionTable& table, PcmFeedbackPair feedback,
                                            const PcmPath& path, int32_t equalised)
{
    const int32_t predicted = RoundShift(feedback[0] * path.errors[0] + feedback[1] * path.errors[1], 14);
    const int32_t implied =
        std::clamp(equalised + predicted + 2 * path.levels[0] - path.levels[1], -MAX_IMPLIED, MAX_IMPLIED);
    const int first = table.nearby[Bucket(implied)];
    // Whichever neighbour lies on the side of the value, without a branch that the noise decides.
    const int up = (table.levels[first] < implied) | (first == 0);
    const int second = first - 1 + 2 * up;
    const int32_t firstDistance = Abs(table.levels[first] - implied);
    const int32_t secondDistance = Abs(table.levels[second] - implied);
    const bool secondNearer = secondDistance < firstDistance;
    return {implied,
            predicted,
            secondNearer ? second : first,
            secondNearer ? first : second,
            Squared(secondNearer ? secondDistance : firstDistance),
            Squared(secondNearer ? firstDistance : secondDistance)};
}

uint32_t SquaredError(const PcmDecisionTable& table, const Choice& choice, int index)
{
    return Squared(Abs(table.levels[index] - choice.implied));
}

PcmPath Extended(const PcmPath& path, const Choice& choice, int16_t level, uint32_t cost)
{
    return {cost, {level, path.levels[0]}, {Saturate16(level - choice.implied + choice.predicted), path.errors[0]}};
}

void Output(const PcmBlock& block, int k, const PcmPath& path)
{
    block.target[k] = block.equalised[k] + path.errors[0];
    block.decisions[k] = path.levels[0];
    block.result[k] = Wrap16(path.levels[0] + path.errors[0]);
}

/// The survivors of one step, cheapest first.
struct Ranking {
    /// Only the first `count` paths are ever read, so the others are left as they come: clearing them every step
    /// costs more than the search itself.
    explicit Ranking(PcmStream::Step& step) : branches(step) {}

    std::array<PcmPath, MAX_SURVIVORS> paths;
    PcmStream::Step& branches;
    int count = 0;

    void Insert(const PcmPath& path, PcmStream::Branch branch)
    {
        // Two paths that end in the same levels have the same future, so only the cheaper is worth a place.
        int at = 0;
        while (at < count && paths[at].levels != path.levels)
            ++at;
        at = std::min(at, MAX_SURVIVORS - 1);
        if (at == count)
            ++count;
        else if (path.cost >= paths[at].cost)
            return;
        for (; at > 0 && path.cost < paths[at - 1].cost; --at) {
            paths[at] = paths[at - 1];
            branches[at] = branches[at - 1];
        }
        paths[at] = path;
        branches[at] = branch;
    }
};

/// Mostly a single survivor has both neighbours of its nearest level beyond the beam, and only moves on: then it does,
/// and its cost is set. False, with nothing changed, where SearchStep must rank the candidates.
[[gnu::always_inline]] inline bool MoveOn(PcmFeedbackPair feedback, uint32_t beam, PcmStream& stream,
                                          const PcmDecisionTable& table, int32_t equalised, PcmStream::Step& step,
                                          uint32_t& cost)
{
    if (stream.pathCount != 1)
        return false;
    PcmPath& path = stream.paths[0];
    const Choice choice = Choose(table, feedback, path, equalised);
    const uint32_t least = choice.least;
    // One neighbour of the nearest level was weighed against it, so its error is known; the other lies beyond the
    // nearest, and may be off the table.
    const int beyondNearest = 2 * choice.nearest - choice.other;
    if (choice.otherError <= least + beam)
        return false;
    if (beyondNearest >= 0 && beyondNearest < table.count && SquaredError(table, choice, beyondNearest) <= least + beam)
        return false;
    step[0] = {0, table.points[choice.nearest]};
    path = Extended(path, choice, table.levels[choice.nearest], least);
    cost = least;
    return true;
}

/// Extends the survivors by one symbol, and returns what the best of them pays for it.
///
/// Where the levels are evenly spaced, a path that has slipped by one fits as well as the true one until it runs off
/// the grid. The true one must outlast it, so a path is dropped only by its cost, never by its place in the list.
[[gnu::noinline]] uint32_t SearchStep(const PcmSlicer& slicer, PcmStream& stream, const PcmDecisionTable& table,
                                      int32_t equalised, PcmStream::Step& step)
{
    Ranking next(step);
    uint32_t threshold = MAX_COST;
    const uint32_t base = stream.paths[0].cost;
    for (int parent = 0; parent < stream.pathCount && stream.paths[parent].cost - base <= threshold; ++parent) {
        const PcmPath& path = stream.paths[parent];
        const Choice choice = Choose(table, slicer.feedback, path, equalised);
        // Inlined, as most calls only find the level beyond reach.
        const auto extend = [&](int index) __attribute__((always_inline))
        {
            const uint32_t cost = path.cost - base + SquaredError(table, choice, index);
            if (cost > threshold)
                return false;
            next.Insert(Extended(path, choice, table.levels[index], cost),
                        {static_cast<uint8_t>(parent), table.points[index]});
            threshold = std::min(threshold, cost + slicer.beam);
            return true;
        };
        // More than two levels can be in reach: a robbed bit gives each point close neighbours.
        if (!extend(choice.nearest))
            continue;
        for (int index = choice.nearest + 1; index < table.count && extend(index);)
            ++index;
        for (int index = choice.nearest - 1; index >= 0 && extend(index);)
            --index;
    }
    std::copy_n(next.paths.begin(), next.count, stream.paths.begin());
    stream.pathCount = next.count;
    return next.paths[0].cost;
}

int32_t Saturated(int64_t sum)
{
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

} // namespace

void PcmBuildDecisionTable(PcmDecisionTable& table)
{
    for (int index = 0; index < table.count; ++index) {
        const int magnitude = index - table.count / 2;
        table.points[index] = static_cast<PcmPoint>(magnitude >= 0 ? magnitude : POINT_NEGATIVE | ~magnitude);
    }
    // An entry never names an outermost level, so that both its neighbours exist.
    int bucket = 0;
    for (int i = 1; i < table.count - 1; ++i) {
        const int32_t middle = (table.levels[i + 1] + table.levels[i]) >> 1;
        const int32_t centre = (middle + BUCKET_WIDTH / 2) & -BUCKET_WIDTH;
        const int end = Bucket(middle) + (table.levels[i + 1] - centre >= centre - table.levels[i]);
        for (; bucket < end; ++bucket)
            table.nearby[bucket] = static_cast<uint8_t>(i);
    }
    DspFill(std::span{table.nearby}.subspan(bucket), table.count - 2);
}

void PcmStartSlicer(PcmSlicer& slicer, int window, int spacing, PcmFeedbackPair feedback, ConstSamples recentSymbols)
{
    slicer.window = std::min(window, MAX_SEARCH_WINDOW) / PCM_INTERVALS * PCM_INTERVALS;
    slicer.feedback = feedback;
    // Noise that puts the true path this far behind is some six times as strong as the spacing was chosen for.
    const int32_t bounded = std::min(spacing, Q14_ONE);
    slicer.beam = static_cast<uint32_t>(bounded * bounded * 3 / 4);
    Zero(slicer.streams);
    for (int parity = 0; parity < 2; ++parity) {
        slicer.streams[parity].paths[0].levels = {recentSymbols[2 + parity], recentSymbols[parity]};
        slicer.streams[parity].pathCount = 1;
    }
}

int32_t PcmSlice(PcmSlicer& slicer, const PcmBlock& block, std::span<PcmPoint> points)
{
    int64_t errorSum = 0;
    for (int k = 0; k < block.Size(); ++k) {
        const PcmDecisionTable& table = slicer.tables[slicer.tableOfSymbol[k % PCM_POSITIONS]];
        PcmPath& path = slicer.streams[k % 2].paths[0];
        const Choice choice = Choose(table, slicer.feedback, path, block.equalised[k]);
        errorSum += choice.least;
        path = Extended(path, choice, table.levels[choice.nearest], 0);
        points[k] = table.points[choice.nearest];
        Output(block, k, path);
    }
    return Saturated(errorSum);
}

int32_t PcmSearchSequence(PcmSlicer& slicer, const PcmBlock& block, std::span<PcmPoint> points)
{
    const int held = slicer.window / 2;
    const int fresh = block.Size() / 2;
    std::array<const PcmDecisionTable*, PCM_POSITIONS> tables;
    for (int position = 0; position < PCM_POSITIONS; ++position)
        tables[position] = &slicer.tables[slicer.tableOfSymbol[position]];
    // Copies, which the stores of the decided points, bytes that may alias anything, cannot make the loop read again.
    const PcmBlock out = block;
    const PcmFeedbackPair feedback = slicer.feedback;
    const uint32_t beam = slicer.beam;
    int64_t errorSum = 0;
    // A cycle has as many even symbols as odd ones, so each position keeps to one stream.
    for (int k = 0; k < out.Size(); k += PCM_POSITIONS) {
        for (int position = 0; position < PCM_POSITIONS && k + position < out.Size(); ++position) {
            const int symbol = k + position;
            PcmStream& stream = slicer.streams[position % 2];
            const PcmDecisionTable& table = *tables[position];
            PcmStream::Step& step = stream.steps[held + static_cast<unsigned>(symbol) / 2];
            uint32_t cost;
            bool single = MoveOn(feedback, beam, stream, table, out.equalised[symbol], step, cost);
            if (!single) {
                cost = SearchStep(slicer, stream, table, out.equalised[symbol], step);
                single = stream.pathCount == 1;
            }
            stream.converged[held + static_cast<unsigned>(symbol) / 2] = single;
            errorSum += cost;
            Output(out, symbol, stream.paths[0]);
        }
    }

    for (int parity = 0; parity < 2; ++parity) {
        PcmStream& stream = slicer.streams[parity];
        const auto steps = std::span{stream.steps}.first(held + fresh);
        const auto converged = std::span{stream.converged}.first(steps.size());
        // Back from the best survivor through the steps still held, then through those decided now. The survivors
        // of every step after one that kept a single survivor descend from it, so the way back can start at the
        // first such step that is held.
        const auto single = std::find(converged.begin() + fresh, converged.end(), true);
        int survivor = 0;
        for (int i = static_cast<int>(single - converged.begin()) - (single == converged.end()); i >= fresh; --i)
            survivor = steps[i][survivor].parent;
        for (int i = fresh - 1; i >= 0; --i) {
            points[2 * i + parity] = steps[i][survivor].point;
            survivor = steps[i][survivor].parent;
        }
        DspSlide(steps, fresh);
        DspSlide(converged, fresh);
    }
    return Saturated(errorSum);
}
