// "-M" of the compute sessions: the size it reads (fraction only with a
// unit, rounded up; the cap), the mode it applies in, what it refuses, and
// the swap session it plans again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/options.h"
#include "digits/digit_output.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "session/normal_float_session.h"
#include "shell/compute_session_holder.h"
#include "shell/option_tables.h"
#include "support/console_capture.h"

namespace {

using kvp::CommandLine::ArgumentList;

// What the option asks of a holder, recorded.
class RecordingTarget final : public kvp::ComputeOptionTarget {
public:
    // True by default, so memory_request() hands out a request and the option is accepted; a test
    // sets it to false to stand for a session computing in memory.
    bool swap = true;
    // Counts the calls of update_memory_plan(), which shows whether an option got as far as
    // planning or was refused first.
    int plans = 0;
    kvp::MemoryRequest memory;
    std::unique_ptr<kvp::DigitOutput> output;

    void select_algorithm(const std::string&) override {}
    void set_decimal_digits(uint64_t) override {}
    void set_hex_digits(uint64_t) override {}
    void set_verify(bool) override {}
    void print_constant_sizing() override {}
    std::unique_ptr<kvp::DigitOutput>& digit_output() override { return output; }
    void select_mode(bool to_swap) override { swap = to_swap; }
    kvp::ParallelConfig* parallelism() override { return nullptr; }
    kvp::AllocatorHolder* allocator() override { return nullptr; }
    void update_sizing() override {}
    // Null is how a holder says that its mode takes no memory size; the refusal test depends on
    // it.
    kvp::MemoryRequest* memory_request() override { return swap ? &memory : nullptr; }
    void update_memory_plan() override { plans++; }
    kvp::FarMemoryTuningParameters* far_memory_tuning() override { return nullptr; }
    void replace_far_memory(std::unique_ptr<kvp::FarMemoryFramework>) override {}
};

// A command line built from words. The pointers aim into the strings of this same object, so a
// Line is used where it was built and kept alive as long as the lists made from it.
struct Line {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;

