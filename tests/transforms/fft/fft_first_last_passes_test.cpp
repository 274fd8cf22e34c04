// The whole point pipeline of the floating-point FFT (unpack, first pass,
// forward passes, fused square or product with the inverse passes, last
// pass, pack) against GMP's X·Y mod 2^(bits·L) + 1, for types 1, 3 and 5.
#include "transforms/fft/fft_first_last_passes.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/fft_forward_passes.h"
#include "transforms/fft/fft_inverse_passes.h"
#include "transforms/fft/point_packing.h"

namespace kvp {
namespace {

constexpr uint32_t top_level = 10;

// The tables of one radix type up to level top_level.
struct TypeTables {
    FftPassDirectory directory{};
    std::vector<FftBlock> pass;
    std::vector<FftTwiddle> quarter;

    explicit TypeTables(uint32_t b) : pass((uint64_t(b) << top_level) / 4), quarter(uint64_t(b) << top_level) {
        fft_build_pass_tables(directory, pass.data(), b, top_level);
        fft_build_quarter_tables(quarter.data(), b, top_level);
    }
};

struct Tables {
    std::vector<FftTwiddle> root = std::vector<FftTwiddle>(uint64_t(1) << (top_level - 1));
    TypeTables type1{1}, type3{3}, type5{5};
    Tables() {
        build_fft_constants();
        fft_build_root_table(root.data(), top_level);
    }
    const TypeTables& of(uint32_t b) const { return b == 1 ? type1 : b == 3 ? type3 : type5; }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
};

void to_mpz(Mpz& out, const std::vector<uint32_t>& words) {
    mpz_import(out.v, words.size(), -1, sizeof(uint32_t), 0, 0, words.data());
}

// L point slots on a 32-byte boundary.
struct PointArray {
    std::vector<uint32_t> storage;
    uint32_t* points;
    explicit PointArray(uint64_t L)
        : storage(L + 8),
          points(reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31))) {}
};

// The FFT's words and top word equal X·Y mod 2^capacity + 1 as GMP forms it.
void expect_fermat_product(uint64_t capacity, const std::vector<uint32_t>& x, const std::vector<uint32_t>& y,
                           const std::vector<uint32_t>& got, uint32_t top, const std::string& what) {
    Mpz X, Y, m, want, have;
    to_mpz(X, x);
    to_mpz(Y, y);
    mpz_setbit(m.v, capacity);
    mpz_add_ui(m.v, m.v, 1);
    mpz_mul(want.v, X.v, Y.v);
    mpz_mod(want.v, want.v, m.v);
    to_mpz(have, got);
    if (top) mpz_setbit(have.v, capacity);
    EXPECT_LE(top, 1u) << what;
    EXPECT_EQ(mpz_cmp(have.v, want.v), 0) << what;
}

// X·Y (X·X when y is null) through the FFT: the words of the result below
// 2^(bits·L) and the top word.
std::vector<uint32_t> fft_product(uint32_t b, uint32_t k, uint32_t bits, const std::vector<uint32_t>& x,
                                  const std::vector<uint32_t>* y, uint32_t& top) {
    const Tables& t = tables();
    const TypeTables& tt = t.of(b);
    const uint64_t L = uint64_t(b) << k, Q = L / 8;
    const uint32_t n = k - 3;
    PointArray array(L);
    uint32_t* points = array.points;
    std::vector<FftBlock> A(Q), B(Q);
    const auto forward = [&](FftBlock* s, const std::vector<uint32_t>& words) {
        unpack_points(bits, points, L, words.data(), words.size());
        fft_first_pass(tt.directory, s, points, b, k);
        if (b == 1) fft_forward_passes(t.root.data(), s, n);
        if (b == 3) fft_forward_radix3(t.root.data(), tt.quarter.data(), s, n);
        if (b == 5) fft_forward_radix5(t.root.data(), tt.quarter.data(), s, n);
    };
    forward(A.data(), x);
    const bool square = y == nullptr;
    if (!square) forward(B.data(), *y);
    const FftTwiddle* q1 = t.type1.quarter.data();
    if (b == 1) {
        if (square) {
            if (n == 3) fft_inverse_square_passes_8(A.data(), A.data());
            else if (n == 4) fft_inverse_square_passes_16(A.data(), A.data());
            else fft_inverse_square_passes(q1, A.data(), A.data(), n);
        } else {
            if (n == 3) fft_inverse_multiply_passes_8(A.data(), B.data());
            else if (n == 4) fft_inverse_multiply_passes_16(A.data(), B.data());
            else fft_inverse_multiply_passes(q1, A.data(), B.data(), n);
        }
    }
    if (b == 3) {
        if (square) fft_sqr_inverse_radix3(q1, tt.quarter.data(), A.data(), A.data(), n);
        else fft_mul_inverse_radix3(q1, tt.quarter.data(), A.data(), B.data(), n);
    }
    if (b == 5) {
        if (square) fft_sqr_inverse_radix5(q1, tt.quarter.data(), A.data(), A.data(), n);
        else fft_mul_inverse_radix5(q1, tt.quarter.data(), A.data(), B.data(), n);
    }
    top = fft_inverse_round(tt.directory, A.data(), points, b, k, bits);
    for (uint64_t j = 0; j < L; j++) EXPECT_LT(points[j], uint32_t(1) << bits) << "point " << j;
    std::vector<uint32_t> out(bits * L / 32);
    pack_points(bits, points, L, out.data(), out.size());
    return out;
}

