// Row twiddle tables against powers of each prime's root in exact 128-bit
// arithmetic: every state of every filler, the group root powers, the table's
// addressing and advance, and the stops on invalid arguments.
#include "transforms/vst/passes/vst_row_twiddles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/module_tables.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "transforms/vst/kernels/vst_kernel_oracle.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_module.h"
#include "transforms/vst/vst_params.h"

namespace kvp {
namespace {

using vst_oracle::i128;
using vst_oracle::residue;

// A table block for (primes, base), freed with the object.
struct BuiltTables {
    VstTables tables{};
    BuiltTables(int32_t primes, int32_t base) {
        // Setup has to come before allocate, which works from the tables it has filled in.
        // VstLevelPair{12, 9} is used for every spec in this test.
        vst_tables_setup(tables, *vst_find_spec(primes, base), VstLevelPair{12, 9});
        VstTables::allocate(tables);
    }
    // The block is released through prime_records. Copying is deleted because a second owner would
    // free the same block again.
    ~BuiltTables() { aligned_free(tables.prime_records); }
    BuiltTables(const BuiltTables&) = delete;
    BuiltTables& operator=(const BuiltTables&) = delete;
};

// Bases other than 1 and 3 fall through to 5 levels, so callers pass only 1, 3, 5 or 7. The
// resulting kernel lengths are 128, 192, 160 and 224.
int32_t kernel_levels_of(int32_t base) { return base == 1 ? 7 : base == 3 ? 6 : 5; }

VstLayout layout_of(int32_t base) {
    VstLayout layout;
    layout.pick_kernel(base, kernel_levels_of(base));
    return layout;
}

// Prime j of a spec with its root r of order base * 2^K; powers of r by any
// signed exponent.
struct PrimeOracle {
    int64_t p;
    int64_t r;
    int32_t top;
    int64_t base;

