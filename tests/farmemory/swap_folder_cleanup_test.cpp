/*
 * Checks which leftover objects a cleanup takes out of the swap folders, and how the lock on such
 * a folder decides whether the cleanup may run and whether the folder itself goes. The fixture
 * moves the process into a folder named after the test, so relative swap paths land there. Tests
 * lay out files with make_files, call clean_swap_folders() or SwapFolderLock::acquire(), and
 * compare what is left through entries_of. Where another process must hold a lock, LockingChild
 * forks one and signals over two pipes, so the order of events does not depend on timing.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "core/exceptions.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/swap_folder_cleanup.h"
#include "farmemory/swap_folder_lock.h"

namespace {

using namespace kvp;
using kvp::test::failure_of;
namespace fs = std::filesystem;

// Makes the folder with any missing parents, then one-byte files in it; an empty name list makes
// just the folder. The temporary stream closes at the end of its statement, so the files are
// complete on return.
void make_files(const std::string& folder, const std::vector<std::string>& names) {
    fs::create_directories(folder);
    for (const std::string& name : names) std::ofstream(folder + "/" + name) << "x";
}

// A swap folder the cleanup left empty is removed with its lock: no entries.
std::set<std::string> entries_of(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Each test in a fresh folder of its own: the swap folders are relative.
class SwapFolderCleanup : public ::testing::Test {
protected:
    // The current folder belongs to the whole process, so the old one is kept before the move and
    // TearDown goes back to it. Without that return, the next test would take this folder as its
    // home and nest inside it.
    void SetUp() override {
        m_home = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path folder = m_home / (std::string("cleanup-") + info->name());
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    void TearDown() override { fs::current_path(m_home); }

private:
    fs::path m_home;
};

// Of these nine, the disk-raid0 rule takes three: kqr_tmp.sf, its checksums and kqr_.sf. The
// legacy rule takes kqr_a_checkpoint.sf as well, so the two cleanup tests expect different
// remainders from the same list.
const std::vector<std::string> kLeftovers = {
    "kqr_checkpoint3_0_Series.sf", "kqr_checkpoint3_0_Series.sf.checksums", "kqr_tmp.sf", "kqr_tmp.sf.checksums",
    "kqr_tmp.dat", "kqr_.sf", "other.sf", "kqr_a_checkpoint.sf", "kqr_checkpoint.sf",
};

TEST(SwapFolderNames, StaleNamesOfBothFrameworks) {
    struct Case {
        const char* name;
        bool disk_raid0;  // stale under the disk-raid0 rule
        bool legacy;      // stale under the legacy RAID 0/3 rule
    };
    // The two rules part where "checkpoint" stands further in: disk-raid0 spares
    // kqr_a_checkpoint.sf, legacy does not. Directly after the prefix both spare it. The match is
    // exact: one letter short, as in kqr_checkpoin.sf, or with a capital C, the name is stale
    // again.
    const Case cases[] = {
        {"kqr_tmp.sf", true, true},
        {"kqr_tmp.sf.checksums", true, true},
        {"kqr_.sf", true, true},  // seven characters: the shortest
        {"kqr_x.sf", true, true},
        {"kqr_x.sf.checksums", true, true},
        {"kqr_.sf.checksums", true, true},
        {"kqr.sf", false, false},
        {"kqr_sf", false, false},
        {"kqr_.s", false, false},
        {"kqr_tmp.dat", false, false},
        {"kqr_tmp.sfx", false, false},
        {"kqr_checkpoint3_0_Series.sf", false, false},
        {"kqr_checkpoint3_0_Series.sf.checksums", false, false},
        {"kqr_checkpoint.sf", false, false},
        {"kqr_checkpoin.sf", true, true},
        {"kqr_a_checkpoint.sf", false, true},  // the legacy rule looks at the front only
        {"kqr_a_checkpoint.sf.checksums", false, true},
        {"kqr_tmp.checksums", false, false},
        {"kqr_Checkpoint3_0_x.sf", true, true},
        {"other.sf", false, false},
        {"KQR_tmp.sf", false, false},
        {"kqs.lock", false, false},
        {".", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_stale_object_name(c.name, StaleNameRule::disk_raid0), c.disk_raid0) << c.name;
        EXPECT_EQ(is_stale_object_name(c.name, StaleNameRule::legacy_r03), c.legacy) << c.name;
    }
}

TEST_F(SwapFolderCleanup, DiskRaid0RemovesStaleObjectsAndTheirChecksums) {
    // Lane 0 keeps its default path, which puts its folder at kqs-0 in the current folder. The
    // number in the name is the lane's index, so lane 1 under "second" owns second/kqs-1 and
    // nothing else there.
    DiskRaid0Settings settings;
    settings.parameters.lanes.resize(2);
    settings.parameters.lanes[1].path = "second";
    make_files("kqs-0", kLeftovers);
    make_files("second/kqs-1", {"kqr_a.sf", "kqr_a.sf.checksums", "kqr_checkpoint1_0_x.sf"});
    make_files("second/kqs-0", {"kqr_a.sf"});  // lane 0's folder is under lane 0's path only

    settings.clean_swap_folders();
    EXPECT_EQ(entries_of("kqs-0"),
              (std::set<std::string>{"kqr_checkpoint3_0_Series.sf", "kqr_checkpoint3_0_Series.sf.checksums",
                                     "kqr_tmp.dat", "other.sf", "kqr_a_checkpoint.sf", "kqr_checkpoint.sf"}));
    EXPECT_EQ(entries_of("second/kqs-1"), std::set<std::string>{"kqr_checkpoint1_0_x.sf"});
    EXPECT_EQ(entries_of("second/kqs-0"), std::set<std::string>{"kqr_a.sf"});
}

// The entries made in kqs-0 all have names the rule calls stale, so it is their type alone that
// keeps them.
TEST_F(SwapFolderCleanup, OnlyRegularFilesGoAndLinksAreNotFollowed) {
    make_files("outside", {"kqr_target.sf"});
    make_files("kqs-0", {});
    fs::create_symlink("../outside/kqr_target.sf", "kqs-0/kqr_link.sf");
    fs::create_directory("kqs-0/kqr_folder.sf");
    ASSERT_EQ(::mkfifo("kqs-0/kqr_fifo.sf", 0600), 0);

    DiskRaid0Settings().clean_swap_folders();
    EXPECT_EQ(entries_of("kqs-0"), (std::set<std::string>{"kqr_link.sf", "kqr_folder.sf", "kqr_fifo.sf"}));
    EXPECT_EQ(entries_of("outside"), std::set<std::string>{"kqr_target.sf"});

    // A swap folder that is itself a link is left alone.
    make_files("elsewhere", {"kqr_tmp.sf"});
    DiskRaid0Settings linked;
    linked.parameters.lanes[0].path = "linked";
    fs::create_directory("linked");
    fs::create_directory_symlink("../elsewhere", "linked/kqs-0");
    linked.clean_swap_folders();
    EXPECT_EQ(entries_of("elsewhere"), std::set<std::string>{"kqr_tmp.sf"});
}

// Covers a folder missing under an existing path, a path missing altogether, and the legacy
// layout. Taking a folder's lock must not create the folder, and a missing one is no error.
TEST_F(SwapFolderCleanup, AMissingFolderIsNotMade) {
    DiskRaid0Settings disk;
    disk.parameters.lanes.resize(2);
    disk.parameters.lanes[1].path = "absent";
    disk.clean_swap_folders();
    EXPECT_FALSE(fs::exists("kqs-0"));
    EXPECT_FALSE(fs::exists("absent"));

    LegacyR03Settings legacy;
    legacy.clean_swap_folders();
    EXPECT_FALSE(fs::exists("kqs-00-0"));
}

TEST(SwapFolderNames, FolderNamesOfBothFrameworks) {
    struct LegacyCase {
        const char* path;
        size_t group;
        size_t index;
        const char* folder;
    };
    // The group is padded to two digits and grows past them (3 gives 03, 100 stays 100), while the
    // index is not padded. A "/" goes in between unless the path is empty or already ends in a
    // separator.
    const LegacyCase legacy[] = {
        {"p", 3, 0, "p/kqs-03-0"},
        {"p", 12, 5, "p/kqs-12-5"},
        {"p", 9, 10, "p/kqs-09-10"},
        {"p", 10, 0, "p/kqs-10-0"},
        {"p", 100, 1, "p/kqs-100-1"},
        {"p/", 0, 7, "p/kqs-00-7"},
        {"p\\", 3, 0, "p\\kqs-03-0"},  // a path ending in a backslash gets no "/"
        {"", 1, 2, "kqs-01-2"},
        {"/mnt/a/b", 63, 7, "/mnt/a/b/kqs-63-7"},
    };
    for (const LegacyCase& c : legacy) EXPECT_EQ(R03::path_folder(c.path, c.group, c.index), c.folder) << c.folder;
    EXPECT_EQ(DiskRaid0::lane_folder("p", 3), "p/kqs-3");
    EXPECT_EQ(DiskRaid0::lane_folder("p\\", 3), "p\\kqs-3");
    EXPECT_EQ(DiskRaid0::lane_folder("", 12), "kqs-12");
}

TEST_F(SwapFolderCleanup, LegacyRemovesStaleObjectsWithTheirChecksums) {
    LegacyR03Settings legacy;
    // The lane's position is the group number and the path's position within its lane is the
    // index: "d" and "e" in lane 1 give d/kqs-01-0 and e/kqs-01-1. An empty path means the current
    // folder.
    legacy.parameters.lanes = {R03::LaneConfig{R03::RaidType::raid0, {""}},
                               R03::LaneConfig{R03::RaidType::raid3, {"d", "e"}}};
    make_files("kqs-00-0", kLeftovers);
    make_files("d/kqs-01-0", {"kqr_x.sf", "kqr_x.sf.checksums"});
    make_files("e/kqs-01-1", {"kqr_y.sf", "kqr_a.sfx"});
    make_files("e/kqs-01-0", {"kqr_z.sf"});  // path 0's folder under path 1: not this layout's

    legacy.clean_swap_folders();
    // "checkpoint" further in is no checkpoint name for this framework.
    EXPECT_EQ(entries_of("kqs-00-0"),
              (std::set<std::string>{"kqr_checkpoint3_0_Series.sf", "kqr_checkpoint3_0_Series.sf.checksums",
                                     "kqr_tmp.dat", "other.sf", "kqr_checkpoint.sf"}));
    EXPECT_FALSE(fs::exists("d/kqs-01-0"));  // emptied, so removed
    EXPECT_TRUE(fs::exists("d"));             // the user's path stays
    EXPECT_EQ(entries_of("e/kqs-01-1"), std::set<std::string>{"kqr_a.sfx"});
    EXPECT_EQ(entries_of("e/kqs-01-0"), std::set<std::string>{"kqr_z.sf"});
}

// A child process holding a folder's lock until told to let go.
class LockingChild {
public:
    // Returns once the child has either taken the lock or ended. The child reports with one byte;
    // if acquiring throws, it exits without writing and read gives 0, which leaves m_locked false.
    // The parent must close its own copy of the write end first, or that read would wait forever.
    explicit LockingChild(const std::string& folder) {
        int locked[2];
        int release[2];
        if (::pipe(locked) != 0 || ::pipe(release) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(locked[0]);
            ::close(release[1]);
            // The child has just closed its copy of the release pipe's write end; with it open,
            // its read below would not see the parent's close as end of file. Exceptions are
            // stopped here and the child leaves by _exit, so it does not go on running the
            // parent's tests.
            try {
                // Lives to the end of the try block, so on the normal path its destructor lets the
                // lock go before _exit, which runs no destructors.
                auto lock = SwapFolderLock::acquire(folder);
                char byte = 1;
                if (::write(locked[1], &byte, 1) != 1) ::_exit(2);
                (void)::read(release[0], &byte, 1);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(release[0]);
        m_release = release[1];
        char byte = 0;
        m_locked = ::read(locked[0], &byte, 1) == 1;
        ::close(locked[0]);
    }

    ~LockingChild() { finish(); }

    bool locked() const { return m_locked; }

    // Lets go of the lock; the child's exit code.
    int finish() {
        if (m_pid <= 0) return -1;
        ::close(m_release);
        // Closing the pipe was the signal to let go; waiting for the exit means the lock is gone
        // when this returns.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

// The cleanup takes its locks before it deletes anything. Here lane 0's lock succeeds and lane 1's
// is refused, so a cleanup that went lane by lane would already have lost kqr_a.sf.
TEST_F(SwapFolderCleanup, AFolderInUseByAnotherProcessStopsTheCleanupBeforeAnythingGoes) {
    DiskRaid0Settings disk;
    disk.parameters.lanes.resize(2);
    make_files("kqs-0", {"kqr_a.sf"});
    make_files("kqs-1", {"kqr_b.sf"});
    {
        LockingChild child("kqs-1");
        ASSERT_TRUE(child.locked());
        auto failure = failure_of([&] { disk.clean_swap_folders(); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, "kqs-1 is in use by another computation.");
        // Lane 0's folder, locked before lane 1's refused, is left whole too.
        EXPECT_EQ(entries_of("kqs-0"), std::set<std::string>{"kqr_a.sf"});
        EXPECT_EQ(entries_of("kqs-1"), (std::set<std::string>{"kqr_b.sf", SwapFolderLock::file_name}));
        EXPECT_EQ(child.finish(), 0);
    }
    // The lock this process took on lane 0's folder was let go with the failure.
    disk.clean_swap_folders();
    EXPECT_FALSE(fs::exists("kqs-0"));
    EXPECT_FALSE(fs::exists("kqs-1"));
}

// The last holder's release removes a swap folder it leaves empty; a folder
// the program does not name, or one holding files, stays.
TEST_F(SwapFolderCleanup, AReleasedSwapFolderGoesOnlyWhenEmptyAndNamedByTheProgram) {
    struct Case {
        std::string folder;
        std::vector<std::string> files;
        bool stays;
    };
    const Case cases[] = {
        {"p/kqs-0", {}, false},
        {"p/kqs-00-1/", {}, false},
        {"q/kqs-1", {"kqr_checkpoint1_0_x.sf"}, true},
        {"users-folder", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        make_files(c.folder, c.files);
        {
            // Within one process a folder can be acquired twice. Resetting the first holder must
            // leave the folder; the second goes at the end of this block, and that release removes
            // an empty swap folder.
            auto first = SwapFolderLock::acquire(c.folder);
            auto second = SwapFolderLock::acquire(c.folder);
            first.reset();
            EXPECT_TRUE(fs::is_directory(c.folder));  // still held
        }
        EXPECT_EQ(fs::exists(c.folder), c.stays);
        if (c.stays) { EXPECT_EQ(entries_of(c.folder).size(), c.files.size()); }
    }
}

// A swap folder whose lock cannot be made is refused in the user's words: the
// path they gave when that is what is missing, the folder itself otherwise;
// nothing is made on the way.
TEST_F(SwapFolderCleanup, AFolderThatCannotBeLockedIsNamedWithWhatIsWrong) {
    make_files("plain-parent", {});
    ASSERT_TRUE(std::ofstream("a file").good());
    // When the last part of the folder is a name the program gives, the message quotes the user's
    // path in front of it, "missing/" for missing/kqs-00-0. For another name it quotes the folder
    // whole, even if the parent is missing too, as with plain-parent/deeper/folder.
    const struct {
        const char* folder;
        const char* message;
    } cases[] = {
        {"missing/kqs-00-0",
         "The swap folder \"missing/\" cannot be used: it does not exist.\n"
         "(SwapFolderLock::acquire(): no lock file in missing/kqs-00-0)"},
        {"a file/kqs-1",
         "The swap folder \"a file/\" cannot be used: it is not a folder.\n"
         "(SwapFolderLock::acquire(): no lock file in a file/kqs-1)"},
        {"plain-parent/deeper/folder",
         "The swap folder \"plain-parent/deeper/folder\" cannot be used: it does not exist.\n"
         "(SwapFolderLock::acquire(): no lock file in plain-parent/deeper/folder)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto failure = failure_of([&] { SwapFolderLock::acquire(c.folder); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, c.message);
    }
    EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(SwapFolderCleanup, ALockedLegacyFolderIsNamed) {
    LegacyR03Settings legacy;
    legacy.parameters.lanes[0].paths[0] = "p";
    make_files("p/kqs-00-0", {"kqr_a.sf"});
    LockingChild child("p/kqs-00-0");
    ASSERT_TRUE(child.locked());
    auto failure = failure_of([&] { legacy.clean_swap_folders(); });
    EXPECT_EQ(failure.message, "p/kqs-00-0 is in use by another computation.");
    // Looks for the one file instead of comparing the whole set, since the child's lock file is in
    // the folder as well.
    EXPECT_TRUE(entries_of("p/kqs-00-0").count("kqr_a.sf"));
}

}  // namespace
