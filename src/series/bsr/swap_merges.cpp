// Every merge is a table of labelled steps run by one interpreter: the steps
// before the product path is chosen, the product steps of the direct and of
// the kept-spectrum path (the tables of the forms that choose), and the steps
// after. Values live in slots: the left operand's results (P0 ... S0), the
// right operand's (P1 ... S1), the outputs (P ... S) and the temporaries; a
// temporary is released after the last step that reads it. The kept-spectrum
// steps load operands into two spectrum slots (A, B) and take products of
// them; the first spectrum of a product is consumed, the second kept when
// the step says so.
#include "series/bsr/swap_merges.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

#include "algorithms/swap_float_products.h"
#include "core/text_format.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "numbers/swap_context.h"
#include "numbers/word_digits.h"

namespace kvp {
namespace BinarySplitting {

namespace {
namespace swap_merge_steps {

using FarView = SwapFloat<uint64_t>;
using Spectrum = FarSpectrum<uint64_t>;
using Transform = FarFloatTransform<uint64_t>;

// The order is relied on: is_input and is_output test ranges, the merges reach a slot as P0 + i,
// P1 + i or P + i, and run_steps scans from X0 up to kSlots. Keep each group of four in the order
// P, Q, R, S, and the temporaries last.
enum Slot : int8_t {
    P0, Q0, R0, S0,  // the left operand: the left half, or the part
    P1, Q1, R1, S1,  // the right operand: the right half, or the running result
    P, Q, R, S,      // the outputs
    X0, X1, X2, X3, X4, X5, X6, X7, X8,
    kSlots,
    kNone = -1,
};
// The two spectrum slots of the kept-spectrum steps.
constexpr int8_t SA = 0;
// These share their numbers with P0 and Q0 but index spectra_, not values_. A slot number
// therefore means one thing or the other depending on the step's op.
constexpr int8_t SB = 1;

constexpr bool is_input(int slot) { return slot >= P0 && slot <= S1; }
// Temporaries fall outside both ranges, so set keeps them in values_ and run_steps may release
// them.
constexpr bool is_output(int slot) { return slot >= P && slot <= S; }

// In Load, `out` is a spectrum slot and `a` a value slot; in the two inverses it is the other way
// round. The remaining ops name value slots only.
enum class Op : uint8_t {
    Mul,     // out = a·b (SwapFloatO::set_mul)
    Sqr,     // out = a² (SwapFloatO::set_sqr)
    Add,     // out = a + b (SwapFloatO::add)
    Pair,    // out = a·b and out2 = c·b, b shared (SwapFloatO::mul_driver)
    Load,    // spectrum slot `out` = the forward transform of a
    InvMul,  // out = (spectrum a)·(spectrum b); a consumed, b kept with kKeep
    InvSqr,  // out = (spectrum a)²; a kept with kKeep
};

// The precision of a step: the merge's p, its p1, exact, or (Pair only) the
// whole product of the operands.
enum class Prec : uint8_t { p, p1, exact, whole };

// The flags are separate bits, so a step may combine them, as in kKeep | kTrim.
constexpr uint8_t kTrim = 1;   // strip the zero low words of out
constexpr uint8_t kTrim2 = 2;  // ... of out2
constexpr uint8_t kKeep = 4;   // the inverse leaves the second spectrum intact

// The tables fill this with designated initializers, which must follow the order of the fields. An
// omitted precision means p, not exact, so an exact step has to say so; an omitted slot is kNone,
// which matches no real slot.
struct Step {
    const char* label;
    Op op;
    int8_t out;
    int8_t a;
    int8_t b = kNone;
    Prec prec = Prec::p;
    uint8_t flags = 0;
    int8_t out2 = kNone;
    int8_t c = kNone;
    Prec prec2 = Prec::p;
};

// How the merge's transform length is found: the largest sum of the
// lengths of a pair of slots, or 2p; plus 6.
struct LengthRule {
    // Only the first `count` pairs are meaningful. The unused ones are zero, which reads as the
    // pair (P0, P0), so `count` must match the entries given.
    std::array<std::pair<int8_t, int8_t>, 4> pairs{};
    int count = 0;
    bool twice_p = false;
};

// The spans point at the constant arrays below, so a table can be copied and returned freely. With
// `direct` empty, `kept` and `length` are not looked at, and the merge is `before` followed by
// `after`.
struct MergeTable {
    bool part = false;       // merge_swap_part: its own frame items
    int8_t digits_of = P0;   // the input whose size the frame shows
    bool trims = true;       // false: the kTrim flags are ignored
    std::span<const Step> before;
    std::span<const Step> direct;  // empty: no path to choose
    std::span<const Step> kept;
    std::span<const Step> after;
    LengthRule length{};
};

// ---------------------------------------------------------------- the tables

constexpr Step kHyperdescent[] = {
    {.label = "0C-", .op = Op::Pair, .out = Q, .a = Q0, .b = Q1, .prec = Prec::whole, .out2 = X0, .c = P0,
     .prec2 = Prec::whole},
    {.label = "1A ", .op = Op::Add, .out = P, .a = X0, .b = P1, .prec = Prec::exact},
};

// With the sum step in kBbpAfter this gives Q = Q0·Q1 and P = P0·Q1 + P1·Q0, the sum of two
// fractions. For 1/2 and 1/3: X0 = 1·2 = 2, Q = 6, X1 = 1·3 = 3, P = 5, hence 5/6. X0 alone is
// taken at p1.
constexpr Step kBbpDirect[] = {
    {.label = "0M ", .op = Op::Mul, .out = X0, .a = P1, .b = Q0, .prec = Prec::p1},
    {.label = "1M ", .op = Op::Mul, .out = Q, .a = Q0, .b = Q1, .flags = kTrim},
    {.label = "2M ", .op = Op::Mul, .out = X1, .a = P0, .b = Q1},
};
// The same products into the same slots at the same precisions as kBbpDirect, since kBbpAfter
// follows either path; change both together. Q0's spectrum serves 0M and 1M, and Q1's serves 1M
// and 2M, so four loads do for three products. Each inverse lists the spectrum it may consume as
// `a`, and that slot is the next one loaded.
constexpr Step kBbpKept[] = {
    {.label = "0M MA-", .op = Op::Load, .out = SA, .a = Q0},
    {.label = "0M MB-", .op = Op::Load, .out = SB, .a = P1, .prec = Prec::p1},
    {.label = "0M MI-", .op = Op::InvMul, .out = X0, .a = SB, .b = SA, .prec = Prec::p1, .flags = kKeep},
    {.label = "1M MA-", .op = Op::Load, .out = SB, .a = Q1},
    {.label = "1M MI-", .op = Op::InvMul, .out = Q, .a = SA, .b = SB, .flags = kKeep | kTrim},
    {.label = "2M MA-", .op = Op::Load, .out = SA, .a = P0},
    {.label = "2M MI-", .op = Op::InvMul, .out = X1, .a = SA, .b = SB},
};
constexpr Step kBbpAfter[] = {
    {.label = "3A ", .op = Op::Add, .out = P, .a = X1, .b = X0, .flags = kTrim},
};
// One pair for each product of the kept path, because one transform length has to hold them all. A
// product added to that path needs its pair here, and the count raised.
constexpr LengthRule kBbpLength{{{{Q0, P1}, {Q0, Q1}, {P0, Q1}}}, 3};

// Gives P = P0·Q1 + P1·R0, Q = Q0·Q1 and R = R0·R1. With left (P, Q, R) = (1, 2, 5) and right (1,
// 3, 7): X0 = 5, R = 35, Q = 6, X1 = 3, P = 8. Each Pair shares one factor, R0 and then Q1,
// between its two products.
constexpr Step kCommon[] = {
    {.label = "0C-", .op = Op::Pair, .out = X0, .a = P1, .b = R0, .prec = Prec::p1, .flags = kTrim2, .out2 = R,
     .c = R1},
    {.label = "1C-", .op = Op::Pair, .out = Q, .a = Q0, .b = Q1, .flags = kTrim, .out2 = X1, .c = P0},
    {.label = "2A ", .op = Op::Add, .out = P, .a = X1, .b = X0, .flags = kTrim},
};
// The running result has no R, so slot R1 has no input and slot R no output. The Pair that makes R
// is replaced here by a plain product for X0. P and Q follow the same formulas as in kCommon,
// without the trims.
constexpr Step kCommonPart[] = {
    {.label = "0M ", .op = Op::Mul, .out = X0, .a = P1, .b = R0, .prec = Prec::p1},
    {.label = "1C-", .op = Op::Pair, .out = Q, .a = Q0, .b = Q1, .out2 = X1, .c = P0},
    {.label = "2A ", .op = Op::Add, .out = P, .a = X1, .b = X0},
};

// X0 is the S1·Q0 term of S, kept exact. It waits for step 9A, so it must outlive whichever
// product path is taken.
constexpr Step kAbBefore[] = {
    {.label = "0M ", .op = Op::Mul, .out = X0, .a = S1, .b = Q0, .prec = Prec::exact},
};
// X1 and Q are used once, but X2 = P0·Q1 goes into both P and S, and X3 = Q1² into both R and S.
// They therefore stay alive into kAbAfter.
constexpr Step kAbDirect[] = {
    {.label = "1M ", .op = Op::Mul, .out = X1, .a = Q0, .b = P1},
    {.label = "2M ", .op = Op::Mul, .out = Q, .a = Q0, .b = Q1, .flags = kTrim},
    {.label = "3M ", .op = Op::Mul, .out = X2, .a = P0, .b = Q1},
    {.label = "4S ", .op = Op::Sqr, .out = X3, .a = Q1},
};
// Q1's spectrum is loaded once and serves 2M, 3M and 4S. The inverses of 2M and 3M must keep it;
// the square comes last and may consume it. Without kKeep on 3M, step 4S would have no operand
// left.
constexpr Step kAbKept[] = {
    {.label = "1M MA-", .op = Op::Load, .out = SA, .a = Q0},
    {.label = "1M MB-", .op = Op::Load, .out = SB, .a = P1},
    {.label = "1M MI-", .op = Op::InvMul, .out = X1, .a = SB, .b = SA, .flags = kKeep},
    {.label = "2M MA-", .op = Op::Load, .out = SB, .a = Q1},
    {.label = "2M MI-", .op = Op::InvMul, .out = Q, .a = SA, .b = SB, .flags = kKeep | kTrim},
    {.label = "3M MA-", .op = Op::Load, .out = SA, .a = P0},
    {.label = "3M MI-", .op = Op::InvMul, .out = X2, .a = SA, .b = SB, .flags = kKeep},
    {.label = "4S MI-", .op = Op::InvSqr, .out = X3, .a = SB},
};
// Completes P = P0·Q1 + P1·Q0, R = R0·Q1² + R1 and S = S0·Q1³ + R1·P0·Q1 + S1·Q0. With left (P, Q,
// R, S) = (1, 2, 3, 1) and right (1, 3, 2, 5): P = 3 + 2 = 5, R = 27 + 2 = 29, X6 = 6 + 10 = 16,
// X8 = 27, S = 43.
constexpr Step kAbAfter[] = {
    {.label = "5A ", .op = Op::Add, .out = P, .a = X2, .b = X1, .flags = kTrim},
    {.label = "6M ", .op = Op::Mul, .out = X4, .a = R1, .b = X2},
    {.label = "7M ", .op = Op::Mul, .out = X5, .a = R0, .b = X3},
    {.label = "8A ", .op = Op::Add, .out = R, .a = X5, .b = R1, .flags = kTrim},
    {.label = "9A ", .op = Op::Add, .out = X6, .a = X4, .b = X0},
    {.label = "10M ", .op = Op::Mul, .out = X7, .a = Q1, .b = X3},
    {.label = "11M ", .op = Op::Mul, .out = X8, .a = S0, .b = X7},
    {.label = "12A ", .op = Op::Add, .out = S, .a = X8, .b = X6, .flags = kTrim},
};
// The last pair is the square of Q1, whose product is as long as Q1 taken twice.
constexpr LengthRule kAbLength{{{{P1, Q0}, {Q0, Q1}, {P0, Q1}, {Q1, Q1}}}, 4};

// The running result carries no P, so slot P1 has no input here and no step of the part tables may
// read it. R1·P0 is formed first and then multiplied by Q1, where the recursion multiplies R1 by
// P0·Q1.
constexpr Step kAbPartBefore[] = {
    {.label = "0M ", .op = Op::Mul, .out = X0, .a = R1, .b = P0},
};
constexpr Step kAbPartDirect[] = {
    {.label = "1M ", .op = Op::Mul, .out = X1, .a = Q1, .b = X0},
    {.label = "2S ", .op = Op::Sqr, .out = X2, .a = Q1},
    {.label = "3M ", .op = Op::Mul, .out = X3, .a = Q1, .b = X2},
};
// Q1's spectrum stays in SA through all three products, kept by 1M and 2S and consumed by 3M. X2
// leaves 2S as a number and is transformed again for 3M. It also remains as a value, because 6M in
// kAbPartAfter reads it.
constexpr Step kAbPartKept[] = {
    {.label = "1M MA-", .op = Op::Load, .out = SA, .a = Q1},
    {.label = "1M MB-", .op = Op::Load, .out = SB, .a = X0},
    {.label = "1M MI-", .op = Op::InvMul, .out = X1, .a = SB, .b = SA, .flags = kKeep},
    {.label = "2S MI-", .op = Op::InvSqr, .out = X2, .a = SA, .flags = kKeep},
    {.label = "3M MA-", .op = Op::Load, .out = SB, .a = X2},
    {.label = "3M MI-", .op = Op::InvMul, .out = X3, .a = SB, .b = SA},
};
// Leaves the same Q, R and S as the recursion's formulas, without P. For the operands (1, 2, 3, 1)
// and (-, 3, 2, 5): X1 = 6, X2 = 9, X3 = 27, X5 = 27 + 6 = 33, R = 27 + 2 = 29, X7 = 10, Q = 6, S
// = 43.
constexpr Step kAbPartAfter[] = {
    {.label = "4M ", .op = Op::Mul, .out = X4, .a = S0, .b = X3},
    {.label = "5A ", .op = Op::Add, .out = X5, .a = X4, .b = X1},
    {.label = "6M ", .op = Op::Mul, .out = X6, .a = R0, .b = X2},
    {.label = "7A ", .op = Op::Add, .out = R, .a = X6, .b = R1, .flags = kTrim},
    {.label = "8C-", .op = Op::Pair, .out = X7, .a = S1, .b = Q0, .flags = kTrim2, .out2 = Q, .c = Q1},
    {.label = "9A ", .op = Op::Add, .out = S, .a = X5, .b = X7, .flags = kTrim},
};
// The kept path of the part transforms X2, which does not exist yet when the length is fixed. The
// length therefore comes from p and not from the operands: p = 1000 gives 2006 words.
constexpr LengthRule kTwiceP{{}, 0, true};

// Hyperdescent and CommonP2B3 leave `direct` empty and so never make a transform here; their
// shared factors are handled by Pair steps.
template <SeriesForm F>
MergeTable recursion_table() {
    MergeTable t;
    if constexpr (F == SeriesForm::Hyperdescent) {
        // Both products are whole and the sum is exact, so p and p1 have no effect on this form.
        // It gives Q = Q0·Q1 and P = P0·Q1 + P1: from 1, 2 and 1, 3 come Q = 6 and P = 4.
        t.after = kHyperdescent;
    } else if constexpr (F == SeriesForm::BinaryBBP) {
        t.direct = kBbpDirect;
        t.kept = kBbpKept;
        t.after = kBbpAfter;
        t.length = kBbpLength;
    } else if constexpr (F == SeriesForm::CommonP2B3) {
        t.after = kCommon;
    } else {
        t.digits_of = S1;
        t.before = kAbBefore;
        t.direct = kAbDirect;
        t.kept = kAbKept;
        t.after = kAbAfter;
        t.length = kAbLength;
    }
    return t;
}

// Starts from the recursion's table and replaces only what differs, so a change there reaches the
// parts as well. BrentMcMillanAB, for example, still shows the size of S1.
template <SeriesForm F>
MergeTable part_table() {
    MergeTable t = recursion_table<F>();
    t.part = true;
    if constexpr (F == SeriesForm::BinaryBBP) {
        t.digits_of = P1;
        // The part shares the recursion's step arrays, whose flags ask for trimming; this switch
        // turns them off without a second set of arrays.
        t.trims = false;
    } else if constexpr (F == SeriesForm::CommonP2B3) {
        t.digits_of = P1;
        t.after = kCommonPart;
    } else if constexpr (F == SeriesForm::BrentMcMillanAB) {
        t.before = kAbPartBefore;
        t.direct = kAbPartDirect;
        t.kept = kAbPartKept;
        t.after = kAbPartAfter;
        t.length = kTwiceP;
    }
    return t;
}

// ---------------------------------------------------------------- the interpreter

// True when the far-memory table makes products of `length` words directly.
// The one choice between the direct and the kept-spectrum path: the same
// length always gives the same path.
bool products_direct(const SwapContext& swap, uint64_t length) {
    // Only the lowest bit of the check decides the path; the other bits are ignored.
    return (far_mul_memory_check<uint64_t>(far_product_record(swap), length) & 1) != 0;
}

// Holds the slots and spectra of a single merge. The committed marks are never cleared, so each
// merge needs a new object, with its inputs and outputs set before run.
class MergeRun {
public:
    // The context is held by reference and its swap pointer is dereferenced at once, so the
    // pointer must not be null and both must outlive the merge.
    MergeRun(const BSR_ContextS& context, StatusNode* progress, uint64_t p, uint64_t p1)
        : context_(context), swap_(*context.swap), progress_(progress), p_(p), p1_(p1) {}

