// The slots of the row kernels that read or write kept spectra — forward_f,
// inverse_fsqr, inverse_fmul and mul_rf_x — at all ten lengths, for the
// smallest and the largest prime of each length's odd factor: against the
// tests' reference kernel (the shared scalar reference), against the
// fused slots of the same length, within the length's output bound, on
// packed rows at the top of [0, p) with every pattern of their high bits,
// and at spectrum points whose kept-order index is written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "transforms/c17/c17_kept_rows.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/kernels/c17_kernels_odd3.h"
#include "transforms/c17/kernels/c17_kernels_odd5.h"
#include "transforms/c17/kernels/c17_kernels_odd7.h"
#include "transforms/c17/kernels/c17_kernels_pow2.h"

namespace kvp {
namespace c17_kernel_kept_slots {

using test::C17RecordRig;
using test::c17_junk;
using test::c17_lane_word;
using test::c17_mod_mul;
using test::c17_mod_pow;
using test::c17_signed52;
using test::c17_word_residue;
using namespace test::c17_kept;

// One length: its program class, its reference (index into the reference
// scope's table) and the bound on every slot that ends in the inverse.
struct Length {
    uint32_t b, k;
    const C17Kernel* (*kernel)();
    uint32_t reference;
    Bound bound;
    uint32_t points() const { return b << k; }
    std::string name() const { return std::to_string(points()); }
};
const Length kLengths[] = {
    {1, 5, c17_kernel_32, 0, {3.5, 0, true}},   {1, 6, c17_kernel_64, 1, {2.5, 0, true}},
    {1, 7, c17_kernel_128, 2, {3.5, 1, false}}, {3, 4, c17_kernel_48, 3, {2.5, 2, false}},
    {3, 5, c17_kernel_96, 4, {3.5, 2, false}},  {3, 6, c17_kernel_192, 5, {2.5, 2, false}},
    {5, 4, c17_kernel_80, 6, {2.5, 2, false}},  {5, 5, c17_kernel_160, 7, {3.5, 2, false}},
    {7, 4, c17_kernel_112, 8, {2.5, 2, false}}, {7, 5, c17_kernel_224, 9, {3.5, 2, false}},
};

struct Case {
    int length;
    bool largest;
};
std::string case_name(const Case& c) {
    return "L" + kLengths[c.length].name() + (c.largest ? "_LargestPrime" : "_SmallestPrime");
}
void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }
std::vector<Case> all_cases() {
    std::vector<Case> all;
    for (int i = 0; i < int(std::size(kLengths)); ++i)
        for (bool largest : {false, true}) all.push_back({i, largest});
    return all;
}

// x[n] = s w^(-n index) mod p for n < L: the row a spectrum holding s at one
// index alone goes back to.
std::vector<uint64_t> geometric_row(uint64_t s, uint64_t w, uint32_t index, uint32_t L, uint64_t p) {
    const uint64_t step = c17_mod_pow(w, (L - index % L) % L, p);
    std::vector<uint64_t> x(L);
    uint64_t v = s % p;
    for (uint32_t n = 0; n < L; ++n, v = c17_mod_mul(v, step, p)) x[n] = v;
    return x;
}
std::vector<uint64_t> residues(const Row& row, uint32_t L, uint64_t p) {
    std::vector<uint64_t> r(L);
    for (uint32_t n = 0; n < L; ++n) r[n] = c17_word_residue(uint64_t(row.w[n]), p);
    return r;
}

// Packed rows that put every 16-bit pattern the high parts of a packed word
// can carry on top of lanes near 2^48: the fourth vector of each group is
// built from 16-bit pieces (all clear, all set, the top or low bit alone,
// alternating), capped below p, the other three hold values just under p.
std::vector<std::pair<std::string, Packed>> high_bit_spectra(uint32_t L, uint64_t p) {
    const uint64_t pieces[] = {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x0001, 0xFFFE, 0x5555, 0xAAAA};
    const uint64_t top = p >> 32;  // the largest top piece below p is top - 1
    std::vector<std::pair<std::string, Packed>> out;
    std::vector<uint64_t> v(L);
    for (int variant = 0; variant < 8; ++variant) {
        for (uint32_t n = 0; n < L; ++n) {
            const uint32_t lane = n % 16;
            if (lane < 12) {
                v[n] = p - 1 - (n * 7 + uint32_t(variant)) % 64;
                continue;
            }
            const uint64_t c0 = pieces[(variant + lane) % 8], c1 = pieces[(variant + 3 * lane + n / 16) % 8];
            const uint64_t c2 = std::min<uint64_t>(pieces[(variant + 5 * lane) % 8], top - 1);
            v[n] = (c2 << 32) | (c1 << 16) | c0;
        }
        out.emplace_back("high bits " + std::to_string(variant), packed_values(v.data(), L));
    }
    return out;
}

class C17KeptSlots : public ::testing::TestWithParam<Case> {
protected:
    const Length& len() const { return kLengths[GetParam().length]; }
    uint32_t L() const { return len().points(); }
    const C17RecordRig& rig() const { return extreme_rig(int(len().b), GetParam().largest); }
    const C17Prime* record() const { return rig().record.get(); }
    uint64_t p() const { return rig().p; }
    int64_t P() const { return int64_t(rig().p); }
    const C17Kernel& kernel() const { return *len().kernel(); }
    const C17Kernel& reference() const { return *test::C17KernelScope::kernel(len().reference); }
    uint64_t root() const { return test::c17_record_root(*record(), len().k); }
    std::string at(const std::string& what) const { return where(len().name(), p(), what); }
    void expect_bound(const Row& got, const std::string& what) const {
        expect_within(got, L(), len().bound, p(), what);
    }
    Packed packed(const Row& in) const { return packed_of(kernel(), record(), in); }
};

// forward_f leaves forward's words in the row and packs exactly what the
// fused slots keep for the same row — fused_square's keep of x, and
// fused_multiply's keep of b = x — and what the reference packs. Junk above
// bit 51 changes nothing, and nothing is written past 6L bytes.
TEST_P(C17KeptSlots, ForwardFPacksWhatTheFusedSlotsKeep) {
    for (const Pattern& pattern : patterns()) {
        const std::string where_ = at(pattern.name);
        const Row in = make_row(pattern, L(), P(), 13, true);
        Row row = in, forward = in, square = in;
        Row product = make_row(random_pattern(), L(), P(), 17, true);
        Packed spectrum, keep_s, keep_m, want;
        kernel().forward_f(record(), row.w, spectrum.at());
        kernel().forward(record(), forward.w, nullptr);
        kernel().fused_square(record(), square.w, keep_s.at(), nullptr);
        kernel().fused_multiply(record(), product.w, forward.w, keep_m.at(), nullptr);
        Row ref = in;
        reference().forward_f(record(), ref.w, want.at());
        EXPECT_EQ(std::memcmp(row.w, forward.w, 8 * L()), 0) << where_;
        EXPECT_TRUE(spectrum == keep_s) << where_ << " square's keep";
        EXPECT_TRUE(spectrum == keep_m) << where_ << " multiply's keep";
        EXPECT_TRUE(spectrum == want) << where_ << " reference";
        EXPECT_TRUE(spectrum == packed(make_row(pattern, L(), P(), 13, false))) << where_ << " clean";
    }
}

// The impulse's spectrum is 1 at every point: each group of 96 bytes holds
// 2^48 + 1 in its first four words and 1 in the other eight. A constant c
// packs L c at point 0 (frequency 0) and 0 elsewhere; -1, as -1 or as p - 1,
// gives p - L.
TEST_P(C17KeptSlots, ForwardFOfTheImpulseAndOfConstants) {
    Row impulse;
    impulse.w[0] = c17_lane_word(1, c17_junk[3]);
    const Packed ones = packed(impulse);
    const uint64_t* words = reinterpret_cast<const uint64_t*>(ones.bytes);
    for (uint32_t i = 0; i < 3 * L() / 4; ++i)
        EXPECT_EQ(words[i], i % 12 < 4 ? (uint64_t{1} << 48) + 1 : 1u) << at("impulse") << " word " << i;
    const std::pair<int64_t, uint64_t> constants[] = {{-1, p() - L()}, {P() - 1, p() - L()}, {1, L()},
                                                      {2 * P(), 0}, {-2 * P(), 0}};
    for (const auto& [c, at0] : constants) {
        Row row;
        for (uint32_t n = 0; n < L(); ++n) row.w[n] = c17_lane_word(c, c17_junk[n % 4]);
        const Row got = unpacked(packed(row), L());
        for (uint32_t o = 0; o < L(); ++o)
            EXPECT_EQ(uint64_t(got.w[o]), o == 0 ? at0 : 0u) << at("constant " + std::to_string(c)) << " point " << o;
    }
}

// A row of zeros stays exactly zero through every slot, and its kept
// spectra are all zero bytes.
TEST_P(C17KeptSlots, ZerosStayExactlyZero) {
    Row f, s, a, b, ff, scratch, sq = junk_row(), mu = junk_row(), rf;
    Packed keep_s, keep_m, spectrum;
    kernel().forward(record(), f.w, nullptr);
    kernel().fused_square(record(), s.w, keep_s.at(), nullptr);
    kernel().fused_multiply(record(), a.w, b.w, keep_m.at(), nullptr);
    kernel().forward_f(record(), ff.w, spectrum.at());
    kernel().inverse_fsqr(record(), sq.w, spectrum.at(), nullptr);
    kernel().inverse_fmul(record(), scratch.w, mu.w, spectrum.at(), spectrum.at(), nullptr, nullptr);
    kernel().mul_rf_x(record(), scratch.w, rf.w, spectrum.at(), nullptr);
    const std::pair<const char*, const Row*> rows[] = {{"forward", &f},       {"square", &s},
                                                       {"multiply", &a},      {"forward_f", &ff},
                                                       {"inverse_fsqr", &sq}, {"inverse_fmul", &mu},
                                                       {"mul_rf_x", &rf}};
    for (const auto& [what, row] : rows)
        for (uint32_t n = 0; n < L(); ++n) EXPECT_EQ(c17_signed52(row->w[n]), 0) << at(what) << " point " << n;
    for (uint32_t i = 0; i < 6 * L(); ++i) {
        ASSERT_EQ(keep_s.bytes[i], 0) << at("square keep") << " byte " << i;
        ASSERT_EQ(keep_m.bytes[i], 0) << at("multiply keep") << " byte " << i;
        ASSERT_EQ(spectrum.bytes[i], 0) << at("forward_f") << " byte " << i;
    }
}

// inverse_fsqr of a kept spectrum: L (x * x) in natural order, as the
// reference gives it, within the length's bound, and word for word what
// fused_square leaves for x. The row's old words and a prefetch address
// change nothing; the spectrum and the prefetched memory are left alone.
TEST_P(C17KeptSlots, InverseFsqrIsLTimesTheCyclicSquare) {
    for (const Pattern& pattern : patterns()) {
        const std::string where_ = at(pattern.name);
        const Row in = make_row(pattern, L(), P(), 29, true);
        const Packed spectrum = packed(in);
        Row fused = in, want = in;
        kernel().fused_square(record(), fused.w, nullptr, nullptr);
        reference().fused_square(record(), want.w, nullptr, nullptr);
        for (int hinting = 0; hinting < 2; ++hinting) {
            Row got = junk_row();
            Packed next, untouched;
            const Packed before = spectrum;
            kernel().inverse_fsqr(record(), got.w, spectrum.at(), hinting ? next.bytes + 32 : nullptr);
            expect_residues(got, want, L(), p(), where_);
            expect_bound(got, where_);
            EXPECT_EQ(std::memcmp(got.w, fused.w, 8 * L()), 0) << where_ << " hint " << hinting;
            EXPECT_TRUE(next == untouched) << where_;
            EXPECT_TRUE(spectrum == before) << where_ << " spectrum written";
        }
    }
}

// inverse_fmul of two kept spectra: L (a * b) as the reference gives it,
// within the bound, word for word what fused_multiply leaves for a and b's
// forward; the scratch holds a's values and both spectra are left alone;
// every pairing of null and non-null prefetch addresses (prefetch_a null
// with prefetch_b not among them) gives the same words; either order gives
// the same residues; equal spectra, one buffer or two, give inverse_fsqr's
// words.
TEST_P(C17KeptSlots, InverseFmulIsLTimesTheCyclicProduct) {
    for (const Pattern& pattern : patterns()) {
        const std::string where_ = at(pattern.name);
        const Row a = make_row(random_pattern(), L(), P(), 47, true);
        Row b = make_row(pattern, L(), P(), 53, true);
        const Packed sa = packed(a), sb = packed(b);
        Row fused = a, want = junk_row(), want_scratch;
        kernel().forward(record(), b.w, nullptr);
        kernel().fused_multiply(record(), fused.w, b.w, nullptr, nullptr);
        reference().inverse_fmul(record(), want_scratch.w, want.w, sa.at(), sb.at(), nullptr, nullptr);
        for (int hints = 0; hints < 4; ++hints) {
            Row got = junk_row(), scratch = junk_row();
            Packed next_a, next_b, untouched;
            const Packed sa_before = sa, sb_before = sb;
            kernel().inverse_fmul(record(), scratch.w, got.w, sa.at(), sb.at(), hints & 1 ? next_a.bytes + 32 : nullptr,
                                  hints & 2 ? next_b.bytes : nullptr);
            const std::string hinted = where_ + " hints " + std::to_string(hints);
            expect_residues(got, want, L(), p(), hinted);
            expect_bound(got, hinted);
            EXPECT_EQ(std::memcmp(got.w, fused.w, 8 * L()), 0) << hinted;
            EXPECT_EQ(std::memcmp(scratch.w, unpacked(sa, L()).w, 8 * L()), 0) << hinted << " scratch";
            EXPECT_TRUE(next_a == untouched && next_b == untouched) << hinted;
            EXPECT_TRUE(sa == sa_before && sb == sb_before) << hinted << " spectra written";
        }
        Row swapped = junk_row(), scratch;
        kernel().inverse_fmul(record(), scratch.w, swapped.w, sb.at(), sa.at(), nullptr, nullptr);
        expect_residues(swapped, want, L(), p(), where_ + " swapped");
        expect_bound(swapped, where_ + " swapped");
        Row square = junk_row(), same = junk_row(), copies = junk_row();
        const Packed sb_copy = sb;
        kernel().inverse_fsqr(record(), square.w, sb.at(), nullptr);
        kernel().inverse_fmul(record(), scratch.w, same.w, sb.at(), sb.at(), nullptr, nullptr);
        EXPECT_EQ(std::memcmp(same.w, square.w, 8 * L()), 0) << where_ << " one buffer";
        kernel().inverse_fmul(record(), scratch.w, copies.w, sb.at(), sb_copy.at(), nullptr, nullptr);
        EXPECT_EQ(std::memcmp(copies.w, square.w, 8 * L()), 0) << where_ << " two equal buffers";
    }
}

// mul_rf_x: the row x becomes L (x * y) for y's kept spectrum, as the
// reference gives it, within the bound, word for word what fused_multiply
// leaves for x and y's forward; the scratch holds y's values and the
// spectrum is left alone. Junk above bit 51 and a prefetch address change
// no word.
TEST_P(C17KeptSlots, MulRfXIsLTimesTheCyclicProduct) {
    for (const Pattern& pattern : patterns()) {
        const std::string where_ = at(pattern.name);
        const Row x = make_row(pattern, L(), P(), 59, true);
        Row y = make_row(random_pattern(), L(), P(), 61, true);
        const Packed sy = packed(y);
        Row fused = x, want = x, want_scratch;
        kernel().forward(record(), y.w, nullptr);
        kernel().fused_multiply(record(), fused.w, y.w, nullptr, nullptr);
        reference().mul_rf_x(record(), want_scratch.w, want.w, sy.at(), nullptr);
        for (int variant = 0; variant < 3; ++variant) {
            Row got = variant == 2 ? make_row(pattern, L(), P(), 59, false) : x, scratch = junk_row();
            Packed next, untouched;
            const Packed before = sy;
            kernel().mul_rf_x(record(), scratch.w, got.w, sy.at(), variant == 1 ? next.bytes + 32 : nullptr);
            const std::string hinted = where_ + " variant " + std::to_string(variant);
            expect_residues(got, want, L(), p(), hinted);
            expect_bound(got, hinted);
            EXPECT_EQ(std::memcmp(got.w, fused.w, 8 * L()), 0) << hinted;
            EXPECT_EQ(std::memcmp(scratch.w, want_scratch.w, 8 * L()), 0) << hinted << " scratch";
            EXPECT_TRUE(next == untouched) << hinted;
            EXPECT_TRUE(sy == before) << hinted << " spectrum written";
        }
    }
}

// The impulse's spectrum (all ones) makes mul_rf_x L x: every pattern comes
// back times L, and all p - 1 (with or without junk above bit 51) gives
// exactly -L at every point.
TEST_P(C17KeptSlots, MulRfXByTheImpulseIsLTimesTheRow) {
    Row impulse;
    impulse.w[0] = 1;
    const Packed ones = packed(impulse);
    for (const Pattern& pattern : patterns()) {
        const std::string where_ = at(pattern.name);
        const Row x = make_row(pattern, L(), P(), 67, true);
        Row got = x, scratch;
        kernel().mul_rf_x(record(), scratch.w, got.w, ones.at(), nullptr);
        expect_bound(got, where_);
        for (uint32_t n = 0; n < L(); ++n) {
            const uint64_t want = c17_mod_mul(c17_word_residue(uint64_t(x.w[n]), p()), L(), p());
            EXPECT_EQ(c17_word_residue(uint64_t(got.w[n]), p()), want) << where_ << " point " << n;
        }
    }
    for (bool junk : {false, true}) {
        Row got = make_row(patterns()[6], L(), P(), 0, junk), scratch;
        kernel().mul_rf_x(record(), scratch.w, got.w, ones.at(), nullptr);
        for (uint32_t n = 0; n < L(); ++n)
            EXPECT_EQ(c17_signed52(got.w[n]), -int64_t(L())) << at("all p - 1") << " junk " << junk << " point " << n;
    }
}

// Packed values at the top of [0, p) — lanes near 2^48 for the largest
// prime, and every pattern of the 16 bits a packed word carries above its
// lane — through the three slots that read packed rows, against the
// reference, within the bound.
TEST_P(C17KeptSlots, PackedSlotsTakeValuesJustUnderPAndEveryHighBitPattern) {
    const Packed other = packed(make_row(random_pattern(), L(), P(), 71, true));
    std::vector<std::pair<std::string, Packed>> spectra = edge_spectra(L(), p());
    for (auto& s : high_bit_spectra(L(), p())) spectra.push_back(std::move(s));
    for (const auto& [name, spectrum] : spectra) {
        const std::string where_ = at(name);
        Row got = junk_row(), want = junk_row(), scratch, want_scratch;
        kernel().inverse_fsqr(record(), got.w, spectrum.at(), nullptr);
        reference().inverse_fsqr(record(), want.w, spectrum.at(), nullptr);
        expect_residues(got, want, L(), p(), where_ + " square");
        expect_bound(got, where_ + " square");
        for (int order = 0; order < 2; ++order) {
            const Packed& first = order == 0 ? other : spectrum;
            const Packed& second = order == 0 ? spectrum : other;
            kernel().inverse_fmul(record(), scratch.w, got.w, first.at(), second.at(), nullptr, nullptr);
            reference().inverse_fmul(record(), want_scratch.w, want.w, first.at(), second.at(), nullptr, nullptr);
            expect_residues(got, want, L(), p(), where_ + " product");
            expect_bound(got, where_ + " product");
            EXPECT_EQ(std::memcmp(scratch.w, want_scratch.w, 8 * L()), 0) << where_ << " product scratch";
        }
        const Row x = make_row(random_pattern(), L(), P(), 73, true);
        got = x;
        want = x;
        kernel().mul_rf_x(record(), scratch.w, got.w, spectrum.at(), nullptr);
        reference().mul_rf_x(record(), want_scratch.w, want.w, spectrum.at(), nullptr);
        expect_residues(got, want, L(), p(), where_ + " mul_rf_x");
        expect_bound(got, where_ + " mul_rf_x");
        EXPECT_EQ(std::memcmp(scratch.w, want_scratch.w, 8 * L()), 0) << where_ << " mul_rf_x scratch";
    }
}

// A spectrum holding s at one point o alone and 0 elsewhere goes back to
// the geometric row s w^(-n kappa), kappa the index the kept order puts at
// o: squared by inverse_fsqr (s^2), times t at the same point by
// inverse_fmul (s t), and as mul_rf_x's factor on the impulse (s), at every
// point o of the row. All p - 1 squares to 1 everywhere: L at point 0.
TEST_P(C17KeptSlots, EachSinglePointOfTheSpectrumGoesBackToItsGeometricRow) {
    const std::vector<uint32_t> order = test::c17_kept_order(len().b, len().k);
    std::mt19937_64 rng(L() + p());
    std::vector<uint64_t> v(L(), 0), u(L(), 0);
    for (uint32_t o = 0; o < L(); ++o) {
        const uint64_t s = 1 + rng() % (p() - 1), t = 1 + rng() % (p() - 1);
        std::fill(v.begin(), v.end(), 0);
        std::fill(u.begin(), u.end(), 0);
        v[o] = s;
        u[o] = t;
        const Packed sv = packed_values(v.data(), L()), su = packed_values(u.data(), L());
        const std::string where_ = at("point " + std::to_string(o) + " index " + std::to_string(order[o]));
        Row square = junk_row(), product = junk_row(), scaled, scratch;
        scaled.w[0] = 1;
        kernel().inverse_fsqr(record(), square.w, sv.at(), nullptr);
        kernel().inverse_fmul(record(), scratch.w, product.w, sv.at(), su.at(), nullptr, nullptr);
        kernel().mul_rf_x(record(), scratch.w, scaled.w, sv.at(), nullptr);
        ASSERT_EQ(residues(square, L(), p()), geometric_row(c17_mod_mul(s, s, p()), root(), order[o], L(), p()))
            << where_ << " inverse_fsqr";
        ASSERT_EQ(residues(product, L(), p()), geometric_row(c17_mod_mul(s, t, p()), root(), order[o], L(), p()))
            << where_ << " inverse_fmul";
        ASSERT_EQ(residues(scaled, L(), p()), geometric_row(s, root(), order[o], L(), p())) << where_ << " mul_rf_x";
        expect_bound(square, where_);
        expect_bound(product, where_);
        expect_bound(scaled, where_);
    }
    std::fill(v.begin(), v.end(), p() - 1);
    Row got = junk_row();
    kernel().inverse_fsqr(record(), got.w, packed_values(v.data(), L()).at(), nullptr);
    for (uint32_t n = 0; n < L(); ++n)
        EXPECT_EQ(c17_word_residue(uint64_t(got.w[n]), p()), n == 0 ? L() : 0u) << at("all p - 1") << " point " << n;
}

INSTANTIATE_TEST_SUITE_P(C17Lengths, C17KeptSlots, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return case_name(info.param); });

