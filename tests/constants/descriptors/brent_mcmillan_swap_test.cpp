// The Euler-Mascheroni constant in swap mode through its algorithm objects,
// over the reference far transform with an I/O buffer a quarter of what the
// in-memory run needs: both forms against the in-memory objects, runs
// stopped after every commit and resumed from the file to the same words,
// the refined form without a correction going from step 2 to step 6 (its
// frame's steps and names read from the checkpoint file), stored steps
// the forms do not have refused, and the figures of both forms, from their
// members and against a run; parameters outside the range a size accepts
// refused with its bound, the largest run to MPFR's digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/commit_stops.h"
#include "constants/descriptors/swap_algorithm_fixture.h"
#include "constants/gamma/brent_mcmillan_swap.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "multiply/product_memory.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

constexpr const char* refined_frame = "Functions::BrentMcMillan_Refined_SwapFloatO::run()";
constexpr const char* original_frame = "Functions::BrentMcMillan_SwapFloatO::run()";

// After each commit: the text the file holds for the top frame.
class TopFrameTexts {
public:
    TopFrameTexts() {
        checkpoint_write_hooks().reached = [this](CheckpointWriteStep s) {
            if (s != CheckpointWriteStep::old_objects_released) return;
            Checkpoint stored;
            stored.load_file(checkpoint_file_name);
            const char* text = stored.find_item(0);
            texts.push_back(text == nullptr ? "" : text);
        };
    }
    ~TopFrameTexts() { checkpoint_write_hooks().reached = nullptr; }
    TopFrameTexts(const TopFrameTexts&) = delete;
    TopFrameTexts& operator=(const TopFrameTexts&) = delete;

    std::vector<std::string> texts;
};

class BrentMcMillanSwapTest : public test::SwapAlgorithmTest {
protected:
    // The gamma descriptor (algorithm 0 refined, 1 original) at p words, or
    // the brent one with its own k.
    static std::unique_ptr<ConstantDescriptor> gamma(int32_t algorithm, uint64_t p, uint32_t k = 0) {
        if (k == 0) return descriptor(constant_gamma, algorithm, p);
        auto constant = descriptor(constant_brent, algorithm, p);
        constant->parse_parameter(std::to_string(k));
        return constant;
    }
    // A quarter of the in-memory run's workspace.
    static uint64_t quarter_buffer(const ConstantDescriptor& constant) {
        const auto ram = constant.make_ram_algorithm(2, 0);
        return (ram->scratch_bytes() / 4 + 63) / 64 * 64;
    }
    std::unique_ptr<ConstantAlgorithmS> swap_object(const ConstantDescriptor& constant, uint64_t buffer) {
        auto object = constant.make_swap_algorithm(sizing(buffer), 0);
        EXPECT_TRUE(object);
        return object;
    }
    // The descriptor and its swap object over a quarter buffer.
    struct Quartered {
        std::unique_ptr<ConstantDescriptor> constant;
        uint64_t buffer;
        std::unique_ptr<ConstantAlgorithmS> object;
    };
    Quartered quartered(int32_t algorithm, uint64_t p, uint32_t k = 0) {
        Quartered q{gamma(algorithm, p, k), 0, nullptr};
        q.buffer = quarter_buffer(*q.constant);
        q.object = swap_object(*q.constant, q.buffer);
        return q;
    }
    // The run's buffer: `buffer`, or the plan's least working memory when more.
    std::vector<uint64_t> run_words(const ConstantAlgorithmS& object, uint64_t buffer, CheckpointManager& checkpoints,
                                    ConsoleStatus* sink = nullptr) {
        const SwapContext ctx = context(std::max(buffer, object.items[0].memory_bytes));
        bool fresh = false;
        const SwapFloat64O got = object.run(fresh, ctx, checkpoints, sink);
        EXPECT_TRUE(fresh);
        last_exp_ = got.exp;
        return test::view_words(static_cast<const SwapFloat<uint64_t>&>(got));
    }

    int64_t last_exp_ = 0;
};

