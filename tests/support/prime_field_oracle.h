// The tests' one scalar reference for the number-theoretic transforms: exact
// residue arithmetic modulo one prime below 2^64 in 128-bit integers (64-bit
// ones below 2^32), the transform of any length b * 2^k by its defining sums
// (split in halves down to the odd factor), its inverse, cyclic and
// negacyclic convolutions (direct sums on short lengths) and the schoolbook
// product. Slow on purpose: every
// value comes from its definition, never from a family's network or tables.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace kvp::test {

struct PrimeField {
    uint64_t p;

    uint64_t reduce(uint64_t a) const { return a < p ? a : a % p; }
    uint64_t mul(uint64_t a, uint64_t b) const {
        if ((a | b | p) >> 32 == 0) return a * b % p;
        return uint64_t((unsigned __int128)a * b % p);
    }
    uint64_t add(uint64_t a, uint64_t b) const {
        a = reduce(a), b = reduce(b);
        const uint64_t r = a + b;
        return r < a || r >= p ? r - p : r;
    }
    uint64_t sub(uint64_t a, uint64_t b) const {
        a = reduce(a), b = reduce(b);
        return a >= b ? a - b : a + (p - b);
    }
    uint64_t pow(uint64_t a, uint64_t e) const {
        uint64_t r = 1 % p;
        for (a %= p; e != 0; e >>= 1, a = mul(a, a))
            if (e & 1) r = mul(r, a);
        return r;
    }
    uint64_t inv(uint64_t a) const { return pow(a, p - 2); }
    // floor(w * 2^64 / p), the stored companion of a constant w < p.
    uint64_t quotient(uint64_t w) const { return uint64_t(((unsigned __int128)w << 64) / p); }
    // The residue of a signed or unsigned integer.
    template <class T>
    uint64_t residue(T x) const {
        if constexpr (std::is_signed_v<T>) {
            const int64_t r = int64_t(__int128(x) % __int128(p));
            return uint64_t(r < 0 ? r + int64_t(p) : r);
        } else {
            return uint64_t(x) % p;
        }
    }
};

template <class T>
std::vector<uint64_t> prime_field_residues(const PrimeField& f, const std::vector<T>& x) {
    std::vector<uint64_t> r(x.size());
    for (size_t i = 0; i < x.size(); ++i) r[i] = f.residue(x[i]);
    return r;
}

// An element of order exactly n (n divides p - 1).
inline uint64_t prime_field_root(const PrimeField& f, uint64_t n) {
    if (n == 0 || (f.p - 1) % n != 0) throw std::logic_error("no root of that order");
    std::vector<uint64_t> factors;
    for (uint64_t m = n, q = 2; m > 1; ++q) {
        if (q * q > m) q = m;
        if (m % q == 0) factors.push_back(q);
        while (m % q == 0) m /= q;
    }
    for (uint64_t x = 2;; ++x) {
        const uint64_t w = f.pow(x, (f.p - 1) / n);
        bool exact = true;
        for (uint64_t q : factors) exact = exact && f.pow(w, n / q) != 1;
        if (exact) return w;
    }
}

namespace prime_field_detail {
// out[k] = sum_i x[i stride] w^(ik) for k < n, w of order n.
inline void dft(const PrimeField& f, const uint64_t* x, size_t stride, size_t n, uint64_t w, uint64_t* out) {
    if (n == 1) {
        out[0] = f.reduce(x[0]);
        return;
    }
    if (n % 2 == 1) {
        std::vector<uint64_t> power(n);
        power[0] = 1 % f.p;
        for (size_t i = 1; i < n; ++i) power[i] = f.mul(power[i - 1], w);
        for (size_t k = 0; k < n; ++k) {
            uint64_t sum = 0;
            for (size_t i = 0; i < n; ++i) sum = f.add(sum, f.mul(x[i * stride], power[i * k % n]));
            out[k] = sum;
        }
        return;
    }
    const size_t h = n / 2;
    const uint64_t w2 = f.mul(w, w);
    dft(f, x, 2 * stride, h, w2, out);
    dft(f, x + stride, 2 * stride, h, w2, out + h);
    uint64_t tw = 1 % f.p;
    for (size_t k = 0; k < h; ++k, tw = f.mul(tw, w)) {
        const uint64_t e = out[k], o = f.mul(out[k + h], tw);
        out[k] = f.add(e, o);
        out[k + h] = f.sub(e, o);
    }
}
}  // namespace prime_field_detail

