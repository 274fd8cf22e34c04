// A table put in place of the product table of one word size for a scope:
// the table that was in place (or none) comes back at its end. And the table
// that forces products through one algorithm above the start-up tables'
// basecase/Karatsuba row. The same for the far-memory product table: the far
// table of one far algorithm for every length, and the far products of both
// word sizes forced through a pair of far algorithm objects, counted, their
// far transforms fitted to the budget or to their least memory.
#pragma once

#include <cstdint>

#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/far_operation_count.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"

namespace kvp::test {

template <typename W>
class TableScope {
public:
    explicit TableScope(const AlgorithmTable& table) : previous_(set_product_table<W>(&table)) {}
    ~TableScope() { set_product_table<W>(previous_); }
    TableScope(const TableScope&) = delete;
    TableScope& operator=(const TableScope&) = delete;

private:
    const AlgorithmTable* previous_;
};

// The start-up tables' BKT row, in bits of the product: 162 64-bit words,
// 324 32-bit words.
inline constexpr uint64_t kForcedBktBits = 10368;

// BKT, then `algorithm` up to its largest product.
template <typename W>
struct ForcedTableOf {
    static constexpr uint64_t bits = 8 * sizeof(W);
    AlgorithmTable table;
    ForcedTableOf(const char* tag, const MulAlgorithm<W>& algorithm) : table(tag, bits) {
        table.add(kForcedBktBits / bits, &bkt_algorithm<W>());
        table.add(algorithm.max_bits / bits, &algorithm);
    }
};

template <typename W>
class FarTableScope {
public:
    explicit FarTableScope(const AlgorithmTable& table) : previous_(in_place()) { set_far_product_table<W>(&table); }
    ~FarTableScope() { set_far_product_table<W>(previous_); }
    FarTableScope(const FarTableScope&) = delete;
    FarTableScope& operator=(const FarTableScope&) = delete;

private:
    // The table a test put in place, null for the start-up one.
    static const AlgorithmTable* in_place() {
        const AlgorithmTable* table = &far_product_table<W>();
        if constexpr (sizeof(W) == 4) {
            return table == &mul_table_swap32() ? nullptr : table;
        } else {
            return table == &mul_table_swap64() ? nullptr : table;
        }
    }
    const AlgorithmTable* previous_;
};

// `algorithm` for every far product up to its largest.
template <typename W>
struct ForcedFarTableOf {
    static constexpr uint64_t bits = 8 * sizeof(W);
    AlgorithmTable table;
    ForcedFarTableOf(const char* tag, const SwapAlgorithm<W>& algorithm) : table(tag, bits) {
        table.add(algorithm.max_bits / bits, &algorithm);
    }
};

// While it lives, the far products of both word sizes run on the two far
// objects, behind CountingFarAlgorithm, into one count.
class ForcedFarTables {
public:
    ForcedFarTables(const SwapAlgorithm<uint32_t>& far32, const SwapAlgorithm<uint64_t>& far64,
                    FarFit fit = FarFit::budget)
        : counted32_(far32, count_, fit), counted64_(far64, count_, fit), table32_(far32.tag, counted32_),
          table64_(far64.tag, counted64_), scope32_(table32_.table), scope64_(table64_.table) {}
    ForcedFarTables(const ForcedFarTables&) = delete;
    ForcedFarTables& operator=(const ForcedFarTables&) = delete;

    FarOperationCount& count() { return count_; }
    const FarOperationCount& count() const { return count_; }

private:
    FarOperationCount count_;
    CountingFarAlgorithm<uint32_t> counted32_;
    CountingFarAlgorithm<uint64_t> counted64_;
    ForcedFarTableOf<uint32_t> table32_;
    ForcedFarTableOf<uint64_t> table64_;
    FarTableScope<uint32_t> scope32_;
    FarTableScope<uint64_t> scope64_;
};

}  // namespace kvp::test
