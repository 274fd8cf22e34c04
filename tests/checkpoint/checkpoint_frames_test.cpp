/*
 * Runs a small toy computation through the checkpoint manager on two disk-raid0 lanes and checks
 * the words it ends with, the text of the checkpoint file and the object files under "swap". Most
 * tests go the same way: run_until_commit() stops a fresh run by an exception after commit k, and
 * a second manager built with Resume goes on from what is left on disk. That folder is the only
 * thing the two runs share, so a test with several rounds has to empty it in between. Other tests
 * drive a frame by hand, in the order function_begin, begin_step, the objects and values of the
 * step, commit_checkpoint. The last test puts its own file calls in place to see in which order a
 * commit syncs and writes.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/toy_far_number.h"
#include "core/exceptions.h"
#include "farmemory/raid0_fixture.h"
#include "platform/files/file_calls.h"
#include "support/console_capture.h"
#include "support/word_types.h"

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

// The stopped run and the one that resumes it both take their shape from here, so the second looks
// for the objects in the same lanes the first wrote.
Raid0Shape two_lanes(bool checksums = true) {
    Raid0Shape shape;
    shape.lanes = 2;
    shape.checksums = checksums;
    return shape;
}

// The object files under the swap path, lock files left out; with an
// allocator, once its lanes have deleted those of destroyed objects.
std::vector<std::string> object_files(const Raid0* raid = nullptr) {
    if (raid != nullptr) (*raid)->settle();
    std::vector<std::string> found;
    for (const std::string& f : files_under("swap")) {
        if (f.find("kqs.lock") == std::string::npos) found.push_back(f);
    }
    return found;
}

// Runs the toy with a new checkpoint manager up to the commit, as a run that
// ends there with an exception.
template <typename W>
void run_until_commit(int k, bool checksums = true) {
    // The order of these locals matters at the end of the function. The manager goes first, while
    // the allocator its pooled objects came from still exists; the capture goes last, so it also
    // takes the warning a manager gives when it ends with live checkpoint files.
    test::ConsoleCapture quiet;
    Raid0 raid(two_lanes(checksums));
    KeyValueManager manager(toy_version, "");
    ToyOptions options;
    // Commits are counted from 1, sequence numbers in file names from 0. After k = 2 the objects
    // are named kqr_checkpoint0_... and kqr_checkpoint1_..., and a manager that resumes reports
    // sequence number 2, the next one to write.
    options.stop_after_commit = k;
    EXPECT_THROW(run_toy<W>(manager, *raid.allocator, options), ToyStopped);
}

// Each typed test runs once for each type in test::WordTypes, so sizes in bytes are written as a
// count of words times sizeof(W).
template <typename W>
class CheckpointWords : public test::CheckpointFolderTest {};
TYPED_TEST_SUITE(CheckpointWords, test::WordTypes);

using CheckpointFrames = test::CheckpointFolderTest;
using CheckpointObjectBlock = test::CheckpointFolderTest;

TYPED_TEST(CheckpointWords, AToyStoppedAfterAnyCommitResumesToTheSameWords) {
    using W = TypeParam;
    for (int k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        run_until_commit<W>(k);
        ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
        {
            Raid0 raid(two_lanes());
            KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
            EXPECT_EQ(resumed.sequence_number(), static_cast<uint64_t>(k));
            EXPECT_EQ(run_toy<W>(resumed, *raid.allocator), test::toy_reference<W>());
            // A finished run still has its last checkpoint on disk. Without this call the two
            // checks below would fail and the next k would start among the files of this one.
            resumed.delete_checkpoint();
        }
        EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
        EXPECT_TRUE(object_files().empty());
    }
}

// The value after `label` up to the line end of the checkpoint's header,
// replaced by `value` when one is given.
std::string header_field(Checkpoint& checkpoint, const std::string& label, const std::string* value = nullptr) {
    // A reference into the items, so a replacement changes the checkpoint held in memory; the file
    // changes only when the caller writes it.
    std::string& header = checkpoint.items.at(checkpoint_key_header);
    const size_t at = header.find(label);
    // A missing label gives a marker instead of an exception: a comparison then fails with the
    // label in its message. In that case a given value is not stored.
    if (at == std::string::npos) return "<missing " + label + ">";
    const size_t begin = at + label.size();
    // If the line has no line end, end is npos, and the count npos - begin is cut to the rest of
    // the string by both substr and replace.
    const size_t end = header.find("\r\n", begin);
    const std::string old = header.substr(begin, end - begin);
    if (value != nullptr) header.replace(begin, end - begin, *value);
    return old;
}

// The checkpoint on disk as a build wrote it whose header's figure left out
// the checkpoint the header heads: the figure set, the hash made again.
void set_stored_largest(uint64_t bytes) {
    Checkpoint checkpoint;
    checkpoint.load_file(checkpoint_file_name);
    const std::string figure = std::to_string(bytes);
    const std::string empty;
    header_field(checkpoint, "Largest Checkpoint: \t", &figure);
    // The hash is made while its own field is empty, because it cannot cover itself, and after the
    // figure is set, because a hash made earlier would cover the old figure. Only then is it put
    // into the field and the file written.
    header_field(checkpoint, "Hash: \t", &empty);
    const std::string hash = checkpoint_hash(write_checkpoint_header(checkpoint.items));
    header_field(checkpoint, "Hash: \t", &hash);
    checkpoint.write_file(checkpoint_file_name);
}

// The toy's checkpoints hold A (42 words), then A and B (79), then B and C
// (75): the largest is the second. A run stopped after any commit and
// resumed knows it, from the header of the file it resumed from, or, for a
// file whose header left out its own checkpoint, from the objects it loaded.
TYPED_TEST(CheckpointWords, TheLargestCheckpointCountsTheCheckpointsBeforeARestart) {
    using W = TypeParam;
    const uint64_t largest = 79 * sizeof(W);
    {
        test::ConsoleCapture quiet;
        Raid0 raid(two_lanes());
        KeyValueManager manager(toy_version, "");
        run_toy<W>(manager, *raid.allocator);
        EXPECT_EQ(manager.get_largest_checkpoint(), largest);
        manager.delete_checkpoint();
    }
    // Index k - 1 gives the figure in the header after commit k: so_far counts the checkpoint the
    // header belongs to, before leaves it out. With 8-byte words commit 2 gives 632 against 336.
    // At k = 3 both are 632, since the third checkpoint, 75 words, is smaller than the second.
    const uint64_t so_far[] = {42 * sizeof(W), 79 * sizeof(W), 79 * sizeof(W)};
    const uint64_t before[] = {0, 42 * sizeof(W), 79 * sizeof(W)};
    for (int k = 1; k <= 3; k++) {
        for (bool old_header : {false, true}) {
            SCOPED_TRACE(std::to_string(k) + (old_header ? ", header without its own checkpoint" : ""));
            run_until_commit<W>(k);
            Checkpoint stored;
            stored.load_file(checkpoint_file_name);
            EXPECT_EQ(header_field(stored, "Largest Checkpoint: \t"), std::to_string(so_far[k - 1]));
            // The telling case is k = 2: the header then says 42 words and the one commit still to
            // come holds 75, so 79 can only come from the sizes of A and B as they are loaded.
            if (old_header) set_stored_largest(before[k - 1]);
            {
                test::ConsoleCapture quiet;
                Raid0 raid(two_lanes());
                KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
                EXPECT_EQ(run_toy<W>(resumed, *raid.allocator), test::toy_reference<W>());
                EXPECT_EQ(resumed.get_largest_checkpoint(), largest);
                resumed.delete_checkpoint();
            }
            test::clean_checkpoint_folder();
        }
    }
}

TYPED_TEST(CheckpointWords, EveryLaneHoldsTheObjectFilesOfTheCheckpoint) {
    using W = TypeParam;
    run_until_commit<W>(2);
    // Commit 2 (sequence 1) holds A of sequence 0 and B of sequence 1; each
    // lane has both, with their side files.
    const std::vector<std::string> expected = {
        "kqs-0/kqr_checkpoint0_0_A.sf", "kqs-0/kqr_checkpoint0_0_A.sf.checksums",
        "kqs-0/kqr_checkpoint1_0_B.sf", "kqs-0/kqr_checkpoint1_0_B.sf.checksums",
        "kqs-1/kqr_checkpoint0_0_A.sf", "kqs-1/kqr_checkpoint0_0_A.sf.checksums",
        "kqs-1/kqr_checkpoint1_0_B.sf", "kqs-1/kqr_checkpoint1_0_B.sf.checksums"};
    EXPECT_EQ(object_files(), expected);
    // The next run is a new computation, not a resume, and would give A and B the same names
    // again, so the first run's files have to go before it.
    test::clean_checkpoint_folder();
    run_until_commit<W>(3);
    // Commit 3 (sequence 2) holds B and C; A, held by the old checkpoint
    // only, went once the new one was in place.
    const std::vector<std::string> after = {
        "kqs-0/kqr_checkpoint1_0_B.sf", "kqs-0/kqr_checkpoint1_0_B.sf.checksums",
        "kqs-0/kqr_checkpoint2_0_C.sf", "kqs-0/kqr_checkpoint2_0_C.sf.checksums",
        "kqs-1/kqr_checkpoint1_0_B.sf", "kqs-1/kqr_checkpoint1_0_B.sf.checksums",
        "kqs-1/kqr_checkpoint2_0_C.sf", "kqs-1/kqr_checkpoint2_0_C.sf.checksums"};
    EXPECT_EQ(object_files(), after);
}

TYPED_TEST(CheckpointWords, TheObjectBlockRoundTripsTAndEveryField) {
    using W = TypeParam;
    Raid0 raid(two_lanes(false));
    std::vector<W> words(11);
    // The words all differ, so a load that is off by one word would show in the comparison.
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<W>(~W(0) - 7 * i);
    // The 11 words start at offset 5 in a storage of 20, which leaves 5 unused words before them
    // and 4 behind. A load that took the offset as 0, or sized the storage by L instead of AL,
    // would fail below. The exponent does not fit in 32 bits.
    auto number = ToyFarNumber<W>::make(*raid.allocator, words, 5, 20, -123456789012345, true);
    // The storage's file and the number's name are set separately and have to agree: the block
    // carries only the name, and loading finds the file by it.
    number->rename_storage("kqr_checkpoint9_3_X.sf", true);
    number->name = "kqr_checkpoint9_3_X.sf";
    const std::string block = number->describe();
    EXPECT_EQ(block, "Object:\tkqr_checkpoint9_3_X.sf\r\n    T   :\t5\r\n    exp :\t-123456789012345\r\n"
                     "    L   :\t11\r\n    AL  :\t20\r\n    sign:\t1\r\n");
    // The number gives up its storage before it is destroyed, because load_checkpoint() below
    // needs the file to be there still.
    number->owns_storage = false;
    number.reset();

    ToyFarNumber<W> loaded;
    // The extra line stands for whatever follows in an item. Blocks lie one after another there,
    // so the cursor returned has to point just past the sign line for the next read to start in
    // the right place.
    const std::string text = block + "after\t1\r\n";
    const char* cursor = loaded.load_checkpoint(text.c_str(), *raid.allocator);
    EXPECT_STREQ(cursor, "after\t1\r\n");
    EXPECT_EQ(loaded.name, "kqr_checkpoint9_3_X.sf");
    EXPECT_EQ(loaded.view.offset, 5);
    EXPECT_EQ(loaded.view.exponent, -123456789012345);
    EXPECT_EQ(loaded.view.length, 11);
    EXPECT_EQ(loaded.view.allocated, 20);
    EXPECT_TRUE(loaded.view.sign);
    ASSERT_NE(loaded.storage, nullptr);
    // The storage is opened at its allocated size, AL words, not at the 11 words in use: 160 bytes
    // for 8-byte words.
    EXPECT_EQ(loaded.storage->size(), 20 * sizeof(W));
    EXPECT_EQ(loaded.words(), words);
    EXPECT_EQ(loaded.describe(), block);
}

TEST_F(CheckpointObjectBlock, ANumberWithoutStorageRoundTripsWithoutFiles) {
    Raid0 raid(two_lanes());
    // No file of this name exists here. With L and AL at 0 the load must not look for one, yet it
    // still has to take over the exponent and the sign.
    const std::string text = "Object:\tkqr_checkpoint0_0_Z.sf\r\n    T   :\t4\r\n    exp :\t-2\r\n"
                             "    L   :\t0\r\n    AL  :\t0\r\n    sign:\t1\r\n";
    ToyFarNumber<uint64_t> loaded;
    loaded.load_checkpoint(text.c_str(), *raid.allocator);
    EXPECT_EQ(loaded.storage, nullptr);
    // The block says T is 4, but an offset into no storage has no meaning, so it loads as 0.
    EXPECT_EQ(loaded.view.offset, 0);
    EXPECT_EQ(loaded.view.exponent, -2);
    EXPECT_TRUE(loaded.view.sign);
    EXPECT_EQ(loaded.checkpoint_bytes(), 0u);
}

TEST_F(CheckpointFrames, AValueThatDiffersOnResumeIsAValueMismatch) {
    run_until_commit<uint64_t>(2);
    Raid0 raid(two_lanes());
    test::ConsoleCapture quiet;
    KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
    auto frame = resumed.function_begin("Toy::run()", 3);
    // Before any begin_step() a resumed frame reports the step stored in the checkpoint, which is
    // how a function knows where to go on; commit 2 was made in step 2.
    ASSERT_EQ(frame->get_step(), 2u);
    frame->begin_step(2);
    // The replay asks for the step's objects as the toy did, A first and then B, as their blocks
    // lie in the item. The numbers passed in hold no words, since in a replay the words come from
    // the checkpoint.
    frame->process_checkpointable(*raid.allocator, std::make_unique<ToyFarNumber<uint64_t>>());
    ToyFarNumber<uint64_t> empty;
    frame->process_object(*raid.allocator, "B", 0, empty);
    try {
        // The step stored 37 under this label. The message writes numbers with thousands
        // separators, so 1000 appears as 1,000.
        frame->assert_sL("n:", 1000);
        FAIL();
    } catch (const CheckpointObjectException& e) {
        // The step's objects are named: they were made for that value.
        EXPECT_EQ(e.function, "KeyValueStackFrame::assert_sL()");
        EXPECT_EQ(e.message, "Value Mismatch: n:\n\n    Checkpoint: 37\n    Expected:   1,000\n\n"
                             "Either this checkpoint file is corrupted, or the binary is incompatible\n"
                             "with the original binary that created this checkpoint.\n\n"
                             "The checkpoint objects of that step, made for it:\n"
                             "    kqr_checkpoint0_0_A.sf\n    kqr_checkpoint1_0_B.sf");
        EXPECT_TRUE(e.may_resume);
    }
}

TEST_F(CheckpointFrames, TheSameValueOnResumeProceeds) {
    run_until_commit<uint64_t>(2);
    Raid0 raid(two_lanes());
    test::ConsoleCapture quiet;
    KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
    auto frame = resumed.function_begin("Toy::run()", 3);
    frame->begin_step(2);
    frame->process_checkpointable(*raid.allocator, std::make_unique<ToyFarNumber<uint64_t>>());
    ToyFarNumber<uint64_t> empty;
    frame->process_object(*raid.allocator, "B", 0, empty);
    EXPECT_NO_THROW(frame->assert_sL("n:", 37));
    frame->commit_checkpoint();  // ends the replay, writes nothing
    // The number is still that of the resumed checkpoint; a commit that wrote one would have made
    // it 3.
    EXPECT_EQ(resumed.sequence_number(), 2u);
}

TEST_F(CheckpointFrames, AnotherFunctionNameIsAFunctionNameMismatch) {
    run_until_commit<uint32_t>(1);
    Raid0 raid(two_lanes());
    test::ConsoleCapture quiet;
    KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
    ToyOptions options;
    options.function_name = "Other::run()";
    try {
        run_toy<uint32_t>(resumed, *raid.allocator, options);
        FAIL();
    } catch (const StringException& e) {
        EXPECT_EQ(e.function, "KeyValueManager::function_begin_loading()");
        // rfind() from position 0 can match only at the start, so this checks how the message
        // begins and leaves the rest of it open.
        EXPECT_EQ(e.message.rfind("Function Name Mismatch:\n    Checkpoint: Toy::run()\n    Expected:   Other::run()\n\n"
                                  "Either this checkpoint file is corrupted",
                                  0),
                  0u)
            << e.message;
    }
    // Nothing on disk changed: the checkpoint still resumes.
    KeyValueManager again(KeyValueManager::Resume{}, toy_version);
    EXPECT_EQ(run_toy<uint32_t>(again, *raid.allocator), test::toy_reference<uint32_t>());
}

TEST_F(CheckpointFrames, ANameTakenInTheStepIsANamingConflict) {
    Raid0 raid(two_lanes());
    test::ConsoleCapture quiet;
    KeyValueManager manager(toy_version, "");
    auto frame = manager.function_begin("Toy::run()", 1);
    frame->begin_step(1);
    auto first = ToyFarNumber<uint64_t>::make(*raid.allocator, {1, 2, 3}, 0, 3, 0, false);
    auto second = ToyFarNumber<uint64_t>::make(*raid.allocator, {4, 5, 6}, 0, 3, 0, false);
    // process_object() returns the object the frame now holds under the name. The cast fits
    // because the number handed in was a ToyFarNumber of the same word type.
    auto& kept = static_cast<ToyFarNumber<uint64_t>&>(frame->process_object(*raid.allocator, "X", 0, *first));
    try {
        frame->process_object(*raid.allocator, "X", 0, *second);
        FAIL();
    } catch (const StringException& e) {
        EXPECT_EQ(e.function, "KeyValueStackFrame::process_object_running()");
        EXPECT_EQ(e.message, "Naming Conflict.");
    }
    // The number already kept under the name is untouched.
    EXPECT_EQ(kept.words(), (std::vector<uint64_t>{1, 2, 3}));
    // The refused number keeps its words as well, so the conflict has to be found before anything
    // is taken from it.
    EXPECT_EQ(second->words(), (std::vector<uint64_t>{4, 5, 6}));
}

TEST_F(CheckpointFrames, LoadingANameAnEarlierBlockLoadedIsRefusedByItsBinding) {
    run_until_commit<uint64_t>(2);
    // Item 0 of commit 2 holds A's block, then B's: B's block names A. The
    // bindings still name B there, and binding A's place too would bind A
    // to two values.
    Checkpoint checkpoint;
    checkpoint.load_file(checkpoint_file_name);
    std::string& item = checkpoint.items.at(0);
    const size_t at = item.find("kqr_checkpoint1_0_B.sf");
    ASSERT_NE(at, std::string::npos);
    // Both names are 22 characters long, so the rest of the item stays where it was and the name
    // is the only difference.
    item.replace(at, 22, "kqr_checkpoint0_0_A.sf");
    for (const bool bindings_too : {false, true}) {
        SCOPED_TRACE(bindings_too ? "the bindings edited too" : "the block alone");
        // A copy for each round, so the edit of the bindings does not reach the checkpoint the
        // rounds start from.
        Checkpoint edited = checkpoint;
        if (bindings_too) {
            std::string& bound = edited.items.at(checkpoint_key_object_bindings);
            const size_t b = bound.find("kqr_checkpoint1_0_B.sf");
            ASSERT_NE(b, std::string::npos);
            bound.replace(b, 22, "kqr_checkpoint0_0_A.sf");
        }
        // The edited file is written with a hash that fits it; otherwise it would be refused for
        // its hash and the check of names would not be reached.
        test::rewrite_checkpoint(edited, toy_version);
        test::ConsoleCapture quiet;
        try {
            KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
            FAIL() << "the checkpoint was taken";
        } catch (const StringException& e) {
            // The refusal comes from the constructor, so no frame has begun and no object has been
            // handed to a computation.
            EXPECT_EQ(e.function, "KeyValueManager::KeyValueManager()");
            EXPECT_EQ(e.message.rfind("Checkpoint object kqr_checkpoint0_0_A.sf does not match the checkpoint: ", 0),
                      0u)
                << e.message;
        }
    }
}

TEST_F(CheckpointFrames, TheNullManagerGivesTheSameWordsAndWritesNothing) {
    test::ConsoleCapture quiet;
    for (bool checksums : {true, false}) {
        Raid0 raid(two_lanes(checksums));
        NullManager manager;
        EXPECT_EQ(run_toy<uint64_t>(manager, *raid.allocator), test::toy_reference<uint64_t>());
        EXPECT_EQ(run_toy<uint32_t>(manager, *raid.allocator), test::toy_reference<uint32_t>());
        EXPECT_EQ(manager.get_largest_checkpoint(), 0u);
        EXPECT_EQ(manager.get_item(-1), nullptr);
        manager.delete_checkpoint();
        EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
        EXPECT_FALSE(std::filesystem::exists(checkpoint_new_file_name));
        EXPECT_TRUE(object_files(&raid).empty());
        // Read after object_files(&raid), which waits for the lanes to settle; before that,
        // storage still being deleted could be counted.
        EXPECT_EQ(raid->bytes_in_use(), 0u);
    }
}

TEST_F(CheckpointFrames, TheNullFrameReportsTheStepOfItsLastBeginStep) {
    NullManager manager;
    auto frame = manager.function_begin("f", 9);
    EXPECT_EQ(frame->get_step(), 0u);
    frame->begin_step(4);
    EXPECT_EQ(frame->get_step(), 4u);
    int64_t value = 17;
    // The value is passed by reference because a frame that replays can fill it in. The null frame
    // has nothing stored and must leave it as it is.
    frame->process_sL("v", value);
    EXPECT_EQ(value, 17);
}

TEST_F(CheckpointFrames, DestroyingANullFrameThatIsNotOnTopIsFatal) {
    const test::ChildResult result = test::run_in_child([] {
        NullManager manager;
        auto outer = manager.function_begin("outer", 1);
        auto inner = manager.function_begin("inner", 1);
        // Frames form a stack, and locals destroyed in reverse order of declaration keep to it by
        // themselves. Resetting outer while inner is on top breaks that order. The error ends the
        // process with code 1, hence the child process.
        outer.reset();
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("NullStackFrame::~NullStackFrame(): Inconsistent State"), std::string::npos);
}

TEST_F(CheckpointFrames, DeleteCheckpointLeavesNoFile) {
    test::ConsoleCapture capture;
    Raid0 raid(two_lanes());
    // Cleared once the allocator is made, so the empty output expected at the end covers the
    // manager's whole life and nothing before it.
    capture.clear();
    {
        KeyValueManager manager(toy_version, "");
        EXPECT_EQ(run_toy<uint64_t>(manager, *raid.allocator), test::toy_reference<uint64_t>());
        EXPECT_TRUE(std::filesystem::exists(checkpoint_file_name));
        EXPECT_GT(manager.pooled_objects(), 0u);
        manager.delete_checkpoint();
        EXPECT_EQ(manager.pooled_objects(), 0u);
        EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
        EXPECT_FALSE(std::filesystem::exists(checkpoint_new_file_name));
        EXPECT_TRUE(object_files(&raid).empty());
    }
    // Nothing was pooled any more when the manager ended: no warning.
    EXPECT_EQ(capture.output(), "");
}

TEST_F(CheckpointFrames, AManagerEndingWithPooledObjectsWarnsAndKeepsTheirFiles) {
    test::ConsoleCapture capture;
    run_until_commit<uint64_t>(1);
    // One object, A, on two lanes, each with a data file and a side file: 1 * 2 * 2 = 4.
    EXPECT_EQ(object_files().size(), 4u);
    Raid0 raid(two_lanes());
    {
        KeyValueManager manager(toy_version, "");
        EXPECT_THROW(run_toy<uint64_t>(manager, *raid.allocator, ToyOptions{1}), ToyStopped);
        // Whatever the run printed is dropped here, so the warning found below comes from the end
        // of the manager at the closing brace.
        capture.clear();
    }
    EXPECT_NE(capture.output().find("Destroying checkpoint with live checkpoint files."), std::string::npos);
    // This run also stopped after its first commit and used the same names, so there are still 4
    // files and not 8. They have to outlive the manager, because the checkpoint on disk needs them
    // to resume.
    EXPECT_EQ(object_files(&raid).size(), 4u);
}

TEST_F(CheckpointFrames, APostCheckpointCommandRunsOnceTheFileIsInPlace) {
    test::ConsoleCapture quiet;
    Raid0 raid(two_lanes());
    // The exit code tells when the command ran: 3 if the checkpoint file is under its final name,
    // 4 if it is not. The exception carries that code, so a command run too early would show as 4.
    KeyValueManager manager(toy_version, "test -f 'Kalvenor Checkpoint File.txt' && exit 3; exit 4");
    try {
        run_toy<uint64_t>(manager, *raid.allocator);
        FAIL();
    } catch (const SystemException& e) {
        EXPECT_EQ(e.function, "KeyValueStackFrame::commit_checkpoint()");
        EXPECT_EQ(e.message, "Post-checkpoint user command returned non-zero.");
        EXPECT_EQ(e.error_code, 3);
    }
    // The sequence number had advanced: the checkpoint is safely written.
    EXPECT_EQ(manager.sequence_number(), 1u);
    EXPECT_FALSE(std::filesystem::exists(checkpoint_new_file_name));
}

TEST_F(CheckpointFrames, ARunningFrameRefusesALoadingRecheckpointAndTheReverse) {
    test::ConsoleCapture quiet;
    Raid0 raid(two_lanes());
    KeyValueManager manager(toy_version, "");
    auto frame = manager.function_begin("f", 2);
    frame->begin_step(1);
    // This overload loads an object from a checkpoint, and a new manager's frame has none to load
    // from.
    EXPECT_THROW(frame->process_checkpointable(*raid.allocator, std::make_unique<ToyFarNumber<uint64_t>>()),
                 StringException);
    // The overload with the number alone keeps an object that already belongs to a checkpoint.
    // This one was never given a name by a frame, so it is refused.
    ToyFarNumber<uint64_t> unnamed;
    try {
        frame->process_checkpointable(unnamed);
        FAIL();
    } catch (const StringException& e) {
        EXPECT_EQ(e.message, "Object is not a checkpoint.");
    }
}

TEST_F(CheckpointFrames, AFunctionThatReturnsLeavesNoItemForItsLevel) {
    test::ConsoleCapture quiet;
    Raid0 raid(two_lanes());
    KeyValueManager manager(toy_version, "");
    auto outer = manager.function_begin("Outer::run()", 1);
    {
        auto inner = manager.function_begin("Inner::run()", 1);
        inner->begin_step(1);
        auto x = ToyFarNumber<uint64_t>::make(*raid.allocator, {9, 8, 7}, 0, 3, 0, false);
        inner->process_object(*raid.allocator, "X", 0, *x);
        inner->commit_checkpoint();
        // Items are numbered by the depth of their frame: Outer::run() is 0, Inner::run() is 1.
        EXPECT_NE(manager.get_item(1), nullptr);
    }
    EXPECT_EQ(manager.get_item(1), nullptr);
    // The inner frame is gone, but the checkpoint on disk still names X. Deleting its files now
    // would leave a checkpoint that cannot resume, so they stay until a newer one replaces it: one
    // object on two lanes, with side files, makes 4.
    EXPECT_EQ(object_files(&raid).size(), 4u);
    outer->begin_step(1);
    outer->commit_checkpoint();
    // Only the inner frame held X: its files went with that commit.
    EXPECT_TRUE(object_files(&raid).empty());
    Checkpoint written;
    written.load_file(checkpoint_file_name);
    EXPECT_EQ(written.items.count(1), 0u);
    EXPECT_EQ(written.items.count(0), 1u);
}

}  // namespace

namespace {

// The syncs of files (by the path they were opened with) and the moment the
// checkpoint file is written, in the order they happen.
class SyncOrder final : public FileSystemCalls {
public:
    int open(const char* path, int flags, unsigned mode) override {
        const int fd = FileSystemCalls::open(path, flags, mode);
        std::lock_guard<std::mutex> lock(m_lock);
        // The system hands out a closed descriptor's number again, so each open replaces the path
        // noted for it; otherwise a sync would be listed under the name of an older file.
        if (fd >= 0) m_paths[fd] = path;
        return fd;
    }
    int fsync(int fd) override {
        {
            // The lock covers only the note, not the sync itself, so a slow sync on one lane does
            // not hold up another. The event is noted before the sync starts.
            std::lock_guard<std::mutex> lock(m_lock);
            const auto found = m_paths.find(fd);
            // A descriptor opened before this object was put in place has no path here and is
            // listed as "?".
            m_events.push_back("sync " + (found == m_paths.end() ? std::string("?") : found->second));
        }
        return FileSystemCalls::fsync(fd);
    }
    void note(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
    }
    std::vector<std::string> events() {
        // The list is copied under the lock, so the caller can go through it while further calls
        // are noted.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::map<int, std::string> m_paths;
    std::vector<std::string> m_events;
};

TEST_F(CheckpointFrames, ACommitSyncsItsNewObjectsOnEveryLaneBeforeItWritesTheFile) {
    Raid0 raid(two_lanes());
    test::ConsoleCapture quiet;
    SyncOrder calls;
    // The file calls are set for the whole process. The raid is declared before calls and so
    // outlives it: unless the previous ones are put back, the raid's last file calls would go to a
    // destroyed object.
    FileSystemCalls* previous = set_file_calls(&calls);
    // The hook holds a reference to calls and is global too, so it also has to be cleared before
    // this test returns.
    checkpoint_write_hooks().reached = [&calls](CheckpointWriteStep step) {
        if (step == CheckpointWriteStep::new_file_written) calls.note("file written");
    };
    std::string name;
    {
        KeyValueManager manager(toy_version, "");
        auto frame = manager.function_begin("Toy::run()", 1);
        frame->begin_step(1);
        auto number = ToyFarNumber<uint64_t>::make(*raid.allocator, {1, 2, 3}, 0, 3, 0, false);
        // The name is copied out because the object it belongs to is gone once the checkpoint is
        // deleted, and the search below needs it.
        name = frame->process_object(*raid.allocator, "X", 0, *number).name;
        frame->commit_checkpoint();
        manager.delete_checkpoint();
    }
    checkpoint_write_hooks().reached = nullptr;
    set_file_calls(previous);

    const std::vector<std::string> events = calls.events();
    const auto written = std::find(events.begin(), events.end(), "file written");
    ASSERT_NE(written, events.end());
    for (const char* lane : {"swap/kqs-0/", "swap/kqs-1/"}) {
        const std::string synced = "sync " + std::string(lane) + name;
        // The search stops at the write of the file, so a sync noted after it counts as missing.
        // The path has to match in full, so a sync of the side file alone is not enough, and each
        // lane has to show its own.
        EXPECT_NE(std::find(events.begin(), written, synced), written) << synced;
    }
}

}  // namespace
