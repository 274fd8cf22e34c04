/*
 * Drives the interactive RAID group screens with scripted console input, then checks the printed
 * text and the group list the screen leaves behind. Most tests build a RaidGroupList, pass a
 * screen to output_of and compare fragments of the captured output. Folder names are relative, so
 * swap folders appear below the working folder and parent folders must be made first. Screens that
 * may end the program run in a child process. The last tests compare the printed view of the
 * legacy settings record, which is laid out from lanes instead of groups.
 */
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid_groups.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/hang_guard.h"

namespace raid_group_menus_test {
namespace {

using namespace kvp;
using kvp::test::failure_of;

constexpr uint64_t mib = 1048576;
constexpr uint64_t gib = 1073741824;
// Console::reset_color writes it whether colours are on or not.
constexpr const char* kResetColors = "\x1b[39;49m";

// The search resumes one character after each hit, so overlapping matches count separately. The
// text "aaa" holds "aa" twice.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// The result of mkdir is ignored, so a folder that already exists does no harm. Parents are not
// created, so a nested name needs its parent listed first.
void make_folders(const std::vector<std::string>& names) {
    for (const std::string& name : names) ::mkdir(name.c_str(), 0775);
}

std::vector<std::string> folders_of(const RaidGroup& group) {
    std::vector<std::string> folders;
    for (const RaidPath& path : group.paths) folders.push_back(path.folder);
    return folders;
}

// A missing path and a plain file both give false. stat follows symbolic links, so a link to a
// folder counts as a folder.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Feeds input to the screen as if typed and returns what it printed. The capture has to exist
// before the screen runs and must be read before it goes out of scope. An exception from the
// screen passes through, so tests that expect one use failure_of.
template <typename Screen>
std::string output_of(const std::string& input, Screen screen) {
    test::ConsoleCapture console(input, false);
    screen();
    return console.output();
}

TEST(RaidGroupScreens, QuickRaid3BuildsOneGroupOverEveryPath) {
    make_folders({"a", "b", "c"});
    RaidGroupList list;
    // A group present beforehand shows that the quick setup starts over: were it kept, the list
    // would hold two groups and the new folders would be numbered kqs-01.
    list.add_group(0);  // replaced
    // 1 and 9 drives are out of range and asked again.
    const std::string out = output_of("1\n9\n3\na\nb\nc\n", [&] { list.configure_raid3(); });
    ASSERT_EQ(list.groups.size(), 1u);
    EXPECT_EQ(list.groups[0].type, 1);
    // The folder name carries the two-digit group number and then the position of the path. One
    // group holds the three paths, so the group stays 00 while the last digit counts up.
    EXPECT_EQ(folders_of(list.groups[0]), (std::vector<std::string>{"a/kqs-00-0", "b/kqs-00-1", "c/kqs-00-2"}));
    for (const std::string& folder : folders_of(list.groups[0])) EXPECT_TRUE(is_folder(folder)) << folder;
    // Two refused answers and one accepted answer make three prompts.
    EXPECT_EQ(count_of(out, "Drives: "), 3u) << out;
    EXPECT_NE(out.find("How many drives? (min = 2, max = 8)\n"), std::string::npos) << out;
    // The prompts follow each other directly because the typed answers and their line ends are not
    // part of the captured output.
    EXPECT_NE(out.find("Path 0:  Path 1:  Path 2:  "), std::string::npos) << out;
}

TEST(RaidGroupScreens, QuickRaid0BuildsOneGroupPerPath) {
    make_folders({"a", "b", "c"});
    RaidGroupList list;
    // 0 and 65 fall just outside the accepted range, as a list takes at most 64 groups and this
    // setup spends one group on each path. The answer 3 is then accepted.
    const std::string out = output_of("0\n65\n3\na\nb\nc\n", [&] { list.configure_raid0(); });
    ASSERT_EQ(list.groups.size(), 3u);
    // Here the group number counts up and the path position stays 0, the reverse of the RAID 3
    // quick setup.
    const char* expected[] = {"a/kqs-00-0", "b/kqs-01-0", "c/kqs-02-0"};
    for (size_t g = 0; g < 3; g++) {
        EXPECT_EQ(list.groups[g].type, 0);
        EXPECT_EQ(folders_of(list.groups[g]), std::vector<std::string>{expected[g]});
    }
    EXPECT_EQ(count_of(out, "Drives: "), 3u) << out;
    // Path numbers are padded to two places here, unlike in the RAID 3 prompts, since this setup
    // can reach two-digit numbers.
    EXPECT_NE(out.find("Path  0:  Path  1:  Path  2:  "), std::string::npos) << out;
}

TEST(RaidGroupScreens, UnwritablePathIsKeptAsFailedAndShownSo) {
    RaidGroupList list;
    // The parent no/such does not exist, so the first swap folder cannot be created. The empty
    // second answer picks the default path, which gives a folder without any leading directory.
    output_of("2\nno/such/folder\n\n", [&] { list.configure_raid3(); });
    ASSERT_EQ(list.groups.size(), 1u);
    // The failed path stays in the group and keeps its number, so the next path is still kqs-00-1.
    // The group counts the failure and the path itself carries status -1.
    EXPECT_EQ(list.groups[0].failed_paths, 1);
    EXPECT_EQ(list.groups[0].paths[0].status, -1);
    const std::string out = output_of("", [&] { list.print(0); });
    EXPECT_NE(out.find("        Path 0:  no/such/folder/kqs-00-0   ( Status: Failed )\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        Path 1:  kqs-00-1   ( Status: ok )\n"), std::string::npos) << out;
}

TEST(RaidGroupScreens, PathStatusTexts) {
    struct Case {
        int32_t status;
        const char* ending;
    };
    // Zero means ok, a positive status is an error count and -1 marks a failed path. The cases
    // cover the singular form at 1 and the thousands separator at 1,234.
    const Case cases[] = {
        {0, "   ( Status: ok )\n"},
        {1, "   ( Status: 1 error )\n"},
        {2, "   ( Status: 2 errors )\n"},
        {1234, "   ( Status: 1,234 errors )\n"},
        {-1, "   ( Status: Failed )\n"},
    };
    for (const Case& c : cases) {
        RaidGroupList list;
        list.add_group(0);
        list.add_path(0, "");
        // The status is written straight into the record, because adding a path in a writable
        // folder leaves it at 0.
        list.groups[0].paths[0].status = c.status;
        const std::string out = output_of("", [&] { list.groups[0].print(0); });
        EXPECT_NE(out.find(std::string("        Path 0:  kqs-00-0") + c.ending), std::string::npos) << out;
    }
}

TEST(RaidGroupScreens, GroupViewSplitsTheBytesNeeded) {
    RaidGroupList list;
    list.add_group(1);
    for (int i = 0; i < 3; i++) list.add_path(0, "");
    // Order matters: the block size follows from the paths, and the rows per buffer follow from
    // the block size. Here a path gets 64 MiB / 256 KiB = 256 rows.
    list.compute_block_sizes();
    list.set_buffer_size(64 * mib);
    struct Case {
        uint64_t needed;
        const char* line;  // nullptr: no such line
    };
    // With one group of two data paths, 4 GiB needed becomes 2 GiB per path; the parity path does
    // not lower the share. Zero needed bytes leave the line out altogether.
    const Case cases[] = {
        {4 * gib, "    Bytes Needed Per Path   2.00 GiB\n"},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        const std::string out = output_of("", [&] { list.print(c.needed); });
        if (c.line != nullptr) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("Bytes Needed"), std::string::npos) << out;
        }
        EXPECT_NE(out.find("Total Groups: 1\n"), std::string::npos) << out;
        EXPECT_NE(out.find("3 drives with Single-Bit Parity. (tolerate 1 drive failure)\n"), std::string::npos) << out;
        // Two data paths of 256 KiB blocks: 512 KiB per row, shown twice
        // (three-digit sizes are padded to the width of "64.0").
        EXPECT_NE(out.find("    Group Block Size         512 KiB\n    File Block Size          512 KiB\n"),
                  std::string::npos)
            << out;
        // The total counts the parity path as well: 3 paths of 64 MiB make 192 MiB.
        EXPECT_NE(out.find("Block Size           512 KiB\nBuffer Size          192 MiB ( ~ 64.0 MiB / drive )\n"),
                  std::string::npos)
            << out;
    }
}

