// The tests' own fixed-length kernel classes for Code 17: plain C++ with
// 128-bit products, one per row length b * 2^k, every slot done by the
// shared scalar reference over the row in the kept-spectrum order, every value
// left canonical in [0, p). They are the oracle of the program's kernel
// classes and stand in for them where a layer test isolates its layer;
// whole products run on the program's classes alone. C17KernelScope
// installs the ten over the program's table for a kernel test and puts
// back whatever it held.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/prime_field_oracle.h"

#if __has_include("transforms/c17/tables/c17_prime_records.h") && __has_include("transforms/c17/tables/c17_plan.h")
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_prime_records.h"
#define KVP_TEST_C17_REFERENCE_KERNEL 1
#endif

namespace kvp::test {

inline uint32_t c17_reverse_bits(uint32_t x, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < bits; ++i) r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}

// order[o]: the spectrum index that point o of a kept row of b << k points
// holds (vector o / 4, lane o % 4): with V = 4g + lane for vector 4g + e
// and M = 2^(k - 2), rev(V / b) + M (V % b) + b M rev2(e).
inline std::vector<uint32_t> c17_kept_order(uint32_t b, uint32_t k) {
    const uint32_t L = b << k, M = 1u << (k - 2);
    std::vector<uint32_t> order(L);
    for (uint32_t o = 0; o < L; ++o) {
        const uint32_t vector = o / 4, lane = o % 4, g = vector / 4, e = vector % 4, V = 4 * g + lane;
        order[o] = c17_reverse_bits(V / b, k - 2) + M * (V % b) + b * M * c17_reverse_bits(e, 2);
    }
    return order;
}

// The residue a point word stands for: its low 52 bits read as a signed
// number, modulo p; the top 12 bits are junk.
inline uint64_t c17_word_residue(uint64_t word, uint64_t p) {
    const int64_t v = int64_t(word << 12) >> 12;
    const int64_t r = v % int64_t(p);
    return uint64_t(r < 0 ? r + int64_t(p) : r);
}

inline uint64_t c17_mod_mul(uint64_t a, uint64_t b, uint64_t p) {
    return uint64_t((unsigned __int128)a * b % p);
}

inline uint64_t c17_mod_pow(uint64_t x, uint64_t e, uint64_t p) {
    uint64_t r = 1 % p;
    for (x %= p; e != 0; e >>= 1, x = c17_mod_mul(x, x, p))
        if (e & 1) r = c17_mod_mul(r, x, p);
    return r;
}

// A packed row: each 16 values (four vectors A0..A3, values below 2^48) in
// three vectors W0..W2, lane l of Wu holding Au's lane l in its low 48 bits
// and bits 16u..16u+15 of A3's lane l in its top 16.
inline void c17_pack_values(const uint64_t* values, uint32_t points, void* packed) {
    constexpr uint64_t mask48 = (uint64_t(1) << 48) - 1;
    std::vector<uint64_t> words(points / 4 * 3);
    for (uint32_t i = 0; i < points / 16; ++i) {
        const uint64_t* a = values + 16 * i;
        for (uint32_t u = 0; u < 3; ++u)
            for (uint32_t l = 0; l < 4; ++l)
                words[12 * i + 4 * u + l] = (a[4 * u + l] & mask48) | (((a[12 + l] >> (16 * u)) & 0xFFFF) << 48);
    }
    std::memcpy(packed, words.data(), 8 * words.size());
}

inline void c17_unpack_values(const void* packed, uint32_t points, uint64_t* values) {
    constexpr uint64_t mask48 = (uint64_t(1) << 48) - 1;
    std::vector<uint64_t> words(points / 4 * 3);
    std::memcpy(words.data(), packed, 8 * words.size());
    for (uint32_t i = 0; i < points / 16; ++i) {
        const uint64_t* w = words.data() + 12 * i;
        uint64_t* a = values + 16 * i;
        for (uint32_t l = 0; l < 4; ++l) {
            for (uint32_t u = 0; u < 3; ++u) a[4 * u + l] = w[4 * u + l] & mask48;
            a[12 + l] = (w[l] >> 48) | ((w[4 + l] >> 48) << 16) | ((w[8 + l] >> 48) << 32);
        }
    }
}