TEST_F(BrentMcMillanSwapTest, BothFormsAgreeWithTheInMemoryRunsOverFarParts) {
    const uint64_t p = 160;
    for (int32_t algorithm : {0, 1}) {
        const auto [constant, buffer, object] = quartered(algorithm, p);
        SCOPED_TRACE(constant->algorithm_key());
        ASSERT_TRUE(object);
        const auto& g = dynamic_cast<const EulerGammaAlgorithmS&>(*object);
        ASSERT_FALSE(g.refusal);
        // The buffer is small enough that the A/B series has far parts.
        EXPECT_FALSE((g.refined ? g.refined->plan_ab : g.original->plan_ab).parts.empty());
        EXPECT_EQ(std::string(g.items[0].name), algorithm == 0 ? "EulerGamma" : "Series A and B");
        const BrentSwapFigures& f =
            g.refined ? static_cast<const BrentSwapFigures&>(*g.refined) : *g.original;
        EXPECT_EQ(g.result_words, f.words);
        EXPECT_EQ(g.items[0].memory_bytes, f.scratch_bytes);
        EXPECT_EQ(g.items[0].disk_bytes, f.peak_bytes);
        EXPECT_EQ(g.checkpoint_bytes, f.operand_bytes);

        NullManager checkpoints;
        const SwapContext ctx = context(std::max(buffer, g.items[0].memory_bytes));
        bool fresh = false;
        const SwapFloat64O got = object->run(fresh, ctx, checkpoints, nullptr);
        EXPECT_TRUE(fresh);
        expect_twin_result(got, *object, *constant, p);
    }
}

// The checkpoint bytes while the log terms run: each term's series beside
// the sum it is added to, the division's nt words before the first.
uint64_t beside_sums(const BrentLogTermsS& terms, uint64_t nt) {
    const auto &R1 = *terms[0], &R2 = *terms[1], &R3 = *terms[2];
    return std::max({R1.evaluator().operand_bytes + 8 * nt, R2.evaluator().operand_bytes + 8 * R1.words,
                     R3.evaluator().operand_bytes + 8 * R2.words});
}

