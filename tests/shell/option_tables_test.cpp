/*
 * Applies the option tables of the stress, benchio and custom modes to command lines built in the
 * test, then checks the fields they set or the refusal they give. An Args turns words into an
 * ArgumentList placed at the first option; apply_option_table walks it and writes into a settings
 * object, or into FakeHolder, which records the calls made through the ComputeOptionTarget
 * interface. Refusals come in two forms. An InvalidParametersException is caught in the test
 * process, while a refusal that ends the program is run in a child process and judged by its exit
 * code and output.
 */
#include "shell/option_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "child_process.h"
#include "farmemory/far_memory_records.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/options.h"
#include "digits/digit_output.h"
#include "farmemory/io_benchmark.h"
#include "menus/compute/pi_benchmark.h"
#include "core/command_line.h"
#include "platform/topology/core_topology.h"
#include "stress/stress_settings.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_transform.h"

namespace {

using kvp::CommandLine::ArgumentList;

// The arguments after the program name; options start after `skip` of them
// (the mode keyword, and the constant for "custom").
struct Args {
    // The three members are initialised in declaration order, each from the one before: pointers
    // holds the c_str() of each string in texts, and list is built from pointers.data().
    // Reordering them would read a member before it is built, and changing texts afterwards could
    // leave the pointers dangling.
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    ArgumentList list;

    Args(std::initializer_list<std::string> words, uint64_t skip) : Args(std::vector<std::string>(words), skip) {}
    Args(const std::vector<std::string>& words, uint64_t skip)
        : texts(make(words)), pointers(pointers_of(texts)), list(static_cast<int>(pointers.size()), pointers.data()) {
        // Index 0 is the program name, so options start at 1 + skip. For "kalvenor custom pi
        // -dec:10M" the skip is 2 and the index is 3, which is -dec:10M.
        list.set_current_index(1 + skip);
    }
    // "custom pi" and the options.
    static std::vector<std::string> custom_pi(const std::vector<std::string>& options) {
        std::vector<std::string> words{"custom", "pi"};
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }
    static std::vector<std::string> make(const std::vector<std::string>& words) {
        // A program name goes first, as in a real argv, so that indexes count the same way.
        std::vector<std::string> all{"kalvenor"};
        all.insert(all.end(), words.begin(), words.end());
        return all;
    }
    // The result points into the given strings and owns nothing; it is valid while they live
    // unchanged. The constructor passes the member texts, not its words argument, for that reason.
    static std::vector<const char*> pointers_of(const std::vector<std::string>& texts) {
        std::vector<const char*> out;
        for (const auto& text : texts) out.push_back(text.c_str());
        return out;
    }
};

// Runs `body` and returns the message of the InvalidParametersException it
// raises, or "" when it raises none.
template <class Body>
std::string invalid_parameters_message(Body body) {
    try {
        // Other exception types pass through and fail the calling test instead of being read as a
        // refusal.
        body();
    } catch (const kvp::InvalidParametersException& e) {
        return e.message;
    }
    return "";
}

// A holder with an in-memory and a swap session as far as the table needs.
class FakeHolder : public kvp::ComputeOptionTarget {
public:
    // The holder starts in RAM mode; select_mode(true) is what makes the swap parts reachable.
    bool swap = false;
    // One counter shared by print_constant_sizing, update_sizing and update_memory_plan, so a test
    // sees their total and not which of them ran.
    int sizing_prints = 0;
    // Counts calls of select_mode, including one that picks the mode already set.
    int syncs = 0;
    bool verify = true;
    uint64_t decimal = 0;
    uint64_t hex = 0;
    std::string algorithm;
    std::unique_ptr<kvp::DigitOutput> output = std::make_unique<kvp::TextDigitOutput>("", false);
    // Each mode has its own settings, so a value given in one mode does not show up in the other
    // after a switch.
    kvp::ParallelConfig ram_parallelism, swap_parallelism;
    kvp::AllocatorHolder ram_allocator, swap_allocator;
    kvp::MemoryRequest memory;
    kvp::FarMemoryTuningParameters tuning;

