// A transform of convolution length F words whose cyclic and negacyclic
// half-products are exact (GMP modulo 2^(32F) -/+ 1), with the layout rules
// of the real ones: a spectrum of more than 8F bytes, a work area, and every
// byte of both written on each call, so that overlapping regions show.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "numbers/numbers_fixture.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp::test {

class ExactHalfTransform final : public CrtMultiplier {
public:
    int cyclic_forwards = 0;
    int negacyclic_forwards = 0;
    std::vector<uint64_t> forward_lengths;

    explicit ExactHalfTransform(uint64_t conv_bits_) {
        conv_bits = conv_bits_;
        bits = conv_bits_;
        spectrum_bytes = (F() * 8 + 64 + 63) / 64 * 64;
        work_bytes = (F() * 8 + 63) / 64 * 64;
    }
    uint64_t F() const { return conv_bits / 32; }

    void forward_cyclic(const TransformContext&, void* work, void* spectrum, const uint32_t* in,
                        uint64_t len) override {
        cyclic_forwards++;
        load(work, spectrum, in, len);
    }
    void forward_negacyclic(const TransformContext&, void* work, void* spectrum, const uint32_t* in,
                            uint64_t len) override {
        negacyclic_forwards++;
        load(work, spectrum, in, len);
    }
    void inverse_cyclic(const TransformContext&, void* work, void* A, const void* B, uint32_t* out) override {
        half_product(work, A, B, out, -1);
    }
    bool inverse_negacyclic(const TransformContext&, void* work, void* A, const void* B, uint32_t* out) override {
        return half_product(work, A, B, out, +1) != 0;
    }

    const char* tag() const override { return "XCT"; }
    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in, uint64_t len) override {
        forward_cyclic(ctx, work, spectrum, in, len);
    }
    void inverse_fsqr(const TransformContext&, void*, void*, const void*, uint32_t*, uint64_t, uint64_t) override {
        ADD_FAILURE() << "not a CRT operation";
    }
    void inverse_fmul(const TransformContext&, void*, void*, const void*, uint32_t*, uint64_t, uint64_t) override {
        ADD_FAILURE() << "not a CRT operation";
    }
    bool same_parameters(const SizedMultiplier& other) const override { return &other == this; }

private:
    void load(void* work, void* spectrum, const uint32_t* in, uint64_t len) {
        EXPECT_LE(len, F()) << "operand longer than the convolution";
        forward_lengths.push_back(len);
        std::vector<uint32_t> words(in, in + len);  // the operand may lie in the work area
        std::memset(work, 0xA5, work_bytes);
        std::memset(spectrum, 0x5A, spectrum_bytes);
        std::memcpy(spectrum, words.data(), len * 4);
        std::memset(static_cast<uint32_t*>(spectrum) + len, 0, (F() - len) * 4);
    }
    // A times B modulo 2^(32F) + sign into out (F words); returns bit 32F.
    uint32_t half_product(void* work, void* A, const void* B, uint32_t* out, int sign) {
        Mpz a, b, m;
        mpz_from_words(a, static_cast<const uint32_t*>(A), F());
        mpz_from_words(b, static_cast<const uint32_t*>(B), F());
        mpz_mul(a, a, b);
        mpz_set_ui(m, 1);
        mpz_mul_2exp(m, m, 32 * F());
        if (sign < 0) mpz_sub_ui(m, m, 1);
        else mpz_add_ui(m, m, 1);
        mpz_mod(a, a, m);
        const uint32_t top = mpz_sizeinbase(a, 2) > 32 * F() ? 1 : 0;
        if (top) mpz_set_ui(a, 0);
        std::memset(work, 0xA5, work_bytes);
        std::memset(A, 0x3C, spectrum_bytes);
        const std::vector<uint32_t> words = words_from_mpz<uint32_t>(a, F());
        std::memcpy(out, words.data(), F() * 4);
        return top;
    }
};

}  // namespace kvp::test
