// Whole runs fed numbers too large for 64 bits (or for their setting): a menu
// asks again, an option is an invalid parameter, and nothing runs on a
// wrapped value.
#include <sched.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/command_line.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "digits/digit_output.h"
#include "farmemory/io_benchmark.h"
#include "platform/files/file_test_util.h"
#include "platform/parallel/thread_priority.h"
#include "shell/entry.h"
#include "shell/option_tables.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "shell/run_modes.h"
#include "stress/stress_settings.h"
#include "support/child_process.h"

namespace {

using kvp::test::ChildResult;
using kvp::test::run_in_child;

using kvp::test::contains;
using kvp::test::count_of;

// Every scheduler request shows in the output; none reaches the system.
int printing_scheduler_call(int policy, int priority) {
    kvp::Console::print("SCHEDULER " + std::to_string(policy) + " " + std::to_string(priority) + "\n");
    return 0;
}

// The whole program without colours or pauses, with the scheduler watched and
// the menu entries that would start something replaced by markers.
ChildResult run_overflow_child(std::vector<const char*> argv, std::string_view input = {}) {
    return kvp::test::program_in_child(std::move(argv), input, [] {
        kvp::set_scheduler_call(&printing_scheduler_call);
        kvp::test::marker_runners();
    });
}

TEST(OverflowRun, MenuAsksAgainAndNeverStartsAnEntry) {
    {
        // 2^64 would be entry 0 and -(2^64 - 1) entry 1 modulo 2^64.
        auto result = run_overflow_child({}, "18446744073709551616\n-18446744073709551615\n7\n");
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(count_of(result.output, "option: "), 3u) << result.output;
        EXPECT_TRUE(contains(result.output, "ABOUT\n")) << result.output;
        EXPECT_FALSE(contains(result.output, "Benchmark Pi:")) << result.output;
        EXPECT_FALSE(contains(result.output, "STRESS")) << result.output;
    }
    {
        auto result = run_overflow_child({}, "18446744073709551616\n");
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
        EXPECT_FALSE(contains(result.output, "Benchmark Pi:")) << result.output;
    }
}

TEST(OverflowRun, PriorityThatDoesNotFitIsRefusedBeforeAnyScheduling) {
    for (const char* argument : {"priority:18446744073709551615", "priority:4294967296", "priority:2147483648",
                                 "priority:-18446744073709551615", "priority:-2147483649",
                                 "priority:99999999999999999999999"}) {
        SCOPED_TRACE(argument);
        auto result = run_overflow_child({argument, "about"});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, "Invalid Parameter: " + std::string(argument) + "\n")) << result.output;
        EXPECT_FALSE(contains(result.output, "SCHEDULER")) << result.output;
        EXPECT_FALSE(contains(result.output, "ABOUT")) << result.output;
    }
    // The watch works: a level that fits asks for the highest round-robin
    // priority, and 0 asks for nothing.
    auto result = run_overflow_child({"priority:1", "about"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(contains(result.output,
                         "SCHEDULER " + std::to_string(SCHED_RR) + " " + std::to_string(sched_get_priority_max(SCHED_RR))))
        << result.output;
    result = run_overflow_child({"priority:0", "about"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(contains(result.output, "SCHEDULER")) << result.output;
    EXPECT_TRUE(contains(result.output, "ABOUT")) << result.output;
}

TEST(OverflowRun, CustomOptionsThatDoNotFitAreInvalidParameters) {
    const std::vector<std::vector<const char*>> cases = {
        {"custom", "pi", "-dec:18446744073709551616"},
        {"custom", "pi", "-dec:20000000T"},
        {"custom", "pi", "-hex:99999999999999999999999"},
        {"custom", "pi", "-od:18446744073709551616"},
        {"custom", "pi", "-C:9223372036854775808"},
        {"custom", "pi", "-compress:-9223372036854775809"},
        {"custom", "pi", "-verify:-18446744073709551616"},
        {"custom", "pi", "-TD:18446744073709551616"},
        {"custom", "pi", "-mode:swap", "-M:16E"},
        {"custom", "pi", "-mode:swap", "-minIO:18446744073709551616"},
    };
    for (const auto& argv : cases) {
        SCOPED_TRACE(argv.back());
        auto result = run_overflow_child(argv);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, "Invalid Parameter: " + std::string(argv.back()) + "\n")) << result.output;
        EXPECT_FALSE(contains(result.output, "not available yet")) << result.output;
    }
}

// The tables of the modes whose runs are not in place yet, applied directly:
// values that do not fit, and values with something after the number or no
// number at all.
TEST(OverflowRun, ModeTableOptionsThatDoNotFitOrAreNotWholeAreInvalidParameters) {
    using Apply = void (*)(kvp::CommandLine::ArgumentList&);
    const Apply stress = [](kvp::CommandLine::ArgumentList& args) {
        kvp::StressSettings settings;
        kvp::apply_option_table(kvp::stress_option_table(), settings, args);
    };
    const Apply benchio = [](kvp::CommandLine::ArgumentList& args) {
        kvp::IoBenchmark settings;
        kvp::apply_option_table(kvp::io_option_table(), settings, args);
    };
    struct Case {
        Apply apply;
        const char* argument;
    };
    const Case cases[] = {
        {stress, "-M:16E"},                     {stress, "-M:18446744073709551616"},
        {stress, "-D:18446744073709551616"},    {stress, "-TL:99999999999999999999999"},
        {benchio, "-M:16384P"},                 {benchio, "-TD:18446744073709551616"},
        {benchio, "-minIO:18446744073709551616"},
        {stress, "-D:5x"},                      {stress, "-D:x"},
        {stress, "-TL:60s"},                    {stress, "-M:1G1"},
        {benchio, "-TD:8x"},                    {benchio, "-TD:abc"},
        {benchio, "-M:2,G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        auto result = run_in_child([&c] {
            kvp::Console::color_enabled = false;
            kvp::pause_on_exit = false;
            const char* argv[] = {"kalvenor", "mode", c.argument};
            kvp::CommandLine::ArgumentList args(3, argv);
            args.set_current_index(2);
            c.apply(args);
            kvp::Console::print("APPLIED\n");
        });
        EXPECT_EQ(result.exit_code, 1);
        // After what making the settings reports (the core and node lists),
        // then what the key takes.
        const std::string argument = c.argument;
        const std::string key = argument.substr(0, argument.find(':'));
        const size_t refusal = result.output.find("\nInvalid Parameter: " + argument + "\n");
        ASSERT_NE(refusal, std::string::npos) << result.output;
        EXPECT_NE(result.output.find(" is no value of " + key + "; it takes:\n    " + key + ":", refusal),
                  std::string::npos)
            << result.output;
        EXPECT_FALSE(contains(result.output, "APPLIED")) << result.output;
    }
}

}  // namespace
