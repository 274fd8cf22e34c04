/*
 * Tests the stage-side kernels of Code 17, from operand words to residues on input and from
 * residues back to words on output, against an oracle computed with 128-bit and GMP arithmetic. A
 * rig holds the prime set's constants, tables and plans. The input tests read rows and compare
 * each residue with the integer. The output tests place lazy residues, write rows in ascending
 * order through an output stage that keeps carries in records, run the finisher where whole words
 * are compared, then check words, records and check word. Guarded blocks around the buffers show
 * stores outside their regions, and refusals that end the process run in a child.
 */
#include <gmp.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/exceptions.h"
#include "guarded_block.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_stage_kernels.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/coefficient_check.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::Mpz;

// The left shift throws away the high 12 bits and the arithmetic right shift copies bit 51 down
// from the top, so junk above bit 51 cannot change the result. A lane whose low 52 bits are all
// ones reads as -1, and 2^51 reads as -2^51.
int64_t low52_signed(int64_t v) { return int64_t(uint64_t(v) << 12) >> 12; }

// The product is formed in 128 bits, so no pair of 64-bit operands can overflow it. The result is
// canonical, in [0, p).
uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t p) { return uint64_t((unsigned __int128)a * b % p); }
// Square and multiply from the low bit of e upward; e = 0 gives 1. For e = 5 (binary 101) it
// multiplies in a and a^4 and skips a^2.
uint64_t pow_mod(uint64_t a, uint64_t e, uint64_t p) {
    uint64_t r = 1;
    for (; e != 0; e >>= 1, a = mul_mod(a, a, p))
        if (e & 1) r = mul_mod(r, a, p);
    return r;
}
// floor(v 2^52 / p). For v < p the result is below 2^52, which leaves bits 52..63 free for
// junk_high to be ORed in without changing the quotient.
uint64_t quotient_of(uint64_t v, uint64_t p) { return uint64_t(((unsigned __int128)v << 52) / p); }
// Bits 52..63 of a table word carry nothing; the readers must mask them.
constexpr uint64_t junk_high = 0xA5C0000000000000ull;

// Bits [48 c, 48 c + 48) of x. The callers pass P and the idempotents, which are not negative, so
// the truncating shift and the floor agree.
uint64_t limb48(mpz_srcptr x, uint32_t c) {
    Mpz t;
    mpz_tdiv_q_2exp(t.v, x, 48 * c);
    mpz_fdiv_r_2exp(t.v, t.v, 48);
    return mpz_get_ui(t.v);
}