    // The table stores its primes and roots as doubles. They are turned into integers once here,
    // so that later comparisons involve no rounding.
    PrimeOracle(const VstTableSpec& spec, int j)
        : p(int64_t(spec.prime_values[j])),
          r(residue(spec.prime_roots[j], int64_t(spec.prime_values[j]))),
          top(spec.root_log2),
          base(spec.base) {}
    int64_t power(i128 exponent) const {
        // The root has this order, so exponents may be reduced by it. The % operator keeps the
        // sign of a negative exponent, hence the added order: -1 becomes order - 1, which is the
        // power of the inverse root.
        const i128 order = i128(base) << top;
        exponent %= order;
        if (exponent < 0) exponent += order;
        return vst_oracle::power(r, uint64_t(exponent), p);
    }
    // r^exponent is the residue of x.
    bool is(double x, i128 exponent) const { return residue(x, p) == power(exponent); }
    // Exponent of entry `level` of a table of order base * 2^level, or 2^level.
    i128 root(int32_t level) const { return i128(1) << (top - level); }
    // Multiplying by base removes the odd factor from the order. For (9, 3) with top 39 and level
    // 12, root gives the exponent 2^27 and an order of 3 * 2^12, while this gives 3 * 2^27 and an
    // order of 2^12. The level must not exceed top, or the shift count turns negative.
    i128 pow2_root(int32_t level) const { return base * root(level); }
};

// Residue within what vst_mul_mod promises.
bool in_range(const VstVector& v, int64_t p) {
    for (double x : v.lane) {
        // The comparison is written in negated form so that a NaN lane, for which both tests are
        // false, counts as out of range.
        if (!(x < 1.5 * double(p) && x > -1.5 * double(p))) return false;
    }
    return true;
}

TEST(RowTwiddleTable, BytesAndRowsOf) {
    // One state is three vectors of four doubles (step, current and advance), so 96 bytes. The
    // total is primes * 96 * 2^levels.
    EXPECT_EQ(RowTwiddleTable::bytes(1, 0), 96u);
    EXPECT_EQ(RowTwiddleTable::bytes(9, 9), 9u * 96u * 512u);
    EXPECT_EQ(RowTwiddleTable::bytes(11, 13), 11u * 96u * 8192u);
    std::vector<RowTwiddleState> states(64);
    // With row exponent 0 each prime owns a single state, so consecutive primes are neighbours.
    RowTwiddleTable flat{states.data(), 0, 11, false};
    for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(RowTwiddleTable::rows_of(flat, i), states.data() + i);
    RowTwiddleTable wide{states.data(), 3, 7, false};
    for (uint32_t i = 0; i < 7; i++) {
        // The distance is taken in bytes to check the stride itself: 8 rows of 96 bytes put each
        // prime 768 bytes after the one before.
        EXPECT_EQ(reinterpret_cast<char*>(RowTwiddleTable::rows_of(wide, i)) - reinterpret_cast<char*>(states.data()),
                  std::ptrdiff_t(i) * 8 * 96);
    }
}

TEST(RowTwiddleTable, RootVectorsArePowersOfTheLevelsRoot) {
    for (auto [n, base] : {std::pair{4, 1}, std::pair{9, 3}, std::pair{11, 7}}) {
        const VstTableSpec& spec = *vst_find_spec(n, base);
        BuiltTables built(n, base);
        for (int j = 0; j < n; j++) {
            const PrimeOracle o(spec, j);
            for (uint32_t level : {0u, 3u, 12u, uint32_t(spec.root_log2)}) {
                const VstVector fwd = vst_root_vector(built.tables.prime_records[j], level);
                const VstVector inv = vst_root_vector_inv(built.tables.prime_records[j], level);
                for (int x = 0; x < 4; x++) {
                    // Lanes 1 to 3 hold the first three powers and lane 0 holds the fourth, not
                    // the trivial zeroth. Lane 0 is thus the factor that moves on by one whole
                    // vector of four points.
                    const i128 e = o.root(int32_t(level)) * (x == 0 ? 4 : x);
                    EXPECT_TRUE(o.is(fwd.lane[x], e)) << n << "," << base << " prime " << j << " level " << level;
                    EXPECT_TRUE(o.is(inv.lane[x], -e)) << n << "," << base << " prime " << j << " level " << level;
                }
            }
        }
    }
}

TEST(VstGroupRootPower, LanesArePowersOfTheirPrimesRoots) {
    struct Case {
        int n, base;
    };
    for (const Case c : {Case{4, 1}, Case{7, 5}, Case{11, 3}}) {
        const VstTableSpec& spec = *vst_find_spec(c.n, c.base);
        BuiltTables built(c.n, c.base);
        const VstTables& t = built.tables;
        // Levels begin at 1 because the exponent list below shifts by level - 1.
        for (uint32_t level : {1u, 5u, 17u, uint32_t(spec.root_log2)}) {
            const uint64_t all = (uint64_t(1) << level) - 1;
            // Zero, one, all bits set, a mixed pattern and the top bit alone exercise the bits of
            // the exponent separately and together. The value with all bits set is the largest
            // allowed at the level. At level 1 some of them coincide, which does no harm.
            for (uint64_t e : {uint64_t(0), uint64_t(1), all, uint64_t(all & 0x5a5a5a5a5a5aull), uint64_t(1) << (level - 1)}) {
                for (VstGroupRoots table :
                     {VstGroupRoots::pow2, VstGroupRoots::pow2_inv, VstGroupRoots::roots, VstGroupRoots::roots_inv}) {
                    std::vector<VstVector> out(size_t(t.groups));
                    vst_group_root_power(t.group_records, t.groups, table, level, e, out.data());
                    for (int j = 0; j < c.n; j++) {
                        const PrimeOracle o(spec, j);
                        const bool pow2 = table == VstGroupRoots::pow2 || table == VstGroupRoots::pow2_inv;
                        const bool inv = table == VstGroupRoots::pow2_inv || table == VstGroupRoots::roots_inv;
                        const i128 unit = pow2 ? o.pow2_root(int32_t(level)) : o.root(int32_t(level));
                        // A group holds four primes, one per lane, so prime 9 is in lane 1 of
                        // group 2. With 7 or 11 primes the last lane belongs to no prime and is
                        // not examined.
                        const double got = out[size_t(j / 4)].lane[j % 4];
                        // The expected exponent is e times the level's unit, negated for the
                        // inverse tables. The unit has order 2^level for the pow2 tables and base
                        // * 2^level for the others.
                        EXPECT_TRUE(o.is(got, (inv ? -unit : unit) * i128(e)))
                            << c.n << "," << c.base << " prime " << j << " level " << level << " e " << e;
                        EXPECT_LT(std::abs(got), 1.5 * double(o.p));
                        if (e == 0) {
                            // For exponent 0 the double must be exactly 1.0, not merely congruent
                            // to 1.
                            EXPECT_EQ(got, 1.0);
                        }
                    }
                }
            }
        }
    }
}

void expect_invalid_parameters_stop(const std::function<void()>& body, const std::string& what) {
    // An invalid argument ends the process, so the body runs in a child, and its exit code and
    // output are what can be checked. Nothing the body writes to memory can be relied on
    // afterwards.
    const test::ChildResult r = test::run_in_child(body);
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_NE(r.output.find("FATAL ERROR: Assertion Failure"), std::string::npos) << what << r.output;
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << what << r.output;
}

TEST(VstGroupRootPower, ExponentFromTwoToTheLevelStops) {
    BuiltTables built(9, 1);
    const VstTables& t = built.tables;
    // Level 0 allows only exponent 0, so the smallest refused exponent there is 1. At level 4 it
    // is 16.
    for (uint32_t level : {0u, 4u, 20u}) {
        expect_invalid_parameters_stop(
            [&t, level] {
                // Nine primes take three groups of four lanes.
                VstVector out[3];
                vst_group_root_power(t.group_records, t.groups, VstGroupRoots::roots, level, uint64_t(1) << level,
                                     out);
            },
            "level " + std::to_string(level));
    }
}

// The eight fillers by their form; those without a column or shift ignore them.
struct Filler {
    const char* name;
    // These flags describe what the form should compute, and the tests derive the expected powers
    // from them and not from the name.
    bool inverse;
    bool twisted;
    // When false, the column handed to fill is ignored and the expected powers use column 0. The
    // stepping forms set it too, since they take a column as well as a shift.
    bool column;
    bool stepping;
    std::function<void(RowTwiddleTable&, RowTwiddleState*, const VstTables&, const VstLayout&, uint32_t, uint32_t,
                       uint64_t, int32_t)>
        fill;
};

const std::vector<Filler>& fillers() {
    using T = RowTwiddleTable;
    using S = RowTwiddleState;
    using D = const VstTables&;
    using L = const VstLayout&;
    // Twelve entries combine both directions, with and without the twist, for the plain, column
    // and stepping forms. The lambdas give them a single signature by dropping arguments a form
    // doesn't take. The list is static, so the returned reference stays valid.
    static const std::vector<Filler> all = {
        {"fwd", false, false, false, false,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t, int32_t) { vst_fill_rows_fwd(t, s, d, l, i, r); }},
        {"inv", true, false, false, false,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t, int32_t) { vst_fill_rows_inv(t, s, d, l, i, r); }},
        {"twisted_fwd", false, true, false, false,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t, int32_t) {
             vst_fill_rows_twisted_fwd(t, s, d, l, i, r);
         }},
        {"twisted_inv", true, true, false, false,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t, int32_t) {
             vst_fill_rows_twisted_inv(t, s, d, l, i, r);
         }},
        {"column_fwd", false, false, true, false,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t e, int32_t) {
             vst_fill_rows_column_fwd(t, s, d, l, i, r, e);
         }},
        {"column_inv", true, false, true, false,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t e, int32_t) {
             vst_fill_rows_column_inv(t, s, d, l, i, r, e);
         }},
        {"twisted_column_fwd", false, true, true, false,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t e, int32_t) {
             vst_fill_rows_twisted_column_fwd(t, s, d, l, i, r, e);
         }},
        {"twisted_column_inv", true, true, true, false,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t e, int32_t) {
             vst_fill_rows_twisted_column_inv(t, s, d, l, i, r, e);
         }},
        {"stepping_fwd", false, false, true, true,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t e, int32_t h) {
             vst_fill_rows_stepping_fwd(t, s, d, l, i, r, e, h);
         }},
        {"stepping_inv", true, false, true, true,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t e, int32_t h) {
             vst_fill_rows_stepping_inv(t, s, d, l, i, r, e, h);
         }},
        {"twisted_stepping_fwd", false, true, true, true,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t e, int32_t h) {
             vst_fill_rows_twisted_stepping_fwd(t, s, d, l, i, r, e, h);
         }},
        {"twisted_stepping_inv", true, true, true, true,
         [](T& t, S* s, D d, L l, uint32_t i, uint32_t r, uint64_t e, int32_t h) {
             vst_fill_rows_twisted_stepping_inv(t, s, d, l, i, r, e, h);
         }},
    };
    return all;
}

