#include <gtest/gtest.h>
#include <immintrin.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "transforms/c17/c17_fused_rig.h"
#include "transforms/c17/fused/c17_fused.h"
#include "transforms/c17/layers/c17_packed_butterflies.h"

namespace kvp {
namespace {

using test::C17Area;
using test::C17FusedRig;
using test::C17SlotRecorder;
using test::C17Values;
using Words = std::vector<int64_t>;

enum class Leaf { forward, square_inverse, multiply_inverse };

const char* leaf_name(Leaf leaf) {
    static const char* const names[] = {"forward_leaf", "square_inverse_leaf", "multiply_inverse_leaf"};
    return names[int(leaf)];
}

// The product leaf's last slot call takes the work point after the block as
// its scratch.
uint64_t work_points(Leaf leaf, uint32_t a) { return (uint64_t{1} << a) + (leaf == Leaf::multiply_inverse ? 1 : 0); }

// `data` is data, out or first; `other` is in or second.
bool call_leaf(Leaf leaf, const C17Tables* t, const C17Plan* plan, int32_t type, uint64_t n, int64_t* work,
               int64_t* data, int64_t* other) {
    switch (leaf) {
        case Leaf::forward: return C17Fused::forward_leaf(t, plan, type, n, work, data);
        case Leaf::square_inverse: return C17Fused::square_inverse_leaf(t, plan, type, n, work, data, other);
        case Leaf::multiply_inverse: return C17Fused::multiply_inverse_leaf(t, plan, type, n, work, data, other);
    }
    return false;
}

// The in-cache block each leaf stands for, on one block of 2^a points.
void call_block(Leaf leaf, const C17Tables* t, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data,
                int64_t* other) {
    switch (leaf) {
        case Leaf::forward: return C17Fused::forward_block(t, plan, a, work, data);
        case Leaf::square_inverse: return C17Fused::square_inverse_block(t, plan, a, work, data, other);
        case Leaf::multiply_inverse: return C17Fused::multiply_inverse_block(t, plan, a, work, data, other);
    }
}

// n consecutive blocks of 2^a points: what a leaf is given and, from the
// reference transform, what it must leave in data.
struct Blocks {
    Words data_in, other_in, data_out;  // data_in empty: canary-filled
};

Blocks reference_blocks(const C17FusedRig& rig, Leaf leaf, uint32_t a, uint64_t n, bool alias, uint64_t seed) {
    std::mt19937_64 rng(seed);
    Blocks out;
    for (uint64_t t = 0; t < n; ++t) {
        std::vector<C17Values> x(rig.n), X(rig.n), Y(rig.n), Z(rig.n);
        for (uint32_t i = 0; i < rig.n; ++i) {
            const test::PrimeField f = rig.field(i);
            const uint64_t w = rig.root(i, a), p = f.p;
            C17Values y(rig.L << a);
            x[i].resize(rig.L << a);
            // Every fourth block at the extremes: p - 1 drives the lifts to their top.
            for (uint64_t e = 0; e < x[i].size(); ++e) {
                x[i][e] = t % 4 == 3 ? p - 1 : rng() % p;
                y[e] = t % 4 == 3 ? p - 1 : rng() % p;
            }
            X[i] = test::prime_field_dft(f, x[i], w);
            Y[i] = test::prime_field_dft(f, y, w);
            Z[i] = test::c17_reference_product(f, w, X[i], alias || leaf != Leaf::multiply_inverse ? X[i] : Y[i]);
        }
        auto append = [](Words& to, const Words& words) { to.insert(to.end(), words.begin(), words.end()); };
        switch (leaf) {
            case Leaf::forward:
                append(out.data_in, rig.pack(a, x));
                append(out.data_out, rig.pack_spectrum(a, X));
                break;
            case Leaf::square_inverse:
                append(alias ? out.data_in : out.other_in, rig.pack_spectrum(a, X));
                append(out.data_out, rig.pack(a, Z));
                break;
            case Leaf::multiply_inverse:
                append(out.data_in, rig.pack_spectrum(a, X));
                if (!alias) append(out.other_in, rig.pack_spectrum(a, Y));
                append(out.data_out, rig.pack(a, Z));
                break;
        }
    }
    return out;
}

struct Outcome {
    bool done = false;
    Words data, other;
    std::string damage;  // the areas whose canaries or spare vectors were written
};

// The leaf of log size a on n blocks, or (by_blocks) the in-cache block on
// each of them in turn, in canary-framed areas; the work area is exactly
// what the leaf needs, framed by a whole point on each side. With `alias`
// the leaf's two operands are data. With `junk` the work area starts as
// random words.
Outcome run(const C17FusedRig& rig, Leaf leaf, uint32_t a, uint64_t n, const Blocks& in, bool alias, bool by_blocks,
            bool junk = false) {
    C17Plan plan = rig.plan;
    const uint64_t W = rig.W(), vecs = n * rig.block_vecs(a);
    plan.scratch_vecs = work_points(leaf, a) * W;
    C17Area work(plan.scratch_vecs, W), d(vecs), o(vecs);
    if (!in.data_in.empty()) d.load(in.data_in);
    if (!in.other_in.empty()) o.load(in.other_in);
    if (junk) {
        std::mt19937_64 rng(a * 31 + n);
        for (uint64_t w = 0; w < 4 * work.used; ++w) work.base()[w] = int64_t(rng());
    }
    int64_t* other = alias ? d.base() : o.base();
    Outcome out;
    if (by_blocks) {
        for (uint64_t t = 0; t < n; ++t) {
            const uint64_t at = 4 * t * rig.block_vecs(a);
            call_block(leaf, &rig.tables, &plan, a, work.base(), d.base() + at, other + at);
        }
        out.done = true;
    } else {
        out.done = call_leaf(leaf, &rig.tables, &plan, int32_t(a), n, work.base(), d.base(), other);
    }
    _mm_sfence();
    out.data = d.words();
    out.other = o.words();
    if (!d.margins_intact()) out.damage += " data";
    if (!o.margins_intact()) out.damage += " other";
    if (!work.margins_intact()) out.damage += " work";
    if (!junk && !work.spares_intact(W)) out.damage += " work-spares";
    return out;
}

struct Case {
    Leaf leaf;
    uint32_t type;
    uint64_t n;
    uint32_t odd, k, primes;
    bool alias;  // square in place (out = in), product with second = first
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    static const char* const short_names[] = {"Forward", "Square", "Multiply"};
    return std::string(short_names[int(c.leaf)]) + "Type" + std::to_string(c.type) + "N" + std::to_string(c.n) + "L" +
           std::to_string(c.odd << c.k) + "P" + std::to_string(c.primes) + (c.alias ? "Aliased" : "");
}

// Every leaf and type on one and on several blocks, over lengths 48, 32 and
// 224 and one to four primes; the inverse leaves also with their operands
// in one buffer.
std::vector<Case> leaf_cases() {
    const uint32_t shapes[][3] = {{3, 4, 3}, {1, 5, 4}, {7, 5, 1}, {3, 4, 2}};
    std::vector<Case> cases;
    uint32_t s = 0;
    for (const Leaf leaf : {Leaf::forward, Leaf::square_inverse, Leaf::multiply_inverse})
        for (const uint32_t type : {2u, 3u})
            for (const uint64_t n : {1u, 3u, 5u}) {
                const uint32_t* shape = shapes[s++ % 4];
                cases.push_back({leaf, type, n, shape[0], shape[1], shape[2], false});
                if (leaf != Leaf::forward && n != 5) cases.push_back({leaf, type, n, 3, 4, 3, true});
            }
    return cases;
}

class C17BlockLeaves : public testing::TestWithParam<Case> {};

// The leaf on n blocks gives, word for word, the reference's words and what
// the in-cache block gives on each block in turn, whatever the work area
// held; nothing outside the blocks and the work area's points is written.
TEST_P(C17BlockLeaves, EqualTheInCacheBlockOnEachBlockAndTheReference) {
    const Case& c = GetParam();
    const C17FusedRig rig(4, c.odd, c.k, c.type, c.primes);
    const Blocks in = reference_blocks(rig, c.leaf, c.type, c.n, c.alias, 100 * c.type + c.n + c.odd);
    const Outcome leaf = run(rig, c.leaf, c.type, c.n, in, c.alias, false);
    const Outcome blocks = run(rig, c.leaf, c.type, c.n, in, c.alias, true);
    const Outcome junk = run(rig, c.leaf, c.type, c.n, in, c.alias, false, true);
    EXPECT_TRUE(leaf.done);
    EXPECT_EQ(test::c17_first_difference(rig, leaf.data, in.data_out), "");
    EXPECT_EQ(test::c17_first_difference(rig, leaf.data, blocks.data), "");
    EXPECT_EQ(leaf.other, blocks.other);
    if (!in.other_in.empty()) {
        EXPECT_EQ(leaf.other, in.other_in) << "the second operand is only read";
    }
    EXPECT_EQ(junk.data, leaf.data);
    EXPECT_EQ(leaf.damage, "");
    EXPECT_EQ(blocks.damage, "");
    EXPECT_EQ(junk.damage, "");
}

INSTANTIATE_TEST_SUITE_P(C17, C17BlockLeaves, testing::ValuesIn(leaf_cases()), case_name);

// The slot calls, block after block, prime after prime, row after row: the
// working rows, the product's scratch (the next working row, the point
// after the block for the last), the packed rows, and hints at the rows the
// next call reads, across rows, primes and blocks, the work area after the
// very last and never null.
TEST(C17BlockLeafCalls, RowsScratchAndHintsRunOnAcrossRowsPrimesAndBlocks) {
    for (const Leaf leaf : {Leaf::forward, Leaf::square_inverse, Leaf::multiply_inverse})
        for (const uint32_t type : {2u, 3u})
            for (const uint64_t n : {1u, 3u})
                for (const uint32_t primes : {1u, 3u}) {
                    SCOPED_TRACE(std::string(leaf_name(leaf)) + " type " + std::to_string(type) + " n " +
                                 std::to_string(n) + " primes " + std::to_string(primes));
                    const C17FusedRig rig(4, 3, 4, type, primes);
                    C17SlotRecorder recorder(rig.plan.kernel, rig.L);
                    C17Plan plan = rig.plan;
                    plan.kernel = &recorder;
                    plan.scratch_vecs = work_points(leaf, type) * rig.W();
                    const Blocks in = reference_blocks(rig, leaf, type, n, false, 7);
                    const uint64_t vecs = n * rig.block_vecs(type);
                    C17Area work(plan.scratch_vecs, rig.W()), d(vecs), o(vecs);
                    if (!in.data_in.empty()) d.load(in.data_in);
                    if (!in.other_in.empty()) o.load(in.other_in);
                    ASSERT_TRUE(call_leaf(leaf, &rig.tables, &plan, int32_t(type), n, work.base(), d.base(),
                                          o.base()));
                    _mm_sfence();
                    EXPECT_EQ(test::c17_first_difference(rig, d.words(), in.data_out), "");

                    const uint64_t R = uint64_t{1} << type;
                    auto wp = [&](uint64_t r) { return work.base() + 4 * r * rig.W(); };
                    auto row = [&](C17Area& area, uint64_t t, uint64_t r, uint64_t i) -> const void* {
                        return area.base() + 4 * ((t * R + r) * rig.P() + i * rig.plan.packed_prime);
                    };
                    std::vector<test::C17Call> want;
                    for (uint64_t t = 0; t < n; ++t)
                        for (uint64_t i = 0; i < primes; ++i)
                            for (uint64_t r = 0; r < R; ++r) {
                                const bool end = r + 1 == R, last_prime = i + 1 == primes;
                                const uint64_t nt = end && last_prime ? t + 1 : t;
                                const uint64_t ni = end ? (last_prime ? 0 : i + 1) : i, nr = end ? 0 : r + 1;
                                const bool very_last = nt == n;
                                const void* hint_d = very_last ? work.base() : row(d, nt, nr, ni);
                                const void* hint_o = very_last ? work.base() : row(o, nt, nr, ni);
                                switch (leaf) {
                                    case Leaf::forward:
                                        want.push_back({1, wp(r), nullptr, row(d, t, r, i), nullptr, nullptr, nullptr});
                                        break;
                                    case Leaf::square_inverse:
                                        want.push_back({2, wp(r), nullptr, row(o, t, r, i), nullptr, hint_o, nullptr});
                                        break;
                                    case Leaf::multiply_inverse:
                                        want.push_back({3, wp(r), wp(r + 1), row(d, t, r, i), row(o, t, r, i), hint_d,
                                                        hint_o});
                                        break;
                                }
                            }
                    ASSERT_EQ(recorder.calls.size(), want.size());
                    for (size_t q = 0; q < want.size(); ++q) {
                        const C17SlotRecorder::Call& g = recorder.calls[q];
                        EXPECT_EQ(g.prime, &rig.record(uint32_t(q / R % primes))) << "call " << q;
                        EXPECT_EQ(test::c17_buffers(g), want[q])
                            << "call " << q << ": " << test::describe(test::c17_buffers(g)) << ", want "
                            << test::describe(want[q]);
                    }
                    EXPECT_TRUE(work.margins_intact());
                    EXPECT_TRUE(work.spares_intact(rig.W()));
                }
}

// The product leaf's scratch point: the last row's slot call takes the
// point after the block, so a work area one point short would be run past.
// With a whole-point margin behind exactly R + 1 points, that point is
// written and the margin is not.
TEST(C17BlockLeafCalls, TheProductLeafsLastScratchIsThePointAfterTheBlock) {
    for (const uint32_t type : {2u, 3u}) {
        SCOPED_TRACE(type);
        const C17FusedRig rig(4, 1, 5, type, 2);
        const uint64_t R = uint64_t{1} << type;
        C17Plan plan = rig.plan;
        plan.scratch_vecs = (R + 1) * rig.W();
        const Blocks in = reference_blocks(rig, Leaf::multiply_inverse, type, 2, false, 3);
        C17Area work(plan.scratch_vecs, rig.W()), d(in.data_in), o(in.other_in);
        ASSERT_TRUE(C17Fused::multiply_inverse_leaf(&rig.tables, &plan, int32_t(type), 2, work.base(), d.base(),
                                                    o.base()));
        _mm_sfence();
        EXPECT_EQ(test::c17_first_difference(rig, d.words(), in.data_out), "");
        // Slot 3 unpacks its first operand's row into its scratch: the point
        // after the block holds the very last call's, the last row of the last
        // prime of the last block.
        const uint64_t last_row = 4 * ((2 * R - 1) * rig.P() + (rig.n - 1) * rig.plan.packed_prime);
        std::vector<uint64_t> unpacked(rig.L);
        test::c17_unpack_values(&in.data_in[last_row], uint32_t(rig.L), unpacked.data());
        const int64_t* scratch = work.base() + 4 * R * rig.W();
        EXPECT_EQ(std::vector<uint64_t>(scratch, scratch + rig.L), unpacked);
        EXPECT_TRUE(work.margins_intact());
        EXPECT_TRUE(work.spares_intact(rig.W()));
    }
}

// Any other type returns false before touching anything: not the blocks,
// not the work area (whose plan leaves it no room, so the product leaf's
// check must not be reached either), and no slot is called.
TEST(C17BlockLeafCalls, OtherTypesReturnFalseAndTouchNothing) {
    const C17FusedRig rig(4, 3, 4, 3, 2);
    C17SlotRecorder recorder(rig.plan.kernel, rig.L);
    C17Plan plan = rig.plan;
    plan.kernel = &recorder;
    plan.scratch_vecs = 0;
    const Blocks in = reference_blocks(rig, Leaf::multiply_inverse, 3, 2, false, 5);
    for (const Leaf leaf : {Leaf::forward, Leaf::square_inverse, Leaf::multiply_inverse})
        for (const int32_t type : {0, 1, 4, 5, 7, -1, -2, -3, INT32_MIN, INT32_MAX}) {
            SCOPED_TRACE(std::string(leaf_name(leaf)) + " type " + std::to_string(type));
            C17Area work(9 * rig.W(), rig.W()), d(in.data_in), o(in.other_in);
            const Words work_before(work.rows.at(0), work.rows.at(work.rows.vectors));
            const Words d_before(d.rows.at(0), d.rows.at(d.rows.vectors));
            const Words o_before(o.rows.at(0), o.rows.at(o.rows.vectors));
            EXPECT_FALSE(call_leaf(leaf, &rig.tables, &plan, type, 2, work.base(), d.base(), o.base()));
            _mm_sfence();
            EXPECT_EQ(Words(work.rows.at(0), work.rows.at(work.rows.vectors)), work_before);
            EXPECT_EQ(Words(d.rows.at(0), d.rows.at(d.rows.vectors)), d_before);
            EXPECT_EQ(Words(o.rows.at(0), o.rows.at(o.rows.vectors)), o_before);
            EXPECT_TRUE(recorder.calls.empty());
        }
}

// The product leaf stops on a plan whose work area is one vector short of
// 2^type + 1 points, and runs when it fits; the other leaves need no more
// than their block's points.
TEST(C17BlockLeafCalls, AShortWorkAreaStopsTheProductLeaf) {
    const C17FusedRig rig(4, 3, 4, 3, 2);
    for (const uint32_t type : {2u, 3u}) {
        const Blocks in = reference_blocks(rig, Leaf::multiply_inverse, type, 2, false, 9);
        for (const bool fits : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(type) + (fits ? " fits" : " one vector short"));
            const test::ChildResult r = test::run_in_child([&] {
                C17Plan plan = rig.plan;
                plan.scratch_vecs = work_points(Leaf::multiply_inverse, type) * rig.W() - (fits ? 0 : 1);
                C17Area work(work_points(Leaf::multiply_inverse, type) * rig.W()), d(in.data_in), o(in.other_in);
                C17Fused::multiply_inverse_leaf(&rig.tables, &plan, int32_t(type), 2, work.base(), d.base(),
                                                o.base());
            });
            EXPECT_EQ(test::c17_work_area_verdict(r, fits), "");
        }
    }
}

// The packed butterflies' product leaves called directly: zero results of
// slot 3 in every row but row 0 leave row 0's inverse in all R rows (the
// inverse levels' twiddles fall on zeros), so the leaf's step is its column-0
// inverse store and nothing else.
TEST(C17BlockLeafCalls, ProductLeafWithOneNonZeroRowCopiesItsInverse) {
    for (const uint32_t type : {2u, 3u}) {
        SCOPED_TRACE(type);
        const C17FusedRig rig(4, 3, 4, type, 2);
        const uint64_t R = uint64_t{1} << type;
        // First: random spectra; second: ones in row 0, zeros elsewhere.
        std::mt19937_64 rng(type);
        std::vector<C17Values> a(rig.n, C17Values(rig.L << type)), b(rig.n, C17Values(rig.L << type, 0));
        for (uint32_t i = 0; i < rig.n; ++i) {
            for (uint64_t& v : a[i]) v = rng() % rig.record(i).prime;
            for (uint64_t e = 0; e < rig.L; ++e) b[i][e] = 1;
        }
        C17Plan plan = rig.plan;
        plan.scratch_vecs = (R + 1) * rig.W();
        C17Area work(plan.scratch_vecs, rig.W()), d(rig.pack(type, a)), o(rig.pack(type, b));
        (type == 2 ? c17_radix4_mul_leaf : c17_radix8_mul_leaf)(&rig.tables, &plan, 1, work.base(), d.base(),
                                                                o.base());
        _mm_sfence();
        for (uint32_t i = 0; i < rig.n; ++i) {
            // Slot 3 of the reference: the unscaled inverse row transform of row 0 of a.
            test::C17Rows row0(rig.W()), packed_row(rig.plan.packed_prime);
            test::c17_pack_values(a[i].data(), uint32_t(rig.L), packed_row.at(0));
            test::C17Rows ones_row(rig.plan.packed_prime), scratch(rig.W());
            std::vector<uint64_t> ones(rig.L, 1);
            test::c17_pack_values(ones.data(), uint32_t(rig.L), ones_row.at(0));
            rig.plan.kernel->inverse_fmul(&rig.record(i), scratch.at(0), row0.at(0), packed_row.at(0),
                                          ones_row.at(0), nullptr, nullptr);
            C17Values want(rig.L);
            for (uint64_t e = 0; e < rig.L; ++e) want[e] = test::c17_mod(test::c17_signed52(row0.at(0)[e]), rig.record(i).prime);
            const Words got = d.words();
            for (uint64_t r = 0; r < R; ++r) {
                C17Values values(rig.L);
                test::c17_unpack_values(&got[4 * (r * rig.P() + i * rig.plan.packed_prime)], uint32_t(rig.L),
                                        values.data());
                EXPECT_EQ(values, want) << "prime " << i << " row " << r;
            }
        }
    }
}

}  // namespace
}  // namespace kvp
