// The 64-bit NTT's row base-case blocks on the real input stage and a
// noted real output stage: every block against its sums times the running
// twiddles, `current` advanced by step^V and continued by a second call,
// the round trip with inverted rows, the stage calls and the OR of the
// check values, and the row dispatch rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/ntt/ntt_logged_input.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_base_case_test_support.h"
#include "transforms/ntt64/ntt64_row_base_blocks.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;
using u128 = unsigned __int128;

using RowRig = BaseCaseRig;
using Bytes = FilledBytes;
uint64_t mulm(uint64_t a, uint64_t b, uint64_t p) { return mod_mul(a, b, p); }
uint64_t powm(uint64_t a, uint64_t e, uint64_t p) { return mod_pow(a, e, p); }
// Fermat's little theorem gives the inverse as a^(p-2), so p has to be prime and a non-zero mod p;
// a = 0 yields 0, which is no inverse.
uint64_t invm(uint64_t a, uint64_t p) { return powm(a, p - 2, p); }
uint32_t brv(uint32_t x, uint32_t bits) { return bit_reverse(x, bits); }
// The Shoup quotient floor(w * 2^64 / p). It fits in 64 bits only for w < p, which is why callers
// pass reduced values; the 128-bit shift keeps the high bits of w.
uint64_t quotient(uint64_t w, uint64_t p) { return uint64_t((u128(w) << 64) / p); }

// Twiddle rows of every prime, 2^L per prime: a step (one value in every
// lane) and a current per lane, random reduced, or 1 with `unit`.
struct Rows {
    std::vector<Ntt64TwiddleRow> rows;
    Ntt64TwiddleRowTable table;
    // Equal L and seed give equal rows for the same rig, which the dispatch test uses to start two
    // tables from one state. With `unit` the generator is not drawn from, so the seed has no
    // effect.
    Rows(const RowRig& r, uint32_t L, uint64_t seed, bool unit = false)
        : rows(size_t(r.tables.prime_count) << L) {
        std::mt19937_64 rng(seed);
        // The bytes that set() does not write, those of `skip` among them, get a known pattern
        // here, so whole rows can later be compared with memcmp.
        std::memset(static_cast<void*>(rows.data()), 0x3c, rows.size() * sizeof(Ntt64TwiddleRow));
        for (uint32_t j = 0; j < r.tables.prime_count; ++j)
            for (uint32_t u = 0; u < (1u << L); ++u) {
                const uint64_t p = r.prime(j);
                const uint64_t step = unit ? 1 : rng() % p;
                uint64_t current[4];
                for (uint64_t& c : current) c = unit ? 1 : rng() % p;
                set(j, u, L, step, current, p);
            }
        // The table points into this object's own vector. A copied Rows keeps the pointer to the
        // source's vector, so a copy has to reset table.rows before its table goes to a block.
        // at() and step() index `rows` directly and are right on a copy even without that.
        table.rows = rows.data();
        table.row_levels = L;
        table.prime_count = r.tables.prime_count;
    }
    // Rows lie prime by prime, 2^L for each: with L = 2, prime 1 row 3 is entry (1 << 2) + 3 = 7.
    // `step` must be below p for its quotient to fit; `current` supplies four lanes, 32 bytes.
    void set(uint32_t j, uint32_t u, uint32_t L, uint64_t step, const uint64_t* current, uint64_t p) {
        Ntt64TwiddleRow& t = rows[(size_t(j) << L) + u];
        t.step = ntt64_shoup_vec_sw(_mm256_set1_epi64x(int64_t(step)), _mm256_set1_epi64x(int64_t(quotient(step, p))));
        std::memcpy(t.current, current, 32);
    }
    Ntt64TwiddleRow& at(uint32_t j, uint32_t u) { return rows[(size_t(j) << table.row_levels) + u]; }
    // Reading lane 0 is enough, since set() broadcasts one step value to all four lanes.
    uint64_t step(uint32_t j, uint32_t u) { uint64_t s[4]; std::memcpy(s, &at(j, u).step.value, 32); return s[0]; }
};