struct FillCase {
    int n, base;
    uint32_t index_levels, row_levels;
    // Must be below 2^index_levels for the cyclic forms, and the same value is then also valid for
    // the twisted ones, which allow twice the range.
    uint64_t column;
    // A shift s >= 0 moves by 2^s blocks for each pass and -1 returns to the start. A shift of 0
    // needs no correction after a pass, so the table is not advancing.
    int32_t shift;
};

// Columns 31, 1023 and 4095 are the largest their 5, 10 and 12 index levels admit in the cyclic
// form.
const FillCase fill_cases[] = {
    {7, 1, 4, 2, 0, 0},  {9, 3, 6, 3, 37, 2},   {11, 5, 5, 4, 31, -1}, {4, 7, 8, 5, 200, 1},
    {8, 1, 10, 2, 1023, 3}, {10, 1, 3, 6, 5, -1}, {5, 3, 12, 3, 4095, 1},
};

// Every state of every prime: step, current and advance are the powers the
// form gives block m at position rev(m), the header as the form sets it.
TEST(VstFillRows, EveryStateIsTheExactPowerOfItsBlock) {
    for (const FillCase& c : fill_cases) {
        const VstTableSpec& spec = *vst_find_spec(c.n, c.base);
        BuiltTables built(c.n, c.base);
        const VstLayout layout = layout_of(c.base);
        const uint32_t count = uint32_t(1) << c.row_levels;
        for (const Filler& f : fillers()) {
            // The expected column and shift are zeroed for forms that ignore them, while fill
            // still gets the raw values of the case. A filler that used them by mistake would
            // therefore fail.
            const uint64_t column = f.column ? c.column : 0;
            const int32_t shift = f.stepping ? c.shift : 0;
            std::vector<RowTwiddleState> states(size_t(c.n) << c.row_levels);
            RowTwiddleTable table{};
            f.fill(table, states.data(), built.tables, layout, c.index_levels, c.row_levels, c.column, c.shift);
            const std::string where = std::string(f.name) + " " + std::to_string(c.n) + "," +
                                      std::to_string(c.base) + " I " + std::to_string(c.index_levels);
            EXPECT_EQ(table.base, states.data()) << where;
            EXPECT_EQ(table.row_exponent, c.row_levels) << where;
            EXPECT_EQ(table.primes, uint32_t(c.n)) << where;
            // This also covers a stepping filler called with shift 0, which must leave the flag
            // off.
            EXPECT_EQ(table.advancing, shift != 0) << where;

            const int32_t up = f.twisted ? 1 : 0;
            // The twisted form works with odd multiples of a root of twice the order, so its root
            // sits one level higher.
            const int32_t root_level = int32_t(c.index_levels + layout.kernel_levels) + up;
            const i128 sign = f.inverse ? -1 : 1;
            const i128 length = i128(layout.kernel_length);
            for (int j = 0; j < c.n; j++) {
                const PrimeOracle o(spec, j);
                // a is the exponent of one point's root, w the offset that the column adds, and v
                // the correction to be applied after a pass.
                const i128 a = o.root(root_level);
                const i128 w = o.pow2_root(int32_t(c.index_levels) + up) * i128(column);
                // A pass by itself moves current over one block, length * a. To cover 2^shift
                // blocks the advance adds the remaining 2^shift - 1, so shift 2 adds three blocks.
                // For shift -1 it takes the one block back.
                const i128 v = shift >= 0 ? a * length * ((i128(1) << shift) - 1) : -a * length;
                for (uint32_t m = 0; m < count; m++) {
                    // Rows are stored in bit-reversed order: with 3 row levels block 1 is at row 4
                    // and block 3 at row 6.
                    const RowTwiddleState& s = RowTwiddleTable::rows_of(table, uint32_t(j))[vst_oracle::bit_reverse(
                        m, int(c.row_levels))];
                    // Block m has the multiplier m in the cyclic form and 2m + 1 in the twisted
                    // one, so block 3 gives 3 or 7. The inverse forms negate it.
                    const i128 mu = sign * (f.twisted ? 2 * i128(m) + 1 : i128(m));
                    const std::string at = where + " prime " + std::to_string(j) + " m " + std::to_string(m);
                    for (int x = 0; x < 4; x++) {
                        // The step is the same in all four lanes, as each lane moves on by four
                        // points at a time.
                        EXPECT_TRUE(o.is(s.step.lane[x], 4 * a * mu)) << at;
                        EXPECT_TRUE(o.is(s.current.lane[x], mu * (w + x * a))) << at << " lane " << x;
                        // The advance is compared only when the table uses it. Otherwise nothing
                        // is asked of its contents.
                        if (shift != 0) {
                            EXPECT_TRUE(o.is(s.advance.lane[x], mu * v)) << at << " lane " << x;
                        }
                    }
                    EXPECT_TRUE(in_range(s.step, o.p) && in_range(s.current, o.p)) << at;
                    if (shift != 0) {
                        EXPECT_TRUE(in_range(s.advance, o.p)) << at;
                    }
                }
            }
        }
    }
}