// One prime set's descriptor, records and plan, and the stage plan over
// them. The oracle's constants (primes, P, the idempotents) come from the
// set's primes with 128-bit and GMP arithmetic; so do the descriptor,
// records and plan themselves unless `built` (then the table builders and
// the plan's set-up make them), so that the kernels also meet constants
// that owe nothing to those builders.
class StageRig {
public:
    // P, N_mod and E are filled the same way in both modes, since they are the reference the tests
    // compare with. Only the tables and the plan change their source with `built`. The prime set
    // is dereferenced unchecked, so (n, odd) must name an existing set.
    StageRig(uint32_t n, uint32_t odd, uint32_t row_log, uint32_t log_length, bool built = false)
        : n(n), odd(odd), log_length(log_length), records_(sizeof(C17Prime) * n) {
        const C17PrimeSet& set = *c17_prime_set(int32_t(n), int32_t(odd));
        auto* records = reinterpret_cast<C17Prime*>(records_.data());
        mpz_set_ui(P.v, 1);
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t p = set.primes[i];
            primes[i] = p;
            // N = odd 2^log_length is the factor an inverse transform leaves on each residue. It
            // is kept modulo each prime so that rows can be made to look like transform output.
            N_mod[i] = mul_mod(odd, pow_mod(2, log_length, p), p);
            Mpz q(p);
            mpz_mul(P.v, P.v, q.v);
            // The product P and N_mod are already updated for this prime at this point. Moving the
            // jump above them would leave the oracle incomplete in built mode.
            if (built) continue;
            C17Prime& r = records[i];
            std::memset(&r, 0, sizeof r);
            const C17Lane lane = c17_lane_for_prime(p);
            const C17Lane lanes[4] = {lane, lane, lane, lane};
            c17_write_lane_head(lanes, &r);
            const uint64_t w48 = pow_mod(2, 48, p);
            for (int l = 0; l < 4; ++l) {
                r.pow48.value[l] = w48 | junk_high;
                r.pow48.quotient[l] = quotient_of(w48, p) | junk_high;
            }
            for (uint32_t s = 0; s < c17_ladder_slots; ++s) {
                // The inverse of odd 2^s by Fermat, a^(p - 2) mod p, one per ladder slot. With odd
                // = 3 and s = 4 the slot holds 1/48 mod p, which takes a factor N = 48 back out.
                const uint64_t inv = pow_mod(mul_mod(odd, pow_mod(2, s, p), p), p - 2, p);
                r.scale[s] = {inv | junk_high, quotient_of(inv, p) | junk_high};
            }
        }
        tables.prime_count = n;
        tables.odd_factor = odd;
        tables.records = records;
        tables.prime_set = &set;
        // The ceiling of log2(odd): 0 for 1, 2 for 3, and 3 for both 5 and 7. It makes N at most
        // 2^(log_length + log_odd), the bound the coefficient check is built on.
        tables.log_odd = odd == 1 ? 0 : odd == 3 ? 2 : 3;
        tables.crt_scale = set.crt_scale;
        // A 48-bit limb fits a double's 53-bit significand, so these conversions are exact. The
        // two top values are the leading limbs of P scaled as fractions of 2^(48 n).
        for (uint32_t c = 0; c < n; ++c) tables.crt_modulus[c] = double(limb48(P.v, c));
        tables.crt_top1 = double(limb48(P.v, n - 1)) * 0x1p-48;
        tables.crt_top2 = double(limb48(P.v, n - 2)) * 0x1p-96;
        for (uint32_t i = 0; i < n; ++i) {
            // E_i = (P / p_i) ((P / p_i)^-1 mod p_i).
            Mpz m, pi(primes[i]), inv;
            // P is a multiple of p_i, so the exact division applies. The resulting E_i is 1 modulo
            // p_i and 0 modulo the other primes, so the sum of r_i E_i has residue r_i at every
            // prime.
            mpz_divexact(m.v, P.v, pi.v);
            mpz_invert(inv.v, m.v, pi.v);
            mpz_mul(E[i].v, m.v, inv.v);
            for (uint32_t c = 0; c < n; ++c) tables.crt_idempotents[i * n + c] = double(limb48(E[i].v, c));
        }
        // The hand-made descriptor is thrown away whole, its records pointer included, so nothing
        // from the loops above can leak into what the builders produce. The oracle's own members
        // stay as they are.
        if (built) {
            tables = C17Tables{};
            C17Tables::setup(tables, set, C17TableLevels{row_log + 4, 4});
            c17_alloc_prime_tables(built_, tables);
        }
        if (built) {
            // The plan takes its kernel from the table, which only the
            // module's start-up fills.
            if (!c17_kernel_lookup(int32_t(odd), int32_t(row_log))) c17_build_kernel_table();
            C17Plan::setup(plan, tables, row_log, 4, 4);
            plan.set_row_fields(n);
        } else {
            // Each prime's row gets one spare vector after its points. For n = 4, odd = 1, row_log
            // = 5: 32 points, 8 vectors, a prime stride of 9, a row stride of 36 vectors or 1152
            // bytes, and 3 * 32 * 24 = 2304 bits, which is 72 words.
            plan.row_log = row_log;
            plan.row_points = uint64_t(odd) << row_log;
            plan.row_vecs = plan.row_points / 4;
            plan.row_vecs_pad = plan.row_vecs + 1;
            plan.prime_stride = plan.row_vecs + 1;
            plan.row_stride = n * plan.prime_stride;
            plan.row_bits = uint64_t(n - 1) * plan.row_points * 24;
            plan.row_stride2 = plan.row_stride;
            plan.row_bytes = 32 * plan.row_stride;
        }
        // The stage plan keeps the address of this object's `plan`, so it is made last, once the
        // plan's fields are final.
        stage = c17_stage_plan(plan, c17_stage_kernels(int32_t(n)));
    }

    uint64_t L() const { return plan.row_points; }
    // 32-bit words of the operand or result that one row covers, 3 (n - 1) L / 4. With L a
    // multiple of 16, as in the shapes here, the division leaves no remainder.
    uint64_t W() const { return stage.block_bits / 32; }
    uint32_t B() const { return c17_point_bits(n); }
    uint64_t stride() const { return 4 * plan.prime_stride; }  // 64-bit words between primes
    // An exponent that bounds the transform length: N <= 2^N_bits. For odd = 3 and log_length =
    // 10, N is 3072 and N_bits is 12.
    uint64_t N_bits() const { return log_length + tables.log_odd; }

    // X's residue times N modulo prime i, moved by a multiple of p within 8p
    // and with the high 12 bits set to junk: what an inverse transform may leave.
    int64_t lazy_residue(mpz_srcptr X, uint32_t i, std::mt19937_64& rng) const {
        const uint64_t p = primes[i];
        // The floor remainder is non-negative for negative X too, so X = -1 becomes p - 1 before
        // the factor N goes on. A truncated remainder would not give the residue mul_mod expects.
        const int64_t r = int64_t(mul_mod(mpz_fdiv_ui(X, p), N_mod[i], p));
        const int64_t shift = int64_t(rng() % 15) - 7;  // r + shift p stays within [-7p, 8p)
        // A negative sum is stored as its 52-bit two's complement. The mask clears the sign bits
        // above bit 51 so that the junk ORed in next is what the kernel meets there.
        const uint64_t v = uint64_t(r + shift * int64_t(p)) & c17_bits::mask52;
        return int64_t(v | (rng() << 52));
    }
    // Fills the working row with the lazy residues of point values X_0 .. X_(L-1).
    void place(int64_t* row, const std::vector<Mpz>& X, uint64_t first, std::mt19937_64& rng) const {
        // Needs X to hold at least first + L points. The spare vector after each prime's L lanes
        // is not written.
        for (uint32_t i = 0; i < n; ++i)
            for (uint64_t k = 0; k < L(); ++k) row[i * stride() + k] = lazy_residue(X[first + k].v, i, rng);
    }

    uint32_t n, odd, log_length;
    // Nine slots, for the largest prime count that has kernels; entries from n on stay zero.
    uint64_t primes[9] = {};
    uint64_t N_mod[9] = {};
    Mpz P;
    Mpz E[9];
    C17Tables tables{};
    C17Plan plan{};
    StagePlan stage{};

    ~StageRig() { aligned_free(built_); }
    // The stage plan points at this object's plan, and the tables point at its records or at the
    // allocation the destructor frees. A copy would share those addresses and free the allocation
    // twice.
    StageRig(const StageRig&) = delete;
    StageRig& operator=(const StageRig&) = delete;

private:
    GuardedBlock records_;
    // Owned by the rig. It stays null unless the table builder allocated the prime tables.
    void* built_ = nullptr;
};

struct Shape {
    uint32_t n, odd, row_log, log_length;
    bool built = false;  // the descriptor, records and plan from their builders
};
// Every prime count, each with a row length of its own; odd factors 3, 5, 7
// give rows that are not multiples of 32 points. Set (4, 7) holds the
// smallest prime, whose quotients run largest.
const Shape kShapes[] = {{4, 1, 5, 12}, {4, 3, 4, 11}, {5, 1, 6, 14}, {5, 5, 4, 10}, {6, 3, 4, 13},
                         {6, 1, 5, 9},  {7, 7, 4, 12}, {7, 1, 5, 20}, {8, 1, 6, 16}, {8, 3, 4, 10},
                         {9, 1, 5, 15}, {9, 7, 4, 11}, {4, 7, 4, 12}, {4, 5, 5, 9}};
