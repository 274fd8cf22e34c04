// The row steps against the exact transform of every point's column of rows,
// with stand-in stages that record the row indexes they are handed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "transforms/ntt/stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_layers_oracle.h"
#include "transforms/vst/passes/vst_row_passes.h"
#include "transforms/vst/passes/vst_row_stages.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Marks every double the steps should leave alone: the spare vector after each prime's block and
// the rows between a call's rows. The checks compare for exact equality, so even a rounding-sized
// change would show.
constexpr double spare_value = -777.0;

// A table block of `primes` consecutive primes of one spec, with the root
// tables of `levels` levels.
struct TestTables {
    // `tables.prime_records` points into this vector, so it is sized once in the constructor and
    // must not grow afterwards. A copied TestTables would still point at the source's records,
    // which is why the tests use the object where it was built.
    std::vector<VstPrimeRecord> records;
    std::vector<std::vector<VstVector>> areas;
    VstTables tables{};

    TestTables(int primes, int base, uint32_t levels) : records(primes), areas(primes) {
        // The specs lie in groups of four per prime count, starting at 4 primes, with the odd
        // bases 1, 3, 5, 7 in order inside a group. For 5 primes and base 3 the index is 1 * 4 + 1
        // = 5. Fewer than 4 primes would index before the table.
        const VstTableSpec& spec = vst_table_specs[(primes - 4) * 4 + base / 2];
        const VstLevelPair pair{levels, levels};
        for (int i = 0; i < primes; ++i) {
            vst_build_prime_record(&records[i], spec, i);
            // The division rounds down, so one more vector covers a remainder: with 32-byte
            // vectors, 100 bytes give 3 + 1 = 4 vectors.
            areas[i].resize(vst_root_area_bytes(base, pair) / sizeof(VstVector) + 1);
            vst_build_root_tables(&records[i], areas[i].data(), pair);
        }
        tables.primes = primes;
        tables.base = base;
        tables.prime_records = records.data();
    }
    int64_t p(int i) const { return int64_t(records[i].prime_scalar); }
};

// Strides count vectors of 4 doubles. Each prime's block gets one vector more than the kernel
// needs, which exposes a step that writes past its block. With 4 primes and 2 vectors the block
// stride is 3 and the row stride 12, or 48 doubles a row.
VstLayout row_layout(int primes, uint64_t vectors) {
    VstLayout layout = element_layout(vectors);
    layout.block_stride = vectors + 1;
    layout.row_stride = uint64_t(primes) * (vectors + 1);
    return layout;
}

// `count` rows `spacing` rows apart; the rows between stay untouched.
struct WorkArea {
    uint64_t row_doubles;
    uint64_t spacing;
    std::vector<VstVector> storage;

    // The storage also holds the spacing - 1 rows after the last used row, so an overrun there
    // lands in memory that is checked. With 8 rows at spacing 2, rows 0, 2, ..., 14 are used and
    // row 15 is still allocated.
    WorkArea(const VstLayout& layout, uint64_t count, uint64_t spacing)
        : row_doubles(layout.row_stride * 4), spacing(spacing), storage(count * spacing * layout.row_stride) {
        for (VstVector& v : storage)
            for (double& d : v.lane) d = spare_value;
    }
    double* data() { return storage[0].lane; }
    double* row(uint64_t j) { return data() + j * spacing * row_doubles; }
};

using StepFwd = void (*)(const VstTables&, const VstLayout&, InputStage&, uint64_t, uint64_t, double*, uint64_t, int,
                         uint64_t, void*);
using StepInv = void (*)(const VstTables&, const VstLayout&, uint64_t&, OutputStage&, uint64_t, uint64_t, double*,
                         uint64_t, int, uint64_t, void*);

struct StepKind {
    const char* name;
    int log_rows;
    bool twisted;
    StepFwd fwd;
    StepInv inv;
};

const StepKind step_kinds[] = {
    {"radix 8", 3, false, vst_row_step8_fwd, vst_row_step8_inv},
    {"radix 8 twisted", 3, true, vst_row_step8_fwd_twisted, vst_row_step8_inv_twisted},
    {"radix 4 twisted", 2, true, vst_row_step4_fwd_twisted, vst_row_step4_inv_twisted},
};

// Point t of prime i's block in a row.
double& point(double* row, uint64_t vectors, int i, uint64_t t) { return row[(i * (vectors + 1) + t / 4) * 4 + t % 4]; }