// d = 2, cyclic: positions 0, 2, 1, 3 hold the 0th to 3rd powers of the
// level's root vector, and with e = 0 lane 0 of every current is 1.
TEST(VstFillRows, TwoRowLevelsHoldPowersInBitReversedOrder) {
    BuiltTables built(9, 1);
    const VstLayout layout = layout_of(1);
    const uint32_t index_levels = 5;
    std::vector<RowTwiddleState> states(9 * 4);
    RowTwiddleTable table{};
    vst_fill_rows_fwd(table, states.data(), built.tables, layout, index_levels, 2);
    // Reversing two bits swaps 1 and 2, and the map is its own inverse, so it doesn't matter
    // whether it is read from block to position or back.
    static constexpr uint32_t position_of[4] = {0, 2, 1, 3};
    for (int j = 0; j < 9; j++) {
        const VstPrimeRecord& record = built.tables.prime_records[j];
        const int64_t p = int64_t(record.prime_scalar);
        // This is the cyclic root level, index levels plus kernel levels, the same one the filler
        // takes its powers from.
        const VstVector root = vst_root_vector(record, index_levels + layout.kernel_levels);
        const RowTwiddleState* rows = RowTwiddleTable::rows_of(table, uint32_t(j));
        for (uint32_t m = 0; m < 4; m++) {
            const RowTwiddleState& s = rows[position_of[m]];
            EXPECT_EQ(s.current.lane[0], 1.0) << j << " " << m;
            for (int x = 0; x < 4; x++) {
                const int64_t r = residue(root.lane[x], p);
                // Step m is the m-th power of the root vector's lane 0, which is the fourth power
                // of the root. For m = 3 that makes the root to the 12th.
                EXPECT_EQ(residue(s.step.lane[x], p), vst_oracle::power(residue(root.lane[0], p), m, p));
                // Lane 0 is treated apart because the root vector keeps the fourth power there,
                // whereas current needs the zeroth, which is 1 for every block.
                EXPECT_EQ(residue(s.current.lane[x], p), x == 0 ? 1 : vst_oracle::power(r, m, p)) << j << " " << m;
            }
        }
    }
}

