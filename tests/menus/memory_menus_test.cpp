// The allocator menu's ranges and option cycling, the in-memory "Memory
// Settings" screen with its numbering after print_memory_line, and the memory
// cap dialog's cap. Colours off: the screens are compared as text.
#include "menus/memory_menus.h"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/options.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/files/file_test_util.h"
#include "session/normal_float_session.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace memory_menus_test {
namespace {

using namespace kvp;

// The cast to a reference throws std::bad_cast if the holder has another kind of allocator, so a
// wrong choice fails the test instead of reading flags that do not exist.
const MmapAllocator& as_mmap(const AllocatorHolder& holder) { return dynamic_cast<const MmapAllocator&>(*holder); }

TEST(AllocatorSettingsMenu, MallocOffersOnlyTheAllocatorChoice) {
    AllocatorHolder holder(create_allocator("malloc"));
    // 2 is past the last line: asked again; 1 opens the list, whose 1 is mmap.
    test::ConsoleCapture console("2\n1\n1\n0\n", false);
    allocator_settings_menu(holder);
    const std::string out = console.output();
    EXPECT_STREQ(holder->name(), "mmap");
    EXPECT_EQ(test::count_of(out, "Select a Memory Allocator:"), 1u);
    // One screen of malloc (asked twice), one of mmap.
    EXPECT_EQ(test::count_of(out, "Memory Settings\n"), 2u);
    const std::string malloc_screen = "\n\nMemory Settings\n\n\nOptions:\n\n"
                                      "   1    Memory Allocator:       C malloc()\n\n\n"
                                      "   0    Done!\n\noption: Out of range: 0 to 1\noption: ";
    // The match is anchored at position 0, so the malloc screen must come first and must be
    // followed by the refusal of 2 without being redrawn.
    EXPECT_EQ(out.rfind(malloc_screen, 0), 0u) << out;
}

TEST(AllocatorSettingsMenu, MmapOffersItsTwoFlagsAsTwoAndThree) {
    AllocatorHolder holder(create_allocator("mmap"));
    // 4 is past the last line and refused. 3 then moves the page lock from Attempt (mode 1) to
    // Forced (mode 2), while large pages must stay at 1.
    test::ConsoleCapture console("4\n3\n0\n", false);
    allocator_settings_menu(holder);
    const std::string out = console.output();
    EXPECT_EQ(as_mmap(holder).LargePages.mode, 1);
    EXPECT_EQ(as_mmap(holder).LockedPages.mode, 2);
    EXPECT_NE(out.find("   1    Memory Allocator:       POSIX mmap()\n\n"
                       "   2    Large Pages:                Attempt\n"
                       "   3    Lock Pages in Memory:       Attempt\n\n"
                       "   0    Done!\n\noption: Out of range: 0 to 3\noption: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("   3    Lock Pages in Memory:       Forced\n"), std::string::npos);
}

TEST(AllocatorSettingsMenu, LargePagesCyclesThroughTheThreeModesBackToAttempt) {
    AllocatorHolder holder(create_allocator("mmap"));
    // Three presses go once round the cycle: mode 1 (Attempt), 2 (Forced), 0 (Disabled) and back
    // to 1. The screen is drawn before each answer, so four showings are expected.
    test::ConsoleCapture console("2\n2\n2\n0\n", false);
    allocator_settings_menu(holder);
    const std::string out = console.output();
    EXPECT_EQ(as_mmap(holder).LargePages.mode, 1);
    EXPECT_EQ(as_mmap(holder).LockedPages.mode, 1);
    const std::string line = "   2    Large Pages:                ";
    size_t at = 0;
    for (const char* shown : {"Attempt", "Forced", "Disabled", "Attempt"}) {
        SCOPED_TRACE(shown);
        // Each search starts behind the previous match, so the modes must appear in this order.
        // The search after the loop then proves that there is no fifth showing.
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos);
        at += line.size();
        EXPECT_EQ(out.compare(at, std::string(shown).size(), shown), 0) << out.substr(at, 10);
    }
    EXPECT_EQ(out.find(line, at), std::string::npos);
}

TEST(ReplaceMemoryAllocator, TheChosenTypeComesWithItsDefaults) {
    std::unique_ptr<MemoryAllocator> held = create_allocator("mmap");
    // The mode is moved off its default first. Choosing mmap while mmap is already held must still
    // give a new allocator with mode 1, not keep this 0.
    static_cast<MmapAllocator&>(*held).LargePages.mode = 0;
    // The list takes its own numbers only: 9 is asked again.
    test::ConsoleCapture console("9\n1\n", false);
    replace_memory_allocator(held);
    EXPECT_EQ(test::count_of(console.output(), "option: "), 2u);
    ASSERT_STREQ(held->name(), "mmap");
    EXPECT_EQ(static_cast<MmapAllocator&>(*held).LargePages.mode, 1);
}

std::unique_ptr<NormalFloatSessionB> mmap_session() {
    // Whatever building the session prints goes into this capture and not into the compared
    // screen. The capture ends on return, so call this before creating the test's own.
    test::ConsoleCapture quiet("", false);
    auto session = std::make_unique<NormalFloatSessionB>(3, nullptr, nullptr);
    session->allocator_slot() = create_allocator("mmap");
    // 3 << 20 and 5 << 20 bytes are the 3.00 and 5.00 MiB of the expected screen, and their sum is
    // its 8.00 MiB total.
    session->table_memory = 3 << 20;
    session->working_memory = 5 << 20;
    return session;
}

// The numbering goes from 1 straight to 3: 2 has no line of its own but is still accepted as an
// answer. The mmap flags follow as 4 and 5.
const std::string kRamMemoryScreen =
    "\n\nMemory Settings\n\n\n"
    "    Twiddle Factor Tables       3.00 MiB\n"
    "    Working Memory              5.00 MiB\n"
    "  ----------------------------------------\n"
    "    Total Memory                8.00 MiB\n"
    "\n\nOptions:\n\n"
    "   1    Adjust Total Memory (not available in this mode)\n\n"
    "   3    Memory Allocator:       POSIX mmap()\n\n"
    "   4    Large Pages:                Attempt\n"
    "   5    Lock Pages in Memory:       Attempt\n\n"
    "   0    Done!\n\n";

TEST(InMemoryMemorySettings, OneAndTwoRedrawTheScreenUnchanged) {
    std::unique_ptr<NormalFloatSessionB> session = mmap_session();
    test::ConsoleCapture console("1\n2\n6\n0\n", false);
    menu_memory_settings(*session);
    // 6 is past the last option: asked again on the same screen.
    EXPECT_EQ(console.output(), kRamMemoryScreen + "option: " + kRamMemoryScreen + "option: " + kRamMemoryScreen +
                                    "option: Out of range: 0 to 5\noption: \n");
    EXPECT_EQ(session->table_memory, 3u << 20);
    EXPECT_EQ(session->working_memory, 5u << 20);
}

TEST(InMemoryMemorySettings, FourAndFiveAreTheMmapFlags) {
    std::unique_ptr<NormalFloatSessionB> session = mmap_session();
    // One press of 4 takes large pages from 1 to 2; two presses of 5 take the page lock from 1
    // through 2 to 0.
    test::ConsoleCapture console("4\n5\n5\n0\n", false);
    menu_memory_settings(*session);
    const auto& mmap = dynamic_cast<const MmapAllocator&>(session->allocator());
    EXPECT_EQ(mmap.LargePages.mode, 2);
    EXPECT_EQ(mmap.LockedPages.mode, 0);
    EXPECT_NE(console.output().find("   4    Large Pages:                Forced\n"
                                    "   5    Lock Pages in Memory:       Disabled\n"),
              std::string::npos);
}

TEST(InMemoryMemorySettings, ThreeReplacesTheSessionsAllocator) {
    std::unique_ptr<NormalFloatSessionB> session = mmap_session();
    // 3 opens the list of kinds, the first 0 picks malloc there, and the second 0 leaves the
    // screen.
    test::ConsoleCapture console("3\n0\n0\n", false);
    menu_memory_settings(*session);
    EXPECT_STREQ(session->allocator().name(), "malloc");
    // malloc has no lines of its own: the screen ends its options at 3.
    EXPECT_NE(console.output().find("   3    Memory Allocator:       C malloc()\n\n\n   0    Done!\n"),
              std::string::npos);
}

TEST(InMemoryMemorySettings, TheEndOfInputStopsTheProgramInsteadOfLeaving) {
    const test::ChildResult child = test::run_in_child(
        [] {
            // No capture is set up around the menu in the child, so colours are turned off by
            // hand. The single answer 4 is used up first, and the next question then meets the end
            // of the input.
            Console::color_enabled = false;
            std::unique_ptr<NormalFloatSessionB> session = mmap_session();
            menu_memory_settings(*session);
        },
        "4\n");
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos) << child.output;
}

TEST(MemoryCapDialog, TheCapIsTheSizeTypedAtMostTheLargestRequest) {
    struct Case {
        const char* typed;
        uint64_t cap;
    };
    // Units are powers of 1024 with or without the B: 2.5 x 1073741824 = 2684354560. The limit
    // itself is accepted as typed, one byte more is cut back to it, and so is the largest 64-bit
    // number.
    const Case cases[] = {
        {"2.5GB", 2684354560},
        {"2.5G", 2684354560},
        {"768MB", 805306368},
        {"8070450532247928825", 8070450532247928825ull},
        {"8070450532247928826", 8070450532247928825ull},
        {"9223372036854775808", 8070450532247928825ull},  // 2^63
        {"8E", 8070450532247928825ull},
        {"18446744073709551615", 8070450532247928825ull},
    };
    // The table spells out the limit as a number, so a different constant would make its rows
    // meaningless; the assert stops the test before they run.
    ASSERT_EQ(MAX_REQUESTED_MEMORY, 8070450532247928825ull);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The cap starts at a value that no case expects, so a dialog that leaves it unset cannot
        // pass.
        uint64_t cap = 1;
        test::ConsoleCapture console(std::string(c.typed) + "\n", false);
        menu_select_memory(cap);
        EXPECT_EQ(cap, c.cap);
        EXPECT_EQ(console.output(), "Please Select a Memory Cap:\n\n"
                                    "Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)\nBytes: ");
    }
}

}  // namespace
}  // namespace memory_menus_test
