// The swap-mode merges against GMP's evaluation of their formulas and
// against the in-memory merges on the same operands, on the direct and the
// kept-spectrum product path, with their labels, the path choice, and a
// merge that fails part-way and is redone.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/reference_far_setup.h"
#include "algorithms/transform_tables.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/vst/vst_module.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "multiply/copy_multiplier.h"
#include "multiply/reference_algorithm.h"
#include "numbers/exact_fixture.h"
#include "numbers/swap_fixture.h"
#include "numbers/word_digits.h"
#include "platform/system/status_nodes.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/swap_merges.h"
#include "series/bsr_context.h"
#include "swap/swap_float_o.h"

namespace kvp {
namespace swap_merges_test {
namespace {

using test::Mpz;
using Words = std::vector<uint64_t>;
constexpr SeriesForm kHyper = SeriesForm::Hyperdescent;
constexpr SeriesForm kBbp = SeriesForm::BinaryBBP;
constexpr SeriesForm kCommon = SeriesForm::CommonP2B3;
constexpr SeriesForm kAB = SeriesForm::BrentMcMillanAB;

// sign · words · 2^(64 exponent).
struct Value {
    Words words;
    int64_t exponent = 0;
    uint8_t sign = 1;
};

// n words with a non-zero top word; `low_zeros` of them zero at the bottom.
Value random_value(std::mt19937_64& rng, uint64_t n, bool negative, uint64_t low_zeros = 0) {
    Value v;
    v.words = test::normalised_words<uint64_t>(rng, n);
    for (uint64_t i = 0; i < std::min(low_zeros, n); i++) v.words[i] = 0;
    if (n > 0 && low_zeros >= n) v.words[n - 1] = 1;
    v.exponent = n == 0 ? 0 : static_cast<int64_t>(rng() % 4);
    v.sign = negative ? 0 : 1;
    return v;
}

void to_mpz(mpz_t out, const Value& v) {
    test::mpz_of_float<uint64_t>(out, v.words.data(), v.words.size(), v.exponent, v.sign, 0);
}

// The value without zero words at either end (exponent raised by the low
// ones); zero is no words, exponent 0, sign 1.
Value canonical(Value v) {
    while (!v.words.empty() && v.words.back() == 0) v.words.pop_back();
    uint64_t low = 0;
    while (low < v.words.size() && v.words[low] == 0) low++;
    v.words.erase(v.words.begin(), v.words.begin() + static_cast<int64_t>(low));
    v.exponent += static_cast<int64_t>(low);
    if (v.words.empty()) v = Value{};
    return v;
}

Value value_of(const SwapFloat<uint64_t>& x) {
    return Value{test::view_words(x), x.L == 0 ? 0 : x.exp, x.L == 0 ? uint8_t(1) : x.sign};
}
Value value_of(const BigFloat64& x) {
    return Value{Words(x.words, x.words + x.length), x.length == 0 ? 0 : x.exponent, x.length == 0 ? uint8_t(1) : x.sign};
}

void expect_same(const char* what, const Value& got, const Value& want) {
    SCOPED_TRACE(what);
    const Value g = canonical(got), w = canonical(want);
    EXPECT_EQ(g.words, w.words);
    EXPECT_EQ(g.exponent, w.exponent);
    EXPECT_EQ(g.sign, w.sign);
}

// |got - want| < 2^(8 - 64 q) |want|.
void expect_close(const char* what, const Value& got_v, mpz_srcptr want, uint64_t q) {
    SCOPED_TRACE(what);
    Mpz got, err, bound;
    to_mpz(got, got_v);
    mpz_sub(err, got, want);
    mpz_abs(err, err);
    mpz_mul_2exp(err, err, 64 * q - 8);
    mpz_abs(bound, want);
    EXPECT_LT(mpz_cmp(err, bound), 0);
}

const char* kLetters[4] = {"P", "Q", "R", "S"};

// One merge of the tests: a form's merge_swap, or its merge_swap_part.
struct Merge {
    const char* name;
    SeriesForm form;
    bool part;
};
const std::vector<Merge> kMerges = {
    {"Hyperdescent::merge_swap", kHyper, false},
    {"BinaryBBP::merge_swap", kBbp, false},
    {"BinaryBBP::merge_swap_part", kBbp, true},
    {"CommonP2B3::merge_swap", kCommon, false},
    {"CommonP2B3::merge_swap_part", kCommon, true},
    {"BrentMcMillanAB::merge_swap", kAB, false},
    {"BrentMcMillanAB::merge_swap_part", kAB, true},
};

int results(SeriesForm f) {
    return f == kHyper || f == kBbp ? 2 : f == kCommon ? 3 : 4;
}
// The letters of the right operand a merge reads and of its outputs: all of
// them in the recursion; the running result in a part merge.
std::vector<int> carried(const Merge& m) {
    if (!m.part) {
        std::vector<int> all;
        for (int i = 0; i < results(m.form); i++) all.push_back(i);
        return all;
    }
    return m.form == kAB ? std::vector<int>{1, 2, 3} : std::vector<int>{0, 1};
}

// The merged values of a left operand l and a right one r (GMP).
void formulas(SeriesForm f, const std::vector<Value>& l, const std::vector<Value>& r, Mpz (&out)[4]) {
    Mpz L[4], R[4], t;
    for (int i = 0; i < results(f); i++) {
        to_mpz(L[i], l[i]);
        to_mpz(R[i], r[i]);
    }
    mpz_mul(out[1], L[1], R[1]);
    mpz_mul(out[0], L[0], R[1]);
    if (f == kHyper) {
        mpz_add(out[0], out[0], R[0]);
        return;
    }
    mpz_mul(t, R[0], f == kCommon ? L[2] : L[1]);
    mpz_add(out[0], out[0], t);
    if (f == kCommon) mpz_mul(out[2], L[2], R[2]);
    if (f != kAB) return;
    // R = R0 Q1² + R1, S = S0 Q1³ + R1 P0 Q1 + S1 Q0.
    mpz_mul(out[2], L[2], R[1]);
    mpz_mul(out[2], out[2], R[1]);
    mpz_add(out[2], out[2], R[2]);
    mpz_mul(out[3], L[3], R[1]);
    mpz_mul(out[3], out[3], R[1]);
    mpz_mul(out[3], out[3], R[1]);
    mpz_mul(t, R[2], L[0]);
    mpz_mul(t, t, R[1]);
    mpz_add(out[3], out[3], t);
    mpz_mul(t, R[3], L[1]);
    mpz_add(out[3], out[3], t);
}

// ---------------------------------------------------------------- far memory

// The reference far algorithm over in-memory far memory, with an I/O buffer
// of `buffer_words` words as the series' working memory. Products of at most
// `direct_words` words are made directly (in memory), longer ones through
// kept spectra.
struct FarWorld {
    test::ReferenceFarSetup<uint64_t> setup;
    BSR_ContextS ctx;

