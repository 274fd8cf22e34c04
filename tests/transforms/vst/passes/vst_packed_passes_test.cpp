// The packed column passes against unpacking followed by the outer per-prime
// transform: equal modulo p in every point, the other primes' packed blocks
// and the spare vectors untouched.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_layers_oracle.h"
#include "transforms/vst/passes/vst_outer_transform.h"
#include "transforms/vst/passes/vst_packed_passes.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Fewer than the prime counts passed to build_record, so the tests place a prime at its index
// modulo 3.
constexpr uint64_t primes_in_row = 3;

// A stride of one vector more than the data leaves a spare vector after each block, where a write
// past the end shows. Four vectors of doubles pack into three 32-byte units, 6 bytes per residue,
// so kernel_vectors must be a multiple of 4. With 8 vectors the stride is 9, a packed block is 6
// units and a packed row 18.
VstLayout with_packed_strides(VstLayout layout) {
    layout.block_stride = layout.kernel_vectors + 1;
    layout.packed_block = layout.kernel_vectors * 3 / 4;
    layout.packed_row = primes_in_row * layout.packed_block;
    return layout;
}

// The kernel is picked first because the strides are computed from kernel_vectors.
VstLayout packed_layout(KernelShape shape) {
    VstLayout layout;
    layout.pick_kernel(shape.b, shape.k);
    return with_packed_strides(layout);
}

// 2^a packed rows of primes_in_row blocks each; prime `mine` is the one in
// hand, the other blocks hold random bits.
struct PackedRows {
    // A reference, so the layout has to outlive the rows. Copies made for later comparison share
    // it.
    const VstLayout& layout;
    uint64_t rows;
    uint64_t mine;
    uint64_t spacing;              // rows between consecutive elements
    std::vector<VstVector> units;  // a VstVector is one 32-byte unit

    // Everything starts as random bits, including the rows skipped when spacing exceeds 1; pack()
    // then overwrites only prime `mine`'s blocks. The bits are copied with memcpy, as a pattern
    // may be a NaN, and later compared with memcmp for the same reason.
    PackedRows(const VstLayout& layout, uint64_t rows, uint64_t mine, std::mt19937_64& rng, uint64_t spacing = 1)
        : layout(layout), rows(rows), mine(mine), spacing(spacing), units(rows * spacing * layout.packed_row) {
        for (VstVector& unit : units)
            for (double& d : unit.lane) {
                const uint64_t bits = rng();
                std::memcpy(&d, &bits, sizeof d);
            }
    }
    // For packed blocks of 6 units, spacing 2 and mine = 1, row 3 starts at unit 3 * 2 * 18 + 6 =
    // 114.
    VstVector* block(uint64_t row) {
        return units.data() + row * spacing * layout.packed_row + mine * layout.packed_block;
    }
    // Prime `mine`'s block in row 0, not the start of the storage: the passes step from here by
    // whole packed rows.
    void* data() { return block(0); }

    // Each group of four vectors, 16 residues, goes to three units, so group g starts at vector 4g
    // on one side and unit 3g on the other. The spare vector is never read.
    void pack(const Slots& x, const VstPrimeRecord& rec) {
        const VstModulus M(rec);
        for (uint64_t row = 0; row < rows; ++row)
            for (uint64_t g = 0; g < layout.kernel_vectors / 4; ++g) {
                const VstVector* v = &x.storage[row * x.stride + 4 * g];
                vst_pack_residue_group(_mm256_load_pd(v[0].lane), _mm256_load_pd(v[1].lane),
                                       _mm256_load_pd(v[2].lane), _mm256_load_pd(v[3].lane), M.p, M.q,
                                       block(row) + 3 * g);
            }
        // Orders any streaming stores made while packing before the stores that follow.
        _mm_sfence();
    }
    // Writes only the kernel_vectors data vectors of each block, so the spares of x stay as they
    // were.
    void unpack(Slots& x) {
        for (uint64_t row = 0; row < rows; ++row)
            for (uint64_t g = 0; g < layout.kernel_vectors / 4; ++g) {
                __m256d v[4];
                vst_unpack_residue_group(block(row) + 3 * g, v[0], v[1], v[2], v[3]);
                for (int k = 0; k < 4; ++k) _mm256_store_pd(x.storage[row * x.stride + 4 * g + k].lane, v[k]);
            }
    }
    // Every unit outside prime `mine`'s blocks equal to `other`'s.
    bool others_equal(const PackedRows& other) const {
        // The position within a packed row gives the prime: with blocks of 6 units, unit 27 is at
        // 9 in its row and belongs to prime 1. Rows between the elements are covered too.
        for (uint64_t u = 0; u < units.size(); ++u) {
            const uint64_t prime = (u % layout.packed_row) / layout.packed_block;
            if (prime != mine && std::memcmp(&units[u], &other.units[u], sizeof(VstVector)) != 0) return false;
        }
        return true;
    }
};