    void select_algorithm(const std::string& name) override { algorithm = name; }
    void set_decimal_digits(uint64_t digits) override { decimal = digits; }
    void set_hex_digits(uint64_t digits) override { hex = digits; }
    void set_verify(bool value) override { verify = value; }
    void print_constant_sizing() override { sizing_prints++; }
    // Hands out the owning pointer by reference, so that an option can replace the whole object,
    // as when -C:-1 turns text output into "kqd".
    std::unique_ptr<kvp::DigitOutput>& digit_output() override { return output; }
    void select_mode(bool to_swap) override {
        syncs++;
        swap = to_swap;
    }
    kvp::ParallelConfig* parallelism() override { return swap ? &swap_parallelism : &ram_parallelism; }
    kvp::AllocatorHolder* allocator() override { return swap ? &swap_allocator : &ram_allocator; }
    void update_sizing() override { sizing_prints++; }
    // Null stands for RAM mode. The custom cases expect -M to be refused in that state with a hint
    // to give -mode:swap first, and far_memory_tuning follows the same rule for -minIO.
    kvp::MemoryRequest* memory_request() override { return swap ? &memory : nullptr; }
    void update_memory_plan() override { sizing_prints++; }
    kvp::FarMemoryTuningParameters* far_memory_tuning() override { return swap ? &tuning : nullptr; }
    // Takes ownership; a framework held before is destroyed by the assignment.
    void replace_far_memory(std::unique_ptr<kvp::FarMemoryFramework> framework) override {
        far_memory = std::move(framework);
    }
    std::unique_ptr<kvp::FarMemoryFramework> far_memory;
};

// Returning std::string makes a comparison with a literal compare the characters, whatever type
// name() returns.
std::string kind_of(const kvp::DigitOutput& output) { return output.name(); }

}  // namespace

// One table of command lines, each driven through its mode's table.
TEST(OptionTables, CommandLineCases) {

    // stress
    {
        struct StressCase {
            std::string option;
            // A pointer to member lets one loop check a different field in each case.
            uint64_t kvp::StressSettings::*field;
            uint64_t expected;
        };
        // Times outside their range are moved to its edge, not refused: -D:0 becomes 1 and
        // -TL:5000000 becomes 1000000, while -TL:0 stays 0. Memory suffixes are binary and accept
        // fractions: 1.5G is 1.5 * 2^30 = 1610612736.
        const StressCase cases[] = {
            {"-D:0", &kvp::StressSettings::seconds_per_test, 1},
            {"-D:30", &kvp::StressSettings::seconds_per_test, 30},
            {"-TL:5000000", &kvp::StressSettings::seconds_total, 1000000},
            {"-TL:0", &kvp::StressSettings::seconds_total, 0},
            {"-M:1.5G", &kvp::StressSettings::total_memory, 1610612736},
            {"-M:1G", &kvp::StressSettings::total_memory, 1073741824},
            // Read up to the cap, then spread: at most 2^47 bytes per core.
            {"-M:7E", &kvp::StressSettings::total_memory,
             std::min<uint64_t>(kvp::MAX_REQUESTED_MEMORY, kvp::get_core_topology().size() << 47)},
        };
        for (const auto& c : cases) {
            Args args({"stress", c.option}, 1);
            kvp::StressSettings settings;
            kvp::apply_option_table(kvp::stress_option_table(), settings, args.list);
            EXPECT_EQ(settings.*c.field, c.expected) << c.option;
        }
        Args args({"stress", "VST"}, 1);
        kvp::StressSettings settings;
        // Everything is switched off first, so that the count of 1 below can come only from the
        // VST tag.
        settings.disable_all();
        kvp::apply_option_table(kvp::stress_option_table(), settings, args.list);
        EXPECT_EQ(settings.count_enabled(), 1u);
    }

    // benchio
    {
        struct IoCase {
            std::string option;
            std::string error;
            uint64_t tasks;
        };
        const std::string range = "Task decomposition must be between 1 and 65,536.";
        // The upper end is inclusive: 65536 is taken and 65537 refused. A bare -TD without a value
        // gets the same message as 0.
        const IoCase cases[] = {
            {"-TD:16", "", 16},   {"-TD:65536", "", 65536}, {"-TD:0", range, 0},
            {"-TD:65537", range, 0}, {"-TD", range, 0},
        };
        for (const auto& c : cases) {
            Args args({"benchio", c.option}, 1);
            kvp::IoBenchmark settings;
            // Kept to show that a refused value leaves the setting as it was.
            uint64_t before = settings.parallelism.tasks;
            EXPECT_EQ(invalid_parameters_message(
                          [&] { kvp::apply_option_table(kvp::io_option_table(), settings, args.list); }),
                      c.error)
                << c.option;
            EXPECT_EQ(settings.parallelism.tasks, c.error.empty() ? c.tasks : before) << c.option;
        }
        Args args({"benchio", "-minIO:100", "-M:1G"}, 1);
        kvp::IoBenchmark settings;
        kvp::apply_option_table(kvp::io_option_table(), settings, args.list);
        // The requested 100 bytes is raised to 4096, and user_set still records that the user
        // chose a value.
        EXPECT_EQ(settings.tuning.bytes_per_seek, 4096u);
        EXPECT_TRUE(settings.tuning.user_set);
        EXPECT_EQ(settings.working_memory, 1073741824u);
        // Giving only -M also sets the disk size, to eight times the memory: 8 * 1 GiB.
        EXPECT_EQ(settings.disk_size, 8ull * 1073741824ull);
    }

    // custom
    {
        struct ComputeCase {
            std::vector<std::string> words;
            std::string error;
        };
        // Options take effect from left to right, so -M depends on the mode in force when it is
        // reached. With -mode:swap and then -mode:ram before it, -M:8G is refused just as if swap
        // had never been chosen.
        const ComputeCase cases[] = {
            {{"-M:8G"}, "Option -M is not supported for this mode.\n-M is a swap-mode option: give -mode:swap before it."},
            {{"-minIO:1M"}, "Option -minIO is not supported for this mode.\n-minIO is a swap-mode option: give -mode:swap before it."},
            {{"-mode:disk"}, "Invalid Command: -mode:disk\nValid: -mode:ram, -mode:swap"},
            {{"-mode:swap", "-M:8G"}, ""},
            {{"-mode:swap", "-mode:ram", "-M:8G"}, "Option -M is not supported for this mode.\n-M is a swap-mode option: give -mode:swap before it."},
            {{"-TD:0"}, "Task decomposition must be between 1 and 65,536."},
        };
        for (const auto& c : cases) {
            Args args(Args::custom_pi(c.words), 2);
            FakeHolder holder;
            // The table works through the interface, while the checks below read the fake's own
            // fields.
            kvp::ComputeOptionTarget& target = holder;
            EXPECT_EQ(invalid_parameters_message(
                          [&] { kvp::apply_option_table(kvp::compute_option_table(), target, args.list); }),
                      c.error)
                << args.texts.back();
            // Reached by the one case without an error, -mode:swap -M:8G. Disk memory follows as 8
            // * 8 GiB = 64 GiB, and the single -mode option gives a single select_mode call.
            if (c.error.empty()) {
                EXPECT_EQ(holder.memory.requested_memory, 8589934592u);
                EXPECT_EQ(holder.memory.disk_memory, 8 * 8589934592ll);
                EXPECT_EQ(holder.syncs, 1);
            }
        }
    }
}

