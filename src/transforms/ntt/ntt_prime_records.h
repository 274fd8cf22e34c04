// The rows of a prime record that the families with canonical residues and
// stored quotients build alike (32-bit, 64-bit, Code 17): for the prime's
// root w of order N = b * 2^k, the ladders (ntt_prime_ladders.h), the
// scales (b 2^j)^-1, 2^W mod p, and the rows of L values with their
// quotients the kernels broadcast or load whole. With w_j of order b 2^j,
// r_j = w_j^b of order 2^j and u = w_0 of order b:
//   base rows     row k - 1: u^k in every lane, k = 1 .. b - 1 (b = 1: 1)
//   mixed rows    row k - 1: w_(log2 L)^(k l) in lane l, as many
//   lane rows     row t < log2 L: r_(t+2)^(l mod 2^(t+1)) in lane l
//   level rows    row j <= k: w_j^L in lane 0, w_j^l in lane l > 0
// Every value is canonical, so any order of products gives the same bytes.
// `m` is the family's one-lane arithmetic: its prime p, pair(x),
// quotient(x), mul(x, pair or y), pow(pair or x, e) and sqr(pair).
// Also the aside build of a record.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "core/assertion.h"
#include "core/console.h"
#include "transforms/ntt/ntt_prime_ladders.h"

namespace kvp {

// How many levels of vector twiddles and of scalar twiddles a prime's area
// carries; no scalar levels: no area is needed and nothing is built.
struct NttTableLevels {
    uint32_t vector_levels;
    uint32_t scalar_levels;
};

// Fills a prime record by fill(record) aside, cleared, then copies its
// bytes: what fill leaves is zero, and a record off the grid its type asks
// for (it gets a warning and is built all the same) is never touched as
// the type it names.
template <class Record, class Fill>
void ntt_fill_record_aside(Record* record, Fill&& fill) {
    if (reinterpret_cast<uintptr_t>(record) % alignof(Record) != 0)
        Console::print_warning("Data Misalignment. Possible performance penalty.");
    const auto aside = std::make_unique<Record>();
    fill(*aside);
    std::memcpy(static_cast<void*>(record), aside.get(), sizeof(Record));
}

template <class M, class Row>
struct NttPrimeRecordRows {
    using Word = decltype(M::p);
    using Pair = decltype(std::declval<M>().pair(Word()));
    static constexpr uint32_t lanes = sizeof(Row::value) / sizeof(Word);
    static constexpr uint32_t lane_log2 = __builtin_ctz(lanes);

    M m;
    uint64_t b;
    uint32_t k;

    // A root whose (N/2)-th power is not p - 1 stops the program.
    void check_root(Word w) const {
        if (m.pow(w, (b << k) / 2) != m.p - 1) invalid_function_parameters();
    }
    void two_word(Row& row) const { broadcast(row, Word(((unsigned __int128)(1) << (8 * sizeof(Word))) % m.p)); }
    void scales(Pair* out, Word half_inverse) const {
        const Pair half = m.pair(m.mul(half_inverse, Word(b)));
        out[0] = m.pair(m.mul(half_inverse, Word(2)));
        for (uint32_t j = 1; j <= k; j++) out[j] = m.pair(m.mul(out[j - 1].value, half));
    }
    void ladders(Word w, Pair* const (&out)[4]) const { ntt_root_ladders(m, m.pair(w), b, k, out); }

    // From the ladder w_j and its inverse.
    void base_rows(Row* base, Row* const (&mixed)[2], const Pair* const (&w)[2]) const {
        const uint64_t count = b > 1 ? b - 1 : 1;
        Word u = w[0][0].value;
        for (uint64_t j = 0; j < count; j++, u = m.mul(u, w[0][0])) broadcast(base[j], u);
        for (int d = 0; d < 2; d++) {
            Word x = w[d][lane_log2].value;
            for (uint64_t j = 0; j < count; j++, x = m.mul(x, w[d][lane_log2])) powers(mixed[d][j], x, 1);
        }
    }
    // From the ladder r_j and its inverse.
    void lane_rows(Row* const (&out)[2], const Pair* const (&r)[2]) const {
        for (int d = 0; d < 2; d++)
            for (uint32_t t = 0; t < lane_log2; t++)
                for (uint32_t l = 0; l < lanes; l++) set(out[d][t], l, m.pow(r[d][t + 2], l % (2u << t)));
    }
    void level_rows(Row* const (&out)[2], const Pair* const (&w)[2]) const {
        for (int d = 0; d < 2; d++)
            for (uint32_t j = 0; j <= k; j++) powers(out[d][j], w[d][j].value, m.pow(w[d][j], lanes));
    }

    void set(Row& row, uint32_t lane, Word x) const {
        row.value[lane] = x;
        row.quotient[lane] = m.quotient(x);
    }
    void broadcast(Row& row, Word x) const {
        for (uint32_t l = 0; l < lanes; l++) set(row, l, x);
    }
    // first, x, x^2, .. x^(L-1).
    void powers(Row& row, Word x, Word first) const {
        set(row, 0, first);
        Word y = x;
        for (uint32_t l = 1; l < lanes; l++, y = m.mul(y, x)) set(row, l, y);
    }
};

}  // namespace kvp
