// A series for plan tests whose precision falls linearly to its end and
// whose ranges are as many words as terms: node and part figures follow by
// hand.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"
#include "series/series.h"

namespace kvp::test {

// precision_words(x) = tail_base + (terms - x) / tail_div;
// words_for_range(a, b) = b - a + blk_add; series_param 2.
class TailSeries final : public Series {
public:
    uint64_t tail_base = 1;
    uint64_t tail_div = 4;
    uint64_t blk_add = 0;

    TailSeries() {
        terms = 1000;
        series_param = 2;
    }

    int64_t precision_words(uint64_t x) const override { return int64_t(tail_base + (terms - x) / tail_div); }
    int64_t words_for_range(uint64_t a, uint64_t b) const override { return int64_t(b - a + blk_add); }
    // The planners ask nothing else.
    DoubleDouble log_range_size(uint64_t, uint64_t) const override { return {0.0, 0.0}; }
    int64_t digits_for_range(uint64_t, uint64_t) const override { return 0; }
    uint64_t cost_midpoint(uint64_t, uint64_t b) const override { return b; }
};

}  // namespace kvp::test
