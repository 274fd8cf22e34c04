// The compilation options screen: every line in order, its one wait for
// ENTER, and a script that ends or has nobody at the keyboard; the module
// lines no screen calls, byte for byte with their colours.
#include "menus/screens/compilation_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/console_input.h"
#include "core/fatal.h"
#include "core/version.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

// The column layout: the label padded with blanks to the column.
std::string padded_row(size_t column, std::string label, const std::string& value) {
    // resize pads a short label and cuts a long one, so labels have to stay shorter than their
    // column. "Time" at column 20 gets 16 blanks before its value.
    label.resize(column, ' ');
    return label + value + "\n";
}

// The head without colours. The library report test also searches for these heads to cut the
// screen into blocks, so each title has to stay unique.
std::string block_head(const std::string& title) { return std::string(64, '=') + "\n" + title + "\n\n"; }

// Stops right after the pause prompt. The line break that follows is added by the tests, since it
// appears whether or not a line was read.
const std::string options_intro =
    "Like any other program, Kalvenor is highly configurable at compile-time.\n"
    "Below is a partial list of compilation options used for this binary.\n\n"
    "Press ENTER to continue . . .";

// Builds the text after the pause in screen order, without colours. It serves twice: as the full
// expectation for the screen, and as the source from which the library report's blocks are cut. A
// changed row therefore has to be edited only here.
std::string expected_blocks() {
    std::string s;
    s += block_head("Global Feature Controls");
    s += "Assertions:\n";
    // Written out by hand while its neighbours use padded_row, so the column is also fixed
    // independently of the helper.
    s += "    Array Overrun Detection             Enabled\n";
    s += padded_row(40, "    Parameter Assertions", "Disabled");
    s += padded_row(40, "    Result Assertions", "Enabled");
    s += padded_row(40, "    Alignment Assertions", "Disabled");
    s += "\nDeveloper:\n";
    // Labels that share a value are grouped in loops only where they are neighbours on the screen;
    // regrouping them would change the expected order.
    for (const char* label : {"    Developer Toolbox", "    Crash Debugging"}) s += padded_row(40, label, "Disabled");
    s += padded_row(40, "    Catch Exceptions", "Enabled");
    for (const char* label : {"    Allocation Heap Failure Dumps", "    Swap File Safety Buffer",
                              "    Print All The Things!!!", "    Show Memory Breakdowns", "    Show Disk Usage",
                              "    Allow Checkpoint Hashfails", "    Swap Mode without Permissions"}) {
        s += padded_row(40, label, "Disabled");
    }
    s += padded_row(40, "    Enable SRTv2 Fixup Printing", "Enabled");
    s += "\nToggleable Features*:\n";
    s += padded_row(40, "    HWBOT Data Files", "Disabled");
    for (const char* label :
         {"    Integrity Check", "    Pi - Reduced Memory Mode", "    EulerGamma Parameter Override"}) {
        s += padded_row(40, label, "Enabled");
    }
    for (const char* label : {"    Slave Mode", "    Legacy x86", "    07-PNR ~ Orvane"})
        s += padded_row(40, label, "Disabled");
    s += padded_row(40, "    08-NHM ~ Felni", "Enabled");
    s += padded_row(40, "    14-BDW ~ Drovan", "Enabled");
    s += padded_row(40, "    16-KNL", "Disabled");
    for (const char* label : {"    17-SKX ~ Paskel", "    18-CNL ~ Brenwy", "    19-ZN2 ~ Tolmir"}) {
        s += padded_row(40, label, "Enabled");
    }
    s += "\n*Includes experimental, incomplete, and deprecated features.\n\n";

    s += block_head("External Library");
    s += padded_row(20, "Console IO", "Color Codes") + padded_row(20, "Time", "POSIX") +
         padded_row(20, "File IO", "Default");
    s += "\n";

    s += block_head("External Dependencies and Bundled Apps");
    s += "BBP Digit Extractor:\n";
    s += "    Primary Algorithm           f64v2_AVX2\n\n";

    s += block_head("Kalvenor");
    s += padded_row(24, "Compilation Mode", "Single Module") + padded_row(24, "Modules Library", "Statically Linked") +
         "\n";
    s += padded_row(24, "InvSqrt Purturb", "Enabled") + padded_row(24, "Reciprocal Purturb", "Enabled") + "\n";
    s += "Word Sizes\n";
    s += "    cdi Binary Size             64 bits\n";
    s += padded_row(32, "    cdi Decimal Size", "19 digits") + "\n";

    s += block_head("Objects Library");
    s += padded_row(24, "Verbose Status", "Disabled") + "\n";
    s += "ExactFloat:\n" + padded_row(24, "    Basecase clen", "20 words") + "\n";
    s += "BigFloat:\n" + padded_row(24, "    Extra Precision", "2 words") +
         padded_row(24, "    Addition Buffer", "128 words");
    s += "\nSwapFloat:\n" + padded_row(24, "    Malloc Extra", "4 words") + "\n";

    s += block_head("Modules Library");
    s += "Build Version       0.7.9.9510\n";
    s += padded_row(20, "Target Machine", "Linux/20-ZN3 ~ Vessal");
    // Compiler, version and date come from the same functions the program offers, so the test
    // holds with any compiler. It checks where these values stand, not what they are.
    s += padded_row(20, "Compiler", compiler_name()) + padded_row(20, "Version", compiler_version());
    s += padded_row(20, "Compile Date", compile_date()) + "\n";
    s += "Pointer Size:       64 bits\n";
    // This row and the next contain real tabs, which padding with blanks can't reproduce, so they
    // stay literal.
    s += "Index Size:    \t    64 bits\n";
    s += "Data Alignment:\t    64 bytes\n\n";
    s += "Uber-Tier Algorithms:   Enabled\n\n";
    s += padded_row(20, "Mul32", "Default") + padded_row(20, "Mul64", compiler_name() + " __int128");
    s += padded_row(20, "Bit-Reverse", "x64 64-bit Byte Swap") + "\n";
    s += padded_row(20, "ADDv2_c32i", "C++ 64-bit Integer") + padded_row(20, "ADDv2_c64i", "x64 ADC Intrinsics") + "\n";
    s += padded_row(20, "WordMultiply c32i", "Default") +
         padded_row(20, "WordMultiply c64i", "BMI2/MULX + ADC Intrinsics");
    s += "\n" + padded_row(20, "Mul1 c32i", "64-bit Accumulator") +
         padded_row(20, "Mul1 c64i", "ADX Inline Assembly (GCC)");
    s += padded_row(20, "MULB_ci", "x64 Native");
    s += "    kvb_MULB_c64i_sqrB      kvh_MULB_c64i_v0_sqrB_Default_mul64_u0\n";
    s += padded_row(28, "    kvb_MULB_c64i_elmB", "kvh_MULB_c64i_v0_elmB_Default_mul64_u0");
    s += padded_row(28, "    kvb_MULB_c64i_mulB", "kvh_MULB_c64i_v0_mulB_Default_mul64_u0");
    s += padded_row(28, "    kvb_MULB_c64i_sqr", "kvh_MULB_c64i_v0_sqrK_Default_u0");
    s += padded_row(28, "    kvb_MULB_c64i_elm", "kvh_MULB_c64i_v0_elmK_Default_u0");
    s += padded_row(28, "    kvb_MULB_c64i_mul", "kvh_MULB_c64i_v0_mulK_Default_u0") + "\n";
    s += "MULv3:\n";
    s += "    c32i_sqr: Basecase - Karatsuba      8 iwords\n";
    s += padded_row(40, "    c32i_mul: Basecase - Karatsuba", "12 iwords") + "\n";
    s += padded_row(40, "    c64i_sqr: Basecase - Karatsuba", "23 iwords");
    // The row brings its own line break and two more follow, so the screen ends with two empty
    // lines.
    s += padded_row(40, "    c64i_mul: Basecase - Karatsuba", "23 iwords") + "\n\n";
    return s;
}