// The input stage copies whole rows, spare vectors included, so these values must survive both
// directions to arrive here unchanged.
bool spares_intact(const std::vector<double>& row, int primes, uint64_t vectors) {
    for (int i = 0; i < primes; ++i)
        for (int l = 0; l < 4; ++l)
            if (row[(i * (vectors + 1) + vectors) * 4 + l] != spare_value) return false;
    return true;
}

using Forward = std::function<void(InputStage&, uint64_t first, uint64_t row_step, double*, void* scratch)>;
using Inverse =
    std::function<void(uint64_t& accumulator, OutputStage&, uint64_t first, uint64_t row_step, double*, void*)>;

// Describes one call on 2^a rows at `level`. The column must lie below 2^(level - a), the number
// of columns whose entries are that far apart; callers skip combinations outside this range.
struct Transform {
    int a;  // log2 of the rows
    bool twisted;
    uint64_t spacing;
    int level;
    uint64_t column;
};

// The rows of a call at level r, column t against the exact transform:
// out[bitrev(k)] = w^(t k) sum_m x_m g_m w_a^(m k) with w of order 2^r,
// w_a = w^(2^(r - a)) and, twisted, g_m = v^(t + m 2^(r-a)) (v of order
// 2^(r+1)), else 1. The inverse hands the stage 2^a times the rows read, in
// row order, and ORs the stage results into the accumulator. Returns the
// forward's read calls.
std::vector<RecordingInput::Call> check_transform(const TestTables& built, const VstLayout& layout,
                                                  const Transform& k, const std::string& name,
                                                  const Forward& forward, const Inverse& inverse,
                                                  std::mt19937_64& rng) {
    const int a = k.a;
    const int primes = built.tables.primes;
    const uint64_t vectors = layout.kernel_vectors;
    const uint64_t rows = uint64_t(1) << a;
    // Neither a zero start nor a unit step, so a step that ignores either one asks for wrong rows.
    // With 8 rows the call should read 5, 8, ..., 26; the other input rows hold only spare values
    // and do not count as reads.
    const uint64_t first = 5, row_step = 3;
    RecordingInput input;
    input.rows.assign(first + rows * row_step, std::vector<double>(layout.row_stride * 4, spare_value));
    for (uint64_t j = 0; j < rows; ++j)
        for (int i = 0; i < primes; ++i) {
            // Residues are centred on zero. The primes are odd, so p - 1 halves exactly and the
            // range is symmetric.
            std::uniform_int_distribution<int64_t> pick(-(built.p(i) - 1) / 2, (built.p(i) - 1) / 2);
            for (uint64_t t = 0; t < vectors * 4; ++t)
                point(input.rows[first + j * row_step].data(), vectors, i, t) = double(pick(rng));
        }
    WorkArea work(layout, rows, k.spacing);
    // Only the address matters: the stages record the scratch pointer they get, and comparing it
    // shows that the passes hand it through unchanged.
    int scratch_marker = 0;
    forward(input, first, row_step, work.data(), &scratch_marker);

    EXPECT_EQ(input.calls.size(), rows) << name;
    std::vector<int> reads(rows, 0);
    for (const RecordingInput::Call& call : input.calls) {
        EXPECT_EQ(call.scratch, &scratch_marker) << name;
        // The lower bound is tested first because the subtraction is unsigned and would wrap for a
        // smaller index. The last condition keeps the index inside `reads`.
        if (call.block >= first && (call.block - first) % row_step == 0 && (call.block - first) / row_step < rows)
            ++reads[(call.block - first) / row_step];
    }
    EXPECT_EQ(reads, std::vector<int>(rows, 1)) << name << ": every row read once";

    int wrong = 0;
    for (int i = 0; i < primes; ++i) {
        const VstPrimeRecord& rec = built.records[i];
        const int64_t p = built.p(i);
        const int64_t w = root_of(rec, k.level, uint64_t(rec.base));
        const int64_t v = root_of(rec, k.level + 1, uint64_t(rec.base));
        // Taking every 2^(level - a)-th power leaves a root of order 2^a: at level 5 with a = 3,
        // w^4 has order 8.
        const int64_t w_a = power(w, uint64_t(1) << (k.level - a), p);
        for (uint64_t t = 0; t < vectors * 4; ++t) {
            std::vector<int64_t> lane(rows);
            for (uint64_t m = 0; m < rows; ++m) {
                // The stage served copies, so the input rows still hold the original points, both
                // here and as the reference for the inverse below.
                lane[m] = int64_t(point(input.rows[first + m * row_step].data(), vectors, i, t));
                // The twist exponent is the entry's position in the whole column set. At level 5
                // with a = 2 and column 3, rows m = 0, 1, 2, 3 take v to the powers 3, 11, 19, 27.
                if (k.twisted) lane[m] = mul(mod(lane[m], p), power(v, k.column + (m << (k.level - a)), p), p);
            }
            for (uint64_t out = 0; out < rows; ++out) {
                const int64_t expect =
                    mul(power(w, k.column * out, p),
                        int64_t(test::prime_field_dft_at(test::PrimeField{uint64_t(p)}, lane, w_a, out)), p);
                // Results lie in bit-reversed rows: for a = 3, output 1 is in row 4 and output 3
                // in row 6. Values are compared as residues mod p, not as doubles.
                if (residue(point(work.row(bit_reverse(uint32_t(out), a)), vectors, i, t), p) != expect) ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << name;

    RecordingOutput output(layout.row_stride * 4);
    // The output stage only sets bits 0 to 60, so bit 63 can come from nowhere else. It is lost if
    // the inverse overwrites the accumulator instead of ORing into it.
    uint64_t accumulator = uint64_t(1) << 63;
    // The inverse starts from the rows the forward left in the work area, so nothing in between
    // may write to them.
    inverse(accumulator, output, first, row_step, work.data(), &scratch_marker);
    EXPECT_EQ(output.calls.size(), rows) << name;
    uint64_t expect_bits = uint64_t(1) << 63;
    wrong = 0;
    std::vector<int> writes(rows, 0);
    for (const RecordingOutput::Call& call : output.calls) {
        EXPECT_EQ(call.scratch, &scratch_marker) << name;
        EXPECT_TRUE(spares_intact(call.row, primes, vectors)) << name;
        // Mirrors the result of RecordingOutput::write_block. Long calls reuse bits, since blocks
        // 61 apart share one, so the per-row write counts are checked separately.
        expect_bits |= uint64_t(1) << (call.block % 61);
        const uint64_t j = (call.block - first) / row_step;
        // For a block below `first` the j above has wrapped; this test rejects it before j can
        // index `writes` or the input rows.
        if (call.block < first || (call.block - first) % row_step != 0 || j >= rows) {
            ++wrong;
            continue;
        }
        ++writes[j];
        // The recorded call is const while `point` takes a mutable row, hence the copy.
        std::vector<double> row = call.row;
        for (int i = 0; i < primes; ++i)
            for (uint64_t t = 0; t < vectors * 4; ++t) {
                const int64_t p = built.p(i);
                const int64_t x = int64_t(point(input.rows[first + j * row_step].data(), vectors, i, t));
                // The inverse does not divide by the row count, so the original comes back times
                // 2^a: with a = 3, -5 is expected as the residue of -40. The widening to 128 bits
                // keeps the shifted value from overflowing.
                if (residue(point(row.data(), vectors, i, t), p) != mod(i128(x) << a, p)) ++wrong;
            }
    }
    EXPECT_EQ(wrong, 0) << name;
    EXPECT_EQ(writes, std::vector<int>(rows, 1)) << name << ": every row written once";
    EXPECT_EQ(accumulator, expect_bits) << name;
    int touched = 0;
    // Runs after both directions, so it covers the writes of either. At spacing 3 it looks at rows
    // 1, 2, 4, 5 and so on; at spacing 1 there is nothing to look at.
    for (uint64_t j = 0; j < rows * k.spacing; ++j) {
        if (j % k.spacing == 0) continue;
        for (uint64_t d = 0; d < work.row_doubles; ++d)
            if (work.data()[j * work.row_doubles + d] != spare_value) ++touched;
    }
    EXPECT_EQ(touched, 0) << name << ": rows between the call's rows";
    return input.calls;
}

struct Shape {
    int primes, base;
    uint64_t vectors, spacing;
    int level;
    uint64_t column;
};

// The fields are primes, base, vectors, spacing, level, column. Each shape admits both row counts
// of the step test. For the recursion the column limits the depth: level 7 with column 9 stops at
// c = 3, and only the last shape, level 10 with column 1, reaches c = 9.
const Shape shapes[] = {{4, 1, 2, 1, 3, 0}, {5, 3, 3, 2, 5, 0}, {5, 3, 2, 1, 5, 3},
                        {11, 7, 2, 3, 7, 9}, {6, 5, 4, 1, 4, 1}, {8, 1, 2, 1, 9, 31},
                        {4, 3, 2, 2, 10, 1}};

std::string describe(const char* what, const Shape& k) {
    return std::string(what) + ", primes " + std::to_string(k.primes) + ", r = " + std::to_string(k.level) +
           ", t = " + std::to_string(k.column) + ", spacing " + std::to_string(k.spacing);
}

TEST(VstRowPasses, StepsAgainstExactTransform) {
    std::mt19937_64 rng(202);
    for (const Shape& k : shapes) {
        const TestTables built(k.primes, k.base, 12);
        const VstLayout layout = row_layout(k.primes, k.vectors);
        for (const StepKind& kind : step_kinds) {
            const int a = kind.log_rows;
            // A level of 2^r entries split into 2^a rows has 2^(r - a) columns. At level 4 with a
            // = 3 these are columns 0 and 1.
            if (k.level < a || k.column >= (uint64_t(1) << (k.level - a))) continue;
            const std::vector<RecordingInput::Call> calls = check_transform(
                built, layout, Transform{a, kind.twisted, k.spacing, k.level, k.column}, describe(kind.name, k),
                [&](InputStage& in, uint64_t first, uint64_t step, double* data, void* scratch) {
                    kind.fwd(built.tables, layout, in, first, step, data, k.spacing, k.level, k.column, scratch);
                },
                [&](uint64_t& acc, OutputStage& out, uint64_t first, uint64_t step, double* data, void* scratch) {
                    kind.inv(built.tables, layout, acc, out, first, step, data, k.spacing, k.level, k.column,
                             scratch);
                },
                rng);
            // Rows are read in order, each naming the next, the last none.
            for (uint64_t j = 0; j < calls.size(); ++j) {
                // The 5 and 3 repeat `first` and `row_step` of check_transform and must change
                // with them. Eight rows give blocks 5, 8, ..., 26, with next blocks 8, ..., 26 and
                // then none.
                EXPECT_EQ(calls[j].block, 5 + j * 3) << describe(kind.name, k);
                EXPECT_EQ(calls[j].next, j + 1 < calls.size() ? 5 + (j + 1) * 3 : no_next_block)
                    << describe(kind.name, k);
            }
        }
    }
}

// The recursion over 2 to 9 levels in both families: whole transforms of
// the call's rows, each row through the stages once, at its leaf step.
TEST(VstRowPasses, RecursionAgainstExactTransform) {
    std::mt19937_64 rng(31202);
    for (const Shape& k : shapes) {
        const TestTables built(k.primes, k.base, 14);
        const VstLayout layout = row_layout(k.primes, k.vectors);
        for (int c = 2; c <= 9; ++c) {
            if (k.level < c || k.column >= (uint64_t(1) << (k.level - c))) continue;
            // Cyclic is the family without the twist, so it is passed negated as the `twisted`
            // field.
            for (const bool cyclic : {true, false}) {
                const std::string name = describe(cyclic ? "cyclic" : "twisted", k) + ", c = " + std::to_string(c);
                const std::vector<RecordingInput::Call> calls = check_transform(
                    built, layout, Transform{c, !cyclic, k.spacing, k.level, k.column}, name,
                    [&](InputStage& in, uint64_t first, uint64_t step, double* data, void* scratch) {
                        vst_row_rec_fwd(built.tables, layout, cyclic, in, first, step, c, data, k.spacing, k.level,
                                        k.column, scratch);
                    },
                    [&](uint64_t& acc, OutputStage& out, uint64_t first, uint64_t step, double* data,
                        void* scratch) {
                        // The recursion returns the stage bits instead of taking an accumulator,
                        // so the OR happens here and the check on bit 63 tests only this line.
                        acc |= vst_row_rec_inv(built.tables, layout, cyclic, out, first, step, c, data, k.spacing,
                                               k.level, k.column, scratch);
                    },
                    rng);
                // Leaves of 4 or 8 rows: each names its own next rows only.
                int leaf_levels = c;
                while (leaf_levels > 3) leaf_levels = vst_layers_split(leaf_levels);
                // Reached by following the split down until at most 3 levels remain; the count
                // below relies on all leaves of the call having this size.
                const uint64_t leaf = uint64_t(1) << leaf_levels;
                uint64_t ends = 0;
                // The last read of each leaf names no next block, so these reads count the leaves:
                // 32 rows give 8 of them with leaves of 4 rows and 4 with leaves of 8.
                for (const RecordingInput::Call& call : calls) ends += call.next == no_next_block;
                EXPECT_EQ(ends, calls.size() / leaf) << name;
            }
        }
    }
}

}  // namespace
}  // namespace kvp