// The figures each form reports, from its members: the plain form holds the
// first log term's sum beside the division's T + 2 words, the refined one
// beside T words; the A/B block's words are its first far part's precision,
// or, with no far part, the in-memory tail's; a checkpoint holds each log
// term's series beside the sum it is added to. The log terms' coefficients
// scale with k.
TEST_F(BrentMcMillanSwapTest, EachFormsFiguresFromItsMembers) {
    const uint64_t T = 1000;
    const SwapContext plan = sizing().planning();
    const FarProductBytes P1 = swap_product_inplace_bytes<uint64_t>(2 * T + 6, plan.far, plan.task_count());
    {
        const Functions::BrentMcMillan_SwapFloatO f(plan, 10, T);
        const auto &R1 = *f.log_terms[0], &R2 = *f.log_terms[1], &R3 = *f.log_terms[2];
        EXPECT_EQ(R1.coefficient, -180);
        EXPECT_EQ(R2.coefficient, 20);
        EXPECT_EQ(R3.coefficient, -80);
        ASSERT_TRUE(f.plan_ab.parts.empty());
        const uint64_t L = f.plan_ab.tail->peak.w1;
        const uint64_t nt = f.division_layout.result_words;
        EXPECT_EQ(nt, T + 2);
        EXPECT_EQ(f.words, T + 2);
        EXPECT_EQ(f.scratch_bytes, std::max({f.plan_ab.scratch_bytes, f.division_layout.ram, R1.scratch_bytes,
                                             R2.scratch_bytes, R3.scratch_bytes, P1.memory}));
        EXPECT_EQ(f.peak_bytes, std::max({f.plan_ab.peak_bytes, R1.term_peak + 8 * (T + 2), R2.term_peak + 8 * R1.words,
                                          R3.term_peak + 8 * R2.words, f.division_layout.far + 24 * L,
                                          8 * (T + 3 * L)}));
        EXPECT_EQ(f.operand_bytes, std::max({f.plan_ab.operand_bytes, 16 * (T + 2), 16 * R1.words, 16 * R2.words,
                                             24 * L, beside_sums(f.log_terms, nt)}));
    }
    {
        const Functions::BrentMcMillan_Refined_SwapFloatO f(plan, 13, T);
        EXPECT_EQ(f.series_c_words, 262u);
        const uint64_t Cw = f.series_c_words;
        const FarProductBytes P2 = swap_product_inplace_bytes<uint64_t>(2 * Cw + 6, plan.far, plan.task_count());
        const auto &R1 = *f.log_terms[0], &R2 = *f.log_terms[1], &R3 = *f.log_terms[2];
        EXPECT_EQ(R1.coefficient, -18 * 13);
        // Its A/B plan has far parts: the first one's precision.
        ASSERT_FALSE(f.plan_ab.parts.empty());
        const uint64_t L = f.plan_ab.parts.front()->sa;
        const uint64_t nt = f.division_layout.result_words;
        EXPECT_EQ(f.words, T + 2);
        EXPECT_EQ(f.scratch_bytes, std::max({f.plan_ab.scratch_bytes, f.division_layout.ram, P1.memory,
                                             f.plan_c.scratch_bytes, R1.scratch_bytes, R2.scratch_bytes,
                                             R3.scratch_bytes}));
        EXPECT_EQ(f.peak_bytes,
                  std::max({f.plan_ab.peak_bytes, f.division_layout.far + 24 * L + 16 * T, P1.far + 16 * T + 24 * L,
                            f.plan_c.peak_bytes + 8 * (nt + 2 * Cw), P2.far + 16 * Cw + 8 * (nt + 2 * T),
                            R1.term_peak + 8 * T, R2.term_peak + 8 * R1.words, R3.term_peak + 8 * R2.words}));
        EXPECT_EQ(f.operand_bytes,
                  std::max({f.plan_ab.operand_bytes, 24 * L, 16 * (L + T), 16 * T, 16 * R1.words, 16 * R2.words,
                            f.plan_c.operand_bytes + 8 * (nt + 2 * Cw), 8 * (nt + 2 * T),
                            beside_sums(f.log_terms, nt)}));
    }
}

// Those figures are what the runs need: planned for a buffer small enough
// for far parts, each form runs in a buffer of exactly its working-memory
// figure and holds no more far memory than its peak figure.
TEST_F(BrentMcMillanSwapTest, BothFormsRunWithinTheFiguresTheyReport) {
    const uint64_t p = 160;
    for (int32_t algorithm : {0, 1}) {
        const auto [constant, buffer, object] = quartered(algorithm, p);
        SCOPED_TRACE(constant->algorithm_key());
        ASSERT_TRUE(object);
        const auto& g = dynamic_cast<const EulerGammaAlgorithmS&>(*object);
        ASSERT_FALSE((g.refined ? g.refined->plan_ab : g.original->plan_ab).parts.empty());
        SwapContext ctx = context((g.items[0].memory_bytes + 63) / 64 * 64);
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        NullManager checkpoints;
        bool fresh = false;
        const SwapFloat64O got = object->run(fresh, ctx, checkpoints, nullptr);
        test::Mpfr want(test::far_oracle_bits(p));
        ram_result(*constant, want);
        EXPECT_TRUE(agrees(got, want, p));
        EXPECT_LE(far.bytes_peak(), g.items[0].disk_bytes);
        EXPECT_LE(got.L, g.result_words);
        EXPECT_TRUE(guards_intact());
    }
}

