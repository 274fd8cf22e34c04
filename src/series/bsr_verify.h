// Verification of exact binary-splitting results: each result's residue
// modulo 2^61-1 is recomputed from its words and compared with the residue
// its products and additions carried along; and the hook through which tests
// disturb a run's results right before they are checked.
#pragma once

#include <cstdint>
#include <functional>

namespace kvp {

class Parallelizer;
template <typename W> class ExactFloat;

// Returns when every result matches its carried residue (compared reduced,
// so a carried residue off by a multiple of M passes). Otherwise prints and
// throws BSRModularCheckFailedException with the range [start, end), which is
// only reported, and one difference per result. Results whose first one is
// longer than 9999 words are checked in parallel, one per task; `tasks` is
// shared out between them. The exponent counts words of W.
// Three forms, for 2, 3 and 4 results (the only ones instantiated).
template <typename W, uint64_t N>
void kqb_Verify_BSR(uint64_t start, uint64_t end, const ExactFloat<W>* const (&results)[N], Parallelizer& parallelizer,
                    uint64_t tasks);

// Test seam through which tests disturb a run; empty in the program.
struct SeriesRunHooks {
    // Over the `count` exact results of the terms [start, end) that a run is
    // about to check.
    std::function<void(uint64_t start, uint64_t end, ExactFloat<uint64_t>* const* results, uint64_t count)>
        before_check;
};
SeriesRunHooks& series_run_hooks();

// Hands the results to the hook, when one is set.
void before_series_check(uint64_t start, uint64_t end, ExactFloat<uint64_t>* const* results, uint64_t count);

}  // namespace kvp