TEST(OptionTables, ComputeValuesAndFlags) {
    Args args({"custom", "pi", "-dec:10M", "-hex:1k", "-verify:0", "-algorithm:chudnovsky", "-TD:16"}, 2);
    FakeHolder holder;
    kvp::ComputeOptionTarget& target = holder;
    kvp::apply_option_table(kvp::compute_option_table(), target, args.list);
    // Digit counts use decimal suffixes, unlike memory sizes: 10M is 10,000,000 and 1k is 1,000.
    EXPECT_EQ(holder.decimal, 10000000u);
    EXPECT_EQ(holder.hex, 1000u);
    EXPECT_FALSE(holder.verify);
    EXPECT_EQ(holder.algorithm, "chudnovsky");
    EXPECT_EQ(holder.ram_parallelism.tasks, 16u);
    // Five options and five sizing calls in total. An option that stops refreshing the sizing, or
    // does so twice, changes this number.
    EXPECT_EQ(holder.sizing_prints, 5);
}

TEST(OptionTables, DigitOutputSwitches) {
    // An existing folder is not an error here, so the test can run again in the same working
    // directory.
    std::filesystem::create_directory("out");
    struct Case {
        std::vector<std::string> words;
        std::string kind;
        std::string path;
        uint64_t digits_per_file;  // for "kqd"
    };
    // The folder survives a later change of output kind, and -o may come before or after the
    // switch. A negative -od counts as on and an empty one as off. After -od:0 output stays off
    // and -C:1000 is not refused, although 1000 is below the range checked in the next test.
    const Case cases[] = {
        {{"-o", "out", "-od:1"}, "txt", "out/", 0},  // the folder of -o stays
        {{"-o", "out", "-C:0"}, "txt", "out/", 0},
        {{"-o", "out", "-C:-1"}, "kqd", "out/", 0},
        {{"-o", "out", "-od:0"}, "none", "out/", 0},
        {{"-od:1", "-o", "out"}, "txt", "out/", 0},
        {{"-od:0", "-C:1000"}, "none", "", 0},
        {{"-C:-1"}, "kqd", "", 0},
        {{"-compress:2000000"}, "kqd", "", 2000000},
        {{"-C:0"}, "txt", "", 0},
        {{"-od:-5"}, "txt", "", 0},
        {{"-od:"}, "none", "", 0},
    };
    for (const auto& c : cases) {
        Args args(Args::custom_pi(c.words), 2);
        FakeHolder holder;
        kvp::ComputeOptionTarget& target = holder;
        kvp::apply_option_table(kvp::compute_option_table(), target, args.list);
        ASSERT_TRUE(holder.output);
        EXPECT_EQ(kind_of(*holder.output), c.kind) << c.words[0];
        EXPECT_EQ(holder.output->path, c.path) << c.words[0];
        if (c.kind == "kqd") {
            EXPECT_EQ(static_cast<kvp::KqdDigitOutput&>(*holder.output).digits_per_file, c.digits_per_file);
        }
        if (c.kind != "none") {
            // The flag is read through the concrete type, so the cast follows the expected kind;
            // "none" is left out.
            bool raw = c.kind == "kqd" ? static_cast<kvp::KqdDigitOutput&>(*holder.output).raw_io
                                       : static_cast<kvp::TextDigitOutput&>(*holder.output).raw_io;
            EXPECT_TRUE(raw);
        }
    }
}