    explicit Line(std::vector<std::string> words) : texts(std::move(words)) {
        // The program name goes in before any pointer is taken, since inserting moves the strings.
        // It takes index 0, so the caller's words count from 1.
        texts.insert(texts.begin(), "kalvenor");
        for (const std::string& text : texts) pointers.push_back(text.c_str());
    }
    // `first` counts the program name: 1 starts at the first word given, 2 at the second.
    ArgumentList list(uint64_t first) const {
        ArgumentList args(static_cast<int>(pointers.size()), pointers.data());
        args.set_current_index(first);
        return args;
    }
};

TEST(MemoryOption, SizesAreReadWholeAndCapped) {
    struct Case {
        const char* argument;
        uint64_t bytes;
    };
    // Units are powers of 1024 in either letter case, and a blank may stand before them. 1.5G is
    // 1.5 x 2^30 = 1610612736; 1.0001k is 1024.1024 bytes, which rounds up to 1025.
    const Case cases[] = {
        {"-M:1.5G", 1610612736},
        {"-M:1.5", 1},  // no unit: the fraction is dropped
        {"-M:64 k", 65536},
        {"-M:1.5 k", 1536},
        {"-M:1.0001k", 1025},  // rounded up to whole bytes
        {"-M:0.5K", 512},
        {"-M:3m", 3145728},
        {"-M:2T", uint64_t(2) << 40},
        {"-M:1e", uint64_t(1) << 60},
        {"-M:8070450532247928825", kvp::MAX_REQUESTED_MEMORY},
        {"-M:8070450532247928826", kvp::MAX_REQUESTED_MEMORY},
        {"-M:7E", kvp::MAX_REQUESTED_MEMORY},  // 7 x 2^60, 7 above the cap
        {"-M:8E", kvp::MAX_REQUESTED_MEMORY},
        {"-M:15.5E", kvp::MAX_REQUESTED_MEMORY},
    };
    // Ties the two literals in the table to the constant: one row is exactly the cap, the next one
    // byte more. If the cap changes, this stops the build until the rows are changed too.
    static_assert(kvp::MAX_REQUESTED_MEMORY == 8070450532247928825u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        Line line({c.argument});
        ArgumentList args = line.list(1);
        // A new target for each case, so one plan is expected each time and no size is left from
        // the case before.
        RecordingTarget target;
        kvp::compute_option_memory(target, args);
        EXPECT_EQ(target.memory.requested_memory, c.bytes);
        EXPECT_EQ(target.plans, 1);
        EXPECT_EQ(args.current_index(), 2u);
    }
}

TEST(MemoryOption, RefusedInMemoryAndWithoutAnArgument) {
    RecordingTarget target;
    target.swap = false;
    Line line({"-M:8G"});
    ArgumentList args = line.list(1);
    try {
        kvp::compute_option_memory(target, args);
        // Reached only if the call returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const kvp::InvalidParametersException& e) {
        EXPECT_EQ(e.function, "");
        EXPECT_EQ(e.message, "Option -M is not supported for this mode.\n-M is a swap-mode option: give -mode:swap before it.");
    }
    EXPECT_EQ(target.plans, 0);
    EXPECT_EQ(args.current_index(), 2u);  // the argument was used up

    // Nothing left to read, in either mode.
    for (bool swap : {true, false}) {
        target.swap = swap;
        // The line holds two words, the program name and the option, so index 2 is already past
        // the end. Both modes give the same exception, so the missing argument is reported ahead
        // of the mode.
        ArgumentList none = line.list(2);
        try {
            kvp::compute_option_memory(target, none);
            ADD_FAILURE() << "no exception";
        } catch (const kvp::CommandLine::CommandLineException& e) {
            EXPECT_STREQ(e.what(), "Expected more parameters.");
        }
    }
    // The same target served all three refused calls, so the count covers them together.
    EXPECT_EQ(target.plans, 0);
}

// The swap session's total memory, planned again as the menu plans it.
TEST(MemoryOption, TheSwapSessionTakesTheTotalAndIsPlannedForIt) {
    kvp::test::ConsoleCapture console("", false);
    struct Case {
        const char* argument;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"-M:1.5G", 1610612736},
        {"-M:64 k", 65536},
        {"-M:1", 1},
        {"-M:8E", kvp::MAX_REQUESTED_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        kvp::ComputeSessionHolder holder;
        // -mode:swap stands before -M because options take effect in order, and -M needs the swap
        // session to be current.
        Line line({"custom", "pi", "-dec:10000", "-mode:swap", c.argument});
        // Index 2 skips the program name and "custom", so parsing starts at the constant.
        ArgumentList args = line.list(2);
        kvp::parse_constant_options(holder, args);
        kvp::NormalFloatSessionS* swap = holder.swap();
        // Fatal, because the lines below go through the pointer.
        ASSERT_NE(swap, nullptr);
        ASSERT_EQ(holder.current(), swap);
        // The request is kept as asked, even a single byte; only the cap changes it, as in the 8E
        // case.
        EXPECT_EQ(swap->requested_memory, c.bytes);
        ASSERT_NE(swap->algorithm, nullptr);
        ASSERT_NE(swap->output_stage, nullptr);

        // Planning the same total again changes none of the figures.
        const uint64_t working = swap->memory_limit, disk = swap->disk_memory, least = swap->min_working_memory;
        // Overwrites the limit with 2^40, so the comparison below passes only if planning works
        // the figure out again from the requested total.
        swap->memory_limit = uint64_t(1) << 40;
        swap->size_float_writer_ram();
        swap->plan_swap_memory();
        EXPECT_EQ(swap->memory_limit, working);
        EXPECT_EQ(swap->disk_memory, disk);
        EXPECT_EQ(swap->min_working_memory, least);
    }

    // In memory the session is left as it was.
    kvp::ComputeSessionHolder holder;
    // The same words without -mode:swap, given to a new holder so that no swap session is left
    // from the loop.
    Line line({"custom", "pi", "-dec:10000", "-M:1G"});
    ArgumentList args = line.list(2);
    try {
        kvp::parse_constant_options(holder, args);
        ADD_FAILURE() << "no exception";
    } catch (const kvp::InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Option -M is not supported for this mode.\n-M is a swap-mode option: give -mode:swap before it.");
    }
    // The refused option did not create a swap session on its way out.
    EXPECT_EQ(holder.swap(), nullptr);
}

}  // namespace