    FarWorld(uint64_t direct_words, uint64_t buffer_words = 512) : setup(buffer_words) {
        setup.algorithm.fit_words = direct_words;
        ctx.swap = &setup.context;
        ctx.memory = setup.context.buffer;
        ctx.memory_bytes = setup.context.memory_bytes;
        ctx.far_allocator = &setup.allocator;
    }
    std::unique_ptr<SwapFloat64O> far(const Value& v) {
        Words w = v.words;
        BigFloat64 view{w.data(), w.size(), v.exponent, v.sign, w.data(), w.size()};
        return std::make_unique<SwapFloat64O>(setup.allocator, view);
    }
};

// The far operands of one merge and its outputs.
struct FarMerge {
    Merge m;
    std::vector<std::unique_ptr<SwapFloat64O>> left, right;
    std::array<SwapFloat64O, 4> out;

    using Maker = std::function<std::unique_ptr<SwapFloat64O>(const Value&)>;
    FarMerge(const Maker& make, const Merge& merge, const std::vector<Value>& l, const std::vector<Value>& r)
        : m(merge) {
        for (int i = 0; i < results(m.form); i++) left.push_back(make(l[i]));
        right.resize(4);
        for (int i : carried(m)) right[i] = make(r[i]);
    }
    FarMerge(FarWorld& world, const Merge& merge, const std::vector<Value>& l, const std::vector<Value>& r)
        : FarMerge([&world](const Value& v) { return world.far(v); }, merge, l, r) {}

