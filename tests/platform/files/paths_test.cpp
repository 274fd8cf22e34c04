#include "platform/files/paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "file_test_util.h"

namespace kvp {
namespace {

using test::read_whole_file;
using test::ScopedFileCalls;
using test::write_whole_file;

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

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
    // a link planted there is not followed.
    std::filesystem::create_directory("taken");
    write_whole_file("taken/pathcheck.sf", "user data");
    EXPECT_FALSE(path_check("taken"));
    EXPECT_EQ(read_whole_file("taken/pathcheck.sf"), "user data");

    std::filesystem::create_directory("linked");
    std::filesystem::create_symlink("../link-target", "linked/pathcheck.sf");
    EXPECT_FALSE(path_check("linked"));
    EXPECT_FALSE(exists("link-target"));
    EXPECT_TRUE(exists("linked/pathcheck.sf"));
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
    EXPECT_EQ(fake.opened, "read-only/pathcheck.sf");
}

TEST(Paths, ProbeFileSizeFindsTheSize) {
    for (uint64_t size : {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(4096), uint64_t(4096 + 1),
                          uint64_t(1) << 20, (uint64_t(1) << 20) + 12345}) {
        write_whole_file("sized.bin", std::string(size, 'z'));
        EXPECT_EQ(probe_file_size("sized.bin"), size);
    }
    EXPECT_THROW(probe_file_size("missing.bin"), FileIO::FileException);
}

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
        EXPECT_EQ(e.error_code, 0);
    }
}

TEST(Paths, ListDirectoryNamesEveryEntry) {
    std::filesystem::create_directory("listed");
    write_whole_file("listed/a.txt", "");
    std::filesystem::create_directory("listed/sub");
    std::vector<std::string> names = list_directory("listed");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "sub"}));
    EXPECT_TRUE(list_directory("not-a-folder").empty());
}

}  // namespace
}  // namespace kvp
