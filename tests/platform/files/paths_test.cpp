/*
 * Checks the path helpers: joining names, probing a folder for writability, wording why a folder
 * or file cannot be used, finding a file's size and listing a directory. The tests make real files
 * under relative names in the working folder and then look at what is left there, because a probe
 * must neither leave a file nor harm one. Where the disk would not give the wanted failure or
 * timing, a struct derived from FileSystemCalls overrides open, and a ScopedFileCalls puts it in
 * force until its scope ends. The helper under test then reaches the override through its normal
 * path.
 */
#include "platform/files/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "file_test_util.h"

namespace kvp {
namespace {

using test::read_whole_file;
using test::ScopedFileCalls;
using test::write_whole_file;

// Uses lstat, so a symbolic link counts as present even when its target is missing. The
// linked-folder case needs this to see that a planted link survived.
bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A trailing backslash counts as a separator as well as a slash, an empty folder adds none, and an
// empty name still gets one: "a/b" with "" gives "a/b/".
TEST(Paths, JoinPathPutsExactlyOneSeparator) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"data", "file.txt", "data/file.txt"},
        {"data/", "file.txt", "data/file.txt"},
        {"data\\", "file.txt", "data\\file.txt"},
        {"", "file.txt", "file.txt"},
        {"/", "file.txt", "/file.txt"},
        {"a/b", "", "a/b/"},
    };
    for (const Case& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder;
}

TEST(Paths, PathCheckProbesWithoutLeavingOrTouchingFiles) {
    std::filesystem::create_directory("writable");
    EXPECT_TRUE(path_check("writable"));
    EXPECT_TRUE(path_check("writable/"));
    EXPECT_FALSE(exists("writable/pathcheck.sf"));
    EXPECT_TRUE(path_check(""));  // the working folder
    EXPECT_FALSE(exists("pathcheck.sf"));

    EXPECT_FALSE(path_check("no-such-folder"));
    write_whole_file("plain-file", "x");
    EXPECT_FALSE(path_check("plain-file"));

    // A probe name that is already taken is neither emptied nor deleted, and
    // a link planted there is not followed: the probe takes the next name.
    std::filesystem::create_directory("taken");
    // Numbers 0 to 49 under this process's id are occupied, so a probe whose number falls in that
    // range meets a taken name and has to move past it.
    const std::string next = "pathcheck-" + std::to_string(getpid()) + "-";
    for (int n = 0; n < 50; n++) write_whole_file("taken/" + next + std::to_string(n) + ".sf", "user data");
    EXPECT_TRUE(path_check("taken"));
    for (int n = 0; n < 50; n++) EXPECT_EQ(read_whole_file("taken/" + next + std::to_string(n) + ".sf"), "user data");

    std::filesystem::create_directory("linked");
    // The link target is relative to the linked folder, so "../link-target" means link-target in
    // the working folder. A probe that created its file through the link would leave that file
    // behind.
    for (int n = 0; n < 50; n++)
        std::filesystem::create_symlink("../link-target", "linked/" + next + std::to_string(n) + ".sf");
    EXPECT_TRUE(path_check("linked"));
    EXPECT_FALSE(exists("link-target"));
    EXPECT_TRUE(exists("linked/" + next + "0.sf"));
}

TEST(Paths, PathCheckIsFalseForAnUnwritableFolder) {
    // Tests run as root, which writes anywhere: the refusal comes from the calls.
    struct Unwritable : FileSystemCalls {
        std::string opened;
        int open(const char* path, int flags, unsigned mode) override {
            opened = path;
            errno = EACCES;
            return -1;
        }
    } fake;
    std::filesystem::create_directory("read-only");
    ScopedFileCalls scope(fake);
    EXPECT_FALSE(path_check("read-only"));
    // rfind from position 0 can match at the start alone, so a result of 0 means the name has this
    // prefix.
    EXPECT_EQ(fake.opened.rfind("read-only/pathcheck-" + std::to_string(getpid()) + "-", 0), 0u) << fake.opened;
    EXPECT_EQ(fake.opened.substr(fake.opened.size() - 3), ".sf");
}