TEST(VstFillRows, ColumnZeroCyclicCurrentsStartAtOne) {
    BuiltTables built(11, 7);
    const VstLayout layout = layout_of(7);
    for (const Filler& f : fillers()) {
        if (f.twisted) continue;
        std::vector<RowTwiddleState> states(11 << 4);
        RowTwiddleTable table{};
        f.fill(table, states.data(), built.tables, layout, 6, 4, 0, f.stepping ? 2 : 0);
        // With column 0 the exponent in lane 0 is zero for every block, so each of the 11 * 16
        // states starts at exactly 1.0, whatever its step.
        for (const RowTwiddleState& s : states) EXPECT_EQ(s.current.lane[0], 1.0) << f.name;
    }
}

TEST(VstFillRows, TwistedPositionZeroIsNotTheUnitState) {
    BuiltTables built(8, 3);
    const VstLayout layout = layout_of(3);
    for (const Filler& f : fillers()) {
        std::vector<RowTwiddleState> states(8 << 3);
        RowTwiddleTable table{};
        f.fill(table, states.data(), built.tables, layout, 7, 3, 0, f.stepping ? 1 : 0);
        for (uint32_t j = 0; j < 8; j++) {
            // Row 0 belongs to block 0, whose multiplier is 0 in the cyclic form and 1 or -1 in
            // the twisted one. Only the cyclic form thus makes multiplying by row 0 a no-op; code
            // that skips the row must not do so for twisted tables.
            const RowTwiddleState& first = RowTwiddleTable::rows_of(table, j)[0];
            // Lane 1 is the first lane of current that involves the root. At column 0, lane 0
            // would tell nothing, because its exponent is zero in both forms.
            const bool unit = first.step.lane[0] == 1.0 && first.current.lane[1] == 1.0;
            EXPECT_EQ(unit, !f.twisted) << f.name << " prime " << j;
        }
    }
}

