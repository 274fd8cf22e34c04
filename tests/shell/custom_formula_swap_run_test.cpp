// Custom formulas in swap mode through the whole program: a formula whose
// tree has no swap form is offered in memory only ("Not Supported", and
// "-mode:swap" says so); a formula of a test function runs the custom
// constant's swap algorithm to MPFR's digits; the example formulas in swap
// mode, at the least memory their plans accept, give the digits of their
// in-memory runs and MPFR's, and Pi by BBP does so at a million digits from
// the command line; a run killed after any checkpoint commit resumes to the
// same digits.
#include <signal.h>

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "config/object.h"
#include "constants/series/node_evaluators.h"
#include "core/exceptions.h"
#include "formulas/custom_formula_constant.h"
#include "formulas/formula_node.h"
#include "functions/newton/newton_fixture.h"
#include "platform/files/file_test_util.h"
#include "shell/compute_session_holder.h"
#include "shell/formula_runs.h"
#include "shell/program_child.h"
#include "shell/sample_formulas.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"
#include "support/digit_oracle.h"
#include "support/lemniscate_oracle.h"
#include "support/zeta3_oracle.h"

namespace kvp {
namespace custom_formula_swap_run_test {
namespace {

namespace fs = std::filesystem;
namespace sr = test::swaprun;
using test::ChildResult;

void set_root2(mpfr_ptr x) { mpfr_sqrt_ui(x, 2, MPFR_RNDN); }

// The top n words of sqrt(2), truncated.
std::vector<uint64_t> root2_words(uint64_t n, int64_t& exponent) {
    test::Mpfr x(static_cast<mpfr_prec_t>(64 * n + 64));
    mpfr_sqrt_ui(x.v, 2, MPFR_RNDZ);
    return test::words_of<uint64_t>(x.v, n, exponent);
}

// "TestRoot2": sqrt(2) to p + 2 words from MPFR in both modes, so that the
// custom constant's swap path runs with no formula evaluator of the program;
// "TestRoot2InMemory": the same without a swap form.
class Root2B final : public FormulaEvaluatorB {
public:
    explicit Root2B(uint64_t p) { result_words = p + 2; }
    void run(bool& separated, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64& out,
             const AlignedBufferC&) const override {
        int64_t exponent = 0;
        const std::vector<uint64_t> w = root2_words(result_words, exponent);
        std::copy(w.begin(), w.end(), out.buffer);
        out.words = out.buffer;
        out.length = w.size();
        out.exponent = exponent;
        out.sign = 1;
        separated = false;
    }
};

class Root2S final : public FormulaEvaluatorS {
public:
    explicit Root2S(uint64_t p) {
        result_words = p + 2;
        far_peak_bytes = 8 * result_words;
    }
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager&, ConsoleStatus*,
                             const VariableTableS&) const override {
        int64_t exponent = 0;
        std::vector<uint64_t> w = root2_words(result_words, exponent);
        separated = false;
        return SwapFloatO<uint64_t>(*context.far_allocator, test::view_of(w, exponent, 1));
    }
};

class Root2Node final : public FormulaNode {
public:
    Root2Node(FormulaNode* parent, bool swap) : FormulaNode(parent), swap_(swap) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t) const override {
        return std::make_unique<Root2B>(n);
    }
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override {
        if (!swap_) return FormulaNode::make_evaluator_s(context, n);
        return std::make_unique<Root2S>(n);
    }

private:
    bool swap_;
};

template <bool Swap>
class Root2Factory final : public FormulaFunctionFactory {
public:
    std::unique_ptr<FormulaNode> create(FormulaNode* parent, const ConfigNode&) const override {
        return std::make_unique<Root2Node>(parent, Swap);
    }
};

// Once per process; a forked child inherits what its parent registered.
void register_root2_functions() {
    static const Root2Factory<true> both;
    static const Root2Factory<false> in_memory;
    static const bool once = [] {
        register_formula_function("TestRoot2", &both);
        register_formula_function("TestRoot2InMemory", &in_memory);
        return true;
    }();
    (void)once;
}

// Swap paths under the working folder, as the user gives them.
std::vector<const char*> swap_options() {
    fs::create_directories("lane0");
    fs::create_directories("lane1");
    return {"-mode:swap", "-swap:raid0", "lane0/", "lane1/"};
}

std::vector<const char*> custom_command(const char* formula, const char* digits, bool swap) {
    std::vector<const char*> argv{"pause:-2", "priority:0", "custom", formula, digits};
    if (swap) {
        for (const char* option : swap_options()) argv.push_back(option);
    }
    return argv;
}

TEST(CustomFormulaSwapMode, ATreeWithoutASwapFormRunsInMemoryOnly) {
    register_root2_functions();
    test::write_text("in-memory.cfg",
                     test::formula_file_text("m", "{ Multiply : [ 3 { TestRoot2InMemory : {} } ] }"));
    test::write_text("both.cfg", test::formula_file_text("b", "{ Multiply : [ 3 { TestRoot2 : {} } ] }"));

    const ChildResult refused =
        test::program_in_child(custom_command("custom:in-memory", "-dec:1000", true));
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_TRUE(sr::contains(refused.output, "Swap mode is not supported for the current settings."))
        << refused.output;

    // The mode screen of the same constant, and of one whose tree has a swap form.
    struct Case {
        const char* file;
        const char* line;
    };
    const Case cases[] = {{"in-memory", "\n        Swap Mode           Not Supported\n"},
                          {"both", "\n 2      Swap Mode         > "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ComputeSessionHolder holder;
        test::ConsoleCapture capture("1\n", false);
        ComputationSettings& settings = holder.current()->settings();
        settings.constant_id = constant_custom;
        settings.constant = make_default_constant(constant_custom);
        settings.constant->parse_parameter(c.file);
        holder.current()->refresh();
        Menu_SelectMode(holder);
        EXPECT_TRUE(sr::contains(capture.output(), c.line)) << capture.output();
        EXPECT_EQ(holder.current(), holder.in_memory());
    }
}

// The custom constant's swap algorithm in a whole run: planned by the swap
// session from its "Formula" item, run with the session's far memory and
// checkpoints, written out as any constant's result.
TEST(CustomFormulaSwapMode, AFormulaRunsInSwapModeToMpfrsDigits) {
    register_root2_functions();
    test::remove_digit_files();
    test::write_text("root2.cfg", test::formula_file_text("root2", "{ TestRoot2 : {} }"));
    const ChildResult result = test::program_in_child(custom_command("custom:root2", "-dec:20000", true));
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Computation Mode:     Swap Mode\n")) << sr::tail(result.output);
    const std::string file = test::decimal_digit_file();
    ASSERT_FALSE(file.empty()) << sr::tail(result.output);
    EXPECT_EQ(test::read_whole_file(file), test::oracle_text(set_root2, 10, 20000));
    EXPECT_EQ(sr::joined(sr::run_leftovers(".")), "(none)");
}

using test::sample_path;

// Pi by BBP at a million digits in swap mode from the command line, its far
// memory on the user's swap paths.
TEST(CustomFormulaSwapMode, PiByBbpAtAMillionDigitsGivesMpfrsDigits) {
    test::remove_digit_files();
    const std::string formula = "custom:" + sample_path("pi-bbp");
    const ChildResult result = test::program_in_child(custom_command(formula.c_str(), "-dec:1000000", true));
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Computation Mode:     Swap Mode\n")) << sr::tail(result.output);
    const std::string file = test::decimal_digit_file();
    ASSERT_FALSE(file.empty()) << sr::tail(result.output);
    EXPECT_EQ(test::read_whole_file(file), test::oracle_text(test::sample_pi, 10, 1000000));
    EXPECT_EQ(sr::joined(sr::run_leftovers(".")), "(none)");
}

using Sample = test::SampleFormula;

constexpr uint64_t kSampleDigits = 100000;

class SampleFormulaInSwapMode : public ::testing::TestWithParam<Sample> {};

// At the least memory the swap plan accepts, so that the far plans are the
// smallest they go; the figures are printed beside the in-memory need. The
// digits are the in-memory run's, byte for byte, and MPFR's (when `set` is
// given).
void expect_swap_run_gives_the_in_memory_digits(const char* name, const std::string& path, void (*set)(mpfr_ptr)) {
    sr::RunSettings run;
    run.constant = "custom";
    run.parameter = path.c_str();
    run.digits = kSampleDigits;
    {
        test::ConsoleCapture quiet;
        run.memory = sr::swap_plan_lowest(run);
    }
    std::printf("[ figures  ] %s, %" PRIu64 " digits: Memory %s (the swap plan's least), %s in memory\n", name,
                run.digits, sr::mib(run.memory).c_str(), sr::mib(sr::in_memory_need(run)).c_str());

    const std::string folder = std::string("swap-") + name;
    sr::write_run_config(folder, run, true);
    const ChildResult result = sr::run_program_in(folder, sr::config_arguments());
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Computation Mode:     Swap Mode\n")) << sr::tail(result.output);

    const auto& want = sr::ram_digits(run);
    sr::expect_same_digits(folder, want);
    EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
    bool decimal = false;
    for (const auto& [file, bytes] : want) {
        if (!sr::contains(file, " - Dec - ")) continue;
        decimal = true;
        if (set != nullptr) {
            EXPECT_EQ(bytes, test::oracle_text(set, 10, kSampleDigits)) << file;
        }
    }
    EXPECT_TRUE(decimal) << sr::joined(sr::names(want));
}

TEST_P(SampleFormulaInSwapMode, GivesTheInMemoryDigitsAndMpfrs) {
    const Sample& sample = GetParam();
    expect_swap_run_gives_the_in_memory_digits(sample.name, sample_path(sample.name), sample.set);
}

INSTANTIATE_TEST_SUITE_P(Examples, SampleFormulaInSwapMode, ::testing::ValuesIn(test::sample_formulas),
                         test::sample_test_name);

// Each constant node on its own, as a formula file of one node: the nodes
// the examples above do not reach. ArcSinlemn has no oracle of its own.
struct NodeFormula {
    const char* name;
    const char* text;
    void (*set)(mpfr_ptr);
};

void PrintTo(const NodeFormula& n, std::ostream* out) { *out << n.name; }

const NodeFormula node_formulas[] = {
    {"zeta3", "{Zeta3 : {}}", test::set_zeta3},
    {"catalan", "{Catalan : {}}", [](mpfr_ptr x) { mpfr_const_catalan(x, MPFR_RNDN); }},
    {"e", "{E : {}}",
     [](mpfr_ptr x) {
         mpfr_set_ui(x, 1, MPFR_RNDN);
         mpfr_exp(x, x, MPFR_RNDN);
     }},
    {"euler_gamma", "{EulerGamma : {}}", [](mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }},
    {"lemniscate_agm_pi", "{Lemniscate : {}}", test::set_lemniscate},
    {"arcsinlemn", "{ArcSinlemn : {x : 1 y : 2 Coefficient : 8}}", nullptr},
    {"golden_ratio", "{GoldenRatio : {}}",
     [](mpfr_ptr x) {
         mpfr_sqrt_ui(x, 5, MPFR_RNDN);
         mpfr_add_ui(x, x, 1, MPFR_RNDN);
         mpfr_div_2ui(x, x, 1, MPFR_RNDN);
     }},
};

class ConstantNodeInSwapMode : public ::testing::TestWithParam<NodeFormula> {};

TEST_P(ConstantNodeInSwapMode, GivesTheInMemoryDigitsAndMpfrs) {
    const NodeFormula& node = GetParam();
    const std::string path = fs::absolute(std::string(node.name) + ".cfg").string();
    test::write_text(path, test::formula_file_text(node.name, node.text));
    expect_swap_run_gives_the_in_memory_digits(node.name, path, node.set);
}

INSTANTIATE_TEST_SUITE_P(Nodes, ConstantNodeInSwapMode, ::testing::ValuesIn(node_formulas),
                         [](const ::testing::TestParamInfo<NodeFormula>& info) { return std::string(info.param.name); });

// A run killed after its first, a middle and its last but one checkpoint
// commit resumes from a plain start to the digits of the in-memory run: the
// custom constant's swap form is rebuilt from the formula the checkpoint's
// settings hold, and its frames inside the tree (a scope's locals, a
// product's factors, the AGM's steps) take up the work. Every commit would
// take tens of seconds; the evaluators' own tests stop after each.
class SampleFormulaResumes : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleFormulaResumes, AKilledRunResumesToTheSameDigits) {
    const char* name = GetParam();
    const std::string path = sample_path(name);
    sr::RunSettings run;
    run.constant = "custom";
    run.parameter = path.c_str();
    run.digits = 10000;
    {
        test::ConsoleCapture quiet;
        run.memory = sr::swap_plan_lowest(run);
    }
    const std::string prefix = std::string("resume-") + name + "-";
    sr::write_run_config(prefix + "whole", run, true);
    const auto [whole, commits] = sr::run_and_kill_after(prefix + "whole", 0);
    ASSERT_EQ(whole.exit_code, 0) << sr::tail(whole.output);
    const auto& want = sr::ram_digits(run);
    sr::expect_same_digits(prefix + "whole", want);
    std::printf("[ figures  ] %s, %" PRIu64 " digits: %" PRIu64 " commits\n", name, run.digits, commits);
    ASSERT_GE(commits, 2u);

