// The recursive column transform with the tests' scalar passes in place,
// wrapped in a set that notes every call: its splits, its values against the network as
// defined, inverse after forward, the leaves' offsets and the failure path.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "transforms/ntt32/ntt32_column_rig.h"
#include "transforms/ntt32/ntt32_column_transform.h"
#include "transforms/ntt32/ntt32_passes.h"

namespace kvp {
namespace {

using namespace ntt32_test;

// The tests' scalar passes, noting what they were asked: (pass, levels) ->
// calls, and the row passes' run counts.
struct Calls {
    std::map<std::pair<char, uint32_t>, uint64_t> levels;
    std::vector<uint64_t> row_counts;
};
Calls* calls = nullptr;

const Ntt32PassSet counting_set = {
    [](const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c,
       uint64_t t) {
        calls->levels[{'f', k}]++;
        test::ntt32_scalar_passes().column_pass_fwd(rec, plan, k, s, x, c, t);
    },
    [](const Ntt32PrimeRecord& rec, const Ntt32Plan& plan, uint32_t k, uint64_t s, uint32_t* x, uint32_t c,
       uint64_t t) {
        calls->levels[{'i', k}]++;
        test::ntt32_scalar_passes().column_pass_inv(rec, plan, k, s, x, c, t);
    },
    nullptr,
    nullptr,
    [](const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t g, uint64_t count,
       uint32_t* x, uint64_t n, uint32_t* y, uint64_t di, Ntt32TwiddleRow* entries) {
        calls->levels[{'r', g}]++;
        calls->row_counts.push_back(count);
        test::ntt32_scalar_passes().row_pass_fwd(tables, plan, rec, g, count, x, n, y, di, entries);
    },
    [](const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t g, uint64_t count,
       uint32_t* x, uint64_t n, const uint32_t* y, uint64_t di, Ntt32TwiddleRow* entries) {
        calls->levels[{'s', g}]++;
        calls->row_counts.push_back(count);
        test::ntt32_scalar_passes().row_pass_inv(tables, plan, rec, g, count, x, n, y, di, entries);
    },
};

class Ntt32ColumnTransform : public ::testing::Test {
protected:
    void SetUp() override { calls = &noted; }
    void TearDown() override { calls = nullptr; }
    Calls noted;
    test::Ntt32PassScope scope{counting_set};
};

// The leaves, from the loads: a leaf ends with next = all ones; the size of
// each and its first block.
std::vector<std::pair<uint64_t, uint64_t>> leaves(const std::vector<StageRead>& reads) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    uint64_t size = 0, first = 0;
    for (const StageRead& r : reads) {
        if (size++ == 0) first = r.block;
        if (r.next == ~uint64_t(0)) out.push_back({size, first}), size = 0;
    }
    return out;
}

// The splits, seen from the calls, both directions. The column forms split
// h = k/2 below six levels, else multiples of three; the tops split off g
// row levels (2 at four, 3 up to eleven, then multiples of three) into one
// row pass per prime over 2^(k-g) runs. Either way the leaves have one size
// and their first blocks (their column offsets, with i0 = 0 and di = 1 at
// c = k) run through every value once.
TEST_F(Ntt32ColumnTransform, SplitsAndLeaves) {
    Rig rig;
    struct Case {
        bool top;
        uint32_t k, g;  // g: the row pass's levels (tops)
        uint64_t leaf;
        std::map<uint32_t, uint64_t> passes;  // column pass levels -> calls per prime
    };
    const Case cases[] = {{false, 4, 0, 4, {{2, 4}}},          {false, 5, 0, 4, {{3, 4}}},
                          {false, 6, 0, 8, {{3, 8}}},          {false, 7, 0, 8, {{4, 8}}},
                          {false, 12, 0, 8, {{6, 64}, {3, 512}}}, {true, 4, 2, 4, {}},
                          {true, 5, 3, 4, {}},                 {true, 7, 3, 4, {{2, 32}}},
                          {true, 12, 6, 8, {{3, 512}}}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.top ? "top" : "column") + " k " + std::to_string(cs.k));
        noted = {};
        Column w(rig, cs.k, 1);
        Area y(w.M() * rig.plan.compact_row * 8);
        TwistArea tw(rig, cs.k, 3);
        NotedLoads loads(rig);
        const std::vector<StageRead>& reads = loads.reads;
        if (cs.top)
            ntt32_recursive_fwd_top(rig.tables, rig.plan, true, loads.in, 0, cs.k, w.x(), nullptr, y.data(), 1,
                                    tw.record);
        else
            ntt32_recursive_fwd(rig.tables, rig.plan, true, loads.in, 0, 1, cs.k, w.x(), 1, cs.k, 0, nullptr);
        const auto lv = leaves(reads);
        std::set<uint64_t> firsts, blocks;
        for (const auto& [size, first] : lv) {
            EXPECT_EQ(size, cs.leaf);
            firsts.insert(first);
        }
        for (const StageRead& r : reads) blocks.insert(r.block);
        EXPECT_EQ(lv.size(), w.M() / cs.leaf);
        EXPECT_EQ(firsts.size(), lv.size());
        EXPECT_EQ(*firsts.rbegin(), lv.size() - 1);
        EXPECT_EQ(blocks.size(), w.M());
        EXPECT_EQ(reads.size(), w.M());
        auto want = [&](char column, char row) {
            std::map<std::pair<char, uint32_t>, uint64_t> m;
            for (const auto& [levels, count] : cs.passes) m[{column, levels}] = count * rig.n();
            if (cs.top) m[{row, cs.g}] = rig.n();
            return m;
        };
        EXPECT_EQ(noted.levels, want('f', 'r'));
        if (cs.top) {
            EXPECT_EQ(noted.row_counts, std::vector<uint64_t>(rig.n(), w.M() >> cs.g));
        }
        noted = {};
        NotedStores stores(rig);
        if (cs.top)
            ntt32_recursive_inv_top(rig.tables, rig.plan, true, stores.out, 0, cs.k, w.x(), nullptr, y.data(), 1,
                                    tw.record);
        else
            ntt32_recursive_inv(rig.tables, rig.plan, true, stores.out, 0, 1, cs.k, w.x(), 1, cs.k, 0, nullptr);
        EXPECT_EQ(noted.levels, want('i', 's'));
        EXPECT_EQ(stores.log.size(), w.M());
    }
}

