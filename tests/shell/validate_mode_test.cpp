// The mode "validate" through the whole program: a sealed file passes with
// exit code 0, a byte changed in any part of it, or added after it, ends
// with 1, and so does a path that cannot be opened once the input has ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "core/unicode.h"
#include "session/validation_fixture.h"
#include "shell/entry.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"

namespace kvp::validate_mode_test {
namespace {

using test::ChildResult;
using test::contains;

ChildResult validate_in_child(std::string_view input) {
    return test::program_in_child({"pause:-2", "validate"}, input);
}

TEST(ValidateMode, ASealedFilePassesWithExitCodeZero) {
    ASSERT_TRUE(test::write_bytes("Pi - 20261219-154231.txt", test::sealed_validation_text()));
    const ChildResult result = validate_in_child("Pi - 20261219-154231.txt\n");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "File Format: UTF-8\n\nValidation Format 1.3\n\nValidation Passed!\n"))
        << result.output;
}

TEST(ValidateMode, AByteChangedInAnyPartEndsWithOne) {
    const std::string sealed = test::sealed_validation_text();
    const size_t checksum0 = sealed.rfind("Checksum0: ") + 11;
    const size_t checksum1 = sealed.rfind("Checksum1: ") + 11;
    struct Case {
        const char* part;
        size_t at;
    };
    const Case cases[] = {
        {"preamble", sealed.find(test::kPreambleMark) + 2},
        {"configuration dump", sealed.find(test::kConfigMark) + 15},
        {"digits", sealed.find(test::kDigitsMark) + test::kDigitsMark.size() + 7},
        {"event log", sealed.find(test::kEventLogMark) + test::kEventLogMark.size() + 30},
        {"end mark", sealed.rfind("----") + 1},
        {"value 0", checksum0 + 64},
        {"value 1", checksum1 + 127},
        {"last line end", sealed.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        std::string edited = sealed;
        // Kept within the characters of each part, so that only the seal can tell.
        char& byte = edited[c.at];
        byte = byte == '0' ? '1' : byte == '\n' ? ' ' : byte == '-' ? '_' : static_cast<char>(byte ^ 0x01);
        ASSERT_TRUE(test::write_bytes("edited.txt", edited));
        const ChildResult result = validate_in_child("edited.txt\n");
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_FALSE(contains(result.output, "Validation Passed!")) << result.output;
        EXPECT_TRUE(contains(result.output, "Validation Failed")) << result.output;
    }
}

TEST(ValidateMode, BytesAfterTheTrailerEndWithOne) {
    ASSERT_TRUE(test::write_bytes("run.txt", test::sealed_validation_text() + "\r\n"));
    const ChildResult result = validate_in_child("run\n");
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "Validation Failed: File is either invalid or has been tampered with.\n"))
        << result.output;
}

TEST(ValidateMode, ARefusedVersionEndsWithOne) {
    ASSERT_TRUE(test::write_bytes("run.txt", test::sealed_validation_text("1.5")));
    const ChildResult result = validate_in_child("run.txt\n");
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "This validation file version is too new.\n")) << result.output;
}

TEST(ValidateMode, AnUnopenableFileAtTheEndOfInputEndsWithOne) {
    const ChildResult result = validate_in_child("absent\n");
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "Unable to open file.")) << result.output;
    EXPECT_TRUE(contains(result.output, "absent.txt")) << result.output;
    EXPECT_FALSE(contains(result.output, "Validation Passed!")) << result.output;
}

// Standard input at its end (/dev/null) gives the path prompt nothing: the
// mode ends as every prompt at the end of input does, trying no file, not
// even a sealed one named ".txt" that the empty answer would name.
TEST(ValidateMode, TheEndOfInputAtThePromptEndsWithoutTryingAFile) {
    for (const bool dot_txt : {false, true}) {
        SCOPED_TRACE(dot_txt ? "with a file \".txt\"" : "without one");
        if (dot_txt) {
            ASSERT_TRUE(test::write_bytes(".txt", test::sealed_validation_text()));
        }
        const ChildResult result = test::program_in_child({"pause:-2", "validate"}, {}, [] {
            const int null_input = ::open("/dev/null", O_RDONLY);
            ASSERT_GE(null_input, 0);
            ASSERT_EQ(::dup2(null_input, STDIN_FILENO), STDIN_FILENO);
            ::close(null_input);
        });
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, "Enter Path of Validation File:")) << result.output;
        EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
        EXPECT_FALSE(contains(result.output, ".txt")) << result.output;
        EXPECT_FALSE(contains(result.output, "File Format")) << result.output;
        EXPECT_FALSE(contains(result.output, "Validation Passed!")) << result.output;
    }
}