using NotedRowOutput = NotedOutput;

std::vector<uint32_t> words_for(const RowRig& r, uint64_t blocks, uint64_t seed) {
    return stage_words(r, blocks, seed);
}

using Residues = std::vector<std::vector<std::vector<uint64_t>>>;  // [prime][point][residue]

// The expected input: the real stage reads the same P blocks one by one, with no next block named,
// and the residues are sorted by prime and point. The block under test is then judged against what
// the stage delivers, not against a second model of the input.
Residues delivered(const RowRig& r, uint32_t P, uint64_t position, uint64_t step, const std::vector<uint32_t>& w) {
    InputStageStorage storage;
    InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, w.data(), w.size());
    Bytes point(r.plan.point_bytes), scratch(read_block_scratch_bytes(r.plan));
    Residues x(r.tables.prime_count, std::vector<std::vector<uint64_t>>(P));
    for (uint32_t m = 0; m < P; ++m) {
        stage->read_block(point.data(), position + m * step, scratch.data(), no_next_block);
        for (uint32_t j = 0; j < r.tables.prime_count; ++j) {
            // Strides count vectors of four 64-bit words, hence the factor 4: prime j begins 4 * j
            // * prime_stride words into the point.
            const uint64_t* b = point.u64() + 4 * j * r.layout.prime_stride;
            x[j][m].assign(b, b + r.residues());
        }
    }
    return x;
}

// Picks the block by set and size, so L must be 2 or 3: L - 2 indexes the 4- or 8-point column.
// The fence orders streaming stores, should the block use them, before the stores that follow the
// call.
void fwd(bool weighted, uint32_t L, const RowRig& r, InputStage& s, uint64_t position, uint64_t* work, void* scratch,
         uint64_t* dest, uint64_t step, const Ntt64TwiddleRowTable& t) {
    using F = decltype(&ntt64_rowbase_fwd4_a);
    const F f[2][2] = {{ntt64_rowbase_fwd4_a, ntt64_rowbase_fwd8_a}, {ntt64_rowbase_fwd4_b, ntt64_rowbase_fwd8_b}};
    f[weighted][L - 2](r.tables, r.layout, s, position, work, scratch, dest, step, t);
    _mm_sfence();
}
// The same [set][size] choice as fwd, again for L of 2 or 3 only. `flags` is the word into which
// the check values are ORed, so the caller has to initialise it.
void inv(bool weighted, uint32_t L, const RowRig& r, uint64_t* flags, OutputStage& s, uint64_t position,
         uint64_t* work, void* scratch, const uint64_t* src, uint64_t step, const Ntt64TwiddleRowTable& t) {
    using F = decltype(&ntt64_rowbase_inv4_a);
    const F f[2][2] = {{ntt64_rowbase_inv4_a, ntt64_rowbase_inv8_a}, {ntt64_rowbase_inv4_b, ntt64_rowbase_inv8_b}};
    f[weighted][L - 2](r.tables, r.layout, flags, s, position, work, scratch, src, step, t);
}

// Word address of prime j in block row m. Block rows lie `step` array rows apart: with step 3, row
// 2 starts at array row 6, that is 4 * 6 * stored_row words in, and prime j follows 4 * j *
// stored_block words later.
uint64_t* operand_block(const RowRig& r, uint64_t* base, uint32_t j, uint32_t m, uint64_t step) {
    return base + 4 * (m * step * r.layout.stored_row + j * r.layout.stored_block);
}

using Shape = BaseCaseShape;
class Ntt64RowBaseBlocks : public ::testing::TestWithParam<Shape> {};

