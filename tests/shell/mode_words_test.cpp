// The words of the command line through the whole program: a mode uses the
// words it is given or refuses them before it opens anything; paths typed at
// a prompt are taken as the user means them; a refusal lists what is valid;
// a path that cannot be used is named with what is wrong with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "session/validation_fixture.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"

namespace kvp::mode_words_test {
namespace {

using test::ChildResult;
using test::contains;
using test::program_in_child;

constexpr const char* kSealedName = "Pi - 20261219-154231.txt";
constexpr const char* kDigits = "1415926535897932384626433832795028841971";

void write_sealed_file() { ASSERT_TRUE(test::write_bytes(kSealedName, test::sealed_validation_text())); }

void write_digit_file(const std::string& path) { ASSERT_TRUE(test::write_bytes(path, std::string("3.") + kDigits)); }

// The file words of "validate" and "digitviewer" open that file: nothing is
// asked for, and the run needs no input for the path.
TEST(ModeWords, AFileWordOpensThatFile) {
    write_sealed_file();
    const ChildResult validated = program_in_child({"validate", kSealedName});
    EXPECT_EQ(validated.exit_code, 0) << validated.output;
    EXPECT_TRUE(contains(validated.output, "Validation Passed!")) << validated.output;
    EXPECT_FALSE(contains(validated.output, "Enter Path of Validation File:")) << validated.output;

    // A file that is there is read as named, though its name does not end in ".txt".
    ASSERT_TRUE(test::write_bytes("st.cfg", test::sealed_validation_text()));
    const ChildResult named = program_in_child({"validate", "st.cfg"});
    EXPECT_EQ(named.exit_code, 0) << named.output;
    EXPECT_TRUE(contains(named.output, "Validation Passed!")) << named.output;
    EXPECT_FALSE(contains(named.output, "st.cfg.txt")) << named.output;

    write_digit_file("digits of pi.txt");
    // Option 0 views a range: digits 1 to 20.
    const ChildResult viewed = program_in_child({"digitviewer", "digits of pi.txt"}, "0\n1\n20\n");
    EXPECT_FALSE(contains(viewed.output, "Enter the path of the file")) << viewed.output;
    EXPECT_TRUE(contains(viewed.output, "14159265358979323846")) << viewed.output;
}

// A word that a mode would drop is refused before anything opens or runs.
TEST(ModeWords, WordsAModeWouldDropAreRefused) {
    write_sealed_file();
    write_digit_file("pi.txt");
    struct Case {
        std::vector<const char*> argv;
        const char* refused;
        const char* never;  // what the mode would have shown or done
    };
    const Case cases[] = {
        {{"bbp", "1000"}, "Invalid Parameter: 1000\n", "BBP Pi Digit Extractor"},
        {{"about", "extra"}, "Invalid Parameter: extra\n", "absolutely no responsibility"},
        {{"validate", kSealedName, "more"}, "Invalid Parameter: more\n", "Benchmark Validator"},
        {{"digitviewer", "pi.txt", "more"}, "Invalid Parameter: more\n", "Digit Viewer"},
        // A path with blanks not in quotes: the words after its first one.
        {{"config", "Pi", "-", "x.txt"}, "Invalid Parameter: -\n", "Pi.cfg"},
        {{"custom", "pi:5", "-dec:1000"}, "Invalid Parameter: pi:5\n", "Begin Computation"},
        {{"custom", "e:2", "-dec:1000"}, "Invalid Parameter: e:2\n", "Begin Computation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        const ChildResult result = program_in_child(c.argv);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, c.refused)) << result.output;
        EXPECT_FALSE(contains(result.output, c.never)) << result.output;
    }
    // The refusal says how a path with blanks is given.
    const ChildResult config = program_in_child({"config", "Pi", "-", "x.txt"});
    EXPECT_TRUE(contains(config.output, "a path with blanks is given in quotes")) << config.output;
}

// What a user types at a path prompt, with the quotes a shell would need or
// blanks after it, names the file they mean.
TEST(ModeWords, PathsTypedAtAPromptAreTakenAsMeant) {
    write_sealed_file();
    write_digit_file("digits of pi.txt");
    const std::string typed[] = {
        std::string("\"") + kSealedName + "\"\n",
        std::string("'") + kSealedName + "'\n",
        std::string(kSealedName) + "   \n",
        std::string("  \"") + kSealedName + "\"  \r\n",
    };
    for (const std::string& line : typed) {
        SCOPED_TRACE(line);
        const ChildResult result = program_in_child({"validate"}, line);
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(contains(result.output, "Validation Passed!")) << result.output;
    }
    for (const char* line : {"\"digits of pi.txt\"\n", "digits of pi.txt \t\n"}) {
        SCOPED_TRACE(line);
        const ChildResult result = program_in_child({"digitviewer"}, std::string(line) + "0\n1\n20\n");
        EXPECT_TRUE(contains(result.output, "14159265358979323846")) << result.output;
    }
}

// A wrong mode, option, size, constant, algorithm or name is refused with
// what would have been valid in its place.
TEST(ModeWords, RefusalsListWhatIsValid) {
    struct Case {
        std::vector<const char*> argv;
        std::vector<const char*> shown;
    };
    const Case cases[] = {
        {{"--help"},
         {"Invalid Parameter: --help\n", "global options: pause:<level>", "bench [<size>] [options]",
          "custom [<constant> [options]]", "digitviewer [<file>]", "validate [<file>]", "config <file>"}},
        {{"bench", "25M"}, {"Invalid Parameter: 25M\n", " 25m 50m ", " 1M 2M ", "-TD:<n>", "-MA:<allocator>"}},
        {{"custom", "pie"},
         {"Invalid Constant: pie\nValid constants: sqrt, goldenratio, phi, e, pi, log, zeta3, apery, zeta(3), "
          "catalan, lemniscate, gamma, brent, custom\n"}},
        {{"custom", "pi", "-algorithm:foo"},
         {"Invalid Algorithm: foo\nValid algorithms of pi: chudnovsky (0), ramanujan (1), chudnovsky-reduced (2), "
          "ramanujan-reduced (3)\n"}},
        {{"custom", "pi", "-foo"},
         {"Invalid Parameter: -foo\n", "constants: sqrt:<n> goldenratio", "-dec:<digits>", "-mode:<ram|swap>",
          "-swap:<raid0|raid3> <folder>..."}},
        {{"custom", "pi", "-MA:foo"}, {"Invalid Memory Allocator: foo\nValid allocators: malloc, mmap, interleave\n"}},
        {{"custom", "pi", "-PF:foo"},
         {"Invalid Parallel Framework: foo\nValid frameworks: none, cppasync, spawn, taskqueue, pushpool\n"}},
        {{"stress", "FOO"}, {"Invalid Parameter: FOO\n", "components: ", " N32 ", "-TL:<seconds>"}},
        {{"benchio", "-X"}, {"Invalid Parameter: -X\n", "-minIO:<bytes>", "-swap:<raid0|raid3> <folder>..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const ChildResult result = program_in_child(c.argv);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        for (const char* part : c.shown) EXPECT_TRUE(contains(result.output, part)) << part << "\n" << result.output;
    }
}

// A file or folder that cannot be used is named with what is wrong with it,
// before anything is computed.
TEST(ModeWords, AnUnusablePathIsNamedWithWhatIsWrong) {
    ASSERT_TRUE(test::write_bytes("plain file", "x"));
    struct Case {
        std::vector<const char*> argv;
        const char* input;
        const char* message;
    };
    const Case cases[] = {
        {{"custom", "pi", "-dec:1000", "-o", "plain file"}, "",
         "The output folder \"plain file/\" cannot be used: it is not a folder.\n"},
        {{"validate", "absent"}, "", "The validation file \"absent.txt\" cannot be opened: it does not exist.\n"},
        // Typed at the prompt, once nobody is there to fix it.
        {{"validate"}, "absent\n", "The validation file \"absent.txt\" cannot be opened: it does not exist.\n"},
        {{"digitviewer", "absent.txt"}, "", "The digit file \"absent.txt\" cannot be opened: it does not exist.\n"},
        {{"config", "absent"}, "", "The configuration file \"absent.cfg\" cannot be opened: it does not exist.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ChildResult result = program_in_child(c.argv, c.input);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, c.message)) << result.output;
        EXPECT_FALSE(contains(result.output, "Begin Computation")) << result.output;
        EXPECT_FALSE(contains(result.output, "Error Code:")) << result.output;
    }
}

}  // namespace
}  // namespace kvp::mode_words_test
