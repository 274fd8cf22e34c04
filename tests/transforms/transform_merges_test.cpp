#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "multiply/copy_multiplier.h"
#include "platform/parallel/parallel_framework.h"
#include "support/counting_parallelizer.h"
#include "support/word_types.h"
#include "transforms/transform_helper.h"
#include "transforms/transform_merges.h"
#include "numbers/compute_context.h"
#include "numbers/exact_fixture.h"
#include "numbers/residue.h"

namespace kvp {
namespace {

using test::CopyTable;
using test::copy_stats;
using test::FloatBox;
using test::GuardedScratch;
using test::MixedTable;
using test::Mpz;
using test::TableScope;
using test::under_both_tables;

template <typename W>
using Box = std::unique_ptr<FloatBox<W>>;

// A value of n words (zero for n = 0) with room for `capacity` words.
template <typename W>
Box<W> make(std::mt19937_64& rng, uint64_t n, int64_t exponent, uint8_t sign, uint64_t capacity) {
    return std::make_unique<FloatBox<W>>(capacity, 0, test::normalised_words<W>(rng, n, static_cast<int>(rng() % 4)),
                                         exponent, sign);
}
template <typename W>
Box<W> room(uint64_t capacity) {
    return std::make_unique<FloatBox<W>>(capacity, 0, std::vector<W>{}, 0, 1);
}

// Values relative to word position 0: every exponent in these tests is
// non-negative.
template <typename W>
void value(mpz_t out, const ExactFloat<W>& x) {
    test::mpz_of_float(out, x, 0);
}

// x equals the expected value, is normalised and carries its residue.
template <typename W>
void expect_value(const char* what, const ExactFloat<W>& x, mpz_srcptr expected) {
    SCOPED_TRACE(what);
    Mpz v;
    value(v, x);
    EXPECT_EQ(mpz_cmp(v, expected), 0);
    if (x.length > 0) {
        EXPECT_NE(x.words[x.length - 1], W(0));
    }
    EXPECT_EQ(residue_canonical(x.residue), test::gmp_float_residue(x));
}

// A scratch area large enough for every product of these tests.
struct Scratch {
    GuardedScratch area{1 << 20};
    ComputeContext ctx = area.context();
};

KVP_WORD_TYPED_SUITE(MulPairTest);

// A shares one forward transform when both products fit one multiplier;
// lengths that pick other parameters, or another table row, give two
// independent products with the same results.
TYPED_TEST(MulPairTest, SharedAndSeparateProductsAgree) {
    using W = TypeParam;
    struct Case {
        uint64_t la, lb, lc;
        bool mixed;
        int forwards;  // -1: not counted (basecase rows)
    };
    const uint64_t r = sizeof(W) / 4;  // copy multipliers count 32-bit words
    const std::vector<Case> cases = {
        {20 / r, 10 / r, 12 / r, false, 3},  // one bucket: A transformed once
        {20, 10, 60, false, 4},              // other parameters
        {20, 10, 60, true, -1},              // basecase row, then copy row
        {10, 0, 7, false, 2},                // zero B: A kept all the same, then C
        {25, 5, 3, true, -1},
    };
    std::mt19937_64 rng(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.la << " " << c.lb << " " << c.lc << (c.mixed ? " mixed" : ""));
        CopyTable<W> copy;
        MixedTable<W> mixed(40);
        TableScope<W> scope(c.mixed ? mixed.table : copy.table);
        Scratch s;
        auto A = make<W>(rng, c.la, 2, 0, c.la + c.lc + 4);
        auto B = make<W>(rng, c.lb, 1, 1, c.lb + 4);
        auto C = make<W>(rng, c.lc, 0, 0, c.lc + 4);
        auto X = room<W>(c.la + c.lb + 4);
        auto Y = room<W>(c.la + c.lc + 4);
        Mpz a, b, cc, x, y;
        value(a, A->f);
        value(b, B->f);
        value(cc, C->f);
        mpz_mul(x, b, a);
        mpz_mul(y, a, cc);
        copy_stats().reset();
        transform_mul_pair(s.ctx, X->f, Y->f, B->f, A->f, C->f);
        expect_value("X", X->f, x);
        expect_value("Y", Y->f, y);
        if (c.forwards >= 0) {
            EXPECT_EQ(copy_stats().forwards, static_cast<uint64_t>(c.forwards));
        }

        // In place: Y is A.
        transform_mul_pair(s.ctx, X->f, A->f, B->f, A->f, C->f);
        expect_value("X, Y = A", X->f, x);
        expect_value("Y = A", A->f, y);
        EXPECT_TRUE(A->guards_intact() && X->guards_intact() && Y->guards_intact());
    }
}

// The "(exp)" pair leaves room below each product down to the target
// exponent.
TYPED_TEST(MulPairTest, ExpFormPlacesProductsAboveTheTarget) {
    using W = TypeParam;
    under_both_tables<W>([] {
        std::mt19937_64 rng(22);
        Scratch s;
        auto P = make<W>(rng, 30, 5, 1, 30);
        auto S = make<W>(rng, 12, 2, 0, 12);
        auto Q = make<W>(rng, 50, 0, 1, 50);
        auto X = room<W>(30 + 12 + 8);
        auto Y = room<W>(12 + 50 + 8);
        Mpz p, sv, q, x, y;
        value(p, P->f);
        value(sv, S->f);
        value(q, Q->f);
        mpz_mul(x, p, sv);
        mpz_mul(y, sv, q);
        transform_mul_pair_exp(s.ctx, X->f, Y->f, P->f, S->f, Q->f, 3);
        expect_value("X", X->f, x);
        expect_value("Y", Y->f, y);
        EXPECT_EQ(X->f.words - X->f.buffer, 7 - 3);  // exponent 7, target 3
        EXPECT_EQ(Y->f.words - Y->f.buffer, 0);      // exponent 2 is below 3
        // Too little room for the offset: the front-end refuses before writing.
        auto small = room<W>(30 + 12 + 3);
        EXPECT_THROW(transform_mul_pair_exp(s.ctx, small->f, Y->f, P->f, S->f, Q->f, 3), BufferTooSmallException);
        EXPECT_EQ(small->f.length, 0u);
    });
}

using F = ExactFloat64;
using W64 = uint64_t;

uint8_t random_sign(std::mt19937_64& rng) {
    return static_cast<uint8_t>(rng() & 1);
}

// X = U b + a, Y = V b, also with X = U and Y = V and with zero operands.
TEST(TransformMergeTest, MulAdd) {
    under_both_tables<W64>([] {
        std::mt19937_64 rng(31);
        struct Case {
            uint64_t lu, lv, la, lb;
        };
        for (const Case& c : {Case{20, 15, 30, 10}, Case{35, 60, 5, 25}, Case{8, 8, 0, 8}, Case{10, 12, 9, 0},
                              Case{0, 12, 9, 7}}) {
            SCOPED_TRACE(testing::Message() << c.lu << " " << c.lv << " " << c.la << " " << c.lb);
            for (bool in_place : {false, true}) {
                Scratch s;
                const uint64_t cap = c.lu + c.lv + c.la + c.lb + 16;
                auto U = make<W64>(rng, c.lu, rng() % 4, random_sign(rng), cap);
                auto V = make<W64>(rng, c.lv, rng() % 4, random_sign(rng), cap);
                auto a = make<W64>(rng, c.la, rng() % 4, random_sign(rng), c.la + 1);
                auto b = make<W64>(rng, c.lb, rng() % 4, random_sign(rng), c.lb + 1);
                Mpz u, v, av, bv, x, y;
                value(u, U->f);
                value(v, V->f);
                value(av, a->f);
                value(bv, b->f);
                mpz_mul(x, u, bv);
                mpz_add(x, x, av);
                mpz_mul(y, v, bv);
                auto X = room<W64>(cap);
                auto Y = room<W64>(cap);
                F& xo = in_place ? U->f : X->f;
                F& yo = in_place ? V->f : Y->f;
                transform_mul_add(s.ctx, xo, yo, U->f, V->f, a->f, b->f);
                expect_value("X", xo, x);
                expect_value("Y", yo, y);
                EXPECT_TRUE(U->guards_intact() && V->guards_intact() && X->guards_intact() && Y->guards_intact());
            }
        }
    });
}

// The three-accumulator merge with separate outputs and with the left half
// as outputs, and its in-place form.
TEST(TransformMergeTest, MergeTriple) {
    under_both_tables<W64>([] {
        std::mt19937_64 rng(32);
        struct Case {
            uint64_t l[6];  // a, s1, s2, s3, s4, s5
        };
        for (const Case& c : {Case{{20, 15, 18, 30, 10, 12}}, Case{{50, 45, 40, 60, 35, 30}}, Case{{5, 3, 0, 7, 4, 6}},
                              Case{{9, 10, 11, 0, 12, 13}}}) {
            for (int form = 0; form < 3; form++) {
                SCOPED_TRACE(testing::Message() << "form " << form << " lengths " << c.l[0] << " " << c.l[3]);
                Scratch s;
                uint64_t cap = 16;
                for (uint64_t n : c.l) cap += n;
                std::vector<Box<W64>> in;
                for (uint64_t n : c.l) in.push_back(make<W64>(rng, n, rng() % 4, random_sign(rng), cap));
                Mpz a, s1, s2, s3, s4, s5, x, y, z, t;
                value(a, in[0]->f);
                value(s1, in[1]->f);
                value(s2, in[2]->f);
                value(s3, in[3]->f);
                value(s4, in[4]->f);
                value(s5, in[5]->f);
                mpz_mul(x, a, s4);
                mpz_mul(t, s3, s2);
                mpz_add(x, x, t);
                mpz_mul(y, s4, s1);
                mpz_mul(z, s2, s5);
                auto X = room<W64>(cap), Y = room<W64>(cap), Z = room<W64>(cap), T = room<W64>(cap);
                if (form == 0) {
                    transform_merge_triple(s.ctx, X->f, Y->f, Z->f, T->f, in[0]->f, in[1]->f, in[2]->f, in[3]->f,
                                           in[4]->f, in[5]->f);
                    expect_value("X", X->f, x);
                    expect_value("Y", Y->f, y);
                    expect_value("Z", Z->f, z);
                } else if (form == 1) {
                    transform_merge_triple(s.ctx, in[0]->f, in[1]->f, in[2]->f, T->f, in[0]->f, in[1]->f, in[2]->f,
                                           in[3]->f, in[4]->f, in[5]->f);
                    expect_value("X = a", in[0]->f, x);
                    expect_value("Y = s1", in[1]->f, y);
                    expect_value("Z = s2", in[2]->f, z);
                } else {
                    // X = X b + a Z, Y = b Y, Z = Z c with X = s3, Y = s1,
                    // Z = s2, a = s4... mapped onto the same values.
                    Mpz xi, yi, zi;
                    mpz_mul(xi, s3, s4);
                    mpz_mul(t, a, s2);
                    mpz_add(xi, xi, t);
                    mpz_mul(yi, s4, s1);
                    mpz_mul(zi, s2, s5);
                    transform_merge_triple_ip(s.ctx, in[3]->f, in[1]->f, in[2]->f, in[0]->f, in[4]->f, in[5]->f,
                                              T->f);
                    expect_value("X", in[3]->f, xi);
                    expect_value("Y", in[1]->f, yi);
                    expect_value("Z", in[2]->f, zi);
                }
                for (const auto& b : in) EXPECT_TRUE(b->guards_intact());
            }
        }
    });
}

// The triple merge as the parallel recursion calls it: left results in the
// first half of each buffer, right results in the second, outputs over the
// whole buffers: X runs over s3, which the pair beside it still reads (from
// its copy in the scratch). With two tasks or more
// the two pairs of products run side by side (one pair of tasks); every
// framework and task count gives GMP's values and the words of one task.
TEST(TransformMergeTest, MergeTripleSideBySide) {
    under_both_tables<W64>([] {
        std::mt19937_64 rng(33);
        const uint64_t lengths[6] = {300, 280, 200, 310, 290, 190};  // a, s1, s2, s3, s4, s5
        const uint64_t h = 320;
        std::vector<Box<W64>> in;
        for (uint64_t n : lengths) in.push_back(make<W64>(rng, n, rng() % 4, random_sign(rng), n));
        Mpz v[6], x, y, z, t;
        for (int i = 0; i < 6; i++) value(v[i], in[i]->f);
        mpz_mul(x, v[0], v[4]);
        mpz_mul(t, v[3], v[2]);
        mpz_add(x, x, t);
        mpz_mul(y, v[4], v[1]);
        mpz_mul(z, v[2], v[5]);
        std::vector<std::vector<uint64_t>> one_task;
        SequentialParallelizer sequential;
        std::vector<std::pair<const char*, Parallelizer*>> runs{{"sequential", &sequential}};
        std::vector<std::unique_ptr<Parallelizer>> owned;
        for (const char* name : framework_names()) {
            owned.push_back(create_framework(name)->make_parallelizer());
            runs.push_back({name, owned.back().get()});
        }
        for (const auto& [name, parallelizer] : runs) {
            for (uint64_t tasks : {uint64_t(1), uint64_t(3), uint64_t(8)}) {
                SCOPED_TRACE(testing::Message() << name << ", tasks " << tasks);
                // P, Q, R and T, each two halves of h words.
                std::vector<Box<W64>> buffers;
                for (int i = 0; i < 4; i++) buffers.push_back(room<W64>(2 * h));
                ExactFloat64 left[3], right[3];
                for (int i = 0; i < 3; i++) {
                    left[i] = ExactFloat64::buffer_view(buffers[i]->f, 0, h);
                    left[i].set_ExactFloat(in[i]->f);
                    right[i] = ExactFloat64::buffer_view(buffers[i]->f, h, h);
                    right[i].set_ExactFloat(in[3 + i]->f);
                }
                // The outputs: the left results widened to their whole buffers.
                ExactFloat64 out[4] = {left[0], left[1], left[2], ExactFloat64::buffer_view(buffers[3]->f, 0, 2 * h)};
                for (int i = 0; i < 3; i++) out[i].capacity = 2 * h;
                GuardedScratch area(8 << 20);
                ComputeContext ctx = area.context();
                test::CountingParallelizer counting(*parallelizer);
                ctx.tasks = tasks;
                ctx.parallelizer = &counting;
                transform_merge_triple(ctx, out[0], out[1], out[2], out[3], left[0], left[1], left[2], right[0],
                                       right[1], right[2]);
                expect_value("X", out[0], x);
                expect_value("Y", out[1], y);
                expect_value("Z", out[2], z);
                EXPECT_EQ(counting.pairs, tasks >= 2 ? 1u : 0u);
                std::vector<std::vector<uint64_t>> words;
                for (int i = 0; i < 3; i++) {
                    words.emplace_back(out[i].words, out[i].words + out[i].length);
                    words.back().push_back(static_cast<uint64_t>(out[i].exponent));
                }
                if (one_task.empty()) one_task = words;
                EXPECT_EQ(words, one_task);
                for (const auto& b : buffers) EXPECT_TRUE(b->guards_intact());
                EXPECT_TRUE(area.guards_intact());
            }
        }
    });
}

// Z = B A, Y = A C, X = D C + Z; C = 0 gives Y = 0 and X = B A.
TEST(TransformMergeTest, MulAddCross) {
    under_both_tables<W64>([] {
        std::mt19937_64 rng(33);
        struct Case {
            uint64_t ld, la, lb, lc;
        };
        for (const Case& c : {Case{20, 15, 18, 30}, Case{60, 40, 10, 45}, Case{12, 9, 14, 0}, Case{0, 9, 14, 6},
                              Case{10, 0, 5, 6}}) {
            SCOPED_TRACE(testing::Message() << c.ld << " " << c.la << " " << c.lb << " " << c.lc);
            for (bool in_place : {false, true}) {
                Scratch s;
                const uint64_t cap = c.ld + c.la + c.lb + c.lc + 16;
                auto D = make<W64>(rng, c.ld, rng() % 4, random_sign(rng), cap);
                auto A = make<W64>(rng, c.la, rng() % 4, random_sign(rng), cap);
                auto B = make<W64>(rng, c.lb, rng() % 4, random_sign(rng), cap);
                auto C = make<W64>(rng, c.lc, rng() % 4, random_sign(rng), cap);
                Mpz d, a, b, cv, x, y, z;
                value(d, D->f);
                value(a, A->f);
                value(b, B->f);
                value(cv, C->f);
                mpz_mul(z, b, a);
                mpz_mul(y, a, cv);
                mpz_mul(x, d, cv);
                mpz_add(x, x, z);
                auto X = room<W64>(cap), Y = room<W64>(cap), Z = room<W64>(cap);
                F& xo = in_place ? D->f : X->f;
                F& yo = in_place ? A->f : Y->f;
                transform_mul_add_cross(s.ctx, xo, yo, Z->f, D->f, A->f, B->f, C->f);
                expect_value("X", xo, x);
                expect_value("Y", yo, y);
                expect_value("Z", Z->f, z);
                if (c.lc == 0) {
                    EXPECT_EQ(yo.length, 0u);
                }
            }
        }
    });
}

// The four-accumulator merge against its formulas, with separate outputs and
// with the left operands as outputs (the recursion's form).
TEST(TransformMergeTest, MergeQuad) {
    under_both_tables<W64>([] {
        std::mt19937_64 rng(34);
        struct Case {
            uint64_t l[4], r[4];
        };
        for (const Case& c : {Case{{10, 12, 8, 15}, {9, 11, 7, 13}}, Case{{40, 35, 30, 45}, {20, 25, 18, 22}},
                              Case{{6, 5, 4, 7}, {3, 0, 2, 4}}, Case{{6, 5, 4, 7}, {3, 4, 0, 4}}}) {
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(testing::Message() << "left " << c.l[0] << " right " << c.r[0]
                                                << (in_place ? " in place" : ""));
                Scratch s;
                uint64_t cap = 64;
                for (int i = 0; i < 4; i++) cap += 3 * (c.l[i] + c.r[i]);
                std::vector<Box<W64>> L, R, O, T;
                for (int i = 0; i < 4; i++) L.push_back(make<W64>(rng, c.l[i], rng() % 3, 1, cap));
                for (int i = 0; i < 4; i++) R.push_back(make<W64>(rng, c.r[i], rng() % 3, 1, cap));
                for (int i = 0; i < 4; i++) O.push_back(room<W64>(cap));
                for (int i = 0; i < 3; i++) T.push_back(room<W64>(cap));
                Mpz l[4], r[4], o[4], t;
                for (int i = 0; i < 4; i++) {
                    value(l[i], L[i]->f);
                    value(r[i], R[i]->f);
                }
                mpz_mul(o[0], l[0], r[1]);
                mpz_mul(t, r[0], l[1]);
                mpz_add(o[0], o[0], t);
                mpz_mul(o[1], l[1], r[1]);
                mpz_mul(o[2], l[2], r[1]);
                mpz_mul(o[2], o[2], r[1]);
                mpz_add(o[2], o[2], r[2]);
                mpz_mul(o[3], l[3], r[1]);
                mpz_mul(o[3], o[3], r[1]);
                mpz_mul(o[3], o[3], r[1]);
                mpz_mul(t, l[0], r[1]);
                mpz_mul(t, t, r[2]);
                mpz_add(o[3], o[3], t);
                mpz_mul(t, l[1], r[3]);
                mpz_add(o[3], o[3], t);

                QuadMergeOperands ops{};
                for (int i = 0; i < 4; i++) {
                    ops.out[i] = in_place ? &L[i]->f : &O[i]->f;
                    ops.left[i] = &L[i]->f;
                }
                for (int i = 0; i < 3; i++) {
                    ops.right[i] = &R[i]->f;
                    ops.temp[i] = &T[i]->f;
                }
                ops.right4 = &R[3]->f;
                transform_merge_quad(s.ctx, ops);
                const char* names[4] = {"O1", "O2", "O3", "O4"};
                for (int i = 0; i < 4; i++) expect_value(names[i], *ops.out[i], o[i]);
                for (const auto* group : {&L, &R, &O, &T})
                    for (const auto& b : *group) EXPECT_TRUE(b->guards_intact());
            }
        }
    });
}