// Points whose residues differ.
int wrong_points(const Slots& x, const Slots& y, int64_t p) {
    int wrong = 0;
    for (uint64_t j = 0; j < x.count; ++j)
        for (uint64_t t = 0; t < x.points(); ++t)
            if (residue(x.at(j, t), p) != residue(y.at(j, t), p)) ++wrong;
    return wrong;
}

// `extremes` puts every point at one end of the balanced range, with a random sign.
enum class Fill { random, extremes };

// The ends are +-(p - 1) / 2, so for p = 17 they would be +-8. The random fill runs in both modes,
// then extremes overwrites it.
void fill(Slots& x, int64_t p, Fill how, std::mt19937_64& rng) {
    x.fill_balanced(p, rng);
    if (how == Fill::extremes)
        for (uint64_t j = 0; j < x.count; ++j)
            for (uint64_t t = 0; t < x.points(); ++t) x.at(j, t) = double((rng() & 1 ? 1 : -1) * ((p - 1) / 2));
}

// A round trip of packed passes against the passes on unpacked doubles, on
// one input packed into prime `mine`'s blocks `spacing` rows apart: forward,
// `between` on the packed side's doubles (the oracle's inverse does its own),
// then inverse; the result is 2^a times the input.
struct Trial {
    // Layout and record are references and must outlive the trial. `name` labels each failure,
    // since one test runs many trials.
    const VstLayout& layout;
    const VstPrimeRecord& rec;
    int a;
    uint64_t mine, spacing;
    Fill how;
    std::string name;

    // The oracle callables take only Slots and work in place. The packed ones also get the packed
    // storage: forward reads it and writes Slots, inverse reads Slots and writes back to it. Each
    // inverse must match its forward in levels and column.
    template <class OracleFwd, class PackedFwd, class Between, class OracleInv, class PackedInv>
    void run(std::mt19937_64& rng, const OracleFwd& oracle_fwd, const PackedFwd& packed_fwd, const Between& between,
             const OracleInv& oracle_inv, const PackedInv& packed_inv) const {
        const int64_t p = int64_t(rec.prime_scalar);
        const uint64_t n = uint64_t(1) << a;
        Slots input(layout, n);
        fill(input, p, how, rng);
        PackedRows packed(layout, n, mine, rng, spacing);
        packed.pack(input, rec);
        // Taken after packing, so it serves two comparisons: forward must leave all of the packed
        // storage alone, and inverse must leave the other primes' blocks alone.
        const PackedRows before = packed;

        Slots expected(layout, n), out(layout, n);
        // The oracle starts from what the packed blocks really hold, so both sides see the same
        // residues.
        packed.unpack(expected);
        oracle_fwd(expected);
        packed_fwd(out, packed.data());
        EXPECT_TRUE(out.spares_intact()) << name;
        EXPECT_LE(out.max_ratio(p), 2.0) << name;
        EXPECT_EQ(wrong_points(out, expected, p), 0) << name;
        // The forward pass only reads its packed source.
        EXPECT_EQ(std::memcmp(before.units.data(), packed.units.data(), packed.units.size() * sizeof(VstVector)), 0)
            << name;

        // Applied to `out` alone. An oracle inverse that needs the same middle step runs it
        // itself, so calling it here on `expected` too would apply it twice.
        between(out);
        oracle_inv(expected);
        packed_inv(out, packed.data());
        // The inverse may write with streaming stores; this orders them before what follows.
        _mm_sfence();
        EXPECT_TRUE(out.spares_intact()) << name;
        EXPECT_TRUE(packed.others_equal(before)) << name;
        Slots result(layout, n);
        packed.unpack(result);
        EXPECT_EQ(wrong_points(result, expected, p), 0) << name;
        // Unpacked values are balanced, at most (p - 1) / 2 in size, unlike the pass outputs
        // above, which may reach 2p.
        EXPECT_LE(result.max_ratio(p), 0.5) << name;
        int wrong = 0;
        // Compares with the original input as well, so an error common to the oracle and the
        // packed pass would still show. The factor 2^a is never divided out.
        for (uint64_t e = 0; e < n; ++e)
            for (uint64_t t = 0; t < result.points(); ++t)
                if (residue(result.at(e, t), p) != mod(i128(int64_t(input.at(e, t))) << a, p)) ++wrong;
        EXPECT_EQ(wrong, 0) << name;
    }
};