TEST(RaidGroupScreens, EmptyListAndGroupViews) {
    RaidGroupList list;
    std::string out = output_of("", [&] { list.print(0); });
    EXPECT_NE(out.find("Total Groups: 0\n    Empty - You must have at least one group.\n"), std::string::npos) << out;
    // Without a group there is no block size to show, so the view stops after the hint.
    EXPECT_EQ(out.find("Block Size"), std::string::npos) << out;

    list.add_group(1);
    list.add_group(0);
    out = output_of("", [&] { list.print(0); });
    // The hint depends on the type: a RAID 3 group needs one path for parity and at least one for
    // data, while a RAID 0 group can work with a single path.
    EXPECT_NE(out.find("Group 0:\n    0 drives with Single-Bit Parity"), std::string::npos) << out;
    EXPECT_NE(out.find("        Empty - You must have at least two paths.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        Empty - You must have at least one path.\n"), std::string::npos) << out;
}

TEST(RaidGroupScreens, InvalidConfigurationRefusesDone) {
    struct Case {
        std::vector<int32_t> types;
        // Paths are added to group 0, so this has to be 0 when types is empty.
        size_t paths_in_first;
    };
    const Case cases[] = {
        {{}, 0},   // no group
        {{1}, 1},  // a raid3 group of one path
        {{0}, 0},  // a raid0 group without a path
    };
    for (const Case& c : cases) {
        RaidGroupList list;
        for (int32_t type : c.types) list.add_group(type);
        for (size_t p = 0; p < c.paths_in_first; p++) list.add_path(0, "");
        // 0 is refused; 1 puts the default path in place and leaves.
        const std::string out = output_of("0\n1\n", [&] { list.configure_menu(0); });
        // While the list is invalid the Done entry is missing and the accepted range starts at 1,
        // so 0 gets the range message and a second prompt.
        EXPECT_NE(out.find("        The current configuration is invalid.\noption: Out of range: 1 to 7\noption: "),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("  0  -  Done"), std::string::npos) << out;
        // Option 1 replaces what was there, so the three starting lists end up the same: one group
        // with the default path.
        ASSERT_EQ(list.groups.size(), 1u);
        EXPECT_EQ(folders_of(list.groups[0]), std::vector<std::string>{"kqs-00-0"});
        EXPECT_TRUE(list.is_usable());
    }
}