TEST_F(BrentMcMillanSwapTest, RunsStoppedAfterEveryCommitResumeToTheSameWords) {
    const uint64_t p = 60;
    for (int32_t algorithm : {0, 1}) {
        const auto [constant, buffer, object] = quartered(algorithm, p);
        SCOPED_TRACE(constant->algorithm_key());
        ASSERT_TRUE(object);
        const auto run = [&](CheckpointManager& checkpoints) { return run_words(*object, buffer, checkpoints); };
        int commits = 0;
        const std::vector<uint64_t> whole = test::run_counting_commits(run, commits);
        const int64_t whole_exp = last_exp_;
        // The series' parts, the finishing, the division and the log terms.
        ASSERT_GE(commits, algorithm == 0 ? 8 : 5);
        test::for_each_commit_stop(commits, run, [&](int k, CheckpointManager& resumed) {
            test::CapturingSink sink;
            const test::ConsoleCapture quiet;  // the term lines the sink prints
            EXPECT_EQ(run_words(*object, buffer, resumed, &sink), whole);
            EXPECT_EQ(last_exp_, whole_exp);
            // From the last commit on, no series is summed again.
            if (k != commits) return;
            for (const std::string& title : sink.titles) EXPECT_NE(title.rfind("Series ", 0), 0u) << title;
        });
    }
}

// "brent" in swap mode over the parameters around the range a size accepts,
// in both forms: one below the smallest, one above the largest and 40 are
// refused when the run starts, naming the bound on their side, with no
// figures and nothing printed; the largest, planned over far parts, runs to
// MPFR's digits. The bounds are those of memory: the plan cut for the same
// tasks is the same.
TEST_F(BrentMcMillanSwapTest, RefusedParametersNameTheBoundAndTheLargestRuns) {
    const uint64_t p = 30;
    struct Case {
        int32_t algorithm;
        uint32_t largest;
    };
    for (const Case& c : {Case{0, 19}, Case{1, 18}}) {
        SCOPED_TRACE(c.algorithm);
        const auto refusal = [&](uint32_t k) -> std::string {
            const auto constant = gamma(c.algorithm, p, k);
            const auto object = swap_object(*constant, 64 * 1024);
            try {
                object->raise_refusal();
            } catch (const InvalidParametersException& e) {
                EXPECT_EQ(object->items[0].memory_bytes, 0u);
                EXPECT_EQ(object->items[0].disk_bytes, 0u);
                EXPECT_EQ(object->result_words, 0u);
                return e.message;
            }
            return "";
        };
        test::ConsoleCapture capture({}, false);
        EXPECT_EQ(refusal(8), "The current parameter is too small to meet the target precision.\n"
                              "Target: 577\nLimit:  444\n"
                              "The smallest parameter that meets the target is 9.");
        const std::string too_large = "The current parameter is too large for the target precision.\n"
                                      "Its series plan would need more than 10,000 blocks.\n"
                                      "The largest parameter that meets the target is " +
                                      std::to_string(c.largest) + ".";
        EXPECT_EQ(refusal(c.largest + 1), too_large);
        EXPECT_EQ(refusal(40), too_large);
        EXPECT_EQ(capture.take(), "");

        const auto [constant, buffer, object] = quartered(c.algorithm, p, c.largest);
        ASSERT_TRUE(object);
        object->raise_refusal();
        const auto& g = dynamic_cast<const EulerGammaAlgorithmS&>(*object);
        EXPECT_FALSE((g.refined ? g.refined->plan_ab : g.original->plan_ab).parts.empty());
        NullManager checkpoints;
        const SwapContext ctx = context(std::max(buffer, object->items[0].memory_bytes));
        bool fresh = false;
        const SwapFloat64O got = object->run(fresh, ctx, checkpoints, nullptr);
        test::Mpfr want(test::far_oracle_bits(p));
        mpfr_const_euler(want.v, MPFR_RNDN);
        EXPECT_TRUE(agrees(got, want, p));
        EXPECT_TRUE(guards_intact());
    }
}

// The steps and recorded names of the top frame, from its texts.
struct FrameSteps {
    std::vector<int> steps;  // each step once, in order
    std::set<std::string> names;
};
FrameSteps frame_steps(const std::vector<std::string>& texts, const std::string& frame) {
    FrameSteps out;
    for (const std::string& text : texts) {
        if (text.find(frame) == std::string::npos) continue;
        const size_t at = text.find("Step:");
        if (at == std::string::npos) continue;
        const int step = std::stoi(text.substr(text.find_first_of("0123456789", at)));
        // Step 0 shows only while the series commits parts of its own.
        if (step == 0) continue;
        if (out.steps.empty() || out.steps.back() != step) out.steps.push_back(step);
        for (size_t pos = text.find("kqr_checkpoint"); pos != std::string::npos;
             pos = text.find("kqr_checkpoint", pos + 1)) {
            const size_t end = text.find(".sf", pos);
            const std::string file = text.substr(pos, end - pos);
            // kqr_checkpoint<seq>_<index>_<name>
            const size_t first = file.find('_', std::string("kqr_checkpoint").size());
            out.names.insert(file.substr(file.find('_', first + 1) + 1));
        }
    }
    return out;
}

