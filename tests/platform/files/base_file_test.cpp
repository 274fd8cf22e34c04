/*
 * Runs BaseFile and its factories create_file and open_file against real files with relative
 * names, checking both the object's state and what is left on disk. The factories' flag chooses
 * what a failed open does: false raises a FileException at once, true reports the error on the
 * console, waits for ENTER and tries again. The retry tests therefore script the console through
 * ConsoleCapture. A rename ends either in a file reopened under the new name or in a closed object
 * and an exception.
 */
#include "platform/files/base_file.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/console_io.h"
#include "core/exceptions.h"
#include "file_test_util.h"

namespace kvp {
namespace {

using test::ConsoleCapture;
using test::read_whole_file;
using test::write_whole_file;

TEST(BaseFile, CreateWriteSeekAndReadBack) {
    BaseFile file = create_file("base.txt", false);
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(file.path(), "base.txt");
    EXPECT_EQ(file.write("abcdef", 6), 6u);
    EXPECT_TRUE(file.seek(2));
    // Zero filled so that the four bytes read (6 written, less the 2 skipped by the seek) form a
    // terminated string for the comparison.
    char got[8] = {};
    EXPECT_EQ(file.read(got, 8), 4u);
    EXPECT_STREQ(got, "cdef");
    EXPECT_TRUE(file.flush());

    BaseFile moved = std::move(file);
    // The moved-from object is inspected on purpose: it must have given up its stream, so that
    // only one object closes it.
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.stream(), nullptr);
    EXPECT_EQ(moved.path(), "base.txt");
    moved.close(false);
    EXPECT_FALSE(moved.is_open());
    EXPECT_EQ(read_whole_file("base.txt"), "abcdef");

    // Created files are emptied; the destructor never deletes.
    { BaseFile again = create_file("base.txt", false); }
    EXPECT_TRUE(std::filesystem::exists("base.txt"));
    EXPECT_EQ(read_whole_file("base.txt"), "");

    BaseFile doomed = open_file("base.txt", false);
    // The argument asks for deletion: true removes the file, while close(false) above kept it.
    doomed.close(true);
    EXPECT_FALSE(std::filesystem::exists("base.txt"));
}

TEST(BaseFile, OpenReadReplacesTheOpenFile) {
    write_whole_file("first.txt", "1");
    write_whole_file("second.txt", "2");
    BaseFile file;
    EXPECT_TRUE(file.open_read("first.txt"));
    EXPECT_TRUE(file.open_read("second.txt"));
    char c = 0;
    EXPECT_EQ(file.read(&c, 1), 1u);
    EXPECT_EQ(c, '2');
    // A failed open does not fall back to second.txt: the earlier file is already given up and the
    // path is cleared.
    EXPECT_FALSE(file.open_read("missing.txt"));
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.path(), "");
}

TEST(BaseFile, FailuresWithoutRetryRaiseFileExceptions) {
    struct Case {
        bool create;
        const char* path;
        const char* message;
    } cases[] = {
        {false, "missing.txt", "Unable to open file."},
        {true, "no-folder/new.txt", "Unable to create file."},
    };
    for (const Case& c : cases) {
        try {
            BaseFile file = c.create ? create_file(c.path, false) : open_file(c.path, false);
            ADD_FAILURE() << c.path;
        } catch (const FileIO::FileException& e) {
            // The factories leave the function name empty, unlike rename(), which names itself.
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.path, c.path);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.error_code, ENOENT);
        }
    }
}

TEST(BaseFile, RetryPromptsUntilTheFileCanBeOpened) {
    // The user fixes the problem while the program waits for ENTER.
    ConsoleCapture capture("\n\n\n", false);
    int prompts = 0;
    BaseFile file;
    {
        test::UserAtKeyboard user(capture, [&] {
            // Attempt 1 fails and prompt 1 changes nothing; attempt 2 fails and prompt 2 creates
            // the file; attempt 3 opens it. Hence two of each message below, with one ENTER left
            // over.
            if (++prompts == 2) write_whole_file("appears.txt", "here");
        });
        file = open_file("appears.txt", true);
    }
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(prompts, 2);
    std::string output = capture.output();
    EXPECT_EQ(test::count_of(output, "Unable to open file."), 2u) << output;
    EXPECT_EQ(test::count_of(output, "appears.txt"), 2u) << output;
    EXPECT_EQ(test::count_of(output, "errno: 2"), 2u) << output;
    EXPECT_EQ(test::count_of(output, "Re-attempting..."), 2u) << output;
    EXPECT_EQ(test::count_of(output, "Press ENTER to continue . . ."), 2u) << output;
}

TEST(BaseFile, RetryEndsAtTheEndOfInput) {
    for (bool create : {false, true}) {
        // With empty input the first prompt meets end of input, which must end the loop with the
        // file's own error instead of retrying forever.
        ConsoleCapture capture("", false);
        const char* message = create ? "Unable to create file." : "Unable to open file.";
        try {
            BaseFile file = create ? create_file("no-folder/never.txt", true) : open_file("never.txt", true);
            ADD_FAILURE() << "opened";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, message);
            EXPECT_EQ(e.error_code, ENOENT);
        }
        std::string output = capture.output();
        EXPECT_EQ(test::count_of(output, "Re-attempting..."), 1u) << output;
        EXPECT_EQ(test::count_of(output, message), 1u) << output;
    }
}

TEST(BaseFile, RenameReplacesAnExistingFileAndReopensForReading) {
    write_whole_file("target.txt", "old");
    BaseFile file = create_file("source.txt", false);
    file.write("new", 3);
    file.rename("target.txt");
    EXPECT_EQ(file.path(), "target.txt");
    EXPECT_FALSE(std::filesystem::exists("source.txt"));
    EXPECT_EQ(file.write("x", 1), 0u);  // read only now
    char got[4] = {};
    // The write left the position at 3, so getting all three bytes shows that the reopened file
    // starts at offset 0.
    EXPECT_EQ(file.read(got, 3), 3u);
    EXPECT_STREQ(got, "new");
}

TEST(BaseFile, RenameFailures) {
    BaseFile closed;
    try {
        closed.rename("anywhere.txt");
        ADD_FAILURE();
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "BaseFile::rename()");
        // A closed object has no path of its own to report, so the exception carries the requested
        // name; the failure below reports the current one.
        EXPECT_EQ(e.path, "anywhere.txt");
        EXPECT_EQ(e.message, "File isn't open.");
    }

    BaseFile file = create_file("stays.txt", false);
    file.write("data", 4);
    try {
        file.rename("no-folder/moved.txt");
        ADD_FAILURE();
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "BaseFile::rename()");
        EXPECT_EQ(e.path, "stays.txt");
        EXPECT_EQ(e.message, "Unable to rename file.");
        EXPECT_EQ(e.error_code, ENOENT);
    }
    // A failed rename still closes the object, but the file keeps its old name and the four bytes
    // written, which were never flushed explicitly.
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(read_whole_file("stays.txt"), "data");
}

}  // namespace
}  // namespace kvp
