// A plain single-prime kernel for the disk-swapping passes: radix-2
// butterflies modulo p = 2^64 - 2^32 + 1 over points of 8 bytes (one residue
// each), 16-bit digits in (2 bytes a word-side point) and exact convolution
// coefficients out (8 bytes a word-side point, left for the test to settle).
//
// The forward transform is a decimation in frequency: a pass of l levels
// over a sub-transform of 2^b points does its first l levels down every
// column, after which each of its 2^l rows is a sub-transform of b - l
// levels; the output ends in bit-reversed order, which the inverse undoes.
// Every call is logged, and a hook may throw at any call.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "transforms/swap/swap_kernel.h"

namespace kvp::test {

namespace prime64 {

constexpr uint64_t p = 0xffffffff00000001ull;
constexpr uint64_t epsilon = 0xffffffffull;  // 2^64 - p

inline uint64_t add(uint64_t a, uint64_t b) {
    uint64_t s = a + b;
    if (s < a) return s + epsilon;
    return s >= p ? s - p : s;
}

inline uint64_t sub(uint64_t a, uint64_t b) { return a >= b ? a - b : a - b - epsilon; }

inline uint64_t mul(uint64_t a, uint64_t b) {
    const unsigned __int128 x = static_cast<unsigned __int128>(a) * b;
    const uint64_t lo = static_cast<uint64_t>(x);
    const uint64_t hi = static_cast<uint64_t>(x >> 64);
    // 2^64 = epsilon and 2^96 = -1 modulo p.
    uint64_t t = lo - (hi >> 32);
    if (lo < (hi >> 32)) t -= epsilon;
    const uint64_t u = (hi & 0xffffffffull) * epsilon;
    uint64_t r = t + u;
    if (r < u) r += epsilon;
    return r >= p ? r - p : r;
}

inline uint64_t power(uint64_t a, uint64_t e) {
    uint64_t r = 1;
    for (; e != 0; e >>= 1, a = mul(a, a)) {
        if (e & 1) r = mul(r, a);
    }
    return r;
}

}  // namespace prime64

class PrimeSwapKernel : public SwapKernel {
public:
    static constexpr uint64_t point_bytes = 8;
    static constexpr uint64_t input_bytes = 2;   // a 16-bit digit
    static constexpr uint64_t output_bytes = 8;  // an exact coefficient

    struct Call {
        std::string op;
        uint32_t levels;  // l, c or the block levels
        uint64_t count;   // columns or blocks
        uint32_t b;       // sub-transform levels (k for the top passes)
        uint64_t j0;
    };

    // For transforms of 2^L points. A coefficient above `bound` sets the
    // check value of the inverse top pass.
    explicit PrimeSwapKernel(uint32_t L, uint64_t bound = ~uint64_t(0)) : L_(L), bound_(bound) {
        const uint64_t n = uint64_t(1) << L;
        // 7 generates the multiplicative group.
        const uint64_t root = prime64::power(7, (prime64::p - 1) >> L);
        const uint64_t inverse_root = prime64::power(root, n - 1);
        roots_.resize(n / 2 + 1);
        inverse_roots_.resize(n / 2 + 1);
        uint64_t w = 1, v = 1;
        for (uint64_t i = 0; i <= n / 2; i++) {
            roots_[i] = w;
            inverse_roots_[i] = v;
            w = prime64::mul(w, root);
            v = prime64::mul(v, inverse_root);
        }
        scale_ = prime64::power(n % prime64::p, prime64::p - 2);
    }

    mutable std::vector<Call> calls;
    // Runs before every operation with its name.
    std::function<void(const std::string&)> hook;

    void sqr_blocks(uint32_t b, uint64_t n, void* data, void*, Parallelizer*, uint64_t, void*) const override {
        note("sqr", b, n, b, 0);
        auto* d = static_cast<uint64_t*>(data);
        for (uint64_t i = 0; i < n; i++) {
            uint64_t* block = d + (i << b);
            dif(b, 1, block, b, 0);
            for (uint64_t j = 0; j < (uint64_t(1) << b); j++) block[j] = prime64::mul(block[j], block[j]);
            dit(b, 1, block, b, 0);
        }
    }

    void mul_blocks(uint32_t b, uint64_t n, void* data1, const void* data2, void*, Parallelizer*, uint64_t,
                    void*) const override {
        note("mul", b, n, b, 0);
        auto* d = static_cast<uint64_t*>(data1);
        const auto* e = static_cast<const uint64_t*>(data2);
        std::vector<uint64_t> other(uint64_t(1) << b);
        for (uint64_t i = 0; i < n; i++) {
            uint64_t* block = d + (i << b);
            std::memcpy(other.data(), e + (i << b), other.size() * 8);
            dif(b, 1, block, b, 0);
            dif(b, 1, other.data(), b, 0);
            for (uint64_t j = 0; j < other.size(); j++) block[j] = prime64::mul(block[j], other[j]);
            dit(b, 1, block, b, 0);
        }
    }