// The length-L transforms of one prime with root r of order L by the shared
// scalar reference: forward from natural order into kept order, inverse
// (unscaled) from kept order back to natural order.
class C17ReferenceRow {
public:
    C17ReferenceRow(uint64_t p, uint64_t root, const std::vector<uint32_t>& order)
        : field_{p}, root_(root), length_(uint32_t(order.size())), order_(order) {}

    // kept[o] = sum over n of x[n] r^(n order[o]); x read as point words.
    void forward(const uint64_t* words, uint64_t* kept) const {
        std::vector<uint64_t> x(length_);
        for (uint32_t n = 0; n < length_; ++n) x[n] = c17_word_residue(words[n], field_.p);
        const std::vector<uint64_t> natural = prime_field_dft(field_, x, root_);
        for (uint32_t o = 0; o < length_; ++o) kept[o] = natural[order_[o]];
    }

    // out[n] = sum over o of kept[o] r^(-n order[o]), kept canonical.
    void inverse(const uint64_t* kept, uint64_t* out) const {
        std::vector<uint64_t> natural(length_);
        for (uint32_t o = 0; o < length_; ++o) natural[order_[o]] = kept[o];
        const std::vector<uint64_t> x = prime_field_inverse_dft(field_, natural, root_);
        std::memcpy(out, x.data(), 8 * x.size());
    }

    uint64_t prime() const { return field_.p; }
    uint32_t length() const { return length_; }

private:
    PrimeField field_;
    uint64_t root_;
    uint32_t length_;
    const std::vector<uint32_t>& order_;
};

}  // namespace kvp::test

#ifdef KVP_TEST_C17_REFERENCE_KERNEL

namespace kvp::test {

// The root of order b << k that a record's tables are built from.
inline uint64_t c17_record_root(const C17Prime& prime, uint32_t k) {
    return prime.roots_fwd[k].value & ((uint64_t(1) << 52) - 1);
}

template <uint32_t b, uint32_t k>
class C17ReferenceKernel final : public C17Kernel {
public:
    static constexpr uint32_t length = b << k;

    constexpr C17ReferenceKernel() = default;

    static const std::vector<uint32_t>& order() {
        static const std::vector<uint32_t> o = c17_kept_order(b, k);
        return o;
    }
    static C17ReferenceRow row_of(const C17Prime* prime) {
        return C17ReferenceRow(prime->prime, c17_record_root(*prime, k), order());
    }