// One shape per prime count from 4 to 9, with each of the odd factors 1, 3, 5 and 7 used at least
// once.
const Shape kBuiltShapes[] = {{4, 3, 4, 11, true}, {5, 1, 6, 14, true}, {6, 5, 4, 12, true},
                              {7, 1, 5, 20, true}, {8, 7, 4, 10, true}, {9, 3, 5, 13, true}};

// Names the test instance, for example n4L48 for (4, 3, 4, 11). The log_length is not part of the
// name, so two shapes in one list must differ in n or in row length, or their test names would
// clash.
std::string shape_name(const Shape& s) {
    return "n" + std::to_string(s.n) + "L" + std::to_string(s.odd << s.row_log) + (s.built ? "built" : "");
}

// The value whose 32-bit words these are.
void value_of_words(mpz_t out, const std::vector<uint32_t>& w) { test::mpz_from_words(out, w.data(), w.size()); }

// Point g of a value: bits [B g, B (g + 1)).
void point_of(mpz_t out, mpz_srcptr value, uint64_t g, uint32_t B) {
    mpz_tdiv_q_2exp(out, value, B * g);
    mpz_fdiv_r_2exp(out, out, B);
}

// The low `words` words of sum X_k 2^(B k), two's complement.
std::vector<uint32_t> words_of_points(const std::vector<Mpz>& X, uint32_t B, uint64_t words) {
    // Horner's rule from the top point down, so points may be negative or wider than B bits and
    // still carry into their neighbours. The floor reduction then gives the two's complement: a
    // sum of -1 over one word becomes 0xFFFFFFFF.
    Mpz sum, t;
    for (uint64_t k = X.size(); k-- > 0;) {
        mpz_mul_2exp(sum.v, sum.v, B);
        mpz_add(sum.v, sum.v, X[k].v);
    }
    mpz_fdiv_r_2exp(t.v, sum.v, 32 * words);
    return test::words_from_mpz<uint32_t>(t.v, words);
}

// Random coefficients a product may hold: |X| below N 2^(48 (n - 1)).
std::vector<Mpz> product_points(const StageRig& rig, uint64_t count, std::mt19937_64& rng, bool signed_values) {
    std::vector<Mpz> X(count);
    gmp_randstate_t state;
    gmp_randinit_mt(state);
    gmp_randseed_ui(state, rng());
    for (Mpz& x : X) {
        // The draw is below 2^log_length 2^(48 (n - 1)), which lies within the stated bound for
        // any odd factor, as N is at least 2^log_length.
        mpz_urandomb(x.v, state, 48 * (rig.n - 1) + rig.log_length);
        if (signed_values && (rng() & 1)) mpz_neg(x.v, x.v);
    }
    gmp_randclear(state);
    return X;
}

// The value of a carry record: sum c_m 2^(48 m).
void record_value(mpz_t out, const int64_t* record, uint32_t n) {
    // The record's words are signed, so their bits can't simply be joined. Horner's rule adds them
    // with their signs: for two words, c_0 = -1 and c_1 = 1 give 2^48 - 1.
    Mpz t;
    mpz_set_ui(out, 0);
    for (uint32_t m = c17_carry_entry_words(n); m-- > 0;) {
        mpz_mul_2exp(out, out, 48);
        mpz_set_si(t.v, record[m]);
        mpz_add(out, out, t.v);
    }
}

// One shape's rig and random source.
class ShapeTest : public ::testing::TestWithParam<Shape> {
protected:
    // Built anew for each test, with a seed taken from the shape, so a test draws the same numbers
    // on each run no matter which tests ran before it.
    const StageRig rig{GetParam().n, GetParam().odd, GetParam().row_log, GetParam().log_length, GetParam().built};
    std::mt19937_64 rng{GetParam().n * 131 + GetParam().odd};
};
class C17InputStage : public ShapeTest {};
class C17OutputStage : public ShapeTest {};

// ---------------------------------------------------------------- kernel sets and plan

TEST(C17StageKernels, OnePerPrimeCountFourToNineAndNoneForTheKernelFreeCounts) {
    for (int32_t n = 0; n <= 12; ++n) {
        const StageKernels* k = c17_stage_kernels(n);
        if (n < 4 || n > 9) {
            EXPECT_EQ(k, nullptr) << n;
            continue;
        }
        ASSERT_NE(k, nullptr) << n;
        EXPECT_EQ(k->mode, n);
        EXPECT_TRUE(k->stage_block && k->convert_block && k->scale_prime && k->recombine_block && k->store_block &&
                    k->sum_rows)
            << n;
    }
    // The boundary between the modes: 9 still needs a kernel set, while 10 is marked as running
    // without one, which matches the null result above.
    EXPECT_FALSE(stage_mode_kernel_free(c17_module.stages, 9));
    EXPECT_TRUE(stage_mode_kernel_free(c17_module.stages, 10));
}

TEST(C17StageKernels, EvenPrimeCountsStreamOnlyWholeVectorRows) {
    struct Case {
        uint32_t n, odd, row_log;
        bool streams;
    };
    // Streaming needs W = 3 (n - 1) L / 4 to be a multiple of 8. For n = 4, L = 48 gives 108
    // words, which is not, and L = 32 gives 72, which is. For odd n the factor n - 1 is even, so L
    // a multiple of 16 is already enough.
    const Case cases[] = {{4, 3, 4, false}, {4, 1, 5, true},  {5, 3, 4, true}, {6, 3, 4, false}, {6, 5, 4, false},
                          {6, 1, 6, true},  {7, 5, 4, true},  {8, 7, 4, false}, {8, 3, 5, true}, {9, 7, 4, true}};
    for (const Case& c : cases) {
        const StageRig rig(c.n, c.odd, c.row_log, 10);
        ASSERT_NE(rig.stage.kernels, nullptr);
        EXPECT_EQ(rig.stage.kernels->mode, int32_t(c.n));
        EXPECT_EQ(rig.stage.kernels->store_block != nullptr, c.streams) << c.n << " L " << rig.L();
        // A streamed row is whole vectors of words.
        if (c.streams) {
            EXPECT_EQ(rig.W() % 8, 0u);
        }
    }
    EXPECT_EQ(c17_store_kernels(StageRig(4, 1, 5, 10).plan, nullptr), nullptr);
}

