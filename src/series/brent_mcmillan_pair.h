// The Brent-McMillan pair A/B with n = 2^k: the size functions behind its
// model (Series_BrentMcMillanAB, series.h) with its term count, the words of
// its values over a range and whether they fit 64 bits. The pair's plan records (series_plans.h) are
// sized here too.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"

namespace kvp {

inline constexpr double kBrentMcMillanLn2 = 0.6931471805599453;
// Indices below it are exact in double.
inline constexpr uint64_t kBrentMcMillanExactEnd = uint64_t(1) << 52;

// ln((n^x / x!)^2), the magnitude of term x of B; it rises up to x = n.
DoubleDouble brent_mcmillan_log_term(int32_t k, const DoubleDouble& x);

// lf(x) = ln(x!), and the cumulative sizes of the R and S values over the
// first x terms.
struct BrentMcMillanLogSizes {
    double lf;
    double r_size;
    double s_size;
};
struct BrentMcMillanLogSizesDD {
    DoubleDouble lf;
    DoubleDouble r_size;
    DoubleDouble s_size;
};
BrentMcMillanLogSizes brent_mcmillan_log_sizes(int32_t k, double x);
BrentMcMillanLogSizesDD brent_mcmillan_log_sizes(int32_t k, const DoubleDouble& x);

// Words of P, Q, R and S over [start, end), start < end.
struct BrentMcMillanRangeWords {
    uint64_t p, q, r, s;
};
BrentMcMillanRangeWords brent_mcmillan_range_words(int32_t k, uint64_t start, uint64_t end);

// Whether the pair's term count for `length` words and the words of its
// S value stay below 2^62 (and 2n within 64 bits).
bool brent_mcmillan_fits(int32_t k, uint64_t length);

}  // namespace kvp
