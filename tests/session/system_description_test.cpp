/*
 * Checks the system description text, the helpers that format its lines, and the lookup of a user
 * name in a text file. A description test sets up a fake machine from a fixture tree, page
 * figures, a replaced uname call and a PII option, runs detection, and compares what
 * describe_system returns. The uname call and the PII flag outlive a single test, so both are put
 * back after use. The user-name tests write real files below the working directory; the returned
 * string carries either the name or an error text.
 */
#include "session/system_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "console_capture.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/options.h"
#include "core/text_format.h"
#include "platform/system/system_info.h"
#include "platform/system/uname_fixture.h"
#include "platform/topology/core_topology.h"
#include "system_tree.h"

namespace kvp {
namespace {

// The global option as the command line gives it.
void set_pii_option(const char* argument) {
    const char* argv[] = {"kalvenor", argument, "bench"};
    CommandLine::ArgumentList args(3, argv);
    process_global_options(args);
}

// Keeps pii_opt_in at the value the option sets while the object lives. The old flag is saved in
// the member initializer, before the body runs the option; without the restore, a test that opts
// in would change the serial line of later tests.
class PiiScope {
public:
    explicit PiiScope(const char* argument) : saved_(pii_opt_in) { set_pii_option(argument); }
    ~PiiScope() { pii_opt_in = saved_; }
    PiiScope(const PiiScope&) = delete;
    PiiScope& operator=(const PiiScope&) = delete;

private:
    bool saved_;
};

// 4,194,304 pages of 4,096 bytes make 17,179,869,184 bytes, the 16.0 GiB of the Usable Memory
// line. The middle figure does not enter that line.
PageFigures sixteen_gib() { return {4194304, 1000, 4096}; }
PageFigures no_page_figures() { return {}; }

// Sibling threads lie a whole core count apart: with (2, 300, 2), processors 0 and 300 both name
// socket 0, core 0, and socket 1 starts at processor 600. Core ids restart in each socket, so a
// core is known by its pair of ids: 1,200 records hold 600 pairs.
std::string cpuinfo(int sockets, int cores, int threads) {
    std::string text;
    int processor = 0;
    for (int socket = 0; socket < sockets; socket++) {
        for (int thread = 0; thread < threads; thread++) {
            for (int core = 0; core < cores; core++) {
                text += "processor\t: " + std::to_string(processor++) + "\nphysical id\t: " +
                        std::to_string(socket) + "\ncore id\t\t: " + std::to_string(core) + "\n\n";
            }
        }
    }
    return text;
}

void write_board(const test::FixtureTree& tree, bool serial) {
    tree.write("/sys/devices/virtual/dmi/id/board_vendor", "Board Maker Inc.\n");
    tree.write("/sys/devices/virtual/dmi/id/board_name", "X-1000\n");
    tree.write("/sys/devices/virtual/dmi/id/board_version", "Rev 2.01\n");
    if (serial) tree.write("/sys/devices/virtual/dmi/id/board_serial", "SN-123456\n");
}

// Detected from the tree; the brand and the rate come from the processor
// itself, so the test sets them.
SystemInfo detect_machine(const char* brand, uint64_t frequency) {
    // The replacement has to stay in place until describe_operating_system has run, or the text
    // would depend on the host's kernel.
    UnameCall previous = set_uname_call(test::fixed_uname);
    SystemInfo info;
    info.detect();
    info.os = describe_operating_system();
    set_uname_call(previous);
    info.processor.brand = brand;
    info.processor.frequency = frequency;
    return info;
}

// The tree does hold a board serial, yet the expected line says Suppressed: the option decides,
// not the file.
TEST(DescribeSystemTest, LargeMachineWithTheSerialSuppressed) {
    test::FixtureTree tree("large-machine");
    tree.write("/proc/cpuinfo", cpuinfo(2, 300, 2));
    tree.write("/proc/zoneinfo", "Node 0, zone   Normal\nNode 1, zone   Normal\n");
    write_board(tree, true);
    test::PageFiguresScope pages(&sixteen_gib);
    PiiScope pii("PII:-1");

    const SystemInfo info = detect_machine("Test CPU @ 3.00GHz", 3000000000);
    EXPECT_EQ(describe_system(info),
              "Operating System:      Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\r\n"
              "\r\n"
              "Processor(s):\r\n"
              "    Name:              Test CPU @ 3.00GHz\r\n"
              "    Logical Cores:     1,200\r\n"
              "    Physical Cores:    600\r\n"
              "    Sockets:           2\r\n"
              "    NUMA Nodes:        2\r\n"
              "    Base Frequency:    3,000,000,000 Hz\r\n"
              "\r\n"
              "Motherboard:\r\n"
              "    Manufacturer:      Board Maker Inc.\r\n"
              "    Model:             X-1000\r\n"
              "    Version:           Rev 2.01\r\n"
              "    Serial Number:     Suppressed - Personally identifiable information is opt-in only.\r\n"
              "\r\n"
              "Memory:\r\n"
              "    Usable Memory:     17,179,869,184 (16.0 GiB)\r\n"
              "    Total Memory:      Unable to Detect\r\n"
              "\r\n");
}

TEST(DescribeSystemTest, SingleCoreMachineWithSerialAndModules) {
    test::FixtureTree tree("single-machine");
    tree.write("/proc/cpuinfo", cpuinfo(1, 1, 1));
    tree.write("/proc/zoneinfo", "Node 0, zone   Normal\n");
    write_board(tree, true);
    test::PageFiguresScope pages(&sixteen_gib);
    PiiScope pii("PII:1");

    SystemInfo info = detect_machine("One Core", 1000);
    // The cast comes before the shift because 16 << 30 does not fit a 32-bit int. The two modules
    // of 8 GiB add up to this total.
    info.total_memory = uint64_t(16) << 30;
    info.memory_modules = {{"Slot A", "DDR4-3200", uint64_t(8) << 30}, {"Slot B", "DDR4-3200", uint64_t(8) << 30}};
    const std::string text = describe_system(info);

    EXPECT_NE(text.find("    Logical Cores:     1\r\n    Physical Cores:    1\r\n"
                        "    Sockets:           1\r\n    NUMA Nodes:        1\r\n"
                        "    Base Frequency:    1,000 Hz\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    Serial Number:     SN-123456\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Total Memory:      17,179,869,184 (16.0 GiB)\r\n"
                        "    DIMM:              8.00 GiB - Slot A - DDR4-3200\r\n"
                        "    DIMM:              8.00 GiB - Slot B - DDR4-3200\r\n"
                        "\r\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("DDR4-3200\r\n\r\n"));
}

// The tree is left empty, uname fails and the page figures are blank. With the opt-in on, a
// missing serial file gives the hint about elevation, not the usual Unable to Detect.
TEST(DescribeSystemTest, UnknownMachineReadsUnableToDetect) {
    test::FixtureTree tree("unknown-machine");
    test::PageFiguresScope pages(&no_page_figures);
    PiiScope pii("PII:1");
    UnameCall previous = set_uname_call(test::failing_uname);

    SystemInfo info;
    info.detect();
    info.os = describe_operating_system();
    set_uname_call(previous);
    // The host's processor may still answer for itself, so brand and rate are emptied by hand
    // after detection.
    info.processor.brand.clear();
    info.processor.frequency = 0;

    EXPECT_EQ(describe_system(info),
              "Operating System:      Unable to Detect\r\n"
              "\r\n"
              "Processor(s):\r\n"
              "    Name:              Unable to Detect\r\n"
              "    Logical Cores:     Unable to Detect\r\n"
              "    Physical Cores:    Unable to Detect\r\n"
              "    Sockets:           Unable to Detect\r\n"
              "    NUMA Nodes:        Unable to Detect\r\n"
              "    Base Frequency:    Unable to Detect\r\n"
              "\r\n"
              "Motherboard:\r\n"
              "    Manufacturer:      Unable to Detect\r\n"
              "    Model:             Unable to Detect\r\n"
              "    Version:           Unable to Detect\r\n"
              "    Serial Number:     Unable to read serial number. Please run with elevation.\r\n"
              "\r\n"
              "Memory:\r\n"
              "    Usable Memory:     Unable to Detect\r\n"
              "    Total Memory:      Unable to Detect\r\n"
              "\r\n");
}

// Zero has two readings: size_line prints a plain 0 without a unit, while size_line_or_unknown
// takes it as not detected. 1536 / 1024 gives the 1.50 KiB.
TEST(SystemLineHelpersTest, SizeLines) {
    EXPECT_EQ(size_line(1536, 2), to_string_bytes(1536, 2) + "\r\n");
    EXPECT_EQ(size_line(1536, 3), "1,536 (1.50 KiB)\r\n");
    EXPECT_EQ(size_line(0, 0), "0\r\n");
    EXPECT_EQ(size_line_or_unknown(0), "Unable to Detect\r\n");
    EXPECT_EQ(size_line_or_unknown(1536), "1,536 (1.50 KiB)\r\n");
}

// The value comes first, left-aligned in 16 columns, then the label: 1234.50 takes 7 characters
// and 9 blanks. A find result of 0 proves that nothing precedes it.
TEST(SystemLineHelpersTest, ValueLineColumnAndColours) {
    test::ConsoleCapture console("", true);
    print_value_line("reads per second", 2, 'Y', 1234.5);
    const std::string coloured = console.take();
    const std::string value = "1234.50         ";
    EXPECT_EQ(coloured.find(std::string(Console::color_sequence('Y')) + value), 0u) << coloured;
    EXPECT_NE(coloured.find(std::string(Console::color_sequence('w')) + "reads per second"), std::string::npos)
        << coloured;

    // A blank as the colour yields no escape sequence, although the capture has colours on.
    print_value_line("plain", 0, ' ', 7.0);
    const std::string plain = console.take();
    EXPECT_EQ(plain.find("7               plain"), 0u) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
}

// The user-name file: the program's folder is "case/program/", its parent
// "case/".
struct UsernameCase {
    const char* name;
    // No value means that no file is written. An empty string writes an empty file, which moves
    // the result from file not found to tag not found.
    std::optional<std::string> in_program;
    std::optional<std::string> in_parent;
    std::string expected;
};

TEST(ReadUsernameTest, FilesAndTheirEdges) {
    const std::string bom8 = "\xEF\xBB\xBF";
    // UTF-16 little endian with its mark: "Username: Eve\r\n".
    std::string utf16 = "\xFF\xFE";
    // The braces build a string of two characters, the low byte and a zero high byte; parentheses
    // would pick the count-and-character constructor. This widening works for ASCII text.
    for (char c : std::string("Username: Eve\r\n")) utf16 += std::string{c, '\0'};

    // The cases fix how the value is cut out: blanks after the tag are dropped, then the value
    // runs to the first control character, so "Dan", a tab and "Tab" give "Dan". A tag with
    // nothing behind it counts as not found, while one followed by CR LF gives an empty name.
    const UsernameCase cases[] = {
        {"comment then tag with blanks and CR LF", "# who ran it\nUsername:   Alice\r\n", std::nullopt, "Alice"},
        {"found in the parent folder", std::nullopt, "Username: Parent\n", "Parent"},
        {"the program folder comes first", "Username: Mine\n", "Username: Theirs\n", "Mine"},
        {"neither folder", std::nullopt, std::nullopt, "Username.txt not found."},
        {"tag at the end without line end", "# x\nUsername:", std::nullopt, "Tag not found in Username.txt"},
        {"tag at the end with CR LF", "Username:\r\n", std::nullopt, ""},
        {"only blanks and CR after the tag", "Username:    \r\n", std::nullopt, ""},
        {"no tag at all", "Name: Bob\n\n", std::nullopt, "Tag not found in Username.txt"},
        {"empty file", "", std::nullopt, "Tag not found in Username.txt"},
        {"tag in a comment is skipped", "#Username: Hidden\nUsername: Shown\n", std::nullopt, "Shown"},
        {"tag inside a line", "The Username: Carol\n", std::nullopt, "Carol"},
        {"the first tag line wins", "\nUsername: First\nUsername: Second\n", std::nullopt, "First"},
        {"value ends at a control character", "Username: Dan\tTab\n", std::nullopt, "Dan"},
        {"blanks inside the value stay", "Username: Ann Lee \r\n", std::nullopt, "Ann Lee "},
        {"UTF-8 mark skipped", bom8 + "Username: Zoë\r\n", std::nullopt, "Zoë"},
        {"UTF-16 decoded", utf16, std::nullopt, "Eve"},
    };
    int index = 0;
    for (const UsernameCase& c : cases) {
        // A folder per case keeps one case's file from being found by the next.
        const std::filesystem::path base = "username-" + std::to_string(index++);
        std::filesystem::create_directories(base / "program");
        // Binary mode keeps CR LF and the UTF-16 bytes as written. The stream is a temporary,
        // closed at the end of the statement and so before read_username opens the file.
        if (c.in_program) std::ofstream(base / "program" / "Username.txt", std::ios::binary) << *c.in_program;
        if (c.in_parent) std::ofstream(base / "Username.txt", std::ios::binary) << *c.in_parent;
        EXPECT_EQ(read_username(base.string() + "/program/"), c.expected) << c.name;
    }
}

// A path that exists but cannot be opened gets its own text, distinct from that of a missing file.
TEST(ReadUsernameTest, AFileThatCannotBeOpenedIsNamed) {
    // A folder of that name exists but is no text file.
    std::filesystem::create_directories("unopenable/program/Username.txt");
    EXPECT_EQ(read_username("unopenable/program/"), "Unable to open, Username.txt");
}

}  // namespace
}  // namespace kvp