TEST(C17StageKernels, StagePlanRegionsHoldEveryStep) {
    for (const Shape& s : kShapes) {
        const StageRig rig(s.n, s.odd, s.row_log, s.log_length);
        const StagePlan& p = rig.stage;
        const uint64_t L = rig.L(), n = s.n;
        EXPECT_EQ(p.layout, &rig.plan);
        EXPECT_EQ(p.block_bits, 24 * (n - 1) * L) << shape_name(s);
        // The working row counts the spare vector of each prime, the limb row below it does not.
        // For n = 4 and L = 32 they are 1152 and 1024 bytes.
        EXPECT_EQ(p.point_bytes, 32 * n * (L / 4 + 1));
        EXPECT_EQ(p.row_bytes, 8 * n * L);
        // n / 2 rounds down to whole 64-bit words per staged point. For n = 5 a point has 96 bits
        // and gets two words.
        EXPECT_EQ(p.staged_bytes, 8 * (n / 2) * L);
        EXPECT_EQ(c17_stage_scratch_bytes(uint32_t(n), L), p.row_bytes);
        // One region serves both sides; the words of a block go over its points.
        EXPECT_LE(read_block_scratch_bytes(p), write_block_scratch_bytes(p));
        EXPECT_LE(p.block_bits / 8, p.point_bytes);
        EXPECT_LE(write_block_scratch_bytes(p), rig.plan.row_bytes);
    }
}

// ---------------------------------------------------------------- input

// Checks row j's residues against the points of `value`: congruent, centred.
void expect_residues(const StageRig& rig, const int64_t* row, mpz_srcptr value, uint64_t j, const char* what) {
    Mpz x;
    // Stops after the first few bad points, so that a broken kernel does not flood the log with
    // one message per residue.
    int failures = 0;
    for (uint64_t k = 0; k < rig.L() && failures < 4; ++k) {
        point_of(x.v, value, j * rig.L() + k, rig.B());
        for (uint32_t i = 0; i < rig.n; ++i) {
            const uint64_t p = rig.primes[i];
            const int64_t r = row[i * rig.stride() + k];
            const uint64_t expected = mpz_fdiv_ui(x.v, p);
            // The remainder of a negative number is negative in C++, so p is added and the
            // remainder taken again. For r = -3 and p = 7 this goes -3, 4, 4.
            const uint64_t got = uint64_t((r % int64_t(p) + int64_t(p)) % int64_t(p));
            if (got != expected || r > int64_t(p - 1) / 2 || r < -int64_t(p - 1) / 2) {
                ADD_FAILURE() << what << " row " << j << " point " << k << " prime " << i << ": " << r << " vs "
                              << expected;
                ++failures;
            }
        }
    }
}

// Operand rows: random, zero, all ones, random again, then a last row cut
// after a few words.
std::vector<uint32_t> operand_words(const StageRig& rig, std::mt19937_64& rng, uint64_t& length) {
    const uint64_t W = rig.W();
    std::vector<uint32_t> w(5 * W, 0);
    for (uint64_t t = 0; t < W; ++t) w[t] = uint32_t(rng());
    for (uint64_t t = 2 * W; t < 3 * W; ++t) w[t] = ~0u;
    for (uint64_t t = 3 * W; t < 5 * W; ++t) w[t] = uint32_t(rng());
    // Seven words of row 4 remain, so the reader must supply zeros for the rest of that row. Row 5
    // lies wholly past the end.
    length = 4 * W + 7;
    w.resize(length);
    return w;
}

TEST_P(C17InputStage, ResiduesOfEveryRowAgreeWithGmpAndStayInTheirRegions) {
    uint64_t length = 0;
    const std::vector<uint32_t> words = operand_words(rig, rng, length);
    Mpz value;
    value_of_words(value.v, words);
    InputStageStorage storage;
    InputStage* stage = make_input_stage(c17_module, storage, &rig.tables, &rig.stage, words.data(), length);
    ASSERT_EQ(stage->words_per_block, rig.W());
    GuardedBlock row(rig.stage.point_bytes), scratch(write_block_scratch_bytes(rig.stage));
    auto* r = reinterpret_cast<int64_t*>(row.data());
    for (uint64_t j = 0; j < 6; ++j) {
        // The pattern is laid down before each read, so a lane the stage fails to write shows up
        // as a wrong residue instead of a leftover from the row before.
        std::memset(row.data(), 0xA5, row.bytes());
        const uint64_t next = j + 1 < 6 ? j + 1 : no_next_block;
        const int32_t past = stage->read_block(row.data(), j, scratch.data(), next);
        // Row 4 is cut short but still holds words, so it does not count as past the end. Row 5
        // does, and its residues must still be those of zero.
        EXPECT_EQ(past, j >= 5 ? 1 : 0) << j;
        expect_residues(rig, r, value.v, j, "read_block");
        EXPECT_TRUE(row.guards_intact()) << j;
        EXPECT_TRUE(scratch.guards_intact()) << j;
        if (j < 4) {
            // Whole rows leave each prime's spare vector alone.
            for (uint32_t i = 0; i < rig.n; ++i)
                EXPECT_EQ(uint64_t(r[i * rig.stride() + rig.L()]), 0xA5A5A5A5A5A5A5A5ull) << j << " " << i;
        }
    }
}