TEST(RaidGroupScreens, ClearAllResetsTheBuffer) {
    RaidGroupList list;
    list.add_group(0);
    list.add_path(0, "");
    // Both values differ from the defaults of 64 MiB and raw I/O on, so the reset shows in the
    // checks below.
    list.buffer_bytes_per_path = 2 * mib;
    list.raw_io = false;
    // 7 clears; the list is then invalid, so 0 is refused; a new group (4,
    // RAID 0) and its path (5, group 0, the default path) make it usable and
    // 0 leaves.
    const std::string out = output_of("7\n0\n4\n0\n5\n0\n\n0\n", [&] { list.configure_menu(0); });
    EXPECT_EQ(list.buffer_bytes_per_path, 64 * mib);
    EXPECT_TRUE(list.raw_io);
    ASSERT_EQ(list.groups.size(), 1u);
    EXPECT_EQ(list.groups[0].paths.size(), 1u);
    // One path with 256 rows of 256 KiB gives exactly 64 MiB, so the total equals the request per
    // path.
    EXPECT_EQ(list.total_buffer_bytes, 64 * mib);
    EXPECT_NE(out.find("  0  -  Done\n"), std::string::npos) << out;
}

TEST(RaidGroupScreens, MenuItemsPrintTheirFailuresAndGoOn) {
    RaidGroupList list;
    // 5 without a group, then 4 and Cancel; the list stays invalid; 1 leaves.
    const std::string out = output_of("5\n4\n2\n1\n", [&] { list.configure_menu(0); });
    // The failure raised by the add path screen is printed by the menu, which then carries on
    // instead of passing the exception to the caller.
    EXPECT_NE(out.find("Please add a group first."), std::string::npos) << out;
    // Cancel added nothing, so this group is the one that option 1 put in place.
    EXPECT_EQ(list.groups.size(), 1u);
    // The settings are printed again before each choice: once for 5, once for 4 and once for 1.
    EXPECT_EQ(count_of(out, "Current Raid-File Settings"), 3u) << out;
}

