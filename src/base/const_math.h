// Real arithmetic for table generators. It runs only in the compiler: the driver itself has no floating point.
#pragma once

#include "base/types.h"

namespace const_math {

constexpr double PI = 3.14159265358979323846;
constexpr double LN2 = 0.69314718055994530942;
constexpr double LN10 = 2.30258509299404568402;

consteval double Abs(double x)
{
    return x < 0 ? -x : x;
}

/// To the nearest integer, halves away from zero.
consteval int64_t Round(double x)
{
    return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5);
}

consteval int64_t Floor(double x)
{
    const auto whole = static_cast<int64_t>(x);
    return whole - (x < static_cast<double>(whole));
}

consteval double Sin(double x)
{
    x -= 2 * PI * static_cast<double>(Round(x / (2 * PI)));
    double term = x;
    double sum = x;
    for (int n = 2; n < 32; n += 2) {
        term *= -x * x / (n * (n + 1));
        sum += term;
    }
    return sum;
}

consteval double Cos(double x)
{
    return Sin(x + PI / 2);
}

/// sin(pi x) / (pi x).
consteval double Sinc(double x)
{
    return Abs(x) < 1e-12 ? 1 : Sin(PI * x) / (PI * x);
}

consteval double Exp(double x)
{
    const int64_t octaves = Round(x / LN2);
    x -= static_cast<double>(octaves) * LN2;
    double term = 1;
    double sum = 1;
    for (int n = 1; n < 18; ++n) {
        term *= x / n;
        sum += term;
    }
    for (int64_t i = 0; i < octaves; ++i)
        sum *= 2;
    for (int64_t i = 0; i > octaves; --i)
        sum /= 2;
    return sum;
}

/// The natural logarithm of x > 0.
consteval double Log(double x)
{
    int octaves = 0;
    for (; x > 1.5; x /= 2)
        ++octaves;
    for (; x < 0.75; x *= 2)
        --octaves;
    const double ratio = (x - 1) / (x + 1);
    double term = ratio;
    double sum = 0;
    for (int n = 1; n < 28; n += 2) {
        sum += term / n;
        term *= ratio * ratio;
    }
    return 2 * sum + octaves * LN2;
}

consteval double Pow(double base, double exponent)
{
    return Exp(exponent * Log(base));
}

consteval double Sqrt(double x)
{
    if (x <= 0)
        return 0;
    const double root = Pow(x, 0.5);
    return (root + x / root) / 2;
}

consteval double Atan(double x)
{
    // Three halvings of the angle bring any argument into the series' fast range.
    for (int i = 0; i < 3; ++i)
        x /= 1 + Sqrt(1 + x * x);
    double term = x;
    double sum = 0;
    for (int n = 1; n < 28; n += 2) {
        sum += term / n;
        term *= -x * x;
    }
    return 8 * sum;
}

} // namespace const_math
