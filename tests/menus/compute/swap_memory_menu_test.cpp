// The swap-mode "Memory Settings" screen: its figures and option lines byte
// for byte (colours on), the new total memory that plans the session again,
// and the allocator options that follow print_memory_line's numbering.
#include "menus/compute/swap_memory_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "console_capture.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/options.h"
#include "core/text_format.h"
#include "menus/compute/session_construction.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "system_tree.h"

namespace kvp {
namespace {

constexpr uint64_t kMemoryMenuSeed = 7;

std::string memory_color(char letter) { return std::string(Console::color_sequence(letter)); }

std::string memory_figure(const std::string& label, uint64_t bytes, char color) {
    return memory_color('w') + label + std::string(32 - label.size(), ' ') + memory_color(color) +
           to_string_bytes(bytes, 2) + memory_color('w') + "\n";
}

// The screen for the session's figures now, with a "malloc" allocator. The
// working figures are the regions a run allocates, with their slack.
std::string memory_screen(const NormalFloatSessionS& s) {
    const uint64_t fixed = s.buffer_memory + s.table_memory;
    const uint64_t least = s.min_working_memory + working_slack_bytes;
    const uint64_t working = s.memory_limit + working_slack_bytes;
    return "\n\n" + memory_color('P') + "Memory Settings\n\n" + memory_color('w') + "\n" +
           memory_figure("    Twiddle Factor Tables", s.table_memory, 'G') +
           memory_figure("    Disk I/O Buffers", s.buffer_memory, 'G') +
           memory_figure("    Minimum Working Memory", least, 'G') + "  " + std::string(40, '-') + "\n" +
           memory_figure("    Minimum Total Memory", fixed + least, 'Y') + "\n" +
           memory_figure("    Current Working Memory", working, 'G') +
           memory_figure("    Current Total Memory", fixed + working, 'Y') + "\n" + "Options:\n\n" +
           memory_color('G') + "   1    Adjust Total Memory\n" + "\n" + memory_color('w') + "   3" +
           memory_color('w') + "    Memory Allocator:       " + memory_color('T') + "C malloc()\n" + memory_color('w') + "\n" + "\n" +
           memory_color('w') + "   0    " + memory_color('T') + "Done!" + memory_color('w') + "\n" + "\n";
}

std::string memory_option_prompt(const std::string& answers, uint64_t hi) {
    test::ConsoleCapture reader(answers, true);
    Console::scan_int_range("option: ", 0, hi, 'T');
    return reader.take();
}

// A small Pi computation planned on a machine of 16 GB.
std::unique_ptr<NormalFloatSessionS> small_session() {
    test::ConsoleCapture quiet("", false);
    test::FixtureTree tree("swap-memory-menu-root");
    tree.write("/proc/meminfo", "MemTotal:       16000000 kB\nMemAvailable:   16000000 kB\n");
    std::unique_ptr<NormalFloatSessionS> session;
    make_swap_session(session, kMemoryMenuSeed, SessionSlots::create());
    session->set_decimal_digits(10000);
    session->allocator_slot() = create_allocator("malloc");
    return session;
}

TEST(SwapMemoryMenu, TheScreenShowsTheSplitAndTwoRedrawsItUnchanged) {
    std::unique_ptr<NormalFloatSessionS> session = small_session();
    // Figures of their own, so that no two lines show the same one.
    session->table_memory = 3u << 20;
    session->buffer_memory = 64u << 20;
    session->min_working_memory = 5u << 20;
    session->memory_limit = 100u << 20;
    const std::string prompt_to_2 = memory_option_prompt("2\n", 3);
    const std::string prompt_to_0 = memory_option_prompt("0\n", 3);
    test::ConsoleCapture console("2\n0\n", true);
    configure_swap_memory(*session);
    EXPECT_EQ(console.take(), memory_screen(*session) + prompt_to_2 + memory_screen(*session) + prompt_to_0);
    EXPECT_EQ(session->memory_limit, 100u << 20);
}

TEST(SwapMemoryMenu, ANewTotalIsCappedAndPlansTheSessionAgain) {
    struct Case {
        const char* typed;
        uint64_t stored;
    };
    const Case cases[] = {
        {"1.5G", 1610612736},         {"64 k", 65536}, {"1", 1}, {"8E", MAX_REQUESTED_MEMORY},  // 2^63
        {"7E", MAX_REQUESTED_MEMORY},  // 7 x 2^60, 7 above the cap
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        std::unique_ptr<NormalFloatSessionS> session = small_session();
        std::unique_ptr<NormalFloatSessionS> twin = small_session();
        twin->requested_memory = k.stored;
        {
            test::ConsoleCapture quiet("", false);
            twin->size_float_writer_ram();
            twin->plan_swap_memory();
        }
        // Figures no plan of this size makes: each of the two planning steps
        // must replace one of them.
        session->memory_limit = uint64_t(1) << 40;
        session->disk_memory = 12345;
        test::ConsoleCapture console(std::string("1\n") + k.typed + "\n0\n", false);
        configure_swap_memory(*session);
        const std::string out = console.take();
        EXPECT_EQ(session->requested_memory, k.stored);
        EXPECT_EQ(session->memory_limit, twin->memory_limit);
        EXPECT_EQ(session->min_working_memory, twin->min_working_memory);
        EXPECT_EQ(session->disk_memory, twin->disk_memory);
        EXPECT_NE(out.find("option: \n\n\nIn Swap Mode, memory is used as a cache for disk. So it's usually best\n"
                           "to use as much as possible without running out of memory.\n\n"
                           "Please Select a Memory Cap:\n\n"
                           "Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)\nBytes: "),
                  std::string::npos)
            << out;
        // The screen drawn after it shows the figures of the new plan.
        const std::string working =
            "    Current Working Memory      " + to_string_bytes(twin->memory_limit + working_slack_bytes, 2);
        EXPECT_NE(out.rfind(working), std::string::npos) << out;
    }
}

TEST(SwapMemoryMenu, ThreeChoosesAnotherAllocatorWhoseOptionsFollowIt) {
    std::unique_ptr<NormalFloatSessionS> session = small_session();
    const std::vector<std::string>& names = allocator_names();
    size_t mmap_index = 0;
    while (mmap_index < names.size() && names[mmap_index] != "mmap") mmap_index++;
    ASSERT_LT(mmap_index, names.size());

    // 3, then "mmap" from the list; 4 twice and 5 once advance its flags;
    // 6 is past its lines and asked again, then 0.
    test::ConsoleCapture console("3\n" + std::to_string(mmap_index) + "\n4\n4\n5\n6\n0\n", false);
    configure_swap_memory(*session);
    const std::string out = console.take();
    auto* mmap = dynamic_cast<MmapAllocator*>(session->allocator_slot().get());
    ASSERT_NE(mmap, nullptr);
    EXPECT_EQ(mmap->LargePages.mode, 0);   // attempt -> forced -> disabled
    EXPECT_EQ(mmap->LockedPages.mode, 2);  // attempt -> forced
    EXPECT_NE(out.find("\n\n\nSelect a Memory Allocator:\n\n"), std::string::npos) << out;
    for (size_t i = 0; i < names.size(); i++) {
        const std::string line = "   " + std::to_string(i) + "    " + allocator_registry().at(names[i])->label() + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    EXPECT_NE(out.find("   3    Memory Allocator:       POSIX mmap()\n\n   4    Large Pages:"), std::string::npos)
        << out;
    EXPECT_NE(out.find("   5    Lock Pages in Memory:"), std::string::npos);
    // The screen with mmap's two lines offers 0 to 5 only.
    EXPECT_EQ(session->allocator_slot()->name(), std::string("mmap"));
}

}  // namespace
}  // namespace kvp
