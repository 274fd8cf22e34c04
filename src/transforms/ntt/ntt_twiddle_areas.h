// One prime's twiddle area, laid out once for every family. For levels
// {V, S} (vector, scalar) and base b it holds first the scalar tables,
// forward then inverse, 2^S entries each: entry 0 is 1 and level i = 1..S
// starts at entry 2^(i-1) with r_i^j, j < 2^(i-1), r_i of order 2^i; at
// least 32 bytes. Then, when V > log2 L, the vector rows of L lanes, forward
// then inverse, b 2^(V - log2 L) rows each: level i starts at row
// b 2^(i - log2 L - 1) with that many rows, lane l of row t holding
// w_i^(L t + l), w_i of order b 2^i. Levels 2 .. log2 L point at rows of the
// prime's record. What is not a table is cleared, so that an area reads the
// same whatever the memory held. The values come from the family's powers:
//   scalar(out, count, level, inverse)  r_level^j, j < count
//   rows(out, count, level, inverse)    rows t < count of the level
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "transforms/ntt/ntt_shoup.h"

namespace kvp {

template <class Entry, class Row, uint32_t LaneLog2>
struct NttTwiddleArea {
    static constexpr uint64_t scalar_bytes(uint32_t scalar_levels) {
        return std::max<uint64_t>(32, (2 * sizeof(Entry)) << scalar_levels);
    }
    // Levels is the family's pair {vector levels, scalar levels}.
    template <class Levels>
    static constexpr uint64_t bytes(uint64_t b, Levels levels) {
        const auto [vector_levels, scalar_levels] = levels;
        const uint64_t rows = vector_levels > LaneLog2 ? (2 * sizeof(Row) * b) << (vector_levels - LaneLog2) : 0;
        return scalar_bytes(scalar_levels) + rows;
    }

    template <class EntryPtr, class Powers>
    static void scalar(void* area, uint32_t levels, EntryPtr* fwd_slots, EntryPtr* inv_slots, const Powers& powers) {
        Entry* fwd = static_cast<Entry*>(area);
        Entry* inv = fwd + (uint64_t(1) << levels);
        Entry* end = inv + (uint64_t(1) << levels);
        std::memset(static_cast<void*>(end), 0, scalar_bytes(levels) - 2 * sizeof(Entry) * (uint64_t(1) << levels));
        for (uint32_t i = 0; i <= levels; i++) {
            const uint64_t at = i == 0 ? 0 : uint64_t(1) << (i - 1);
            powers.scalar(fwd + at, i == 0 ? 1 : at, i, false);
            powers.scalar(inv + at, i == 0 ? 1 : at, i, true);
            fwd_slots[i] = fwd + at;
            inv_slots[i] = inv + at;
        }
    }

    // The rows at `area` (the scalar tables' end); lane_fwd and lane_inv
    // are the record's rows of levels 2 .. log2 L in a row.
    template <class RowPtr, class Powers>
    static void vector(void* area, uint64_t b, uint32_t levels, RowPtr* fwd_slots, RowPtr* inv_slots,
                       std::type_identity_t<RowPtr> lane_fwd, std::type_identity_t<RowPtr> lane_inv,
                       const Powers& powers) {
        if (levels <= LaneLog2) return;
        Row* fwd = static_cast<Row*>(area);
        Row* inv = fwd + (b << (levels - LaneLog2));
        std::memset(static_cast<void*>(fwd), 0, b * sizeof(Row));
        std::memset(static_cast<void*>(inv), 0, b * sizeof(Row));
        for (uint32_t i = 2; i <= LaneLog2; i++) {
            fwd_slots[i] = lane_fwd + (i - 2);
            inv_slots[i] = lane_inv + (i - 2);
        }
        for (uint32_t i = LaneLog2 + 1; i <= levels; i++) {
            const uint64_t at = b << (i - LaneLog2 - 1);
            powers.rows(fwd + at, at, i, false);
            powers.rows(inv + at, at, i, true);
            fwd_slots[i] = fwd + at;
            inv_slots[i] = inv + at;
        }
    }
};

// The powers of the 32- and 64-bit families, from a prime record's root
// ladders w_i and their inverses; Row holds L values and their quotients.
template <class Word, class Row>
struct NttShoupTwiddlePowers {
    using Pair = NttShoupPair<Word>;
    static constexpr uint32_t lanes = sizeof(Row::value) / sizeof(Word);
    static constexpr uint32_t lane_log2 = __builtin_ctz(lanes);

    NttShoupPrime<Word> m;
    uint64_t b;
    const Pair* root;
    const Pair* root_inv;

    void scalar(Pair* out, uint64_t count, uint32_t level, bool inverse) const {
        const Pair u = m.pair(m.pow((inverse ? root_inv : root)[level], b));
        out[0] = m.pair(1);
        for (uint64_t j = 1; j < count; j++) out[j] = m.pair(m.mul(out[j - 1].value, u));
    }
    // Row 0 is 1, w, w^2, ..; each next row the last times w^L, which is the
    // ladder's entry log2 L below.
    void rows(Row* out, uint64_t count, uint32_t level, bool inverse) const {
        const Pair* w = inverse ? root_inv : root;
        Word x = 1;
        for (uint32_t l = 0; l < lanes; l++, x = m.mul(x, w[level])) set(out[0], l, x);
        for (uint64_t t = 1; t < count; t++)
            for (uint32_t l = 0; l < lanes; l++) set(out[t], l, m.mul(out[t - 1].value[l], w[level - lane_log2]));
    }
    void set(Row& row, uint32_t lane, Word x) const {
        row.value[lane] = x;
        row.quotient[lane] = m.quotient(x);
    }
};

}  // namespace kvp