// A count of digits per file from the command line is held to what a
// settings file may hold: no file of 5 digits, no count wrapped from -5. The
// refusal names the word and what "-C" takes, before anything runs; the ends
// of what it states are taken.
TEST(OptionTables, DigitsPerFileOutsideItsRangeIsRefused) {
    const char* const takes =
        "compressed files of n digits each, 1,000,000 to 1,000,000,000,000,050 (0: text, -1: one file)\n";
    struct Case {
        const char* word;
        const char* refusal;
    };
    // The values sit just outside each end, 999999 and 1000000000000051, or are negatives other
    // than -1. Wrapped to 64 bits, -5 would be 18446744073709551611.
    const Case cases[] = {
        {"-C:5", "\"5\" is no value of -C; it takes:\n"},
        {"-compress:999999", "\"999999\" is no value of -compress; it takes:\n"},
        {"-C:-5", "\"-5\" is no value of -C; it takes:\n"},
        {"-C:-2", "\"-2\" is no value of -C; it takes:\n"},
        {"-C:1000000000000051", "\"1000000000000051\" is no value of -C; it takes:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The refusal ends the process, so it has to happen in a child or the test program would
        // end with it.
        const auto result = kvp::test::run_in_child([word = c.word] {
            kvp::pause_on_exit = false;
            // Colour codes in the output could split the text searched for below.
            kvp::Console::color_enabled = false;
            Args args({"custom", "pi", word}, 2);
            FakeHolder holder;
            kvp::ComputeOptionTarget& target = holder;
            kvp::apply_option_table(kvp::compute_option_table(), target, args.list);
            // Printed only if applying the table returns, so its absence shows that the refusal
            // stopped the child.
            kvp::Console::print("<accepted>\n");
        });
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.output.find(std::string("Invalid Parameter: ") + c.word + "\n"), std::string::npos)
            << result.output;
        // The usage line names both spellings, whichever of them was typed.
        EXPECT_NE(result.output.find(c.refusal + std::string("    -C:<n>, -compress:<n>  ")), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find(takes), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("<accepted>"), std::string::npos) << result.output;
    }
    struct Taken {
        const char* word;
        uint64_t digits_per_file;
    };
    // These are expected to be accepted, so they run without a child. A value of -1 is stored as 0
    // digits per file, meaning one file.
    for (const Taken& c : {Taken{"-C:1000000", 1000000}, Taken{"-C:1000000000000050", 1000000000000050},
                           Taken{"-C:-1", 0}}) {
        SCOPED_TRACE(c.word);
        Args args({"custom", "pi", c.word}, 2);
        FakeHolder holder;
        kvp::ComputeOptionTarget& target = holder;
        kvp::apply_option_table(kvp::compute_option_table(), target, args.list);
        // Stops the test before the cast below if the output is of another kind.
        ASSERT_EQ(kind_of(*holder.output), "kqd");
        EXPECT_EQ(static_cast<kvp::KqdDigitOutput&>(*holder.output).digits_per_file, c.digits_per_file);
    }
}

