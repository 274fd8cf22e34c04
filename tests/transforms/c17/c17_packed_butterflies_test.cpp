#include "transforms/c17/layers/c17_packed_butterflies.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_module_fixture.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17WorkArea;

using Residues = std::vector<std::vector<uint64_t>>;  // [row][position]
using Signed = std::vector<std::vector<int64_t>>;

using Pick = test::C17Pick;
using Columns = test::C17ColumnCase;
using test::c17_describe;
using test::c17_pick_of;

const Columns kColumns[] = {
    // three columns at indices 5, 9, 13 of level k + 6 (and 21, 25, 29 for rows 1 and 3)
    {4, 3, 4, 6, 3, 5, 4, 3, 1, 1, 4},
    // one column of one group (Q = 4)
    {4, 1, 4, 2, 1, 0, 0, 1, 0, 1, 0},
    {4, 5, 4, 3, 2, 0, 1, 1, 4, 2, 9},
    {8, 1, 5, 3, 1, 0, 0, 2, 0, 1, 0},
    {8, 3, 4, 5, 3, 1, 1, 3, 1, 3, 1},
    {8, 1, 4, 4, 2, 0, 1, 1, 8, 2, 17},
    {8, 7, 4, 6, 2, 2, 5, 2, 1, 1, 8},
    // the smallest and largest primes of the sets
    {4, 7, 4, 4, 2, 1, 2, 2, 1, 1, 4, Pick::smallest},
    {8, 7, 4, 4, 2, 0, 1, 2, 1, 1, 8, Pick::smallest},
    {4, 5, 4, 4, 2, 1, 2, 2, 1, 1, 4, Pick::largest},
    {8, 5, 4, 4, 2, 0, 1, 2, 1, 1, 8, Pick::largest},
};

class C17PackedColumns : public testing::TestWithParam<Columns>, protected test::C17ColumnLayout {
  protected:
    C17PackedColumns() : C17ColumnLayout(GetParam()) {}

    C17RecordRig rig{c17_pick_of(c).count, c.odd, c17_pick_of(c).i, c.k + uint32_t(c.e), 2, c.source};
    const uint64_t p = rig.p;
    std::mt19937_64 rng{uint64_t(c.e) * 17 + c.count * 5 + c.f + L};
    C17WorkArea work = new_work();
    C17PackedBlock packed = new_packed();

    // Column j is a block of R points at row e and its own column.
    C17Transform transform(uint64_t j) const {
        return {rig.root(L << c.e), L << c.e, b, uint32_t(c.e), c.f + j * c.f_step, L, 1};
    }
    // What the inverse store takes in row r: 6p, 8p, 7p, 8p (radix 4) or 5p,
    // 8p, 7p, 8p, 6p, 8p, 7p, 8p (radix 8).
    int64_t limit(uint64_t r) const {
        static const int64_t radix4[4] = {6, 8, 7, 8}, radix8[8] = {5, 8, 7, 8, 6, 8, 7, 8};
        return c.radix == 4 ? radix4[r] : radix8[r];
    }
};

// Canonical stored rows, with 0 and p - 1 among them and p - 1 everywhere
// once (radix 8 sums all eight before its first reduction): every column is
// its block transform within 2p, the working rows' spare vectors and the
// packed block untouched.
TEST_P(C17PackedColumns, ForwardLoadIsEachColumnsBlockTransform) {
    for (const bool top : {false, true}) {
        std::uniform_int_distribution<uint64_t> any(0, p - 1);
        std::vector<Residues> x(c.count, Residues(R, std::vector<uint64_t>(L)));
        for (uint64_t j = 0; j < c.count; ++j)
            for (uint64_t r = 0; r < R; ++r) {
                for (uint64_t e = 0; e < L; ++e)
                    x[j][r][e] = top ? p - 1 : e % 7 == 0 ? p - 1 : e % 7 == 1 ? 0 : any(rng);
                packed.put(spoint(j, r), 1, x[j][r]);
                work.used[wslot(j, r)] = true;
            }
        call(c.radix == 4 ? c17_radix4_fwd_load : c17_radix8_fwd_load, rig.record.get(), work, packed);
        for (uint64_t j = 0; j < c.count; ++j) {
            const Residues want = transform(j)(rig.field, true, x[j]);
            for (uint64_t r = 0; r < R; ++r) {
                const std::vector<int64_t> y = work.get(wslot(j, r));
                for (uint64_t e = 0; e < L; ++e) {
                    ASSERT_EQ(c17_mod(y[e], p), want[r][e]) << "column " << j << " row " << r << " position " << e;
                    ASSERT_LE(y[e] < 0 ? -y[e] : y[e], int64_t(2 * p)) << "column " << j << " row " << r;
                }
                ASSERT_EQ(packed.get(spoint(j, r), 1), x[j][r]);
            }
        }
        work.expect_untouched();
        packed.expect_untouched();
    }
}

