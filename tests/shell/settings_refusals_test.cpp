// Whole runs given wrong settings: a "-swap" option, a ".cfg" file or a
// formula file. Each refusal keeps its own first line and type and names
// what is wrong and what is valid, before anything runs.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/file_test_util.h"
#include "shell/formula_runs.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

using kvp::test::ChildResult;
using kvp::test::contains;

// Lists by name what lies directly in the current folder. It does not descend, so a file appearing
// inside "r1" would not show; as a set, two listings compare equal whatever order the directory is
// read in.
std::set<std::string> settings_folder_entries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
}

// `file` with its first `from` replaced by `to`.
void replace_in_file(const std::string& file, const std::string& from, const std::string& to) {
    // The text must occur in the file: a miss is a fatal failure that prints the whole file, so a
    // changed config layout shows up here and not as an odd result of the run.
    std::string text = kvp::test::read_whole_file(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << "\n" << text;
    kvp::test::write_whole_file(file, text.replace(at, from.size(), to));
}

const char* const e_formula =
    "// e by its series\n"
    "{\n"
    "    NameShort : \"e\"\n"
    "    NameLong : \"e\"\n"
    "    AlgorithmShort : \"exp(1)\"\n"
    "    AlgorithmLong : \"Taylor Series\"\n"
    "    Formula : {\n"
    "        E : {}\n"
    "    }\n"
    "}\n";

// Writes one broken file for each kind of mistake, then runs the program on each in a child and
// checks its report, its exit code and the folder.
TEST(SettingsRefusals, EachNamesWhatIsWrongAndWhatIsValid) {
    fs::create_directory("r1");
    kvp::test::write_whole_file("e.cfg", e_formula);
    kvp::test::write_whole_file("action.cfg", "{\n    Action : \"Foo\"\n}\n");
    // The closing brace of the formula is gone: the file ends in the outer object.
    std::string text = e_formula;
    kvp::test::write_whole_file("unclosed.cfg", text.erase(text.rfind('}')));
    kvp::test::write_whole_file("garbled.cfg", e_formula);
    replace_in_file("garbled.cfg", "E : {}", "E : { Power : x }");
    kvp::test::write_whole_file("misspelt.cfg", e_formula);
    replace_in_file("misspelt.cfg", "NameLong", "NameLonk");
    ASSERT_EQ(kvp::test::write_compute_config("digits.cfg", "e.cfg", 1000), "");
    // Dropping the last letter leaves a well-formed file in which the required key no longer
    // exists, so the refusal is about a missing key and not about syntax.
    replace_in_file("digits.cfg", "DecimalDigits", "DecimalDigit");
    ASSERT_EQ(kvp::test::write_compute_config("hex.cfg", "e.cfg", 1000), "");
    // The written config may hold the flag as true or as false, so the text to replace is chosen
    // from what the file has. If it has neither, replace_in_file fails on the second form.
    const std::string hex_flag = kvp::test::read_whole_file("hex.cfg").find("EnableHexDigits : \"true\"") !=
                                         std::string::npos
                                     ? "EnableHexDigits : \"true\""
                                     : "EnableHexDigits : \"false\"";
    replace_in_file("hex.cfg", hex_flag, "EnableHexDigits : \"yes\"");
    // The flag is named at its own line, not its object's.
    const std::string hex_text = kvp::test::read_whole_file("hex.cfg");
    const std::string hex_line = std::to_string(
        1 + std::count(hex_text.begin(), hex_text.begin() + static_cast<std::ptrdiff_t>(hex_text.find("EnableHex")),
                       '\n'));

    struct Case {
        std::vector<const char*> argv;
        // The first entry is the exception's type name, which has to fill the rest of its report
        // line. The others may stand anywhere in the output.
        std::vector<std::string> texts;  // what is wrong, then what is valid
    };
    const Case cases[] = {
        {{"custom", "pi", "-mode:swap", "-swap:raid5", "r1"},
         {"InvalidParametersException", "Unrecognized mode: raid5\n",
          "The modes are raid0 and raid3: -swap:raid0 <folder> [<folder> ...] (a RAID 0 lane per folder) or "
          "-swap:raid3 <folder> <folder> [<folder> ...] (one RAID 3 lane)."}},
        {{"custom", "pi", "-mode:swap", "-swap:raid3", "r1"},
         {"InvalidParametersException", "Invalid RaidFile configuration.\n",
          "-swap:raid3 takes 2 to 8 folders, its data folders and one for parity, and was given 1; one folder is "
          "-swap:raid0 <folder>."}},
        {{"config", "action.cfg"},
         {"InvalidParametersException", "Invalid Action: Foo\n", "Valid actions: CustomCompute, BenchIO, StressTest."}},
        {{"custom", "custom:unclosed.cfg"},
         {"EndOfStreamException", "Unexpected end of stream.\n",
          "\"unclosed.cfg\" ends at line 9 inside the object that begins at line 2: its closing '}' is missing."}},
        {{"custom", "custom:garbled.cfg"},
         {"ParseException", "Line 8: Invalid integer literal.\n", "In the file \"garbled.cfg\"."}},
        {{"custom", "custom:misspelt.cfg"},
         {"KeyNotFoundException", "NameLong\n",
          "The key \"NameLong\" is missing from the outer object (line 2 of \"misspelt.cfg\")."}},
        {{"config", "digits.cfg"},
         {"KeyNotFoundException", "DecimalDigits\n", "The key \"DecimalDigits\" is missing from the object \"CustomCompute\"",
          " of \"digits.cfg\")."}},
        {{"config", "hex.cfg"},
         {"ParseException", "Expected true or false.\n", "The key \"EnableHexDigits\" of the object \"CustomCompute\"",
          " holds \"yes\" (line " + hex_line + " of \"hex.cfg\")."}},
    };
    // Taken after all the files above and "r1" exist, so that any later difference comes from a
    // run.
    const std::set<std::string> before = settings_folder_entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const ChildResult result = kvp::test::program_in_child(c.argv);
        EXPECT_EQ(result.exit_code, 1);
        // The newline after the type makes the match exact: a longer name that merely begins the
        // same would not pass.
        EXPECT_TRUE(contains(result.output, "Exception Encountered: " + c.texts.front() + "\n")) << result.output;
        for (const std::string& part : c.texts) EXPECT_TRUE(contains(result.output, part)) << part << "\n" << result.output;
        EXPECT_FALSE(contains(result.output, "Computation Mode:")) << result.output;
        // Compared after every case and not once at the end, so a leftover is reported under the
        // run that made it.
        EXPECT_EQ(settings_folder_entries(), before) << result.output;
    }
}

}  // namespace
