// What the tests of the far-memory recursion, part run and parts driver
// share: the far world of the reference far algorithm with a guarded I/O
// buffer as the working memory, far blocks of the test series, the working
// memory a range's in-memory evaluation needs (figured here from the block
// plans' own figures), far results against GMP, and runs stopped after a
// given checkpoint commit (commit_stops.h).
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/commit_stops.h"
#include "checkpoint/toy_far_number.h"
#include "core/exceptions.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/copy_multiplier.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_fixture.h"
#include "series/bsr_fixture.h"
#include "series/bsr_verify.h"
#include "series/series_plans.h"
#include "series/swap_series.h"

namespace kvp::test {

// Counts the exact in-memory evaluations that reach their residue check,
// with their ranges.
class CountLeaves {
public:
    CountLeaves() {
        series_run_hooks().before_check = [this](uint64_t a, uint64_t b, ExactFloat<uint64_t>* const*, uint64_t) {
            ranges.emplace_back(a, b);
        };
    }
    ~CountLeaves() { series_run_hooks().before_check = nullptr; }
    CountLeaves(const CountLeaves&) = delete;
    CountLeaves& operator=(const CountLeaves&) = delete;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

// A frame that reports a step of its choosing: numbers it is handed stay
// where they are, or are kept by it when handed over.
class StepFrame final : public StackFrame {
public:
    explicit StepFrame(uint64_t step) : step_(step) {}
    void begin_step(uint64_t) override {}
    void commit_checkpoint() override {}
    void update_checkpoint() override {}
    uint64_t get_step() const override { return step_; }
    void assert_sL(const char*, int64_t) override {}
    void process_sL(const char*, int64_t&) override {}
    Checkpointable& process_object(FileAllocator&, const char*, uint64_t, Checkpointable& object,
                                   const ObjectFigure& = {}) override {
        return object;
    }
    Checkpointable& process_checkpointable(Checkpointable& object, const ObjectFigure& = {}) override { return object; }
    Checkpointable& process_checkpointable(FileAllocator&, std::unique_ptr<Checkpointable> object,
                                           const ObjectFigure& = {}) override {
        kept_.push_back(std::move(object));
        return *kept_.back();
    }

private:
    uint64_t step_;
    std::vector<std::unique_ptr<Checkpointable>> kept_;
};

// Frames of the named functions report the given steps, all others step 0
// (or every frame the one step given, as a manager that does not refuse a
// step past the function's last would); the names of the frames opened are
// noted.
class StepManager final : public CheckpointManager {
public:
    explicit StepManager(std::map<std::string, uint64_t> steps) : steps_(std::move(steps)) {}
    explicit StepManager(uint64_t every) : every_(every) {}
    uint64_t get_largest_checkpoint() const override { return 0; }
    std::unique_ptr<StackFrame> function_begin(const char* name, uint64_t) override {
        names.emplace_back(name);
        const auto found = steps_.find(name);
        return std::make_unique<StepFrame>(found == steps_.end() ? every_ : found->second);
    }
    bool delete_checkpoint() override { return false; }
    const char* get_item(int32_t) const override { return nullptr; }
    void set_item(int32_t, std::string) override {}
    std::vector<std::string> names;

private:
    std::map<std::string, uint64_t> steps_;
    uint64_t every_ = 0;
};

class SwapSeriesTest : public CheckpointFolderTest {
public:
    // The far world with a working memory of `bytes` (guarded), one task.
    SwapContext swap(uint64_t bytes, uint64_t tasks = 1) {
        SwapContext c = buffers_.with_buffer(far_.context, bytes);
        c.tasks = tasks;
        c.parallelizer = &threads();
        return c;
    }
    bool guards_intact() const { return buffers_.guards_intact(); }

