// The estimators that the server's receivers are built from.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <span>
#include <vector>

namespace sim {

using Complex = std::complex<double>;

inline double Conjugate(double x)
{
    return x;
}

inline Complex Conjugate(Complex z)
{
    return std::conj(z);
}

template <typename T>
T Dot(const std::vector<T>& taps, const T* input)
{
    return std::transform_reduce(taps.begin(), taps.end(), input, T{});
}

/// The last values of a signal, side by side and oldest first.
template <typename T>
class History {
public:
    explicit History(size_t count) : length(count), values(count) {}

    void Push(T value)
    {
        if (values.size() == 2 * length)
            values.erase(values.begin(), values.begin() + length);
        values.push_back(value);
    }

    /// The oldest of the last `count`.
    const T* Last(size_t count) const { return values.data() + values.size() - count; }

private:
    size_t length;
    std::vector<T> values;
};

/// Gathers examples, then finds the taps that turn their inputs into the wanted outputs with the least squared error.
template <typename T>
class LeastSquares {
public:
    explicit LeastSquares(size_t taps) : n(taps), products(n * n), targets(n) {}

    void Add(const T* input, T wanted)
    {
        for (size_t i = 0; i < n; ++i) {
            const T weight = Conjugate(input[i]);
            targets[i] += weight * wanted;
            for (size_t j = i; j < n; ++j)
                products[i * n + j] += weight * input[j];
        }
    }

    /// Uses the examples up.
    std::vector<T> Solve()
    {
        // A trace of white noise keeps the taps small at frequencies that the examples say nothing about.
        for (size_t i = 0; i < n; ++i)
            products[i * n + i] = products[i * n + i] * (1 + 1e-6) + 1e-12;
        for (size_t pivot = 0; pivot < n; ++pivot)
            for (size_t i = pivot + 1; i < n; ++i) {
                const T factor = Conjugate(products[pivot * n + i]) / std::real(products[pivot * n + pivot]);
                for (size_t j = i; j < n; ++j)
                    products[i * n + j] -= factor * products[pivot * n + j];
                targets[i] -= factor * targets[pivot];
            }
        std::vector<T> taps(n);
        for (size_t i = n; i-- > 0;) {
            for (size_t j = i + 1; j < n; ++j)
                targets[i] -= products[i * n + j] * taps[j];
            taps[i] = targets[i] / std::real(products[i * n + i]);
        }
        *this = LeastSquares(n);
        return taps;
    }

private:
    size_t n;
    std::vector<T> products; ///< the upper triangle
    std::vector<T> targets;
};

/// Waits for a known sequence, and tells when the best match has gone by.
template <typename T>
class Correlator {
public:
    /// How many calls after the best match Passed answers true.
    static constexpr int LAG = 8;

    /// The signal has `spacing` samples to each symbol of the sequence, which has a mean square of 1.
    Correlator(std::span<const T> sequence, int spacing) : known(sequence), stride(spacing) {}

    bool Passed(const History<T>& signal)
    {
        constexpr double CLEAR_MATCH = 0.2;
        const T* samples = signal.Last((known.size() - 1) * stride + 1);
        T sum{};
        double energy = 1;
        for (size_t k = 0; k < known.size(); ++k) {
            sum += samples[k * stride] * Conjugate(known[k]);
            energy += std::norm(samples[k * stride]);
        }
        if (const double match = std::norm(sum) / energy / double(known.size()); match > std::max(best, CLEAR_MATCH)) {
            best = match;
            sinceBest = 0;
        }
        return best > 0 && sinceBest++ == LAG;
    }

private:
    std::span<const T> known;
    int stride;
    double best = 0;
    int sinceBest = 0;
};

/// Counts the blocks in a row in which a tone has at least a given share of the power.
class ToneWatch {
public:
    ToneWatch(double hertz, double leastShare);
    int Blocks(std::span<const double> block);
    bool Quiet() const { return run == 0; }

private:
    Complex step;
    double share;
    int run = 0;
};

/// Takes out of the upstream what the line card's hybrid has let through of the downstream.
class HybridCanceller {
public:
    /// Takes a block as it comes in, before the block that goes out with it is made.
    void Cancel(std::span<double> heard);
    void Sent(double sample) { reference.Push(sample); }

    /// Only while the caller is silent.
    bool adapting = false;

private:
    static constexpr size_t TAPS = 96;
    /// The trunk's own delay, there and back.
    static constexpr size_t NEAREST = 96;

    History<double> reference{TAPS + NEAREST};
    std::vector<double> taps = std::vector<double>(TAPS);
    int adaptations = 0;
};

} // namespace sim
