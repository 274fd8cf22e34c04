// The truncated merges of the binary-splitting recursion and the part
// merges, against their formulas evaluated by GMP and against the exact
// merges of the transforms on the same values.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "multiply/copy_multiplier.h"
#include "numbers/compute_context.h"
#include "numbers/exact_fixture.h"
#include "numbers/word_digits.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr_context.h"
#include "support/console_capture.h"
#include "support/counting_parallelizer.h"
#include "support/guarded_block.h"
#include "transforms/transform_helper.h"
#include "transforms/transform_merges.h"

namespace kvp {
namespace {

using BinarySplitting::BinaryBBP;
using BinarySplitting::BrentMcMillanAB;
using BinarySplitting::CommonP2B3;
using test::copy_stats;
using test::CopyTable;
using test::GuardedScratch;
using test::MixedTable;
using test::Mpz;
using test::TableScope;
using test::under_both_tables;

using Words = std::vector<uint64_t>;

// A number of the tests: sign · words · 2^(64 exponent), exponent >= 0.
struct Value {
    Words words;
    int64_t exponent = 0;
    uint8_t sign = 1;
};

Value random_value(std::mt19937_64& rng, uint64_t n, bool any_sign) {
    Value v;
    v.words = test::normalised_words<uint64_t>(rng, n, static_cast<int>(rng() % 4));
    v.exponent = n == 0 ? 0 : static_cast<int64_t>(rng() % 4);
    v.sign = any_sign ? static_cast<uint8_t>(rng() & 1) : 1;
    return v;
}

template <class View>
Value value_of(const View& x) {
    return Value{Words(x.words, x.words + x.length), x.length == 0 ? 0 : x.exponent, x.sign};
}

void to_mpz(mpz_t out, const Value& v) {
    test::mpz_of_float<uint64_t>(out, v.words.data(), v.words.size(), v.exponent, v.sign, 0);
}

// Word storage with guard words behind it; the views of a test are cut
// from blocks.
constexpr uint64_t kGuard = 0x5a5a5a5a5a5a5a5aull;
struct Block {
    test::GuardedArray<uint64_t> words;
    uint64_t capacity;
    explicit Block(uint64_t c) : words(c, kGuard, 0, 4), capacity(c) {}
    // A view from word `at` to the block's end, holding v.
    BigFloat64 place(uint64_t at, const Value& v) {
        BigFloat64 x = BigFloat64::buffer_view(BigFloat64{words.data(), 0, 0, 1, words.data(), capacity}, at,
                                               capacity - at);
        std::copy(v.words.begin(), v.words.end(), x.words);
        x.length = v.words.size();
        x.exponent = v.words.empty() ? 0 : v.exponent;
        x.sign = v.sign;
        return x;
    }
    bool guards_intact() const { return words.guards_intact(); }
};

// The series forms: P, Q; P, Q, R; P, Q, R, S.
enum class Form { BinaryBBP, CommonP2B3, BrentMcMillanAB };
int results(Form f) {
    return f == Form::BinaryBBP ? 2 : f == Form::CommonP2B3 ? 3 : 4;
}
int temps(Form f) {
    return f == Form::BrentMcMillanAB ? 3 : 2;
}

// The merged values of a left half l and a right half r. A part merge is
// the same with the new part on the left and the accumulated result on the
// right.
void formulas(Form f, const std::vector<Value>& l, const std::vector<Value>& r, Mpz (&out)[4]) {
    Mpz L[4], R[4], t;
    for (int i = 0; i < results(f); i++) {
        to_mpz(L[i], l[i]);
        to_mpz(R[i], r[i]);
    }
    // P = P1 Q2 + P2 (Q1 or R1), Q = Q1 Q2.
    mpz_mul(out[0], L[0], R[1]);
    mpz_mul(t, R[0], f == Form::CommonP2B3 ? L[2] : L[1]);
    mpz_add(out[0], out[0], t);
    mpz_mul(out[1], L[1], R[1]);
    if (f == Form::CommonP2B3) mpz_mul(out[2], L[2], R[2]);
    if (f != Form::BrentMcMillanAB) return;
    // R = R1 Q2² + R2, S = S1 Q2³ + Q1 S2 + P1 Q2 R2.
    mpz_mul(out[2], L[2], R[1]);
    mpz_mul(out[2], out[2], R[1]);
    mpz_add(out[2], out[2], R[2]);
    mpz_mul(out[3], L[3], R[1]);
    mpz_mul(out[3], out[3], R[1]);
    mpz_mul(out[3], out[3], R[1]);
    mpz_mul(t, L[1], R[3]);
    mpz_add(out[3], out[3], t);
    mpz_mul(t, L[0], R[1]);
    mpz_mul(t, t, R[2]);
    mpz_add(out[3], out[3], t);
}

// One merge of the tests.
struct Merge {
    const char* name;
    Form form;
    bool part;       // a part merge: new part left, accumulated right
    bool own_views;  // CommonP2B3's form with the left results as their own views
};
const std::vector<Merge> kTruncatedMerges = {
    {"BinaryBBP::merge_truncated", Form::BinaryBBP, false, false},
    {"CommonP2B3::merge_truncated", Form::CommonP2B3, false, false},
    {"CommonP2B3::merge_truncated (own views)", Form::CommonP2B3, false, true},
    {"BrentMcMillanAB::merge_truncated", Form::BrentMcMillanAB, false, false},
};
const std::vector<Merge> kPartMerges = {
    {"BinaryBBP::merge_part", Form::BinaryBBP, true, false},
    {"CommonP2B3::merge_part", Form::CommonP2B3, true, false},
    {"BrentMcMillanAB::merge_part", Form::BrentMcMillanAB, true, false},
};

// The results a merge forms: a part merge of BrentMcMillanAB leaves P, one
// of CommonP2B3 R.
std::vector<int> formed(const Merge& m) {
    if (!m.part) return m.form == Form::BinaryBBP ? std::vector<int>{0, 1}
                        : m.form == Form::CommonP2B3 ? std::vector<int>{0, 1, 2}
                                                     : std::vector<int>{0, 1, 2, 3};
    return m.form == Form::BrentMcMillanAB ? std::vector<int>{1, 2, 3} : std::vector<int>{0, 1};
}

// The views of one merge. A merge of the recursion finds result i of the
// left half at the start of buffer i and the right one behind it (rounded up
// to 8 words), and writes its results over the left ones (CommonP2B3's
// second form: into empty buffers, the halves in their own). A part merge
// finds the accumulated results in their buffers and the new part in its
// own. Every buffer and scratch view has `capacity` words.
struct Layout {
    std::vector<std::unique_ptr<Block>> blocks;
    BigFloat64 out[4]{}, left[4]{}, right[4]{}, temp[3]{};

