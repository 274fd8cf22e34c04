// The word counts at which products change method below the algorithm table.
// Which algorithm serves a product of a given length is the table's decision
// (its "BKT" row: basecase/Karatsuba up to 2^16 bits); these cut-offs act
// before it (the front-ends' short products) and inside it (Karatsuba).
#pragma once

#include <cstdint>

namespace kvp {

// Karatsuba squares and balanced products start at these operand lengths;
// below them the schoolbook loops are faster. 32-bit words compute through
// the 64-bit kernels, and their values only size the 32-bit scratch.
template <typename W>
inline constexpr uint64_t karatsuba_sqr_threshold = sizeof(W) == 4 ? 8 : 23;
template <typename W>
inline constexpr uint64_t karatsuba_mul_threshold = sizeof(W) == 4 ? 12 : 23;

// Exact products of at most this many words skip the table: looking up and
// preparing an algorithm costs more than the product itself.
inline constexpr uint64_t kBasecaseWords = 19;

// BigInt and BigFloat products stay in the basecase while an operand has at
// most this many words: a few rows of the schoolbook loop beat any table
// algorithm, however long the other operand.
inline constexpr uint64_t kShortOperand = 9;

}  // namespace kvp
