// The rows of a prime record that the 32- and 64-bit families build alike,
// in Shoup form: for the prime's root w of order N = b * 2^k, the ladders
// (ntt_prime_ladders.h), the scales (b 2^j)^-1, 2^W mod p, and the rows of
// L values with their quotients the kernels broadcast or load whole. With
// w_j of order b 2^j, r_j = w_j^b of order 2^j and u = w_0 of order b:
//   base rows     row k - 1: u^k in every lane, k = 1 .. b - 1 (b = 1: 1)
//   mixed rows    row k - 1: w_(log2 L)^(k l) in lane l, as many
//   lane rows     row t < log2 L: r_(t+2)^(l mod 2^(t+1)) in lane l
//   level rows    row j <= k: w_j^L in lane 0, w_j^l in lane l > 0
// Every value is canonical, so any order of products gives the same bytes.
#pragma once

#include <cstdint>

#include "core/assertion.h"
#include "transforms/ntt/ntt_prime_ladders.h"
#include "transforms/ntt/ntt_shoup.h"

namespace kvp {

template <class Word, class Row>
struct NttShoupRecordBuild {
    using Pair = NttShoupPair<Word>;
    using Wide = typename NttShoupPrime<Word>::Wide;
    static constexpr uint32_t lanes = sizeof(Row::value) / sizeof(Word);
    static constexpr uint32_t lane_log2 = __builtin_ctz(lanes);

    NttShoupPrime<Word> m;
    uint64_t b;
    uint32_t k;

    // A root whose (N/2)-th power is not p - 1 stops the program.
    void check_root(Word w) const {
        if (m.pow(w, (b << k) / 2) != m.p - 1) assertion_failure(invalid_function_parameters_text, "", "");
    }
    void two_word(Row& row) const { broadcast(row, Word((Wide(1) << NttShoupPrime<Word>::bits) % m.p)); }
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