// Points of the kept order written out by hand for each length: the index
// kappa a forward leaves at a point (forward_f of the unit at point 1 packs
// w^kappa there) and the row a spectrum holding 1 there alone goes back to
// (w^(-n kappa) at point n, by inverse_fsqr). A fault in one length's order
// or in one of its halves shows in its rows, whichever helper the other
// tests share.
struct KeptPoint {
    int length;  // into kLengths
    uint32_t point, index;
};
const KeptPoint kKeptPoints[] = {
    // 32: points 0..7 and 16..19.
    {0, 0, 0}, {0, 1, 4}, {0, 2, 2}, {0, 3, 6}, {0, 4, 16}, {0, 5, 20}, {0, 6, 18}, {0, 7, 22},
    {0, 16, 1}, {0, 17, 5}, {0, 18, 3}, {0, 19, 7},
    // 64: points 0..7.
    {1, 0, 0}, {1, 1, 8}, {1, 2, 4}, {1, 3, 12}, {1, 4, 32}, {1, 5, 40}, {1, 6, 36}, {1, 7, 44},
    // 48: index 12 at lane 0 of vector 2.
    {3, 8, 12}, {3, 18, 1}, {3, 3, 2}, {3, 1, 4},
    // 192: index 96 at point 4 (the row alternates), index 2 at point 48.
    {5, 4, 96}, {5, 48, 2},
    // 80: index 40 at point 4, index 2 at point 17.
    {6, 4, 40}, {6, 17, 2},
    // 160: index 8 at point 1.
    {7, 1, 8},
    // 112.
    {8, 1, 4}, {8, 4, 56}, {8, 8, 28}, {8, 17, 20}, {8, 32, 6}, {8, 50, 1}, {8, 19, 2},
    // 224: points 0..23, 220..223, and 32, 50 and 112.
    {9, 0, 0}, {9, 1, 8}, {9, 2, 16}, {9, 3, 24}, {9, 4, 112}, {9, 5, 120}, {9, 6, 128}, {9, 7, 136},
    {9, 8, 56}, {9, 9, 64}, {9, 10, 72}, {9, 11, 80}, {9, 12, 168}, {9, 13, 176}, {9, 14, 184}, {9, 15, 192},
    {9, 16, 32}, {9, 17, 40}, {9, 18, 48}, {9, 19, 4}, {9, 20, 144}, {9, 21, 152}, {9, 22, 160}, {9, 23, 116},
    {9, 220, 199}, {9, 221, 207}, {9, 222, 215}, {9, 223, 223}, {9, 32, 12}, {9, 50, 2}, {9, 112, 1},
};

