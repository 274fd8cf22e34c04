#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "transforms/c17/c17_fused_rig.h"
#include "transforms/c17/fused/c17_fused.h"
#include "transforms/c17/kernels/c17_program_kernels.h"

namespace kvp {
namespace {

using test::C17Area;
using test::C17FusedRig;
using test::C17SlotRecorder;
using test::C17Values;
using Words = std::vector<int64_t>;

enum class Fill { random, zero, top };  // top: p - 1 everywhere

std::vector<C17Values> block_values(const C17FusedRig& rig, uint32_t a, Fill fill, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<C17Values> x(rig.n, C17Values(rig.L << a));
    for (uint32_t i = 0; i < rig.n; ++i) {
        const uint64_t p = rig.record(i).prime;
        for (uint64_t& v : x[i]) v = fill == Fill::zero ? 0 : fill == Fill::top ? p - 1 : rng() % p;
    }
    return x;
}

// Packed words of two blocks x, y, their spectra X, Y, N (x * x) and N (x * y).
struct Expected {
    Words x, y, X, Y, S, M;
};

Expected expected(const C17FusedRig& rig, uint32_t a, Fill fill, uint64_t seed) {
    const std::vector<C17Values> x = block_values(rig, a, fill, seed), y = block_values(rig, a, fill, seed + 1);
    std::vector<C17Values> X(rig.n), Y(rig.n), S(rig.n), M(rig.n);
    for (uint32_t i = 0; i < rig.n; ++i) {
        const test::PrimeField f = rig.field(i);
        const uint64_t w = rig.root(i, a);
        X[i] = test::prime_field_dft(f, x[i], w);
        Y[i] = test::prime_field_dft(f, y[i], w);
        S[i] = test::c17_reference_product(f, w, X[i], X[i]);
        M[i] = test::c17_reference_product(f, w, X[i], Y[i]);
    }
    return {rig.pack(a, x), rig.pack(a, y), rig.pack_spectrum(a, X), rig.pack_spectrum(a, Y), rig.pack(a, S),
            rig.pack(a, M)};
}

enum class Op { forward, square_inverse, multiply_inverse, square, square_keep, multiply_kept, pair, pair_keep };

const char* op_name(Op op) {
    static const char* const names[] = {"forward_block", "square_inverse_block", "multiply_inverse_block",
                                        "square_block",  "square_keep_block",    "multiply_kept_block",
                                        "multiply_pair_block", "multiply_pair_keep_block"};
    return names[int(op)];
}

// Work points an operation may use: its block's, one scratch point behind
// them for the product inverse, the second block's for the pairs.
uint64_t work_points(Op op, uint32_t a) {
    const uint64_t R = uint64_t{1} << a;
    return op == Op::multiply_inverse ? R + 1 : op == Op::pair || op == Op::pair_keep ? 2 * R : R;
}

// The block entry of an operation; `other` is in, second, keep or kept.
void call_block(Op op, const C17Tables* t, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* temp,
                int64_t* data, int64_t* other) {
    switch (op) {
        case Op::forward: return C17Fused::forward_block(t, plan, a, work, data);
        case Op::square_inverse: return C17Fused::square_inverse_block(t, plan, a, work, data, other);
        case Op::multiply_inverse: return C17Fused::multiply_inverse_block(t, plan, a, work, data, other);
        case Op::square: return C17Fused::square_block(t, plan, a, work, data);
        case Op::square_keep: return C17Fused::square_keep_block(t, plan, a, work, data, other);
        case Op::multiply_kept: return C17Fused::multiply_kept_block(t, plan, a, work, temp, data, other);
        case Op::pair: return C17Fused::multiply_pair_block(t, plan, a, work, data, other);
        case Op::pair_keep: return C17Fused::multiply_pair_keep_block(t, plan, a, work, data, other);
    }
}

// The named radix-4 and radix-8 forms (a = 2, 3).
void call_radix(Op op, const C17Tables* t, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* temp,
                int64_t* data, int64_t* other) {
    using namespace C17Fused;
    const bool r4 = a == 2;
    switch (op) {
        case Op::forward: return (r4 ? forward_radix4_kernel : forward_radix8_kernel)(t, plan, work, data);
        case Op::square_inverse:
            return (r4 ? square_inverse_radix4_kernel : square_inverse_radix8_kernel)(t, plan, work, data, other);
        case Op::multiply_inverse:
            return (r4 ? multiply_inverse_radix4_kernel : multiply_inverse_radix8_kernel)(t, plan, work, data, other);
        case Op::square: return (r4 ? square_radix4 : square_radix8)(t, plan, work, data);
        case Op::square_keep: return (r4 ? square_keep_radix4 : square_keep_radix8)(t, plan, work, data, other);
        case Op::multiply_kept:
            return (r4 ? multiply_kept_radix4 : multiply_kept_radix8)(t, plan, work, temp, data, other);
        case Op::pair: return (r4 ? multiply_pair_radix4 : multiply_pair_radix8)(t, plan, work, data, other);
        case Op::pair_keep:
            return (r4 ? multiply_pair_keep_radix4 : multiply_pair_keep_radix8)(t, plan, work, data, other);
    }
}

using Entry = void (*)(Op, const C17Tables*, const C17Plan*, uint32_t, int64_t*, int64_t*, int64_t*, int64_t*);

struct Outcome {
    Words data, other;
    std::string damage;  // the areas whose canaries or spare vectors were written
};

// One operation on copies of data and other (null: canary-filled) in fresh
// canary-framed areas, the work area exactly as large as it needs; with
// `junk` the work area and temp point start as random words.
Outcome run(const C17FusedRig& rig, Op op, uint32_t a, const Words* data, const Words* other, bool junk = false,
            Entry entry = call_block, const C17Plan* plan_in = nullptr) {
    C17Plan plan = plan_in ? *plan_in : rig.plan;
    const uint64_t W = rig.W();
    plan.scratch_vecs = work_points(op, a) * W;
    C17Area work(plan.scratch_vecs, W), temp(W, W);
    C17Area d(rig.block_vecs(a)), o(rig.block_vecs(a));
    if (data) d.load(*data);
    if (other) o.load(*other);
    if (junk) {
        std::mt19937_64 rng(a * 77 + int(op));
        for (C17Area* area : {&work, &temp})
            for (uint64_t w = 0; w < 4 * area->used; ++w) area->base()[w] = int64_t(rng());
    }
    entry(op, &rig.tables, &plan, a, work.base(), temp.base(), d.base(), o.base());
    _mm_sfence();
    Outcome out{d.words(), o.words(), ""};
    if (!d.margins_intact()) out.damage += " data";
    if (!o.margins_intact()) out.damage += " other";
    if (!work.margins_intact()) out.damage += " work";
    if (!temp.margins_intact()) out.damage += " temp";
    if (!junk && !work.spares_intact(W)) out.damage += " work-spares";
    if (!junk && !temp.spares_intact(W)) out.damage += " temp-spare";
    return out;
}

// What each operation is given and must leave, as fields of Expected;
// null: a canary-filled block in, and no demand on what it holds after.
struct OpCase {
    Op op;
    Words Expected::*data_in;
    Words Expected::*other_in;
    Words Expected::*data_out;
    Words Expected::*other_out;
};
const OpCase kOps[] = {
    {Op::forward, &Expected::x, nullptr, &Expected::X, nullptr},
    {Op::square_inverse, nullptr, &Expected::X, &Expected::S, &Expected::X},
    {Op::multiply_inverse, &Expected::X, &Expected::Y, &Expected::M, &Expected::Y},
    {Op::square, &Expected::x, nullptr, &Expected::S, nullptr},
    {Op::square_keep, &Expected::x, nullptr, &Expected::S, &Expected::X},
    {Op::multiply_kept, &Expected::x, &Expected::X, &Expected::S, &Expected::X},
    {Op::pair, &Expected::x, &Expected::y, &Expected::M, &Expected::y},
    {Op::pair_keep, &Expected::x, &Expected::y, &Expected::M, &Expected::Y},
};

// Every operation against the reference, guards intact.
void expect_operations(const C17FusedRig& rig, uint32_t a, Fill fill, uint64_t seed) {
    const Expected e = expected(rig, a, fill, seed);
    for (const OpCase& c : kOps) {
        SCOPED_TRACE(op_name(c.op));
        const Outcome got = run(rig, c.op, a, c.data_in ? &(e.*c.data_in) : nullptr,
                                c.other_in ? &(e.*c.other_in) : nullptr);
        EXPECT_EQ(test::c17_first_difference(rig, got.data, e.*c.data_out), "") << "data";
        if (c.other_out) {
            EXPECT_EQ(test::c17_first_difference(rig, got.other, e.*c.other_out), "") << "other";
        }
        EXPECT_EQ(got.damage, "");
    }
}

struct Shape {
    uint32_t odd, k, a, count, used;  // used 0: all count primes
};

std::string shape_name(const testing::TestParamInfo<Shape>& info) {
    const Shape& s = info.param;
    return "L" + std::to_string(s.odd << s.k) + "a" + std::to_string(s.a) + "n" +
           std::to_string(s.used ? s.used : s.count);
}

// a = 2 .. 12 at 32 and 224 points (all primes up to a = 5, one beyond:
// the reference kernel costs a transform a row), and the ten lengths
// at a = 4 over sets of 4 to 9 primes.
std::vector<Shape> table_shapes() {
    std::vector<Shape> shapes;
    for (const auto& [odd, k] : {std::pair{1u, 5u}, std::pair{7u, 5u}})
        for (uint32_t a = 2; a <= 12; ++a) shapes.push_back({odd, k, a, 4 + a % 6, a <= 5 ? 0u : 1u});
    const uint32_t lengths[][2] = {{3, 4}, {1, 6}, {5, 4}, {3, 5}, {7, 4}, {1, 7}, {5, 5}, {3, 6}};
    uint32_t count = 4;
    for (const auto& l : lengths) shapes.push_back({l[0], l[1], 4, count, 0}), count = count == 9 ? 4 : count + 1;
    return shapes;
}

class C17FusedBlocks : public testing::TestWithParam<Shape> {};

TEST_P(C17FusedBlocks, EveryOperationMatchesTheReferenceConvolution) {
    const Shape& s = GetParam();
    const C17FusedRig rig(s.count, s.odd, s.k, s.a, s.used);
    expect_operations(rig, s.a, Fill::random, 1000 * s.a + s.odd);
}

INSTANTIATE_TEST_SUITE_P(C17, C17FusedBlocks, testing::ValuesIn(table_shapes()), shape_name);

// The program's row kernels leave lazy values within their bounds, not
// canonical ones: the blocks' steps around them must take those and still
// give the reference's words.
TEST(C17FusedEdges, TheProgramsRowKernelsInEverySlot) {
    ASSERT_FALSE(c17_program_kernels().empty());
    uint32_t count = 4;
    for (const C17ProgramKernel& each : c17_program_kernels())
        for (const uint32_t a : {2u, 3u, 4u, 7u}) {
            SCOPED_TRACE("L " + std::to_string(each.m << each.k) + " a " + std::to_string(a));
            C17FusedRig rig(count, uint32_t(each.m), uint32_t(each.k), a, a > 4 ? 1 : 0);
            rig.plan.kernel = each.kernel();
            expect_operations(rig, a, Fill::random, 50 + a);
            expect_operations(rig, a, Fill::top, 60 + a);
            count = count == 9 ? 4 : count + 1;
        }
}

// All zeros stay zeros; p - 1 everywhere drives the radix-8 steps' lifts to
// their top; both through the split and the radix forms.
TEST(C17FusedEdges, ZeroAndTopBlocks) {
    for (const Fill fill : {Fill::zero, Fill::top})
        for (const uint32_t a : {2u, 3u, 4u, 8u}) {
            SCOPED_TRACE(std::string(fill == Fill::zero ? "zero" : "p - 1") + " a " + std::to_string(a));
            const C17FusedRig rig(5, 3, 4, a, a > 4 ? 1 : 0);
            expect_operations(rig, a, fill, 7);
        }
}

// Every prime of every set, the smallest and the largest among them.
TEST(C17FusedEdges, EveryPrimeOfEverySet) {
    for (uint32_t count = 4; count <= 9; ++count)
        for (const uint32_t odd : {1u, 3u, 5u, 7u})
            for (const uint32_t a : {3u, 4u}) {
                SCOPED_TRACE("set " + std::to_string(count) + "x" + std::to_string(odd) + " a " + std::to_string(a));
                const C17FusedRig rig(count, odd, odd == 1 ? 5 : 4, a);
                expect_operations(rig, a, Fill::top, count);
                expect_operations(rig, a, Fill::random, count * 10 + odd);
            }
}

// The square from a spectrum may overwrite the spectrum it reads.
TEST(C17FusedEdges, SquareInverseInPlace) {
    for (const uint32_t a : {2u, 3u, 5u}) {
        SCOPED_TRACE(a);
        const C17FusedRig rig(4, 1, 5, a);
        const Expected e = expected(rig, a, Fill::random, 3);
        C17Plan plan = rig.plan;
        plan.scratch_vecs = (uint64_t{1} << a) * rig.W();
        C17Area work(plan.scratch_vecs), block(e.X);
        C17Fused::square_inverse_block(&rig.tables, &plan, a, work.base(), block.base(), block.base());
        _mm_sfence();
        EXPECT_EQ(test::c17_first_difference(rig, block.words(), e.S), "");
        EXPECT_TRUE(block.margins_intact());
    }
}

// Whatever the work area and temp point held before, the same words.
TEST(C17FusedEdges, TheWorkAreasFormerContentsChangeNothing) {
    for (const uint32_t a : {2u, 3u, 4u, 6u, 8u}) {
        const C17FusedRig rig(6, 5, 4, a, a > 4 ? 1 : 0);
        const Expected e = expected(rig, a, Fill::random, 11);
        for (const OpCase& c : kOps) {
            SCOPED_TRACE(std::string(op_name(c.op)) + " a " + std::to_string(a));
            const Words* data = c.data_in ? &(e.*c.data_in) : nullptr;
            const Words* other = c.other_in ? &(e.*c.other_in) : nullptr;
            const Outcome clean = run(rig, c.op, a, data, other), junk = run(rig, c.op, a, data, other, true);
            EXPECT_EQ(junk.data, clean.data);
            EXPECT_EQ(junk.other, clean.other);
            EXPECT_EQ(junk.damage, "");
        }
    }
}

// The radix forms' slot calls: every point in order, prime after prime,
// with the rows, scratch points, packed points and hints laid down for them.
TEST(C17FusedRadixForms, SlotCallsAndHints) {
    for (const uint32_t n : {1u, 3u})
        for (const uint32_t a : {2u, 3u})
            for (const OpCase& c : kOps) {
                SCOPED_TRACE(std::string(op_name(c.op)) + " a " + std::to_string(a) + " n " + std::to_string(n));
                const C17FusedRig rig(4, 3, 4, a, n);
                C17SlotRecorder recorder(rig.plan.kernel, rig.L);
                C17Plan plan = rig.plan;
                plan.kernel = &recorder;
                plan.scratch_vecs = work_points(c.op, a) * rig.W();
                const Expected e = expected(rig, a, Fill::random, 5);
                C17Area work(plan.scratch_vecs), temp(rig.W()), d(rig.block_vecs(a)), o(rig.block_vecs(a));
                if (c.data_in) d.load(e.*c.data_in);
                if (c.other_in) o.load(e.*c.other_in);
                call_radix(c.op, &rig.tables, &plan, a, work.base(), temp.base(), d.base(), o.base());
                _mm_sfence();
                EXPECT_EQ(test::c17_first_difference(rig, d.words(), e.*c.data_out), "");

                const uint32_t R = 1u << a;
                auto wp = [&](uint32_t j) { return work.base() + 4 * j * rig.W(); };
                auto pp = [&](C17Area& area, uint32_t i, uint32_t j) -> const void* {
                    return area.base() + 4 * (j * rig.P() + i * rig.plan.packed_prime);
                };
                using Call = C17SlotRecorder::Call;
                std::vector<Call> want;
                auto add = [&](int slot, uint32_t i, const int64_t* row, const void* other, const void* packed,
                               const void* packed2, const void* hint, const void* hint2) {
                    want.push_back({slot, &rig.record(i), row, other, packed, packed2, hint, hint2, {}});
                };
                const bool keeps = c.op == Op::square_keep || c.op == Op::pair_keep;
                for (uint32_t i = 0; i < n; ++i) {
                    const bool last = i + 1 == n;
                    for (uint32_t j = 0; j < R; ++j) {
                        const bool end = j + 1 == R;
                        const void* next_d = end ? nullptr : pp(d, i, j + 1);
                        const void* next_o = end ? nullptr : pp(o, i, j + 1);
                        const void* next_prime = last ? nullptr : pp(d, i + 1, j);
                        switch (c.op) {
                            case Op::forward: add(1, i, wp(j), nullptr, pp(d, i, j), nullptr, nullptr, nullptr); break;
                            case Op::square_inverse:
                                add(2, i, wp(j), nullptr, pp(o, i, j), nullptr, next_o, nullptr);
                                break;
                            case Op::multiply_inverse:
                                add(3, i, wp(j), wp(j + 1), pp(d, i, j), pp(o, i, j), next_d, next_o);
                                break;
                            case Op::square:
                            case Op::square_keep:
                                add(4, i, wp(j), nullptr, keeps ? pp(o, i, j) : nullptr, nullptr, next_prime, nullptr);
                                break;
                            case Op::multiply_kept:
                                add(6, i, wp(j), temp.base(), pp(o, i, j), nullptr, next_prime, nullptr);
                                break;
                            case Op::pair:
                            case Op::pair_keep:
                                add(0, i, wp(R + j), nullptr, nullptr, nullptr, pp(d, i, j), nullptr);
                                break;
                        }
                    }
                    if (c.op == Op::pair || c.op == Op::pair_keep)
                        for (uint32_t j = 0; j < R; ++j)
                            add(5, i, wp(j), wp(R + j), keeps ? pp(o, i, j) : nullptr, nullptr,
                                last ? nullptr : pp(o, i + 1, j), nullptr);
                }
                ASSERT_EQ(recorder.calls.size(), want.size());
                for (size_t q = 0; q < want.size(); ++q) {
                    const Call& g = recorder.calls[q];
                    const Call& w = want[q];
                    EXPECT_EQ(g.prime, w.prime) << "call " << q;
                    EXPECT_EQ(test::c17_buffers(g), test::c17_buffers(w))
                        << "call " << q << ": " << test::describe(test::c17_buffers(g)) << ", want "
                        << test::describe(test::c17_buffers(w));
                }
            }
}

// A radix form on n primes gives the words of the same form run prime by
// prime on one-prime descriptors, where every next-prime hint is null.
TEST(C17FusedRadixForms, HintsChangeNoWord) {
    for (const uint32_t a : {2u, 3u})
        for (const OpCase& c : kOps) {
            SCOPED_TRACE(std::string(op_name(c.op)) + " a " + std::to_string(a));
            const C17FusedRig rig(7, 1, 5, a);
            const Expected e = expected(rig, a, Fill::random, 9);
            const Words* data = c.data_in ? &(e.*c.data_in) : nullptr;
            const Words* other = c.other_in ? &(e.*c.other_in) : nullptr;
            const Outcome whole = run(rig, c.op, a, data, other, false, call_radix);

            C17Plan plan = rig.plan;
            plan.scratch_vecs = work_points(c.op, a) * rig.W();
            C17Area work(plan.scratch_vecs), temp(rig.W()), d(rig.block_vecs(a)), o(rig.block_vecs(a));
            if (data) d.load(*data);
            if (other) o.load(*other);
            for (uint32_t i = 0; i < rig.n; ++i) {
                C17Tables one = rig.tables;
                one.prime_count = 1;
                one.records = rig.tables.records + i;
                const uint64_t off = 4 * i * rig.plan.packed_prime;
                call_radix(c.op, &one, &plan, a, work.base(), temp.base(), d.base() + off, o.base() + off);
            }
            _mm_sfence();
            EXPECT_EQ(d.words(), whole.data);
            EXPECT_EQ(o.words(), whole.other);
        }
}

// The second operand's kept spectrum, left by the keeping pair product,
// serves a later product with a kept spectrum: c times it is c * y, c
// another block than the pair's first operand.
TEST(C17FusedMends, KeptSecondOperandServesAProduct) {
    for (const uint32_t a : {2u, 3u, 5u}) {
        SCOPED_TRACE(a);
        const C17FusedRig rig(5, 7, 4, a);
        const Expected e = expected(rig, a, Fill::random, 21);  // x, y and N (x * y)
        const Outcome kept = run(rig, Op::pair_keep, a, &e.X, &e.y);
        const Outcome product = run(rig, Op::multiply_kept, a, &e.x, &kept.other);
        EXPECT_EQ(test::c17_first_difference(rig, product.data, e.M), "");
        EXPECT_EQ(product.other, kept.other);
    }
}

// What the keeping pair product leaves in the second operand is, point by
// point, the row slot 5 received as b, written into the keep point it was
// given; the keep points of one prime cover its block once.
TEST(C17FusedMends, TheKeptRowsAreTheRowsSlotFiveReceived) {
    for (const uint32_t a : {2u, 3u, 4u, 6u}) {
        SCOPED_TRACE(a);
        const C17FusedRig rig(4, 1, 5, a, a > 4 ? 1 : 0);
        C17SlotRecorder recorder(rig.plan.kernel, rig.L);
        C17Plan plan = rig.plan;
        plan.kernel = &recorder;
        const Expected e = expected(rig, a, Fill::random, 31);
        plan.scratch_vecs = work_points(Op::pair_keep, a) * rig.W();
        C17Area work(plan.scratch_vecs), d(e.x), second(e.y);
        C17Fused::multiply_pair_keep_block(&rig.tables, &plan, a, work.base(), d.base(), second.base());
        _mm_sfence();
        std::set<const void*> keeps;
        uint32_t fives = 0;
        for (const C17SlotRecorder::Call& c : recorder.calls) {
            if (c.slot != 5) continue;
            ++fives;
            keeps.insert(c.packed);
            std::vector<uint64_t> kept(rig.L);
            test::c17_unpack_values(c.packed, uint32_t(rig.L), kept.data());
            EXPECT_EQ(kept, c.row_b);
            const int64_t* at = static_cast<const int64_t*>(c.packed);
            const uint64_t vec = uint64_t(at - second.base()) / 4;
            EXPECT_EQ(c.prime, &rig.record(uint32_t(vec % rig.P() / rig.plan.packed_prime)));
        }
        EXPECT_EQ(fives, rig.n << a);
        EXPECT_EQ(keeps.size(), size_t{rig.n} << a);
        EXPECT_EQ(test::c17_first_difference(rig, second.words(), e.Y), "");
    }
}

// The product forms that write past their block's work points stop on a
// plan whose work area is one vector short, and run when it fits.
TEST(C17FusedMends, AShortWorkAreaStops) {
    const C17FusedRig rig(4, 3, 4, 4);
    for (const Op op : {Op::multiply_inverse, Op::pair, Op::pair_keep})
        for (const uint32_t a : {2u, 3u, 4u})
            for (const Entry entry : {call_block, call_radix}) {
                if (entry == call_radix && a == 4) continue;
                SCOPED_TRACE(std::string(op_name(op)) + " a " + std::to_string(a) +
                             (entry == call_radix ? " radix form" : ""));
                const Expected ea = expected(rig, a, Fill::random, 41);
                const Words& first = op == Op::multiply_inverse ? ea.X : ea.x;
                const Words& second = op == Op::multiply_inverse ? ea.Y : ea.y;
                for (const bool fits : {false, true}) {
                    const test::ChildResult r = test::run_in_child([&] {
                        C17Plan plan = rig.plan;
                        plan.scratch_vecs = work_points(op, a) * rig.W() - (fits ? 0 : 1);
                        C17Area work(work_points(op, a) * rig.W()), temp(rig.W()), d(first), o(second);
                        entry(op, &rig.tables, &plan, a, work.base(), temp.base(), d.base(), o.base());
                    });
                    EXPECT_EQ(test::c17_work_area_verdict(r, fits), "");
                }
            }
}

// Checks of the shared reference itself: its products by the transform
// against the cyclic product summed out directly.
TEST(C17FusedReference, FastProductsAreTheDirectCyclicProducts) {
    for (const auto& [odd, e] : {std::pair{1u, 7u}, std::pair{3u, 6u}, std::pair{7u, 5u}}) {
        SCOPED_TRACE(odd);
        const C17PrimeSet& set = *c17_prime_set(5, int32_t(odd));
        const uint64_t p = set.primes[2];
        const test::PrimeField f{p};
        const uint64_t N = uint64_t{odd} << e;
        const uint64_t w = f.pow(set.roots[2], (uint64_t{odd} << set.max_log) / N);
        std::mt19937_64 rng(odd);
        C17Values x(N), y(N);
        for (uint64_t n = 0; n < N; ++n) x[n] = rng() % p, y[n] = rng() % p;
        const C17Values got =
            test::c17_reference_product(f, w, test::prime_field_dft(f, x, w), test::prime_field_dft(f, y, w));
        for (uint64_t n = 0; n < N; ++n) {
            uint64_t s = 0;
            for (uint64_t m = 0; m < N; ++m) s = (s + f.mul(x[m], y[(n + N - m) % N])) % p;
            ASSERT_EQ(got[n], f.mul(s, N % p)) << n;
        }
    }
}

}  // namespace
}  // namespace kvp
