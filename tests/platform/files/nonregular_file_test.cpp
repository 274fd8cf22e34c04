// Files that are read whole (settings, the environment) are opened without
// waiting on a FIFO or a device, and only a regular file is read; new files
// made only as new files never write through a link.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/object.h"
#include "core/console_input.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "file_test_util.h"
#include "platform/files/base_file.h"
#include "platform/files/config_file.h"
#include "platform/files/paths.h"
#include "platform/files/text_file.h"
#include "support/console_capture.h"
#include "support/hang_guard.h"

namespace kvp {
namespace {

namespace fs = std::filesystem;
using test::ConsoleCapture;
using test::HangGuard;
using test::read_whole_file;
using test::write_whole_file;

const std::string kNotRegular = "Unable to open file.\n\nNot a regular file.";
const std::string kLink = "Unable to open file.\n\nThe path is a symbolic link, which is not followed here.";
const std::string kTooLarge = "File is too large.\n\nConfiguration files are limited to 64 MiB.";
const std::string kExists = "Unable to create file.\n\nA file of that name already exists.";

constexpr uint64_t kLimit = uint64_t(64) << 20;

// The exception a call raised, or an empty one when it raised nothing.
template <class Call>
FileIO::FileException file_error(Call call) {
    try {
        call();
    } catch (const FileIO::FileException& e) {
        return e;
    }
    return FileIO::FileException("", "", "");
}

void make_fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; }

// A file of `bytes` bytes without writing them: a hole after the text.
void make_sparse(const std::string& path, const std::string& text, uint64_t bytes) {
    write_whole_file(path, text);
    fs::resize_file(path, bytes);
}

TEST(NonRegularFile, EveryWholeFileReaderRefusesWithoutWaiting) {
    HangGuard guard;
    make_fifo("fifo.cfg");
    fs::create_directory("folder.cfg");
    using Reader = void (*)(const std::string&);
    const Reader readers[] = {
        [](const std::string& path) { open_file(path, false); },
        // With retry too: what the path is does not change by asking again.
        [](const std::string& path) { open_file(path, true); },
        [](const std::string& path) { TextFileReader reader(path, true, false); },
        [](const std::string& path) { parse_config_text(path); },
        [](const std::string& path) { parse_json_text(path); },
    };
    for (const char* path : {"fifo.cfg", "/dev/zero", "/dev/./null", "folder.cfg"}) {
        for (Reader reader : readers) {
            SCOPED_TRACE(path);
            ConsoleCapture console("typed\n", false);
            FileIO::FileException e = file_error([&] { reader(path); });
            EXPECT_EQ(e.path, path);
            EXPECT_EQ(e.message, kNotRegular);
            EXPECT_EQ(e.function, "");
            // Nothing was asked: the line typed ahead is still there.
            EXPECT_EQ(console.output(), "");
            EXPECT_EQ(Console::read_line(' '), "typed");
        }
        BaseFile file;
        EXPECT_FALSE(file.open_read(path));
        EXPECT_FALSE(file.is_open());
    }
    // Asking whether a FIFO is there does not wait for a writer either.
    EXPECT_TRUE(file_exists("fifo.cfg"));
}

TEST(NonRegularFile, RefusedReportNamesThePath) {
    HangGuard guard;
    make_fifo("named.cfg");
    FileIO::FileException e = file_error([] { parse_config_text("named.cfg"); });
    ConsoleCapture console("", false);
    e.print();
    const std::string out = console.output();
    EXPECT_NE(out.find("Path:   named.cfg\n"), std::string::npos) << out;
    EXPECT_NE(out.find(kNotRegular), std::string::npos) << out;
}

TEST(NonRegularFile, LinksAreFollowedUnlessRefused) {
    write_whole_file("target.cfg", "{ Action : \"Linked\" }");
    fs::create_symlink("target.cfg", "link.cfg");
    EXPECT_EQ(parse_config_text("link.cfg")->expect_object("").get_string("Action"), "Linked");

    for (const char* path : {"link.cfg", "dangling.cfg"}) {
        SCOPED_TRACE(path);
        if (!fs::is_symlink(path)) fs::create_symlink("missing-target.cfg", path);
        FileIO::FileException e = file_error([&] { parse_config_text(path, Links::refuse); });
        EXPECT_EQ(e.path, path);
        EXPECT_EQ(e.message, kLink);
    }
    // A regular file reads the same either way.
    EXPECT_EQ(parse_config_text("target.cfg", Links::refuse)->expect_object("").get_string("Action"), "Linked");
    EXPECT_FALSE(fs::exists("missing-target.cfg"));
}

TEST(NonRegularFile, SettingsFilesAboveTheLimitAreNotRead) {
    // Exactly the limit is read (one value from the start, then blanks: a
    // hole would read as NUL bytes, which a settings file may not hold).
    std::string padded = "{ Action : \"Big\" }";
    padded.resize(kLimit, ' ');
    write_whole_file("limit.cfg", padded);
    EXPECT_EQ(parse_config_text("limit.cfg")->expect_object("").get_string("Action"), "Big");

    make_sparse("over.cfg", "{ Action : \"Big\" }", kLimit + 1);
    make_sparse("far-over.cfg", "{}", uint64_t(1) << 34);
    for (const char* path : {"over.cfg", "far-over.cfg"}) {
        SCOPED_TRACE(path);
        FileIO::FileException e = file_error([&] { parse_config_text(path); });
        EXPECT_EQ(e.path, path);
        EXPECT_EQ(e.message, kTooLarge);
        EXPECT_EQ(file_error([&] { parse_json_text(path); }).message, kTooLarge);
    }
    // The limit is the settings readers'; the file itself opens.
    BaseFile file = open_file("over.cfg", false);
    EXPECT_EQ(file.size(), kLimit + 1);
}

TEST(NonRegularFile, ExclusiveCreationLeavesExistingNamesAlone) {
    HangGuard guard;
    write_whole_file("excl-outside.txt", "keep");
    write_whole_file("excl-taken.cfg", "mine");
    fs::create_symlink("excl-outside.txt", "excl-to-outside.cfg");
    fs::create_symlink("excl-never-made.txt", "excl-to-nowhere.cfg");
    make_fifo("excl-fifo.cfg");
    for (bool retry : {false, true}) {
        for (const char* path : {"excl-taken.cfg", "excl-to-outside.cfg", "excl-to-nowhere.cfg", "excl-fifo.cfg"}) {
            SCOPED_TRACE(path);
            // Pause level -2: the retry does not wait for the line typed ahead.
            ConsoleCapture console("typed\n", false);
            FileIO::FileException e = file_error([&] { create_file_exclusive(path, retry); });
            EXPECT_EQ(e.path, path);
            EXPECT_EQ(e.error_code, EEXIST);
            EXPECT_EQ(e.message, kExists);
            EXPECT_EQ(test::count_of(console.output(), "Re-attempting..."), retry ? 1u : 0u);
            EXPECT_EQ(Console::read_line(' '), "typed");
        }
    }
    EXPECT_EQ(read_whole_file("excl-outside.txt"), "keep");
    EXPECT_EQ(read_whole_file("excl-taken.cfg"), "mine");
    EXPECT_FALSE(fs::exists("excl-never-made.txt"));

    BaseFile file = create_file_exclusive("excl-new.cfg", true);
    EXPECT_EQ(file.write("new", 3), 3u);
    file.close(false);
    EXPECT_EQ(read_whole_file("excl-new.cfg"), "new");
}

// Somebody at the keyboard is still asked, and a fixed name is created.
TEST(NonRegularFile, ExclusiveCreationRetriesWhenTheLevelWaits) {
    fs::create_symlink("retry-never-made.txt", "planted.cfg");
    ConsoleCapture capture("\n", false);
    BaseFile file;
    {
        test::UserAtKeyboard user(capture, [] { fs::remove("planted.cfg"); });
        file = create_file_exclusive("planted.cfg", true);
    }
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(test::count_of(capture.output(), "Re-attempting..."), 1u);
    EXPECT_FALSE(fs::is_symlink("planted.cfg"));
    EXPECT_FALSE(fs::exists("retry-never-made.txt"));
}

}  // namespace
}  // namespace kvp