// Forward: operand row m holds (sum_t x_t w_t r_k^(t brv(m))) current_m
// step_m^v, reduced, w_t = r_(k+1)^t for set b; the rows between the
// block's rows stay as they were; current ends times step^V. A second call
// continues the sequence. Inverse on any 64-bit lanes: the mirror sums,
// below 2p (points 1.. reduced for set b), and with the inverse twiddle
// rows it undoes the forward block up to P.
TEST_P(Ntt64RowBaseBlocks, EqualTheirSums) {
    const Shape sh = GetParam();
    const RowRig r(sh.p, sh.base, sh.k);
    const uint32_t J = r.tables.prime_count;
    for (bool weighted : {false, true})
        for (uint32_t L : {2u, 3u})
            for (uint64_t pstep : {1u, 3u}) {
                const uint32_t P = 1u << L;
                SCOPED_TRACE(std::string(weighted ? "b" : "a") + " P=" + std::to_string(P) + " step " +
                             std::to_string(pstep));
                // A start other than 0 makes a block that drops the position, or mixes it up with
                // the row index, read the wrong input.
                const uint64_t position = 2;
                // The count passed is at or below the last two positions read. For P = 4 and pstep
                // = 3 it is 2 + 2 * 3 = 8, while the block reads positions 2, 5, 8 and 11.
                const std::vector<uint32_t> w = words_for(r, position + (P - 2) * pstep, L * 10 + pstep);
                const Residues x = delivered(r, P, position, pstep, w);
                Rows rows(r, L, 77 + L);
                // The forward call advances `current` in place, so the expected values need this
                // snapshot from before the call.
                const Rows start = rows;
                Bytes work(P * r.layout.row_stride * 32), scratch(read_block_scratch_bytes(r.plan));
                // Array rows from the block's first row to its last: P = 4 with pstep = 3 gives
                // 10, of which rows 0, 3, 6 and 9 belong to the block.
                const uint64_t array_rows = (P - 1) * pstep + 1;
                Bytes dest(array_rows * r.layout.stored_row * 32);
                InputStageStorage storage;
                InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, w.data(), w.size());
                fwd(weighted, L, r, *stage, position, work.u64(), scratch.data(), dest.u64(), pstep, rows.table);

                Residues y(J, std::vector<std::vector<uint64_t>>(P));
                for (uint32_t j = 0; j < J; ++j) {
                    const Ntt64PrimeRecord& rec = r.tables.prime_records[j];
                    // Level L of the twiddle table supplies the root of the P-point transform, and
                    // level L + 1 the weight base that only set b uses.
                    const uint64_t p = rec.prime, root = rec.twiddles[L][1].value, half = rec.twiddles[L + 1][1].value;
                    for (uint32_t m = 0; m < P; ++m) {
                        const uint64_t* got = operand_block(r, dest.u64(), j, m, pstep);
                        y[j][m].assign(got, got + r.residues());
                        // at() and step() are not const members although they only look values up,
                        // hence the const_cast; the snapshot itself is not modified.
                        Ntt64TwiddleRow& s0 = const_cast<Rows&>(start).at(j, m);
                        const uint64_t st = const_cast<Rows&>(start).step(j, m);
                        for (uint64_t q = 0; q < r.residues(); ++q) {
                            // At most eight values below p are added, so the 128-bit sum cannot
                            // overflow and one reduction at the end is enough.
                            u128 sum = 0;
                            for (uint32_t t = 0; t < P; ++t) {
                                // The output order is bit-reversed. For L = 2 and m = 1, brv gives
                                // 2, so the factors are root^0, root^2, root^4, root^6 = 1, -1, 1,
                                // -1, the second line of the unit example below. The weight of set
                                // b goes on before the sum.
                                uint64_t v = mulm(x[j][t][q], powm(root, t * brv(m, L), p), p);
                                if (weighted) v = mulm(v, powm(half, t, p), p);
                                sum += v;
                            }
                            // Residue q sits in lane q % 4 of vector q / 4, and the twiddle grows
                            // by one step per vector: q = 9 is lane 1 of vector 2 and takes
                            // current[1] * step^2.
                            const uint64_t tw = mulm(s0.current[q % 4], powm(st, q / 4, p), p);
                            // `got` is compared without a reduction, so a result that is merely
                            // congruent, such as one in [p, 2p), fails.
                            ASSERT_EQ(got[q], mulm(uint64_t(sum % p), tw, p)) << "prime " << j << " row " << m;
                        }
                        // This too is an exact comparison: the advanced lanes have to be fully
                        // reduced. They are what a following call starts from.
                        for (uint32_t l = 0; l < 4; ++l)
                            ASSERT_EQ(rows.at(j, m).current[l], mulm(s0.current[l], powm(st, r.V(), p), p));
                        // The block must leave `skip` alone while it advances `current`.
                        ASSERT_EQ(0, std::memcmp(&rows.at(j, m).skip, &s0.skip, sizeof(ShoupVecSw)));
                    }
                }
                // rows of other positions untouched
                for (uint64_t a = 0; a < array_rows; ++a) {
                    // Multiples of pstep are the block's own rows. With pstep = 1 that is all of
                    // them and nothing is left to check; with pstep = 3 and P = 4, rows 1, 2, 4,
                    // 5, 7 and 8 must still hold the fill byte.
                    if (a % pstep == 0) continue;
                    const auto* b = reinterpret_cast<const unsigned char*>(dest.u64() + 4 * a * r.layout.stored_row);
                    for (uint64_t i = 0; i < 32 * r.layout.stored_row; ++i) ASSERT_EQ(b[i], 0xa5);
                }

                // a second call continues: every row's vector v carries current * step^(V + v)
                {
                    Bytes work2(P * r.layout.row_stride * 32), dest2(array_rows * r.layout.stored_row * 32);
                    Rows twice = start;
                    // The pointer copied through `start` still leads to the vector of `rows`,
                    // whose currents the first call has advanced. Without this line both calls
                    // would run on those and not on the fresh copy.
                    twice.table.rows = twice.rows.data();
                    InputStageStorage st2;
                    InputStage* s2 = make_input_stage(ntt64_module, st2, &r.tables, &r.plan, w.data(), w.size());
                    fwd(weighted, L, r, *s2, position, work2.u64(), scratch.data(), dest2.u64(), pstep, twice.table);
                    // The input and dest2 are the same as in the call before, so the first result
                    // is overwritten and only the twiddles differ: each output must be y times
                    // step^V.
                    fwd(weighted, L, r, *s2, position, work2.u64(), scratch.data(), dest2.u64(), pstep, twice.table);
                    for (uint32_t j = 0; j < J; ++j)
                        for (uint32_t m = 0; m < P; ++m) {
                            const uint64_t p = r.prime(j);
                            const uint64_t extra = powm(const_cast<Rows&>(start).step(j, m), r.V(), p);
                            const uint64_t* got = operand_block(r, dest2.u64(), j, m, pstep);
                            for (uint64_t q = 0; q < r.residues(); ++q)
                                ASSERT_EQ(got[q], mulm(y[j][m][q], extra, p)) << "second call, prime " << j;
                        }
                }

                // inverse with the inverse rows: P x back
                Rows back = start;
                // As with `twice`, the copy's table has to point at its own vector. The inverses
                // come from `start`, not from the advanced rows, because the inverse block begins
                // again at vector 0.
                back.table.rows = back.rows.data();
                for (uint32_t j = 0; j < J; ++j)
                    for (uint32_t m = 0; m < P; ++m) {
                        const uint64_t p = r.prime(j);
                        uint64_t current[4];
                        for (uint32_t l = 0; l < 4; ++l)
                            current[l] = invm(const_cast<Rows&>(start).at(j, m).current[l], p);
                        // set() also recomputes the Shoup quotient, which must belong to the
                        // inverted step. Inverting both current and step cancels the forward
                        // factor at each vector v, since (c * s^v) * (c^-1 * s^-v) = 1.
                        back.set(j, m, L, invm(const_cast<Rows&>(start).step(j, m), p), current, p);
                    }
                Bytes iwork(P * r.layout.row_stride * 32), oscratch(write_block_scratch_bytes(r.plan));
                NotedRowOutput out(r);
                uint64_t flags = 0;
                inv(weighted, L, r, &flags, out, position, iwork.u64(), oscratch.data(), dest.u64(), pstep, back.table);
                ASSERT_EQ(out.writes.size(), P);
                for (uint32_t j = 0; j < J; ++j) {
                    const uint64_t p = r.prime(j);
                    for (uint32_t m = 0; m < P; ++m)
                        for (uint64_t q = 0; q < r.residues(); ++q) {
                            const uint64_t v = out.writes[m].words[4 * j * r.layout.prime_stride + q];
                            // For set b the points from 1 on must come out fully reduced. Point 0
                            // and all points of set a are only promised below 2p, so they are
                            // reduced before the value check.
                            ASSERT_LT(v, (weighted && m != 0) ? p : 2 * p) << "point " << m;
                            // Neither direction divides by P, so the pair returns P times the
                            // input: with P = 4 a residue 3 comes back as 12 mod p.
                            ASSERT_EQ(v % p, mulm(x[j][m][q], P, p)) << "round trip, prime " << j << " point " << m;
                        }
                }

                // inverse on arbitrary lanes against its own sums
                Bytes src(array_rows * r.layout.stored_row * 32);
                std::mt19937_64 rng(5);
                // The source lanes take the full 64-bit range, mostly not reduced, since the
                // inverse has to accept them; the expected sums reduce them mod p first.
                for (uint64_t i = 0; i < 4 * array_rows * r.layout.stored_row; ++i) src.u64()[i] = rng();
                Rows irows(r, L, 91);
                // The expected sums read this snapshot, so they do not depend on what the call
                // does to the rows it is given.
                const Rows istart = irows;
                Bytes iwork2(P * r.layout.row_stride * 32);
                NotedRowOutput out2(r);
                inv(weighted, L, r, &flags, out2, position, iwork2.u64(), oscratch.data(), src.u64(), pstep,
                    irows.table);
                for (uint32_t j = 0; j < J; ++j) {
                    const Ntt64PrimeRecord& rec = r.tables.prime_records[j];
                    // The inverse sums use the inverse tables at the same two levels as the
                    // forward ones.
                    const uint64_t p = rec.prime, root = rec.twiddles_inv[L][1].value,
                                   half = rec.twiddles_inv[L + 1][1].value;
                    for (uint32_t t = 0; t < P; ++t)
                        for (uint64_t q = 0; q < r.residues(); ++q) {
                            u128 sum = 0;
                            // The forward sum turned round: the row twiddle goes on before the
                            // sum, the sum runs over rows m with the same exponent t * brv(m), and
                            // the set b weight half^t comes after it.
                            for (uint32_t m = 0; m < P; ++m) {
                                const uint64_t st = const_cast<Rows&>(istart).step(j, m);
                                const uint64_t tw =
                                    mulm(const_cast<Rows&>(istart).at(j, m).current[q % 4], powm(st, q / 4, p), p);
                                const uint64_t z = mulm(operand_block(r, src.u64(), j, m, pstep)[q] % p, tw, p);
                                sum += mulm(z, powm(root, t * brv(m, L), p), p);
                            }
                            uint64_t want = uint64_t(sum % p);
                            if (weighted) want = mulm(want, powm(half, t, p), p);
                            const uint64_t v = out2.writes[t].words[4 * j * r.layout.prime_stride + q];
                            ASSERT_LT(v, 2 * p);
                            ASSERT_EQ(v % p, want) << "inverse, prime " << j << " point " << t;
                        }
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Ntt64RowBaseBlocks, ::testing::Values(Shape{3, 1, 5}, Shape{5, 3, 4}),
                         shape_name);

// With current = step = 1 the 4-point forward block writes the plain
// transform: x0+x1+x2+x3, x0-x1+x2-x3, x0+r x1-x2-r x3, x0-r x1-x2+r x3.
TEST(Ntt64RowBaseBlockExamples, UnitTwiddles) {
    const RowRig r(3, 1, 5);
    const std::vector<uint32_t> w = words_for(r, 4, 3);
    const Residues x = delivered(r, 4, 0, 1, w);
    // All steps and currents are 1, so the twiddle multiplication drops out and the bare butterfly
    // remains.
    Rows rows(r, 2, 0, true);
    Bytes work(4 * r.layout.row_stride * 32), scratch(read_block_scratch_bytes(r.plan)),
        dest(4 * r.layout.stored_row * 32);
    InputStageStorage storage;
    InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, w.data(), w.size());
    fwd(false, 2, r, *stage, 0, work.u64(), scratch.data(), dest.u64(), 1, rows.table);
    for (uint32_t j = 0; j < r.tables.prime_count; ++j) {
        const uint64_t p = r.prime(j), rr = r.tables.prime_records[j].twiddles[2][1].value;
        for (uint64_t q = 0; q < r.residues(); ++q) {
            const uint64_t x0 = x[j][0][q], x1 = x[j][1][q], x2 = x[j][2][q], x3 = x[j][3][q];
            const uint64_t rx1 = mulm(rr, x1, p), rx3 = mulm(rr, x3, p);
            // Subtraction is written as adding p - x to stay non-negative in unsigned arithmetic;
            // x = 0 adds p, which the reduction removes. For inputs 1, 2, 3, 4 the second line is
            // 1 + (p - 2) + 3 + (p - 4) = 2p - 2, hence p - 2.
            const uint64_t want[4] = {uint64_t((u128(x0) + x1 + x2 + x3) % p),
                                      uint64_t((u128(x0) + (p - x1) + x2 + (p - x3)) % p),
                                      uint64_t((u128(x0) + rx1 + (p - x2) + (p - rx3)) % p),
                                      uint64_t((u128(x0) + (p - rx1) + (p - x2) + rx3) % p)};
            for (uint32_t m = 0; m < 4; ++m) ASSERT_EQ(operand_block(r, dest.u64(), j, m, 1)[q], want[m]);
        }
        // 1 times 1^V is still 1, so the advance must leave these lanes as they were.
        for (uint32_t m = 0; m < 4; ++m)
            for (uint32_t l = 0; l < 4; ++l) ASSERT_EQ(rows.at(j, m).current[l], 1u);
    }
}