    const std::set<uint64_t> stops = {1, commits / 2, commits - 1};
    for (const uint64_t k : stops) {
        SCOPED_TRACE("killed after commit " + std::to_string(k));
        const std::string folder = prefix + std::to_string(k);
        sr::write_run_config(folder, run, true);
        const ChildResult killed =
            sr::run_program_in(folder, sr::config_arguments(), {}, [k] { sr::kill_at_checkpoint(k); });
        if (killed.term_signal != SIGKILL || !fs::exists(folder + "/" + checkpoint_file_name)) {
            // The last commits may come after the digits: nothing is left to resume.
            EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)") << sr::tail(killed.output);
            continue;
        }
        EXPECT_EQ(sr::checkpoint_problem(folder), "");
        const ChildResult resumed = sr::run_program_in(folder, sr::restart_arguments(), "\n");
        EXPECT_EQ(resumed.exit_code, 0) << sr::tail(resumed.output);
        EXPECT_TRUE(sr::contains(resumed.output, "Resuming Computation:")) << sr::tail(resumed.output);
        EXPECT_FALSE(sr::contains(resumed.output, "Begin Computation:")) << sr::tail(resumed.output);
        sr::expect_same_digits(folder, want);
        EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, SampleFormulaResumes, ::testing::Values("log10-agm", "pi-lemniscate"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace custom_formula_swap_run_test
}  // namespace kvp
