// A table put in place of the product table of one word size for a scope:
// the table that was in place (or none) comes back at its end. And the table
// that forces products through one algorithm above the start-up tables'
// basecase/Karatsuba row. The same for the far-memory product table: the far
// table of one far algorithm for every length, and the far products of both
// word sizes forced through a pair of far algorithm objects, counted, their
// far transforms fitted to the budget or to their least memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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

// One row of a forced far table: products up to `bits` (the last row: up
// to its objects' largest) on a pair of far objects.
struct ForcedFarRow {
    const SwapAlgorithm<uint32_t>* far32;
    const SwapAlgorithm<uint64_t>* far64;
    uint64_t bits = 0;
};

// While it lives, the far products of both word sizes run on the rows' far
// objects, each behind CountingFarAlgorithm, into one count.
class ForcedFarTables {
public:
    // One pair for every length.
    ForcedFarTables(const SwapAlgorithm<uint32_t>& far32, const SwapAlgorithm<uint64_t>& far64,
                    FarFit fit = FarFit::budget)
        : ForcedFarTables(std::vector<ForcedFarRow>{{&far32, &far64, far32.max_bits}}, fit) {}
    ForcedFarTables(const std::vector<ForcedFarRow>& rows, FarFit fit = FarFit::budget)
        : table32_(rows.front().far32->tag, 32), table64_(rows.front().far64->tag, 64) {
        for (const ForcedFarRow& row : rows) {
            const bool last = &row == &rows.back();
            counted32_.push_back(std::make_unique<CountingFarAlgorithm<uint32_t>>(*row.far32, count_, fit));
            counted64_.push_back(std::make_unique<CountingFarAlgorithm<uint64_t>>(*row.far64, count_, fit));
            table32_.add((last ? row.far32->max_bits : row.bits) / 32, counted32_.back().get());
            table64_.add((last ? row.far64->max_bits : row.bits) / 64, counted64_.back().get());
        }
        scope32_.emplace(table32_);
        scope64_.emplace(table64_);
    }
    ForcedFarTables(const ForcedFarTables&) = delete;
    ForcedFarTables& operator=(const ForcedFarTables&) = delete;

    FarOperationCount& count() { return count_; }
    const FarOperationCount& count() const { return count_; }

private:
    FarOperationCount count_;
    std::vector<std::unique_ptr<CountingFarAlgorithm<uint32_t>>> counted32_;
    std::vector<std::unique_ptr<CountingFarAlgorithm<uint64_t>>> counted64_;
    AlgorithmTable table32_;
    AlgorithmTable table64_;
    std::optional<FarTableScope<uint32_t>> scope32_;
    std::optional<FarTableScope<uint64_t>> scope64_;
};

}  // namespace kvp::test
