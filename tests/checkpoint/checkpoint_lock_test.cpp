// The lock of the working folder's checkpoint: one holder per process,
// shared within it, refused to every other process while held, free again
// when its process ends however it ends.
#include "checkpoint/checkpoint_lock.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "checkpoint/lock_holder.h"
#include "platform/files/file_test_util.h"
#include "support/child_process.h"

namespace kvp {
namespace {

// The whole text a refused acquire() carries in its exception; the refusal test compares it for
// equality, so a change of wording must be made in both places.
const char* kBusy = "Kalvenor Checkpoint File.txt is in use by another computation.";

TEST(CheckpointLock, HoldersInOneProcessShareTheLockAndTheLastRemovesItsFile) {
    std::shared_ptr<CheckpointLock> first = CheckpointLock::acquire();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::filesystem::exists(CheckpointLock::file_name));
    // While the first pointer lives, try_acquire() must hand back the same object and not a second
    // lock, which is why the pointers themselves are compared.
    std::shared_ptr<CheckpointLock> second = CheckpointLock::try_acquire();
    EXPECT_EQ(second, first);
    first.reset();
    EXPECT_TRUE(std::filesystem::exists(CheckpointLock::file_name));
    second.reset();
    EXPECT_FALSE(std::filesystem::exists(CheckpointLock::file_name));
    // And it can be taken again.
    EXPECT_NE(CheckpointLock::acquire(), nullptr);
}

TEST(CheckpointLock, AnotherProcessIsRefusedWhileTheLockIsHeld) {
    {
        // The inner scope bounds the other holder's life: the checks after the closing brace
        // expect the file gone and the lock free.
        const test::LockHolder other;
        EXPECT_EQ(CheckpointLock::try_acquire(), nullptr);
        // The same refusal has two forms: try_acquire() returns null, acquire() throws.
        try {
            (void)CheckpointLock::acquire();
            ADD_FAILURE() << "the lock was taken twice";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, kBusy);
        }
        EXPECT_TRUE(std::filesystem::exists(CheckpointLock::file_name));
    }
    EXPECT_FALSE(std::filesystem::exists(CheckpointLock::file_name));
    EXPECT_NE(CheckpointLock::acquire(), nullptr);
}

TEST(CheckpointLock, AHolderKilledLeavesAFileThatLocksNothing) {
    const test::ChildResult killed = test::run_in_child([] {
        // SIGKILL ends the child before the destructor of lock can run, so the file stays behind.
        // The next acquire() must take that leftover file over, and the release must remove it as
        // usual.
        const auto lock = CheckpointLock::acquire();
        ::raise(SIGKILL);
    });
    ASSERT_EQ(killed.term_signal, SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(CheckpointLock::file_name));
    std::shared_ptr<CheckpointLock> lock = CheckpointLock::acquire();
    EXPECT_NE(lock, nullptr);
    lock.reset();
    EXPECT_FALSE(std::filesystem::exists(CheckpointLock::file_name));
}

TEST(CheckpointLock, AForkedChildDoesNotTakeItsParentsLockForItsOwn) {
    const std::shared_ptr<CheckpointLock> held = CheckpointLock::acquire();
    const test::ChildResult child = test::run_in_child([] {
        // The child starts with a copy of the parent's memory, the held pointer included, so
        // handing that copy out would look like success. Exit code 3 marks that case, and _exit
        // leaves without running destructors.
        if (CheckpointLock::try_acquire() != nullptr) _exit(3);
    });
    EXPECT_EQ(child.exit_code, 0);
    // Nor does its end free the parent's lock or remove its file.
    EXPECT_TRUE(std::filesystem::exists(CheckpointLock::file_name));
    EXPECT_EQ(CheckpointLock::try_acquire(), held);
}

TEST(CheckpointLock, ALockFileThatCannotBeMadeIsAFileError) {
    // Opening the lock file's name fails with EACCES while calls is in scope. Declared first,
    // refused is destroyed after calls.
    test::RefusedCall refused(test::RefusedCall::open_call, {EACCES}, CheckpointLock::file_name);
    const test::ScopedFileCalls calls(refused);
    EXPECT_THROW((void)CheckpointLock::acquire(), FileIO::FileException);
    EXPECT_FALSE(std::filesystem::exists(CheckpointLock::file_name));
}

TEST(CheckpointLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    // The link gets an existing target with known content, so an open that followed it and
    // truncated or wrote the file would show in the text read back.
    std::ofstream("target.txt") << "kept";
    std::filesystem::create_symlink("target.txt", CheckpointLock::file_name);
    EXPECT_THROW((void)CheckpointLock::acquire(), FileIO::FileException);
    // Removes the link itself; the target stays to be read.
    std::filesystem::remove(CheckpointLock::file_name);
    std::ifstream in("target.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace kvp