    void forward(const C17Prime* prime, int64_t* row, const void*) const override {
        std::vector<uint64_t> kept(length);
        row_of(prime).forward(words(row), kept.data());
        std::memcpy(row, kept.data(), 8 * length);
    }
    void forward_f(const C17Prime* prime, int64_t* row, int64_t* spectrum) const override {
        forward(prime, row, nullptr);
        c17_pack_values(words(row), length, spectrum);
    }
    void inverse_fsqr(const C17Prime* prime, int64_t* row, const int64_t* spectrum, const void*) const override {
        std::vector<uint64_t> y(length);
        c17_unpack_values(spectrum, length, y.data());
        for (uint64_t& v : y) v = c17_mod_mul(v, v, prime->prime);
        row_of(prime).inverse(y.data(), words(row));
    }
    void inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum_a,
                      const int64_t* spectrum_b, const void*, const void*) const override {
        std::vector<uint64_t> x(length), y(length);
        c17_unpack_values(spectrum_a, length, x.data());
        c17_unpack_values(spectrum_b, length, y.data());
        std::memcpy(scratch, x.data(), 8 * length);
        for (uint32_t i = 0; i < length; ++i) x[i] = c17_mod_mul(x[i], y[i], prime->prime);
        row_of(prime).inverse(x.data(), words(row));
    }
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void*) const override {
        const C17ReferenceRow r = row_of(prime);
        std::vector<uint64_t> x(length);
        r.forward(words(row), x.data());
        if (keep != nullptr) c17_pack_values(x.data(), length, keep);
        for (uint64_t& v : x) v = c17_mod_mul(v, v, prime->prime);
        r.inverse(x.data(), words(row));
    }
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void*) const override {
        const C17ReferenceRow r = row_of(prime);
        std::vector<uint64_t> x(length), y(length);
        for (uint32_t i = 0; i < length; ++i) y[i] = c17_word_residue(uint64_t(row_b[i]), prime->prime);
        if (keep != nullptr) c17_pack_values(y.data(), length, keep);
        r.forward(words(row_a), x.data());
        for (uint32_t i = 0; i < length; ++i) x[i] = c17_mod_mul(x[i], y[i], prime->prime);
        r.inverse(x.data(), words(row_a));
    }
    void mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                  const void*) const override {
        const C17ReferenceRow r = row_of(prime);
        std::vector<uint64_t> x(length), y(length);
        c17_unpack_values(spectrum, length, y.data());
        std::memcpy(scratch, y.data(), 8 * length);
        r.forward(words(row), x.data());
        for (uint32_t i = 0; i < length; ++i) x[i] = c17_mod_mul(x[i], y[i], prime->prime);
        r.inverse(x.data(), words(row));
    }

private:
    static uint64_t* words(int64_t* row) { return reinterpret_cast<uint64_t*>(row); }
};

// The ten reference classes in the program's table while it lives; the
// entries it replaced come back at its end.
class C17KernelScope {
public:
    C17KernelScope() {
        for (uint32_t i = 0; i < count; ++i) previous_[i] = c17_install_kernel(base(i), levels(i), kernel(i));
    }
    ~C17KernelScope() {
        for (uint32_t i = count; i-- > 0;) c17_install_kernel(base(i), levels(i), previous_[i]);
    }
    C17KernelScope(const C17KernelScope&) = delete;
    C17KernelScope& operator=(const C17KernelScope&) = delete;

    static constexpr uint32_t count = 10;
    static constexpr int32_t shapes[count][2] = {{1, 5}, {1, 6}, {1, 7}, {3, 4}, {3, 5},
                                                 {3, 6}, {5, 4}, {5, 5}, {7, 4}, {7, 5}};
    static int32_t base(uint32_t i) { return shapes[i][0]; }
    static int32_t levels(uint32_t i) { return shapes[i][1]; }
    static const C17Kernel* kernel(uint32_t i) {
        static const C17ReferenceKernel<1, 5> k0;
        static const C17ReferenceKernel<1, 6> k1;
        static const C17ReferenceKernel<1, 7> k2;
        static const C17ReferenceKernel<3, 4> k3;
        static const C17ReferenceKernel<3, 5> k4;
        static const C17ReferenceKernel<3, 6> k5;
        static const C17ReferenceKernel<5, 4> k6;
        static const C17ReferenceKernel<5, 5> k7;
        static const C17ReferenceKernel<7, 4> k8;
        static const C17ReferenceKernel<7, 5> k9;
        static const C17Kernel* const all[count] = {&k0, &k1, &k2, &k3, &k4, &k5, &k6, &k7, &k8, &k9};
        return all[i];
    }

private:
    const C17Kernel* previous_[count] = {};
};

// The reference class of m * 2^k points, or null when there is none.
inline const C17Kernel* c17_reference_kernel_of(int32_t m, int32_t k) {
    for (uint32_t i = 0; i < C17KernelScope::count; ++i)
        if (C17KernelScope::base(i) == m && C17KernelScope::levels(i) == k) return C17KernelScope::kernel(i);
    return nullptr;
}

}  // namespace kvp::test

#endif