    MixedTable<uint64_t> table_{40};
    TableScope<uint64_t> scope_{table_.table};
    ReferenceFarSetup<uint64_t> far_;
    GuardedBuffers buffers_;
};

// The far block of [a, b) of a series: precision p (ignored by Hyperdescent),
// oversubscribe 1, one level.
template <SeriesForm F>
BsrSwapBlockPlan<F> far_block(const SwapContext& c, const Series& series, uint64_t a, uint64_t b, uint64_t p) {
    const auto n = static_cast<uint64_t>(series.words_for_range(a, b));
    if constexpr (F == SeriesForm::Hyperdescent) {
        return BsrSwapBlockPlan<F>(series, n, c.far, c.task_count(), 1, 1);
    } else {
        return BsrSwapBlockPlan<F>(c, series, n, p, 1, 1);
    }
}

// The bytes an in-memory evaluation of [a, b) takes: its block's scratch
// and every view (Brent-McMillan P and Q at half the stack).
template <SeriesForm F>
uint64_t leaf_bytes(const Series& series, uint64_t a, uint64_t b, uint64_t p, uint64_t tasks, uint32_t levels) {
    if constexpr (F == SeriesForm::BrentMcMillanAB) {
        const BrentMcMillanBlockSizing k(dynamic_cast<const Series_BrentMcMillanAB&>(series), a, b, p, tasks, 1,
                                         levels);
        return k.work_bytes + 8 * (2 * k.half_stack_words + k.stack_words + k.stack_words2 + 3 * k.stack_words);
    } else if constexpr (F == SeriesForm::Hyperdescent) {
        const BsrBlockPlan<F> plan(series, a, b, tasks, 1, levels);
        return plan.bytes + 8 * BsrShape<F>::views * plan.words;
    } else {
        const BsrBlockPlan<F> plan(series, a, b, p, tasks, 1, levels);
        return plan.bytes + 8 * BsrShape<F>::views * plan.words;
    }
}

// The signed integer words · 2^(64 exp) of a far number (exp >= 0).
inline void far_to_mpz(mpz_t out, const SwapFloat<uint64_t>& x) {
    const std::vector<uint64_t> w = view_words(x);
    mpz_from_words(out, w.data(), w.size());
    EXPECT_GE(x.exp, 0);
    mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(64 * std::max<int64_t>(x.exp, 0)));
    if (x.sign == 0) mpz_neg(out, out);
}

inline ::testing::AssertionResult far_equals(const SwapFloat<uint64_t>& x, mpz_srcptr v) {
    Mpz got;
    far_to_mpz(got.v, x);
    if (mpz_cmp(got.v, v) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "far value differs (" << x.L << " words, exponent " << x.exp << ")";
}

// |X/Y - x/y| <= |x/y| 2^(-64 words).
inline ::testing::AssertionResult far_ratio_near(const SwapFloat<uint64_t>& X, const SwapFloat<uint64_t>& Y,
                                                 mpz_srcptr x, mpz_srcptr y, uint64_t words) {
    Mpz a, b, lhs, rhs, d;
    far_to_mpz(a.v, X);
    far_to_mpz(b.v, Y);
    // |a y - x b| <= |x b| 2^(-64 words)
    mpz_mul(lhs.v, a.v, y);
    mpz_mul(rhs.v, x, b.v);
    mpz_sub(d.v, lhs.v, rhs.v);
    mpz_abs(d.v, d.v);
    mpz_abs(rhs.v, rhs.v);
    mpz_mul_2exp(d.v, d.v, static_cast<mp_bitcnt_t>(64 * words));
    if (mpz_cmp(d.v, rhs.v) <= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ratio off by more than " << words << " words";
}

// The words, exponent and sign of far numbers, to compare runs bit for bit.
inline std::vector<std::vector<uint64_t>> far_words(const std::vector<const SwapFloat<uint64_t>*>& xs) {
    std::vector<std::vector<uint64_t>> out;
    for (const SwapFloat<uint64_t>* x : xs) {
        std::vector<uint64_t> w = view_words(*x);
        w.push_back(static_cast<uint64_t>(x->exp));
        w.push_back(x->sign);
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace kvp::test