TEST_P(C17InputStage, PrefetchingFormGivesThePlainFormsBits) {
    // Two rows, so that the address handed over for prefetching, W words in, is the start of a
    // real second row.
    std::vector<uint32_t> words(2 * rig.W());
    for (uint32_t& w : words) w = uint32_t(rng());
    GuardedBlock fields(rig.stage.staged_bytes), plain(rig.stage.point_bytes, 0x3C),
        fetched(rig.stage.point_bytes, 0x3C);
    const StageKernels& k = *rig.stage.kernels;
    InputStageStorage storage;
    InputStage* stage = make_input_stage(c17_module, storage, &rig.tables, &rig.stage, words.data(), words.size());
    k.stage_block(*stage, reinterpret_cast<uint32_t*>(fields.data()), words.data());
    EXPECT_TRUE(fields.guards_intact());
    const auto* x = reinterpret_cast<const uint64_t*>(fields.data());
    c17_to_residues(rig.tables, rig.plan, reinterpret_cast<int64_t*>(plain.data()), x);
    c17_to_residues_prefetch(rig.tables, rig.plan, reinterpret_cast<int64_t*>(fetched.data()), x,
                             words.data() + rig.W());
    // All blocks start from the same fill, so lanes neither form writes compare equal. The extra
    // 64 bytes reach past the data, where a stray store by one form alone would show.
    EXPECT_EQ(std::memcmp(plain.data(), fetched.data(), plain.bytes() + 64), 0);
    // The stage slot picks the same kernels.
    GuardedBlock slot(rig.stage.point_bytes, 0x3C);
    k.convert_block(*stage, slot.data(), reinterpret_cast<const uint32_t*>(fields.data()), words.data());
    EXPECT_EQ(std::memcmp(plain.data(), slot.data(), plain.bytes() + 64), 0);
}

// ---------------------------------------------------------------- output

// Result words between guard words, 64-byte aligned: at least 8 words before
// them and 24 after, every one 0xEFEFEFEF; a snapshot takes 8 on each side.
class GuardedWords {
public:
    explicit GuardedWords(uint64_t words) : words_(words, 0xEFEFEFEFu, 8, 24) {}
    uint32_t* data() const { return const_cast<uint32_t*>(words_.data()); }
    // Takes in 8 guard words on each side, so comparing two snapshots also catches a store just
    // outside the window.
    std::vector<uint32_t> snapshot() const { return std::vector<uint32_t>(data() - 8, data() + words_.size() + 8); }
    std::vector<uint32_t> inside() const { return words_.values(); }
    bool guards_intact() const { return words_.guards_intact(); }

private:
    test::GuardedArray<uint32_t> words_;
};

// Runs the output stage over rows of the given points; returns the OR of
// the check words. `rows` rows, memory_k = log2(rows).
struct OutputRun {
    const StageRig& rig;
    uint32_t memory_k, carry_k;
    std::vector<int64_t> entries;
    uint64_t flags = 0;

    // Makes room for 2^carry_k records and fills them with a non-zero pattern, so that the
    // clearing done when the stage is built can be observed. The vector must keep its size while a
    // stage made from it is in use, because the stage is given its address.
    OutputRun(const StageRig& rig, uint32_t memory_k, uint32_t carry_k)
        : rig(rig), memory_k(memory_k), carry_k(carry_k),
          entries(size_t(c17_carry_entry_words(rig.n)) << carry_k, 0x5A5A) {}

    OutputStageViews build(OutputStageStorage& storage, const OutputWindow& window, uint8_t streaming) {
        return make_output_stage(c17_module, storage, &rig.tables, &rig.stage, rig.log_length, memory_k,
                                 entries.data(), carry_k, window, streaming);
    }
    // Writes row j of X (its points j L .. j L + L - 1), guards around both regions.
    uint64_t write(OutputStage& stage, uint64_t j, const std::vector<Mpz>& X, std::mt19937_64& rng) {
        // New blocks for each row, because the stage may overwrite both the points and the
        // scratch. The check word is returned for this row and also ORed into the run's total.
        GuardedBlock row(rig.stage.point_bytes), scratch(write_block_scratch_bytes(rig.stage));
        rig.place(reinterpret_cast<int64_t*>(row.data()), X, j * rig.L(), rng);
        const uint64_t f = stage.write_block(row.data(), j, scratch.data());
        EXPECT_TRUE(row.guards_intact()) << j;
        EXPECT_TRUE(scratch.guards_intact()) << j;
        flags |= f;
        return f;
    }
};

