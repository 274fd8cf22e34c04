// "environment.cfg" is the program's own file: it is created only as a new
// file and read only as a regular one, so a link, FIFO or folder under that
// name is reported and nothing outside the folder is created or changed. The
// warning after a mismatch waits only when the pause level lets it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/object.h"
#include "core/console_input.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/files/file_calls.h"
#include "platform/topology/env_test_util.h"
#include "platform/topology/environment_file.h"
#include "support/console_capture.h"
#include "support/hang_guard.h"

namespace kvp {
namespace {

namespace fs = std::filesystem;

const char* const kEnvironmentFile = "environment.cfg";
const std::string kLinkName = "Unable to open file.\n\nThe path is a symbolic link, which is not followed here.";
const std::string kNotRegularText = "Unable to open file.\n\nNot a regular file.";
const std::string kExistsText = "Unable to create file.\n\nA file of that name already exists.";
// Two cores, in the wrong order: a mismatch on the two-core machine.
const char* const kMismatch = "{ DetectedHardware : { LogicalCores : [1 0] MemoryNodes : {} } StaticPinOrder : [] }";

using test::detect_machine;

// The file error of one load, or an empty one when the load returned.
FileIO::FileException load_error(test::ConsoleCapture& console) {
    try {
        load_environment();
    } catch (const FileIO::FileException& e) {
        return e;
    }
    ADD_FAILURE() << "loaded: " << console.output();
    return FileIO::FileException("", "", "");
}

// Outside the folder the environment is loaded in.
const std::string kOutside = "../outside-environment.cfg";
const std::string kNeverMade = "../never-made.cfg";

TEST(EnvironmentLinksDeathTest, LinksAreNeitherFollowedNorWrittenThrough) {
    test::in_fresh_process("links", [] {
        test::FakeMachine machine("machine", 2);
        detect_machine();
        test::write_bytes(kOutside, "outside\n");
        struct Case {
            std::string target;
            std::string message;
            bool generating;  // the name was found missing
        };
        const Case cases[] = {
            {kOutside, kLinkName, false},
            // A dangling link looks like no file: generating then meets it.
            {kNeverMade, kExistsText, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.target);
            fs::create_symlink(c.target, kEnvironmentFile);
            // Pause level -2: the creation is not tried again after a pause.
            test::ConsoleCapture console("typed\n", false);
            FileIO::FileException e = load_error(console);
            EXPECT_EQ(e.path, kEnvironmentFile);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(console.output().find("No configuration found.") != std::string::npos, c.generating);
            EXPECT_EQ(Console::read_line(' '), "typed");
            EXPECT_TRUE(fs::is_symlink(kEnvironmentFile));
            fs::remove(kEnvironmentFile);
        }
        EXPECT_EQ(test::file_bytes(kOutside), "outside\n");
        EXPECT_FALSE(fs::exists(kNeverMade));
        EXPECT_FALSE(fs::exists(kEnvironmentFile));
    });
}

// A link planted after the name was found missing and before the file is
// created: the creation does not go through it.
TEST(EnvironmentLinksDeathTest, LinkPlantedBeforeTheCreationIsNotWrittenThrough) {
    test::in_fresh_process("planted", [] {
        test::FakeMachine machine("machine", 2);
        detect_machine();
        test::write_bytes(kOutside, "outside\n");
        struct Planter final : FileSystemCalls {
            int open(const char* path, int flags, unsigned mode) override {
                if ((flags & O_CREAT) != 0 && std::string(path) == kEnvironmentFile) fs::create_symlink(kOutside, kEnvironmentFile);
                return FileSystemCalls::open(path, flags, mode);
            }
        } planter;
        FileSystemCalls* previous = set_file_calls(&planter);
        test::ConsoleCapture console("", false);
        FileIO::FileException e = load_error(console);
        set_file_calls(previous);
        EXPECT_EQ(e.error_code, EEXIST);
        EXPECT_EQ(e.message, kExistsText);
        EXPECT_EQ(test::file_bytes(kOutside), "outside\n");
        EXPECT_TRUE(fs::is_symlink(kEnvironmentFile));
    });
}

TEST(EnvironmentLinksDeathTest, FifoOrFolderUnderTheNameIsRefusedWithoutWaiting) {
    test::in_fresh_process("not-regular", [] {
        test::HangGuard guard;
        test::FakeMachine machine("machine", 2);
        detect_machine();
        for (bool fifo : {true, false}) {
            SCOPED_TRACE(fifo ? "FIFO" : "folder");
            if (fifo) {
                ASSERT_EQ(mkfifo(kEnvironmentFile, 0600), 0);
            } else {
                fs::create_directory(kEnvironmentFile);
            }
            test::ConsoleCapture console("", false);
            FileIO::FileException e = load_error(console);
            EXPECT_EQ(e.path, kEnvironmentFile);
            EXPECT_EQ(e.message, kNotRegularText);
            EXPECT_EQ(console.output(), "Loading Environment Configuration...\nLoading configuration file...\n");
            fs::remove(kEnvironmentFile);
        }
    });
}

TEST(EnvironmentLinksDeathTest, MismatchWaitsOnlyWhenThePauseLevelLetsIt) {
    test::in_fresh_process("mismatch-pause", [] {
        test::FakeMachine machine("machine", 2);
        detect_machine();
        test::write_bytes(kEnvironmentFile, kMismatch);
        std::unique_ptr<Object> defaults = make_default_environment();
        struct Case {
            int32_t level;
            const char* next;  // the line read after the load
        };
        for (const Case& c : {Case{-2, "typed"}, Case{0, "next"}}) {
            SCOPED_TRACE(c.level);
            test::ConsoleCapture console("typed\nnext\n", false);
            pause_level = c.level;
            std::unique_ptr<Object> loaded = load_environment();
            pause_level = -2;
            EXPECT_TRUE(loaded->equals(*defaults));
            const std::string out = console.output();
            EXPECT_EQ(out.substr(out.size() - 29), "Press ENTER to continue . . .");
            EXPECT_EQ(Console::read_line(' '), c.next);
        }
        EXPECT_EQ(test::file_bytes(kEnvironmentFile), kMismatch);
    });
}

// No keyboard, but an input that stays open: the console's own standard
// input is a pipe nobody writes to.
TEST(EnvironmentLinksDeathTest, MismatchDoesNotWaitOnAnOpenInputAtLevelMinusTwo) {
    test::in_fresh_process("open-input", [] {
        test::HangGuard guard;
        test::FakeMachine machine("machine", 2);
        detect_machine();
        test::write_bytes(kEnvironmentFile, kMismatch);
        std::unique_ptr<Object> defaults = make_default_environment();
        int never_written[2];
        ASSERT_EQ(pipe(never_written), 0);
        ASSERT_NE(dup2(never_written[0], STDIN_FILENO), -1);
        // The console's output is not looked at here.
        const int quiet = ::open("/dev/null", O_WRONLY);
        const int saved = dup(STDOUT_FILENO);
        ASSERT_NE(dup2(quiet, STDOUT_FILENO), -1);
        std::unique_ptr<Object> loaded = load_environment();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        EXPECT_TRUE(loaded->equals(*defaults));
    });
}

}  // namespace
}  // namespace kvp