// A probe left behind by a killed run does not block the folder, and two
// probes of one folder at once do not meet.
TEST(Paths, PathCheckIsNotBlockedByALeftoverProbeOrAProbeAtTheSameTime) {
    std::filesystem::create_directory("leftover");
    write_whole_file("leftover/pathcheck.sf", "");
    EXPECT_TRUE(path_check("leftover"));
    EXPECT_TRUE(exists("leftover/pathcheck.sf"));

    // The second probe starts while the first one's file exists.
    struct ProbeDuringProbe : FileSystemCalls {
        bool inner = false;
        bool inner_result = false;
        std::vector<std::string> opened;
        int open(const char* path, int flags, unsigned mode) override {
            opened.push_back(path);
            const int fd = FileSystemCalls::open(path, flags, mode);
            // The flag is set before the nested path_check, which comes back into this override;
            // otherwise the recursion would not end.
            if (!inner) {
                inner = true;
                inner_result = path_check("together");
            }
            return fd;
        }
    } calls;
    std::filesystem::create_directory("together");
    {
        ScopedFileCalls scope(calls);
        EXPECT_TRUE(path_check("together"));
    }
    EXPECT_TRUE(calls.inner_result);
    // Two opens for two probes: neither met a taken name and had to try again.
    ASSERT_EQ(calls.opened.size(), 2u);
    EXPECT_NE(calls.opened[0], calls.opened[1]);
    EXPECT_TRUE(std::filesystem::is_empty("together"));
}

// The words say what the path is and what the system answered: a folder
// that is there is never said not to exist, whatever a create in it gives.
TEST(Paths, TheProblemOfAFolderOrAFileIsWhatThePathIs) {
    std::filesystem::create_directory("there");
    write_whole_file("plain", "x");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    struct Refusing : FileSystemCalls {
        int error = 0;
        // Refuses creating opens while an error is set. Other opens reach the disk, so what the
        // path is can still be found out while the write probe fails.
        int open(const char* path, int flags, unsigned mode) override {
            if (error == 0 || (flags & O_CREAT) == 0) return FileSystemCalls::open(path, flags, mode);
            errno = error;
            return -1;
        }
    } calls;
    // ENOENT appears twice with different answers: "there" exists, so no file can be created in
    // it, while "missing" does not exist. The errno of the create alone therefore cannot decide
    // the words.
    const struct {
        int create_error;
        const char* folder;
        const char* problem;
    } folders[] = {
        {0, "there", ""},
        {0, "missing", "it does not exist"},
        {0, "plain", "it is not a folder"},
        {0, "plain/", "it is not a folder"},
        // What /proc answers for a new name in a folder that is there.
        {ENOENT, "there", "it cannot be written: no file can be created in it"},
        {EACCES, "there", "it cannot be written: permission is denied"},
        {EROFS, "there/", "it cannot be written: it is on a read-only file system"},
        {ENOENT, "missing", "it does not exist"},
    };
    for (const auto& c : folders) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.create_error));
        calls.error = c.create_error;
        ScopedFileCalls scope(calls);
        EXPECT_EQ(folder_problem(c.folder), c.problem);
    }
    EXPECT_EQ(file_problem("plain"), "");
    EXPECT_EQ(file_problem("missing"), "it does not exist");
    EXPECT_EQ(file_problem("there"), "it is a folder");
    EXPECT_EQ(file_problem("fifo"), "it is not a regular file");
    EXPECT_EQ(file_problem("/dev/null"), "it is not a regular file");
}

TEST(Paths, ProbeFileSizeFindsTheSize) {
    // Takes in the empty file and sizes on and past a power of two (4096 and 4097, 1048576 and
    // 1060921), where an off-by-one in finding the end would show.
    for (uint64_t size : {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(4096), uint64_t(4096 + 1),
                          uint64_t(1) << 20, (uint64_t(1) << 20) + 12345}) {
        write_whole_file("sized.bin", std::string(size, 'z'));
        EXPECT_EQ(probe_file_size("sized.bin"), size);
    }
    EXPECT_THROW(probe_file_size("missing.bin"), FileIO::FileException);
}

// A lookup below a plain file is not a plain absence, so file_exists throws there and does not
// answer false.
TEST(Paths, FileExistsTellsMissingFromUnreadable) {
    write_whole_file("present.txt", "");
    EXPECT_TRUE(file_exists("present.txt"));
    EXPECT_FALSE(file_exists("absent.txt"));
    try {
        file_exists("present.txt/inside");  // ENOTDIR, not "no such file"
        FAIL() << "no exception";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "FileExists()");
        EXPECT_EQ(e.path, "present.txt/inside");
        EXPECT_EQ(e.message, "Unable to open file. errno = " + std::to_string(ENOTDIR));
        // The errno is given in the message text, while the error_code field stays 0.
        EXPECT_EQ(e.error_code, 0);
    }
}

TEST(Paths, ListDirectoryNamesEveryEntry) {
    std::filesystem::create_directory("listed");
    write_whole_file("listed/a.txt", "");
    std::filesystem::create_directory("listed/sub");
    std::vector<std::string> names = list_directory("listed");
    // Directory entries come in no set order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "sub"}));
    // An existing folder yields at least "." and "..", so an empty list tells that the folder
    // could not be listed.
    EXPECT_TRUE(list_directory("not-a-folder").empty());
}

}  // namespace
}  // namespace kvp
