#include "transforms/ntt32/ntt32_pass_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "transforms/ntt32/ntt32_pass_rig.h"
#include "transforms/ntt32/ntt32_passes.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"

namespace kvp {
namespace {

using ntt32_test::any_words;
using ntt32_test::Input;
using ntt32_test::input_name;
using ntt32_test::PassArea;
using ntt32_test::PassRig;
using ntt32_test::random_entry;
using ntt32_test::same_rows;
using ntt32_test::u32;
using ntt32_test::u64;
namespace scalar = test::ntt32_scalar_pass;

// e = 28 on the pair whose prime 0 is the largest table prime, and e = 4,
// where a four-vector sweep is one step; the larger pair stops at fewer levels
// to keep the oracle quick.
struct Pair {
    int32_t n, b;
    uint32_t kernel, top;
};
constexpr Pair kPairs[] = {{9, 7, 5, 8}, {3, 1, 5, 10}};

std::vector<Input> kinds(bool inverse) {
    // The inverse twists first, so any 32-bit word is an input.
    return inverse ? std::vector<Input>{Input::any, Input::lazy_top} : std::vector<Input>{Input::random, Input::top};
}

// The compact blocks of 2^a rows ed compact rows apart, every prime's vectors
// points, gaps guarded; the work area's blocks point vectors with the spare
// vector of each marked.
PassArea compact_area(const PassRig& rig, uint32_t a, u64 ed, Input kind, std::mt19937_64& rng) {
    PassArea data((u64(1) << a) * ed * rig.plan.compact_row);
    for (u64 t = 0; t < (u64(1) << a); t++)
        for (u32 i = 0; i < rig.n(); i++) {
            const u64 v = t * ed * rig.plan.compact_row + i * rig.e();
            data.mark_point(v, rig.e(), rig.prime(i).prime, kind, rng);
            if (kind == Input::any) any_words(data, v, rig.e(), rng);
        }
    return data;
}

PassArea work_area(const PassRig& rig, uint64_t blocks, u64 c, std::mt19937_64& rng) {
    PassArea work(blocks * c * rig.f());
    for (u64 t = 0; t < blocks * c; t++) {
        work.mark_point(t * rig.f(), rig.e(), rig.prime(0).prime, Input::random, rng);
        work.mark_spare(t * rig.f() + rig.e());
    }
    return work;
}

// The entries of every level count from 2 up equal the oracle's strided pass
// word for word: each prime's own vectors, its first 2^a entries advanced
// (a record of one more level keeps the rest), gaps and spare vectors
// unchanged; with 2 or 3 levels the work area is not touched at all.
TEST(Ntt32PassEntries, EqualTheScalarOracle) {
    for (const Pair& pr : kPairs) {
        const PassRig rig(pr.n, pr.b, pr.kernel);
        for (uint32_t a = 2; a <= pr.top; a++) {
            for (bool inverse : {false, true}) {
                for (u64 ed : {u64(1), u64(2)}) {
                    for (Input kind : kinds(inverse)) {
                        const uint32_t L = a + (ed == 2 ? 1 : 0);
                        SCOPED_TRACE(::testing::Message() << "pair " << pr.n << "," << pr.b << " a " << a << " inverse "
                                                          << inverse << " e " << ed << " L " << L << " "
                                                          << input_name(kind));
                        std::mt19937_64 rng(3 + a + 10 * ed);
                        PassArea data = compact_area(rig, a, ed, kind, rng);
                        PassArea work = work_area(rig, u64(1) << a, 1, rng);
                        std::vector<Ntt32TwiddleRow> rows(u64(pr.n) << L);
                        for (u64 r = 0; r < rows.size(); r++) random_entry(rows[r], rig.prime(u32(r >> L)).prime, rng);
                        const Ntt32TwiddleRecord record{rows.data(), L, u32(pr.n), 0};
                        PassArea expected = data, work_before = work;
                        std::vector<Ntt32TwiddleRow> expected_rows = rows;
                        const Ntt32TwiddleRecord expected_record{expected_rows.data(), L, u32(pr.n), 0};
                        (inverse ? scalar::strided<true> : scalar::strided<false>)(rig.tables(), rig.plan, a,
                                                                                    expected.data(), ed,
                                                                                    expected_record);

                        (inverse ? ntt32_pass_inv_top : ntt32_pass_fwd_top)(rig.tables(), rig.plan, a, work.data(),
                                                                          data.data(), ed, record);

                        data.expect_same_and_untouched(expected, "compact");
                        EXPECT_TRUE(same_rows(rows, expected_rows));
                        if (a <= 3) work.expect_same_and_untouched(work_before, "work");
                        else work.expect_markers_kept("work");
                    }
                }
            }
        }
    }
}

// The row passes, as the column transform calls them (work stride P, every
// prime's blocks interleaved) and as the entries do (stride 1), equal the
// oracle's row passes: the forward's compact blocks and entries, the
// inverse's work blocks word for word, lazy.
TEST(Ntt32PassEntries, RowPassesEqualTheScalarOracle) {
    const PassRig rig(9, 7, 5);
    const Ntt32Plan& plan = rig.plan;
    ASSERT_EQ(rig.prime(0).prime, 0x7FF80001u);
    for (uint32_t g = 2; g <= 7; g++) {
        for (u64 count : {u64(1), u64(3)}) {
            for (u64 c : {u64(1), u64(rig.n())}) {
                for (bool inverse : {false, true}) {
                    for (Input kind : kinds(inverse)) {
                        const u64 ed = c == 1 ? 2 : 1, blocks = count << g;
                        const u32 j = c == 1 ? 0 : rig.n() - 1;
                        const Ntt32PrimeRecord& rec = rig.prime(j);
                        SCOPED_TRACE(::testing::Message() << "g " << g << " count " << count << " c " << c
                                                          << " inverse " << inverse << " " << input_name(kind));
                        std::mt19937_64 rng(g + 7 * count + c);
                        // prime j's vectors of every block points, other primes' foreign
                        PassArea data(blocks * ed * plan.compact_row);
                        for (u64 t = 0; t < blocks; t++)
                            for (u32 i = 0; i < rig.n(); i++) {
                                const u64 v = t * ed * plan.compact_row + i * rig.e();
                                if (i != j) {
                                    for (u64 q = 0; q < rig.e(); q++) data.mark_foreign(v + q);
                                    continue;
                                }
                                data.mark_point(v, rig.e(), rec.prime, inverse ? kind : Input::random, rng);
                                if (kind == Input::any) any_words(data, v, rig.e(), rng);
                            }
                        PassArea work(blocks * c * rig.f());
                        for (u64 t = 0; t < blocks; t++) {
                            work.mark_point(t * c * rig.f(), rig.e(), rec.prime, inverse ? Input::random : kind,
                                            rng);
                            work.mark_spare(t * c * rig.f() + rig.e());
                        }
                        std::vector<Ntt32TwiddleRow> rows(blocks + 1);
                        for (auto& r : rows) random_entry(r, rec.prime, rng);
                        PassArea expected_data = data, expected_work = work;
                        std::vector<Ntt32TwiddleRow> expected_rows = rows;
                        u32* x = work.data();
                        u32* y = data.data() + 8 * j * rig.e();
                        u32* ex = expected_work.data();
                        u32* ey = expected_data.data() + 8 * j * rig.e();
                        if (inverse) {
                            scalar::row_inv(rig.tables(), plan, rec, g, count, ex, c, ey, ed, expected_rows.data());
                            ntt32_row_pass_inv(rig.tables(), plan, rec, g, count, x, c, y, ed, rows.data());
                            work.expect_same_and_untouched(expected_work, "work");
                            data.expect_same_and_untouched(expected_data, "compact");
                        } else {
                            scalar::row_fwd(rig.tables(), plan, rec, g, count, ex, c, ey, ed, expected_rows.data());
                            ntt32_row_pass_fwd(rig.tables(), plan, rec, g, count, x, c, y, ed, rows.data());
                            data.expect_same_and_untouched(expected_data, "compact");
                            work.expect_markers_kept("work");
                        }
                        EXPECT_TRUE(same_rows(rows, expected_rows));
                    }
                }
            }
        }
    }
}

// The split rule of the entries, pinned where it differs from the row
// groups' (8 to 11 levels) and where it turns to multiples of three.
TEST(Ntt32PassEntries, OuterLevelsFollowTheSplitRule) {
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {{4, 2},  {5, 3},  {6, 3},  {7, 3},  {8, 5},
                                                              {11, 5}, {12, 6}, {17, 6}, {18, 9}, {24, 12}};
    for (auto [a, s] : cases) EXPECT_EQ(ntt32_pass_outer_levels(a), s) << "a " << a;
}

// A table block without primes: the entries touch nothing.
TEST(Ntt32PassEntries, NoPrimesNoWork) {
    const PassRig rig(3, 1, 5);
    Ntt32Tables none = rig.tables();
    none.prime_count = 0;
    std::mt19937_64 rng(1);
    for (uint32_t a : {2u, 3u, 6u}) {
        PassArea data = compact_area(rig, a, 1, Input::random, rng), work = work_area(rig, u64(1) << a, 1, rng);
        PassArea data_before = data, work_before = work;
        std::vector<Ntt32TwiddleRow> rows(u64(3) << a);
        for (auto& r : rows) random_entry(r, rig.prime(0).prime, rng);
        const std::vector<Ntt32TwiddleRow> rows_before = rows;
        const Ntt32TwiddleRecord record{rows.data(), a, 0, 0};
        ntt32_pass_fwd_top(none, rig.plan, a, work.data(), data.data(), 1, record);
        ntt32_pass_inv_top(none, rig.plan, a, work.data(), data.data(), 1, record);
        data.expect_same_and_untouched(data_before, "compact");
        work.expect_same_and_untouched(work_before, "work");
        EXPECT_TRUE(same_rows(rows, rows_before));
    }
}

// The program's pass set is these passes and is complete.
TEST(Ntt32PassEntries, AreTheProgramsPassSet) {
    const Ntt32PassSet& set = ntt32_passes();
    ASSERT_TRUE(ntt32_passes_complete());
    EXPECT_EQ(set.pass_fwd_top, &ntt32_pass_fwd_top);
    EXPECT_EQ(set.pass_inv_top, &ntt32_pass_inv_top);
    EXPECT_EQ(set.row_pass_fwd, &ntt32_row_pass_fwd);
    EXPECT_EQ(set.row_pass_inv, &ntt32_row_pass_inv);
}

}  // namespace
}  // namespace kvp