// Guards pause_level, which is shared by the whole process. The value is saved while the fixture
// object is built, before the test body can change it, and TearDown puts it back even after a
// failed check. GoogleTest builds a new fixture for each test, so a level set in one can't leak
// into the next.
class CompilationOptionsScreen : public ::testing::Test {
protected:
    void TearDown() override { pause_level = saved_level_; }
    // Someone at the keyboard, so the pause reads a line.
    void at_the_keyboard() { pause_level = 0; }

private:
    int32_t saved_level_ = pause_level;
};

TEST_F(CompilationOptionsScreen, EveryLineInOrderAfterOneWait) {
    at_the_keyboard();
    // The empty first line is the ENTER for the pause. The second line is bait: a screen that read
    // too much would swallow it.
    test::ConsoleCapture console("\nnext answer\n", false);
    show_compilation_options();
    EXPECT_EQ(console.output(), options_intro + "\n" + expected_blocks());
    // One line was read, the next one is still there for the menu.
    EXPECT_EQ(Console::prompt_line("", ' '), "next answer");
}

TEST_F(CompilationOptionsScreen, EndOfInputAndNobodyAtTheKeyboardReturnAtOnce) {
    {
        at_the_keyboard();
        test::ConsoleCapture console("", false);
        // Ended input counts as ENTER here and the full list still follows, unlike the settings
        // menus, where it ends the program.
        show_compilation_options();
        EXPECT_EQ(console.output(), options_intro + "\n" + expected_blocks());
    }
    // With this level the pause reads nothing, so the waiting line must still be there afterwards.
    // The printed text is the same as with someone at the keyboard.
    pause_level = -2;
    test::ConsoleCapture console("kept\n", false);
    show_compilation_options();
    EXPECT_EQ(console.output(), options_intro + "\n" + expected_blocks());
    EXPECT_EQ(Console::prompt_line("", ' '), "kept");
}

