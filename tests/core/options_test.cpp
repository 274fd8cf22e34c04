/*
 * Checks command-line parsing in two layers: an argument list that splits words into key and value
 * behind a moving cursor, and option readers that take the word at the cursor and turn its value
 * into a setting. The global options write process-wide variables such as pause_level, so their
 * tests run in a fixture that resets and restores them. The mode options write into a record or
 * bool given by the caller, or pass control to a callback. Several tests call readers repeatedly
 * on one list, so the calls must follow the order of the words.
 */
#include "core/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/command_line.h"

namespace kvp {
namespace {

using CommandLine::ArgumentList;

// Argument 0 is the program name, as on a real command line.
ArgumentList make_args(std::initializer_list<const char*> words) {
    // This array of pointers dies on return, so the list must not hold on to the argv pointer. The
    // words themselves are string literals and live on.
    std::vector<const char*> argv = {"kalvenor"};
    argv.insert(argv.end(), words);
    return ArgumentList(static_cast<int>(argv.size()), argv.data());
}

// Passes only for a CommandLineException with exactly this text. Other exception types are not
// caught here and fail the test through the framework.
void expect_more_parameters(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const CommandLine::CommandLineException& e) {
        EXPECT_STREQ(e.what(), "Expected more parameters.");
    }
}

// Gives each test the same starting settings and puts the earlier ones back, so no test depends on
// what ran before it.
class OptionsTest : public testing::Test {
protected:
    void SetUp() override {
        // Saving has to come before the resets below, or TearDown would restore the test values.
        saved_pause_level_ = pause_level;
        saved_pause_on_exit_ = pause_on_exit;
        saved_colors_ = Console::color_enabled;
        saved_priority_ = thread_priority_level;
        saved_pii_ = pii_opt_in;
        saved_skip_ = skip_warnings;
        pause_level = 0;
        pause_on_exit = true;
        Console::color_enabled = true;
        thread_priority_level = -1;
        pii_opt_in = false;
        skip_warnings = false;
    }
    // Runs even when a test body stops early at a failed assertion, so the globals are restored
    // then too.
    void TearDown() override {
        pause_level = saved_pause_level_;
        pause_on_exit = saved_pause_on_exit_;
        Console::color_enabled = saved_colors_;
        thread_priority_level = saved_priority_;
        pii_opt_in = saved_pii_;
        skip_warnings = saved_skip_;
    }

private:
    int32_t saved_pause_level_ = 0;
    bool saved_pause_on_exit_ = true;
    bool saved_colors_ = true;
    int32_t saved_priority_ = -1;
    bool saved_pii_ = false;
    bool saved_skip_ = false;
};

// A word without a colon is all key, so "plain" gets an empty value just as "x:" does. The size of
// 6 is the program name plus five words, and the cursor starts behind the name.
TEST(ArgumentList, SplitsAtTheFirstColon) {
    ArgumentList args = make_args({"x:a:b", "x:", ":v", "plain", ""});
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args.current_index(), 1u);
    EXPECT_EQ(args.argument(0), "kalvenor");
    EXPECT_EQ(args.argument(1), "x:a:b");
    EXPECT_EQ(args.pair(1), (std::pair<std::string, std::string>("x", "a:b")));
    EXPECT_EQ(args.pair(2), (std::pair<std::string, std::string>("x", "")));
    EXPECT_EQ(args.pair(3), (std::pair<std::string, std::string>("", "v")));
    EXPECT_EQ(args.pair(4), (std::pair<std::string, std::string>("plain", "")));
    EXPECT_EQ(args.pair(5), (std::pair<std::string, std::string>("", "")));

    // The last valid index is 5. Taking that word moves the cursor to 6, equal to the size, and
    // reading there throws.
    args.set_current_index(5);
    EXPECT_EQ(args.take().first, "");
    EXPECT_EQ(args.current_index(), 6u);
    expect_more_parameters([&] { args.current(); });
}