// X_j = sum_m x_m w^(m j) for j < n, w of order n = x.size() (any b * 2^k);
// the values of x may be any unsigned words.
inline std::vector<uint64_t> prime_field_dft(const PrimeField& f, const std::vector<uint64_t>& x, uint64_t w) {
    std::vector<uint64_t> X(x.size());
    if (!x.empty()) prime_field_detail::dft(f, x.data(), 1, x.size(), w, X.data());
    return X;
}

// X_k alone.
template <class T, class W>
uint64_t prime_field_dft_at(const PrimeField& f, const std::vector<T>& x, W w, uint64_t k) {
    const uint64_t step = f.pow(f.residue(w), k);
    uint64_t sum = 0, power = 1 % f.p;
    for (const T& v : x) {
        sum = f.add(sum, f.mul(f.residue(v), power));
        power = f.mul(power, step);
    }
    return sum;
}

// x_m = sum_j X_j w^(-m j): n times the inverse transform (`scaled` false),
// or the inverse itself.
inline std::vector<uint64_t> prime_field_inverse_dft(const PrimeField& f, const std::vector<uint64_t>& X, uint64_t w,
                                                     bool scaled = false) {
    std::vector<uint64_t> x = prime_field_dft(f, X, f.inv(w));
    if (scaled) {
        const uint64_t n_inv = f.inv(f.residue(uint64_t(X.size())));
        for (uint64_t& v : x) v = f.mul(v, n_inv);
    }
    return x;
}

// (x * y)_m = sum over i + j = m mod n of x_i y_j, times `scale`; negacyclic:
// a wrap past n counts negatively. Direct sums up to 64 points or where p
// has no root of the order needed, above by the transform.
inline std::vector<uint64_t> prime_field_convolution(const PrimeField& f, const std::vector<uint64_t>& x,
                                                     const std::vector<uint64_t>& y, bool negacyclic,
                                                     uint64_t scale = 1) {
    const size_t n = x.size();
    std::vector<uint64_t> out(n, 0);
    const uint64_t order = negacyclic ? 2 * uint64_t(n) : uint64_t(n);
    if (n > 64 && (f.p - 1) % order == 0) {
        const uint64_t psi = prime_field_root(f, order), w = negacyclic ? f.mul(psi, psi) : psi;
        std::vector<uint64_t> a(n), b(n);
        uint64_t weight = 1;
        for (size_t i = 0; i < n; ++i, weight = negacyclic ? f.mul(weight, psi) : weight) {
            a[i] = f.mul(x[i], weight);
            b[i] = f.mul(y[i], weight);
        }
        a = prime_field_dft(f, a, w);
        b = prime_field_dft(f, b, w);
        for (size_t i = 0; i < n; ++i) a[i] = f.mul(a[i], b[i]);
        a = prime_field_inverse_dft(f, a, w, true);
        const uint64_t psi_inv = f.inv(psi);
        weight = f.residue(scale);
        for (size_t m = 0; m < n; ++m, weight = negacyclic ? f.mul(weight, psi_inv) : weight)
            out[m] = f.mul(a[m], weight);
        return out;
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const uint64_t t = f.mul(x[i], y[j]);
            const size_t m = (i + j) % n;
            out[m] = negacyclic && i + j >= n ? f.sub(out[m], t) : f.add(out[m], t);
        }
    for (uint64_t& v : out) v = f.mul(v, scale);
    return out;
}
inline std::vector<uint64_t> prime_field_cyclic(const PrimeField& f, const std::vector<uint64_t>& x,
                                                const std::vector<uint64_t>& y, uint64_t scale = 1) {
    return prime_field_convolution(f, x, y, false, scale);
}
inline std::vector<uint64_t> prime_field_negacyclic(const PrimeField& f, const std::vector<uint64_t>& x,
                                                    const std::vector<uint64_t>& y, uint64_t scale = 1) {
    return prime_field_convolution(f, x, y, true, scale);
}

// The whole product sum over i + j = m of x_i y_j, x.size() + y.size() - 1
// values.
inline std::vector<uint64_t> prime_field_schoolbook(const PrimeField& f, const std::vector<uint64_t>& x,
                                                    const std::vector<uint64_t>& y) {
    if (x.empty() || y.empty()) return {};
    std::vector<uint64_t> out(x.size() + y.size() - 1, 0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < y.size(); ++j) out[i + j] = f.add(out[i + j], f.mul(x[i], y[j]));
    return out;
}

}  // namespace kvp::test
