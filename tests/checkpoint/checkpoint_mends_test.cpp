/*
 * Stops or kills a toy computation at a chosen point of its checkpointing, then edits or inspects
 * what is left on disk and checks how a resume answers. Edited checkpoints are rehashed, so the
 * refusals come from the checks on blocks and bindings and not from a stale hash. Kills happen in
 * a child process through the write hooks, and the parent then examines the folder the child left.
 * The working folder is shared by all of this, so cases that loop clean it before each new run.
 * The file calls and write hooks are global too, and whoever replaces the file calls must put the
 * previous ones back.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/toy_far_number.h"
#include "core/exceptions.h"
#include "farmemory/raid0_fixture.h"
#include "platform/files/file_calls.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace {

using namespace kvp;
using kvp::test::files_under;
using kvp::test::Raid0;
using kvp::test::Raid0Shape;
using kvp::test::run_toy;
using kvp::test::ToyFarNumber;
using kvp::test::ToyOptions;
using kvp::test::ToyStopped;

using kvp::test::toy_version;

using CheckpointMends = test::CheckpointFolderTest;

// Two lanes are assumed throughout: the paths swap/kqs-0 and swap/kqs-1 written out in the tests
// depend on this number.
Raid0Shape lanes(bool checksums) {
    Raid0Shape shape;
    shape.lanes = 2;
    shape.checksums = checksums;
    return shape;
}

// Leaves the checkpoint of commit k in the working folder. The run is ended by the ToyStopped
// exception, and manager and raid are gone on return, so a later resume has just the files to go
// by.
void stop_after(int k, bool checksums = true) {
    test::ConsoleCapture quiet;
    Raid0 raid(lanes(checksums));
    KeyValueManager manager(toy_version, "");
    ToyOptions options;
    options.stop_after_commit = k;
    EXPECT_THROW(run_toy<uint64_t>(manager, *raid.allocator, options), ToyStopped);
}

// Replaces the first occurrence in the item and rehashes the file.
void edit_item(int32_t key, const std::string& from, const std::string& to) {
    Checkpoint checkpoint;
    checkpoint.load_file(checkpoint_file_name);
    std::string& item = checkpoint.items.at(key);
    const size_t at = item.find(from);
    // A text that is not found ends this helper alone, before the file is rewritten: the failure
    // is recorded, but the calling test goes on with an unedited checkpoint.
    ASSERT_NE(at, std::string::npos) << from;
    item.replace(at, from.size(), to);
    test::rewrite_checkpoint(checkpoint, toy_version);
}

void edit_item0(const std::string& from, const std::string& to) { edit_item(0, from, to); }

// Counts the opens of files while installed.
class CountingCalls final : public FileSystemCalls {
public:
    // Installs itself and keeps the calls it replaced, to which it forwards and which the
    // destructor puts back. Nested replacements must therefore end in the reverse order of their
    // start.
    CountingCalls() : m_previous(set_file_calls(this)) {}
    ~CountingCalls() override { set_file_calls(m_previous); }
    int open(const char* path, int flags, unsigned mode) override {
        // Noted before the call is forwarded, so an open that fails is counted as well.
        opened.push_back(path);
        return m_previous->open(path, flags, mode);
    }
    std::vector<std::string> opened;

private:
    FileSystemCalls* m_previous;
};

// What resuming a checkpoint whose first item has `from` edited to `to`
// raised: the block's refusal, the files it opened, whether the folder kept
// its files.
struct Refusal {
    std::string message;
    // Opens other than that of the checkpoint file itself; empty means the refusal came before an
    // object was touched.
    std::vector<std::string> opened;
    bool files_unchanged = false;
};

// Starts from a fresh checkpoint of commit 2 each time, so one edit never builds on another.
// Exceptions other than ParseException are not caught here and fail the calling test.
Refusal resume_edited(const std::string& from, const std::string& to) {
    test::clean_checkpoint_folder();
    stop_after(2);
    edit_item0(from, to);
    Raid0 raid(lanes(true));
    // Listed after the raid is set up, so anything the raid creates is not taken for a change made
    // by the resume.
    const std::vector<std::string> before = files_under(".");
    test::ConsoleCapture quiet;
    Refusal refusal;
    {
        // The inner block ends the counting before the folder is listed again; the resumed manager
        // is gone by then too, so files removed by its destructor would show as a change.
        CountingCalls calls;
        try {
            // The blocks are read when the checkpoint is: the refusal comes
            // before any frame runs.
            KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
            // Reached just when the constructor wrongly accepted the edited block.
            run_toy<uint64_t>(resumed, *raid.allocator);
            ADD_FAILURE() << "the resume went on";
        } catch (const ParseException& e) {
            EXPECT_EQ(e.function, "FarObjectBlock::load()");
            refusal.message = e.message;
        }
        // Reading the checkpoint itself opens no object.
        for (const std::string& path : calls.opened) {
            if (path != checkpoint_file_name) refusal.opened.push_back(path);
        }
    }
    refusal.files_unchanged = files_under(".") == before;
    return refusal;
}

TEST_F(CheckpointMends, ObjectNamesThatAreNoCheckpointNamesStopTheResumeBeforeAnyOpen) {
    // The names fail in different ways: climbing out of the folder, an absolute path, a slash
    // inside, a climb behind a proper beginning, no number directly after "checkpoint", and no
    // "checkpoint" at all.
    for (const std::string bad : {"../../x", "/etc/x", "kqr_a/b.sf", "kqr_checkpoint0_0_../A.sf",
                                  "kqr_checkpoint_0_A.sf", "kqr_tmp.sf"}) {
        SCOPED_TRACE(bad);
        const Refusal refusal = resume_edited("kqr_checkpoint0_0_A.sf", bad);
        EXPECT_EQ(refusal.message, "Invalid Checkpoint Object: the name is not a checkpoint object name: " + bad);
        // The streamed front() is evaluated when the expectation fails, and then the vector has an
        // element; on success it is skipped, so the empty vector is not read.
        EXPECT_TRUE(refusal.opened.empty()) << refusal.opened.front();
        EXPECT_TRUE(refusal.files_unchanged);
    }
}

TEST_F(CheckpointMends, ABlockReachingPastItsStorageIsRefused) {
    // A: T = 2, L = 37, AL = 42.
    const std::pair<const char*, const char*> edits[] = {
        {"    AL  :\t42", "    AL  :\t38"},  // T + L = 39 > AL
        {"    T   :\t2", "    T   :\t-1"},
        {"    L   :\t37", "    L   :\t-37"},
        {"    AL  :\t42", "    AL  :\t9223372036854775807"},  // AL x 8 bytes cannot be addressed
    };
    // The bounds are 0 <= T, 0 <= L and T + L <= AL, with AL also small enough to address.
    // Unedited, 2 + 37 = 39 fits into 42. Each edit changes one number, so one bound alone is put
    // to the test.
    for (const auto& [from, to] : edits) {
        SCOPED_TRACE(to);
        const Refusal refusal = resume_edited(from, to);
        // rfind with position 0 tests for a prefix. The text after the object's name differs with
        // the bound that was broken and is left open.
        EXPECT_EQ(refusal.message.rfind("Invalid Checkpoint Object: kqr_checkpoint0_0_A.sf: ", 0), 0u)
            << refusal.message;
        EXPECT_TRUE(refusal.opened.empty());
    }
}

// A sign is 0 or 1; any other value read as "set" would let a forged
// block, or a forged block and binding that agree, pass.
TEST_F(CheckpointMends, ASignOtherThanZeroOrOneIsRefusedInTheBlockAndInItsBinding) {
    // A's block comes first in item 0 and its binding first in the bindings; its sign is set.
    const std::string block = "    sign:\t1\r\n";
    // The blank before the colon is what tells the binding's line from the block's; a change in
    // either layout makes edit_item() fail to find its text.
    const std::string bound = "    sign :\t1\r\n";
    const std::string prefix = "Invalid Checkpoint Object: kqr_checkpoint0_0_A.sf: sign = ";
    // Several values would pass a careless number parser. 36893488147419103233 is 2 to the 65th
    // plus 1 and wraps to 1 in 64 bits, 18446744073709551615 is what -1 becomes when unsigned, and
    // 01 equals 1 as a number. The empty string leaves the field without a value.
    for (const char* value : {"18446744073709551615", "2", "-1", "36893488147419103233", "01", "abc", ""}) {
        for (const int where : {0, 1, 2}) {  // the block, the binding, both
            SCOPED_TRACE(std::string(value) +
                         (where == 0 ? " in the block" : where == 1 ? " in the binding" : " in both"));
            test::clean_checkpoint_folder();
            stop_after(2);
            if (where != 1) edit_item(0, block, "    sign:\t" + std::string(value) + "\r\n");
            if (where != 0) {
                edit_item(checkpoint_key_object_bindings, bound, "    sign :\t" + std::string(value) + "\r\n");
            }
            const std::vector<std::string> before = files_under(".");
            test::ConsoleCapture quiet;
            std::string function, message;
            try {
                // Constructing the manager is enough: blocks and bindings are both read here, so
                // no computation has to run.
                KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
                ADD_FAILURE() << "the checkpoint was taken";
            } catch (const StringException& e) {
                function = e.function;
                message = e.message;
            }
            const std::string refusal = prefix + value + " (needs 0 or 1).";
            // The block's error wins when both places are bad, and it arrives unwrapped. With a
            // good block and a bad binding, the constructor reports the same refusal behind its
            // own sentence.
            if (where == 1) {
                EXPECT_EQ(function, "KeyValueManager::KeyValueManager()");
                EXPECT_EQ(message, "The bindings of the checkpoint's objects cannot be read: " + refusal);
            } else {
                EXPECT_EQ(function, "FarObjectBlock::load()");
                EXPECT_EQ(message, refusal);
            }
            EXPECT_TRUE(files_under(".") == before);
        }
    }
    // The values a sign takes still resume: 0 in both places is the other sign, bound alike.
    test::clean_checkpoint_folder();
    stop_after(2);
    edit_item(0, block, "    sign:\t0\r\n");
    edit_item(checkpoint_key_object_bindings, bound, "    sign :\t0\r\n");
    test::ConsoleCapture quiet;
    EXPECT_NO_THROW(KeyValueManager resumed(KeyValueManager::Resume{}, toy_version));
}

TEST_F(CheckpointMends, AShortObjectFileIsRefusedWhenItIsOpened) {
    for (bool checksums : {true, false}) {
        // One case shortens an object's data in one lane, the other its checksum file in the other
        // lane, so both kinds of file and both lanes are covered.
        for (const char* shortened : {"swap/kqs-1/kqr_checkpoint0_0_A.sf", "swap/kqs-0/kqr_checkpoint0_0_A.sf.checksums"}) {
            // The checksum file is a case just for runs with checksums.
            if (!checksums && std::string(shortened).find(".checksums") != std::string::npos) continue;
            SCOPED_TRACE(shortened);
            test::clean_checkpoint_folder();
            stop_after(2, checksums);
            const uint64_t length = std::filesystem::file_size(shortened);
            // Four bytes off the end leave the file present and openable, so its length is what
            // has to give it away.
            std::filesystem::resize_file(shortened, length - 4);

            Raid0 raid(lanes(checksums));
            test::ConsoleCapture quiet;
            // Outside the try on purpose of the check: the checkpoint itself is intact and must be
            // accepted. The short file is noticed later, when the run opens the object.
            KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
            try {
                run_toy<uint64_t>(resumed, *raid.allocator);
                FAIL();
            } catch (const CheckpointObjectException& e) {
                // Refused as the resume's own check refuses it, the file named.
                EXPECT_EQ(e.message.rfind("Checkpoint object kqr_checkpoint0_0_A.sf cannot be opened or read.", 0), 0u)
                    << e.message;
                EXPECT_NE(e.message.find("The file is shorter than its object."), std::string::npos) << e.message;
                EXPECT_FALSE(e.may_resume);
            }
            // The files of the checkpoint stay where they were.
            EXPECT_TRUE(std::filesystem::exists("swap/kqs-0/kqr_checkpoint0_0_A.sf"));
            EXPECT_TRUE(std::filesystem::exists("swap/kqs-1/kqr_checkpoint1_0_B.sf"));
        }
    }
}

TEST_F(CheckpointMends, AStoredStepBeyondTheLastStepIsRefused) {
    stop_after(3);
    Raid0 raid(lanes(true));
    test::ConsoleCapture quiet;
    KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
    ToyOptions options;
    // The checkpoint stores step 3, so a run that ends at 2 has been passed already. The manager
    // loads without complaint, and the refusal comes when the toy's function begins loading.
    options.last_step = 2;
    try {
        run_toy<uint64_t>(resumed, *raid.allocator, options);
        FAIL();
    } catch (const StringException& e) {
        EXPECT_EQ(e.function, "KeyValueManager::function_begin_loading()");
        EXPECT_EQ(e.message.rfind("Step Out of Range: Toy::run()\n\n    Checkpoint: 3\n    Last Step:  2\n\n", 0), 0u)
            << e.message;
    }
}

// The object names a checkpoint file refers to.
std::vector<std::string> referenced_objects() {
    Checkpoint checkpoint;
    checkpoint.load_file(checkpoint_file_name);
    std::vector<std::string> names;
    for (const auto& [key, item] : checkpoint.items) {
        for (size_t at = item.find("Object:\t"); at != std::string::npos; at = item.find("Object:\t", at + 1)) {
            // The tag "Object:" with its tab is 8 characters long, and the name runs from there to
            // the carriage return. With the tag at 10 and the return at 40, the name starts at 18
            // and has 40 - 10 - 8 = 22 characters, as kqr_checkpoint0_0_A.sf does. Names that
            // occur more than once are kept each time.
            names.push_back(item.substr(at + 8, item.find('\r', at) - at - 8));
        }
    }
    return names;
}

uint64_t stored_step() {
    Checkpoint checkpoint;
    checkpoint.load_file(checkpoint_file_name);
    const char* cursor = checkpoint.find_item(0);
    // Item 0 begins with a string and the step follows it. The string is read and dropped to bring
    // the cursor to the number; cursor points into checkpoint, which must stay alive until both
    // are read.
    checkpoint_read_string(cursor);
    return static_cast<uint64_t>(checkpoint_read_int(cursor));
}

// In a child, in a clean folder: a toy run from a new checkpoint, killed
// (SIGKILL) at the first write step `kill_here` takes.
test::ChildResult killed_toy_run(const std::function<bool(CheckpointWriteStep)>& kill_here) {
    // Cleaned in the parent before the child starts, so whatever the parent finds afterwards comes
    // from this run.
    test::clean_checkpoint_folder();
    return test::run_in_child([&] {
        Raid0 raid(lanes(true));
        KeyValueManager manager(toy_version, "");
        // Set inside the child, so the parent's own hooks stay as they were and its later resume
        // is not killed.
        checkpoint_write_hooks().reached = [&](CheckpointWriteStep reached) {
            // SIGKILL cannot be caught and runs no destructors, so the folder stays exactly as the
            // step left it. If kill_here never returns true, the run ends normally and the caller
            // sees another term_signal.
            if (kill_here(reached)) ::kill(::getpid(), SIGKILL);
        };
        run_toy<uint64_t>(manager, *raid.allocator);
    });
}

TEST_F(CheckpointMends, AProcessKilledBetweenAnyTwoStepsOfAWriteLeavesACheckpointThatLoads) {
    // Listed in the order a write reaches them; the test for s >= 2 below relies on file_renamed
    // being third.
    const CheckpointWriteStep steps[] = {CheckpointWriteStep::objects_renamed, CheckpointWriteStep::new_file_written,
                                         CheckpointWriteStep::file_renamed,
                                         CheckpointWriteStep::old_objects_released};
    for (int k = 1; k <= 3; k++) {
        for (int s = 0; s < 4; s++) {
            SCOPED_TRACE("commit " + std::to_string(k) + ", step " + std::to_string(s));
            int writes = 0;
            const test::ChildResult child = killed_toy_run([&](CheckpointWriteStep reached) {
                // The first of the four steps counts the writes, so the later steps of the same
                // write still see its number. For k = 2 and s = 1, the second objects_renamed
                // raises writes to 2 and the new_file_written after it kills.
                if (reached == CheckpointWriteStep::objects_renamed) writes++;
                return writes == k && reached == steps[s];
            });
            ASSERT_EQ(child.term_signal, SIGKILL);
            // From the rename on, the new file is the checkpoint; before it, the previous one
            // still is. A kill in commit 2 thus leaves stored step 1 for s = 0 or 1, and step 2
            // for s = 2 or 3.
            const bool in_place = s >= 2;
            // Before the first rename there is no earlier checkpoint to fall back on, so nothing
            // can be resumed.
            if (k == 1 && !in_place) {
                EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
                continue;
            }
            ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
            EXPECT_EQ(stored_step(), static_cast<uint64_t>(in_place ? k : k - 1));
            // Whichever checkpoint is in place, its objects must be complete in both lanes.
            // Releasing old objects before the new file's rename would break this for the kills at
            // s = 0 and 1.
            for (const std::string& name : referenced_objects()) {
                for (const char* lane : {"swap/kqs-0/", "swap/kqs-1/"}) {
                    EXPECT_TRUE(std::filesystem::exists(lane + name)) << lane << name;
                    EXPECT_TRUE(std::filesystem::exists(lane + name + ".checksums")) << lane << name;
                }
            }
            Raid0 raid(lanes(true));
            test::ConsoleCapture quiet;
            KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
            // Loading is not enough: the resumed run must reach the result of the toy's reference.
            EXPECT_EQ(run_toy<uint64_t>(resumed, *raid.allocator), test::toy_reference<uint64_t>());
            resumed.delete_checkpoint();
        }
    }
}

// The checkpoint object files in the toy's lanes, by object name.
std::set<std::string> lane_objects() {
    std::set<std::string> names;
    for (const char* lane : {"swap/kqs-0", "swap/kqs-1"}) {
        // A lane's folder may not exist, and iterating over a missing directory would throw.
        if (!std::filesystem::is_directory(lane)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(lane)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(checkpoint_object_prefix, 0) != 0) continue;
            const std::string side = ".checksums";
            // An object and its checksum file count as one name, and the set merges the lanes as
            // well: up to four files become one entry. The size test keeps a name that is nothing
            // but the suffix from becoming empty.
            if (name.size() > side.size() && name.compare(name.size() - side.size(), side.size(), side) == 0) {
                name.resize(name.size() - side.size());
            }
            names.insert(name);
        }
    }
    return names;
}

// What the first checkpoint's list names, its header checked.
std::set<std::string> listed_objects() {
    Checkpoint::Items items;
    // An empty string means the header has no problem; the call also fills items, which is read
    // next.
    EXPECT_EQ(KeyValueManager::header_problem_at(test::toy_version, checkpoint_first_file_name, items), "");
    std::set<std::string> names;
    // A missing key yields an empty list through operator[], hence an empty set, and no exception.
    const std::string& list = items[checkpoint_key_first_objects];
    const std::string tag = "Object:\t";
    for (size_t at = list.find(tag); at != std::string::npos; at = list.find(tag, at + 1)) {
        const size_t begin = at + tag.size();
        names.insert(list.substr(begin, list.find("\r\n", begin) - begin));
    }
    return names;
}

// Until the first checkpoint file is in place, a kill leaves the list, whole
// and sealed, naming every object that has taken its checkpoint name (and at
// most the one about to); once it is in place the list is gone.
TEST_F(CheckpointMends, TheFirstListNamesEveryRenamedObjectUntilTheFirstCheckpointIsInPlace) {
    struct Moment {
        CheckpointWriteStep step;
        // Which arrival at the step is meant, counted from 1 within one run.
        int nth;
    };
    std::vector<Moment> moments;
    // The step is reached once for each object added to the list, so n = 3 kills with three names
    // written. Eight is meant to exceed the number of objects; the surplus rounds run to their end
    // and are handled below.
    for (int n = 1; n <= 8; n++) moments.push_back({CheckpointWriteStep::first_file_written, n});
    for (const CheckpointWriteStep step : {CheckpointWriteStep::objects_renamed, CheckpointWriteStep::new_file_written,
                                           CheckpointWriteStep::file_renamed,
                                           CheckpointWriteStep::old_objects_released}) {
        moments.push_back({step, 1});
    }
    // Counts the rounds that were really killed while listing, since rounds that ran to their end
    // skip the checks on the list.
    size_t killed_listing = 0;
    for (const Moment& moment : moments) {
        SCOPED_TRACE("step " + std::to_string(static_cast<int>(moment.step)) + ", time " + std::to_string(moment.nth));
        int seen = 0;
        const test::ChildResult child = killed_toy_run(
            [&](CheckpointWriteStep reached) { return reached == moment.step && ++seen == moment.nth; });
        if (child.term_signal != SIGKILL) {
            // The first checkpoint has fewer objects: it ran to its end, and
            // its manager took the list with it.
            EXPECT_EQ(moment.step, CheckpointWriteStep::first_file_written);
            EXPECT_FALSE(std::filesystem::exists(checkpoint_first_file_name));
            continue;
        }
        if (moment.step == CheckpointWriteStep::first_file_written) killed_listing++;
        const bool in_place = std::filesystem::exists(checkpoint_file_name);
        // The checkpoint file must exist from file_renamed on and not before, which ties the two
        // states examined below to the step of the kill.
        EXPECT_EQ(in_place, moment.step == CheckpointWriteStep::file_renamed ||
                                moment.step == CheckpointWriteStep::old_objects_released);
        if (in_place) {
            EXPECT_FALSE(std::filesystem::exists(checkpoint_first_file_name));
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(checkpoint_first_file_name));
        const std::set<std::string> listed = listed_objects();
        const std::set<std::string> found = lane_objects();
        // An object renamed but not listed would be one that nothing on disk names, so each file
        // found has to appear in the list. The reverse is not required here.
        for (const std::string& name : found) EXPECT_EQ(listed.count(name), 1u) << name << " is not listed";
        // Listed before its rename: one object at most is listed and not yet renamed.
        EXPECT_LE(listed.size(), found.size() + 1);
        // The list grows by one name each time it is written. A kill at the third writing must
        // show three names, with at least two of them already in the lanes by the bound above.
        if (moment.step == CheckpointWriteStep::first_file_written) {
            EXPECT_EQ(listed.size(), static_cast<size_t>(moment.nth));
        }
    }
    // Keeps the test from passing with every listing round skipped, as would happen if the step
    // were no longer reached.
    EXPECT_GE(killed_listing, 1u);
}

}  // namespace
