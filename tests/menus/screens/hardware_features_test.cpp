// The hardware features screen: its rows against the machine's own CPUID
// answers, and over recorded tables of other machines.
#include "menus/screens/hardware_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/system/cpuid.h"
#include "platform/system/cpuid_tables.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

// Section title -> its "label = value" rows, in screen order.
struct ScreenSections {
    // The vector keeps the screen order, which the map loses by sorting its keys. A title without
    // rows is listed here but gets no key in `rows`, so `rows.at` would throw for it.
    std::vector<std::string> titles;
    std::map<std::string, std::vector<std::string>> rows;
};

ScreenSections hardware_screen() {
    // Colours are off because the rows are compared as plain text; a colour sequence would
    // otherwise become part of each value.
    test::ConsoleCapture console("", false);
    show_hardware_features();
    const std::string out = console.output();
    ScreenSections screen;
    std::string title;
    size_t at = 0;
    // An empty line closes a section, and the next line that is not empty becomes a title; what
    // follows is rows until another empty line. Several empty lines in a row do no harm, since
    // they only clear the title again.
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        // On a last line without a line end, `end` is npos and the length is huge, but substr
        // stops at the end of the text. The next statement then moves `at` to the end and finishes
        // the loop.
        const std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.empty()) {
            title.clear();
        } else if (title.empty()) {
            title = line;
            screen.titles.push_back(title);
        } else {
            screen.rows[title].push_back(line);
        }
    }
    return screen;
}

// The value of the row whose label starts with `label`, "" when there is none.
std::string row_value(const ScreenSections& screen, const std::string& title, const std::string& label) {
    auto section = screen.rows.find(title);
    if (section == screen.rows.end()) return {};
    for (const std::string& row : section->second) {
        if (row.rfind(label, 0) == 0) return row.substr(row.find(" = ") + 3);
    }
    return {};
}

const char* yes_no(bool flag) { return flag ? "Yes" : "No"; }
// `n` must be from 0 to 31, since shifting a 32-bit word by 32 or more is undefined.
bool bit(uint32_t word, int n) { return (word >> n) & 1; }

const std::string simd512 = "SIMD: 512-bit";
const std::string late512 = "Alright Intel, how many drinks have you had tonight?";

TEST(HardwareFeaturesScreen, SectionsInOrderAndEndsWithAnEmptyLine) {
    test::ConsoleCapture console("", false);
    show_hardware_features();
    EXPECT_EQ(console.output().substr(console.output().size() - 2), "\n\n");
    const ScreenSections screen = hardware_screen();
    const std::vector<std::string> titles = {"CPU Vendor:",   "OS Features:",  "Hardware Features:", "SIMD: 128-bit",
                                             "SIMD: 256-bit", simd512, late512};
    EXPECT_EQ(screen.titles, titles);
    // Row counts in the same order as `titles`, so a row added to or removed from the screen needs
    // its section's number changed here: 3 is for "OS Features:", 14 for "Hardware Features:".
    const std::vector<size_t> counts = {2, 3, 14, 9, 5, 9, 12};
    for (size_t i = 0; i < titles.size(); i++) EXPECT_EQ(screen.rows.at(titles[i]).size(), counts[i]) << titles[i];
}