// Every merge checks the scratch for its multiplier before the front-end
// runs.
TEST(TransformMergeTest, MergesRefuseShortScratch) {
    CopyTable<W64> table;
    TableScope<W64> scope(table.table);
    std::mt19937_64 rng(35);
    auto U = make<W64>(rng, 20, 0, 1, 64), V = make<W64>(rng, 25, 0, 1, 64);
    auto a = make<W64>(rng, 10, 0, 1, 16), b = make<W64>(rng, 30, 0, 1, 32);
    auto X = room<W64>(128), Y = room<W64>(128), Z = room<W64>(128);
    GuardedScratch probe(64);
    const uint64_t need = TransformHelper<W64>(probe.context(), 30 + 25).scratch_bytes();
    GuardedScratch scratch(need - 1);
    try {
        transform_mul_add(scratch.context(), X->f, Y->f, U->f, V->f, a->f, b->f);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "TransformHelper::TransformHelper()");
        EXPECT_EQ(e.buffer_size, need - 1);
        EXPECT_EQ(e.required_size, need);
    }
    EXPECT_EQ(X->f.length, 0u);
    EXPECT_EQ(Y->f.length, 0u);
    const uint64_t need_cross = TransformHelper<W64>(probe.context(), 30 + 25).scratch_bytes();
    GuardedScratch scratch2(need_cross - 1);
    EXPECT_THROW(transform_mul_add_cross(scratch2.context(), X->f, Y->f, Z->f, U->f, V->f, b->f, a->f),
                 BufferTooSmallException);
    EXPECT_EQ(Z->f.length, 0u);
}

}  // namespace
}  // namespace kvp
