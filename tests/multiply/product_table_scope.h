// A table put in place of the product table of one word size for a scope:
// the table that was in place (or none) comes back at its end. And the table
// that forces products through one algorithm above the start-up tables'
// basecase/Karatsuba row.
#pragma once

#include <cstdint>

#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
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

}  // namespace kvp::test