// What a pass does to a state: L points, q vectors, each advancing current by step.
void run_pass(const RowTwiddleTable& table, const VstTables& tables, uint64_t vectors) {
    // Only current changes: step and advance keep their filled values, so the table can be used
    // for the next pass. No data is transformed, just the twiddle bookkeeping.
    for (uint32_t j = 0; j < table.primes; j++) {
        const VstPrimeRecord& record = tables.prime_records[j];
        const double p = record.prime_scalar, q = record.neg_inverse.lane[0];
        RowTwiddleState* rows = RowTwiddleTable::rows_of(table, j);
        for (uint64_t r = 0; r < (uint64_t(1) << table.row_exponent); r++) {
            for (uint64_t v = 0; v < vectors; v++) {
                for (int x = 0; x < 4; x++) {
                    // Each multiplication moves a lane four points on, so after kernel_vectors of
                    // them current has passed over one kernel length.
                    rows[r].current.lane[x] = vst_mul_mod(rows[r].current.lane[x], rows[r].step.lane[x], p, q);
                }
            }
        }
    }
}

// After a pass and the table's advance, block m's current has moved over
// 2^s blocks (s >= 0) or is back where it was (s = -1).
TEST(VstFillRows, SteppingAdvanceMovesCurrentOverTheShift) {
    struct Case {
        int n, base;
        uint32_t index_levels, row_levels;
        uint64_t column;
        int32_t shift;
    };
    // Three cases return to the start and two go on by 4 and 2 blocks. Shift 0 is left out, as it
    // leaves the table without an advance.
    for (const Case c : {Case{9, 1, 6, 3, 11, -1}, Case{10, 5, 7, 2, 100, -1}, Case{11, 3, 8, 4, 0, -1},
                         Case{7, 7, 9, 3, 3, 2}, Case{9, 1, 5, 2, 1, 1}}) {
        BuiltTables built(c.n, c.base);
        const VstLayout layout = layout_of(c.base);
        for (const Filler& f : fillers()) {
            if (!f.stepping) continue;
            std::vector<RowTwiddleState> states(size_t(c.n) << c.row_levels);
            RowTwiddleTable table{};
            f.fill(table, states.data(), built.tables, layout, c.index_levels, c.row_levels, c.column, c.shift);
            // The copy is taken before the pass because the pass overwrites current in place.
            const std::vector<RowTwiddleState> before = states;
            run_pass(table, built.tables, layout.kernel_vectors);
            // The advance completes what the pass began: it corrects a current that has already
            // moved by one block, so it belongs after each pass and not before the first.
            RowTwiddleTable::advance(table, built.tables);
            // Zero blocks makes the power below 1, so the expected current is the original one.
            const uint64_t blocks = c.shift < 0 ? 0 : uint64_t(1) << c.shift;
            for (size_t i = 0; i < states.size(); i++) {
                // The states of a prime are contiguous, so dropping the row bits of the index
                // leaves the prime's number.
                const int64_t p = int64_t(built.tables.prime_records[i >> c.row_levels].prime_scalar);
                for (int x = 0; x < 4; x++) {
                    // For base 7 and shift 2 this is step to the power 56 * 4 = 224, of which the
                    // pass supplies 56 and the advance must supply 168. Residues are compared
                    // because the two routes may end in different representatives of the same
                    // value.
                    const int64_t moved = vst_oracle::mul(
                        residue(before[i].current.lane[x], p),
                        vst_oracle::power(residue(before[i].step.lane[x], p), layout.kernel_vectors * blocks, p), p);
                    EXPECT_EQ(residue(states[i].current.lane[x], p), moved)
                        << f.name << " " << c.n << "," << c.base << " shift " << c.shift << " state " << i;
                }
            }
        }
    }
}