    Layout(const Merge& m, const std::vector<Value>& l, const std::vector<Value>& r, uint64_t capacity) {
        for (int i = 0; i < results(m.form); i++) {
            if (m.part) {
                right[i] = out[i] = add(capacity).place(0, r[i]);
                left[i] = add(capacity).place(0, l[i]);
            } else if (m.own_views) {
                left[i] = add(capacity).place(0, l[i]);
                right[i] = add(capacity).place(0, r[i]);
                out[i] = add(capacity).place(0, Value{});
            } else {
                Block& b = add(capacity);
                left[i] = out[i] = b.place(0, l[i]);
                right[i] = b.place((l[i].words.size() + 7) / 8 * 8, r[i]);
            }
        }
        for (int i = 0; i < temps(m.form); i++) temp[i] = add(capacity).place(0, Value{});
    }
    Block& add(uint64_t capacity) {
        blocks.push_back(std::make_unique<Block>(capacity));
        return *blocks.back();
    }
    bool guards_intact() const {
        return std::all_of(blocks.begin(), blocks.end(), [](const auto& b) { return b->guards_intact(); });
    }
};

// Runs the merge on the layout's views at precision p (p2: the right half's
// precision of CommonP2B3, or the part's end precision of its part merge).
void run(const Merge& m, const BSR_Context& ctx, Layout& v, uint64_t p, uint64_t p2, StatusNode* progress = nullptr) {
    BigFloat64* o = v.out;
    BigFloat64* t = v.temp;
    const BigFloat64* l = v.left;
    BigFloat64* r = v.right;
    switch (m.form) {
        case Form::BinaryBBP:
            if (m.part) {
                BinaryBBP::merge_part(ctx, progress, o[0], o[1], t[0], t[1], l[0], l[1], p);
            } else {
                BinaryBBP::merge_truncated(ctx, o[0], o[1], t[0], o[0], o[1], r[0], r[1], p, p2);
            }
            break;
        case Form::CommonP2B3:
            if (m.part) {
                CommonP2B3::merge_part(ctx, progress, o[0], o[1], l[0], l[1], l[2], t[0], t[1], p, p2);
            } else if (m.own_views) {
                CommonP2B3::merge_truncated(ctx, o[0], o[1], o[2], l[0], l[1], l[2], r[0], r[1], r[2], t[0], p,
                                            p2);
            } else {
                CommonP2B3::merge_truncated(ctx, o[0], o[1], o[2], r[0], r[1], r[2], t[0], p, p2);
            }
            break;
        case Form::BrentMcMillanAB:
            if (m.part) {
                BigFloat64 sn = l[3];
                BrentMcMillanAB::merge_part(ctx, progress, o[1], o[2], o[3], l[0], l[1], l[2], sn, t[0], t[1], t[2],
                                            p);
            } else {
                BrentMcMillanAB::merge_truncated(ctx, o[0], o[1], o[2], o[3], o[0], o[1], o[2], o[3], r[0], r[1],
                                                 r[2], r[3], t[0], t[1], t[2], p);
            }
            break;
    }
}

// The exact merge of the transforms on the same values.
std::vector<Value> run_exact(Form f, const ComputeContext& ctx, const std::vector<Value>& l,
                             const std::vector<Value>& r, uint64_t capacity) {
    using Box = std::unique_ptr<test::FloatBox<uint64_t>>;
    auto box = [&](const Value& v) { return std::make_unique<test::FloatBox<uint64_t>>(capacity, 0, v.words, v.exponent, v.sign); };
    std::vector<Box> L, R, O, T;
    for (int i = 0; i < results(f); i++) {
        L.push_back(box(l[i]));
        R.push_back(box(r[i]));
        O.push_back(box(Value{}));
    }
    for (int i = 0; i < 3; i++) T.push_back(box(Value{}));
    switch (f) {
        case Form::BinaryBBP:
            transform_mul_add_cross(ctx, O[0]->f, O[1]->f, T[0]->f, L[0]->f, L[1]->f, R[0]->f, R[1]->f);
            break;
        case Form::CommonP2B3:
            transform_merge_triple(ctx, O[0]->f, O[1]->f, O[2]->f, T[0]->f, L[0]->f, L[1]->f, L[2]->f, R[0]->f,
                                   R[1]->f, R[2]->f);
            break;
        case Form::BrentMcMillanAB: {
            QuadMergeOperands ops{};
            for (int i = 0; i < 4; i++) {
                ops.out[i] = &O[i]->f;
                ops.left[i] = &L[i]->f;
            }
            for (int i = 0; i < 3; i++) {
                ops.right[i] = &R[i]->f;
                ops.temp[i] = &T[i]->f;
            }
            ops.right4 = &R[3]->f;
            transform_merge_quad(ctx, ops);
            break;
        }
    }
    std::vector<Value> out;
    for (const Box& b : O) out.push_back(value_of(b->f));
    return out;
}

// A scratch area for every product of these tests.
struct Scratch {
    GuardedScratch area{1 << 21};
    BSR_Context ctx = context();
    BSR_Context context() {
        BSR_Context c;
        static_cast<ComputeContext&>(c) = area.context();
        return c;
    }
};

// Lengths of the left (or new part) and right (or accumulated) results.
struct Lengths {
    uint64_t l[4], r[4];
};
const std::vector<Lengths> kMergeLengths = {
    {{20, 15, 18, 30}, {9, 11, 7, 13}},
    {{50, 45, 60, 70}, {35, 30, 40, 45}},  // across the table's switch
    {{6, 5, 4, 7}, {3, 0, 2, 4}},          // a zero right Q
    {{12, 9, 0, 10}, {0, 6, 5, 9}},        // a zero left R and right P
};

struct Halves {
    std::vector<Value> l, r;
    uint64_t total = 0;
};
Halves make_halves(std::mt19937_64& rng, Form f, const Lengths& n, bool any_sign) {
    Halves h;
    for (int i = 0; i < results(f); i++) {
        h.l.push_back(random_value(rng, n.l[i], any_sign));
        h.r.push_back(random_value(rng, n.r[i], any_sign));
        h.total += n.l[i] + n.r[i];
    }
    return h;
}

void expect_same(const char* what, const Value& got, const Value& want) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.words, want.words);
    if (want.words.empty()) return;
    EXPECT_EQ(got.exponent, want.exponent);
    EXPECT_EQ(got.sign, want.sign);
}