// Stage calls in order (the last read naming all ones), with and without
// primes; the inverse ORs every check value into the word and keeps its bits.
TEST(Ntt64RowBaseBlocks, StageCallsAndFlags) {
    const RowRig r(3, 1, 5);
    for (bool weighted : {false, true})
        for (uint32_t L : {2u, 3u})
            for (uint32_t primes : {3u, 0u}) {
                const uint32_t P = 1u << L;
                // A copy, so that prime_count can be set to 0 for the block alone; the real input
                // stage keeps working from the full tables in the rig.
                Ntt64Tables tables = r.tables;
                tables.prime_count = primes;
                const std::vector<uint32_t> w = words_for(r, 3, 1);
                InputStageStorage storage;
                InputStage* real = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, w.data(), w.size());
                std::vector<StageRead> log;
                LoggedInput logged(*real, log);
                Rows rows(r, L, 4);
                const Rows start = rows;
                Bytes work(P * r.layout.row_stride * 32), scratch(read_block_scratch_bytes(r.plan)),
                    dest(3 * P * r.layout.stored_row * 32);
                using F = decltype(&ntt64_rowbase_fwd4_a);
                // The functions are called directly here because fwd() would pass the rig's own
                // tables and not the changed copy.
                const F f[2][2] = {{ntt64_rowbase_fwd4_a, ntt64_rowbase_fwd8_a},
                                   {ntt64_rowbase_fwd4_b, ntt64_rowbase_fwd8_b}};
                f[weighted][L - 2](tables, r.layout, logged, 5, work.u64(), scratch.data(), dest.u64(), 3, rows.table);
                _mm_sfence();
                ASSERT_EQ(log.size(), P);
                for (uint32_t m = 0; m < P; ++m) {
                    // Point m has to be read straight into its own row of the work array,
                    // row_stride vectors after the previous one. From position 5 with step 3 the
                    // blocks are 5, 8, 11, 14 and so on.
                    EXPECT_EQ(log[m].row, work.u64() + 4 * m * r.layout.row_stride);
                    EXPECT_EQ(log[m].block, 5 + 3 * m);
                    // Each read also names the block that will be read after it, and the last one
                    // has no successor.
                    EXPECT_EQ(log[m].next, m + 1 < P ? 5 + 3 * (m + 1) : no_next_block);
                }
                // Without primes the reads above still take place, but neither the twiddle rows
                // nor the destination may change.
                if (primes == 0) {
                    EXPECT_EQ(0, std::memcmp(static_cast<const void*>(rows.rows.data()), start.rows.data(),
                                             rows.rows.size() * sizeof(Ntt64TwiddleRow)));
                    const auto* b = reinterpret_cast<const unsigned char*>(dest.data());
                    for (uint64_t i = 0; i < 3 * P * r.layout.stored_row * 32; ++i) ASSERT_EQ(b[i], 0xa5);
                }

                std::vector<uint64_t> extra;
                // Write m gets a bit of its own, 48 + m, so a check value that is dropped shows up
                // as one missing bit.
                for (uint32_t m = 0; m < P; ++m) extra.push_back(uint64_t(1) << (48 + m));
                NotedRowOutput out(r, extra);
                Bytes zeros(3 * P * r.layout.stored_row * 32, 0), oscratch(write_block_scratch_bytes(r.plan));
                // A bit set beforehand, outside the range of the extra bits, shows that the word
                // is ORed into and not overwritten.
                const uint64_t before = uint64_t(1) << 62;
                uint64_t flags = before;
                using I = decltype(&ntt64_rowbase_inv4_a);
                const I g[2][2] = {{ntt64_rowbase_inv4_a, ntt64_rowbase_inv8_a},
                                   {ntt64_rowbase_inv4_b, ntt64_rowbase_inv8_b}};
                // Clears what the forward call left in the work array. With no primes it stays
                // there, and the exact flag value below is then not asked for.
                if (primes != 0) std::memset(work.data(), 0, P * r.layout.row_stride * 32);
                g[weighted][L - 2](tables, r.layout, &flags, out, 5, work.u64(), oscratch.data(), zeros.u64(), 3,
                                   rows.table);
                ASSERT_EQ(out.writes.size(), P);
                uint64_t want = before;
                for (uint32_t m = 0; m < P; ++m) {
                    EXPECT_EQ(out.writes[m].points, work.u64() + 4 * m * r.layout.row_stride);
                    EXPECT_EQ(out.writes[m].block, 5 + 3 * m);
                    want |= out.writes[m].check;
                }
                EXPECT_EQ(flags, want);
                if (primes != 0) {
                    // The shift binds tighter than the OR: for P = 4 this is bit 62 plus bits 48
                    // to 51. Equality also means that zero residues add no further check bits.
                    EXPECT_EQ(flags, before | ((uint64_t(1) << P) - 1) << 48);
                }
            }
}

