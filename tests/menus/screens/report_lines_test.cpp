// The available-memory line from the system's figures and the peak memory
// table.
#include "menus/screens/report_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console_capture.h"
#include "core/console.h"
#include "platform/system/system_info.h"
#include "system_tree.h"

namespace kvp {
namespace {

std::string seq(char color) { return std::string(Console::color_sequence(color)); }

// With all figures zero, /proc/meminfo is the only source left; when that is absent too, the
// result is -1.
PageFigures no_page_figures() { return {0, 0, 0}; }
// 300 available pages of 4 KiB when /proc/meminfo gives nothing.
PageFigures page_figures_only() { return {1000, 300, 4096}; }

TEST(ReportLines, AvailableMemoryInBinaryUnitsThenAnEmptyLine) {
    struct Case {
        PageFiguresSource source;
        const char* meminfo;  // null: no file
        int64_t result;
        std::string text;
    };
    // The first figure is 3145728 * 1024 = 3221225472 bytes, exactly 3 GiB; the cast is needed
    // because 3 << 30 overflows an int. The second is 300 * 4096 = 1228800 bytes, and divided by
    // 1048576 that is 1.17 MiB.
    const Case cases[] = {
        {&no_page_figures, "MemAvailable:   3145728 kB\n", int64_t(3) << 30, "3.00 GiB"},
        {&page_figures_only, nullptr, 300 * 4096, "1.17 MiB"},
        {&no_page_figures, nullptr, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        test::FixtureTree tree("report-lines-root");
        if (c.meminfo != nullptr) tree.write("/proc/meminfo", c.meminfo);
        test::PageFiguresScope pages(c.source);
        test::ConsoleCapture console("", true);
        EXPECT_EQ(print_available_memory(), c.result);
        // Nothing at all when the figure is unknown.
        EXPECT_EQ(console.output(), c.result < 0 ? std::string()
                                                 : "Available Memory:   " + seq('Y') + c.text + seq('w') + "\n\n");
    }
}

TEST(ReportLines, PeakMemoryTable) {
    test::ConsoleCapture console("", false);
    // Names are padded to 20 columns but never cut: the second has 25 characters, so its value
    // follows with no space between. 1234567 bytes are 1.18 MiB, while 999 stays in bytes because
    // it is below 1024.
    print_peak_memory_table({{"Reciprocal", 1234567}, {"A name longer than twenty", 999}});
    EXPECT_EQ(console.take(),
              "    Operation           Peak Memory\n"
              "    Reciprocal          1,234,567 (1.18 MiB)\n"
              "    A name longer than twenty999 (999 bytes)\n");
    // An empty list still prints the heading. take() must also have emptied the capture, or the
    // first table would show up again here.
    print_peak_memory_table({});
    EXPECT_EQ(console.take(), "    Operation           Peak Memory\n");

    console.set_colors(true);
    print_peak_memory_table({{"Multiply", 1024}});
    // The yellow runs over the value and its line end, and white returns only after that; the name
    // is printed before the yellow starts.
    EXPECT_EQ(console.output(), seq('T') + "    Operation           Peak Memory\n" + seq('w') + "    Multiply            " +
                                    seq('Y') + "1,024 (1.00 KiB)\n" + seq('w'));
}

}  // namespace
}  // namespace kvp