const char* kNames[4] = {"P", "Q", "R", "S"};

// With p beyond every length nothing is cut: each merge gives the words of
// its formula, and the truncated merges the words of the exact merges.
TEST(BsrMergesTest, FullPrecisionGivesTheExactWords) {
    under_both_tables<uint64_t>([] {
        std::mt19937_64 rng(51);
        std::vector<Merge> all = kTruncatedMerges;
        all.insert(all.end(), kPartMerges.begin(), kPartMerges.end());
        for (const Merge& m : all) {
            for (const Lengths& n : kMergeLengths) {
                SCOPED_TRACE(testing::Message() << m.name << ", left " << n.l[0] << " right " << n.r[0]);
                // The exact four-result merge adds values of one sign only.
                const Halves h = make_halves(rng, m.form, n, m.form != Form::BrentMcMillanAB);
                const uint64_t p = 4 * h.total + 16, capacity = 2 * h.total + 64;
                Scratch s;
                Layout v(m, h.l, h.r, capacity);
                run(m, s.ctx, v, p, p);
                Mpz want[4];
                formulas(m.form, h.l, h.r, want);
                std::vector<Value> exact;
                if (!m.part) exact = run_exact(m.form, s.ctx, h.l, h.r, capacity);
                for (int i : formed(m)) {
                    SCOPED_TRACE(kNames[i]);
                    Mpz got;
                    to_mpz(got, value_of(v.out[i]));
                    EXPECT_EQ(mpz_cmp(got, want[i]), 0);
                    if (v.out[i].length > 0) {
                        EXPECT_NE(v.out[i].words[v.out[i].length - 1], 0u);
                    }
                    if (!m.part) expect_same("exact merge", value_of(v.out[i]), exact[i]);
                }
                // A part merge of BrentMcMillanAB never touches the
                // accumulated P, one of CommonP2B3 the accumulated R.
                const std::vector<int> f = formed(m);
                for (int i = 0; i < results(m.form); i++)
                    if (std::find(f.begin(), f.end(), i) == f.end())
                        expect_same("not formed", value_of(v.out[i]), h.r[i]);
                EXPECT_TRUE(v.guards_intact());
            }
        }
    });
}