TEST(OptionValue, SignedValues) {
    struct Case {
        const char* value;
        std::optional<int64_t> result;
    };
    // An empty value counts as 0, while a malformed one gives nullopt. The suffix k or K
    // multiplies by 1000 and must follow digits and end the text, so "1k5" and "k" fail. 2^63 is
    // refused rather than wrapped, but -2^63 fits.
    const Case cases[] = {
        {"", 0}, {"-2", -2}, {"2", 2}, {"1k", 1000}, {"-1K", -1000},
        // A value given is a number through and through.
        {"-", std::nullopt}, {"2x", std::nullopt}, {"abc", std::nullopt}, {"--5", std::nullopt},
        {"1k5", std::nullopt}, {"2.5", std::nullopt}, {" 2", std::nullopt}, {"2 ", std::nullopt}, {"k", std::nullopt},
        {"9223372036854775808", std::nullopt},  // no positive signed form
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(read_option_value(c.value), c.result) << c.value;
}

// Each call consumes one word. Of these values only -2 clears pause_on_exit, and the later 3
// leaves it cleared.
TEST_F(OptionsTest, Pause) {
    ArgumentList args = make_args({"pause:-1", "pause:-2", "pause:3", "pause", "pause:1k"});
    option_pause(args);
    EXPECT_EQ(pause_level, -1);
    EXPECT_TRUE(pause_on_exit);
    option_pause(args);
    EXPECT_EQ(pause_level, -2);
    EXPECT_FALSE(pause_on_exit);
    option_pause(args);
    EXPECT_EQ(pause_level, 3);
    EXPECT_FALSE(pause_on_exit);  // never set again
    // The bare word has an empty value, which reads as 0, so the level drops from 3 to 0 instead
    // of staying.
    option_pause(args);
    EXPECT_EQ(pause_level, 0);
    option_pause(args);
    EXPECT_EQ(pause_level, 1000);
    // Five calls moved the cursor from 1 to 6, the size of the list, so a sixth has nothing to
    // take.
    EXPECT_EQ(args.current_index(), args.size());
    expect_more_parameters([&] { option_pause(args); });
}

TEST_F(OptionsTest, Priority) {
    ArgumentList args = make_args({"priority:-1", "priority:1k", "priority"});
    // The fixture already starts at -1, so another value is needed to show that "priority:-1"
    // really writes.
    thread_priority_level = 5;
    option_priority(args);
    EXPECT_EQ(thread_priority_level, -1);
    option_priority(args);
    EXPECT_EQ(thread_priority_level, 1000);
    thread_priority_level = 5;
    option_priority(args);
    EXPECT_EQ(thread_priority_level, 0);
    expect_more_parameters([&] { option_priority(args); });
}

TEST_F(OptionsTest, Colors) {
    struct Case {
        const char* argument;
        bool enabled;
    };
    // Positive values turn colours on; zero, a negative value and no value turn them off.
    const Case cases[] = {{"colors", false}, {"colors:0", false}, {"colors:-1", false}, {"colors:5", true},
                          {"colors:1", true}};
    for (const Case& c : cases) {
        // Starting from the opposite state makes a reader that writes nothing fail.
        Console::color_enabled = !c.enabled;
        ArgumentList args = make_args({c.argument});
        option_colors(args);
        EXPECT_EQ(Console::color_enabled, c.enabled) << c.argument;
    }
}

TEST_F(OptionsTest, PiiAndTheValuelessOptions) {
    ArgumentList args = make_args({"PII:1", "PII:0", "PII", "PII:-1", "PII:0", "height:50", "height",
                                   "skip-warnings:0"});
    // The setting has three cases: 1 turns it on, -1 turns it off, and 0 or no value keeps it as
    // it is. The 0 is tried from both states to show that it keeps either.
    option_pii(args);
    EXPECT_TRUE(pii_opt_in);
    option_pii(args);
    EXPECT_TRUE(pii_opt_in);
    option_pii(args);
    EXPECT_TRUE(pii_opt_in);
    option_pii(args);
    EXPECT_FALSE(pii_opt_in);
    option_pii(args);
    EXPECT_FALSE(pii_opt_in);

    // Both forms of height are consumed without touching the settings checked here. With five PII
    // words before them, the cursor goes from 1 to 8.
    option_height(args);
    option_height(args);
    EXPECT_EQ(args.current_index(), 8u);
    EXPECT_EQ(pause_level, 0);
    EXPECT_TRUE(Console::color_enabled);

    // The word alone sets the flag; its value of 0 does not switch it off.
    option_skip_warnings(args);
    EXPECT_TRUE(skip_warnings);
    // Options that ignore their value still need a word to consume.
    expect_more_parameters([&] { option_height(args); });
    expect_more_parameters([&] { option_skip_warnings(args); });
    expect_more_parameters([&] { option_colors(args); });
    expect_more_parameters([&] { option_pii(args); });
}

TEST_F(OptionsTest, GlobalOptionsStopAtTheFirstOtherKey) {
    ArgumentList args = make_args({"colors", "pause:1", "bench", "pause:2"});
    // Stops with the cursor on "bench" at index 3 without consuming it, so the caller can handle
    // that key. "pause:2" behind it is not applied.
    process_global_options(args);
    EXPECT_FALSE(Console::color_enabled);
    EXPECT_EQ(pause_level, 1);
    EXPECT_EQ(args.current_index(), 3u);

    // Keys are case-sensitive: "Pause" ends the loop at once, and the level stays at the 1 set
    // above.
    ArgumentList capital = make_args({"Pause:-2", "colors:0"});
    process_global_options(capital);
    EXPECT_EQ(capital.current_index(), 1u);
    EXPECT_EQ(pause_level, 1);

    // With only the program name the cursor is already at the end, which is a normal return here
    // and not an exception.
    ArgumentList none = make_args({});
    process_global_options(none);
    EXPECT_EQ(none.current_index(), 1u);

    // A repeated key is applied each time, so the later priority 3 replaces 2.
    ArgumentList all = make_args({"priority:2", "PII:1", "skip-warnings", "height:9", "priority:3"});
    process_global_options(all);
    EXPECT_EQ(all.current_index(), all.size());
    EXPECT_EQ(thread_priority_level, 3);
    EXPECT_TRUE(pii_opt_in);
    EXPECT_TRUE(skip_warnings);
}

TEST(ModeOptions, Memory) {
    constexpr int64_t kMaxDisk = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* argument;
        uint64_t memory;
        int64_t disk;
    };
    // The disk size is eight times the memory size, limited to the int64 maximum. Sizes count in
    // 1024s, so 1.5K is 1536 and its disk size 12288. At the boundary, 2^60 - 1 gives 2^63 - 8,
    // which fits, while 2^60 gives 2^63, one too many.
    const Case cases[] = {
        {"-M:1G", uint64_t(1) << 30, int64_t(1) << 33},
        {"-M", 0, 0},
        {"-M:100", 100, 800},
        {"-M:1.5K", 1536, 12288},
        // The largest size whose eightfold fits, and the first that does not.
        {"-M:1152921504606846975", 0x0FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFF8},
        {"-M:1152921504606846976", uint64_t(1) << 60, kMaxDisk},
        {"-M:1E", uint64_t(1) << 60, kMaxDisk},
        {"-M:8070450532247928825", MAX_REQUESTED_MEMORY, kMaxDisk},
        {"-M:8070450532247928826", MAX_REQUESTED_MEMORY, kMaxDisk},
        // 2^63 and more: the cap, never a negative disk size.
        {"-M:8E", MAX_REQUESTED_MEMORY, kMaxDisk},
        {"-M:18446744073709551615", MAX_REQUESTED_MEMORY, kMaxDisk},
    };
    for (const Case& c : cases) {
        ArgumentList args = make_args({c.argument});
        // Nonzero start values show that a bare "-M" writes zeros to both fields.
        MemoryRequest record{7, 7};
        option_memory(args, record);
        EXPECT_EQ(record.requested_memory, c.memory) << c.argument;
        EXPECT_EQ(record.disk_memory, c.disk) << c.argument;
        EXPECT_EQ(args.current_index(), 2u);
    }
    ArgumentList empty = make_args({});
    MemoryRequest record;
    expect_more_parameters([&] { option_memory(empty, record); });
}