// A copy saved as UTF-16 passes; the same copy with a byte that is no unit of
// it (the odd byte after the text seen from outside) ends with 1.
TEST(ValidateMode, AUtf16CopyPassesOnlyWithoutStrayBytes) {
    std::string copy = "\xFF\xFE";
    for (char16_t unit : utf8_to_utf16(test::sealed_validation_text().substr(3))) {
        copy += static_cast<char>(unit & 0xFF);
        copy += static_cast<char>(unit >> 8);
    }
    ASSERT_TRUE(test::write_bytes("copy.txt", copy));
    const ChildResult passed = validate_in_child("copy.txt\n");
    EXPECT_EQ(passed.exit_code, 0) << passed.output;
    ASSERT_TRUE(test::write_bytes("odd.txt", copy + "A"));
    const ChildResult odd = validate_in_child("odd.txt\n");
    EXPECT_EQ(odd.exit_code, 1) << odd.output;
    EXPECT_TRUE(contains(odd.output, "Validation Failed - Invalid File")) << odd.output;
    EXPECT_FALSE(contains(odd.output, "Validation Passed!")) << odd.output;
}

// The validation file of a real run in "real/": its path and its bytes.
void real_validation_file(std::string& path, std::string& text) {
    std::filesystem::create_directories("real");
    const ChildResult run =
        test::program_in_child({"pause:-2", "priority:0", "custom", "pi", "-dec:10000", "-o", "real"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<std::string> files = test::validation_files("real");
    ASSERT_EQ(files.size(), 1u);
    path = "real/" + files.front();
    std::ifstream in(path, std::ios::binary);
    text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
}

// The validation file of a real run, saved as UTF-16 without its byte-order
// mark, in either byte order: refused as no UTF-8 text with exit code 1, not
// as a version too new.
TEST(ValidateMode, AUtf16CopyOfARealFileWithoutItsMarkIsRefusedAsNoUtf8Text) {
    std::string path, text;
    ASSERT_NO_FATAL_FAILURE(real_validation_file(path, text));
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big endian" : "little endian");
        std::string copy;
        for (char16_t unit : utf8_to_utf16(std::string_view(text).substr(3))) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            copy += big_endian ? std::string{high, low} : std::string{low, high};
        }
        ASSERT_TRUE(test::write_bytes("copy.txt", copy));
        const ChildResult result = validate_in_child("copy.txt\n");
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, "Validation Failed - Invalid File: it is not UTF-8 text")) << result.output;
        EXPECT_FALSE(contains(result.output, "too new")) << result.output;
        EXPECT_FALSE(contains(result.output, "Validation Passed!")) << result.output;
    }
    // The file itself passes.
    EXPECT_EQ(validate_in_child(path + "\n").exit_code, 0);
}

// The validation file of a real run saved again as UTF-8 without its mark,
// as an editor writes it: exit code 0; with the mark doubled, or a byte added
// or removed in the copy, 1.
TEST(ValidateMode, ARealFileSavedWithoutItsMarkPasses) {
    std::string path, text;
    ASSERT_NO_FATAL_FAILURE(real_validation_file(path, text));
    const std::string bare = text.substr(3);
    const size_t middle = bare.find("Decimal Digits:");
    ASSERT_NE(middle, std::string::npos);
    struct Case {
        const char* name;
        std::string bytes;
        int exit_code;
    };
    const Case cases[] = {
        {"without its mark", bare, 0},
        {"with two marks", text.substr(0, 3) + text, 1},
        {"without its mark, a blank added", bare.substr(0, middle) + " " + bare.substr(middle), 1},
        {"without its mark, a letter removed", bare.substr(0, middle) + bare.substr(middle + 1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::write_bytes("copy.txt", c.bytes));
        const ChildResult result = validate_in_child("copy.txt\n");
        EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
        EXPECT_EQ(contains(result.output, "Validation Passed!"), c.exit_code == 0) << result.output;
    }
}

// Runs started together in one folder, most of them within one second: each
// keeps a validation file of its own, and every one of them validates.
TEST(ValidateMode, RunsTogetherInOneFolderEachKeepTheirFile) {
    std::filesystem::create_directories("together");
    constexpr int kRuns = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; i++) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::vector<const char*> argv = {"kalvenor", "pause:-2", "priority:0", "custom", "pi", "-dec:10000",
                                             "-o", "together"};
            Console::color_enabled = false;
            pause_level = -2;
            pause_on_exit = false;
            skip_warnings = true;
            end_program(run_program(static_cast<int>(argv.size()), argv.data()));
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::vector<std::string> files = test::validation_files("together");
    EXPECT_EQ(files.size(), static_cast<size_t>(kRuns));
    for (const std::string& name : files) {
        const ChildResult result = validate_in_child("together/" + name + "\n");
        EXPECT_EQ(result.exit_code, 0) << name << result.output;
    }
}

}  // namespace
}  // namespace kvp::validate_mode_test