// GMP's X·Y mod 2^(bits·L) + 1 against the FFT's words and top word.
void expect_product(uint32_t b, uint32_t k, uint32_t bits, const std::vector<uint32_t>& x,
                    const std::vector<uint32_t>* y) {
    uint32_t top = 2;
    const std::vector<uint32_t> got = fft_product(b, k, bits, x, y, top);
    expect_fermat_product(bits * (uint64_t(b) << k), x, y ? *y : x, got, top,
                          "b " + std::to_string(b) + " k " + std::to_string(k) + " bits " + std::to_string(bits) +
                              (y ? " product" : " square"));
}

struct Case {
    uint32_t b, k, bits;
};

// Levels 6 to 10 of the three types; 16 bits wherever the length allows the
// packing, the size table's widest points where it does.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (uint32_t b : {1u, 3u, 5u})
        for (uint32_t k = 6; k <= top_level; k++) {
            out.push_back({b, k, 16});
            if (k >= 7) out.push_back({b, k, k <= 8 ? 18u : 15u});
        }
    return out;
}

std::vector<uint32_t> random_words(uint64_t count, std::mt19937& rng) {
    std::vector<uint32_t> w(count);
    for (uint32_t& v : w) v = rng();
    return w;
}

TEST(FftFirstLastPasses, RandomProductsAndSquaresAreExactModuloTheFermatNumber) {
    std::mt19937 rng(5);
    for (const Case& c : cases()) {
        const uint64_t words = c.bits * (uint64_t(c.b) << c.k) / 32;
        const std::vector<uint32_t> x = random_words(words, rng), y = random_words(words, rng);
        expect_product(c.b, c.k, c.bits, x, &y);
        expect_product(c.b, c.k, c.bits, x, nullptr);
    }
}

TEST(FftFirstLastPasses, AllOnesOperandsGiveTheLargestCoefficients) {
    for (const Case& c : cases()) {
        const uint64_t words = c.bits * (uint64_t(c.b) << c.k) / 32;
        const std::vector<uint32_t> ones(words, 0xffffffffu);
        std::vector<uint32_t> almost = ones;
        almost[0] = 0xfffffffeu;
        expect_product(c.b, c.k, c.bits, ones, &almost);
        // (2^(bits·L) − 1)² ≡ 4.
        uint32_t top = 2;
        const std::vector<uint32_t> got = fft_product(c.b, c.k, c.bits, ones, nullptr, top);
        EXPECT_EQ(top, 0u);
        EXPECT_EQ(got[0], 4u);
        for (uint64_t j = 1; j < got.size(); j++) ASSERT_EQ(got[j], 0u) << j;
    }
}

TEST(FftFirstLastPasses, SquareOfTheHalfPowerIsTheTopWordAlone) {
    for (uint32_t b : {1u, 3u, 5u}) {
        const uint32_t k = 7, bits = 16;
        const uint64_t words = bits * (uint64_t(b) << k) / 32;
        std::vector<uint32_t> x(words, 0);
        x[words / 2] = 1;  // 2^(bits·L/2)
        uint32_t top = 2;
        const std::vector<uint32_t> got = fft_product(b, k, bits, x, nullptr, top);
        EXPECT_EQ(top, 1u) << b;
        for (uint32_t w : got) ASSERT_EQ(w, 0u);
        expect_product(b, k, bits, x, nullptr);
    }
}