    void forward_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*, Parallelizer*,
                         uint64_t, void*) const override {
        note("forward", l, u, b, j0);
        dif(l, u, static_cast<uint64_t*>(points), b, j0);
    }

    void inverse_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void*, Parallelizer*,
                         uint64_t, void*) const override {
        note("inverse", l, u, b, j0);
        dit(l, u, static_cast<uint64_t*>(points), b, j0);
    }

    void forward_input_columns(uint32_t c, uint64_t u, const void* words, void* points, uint32_t k, uint64_t j0,
                               void*, Parallelizer*, uint64_t, void*) const override {
        note("input", c, u, k, j0);
        const auto* w = static_cast<const uint16_t*>(words);
        auto* d = static_cast<uint64_t*>(points);
        for (uint64_t i = 0; i < (u << c); i++) d[i] = w[i];
        dif(c, u, d, k, j0);
    }

    uint64_t inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points, uint32_t k, uint64_t j0,
                                    void*, Parallelizer*, uint64_t, void*) const override {
        note("output", c, u, k, j0);
        auto* d = static_cast<uint64_t*>(points);
        dit(c, u, d, k, j0);
        auto* w = static_cast<uint64_t*>(words);
        uint64_t flags = 0;
        for (uint64_t i = 0; i < (u << c); i++) {
            w[i] = prime64::mul(d[i], scale_);
            if (w[i] > bound_) flags |= 1;
        }
        return flags;
    }

    // The levels of the column passes in the order they ran, one entry a
    // pass (its first block), with 'F' or 'I'.
    std::vector<std::string> pass_levels() const {
        std::vector<std::string> out;
        for (const Call& call : calls) {
            if (call.j0 != 0) continue;
            if (call.op == "forward") out.push_back("F" + std::to_string(call.levels));
            if (call.op == "inverse") out.push_back("I" + std::to_string(call.levels));
        }
        return out;
    }

private:
    void note(const char* op, uint32_t levels, uint64_t count, uint32_t b, uint64_t j0) const {
        if (hook) hook(op);
        calls.push_back({op, levels, count, b, j0});
    }

    // Point (r, column j0 + t) of a pass of l levels over a sub-transform of
    // 2^b points (2^(b - l) columns) lies at d[r * u + t]. Level s pairs
    // rows r and r + 2^(l - s - 1) within runs of 2^(l - s) rows; the pair's
    // place in its current block of 2^(b - s) points picks the twiddle.
    template <class Butterfly>
    void levels(uint32_t l, uint64_t u, uint64_t* d, uint32_t b, uint64_t j0, uint32_t s, Butterfly butterfly) const {
        const uint64_t columns = uint64_t(1) << (b - l);
        const uint64_t run = uint64_t(1) << (l - s);
        const uint64_t half = run / 2;
        const uint32_t shift = L_ - b + s;
        for (uint64_t r0 = 0; r0 < (uint64_t(1) << l); r0 += run) {
            for (uint64_t r = 0; r < half; r++) {
                for (uint64_t t = 0; t < u; t++) {
                    const uint64_t place = (r * columns + j0 + t) << shift;
                    butterfly(d[(r0 + r) * u + t], d[(r0 + r + half) * u + t], place);
                }
            }
        }
    }

    void dif(uint32_t l, uint64_t u, uint64_t* d, uint32_t b, uint64_t j0) const {
        for (uint32_t s = 0; s < l; s++) {
            levels(l, u, d, b, j0, s, [&](uint64_t& x, uint64_t& y, uint64_t place) {
                const uint64_t sum = prime64::add(x, y);
                y = prime64::mul(prime64::sub(x, y), roots_[place]);
                x = sum;
            });
        }
    }

    void dit(uint32_t l, uint64_t u, uint64_t* d, uint32_t b, uint64_t j0) const {
        for (uint32_t s = l; s-- > 0;) {
            levels(l, u, d, b, j0, s, [&](uint64_t& x, uint64_t& y, uint64_t place) {
                const uint64_t t = prime64::mul(y, inverse_roots_[place]);
                y = prime64::sub(x, t);
                x = prime64::add(x, t);
            });
        }
    }

    uint32_t L_;
    uint64_t bound_;
    uint64_t scale_;
    std::vector<uint64_t> roots_;
    std::vector<uint64_t> inverse_roots_;
};

}  // namespace kvp::test