// Working rows at their bounds (both signs exactly, junk high bits): every
// column's stored rows are the exact canonical residues of its inverse.
TEST_P(C17PackedColumns, InverseStoreWritesEachColumnsCanonicalInverse) {
    std::vector<Residues> r_in(c.count, Residues(R, std::vector<uint64_t>(L)));
    for (uint64_t j = 0; j < c.count; ++j)
        for (uint64_t r = 0; r < R; ++r) {
            const int64_t B = limit(r) * int64_t(p);
            std::uniform_int_distribution<int64_t> any(-B, B);
            std::vector<int64_t> x(L);
            for (uint64_t e = 0; e < L; ++e) {
                x[e] = e % 4 == 0 ? B : e % 4 == 1 ? -B : any(rng);
                r_in[j][r][e] = c17_mod(x[e], p);
            }
            work.put(wslot(j, r), x);
            packed.used[spoint(j, r) * 2 + 1] = true;
        }
    call(c.radix == 4 ? c17_radix4_inv_store : c17_radix8_inv_store, rig.record.get(), work, packed);
    _mm_sfence();
    for (uint64_t j = 0; j < c.count; ++j) {
        const Residues want = transform(j)(rig.field, false, r_in[j]);
        for (uint64_t r = 0; r < R; ++r)
            ASSERT_EQ(packed.get(spoint(j, r), 1), want[r]) << "column " << j << " row " << r;
    }
    work.expect_untouched();
    packed.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(C17Packed, C17PackedColumns, testing::ValuesIn(c17_on_both_sources(kColumns)),
                         [](const testing::TestParamInfo<Columns>& info) { return c17_describe(info.param); });

// The fourth vector of a group travels in the top 16 bits of the three
// stored words: the 16-bit slices 0x1111, 0x2222, 0x3333 (bits 0-15, 16-31, 32-47)
// land in words A, B and C, and the forward load reads them back.
TEST(C17PackedWords, ThreeDistinctSlicesOfTheFourthVector) {
    C17RecordRig rig{4, 1, 0, 4 + 2, 2};
    const uint64_t q = 4, L = 16;
    const C17Plan plan = c17_packed_plan(4, q, 1);
    const uint64_t v3 = 0x333322221111ull, low[3] = {0x123456789abull, 0x0fedcba9876ull, 0x5555aaaa5555ull};
    ASSERT_LT(v3, rig.p);
    // Row 0 only: every stored row of the inverse is row 0's value.
    C17WorkArea work(q, 5);
    std::vector<int64_t> x0(L);
    for (uint64_t e = 0; e < L; ++e) x0[e] = int64_t(e / 4 == 3 ? v3 : low[e / 4]);
    work.put(0, x0);
    for (uint64_t r = 1; r < 4; ++r) work.put(r, std::vector<int64_t>(L, 0));
    C17PackedBlock packed(q, 1, 4);
    for (uint64_t r = 0; r < 4; ++r) packed.used[r] = true;
    c17_radix4_inv_store(rig.record.get(), &plan, 1, work.slot(0), plan.prime_stride, 0, packed.at(0, 0), 3, 0, 2, 0, 0);
    _mm_sfence();
    for (uint64_t r = 0; r < 4; ++r) {
        const uint64_t* w = reinterpret_cast<const uint64_t*>(packed.at(r, 0));
        for (int u = 0; u < 3; ++u)
            for (int l = 0; l < 4; ++l) {
                EXPECT_EQ(w[4 * u + l] >> 48, (v3 >> (16 * u)) & 0xffff) << "row " << r << " word " << u;
                EXPECT_EQ(w[4 * u + l] & ((uint64_t{1} << 48) - 1), low[u]) << "row " << r << " word " << u;
            }
    }
    // Stored row 0 as it stands, the others 0: the forward leaves row 0's
    // value in working row 0 (reduced), so V3 and the low 48 bits come back.
    C17PackedBlock input(q, 1, 4);
    const uint64_t* w = reinterpret_cast<const uint64_t*>(packed.at(0, 0));
    std::vector<uint64_t> words(w, w + 12);
    input.put(0, 0, std::vector<uint64_t>(L, 0));
    std::copy(words.begin(), words.end(), reinterpret_cast<uint64_t*>(input.at(0, 0)));
    for (uint64_t r = 1; r < 4; ++r) input.put(r, 0, std::vector<uint64_t>(L, 0));
    C17WorkArea out(q, 5);
    for (uint64_t r = 0; r < 4; ++r) out.used[r] = true;
    c17_radix4_fwd_load(rig.record.get(), &plan, 1, out.slot(0), plan.prime_stride, 0, input.at(0, 0), 3, 0, 2, 0, 0);
    const std::vector<int64_t> y = out.get(0);
    for (uint64_t e = 0; e < L; ++e) EXPECT_EQ(c17_mod(y[e], rig.p), uint64_t(x0[e])) << "position " << e;
    out.expect_untouched();
}

// Two primes of a built descriptor, rows of 48 points, n = 2 blocks of R
// rows: each leaf equals the load or store butterfly at level log2 R,
// column 0, with the slot run on each row, in the order block, prime, row.
class C17PackedLeaves : public testing::TestWithParam<int> {
  protected:
    static constexpr uint32_t k = 4;
    static constexpr uint64_t q = 12, L = 48, n = 2, primes = 2;
    const uint64_t R = uint64_t(GetParam());
    const int32_t e = GetParam() == 4 ? 2 : 3;
    test::C17BuiltTables built{test::c17_descriptor(4, 3, k + 3, 2)};
    C17Tables& tables = built.tables;
    test::C17ReferenceKernel<3, k> reference;
    test::C17SlotRecorder recorder{&reference};
    C17Plan plan = plan_for();

    // The records of a set of four; the leaves see two.
    C17Plan plan_for() {
        tables.prime_count = primes;
        C17Plan plan = c17_packed_plan(k, q, primes);
        plan.kernel = &recorder;
        return plan;
    }

    uint64_t point(uint64_t block, uint64_t r) const { return block * R + r; }
    // Stored rows of every block and prime, canonical with extremes.
    void fill(C17PackedBlock& block) {
        std::mt19937_64 rng{R};
        for (uint64_t i = 0; i < primes; ++i) {
            const uint64_t p = tables.records[i].prime;
            std::uniform_int_distribution<uint64_t> any(0, p - 1);
            for (uint64_t m = 0; m < n * R; ++m) {
                std::vector<uint64_t> x(L);
                for (uint64_t e2 = 0; e2 < L; ++e2) x[e2] = e2 % 9 == 0 ? p - 1 : e2 % 9 == 1 ? 0 : any(rng);
                block.put(m, i, x);
            }
        }
    }
    static void expect_same(C17PackedBlock& got, C17PackedBlock& want) {
        for (uint64_t v = 0; v < got.rows.vectors; ++v)
            for (int l = 0; l < 4; ++l) ASSERT_EQ(got.rows.at(v)[l], want.rows.at(v)[l]) << "vector " << v;
    }
};

TEST_P(C17PackedLeaves, ForwardLeafIsTheLoadThenTheSlotPerRow) {
    C17PackedBlock x(q, primes, n * R), want(q, primes, n * R);
    fill(x);
    fill(want);
    C17WorkArea work(q, R + 1), scratch(q, R + 1);
    for (uint64_t r = 0; r < R; ++r) work.used[r] = true;
    (R == 4 ? c17_radix4_fwd_leaf : c17_radix8_fwd_leaf)(&tables, &plan, n, work.slot(0), x.at(0, 0));
    _mm_sfence();
    const std::vector<test::C17SlotRecorder::Call> calls = recorder.calls;
    recorder.calls.clear();
    ASSERT_EQ(calls.size(), n * primes * R);
    for (uint64_t block = 0, c = 0; block < n; ++block)
        for (uint64_t i = 0; i < primes; ++i) {
            const C17Prime* record = tables.records + i;
            (R == 4 ? c17_radix4_fwd_load : c17_radix8_fwd_load)(record, &plan, 1, scratch.slot(0), plan.prime_stride, 0,
                                                                want.at(point(block, 0), i), plan.packed_row, 0, e, 0,
                                                                0);
            for (uint64_t r = 0; r < R; ++r, ++c) {
                reference.forward_f(record, scratch.slot(r), want.at(point(block, r), i));
                EXPECT_EQ(calls[c].slot, 1) << "call " << c;
                EXPECT_EQ(calls[c].prime, record) << "call " << c;
                EXPECT_EQ(calls[c].row, work.slot(r)) << "call " << c;
                EXPECT_EQ(calls[c].packed, x.at(point(block, r), i)) << "call " << c;
            }
        }
    expect_same(x, want);
    work.expect_untouched();
}

// In place (D = S) and apart: the slot builds each working row from the
// stored row, the hints run on in visiting order (the work rows after the
// very last), and the store writes the same place in D.
TEST_P(C17PackedLeaves, SquareLeafIsTheSlotPerRowThenTheStore) {
    for (const bool in_place : {true, false}) {
        C17PackedBlock S(q, primes, n * R), D(q, primes, n * R), want(q, primes, n * R);
        fill(S);
        fill(want);
        C17PackedBlock& dst = in_place ? S : D;
        for (uint64_t m = 0; m < D.used.size(); ++m) D.used[m] = true;
        C17WorkArea work(q, R + 1), scratch(q, R + 1);
        for (uint64_t r = 0; r < R; ++r) work.used[r] = true;
        recorder.calls.clear();
        (R == 4 ? c17_radix4_square_leaf : c17_radix8_square_leaf)(&tables, &plan, n, work.slot(0), dst.at(0, 0),
                                                                   S.at(0, 0));
        _mm_sfence();
        const std::vector<test::C17SlotRecorder::Call> calls = recorder.calls;
        ASSERT_EQ(calls.size(), n * primes * R);
        for (uint64_t block = 0, c = 0; block < n; ++block)
            for (uint64_t i = 0; i < primes; ++i) {
                const C17Prime* record = tables.records + i;
                for (uint64_t r = 0; r < R; ++r, ++c) {
                    reference.inverse_fsqr(record, scratch.slot(r), want.at(point(block, r), i), nullptr);
                    EXPECT_EQ(calls[c].slot, 2) << "call " << c;
                    EXPECT_EQ(calls[c].prime, record) << "call " << c;
                    EXPECT_EQ(calls[c].row, work.slot(r)) << "call " << c;
                    EXPECT_EQ(calls[c].packed, S.at(point(block, r), i)) << "call " << c;
                    const uint64_t after = c + 1;
                    const void* next = after == calls.size() ? static_cast<const void*>(work.slot(0))
                                                             : calls[after].packed;
                    EXPECT_EQ(calls[c].hint, next) << "call " << c;
                }
                (R == 4 ? c17_radix4_inv_store : c17_radix8_inv_store)(record, &plan, 1, scratch.slot(0),
                                                                      plan.prime_stride, 0, want.at(point(block, 0), i),
                                                                      plan.packed_row, 0, e, 0, 0);
            }
        _mm_sfence();
        expect_same(dst, want);
        if (!in_place) {
            C17PackedBlock original(q, primes, n * R);
            fill(original);
            expect_same(S, original);
        }
        work.expect_untouched();
    }
}

INSTANTIATE_TEST_SUITE_P(C17Leaves, C17PackedLeaves, testing::Values(4, 8),
                         [](const testing::TestParamInfo<int>& info) { return "radix" + std::to_string(info.param); });

}  // namespace
}  // namespace kvp