    void run(const BSR_ContextS& ctx, StatusNode* node, uint64_t p, uint64_t p1) {
        switch (m.form) {
            case kHyper:
                run_form<kHyper>(ctx, node, p, p1);
                break;
            case kBbp:
                run_form<kBbp>(ctx, node, p, p1);
                break;
            case kCommon:
                run_form<kCommon>(ctx, node, p, p1);
                break;
            case kAB:
                run_form<kAB>(ctx, node, p, p1);
                break;
        }
    }
    std::vector<Value> outputs() const {
        std::vector<Value> v(4);
        for (int i : carried(m)) v[i] = value_of(out[i]);
        return v;
    }
    std::vector<Value> inputs() const {
        std::vector<Value> v;
        for (const auto& x : left) v.push_back(value_of(*x));
        for (const auto& x : right)
            if (x) v.push_back(value_of(*x));
        return v;
    }

private:
    template <SeriesForm F>
    void run_form(const BSR_ContextS& ctx, StatusNode* node, uint64_t p, uint64_t p1) {
        BinarySplitting::SwapInputs<F> l{};
        for (int i = 0; i < results(F); i++) l[i] = left[i].get();
        if (!m.part) {
            BinarySplitting::SwapInputs<F> r{};
            BinarySplitting::SwapResults<F> o{};
            for (int i = 0; i < results(F); i++) {
                r[i] = right[i].get();
                o[i] = &out[i];
            }
            BinarySplitting::merge_swap<F>(ctx, node, o, l, r, p, p1);
            return;
        }
        if constexpr (F != kHyper) {
            BinarySplitting::SwapRunningInputs<F> r{};
            BinarySplitting::SwapRunning<F> o{};
            const std::vector<int> c = carried(m);
            for (size_t i = 0; i < c.size(); i++) {
                r[i] = right[c[i]].get();
                o[i] = &out[c[i]];
            }
            BinarySplitting::merge_swap_part<F>(ctx, node, o, l, r, p, p1);
        }
    }
};

// ---------------------------------------------------------------- the in-memory merges

// Word storage of a view of `capacity` words.
struct Buffer {
    Words words;
    BigFloat64 view;
    Buffer(uint64_t capacity, const Value& v) : words(capacity + 8, 0) {
        std::copy(v.words.begin(), v.words.end(), words.begin());
        view = BigFloat64{words.data(), v.words.size(), v.words.empty() ? 0 : v.exponent, v.sign, words.data(),
                          capacity};
    }
};

// The in-memory merge of the same operands, every product exact through
// GMP and kept to p words: the truncated merges of the recursion, the part
// merges. Hyperdescent has none.
std::vector<Value> memory_merge(const Merge& m, const std::vector<Value>& l, const std::vector<Value>& r, uint64_t p,
                                uint64_t p1) {
    test::CopyTable<uint64_t> table;
    test::TableScope<uint64_t> scope(table.table);
    test::GuardedScratch area(1 << 22);
    BSR_Context ctx;
    static_cast<ComputeContext&>(ctx) = area.context();
    uint64_t total = 0;
    for (const Value& v : l) total += v.words.size();
    for (const Value& v : r) total += v.words.size();
    const uint64_t capacity = 2 * total + 64;
    std::vector<std::unique_ptr<Buffer>> L, R, O, T;
    for (int i = 0; i < 4; i++) {
        L.push_back(std::make_unique<Buffer>(capacity, i < int(l.size()) ? l[i] : Value{}));
        R.push_back(std::make_unique<Buffer>(capacity, i < int(r.size()) ? r[i] : Value{}));
        O.push_back(std::make_unique<Buffer>(capacity, Value{}));
        T.push_back(std::make_unique<Buffer>(capacity, Value{}));
    }
    auto v = [](std::vector<std::unique_ptr<Buffer>>& b, int i) -> BigFloat64& { return b[i]->view; };
    using namespace BinarySplitting;
    std::vector<Value> out(4);
    switch (m.form) {
        case kBbp:
            if (m.part) {
                BinaryBBP::merge_part(ctx, nullptr, v(R, 0), v(R, 1), v(T, 0), v(T, 1), v(L, 0), v(L, 1), p);
                O.swap(R);
            } else {
                BinaryBBP::merge_truncated(ctx, v(O, 0), v(O, 1), v(T, 0), v(L, 0), v(L, 1), v(R, 0), v(R, 1), p,
                                           p1);
            }
            break;
        case kCommon:
            if (m.part) {
                CommonP2B3::merge_part(ctx, nullptr, v(R, 0), v(R, 1), v(L, 0), v(L, 1), v(L, 2), v(T, 0), v(T, 1), p,
                                       p1);
                O.swap(R);
            } else {
                CommonP2B3::merge_truncated(ctx, v(O, 0), v(O, 1), v(O, 2), v(L, 0), v(L, 1), v(L, 2), v(R, 0),
                                            v(R, 1), v(R, 2), v(T, 0), p, p1);
            }
            break;
        case kAB:
            if (m.part) {
                BrentMcMillanAB::merge_part(ctx, nullptr, v(R, 1), v(R, 2), v(R, 3), v(L, 0), v(L, 1), v(L, 2),
                                            v(L, 3), v(T, 0), v(T, 1), v(T, 2), p);
                O.swap(R);
            } else {
                BrentMcMillanAB::merge_truncated(ctx, v(O, 0), v(O, 1), v(O, 2), v(O, 3), v(L, 0), v(L, 1), v(L, 2),
                                                 v(L, 3), v(R, 0), v(R, 1), v(R, 2), v(R, 3), v(T, 0), v(T, 1),
                                                 v(T, 2), p);
            }
            break;
        case kHyper:
            ADD_FAILURE() << "no in-memory truncated merge";
            break;
    }
    for (int i : carried(m)) out[i] = value_of(O[i]->view);
    EXPECT_TRUE(area.guards_intact());
    return out;
}

// ---------------------------------------------------------------- operands

// Lengths of the left (or part) and right (or running) results, P Q R S.
struct Lengths {
    uint64_t l[4], r[4];
};

struct Operands {
    std::vector<Value> l, r;
    uint64_t total = 0;
};
// P may be negative (signs are carried by P alone); `low_zeros` zero words
// at the bottom of every operand.
Operands make_operands(std::mt19937_64& rng, const Merge& m, const Lengths& n, uint64_t low_zeros = 0) {
    Operands o;
    for (int i = 0; i < results(m.form); i++) {
        o.l.push_back(random_value(rng, n.l[i], i == 0 && rng() % 2 == 0, low_zeros));
        o.r.push_back(random_value(rng, n.r[i], i == 0 && rng() % 2 == 0, low_zeros));
        o.total += n.l[i] + n.r[i];
    }
    return o;
}

const std::vector<Lengths> kLengths = {
    {{20, 15, 18, 30}, {9, 11, 7, 13}},
    {{60, 70, 50, 90}, {80, 75, 66, 99}},
    {{12, 9, 3, 10}, {0, 6, 5, 9}},  // a zero right P
};

// Direct: every product in memory; kept: none.
constexpr uint64_t kAllDirect = ~uint64_t(0) >> 8;
constexpr uint64_t kAllKept = 0;

// ---------------------------------------------------------------- the tests

// With p beyond every product length nothing is cut: on both paths every
// output holds the words of its formula, and the in-memory merge gives the
// same words.
TEST(SwapMergesTest, FullPrecisionGivesTheFormulasOnBothPaths) {
    std::mt19937_64 rng(71);
    for (const Merge& m : kMerges) {
        for (const Lengths& n : kLengths) {
            const Operands o = make_operands(rng, m, n);
            const uint64_t p = 4 * o.total + 16;
            Mpz want[4];
            formulas(m.form, o.l, o.r, want);
            std::vector<Value> memory;
            if (m.form != kHyper) memory = memory_merge(m, o.l, o.r, p, p);
            for (uint64_t direct : {kAllDirect, kAllKept}) {
                SCOPED_TRACE(testing::Message() << m.name << ", left " << n.l[0] << ", "
                                                << (direct ? "direct" : "kept spectra"));
                FarWorld world(direct);
                FarMerge far(world, m, o.l, o.r);
                far.run(world.ctx, nullptr, p, p);
                const std::vector<Value> got = far.outputs();
                for (int i : carried(m)) {
                    SCOPED_TRACE(kLetters[i]);
                    Mpz g;
                    to_mpz(g, got[i]);
                    EXPECT_EQ(mpz_cmp(g, want[i]), 0);
                    if (!memory.empty()) expect_same("in-memory merge", got[i], memory[i]);
                }
            }
        }
    }
}

// With smaller precisions every output agrees with its formula, and with
// the in-memory merge, to about min(p, p1) words, on both paths; with
// p1 = p the two paths give the same words.
TEST(SwapMergesTest, TruncatedMergesKeepTheirPrecision) {
    std::mt19937_64 rng(72);
    struct Case {
        uint64_t p, p1;
    };
    const Lengths n{{40, 35, 50, 60}, {30, 25, 45, 55}};
    for (const Merge& m : kMerges) {
        if (m.form == kHyper) continue;  // exact
        for (const Case& c : {Case{3, 3}, Case{12, 12}, Case{30, 30}, Case{20, 15}}) {
            const uint64_t p1 = m.form == kAB ? c.p : c.p1;
            const Operands o = make_operands(rng, m, n);
            Mpz want[4];
            formulas(m.form, o.l, o.r, want);
            const std::vector<Value> memory = memory_merge(m, o.l, o.r, c.p, p1);
            std::vector<Value> paths[2];
            for (int k = 0; k < 2; k++) {
                SCOPED_TRACE(testing::Message() << m.name << ", p " << c.p << " p1 " << p1 << ", "
                                                << (k == 0 ? "direct" : "kept spectra"));
                FarWorld world(k == 0 ? kAllDirect : kAllKept);
                FarMerge far(world, m, o.l, o.r);
                far.run(world.ctx, nullptr, c.p, p1);
                paths[k] = far.outputs();
                const uint64_t q = std::min(c.p, p1);
                for (int i : carried(m)) {
                    SCOPED_TRACE(kLetters[i]);
                    expect_close("formula", paths[k][i], want[i], q);
                    Mpz mem;
                    to_mpz(mem, memory[i]);
                    expect_close("in-memory merge", paths[k][i], mem, q);
                    EXPECT_LE(paths[k][i].words.size(), c.p + 3);
                }
            }
            if (c.p == p1) {
                for (int i : carried(m)) expect_same(kLetters[i], paths[1][i], paths[0][i]);
            }
        }
    }
}

// The outputs the tables trim have no zero word at the bottom; those of the
// BinaryBBP part merge keep theirs.
TEST(SwapMergesTest, TrimmedOutputsEndInANonZeroWord) {
    std::mt19937_64 rng(73);
    const Lengths n{{20, 15, 18, 30}, {9, 11, 7, 13}};
    for (const Merge& m : kMerges) {
        if (m.form == kHyper) continue;
        SCOPED_TRACE(m.name);
        // Three zero words at the bottom of every operand: every product
        // has six.
        const Operands o = make_operands(rng, m, n, 3);
        FarWorld world(kAllDirect);
        FarMerge far(world, m, o.l, o.r);
        const uint64_t p = 4 * o.total + 16;
        far.run(world.ctx, nullptr, p, p);
        for (int i : carried(m)) {
            SCOPED_TRACE(kLetters[i]);
            const Words w = far.outputs()[i].words;
            ASSERT_FALSE(w.empty());
            const bool trimmed = !(m.part && m.form != kAB);
            if (trimmed) {
                EXPECT_NE(w.front(), 0u);
            } else if (i == 1) {
                EXPECT_EQ(w.front(), 0u);  // Q = Q0 Q1, untrimmed
            }
        }
    }
}

// A status node that notes each pushed text with the count of far transform
// calls made before it, and each closing frame.
class JournalNode final : public StatusNode {
public:
    explicit JournalNode(const std::vector<std::string>& journal) : journal_(journal) {}
    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    void pop_frame(StatusFrame& frame) override {
        for (uint64_t i = 0; i < frame.pieces() && open > 0; i++) open--;
    }
    void push_text(ColorString text) override {
        items.push_back(std::string(1, text.color) + text.text);
        at.push_back(journal_.size());
        open++;
    }
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& t : texts) push_text(t);
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }

    // The merge's step labels (colour 'T', a step number first) in order;
    // the far products' own labels left out.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const std::string& i : items)
            if (i.size() > 1 && i[0] == 'T' && i[1] >= '0' && i[1] <= '9') out.push_back(i.substr(1));
        return out;
    }
    // Forward transforms made between the label `from` and the label `to`.
    uint64_t forwards(const std::string& from, const std::string& to) const {
        uint64_t a = 0, b = journal_.size();
        for (size_t i = 0; i < items.size(); i++) {
            if (items[i] == "T" + from) a = at[i];
            if (items[i] == "T" + to) b = at[i];
        }
        uint64_t n = 0;
        for (uint64_t i = a; i < b; i++) n += journal_[i].rfind("forward", 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> items;
    std::vector<uint64_t> at;
    uint64_t open = 0;

private:
    const std::vector<std::string>& journal_;
};

const std::vector<std::string> kAbDirectLabels = {"0M ", "1M ", "2M ", "3M ", "4S ", "5A ", "6M ",
                                                  "7M ", "8A ", "9A ", "10M ", "11M ", "12A "};
const std::vector<std::string> kAbKeptLabels = {"0M ",    "1M MA-", "1M MB-", "1M MI-", "2M MA-",
                                                "2M MI-", "3M MA-", "3M MI-", "4S MI-", "5A ",
                                                "6M ",    "7M ",    "8A ",    "9A ",    "10M ",
                                                "11M ",   "12A "};

// BrentMcMillanAB::merge_swap reads "0M " to "12A " on the direct path and
// the kept-spectrum labels on the other, where four forward transforms serve
// the four products; the merge's frame shows "- ", the digits of S1 and " ",
// and every frame closes.
TEST(SwapMergesTest, BrentMcMillanLabelsOnBothPaths) {
    std::mt19937_64 rng(74);
    const Merge m{"BrentMcMillanAB::merge_swap", kAB, false};
    const Operands o = make_operands(rng, m, Lengths{{20, 15, 18, 30}, {9, 11, 7, 13}});
    for (uint64_t direct : {kAllDirect, kAllKept}) {
        SCOPED_TRACE(direct ? "direct" : "kept spectra");
        FarWorld world(direct);
        JournalNode node(world.setup.algorithm.journal);
        FarMerge far(world, m, o.l, o.r);
        far.run(world.ctx, &node, 8, 8);
        EXPECT_EQ(node.labels(), direct ? kAbDirectLabels : kAbKeptLabels);
        ASSERT_GE(node.items.size(), 3u);
        EXPECT_EQ(node.items[0], "G- ");
        EXPECT_EQ(node.items[1], "Y" + to_string_paren('Y', digits_in_words<uint64_t>(13)).text);
        EXPECT_EQ(node.items[2], "G ");
        EXPECT_EQ(node.open, 0u);
        if (!direct) {
            EXPECT_EQ(node.forwards("1M MA-", "5A "), 4u);
        }
    }
}

// The kept-spectrum labels of the other merges that choose a path, with
// their forward transforms: BinaryBBP four for three products, the
// BrentMcMillanAB part merge three.
TEST(SwapMergesTest, KeptSpectrumLabelsAndTransforms) {
    std::mt19937_64 rng(75);
    const Lengths n{{20, 15, 18, 30}, {9, 11, 7, 13}};
    struct Case {
        Merge m;
        std::vector<std::string> direct, kept;
        std::string first, after;
        uint64_t forwards;
    };
    const std::vector<Case> cases = {
        {kMerges[1],
         {"0M ", "1M ", "2M ", "3A "},
         {"0M MA-", "0M MB-", "0M MI-", "1M MA-", "1M MI-", "2M MA-", "2M MI-", "3A "},
         "0M MA-",
         "3A ",
         4},
        {kMerges[2],
         {"0M ", "1M ", "2M ", "3A "},
         {"0M MA-", "0M MB-", "0M MI-", "1M MA-", "1M MI-", "2M MA-", "2M MI-", "3A "},
         "0M MA-",
         "3A ",
         4},
        {kMerges[6],
         {"0M ", "1M ", "2S ", "3M ", "4M ", "5A ", "6M ", "7A ", "8C-", "9A "},
         {"0M ", "1M MA-", "1M MB-", "1M MI-", "2S MI-", "3M MA-", "3M MI-", "4M ", "5A ", "6M ", "7A ", "8C-",
          "9A "},
         "1M MA-",
         "4M ",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m.name);
        const Operands o = make_operands(rng, c.m, n);
        for (uint64_t direct : {kAllDirect, kAllKept}) {
            FarWorld world(direct);
            JournalNode node(world.setup.algorithm.journal);
            FarMerge far(world, c.m, o.l, o.r);
            far.run(world.ctx, &node, 10, 10);
            const std::vector<std::string> labels = node.labels();
            EXPECT_EQ(labels, direct ? c.direct : c.kept);
            EXPECT_EQ(node.open, 0u);
            if (!direct) {
                EXPECT_EQ(node.forwards(c.first, c.after), c.forwards);
            }
            // The part merges show the digits of P1 (S1) and " " in 'Y'.
            if (c.m.part) {
                const uint64_t words = c.m.form == kAB ? n.r[3] : n.r[0];
                ASSERT_GE(node.items.size(), 2u);
                EXPECT_EQ(node.items[0], "Y" + to_string_paren('Y', digits_in_words<uint64_t>(int64_t(words))).text);
                EXPECT_EQ(node.items[1], "Y ");
            }
        }
    }
}

// The merges without a path choice: their labels, whatever the table says.
TEST(SwapMergesTest, LabelsOfTheMergesWithoutAPathChoice) {
    std::mt19937_64 rng(76);
    const Lengths n{{20, 15, 18, 30}, {9, 11, 7, 13}};
    struct Case {
        Merge m;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {kMerges[0], {"0C-", "1A "}},
        {kMerges[3], {"0C-", "1C-", "2A "}},
        {kMerges[4], {"0M ", "1C-", "2A "}},
    };
    for (const Case& c : cases) {
        for (uint64_t direct : {kAllDirect, kAllKept}) {
            SCOPED_TRACE(testing::Message() << c.m.name << (direct ? ", direct" : ", kept"));
            const Operands o = make_operands(rng, c.m, n);
            FarWorld world(direct);
            JournalNode node(world.setup.algorithm.journal);
            FarMerge far(world, c.m, o.l, o.r);
            far.run(world.ctx, &node, 10, 10);
            const std::vector<std::string> labels = node.labels();
            EXPECT_EQ(labels, c.labels);
            EXPECT_EQ(node.open, 0u);
        }
    }
}

// The path follows the transform length alone: with the table's direct
// products up to a threshold, operands of the same lengths always take the
// same path, short ones the direct path and long ones the kept spectra, and
// both give the formula's words when nothing is cut.
TEST(SwapMergesTest, PathIsChosenFromTheLengthAlone) {
    const Merge m{"BinaryBBP::merge_swap", kBbp, false};
    // L = max(Q0 + P1, Q0 + Q1, P0 + Q1) + 6.
    const Lengths small{{20, 15, 18, 30}, {9, 11, 7, 13}};  // L = 37
    const Lengths large{{40, 35, 50, 60}, {30, 25, 45, 55}};  // L = 71
    std::mt19937_64 rng(77);
    for (const bool short_operands : {true, false}) {
        const Lengths& n = short_operands ? small : large;
        std::vector<std::string> first;
        for (int round = 0; round < 3; round++) {
            const Operands o = make_operands(rng, m, n);
            FarWorld world(50);
            JournalNode node(world.setup.algorithm.journal);
            FarMerge far(world, m, o.l, o.r);
            const uint64_t p = 4 * o.total;
            far.run(world.ctx, &node, p, p);
            const std::vector<std::string> labels = node.labels();
            if (round == 0) first = labels;
            EXPECT_EQ(labels, first);
            EXPECT_EQ(labels[0], short_operands ? "0M " : "0M MA-");
            Mpz want[4], got;
            formulas(m.form, o.l, o.r, want);
            for (int i : carried(m)) {
                to_mpz(got, far.outputs()[i]);
                EXPECT_EQ(mpz_cmp(got, want[i]), 0) << kLetters[i];
            }
        }
    }
}

// One term j - 1 merged with the next one j gives the two-term values:
// P = 2j - 1, Q = j (j - 1), R = x^(j-1) (j² + x), S = x^(j-1) (j³ + x (2j - 1)),
// x = 2^(2k).
TEST(SwapMergesTest, BrentMcMillanOneTermMergesGiveTheTwoTermValues) {
    const uint64_t k = 40;
    for (uint64_t j : {uint64_t(2), uint64_t(7), uint64_t(1001)}) {
        // x^i as one word 2^(2ki mod 64) at word exponent floor(2ki / 64).
        auto power = [&](uint64_t i) {
            return Value{{uint64_t(1) << (2 * k * i % 64)}, static_cast<int64_t>(2 * k * i / 64), 1};
        };
        const std::vector<Value> left = {Value{{1}, 0, 1}, Value{{j - 1}, 0, 1}, power(j - 1), power(j - 1)};
        const std::vector<Value> right = {Value{{1}, 0, 1}, Value{{j}, 0, 1}, power(j), power(j)};
        Mpz x, xj, want[4], t;
        mpz_set_ui(x, 1);
        mpz_mul_2exp(x, x, 2 * k);
        mpz_pow_ui(xj, x, j - 1);
        mpz_set_ui(want[0], 2 * j - 1);
        mpz_set_ui(want[1], j * (j - 1));
        mpz_set_ui(want[2], j * j);
        mpz_add(want[2], want[2], x);
        mpz_mul(want[2], want[2], xj);
        mpz_mul_ui(t, x, 2 * j - 1);
        mpz_set_ui(want[3], j);
        mpz_pow_ui(want[3], want[3], 3);
        mpz_add(want[3], want[3], t);
        mpz_mul(want[3], want[3], xj);
        for (bool part : {false, true}) {
            for (uint64_t direct : {kAllDirect, kAllKept}) {
                SCOPED_TRACE(testing::Message() << "j " << j << (part ? ", part" : "") << (direct ? ", direct" : ", kept"));
                const Merge m{"BrentMcMillanAB", kAB, part};
                FarWorld world(direct);
                FarMerge far(world, m, left, right);
                far.run(world.ctx, nullptr, 100, 100);
                for (int i : carried(m)) {
                    Mpz got;
                    to_mpz(got, far.outputs()[i]);
                    EXPECT_EQ(mpz_cmp(got, want[i]), 0) << kLetters[i];
                }
            }
        }
    }
}

// A far transfer that fails part-way raises from the merge, leaves every
// input as it was and no temporary behind; the merge redone from the same
// inputs gives the words of a merge that never failed.
TEST(SwapMergesTest, FailedTransferLeavesTheInputsForARedo) {
    std::mt19937_64 rng(78);
    const Lengths n{{40, 35, 50, 60}, {30, 25, 45, 55}};
    for (const Merge& m : kMerges) {
        for (uint64_t direct : {kAllDirect, kAllKept}) {
            SCOPED_TRACE(testing::Message() << m.name << (direct ? ", direct" : ", kept"));
            const Operands o = make_operands(rng, m, n);
            const uint64_t p = 20, p1 = m.form == kAB ? 20 : 16;
            std::vector<Value> clean;
            {
                FarWorld world(direct);
                FarMerge far(world, m, o.l, o.r);
                far.run(world.ctx, nullptr, p, p1);
                clean = far.outputs();
            }
            uint64_t failures = 0;
            for (uint64_t fail = 1; fail < 1000; fail += fail < 40 ? 1 : 9) {
                FarWorld world(direct);
                FarMerge far(world, m, o.l, o.r);
                const std::vector<Value> before = far.inputs();
                const uint64_t in_use = world.setup.allocator.bytes_in_use();
                world.setup.allocator.fail_transfer(fail);
                bool failed = false;
                try {
                    far.run(world.ctx, nullptr, p, p1);
                } catch (const FileIO::FileException&) {
                    failed = true;
                }
                world.setup.allocator.set_failure_hook(nullptr);
                if (!failed) break;
                failures++;
                const std::vector<Value> after = far.inputs();
                ASSERT_EQ(after.size(), before.size());
                for (size_t i = 0; i < before.size(); i++) {
                    EXPECT_EQ(after[i].words, before[i].words) << "input " << i << ", transfer " << fail;
                    EXPECT_EQ(after[i].exponent, before[i].exponent);
                    EXPECT_EQ(after[i].sign, before[i].sign);
                }
                // Only the inputs and the outputs already handed over hold
                // far memory.
                uint64_t outputs = 0;
                for (const SwapFloat64O& x : far.out)
                    if (x.storage) outputs += x.storage->size();
                EXPECT_EQ(world.setup.allocator.bytes_in_use(), in_use + outputs) << "transfer " << fail;
                far.run(world.ctx, nullptr, p, p1);
                const std::vector<Value> redone = far.outputs();
                for (int i : carried(m)) {
                    EXPECT_EQ(redone[i].words, clean[i].words) << kLetters[i] << ", transfer " << fail;
                    EXPECT_EQ(redone[i].exponent, clean[i].exponent);
                    EXPECT_EQ(redone[i].sign, clean[i].sign);
                }
            }
            EXPECT_GT(failures, 2u);
        }
    }
}

// A transform length that no row of the far-memory table serves raises the
// table's LimitExceededException before the outputs are touched.
TEST(SwapMergesTest, ALengthBeyondTheTableIsRefused) {
    const Merge m{"BinaryBBP::merge_swap", kBbp, false};
    std::mt19937_64 rng(79);
    const Operands o = make_operands(rng, m, Lengths{{40, 35, 0, 0}, {30, 25, 0, 0}});  // L = 71
    FarWorld world(kAllKept);
    AlgorithmTable table{"Short far", 64};
    table.add(64, &world.setup.algorithm);
    set_far_product_table<uint64_t>(&table);
    FarMerge far(world, m, o.l, o.r);
    try {
        far.run(world.ctx, nullptr, 20, 20);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, "AlgorithmTable::get_algorithm()");
        EXPECT_EQ(e.attempted, 71u);
    }
    for (const SwapFloat64O& x : far.out) EXPECT_EQ(x.L, 0u);
}

// Through the program's far transforms (the Vector Transform's far row) the
// kept-spectrum path gives the words that the reference transform gives.
TEST(SwapMergesTest, ProgramTransformsGiveTheReferenceWords) {
    register_multiplication_algorithms();
    struct Freer {
        void operator()(unsigned char* p) const { aligned_free(p); }
    };
    // Products of 2^14 to 24576 32-bit words share the module's far row.
    const uint64_t words32 = 24576;
    const uint64_t bytes = NttSwapTransform::from_length(vst_module, words32 * 32, 0, 4096, 2).scratch_bytes;
    std::unique_ptr<unsigned char, Freer> buffer(static_cast<unsigned char*>(aligned_malloc(bytes, 4096)));
    test::InMemoryFarAllocator allocator;
    SwapContext swap;
    swap.far_allocator = &allocator;
    swap.buffer = buffer.get();
    swap.memory_bytes = bytes;
    swap.tasks = 2;
    swap.parallelizer = &shared_parallelizer();
    swap.tables = &acquire_shared_mul_tables(words32 * 32);
    BSR_ContextS ctx;
    ctx.swap = &swap;
    ctx.memory = swap.buffer;
    ctx.memory_bytes = bytes;
    ctx.far_allocator = &allocator;
    ctx.tasks = 2;
    ctx.parallelizer = swap.parallelizer;

    std::mt19937_64 rng(80);
    const Lengths n{{4200, 4500, 4100, 4300}, {4000, 4600, 3900, 4400}};
    for (const Merge& m : {Merge{"BinaryBBP::merge_swap", kBbp, false}, Merge{"BrentMcMillanAB::merge_swap", kAB, false},
                           Merge{"BrentMcMillanAB::merge_swap_part", kAB, true}}) {
        SCOPED_TRACE(m.name);
        const Operands o = make_operands(rng, m, n);
        const uint64_t p = 4400;
        std::vector<Value> want;
        {
            FarWorld world(kAllKept, 1 << 14);
            FarMerge far(world, m, o.l, o.r);
            far.run(world.ctx, nullptr, p, p);
            want = far.outputs();
        }
        const uint64_t before = allocator.bytes_in_use();
        {
            const FarMerge::Maker make = [&](const Value& v) {
                Words w = v.words;
                BigFloat64 view{w.data(), w.size(), v.exponent, v.sign, w.data(), w.size()};
                return std::make_unique<SwapFloat64O>(allocator, view);
            };
            FarMerge far(make, m, o.l, o.r);
            const std::vector<std::string> journal;
            JournalNode node(journal);
            far.run(ctx, &node, p, p);
            const std::vector<std::string> labels = node.labels();
            EXPECT_NE(std::find(labels.begin(), labels.end(), "1M MA-"), labels.end());
            const std::vector<Value> got = far.outputs();
            for (int i : carried(m)) expect_same(kLetters[i], got[i], want[i]);
        }
        EXPECT_EQ(allocator.bytes_in_use(), before);
    }
}

}  // namespace
}  // namespace swap_merges_test
}  // namespace kvp