// X times -1/X modulo 2^(bits·L) + 1: the product is -1, which the last
// pass reaches from a carry out of the top that wraps the all-zero points
// below zero; it must come back as the top word alone.
TEST(FftFirstLastPasses, ProductsOfMinusOneWrapToTheTopWord) {
    std::mt19937 rng(45);
    for (const Case& c : cases()) {
        const uint64_t capacity = c.bits * (uint64_t(c.b) << c.k), words = capacity / 32;
        for (int trial = 0; trial < 3; trial++) {
            const std::vector<uint32_t> x = random_words(words, rng);
            Mpz X, F, Y;
            to_mpz(X, x);
            mpz_setbit(F.v, capacity);
            mpz_add_ui(F.v, F.v, 1);
            ASSERT_NE(mpz_invert(Y.v, X.v, F.v), 0);
            mpz_sub(Y.v, F.v, Y.v);
            // -1/X = 2^capacity would not fit the operand's words.
            if (mpz_sizeinbase(Y.v, 2) > capacity) continue;
            std::vector<uint32_t> y(words, 0);
            mpz_export(y.data(), nullptr, -1, sizeof(uint32_t), 0, 0, Y.v);
            const std::string what = "b " + std::to_string(c.b) + " k " + std::to_string(c.k) + " bits " +
                                     std::to_string(c.bits) + " trial " + std::to_string(trial);
            uint32_t top = 2;
            const std::vector<uint32_t> got = fft_product(c.b, c.k, c.bits, x, &y, top);
            EXPECT_EQ(top, 1u) << what;
            for (uint64_t j = 0; j < got.size(); j++) ASSERT_EQ(got[j], 0u) << what << " word " << j;
            expect_fermat_product(capacity, x, y, got, top, what);
        }
    }
}

// At level 5 the lanes are too short for the recursive passes: the first and
// last passes alone, with each lane's cyclic product (times its length)
// summed directly in between.
TEST(FftFirstLastPasses, LevelFiveAroundADirectLaneProduct) {
    std::mt19937 rng(11);
    for (uint32_t b : {1u, 3u, 5u})
        for (uint32_t k : {5u, 6u}) {
            const uint32_t bits = 16;
            const uint64_t L = uint64_t(b) << k, Q = L / 8, words = bits * L / 32;
            const TypeTables& tt = tables().of(b);
            for (int pattern = 0; pattern < 2; pattern++) {
                const std::vector<uint32_t> x = pattern ? std::vector<uint32_t>(words, ~0u) : random_words(words, rng);
                const std::vector<uint32_t> y = random_words(words, rng);
                PointArray array(L);
                uint32_t* points = array.points;
                std::vector<FftBlock> A(Q), B(Q), C(Q);
                unpack_points(bits, points, L, x.data(), words);
                fft_first_pass(tt.directory, A.data(), points, b, k);
                unpack_points(bits, points, L, y.data(), words);
                fft_first_pass(tt.directory, B.data(), points, b, k);
                for (int l = 0; l < 4; l++)
                    for (uint64_t j = 0; j < Q; j++) {
                        std::complex<long double> sum = 0;
                        for (uint64_t i = 0; i < Q; i++)
                            sum += std::complex<long double>(A[i].re[l], A[i].im[l]) *
                                   std::complex<long double>(B[(j + Q - i) % Q].re[l], B[(j + Q - i) % Q].im[l]);
                        C[j].re[l] = double(sum.real() * Q);
                        C[j].im[l] = double(sum.imag() * Q);
                    }
                const uint32_t top = fft_inverse_round(tt.directory, C.data(), points, b, k, bits);
                std::vector<uint32_t> got(words);
                pack_points(bits, points, L, got.data(), words);
                expect_fermat_product(bits * L, x, y, got, top,
                                      "b " + std::to_string(b) + " k " + std::to_string(k) + " pattern " +
                                          std::to_string(pattern));
            }
        }
}

TEST(FftFirstLastPasses, LevelFourStops) {
    const TypeTables& tt = tables().type1;
    const test::ChildResult r = test::run_in_child([&] {
        std::vector<FftBlock> s(4);
        alignas(32) uint32_t points[64] = {};
        fft_first_pass(tt.directory, s.data(), points, 1, 4);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

}  // namespace
}  // namespace kvp