    // Only the pointer is stored, so the operand must stay alive and unchanged until the last step
    // that reads it. A slot left unset is null, and no table may name it.
    void input(int slot, const FarView* view) { inputs_[slot] = view; }
    // The object is overwritten as soon as its step is done, not at the end of the merge. It must
    // not be an operand that a later step still reads: kBbpDirect writes Q in 1M, then 2M reads
    // Q1.
    void output(int slot, SwapFloat64O* object) { outputs_[slot] = object; }

    void run(const MergeTable& table) {
        StatusScope frame(progress_);
        const ColorString digits = to_string_paren('Y', digits_in_words<uint64_t>(
                                                            static_cast<int64_t>(view(table.digits_of).L)));
        if (table.part) {
            frame.push_text(digits);
            frame.push_text(ColorString{'Y', " "});
        } else {
            frame.push_text(ColorString{'G', "- "});
            frame.push_text(digits);
            frame.push_text(ColorString{'G', " "});
        }
        trims_ = table.trims;
        // The path is not chosen yet, so both count as still to come: a temporary read here and
        // again on either path is kept.
        run_steps(table.before, {table.direct, table.kept, table.after});
        if (table.direct.empty()) {
            run_steps(table.after, {});
            return;
        }
        // The length is taken after the `before` steps and fixed for the whole product stage; it
        // sizes the transform and also picks the path.
        const uint64_t length = transform_length(table.length);
        transform_.emplace(swap_, progress_, length);
        const bool direct = products_direct(swap_, length);
        // The direct steps need no transform, so it is dropped before the first of them runs. Load
        // is the only op that uses it, and it occurs only in the kept tables.
        if (direct) transform_.reset();
        run_steps(direct ? table.direct : table.kept, {table.after});
        // The spectra are emptied before the transform that made them is destroyed, and all of it
        // is gone before the `after` steps make their own products.
        spectra_[SA] = Spectrum();
        spectra_[SB] = Spectrum();
        transform_.reset();
        run_steps(table.after, {});
    }

private:
    // An output's value has been moved into the caller's object once committed, so from then on it
    // must be read there; its entry in values_ no longer holds it.
    const FarView& view(int slot) const {
        if (is_input(slot)) return *inputs_[slot];
        if (is_output(slot) && committed_[slot]) return *outputs_[slot];
        return values_[slot];
    }
    // Exact and whole both come out as 0, which the steps use to mean no rounding. A Pair with
    // Prec::whole never passes this 0 on, as it takes the overload without precisions.
    uint64_t precision(Prec prec) const {
        switch (prec) {
            case Prec::p:
                return p_;
            case Prec::p1:
                return p1_;
            default:
                return 0;
        }
    }
    // For lengths Q0 = 100, P1 = 120, Q1 = 90 and P0 = 130, the BinaryBBP pairs sum to 220, 190
    // and 220, and the result is 226.
    uint64_t transform_length(const LengthRule& rule) const {
        uint64_t longest = rule.twice_p ? 2 * p_ : 0;
        for (int i = 0; i < rule.count; i++) {
            longest = std::max(longest, view(rule.pairs[i].first).L + view(rule.pairs[i].second).L);
        }
        return longest + 6;
    }