TEST(C17KeptOrder, PointsWrittenOutByHandHoldTheirIndex) {
    for (const KeptPoint& kp : kKeptPoints) {
        const Length& len = kLengths[kp.length];
        const uint32_t L = len.points();
        for (bool largest : {false, true}) {
            const C17RecordRig& rig = extreme_rig(int(len.b), largest);
            const uint64_t p = rig.p, w = test::c17_record_root(*rig.record, len.k);
            const std::string at = where(len.name(), p, "point " + std::to_string(kp.point));
            Row unit;
            unit.w[1] = 1;
            const Row spectrum = unpacked(packed_of(*len.kernel(), rig.record.get(), unit), L);
            EXPECT_EQ(uint64_t(spectrum.w[kp.point]), c17_mod_pow(w, kp.index, p)) << at << " forward_f";
            std::vector<uint64_t> v(L, 0);
            v[kp.point] = 1;
            Row got = junk_row();
            len.kernel()->inverse_fsqr(rig.record.get(), got.w, packed_values(v.data(), L).at(), nullptr);
            EXPECT_EQ(residues(got, L, p), geometric_row(1, w, kp.index, L, p)) << at << " inverse_fsqr";
        }
    }
}

}  // namespace c17_kernel_kept_slots
}  // namespace kvp