// An option whose word after it is missing ends the program naming the
// option and what it takes, never as an exception no one reports.
TEST(OptionTables, MissingValuesAndUnwritableFolder) {
    auto result = kvp::test::run_in_child([] {
        kvp::pause_on_exit = false;
        Args args({"custom", "pi", "-o"}, 2);
        FakeHolder holder;
        kvp::ComputeOptionTarget& target = holder;
        kvp::apply_option_table(kvp::compute_option_table(), target, args.list);
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Invalid Parameter: -o\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Expected more parameters: nothing follows -o, which takes:\n    -o <folder>"),
              std::string::npos)
        << result.output;
}

// The stress table takes every registered transform module's tag, and each
// enables that module's component alone.
TEST(OptionTables, StressTakesEveryRegisteredModulesTag) {
    for (const kvp::ModuleDescriptor* module : kvp::transform_modules()) {
        SCOPED_TRACE(module->tag);
        // Looked up directly, so that a tag missing from the table is told apart from a module
        // that cannot be enabled yet.
        EXPECT_NE(kvp::stress_option_table().find(module->tag), kvp::stress_option_table().end());
        Args args({"stress", module->tag}, 1);
        kvp::StressSettings settings;
        settings.disable_all();
        if (!kvp::ntt_drivers_ready(*module)) {
            // No arithmetic yet: the tag is known, and enabling it is refused.
            EXPECT_THROW(kvp::apply_option_table(kvp::stress_option_table(), settings, args.list),
                         kvp::InvalidParametersException);
            // The refusal must leave no component switched on.
            EXPECT_EQ(settings.count_enabled(), 0u);
            continue;
        }
        kvp::apply_option_table(kvp::stress_option_table(), settings, args.list);
        ASSERT_EQ(settings.count_enabled(), 1u);
        // The count alone would not show which component was enabled, so each one is compared with
        // the tag.
        for (const auto& c : settings.components) EXPECT_EQ(c->enabled, c->tag == module->tag) << c->tag;
    }
}

TEST(OptionTables, UnknownKeyEndsTheProgram) {
    auto result = kvp::test::run_in_child([] {
        kvp::pause_on_exit = false;
        Args args({"stress", "BKT", "-bogus:1"}, 1);
        kvp::StressSettings settings;
        kvp::apply_option_table(kvp::stress_option_table(), settings, args.list);
    });
    EXPECT_EQ(result.exit_code, 1);
    // The text stops before ":1", so it matches whether the message shows the key or the whole
    // argument.
    EXPECT_NE(result.output.find("Invalid Parameter: -bogus"), std::string::npos) << result.output;
}

// Every key a table takes is listed in the usage its refusals show, so that
// an option added to a table cannot be missing from what a user is told.
TEST(OptionTables, EveryKeyIsInTheUsageOfItsTable) {
    // Splits the usage lines at spaces, commas and colons. "-C:<n>, -compress:<n>" gives -C, <n>,
    // -compress and <n>, so each spelling of an option can be found as a whole word.
    auto words_of = [](const kvp::CommandLine::Usage& usage) {
        std::vector<std::string> words;
        for (const std::string& line : usage.lines) {
            std::string word;
            // The added space ends the last word of the line, which would otherwise be dropped.
            for (char c : line + " ") {
                if (c == ' ' || c == ',' || c == ':') {
                    if (!word.empty()) words.push_back(word);
                    word.clear();
                } else {
                    word += c;
                }
            }
        }
        return words;
    };
    // Generic because the tables differ in type. A failed ASSERT returns from this lambda only, so
    // the remaining tables are still checked.
    auto check = [&](const auto& table, const char* mode) {
        SCOPED_TRACE(mode);
        ASSERT_FALSE(table.usage.heading.empty());
        const std::vector<std::string> words = words_of(table.usage);
        for (const auto& entry : table) {
            EXPECT_NE(std::find(words.begin(), words.end(), entry.first), words.end()) << entry.first;
        }
    };
    check(kvp::stress_option_table(), "stress");
    check(kvp::io_option_table(), "benchio");
    check(kvp::compute_option_table(), "custom");
    check(kvp::bench_option_table(), "bench");
}
