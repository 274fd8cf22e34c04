// The fixed series of Pi, Zeta(3), Catalan's constant, the lemniscate constant
// (ArcSinlemn) and the logarithms (ArcCoth): each hands its size model the
// numbers of its series and evaluates short ranges with its own leaf; the
// ArcCoth and ArcSinlemn series check their arguments. Built for a target
// length in 64-bit words; read-only afterwards.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"
#include "series/planning/series_estimator.h"

namespace kvp {

enum class HyperLeaf : uint8_t;
struct FixedSeriesNumbers;

// A hypergeometric series whose short ranges run through the shared range
// recursion on its one-term leaf; param1 and param2 go to the leaf.
class HypergeometricSeries : public SeriesEstimator {
public:
    using SeriesEstimator::BSR_E;
    void BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R, BasicInt<uint64_t>& T1,
               BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const override;

    HyperLeaf leaf;
    uint64_t param1;
    uint64_t param2;

protected:
    HypergeometricSeries(const DoubleDouble& N1, const DoubleDouble& A, const DoubleDouble& B, uint64_t length,
                         int32_t small_range, int64_t series_param, bool alternating, HyperLeaf leaf, uint64_t param1,
                         uint64_t param2);
    HypergeometricSeries(const FixedSeriesNumbers& numbers, uint64_t length);
};

class Series_PiChudnovsky : public HypergeometricSeries {
public:
    explicit Series_PiChudnovsky(uint64_t length);
};

class Series_PiRamanujan : public HypergeometricSeries {
public:
    explicit Series_PiRamanujan(uint64_t length);
};

class Series_Zeta3AZ1 : public HypergeometricSeries {
public:
    explicit Series_Zeta3AZ1(uint64_t length);
};

class Series_Zeta3Wedeniwski : public HypergeometricSeries {
public:
    explicit Series_Zeta3Wedeniwski(uint64_t length);
};

class Series_CatalanPilehroodShort : public HypergeometricSeries {
public:
    explicit Series_CatalanPilehroodShort(uint64_t length);
};

class Series_CatalanPilehroodLong : public HypergeometricSeries {
public:
    explicit Series_CatalanPilehroodLong(uint64_t length);
};

class Series_CatalanGuillera2008 : public HypergeometricSeries {
public:
    explicit Series_CatalanGuillera2008(uint64_t length);
};

class Series_CatalanGuillera2019 : public HypergeometricSeries {
public:
    explicit Series_CatalanGuillera2019(uint64_t length);
};

class Series_CatalanLupas : public HypergeometricSeries {
public:
    explicit Series_CatalanLupas(uint64_t length);
};

// Catalan's constant by Huvent's series: separate fractions per term, one
// term per short range.
class Series_CatalanHuvent : public SeriesEstimatorNoSign {
public:
    explicit Series_CatalanHuvent(uint64_t length);

    using SeriesEstimatorNoSign::BSR_E;
    void BSR_E(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& T,
               uint64_t a, uint64_t b) const override;
};

// x^2 and its logarithm; x must be at least 2 with x^2 below 2^64.
struct Series_ArcCoth_Base {
    explicit Series_ArcCoth_Base(uint64_t x);

    uint64_t x_squared;
    DoubleDouble ln_x_squared;
};

// ArcCoth(x) = sum of 1 / ((2k + 1) x^(2k + 1)).
class Series_ArcCoth : public Series_ArcCoth_Base, public SeriesEstimator {
public:
    Series_ArcCoth(uint64_t x, uint64_t length);

    using SeriesEstimator::BSR_E;
    void BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R, BasicInt<uint64_t>& T1,
               BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const override;

    uint64_t x;
};

// The parameters of the lemniscate arc-sine series of x/y, checked: x^4 and
// y^4 fit a word and x/y is at most 3/4.
struct ArcSinlemn_Series_BigFloatR {
    ArcSinlemn_Series_BigFloatR(uint64_t x, uint64_t y);

    uint64_t x;
    uint64_t y;
    uint64_t x4;
    uint64_t y4;
    DoubleDouble ln_x4;
    DoubleDouble ln_y4;
    // ln(y^4) - ln(x^4): the nats each term gains.
    DoubleDouble nats_per_term;
};

// The leaf reads x^4 and y^4.
class Series_ArcSinlemn : public ArcSinlemn_Series_BigFloatR, public HypergeometricSeries {
public:
    Series_ArcSinlemn(uint64_t x, uint64_t y, uint64_t length);

    // The model's double; the parameters' value is
    // ArcSinlemn_Series_BigFloatR::nats_per_term.
    using HypergeometricSeries::nats_per_term;
};

}  // namespace kvp
