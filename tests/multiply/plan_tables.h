// One-row in-memory and far-memory tables with linear memory figures,
// installed as the tables the planners size against for as long as the
// object lives. With one row every query is answered by that row at the
// length asked, so expected figures follow from the length alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/memory_fakes.h"
#include "multiply/product_dispatch.h"
#include "multiply/product_memory.h"

namespace kvp::test {

template <typename W>
class PlanTables {
public:
    static constexpr uint64_t no_limit = uint64_t(1) << 40;

    // `limit`: the row's threshold in words; a longer product raises.
    explicit PlanTables(LinearFigures lf = {3, 5, 192, 64, 0}, FarFigures ff = {16, 2, 320, 128},
                        uint64_t limit = no_limit)
        : basic_algorithm(lf), swap_algorithm(ff) {
        basic.add(limit, &basic_algorithm);
        swap.add(limit, &swap_algorithm);
        set_product_table<W>(&basic);
        set_far_product_table<W>(&swap);
    }
    ~PlanTables() {
        set_product_table<W>(nullptr);
        set_far_product_table<W>(nullptr);
    }
    PlanTables(const PlanTables&) = delete;
    PlanTables& operator=(const PlanTables&) = delete;

    // product_memory_bytes(L, t).
    uint64_t PB(uint64_t L, uint64_t t) const { return basic_algorithm.work(L, t) + 2 * basic_algorithm.spectrum(L); }
    // swap_product_inplace_sizes(L, ..., t, false): far doubled, memory.
    uint64_t FI_far(uint64_t L) const { return 2 * swap_algorithm.far(L); }
    uint64_t FI_mem(uint64_t L, uint64_t t) const { return swap_algorithm.memory(L, t); }

    void clear_queries() {
        basic_algorithm.queries.clear();
        swap_algorithm.queries.clear();
    }
    size_t query_count() const { return basic_algorithm.queries.size() + swap_algorithm.queries.size(); }

    FigureAlgorithm<W> basic_algorithm;
    FigureSwapAlgorithm<W> swap_algorithm;
    AlgorithmTable basic{"Plan: basic", sizeof(W) * 8};
    AlgorithmTable swap{"Plan: swap", sizeof(W) * 8};
};

inline uint64_t r8(uint64_t x) { return (x + 7) / 8 * 8; }
inline uint64_t r64(uint64_t x) { return (x + 63) / 64 * 64; }

// Expects `f` to raise InvalidParametersException with exactly these texts.
inline void expect_invalid(const std::function<void()>& f, const std::string& function, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, message);
    }
}

}  // namespace kvp::test