// For complete transforms, where no levels remain between forward and inverse.
const auto nothing = [](Slots&) {};

// a levels of a transform of R levels, at column c below 2^(R-a). Complete transforms have R = a
// and c = 0.
struct Case {
    int a, R;
    uint64_t c;
};

// `what` names the size that varies: C for the block length, V for the vectors in an element.
std::string describe(const char* what, uint64_t size, int64_t p, const Case& k, Fill how) {
    return std::string(what) + " = " + std::to_string(size) + ", p = " + std::to_string(p) +
           ", a = " + std::to_string(k.a) + ", R = " + std::to_string(k.R) + ", c = " + std::to_string(k.c) +
           (how == Fill::extremes ? ", extremes" : "");
}

// Column passes against unpack + vst_transform_fwd / _inv.
TEST(VstPackedPasses, TransformsEqualUnpackThenOuterTransform) {
    const Case cases[] = {{4, 4, 0}, {5, 5, 0}, {6, 6, 0}, {9, 9, 0}, {10, 10, 0}, {11, 11, 0},
                          {4, 6, 3}, {5, 7, 1}, {8, 9, 1}, {10, 12, 2}};
    std::mt19937_64 rng(41);
    for (KernelShape shape : {KernelShape{1, 5}, KernelShape{3, 4}}) {
        const VstLayout layout = packed_layout(shape);
        for (auto [primes, index] : {std::pair{4, 1}, std::pair{11, 10}}) {
            // The 12 covers the largest R in the cases, {10, 12, 2}.
            const BuiltRecord built = build_record(primes, shape.b, index, uint32_t(shape.k) + 12);
            const VstPrimeRecord& rec = *built.record;
            for (const Case& k : cases)
                for (Fill how : {Fill::random, Fill::extremes}) {
                    // Both indices, 1 and 10, land in block 1 of the row, so there is a foreign
                    // block on either side. The spacing of 1 matches the packed stride of 1 passed
                    // below.
                    const Trial trial{layout, rec, k.a, uint64_t(index) % primes_in_row, 1, how,
                                      describe("C", shape.length(), built.p(), k, how)};
                    trial.run(
                        rng, [&](Slots& x) { vst_transform_fwd(rec, layout, k.a, 1, x.data(), k.R, k.c); },
                        [&](Slots& x, void* packed) {
                            vst_packed_transform_fwd(rec, layout, k.a, x.data(), 1, packed, 1, k.R, k.c, nullptr);
                        },
                        nothing, [&](Slots& x) { vst_transform_inv(rec, layout, k.a, 1, x.data(), k.R, k.c); },
                        [&](Slots& x, void* packed) {
                            vst_packed_transform_inv(rec, layout, k.a, x.data(), 1, packed, 1, k.R, k.c, nullptr);
                        });
                }
        }
    }
}