// Without the flag nothing moves; with it, k calls multiply current by advance^k.
TEST(RowTwiddleTable, AdvanceFollowsTheFlag) {
    BuiltTables built(7, 3);
    const VstLayout layout = layout_of(3);
    std::vector<RowTwiddleState> states(7 << 2);
    RowTwiddleTable table{};
    vst_fill_rows_stepping_fwd(table, states.data(), built.tables, layout, 6, 2, 9, 1);
    ASSERT_TRUE(table.advancing);
    const std::vector<RowTwiddleState> filled = states;
    // Each call builds on the one before, while the expectation always starts from the filled
    // copy, so an error in a single call cannot cancel out unseen.
    for (int k = 1; k <= 3; k++) {
        RowTwiddleTable::advance(table, built.tables);
        for (size_t i = 0; i < states.size(); i++) {
            const int64_t p = int64_t(built.tables.prime_records[i >> 2].prime_scalar);
            for (int x = 0; x < 4; x++) {
                EXPECT_EQ(residue(states[i].current.lane[x], p),
                          vst_oracle::mul(residue(filled[i].current.lane[x], p),
                                          vst_oracle::power(residue(filled[i].advance.lane[x], p), uint64_t(k), p), p))
                    << "k " << k << " state " << i;
            }
        }
    }

    // The same table is filled again with a form that doesn't step, so the filler has to reset the
    // flag left on by the stepping fill.
    vst_fill_rows_column_fwd(table, states.data(), built.tables, layout, 6, 2, 9);
    ASSERT_FALSE(table.advancing);
    // Advance gets values other than 1, so that a multiplication made in spite of the flag would
    // change current.
    for (RowTwiddleState& s : states) s.advance = VstVector{{3.0, 5.0, 7.0, 11.0}};
    const std::vector<RowTwiddleState> still = states;
    RowTwiddleTable::advance(table, built.tables);
    for (size_t i = 0; i < states.size(); i++) {
        // The doubles themselves are compared here, not their residues: even a change to a
        // congruent value would count as movement.
        for (int x = 0; x < 4; x++) EXPECT_EQ(states[i].current.lane[x], still[i].current.lane[x]) << i;
    }
}

// The longest row of every (primes, base), at its primes' root order for all
// but two, runs cyclic: the cyclic fill over the whole transform gives block 1 (position 2
// of two row levels) a root of exact order N = base 2^exponent in lane 1.
// Its twisted form is refused; the twisted fill over the half one level
// lower, the products' second half, finds its roots: position 0's lane 1 has
// order N, so its power N / 2 is -1.
TEST(VstFillRows, TheLongestRowsFillCyclicAndTheirHalvesTwisted) {
    // This test has no fixture to build the tables for it, so it does so itself when they are
    // still empty.
    if (vst_module.sizing.default_rows.empty()) build_multiplication_module_tables();
    std::map<std::pair<int, int>, int> longest;
    for (const std::vector<ParamRow>* rows : {&vst_module.sizing.tuned_rows, &vst_module.sizing.default_rows}) {
        for (const ParamRow& r : *rows) {
            // A refused row must not set the longest exponent, because its root would be beyond
            // what the prime offers.
            if (vst_row_refused(r)) continue;
            int& e = longest[{r.p, r.m}];
            e = std::max(e, int(r.k));
        }
    }
    EXPECT_EQ(longest.size(), 16u);
    for (const auto& [pair, exponent] : longest) {
        const auto [n, base] = pair;
        BuiltTables built(n, base);
        EXPECT_LE(exponent, built.tables.spec->root_log2);
        const VstLayout layout = layout_of(base);
        // The kernel takes its own levels off the exponent and the rest index the blocks, so the
        // cyclic root level is exactly the row's exponent.
        const uint32_t index_levels = uint32_t(exponent) - layout.kernel_levels;
        const uint64_t length = uint64_t(base) << exponent;
        std::vector<RowTwiddleState> states(size_t(n) << 2);
        for (bool inverse : {false, true}) {
            RowTwiddleTable cyclic{};
            (inverse ? vst_fill_rows_inv : vst_fill_rows_fwd)(cyclic, states.data(), built.tables, layout,
                                                              index_levels, 2);
            for (int j = 0; j < n; j++) {
                const int64_t p = int64_t(built.tables.prime_records[j].prime_scalar);
                // Block 1 has multiplier 1 and the column is 0, so lane 1 is the root itself, or
                // its inverse in the inverse form.
                const int64_t r = residue(RowTwiddleTable::rows_of(cyclic, uint32_t(j))[2].current.lane[1], p);
                EXPECT_EQ(vst_oracle::power(r, length, p), 1) << n << "," << base << " prime " << j;
                // Together with the line above, this and the next check prove the order exact. The
                // only primes dividing base * 2^exponent are 2 and the base when it is above 1, so
                // it is enough to rule out length / 2 and length / base.
                EXPECT_NE(vst_oracle::power(r, length / 2, p), 1) << n << "," << base << " prime " << j;
                if (base > 1) {
                    EXPECT_NE(vst_oracle::power(r, length / uint64_t(base), p), 1) << n << "," << base;
                }
            }
            // The twisted fill writes into the same states and replaces the cyclic rows, so the
            // cyclic checks have to be finished by now.
            RowTwiddleTable twisted{};
            (inverse ? vst_fill_rows_twisted_inv : vst_fill_rows_twisted_fwd)(twisted, states.data(), built.tables,
                                                                              layout, index_levels - 1, 2);
            for (int j = 0; j < n; j++) {
                const int64_t p = int64_t(built.tables.prime_records[j].prime_scalar);
                // One index level less and the twist's one level more cancel out, so this is again
                // a root of the full length. Block 0 has multiplier 1 or -1 here, which puts it at
                // position 0.
                const double twist = RowTwiddleTable::rows_of(twisted, uint32_t(j))[0].current.lane[1];
                EXPECT_EQ(vst_oracle::power(residue(twist, p), length / 2, p), p - 1)
                    << n << "," << base << " exponent " << exponent - 1 << " prime " << j;
            }
        }
    }
}