    // Runs `steps`; a temporary goes after the last of these steps, or of
    // those still to come, that reads it.
    void run_steps(std::span<const Step> steps, std::initializer_list<std::span<const Step>> later) {
        for (size_t i = 0; i < steps.size(); i++) {
            run_step(steps[i]);
            // Only temporaries are released: inputs belong to the caller, and outputs have already
            // been handed over.
            for (int8_t slot = X0; slot < kSlots; slot++) {
                // Only a step that reads a slot can release it. In kAbPartKept, X0 goes right
                // after "1M MB-": its spectrum is loaded, and nothing later reads the number. X2
                // survives "3M MA-" because 6M is in `later`.
                if (!reads(steps[i], slot) || read_by(slot, steps.subspan(i + 1))) continue;
                bool needed = false;
                for (std::span<const Step> rest : later) needed = needed || read_by(slot, rest);
                if (!needed) values_[slot] = SwapFloat64O();
            }
        }
    }
    // The inverses read spectra, no value.
    static bool reads(const Step& s, int8_t slot) {
        if (s.op == Op::InvMul || s.op == Op::InvSqr) return false;
        // An operand the step does not have is kNone, -1, and never equals a slot.
        return s.a == slot || s.b == slot || s.c == slot;
    }
    static bool read_by(int8_t slot, std::span<const Step> steps) {
        return std::any_of(steps.begin(), steps.end(), [slot](const Step& s) { return reads(s, slot); });
    }

