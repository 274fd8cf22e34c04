// A series model for planner tests whose sizes are whole nats, exact in
// double, so that cuts can be checked against linear scans and by hand.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"
#include "series/series.h"

namespace kvp::test {

// Sizes in whole nats, exact in double: the block [a, b) has the size
// S(b) - S(a) with S(n) = per_term n + growth n^2, and the precision still
// needed at k is max(0, need0 - fall k) nats. For the node figures,
// precision_words(k) = 1 + (terms - k) / tail_div and words_for_range(a, b) =
// b - a.
class ModelSeries final : public Series {
public:
    uint64_t per_term, growth, need0, fall;
    uint64_t tail_div = 4;
    mutable uint64_t calls = 0;

    ModelSeries(uint64_t terms_in, uint64_t per_term_in, uint64_t growth_in, uint64_t need0_in, uint64_t fall_in)
        : per_term(per_term_in), growth(growth_in), need0(need0_in), fall(fall_in) {
        terms = terms_in;
        series_param = 2;
    }

    uint64_t S(uint64_t n) const { return per_term * n + growth * n * n; }
    uint64_t size(uint64_t a, uint64_t b) const { return S(b) - S(a); }
    uint64_t need(uint64_t k) const { return fall * k >= need0 ? 0 : need0 - fall * k; }

    DoubleDouble precision_nats(uint64_t k) const override { return ++calls, DoubleDouble{0.0, double(need(k))}; }
    int64_t precision_words(uint64_t k) const override { return int64_t(1 + (terms - k) / tail_div); }
    DoubleDouble log_range_size(uint64_t a, uint64_t b) const override {
        return ++calls, DoubleDouble{0.0, double(size(a, b))};
    }
    int64_t words_for_range(uint64_t a, uint64_t b) const override { return int64_t(b - a); }
    int64_t digits_for_range(uint64_t, uint64_t) const override { return 0; }
    uint64_t cost_midpoint(uint64_t, uint64_t b) const override { return b; }
};

inline DoubleDouble dd_of(uint64_t n) { return DoubleDouble{0.0, double(n)}; }

}  // namespace kvp::test
