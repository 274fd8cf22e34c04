// The carry kernels against GMP: the fields and the entry are the digits and
// the high part of the whole sum of the entry and every block's columns.
#include <gtest/gtest.h>
#include <gmp.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "transforms/vst/kernels/vst_carry_kernels.h"

namespace kvp {
namespace {

struct Aligned {
    int64_t* p;
    explicit Aligned(size_t count) : p(static_cast<int64_t*>(std::aligned_alloc(32, (count * 8 + 31) / 32 * 32))) {}
    ~Aligned() { std::free(p); }
};

int fields_of(int n) { return n / 2; }
int field_bits(int n, int f) { return n % 2 == 0 && f == fields_of(n) - 1 ? 24 : 48; }

struct Group {
    int n;
    size_t length;
    int blocks;
    std::vector<int64_t> entry;                 // on the way in
    std::vector<std::vector<int64_t>> columns;  // per block, n planes of length
};

void add_scaled(mpz_t acc, int64_t value, uint64_t shift) {
    mpz_t x;
    mpz_init_set_si(x, value);
    mpz_mul_2exp(x, x, shift);
    mpz_add(acc, acc, x);
    mpz_clear(x);
}

// Runs the blocks through the kernel in order and checks every field and the
// final entry against V = E + sum X_t * 2^(s*t) over the whole group.
void check_group(const Group& g) {
    const int n = g.n;
    const uint64_t s = 24 * uint64_t(n - 1);
    const size_t L = g.length;
    mpz_t v, digits, high;
    mpz_inits(v, digits, high, nullptr);
    for (size_t i = 0; i < g.entry.size(); ++i) add_scaled(v, g.entry[i], 48 * i);
    for (int b = 0; b < g.blocks; ++b)
        for (size_t t = 0; t < L; ++t)
            for (int j = 0; j < n; ++j) add_scaled(v, g.columns[b][j * L + t], s * (b * L + t) + 48 * j);
    const uint64_t total = s * L * g.blocks;
    mpz_fdiv_r_2exp(digits, v, total);
    mpz_fdiv_q_2exp(high, v, total);

    std::vector<int64_t> entry = g.entry;
    Aligned buf(n * L);
    for (int b = 0; b < g.blocks; ++b) {
        std::copy(g.columns[b].begin(), g.columns[b].end(), buf.p);
        vst_carry_kernel(n)(L, buf.p, entry.data());
        for (size_t t = 0; t < L; ++t)
            for (int f = 0; f < fields_of(n); ++f) {
                const int bits = field_bits(n, f);
                uint64_t expected = 0;
                for (int k = 0; k < bits; ++k) expected |= uint64_t(mpz_tstbit(digits, s * (b * L + t) + 48 * f + k)) << k;
                ASSERT_EQ(uint64_t(buf.p[f * L + t]), expected) << "n " << n << " block " << b << " point " << t << " field " << f;
            }
    }
    mpz_t got;
    mpz_init(got);
    for (size_t i = 0; i < entry.size(); ++i) add_scaled(got, entry[i], 48 * i);
    EXPECT_EQ(mpz_cmp(got, high), 0) << "n " << n;
    mpz_clears(v, digits, high, got, nullptr);
}

Group make_group(int n, size_t length, int blocks) {
    Group g{n, length, blocks, std::vector<int64_t>(vst_carry_entry_words(n), 0), {}};
    for (int b = 0; b < blocks; ++b) g.columns.emplace_back(size_t(n) * length, 0);
    return g;
}

TEST(VstCarryKernels, ThreeRandomBlocksOfOneGroupGiveTheDigitsOfTheWholeSum) {
    std::mt19937_64 rng(29);
    for (int n = 4; n <= 11; ++n)
        for (size_t L : {8, 16, 32, 48, 224}) {
            Group g = make_group(n, L, 3);
            auto column = [&](int bits) { return int64_t(rng() >> (64 - bits)) - (int64_t(1) << (bits - 1)); };
            for (size_t i = 0; i < g.entry.size(); ++i) g.entry[i] = column(i + 1 < g.entry.size() ? 48 : 30);
            for (auto& block : g.columns)
                for (int j = 0; j < n; ++j)
                    for (size_t t = 0; t < L; ++t) block[j * L + t] = column(j == n - 1 ? 40 : 52);
            check_group(g);
        }
}

// Runs the single block and expects every field 0 (or at its maximum) and
// the entry (entry0, 0, 0).
void expect_fields_and_entry(const Group& g, bool at_max, int64_t entry0) {
    Aligned buf(g.n * g.length);
    std::copy(g.columns[0].begin(), g.columns[0].end(), buf.p);
    std::vector<int64_t> entry = g.entry;
    vst_carry_kernel(g.n)(g.length, buf.p, entry.data());
    for (int f = 0; f < fields_of(g.n); ++f)
        for (size_t t = 0; t < g.length; ++t) {
            const int64_t expected = at_max ? (int64_t(1) << field_bits(g.n, f)) - 1 : 0;
            ASSERT_EQ(buf.p[f * g.length + t], expected) << "n " << g.n << " L " << g.length << " point " << t;
        }
    std::vector<int64_t> expected_entry(entry.size(), 0);
    expected_entry[0] = entry0;
    EXPECT_EQ(entry, expected_entry) << "n " << g.n << " L " << g.length;
}

void set_point_to_max(Group& g, size_t t) {
    for (int f = 0; f < fields_of(g.n); ++f) g.columns[0][f * g.length + t] = (int64_t(1) << field_bits(g.n, f)) - 1;
}

// Every point 2^s - 1 and a carry of 1: the carry ripples through the whole
// block (for n = 4 and 5 through all three joins of the quarters); every
// point -1 (a borrow from point 0 on): every digit is all ones.
TEST(VstCarryKernels, CarriesAndBorrowsRippleThroughTheBlock) {
    for (int n = 4; n <= 11; ++n)
        for (size_t L : {8, 16, 32, 64, 224}) {
            Group up = make_group(n, L, 1);
            up.entry[0] = 1;
            for (size_t t = 0; t < L; ++t) set_point_to_max(up, t);
            check_group(up);
            expect_fields_and_entry(up, false, 1);

            Group down = make_group(n, L, 1);
            down.columns[0][0] = -1;
            check_group(down);
            expect_fields_and_entry(down, true, -1);

            // Column 0 of every point -1: every point borrows, every quarter too.
            Group minus = make_group(n, L, 1);
            for (size_t t = 0; t < L; ++t) minus.columns[0][t] = -1;
            check_group(minus);
        }
}

// n = 4 and 5 walk the four quarters of a block side by side and join them
// afterwards. The last point of quarter `from` overflows by exactly 1 and the
// next `run` quarters stand at their maximum: only the joins after `from`
// carry, into the entry when the run reaches the block's end.
TEST(VstCarryKernels, QuarterJoinsCarryAcrossWholeQuarters) {
    for (int n : {4, 5})
        for (size_t L : {8, 16, 32, 224}) {
            const size_t quarter = L / 4;
            for (size_t from = 0; from < 3; ++from)
                for (size_t run = 0; from + run <= 3; ++run) {
                    Group g = make_group(n, L, 1);
                    g.columns[0][L + (from + 1) * quarter - 1] = int64_t(1) << (24 * (n - 1) - 48);
                    for (size_t t = (from + 1) * quarter; t < (from + 1 + run) * quarter; ++t) set_point_to_max(g, t);
                    check_group(g);
                }
        }
}

TEST(VstCarryKernels, ZeroStaysZero) {
    for (int n = 4; n <= 11; ++n) {
        Aligned buf(n * 32);
        std::fill(buf.p, buf.p + n * 32, 0);
        std::vector<int64_t> entry(vst_carry_entry_words(n), 0);
        vst_carry_kernel(n)(32, buf.p, entry.data());
        for (int i = 0; i < fields_of(n) * 32; ++i) ASSERT_EQ(buf.p[i], 0);
        EXPECT_EQ(entry, std::vector<int64_t>(entry.size(), 0));
    }
    EXPECT_EQ(vst_carry_kernel(3), nullptr);
    EXPECT_EQ(vst_carry_kernel(12), nullptr);
}

}  // namespace
}  // namespace kvp
