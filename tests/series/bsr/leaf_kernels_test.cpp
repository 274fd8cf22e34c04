// The one-term leaves of the built-in series, their short-range recursion
// and the ArcCoth range kernels, against GMP evaluations of the term
// formulas and of the range sums.
#include "series/bsr/leaf_kernels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "numbers/exact_fixture.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "support/guarded_block.h"

namespace kvp {
namespace {

using test::expect_equals_mpz;
using test::IntBox;
using test::Mpz;

using i128 = __int128;

// mpz_import takes the magnitude as two 64-bit words, least significant first, and yields a
// non-negative number, so the sign is taken off beforehand and put back at the end. For v = -184
// the words are {184, 0} and the final negation restores -184.
void mpz_set_i128(mpz_t out, i128 v) {
    const bool negative = v < 0;
    unsigned __int128 m = negative ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    const uint64_t w[2] = {static_cast<uint64_t>(m), static_cast<uint64_t>(m >> 64)};
    mpz_import(out, 2, -1, 8, 0, 0, w);
    if (negative) mpz_neg(out, out);
}

// Imports the word directly instead of calling mpz_set_ui, whose unsigned long argument holds only
// 32 bits on some platforms; the indices tested here go up to 2^63.
void mpz_set_u64(mpz_t out, uint64_t v) { mpz_import(out, 1, -1, 8, 0, 0, &v); }

// A polynomial in k (coefficients from the highest power down) raised to a
// power; a formula is a product of them.
struct Factor {
    // {2, -1} stands for 2k - 1, {1, 0} for k and a single entry for a constant. The entries are
    // signed because several P polynomials have negative coefficients.
    std::vector<i128> coeffs;
    int power = 1;
};
using Formula = std::vector<Factor>;

// Multiplies the factors into out, starting from 1, so an empty formula evaluates to 1. Each
// polynomial is evaluated by Horner's rule: {2, -1} with power 3 at k = 2 runs term through 0, 2,
// 3 and multiplies out by 27. out must already be initialised, as with any GMP destination.
void evaluate(mpz_t out, const Formula& formula, uint64_t k) {
    Mpz kk, term, c;
    mpz_set_u64(kk, k);
    mpz_set_ui(out, 1);
    for (const Factor& f : formula) {
        mpz_set_ui(term, 0);
        // Partial sums may drop below zero before the last coefficient is added. The PilehroodLong
        // polynomial at k = 1 passes through -495616 and ends at 20203, which is why the
        // arithmetic here is signed throughout.
        for (const i128 coeff : f.coeffs) {
            mpz_mul(term, term, kk);
            mpz_set_i128(c, coeff);
            mpz_add(term, term, c);
        }
        for (int i = 0; i < f.power; i++) mpz_mul(out, out, term);
    }
}

using Kernel = std::function<void(BasicInt64&, BasicInt64&, BasicInt64&, uint64_t)>;

// A hypergeometric leaf with its term formulas, the capacity figures of its
// outputs, the largest k whose linear factors fit a word and the names of
// its shortfalls (P, Q, R). `each_output` kernels check and write R, P, Q in
// turn; the others check all three first.
struct LeafCase {
    std::string label;
    HyperLeaf leaf;
    // Read only by the range tests. The leaf kernels take no sign argument, so the formulas
    // describe unsigned terms and the sign is applied when terms are combined.
    bool alternating;
    // Passed on to hypergeometric_BSR_E: X4 and Y4 for ArcSinlemn, t in param1 for EulerGammaC,
    // and zero for the other series. They must agree with the values bound inside run, or the leaf
    // and range tests would exercise different series.
    uint64_t param1, param2;
    Formula p, q, r;
    uint64_t q_shift;  // Q carries a further factor 2^q_shift
    // Counted in 64-bit words. These are the sizes the kernel demands, which can exceed the length
    // of the largest term: AZ1 asks for 8 words for P, although P at k_max has about 442 bits and
    // fits in 7.
    uint64_t cap_p, cap_q, cap_r;
    // Chudnovsky shows the limit: at k = 3074457345618258602 the factor 6k - 1 is 2^64 - 5, and at
    // the next k it would no longer fit in a word.
    uint64_t k_max;
    const char* name_p;
    const char* name_q;
    const char* name_r;
    bool each_output;
    // Takes only the outputs and k. Kernels with extra parameters are wrapped in lambdas that bind
    // them, so every series can be called the same way.
    Kernel run;
};

const Factor kLinearK{{1, 0}};

// Builds the table shared by the term, shortfall and range tests. Chudnovsky has to stay first,
// because the range test copies cases[0] to build its flipped-sign variant.
std::vector<LeafCase> leaf_cases() {
    std::vector<LeafCase> cases;
    // P is R times one more polynomial, so R is written once and extended. At k = 1 the factors 1,
    // 1 and 5 give R = 5, and P = 5 (545140134 + 13591409).
    const Formula chud_r = {{{2, -1}}, {{6, -5}}, {{6, -1}}};
    Formula chud_p = chud_r;
    chud_p.push_back({{545140134, 13591409}});
    // At k_max P has about 281 bits, Q about 238 and R about 191, hence 5, 4 and 3 words. The
    // three names differ, so an exception from this kernel tells which output was short.
    cases.push_back({"Chudnovsky", HyperLeaf::PiChudnovsky, true, 0, 0, chud_p,
                     {{{10939058860032000}}, {{1, 0}, 3}}, chud_r, 0, 5, 4, 3, 3074457345618258602ull,
                     "Pi_Chudnovsky_BSR_End_P1()", "Pi_Chudnovsky_BSR_End_Q1()", "Pi_Chudnovsky_BSR_End_R1()", true,
                     Pi_Chudnovsky_BSR_End1});

    const Formula ram_r = {{{2, -1}}, {{4, -3}}, {{4, -1}}};
    Formula ram_p = ram_r;
    ram_p.push_back({{26390, 1103}});
    cases.push_back({"Ramanujan", HyperLeaf::PiRamanujan, false, 0, 0, ram_p, {{{3073907232}}, {{1, 0}, 3}}, ram_r,
                     0, 5, 4, 3, uint64_t(1) << 62, "Pi_Ramanujan_BSR_End_P1()", "Pi_Ramanujan_BSR_End_Q1()",
                     "Pi_Ramanujan_BSR_End_R1()", true, Pi_Ramanujan_BSR_End1});

    const Formula az1_r = {{{1, 0}, 5}};
    Formula az1_p = az1_r;
    az1_p.push_back({{205, 250, 77}});
    // One name serves all three outputs here, so the shortfall test tells them apart only by the
    // sizes the exception carries and by the box it left untouched.
    cases.push_back({"AZ1", HyperLeaf::Zeta3AZ1, true, 0, 0, az1_p, {{{4, 2}, 5}}, az1_r, 0, 8, 5, 5,
                     (uint64_t(1) << 62) - 1, "Zeta3_AZ1_BSR_End1()", "Zeta3_AZ1_BSR_End1()",
                     "Zeta3_AZ1_BSR_End1()", false, Zeta3_AZ1_BSR_End1});

    const Formula wed_r = {{{1, 0}, 5}, {{2, -1}, 3}};
    Formula wed_p = wed_r;
    wed_p.push_back({{126392, 412708, 531578, 336367, 104000, 12463}});
    cases.push_back({"Wedeniwski", HyperLeaf::Zeta3Wedeniwski, true, 0, 0, wed_p,
                     {{{24}}, {{3, 1}}, {{3, 2}}, {{4, 1}, 3}, {{4, 3}, 3}}, wed_r, 0, 14, 9, 8,
                     (uint64_t(1) << 62) - 1, "Zeta3_Wedeniwski_BSR_End_P1()", "Zeta3_Wedeniwski_BSR_End_Q1()",
                     "Zeta3_Wedeniwski_BSR_End_R1()", true, Zeta3_Wedeniwski_BSR_End1});

    // At k = 1 this gives P = 580 - 184 + 15 = 411, Q = 9 * 1 * 25 = 225 and R = 32, the same
    // numbers FixedValues holds as literals.
    cases.push_back({"PilehroodShort", HyperLeaf::CatalanPilehroodShort, false, 0, 0, {{{580, -184, 15}}},
                     {{{9}}, {{6, -5}, 2}, {{6, -1}, 2}}, {{{32}}, {{1, 0}, 3}, {{2, -1}}}, 0, 3, 5, 4,
                     3074457345618258602ull, "Catalan_Pilehrood1_BSR_End1()", "Catalan_Pilehrood1_BSR_End1()",
                     "Catalan_Pilehrood1_BSR_End1()", false, Catalan_Pilehrood1_BSR_End1});

    cases.push_back({"PilehroodLong", HyperLeaf::CatalanPilehroodLong, true, 0, 0,
                     {{{419840, -915456, 782848, -332800, 73256, -7800, 315}}},
                     {{{8, -7}, 2}, {{8, -5}, 2}, {{8, -3}, 2}, {{8, -1}, 2}},
                     {{{32}}, {{1, 0}, 3}, {{2, -1}}, {{4, -3}, 2}, {{4, -1}, 2}}, 0, 7, 8, 8, uint64_t(1) << 61,
                     "Catalan_Pilehrood_BSR_End1()", "Catalan_Pilehrood_BSR_End1()", "Catalan_Pilehrood_BSR_End1()",
                     false, Catalan_Pilehrood_BSR_End1});

    // The name strings are compared literally with the exception's function field, so they follow
    // the kernel's spelling, including where it differs from the enumerator.
    cases.push_back({"Guillera2008", HyperLeaf::CatalanGuillera2008, true, 0, 0, {{{1, 0}, 3}, {{3, 2}}},
                     {{{2, 1}, 3}}, {{{1, 0}, 3}}, 0, 4, 3, 3, 6148914691236517204ull,
                     "Catalan_Guillera2018_BSR_End()", "Catalan_Guillera2018_BSR_End()",
                     "Catalan_Guillera2018_BSR_End()", false, Catalan_Guillera2018_BSR_End});

    // At this k_max the product 18k is 2^64 - 16; one step further it would be 2^64 + 2 and leave
    // the word.
    cases.push_back({"Guillera2019", HyperLeaf::CatalanGuillera2019, true, 0, 0,
                     {{{45136, -57184, 21240, -3160, 165}}}, {{{6, -5}, 3}, {{18, -3}, 3}},
                     {{{4, -2}, 3}, {{4, 0}, 3}}, 0, 5, 7, 7, 1024819115206086200ull,
                     "Catalan_Guillera2019_BSR_End1()", "Catalan_Guillera2019_BSR_End1()",
                     "Catalan_Guillera2019_BSR_End1()", false, Catalan_Guillera2019_BSR_End1});

    // Worked at k = 1: R = 2 * 1 * 16 = 32, P = 32 * (40 + 56 + 19) = 3680 and Q = 25 * 49 = 1225.
    const Formula lupas_r = {{{4, -2}}, {{1, 0}}, {{4, 0}, 2}};
    Formula lupas_p = lupas_r;
    lupas_p.push_back({{40, 56, 19}});
    cases.push_back({"Lupas", HyperLeaf::CatalanLupas, true, 0, 0, lupas_p, {{{4, 1}, 2}, {{4, 3}, 2}}, lupas_r, 0,
                     7, 4, 4, (uint64_t(1) << 62) - 1, "Catalan_Lupas_BSR_End1()", "Catalan_Lupas_BSR_End1()",
                     "Catalan_Lupas_BSR_End1()", false, Catalan_Lupas_BSR_End1});

    // ArcSinlemn(x/y) with X4 = x^4, Y4 = y^4: small, and both near 2^64.
    for (const auto& [x4, y4] : std::vector<std::pair<uint64_t, uint64_t>>{
             {1, 16}, {81, 625}, {0xFFFFFFFFFFFFFFC5ull, 0xFFFFFFFFFFFFFFFFull}}) {
        cases.push_back({"ArcSinlemn " + std::to_string(x4) + "/" + std::to_string(y4), HyperLeaf::ArcSinlemn,
                         false, x4, y4, {{{x4}}, {{2, -1}}}, {{{y4}}, {{2, 0}}, {{4, 1}}},
                         {{{x4}}, {{2, -1}}, {{4, 1}}}, 0, 2, 3, 3, (uint64_t(1) << 62) - 1, "ArcSinlemn_BSR_End1()",
                         "ArcSinlemn_BSR_End1()", "ArcSinlemn_BSR_End1()", false,
                         [x4, y4](BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
                             // x4 and y4 are captured by value because the stored kernel runs long
                             // after this loop, and its variables, are gone.
                             ArcSinlemn_BSR_End1(P, Q, R, x4, y4, k);
                         }});
    }

    // Series C with n = 2^t; Q = k 2^(2t + 5).
    for (const uint32_t t : {0u, 29u, 30u, 61u}) {
        // The four exponents give shifts of 5, 63, 65 and 127 bits, which puts cases just below
        // and just above one whole word and just below two.
        const Formula cube = {{{2, -1}, 3}};
        // P and R share one formula, (2k - 1)^3, because the kernel makes R as a copy of P. A
        // short R is therefore reported under the name of the copying routine instead of the
        // kernel's.
        cases.push_back({"EulerGammaC t=" + std::to_string(t), HyperLeaf::EulerGammaC, false, t, 0, cube,
                         {kLinearK}, cube, 2 * t + 5, 3, 6, 3, uint64_t(1) << 63,
                         "EulerGamma_BMR_seriesC_BSR_End1()", "EulerGamma_BMR_seriesC_BSR_End1()",
                         "BasicInt::set_BasicInt()", false,
                         [t](BasicInt64& P, BasicInt64& Q, BasicInt64& R, uint64_t k) {
                             EulerGamma_BMR_seriesC_BSR_End1(t, P, Q, R, k);
                         }});
    }
    return cases;
}

struct TermValues {
    Mpz p, q, r;
};

// Fills out with the unsigned P, Q and R of term k. The power of two in Q is applied as a shift
// after the formula, since for t = 61 the factor 2^127 would not fit an i128 coefficient.
void expected_term(const LeafCase& c, uint64_t k, TermValues& out) {
    evaluate(out.p, c.p, k);
    evaluate(out.q, c.q, k);
    mpz_mul_2exp(out.q, out.q, c.q_shift);
    evaluate(out.r, c.r, k);
}

// Leaves are numbered from 1, so 0 is not tried. The last two entries have opposite parity, which
// lets the Huvent test see both signs at the top of the range.
std::vector<uint64_t> test_indices(uint64_t k_max) {
    return {1, 2, 3, 4, 5, 1000000000ull, k_max / 3, k_max - 1, k_max};
}

// Destinations exactly at the capacity figures hold every term, the largest
// included, normalised and with their residues.
TEST(LeafKernels, TermsMatchTheirFormulas) {
    for (const LeafCase& c : leaf_cases()) {
        for (const uint64_t k : test_indices(c.k_max)) {
            SCOPED_TRACE(c.label + " k=" + std::to_string(k));
            IntBox<uint64_t> p(c.cap_p), q(c.cap_q), r(c.cap_r);
            c.run(p.v, q.v, r.v, k);
            TermValues e;
            expected_term(c, k, e);
            expect_equals_mpz(p.v, e.p);
            expect_equals_mpz(q.v, e.q);
            expect_equals_mpz(r.v, e.r);
            EXPECT_TRUE(p.guard_intact() && q.guard_intact() && r.guard_intact());
        }
    }
}

// The expected values are literals, independent of evaluate and the formula table, so a mistake
// shared by a formula and its kernel would still show up here.
TEST(LeafKernels, FixedValues) {
    struct Fixed {
        HyperLeaf leaf;
        uint64_t k;
        uint64_t p, q, r;
    };
    const Fixed table[] = {
        {HyperLeaf::PiChudnovsky, 1, 5 * (545140134ull + 13591409ull), 10939058860032000ull, 5},
        {HyperLeaf::PiChudnovsky, 2, 231 * (2 * 545140134ull + 13591409ull), 8 * 10939058860032000ull, 231},
        {HyperLeaf::PiRamanujan, 1, 3 * (26390 + 1103), 3073907232ull, 3},
        {HyperLeaf::Zeta3AZ1, 1, 532, 7776, 1},
        {HyperLeaf::CatalanPilehroodShort, 1, 411, 225, 32},
        {HyperLeaf::CatalanPilehroodLong, 1, 20203, 11025, 288},
        {HyperLeaf::CatalanPilehroodLong, 2, 7716075, 372683025, 940800},
        {HyperLeaf::CatalanGuillera2008, 2, 64, 125, 8},
        {HyperLeaf::CatalanGuillera2019, 1, 6197, 3375, 512},
        {HyperLeaf::CatalanLupas, 1, 3680, 1225, 32},
    };
    for (const Fixed& f : table) {
        SCOPED_TRACE(static_cast<int>(f.leaf));
        IntBox<uint64_t> p(16), q(16), r(16), t1(16), t2(16);
        // The range [k - 1, k) holds the single leaf k. A lone term takes a plus sign under either
        // rule, so passing false for alternating is right for every series in the table, and none
        // of them uses the two parameters.
        hypergeometric_BSR_E(f.leaf, false, 0, 0, p.v, q.v, r.v, t1.v, t2.v, f.k - 1, f.k);
        EXPECT_EQ(p.value(), std::vector<uint64_t>{f.p});
        EXPECT_EQ(q.value(), std::vector<uint64_t>{f.q});
        EXPECT_EQ(r.value(), std::vector<uint64_t>{f.r});
        // Comparing the canonical residue with the value itself works because the entries are
        // small, the largest being 87512470880256000. A new entry has to be small enough for the
        // reduction to leave it unchanged.
        EXPECT_EQ(residue_canonical(p.v.residue), f.p);
        EXPECT_EQ(residue_canonical(q.v.residue), f.q);
        EXPECT_EQ(residue_canonical(r.v.residue), f.r);
    }
}

// s = 2t + 5 = 65: one zero word, then k shifted by one bit.
TEST(LeafKernels, EulerGammaCShiftsKPastWholeWords) {
    // k = 2^63 + 1 has its top and bottom bits set, so the one-bit part of the shift carries into
    // a third word: 2k = 2^64 + 2 gives the words 2 and 1 above the zero word.
    const uint64_t k = 0x8000000000000001ull;
    IntBox<uint64_t> p(3), q(6), r(3);
    EulerGamma_BMR_seriesC_BSR_End1(30, p.v, q.v, r.v, k);
    EXPECT_EQ(q.value(), (std::vector<uint64_t>{0, 2, 1}));
    // With k = 3 nothing is carried out of the second word, and the result must be trimmed to two
    // words instead of keeping a leading zero.
    IntBox<uint64_t> q2(6);
    EulerGamma_BMR_seriesC_BSR_End1(30, p.v, q2.v, r.v, 3);
    EXPECT_EQ(q2.value(), (std::vector<uint64_t>{0, 6}));
}

// Fill pattern for destinations; a word that still holds it counts as not written.
constexpr uint64_t kUntouched = 0x0123456789ABCDEFull;

// Three destinations whose whole capacity is filled with the pattern, so that untouched can detect
// a write at any position.
struct Outputs {
    IntBox<uint64_t> p, q, r;
    Outputs(uint64_t cp, uint64_t cq, uint64_t cr)
        : p(cp, std::vector<uint64_t>(cp, kUntouched)),
          q(cq, std::vector<uint64_t>(cq, kUntouched)),
          r(cr, std::vector<uint64_t>(cr, kUntouched)) {}
};

// Scans up to the capacity and not the current length, so a write is noticed even if the kernel
// never updated the length. The guard is checked as well, to catch writes beyond the end.
bool untouched(const IntBox<uint64_t>& box) {
    for (uint64_t i = 0; i < box.v.capacity; i++)
        if (box.v.words[i] != kUntouched) return false;
    return box.guard_intact();
}

// One word short of a figure raises the kernel's name with the capacity and
// the figure before that output is written; kernels that check everything
// first write nothing, the others keep the outputs they already wrote.
TEST(LeafKernels, ShortDestinationRaisesBeforeWriting) {
    for (const LeafCase& c : leaf_cases()) {
        // The largest index is used so that the outputs written before the exception are checked
        // at full size.
        const uint64_t k = c.k_max;
        TermValues e;
        expected_term(c, k, e);
        for (int which = 0; which < 3; which++) {
            SCOPED_TRACE(c.label + " output " + "PQR"[which]);
            const uint64_t figure = which == 0 ? c.cap_p : which == 1 ? c.cap_q : c.cap_r;
            const char* name = which == 0 ? c.name_p : which == 1 ? c.name_q : c.name_r;
            // Each comparison converts to 0 or 1, so exactly one destination loses one word. For
            // Chudnovsky with which = 1 the capacities are 5, 3 and 3.
            Outputs o(c.cap_p - (which == 0), c.cap_q - (which == 1), c.cap_r - (which == 2));
            try {
                c.run(o.p.v, o.q.v, o.r.v, k);
                // ADD_FAILURE does not leave the test, so the checks on the destinations below run
                // even when no exception came.
                ADD_FAILURE() << "no exception";
            } catch (const BufferTooSmallException& ex) {
                EXPECT_EQ(ex.function, name);
                EXPECT_EQ(ex.buffer_size, figure - 1);
                EXPECT_EQ(ex.required_size, figure);
            }
            IntBox<uint64_t>* boxes[3] = {&o.p, &o.q, &o.r};
            EXPECT_TRUE(untouched(*boxes[which]));
            // This case has to come before the each_output test: Series C is marked false there,
            // yet with R short it has already written P.
            if (c.leaf == HyperLeaf::EulerGammaC && which == 2) {
                // R is P's copy: P is written before the copy finds R short.
                expect_equals_mpz(o.p.v, e.p);
                EXPECT_TRUE(untouched(o.q));
            } else if (!c.each_output) {
                for (int i = 0; i < 3; i++) EXPECT_TRUE(untouched(*boxes[i]));
            } else {
                // Written in the order R, P, Q.
                if (which != 2) expect_equals_mpz(o.r.v, e.r);
                if (which == 1) expect_equals_mpz(o.p.v, e.p);
                // R is checked first, so when it is the short one nothing at all has been written.
                if (which == 2) {
                    EXPECT_TRUE(untouched(o.p) && untouched(o.q));
                }
                if (which == 0) {
                    EXPECT_TRUE(untouched(o.q));
                }
            }
        }
    }
}

// Q needs k's two words past the zero words of 2^(2t + 5), beyond six words
// for the largest exponents.
TEST(LeafKernels, EulerGammaCRoomGrowsWithTheExponent) {
    // 605 = 9 * 64 + 29, and the two words for the shifted k bring the requirement to 11.
    const uint32_t t = 300;  // s = 605: nine zero words
    IntBox<uint64_t> p(3), q(11), r(3);
    EulerGamma_BMR_seriesC_BSR_End1(t, p.v, q.v, r.v, uint64_t(1) << 63);
    Mpz e;
    mpz_set_ui(e, 1);
    // The value is 2^668, whose only set bit lies in word 10 counting from zero, so all 11 words
    // are in use.
    mpz_mul_2exp(e, e, 63 + 605);
    expect_equals_mpz(q.v, e);
    // 3 * 2^605 would fit in these 10 words, yet the kernel must refuse them: the requirement
    // depends on t and not on the size of k.
    IntBox<uint64_t> short_q(10);
    try {
        EulerGamma_BMR_seriesC_BSR_End1(t, p.v, short_q.v, r.v, 3);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& ex) {
        EXPECT_EQ(ex.function, "EulerGamma_BMR_seriesC_BSR_End1()");
        EXPECT_EQ(ex.buffer_size, 10u);
        EXPECT_EQ(ex.required_size, 11u);
    }
}

// ---------------------------------------------------------------- Huvent

const int64_t kHuventN[17] = {4636372233093120,   37721048963088384,  140614334152704000, 318025249742389248,
                              486920573914447872, 532937589964406784, 428868733241327616, 256653109156773888,
                              113872382317283328, 36670081182465024,  8098743309464448,   1029713994232704,
                              5572409156528,      -24153149527360,    -4419704161120,     -360406957080,
                              -11728430425};

// A floating-point destination over guarded storage. f holds raw pointers into storage, so it can
// be used only while the box is alive.
struct HuventBox {
    test::GuardedArray<uint64_t> storage;
    ExactFloat<uint64_t> f{};
    explicit HuventBox(uint64_t capacity) : storage(capacity, kUntouched, 0, 1) {
        f.buffer = f.words = storage.data();
        f.capacity = capacity;
    }
    bool untouched() const { return storage.untouched(); }
};

TEST(LeafKernels, HuventTermIsABinaryFraction) {
    // Starts with one factor without coefficients and appends the 17 table entries, highest power
    // first, which makes N(k) a polynomial of degree 16.
    Formula n_formula = {{{}}};
    for (const int64_t c : kHuventN) n_formula[0].coeffs.push_back(c);
    const Formula d_formula = {{{2, 1}, 2},  {{4, 1}, 2},  {{4, 3}, 2},  {{6, 1}, 2},  {{6, 5}, 2},
                               {{12, 1}, 2}, {{12, 5}, 2}, {{12, 7}, 2}, {{12, 11}, 2}};
    // Here 12k + 11, the largest factor of the denominator, is 2^64 - 5; the next k would push it
    // past one word.
    const uint64_t k_max = 1537228672809129300ull;
    for (const uint64_t k : test_indices(k_max)) {
        SCOPED_TRACE("k=" + std::to_string(k));
        HuventBox p(18), q(18);
        Catalan_Huvent_BSR_End(p.f, q.f, k);
        // Index 18 is the first word after the capacity, so it must still hold the fill pattern.
        EXPECT_EQ(p.storage[18], kUntouched);
        EXPECT_EQ(q.storage[18], kUntouched);
        EXPECT_EQ(p.f.words, p.f.buffer);
        EXPECT_EQ(q.f.words, q.f.buffer);

        Mpz expected_d, got;
        evaluate(expected_d, d_formula, k);
        // The denominator is an integer, so its exponent is zero. The sign field is 1 for positive
        // and 0 for negative values, as the k = 2 check at the end confirms.
        EXPECT_EQ(q.f.exponent, 0);
        EXPECT_EQ(q.f.sign, 1);
        test::mpz_of_float<uint64_t>(got, q.f, 0);
        EXPECT_EQ(mpz_cmp(got, expected_d), 0);
        EXPECT_EQ(residue_canonical(q.f.residue), test::gmp_float_residue(q.f));

        // P 2^(6k) = (-1)^(k+1) N(k): the exponent's words and bits undo the
        // power of two.
        Mpz expected_n;
        evaluate(expected_n, n_formula, k);
        if (k % 2 == 0) mpz_neg(expected_n, expected_n);
        // The exponent counts 64-bit words, so 2^(-6k) is split into whole words and a left shift
        // of 0 to 63 bits. For k = 11, 66 = 2 * 64 - 62 gives exponent -2 and a shift of 62. At
        // k_max 6k is 2^63 - 8, which still fits int64_t, and the shift is 8.
        const int64_t bits = -6 * static_cast<int64_t>(k) - 64 * p.f.exponent;
        // Fatal assertions, because a negative value would turn into a huge unsigned shift count
        // in mpz_mul_2exp below.
        ASSERT_GE(bits, 0);
        ASSERT_LT(bits, 64);
        test::mpz_of_float<uint64_t>(got, p.f, p.f.exponent);
        mpz_mul_2exp(expected_n, expected_n, static_cast<mp_bitcnt_t>(bits));
        EXPECT_EQ(mpz_cmp(got, expected_n), 0);
        // The top word must be nonzero: the result has to be normalised even though the capacity
        // exceeds the length.
        EXPECT_NE(p.f.words[p.f.length - 1], 0u);
        EXPECT_EQ(residue_canonical(p.f.residue), test::gmp_float_residue(p.f));
    }
    // k = 1: exponent -1 word, words N(1) 2^58, positive; k = 2 negative.
    HuventBox p(18), q(18);
    Catalan_Huvent_BSR_End(p.f, q.f, 1);
    Mpz n1, got;
    Formula n1_formula = {{{}}};
    for (const int64_t c : kHuventN) n1_formula[0].coeffs.push_back(c);
    evaluate(n1, n1_formula, 1);
    mpz_mul_2exp(n1, n1, 58);
    test::mpz_from_words<uint64_t>(got, p.f.words, p.f.length);
    EXPECT_EQ(mpz_cmp(got, n1), 0);
    EXPECT_EQ(p.f.exponent, -1);
    EXPECT_EQ(p.f.sign, 1);
    // Writes into the same boxes again, so the sign has to be set afresh and not left over from k
    // = 1.
    Catalan_Huvent_BSR_End(p.f, q.f, 2);
    EXPECT_EQ(p.f.sign, 0);
}

TEST(LeafKernels, HuventShortDestinationRaises) {
    for (const bool short_p : {true, false}) {
        // One destination has 17 words and the other the full 18, so each of the two size checks
        // is reached on its own.
        HuventBox p(short_p ? 17 : 18), q(short_p ? 18 : 17);
        try {
            Catalan_Huvent_BSR_End(p.f, q.f, 1537228672809129300ull);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& ex) {
            EXPECT_EQ(ex.function, "Catalan_Huvent_BSR_End()");
            EXPECT_EQ(ex.buffer_size, 17u);
            EXPECT_EQ(ex.required_size, 18u);
        }
        // Both destinations must be untouched whichever is short, so the kernel has to check both
        // sizes before it writes either.
        EXPECT_TRUE(p.untouched());
        EXPECT_TRUE(q.untouched());
    }
}

// ---------------------------------------------------------------- ranges

// P, Q, R of a range from per-term values in the leaf numbering k = a+1..b:
// Q = prod Q_k, R = prod R_k, P = sum s_k P_k (R_{a+1}..R_{k-1}) (Q_{k+1}..Q_b)
// with s_k = (-1)^(k-a-1) when alternating.
struct RangeValues {
    Mpz p, q, r;
};

// Direct evaluation of the sum over the first n entries of terms, which must hold at least n. With
// term values P = 1, 1, Q = 12, 20 and R = 3, 5 and no alternation, P = 1 * 20 + 3 * 1 = 23, Q =
// 240 and R = 15. For n = 0 the result is P = 0, Q = R = 1.
void expected_range(const std::vector<TermValues>& terms, size_t n, bool alternating, RangeValues& out) {
    mpz_set_ui(out.q, 1);
    mpz_set_ui(out.r, 1);
    mpz_set_ui(out.p, 0);
    std::vector<Mpz> tail_q(n + 1);  // tail_q[i] = Q of the terms past i
    mpz_set_ui(tail_q[n], 1);
    // Runs from the back so that each product extends the one after it. The decrement inside the
    // condition lets the unsigned index reach 0 and stop without wrapping.
    for (size_t i = n; i-- > 0;) mpz_mul(tail_q[i], tail_q[i + 1], terms[i].q);
    Mpz head_r, t;
    mpz_set_ui(head_r, 1);
    for (size_t i = 0; i < n; i++) {
        mpz_mul(t, terms[i].p, head_r);
        mpz_mul(t, t, tail_q[i + 1]);
        // i counts from the start of the range, so the first term is positive whatever a is. The
        // sign does not follow the parity of k.
        if (alternating && (i & 1) != 0) {
            mpz_sub(out.p, out.p, t);
        } else {
            mpz_add(out.p, out.p, t);
        }
        // Updated after the term has been used, since a term is multiplied by the R values before
        // it and not by its own.
        mpz_mul(head_r, head_r, terms[i].r);
    }
    mpz_set(out.q, tail_q[0]);
    mpz_set(out.r, head_r);
}

// Every series over ranges of 1 to 20 terms at several starts, each with its
// own sign rule; Chudnovsky also with the rule flipped.
TEST(LeafKernels, RangeRecursionMatchesTheRangeSum) {
    std::vector<LeafCase> cases = leaf_cases();
    LeafCase flipped = cases[0];
    flipped.alternating = !flipped.alternating;
    flipped.label += " not alternating";
    cases.push_back(flipped);
    for (const LeafCase& c : cases) {
        for (const uint64_t a : {uint64_t(0), uint64_t(1), uint64_t(1000), uint64_t(1000000000)}) {
            // The 20 terms are computed once for each start, and every length uses a prefix of
            // them.
            std::vector<TermValues> terms(20);
            for (uint64_t i = 0; i < 20; i++) expected_term(c, a + 1 + i, terms[i]);
            // With t = 0 and a = 0, Series C stops after two terms: at k = 3, R = 125 is no longer
            // below Q = 96.
            for (uint64_t len = 1; len <= 20; len++) {
                // Series C converges only while its terms shrink, k below
                // about 2^(t + 1).
                if (mpz_cmp(terms[len - 1].r, terms[len - 1].q) >= 0) break;
                SCOPED_TRACE(c.label + " [" + std::to_string(a) + ", " + std::to_string(a + len) + ")");
                RangeValues e;
                expected_range(terms, len, c.alternating, e);
                // Deliberately roomy, since this test is about values; the exact capacity figures
                // are covered by the leaf tests.
                const uint64_t cap = 40 * len + 40;
                IntBox<uint64_t> p(cap), q(cap), r(cap), t1(cap), t2(cap);
                hypergeometric_BSR_E(c.leaf, c.alternating, c.param1, c.param2, p.v, q.v, r.v, t1.v, t2.v, a,
                                     a + len);
                expect_equals_mpz(p.v, e.p);
                expect_equals_mpz(q.v, e.q);
                expect_equals_mpz(r.v, e.r);
                // The two scratch integers are checked too, because the recursion may write to
                // them as well as to the results.
                EXPECT_TRUE(p.guard_intact() && q.guard_intact() && r.guard_intact() && t1.guard_intact() &&
                            t2.guard_intact());
            }
        }
    }
}

// Two terms are the merge of two leaves: P = P1 Q2 - R1 P2 when alternating.
TEST(LeafKernels, TwoTermRangeIsTheMergeOfItsLeaves) {
    // Spells out a single merge by hand, without expected_range, so the recursion and that helper
    // are not checked only against each other.
    IntBox<uint64_t> p(32), q(32), r(32), t1(32), t2(32);
    hypergeometric_BSR_E(HyperLeaf::PiChudnovsky, true, 0, 0, p.v, q.v, r.v, t1.v, t2.v, 0, 2);
    // Leaves k = 1 and 2 (FixedValues above).
    Mpz p1(5 * (545140134ull + 13591409ull)), q1(10939058860032000ull), r1(5);
    Mpz p2(231 * (2 * 545140134ull + 13591409ull)), q2(8 * 10939058860032000ull), r2(231);
    Mpz ep, t;
    mpz_mul(ep, p1, q2);
    mpz_mul(t, r1, p2);
    // The second leaf is subtracted because the sign alternates from the start of the range.
    mpz_sub(ep, ep, t);
    expect_equals_mpz(p.v, ep);
    mpz_mul(t, q1, q2);
    expect_equals_mpz(q.v, t);
    mpz_mul(t, r1, r2);
    expect_equals_mpz(r.v, t);
}

// ---------------------------------------------------------------- ArcCoth

using RangeKernel = void (*)(BasicInt64&, BasicInt64&, BasicInt64&, uint64_t, uint64_t, uint64_t);

// Term k has P = 1, R = 2k + 1 and Q = X (2k + 1), always added. The result is the unreduced
// fraction that the kernels must reproduce word for word, not merely an equal ratio.
void expected_arccoth(uint64_t X, uint64_t a, uint64_t b, RangeValues& out) {
    std::vector<TermValues> terms(b - a);
    for (uint64_t k = a + 1; k <= b; k++) {
        TermValues& t = terms[k - a - 1];
        mpz_set_ui(t.p, 1);
        mpz_set_u64(t.r, 2 * k + 1);
        mpz_set_u64(t.q, X);
        mpz_mul(t.q, t.q, t.r);
    }
    expected_range(terms, terms.size(), false, out);
}

// Both kernels, and the choice, agree with the sum wherever the one-word step
// fits; the large kernel also where it does not.
TEST(LeafKernels, ArcCothKernelsMatchTheRangeSum) {
    struct Case {
        uint64_t X, a;
    };
    const Case cases[] = {{4, 0},
                          {5, 1},
                          {9, 1000},
                          {2, 1000000000},
                          {uint64_t(1) << 40, 7},
                          {0xFFFFFFFFFFFFFFFFull / 33, 0},  // the one-word step fits up to b = 16
                          {uint64_t(1) << 62, 0},
                          {0xFFFFFFFFFFFFFFFFull, 5}};
    for (const Case& c : cases) {
        for (uint64_t len = 1; len <= 16; len++) {
            const uint64_t b = c.a + len;
            SCOPED_TRACE("X=" + std::to_string(c.X) + " [" + std::to_string(c.a) + ", " + std::to_string(b) + ")");
            RangeValues e;
            expected_arccoth(c.X, c.a, b, e);
            // Uses a 128-bit product because the one in question may overflow a word. For X = 2^62
            // the step fits at b = 1, where the product is 3 * 2^62, but not at b = 2, where it is
            // 5 * 2^62.
            const bool small_fits = (static_cast<unsigned __int128>(c.X) * (2 * b + 1)) >> 64 == 0;
            std::vector<RangeKernel> kernels = {ArcCoth_BSR_End_large, ArcCoth_BSR_End};
            // The small kernel is called directly only when its precondition holds; the other two
            // accept every case in the table.
            if (small_fits) kernels.push_back(ArcCoth_BSR_End_small);
            for (const RangeKernel kernel : kernels) {
                // P and Q get two words per term and R one, each with one spare word. These are
                // the exact minimum sizes that the shortfall test below expects.
                IntBox<uint64_t> p(2 * len + 1), q(2 * len + 1), r(len + 1);
                kernel(p.v, q.v, r.v, c.X, c.a, b);
                expect_equals_mpz(p.v, e.p);
                expect_equals_mpz(q.v, e.q);
                expect_equals_mpz(r.v, e.r);
                EXPECT_TRUE(p.guard_intact() && q.guard_intact() && r.guard_intact());
            }
        }
    }
    IntBox<uint64_t> p(5), q(5), r(3);
    // Terms 1 and 2 have Q = 12 and 20 and R = 3 and 5, so P = 20 + 3 = 23, and 23/240 equals 1/12
    // + 1/80.
    ArcCoth_BSR_End(p.v, q.v, r.v, 4, 0, 2);
    EXPECT_EQ(p.value(), std::vector<uint64_t>{23});
    EXPECT_EQ(q.value(), std::vector<uint64_t>{240});
    EXPECT_EQ(r.value(), std::vector<uint64_t>{15});
}

// The choice shows in the name of a shortfall: X (2b + 1) below 2^64 takes
// the small kernel. Each kernel checks P, Q, R in that order.
TEST(LeafKernels, ArcCothChoiceAndShortfalls) {
    struct Case {
        uint64_t X, a, b;
        const char* name;
    };
    // The first four rows straddle the limit in pairs: 3 * 2^62 against 5 * 2^62, then the largest
    // X whose product with 33 stays below 2^64 against the next one up.
    const Case cases[] = {{uint64_t(1) << 62, 0, 1, "ArcCoth_BSR_End_small()"},
                          {uint64_t(1) << 62, 0, 2, "ArcCoth_BSR_End_large()"},
                          {0xFFFFFFFFFFFFFFFFull / 33, 0, 16, "ArcCoth_BSR_End_small()"},
                          {0xFFFFFFFFFFFFFFFFull / 33 + 1, 0, 16, "ArcCoth_BSR_End_large()"},
                          {4, 1000, 1015, "ArcCoth_BSR_End_small()"}};
    for (const Case& c : cases) {
        const uint64_t len = c.b - c.a;
        for (int which = 0; which < 3; which++) {
            SCOPED_TRACE(std::string(c.name) + " output " + "PQR"[which]);
            const uint64_t pq = 2 * len + 1, rr = len + 1;
            Outputs o(pq - (which == 0), pq - (which == 1), rr - (which == 2));
            try {
                ArcCoth_BSR_End(o.p.v, o.q.v, o.r.v, c.X, c.a, c.b);
                ADD_FAILURE() << "no exception";
            } catch (const BufferTooSmallException& ex) {
                EXPECT_EQ(ex.function, c.name);
                EXPECT_EQ(ex.buffer_size, (which == 2 ? rr : pq) - 1);
                EXPECT_EQ(ex.required_size, which == 2 ? rr : pq);
            }
            // All three destinations are checked, whichever is short, so either kernel must finish
            // its size checks before the first write.
            EXPECT_TRUE(untouched(o.p) && untouched(o.q) && untouched(o.r));
        }
    }
}

}  // namespace
}  // namespace kvp