TEST(HardwareFeaturesScreen, RowsMatchThisMachinesCpuid) {
    const CpuidSource& hw = hardware_cpuid();
    const CpuidLeaf l0 = hw.leaf(0, 0);
    const CpuidLeaf l1 = hw.leaf(1, 0);
    // EAX of leaf 0 is the highest basic leaf. Past that limit a processor may answer with
    // unrelated data, so an absent leaf is replaced by zeros and its features are expected as
    // "No". The extended leaves have their own limit, in EAX of 0x80000000.
    const CpuidLeaf l7 = l0.eax >= 7 ? hw.leaf(7, 0) : CpuidLeaf{};
    const CpuidLeaf e1 = hw.leaf(0x80000000, 0).eax >= 0x80000001 ? hw.leaf(0x80000001, 0) : CpuidLeaf{};
    // The vendor string is split over EBX, EDX and ECX in that order, four ASCII bytes in each
    // register with the first in the lowest byte.
    const bool intel = l0.ebx == 0x756E6547 && l0.edx == 0x49656E69 && l0.ecx == 0x6C65746E;
    const bool amd = l0.ebx == 0x68747541 && l0.edx == 0x69746E65 && l0.ecx == 0x444D4163;

    const ScreenSections s = hardware_screen();
    EXPECT_EQ(row_value(s, "CPU Vendor:", "    AMD "), yes_no(amd));
    EXPECT_EQ(row_value(s, "CPU Vendor:", "    Intel "), yes_no(intel));
    EXPECT_EQ(row_value(s, "OS Features:", "  * 64-bit "), "Yes");
    EXPECT_EQ(row_value(s, "Hardware Features:", "    MMX "), yes_no(bit(l1.edx, 23)));
    EXPECT_EQ(row_value(s, "Hardware Features:", "  * x64 "), yes_no(bit(e1.edx, 29)));
    EXPECT_EQ(row_value(s, "Hardware Features:", "  * ABM "), yes_no(bit(e1.ecx, 5)));
    EXPECT_EQ(row_value(s, "Hardware Features:", "    BMI1 "), yes_no(bit(l7.ebx, 3)));
    EXPECT_EQ(row_value(s, "Hardware Features:", "  * BMI2 "), yes_no(bit(l7.ebx, 8)));
    EXPECT_EQ(row_value(s, "Hardware Features:", "  * ADX "), yes_no(bit(l7.ebx, 19)));
    EXPECT_EQ(row_value(s, "Hardware Features:", "    GFNI "), yes_no(bit(l7.ecx, 8)));
    EXPECT_EQ(row_value(s, "SIMD: 128-bit", "  * SSE2 "), yes_no(bit(l1.edx, 26)));
    EXPECT_EQ(row_value(s, "SIMD: 128-bit", "    SSE4a "), yes_no(bit(e1.ecx, 6)));
    EXPECT_EQ(row_value(s, "SIMD: 128-bit", "  * SSE4.2 "), yes_no(bit(l1.ecx, 20)));
    EXPECT_EQ(row_value(s, "SIMD: 128-bit", "    SHA "), yes_no(bit(l7.ebx, 29)));
    EXPECT_EQ(row_value(s, "SIMD: 256-bit", "  * AVX "), yes_no(bit(l1.ecx, 28)));
    EXPECT_EQ(row_value(s, "SIMD: 256-bit", "  * FMA3 "), yes_no(bit(l1.ecx, 12)));
    EXPECT_EQ(row_value(s, "SIMD: 256-bit", "  * AVX2 "), yes_no(bit(l7.ebx, 5)));
    EXPECT_EQ(row_value(s, simd512, "  * AVX512-F "), yes_no(bit(l7.ebx, 16)));
    EXPECT_EQ(row_value(s, simd512, "  * AVX512-BW "), yes_no(bit(l7.ebx, 30)));
    EXPECT_EQ(row_value(s, late512, "    AVX512-VNNI "), yes_no(bit(l7.ecx, 11)));

    // OS AVX needs OSXSAVE before the state register may be read.
    bool os_avx = false, os_avx512 = false;
    // Bit 27 is OSXSAVE and bit 28 AVX. Without OSXSAVE the instruction that reads XCR0 faults, so
    // the read has to stay inside this condition.
    if (bit(l1.ecx, 27) && bit(l1.ecx, 28)) {
        const uint64_t xcr0 = hw.xcr0();
        // Bits 1 and 2 of XCR0 are the XMM and YMM state; 0xE6 adds bits 5 to 7, the mask
        // registers and the two parts of the ZMM state. All the bits of a mask must be set: 0x7
        // gives AVX but not AVX-512, because 0x7 & 0xE6 is only 0x6.
        os_avx = (xcr0 & 0x6) == 0x6;
        os_avx512 = os_avx && (xcr0 & 0xE6) == 0xE6;
    }
    EXPECT_EQ(row_value(s, "OS Features:", "  * OS AVX "), yes_no(os_avx));
    EXPECT_EQ(row_value(s, "OS Features:", "  * OS AVX512 "), yes_no(os_avx512));
}

