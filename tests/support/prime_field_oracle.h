// Exact residue arithmetic modulo one prime below 2^64, in 128-bit integers:
// the oracle the tests of the transforms' prime tables check roots, inverses
// and quotients against.
#pragma once

#include <cstdint>

namespace kvp::test {

struct PrimeField {
    uint64_t p;

    uint64_t mul(uint64_t a, uint64_t b) const { return uint64_t((unsigned __int128)a * b % p); }
    uint64_t pow(uint64_t a, uint64_t e) const {
        uint64_t r = 1 % p;
        for (a %= p; e != 0; e >>= 1, a = mul(a, a))
            if (e & 1) r = mul(r, a);
        return r;
    }
    uint64_t inv(uint64_t a) const { return pow(a, p - 2); }
    // floor(w * 2^64 / p), the stored companion of a constant w < p.
    uint64_t quotient(uint64_t w) const { return uint64_t(((unsigned __int128)w << 64) / p); }
};

}  // namespace kvp::test