    void run_step(const Step& step) {
        // Not used by a Pair with Prec::whole. For a Load it is the precision at which the operand
        // is transformed.
        const uint64_t pa = precision(step.prec);
        if (step.op == Op::Pair) {
            // The driver shows the step's label itself.
            SwapFloat64O x, y;
            const FarView &a = view(step.a), &b = view(step.b), &c = view(step.c);
            // The choice looks at `prec` alone, so a whole Pair ignores prec2. Both products land
            // in locals first; the slots are set only when a, b and c have been read for the last
            // time.
            if (step.prec == Prec::whole) {
                SwapFloat64O::mul_driver(swap_, progress_, step.label, x, y, a, b, c);
            } else {
                SwapFloat64O::mul_driver(swap_, progress_, step.label, x, pa, y, precision(step.prec2), a, b, c);
            }
            set(step.out, std::move(x), (step.flags & kTrim) != 0);
            set(step.out2, std::move(y), (step.flags & kTrim2) != 0);
            return;
        }
        StatusScope frame(progress_);
        frame.push_text(ColorString{'T', step.label});
        const bool trim = (step.flags & kTrim) != 0;
        const bool keep = (step.flags & kKeep) != 0;
        switch (step.op) {
            case Op::Mul:
                set(step.out, SwapFloat64O::set_mul(swap_, progress_, view(step.a), view(step.b), pa), trim);
                break;
            case Op::Sqr:
                set(step.out, SwapFloat64O::set_sqr(swap_, progress_, view(step.a), pa), trim);
                break;
            case Op::Add:
                set(step.out, SwapFloat64O::add(swap_, progress_, view(step.a), view(step.b), pa), trim);
                break;
            case Op::Load:
                // Replaces what the spectrum slot held, so a table may reload a slot only after
                // the last product that needs its old spectrum.
                spectra_[step.out] = transform_->load_operand(view(step.a), pa);
                break;
            case Op::InvMul: {
                // `keep` protects the second spectrum only. A spectrum needed again must therefore
                // be the step's `b`, whatever the order of the factors in the formula.
                Spectrum &first = spectra_[step.a], &second = spectra_[step.b];
                set(step.out,
                    SwapFloat64O(pa == 0 ? Transform::inverse_fmul(first, second, keep)
                                         : Transform::inverse_fmul(first, second, keep, pa)),
                    trim);
                break;
            }
            case Op::InvSqr: {
                // A square has just one spectrum, so here kKeep protects `a`. Step 2S of
                // kAbPartKept relies on it, since 3M still needs Q1.
                Spectrum& r = spectra_[step.a];
                set(step.out,
                    SwapFloat64O(pa == 0 ? Transform::inverse_fsqr(r, keep) : Transform::inverse_fsqr(r, keep, pa)),
                    trim);
                break;
            }
            // Never reached, as a Pair has returned above; the case is listed so that the switch
            // names every Op.
            case Op::Pair:
                break;
        }
    }

