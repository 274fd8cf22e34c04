/*
 * Runs the BigFloat and ExactFloat front-ends on a small basecase/Karatsuba multiplier and
 * compares their products with GMP, with the 32-bit and 64-bit forms of each other, or with
 * hand-worked values. A Bench supplies the multiplier, two spectrum slots, a work area and a
 * result view, and the tests pass these to the static product forms. Kept-spectrum records point
 * into the slots, so the order of calls matters: a slot must not be reused while its record is
 * still needed, and an inverse without a separate slot consumes its record. Failure cases check
 * the exception type, its function name and message or sizes, and for mismatched records that the
 * multipliers were released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/exceptions.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/reference_algorithm.h"
#include "numbers/exact_fixture.h"
#include "numbers/residue.h"
#include "support/word_types.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {
namespace {

using test::FloatBox;
using test::GuardedScratch;
using test::Mpz;

// A multiplier of `words32` 32-bit words (basecase/Karatsuba inside) that
// counts the release calls it gets.
class CountingMultiplier final : public SizedMultiplier {
public:
    // Copies the inner multiplier's sizes into the base fields, because Bench sizes its scratch
    // from them and same_parameters compares bits. If they were left unset, the slots would not
    // match what inner_ reads and writes.
    explicit CountingMultiplier(uint64_t words32) : inner_(words32) {
        bits = inner_.bits;
        spectrum_bytes = inner_.spectrum_bytes;
        work_bytes = inner_.work_bytes;
    }
    int releases = 0;

    // Counts the call without passing it on to inner_, so the multiplier stays usable afterwards
    // and the tests can ask how often a front-end let go of it.
    void release() override { releases++; }
    const char* tag() const override { return "CNT"; }
    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;
    // The arithmetic overrides hand their arguments to inner_ unchanged. The using-declarations
    // above keep the base class overloads of these names visible, which the overrides would
    // otherwise hide.
    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                 uint64_t len) override {
        inner_.forward(ctx, work, spectrum, in, len);
    }
    void inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        inner_.inverse_fsqr(ctx, work, W, S, out, s, e);
    }
    void inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        inner_.inverse_fmul(ctx, work, W, K, out, s, e);
    }
    // Compatibility is decided by size and not by identity, so records from two separate 64-word
    // multipliers can be combined, while 64 against 48 words is a mismatch. A multiplier of
    // another class gives a null cast and compares unequal.
    bool same_parameters(const SizedMultiplier& other) const override {
        const auto* o = dynamic_cast<const CountingMultiplier*>(&other);
        return o != nullptr && o->bits == bits;
    }

private:
    BasecaseKaratsubaMultiplier<uint32_t> inner_;
};

// Spectra, work area and a result view for one multiplier.
template <typename W>
struct Bench {
    // Must stay declared before scratch: members are initialised in declaration order, and the
    // size of scratch is computed from m.
    CountingMultiplier m;
    GuardedScratch scratch;
    unsigned char* slot1;
    unsigned char* slot2;
    unsigned char* work;
    TransformContext ctx;
    std::vector<W> zstore;
    BigFloat<W> Z{};

    // One scratch block is split into slot1, slot2 and work, in that order and without gaps. The
    // result store starts filled with 0x55 so that words a product fails to write do not pass for
    // zeros. The slot pointers and Z refer to memory owned by this same object, so they are valid
    // only as long as it lives.
    explicit Bench(uint64_t words32)
        : m(words32), scratch(m.work_bytes + 2 * m.spectrum_bytes), zstore(256, W(0x55)) {
        slot1 = static_cast<unsigned char*>(scratch.data());
        slot2 = slot1 + m.spectrum_bytes;
        work = slot2 + m.spectrum_bytes;
        Z.buffer = Z.words = zstore.data();
        Z.capacity = zstore.size();
        Z.sign = 1;
    }
    // The convolution length in words of type W: 64 words of 32 bits are 2048 bits, which gives F
    // = 64 for 32-bit words and F = 32 for 64-bit words.
    int64_t F() const { return static_cast<int64_t>(m.bits / (8 * sizeof(W))); }
};

// Borrows the vector's memory with the least significant word first. The vector must outlive the
// view and must not be resized meanwhile. In these tests sign 1 stands for a positive value and 0
// for a negative one.
template <typename W>
BigFloat<W> float_view(std::vector<W>& w, int64_t exponent, uint8_t sign) {
    BigFloat<W> v{};
    v.buffer = v.words = w.data();
    v.capacity = v.length = w.size();
    v.exponent = exponent;
    v.sign = sign;
    return v;
}

KVP_WORD_TYPED_SUITE(FrontEndTest);

// The BigFloat front-end over one table: window choice, zero results, the
// clean part of a wrapped product and its error, signs, mismatched records.
TYPED_TEST(FrontEndTest, BigFloatCases) {
    using W = TypeParam;
    enum Op { sqr_p, sqr_window, mul_p, mul_window, fmul_records };
    // One product call with its operands and outcome. Fields that an operation does not use are
    // left at zero or empty in the table. A nonempty error means the call must throw, and then z,
    // ez, sz and gmp are not looked at.
    struct Row {
        const char* what;
        Op op;
        std::vector<W> a;
        int64_t ea;
        uint8_t sa;
        std::vector<W> b;
        int64_t eb;
        uint8_t sb;
        int64_t lo, hi;  // mul_window / sqr_window
        uint64_t p;      // the precision forms
        bool other_length;  // fmul_records: R2 from a multiplier of other parameters
        std::string error;  // the exception's message ("" none)
        std::vector<W> z;   // expected words (when not from GMP)
        int64_t ez;
        uint8_t sz;
        bool gmp;  // expected words and exponent from GMP's product
    };
    // bench and other have equal parameters, so their records can be multiplied together; shorter
    // differs in bits and provides the mismatching record.
    Bench<W> bench(64);
    Bench<W> other(64);
    Bench<W> shorter(48);
    const int64_t F = bench.F();
    std::mt19937_64 rng(5 + sizeof(W));
    auto words = [&](int64_t n) { return test::normalised_words<W>(rng, static_cast<uint64_t>(n)); };
    // Wrapped by three words: product exponent d = 3, e = F + 3.
    const auto wa = words(F / 2 + 2), wb = words(F / 2 + 1);
    // Two operands of F / 2 words give exactly F words, the longest product that does not fold
    // back on itself.
    const auto fa = words(F / 2), fb = words(F / 2);
    // In the wrapped rows the product has F + 3 words starting at exponent 3, so its top three
    // words fold onto its lowest three. Words 6 to F + 2 by exponent stay clean, and a window may
    // end at F + 3 at the latest. An empty window, or one that ends where the product begins,
    // gives zero with sign 0; a window that overlaps the product but holds just zero words keeps
    // the product's sign, here 1.
    const std::vector<Row> rows = {
        {"1.0 squared to 10 words", sqr_p, {1}, 0, 1, {}, 0, 0, 0, 0, 10, false, "", {1}, 0, 1, false},
        {"empty window", sqr_window, {5}, 0, 1, {}, 0, 0, 3, 3, 0, false, "", {}, 0, 0, false},
        {"window below the operand's square", sqr_window, {5}, 4, 1, {}, 0, 0, 0, 8, 0, false, "", {}, 0, 0, false},
        {"window of zero words", sqr_window, {0, 0, 0, 1}, 0, 1, {}, 0, 0, 0, 3, 0, false, "", {}, 0, 1, false},
        {"negative times positive", mul_p, {2}, 1, 0, {3}, -1, 1, 0, 0, 5, false, "", {6}, 0, 0, false},
        {"two negatives", mul_p, {2}, 1, 0, {3}, -1, 0, 0, 0, 5, false, "", {6}, 0, 1, false},
        {"wrapped, window end above the clean part", mul_window, wa, 1, 1, wb, 2, 1, 5, 3 + F + 1, 0, false,
         "ie = " + std::to_string(3 + F) + ", te = " + std::to_string(3 + F + 1), {}, 0, 0, false},
        {"wrapped, the clean words", mul_window, wa, 1, 1, wb, 2, 1, 5, 3 + F, 0, false, "", {}, 0, 1, true},
        {"wrapped, clean words from lo - 2", mul_window, wa, 1, 1, wb, 2, 1, 9, 3 + F, 0, false, "", {}, 0, 1, true},
        {"exactly F words never wrap", mul_window, fa, 0, 1, fb, 0, 0, -4, F + 7, 0, false, "", {}, 0, 0, true},
        {"records of equal parameters", fmul_records, fa, 0, 1, fb, 0, 1, 0, F, 0, false, "", {}, 0, 1, true},
        {"records of other parameters", fmul_records, fa, 0, 1, fb, 0, 1, 0, F, 0, true,
         "Mismatching Transform Parameters", {}, 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The row is const while float_view needs a mutable vector, so each case works on its own
        // copies.
        std::vector<W> a = r.a, b = r.b;
        const BigFloat<W> A = float_view(a, r.ea, r.sa), B = float_view(b, r.eb, r.sb);
        BigFloat<W>& Z = bench.Z;
        // A stale length, so that a call with a zero result has to set the length itself to pass.
        Z.length = 7;
        int64_t lo = r.lo, hi = r.hi;
        // Runs the row's form. The precision 100 is larger than any operand here, so no operand is
        // cut and the window alone decides the result.
        auto run = [&] {
            switch (r.op) {
            case sqr_p:
                BigFloatTransformR::sqr_r_x(bench.ctx, bench.m, bench.work, Z, r.p, bench.slot1, A);
                break;
            case sqr_window:
                BigFloatTransformR::sqr_r_x(bench.ctx, bench.m, bench.work, Z, lo, hi, bench.slot1, A, 100);
                break;
            case mul_p:
                BigFloatTransformR::mul_rr_xx(bench.ctx, bench.m, bench.work, Z, r.p, bench.slot1, A, bench.slot2, B);
                break;
            case mul_window:
                BigFloatTransformR::mul_rr_xx(bench.ctx, bench.m, bench.work, Z, lo, hi, bench.slot1, A, 100,
                                              bench.slot2, B, 100);
                break;
            // The second record is made with its own bench's multiplier, work area and slot, so
            // both spectra exist side by side. The inverse consumes r1, whose slot is overwritten,
            // and leaves r2 usable. With mismatching parameters it throws before these two checks
            // are reached.
            case fmul_records: {
                Bench<W>& second = r.other_length ? shorter : other;
                BigFloatTransformR r1, r2;
                fill_kept_spectrum(r1, bench.ctx, bench.m, bench.work, A, 100, bench.slot1);
                fill_kept_spectrum(r2, second.ctx, second.m, second.work, B, 100, second.slot1);
                BigFloatTransformR::inverse_fmul(r1, bench.ctx, bench.work, Z, lo, hi, r2);
                EXPECT_EQ(r1.spectrum, nullptr);
                EXPECT_EQ(r2.spectrum, second.slot1);
                break;
            }
            }
        };
        // bench.m is shared by the rows, so its releases are measured as a difference from here.
        // The row with the mismatch is the one user of shorter, which allows the absolute count
        // below.
        const int releases = bench.m.releases;
        // Catching the common base class lets one handler check message and function; the
        // dynamic_cast then confirms the concrete type, which depends on the operation.
        if (!r.error.empty()) {
            try {
                run();
                ADD_FAILURE() << "no exception";
            } catch (const StringException& e) {
                EXPECT_EQ(e.message, r.error);
                if (r.op == fmul_records) {
                    EXPECT_EQ(e.function, "BigFloatTransformR::inverse_fmul()");
                    EXPECT_NE(dynamic_cast<const InvalidParametersException*>(&e), nullptr);
                    EXPECT_EQ(bench.m.releases, releases + 1);
                    EXPECT_EQ(shorter.m.releases, 1);
                } else {
                    EXPECT_EQ(e.function, "BigFloatTransformR::params()");
                    EXPECT_NE(dynamic_cast<const ConvolutionTooSmallException*>(&e), nullptr);
                }
            }
            // After a throw nothing is checked about Z, so the comparisons below are skipped.
            continue;
        }
        run();
        EXPECT_EQ(Z.words, Z.buffer);
        std::vector<W> expected = r.z;
        int64_t ez = r.ez;
        if (r.gmp) {
            // The words of the exact product from max(d + g, lo - 2) to the
            // window end, g the words a wrapped product folds.
            const int64_t d = A.exponent + B.exponent, e = static_cast<int64_t>(A.length + B.length);
            // For the wrapped rows e = F + 3, hence g = 3. With d = 3 and lo = 5 the bottom is
            // max(6, 3) = 6, as folding has spoilt the guard words; with lo = 9 it is max(6, 7) =
            // 7, as both guard words are clean.
            const int64_t g = std::max<int64_t>(0, e - F);
            const int64_t bottom = std::max(d + g, lo - 2), end = std::min({hi, d + e, d + F});
            // The GMP helper counts from the product's lowest word, so d is subtracted from both
            // ends: bottom 6 and end F + 3 become words 3 to F.
            expected = test::gmp_product_window(A.words, A.length, B.words, B.length, uint64_t(bottom - d),
                                                uint64_t(end - d));
            while (!expected.empty() && expected.back() == 0) expected.pop_back();
            // Dropping zero words at the top leaves the exponent alone, because the exponent
            // belongs to the lowest word.
            ez = bottom;
        }
        EXPECT_EQ(std::vector<W>(Z.words, Z.words + Z.length), expected);
        EXPECT_EQ(Z.exponent, ez);
        EXPECT_EQ(Z.sign, r.sz);
    }
}

// The checks of the kept forms and of forward: a cut operand longer than
// the multiplier, or a window plus two guard words longer than it.
TYPED_TEST(FrontEndTest, BigFloatKeptFormsRefuseWhatWouldWrap) {
    using W = TypeParam;
    Bench<W> bench(32);
    const int64_t F = bench.F();
    std::mt19937_64 rng(9);
    auto x = test::normalised_words<W>(rng, static_cast<uint64_t>(F + 1));
    const BigFloat<W> X = float_view(x, 0, 1);
    BigFloatTransformR R;
    try {
        // Precision 100 does not cut the F + 1 words, so the operand is one word too long for the
        // multiplier.
        fill_kept_spectrum(R, bench.ctx, bench.m, bench.work, X, 100, bench.slot1);
        ADD_FAILURE() << "no exception";
    } catch (const TransformTooSmallException& e) {
        EXPECT_EQ(e.function, "BigFloatTransformR::forward()");
        EXPECT_EQ(e.message, "Transform length is too small.");
    }
    // Cut to F words it fits.
    fill_kept_spectrum(R, bench.ctx, bench.m, bench.work, X, uint64_t(F - 2), bench.slot1);
    EXPECT_EQ(R.length, uint64_t(F));
    EXPECT_EQ(R.exponent, 1);

    // An operand of F / 2 words squares into F words: at precision F the
    // window and its two guard words exceed F, at F - 2 they fit.
    auto z = test::normalised_words<W>(rng, static_cast<uint64_t>(F / 2));
    const BigFloat<W> Zop = float_view(z, 0, 1);
    try {
        // The refusal depends on the window and not on the product, whose F words would fit by
        // themselves. This check reports no sizes, hence the zeros below, unlike the exact
        // front-end.
        BigFloatTransformR::sqr_rx_xf(bench.ctx, bench.m, bench.work, bench.Z, uint64_t(F), bench.slot1, Zop,
                                      bench.slot2, R);
        ADD_FAILURE() << "no exception";
    } catch (const ConvolutionTooSmallException& e) {
        EXPECT_EQ(e.function, "BigFloatTransformR::sqr_rx_xf()");
        EXPECT_EQ(e.message, "Invalid Transform Parameters");
        EXPECT_EQ(e.convolution_size, 0u);
        EXPECT_EQ(e.requested_size, 0u);
    }
    // Refills R, which still described the cut operand X in slot1. The new spectrum goes to slot2,
    // leaving slot1 free for the inverse that follows.
    BigFloatTransformR::sqr_rx_xf(bench.ctx, bench.m, bench.work, bench.Z, uint64_t(F - 2), bench.slot1, Zop,
                                  bench.slot2, R);
    EXPECT_EQ(R.spectrum, bench.slot2);
    EXPECT_EQ(R.length, uint64_t(F / 2));
    // The kept spectrum squares again through a separate slot and stays
    // kept; the plain inverse consumes it.
    const std::vector<W> first(bench.Z.words, bench.Z.words + bench.Z.length);
    // The separate slot takes the overwriting, so R's spectrum survives. The call without a slot
    // has to come last because it uses the spectrum up.
    BigFloatTransformR::inverse_fsqr(R, bench.ctx, bench.work, bench.Z, uint64_t(F - 2), bench.slot1);
    EXPECT_EQ(std::vector<W>(bench.Z.words, bench.Z.words + bench.Z.length), first);
    EXPECT_EQ(R.spectrum, bench.slot2);
    BigFloatTransformR::inverse_fsqr(R, bench.ctx, bench.work, bench.Z, uint64_t(F - 2));
    EXPECT_EQ(std::vector<W>(bench.Z.words, bench.Z.words + bench.Z.length), first);
    EXPECT_EQ(R.spectrum, nullptr);
}

using test::expect_exact_product;

// Every exact product form in both word sizes: GMP's value, the residue of
// the words, and the kept records reused until consumed.
TYPED_TEST(FrontEndTest, ExactProductsMatchGmpAndTheirResidues) {
    using W = TypeParam;
    std::mt19937_64 rng(77 + sizeof(W));
    for (const auto& [na, nb] : {std::pair<uint64_t, uint64_t>{1, 1}, {7, 3}, {30, 31}, {45, 12}}) {
        SCOPED_TRACE(std::to_string(na) + "x" + std::to_string(nb));
        const uint64_t ratio = sizeof(W) / 4;
        // Bench takes 32-bit words, hence the ratio of 1 or 2. Twice the longer operand is enough
        // for each product and square below: for 45 by 12 words that is 90 words, just the square
        // of the longer one.
        Bench<W> bench(2 * std::max(na, nb) * ratio);
        auto A = FloatBox<W>(na, 0, test::normalised_words<W>(rng, na, 1), -3, 0);
        auto B = FloatBox<W>(nb, 0, test::normalised_words<W>(rng, nb, 2), 5, 1);
        auto C = FloatBox<W>(na, 0, test::normalised_words<W>(rng, na, 0), 2, 0);
        const ExactFloat<W>&a = A.f, &b = B.f, &c = C.f;
        // The 8 spare words leave room for the product that is placed three words above the buffer
        // start.
        const uint64_t cap = 2 * std::max(na, nb) + 8;
        FloatBox<W> Z(cap, 0, {}, 0, 1);
        auto& ctx = bench.ctx;
        auto& m = bench.m;
        void* work = bench.work;

        ExactFloatTransformR::sqr_r_x(ctx, m, work, Z.f, bench.slot1, a);
        expect_exact_product("sqr_r_x", Z.f, a, a);
        ExactFloatTransformR::mul_rr_xx(ctx, m, work, Z.f, bench.slot1, a, bench.slot2, b);
        expect_exact_product("mul_rr_xx", Z.f, a, b);

        ExactFloatTransformR kb;
        // kb now refers to slot2, and the next two mul_rf_xf calls depend on it. They transform
        // their other operand in slot1, so slot2 must stay untouched until both are done.
        ExactFloatTransformR::mul_rr_xf(ctx, m, work, Z.f, bench.slot1, c, bench.slot2, b, kb);
        expect_exact_product("mul_rr_xf", Z.f, c, b);
        ExactFloatTransformR::mul_rf_xf(ctx, m, work, Z.f, bench.slot1, a, kb);
        expect_exact_product("mul_rf_xf", Z.f, a, b);
        // (exp): three words above the buffer start, nothing below touched.
        const int64_t t = c.exponent + b.exponent - 3;
        std::fill(Z.f.buffer, Z.f.buffer + 3, W(9));
        ExactFloatTransformR::mul_rf_xf(ctx, m, work, Z.f, t, bench.slot1, c, kb);
        expect_exact_product("mul_rf_xf(exp)", Z.f, c, b);
        EXPECT_EQ(Z.f.words, Z.f.buffer + 3);
        EXPECT_EQ(std::vector<W>(Z.f.buffer, Z.f.buffer + 3), std::vector<W>(3, W(9)));

        ExactFloatTransformR ka, kc;
        // Reuses slot2 for ka, which overwrites the spectrum kb referred to; kb is not used after
        // this point.
        ExactFloatTransformR::sqr_rx_xf(ctx, m, work, Z.f, bench.slot1, a, bench.slot2, ka);
        expect_exact_product("sqr_rx_xf", Z.f, a, a);
        EXPECT_EQ(ka.spectrum, bench.slot2);
        EXPECT_EQ(ka.residue, a.residue);
        ExactFloatTransformR::inverse_fsqr(ka, ctx, work, Z.f, bench.slot1);
        expect_exact_product("inverse_fsqr through a slot", Z.f, a, a);
        EXPECT_EQ(ka.spectrum, bench.slot2);
        // slot1 is free again, since the preceding inverse used it just as scratch. kc is the
        // record the product consumes, while ka in slot2 is kept for the last square.
        fill_kept_spectrum(kc, ctx, m, work, c, bench.slot1);
        // The product's exponent is -3 + 2 = -1, far below the target of 99. There is no gap to
        // leave in that case, so the words begin at the buffer start.
        ExactFloatTransformR::inverse_fmul(kc, ctx, work, Z.f, ka, a.exponent + c.exponent + 100);
        expect_exact_product("inverse_fmul(exp) below the target", Z.f, c, a);
        EXPECT_EQ(Z.f.words, Z.f.buffer);
        EXPECT_EQ(kc.spectrum, nullptr);
        ExactFloatTransformR::inverse_fsqr(ka, ctx, work, Z.f);
        expect_exact_product("inverse_fsqr", Z.f, a, a);
        EXPECT_EQ(ka.spectrum, nullptr);
        // Checked once after the last form, so it covers every write to Z in this round.
        EXPECT_TRUE(Z.guards_intact());
    }
}

// The 64-bit forms on n words give exactly what the 32-bit forms give on
// the same memory read as 2n words with doubled exponents.
TEST(FrontEndWordSizes, SixtyFourBitFormsEqualThirtyTwoBitFormsOnTheSameMemory) {
    std::mt19937_64 rng(3);
    for (const auto& [na, nb] : {std::pair<uint64_t, uint64_t>{1, 1}, {9, 4}, {20, 21}}) {
        SCOPED_TRACE(std::to_string(na) + "x" + std::to_string(nb));
        auto wa = test::normalised_words<uint64_t>(rng, na), wb = test::normalised_words<uint64_t>(rng, nb);
        wa.back() |= uint64_t(1) << 63;  // nonzero top halves: the 32-bit views are 2n words long
        wb.back() |= uint64_t(1) << 63;
        // Exponents count words, so -2 and 3 in 64-bit words become -4 and 6 in 32-bit words for
        // the same value. The copied halves are in the right order on a little-endian machine,
        // where the low half comes first.
        const ExactFloat<uint64_t> a64 = test::exact_view(wa, -2, 0), b64 = test::exact_view(wb, 3, 1);
        std::vector<uint32_t> ha(2 * na), hb(2 * nb);
        std::memcpy(ha.data(), wa.data(), 8 * na);
        std::memcpy(hb.data(), wb.data(), 8 * nb);
        const ExactFloat<uint32_t> a32 = test::exact_view(ha, -4, 0), b32 = test::exact_view(hb, 6, 1);
        // If the two views already differed in value, the comparisons below would mean nothing, so
        // the test stops here.
        ASSERT_EQ(residue_canonical(a32.residue), residue_canonical(a64.residue));

        const uint64_t longest = 2 * std::max(na, nb);  // 64-bit words of the longest product
        // The bench is sized in 32-bit words: 9 by 4 gives longest = 18 and a multiplier of 36.
        // Both word sizes run on this same multiplier.
        Bench<uint64_t> bench(2 * longest);
        FloatBox<uint64_t> z64(longest, 0, {}, 0, 1);
        FloatBox<uint32_t> z32(2 * longest, 0, {}, 0, 1);
        // Compares the latest results in z64 and z32. A 32-bit result drops a zero top half, so
        // three 64-bit words whose last one is 7 correspond to five 32-bit words. The memory
        // comparison then leaves out just that zero half. Residues are brought to canonical form
        // first, since the stored ones may differ by the modulus.
        auto same = [&](const char* what) {
            SCOPED_TRACE(what);
            const uint64_t top_half_zero = (z64.f.words[z64.f.length - 1] >> 32) == 0 ? 1 : 0;
            EXPECT_EQ(z32.f.length, 2 * z64.f.length - top_half_zero);
            EXPECT_EQ(std::memcmp(z32.f.words, z64.f.words, 4 * z32.f.length), 0);
            EXPECT_EQ(z32.f.exponent, 2 * z64.f.exponent);
            EXPECT_EQ(z32.f.sign, z64.f.sign);
            EXPECT_EQ(residue_canonical(z32.f.residue), residue_canonical(z64.f.residue));
        };
        ExactFloatTransformR::mul_rr_xx(bench.ctx, bench.m, bench.work, z64.f, bench.slot1, a64, bench.slot2, b64);
        ExactFloatTransformR::mul_rr_xx(bench.ctx, bench.m, bench.work, z32.f, bench.slot1, a32, bench.slot2, b32);
        same("mul_rr_xx");
        ExactFloatTransformR::sqr_r_x(bench.ctx, bench.m, bench.work, z64.f, bench.slot1, b64);
        ExactFloatTransformR::sqr_r_x(bench.ctx, bench.m, bench.work, z32.f, bench.slot1, b32);
        same("sqr_r_x");
        // Kept spectra: B kept by each form, then B times A through it.
        ExactFloatTransformR k64, k32;
        // Squaring b through the two-operand form leaves its spectrum in slot2. The 64-bit pair
        // has to finish before the 32-bit pair, which puts k32 into the same slot. The results of
        // the squares are overwritten, and the comparison sees the products with a.
        ExactFloatTransformR::mul_rr_xf(bench.ctx, bench.m, bench.work, z64.f, bench.slot1, b64, bench.slot2, b64,
                                        k64);
        ExactFloatTransformR::mul_rf_xf(bench.ctx, bench.m, bench.work, z64.f, bench.slot1, a64, k64);
        ExactFloatTransformR::mul_rr_xf(bench.ctx, bench.m, bench.work, z32.f, bench.slot1, b32, bench.slot2, b32,
                                        k32);
        ExactFloatTransformR::mul_rf_xf(bench.ctx, bench.m, bench.work, z32.f, bench.slot1, a32, k32);
        same("mul_rr_xf, mul_rf_xf");
    }
}

// The exact front-end's edges: one-word squares, the whole product within
// the multiplier or ConvolutionTooSmallException naming the operation, a
// result buffer too small, residue products left unreduced, mismatched
// records.
TEST(FrontEndExact, Edges) {
    Bench<uint64_t> bench(16);  // 512 bits: 8 words of 64 bits
    std::vector<uint64_t> one = {1};
    const ExactFloat<uint64_t> x1 = test::exact_view(one, 5, 1);
    FloatBox<uint64_t> z(20, 0, {}, 0, 1);
    // The square of a one-word 1 has a zero upper word, which must be dropped to give length 1;
    // the exponent doubles from 5 to 10.
    ExactFloatTransformR::sqr_r_x(bench.ctx, bench.m, bench.work, z.f, bench.slot1, x1);
    EXPECT_EQ(z.f.length, 1u);
    EXPECT_EQ(z.f.words[0], 1u);
    EXPECT_EQ(z.f.exponent, 10);
    EXPECT_EQ(z.f.sign, 1);
    EXPECT_EQ(z.f.residue, residue_canonical(x1.residue) * residue_canonical(x1.residue) % test::kMersenne61);

    std::mt19937_64 rng(1);
    auto w4 = test::normalised_words<uint64_t>(rng, 4), w5 = test::normalised_words<uint64_t>(rng, 5);
    const ExactFloat<uint64_t> x4 = test::exact_view(w4, 0, 1), x5 = test::exact_view(w5, 0, 1);
    // Four words square into 8 words, exactly the 512 bits available. Five words need 10 words or
    // 640 bits and must be refused.
    EXPECT_NO_THROW(ExactFloatTransformR::sqr_r_x(bench.ctx, bench.m, bench.work, z.f, bench.slot1, x4));
    try {
        ExactFloatTransformR::sqr_r_x(bench.ctx, bench.m, bench.work, z.f, bench.slot1, x5);
        ADD_FAILURE() << "no exception";
    } catch (const ConvolutionTooSmallException& e) {
        EXPECT_EQ(e.function, "ExactFloatTransformR::sqr_r_x()");
        EXPECT_EQ(e.convolution_size, 512u);
        EXPECT_EQ(e.requested_size, 10u * 64);
    }
    FloatBox<uint64_t> small(7, 0, {}, 0, 1);
    try {
        // The 8-word product fits the multiplier, so the refusal comes from the result buffer,
        // which is one word short.
        ExactFloatTransformR::mul_rr_xx(bench.ctx, bench.m, bench.work, small.f, 0, bench.slot1, x4, bench.slot2,
                                        x4);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "ExactFloatTransformR::mul_rr_xx(exp)");
        EXPECT_EQ(e.buffer_size, 7u);
        EXPECT_EQ(e.required_size, 8u);
    }

    // Residues combine without a final reduction.
    const uint64_t M = test::kMersenne61;
    // With M = 2^61 - 1, a product is folded by adding its high part to its low 61 bits. (M - 1) *
    // 2 = 2^62 - 4 splits into 1 and 2^61 - 4, which add up to M - 2. 2^60 * 2^60 = 2^120 has a
    // high part of 2^59 and a low part of 0.
    for (const auto& [ra, rb, stored] : {std::tuple<uint64_t, uint64_t, uint64_t>{M - 1, 2, M - 2},
                                         {uint64_t(1) << 60, uint64_t(1) << 60, uint64_t(1) << 59}}) {
        ExactFloat<uint64_t> a = x1, b = x1;
        // The residues are replaced while the words stay 1, so the expected value can only come
        // from the operands' residue fields and not from the product's words.
        a.residue = ra;
        b.residue = rb;
        ExactFloatTransformR::mul_rr_xx(bench.ctx, bench.m, bench.work, z.f, bench.slot1, a, bench.slot2, b);
        EXPECT_EQ(z.f.residue, stored) << ra << " * " << rb;
    }

    // Records of other parameters: both multipliers released, then the
    // mismatch.
    Bench<uint64_t> other(24);
    // Each record lives in its own bench, so filling the second leaves the first one's slot alone.
    ExactFloatTransformR r1, r2;
    fill_kept_spectrum(r1, bench.ctx, bench.m, bench.work, x4, bench.slot1);
    fill_kept_spectrum(r2, other.ctx, other.m, other.work, x4, other.slot1);
    try {
        ExactFloatTransformR::inverse_fmul(r1, bench.ctx, bench.work, z.f, r2);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "ExactFloatTransformR::inverse_fmul()");
        EXPECT_EQ(e.message, "Mismatching Transform Parameters");
    }
    // The absolute count of 1 also shows that none of the earlier calls on bench.m released it,
    // including those that threw.
    EXPECT_EQ(bench.m.releases, 1);
    EXPECT_EQ(other.m.releases, 1);
}

}  // namespace
}  // namespace kvp