// The log terms' lines go to the sink given, as in memory; without a sink
// neither form prints anything.
TEST_F(BrentMcMillanSwapTest, WithoutASinkNothingIsPrinted) {
    const uint64_t p = 60;
    for (int32_t algorithm : {0, 1}) {
        const auto [constant, buffer, object] = quartered(algorithm, p);
        SCOPED_TRACE(constant->algorithm_key());
        ASSERT_TRUE(object);
        NullManager none;
        {
            test::ConsoleCapture console;
            (void)run_words(*object, quarter_buffer(*constant), none);
            EXPECT_EQ(console.output(), "");
        }
        test::ConsoleCapture console;
        test::CapturingSink sink;
        (void)run_words(*object, quarter_buffer(*constant), none, &sink);
        EXPECT_NE(console.output().find(" ArcCoth( 26 ):\n"), std::string::npos) << console.output();
    }
}

TEST_F(BrentMcMillanSwapTest, WithoutACorrectionTheRefinedFormGoesFromStepTwoToStepSix) {
    const uint64_t p = 100;
    // k = 12: the refined plan's 4n / (64 ln 2) words pass the target.
    const auto constant = gamma(0, p, 12);
    const auto object = swap_object(*constant, quarter_buffer(*constant));
    ASSERT_TRUE(object);
    const auto& g = dynamic_cast<const EulerGammaAlgorithmS&>(*object);
    ASSERT_TRUE(g.refined);
    ASSERT_EQ(g.refined->series_c_words, 0u);

    TopFrameTexts texts;
    KeyValueManager manager(test::toy_version, "");
    test::CapturingSink sink;
    const test::ConsoleCapture quiet;  // the term lines the sink prints
    const std::vector<uint64_t> words = run_words(*object, quarter_buffer(*constant), manager, &sink);
    manager.delete_checkpoint();
    const FrameSteps seen = frame_steps(texts.texts, refined_frame);
    EXPECT_EQ(seen.steps, (std::vector<int>{1, 2, 6, 7, 8}));
    for (const char* name : {"SeriesQ", "SeriesR", "SeriesT", "SeriesS", "T1", "T2", "T3"}) {
        EXPECT_EQ(seen.names.count(name), 1u) << name;
    }
    for (const char* name : {"T0", "R2", "S2", "P", "Q"}) EXPECT_EQ(seen.names.count(name), 0u) << name;
    for (const std::string& title : sink.titles) {
        EXPECT_EQ(title.find("Squaring"), std::string::npos);
        EXPECT_NE(title.rfind("Series C...  ", 0), 0u) << title;
    }
    // The same value as the in-memory refined form without its correction.
    test::Mpfr want(test::far_oracle_bits(p));
    ram_result(*constant, want);
    const SwapContext ctx = context(std::max(quarter_buffer(*constant), object->items[0].memory_bytes));
    NullManager none;
    bool fresh = false;
    EXPECT_TRUE(agrees(object->run(fresh, ctx, none, nullptr), want, p));
}