// recursive_fwd (k, c, t) gives the network's levels on its points, at a
// point stride and block step, writing nothing between them; inverse after
// it gives 2^k x, plain and odd.
TEST_F(Ntt32ColumnTransform, RecursiveTransformsFollowTheNetwork) {
    Rig rig;
    const ColumnCall cases[] = {{4, 4, 0, 1}, {5, 7, 3, 2}, {6, 9, 5, 1}, {7, 7, 0, 1}, {8, 11, 6, 1}};
    for (bool plain : {true, false})
        for (const ColumnCall& cs : cases) {
            SCOPED_TRACE(cs.name(plain));
            Column w(rig, cs.k, cs.s);
            PresetInput in(rig);
            const uint64_t i0 = 2, di = 3;
            ntt32_recursive_fwd(rig.tables, rig.plan, plain, in, i0, di, cs.k, w.x(), cs.s, cs.c, cs.t,
                                nullptr);
            EXPECT_TRUE(w.canaries_intact());
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q += 7) {
                    std::vector<uint64_t> x(w.M());
                    for (uint64_t m = 0; m < w.M(); m++) x[m] = in.value(i0 + m * di, j, q);
                    const std::vector<uint64_t> want =
                        network(rig.p(j), rig.psi(j, cs.c + 1), true, !plain, cs.k, cs.c, cs.t, x);
                    for (uint64_t m = 0; m < w.M(); m++)
                        ASSERT_EQ(w.at(m, j, q), want[m]) << "prime " << j << " lane " << q << " point " << m;
                }
            NotedStores stores(rig);
            EXPECT_EQ(ntt32_recursive_inv(rig.tables, rig.plan, plain, stores.out, i0, di, cs.k, w.x(), cs.s, cs.c,
                                          cs.t, nullptr),
                      0u);
            ASSERT_EQ(stores.log.size(), w.M());
            std::set<uint64_t> stored;
            for (const StageWrite& sw : stores.log) stored.insert(sw.block);
            EXPECT_EQ(stored.size(), w.M());
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++)
                    for (uint64_t m = 0; m < w.M(); m++) {
                        const uint64_t p = rig.p(j);
                        ASSERT_EQ(w.at(m, j, q) % p, (w.M() * in.value(i0 + m * di, j, q)) % p) << "point " << m;
                        ASSERT_LT(w.at(m, j, q), 2 * p);
                    }
        }
}

