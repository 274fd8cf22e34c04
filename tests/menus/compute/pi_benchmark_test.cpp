// The Pi benchmark: its size tables, its option table, the menus and whole
// benchmark runs whose digits are checked against MPFR's.
#include "menus/compute/pi_benchmark.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "core/console.h"
#include "child_process.h"
#include "console_capture.h"
#include "core/command_line.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "menus/compute/session_construction.h"
#include "digit_oracle.h"
#include "digits/digit_output.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/system_info.h"
#include "session/normal_float_session.h"
#include "session/result_records.h"
#include "system_tree.h"

namespace kvp {
namespace {

using CommandLine::ArgumentList;

// An argument list positioned at its "bench" keyword.
struct BenchArgs {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    ArgumentList list;

    explicit BenchArgs(std::vector<std::string> words)
        : texts(with_program(std::move(words))), pointers(pointers_of(texts)),
          list(static_cast<int>(pointers.size()), pointers.data()) {}

    static std::vector<std::string> with_program(std::vector<std::string> words) {
        words.insert(words.begin(), {"kalvenor", "bench"});
        return words;
    }
    static std::vector<const char*> pointers_of(const std::vector<std::string>& texts) {
        std::vector<const char*> all;
        for (const std::string& text : texts) all.push_back(text.c_str());
        return all;
    }
};

std::string invalid_parameters_message(const std::function<void()>& body) {
    try {
        body();
    } catch (const InvalidParametersException& e) {
        return e.message;
    }
    return "";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Applies the bench options to a prepared session without starting it.
std::unique_ptr<NormalFloatSessionB> apply_options(std::vector<std::string> words, std::string* error = nullptr) {
    std::unique_ptr<NormalFloatSessionB> session;
    prepare_benchmark_session(session);
    BenchArgs args(std::move(words));
    args.list.set_current_index(2);
    const std::string message =
        invalid_parameters_message([&] { apply_option_table(bench_option_table(), *session, args.list); });
    if (error != nullptr) *error = message;
    return session;
}

uint64_t selected_digits(const NormalFloatSessionB& session) {
    return session.selected_benchmark == nullptr ? 0 : session.selected_benchmark->digits;
}

TEST(PiBenchmark, SizeTablesAndNames) {
    ASSERT_EQ(decimal_benchmark_sizes().size(), 16u);
    ASSERT_EQ(binary_benchmark_sizes().size(), 18u);
    const auto& index = benchmark_size_by_name();
    EXPECT_EQ(index.size(), 34u);
    const std::pair<const char*, uint64_t> rows[] = {
        {"25m", 25000000},       {"1b", 1000000000},        {"2.5t", 2500000000000},
        {"1M", 1048576},         {"512M", 536870912},       {"128G", 137438953472},
    };
    for (const auto& [name, digits] : rows) EXPECT_EQ(index.at(name)->digits, digits) << name;
    // Option n of the binary table is 2^n digits.
    for (size_t k = 0; k < binary_benchmark_sizes().size(); k++) {
        EXPECT_EQ(binary_benchmark_sizes()[k].digits, uint64_t{1} << (20 + k));
    }
    // Case matters: lower-case m is decimal, upper-case M binary.
    EXPECT_EQ(index.count("1m"), 0u);
    EXPECT_EQ(index.count("25M"), 0u);
    for (const auto& [name, row] : index) EXPECT_EQ(bench_option_table().count(name), 1u) << name;
}

TEST(PiBenchmark, AFreshSessionHasNoSizeAndNoVerification) {
    std::unique_ptr<NormalFloatSessionB> session;
    prepare_benchmark_session(session);
    EXPECT_EQ(session->seed(), 0u);
    EXPECT_EQ(session->selected_benchmark, nullptr);
    EXPECT_FALSE(session->settings().verify_output);
    EXPECT_EQ(session->settings().size.decimal_digits, 50000000u);
    EXPECT_EQ(session->settings().size.hex_digits, 41524102u);
    EXPECT_NE(session->algorithm, nullptr);
}

TEST(PiBenchmark, OptionTable) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
        uint64_t digits;
        uint64_t tasks;  // 0: not checked
    };
    const Case cases[] = {
        {{"1b"}, "", 1000000000, 0},
        {{"1G"}, "", 1073741824, 0},
        {{"1b", "25m"}, "", 25000000, 0},  // the last size wins
        {{"1M:anything"}, "", 1048576, 0},
        {{"-TD:8", "25m"}, "", 25000000, 8},
        {{"-TD:3"}, "", 0, 3},
        {{"1b", "-TD:0"}, "Task decomposition must be between 1 and 65,536.", 1000000000, 0},
        {{"-TD:65537"}, "Task decomposition must be between 1 and 65,536.", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        std::string error;
        auto session = apply_options(c.words, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(selected_digits(*session), c.digits);
        if (c.tasks != 0) {
            EXPECT_EQ(session->parallelism().tasks, c.tasks);
        }
    }
}

TEST(PiBenchmark, OutputFrameworkAndAllocatorOptions) {
    auto session = apply_options({"-od:0", "-PF:none", "-MA:malloc", "1M"});
    EXPECT_STREQ(session->settings().output->name(), "none");
    EXPECT_STREQ(session->parallelism().framework->name(), "none");
    EXPECT_EQ(selected_digits(*session), 1048576u);

    test::FixtureTree tree("bench-output-folder");
    session = apply_options({"-o", tree.root(), "-od:1"});
    EXPECT_STREQ(session->settings().output->name(), "txt");
    EXPECT_EQ(session->settings().output->path, tree.root() + "/");  // "-od" keeps the folder of "-o"

    session = apply_options({"-o", tree.root()});
    EXPECT_EQ(session->settings().output->path, tree.root() + "/");

    std::unique_ptr<NormalFloatSessionB> prepared;
    prepare_benchmark_session(prepared);
    // No folder after "-o": the program ends naming the option.
    const test::ChildResult missing_folder = test::run_in_child([&] {
        pause_on_exit = false;
        BenchArgs missing({"-o"});
        missing.list.set_current_index(2);
        apply_option_table(bench_option_table(), *prepared, missing.list);
    });
    EXPECT_EQ(missing_folder.exit_code, 1);
    EXPECT_NE(missing_folder.output.find("Expected more parameters: nothing follows -o, which takes:"),
              std::string::npos)
        << missing_folder.output;
    BenchArgs unwritable({"-o", "no/such/folder"});
    unwritable.list.set_current_index(2);
    try {
        apply_option_table(bench_option_table(), *prepared, unwritable.list);
        ADD_FAILURE() << "no exception";
    } catch (const ParseException& e) {
        EXPECT_EQ(e.message, "The output folder \"no/such/folder/\" cannot be used: it does not exist.");
    }
}

TEST(PiBenchmark, OptionsWithoutASizeStartNothing) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionB> session;
    BenchArgs args({"-TD:4"});
    EXPECT_EQ(invalid_parameters_message([&] { parse_bench_arguments(session, args.list); }),
              "No benchmark size selected.");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->parallelism().tasks, 4u);
    EXPECT_FALSE(contains(console.output(), "Begin Computation"));
}

// ---- Menus ----

PageFigures unknown_machine() { return {0, 0, 0}; }
PageFigures small_machine() { return {1000, 0, 4096}; }

std::string color(char c) { return std::string(Console::color_sequence(c)); }

TEST(PiBenchmark, DecimalTableColoursFollowTheAvailableMemory) {
    std::unique_ptr<NormalFloatSessionB> session;
    prepare_benchmark_session(session);
    {
        // Nothing known: every row bright.
        test::FixtureTree tree("bench-unknown-memory");
        test::PageFiguresScope figures(&unknown_machine);
        test::ConsoleCapture console("3\n", true);
        EXPECT_TRUE(Menu_BenchmarkSize(*session));
        const std::string out = console.output();
        EXPECT_FALSE(contains(out, "Available Memory:")) << out;
        EXPECT_TRUE(contains(out, "Option      Decimal Digits          Approx. Memory Needed\n\n")) << out;
        EXPECT_TRUE(contains(out, "  1" + color('G') + "             25,000,000" + std::string(16, ' ') + color('Y')))
            << out;
        EXPECT_TRUE(contains(out, " 16" + color('G') + "      2,500,000,000,000")) << out;
        EXPECT_FALSE(contains(out, color('g'))) << out;
        EXPECT_TRUE(contains(out, "  0     " + color('T') + "I prefer SuperPi sizes... (1M, 2M, 4M...)\n")) << out;
        EXPECT_EQ(selected_digits(*session), 100000000u);
    }
    {
        // 2000 KiB available: every row is too large.
        test::FixtureTree tree("bench-small-memory");
        tree.write("/proc/meminfo", "MemAvailable:   2000 kB\n");
        test::PageFiguresScope figures(&small_machine);
        test::ConsoleCapture console("0\n", true);
        EXPECT_FALSE(Menu_BenchmarkSize(*session));
        const std::string out = console.output();
        EXPECT_TRUE(contains(out, "Available Memory:   " + color('Y') + "1.95 MiB" + color('w') + "\n\n")) << out;
        EXPECT_TRUE(contains(out, "  1" + color('g') + "             25,000,000")) << out;
        EXPECT_FALSE(contains(out, color('G') + "  ")) << out;
    }
}

TEST(PiBenchmark, BinaryTableRowsAndChoice) {
    std::unique_ptr<NormalFloatSessionB> session;
    prepare_benchmark_session(session);
    test::FixtureTree tree("bench-binary");
    test::PageFiguresScope figures(&unknown_machine);
    // 19 and 38 are out of range and asked again.
    test::ConsoleCapture console("19\n38\n37\n", false);
    Menu_BenchmarkSizeBinary(*session);
    const std::string out = console.output();
    EXPECT_TRUE(contains(out, " 20      1 M   -         1,048,576            ")) << out;
    EXPECT_TRUE(contains(out, " 37    128 G   -   137,438,953,472            ")) << out;
    EXPECT_EQ(selected_digits(*session), 137438953472u);
}

TEST(PiBenchmark, OneTaskSkipsTheTypeQuestionAndTheEndOfInputStartsNothing) {
    test::FixtureTree tree("bench-type");
    const test::ChildResult result = test::run_in_child([] {
        pause_on_exit = false;
        test::PageFiguresScope figures(&unknown_machine);
        std::unique_ptr<NormalFloatSessionB> session;
        prepare_benchmark_session(session);
        set_session_task_decomposition(*session, 1);
        Menu_Benchmark(*session);
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(result.output, "Benchmark Pi:")) << result.output;
    EXPECT_FALSE(contains(result.output, "Select a Benchmark Type:")) << result.output;
    EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
    EXPECT_FALSE(contains(result.output, "Begin Computation")) << result.output;
}

// ---- Whole benchmarks ----

class PiBenchmarkRun : public ::testing::Test {
protected:
    static const std::string& digits() {
        static const std::string text =
            test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, 10, uint64_t{1} << 20);
        return text;
    }
    static int64_t reported_hash(const NormalFloatSessionB& session) {
        auto object = session.result.to_object();
        return object->get_object("DigitStats").get_object("DecStats").get("Hash").expect_integer("").value();
    }
    // What every finished 1M benchmark shows.
    static void expect_finished(const NormalFloatSessionB& session, const std::string& out) {
        EXPECT_EQ(session.settings().size.decimal_digits, 1048576u);
        EXPECT_EQ(session.settings().size.hex_digits, 0u);
        EXPECT_FALSE(session.settings().verify_output);
        EXPECT_EQ(reported_hash(session), static_cast<int64_t>(test::oracle_hash(digits(), 10)));
        EXPECT_TRUE(contains(out, "Total Computation Time:")) << out;
        EXPECT_TRUE(contains(out, "Hexadecimal Digits:   Disabled\n")) << out;
        // 1,048,576 = 50 x 20,971 + 26: the last line holds 26 digits and no position.
        const std::string tail = digits().substr(digits().size() - 26);
        EXPECT_TRUE(contains(out, tail.substr(0, 10) + " " + tail.substr(10, 10) + " " + tail.substr(20) + "\n"))
            << out;
    }
};

TEST_F(PiBenchmarkRun, FromTheArguments) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionB> session;
    BenchArgs args({"1M"});
    parse_bench_arguments(session, args.list);
    expect_finished(*session, console.output());
}

TEST_F(PiBenchmarkRun, FromTheMenusSingleThreaded) {
    test::FixtureTree tree("bench-menu-run");
    test::PageFiguresScope figures(&unknown_machine);
    std::unique_ptr<NormalFloatSessionB> session;
    prepare_benchmark_session(session);
    set_session_task_decomposition(*session, 2);
    // Single-threaded, the binary table, 1M.
    test::ConsoleCapture console("0\n0\n20\n", false);
    Menu_Benchmark(*session);
    const std::string out = console.output();
    EXPECT_TRUE(contains(out, "Benchmark Pi:\n\nSelect a Benchmark Type:\n\n  0     Single-Threaded\n  1     Multi-Threaded\n"))
        << out;
    EXPECT_EQ(session->parallelism().tasks, 1u);
    EXPECT_STREQ(session->parallelism().framework->name(), "none");
    expect_finished(*session, out);
}

}  // namespace
}  // namespace kvp