TEST_F(BrentMcMillanSwapTest, TheRefinedFormRecordsEveryStepsNames) {
    const uint64_t p = 60;
    const auto constant = gamma(0, p);
    const auto object = swap_object(*constant, quarter_buffer(*constant));
    ASSERT_TRUE(object);
    ASSERT_NE(dynamic_cast<const EulerGammaAlgorithmS&>(*object).refined->series_c_words, 0u);
    TopFrameTexts texts;
    KeyValueManager manager(test::toy_version, "");
    test::CapturingSink sink;
    const test::ConsoleCapture quiet;  // the term lines the sink prints
    run_words(*object, quarter_buffer(*constant), manager, &sink);
    manager.delete_checkpoint();
    const FrameSteps seen = frame_steps(texts.texts, refined_frame);
    EXPECT_EQ(seen.steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (const char* name : {"SeriesQ", "SeriesR", "SeriesT", "SeriesS", "T0", "R2", "S2", "P", "Q", "T1", "T2",
                             "T3"}) {
        EXPECT_EQ(seen.names.count(name), 1u) << name;
    }
    const std::vector<std::string>& t = sink.titles;
    EXPECT_NE(std::find(t.begin(), t.end(), "Finishing Series"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Squaring..."), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Subtracting..."), t.end());
    // Series C shows "Summing: " while it sums, and its finishing items
    // after it, not under it.
    const auto c = std::find_if(t.begin(), t.end(), [](const std::string& x) { return x.rfind("Series C...  ", 0) == 0; });
    ASSERT_NE(c, t.end());
    const test::CapturingStatusNode& node = *sink.nodes[size_t(c - t.begin())];
    bool summing = false, finishing = false;
    for (const std::string& r : node.redraws) {
        summing = summing || r.rfind("w:Summing: ", 0) == 0;
        if (r.find("Finishing: P + Q: ") == std::string::npos) continue;
        finishing = true;
        EXPECT_EQ(r.rfind("w:Finishing: P + Q: ", 0), 0u) << r;
    }
    EXPECT_TRUE(summing);
    EXPECT_TRUE(finishing);
}

TEST_F(BrentMcMillanSwapTest, TheOriginalFormRecordsItsStepsNames) {
    const uint64_t p = 60;
    const auto constant = gamma(1, p);
    const auto object = swap_object(*constant, quarter_buffer(*constant));
    ASSERT_TRUE(object);
    TopFrameTexts texts;
    KeyValueManager manager(test::toy_version, "");
    run_words(*object, quarter_buffer(*constant), manager);
    manager.delete_checkpoint();
    const FrameSteps seen = frame_steps(texts.texts, original_frame);
    EXPECT_EQ(seen.steps, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(seen.names, (std::set<std::string>{"SeriesQ", "SeriesR", "SeriesT", "T0", "T1", "T2"}));
}

// A checkpoint whose top frame is `frame` at `step`, as a damaged or foreign
// file would have it.
void write_top_frame(const char* frame, uint64_t step) {
    KeyValueManager manager(test::toy_version, "");
    const std::unique_ptr<StackFrame> f = manager.function_begin(frame, 100);
    f->begin_step(step);
    f->commit_checkpoint();
}

TEST_F(BrentMcMillanSwapTest, StoredStepsTheFormDoesNotHaveAreRefused) {
    const uint64_t p = 100;
    const auto without_c = gamma(0, p, 12);  // the refined form has no steps 3 to 5
    const auto object = swap_object(*without_c, quarter_buffer(*without_c));
    ASSERT_TRUE(object);
    for (uint64_t step : {3u, 4u, 5u}) {
        SCOPED_TRACE(step);
        write_top_frame(refined_frame, step);
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        try {
            run_words(*object, quarter_buffer(*without_c), resumed);
            ADD_FAILURE() << "a step the plan does not have was taken as work done";
        } catch (const CheckpointObjectException& e) {
            EXPECT_EQ(e.function, refined_frame);
            EXPECT_EQ(e.message, "Unknown checkpoint step.");
        }
    }
    // Past the last step of either form.
    const auto original = gamma(1, p);
    const auto original_object = swap_object(*original, quarter_buffer(*original));
    for (const auto& [frame, step, o] :
         {std::tuple{refined_frame, uint64_t(9), object.get()}, std::tuple{original_frame, uint64_t(6),
                                                                            original_object.get()}}) {
        SCOPED_TRACE(frame);
        write_top_frame(frame, step);
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        EXPECT_THROW(run_words(*o, quarter_buffer(*original), resumed), StringException);
    }
}

}  // namespace
}  // namespace kvp
