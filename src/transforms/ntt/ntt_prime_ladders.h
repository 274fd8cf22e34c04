// The four root ladders of a prime's record, written once for every family:
// from the root w of order N = b * 2^s, entry s holds w, w^-1, w^b (of order
// 2^s) and w^-b, and entry j - 1 the square of entry j, so entry j of each is
// the root of its kind at level j. `m` is the family's one-lane arithmetic:
// pair(x) (x with its quotient), pow(pair, e) and sqr(pair), canonical.
#pragma once

#include <cstdint>

namespace kvp {

template <class Arith, class Pair>
void ntt_root_ladders(const Arith& m, Pair w, uint64_t b, uint32_t s, Pair* const (&ladders)[4]) {
    const uint64_t n = b << s;
    const Pair wb = m.pair(m.pow(w, b));
    const Pair tops[4] = {w, m.pair(m.pow(w, n - 1)), wb, m.pair(m.pow(wb, n - 1))};
    for (int l = 0; l < 4; l++) {
        ladders[l][s] = tops[l];
        for (uint32_t j = s; j >= 1; j--) ladders[l][j - 1] = m.pair(m.sqr(ladders[l][j]));
    }
}

}  // namespace kvp