TEST_F(CompilationOptionsScreen, ColoursOfHeadsAndValues) {
    // The input is empty, so the pause returns without needing a line. The checks sample one place
    // of each kind and leave the full text to the uncoloured test.
    test::ConsoleCapture console("", true);
    show_compilation_options();
    const std::string out = console.output();
    auto seq = [](char c) { return std::string(Console::color_sequence(c)); };
    // rfind with position 0 can match only at the very start, which makes it a starts-with test
    // that doesn't scan the rest.
    EXPECT_EQ(out.rfind(seq('G') + "Like any other program", 0), 0u);
    // Pins where the colours change: 'T' for the rule, 'Y' for the title, and 'w' only after the
    // empty line.
    EXPECT_NE(out.find(seq('T') + std::string(64, '=') + "\n" + seq('Y') + "Modules Library\n\n" + seq('w')),
              std::string::npos);
    EXPECT_NE(out.find("    Array Overrun Detection             " + seq('G') + "Enabled" + seq('w') + "\n"),
              std::string::npos);
    EXPECT_NE(out.find("    Parameter Assertions                " + seq('R') + "Disabled" + seq('w') + "\n"),
              std::string::npos);
    EXPECT_NE(out.find("Target Machine      " + seq('P') + std::string(platform_module) + seq('w')), std::string::npos);
    EXPECT_NE(out.find("Compile Date        " + seq('Y')), std::string::npos);
    EXPECT_NE(out.find("    Primary Algorithm           " + seq('P') + "f64v2_AVX2" + seq('w')), std::string::npos);
    // The last characters are plain line breaks, so no colour sequence may follow them.
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

TEST(CompilationOptions, CountUnitLines) {
    test::ConsoleCapture console("", false);
    print_count_unit_line(12, "Label", 1234567, "words", 'G');
    // The form without a column pads the label to 20 and groups digits in the same way; a zero is
    // printed like any other number.
    print_count_unit_line("Short form", 0, "bits", 'G');
    // A label that reaches the column is cut so a blank stays before the value.
    print_count_unit_line(6, "LongLabel", 5, "x", 'G');
    // At column 6 "LongLabel" keeps five letters, "LongL", and the sixth place stays blank so the
    // label and the 5 don't run together.
    EXPECT_EQ(console.output(), "Label       1,234,567 words\nShort form          0 bits\nLongL 5 x\n");
}

// The colour escape of a letter, and a row as the column printers write it
// with colours on: the label in 'w' padded to the column, the value in its
// colour, 'w' again.
std::string escape_of(char c) { return std::string(Console::color_sequence(c)); }

std::string colored_row(size_t column, std::string label, const std::string& value, char color) {
    // The padding is part of the label, so it is written before the value's colour starts. As in
    // padded_row, a label longer than the column would be cut.
    label.resize(column, ' ');
    return escape_of('w') + label + escape_of(color) + value + escape_of('w') + "\n";
}

TEST(CompilationOptions, IsaLevelLineNamesEachLevelInItsColour) {
    struct Case {
        int level;
        const char* name;
        char color;
    };
    // The level is not the number in the name: 3, 4 and 5 all belong to v3. The cases 6 and -1 sit
    // just outside the known range on either side, and 1000 lies far beyond it; all three must
    // give "Unknown" in 'w' instead of reaching past the known names.
    const Case cases[] = {
        {0, "v0_Default", 'w'},   {1, "v1_SSE2", 'B'},      {2, "v2_AVX2", 'P'},       {3, "v3_AVX512-F", 'g'},
        {4, "v3_AVX512-BW", 'r'}, {5, "v3_AVX512-VBMI", 't'}, {6, "Unknown", 'w'},     {-1, "Unknown", 'w'},
        {1000, "Unknown", 'w'},
    };
    for (const Case& c : cases) {
        test::ConsoleCapture console("", true);
        print_isa_level_line(24, "    Vector Level", c.level);
        EXPECT_EQ(console.output(), colored_row(24, "    Vector Level", c.name, c.color)) << c.level;
    }
    // Without colours the sequences vanish entirely, leaving the padded label and the name.
    test::ConsoleCapture plain("", false);
    print_isa_level_line(12, "ISA", 2);
    EXPECT_EQ(plain.output(), "ISA         v2_AVX2\n");
}

TEST(CompilationOptions, FftAndRawConversionLines) {
    test::ConsoleCapture console("", true);
    print_fft_forward_line();
    print_fft_inverse_line();
    print_raw_conversion_lines();
    // One capture collects all three calls, so their order matters as well as their text. The
    // first row is written out by hand at column 32, and the others go through the helper at the
    // same column.
    EXPECT_EQ(console.output(), escape_of('w') + "    kva_FFTv3_irt_forward       " + escape_of('P') + "f64v2_FMA3" + escape_of('w') +
                                    "\n" + colored_row(32, "    kva_FFTv3_irt_inverse", "f64v2_AVX2", 'P') +
                                    colored_row(32, "    Raw Conversion", "h32v2_AVX2", 'P') +
                                    colored_row(32, "    SOA Width", "4", 'G'));
}

TEST(CompilationOptions, TransformModulePairs) {
    struct Case {
        // Each case carries the function to call, so one loop covers all five printers and a new
        // pair needs only another row in the table.
        void (*print)();
        const char* family;
        const char* module;
        // Column of the limit's value. It belongs to the case because the hybrid family uses 40
        // where the others use 32.
        size_t limit_column;
        const char* limit;
        char limit_color;
    };
    const Case cases[] = {
        {print_ntt32_module_lines, "NTT32\t", "i32v3: x64 AVX2 ~ Vessal", 32, "i32v3: x64 AVX2 ~ Vessal (2022-01-23)",
         'P'},
        {print_ntt64_module_lines, "NTT64\t", "i64v2: x64 AVX2 ~ Vessal", 32, "none", 'R'},
        {print_hnt_module_lines, "HNTs (Hybrid NTT)", "w256:  x64 AVX2 ~ Tovu", 40, "x64 ADX ~ Drovan (2018_01_06)", 'G'},
        {print_vst_module_lines, "VSTv2\t", "f64v2: x64 AVX2 ~ Vessal", 32, "f64v2: x64 AVX2 ~ Vessal (2022-01-22)",
         'P'},
        {print_c17_module_lines, "C17v1\t", "i64v2: x64 AVX2 ~ Tovu", 32, "i64v2: x64 AVX2 ~ Vessal (2022-01-28)",
         'P'},
    };
    for (const Case& c : cases) {
        test::ConsoleCapture console("", true);
        // A printer writes two rows and an empty line: the family with its module in 'P', then the
        // limit table in a colour of its own, such as 'R' where there is none.
        c.print();
        // The tab of the family name is printed as it is, right before ": ".
        EXPECT_EQ(console.output(), escape_of('w') + c.family + ": " + escape_of('P') + c.module + escape_of('w') + "\n" +
                                        colored_row(c.limit_column, "    Specialized Limit Table", c.limit,
                                                    c.limit_color) +
                                        "\n")
            << c.family;
    }
    // The same pair without colours, spelled out in full, so that the wide column is checked
    // without the helper.
    test::ConsoleCapture plain("", false);
    print_hnt_module_lines();
    EXPECT_EQ(plain.output(),
              "HNTs (Hybrid NTT): w256:  x64 AVX2 ~ Tovu\n"
              "    Specialized Limit Table             x64 ADX ~ Drovan (2018_01_06)\n\n");
}

TEST(CompilationOptions, LibraryReportBlocksInOrder) {
    // The screen's own blocks, cut from the whole screen.
    const std::string screen = expected_blocks();
    // These positions cut the report's parts out of the screen text: one from the library head up
    // to the dependencies head, the other from the objects head to the end.
    const size_t library = screen.find(block_head("External Library"));
    const size_t dependencies = screen.find(block_head("External Dependencies and Bundled Apps"));
    const size_t objects = screen.find(block_head("Objects Library"));
    // These checks must stop the test, because a missing head gives npos, which is no usable start
    // or length for the cuts below.
    ASSERT_NE(library, std::string::npos);
    ASSERT_NE(dependencies, std::string::npos);
    ASSERT_NE(objects, std::string::npos);
    {
        test::ConsoleCapture console("", false);
        print_library_report();
        // The report leaves out the dependencies block and the one after it, and puts a bare rule
        // in their place.
        EXPECT_EQ(console.output(), screen.substr(library, dependencies - library) + std::string(64, '=') + "\n" +
                                        screen.substr(objects));
    }
    // The report's own rule is in 'T', right before the objects block's head.
    test::ConsoleCapture console("", true);
    print_library_report();
    // The rule appears twice in a row in the search text: once as the report's separator and once
    // as the first line of the objects block's own head.
    const std::string rule = escape_of('T') + std::string(64, '=') + "\n";
    EXPECT_NE(console.output().find(escape_of('w') + "\n\n" + rule + rule + escape_of('Y') + "Objects Library\n\n"),
              std::string::npos);
    EXPECT_EQ(console.output().rfind(escape_of('T') + std::string(64, '=') + "\n" + escape_of('Y') + "External Library", 0), 0u);
}

TEST(CompilationOptions, CompileDateHasSingleBlanks) {
    // The compiler's date pads a one-digit day with a second blank, which is reduced to one here.
    // A two-digit day has nothing to remove, and text that isn't a date comes back unchanged.
    EXPECT_EQ(compact_date("Dec  9 2026"), "Dec 9 2026");
    EXPECT_EQ(compact_date("Jan 31 2027"), "Jan 31 2027");
    EXPECT_EQ(compact_date("odd"), "odd");
    const std::string date = compile_date();
    // The real build date varies, so only its shape is checked: 10 characters with a one-digit
    // day, 11 with two digits, and no double blank in either case.
    EXPECT_EQ(date.size() == 10 || date.size() == 11, true) << date;
    EXPECT_EQ(date.find("  "), std::string::npos);
}

}  // namespace
}  // namespace kvp