// The row rule over (flag, c): set a for a non-zero flag, c = 2 or 3 the 4-
// or 8-point block, returning 1; c = 1 or 4 returns 0 and calls nothing.
TEST(Ntt64RowBaseBlockDispatch, OneRule) {
    const RowRig r(3, 1, 5);
    const std::vector<uint32_t> w = words_for(r, 8, 2);
    // 0x40 has its lowest bit clear, so a rule that tested only that bit, and not the whole flag,
    // would pick the wrong set.
    for (uint8_t flag : {uint8_t(1), uint8_t(0), uint8_t(0x40)})
        for (uint32_t c : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE("flag " + std::to_string(flag) + " c " + std::to_string(c));
            const bool runs = c == 2 || c == 3;
            // For a refused c the buffers still need a size, so the 8-point one is used; it does
            // not decide which call is made.
            const uint32_t L = runs ? c : 3;
            const uint32_t P = 1u << L;
            // The same seed twice: the dispatcher and the direct call start from identical rows.
            Rows rows_got(r, L, 8), rows_want(r, L, 8);
            Bytes wk_got(P * r.layout.row_stride * 32), wk_want(P * r.layout.row_stride * 32),
                d_got(P * r.layout.stored_row * 32), d_want(P * r.layout.stored_row * 32),
                scratch(read_block_scratch_bytes(r.plan));
            InputStageStorage storage;
            InputStage* real = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, w.data(), w.size());
            std::vector<StageRead> log;
            LoggedInput logged(*real, log);
            EXPECT_EQ(ntt64_rowbase_dispatch_fwd(flag, r.tables, r.layout, logged, 0, c, wk_got.u64(), scratch.data(),
                                                 d_got.u64(), 1, rows_got.table),
                      runs ? 1u : 0u);
            _mm_sfence();
            // For a refused c no reference call is made, so the `want` buffers keep their initial
            // contents and the comparisons below show that the dispatcher wrote nothing.
            if (runs) fwd(flag == 0, L, r, *real, 0, wk_want.u64(), scratch.data(), d_want.u64(), 1, rows_want.table);
            // Only the dispatcher goes through the logged input; the reference reads from the real
            // stage and leaves the count alone.
            EXPECT_EQ(log.size(), runs ? P : 0u);
            EXPECT_EQ(0, std::memcmp(d_got.data(), d_want.data(), P * r.layout.stored_row * 32));
            EXPECT_EQ(0, std::memcmp(static_cast<const void*>(rows_got.rows.data()), rows_want.rows.data(),
                                     rows_got.rows.size() * sizeof(Ntt64TwiddleRow)));

            NotedRowOutput o_got(r), o_want(r);
            uint64_t f_got = 0, f_want = 0;
            Bytes oscratch(write_block_scratch_bytes(r.plan));
            // The inverse goes on from the forward results and the rows as the forward call left
            // them. The checks above have shown both sides equal, so a difference from here on
            // comes from the inverse dispatch.
            EXPECT_EQ(ntt64_rowbase_dispatch_inv(flag, r.tables, r.layout, &f_got, o_got, 0, c, wk_got.u64(),
                                                 oscratch.data(), d_got.u64(), 1, rows_got.table),
                      runs ? 1u : 0u);
            if (runs) inv(flag == 0, L, r, &f_want, o_want, 0, wk_want.u64(), oscratch.data(), d_want.u64(), 1,
                          rows_want.table);
            EXPECT_EQ(o_got.writes.size(), runs ? P : 0u);
            EXPECT_EQ(f_got, f_want);
            EXPECT_EQ(0, std::memcmp(wk_got.data(), wk_want.data(), P * r.layout.row_stride * 32));

            // the per-flavour dispatchers follow the same rule
            const auto fa = flag != 0 ? ntt64_rowbase_dispatch_fwd_a : ntt64_rowbase_dispatch_fwd_b;
            const auto ia = flag != 0 ? ntt64_rowbase_dispatch_inv_a : ntt64_rowbase_dispatch_inv_b;
            // Fresh rows from the same seed are needed, because rows_got has been advanced; only
            // then can d3 match d_want.
            Rows rows3(r, L, 8);
            Bytes wk3(P * r.layout.row_stride * 32), d3(P * r.layout.stored_row * 32);
            EXPECT_EQ(fa(r.tables, r.layout, *real, 0, c, wk3.u64(), scratch.data(), d3.u64(), 1, rows3.table),
                      runs ? 1u : 0u);
            _mm_sfence();
            EXPECT_EQ(0, std::memcmp(d3.data(), d_want.data(), P * r.layout.stored_row * 32));
            NotedRowOutput o3(r);
            uint64_t f3 = 0;
            // For the inverse only the return value and the number of writes are checked here; the
            // values were compared through the common dispatcher.
            EXPECT_EQ(ia(r.tables, r.layout, &f3, o3, 0, c, wk3.u64(), oscratch.data(), d3.u64(), 1, rows3.table),
                      runs ? 1u : 0u);
            EXPECT_EQ(o3.writes.size(), runs ? P : 0u);
        }
}

}  // namespace
}  // namespace kvp