// Fewer than two row levels, a column beyond the index level's, or a root
// above the prime's top level stop the program.
TEST(VstFillRows, InvalidArgumentsStop) {
    BuiltTables built(9, 1);
    const VstTables& t = built.tables;
    const VstLayout layout = layout_of(1);
    std::vector<RowTwiddleState> states(9 << 4);
    RowTwiddleState* rows = states.data();
    // The highest index level whose cyclic root still exists: index plus kernel levels then equals
    // the prime's own root level.
    const uint32_t top = uint32_t(t.prime_records[0].root_log2) - layout.kernel_levels;
    expect_invalid_parameters_stop(
        [&] {
            RowTwiddleTable table;
            vst_fill_rows_fwd(table, rows, t, layout, 5, 1);
        },
        "one row level");
    // Zero row levels is refused like one, here through the form that takes the most arguments.
    expect_invalid_parameters_stop(
        [&] {
            RowTwiddleTable table;
            vst_fill_rows_twisted_stepping_inv(table, rows, t, layout, 5, 0, 3, 1);
        },
        "no row level");
    expect_invalid_parameters_stop(
        [&] {
            RowTwiddleTable table;
            // With 5 index levels the cyclic columns run from 0 to 31, so 32 is the first one
            // refused.
            vst_fill_rows_column_fwd(table, rows, t, layout, 5, 2, 32);
        },
        "cyclic column 2^I");
    expect_invalid_parameters_stop(
        [&] {
            RowTwiddleTable table;
            // The twisted form doubles the range to 0 to 63, so 64 is its first refused column.
            vst_fill_rows_twisted_column_inv(table, rows, t, layout, 5, 2, 64);
        },
        "twisted column 2^(I+1)");
    // The twisted form's column may reach 2^(I+1) - 1.
    RowTwiddleTable table;
    // The accepted calls run in this process and not in a child, so a wrong refusal would end the
    // whole test program.
    vst_fill_rows_twisted_column_fwd(table, rows, t, layout, 5, 2, 63);
    // The top level serves the cyclic form but not the twisted one.
    vst_fill_rows_fwd(table, rows, t, layout, top, 2);
    // The twisted form needs a root one level above index plus kernel levels, and at top that is
    // one more than the prime has.
    expect_invalid_parameters_stop(
        [&] {
            RowTwiddleTable twisted;
            vst_fill_rows_twisted_fwd(twisted, rows, t, layout, top, 2);
        },
        "twisted at the top level");
}

}  // namespace
}  // namespace kvp