TEST_P(C17OutputStage, RecombinationGivesTheSignedRepresentativeInLimbs) {
    const uint64_t L = rig.L();
    // X = 0, -1, +-2^47, +-(P/2 - P/2^32), then uniform in (-P/2, P/2).
    std::vector<Mpz> X(L);
    Mpz half;
    mpz_tdiv_q_2exp(half.v, rig.P.v, 1);
    mpz_set_si(X[1].v, -1);
    mpz_set_ui(X[2].v, 1);
    mpz_mul_2exp(X[2].v, X[2].v, 47);
    mpz_neg(X[3].v, X[2].v);
    mpz_tdiv_q_2exp(X[4].v, half.v, 32);
    mpz_sub(X[4].v, half.v, X[4].v);
    mpz_neg(X[5].v, X[4].v);
    gmp_randstate_t state;
    gmp_randinit_mt(state);
    gmp_randseed_ui(state, rng());
    for (uint64_t k = 6; k < L; ++k) {
        // A uniform draw from [0, P) less (P - 1) / 2 covers the signed range evenly on both sides
        // of zero.
        mpz_urandomm(X[k].v, state, rig.P.v);
        mpz_sub(X[k].v, X[k].v, half.v);
    }
    gmp_randclear(state);
    GuardedBlock row(rig.stage.point_bytes), limbs(rig.stage.row_bytes);
    auto* r = reinterpret_cast<int64_t*>(row.data());
    auto* y = reinterpret_cast<int64_t*>(limbs.data());
    rig.place(r, X, 0, rng);
    for (uint32_t i = 0; i < rig.n; ++i) {
        // Takes the factor N out and brings the residue to within 5p/4 of zero. The recombination
        // relies on both, so each prime must be scaled before it is called.
        c17_scale_residues(rig.tables, rig.plan, r, i, rig.log_length);
        for (uint64_t k = 0; k < L; ++k) {
            const int64_t p = int64_t(rig.primes[i]), v = r[i * rig.stride() + k];
            ASSERT_LE(4 * std::abs(v), 5 * p) << k;
            ASSERT_EQ(uint64_t((v % p + p) % p), mpz_fdiv_ui(X[k].v, uint64_t(p))) << k;
        }
    }
    const uint64_t check = c17_crt_limbs(rig.tables, rig.plan, y, r);
    EXPECT_TRUE(limbs.guards_intact());
    uint64_t expected_check = 0;
    Mpz sum, t;
    for (uint64_t k = 0; k < L; ++k) {
        mpz_set_ui(sum.v, 0);
        for (uint32_t c = rig.n; c-- > 0;) {
            mpz_mul_2exp(sum.v, sum.v, 48);
            mpz_set_si(t.v, y[c * L + k]);
            mpz_add(sum.v, sum.v, t.v);
        }
        ASSERT_EQ(mpz_cmp(sum.v, X[k].v), 0) << "point " << k;
        // The limbs are balanced, not plain digits. The lowest is at most 2^47 in size, and the
        // middle ones get an allowance of 23 on top. The top limb has no bound here, because its
        // size is what the check word reports.
        EXPECT_LE(std::abs(y[k]), int64_t(1) << 47) << k;
        for (uint32_t c = 1; c + 1 < rig.n; ++c) EXPECT_LE(std::abs(y[c * L + k]), (int64_t(1) << 47) + 23);
        const int64_t top = y[(rig.n - 1) * L + k];
        // Folding a negative top limb with ~ maps -1 to 0 and -t to t - 1, so small values of
        // either sign leave few bits in the OR.
        expected_check |= uint64_t(top < 0 ? ~top : top);
    }
    for (uint32_t c = 0; c < rig.n; ++c) {
        EXPECT_EQ(y[c * L + 0], 0) << c;
        // In balanced form -1 is a single -1 in the lowest limb and zeros above it, not a run of
        // all-ones limbs.
        EXPECT_EQ(y[c * L + 1], c == 0 ? -1 : 0) << c;
    }
    EXPECT_EQ(check, expected_check);
}

TEST_P(C17OutputStage, InputThenOutputGivesTheOperandBack) {
    uint64_t length = 0;
    const std::vector<uint32_t> words = operand_words(rig, rng, length);
    const uint64_t W = rig.W(), rows = 8;
    InputStageStorage in_storage;
    InputStage* in = make_input_stage(c17_module, in_storage, &rig.tables, &rig.stage, words.data(), length);
    // Eight rows over two carry records. The carry that crosses from the first sub-block into the
    // second is settled by the finisher, not by write_block.
    OutputRun run(rig, 3, 1);
    GuardedWords out(rows * W);
    OutputStageStorage out_storage;
    OutputStageViews views = run.build(out_storage, OutputWindow{out.data(), 0, rows * W}, 1);
    GuardedBlock row(rig.stage.point_bytes), scratch(write_block_scratch_bytes(rig.stage));
    auto* r = reinterpret_cast<int64_t*>(row.data());
    for (uint64_t j = 0; j < rows; ++j) {
        in->read_block(row.data(), j, scratch.data(), j + 1);
        // What the transform pair would leave: N times each residue, lazily.
        for (uint32_t i = 0; i < rig.n; ++i)
            for (uint64_t k = 0; k < rig.L(); ++k) {
                int64_t& v = r[i * rig.stride() + k];
                const uint64_t p = rig.primes[i];
                // The input stage leaves centred, possibly negative residues. They are made
                // canonical first because mul_mod takes unsigned operands.
                const uint64_t canon = uint64_t((low52_signed(v) % int64_t(p) + int64_t(p)) % int64_t(p));
                v = int64_t(mul_mod(canon, rig.N_mod[i], p) + (rng() % 8) * p);
            }
        run.flags |= views.stage->write_block(row.data(), j, scratch.data());
        EXPECT_TRUE(row.guards_intact() && scratch.guards_intact()) << j;
    }
    SequentialParallelizer sequential;
    views.finisher->finish_linear(sequential, 1);
    _mm_sfence();
    std::vector<uint32_t> expected(words);
    expected.resize(rows * W, 0);
    EXPECT_EQ(out.inside(), expected);
    EXPECT_TRUE(out.guards_intact());
    // Points read from an operand are far below 2^(48 (n - 1)), so every top limb is zero and
    // nothing reaches the check word.
    EXPECT_EQ(run.flags, 0u);
}

TEST_P(C17OutputStage, CarriesOverThreeRowsOfASubBlockReproduceTheInteger) {
    const uint64_t W = rig.W(), L = rig.L();
    const std::vector<Mpz> X = product_points(rig, 3 * L, rng, true);
    OutputRun run(rig, 2, 0);
    std::vector<uint32_t> out(4 * W, 0);
    OutputStageStorage storage;
    OutputStageViews views = run.build(storage, OutputWindow{out.data(), 0, 4 * W}, 0);
    for (const int64_t e : run.entries) EXPECT_EQ(e, 0);  // cleared by the builder
    for (uint64_t j = 0; j < 3; ++j) run.write(*views.stage, j, X, rng);
    // Words of the three rows plus the record above them.
    Mpz got, carry, expected, t;
    std::vector<uint32_t> three(out.begin(), out.begin() + 3 * W);
    value_of_words(got.v, three);
    record_value(carry.v, run.entries.data(), rig.n);
    // The record's lowest word has the weight of row 3's first bit, 32 * 3 W. Words and record
    // together must equal the signed sum exactly, even a negative one, which is why no finisher
    // runs here.
    mpz_mul_2exp(carry.v, carry.v, 32 * 3 * W);
    mpz_add(got.v, got.v, carry.v);
    for (uint64_t k = 3 * L; k-- > 0;) {
        mpz_mul_2exp(expected.v, expected.v, rig.B());
        mpz_add(expected.v, expected.v, X[k].v);
    }
    EXPECT_EQ(mpz_cmp(got.v, expected.v), 0);
}