// |got - want| < 2^(8 - 64 q) |want|.
void expect_close(const char* what, mpz_srcptr got, mpz_srcptr want, uint64_t q) {
    SCOPED_TRACE(what);
    Mpz err, bound;
    mpz_sub(err, got, want);
    mpz_abs(err, err);
    mpz_mul_2exp(err, err, 64 * q - 8);
    mpz_abs(bound, want);
    EXPECT_LT(mpz_cmp(err, bound), 0);
}

// With a smaller p every result agrees with its formula to about p words,
// and so does the ratio P / Q.
TEST(BsrMergesTest, TruncatedResultsKeepTheirPrecision) {
    under_both_tables<uint64_t>([] {
        std::mt19937_64 rng(52);
        struct Case {
            uint64_t p, p2;
        };
        const Lengths n{{40, 35, 50, 60}, {30, 25, 45, 55}};
        std::vector<Merge> all = kTruncatedMerges;
        all.insert(all.end(), kPartMerges.begin(), kPartMerges.end());
        for (const Merge& m : all) {
            for (const Case& c : {Case{3, 3}, Case{12, 12}, Case{30, 30}, Case{20, 15}}) {
                SCOPED_TRACE(testing::Message() << m.name << ", p " << c.p << " p2 " << c.p2);
                const Halves h = make_halves(rng, m.form, n, false);
                Scratch s;
                Layout v(m, h.l, h.r, 2 * h.total + 64);
                run(m, s.ctx, v, c.p, c.p2);
                Mpz want[4], got[4];
                formulas(m.form, h.l, h.r, want);
                const uint64_t q = std::min(c.p, c.p2);
                for (int i : formed(m)) {
                    to_mpz(got[i], value_of(v.out[i]));
                    expect_close(kNames[i], got[i], want[i], q);
                    EXPECT_LE(v.out[i].length, c.p + 2);
                }
                if (formed(m)[0] == 0) {
                    // P'/Q' against P/Q: P' Q against P Q'.
                    Mpz a, b;
                    mpz_mul(a, got[0], want[1]);
                    mpz_mul(b, want[0], got[1]);
                    expect_close("P / Q", a, b, q);
                }
                EXPECT_TRUE(v.guards_intact());
            }
        }
    });
}

