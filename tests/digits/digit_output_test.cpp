// The digit output kinds on the menus: their description lines, their
// settings rows and the output sizes those rows show.
#include "digits/digit_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/console.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

std::string seq(char color) { return std::string(Console::color_sequence(color)); }

TEST(DigitOutputMenus, DescriptionLines) {
    struct Case {
        std::unique_ptr<DigitOutput> kind;
        std::string line;
    };
    Case cases[] = {
        {std::make_unique<NoDigitOutput>(), seq('t') + "Digit Output Disabled\n"},
        {std::make_unique<TextDigitOutput>(), seq('T') + "Plain Text File (.txt)\n"},
        {std::make_unique<KqdDigitOutput>("out/", 5000000, false), seq('T') + "Compressed KQD (.kqd)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->name());
        test::ConsoleCapture console("", true);
        c.kind->print_description();
        EXPECT_EQ(console.output(), c.line + seq('w'));
    }
}

TEST(DigitOutputMenus, SizesOfABillionDigits) {
    const uint64_t billion = 1000000000;
    EXPECT_EQ(TextDigitOutput().estimate_bytes(billion, 0), 1000000000u);
    EXPECT_EQ(KqdDigitOutput().estimate_bytes(billion, 0), 421052624u);
    EXPECT_EQ(KqdDigitOutput().estimate_bytes(18, 1), 0u);
    EXPECT_EQ(KqdDigitOutput().estimate_bytes(19, 3), 9u);
    EXPECT_EQ(NoDigitOutput().estimate_bytes(billion, billion), 0u);
}

TEST(DigitOutputMenus, RowsOfNoOutputAndText) {
    test::ConsoleCapture console("", false);
    EXPECT_EQ(NoDigitOutput().print_settings(3, 100, 100), 4u);
    EXPECT_EQ(console.take(), "   3    Output Path:    <Default Path>\n\n");

    EXPECT_EQ(TextDigitOutput("/data/pi/", false).print_settings(7, 1000000000, 0), 9u);
    EXPECT_EQ(console.take(),
              "   7    Output Path:    /data/pi/\n"
              "\n"
              "        Total Output Size:   954 MiB\n"
              "\n"
              "   8    Raw I/O:            Disabled\n"
              "\n");

    console.set_colors(true);
    EXPECT_EQ(TextDigitOutput().print_settings(1, 1 << 20, 1 << 20), 3u);
    EXPECT_EQ(console.take(), seq('w') + "   1" + seq('w') + "    Output Path:    " + seq('T') + "<Default Path>" +
                                  seq('w') + "\n\n" + seq('w') + "        Total Output Size:  " + seq('Y') +
                                  "2.00 MiB" + seq('w') + "\n\n" + seq('w') + "   2" + seq('w') +
                                  "    Raw I/O:            " + seq('G') + "Enabled" + seq('w') + "\n\n");
}

TEST(DigitOutputMenus, RowsOfCompressedOutput) {
    test::ConsoleCapture console("", false);
    // 8 x floor(10^6 / 19) = 421,048 bytes.
    EXPECT_EQ(KqdDigitOutput().estimate_bytes(1000000, 0), 421048u);
    EXPECT_EQ(KqdDigitOutput().print_settings(2, 1000000, 0), 5u);
    EXPECT_EQ(console.take(),
              "   2    Output Path:    <Default Path>\n"
              "   3    Split Output:   Do not split. Write all digits to a single file.\n"
              "\n"
              "        Total Output Size:   411 KiB\n"
              "\n"
              "   4    Raw I/O:            Enabled\n"
              "\n");
    EXPECT_EQ(KqdDigitOutput("out/", 1000000000, false).print_settings(10, 0, 2000), 13u);
    EXPECT_EQ(console.take(),
              "  10    Output Path:    out/\n"
              "  11    Split Output:   Split into 1,000,000,000 digits per file.\n"
              "\n"
              "        Total Output Size:  0.98 KiB\n"
              "\n"
              "  12    Raw I/O:            Disabled\n"
              "\n");

    console.set_colors(true);
    EXPECT_EQ(KqdDigitOutput("", 5000000, true).print_settings(1, 0, 0), 4u);
    EXPECT_EQ(console.take(), seq('w') + "   1" + seq('w') + "    Output Path:    " + seq('T') + "<Default Path>" +
                                  seq('w') + "\n" + seq('w') + "   2" + seq('w') + "    Split Output:   " + seq('T') +
                                  "Split into " + seq('Y') + "5,000,000" + seq('T') + " digits per file.\n\n" +
                                  seq('w') + "        Total Output Size:  " + seq('Y') + " 0 bytes" + seq('w') +
                                  "\n\n" + seq('w') + "   3" + seq('w') + "    Raw I/O:            " + seq('G') +
                                  "Enabled" + seq('w') + "\n" + seq('w') + "\n");
}

}  // namespace
}  // namespace kvp