TEST_P(C17OutputStage, WindowStoresOnlyItsWordsAndSkipsRowsAtOrPastItsEnd) {
    struct Window {
        uint64_t first_num, first_extra, end_num, end_extra;  // first = first_num W + first_extra, likewise end
        uint8_t streaming;
    };
    // Cut inside rows; on row edges (streamed rows land aligned or not); a
    // window ending on a row's first word.
    const Window windows[] = {{1, 5, 2, 11, 0}, {1, 5, 2, 11, 1}, {1, 0, 3, 0, 1}, {0, 1, 3, 0, 1},
                              {0, 0, 2, 0, 1},  {2, 3, 2, 9, 0},  {0, 0, 4, 0, 1}};
    const uint64_t W = rig.W(), L = rig.L(), rows = 4;
    const std::vector<Mpz> X = product_points(rig, rows * L, rng, false);
    const std::vector<uint32_t> all = words_of_points(X, rig.B(), rows * W);
    for (const Window& w : windows) {
        // With W = 72 the first window is words 77 to 154. Row 0 lies wholly before it, row 1
        // stores all but its first 5 words, row 2 stores its first 11, and row 3, from word 216,
        // is past the end.
        const uint64_t first = w.first_num * W + w.first_extra, end = w.end_num * W + w.end_extra;
        SCOPED_TRACE("window " + std::to_string(first) + ".." + std::to_string(end) +
                     (w.streaming ? " streaming" : ""));
        // One carry sub-block: the records carry row to row in order, so
        // every window is exact (a later sub-block's carry cannot reach
        // past words the window does not hold).
        OutputRun run(rig, 2, 0);
        GuardedWords out(end - first);
        OutputStageStorage storage;
        OutputStageViews views = run.build(storage, OutputWindow{out.data(), first, end}, w.streaming);
        for (uint64_t j = 0; j < rows; ++j) {
            const std::vector<int64_t> before = run.entries;
            const std::vector<uint32_t> snapshot = out.snapshot();
            const uint64_t f = run.write(*views.stage, j, X, rng);
            _mm_sfence();
            if (j * W >= end) {
                EXPECT_EQ(f, 0u) << j;
                EXPECT_EQ(run.entries, before) << "row " << j << " past the end took a carry";
                EXPECT_EQ(out.snapshot(), snapshot) << j;
            } else if ((j + 1) * W <= first) {
                // A row below the window still has to run its carries, because the first row
                // inside the window starts from them.
                EXPECT_NE(run.entries, before) << "row " << j << " before the window took no carry";
                EXPECT_EQ(out.snapshot(), snapshot) << "row " << j << " before the window stored words";
            }
        }
        SequentialParallelizer sequential;
        views.finisher->finish_linear(sequential, 1);
        _mm_sfence();
        EXPECT_TRUE(out.guards_intact());
        EXPECT_EQ(out.inside(), std::vector<uint32_t>(all.begin() + first, all.begin() + end));
    }
}

// ---------------------------------------------------------------- checks

TEST_P(C17OutputStage, CheckWordPassesEveryProductCoefficientAndFailsOneCorruptedResidue) {
    const Shape& s = GetParam();
    const uint64_t L = rig.L();
    std::vector<Mpz> X = product_points(rig, 2 * L, rng, false);
    // The largest coefficient a product of N points may reach: its top limb
    // passes 2 << log_length only with the odd factor's bound added.
    mpz_set_ui(X[3].v, uint64_t(s.odd) << s.log_length);
    mpz_mul_2exp(X[3].v, X[3].v, 48 * (s.n - 1));
    mpz_sub_ui(X[3].v, X[3].v, 1);
    // Two rows; with `corrupt`, one residue of one point of the second is off
    // by one: the point becomes some X + m E_i, far outside every product's range.
    const auto flags_of = [&](bool corrupt) {
        OutputRun run(rig, 1, 0);
        GuardedWords out(2 * rig.W());
        OutputStageStorage storage;
        OutputStageViews views = run.build(storage, OutputWindow{out.data(), 0, 2 * rig.W()}, 0);
        GuardedBlock row(rig.stage.point_bytes), scratch(write_block_scratch_bytes(rig.stage));
        auto* r = reinterpret_cast<int64_t*>(row.data());
        for (uint64_t j = 0; j < 2; ++j) {
            rig.place(r, X, j * L, rng);
            if (corrupt && j == 1) r[(s.n - 1) * rig.stride() + L / 2] += 1;
            run.flags |= views.stage->write_block(row.data(), j, scratch.data());
        }
        return run.flags;
    };
    const auto check = [&](uint64_t flags) {
        check_module_coefficients(c17_module.transform.flag_bits, s.log_length, rig.tables.log_odd, flags);
    };
    const uint64_t good = flags_of(false);
    EXPECT_NO_THROW(check(good));
    // Shows that the large coefficient really reached the check word; without it the pass above
    // could come from flags that were never set.
    EXPECT_GE(good, uint64_t(s.odd) << s.log_length >> 1);
    const uint64_t bad = flags_of(true);
    try {
        check(bad);
        ADD_FAILURE() << "a corrupted residue passed the check, flags " << bad;
    } catch (const ConvolutionFailedException& e) {
        EXPECT_EQ(e.message, "Coefficient is too large.");
        EXPECT_EQ(e.limit, uint64_t(2) << rig.N_bits());
    }
}