// The words of the exact product of x cut to px + 2 words and y cut to
// py + 2 words, kept to p words (two guard words below).
Value cut_product(const Value& x, uint64_t px, const Value& y, uint64_t py, uint64_t p) {
    if (x.words.empty() || y.words.empty()) return Value{};
    const uint64_t nx = std::min<uint64_t>(x.words.size(), px + 2), ny = std::min<uint64_t>(y.words.size(), py + 2);
    const Words wx(x.words.end() - static_cast<int64_t>(nx), x.words.end());
    const Words wy(y.words.end() - static_cast<int64_t>(ny), y.words.end());
    const uint64_t L = nx + ny, s = L > p + 2 ? L - p - 2 : 0;
    Value z;
    z.words = test::gmp_product_window(wx.data(), nx, wy.data(), ny, s, L);
    while (!z.words.empty() && z.words.back() == 0) z.words.pop_back();
    z.exponent = x.exponent + static_cast<int64_t>(x.words.size() - nx) + y.exponent +
                 static_cast<int64_t>(y.words.size() - ny) + static_cast<int64_t>(s);
    z.sign = x.sign == y.sign ? 1 : 0;
    return z;
}

// out1 = X·Y to p1 words and out2 = Y·Z to p2 words, Y cut once to
// max(p1, p2) + 2 words: the same words through one shared transform as
// through two multipliers of different classes, also with out2 = Y.
TEST(BsrMergesTest, PairOfProductsSharedOrNot) {
    struct Case {
        uint64_t lx, ly, lz, p1, p2;
    };
    const std::vector<Case> cases = {
        {10, 12, 14, 100, 100},  // whole products
        {20, 30, 25, 8, 9},      // every operand cut
        {20, 30, 25, 4, 12},     // Y cut for the second product's precision
        {40, 15, 3, 10, 2},
        {0, 12, 10, 12, 12},  // a zero X: Y still kept for the second product
    };
    std::mt19937_64 rng(53);
    for (const Case& c : cases) {
        for (bool y_out : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.lx << " " << c.ly << " " << c.lz << " p " << c.p1 << " " << c.p2
                                            << (y_out ? " out2 = Y" : ""));
            const Value x = random_value(rng, c.lx, true), y = random_value(rng, c.ly, true),
                        z = random_value(rng, c.lz, true);
            const uint64_t py = std::max(c.p1, c.p2);
            const Value want1 = cut_product(x, c.p1, y, py, c.p1), want2 = cut_product(y, py, z, c.p2, c.p2);
            Value got[2][2];
            for (int shared = 1; shared >= 0; shared--) {
                // The copy multiplier for both lengths (one bucket), or
                // basecase/Karatsuba for the shorter product and the copy
                // multiplier for the longer one.
                const uint64_t n = std::min(py, c.ly);
                MixedTable<uint64_t> mixed(std::min(n + std::min(c.p1, c.lx), n + std::min(c.p2, c.lz)) + 6);
                CopyTable<uint64_t> copy;
                TableScope<uint64_t> scope(shared ? copy.table : mixed.table);
                Scratch s;
                Block bx(64), by(64), bz(64), b1(64), b2(64);
                BigFloat64 X = bx.place(0, x), Y = by.place(0, y), Z = bz.place(0, z), O1 = b1.place(0, Value{}),
                           O2 = b2.place(0, Value{});
                copy_stats().reset();
                BinarySplitting::mul_pair_shared_truncated(s.ctx, O1, c.p1, y_out ? Y : O2, c.p2, X, Y, Z);
                got[shared][0] = value_of(O1);
                got[shared][1] = value_of(y_out ? Y : O2);
                // Shared: X (when not zero), Y and Z each transformed once;
                // otherwise the copy multiplier sees the operands of one
                // product.
                EXPECT_EQ(copy_stats().forwards, shared && c.lx != 0 ? 3u : 2u);
                EXPECT_TRUE(bx.guards_intact() && by.guards_intact() && bz.guards_intact() && b1.guards_intact() &&
                            b2.guards_intact());
            }
            expect_same("out1 shared", got[1][0], want1);
            expect_same("out2 shared", got[1][1], want2);
            expect_same("out1 separate", got[0][0], want1);
            expect_same("out2 separate", got[0][1], want2);
        }
    }
}

