// The free-space check of the folders a run fills: needs summed per file
// system (two folders on one disk count together, folders on two disks do
// not), folders not made yet on their parent's disk, disks that cannot be
// asked left alone, and a message that names the folders, the bytes needed
// and the bytes free. The file systems are faked through the file-call seam.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "platform/files/disk_space.h"
#include "platform/files/file_test_util.h"

namespace kvp {
namespace {

// Disks by folder prefix: a path lies on the disk of the longest prefix it
// starts with; a path under no prefix does not exist. A disk's free bytes
// are reported in units of 1 byte, or as a pseudo file system of no size.
struct FakeDisks final : FileSystemCalls {
    struct Disk {
        std::string prefix;
        dev_t device;
        uint64_t free;
        bool sized = true;
    };
    std::vector<Disk> disks;
    std::vector<std::string> missing;  // folders that are not there (yet)
    bool statvfs_fails = false;
    std::vector<std::string> asked;  // the paths statvfs was asked about

    const Disk* disk_of(const std::string& path) const {
        for (const std::string& m : missing) {
            if (path == m) return nullptr;
        }
        const Disk* best = nullptr;
        for (const Disk& d : disks) {
            if (path.compare(0, d.prefix.size(), d.prefix) == 0 && (!best || d.prefix.size() > best->prefix.size()))
                best = &d;
        }
        return best;
    }
    int stat(const char* path, struct stat* info) override {
        const Disk* d = disk_of(path);
        if (d == nullptr) {
            errno = ENOENT;
            return -1;
        }
        std::memset(info, 0, sizeof *info);
        info->st_dev = d->device;
        info->st_mode = S_IFDIR;
        return 0;
    }
    int statvfs(const char* path, struct statvfs* info) override {
        asked.emplace_back(path);
        const Disk* d = disk_of(path);
        if (d == nullptr || statvfs_fails) {
            errno = d == nullptr ? ENOENT : ENOSYS;
            return -1;
        }
        std::memset(info, 0, sizeof *info);
        info->f_frsize = 1;
        info->f_bsize = 4096;
        info->f_blocks = d->sized ? ~fsblkcnt_t(0) : 0;
        info->f_bavail = d->free;
        info->f_bfree = d->free + 1000;  // root's reserve is not the user's
        return 0;
    }
};

TEST(DiskSpace, FoldersOnOneDiskCountTogether) {
    FakeDisks fake;
    fake.disks = {{".", 1, 1000}, {"/a", 2, 1000}, {"/b", 3, 1000}};
    test::ScopedFileCalls scope(fake);

    // Each fits its disk alone; the two on "." do not fit it together.
    std::vector<DiskShortfall> found = find_disk_shortfalls({{"", 600}, {"lane1/", 500}, {"/a/x", 900}, {"/b", 1000}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].folders, (std::vector<std::string>{"./", "lane1/"}));
    EXPECT_EQ(found[0].needed, 1100u);
    EXPECT_EQ(found[0].free, 1000u);

    // The same folder twice is one folder holding both.
    found = find_disk_shortfalls({{"/a/x", 600}, {"/a/x", 600}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].folders, (std::vector<std::string>{"/a/x"}));
    EXPECT_EQ(found[0].needed, 1200u);

    // Exactly the free space fits; a byte more does not.
    EXPECT_TRUE(find_disk_shortfalls({{"/a", 400}, {"/a/y", 600}}).empty());
    EXPECT_EQ(find_disk_shortfalls({{"/a", 401}, {"/a/y", 600}}).size(), 1u);
    // Sums saturate rather than wrap to a small figure.
    found = find_disk_shortfalls({{"/b", ~uint64_t(0)}, {"/b", 10}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].needed, ~uint64_t(0));
    // Nothing needed, nothing asked.
    fake.asked.clear();
    EXPECT_TRUE(find_disk_shortfalls({{"/a", 0}}).empty());
    EXPECT_TRUE(fake.asked.empty());
}

TEST(DiskSpace, AFolderNotMadeYetCountsOnItsParentsDisk) {
    FakeDisks fake;
    fake.disks = {{".", 1, 100}, {"/big", 2, 1u << 30}, {"/big/small", 3, 10}};
    fake.missing = {"swap/kqs-0/", "swap/kqs-0", "swap", "/big/small/kqs-1/", "/big/small/kqs-1"};
    test::ScopedFileCalls scope(fake);
    const std::vector<DiskShortfall> found =
        find_disk_shortfalls({{"swap/kqs-0/", 101}, {"/big/small/kqs-1/", 11}});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].folders, (std::vector<std::string>{"swap/kqs-0/"}));
    EXPECT_EQ(found[0].free, 100u);
    EXPECT_EQ(found[1].folders, (std::vector<std::string>{"/big/small/kqs-1/"}));
    EXPECT_EQ(found[1].free, 10u);
    // The space was asked of the folders that are there.
    EXPECT_EQ(fake.asked, (std::vector<std::string>{".", "/big/small"}));
}

TEST(DiskSpace, ADiskThatCannotTellIsNotHeldAgainstTheRun) {
    FakeDisks fake;
    fake.disks = {{"/proc", 1, 0, false}, {"/nowhere", 2, 0}};
    fake.missing = {"/nowhere/x"};
    test::ScopedFileCalls scope(fake);
    EXPECT_TRUE(find_disk_shortfalls({{"/proc/x", 1}}).empty());
    fake.statvfs_fails = true;
    EXPECT_TRUE(find_disk_shortfalls({{"/nowhere/x", 1}}).empty());
    // No existing parent at all.
    fake.disks.clear();
    EXPECT_TRUE(find_disk_shortfalls({{"/nowhere/x", 1}, {"relative", 1}}).empty());
}

TEST(DiskSpace, TheRefusalNamesFoldersNeededAndFree) {
    FakeDisks fake;
    fake.disks = {{".", 1, 27000000}, {"/b", 2, 5000}};
    test::ScopedFileCalls scope(fake);
    std::string message;
    try {
        check_disk_space({{"", 50000000}, {"kqs-0/", 1000000}, {"/b/kqs-1/", 6000}});
    } catch (const InvalidParametersException& e) {
        message = e.message;
        EXPECT_EQ(e.function, "");
    }
    EXPECT_EQ(message,
              "Not enough disk space to start.\n"
              "\n"
              "    Folder:  ./\n"
              "    Folder:  kqs-0/\n"
              "    Needed:  51,000,000 bytes (48.6 MiB)\n"
              "    Free:    27,000,000 bytes (25.7 MiB)\n"
              "\n"
              "    Folder:  /b/kqs-1/\n"
              "    Needed:  6,000 bytes (5.86 KiB)\n"
              "    Free:    5,000 bytes (4.88 KiB)\n"
              "\n"
              "Free some space there, or choose other folders.");
    EXPECT_NO_THROW(check_disk_space({{"", 27000000}, {"/b/kqs-1/", 5000}}));
}

TEST(DiskSpace, TheSystemsCallsAnswerForTheTestFolder) {
    // The real file system of the test's folder has room for a byte, and
    // not for all the bytes there are.
    EXPECT_TRUE(find_disk_shortfalls({{"", 1}, {"not/made/yet/", 1}}).empty());
    const std::vector<DiskShortfall> found = find_disk_shortfalls({{"", ~uint64_t(0)}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0].free, 0u);
    EXPECT_LT(found[0].free, ~uint64_t(0));
}

}  // namespace
}  // namespace kvp
