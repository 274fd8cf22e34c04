// The tests' own fixed-length kernel classes for the 32-bit NTT: plain C++,
// one per block length b * 2^a of the family, doing each slot's block step by
// the shared scalar reference in the family's spectrum order. The program
// has no kernel class of its own yet; a test that runs products installs
// these with Ntt32KernelScope, which puts back whatever the table held.
#pragma once

#include <cstdint>
#include <vector>

#include "support/prime_field_oracle.h"

#if __has_include("transforms/ntt32/ntt32_kernels.h") && __has_include("transforms/ntt32/ntt32_records.h")
#define KVP_TEST_NTT32_KERNEL_TABLE 1
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_records.h"
#endif

namespace kvp::test {

inline uint32_t ntt32_bit_reverse(uint32_t x, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < bits; i++) r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}

// order[8 v + l]: the frequency that lane l of spectrum vector v holds, for
// blocks of b << a residues (a >= 3).
inline std::vector<uint32_t> ntt32_spectrum_order(uint32_t b, uint32_t a) {
    const uint32_t n = (b << a) / 8, s_count = 1u << (a - 3);
    auto frequency = [&](uint32_t v, uint32_t c) {
        uint32_t s = v / b, t = v % b;
        return ntt32_bit_reverse(s, a - 3) + s_count * t + n * ntt32_bit_reverse(c, 3);
    };
    std::vector<uint32_t> order(8 * n);
    for (uint32_t g = 0; g < n / 8; g++)
        for (uint32_t c = 0; c < 8; c++)
            for (uint32_t l = 0; l < 8; l++) order[8 * (8 * g + c) + l] = frequency(8 * g + l, c);
    if (n % 8 == 4) {
        const uint32_t n0 = n - 4;
        for (uint32_t h = 0; h < 2; h++)
            for (uint32_t e = 0; e < 2; e++)
                for (uint32_t half = 0; half < 2; half++)
                    for (uint32_t j = 0; j < 4; j++)
                        order[8 * (n0 + 2 * h + e) + 4 * half + j] = frequency(n0 + 2 * h + half, 2 * j + e);
    }
    return order;
}

// Length-L transforms modulo p with the root r of order L: forward from
// natural order into spectrum order, inverse (unscaled) back.
struct Ntt32ScalarBlock {
    uint64_t p;
    uint32_t length;
    std::vector<uint32_t> order;
    std::vector<uint64_t> power, power_inv;  // r^i, r^-i for i < L

    static uint64_t pow_mod(uint64_t x, uint64_t e, uint64_t p) { return PrimeField{p}.pow(x, e); }

    Ntt32ScalarBlock(uint32_t b, uint32_t a, uint64_t prime, uint64_t root)
        : p(prime), length(b << a), order(ntt32_spectrum_order(b, a)), power(length), power_inv(length) {
        const uint64_t inv = pow_mod(root, p - 2, p);
        for (uint32_t i = 0; i < length; i++) {
            power[i] = pow_mod(root, i, p);
            power_inv[i] = pow_mod(inv, i, p);
        }
    }

    void forward(const uint32_t* block, uint32_t* spectrum) const {
        const std::vector<uint64_t> X =
            prime_field_dft(PrimeField{p}, std::vector<uint64_t>(block, block + length), length > 1 ? power[1] : 1);
        for (uint32_t i = 0; i < length; i++) spectrum[i] = uint32_t(X[order[i]]);
    }
    // spectrum may alias block.
    void inverse(const uint32_t* spectrum, uint32_t* block) const {
        std::vector<uint64_t> y(length);
        for (uint32_t i = 0; i < length; i++) y[order[i]] = spectrum[i] % p;
        const std::vector<uint64_t> x = prime_field_dft(PrimeField{p}, y, length > 1 ? power_inv[1] : 1);
        for (uint32_t e = 0; e < length; e++) block[e] = uint32_t(x[e]);
    }
    void pointwise(const uint32_t* a, const uint32_t* b, uint32_t* out) const {
        for (uint32_t i = 0; i < length; i++) out[i] = uint32_t(uint64_t(a[i] % p) * (b[i] % p) % p);
    }
};

#ifdef KVP_TEST_NTT32_KERNEL_TABLE