// The scratch of the first transform set-up of a pair of products.
uint64_t pair_scratch(const ComputeContext& probe, uint64_t lx, uint64_t ly, uint64_t lz, uint64_t p1,
                      uint64_t p2) {
    const uint64_t n = std::min(std::max(p1, p2), ly);
    TransformHelper<uint64_t> h1(probe, n + std::min(p1, lx) + 6), h2(probe, n + std::min(p2, lz) + 6);
    if (h1.shares_spectra(h2)) return std::max(h1.scratch_bytes(), h2.scratch_bytes());
    return h1.scratch_bytes();
}

// The scratch the first transform set-up of a merge checks for.
uint64_t first_scratch(const Merge& m, const Lengths& n, uint64_t p) {
    GuardedScratch area(64);
    const ComputeContext probe = area.context();
    auto helper = [&](uint64_t length) { return TransformHelper<uint64_t>(probe, length).scratch_bytes(); };
    const uint64_t* l = n.l;
    const uint64_t* r = n.r;
    switch (m.form) {
        case Form::BinaryBBP:
            // Part: new part left, accumulated right.
            return helper(std::max({r[0] + l[1], l[1] + r[1], l[0] + r[1]}) + 6);
        case Form::CommonP2B3:
            return m.part ? pair_scratch(probe, l[0], r[1], l[1], p, p) : pair_scratch(probe, r[0], l[2], r[2], p, p);
        case Form::BrentMcMillanAB:
            return m.part ? helper(2 * p + 6) : helper(std::max({l[0] + r[1], 2 * r[1], l[1] + r[1], l[1] + r[0]}) + 6);
    }
    return 0;
}

// A scratch one byte short of the first set-up's spectra and product
// scratch: the helper's exception, and neither a result buffer nor the
// scratch written.
TEST(BsrMergesTest, ShortScratchIsRefusedBeforeAnyResultIsWritten) {
    CopyTable<uint64_t> table;
    TableScope<uint64_t> scope(table.table);
    std::mt19937_64 rng(54);
    std::vector<Merge> all = kTruncatedMerges;
    all.insert(all.end(), kPartMerges.begin(), kPartMerges.end());
    const Lengths n{{20, 15, 18, 30}, {9, 11, 7, 13}};
    for (const Merge& m : all) {
        for (uint64_t p : {uint64_t(10), uint64_t(200)}) {
            SCOPED_TRACE(testing::Message() << m.name << ", p " << p);
            const Halves h = make_halves(rng, m.form, n, true);
            Layout v(m, h.l, h.r, 2 * h.total + 64);
            // Results and halves; scratch views may be written before the
            // check (a plain product in front of the set-up).
            const int kept = m.own_views ? 3 * results(m.form) : m.part ? 2 * results(m.form) : results(m.form);
            std::vector<Words> before;
            for (int i = 0; i < kept; i++) before.push_back(v.blocks[i]->words.whole());
            const uint64_t need = first_scratch(m, n, p);
            GuardedScratch area(need - 1);
            BSR_Context ctx;
            static_cast<ComputeContext&>(ctx) = area.context();
            const auto* bytes = static_cast<const unsigned char*>(area.data());
            const std::vector<unsigned char> scratch_before(bytes, bytes + need - 1);
            try {
                run(m, ctx, v, p, p);
                ADD_FAILURE() << "no exception";
            } catch (const BufferTooSmallException& e) {
                EXPECT_EQ(e.function, "TransformHelper::TransformHelper()");
                EXPECT_EQ(e.buffer_size, need - 1);
                EXPECT_EQ(e.required_size, need);
            }
            for (int i = 0; i < kept; i++) EXPECT_EQ(v.blocks[i]->words.whole(), before[i]) << "buffer " << i;
            // Not even a spectrum was made.
            EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + need - 1), scratch_before);
            EXPECT_TRUE(area.guards_intact());
        }
    }
}