TEST(C17Recombination, TakesScaledResiduesAtTheEdgesOfTheirRange) {
    // Every prime's residue at +-5p/4 in the same direction makes S / P as
    // large as the scale step can; the rest random in that range.
    for (const uint32_t n : {4u, 5u, 6u, 7u, 8u, 9u}) {
        for (const uint32_t odd : {1u, 7u}) {
            const StageRig rig(n, odd, 5, 10);
            const uint64_t L = rig.L();
            std::mt19937_64 rng(n * 10 + odd);
            GuardedBlock row(rig.stage.point_bytes), limbs(rig.stage.row_bytes);
            auto* r = reinterpret_cast<int64_t*>(row.data());
            auto* y = reinterpret_cast<int64_t*>(limbs.data());
            for (uint32_t i = 0; i < n; ++i)
                for (uint64_t k = 0; k < L; ++k) {
                    const int64_t edge = int64_t(5 * rig.primes[i] / 4);
                    // Point 0 has all primes at the upper edge and point 1 all at the lower. These
                    // residues go straight to the recombination, with no scale step and no factor
                    // N.
                    r[i * rig.stride() + k] = k == 0 ? edge : k == 1 ? -edge : int64_t(rng() % (2 * edge + 1)) - edge;
                }
            c17_crt_limbs(rig.tables, rig.plan, y, r);
            Mpz expected, term, sum, t, half;
            mpz_tdiv_q_2exp(half.v, rig.P.v, 1);
            for (uint64_t k = 0; k < L; ++k) {
                mpz_set_ui(expected.v, 0);
                for (uint32_t i = 0; i < n; ++i) {
                    mpz_set_si(term.v, r[i * rig.stride() + k]);
                    mpz_addmul(expected.v, term.v, rig.E[i].v);
                }
                mpz_fdiv_r(expected.v, expected.v, rig.P.v);
                // The floor remainder lies in [0, P), while the kernel returns the representative
                // nearest zero, so values above P / 2 move down by P.
                if (mpz_cmp(expected.v, half.v) > 0) mpz_sub(expected.v, expected.v, rig.P.v);
                mpz_set_ui(sum.v, 0);
                for (uint32_t c = n; c-- > 0;) {
                    mpz_mul_2exp(sum.v, sum.v, 48);
                    mpz_set_si(t.v, y[c * L + k]);
                    mpz_add(sum.v, sum.v, t.v);
                }
                ASSERT_EQ(mpz_cmp(sum.v, expected.v), 0) << "n " << n << " odd " << odd << " point " << k;
            }
        }
    }
}

TEST(C17CheckWord, MarksTopLimbsFromTheLimitOn) {
    // Top limbs at the limit 2^(bits + 1) and just inside it, either sign.
    const StageRig rig(6, 3, 4, 10);
    const uint64_t limit = uint64_t(2) << rig.N_bits(), L = rig.L();
    struct Case {
        int64_t top;
        bool fails;
    };
    // N_bits is 12 here, so the limit is 8192. 8191 passes and 8192 fails; -8192 folds to 8191 and
    // passes, and -8193 folds to 8192 and fails.
    const Case cases[] = {{int64_t(limit) - 1, false}, {int64_t(limit), true},
                          {-int64_t(limit), false},    {-int64_t(limit) - 1, true}};
    std::mt19937_64 rng(99);
    for (const Case& c : cases) {
        std::vector<Mpz> X(L);
        for (Mpz& x : X) {
            // All points share one value with zero limbs below the top, so the OR over the row is
            // exactly the fold of that single top limb.
            mpz_set_si(x.v, c.top);
            mpz_mul_2exp(x.v, x.v, 48 * (rig.n - 1));
        }
        GuardedBlock row(rig.stage.point_bytes), limbs(rig.stage.row_bytes);
        auto* r = reinterpret_cast<int64_t*>(row.data());
        rig.place(r, X, 0, rng);
        for (uint32_t i = 0; i < rig.n; ++i) c17_scale_residues(rig.tables, rig.plan, r, i, rig.log_length);
        const uint64_t flags = c17_crt_limbs(rig.tables, rig.plan, reinterpret_cast<int64_t*>(limbs.data()), r);
        EXPECT_EQ(flags >= limit, c.fails) << c.top << " flags " << flags;
    }
}

TEST(C17Stages, PrimeCountsThreeAndTwelveAreInvalidModes) {
    for (const uint32_t n : {3u, 12u}) {
        for (const bool output : {false, true}) {
            // The refusal ends the process with code 1, so it runs in a child and the message is
            // read from the child's output. The rig is made with a valid count first and only then
            // changed, so that it is the stage builder that meets the bad mode.
            const test::ChildResult r = test::run_in_child([&] {
                StageRig rig(4, 1, 5, 10);
                rig.tables.prime_count = n;
                if (output) {
                    OutputStageStorage storage;
                    make_output_stage(c17_module, storage, &rig.tables, &rig.stage, 10, 2, nullptr, 1,
                                      OutputWindow{}, 0);
                } else {
                    InputStageStorage storage;
                    make_input_stage(c17_module, storage, &rig.tables, &rig.stage, nullptr, 0);
                }
            });
            EXPECT_EQ(r.exit_code, 1) << n;
            EXPECT_NE(r.output.find("Invalid Mode"), std::string::npos) << r.output;
        }
    }
}

TEST(C17Stages, CarrySpanWiderThanTheRowsIsRefused) {
    const test::ChildResult r = test::run_in_child([] {
        const StageRig rig(5, 1, 5, 10);
        // Four rows cannot be split over eight carry records, so the build must stop before any
        // row is written.
        OutputRun run(rig, 2, 3);
        OutputStageStorage storage;
        run.build(storage, OutputWindow{}, 0);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("CarryBufferB(): memory_k < carry_k"), std::string::npos) << r.output;
}

const auto shape_test_name = [](const ::testing::TestParamInfo<Shape>& info) { return shape_name(info.param); };
// Both lists run the same tests under different prefixes: Shapes with constants computed in the
// rig, Built with those from the table builders and the plan's set-up.
INSTANTIATE_TEST_SUITE_P(Shapes, C17InputStage, ::testing::ValuesIn(kShapes), shape_test_name);
INSTANTIATE_TEST_SUITE_P(Shapes, C17OutputStage, ::testing::ValuesIn(kShapes), shape_test_name);
INSTANTIATE_TEST_SUITE_P(Built, C17InputStage, ::testing::ValuesIn(kBuiltShapes), shape_test_name);
INSTANTIATE_TEST_SUITE_P(Built, C17OutputStage, ::testing::ValuesIn(kBuiltShapes), shape_test_name);

}  // namespace
}  // namespace kvp