// The tops: position m of prime j at y + (m di n + j) e holds the network's
// value times its twist; the inverse top with the inverse twists gives 2^k x.
TEST_F(Ntt32ColumnTransform, TopTransformsTwistAndInvert) {
    Rig rig;
    for (bool plain : {true, false})
        for (uint32_t k : {2u, 3u, 4u, 5u, 7u}) {
            SCOPED_TRACE(std::string(plain ? "plain" : "odd") + " k " + std::to_string(k));
            const uint64_t di = 2, i0 = 1, e = rig.e();
            Column w(rig, k, 1);
            Area y(w.M() * di * rig.plan.compact_row * 8);
            TwistArea fwd(rig, k, k);
            const TwistArea start = fwd;
            TwistArea inv(rig, fwd);
            PresetInput in(rig);
            ntt32_recursive_fwd_top(rig.tables, rig.plan, plain, in, i0, k, w.x(), nullptr, y.data(), di,
                                    fwd.record);
            for (uint32_t j = 0; j < rig.n(); j++) {
                const uint64_t p = rig.p(j);
                for (uint64_t q = 0; q < 8 * e; q += 5) {
                    std::vector<uint64_t> x(w.M());
                    for (uint64_t m = 0; m < w.M(); m++) x[m] = in.value(i0 + m * di, j, q);
                    const std::vector<uint64_t> want = network(p, rig.psi(j, k + 1), true, !plain, k, k, 0, x);
                    for (uint64_t m = 0; m < w.M(); m++) {
                        const Ntt32TwiddleRow& r = start.rows[(uint64_t(j) << k) + m];
                        const uint64_t twist = mul_mod(r.current[q % 8], pow_mod(r.step.value[q % 8], q / 8, p), p);
                        ASSERT_EQ(y[(m * di * rig.n() + j) * e * 8 + q], mul_mod(want[m], twist, p))
                            << "prime " << j << " lane " << q << " position " << m;
                    }
                }
            }
            Column back(rig, k, 1);
            NotedStores stores(rig);
            EXPECT_EQ(ntt32_recursive_inv_top(rig.tables, rig.plan, plain, stores.out, i0, k, back.x(), nullptr,
                                              y.data(), di, inv.record),
                      0u);
            ASSERT_EQ(stores.log.size(), w.M());
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * e; q++)
                    for (uint64_t m = 0; m < w.M(); m++) {
                        const uint64_t p = rig.p(j);
                        ASSERT_EQ(back.at(m, j, q) % p, (w.M() * in.value(i0 + m * di, j, q)) % p) << "point " << m;
                    }
        }
}

// With the records the builders give for a whole column (I = c = k), the
// inverse top after the forward top gives 2^k x, plain and odd, through the
// top kernels and through the row passes.
TEST_F(Ntt32ColumnTransform, TopTransformsUndoWithBuiltRecords) {
    Rig rig;
    for (bool plain : {true, false})
        for (uint32_t k : {2u, 3u, 4u, 6u}) {
            SCOPED_TRACE(std::string(plain ? "plain" : "odd") + " k " + std::to_string(k));
            std::vector<Ntt32TwiddleRow> fwd_area(uint64_t(rig.n()) << k), inv_area(uint64_t(rig.n()) << k);
            Ntt32TwiddleRecord fwd, inv;
            if (plain) {
                ntt32_twist_fwd_base(fwd, fwd_area.data(), rig.tables, rig.plan, k, k);
                ntt32_twist_inv_base(inv, inv_area.data(), rig.tables, rig.plan, k, k);
            } else {
                ntt32_twist_fwd_odd_base(fwd, fwd_area.data(), rig.tables, rig.plan, k, k);
                ntt32_twist_inv_odd_base(inv, inv_area.data(), rig.tables, rig.plan, k, k);
            }
            Column w(rig, k, 1), back(rig, k, 1);
            Area y(w.M() * rig.plan.compact_row * 8);
            PresetInput in(rig);
            ntt32_recursive_fwd_top(rig.tables, rig.plan, plain, in, 0, k, w.x(), nullptr, y.data(), 1, fwd);
            NotedStores stores(rig);
            EXPECT_EQ(ntt32_recursive_inv_top(rig.tables, rig.plan, plain, stores.out, 0, k, back.x(), nullptr,
                                              y.data(), 1, inv),
                      0u);
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++)
                    for (uint64_t m = 0; m < w.M(); m++) {
                        const uint64_t p = rig.p(j);
                        ASSERT_EQ(back.at(m, j, q) % p, (w.M() * in.value(m, j, q)) % p)
                            << "prime " << j << " lane " << q << " point " << m;
                    }
        }
}

// One failing block: every other block is still stored, and the status
// comes back nonzero, through the column and the top forms.
TEST_F(Ntt32ColumnTransform, AFailingBlockStillLetsEveryBlockBeStored) {
    Rig rig;
    const uint32_t k = 6;
    for (uint64_t bad : {0u, 37u, 63u}) {
        SCOPED_TRACE("failing call " + std::to_string(bad));
        std::vector<uint64_t> flags(64, 0);
        flags[bad] = 4;
        Column w(rig, k, 1);
        NotedStores column(rig, 0, flags);
        EXPECT_EQ(ntt32_recursive_inv(rig.tables, rig.plan, true, column.out, 0, 1, k, w.x(), 1, k, 0, nullptr), 4u);
        EXPECT_EQ(column.log.size(), 64u);
        Area y(64 * rig.plan.compact_row * 8, 0);
        TwistArea tw(rig, k, 1);
        NotedStores top(rig, 0, flags);
        EXPECT_EQ(ntt32_recursive_inv_top(rig.tables, rig.plan, false, top.out, 0, k, w.x(), nullptr, y.data(), 1,
                                          tw.record),
                  4u);
        EXPECT_EQ(top.log.size(), 64u);
    }
}

}  // namespace
}  // namespace kvp
