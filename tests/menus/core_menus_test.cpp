/*
 * Drives the menus for active cores, thread affinity and far-memory worker affinity with typed
 * input, then compares the resulting core sets and the printed text. Tests that need a given core
 * layout run in a fresh process: a FakeMachine is put in place, detect_machine() builds the tables
 * from it, and a ConsoleCapture feeds the input and collects the output. That order matters,
 * because the tables must describe the fake machine before a menu runs. The last test uses a child
 * process with real exit code and output instead, because there the program itself ends.
 */
#include "menus/core_menus.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "farmemory/far_memory_records.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/numa.h"
#include "platform/topology/pin_order.h"
#include "platform/topology/scheduling_group.h"
#include "console_capture.h"
#include "core/console.h"
#include "core/fatal.h"
#include "platform/topology/env_test_util.h"

namespace kvp {
namespace {

using Cores = std::set<uint64_t>;

// The full set on an eight-core machine, so it is only a valid expectation where the FakeMachine
// has cores 0 to 7.
const Cores kAll = {0, 1, 2, 3, 4, 5, 6, 7};

// Builds the core and node tables (and lanes' default allocators look at
// the nodes) before any output is captured.
void detect_machine() {
    // Lives until the function returns, so whatever detection prints lands here and not in the
    // capture a test opens afterwards for its comparison.
    test::ConsoleCapture quiet("", false);
    get_core_topology();
    get_static_pin_order();
    get_node_topology();
    normal_memory_nodes();
}

// Resumes one character after each match, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// One run of a menu: the lines typed, the cores before and after, and text fragments to look for.
// The same type serves both core menus, so their tables can be compared row by row.
struct MenuCase {
    const char* input;
    Cores start;
    Cores expected;
    std::vector<std::string> shown;      // each must appear
    std::vector<std::string> not_shown;  // none may appear
};

// Uses EXPECT and not ASSERT, so one missing fragment does not hide the next. A missing fragment
// prints the whole output, as the fragment alone would not show what came instead.
void check_output(const MenuCase& c, const std::string& out) {
    for (const std::string& part : c.shown) EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    for (const std::string& part : c.not_shown) EXPECT_EQ(out.find(part), std::string::npos) << part;
}

// Printed by a pause even when the pause reads no line, so its presence or absence tells whether a
// message stopped the user.
const std::string kPause = "Press ENTER to continue . . .";

// GoogleTest runs suites whose name ends in DeathTest before the others, which keeps tests that
// start processes ahead of those that may leave state or threads behind.
TEST(CoreMenuDeathTest, ActiveCoresCommandsOnEightCores) {
    test::in_fresh_process("active-eight", [] {
        test::FakeMachine machine("machine", 8, {"0-3", "4-7"});
        detect_machine();
        // Commands toggle, they do not set: "7" twice gives back {0, 1}, and "e" on all eight
        // cores leaves {1, 3, 5, 7}. In "d", empty line, "2", empty line, the first empty line is
        // refused because no core is left, and the second one leaves with {2}. Unknown words,
        // upper-case "A" and "-1" change nothing and do not pause.
        const MenuCase cases[] = {
            // The range stops at the highest core: nothing is said about 8 to 12.
            {"4-12\n\n", {0}, {0, 4, 5, 6, 7}, {}, {"doesn't exist", kPause}},
            {"7\n7\n\n", {0, 1}, {0, 1}, {}, {}},
            {"3\n\n", {0, 1}, {0, 1, 3}, {}, {}},
            {"5-3\n\n", {0}, {0}, {"Option: \n\nInvalid Range\n\n" + kPause}, {}},
            {"4-\n\n", {0}, {0}, {"Invalid Range"}, {}},
            {"9\n\n", {0}, {0}, {"Core 9 doesn't exist!\n\n" + kPause}, {}},
            {"a\n\n", {2}, kAll, {}, {}},
            {"all\n\n", {2}, kAll, {}, {}},
            {"e\n\n", kAll, {1, 3, 5, 7}, {}, {}},
            {"e\ne\n\n", kAll, kAll, {}, {}},
            {"o\n\n", {0}, {0, 1, 3, 5, 7}, {}, {}},
            // Leaving without a core is refused until one is enabled.
            {"d\n\n2\n\n", kAll, {2}, {"Option: \nYou must enable at least one core!\n\n" + kPause}, {}},
            {"x\nA\n-1\n \n\n", {3}, {3}, {}, {kPause}},
        };
        for (const MenuCase& c : cases) {
            SCOPED_TRACE(c.input);
            // The menu edits the set in place, so each run works on a copy and the const table
            // keeps its start value for the comparison.
            Cores cores = c.start;
            test::ConsoleCapture console(c.input, false);
            Menu_ActiveCores(cores);
            EXPECT_EQ(cores, c.expected);
            check_output(c, console.output());
        }
    });
}

TEST(CoreMenuDeathTest, ActiveCoresScreen) {
    test::in_fresh_process("active-screen", [] {
        test::FakeMachine machine("machine", 8);
        detect_machine();
        Cores cores = {0, 1, 2, 3, 6};
        // A single empty line leaves at once because cores are active, so the screen is drawn
        // exactly once.
        test::ConsoleCapture console("\n", false);
        Menu_ActiveCores(cores);
        // Compares the whole output, so a stray character after the last prompt fails as well. The
        // five cores are shown as runs: 0, 1, 2, 3 becomes "0-3" and the lone 6 stays a single
        // number.
        EXPECT_EQ(console.output(),
                  "\n\nLogical Cores\n"
                  "\n"
                  "Total Active Cores:     5\n"
                  "\n"
                  "Active Cores #'s:\n"
                  "\n"
                  "    0-3 6 \n"
                  "\n"
                  "\n"
                  "    #   Enter Core # to toggle it.\n"
                  "  #-#   Enter a range of core #'s to toggle all of them. (e.g 4-7)\n"
                  "\n"
                  "    a   Enable all logical cores.\n"
                  "    d   Disable all logical cores.\n"
                  "    e   Toggle all even cores.\n"
                  "    o   Toggle all odd cores.\n"
                  "\n"
                  "        Enter nothing to finish.\n"
                  "\n"
                  "Option: ");
    });
}

TEST(CoreMenuDeathTest, RangesOverMissingCores) {
    test::in_fresh_process("holes", [] {
        // Given as a set and not a count, so that 4 and 5 can be absent below the highest core, 7.
        // A range stops only at the highest core, which is why these two are still visited and
        // reported.
        test::FakeMachine machine("machine", Cores{0, 1, 2, 3, 6, 7});
        detect_machine();
        // Missing cores inside a range are named one by one, without a pause;
        // the others are still toggled.
        Cores cores = {0};
        test::ConsoleCapture console("2-7\n\n", false);
        Menu_ActiveCores(cores);
        EXPECT_EQ(cores, (Cores{0, 2, 3, 6, 7}));
        std::string out = console.take();
        EXPECT_NE(out.find("Core 4 doesn't exist!\nCore 5 doesn't exist!\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(kPause), std::string::npos);

        std::unique_ptr<SchedulingGroup> group = new_scheduling_group();
        // Hands the second menu its own lines, since the first one has read up to its empty line.
        console.set_input("2-7\n\n");
        Menu_ThreadAffinity(group);
        EXPECT_EQ(group->cores(), (Cores{2, 3, 6, 7}));
        out = console.take();
        // The two menus word this differently: here the sentence ends in a full stop and a blank
        // line closes the list, while the active-cores menu uses an exclamation mark.
        EXPECT_NE(out.find("Core 4 doesn't exist.\nCore 5 doesn't exist.\n\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(kPause), std::string::npos);
    });
}

TEST(CoreMenuDeathTest, MessagesInColour) {
    test::in_fresh_process("colours", [] {
        test::FakeMachine machine("machine", 8);
        detect_machine();
        // ANSI escape sequences: 01 selects bold, and 33, 32 and 31 are the yellow, green and red
        // foregrounds. They are spelled out here so that the test does not depend on the constants
        // of the code under test.
        const std::string yellow = "\x1b[01;33m";
        const std::string green = "\x1b[01;32m";
        const std::string red = "\x1b[01;31m";

        Cores cores = {1};
        // The second argument switches colours on. The other captures here pass false, so that
        // their expected text needs no escape sequences.
        test::ConsoleCapture console("9\n5-3\n\n", true);
        Menu_ActiveCores(cores);
        std::string out = console.take();
        // The number is green inside a yellow sentence, so yellow has to be set again after it, or
        // the rest of the line would stay green.
        EXPECT_NE(out.find(yellow + "Core " + green + "9" + yellow + " doesn't exist!\n"), std::string::npos) << out;
        EXPECT_NE(out.find(yellow + "\nInvalid Range\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\x1b[01;35m\n\nLogical Cores\n"), std::string::npos) << out;

        std::unique_ptr<SchedulingGroup> group = new_scheduling_group();
        console.set_input("9\n\n");
        Menu_ThreadAffinity(group);
        out = console.take();
        // The thread-affinity menu keeps the number in the colour of the sentence, so no escape
        // sequence may stand around the 9.
        EXPECT_NE(out.find(red + "Core 9 doesn't exist.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Active Cores (\x1b[01;36m0\x1b[01;37m total):\n"), std::string::npos) << out;
    });
}

TEST(CoreMenuDeathTest, ThreadAffinityCommandsOnEightCores) {
    test::in_fresh_process("affinity-eight", [] {
        test::FakeMachine machine("machine", 8, {"0-3", "4-7"});
        detect_machine();
        // Unlike in the active-cores menu, "d" followed by an empty line leaves with no core at
        // all. The rows starting from {} also show that a toggle adds to an empty group: "4-12"
        // gives {4, 5, 6, 7}.
        const MenuCase cases[] = {
            {"4-12\n\n", {}, {4, 5, 6, 7}, {}, {"doesn't exist", kPause}},
            {"7\n7\n\n", {1}, {1}, {}, {}},
            {"5-3\n\n", {1}, {1}, {"Option: \n\nInvalid Range\n\n" + kPause}, {}},
            {"9\n\n", {}, {}, {"Option: \nCore 9 doesn't exist.\n\n" + kPause}, {}},
            {"a\n\n", {}, kAll, {}, {}},
            {"a\ne\n\n", {}, {1, 3, 5, 7}, {}, {}},
            {"a\ne\ne\n\n", {}, kAll, {}, {}},
            {"o\n\n", {0}, {0, 1, 3, 5, 7}, {}, {}},
            {"d\n\n", kAll, {}, {}, {}},
            // An empty group may be left: no affinity.
            {"\n", {}, {}, {"Active Cores (0 total):\n\n    (none)\n"}, {"must enable", kPause}},
        };
        for (const MenuCase& c : cases) {
            SCOPED_TRACE(c.input);
            std::unique_ptr<SchedulingGroup> group = std::make_unique<SchedulingGroup>(c.start);
            test::ConsoleCapture console(c.input, false);
            Menu_ThreadAffinity(group);
            // The menu takes the owning pointer by reference and could replace or drop the group,
            // so this must stop the run before the pointer is used below.
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->cores(), c.expected);
            // The mask always follows the cores.
            uint64_t bits = 0;
            // Bit n stands for core n, so {4, 5, 6, 7} gives 0xF0. One word is enough because the
            // expected cores stay below 64, beyond which the shift would be undefined. For an
            // empty group the word is still read and must be 0.
            for (uint64_t core : c.expected) bits |= uint64_t{1} << core;
            EXPECT_EQ(group->mask().words()[0], bits);
            check_output(c, console.output());
        }

        // An owner without a group is given an empty one.
        std::unique_ptr<SchedulingGroup> none;
        test::ConsoleCapture console("3\n\n", false);
        Menu_ThreadAffinity(none);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->cores(), (Cores{3}));

        // The flag decides whether the menu runs at all.
        std::unique_ptr<SchedulingGroup> group = new_scheduling_group();
        console.set_input("5\n\n");
        // Drops the text of the menu run above, so that the empty output expected below concerns
        // run_thread_affinity_menu() alone.
        console.clear();
        // With 1 the menu must neither print nor read. The typed "5" is still waiting afterwards,
        // which is why the next call, with 0, ends with {5} from the same input.
        run_thread_affinity_menu(group, 1);
        EXPECT_TRUE(group->empty());
        EXPECT_EQ(console.take(), "");
        run_thread_affinity_menu(group, 0);
        EXPECT_EQ(group->cores(), (Cores{5}));
    });
}

// The active-cores count is plain, the thread-affinity count has separators.
TEST(CoreMenuDeathTest, CountsOnAThousandCores) {
    test::in_fresh_process("thousand", [] {
        test::FakeMachine machine("machine", 1024);
        detect_machine();
        Cores cores = {0};
        // Cores run from 0 to 1023, so "1024" is the first number that does not exist, and
        // refusing it leaves the set full.
        test::ConsoleCapture console("a\n1024\n\n", false);
        Menu_ActiveCores(cores);
        EXPECT_EQ(cores.size(), 1024u);
        std::string out = console.take();
        EXPECT_NE(out.find("Total Active Cores:     1024\n"), std::string::npos);
        EXPECT_NE(out.find("    0-1023 \n"), std::string::npos);
        // Separators appear in this menu's refusal although its count of active cores has none.
        EXPECT_NE(out.find("Core 1,024 doesn't exist!"), std::string::npos);

        std::unique_ptr<SchedulingGroup> group = new_scheduling_group();
        console.set_input("a\n\n");
        Menu_ThreadAffinity(group);
        EXPECT_EQ(group->size(), 1024u);
        EXPECT_NE(console.take().find("Active Cores (1,024 total):"), std::string::npos);
    });
}

TEST(CoreMenuDeathTest, FarMemoryWorkerAffinity) {
    test::in_fresh_process("far-memory", [] {
        test::FakeMachine machine("machine", 8, {"0-3", "4-7"});
        detect_machine();
        struct Case {
            const char* input;
            Cores expected;
        };
        // The answer 0 copies the chosen group over the lanes and 1 keeps them. Typing "3" gives
        // {3} and not {1, 3}, so the choice starts from an empty group, not from the lanes'
        // present cores. In the "0x" row, reading only the leading 0 would overwrite the lanes
        // with {3}; the expected {1} shows that the later "1" was the answer taken.
        const Case cases[] = {
            // The introduction's pause reads no line at the tests' pause level.
            {"3\n\n0\n", {3}},
            {"3\n\n1\n", {1}},
            {"\n0\n", {}},             // an empty group: no affinity in any lane
            {"3\n\n5\n-1\n0\n", {3}},  // out of range: asked again
            {"3\n\n0x\n1\n", {1}},   // not wholly a number: asked again
            // The input ends before an answer: nothing is overwritten.
            {"3\n\n", {1}},
            {"3\n\n5\n", {1}},
            {"3", {1}},
            {"", {1}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.input);
            DiskRaid0Settings settings;
            settings.parameters.lanes.resize(3);
            // The lanes start with core 1, which no input here toggles, so a lane still holding
            // {1} was left alone. Three lanes show that the copy does not stop at the first.
            for (DiskRaid0::LaneConfig& lane : settings.parameters.lanes) lane.worker_cores = SchedulingGroup(Cores{1});

            test::ConsoleCapture console(c.input, false);
            Menu_FarMemoryWorkerAffinity(settings);
            for (const DiskRaid0::LaneConfig& lane : settings.parameters.lanes) {
                EXPECT_EQ(lane.worker_cores.cores(), c.expected);
                uint64_t bits = 0;
                for (uint64_t core : c.expected) bits |= uint64_t{1} << core;
                // The mask must be copied along with the cores: a lane with new cores and its old
                // mask would pass the check above.
                EXPECT_EQ(lane.worker_cores.mask().words()[0], bits);
            }
            std::string out = console.output();
            // rfind() with position 0 can match only at the very start, so this checks a prefix
            // without searching the rest.
            EXPECT_EQ(out.rfind("Set Worker-Thread Affinities\n\nThis Far Memory implementation", 0), 0u) << out;
            // Asking again after a bad answer repeats only the prompt, and a premature end of
            // input still comes after the question was shown.
            EXPECT_EQ(count_of(out, "Apply settings to all lanes?"), 1u);
        }
    });
}

TEST(CoreMenuDeathTest, FarMemoryQuestionScreen) {
    test::in_fresh_process("far-memory-screen", [] {
        test::FakeMachine machine("machine", 8);
        detect_machine();
        DiskRaid0Settings settings;
        // The introduction's pause takes no line, so the empty line leaves the core menu and "1"
        // answers the question.
        test::ConsoleCapture console("\n1\n", false);
        Menu_FarMemoryWorkerAffinity(settings);
        std::string out = console.output();
        EXPECT_NE(out.find("configuration file directly.\n\n" + kPause), std::string::npos) << out;
        // Begins with the core menu's "Option: " and ends with the question's lower-case "option:
        // ", which fixes that nothing is printed between the two.
        EXPECT_NE(out.find("Option: \n\n"
                           "Apply settings to all lanes?\n"
                           "\n"
                           "   0    Yes  (Overwrite all lanes with these settings.)\n"
                           "   1    No   (Cancel without modifying any lanes.)\n"
                           "\n"
                           "option: "),
                  std::string::npos)
            << out;
    });
}

// The end of the input mid-menu leaves by the menu's own way out.
TEST(CoreMenuDeathTest, EndOfInputLeaves) {
    test::in_fresh_process("end-of-input", [] {
        test::FakeMachine machine("machine", 8);
        detect_machine();
        Cores cores = {0};
        // The last line has no newline and still counts as a command. After it the end of input
        // acts like an empty line, which is accepted because cores 0 and 3 are active.
        test::ConsoleCapture console("3", false);
        Menu_ActiveCores(cores);
        EXPECT_EQ(cores, (Cores{0, 3}));

        std::unique_ptr<SchedulingGroup> group = new_scheduling_group();
        console.set_input("5-6");
        Menu_ThreadAffinity(group);
        EXPECT_EQ(group->cores(), (Cores{5, 6}));
    });
}

// At pause level -2 (the tests' level) a "press ENTER" step reads no line: the
// line after a refused core is the next command, not the answer to a pause.
TEST(CoreMenuDeathTest, PausesReadNoLineAtLevelMinusTwo) {
    test::in_fresh_process("pause-level", [] {
        test::FakeMachine machine("machine", 8);
        detect_machine();
        // A precondition of the test: at a level where a pause reads a line, the input below would
        // be consumed differently.
        ASSERT_EQ(pause_level, -2);
        Cores cores = {0};
        // If the pause after the refused 9 took a line, it would swallow "3", the empty line would
        // then leave, and the set would still be {0}.
        test::ConsoleCapture console("9\n3\n\n", false);
        Menu_ActiveCores(cores);
        EXPECT_EQ(cores, (Cores{0, 3}));
        EXPECT_NE(console.take().find("Core 9 doesn't exist!\n\n" + kPause), std::string::npos);

        std::unique_ptr<SchedulingGroup> group = new_scheduling_group();
        console.set_input("9\n5\n\n");
        Menu_ThreadAffinity(group);
        EXPECT_EQ(group->cores(), (Cores{5}));
    });
}

// With no core active nobody can leave Menu_ActiveCores any more once the
// input has ended: the program ends instead of asking forever.
TEST(CoreMenuTest, EndOfInputWithoutActiveCoresEndsTheProgram) {
    struct Case {
        Cores start;
        const char* input;
    };
    // Three ways to reach the end with no core: right after "d", after one more refused empty
    // line, and from an empty set without any input.
    const Case cases[] = {{{0}, "d\n"}, {{0}, "d\n\n"}, {{}, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        test::ChildResult child = test::run_in_child(
            [&c] {
                // Without a ConsoleCapture nothing else turns colours off here, and escape
                // sequences would break up the message searched for below.
                Console::color_enabled = false;
                Cores cores = c.start;
                Menu_ActiveCores(cores);
            },
            c.input);
        EXPECT_EQ(child.exit_code, 1);
        // The refusal has to be printed before the program ends, so the user sees why the menu
        // could not be left.
        EXPECT_NE(child.output.find("You must enable at least one core!\n\n" + kPause), std::string::npos)
            << child.output;
        EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos) << child.output;
    }
}

}  // namespace
}  // namespace kvp
