// A plain binary splitting on GMP's mpz numbers, single threaded: the
// oracles and GMP peers of the series sums share it. Term k over term k - 1
// is p(k) / q(k) and adds a(k) times the product of the ratios so far; over
// [a, b): P = P(a, m) P(m, b), Q = Q(a, m) Q(m, b),
// T = T(a, m) Q(m, b) + P(a, m) T(m, b), so that the sum is T / Q.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace kvp::test {

struct MpzSplit {
    mpz_t P, Q, T;
    MpzSplit() { mpz_inits(P, Q, T, nullptr); }
    ~MpzSplit() { mpz_clears(P, Q, T, nullptr); }
    MpzSplit(const MpzSplit&) = delete;
    MpzSplit& operator=(const MpzSplit&) = delete;
};

// `leaf(k, s)` sets s to the one term k. The last P is left out unless
// `need_p`: the sum does not use it.
template <class Leaf>
void mpz_split(MpzSplit& s, uint64_t a, uint64_t b, const Leaf& leaf, bool need_p = true) {
    if (b - a == 1) {
        leaf(a, s);
        return;
    }
    const uint64_t m = a + (b - a) / 2;
    MpzSplit right;
    mpz_split(s, a, m, leaf, true);
    mpz_split(right, m, b, leaf, need_p);
    mpz_mul(s.T, s.T, right.Q);
    mpz_mul(right.T, right.T, s.P);
    mpz_add(s.T, s.T, right.T);
    mpz_mul(s.Q, s.Q, right.Q);
    if (need_p) mpz_mul(s.P, s.P, right.P);
}

}  // namespace kvp::test