// A part merge shows "( digits )" of the accumulated result while it runs
// and takes it off again; an outer text stays.
TEST(BsrMergesTest, PartMergesShowTheirSize) {
    CopyTable<uint64_t> table;
    TableScope<uint64_t> scope(table.table);
    std::mt19937_64 rng(55);
    const Lengths n{{20, 15, 18, 30}, {9, 11, 7, 1000}};
    for (const Merge& m : kPartMerges) {
        SCOPED_TRACE(m.name);
        test::ConsoleCapture capture("", false);
        LinearConsoleNode root;
        StatusFrame outer(&root);
        outer.push_text(ColorString{'G', "Series"});
        const Halves h = make_halves(rng, m.form, n, true);
        Layout v(m, h.l, h.r, 2 * h.total + 64);
        // P's size, or S's for BrentMcMillanAB.
        const uint64_t words = v.out[m.form == Form::BrentMcMillanAB ? 3 : 0].length;
        Scratch s;
        run(m, s.ctx, v, 40, 40, &root);
        const std::string shown = to_string_paren('Y', digits_in_words<uint64_t>(static_cast<int64_t>(words))).text;
        EXPECT_NE(capture.output().find("Series" + shown), std::string::npos) << capture.output();
        ASSERT_EQ(root.owner().line().size(), 1u);
        EXPECT_EQ(root.owner().line()[0].text, "Series");
        EXPECT_EQ(root.pushed(), 1u);
    }
}

// The CommonP2B3 part merge as the parts loop calls it: the new part's R
// and Q in the two halves of T1's buffer, its P in the first half of T2's.
// With two tasks or more its pair of products sharing Q runs beside the
// third product (one pair of tasks); T1 runs over Qn, which the pair still
// reads (from its copy in the scratch). Every framework and task count gives
// the words of one task, with and without cuts.
TEST(BsrMergesTest, PartMergeSideBySide) {
    under_both_tables<uint64_t>([] {
        std::mt19937_64 rng(57);
        const Lengths n{{40, 44, 30, 0}, {90, 96, 0, 0}};  // Pn, Qn, Rn; P, Q
        const Value Pn = random_value(rng, n.l[0], true), Qn = random_value(rng, n.l[1], true);
        const Value Rn = random_value(rng, n.l[2], true), P = random_value(rng, n.r[0], true);
        const Value Q = random_value(rng, n.r[1], true);
        const uint64_t b = 72;  // T1 (120 words) runs over Qn
        std::vector<std::unique_ptr<Parallelizer>> owned;
        std::vector<std::pair<std::string, Parallelizer*>> runs;
        SequentialParallelizer sequential;
        runs.push_back({"sequential", &sequential});
        for (const char* name : framework_names()) {
            owned.push_back(create_framework(name)->make_parallelizer());
            runs.push_back({name, owned.back().get()});
        }
        for (const uint64_t p : {uint64_t(1000), uint64_t(60)}) {
            std::vector<Value> one_task;
            for (const auto& [name, parallelizer] : runs) {
                for (uint64_t tasks : {uint64_t(1), uint64_t(3), uint64_t(8)}) {
                    SCOPED_TRACE(testing::Message() << name << ", tasks " << tasks << ", p " << p);
                    Block x(2 * b), y(2 * b), pb(256), qb(256);
                    BigFloat64 rn = x.place(0, Rn), qn = x.place(b, Qn), pn = y.place(0, Pn);
                    rn.capacity = qn.capacity = pn.capacity = b;
                    BigFloat64 t1 = x.place(0, Value{}), t2 = y.place(0, Value{});
                    BigFloat64 pv = pb.place(0, P), qv = qb.place(0, Q);
                    Scratch s;
                    test::CountingParallelizer counting(*parallelizer);
                    s.ctx.tasks = tasks;
                    s.ctx.parallelizer = &counting;
                    CommonP2B3::merge_part(s.ctx, nullptr, pv, qv, pn, qn, rn, t1, t2, p, p - 10);
                    EXPECT_EQ(counting.pairs, tasks >= 2 ? 1u : 0u);
                    const std::vector<Value> got{value_of(pv), value_of(qv)};
                    if (one_task.empty()) {
                        one_task = got;
                        if (p == 1000) {
                            // Nothing cut: the formulas' values.
                            Mpz want[4], v;
                            formulas(Form::CommonP2B3, {Pn, Qn, Rn}, {P, Q, Value{}}, want);
                            for (int i = 0; i < 2; i++) {
                                to_mpz(v, got[i]);
                                EXPECT_EQ(mpz_cmp(v, want[i]), 0) << kNames[i];
                            }
                        }
                    }
                    for (int i = 0; i < 2; i++) expect_same(kNames[i], got[i], one_task[i]);
                    for (const Block* k : {&x, &y, &pb, &qb}) EXPECT_TRUE(k->guards_intact());
                    EXPECT_TRUE(s.area.guards_intact());
                }
            }
        }
    });
}

}  // namespace
}  // namespace kvp