// What the in-cache entries rely on: the columns pass of type b over 2^(a-b)
// columns at level a, column 0, gives the outer transform's first b levels,
// and after the other levels the inverse columns pass completes the inverse
// into the packed blocks.
TEST(VstPackedPasses, ColumnPassesGiveTheFirstLevels) {
    // a is the level count of the whole transform, b the part done by the column pass.
    struct Split {
        int a, b;
    };
    const Split splits[] = {{4, 2}, {6, 2}, {6, 4}, {9, 4}, {7, 5}, {10, 5}};
    const KernelShape shape{1, 5};
    const VstLayout layout = packed_layout(shape);
    std::mt19937_64 rng(5);
    const BuiltRecord built = build_record(7, shape.b, 2, uint32_t(shape.k) + 10);
    const VstPrimeRecord& rec = *built.record;
    for (const Split& s : splits) {
        const uint64_t columns = uint64_t(1) << (s.a - s.b), rows = uint64_t(1) << s.b;
        // The remaining a - b levels run forward and inverse within each row, leaving a factor
        // 2^(a-b). The inverse column pass adds 2^b, so the total is the 2^a that the trial
        // expects: 16 * 4 = 64 for {6, 2}.
        const auto other_levels = [&](Slots& x) {
            vst_transform_fwd_rows(rec, layout, s.a - s.b, rows, x.data(), 1, s.a - s.b, 0);
            vst_transform_inv_rows(rec, layout, s.a - s.b, rows, x.data(), 1, s.a - s.b, 0);
        };
        const Trial trial{layout, rec, s.a, 2, 1, Fill::random,
                          "a = " + std::to_string(s.a) + ", b = " + std::to_string(s.b)};
        // Element (row, column) sits at row * columns + column, hence a stride of `columns`
        // between rows and 1 between columns, here and on the packed side.
        trial.run(
            rng, [&](Slots& x) { vst_transform_fwd_columns(rec, layout, s.b, columns, x.data(), columns, 1, s.a, 0, 0); },
            [&](Slots& x, void* packed) {
                vst_packed_columns_fwd(rec, layout, s.b, columns, x.data(), columns, 1, packed, columns, 1, s.a, 0, 0,
                                       nullptr);
            },
            other_levels,
            [&](Slots& x) {
                // The trial runs the middle levels only on the packed side's doubles, so the
                // oracle repeats them before its inverse columns.
                other_levels(x);
                vst_transform_inv_columns(rec, layout, s.b, columns, x.data(), columns, 1, s.a, 0, 0);
            },
            [&](Slots& x, void* packed) {
                vst_packed_columns_inv(rec, layout, s.b, columns, x.data(), columns, 1, packed, columns, 1, s.a, 0, 0,
                                       nullptr);
            });
    }
}

// Layer passes against unpack + vst_layers_fwd / _inv.
TEST(VstPackedPasses, LayerPassesEqualUnpackThenLayers) {
    const Case cases[] = {{2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}, {6, 6, 0}, {10, 10, 0}, {11, 11, 0},
                          {2, 4, 3}, {3, 5, 2}, {4, 6, 3}, {5, 8, 1}, {9, 11, 1}};
    const VstTables tables{};
    std::mt19937_64 rng(23);
    // Multiples of 4, as packing takes four vectors at a time.
    for (uint64_t vectors : {4, 8, 12}) {
        const VstLayout layout = with_packed_strides(element_layout(vectors));
        for (auto [primes, base, index] : {std::tuple{4, 1, 1}, std::tuple{11, 7, 10}}) {
            const BuiltRecord built = build_record(primes, base, index, 13);
            const VstPrimeRecord& rec = *built.record;
            for (const Case& k : cases)
                for (Fill how : {Fill::random, Fill::extremes}) {
                    // Index 1 and index 10 both fall in block 1 of three.
                    const Trial trial{layout, rec, k.a, uint64_t(index) % primes_in_row, 1, how,
                                      describe("V", vectors, built.p(), k, how)};
                    trial.run(
                        rng, [&](Slots& x) { vst_layers_fwd(rec, layout, k.a, 1, x.data(), k.R, k.c); },
                        [&](Slots& x, void* packed) {
                            vst_packed_layers_fwd(tables, rec, layout, k.a, x.data(), 1, packed, 1, k.R, k.c);
                        },
                        nothing, [&](Slots& x) { vst_layers_inv(rec, layout, k.a, 1, x.data(), k.R, k.c); },
                        [&](Slots& x, void* packed) {
                            vst_packed_layers_inv(tables, rec, layout, k.a, x.data(), 1, packed, 1, k.R, k.c);
                        });
                }
        }
    }
}