    // A step's value into its slot, trimmed when asked; an output is handed
    // to the caller's object at once.
    void set(int slot, SwapFloat64O&& value, bool trim) {
        // Outputs pass through values_ too, so trimming works the same way for both kinds of slot
        // and the caller's object receives the number already trimmed.
        values_[slot] = std::move(value);
        if (trim && trims_) values_[slot].strip_low_zeros(context_.memory, context_.memory_bytes);
        if (!is_output(slot)) return;
        *outputs_[slot] = std::move(values_[slot]);
        // Set only after the move, so view does not return the caller's old contents as a result
        // of this merge.
        committed_[slot] = true;
    }

    const BSR_ContextS& context_;
    const SwapContext& swap_;
    StatusNode* progress_;
    uint64_t p_;
    uint64_t p1_;
    bool trims_ = true;
    // Slots of results the form lacks stay null, such as R0 and S0 for BinaryBBP.
    std::array<const FarView*, kSlots> inputs_{};
    std::array<SwapFloat64O*, kSlots> outputs_{};
    std::array<bool, kSlots> committed_{};
    // Entries of the input slots stay empty, because operands are read through inputs_.
    std::array<SwapFloat64O, kSlots> values_;
    // The transform goes after the spectra made with it.
    std::optional<Transform> transform_;
    // Members are destroyed in reverse order of declaration, so the spectra must stay declared
    // after transform_. That keeps the order right also when a step throws halfway through the
    // kept path.
    std::array<Spectrum, 2> spectra_;
};

}  // namespace swap_merge_steps
}  // namespace

// The arrays are matched to slots by position, so entry i of out, left and right must be the i-th
// of P, Q, R, S. More than four results would run into the next group of slots.
template <SeriesForm F>
void merge_swap(const BSR_ContextS& context, StatusNode* progress, const SwapResults<F>& out,
                const SwapInputs<F>& left, const SwapInputs<F>& right, uint64_t p, uint64_t p1) {
    using namespace swap_merge_steps;
    MergeRun run(context, progress, p, p1);
    for (int i = 0; i < BsrShape<F>::results; i++) {
        run.input(P0 + i, left[i]);
        run.input(P1 + i, right[i]);
        run.output(P + i, out[i]);
    }
    run.run(recursion_table<F>());
}

// The part is the left operand and has all its results, while the running result is the right one
// and has fewer. Entries of `out` and `running` are shifted by `first`: for BrentMcMillanAB entry
// 0 is Q and entry 2 is S.
template <SeriesForm F>
void merge_swap_part(const BSR_ContextS& context, StatusNode* progress, const SwapRunning<F>& out,
                     const SwapInputs<F>& part, const SwapRunningInputs<F>& running, uint64_t p, uint64_t p1) {
    using namespace swap_merge_steps;
    // BrentMcMillanAB carries Q, R, S; the others P, Q.
    constexpr int first = F == SeriesForm::BrentMcMillanAB ? 1 : 0;
    MergeRun run(context, progress, p, p1);
    for (int i = 0; i < BsrShape<F>::results; i++) run.input(P0 + i, part[i]);
    for (int i = 0; i < swap_running_count<F>; i++) {
        run.input(P1 + first + i, running[i]);
        run.output(P + first + i, out[i]);
    }
    run.run(part_table<F>());
}

// The templates are defined in this source file, so other sources can link only to the forms
// instantiated here. A new form needs its own line as well as a branch in recursion_table.
template void merge_swap<SeriesForm::Hyperdescent>(const BSR_ContextS&, StatusNode*,
                                                   const SwapResults<SeriesForm::Hyperdescent>&,
                                                   const SwapInputs<SeriesForm::Hyperdescent>&,
                                                   const SwapInputs<SeriesForm::Hyperdescent>&, uint64_t, uint64_t);
template void merge_swap<SeriesForm::BinaryBBP>(const BSR_ContextS&, StatusNode*,
                                                const SwapResults<SeriesForm::BinaryBBP>&,
                                                const SwapInputs<SeriesForm::BinaryBBP>&,
                                                const SwapInputs<SeriesForm::BinaryBBP>&, uint64_t, uint64_t);
template void merge_swap<SeriesForm::CommonP2B3>(const BSR_ContextS&, StatusNode*,
                                                 const SwapResults<SeriesForm::CommonP2B3>&,
                                                 const SwapInputs<SeriesForm::CommonP2B3>&,
                                                 const SwapInputs<SeriesForm::CommonP2B3>&, uint64_t, uint64_t);
template void merge_swap<SeriesForm::BrentMcMillanAB>(const BSR_ContextS&, StatusNode*,
                                                      const SwapResults<SeriesForm::BrentMcMillanAB>&,
                                                      const SwapInputs<SeriesForm::BrentMcMillanAB>&,
                                                      const SwapInputs<SeriesForm::BrentMcMillanAB>&, uint64_t,
                                                      uint64_t);

// Hyperdescent has no instantiation here: it is not summed in parts, and swap_form_names gives it
// no part or driver names.
template void merge_swap_part<SeriesForm::BinaryBBP>(const BSR_ContextS&, StatusNode*,
                                                     const SwapRunning<SeriesForm::BinaryBBP>&,
                                                     const SwapInputs<SeriesForm::BinaryBBP>&,
                                                     const SwapRunningInputs<SeriesForm::BinaryBBP>&, uint64_t,
                                                     uint64_t);
template void merge_swap_part<SeriesForm::CommonP2B3>(const BSR_ContextS&, StatusNode*,
                                                      const SwapRunning<SeriesForm::CommonP2B3>&,
                                                      const SwapInputs<SeriesForm::CommonP2B3>&,
                                                      const SwapRunningInputs<SeriesForm::CommonP2B3>&, uint64_t,
                                                      uint64_t);
template void merge_swap_part<SeriesForm::BrentMcMillanAB>(const BSR_ContextS&, StatusNode*,
                                                           const SwapRunning<SeriesForm::BrentMcMillanAB>&,
                                                           const SwapInputs<SeriesForm::BrentMcMillanAB>&,
                                                           const SwapRunningInputs<SeriesForm::BrentMcMillanAB>&,
                                                           uint64_t, uint64_t);

}  // namespace BinarySplitting
}  // namespace kvp
