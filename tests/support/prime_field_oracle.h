// Exact residue arithmetic modulo one prime below 2^64, in 128-bit integers:
// the oracle the tests of the transforms' prime tables check roots, inverses
// and quotients against.
#pragma once

#include <cstdint>
#include <vector>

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

// X_j = sum_m x_m w^(m j) for j < n, w of order n = x.size() (a power of
// two): by the even and odd halves, direct sums below 64 points.
inline std::vector<uint64_t> prime_field_dft(const PrimeField& f, const std::vector<uint64_t>& x, uint64_t w) {
    const uint64_t n = x.size();
    std::vector<uint64_t> X(n, 0);
    if (n <= 64) {
        for (uint64_t j = 0; j < n; ++j) {
            const uint64_t wj = f.pow(w, j);
            uint64_t acc = 0, tw = 1;
            for (uint64_t m = 0; m < n; ++m, tw = f.mul(tw, wj)) acc = (acc + f.mul(x[m], tw)) % f.p;
            X[j] = acc;
        }
        return X;
    }
    std::vector<uint64_t> even(n / 2), odd(n / 2);
    for (uint64_t m = 0; m < n / 2; ++m) even[m] = x[2 * m], odd[m] = x[2 * m + 1];
    const uint64_t w2 = f.mul(w, w);
    const std::vector<uint64_t> E = prime_field_dft(f, even, w2), O = prime_field_dft(f, odd, w2);
    uint64_t tw = 1;
    for (uint64_t j = 0; j < n / 2; ++j, tw = f.mul(tw, w)) {
        const uint64_t t = f.mul(tw, O[j]);
        X[j] = (E[j] + t) % f.p;
        X[j + n / 2] = (E[j] + f.p - t) % f.p;
    }
    return X;
}

}  // namespace kvp::test