template <int32_t B, int32_t A>
class Ntt32ScalarKernel final : public Ntt32KernelFixed {
public:
    static constexpr uint32_t length = uint32_t(B) << A;
    constexpr Ntt32ScalarKernel() : Ntt32KernelFixed(B, A) {}

    void forward_ip(const Ntt32PrimeRecord& r, uint32_t* block, const void*) const override {
        std::vector<uint32_t> x(length);
        math(r).forward(block, x.data());
        for (uint32_t i = 0; i < length; i++) block[i] = x[i];
    }
    void forward(const Ntt32PrimeRecord& r, uint32_t* block, uint32_t* spectrum) const override {
        math(r).forward(block, spectrum);
    }
    void inverse_fsqr(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* s, const void*) const override {
        Ntt32ScalarBlock m = math(r);
        m.pointwise(s, s, block);
        m.inverse(block, block);
    }
    void inverse_fmul(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* a, const uint32_t* b,
                      const void*, const void*) const override {
        Ntt32ScalarBlock m = math(r);
        m.pointwise(a, b, block);
        m.inverse(block, block);
    }
    void sqr_block(const Ntt32PrimeRecord& r, uint32_t* block, uint32_t* keep, const void*) const override {
        Ntt32ScalarBlock m = math(r);
        std::vector<uint32_t> x(length);
        m.forward(block, x.data());
        if (keep != nullptr)
            for (uint32_t i = 0; i < length; i++) keep[i] = x[i];
        m.pointwise(x.data(), x.data(), block);
        m.inverse(block, block);
    }
    void mul_block(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* operand, uint32_t* keep,
                   const void*) const override {
        Ntt32ScalarBlock m = math(r);
        std::vector<uint32_t> x(length);
        m.forward(block, x.data());
        if (keep != nullptr)
            for (uint32_t i = 0; i < length; i++) keep[i] = operand[i];
        m.pointwise(x.data(), operand, block);
        m.inverse(block, block);
    }
    void mul_kept_block(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* s, const void*) const override {
        Ntt32ScalarBlock m = math(r);
        std::vector<uint32_t> x(length);
        m.forward(block, x.data());
        m.pointwise(x.data(), s, block);
        m.inverse(block, block);
    }

private:
    // The root of order b 2^a from the record, as the outer levels use it.
    static Ntt32ScalarBlock math(const Ntt32PrimeRecord& r) { return {B, A, r.prime, r.ladder_w[A].value}; }
};

// Installs the ten classes for its lifetime and puts back what it found.
class Ntt32KernelScope {
public:
    Ntt32KernelScope() {
        for (uint32_t i = 0; i < count; i++) previous_[i] = ntt32_install_kernel(base(i), levels(i), kernel(i));
    }
    ~Ntt32KernelScope() {
        for (uint32_t i = count; i-- > 0;) ntt32_install_kernel(base(i), levels(i), previous_[i]);
    }
    Ntt32KernelScope(const Ntt32KernelScope&) = delete;
    Ntt32KernelScope& operator=(const Ntt32KernelScope&) = delete;

    static constexpr uint32_t count = 10;
    static constexpr int32_t shapes[count][2] = {{1, 6}, {1, 7}, {1, 8}, {3, 5}, {3, 6},
                                                 {3, 7}, {5, 5}, {5, 6}, {7, 5}, {7, 6}};
    static int32_t base(uint32_t i) { return shapes[i][0]; }
    static int32_t levels(uint32_t i) { return shapes[i][1]; }
    static const Ntt32KernelFixed* kernel(uint32_t i) {
        static const Ntt32ScalarKernel<1, 6> k0;
        static const Ntt32ScalarKernel<1, 7> k1;
        static const Ntt32ScalarKernel<1, 8> k2;
        static const Ntt32ScalarKernel<3, 5> k3;
        static const Ntt32ScalarKernel<3, 6> k4;
        static const Ntt32ScalarKernel<3, 7> k5;
        static const Ntt32ScalarKernel<5, 5> k6;
        static const Ntt32ScalarKernel<5, 6> k7;
        static const Ntt32ScalarKernel<7, 5> k8;
        static const Ntt32ScalarKernel<7, 6> k9;
        static const Ntt32KernelFixed* const all[count] = {&k0, &k1, &k2, &k3, &k4, &k5, &k6, &k7, &k8, &k9};
        return all[i];
    }

private:
    const Ntt32KernelFixed* previous_[count] = {};
};

#endif

}  // namespace kvp::test
