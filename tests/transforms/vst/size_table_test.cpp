// The finish of tuned size tables: sorted, dominated rows removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "transforms/module_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/size_table.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

// A row with a length of the test's choosing (finalize never recomputes it).
ParamRecord row(uint64_t length, int32_t p, int32_t m, int32_t k, int32_t pbk = 5, int32_t bk = 6, int32_t ck = 7) {
    ParamRecord r = make_param_record(ntt32_module, p, m, k, pbk, bk, ck);
    r.length = length;
    return r;
}

std::vector<uint64_t> lengths(const std::vector<ParamRecord>& t) {
    std::vector<uint64_t> out;
    for (const ParamRecord& r : t) out.push_back(r.length);
    return out;
}

// Costs in N32 units (p * m * 32 * 2^k): 5,5,1 is 1600 ("50"), 5,1,3 and
// 10,1,2 are 1280 ("40").
TEST(SizeTableTest, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<ParamRecord> in;
        std::vector<uint64_t> kept;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"a single row stays", {row(100, 5, 5, 1)}, {100}},
        {"a single row of length 0 goes", {row(0, 5, 5, 1)}, {}},
        {"dominated: longer and cheaper beats it", {row(200, 5, 1, 3), row(100, 5, 5, 1)}, {200}},
        {"equal cost is not dominated", {row(200, 10, 1, 2), row(100, 5, 1, 3)}, {100, 200}},
    };
    for (const Case& c : cases) {
        std::vector<ParamRecord> t = c.in;
        SizeTable::finalize(t, ntt32_module);
        EXPECT_EQ(lengths(t), c.kept) << c.what;
    }
    std::vector<ParamRecord> t = {row(100, 5, 5, 1, 1, 2, 3)};
    SizeTable::finalize(t, ntt32_module);
    EXPECT_EQ(t[0].p, 5);
    EXPECT_EQ(t[0].ck, 3);
}

// Equal lengths order by mode, then the three block parameters; the base and
// point levels take no part.
TEST(SizeTableTest, EqualLengthsOrderByModeThenBlockParameters) {
    std::vector<ParamRecord> t = {row(64, 4, 1, 5, 2, 1, 1), row(64, 4, 1, 5, 1, 9, 9), row(64, 3, 1, 5, 9, 9, 9),
                                  row(64, 4, 1, 5, 1, 2, 0), row(64, 4, 1, 5, 1, 2, 1)};
    SizeTable::finalize(t, ntt64_module);
    // Mode 3 is cheaper than the mode 4 rows after it but stays first; the
    // equal-cost mode 4 rows all stay.
    ASSERT_EQ(t.size(), 5u);
    const int32_t expect[5][4] = {{3, 9, 9, 9}, {4, 1, 2, 0}, {4, 1, 2, 1}, {4, 1, 9, 9}, {4, 2, 1, 1}};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(t[i].p, expect[i][0]) << i;
        EXPECT_EQ(t[i].pbk, expect[i][1]) << i;
        EXPECT_EQ(t[i].bk, expect[i][2]) << i;
        EXPECT_EQ(t[i].ck, expect[i][3]) << i;
    }
}

// Random tables (distinct block parameters, so no two rows tie): what stays
// is exactly the rows of nonzero length that no row after them in the order
// undercuts, with lengths and costs non-decreasing.
TEST(SizeTableTest, KeepsExactlyTheTradeOffCurve) {
    std::mt19937_64 rng(108);
    for (const ModuleDescriptor* each : {&ntt32_module, &vst_module}) {
        const ModuleDescriptor& module = *each;
        auto cost = [&](const ParamRecord& r) {
            return uint64_t(r.p) * uint64_t(r.m) * module.sizing.unit_bits << r.k;
        };
        auto key = [](const ParamRecord& r) { return std::make_tuple(r.length, r.p, r.pbk, r.bk, r.ck); };
        for (int rep = 0; rep < 50; rep++) {
            std::vector<ParamRecord> t;
            const int n = 1 + int(rng() % 40);
            for (int i = 0; i < n; i++)
                t.push_back(row(rng() % 30, 3 + int(rng() % 6), 1 + 2 * int(rng() % 4), 1 + int(rng() % 20),
                                int(rng() % 3), int(rng() % 3), i));
            std::vector<ParamRecord> expect;
            for (const ParamRecord& r : t) {
                bool undercut = false;
                for (const ParamRecord& o : t) undercut = undercut || (key(o) > key(r) && cost(o) < cost(r));
                if (r.length != 0 && !undercut) expect.push_back(r);
            }
            std::sort(expect.begin(), expect.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
            SizeTable::finalize(t, module);
            ASSERT_EQ(t.size(), expect.size());
            for (size_t i = 0; i < t.size(); i++) {
                EXPECT_EQ(key(t[i]), key(expect[i])) << i;
                if (i > 0) {
                    EXPECT_LE(cost(t[i - 1]), cost(t[i])) << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kvp