// What the top passes rely on: a layer columns pass of type d over packed
// elements s rows apart gives vst_layers' first d levels; after the other
// levels, the inverse columns pass packs 2^T times the input.
TEST(VstPackedPasses, LayerColumnPassesGiveTheFirstLevels) {
    // T levels in all, d of them in the column pass, and s packed rows from one element to the
    // next.
    struct Split {
        int T, d;
        uint64_t s;
    };
    const Split splits[] = {{4, 2, 1}, {5, 3, 2}, {6, 3, 1}, {7, 4, 3}, {10, 5, 2}, {9, 6, 1}};
    const VstTables tables{};
    const VstLayout layout = with_packed_strides(element_layout(8));
    std::mt19937_64 rng(9);
    const BuiltRecord built = build_record(6, 3, 4, 12);
    const VstPrimeRecord& rec = *built.record;
    for (const Split& k : splits) {
        const uint64_t columns = uint64_t(1) << (k.T - k.d), rows = uint64_t(1) << k.d;
        // Leaves a factor 2^(T-d), which the inverse columns bring up to 2^T.
        const auto other_levels = [&](Slots& x) {
            vst_layers_fwd_rows(rec, layout, k.T - k.d, rows, x.data(), 1, k.T - k.d, 0);
            vst_layers_inv_rows(rec, layout, k.T - k.d, rows, x.data(), 1, k.T - k.d, 0);
        };
        // k.s is the spacing of the packed rows and must equal the packed column stride given to
        // the passes, or they would read other rows than the trial packed.
        const Trial trial{layout, rec, k.T, 1, k.s, Fill::random,
                          "T = " + std::to_string(k.T) + ", d = " + std::to_string(k.d) + ", s = " +
                              std::to_string(k.s)};
        trial.run(
            rng, [&](Slots& x) { vst_layers_fwd_columns(rec, layout, k.d, columns, x.data(), columns, 1, k.T, 0, 0); },
            [&](Slots& x, void* packed) {
                // The doubles stay dense while the packed strides are scaled by s. For {5, 3, 2}
                // there are 4 columns, so rows are 4 blocks apart in x but 8 packed rows apart in
                // the source, and neighbouring columns are 2 packed rows apart.
                vst_packed_layer_columns_fwd(tables, rec, layout, k.d, columns, x.data(), columns, 1, packed,
                                             k.s * columns, k.s, k.T, 0, 0);
            },
            other_levels,
            [&](Slots& x) {
                other_levels(x);
                vst_layers_inv_columns(rec, layout, k.d, columns, x.data(), columns, 1, k.T, 0, 0);
            },
            [&](Slots& x, void* packed) {
                vst_packed_layer_columns_inv(tables, rec, layout, k.d, columns, x.data(), columns, 1, packed,
                                             k.s * columns, k.s, k.T, 0, 0);
            });
    }
}

// Fields of 2^47 (residue 0 everywhere) give exact zeros forward.
TEST(VstPackedPasses, ZeroResiduesGiveZeros) {
    const VstTables tables{};
    const VstLayout layout = with_packed_strides(element_layout(8));
    std::mt19937_64 rng(2);
    const BuiltRecord built = build_record(4, 1, 0, 12);
    const VstPrimeRecord& rec = *built.record;
    for (auto [a, R, c] : {std::tuple{3, 3, 0}, std::tuple{6, 8, 3}, std::tuple{10, 10, 0}}) {
        const uint64_t n = uint64_t(1) << a;
        Slots zero(layout, n);
        PackedRows packed(layout, n, 0, rng);
        packed.pack(zero, rec);
        Slots out(layout, n);
        // Nonzero values go in first, so the zeros found afterwards must have been written by the
        // pass.
        out.fill_balanced(built.p(), rng);
        vst_packed_layers_fwd(tables, rec, layout, a, out.data(), 1, packed.data(), 1, R, uint64_t(c));
        // Exactly 0.0 and not merely 0 modulo p: a result of p or -p would have residue 0 but a
        // ratio of 1.
        EXPECT_EQ(out.max_ratio(built.p()), 0.0) << "a = " << a;
    }
}

}  // namespace
}  // namespace kvp