TEST(RaidGroupScreens, BufferSizeItemSetsTheListBuffer) {
    RaidGroupList list;
    list.add_group(0);
    list.add_path(0, "");
    // A request of 1000 is below the smallest buffer and is raised to 1 MiB. That is 4 rows of 256
    // KiB on the only path, so the total is 1 MiB too.
    output_of("6\n1000\n0\n", [&] { list.configure_menu(0); });
    EXPECT_EQ(list.buffer_bytes_per_path, mib);
    EXPECT_EQ(list.total_buffer_bytes, mib);
}

TEST(RaidGroupScreens, AddPathWithoutGroupRaises) {
    RaidGroupList list;
    // Called directly, the screen raises before it reads any input, so no console capture is
    // needed. The menu is what turns this into a printed message.
    const auto failure = failure_of([&] { list.add_path_menu(); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.message, "Please add a group first.");
}

TEST(RaidGroupScreens, AddPathMenuAddsToTheChosenGroup) {
    make_folders({"d"});
    RaidGroupList list;
    list.add_group(0);
    list.add_group(1);
    // Two groups make 0 and 1 the valid answers. 2 is refused and asked again, then 1 selects the
    // second group and d becomes its first path.
    const std::string out = output_of("2\n1\nd\n", [&] { list.add_path_menu(); });
    ASSERT_EQ(list.groups[1].paths.size(), 1u);
    EXPECT_EQ(list.groups[1].paths[0].folder, "d/kqs-01-0");
    EXPECT_NE(out.find("Which Group: Out of range: 0 to 1\nWhich Group: "), std::string::npos) << out;
}

TEST(RaidGroupScreens, NinthPathIsRefusedThroughTheMenu) {
    RaidGroupList list;
    list.add_group(1);
    for (int i = 0; i < 8; i++) list.add_path(0, "");
    const auto failure = failure_of([&] {
        // The capture lives inside the lambda, so it is taken down while the exception unwinds and
        // before the message is checked.
        test::ConsoleCapture console("0\n\n", false);
        list.add_path_menu();
    });
    EXPECT_EQ(failure.message, "The maximum number of paths per group has been exceeded.");
    EXPECT_EQ(list.groups[0].paths.size(), 8u);
}

TEST(RaidGroupScreens, ResetDefaultPathKeepsTheBufferRequest) {
    RaidGroupList list;
    list.add_group(1);
    list.buffer_bytes_per_path = 4 * mib;
    // The RAID 3 group is replaced by a RAID 0 group with the default path, and the sizes are
    // computed again from the kept request: 4 MiB / 256 KiB = 16 rows on one path, 4 MiB in total.
    list.reset_default_path();
    ASSERT_EQ(list.groups.size(), 1u);
    EXPECT_EQ(list.groups[0].type, 0);
    EXPECT_EQ(folders_of(list.groups[0]), std::vector<std::string>{"kqs-00-0"});
    EXPECT_EQ(list.groups[0].block_bytes, 262144u);
    EXPECT_EQ(list.buffer_bytes_per_path, 4 * mib);
    EXPECT_EQ(list.total_buffer_bytes, 4 * mib);
}

// At the end of the input every screen either leaves or ends the program:
// none asks for ever.
TEST(RaidGroupScreens, EndOfInputEndsEveryScreen) {
    struct Case {
        const char* name;
        std::function<void(RaidGroupList&)> setup;
        std::function<void(RaidGroupList&)> screen;
        int exit_code;
    };
    auto usable = [](RaidGroupList& list) {
        list.add_group(0);
        list.add_path(0, "");
    };
    auto none = [](RaidGroupList&) {};
    // The menu may simply be left when the list is usable, which gives exit code 0. With an
    // invalid list, or in a quick setup still waiting for its drive count, there is no result to
    // return with, so the program ends with 1.
    const Case cases[] = {
        {"menu, usable", usable, [](RaidGroupList& l) { l.configure_menu(0); }, 0},
        {"menu, invalid", none, [](RaidGroupList& l) { l.configure_menu(0); }, 1},
        {"raid0", none, [](RaidGroupList& l) { l.configure_raid0(); }, 1},
        {"raid3", none, [](RaidGroupList& l) { l.configure_raid3(); }, 1},
        {"add path", usable, [](RaidGroupList& l) { l.add_path_menu(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen may end the whole process, which would take the test runner with it, so it
        // runs in a child. The guard inside the child bounds a screen that keeps asking.
        const test::ChildResult result = test::run_in_child([&] {
            test::HangGuard guard(30);
            RaidGroupList list;
            c.setup(list);
            c.screen(list);
        });
        // No signal means the child ended by itself, so the exit code below is meaningful.
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
        if (c.exit_code != 0) {
            EXPECT_NE(result.output.find("Unexpected end of input."), std::string::npos);
        }
    }
}

TEST(LegacySettingsView, OnePathRaid3LaneEndsWithTheWarning) {
    R03::LaneConfig lane{R03::RaidType::raid3, {"/mnt/a"}};
    const std::string out = output_of("", [&] { lane.print(0); });
    // The whole text is compared, which also fixes the order: the path is listed first and the
    // warning follows. With 0 needed bytes there is no line for them.
    EXPECT_EQ(out,
              "1 drive with Single-Bit Parity. (tolerate 1 drive failure)\n"
              "        Path 0:  /mnt/a\n"
              "        You must have at least two paths.\n");
}

TEST(LegacySettingsView, WholeRecord) {
    LegacyR03Settings settings;
    settings.parameters.lanes = {R03::LaneConfig{R03::RaidType::raid0, {""}},
                                 R03::LaneConfig{R03::RaidType::raid3, {"x", "y", "z"}}, R03::LaneConfig{}};
    // The 8 GiB are shared by three groups, the empty one included: 2.67 GiB each. Group 0 puts
    // that on one path, group 1 halves it to 1.33 GiB over its two data paths, and group 2 has no
    // data path and so no such line. Four paths of 64 MiB make the 256 MiB buffer.
    const std::string out = output_of("", [&] { settings.print_config(8 * gib); });
    EXPECT_EQ(out,
              "\n" + std::string(60, '=') +
                  "\n\nCurrent Raid-File Settings\n" +
                  std::string(kResetColors) +
                  "Total Groups: 3\n"
                  "Buffer Size          256 MiB ( ~ 64.0 MiB / drive )\n"
                  "Group 0:\n"
                  "    1 drive with No Redundancy. (no fault tolerance)\n"
                  "    Bytes Needed Per Path   2.67 GiB\n"
                  "        Path 0:  ** Default Path **\n"
                  "\n"
                  "Group 1:\n"
                  "    3 drives with Single-Bit Parity. (tolerate 1 drive failure)\n"
                  "    Bytes Needed Per Path   1.33 GiB\n"
                  "        Path 0:  x\n"
                  "        Path 1:  y\n"
                  "        Path 2:  z\n"
                  "\n"
                  "Group 2:\n"
                  "    0 drives with No Redundancy. (no fault tolerance)\n"
                  "        Empty - You must have at least one path.\n"
                  "\n");

    settings.parameters.lanes.clear();
    EXPECT_NE(output_of("", [&] { settings.print_config(0); })
                  .find("Total Groups: 0\n    Empty - You must have at least one group.\n"),
              std::string::npos);
}

}  // namespace
}  // namespace raid_group_menus_test