TEST(ModeOptions, MinIo) {
    struct Case {
        const char* argument;
        uint64_t size;
    };
    // Sizes below 4096, or none at all, are raised to 4096. Larger ones are not rounded to a
    // multiple, so 4097 stays, and 8E, which is 2^63, is cut to the int64 maximum.
    const Case cases[] = {
        {"-minIO:100", 4096},
        {"-minIO", 4096},
        {"-minIO:0.5K", 4096},
        {"-minIO:4K", 4096},
        {"-minIO:4097", 4097},
        {"-minIO:1M", uint64_t(1) << 20},
        {"-minIO:8E", uint64_t(std::numeric_limits<int64_t>::max())},
    };
    for (const Case& c : cases) {
        ArgumentList args = make_args({c.argument});
        MinIoSetting record;
        option_min_io(args, record);
        EXPECT_EQ(record.min_io_size, c.size) << c.argument;
        // The flag records that the option was present, even without a value.
        EXPECT_TRUE(record.given);
    }
    ArgumentList empty = make_args({});
    MinIoSetting record;
    expect_more_parameters([&] { option_min_io(empty, record); });
    // The exception comes before the record is marked as given.
    EXPECT_FALSE(record.given);
}

TEST(ModeOptions, VerifyThenTheNextOption) {
    struct Case {
        const char* argument;
        bool verify;
    };
    // Any nonzero number here means true, including -1 and 1k; "-0" is still zero.
    const Case cases[] = {{"-verify:0", false}, {"-verify:-1", true}, {"-verify", false},
                          {"-verify:1", true},  {"-verify:1k", true}, {"-verify:-0", false}};
    for (const Case& c : cases) {
        ArgumentList args = make_args({c.argument, "-next"});
        bool verify = !c.verify;
        std::string next_key;
        option_verify(args, verify, [&](ArgumentList& list) { next_key = list.take().first; });
        EXPECT_EQ(verify, c.verify) << c.argument;
        EXPECT_EQ(next_key, "-next");
        // The option consumes one word and the callback, working on the same list, takes the next:
        // 1 to 2 to 3.
        EXPECT_EQ(args.current_index(), 3u);
    }
    ArgumentList last = make_args({"-verify:1"});
    bool verify = false;
    // A null callback is accepted when the option is the last word.
    option_verify(last, verify, nullptr);
    EXPECT_TRUE(verify);
    expect_more_parameters([&] { option_verify(last, verify, nullptr); });
}

TEST(ModeOptions, AlgorithmHandsTheTextOn) {
    ArgumentList args = make_args({"-algorithm:chud:fast", "-next"});
    std::string chosen;
    std::string next_key;
    option_algorithm(
        args, [&](const std::string& text) { chosen = text; },
        [&](ArgumentList& list) { next_key = list.take().first; });
    // Only the first colon separates key and value, so the second stays in the text.
    EXPECT_EQ(chosen, "chud:fast");
    EXPECT_EQ(next_key, "-next");

    ArgumentList empty = make_args({});
    // The missing word is reported before either null callback could matter.
    expect_more_parameters([&] { option_algorithm(empty, nullptr, nullptr); });
}

}  // namespace
}  // namespace kvp
