/*
 * Runs the console screens that edit far memory settings on scripted input and checks the values
 * they leave behind, along with the text they print. Each case feeds a fresh console with typed
 * lines, calls one screen and then looks at the settings object the screen changed in place. The
 * cases lean on the edges: sizes that are rounded or clamped, answers out of range that are asked
 * again, and input that ends before an answer is given. An end of input must leave the settings
 * alone, except in the path prompt, where a refused answer at the end stops the process.
 */
#include "farmemory/far_memory_prompts.h"

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "core/raise.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid_groups.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/hang_guard.h"

namespace far_memory_prompts_test {
namespace {

using namespace kvp;
using kvp::test::failure_of;

constexpr uint64_t kib = 1024;
constexpr uint64_t mib = 1048576;

// The console lives for this one call, so input left unread by a screen does not reach the next
// case. An exception from the screen passes through to the caller, which the test of the group
// limit relies on.
template <typename Screen>
std::string output_of(const std::string& input, Screen screen) {
    test::ConsoleCapture console(input, false);
    screen();
    return console.output();
}

TEST(FarMemoryPrompts, InterleaveWidth) {
    struct Case {
        const char* input;
        uint32_t log2;
    };
    // The answer is rounded up to a power of two and held between 2^12 and 2^28. So 100000 becomes
    // 131072, which is 2^17, while 131073 is one over and goes to 2^18. 1G would be 2^30 and is
    // cut to 28. Both 0 and the end of the input keep the 20 set before.
    const Case cases[] = {
        {"100000\n", 17},  {"131072\n", 17}, {"131073\n", 18}, {"1\n", 12}, {"4K\n", 12},
        {"1G\n", 28},      {"5G\n", 28},     {"8E\n", 28},    {"0\n", 20},          {"", 20},
        {"x\n2M\n", 21},  // not a size: asked again
    };
    for (const Case& c : cases) {
        DiskRaid0Settings settings;
        settings.parameters.interleave_log2 = 20;
        // Fits the buffer to the starting width, so the checks on the buffer also hold in the
        // cancelled cases, where the screen changes nothing.
        settings.parameters.clamp_raid_buffer();
        const std::string out = output_of(c.input, [&] { menu_interleave_width(settings); });
        EXPECT_EQ(settings.parameters.interleave_log2, c.log2) << c.input;
        // The buffer follows the width: whole widths, at least 8.
        const uint64_t width = uint64_t{1} << c.log2;
        EXPECT_EQ(settings.parameters.buffer_per_lane % width, 0u) << c.input;
        // At the widest setting 8 widths are 2^31 bytes, one more than a 32-bit int can hold, so
        // width has to be a 64-bit value.
        EXPECT_GE(settings.parameters.buffer_per_lane, 8 * width) << c.input;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the output begins with the text.
        EXPECT_EQ(out.rfind("Configure Interleave Width\n\n", 0), 0u) << out;
        EXPECT_NE(out.find("Enter 0 to cancel.\nBytes: "), std::string::npos) << out;
    }
}

TEST(FarMemoryPrompts, DiskRaid0BufferOnWideStripes) {
    struct Case {
        const char* input;
        uint64_t buffer;
    };
    const Case cases[] = {
        {"100K\n", 512 * kib},   // at least 8 stripes
        {"1000K\n", 960 * kib},  // whole stripes, rounded down
        {"1M\n", mib},
        {"0\n", 64 * mib},       // cancelled
        {"", 64 * mib},          // the end of the input cancels too
    };
    for (const Case& c : cases) {
        DiskRaid0Settings settings;
        // Stripes of 64 KiB make the rounding visible: 1000K is 15.6 of them and becomes 15, or
        // 960 KiB, while 100K is under two and is raised to 8, or 512 KiB.
        settings.parameters.interleave_log2 = 16;
        settings.parameters.clamp_raid_buffer();
        const std::string out = output_of(c.input, [&] { menu_raid0_buffer_size(settings); });
        EXPECT_EQ(settings.parameters.buffer_per_lane, c.buffer) << c.input;
        // The count of blocks has to move with the size, 15 for the 960 KiB case. The shift by 16
        // is a division by the stripe width.
        EXPECT_EQ(settings.parameters.blocks_per_lane, c.buffer >> 16) << c.input;
        EXPECT_NE(out.find("This buffer size will be rounded to a multiple of the interleave width.\n\n"),
                  std::string::npos)
            << out;
    }
}

TEST(FarMemoryPrompts, LegacyAndGroupBuffersAreAtLeastOneMebibyte) {
    struct Case {
        const char* input;
        uint64_t buffer;
    };
    // Unlike the disk-raid0 screens, 0 does not cancel here. It is a size like another and is
    // raised to the least, and so is an empty line. Only the end of the input keeps the 5 MiB.
    const Case cases[] = {
        {"0\n", mib}, {"1000\n", mib}, {"\n", mib}, {"2M\n", 2 * mib}, {"", 5 * mib},  // the end: unchanged
    };
    for (const Case& c : cases) {
        R03::Parameters parameters;
        parameters.buffer_per_file = 5 * mib;
        const std::string out = output_of(c.input, [&] { menu_r03_buffer_size(parameters); });
        EXPECT_EQ(parameters.buffer_per_file, c.buffer) << c.input;
        EXPECT_EQ(out.rfind("Configure Buffer Size\n\nEach path needs", 0), 0u) << out;
        EXPECT_EQ(out.find("Enter 0 to cancel."), std::string::npos) << out;

        RaidGroupList list;
        list.add_group(0);
        list.add_path(0, "");
        // The block size is settled before the buffer size because the rows are the buffer divided
        // by the block: 2 MiB gives 8 rows of 256 KiB, and 1 MiB gives 4.
        list.compute_block_sizes();
        list.set_buffer_size(5 * mib);
        output_of(c.input, [&] { menu_group_buffer_size(list); });
        EXPECT_EQ(list.buffer_bytes_per_path, c.buffer) << c.input;
        // The list's rows follow: 256 KiB blocks.
        EXPECT_EQ(list.groups[0].rows_per_buffer, c.buffer / 262144) << c.input;
    }
}

TEST(FarMemoryPrompts, AddGroupChoices) {
    struct Case {
        const char* input;
        size_t added;
        int32_t type;
    };
    // 0 and 1 add a group of that type, and 2 cancels. 3 is outside the choices and is asked
    // again, so "3\n2\n" ends in a cancel and "3\n" alone runs into the end of the input. The type
    // is not looked at where nothing is added.
    const Case cases[] = {
        {"0\n", 1, 0}, {"1\n", 1, 1}, {"2\n", 0, 0}, {"3\n2\n", 0, 0}, {"", 0, 0}, {"3\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        RaidGroupList list;
        list.add_group(1);
        const std::string out = output_of(c.input, [&] { menu_add_raid_group(list); });
        // Both lists start with one entry, the group added above and the lane a default
        // R03::Parameters has, so the sizes are counted from 1.
        ASSERT_EQ(list.groups.size(), 1 + c.added);
        if (c.added != 0) {
            EXPECT_EQ(list.groups.back().type, c.type);
        }
        EXPECT_NE(out.find("Add a new Group\n\nSelect Raid Mode:\n\n"
                           "  0  -  RAID 0          ( Multiple Drives - No Redundancy. )\n"
                           "  1  -  RAID 3          ( Tolerate up to 1 drive failure. )\n"
                           "  2  -  Cancel\n\nchoice: "),
                  std::string::npos)
            << out;

        R03::Parameters parameters;
        output_of(c.input, [&] { menu_add_r03_group(parameters); });
        ASSERT_EQ(parameters.lanes.size(), 1 + c.added);
        if (c.added != 0) {
            EXPECT_EQ(static_cast<int32_t>(parameters.lanes.back().type), c.type);
            EXPECT_TRUE(parameters.lanes.back().paths.empty());
        }
    }
}

TEST(FarMemoryPrompts, SixtyFifthGroupRaises) {
    RaidGroupList list;
    for (int i = 0; i < 64; i++) list.add_group(0);
    // The exception leaves through output_of, and failure_of catches it outside. The size checked
    // afterwards shows that the limit is tested before anything is added.
    auto failure = failure_of([&] { output_of("1\n", [&] { menu_add_raid_group(list); }); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.message, "The maximum number of groups has been exceeded.");
    EXPECT_EQ(list.groups.size(), 64u);

    R03::Parameters parameters;
    parameters.lanes.resize(64);
    std::string out;
    failure = failure_of([&] { out = output_of("1\n", [&] { menu_add_r03_group(parameters); }); });
    EXPECT_EQ(failure.message, "The maximum number of groups has been exceeded.");
    EXPECT_EQ(parameters.lanes.size(), 64u);
}

TEST(FarMemoryPrompts, TuningScreen) {
    struct Case {
        const char* input;
        uint64_t bytes;
        bool user_set;
    };
    const FarMemoryTuningParameters defaults(3 * mib);
    // Sizes are held between 4096 and 2^63 - 1: 100 is raised to the least, and 2^63 is lowered by
    // one. Choice 1 brings back the defaults, undoing an 8K typed just before.
    const Case cases[] = {
        {"2\n100\n0\n", 4096, true},
        {"2\n8K\n0\n", 8192, true},
        {"2\n9223372036854775808\n0\n", 9223372036854775807ull, true},
        {"2\n8K\n1\n0\n", 3 * mib, false},  // restored
        {"3\n0\n", 2 * mib, true},          // nothing to change yet
        {"2\n", 2 * mib, true},             // the end of the input: unchanged
        {"", 2 * mib, true},
    };
    for (const Case& c : cases) {
        FarMemoryTuningParameters tuning(2 * mib, ParallelAccessMode::readwrite);
        // Set beforehand so that the false in the restoring case has to come from the defaults,
        // whose flag was never set.
        tuning.user_set = true;
        const std::string out = output_of(c.input, [&] { show_far_memory_tuning(tuning, defaults); });
        EXPECT_EQ(tuning.bytes_per_seek, c.bytes) << c.input;
        EXPECT_EQ(tuning.user_set, c.user_set) << c.input;
        // This is the first drawing, made before any answer is taken, so it shows the starting 2
        // MiB in each case even when the value changes later.
        EXPECT_NE(out.find("  1     Restore Defaults    \n\n"
                           "  2     Bytes/Seek:         2.00 MiB\n"
                           "  3     Parallel Access:    Read/Write - Ok to parallelize reads with writes.\n\n"
                           "  0     Done!\n\noption: "),
                  std::string::npos)
            << out;
    }
    FarMemoryTuningParameters tuning(2 * mib, ParallelAccessMode::readwrite);
    output_of("1\n0\n", [&] { show_far_memory_tuning(tuning, defaults); });
    // The defaults were made without naming an access mode, which leaves it at none; restoring
    // must reset the mode as well as the size.
    EXPECT_EQ(tuning.parallel_access, ParallelAccessMode::none);
}

TEST(FarMemoryPrompts, ChoiceReaders) {
    struct Case {
        const char* input;
        std::optional<uint64_t> value;
    };
    // An empty line counts as 0, but the end of the input gives no value, so a caller can tell the
    // two apart. In the third case 9 is out of range, x is no number and " 1" is refused for its
    // leading space, so 2 is the first answer accepted.
    const Case cases[] = {
        {"3\n", 3}, {"\n", 0}, {"9\nx\n 1\n2\n", 2}, {"", std::nullopt}, {"9\n", std::nullopt}, {"9", std::nullopt},
        {"2", 2},  // typed before the end: an answer
    };
    for (const Case& c : cases) {
        std::optional<uint64_t> value;
        output_of(c.input, [&] { value = scan_choice("option: ", 0, 5); });
        EXPECT_EQ(value, c.value) << c.input;
    }
    std::optional<int64_t> value;
    // -3 lies below the range and is asked again; -1 shows that negative answers come back with
    // their sign.
    output_of("-3\n-1\n", [&] { value = scan_choice_signed("Priority: ", -2, 2); });
    EXPECT_EQ(value, -1);
}

TEST(FarMemoryPrompts, PathAnswersAskAgainAndEndWithTheInput) {
    int asked = 0;
    std::string taken;
    const std::string out = output_of("bad\nthrows\ngood\n", [&] {
        // The first callback prints the question and the second judges the line. Returning false
        // and throwing both lead to another round, but a throw also has its message shown. Three
        // lines therefore mean three questions.
        read_path_answer([&] { asked++; },
                         [&](const std::string& line) {
                             if (line == "throws") throw_invalid_parameters("", "Not this one.");
                             if (line != "good") return false;
                             taken = line;
                             return true;
                         });
    });
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(taken, "good");
    EXPECT_NE(out.find("Not this one."), std::string::npos) << out;

    // A refused answer at the end of the input would come for ever.
    const test::ChildResult result = test::run_in_child([] {
        // Run in a child because the expected outcome is the end of the process, which would take
        // the test runner with it. The guard keeps a loop that never ends from blocking the run.
        test::HangGuard guard(30);
        read_path_answer([] {}, [](const std::string&) { return false; });
    });
    // No signal and exit code 1 together mean that the child ended by itself and was not killed.
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Unexpected end of input."), std::string::npos) << result.output;
}

}  // namespace
}  // namespace far_memory_prompts_test
