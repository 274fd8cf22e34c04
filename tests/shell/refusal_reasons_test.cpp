// Whole runs refused for what a path or a file holds: each refusal gives the
// true reason (what the path is, what the system answered) and the true
// place (the file and the line of what is wrong), never one a look at the
// path or the file contradicts; a path that is no regular file is refused
// at once, not waited on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/file_calls.h"
#include "platform/files/file_test_util.h"
#include "shell/formula_runs.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"

namespace kvp::refusal_reasons_test {
namespace {

namespace fs = std::filesystem;

using test::ChildResult;
using test::contains;

// The line (from 1) of the first `text` in the file.
int line_of(const std::string& file, const std::string& text) {
    const std::string bytes = test::read_whole_file(file);
    const size_t at = bytes.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// `file` with its first `from` replaced by `to`.
void replace_in(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = test::read_whole_file(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    test::write_whole_file(file, text.replace(at, from.size(), to));
}

// A formula file of numbered lines: the names on lines 2 to 5, the formula
// from line 6.
std::string formula_text(const std::string& formula) {
    return "{\n"
           "    NameShort : \"X\"\n"
           "    NameLong : \"X\"\n"
           "    AlgorithmShort : \"X\"\n"
           "    AlgorithmLong : \"X\"\n"
           "    Formula : {\n" +
           formula +
           "    }\n"
           "}\n";
}

// The variable on line 12, the function's name on line 10.
const char* const scope_formula =
    "        Scope : {\n"
    "            Locals : [ { a : 2 } ]\n"
    "            Formula : {\n"
    "                LinearCombination : [\n"
    "                    [1 \"a\"]\n"
    "                    [1 \"a240\"]\n"
    "                ]\n"
    "            }\n"
    "        }\n";

// The function's name on line 7, its wrong polynomial on line 10.
const char* const series_formula =
    "        SeriesHypergeometric : {\n"
    "            CoefficientP : 1 CoefficientQ : 1 CoefficientD : 1\n"
    "            PolynomialP : [1]\n"
    "            PolynomialQ : [2]\n"
    "            PolynomialR : [1]\n"
    "        }\n";


TEST(RefusalReasons, EachGivesTheTrueReasonAndPlace) {
    fs::create_directory("procfs");
    for (const char* fifo : {"fifo", "fifo.txt", "fifo.kqd"}) ASSERT_EQ(mkfifo(fifo, 0600), 0);
    test::write_whole_file("var.cfg", formula_text(scope_formula));
    test::write_whole_file("fn.cfg", formula_text(scope_formula));
    replace_in("fn.cfg", "LinearCombination", "LinearCombinatio");
    test::write_whole_file("poly.cfg", formula_text(series_formula));
    test::write_whole_file("name.cfg", formula_text("        E : {}\n"));
    replace_in("name.cfg", "NameShort : \"X\"", "NameShort : \"X/Y\"");
    // Settings files as the program saves them: each key on a line below
    // the line of its object.
    test::write_whole_file("e.cfg", formula_text("        E : {}\n"));
    ASSERT_EQ(test::write_compute_config("c_bool.cfg", "e.cfg", 1000), "");
    ASSERT_EQ(test::write_compute_config("c_str.cfg", "e.cfg", 1000), "");
    replace_in("c_bool.cfg", "OutputVerify : \"true\"", "OutputVerify : \"yes\"");
    const int verify_line = line_of("c_bool.cfg", "OutputVerify");
    ASSERT_GT(verify_line, line_of("c_bool.cfg", "CustomCompute : {"));
    // The quote after "ram" is gone: the string runs on to the next quote,
    // where the reader fails.
    replace_in("c_str.cfg", "Mode : \"ram\"", "Mode : \"ram");
    const int open_line = line_of("c_str.cfg", "Mode : \"ram");
    const std::string text = test::read_whole_file("c_str.cfg");
    const size_t opened = text.find("Mode : \"ram");
    const size_t closed = text.find('"', opened + 8);
    const int close_line =
        open_line + static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(opened),
                                                text.begin() + static_cast<std::ptrdiff_t>(closed), '\n'));
    ASSERT_GT(close_line, open_line);

    const std::string no_regular = "Path:   %\n\nUnable to open file.\n\nNot a regular file.\n";
    auto not_regular = [&](const std::string& path) {
        std::string text = no_regular;
        return text.replace(text.find('%'), 1, path);
    };
    struct Case {
        const char* label;
        std::vector<const char*> argv;
        const char* input;
        std::vector<std::string> texts;  // what is wrong, then why or where
        std::vector<std::string> untrue;  // what the run must not claim
        std::function<void()> setup;
    };
    static test::NoNewFilesIn no_new_files({"procfs/"});
    // A run that blocks after all ends by the alarm and fails the case.
    const auto bounded = [] { alarm(20); };
    const Case cases[] = {
        {"folder without new files",
         {"custom", "pi", "-dec:1000", "-o", "procfs"},
         "",
         {"The output folder \"procfs/\" cannot be used: it cannot be written: no file can be created in it.\n"},
         {"does not exist"},
         [] { set_file_calls(&no_new_files); }},
        {"device as formula",
         {"custom", "custom:/dev/zero", "-dec:1000"},
         "",
         {"Exception Encountered: FileException\n", not_regular("/dev/zero")},
         {"File not found", "Looked for it"}, {}},
        {"FIFO as formula",
         {"custom", "custom:fifo", "-dec:1000"},
         "",
         {"Exception Encountered: FileException\n", not_regular("fifo")},
         {"File not found", "Looked for it"}, {}},
        {"device typed as formula",
         {"custom"},
         "1\n10\n/dev/zero\n",
         {"Exception Encountered: FileException\n", not_regular("/dev/zero")},
         {"File not found"}, {}},
        {"device as validation file",
         {"validate", "/dev/zero"},
         "",
         {"The validation file \"/dev/zero\" cannot be opened: it is not a regular file.\n"},
         {"file..", "Unable to open file"}, {}},
        // Opened as files they would wait for a writer for ever.
        {"FIFO as digit file",
         {"digitviewer", "fifo.txt"},
         "",
         {"The digit file \"fifo.txt\" cannot be opened: it is not a regular file.\n"},
         {},
         bounded},
        {"FIFO as compressed digit file",
         {"digitviewer", "fifo.kqd"},
         "",
         {"The digit file \"fifo.kqd\" cannot be opened: it is not a regular file.\n"},
         {},
         bounded},
        {"flag",
         {"config", "c_bool.cfg"},
         "",
         {"Exception Encountered: ParseException\n", "Expected true or false.\n",
          "The key \"OutputVerify\" of the object \"CustomCompute\" holds \"yes\" (line " + std::to_string(verify_line) +
              " of \"c_bool.cfg\").\n"},
         {") holds"}, {}},
        {"string without its quote",
         {"config", "c_str.cfg"},
         "",
         {"Exception Encountered: ParseException\n",
          "Line " + std::to_string(close_line) + ": Expected colon after identifier.\nIn the file \"c_str.cfg\".\n",
          "The string that begins at line " + std::to_string(open_line) + " goes on to line " +
              std::to_string(close_line) + ": its closing '\"' may be missing.\n"},
         {}, {}},
        {"variable",
         {"custom", "custom:var.cfg", "-dec:1000"},
         "",
         {"Variable \"a240\" is not defined in this scope.\nIn the file \"var.cfg\", at line 12.\n"},
         {}, {}},
        {"function",
         {"custom", "custom:fn.cfg", "-dec:1000"},
         "",
         {"Unknown function: LinearCombinatio\nIn the file \"fn.cfg\", at line 10.\n"},
         {}, {}},
        {"series",
         {"custom", "custom:poly.cfg", "-dec:1000"},
         "",
         {"Polynomial Q(x) must be degree 1 or higher.\nIn the file \"poly.cfg\", in \"SeriesHypergeometric\" at "
          "line 7.\n"},
         {}, {}},
        {"name",
         {"custom", "custom:name.cfg", "-dec:1000"},
         "",
         {"Invalid character in name: /\nIn the file \"name.cfg\", at line 2.\n"},
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ChildResult result = test::program_in_child(c.argv, c.input, c.setup);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        for (const std::string& text : c.texts) {
            EXPECT_TRUE(contains(result.output, text)) << text << "\n" << result.output;
        }
        for (const std::string& text : c.untrue) {
            EXPECT_FALSE(contains(result.output, text)) << text << "\n" << result.output;
        }
        EXPECT_FALSE(contains(result.output, "Begin Computation")) << result.output;
    }
    // The folder and the FIFOs are as they were.
    EXPECT_TRUE(fs::is_empty("procfs"));
    for (const char* fifo : {"fifo", "fifo.txt", "fifo.kqd"}) EXPECT_TRUE(fs::is_fifo(fifo)) << fifo;
}

}  // namespace
}  // namespace kvp::refusal_reasons_test
