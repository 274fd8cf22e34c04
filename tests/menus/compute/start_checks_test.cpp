// The start check of a memory figure, the memory warning from the system's
// figures (read through the page-figure and /proc seams) and the size lines.
#include "menus/compute/start_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console_capture.h"
#include "platform/system/system_info.h"
#include "system_tree.h"

namespace kvp {
namespace {

// 1,000 pages of 4 KiB: 4,096,000 bytes of physical memory; the available
// figure comes from the fixture's /proc/meminfo.
PageFigures thousand_page_machine() { return {1000, 0, 4096}; }
PageFigures figureless_machine() { return {0, 0, 0}; }

TEST(StartChecks, FiguresFrom2To63BytesCannotStart) {
    test::ConsoleCapture console("", false);
    EXPECT_TRUE(check_can_start(4, 0));
    EXPECT_TRUE(check_can_start(4, (uint64_t(1) << 63) - 1));
    EXPECT_EQ(console.take(), "");
    EXPECT_FALSE(check_can_start(4, uint64_t(1) << 63));
    EXPECT_EQ(console.take(), "    Cannot Start: Insufficient Address Space\n");
    EXPECT_FALSE(check_can_start(0, ~uint64_t(0)));
    EXPECT_EQ(console.take(), "Cannot Start: Insufficient Address Space\n");
}

TEST(StartChecks, TheMemoryWarningNamesTheFigureExceeded) {
    test::ConsoleCapture console("", false);
    struct Case {
        PageFiguresSource source;
        uint64_t available_kib;
        uint64_t bytes;
        const char* warning;  // null: none
    };
    const Case cases[] = {
        {&thousand_page_machine, 2000, 1000 * 1024, nullptr},
        {&thousand_page_machine, 2000, 3000 * 1024, "There is insufficient available physical memory."},
        {&thousand_page_machine, 2000, 5000 * 1024, "There is insufficient physical memory."},
        {&figureless_machine, 0, ~uint64_t(0) >> 1, nullptr},  // nothing known, nothing said
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        test::FixtureTree tree("start-checks-root");
        if (c.available_kib != 0) tree.write("/proc/meminfo", "MemAvailable:   " + std::to_string(c.available_kib) + " kB\n");
        test::PageFiguresScope pages(c.source);
        print_memory_warning(2, c.bytes);
        EXPECT_EQ(console.take(), c.warning == nullptr ? std::string() : "  Warning: " + std::string(c.warning) + "\n");
    }
}

TEST(StartChecks, SizeLinesInBinaryUnitsAndWithSeparators) {
    test::ConsoleCapture console("", false);
    print_label_bytes_line("Memory", 3u << 20, 'Y');
    EXPECT_EQ(console.take(), "Memory: 3.00 MiB\n");
    print_label_count_line("   Size", 1234567, 'Y');
    EXPECT_EQ(console.take(), "   Size: 1,234,567 (1.18 MiB)\n");
}

}  // namespace
}  // namespace kvp