// Intel's table with the AVX-512 bits of leaf 7 cleared: an AVX2 machine.
test::RecordedCpuid intel_without_avx512() {
    test::RecordedCpuid t = test::intel_table();
    CpuidLeaf& l7 = t.at(7, 0);
    // Each AVX-512 bit has to go, not just Foundation in bit 16, because the machine test expects
    // "No" in every row of both 512-bit sections. AVX2 in bit 5 is left as recorded.
    l7.ebx &= ~((1u << 16) | (1u << 17) | (1u << 21) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 30) | (1u << 31));
    l7.ecx &= ~((1u << 1) | (1u << 6) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 14));
    l7.edx &= ~((1u << 2) | (1u << 3) | (1u << 8) | (1u << 23));
    t.at(7, 1).eax &= ~(1u << 5);
    t.set_xcr0(0x7);
    return t;
}

// Intel's table on an operating system that does not save the ZMM state.
test::RecordedCpuid intel_os_without_zmm() {
    test::RecordedCpuid t = test::intel_table();
    // Only the saved state changes, so the processor still reports AVX-512. The screen must then
    // show "Yes" for AVX512-F and "No" for OS AVX512, which proves that the two rows are decided
    // separately.
    t.set_xcr0(0x7);
    return t;
}

TEST(HardwareFeaturesScreen, AvxFiveTwelveRowsOverRecordedMachines) {
    struct Machine {
        const char* name;
        test::RecordedCpuid table;
        bool avx512;     // the processor has AVX-512 Foundation
        bool os_avx512;  // and the operating system saves its state
        const char* vendor_row;
    };
    const Machine machines[] = {
        {"intel", test::intel_table(), true, true, "    Intel "},
        {"amd", test::amd_table(), true, true, "    AMD "},
        {"no avx2", test::no_avx2_table(), false, false, "    AMD "},
        {"intel without avx-512", intel_without_avx512(), false, false, "    Intel "},
        {"intel, os without zmm state", intel_os_without_zmm(), true, false, "    Intel "},
    };
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.name);
        // The recorded table has to be in place before hardware_screen() runs, because the screen
        // asks for CPUID while it prints.
        test::CpuidScope scope(m.table);
        const ScreenSections s = hardware_screen();
        EXPECT_EQ(row_value(s, "CPU Vendor:", m.vendor_row), "Yes");
        EXPECT_EQ(row_value(s, "OS Features:", "  * 64-bit "), "Yes");
        EXPECT_EQ(row_value(s, "OS Features:", "  * OS AVX512 "), yes_no(m.os_avx512));
        EXPECT_EQ(row_value(s, simd512, "  * AVX512-F "), yes_no(m.avx512));
        if (!m.avx512) {
            // Every row of both sections, not only the ones asked for above.
            for (const std::string& title : {simd512, late512}) {
                for (const std::string& row : s.rows.at(title)) {
                    // " = No" is five characters long. A row ending in " = Yes" would give "= Yes"
                    // here and fail.
                    EXPECT_EQ(row.substr(row.size() - 5), " = No") << row;
                }
            }
        }
    }
}

TEST(HardwareFeaturesScreen, ColoursOfTheValues) {
    // A recorded machine gives one known "Yes" and one known "No", so both colours are checked
    // whatever processor runs the test. The sequences enclose the value alone, and white is back
    // before the line ends.
    const test::RecordedCpuid table = test::no_avx2_table();
    test::CpuidScope scope(table);
    test::ConsoleCapture console("", true);
    show_hardware_features();
    const std::string out = console.output();
    const std::string green(Console::color_sequence('G'));
    const std::string red(Console::color_sequence('R'));
    const std::string white(Console::color_sequence('w'));
    EXPECT_NE(out.find("    AMD         = " + green + "Yes" + white + "\n"), std::string::npos);
    EXPECT_NE(out.find("  * AVX2        = " + red + "No" + white + "\n"), std::string::npos);
}

}  // namespace
}  // namespace kvp
