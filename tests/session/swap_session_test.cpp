// The swap session: its memory planning (the working memory between the
// least the far algorithm takes and what the whole computation would take
// in memory, the output stage's needs folded in), and whole swap-mode runs
// of a small Pi over a "disk-raid0" far memory in the test's folder, in a
// child: the digits of the in-memory run, nothing left behind, with and
// without checkpoints.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_lock.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/checkpointable.h"
#include "config/object.h"
#include "constants/algorithms/constant_algorithm.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "core/version.h"
#include "digits/output/float_writer_s.h"
#include "digits/output/output_stage.h"
#include "farmemory/far_memory_records.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "session/session_records.h"
#include "session/swap_driver.h"
#include "session/swap_resume.h"
#include "session/swap_session_fixture.h"
#include "session/validation_fixture.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::ConsoleCapture;

// The size of the small runs. The text "10,000" in the expected outputs and the position 10000 in
// the planted digits file repeat this value, so they have to change with it. The tests that need
// both memory bounds to show use a million digits instead.
constexpr uint64_t kDigits = 10000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The largest single item and not the sum, because the plan has to hold one item at a time within
// its limit. With no items it gives 0, which meets a lower bound trivially.
uint64_t largest_ram_item(const ConstantAlgorithmS& algorithm) {
    uint64_t most = 0;
    for (const MemoryItemS& item : algorithm.items) most = std::max(most, item.memory_bytes);
    return most;
}

uint64_t largest_far_item(const ConstantAlgorithmS& algorithm) {
    uint64_t most = 0;
    for (const MemoryItemS& item : algorithm.items) most = std::max(most, item.disk_bytes);
    return most;
}

// Figures every plan keeps, whatever the requested memory.
void expect_consistent(const NormalFloatSessionS& session) {
    // A fatal assertion in a helper returns from the helper alone: it protects the dereferences
    // below, while the calling test goes on with its next line.
    ASSERT_TRUE(session.algorithm);
    ASSERT_TRUE(session.output_stage);
    EXPECT_EQ(session.prepared, nullptr);
    // This holds where the plan keeps the configured lane buffers. The test with wide lanes, whose
    // plan takes smaller ones, compares against io_buffer_bytes_for() instead and does not call
    // this helper.
    EXPECT_EQ(session.buffer_memory, session.far_memory().framework->io_buffer_bytes());
    // The working region's slack is a fixed part too: the requested total
    // holds every byte the run allocates.
    EXPECT_EQ(session.sized_ram_buffers, session.buffer_memory + session.table_memory + working_slack_bytes);
    EXPECT_GT(session.table_memory, 0u);
    EXPECT_GT(session.min_working_memory, 0u);
    // The limit has several floors, checked here one by one: the least of the far algorithm, the
    // memory of the output stage and the largest item of the algorithm. Whichever is highest
    // decides.
    EXPECT_GE(session.memory_limit, session.min_working_memory);
    EXPECT_EQ(session.writer_memory, session.output_stage->ram_bytes);
    EXPECT_EQ(session.writer_disk, session.output_stage->far_bytes);
    EXPECT_GE(session.memory_limit, session.writer_memory);
    EXPECT_GE(session.memory_limit, largest_ram_item(*session.algorithm));
    EXPECT_GE(session.disk_memory, largest_far_item(*session.algorithm));
    // The output stage works while the result is still on disk, so both have to fit at once, the
    // result at 8 bytes a word: a result of 1000 words adds 8000 bytes to writer_disk.
    EXPECT_GE(session.disk_memory, session.writer_disk + 8 * session.algorithm->result_words);
    EXPECT_EQ(session.sized_disk, session.disk_memory);
    // The writer's memory is not added here, since it shares the working memory and has already
    // raised memory_limit where it needed to.
    EXPECT_EQ(session.required_ram(), session.memory_limit + session.sized_ram_buffers);
    // The stage carries two digit counts, the digits asked for and those of the precision the
    // computation runs at. Mixing them up would size the conversion for the wrong length.
    EXPECT_EQ(session.output_stage->dec_digits, session.settings().size.decimal_digits);
    EXPECT_EQ(session.output_stage->compute_digits, session.precision.decimal_digits);
    EXPECT_EQ(session.output_stage->tasks, session.parallelism().tasks);
}

// What the requested memory leaves for working memory: the rest after the
// fixed bytes, capped at the in-memory need, never below the least.
uint64_t expected_working(uint64_t requested, uint64_t fixed, uint64_t least, uint64_t need) {
    // The comparison comes before the subtraction because the values are unsigned: 50 requested
    // with 100 fixed would wrap to a huge rest and yield the need, where 0 is meant.
    const uint64_t rest = requested > fixed ? requested - fixed : 0;
    // The cap is applied first and the floor last, so the least wins even when the need is below
    // it. With least 30 and need 80, a rest of 50 gives 50 and a rest of 900 gives 80; with need
    // 20, both give 30.
    return std::max(least, std::min(rest, need));
}

// One probe session is planned again for each request through the two separate steps, and a
// session built afresh with the same request has to reach the same figures. This shows that
// nothing of an earlier plan lingers in the probe.
TEST(SwapPlanning, WorkingMemoryLiesBetweenTheLeastAndTheInMemoryNeed) {
    // At this size the whole computation in memory takes more than the far
    // algorithm's least, so both bounds show.
    constexpr uint64_t kDigitsBoth = 1000000;
    // What the same computation takes in memory: the in-memory session's
    // working memory.
    const uint64_t need = test::pi_ram_session(kDigitsBoth, "ram_digits")->working_memory;
    // Built with no requested memory. Its fixed bytes and its least are copied before the loop,
    // because the loop plans this same session again and overwrites its figures.
    auto probe = test::pi_swap_session(kDigitsBoth, "swapped_digits");
    const uint64_t fixed = probe->sized_ram_buffers;
    const uint64_t least = probe->min_working_memory;
    // Without a gap between the two bounds the "between" case would prove nothing. With least 100
    // and need 300 it requests fixed + 200 and has to come out at 200, apart from both ends.
    ASSERT_LT(least, need);

    struct Case {
        const char* name;
        uint64_t requested;
    };
    // The first three requests leave no rest after the fixed bytes and fall back to the least. The
    // last, 1 TiB, has to stop at the need.
    const Case cases[] = {
        {"nothing", 0},
        {"below the fixed bytes", fixed / 2},
        {"just the fixed bytes", fixed},
        {"between", fixed + (least + need) / 2},
        {"the need exactly", fixed + need},
        {"far more than the need", uint64_t(1) << 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe->requested_memory = c.requested;
        // This step alone turns the requested memory into memory_limit. The limit is checked
        // before plan_swap_memory() runs, since that step may raise it to what the output stage
        // takes.
        probe->size_float_writer_ram();
        const uint64_t working = expected_working(c.requested, fixed, least, need);
        EXPECT_EQ(probe->memory_limit, working);
        probe->plan_swap_memory();
        expect_consistent(*probe);
        EXPECT_EQ(probe->memory_limit, std::max(working, probe->writer_memory));
        // A whole plan from the start agrees.
        auto fresh = test::pi_swap_session(kDigitsBoth, "swapped_digits", true, c.requested);
        EXPECT_EQ(fresh->memory_limit, probe->memory_limit);
        EXPECT_EQ(fresh->sized_disk, probe->sized_disk);
    }
    // Tests the formula of the test itself at its two ends, so that the loop is known to have met
    // both the floor and the cap.
    EXPECT_EQ(expected_working(0, fixed, least, need), least);
    EXPECT_EQ(expected_working(uint64_t(1) << 40, fixed, least, need), need);
}

// The same formula at a size where the need is expected to lie below the least, so that asking for
// nothing and asking for 1 TiB lead to the same working memory. The fixed bytes and the least come
// from each session itself.
TEST(SwapPlanning, AtSmallSizesTheLeastOutweighsTheInMemoryNeed) {
    const uint64_t need = test::pi_ram_session(kDigits, "ram_digits")->working_memory;
    for (uint64_t requested : {uint64_t(0), uint64_t(1) << 40}) {
        SCOPED_TRACE(requested);
        auto session = test::pi_swap_session(kDigits, "swapped_digits", true, requested);
        expect_consistent(*session);
        EXPECT_EQ(session->memory_limit,
                  std::max(expected_working(requested, session->sized_ram_buffers, session->min_working_memory, need),
                           session->writer_memory));
    }
}

TEST(SwapPlanning, TheAlgorithmIsSizedForTheWorkingMemory) {
    // Sized twice: for the least, then for the working memory, which here
    // is larger; the second takes what it is given and no more.
    auto session = test::pi_swap_session(1000000, "swapped_digits", true, uint64_t(1) << 40);
    expect_consistent(*session);
    ASSERT_GT(session->memory_limit, session->min_working_memory);
    // A largest item above the least shows that the sizing for the working memory took effect, and
    // the next bound shows that it stayed inside that memory.
    EXPECT_GT(largest_ram_item(*session->algorithm), session->min_working_memory);
    EXPECT_LE(largest_ram_item(*session->algorithm), session->memory_limit);
    EXPECT_EQ(session->algorithm_long_name(), session->algorithm->long_name());
    EXPECT_FALSE(session->algorithm_long_name().empty());
}

// Lane buffers configured far larger than the far memory of a small
// computation, in a budget they alone would pass: the plan takes only what a
// transfer of that far memory can fill where what they leave holds the whole
// computation in memory, within what the user gave.
TEST(SwapPlanning, LaneBuffersHoldNoMoreThanTheFarMemoryAndLeaveTheRestToTheWorkingMemory) {
    constexpr uint64_t kDigitsBoth = 1000000;
    const uint64_t need = test::pi_ram_session(kDigitsBoth, "ram_digits")->working_memory;
    // 16384 blocks of 4 KiB make 64 MiB for each lane, against the default min_lane_buffer_widths
    // of the other sessions.
    const SessionSlots wide = test::raid0_slots(16384);
    auto probe = test::pi_swap_session_in(wide, kDigitsBoth, "swapped_digits");
    const uint64_t configured = probe->far_memory().framework->io_buffer_bytes();
    // Two lanes, each with 64 MiB and 4 bytes for each of its 16384 blocks: 2 * (67108864 + 65536)
    // = 134348800 bytes. Pinning the figure keeps the budget below meaningful if the buffer layout
    // changes.
    ASSERT_EQ(configured, 2 * ((uint64_t(64) << 20) + 4 * 16384));
    // The configured buffers alone would take more than this budget, which
    // holds the computation in memory beside smaller ones.
    const uint64_t requested = need + probe->table_memory + working_slack_bytes + (uint64_t(16) << 20);
    // The premise of the test: the budget is smaller than the configured buffers alone, so a plan
    // that kept them could not stay within it. The 16 MiB added to the request are all that is
    // left for buffers once the computation has its full need.
    ASSERT_LT(requested, configured);
    auto session = test::pi_swap_session_in(wide, kDigitsBoth, "swapped_digits", true, requested);
    EXPECT_LT(session->buffer_memory, configured);
    // The buffers are sized from the far memory limit of the session, so they follow the
    // computation and not the configured width.
    EXPECT_EQ(session->buffer_memory,
              session->far_memory().framework->io_buffer_bytes_for(session->far_memory_limit()));
    EXPECT_EQ(session->sized_ram_buffers, session->buffer_memory + session->table_memory + working_slack_bytes);
    // The two bounds belong together: the total stays within the request, and the working memory
    // still covers the whole computation. Either one alone could be met by giving up the other.
    EXPECT_LE(session->required_ram(), requested);
    EXPECT_GE(session->memory_limit, need);
    // Planned again through the steps the menus take, the same plan.
    session->size_float_writer_ram();
    session->plan_swap_memory();
    EXPECT_LE(session->required_ram(), requested);
    EXPECT_GE(session->memory_limit, need);

    // A budget that cannot hold the computation in memory keeps the
    // configured buffers: the far transfers overlap through their depth.
    auto tight = test::pi_swap_session_in(wide, kDigitsBoth, "swapped_digits", true, need / 2);
    // With half the need as budget, smaller buffers would still not let the computation fit in
    // memory, so nothing is gained by shrinking them. The total is not compared with the request
    // here, since these buffers alone are larger than it.
    EXPECT_EQ(tight->buffer_memory, configured);
    EXPECT_LT(tight->memory_limit, need);
}

TEST(SwapPlanning, AWorkingMemoryBelowTheAlgorithmsNeedIsRaisedWithTheWarning) {
    auto session = test::pi_swap_session(kDigits, "swapped_digits");
    // Overwriting the limit by hand stands in for the sizing step, so plan_swap_memory() starts
    // from a value below what the algorithm takes and has to raise it. The capture begins after
    // the session is made, which keeps the output of its first planning out of the text.
    session->memory_limit = 0;
    ConsoleCapture capture;
    session->plan_swap_memory();
    EXPECT_TRUE(contains(capture.output(), "\nInconsistency: Memory requirement increased with min -> actual.\n"
                                           "This is a known bug for some constants.\n"))
        << capture.output();
    // From 0 the limit rises just to the largest item or to the writer's memory, whichever is
    // greater, and does not return to the value it had before.
    EXPECT_EQ(session->memory_limit, std::max(largest_ram_item(*session->algorithm), session->writer_memory));
    expect_consistent(*session);

    // At the least it asks for there is nothing to say.
    capture.clear();
    // The sizing step derives the limit from the requested memory again, which replaces the one
    // raised above. The capture has to be emptied first, or the earlier warning would still be
    // found in it.
    session->size_float_writer_ram();
    session->plan_swap_memory();
    EXPECT_FALSE(contains(capture.output(), "Inconsistency")) << capture.output();
}

TEST(SwapPlanning, ASwapSessionReadFromASessionObjectIsPlanned) {
    // Checkpointing off and 1 GiB requested both differ from the defaults of the fixture, so
    // finding them again in the session read back shows that they travelled through the object.
    auto made = test::pi_swap_session(kDigits, "swapped_digits", false, uint64_t(1) << 30);
    const auto object = made->to_config();
    const SessionSlots slots = test::raid0_slots();
    const std::unique_ptr<NormalFloatSession> read = create_session_from_config(*object, test::swap_seed, slots);
    // The session comes back as the base type and the object decides which kind is built; the cast
    // checks that it is the swap kind and gives access to its planning figures.
    auto* swap = dynamic_cast<NormalFloatSessionS*>(read.get());
    ASSERT_NE(swap, nullptr);
    expect_consistent(*swap);
    EXPECT_EQ(swap->memory_limit, made->memory_limit);
    EXPECT_EQ(swap->sized_disk, made->sized_disk);
    EXPECT_FALSE(swap->checkpointing.enabled);
}

TEST(SwapPlanning, TheOutputStageFollowsTheDigitsAndTheCheck) {
    auto session = test::pi_swap_session(kDigits, "swapped_digits");
    const uint64_t with_check = session->writer_disk;
    session->settings().verify_output = false;
    // Changing a setting directly does not plan again, so this call is needed before the figures
    // are compared. set_decimal_digits() further down is followed by no such call and has to leave
    // a consistent plan by itself.
    session->plan_constant_memory();
    expect_consistent(*session);
    EXPECT_FALSE(session->output_stage->output_verify);
    // Equality is allowed: dropping the check must not cost more disk, but it need not save any.
    // At 40000 digits the stage has to exceed the first figure even without the check.
    EXPECT_LE(session->writer_disk, with_check);
    session->set_decimal_digits(4 * kDigits);
    expect_consistent(*session);
    EXPECT_GT(session->writer_disk, with_check);
}

// ---- whole runs ----------------------------------------------------------

const char* kDecFile = "Pi - Dec - Chudnovsky.txt";
const char* kHexFile = "Pi - Hex - Chudnovsky.txt";

// The in-memory run's digit files under "ram_digits", made once.
void make_reference() {
    // The decimal file stands for the whole reference: if it exists, both files are taken as they
    // are, whatever digit count they were made with.
    if (std::filesystem::exists(std::string("ram_digits/") + kDecFile)) return;
    auto ram = test::pi_ram_session(kDigits, "ram_digits");
    ConsoleCapture quiet;
    ram->run_computation(nullptr);
}

// The digit files in `folder` are those of the in-memory run.
void expect_reference_digits(const std::string& folder) {
    for (const char* name : {kDecFile, kHexFile}) {
        SCOPED_TRACE(name);
        const std::string want = test::file_text(std::string("ram_digits/") + name);
        // file_text() gives an empty string for a file that cannot be opened, so two absent files
        // would compare equal. The floor of 8000 bytes rules that out and still admits the
        // hexadecimal file, as 10000 decimal digits are about 8305 hexadecimal ones.
        ASSERT_GT(want.size(), kDigits * 8 / 10);
        // The comparison is made inside EXPECT_TRUE so that a mismatch does not print thousands of
        // digits from both texts.
        EXPECT_TRUE(test::file_text(folder + "/" + name) == want);
    }
}

// Marks every checkpoint file the child writes.
void mark_checkpoint_writes() {
    // To be called inside the child, ahead of the run. The mark goes to standard output, where the
    // parent finds it in the captured text, and it is tied to one step of the write so that each
    // commit leaves one mark.
    checkpoint_write_hooks().reached = [](CheckpointWriteStep step) {
        if (step == CheckpointWriteStep::file_renamed) std::fputs("\n[checkpoint written]\n", stdout);
    };
}

TEST(SwapRun, WritesTheDigitsOfTheInMemoryRunAndLeavesNothingBehind) {
    make_reference();
    for (bool checkpointing : {true, false}) {
        SCOPED_TRACE(checkpointing ? "checkpointing" : "no checkpoints");
        // The digits of the previous pass would otherwise satisfy the comparison even if this pass
        // wrote none.
        std::filesystem::remove_all("swapped_digits");
        const test::ChildResult result = test::run_in_child([&] {
            Console::color_enabled = false;
            mark_checkpoint_writes();
            auto session = test::pi_swap_session(kDigits, "swapped_digits", checkpointing);
            test::exit_one_on_failure([&] { session->run_computation(nullptr); });
        });
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(contains(result.output, "Computation Mode:     Swap Mode\n")) << result.output;
        EXPECT_TRUE(contains(result.output, "Far Memory Config:    Disk Raid 0:  2 paths\n")) << result.output;
        EXPECT_TRUE(contains(result.output, "Far Memory Tuning:    ")) << result.output;
        EXPECT_TRUE(contains(result.output, "I/O Buffers...     ")) << result.output;
        EXPECT_TRUE(contains(result.output, "Begin Computation:")) << result.output;
        EXPECT_FALSE(contains(result.output, "Resuming Computation:")) << result.output;
        // Works in both directions: the mark has to appear with checkpointing and has to be absent
        // without it.
        EXPECT_EQ(contains(result.output, "[checkpoint written]"), checkpointing) << result.output;
        expect_reference_digits("swapped_digits");
        const std::vector<std::string> files = test::all_files();
        EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
        EXPECT_FALSE(std::filesystem::exists(checkpoint_new_file_name));
        EXPECT_FALSE(std::filesystem::exists(CheckpointLock::file_name));
        EXPECT_FALSE(test::has_object_file(files)) << ::testing::PrintToString(files);
    }
}

// A run whose lanes were configured with large buffers takes the smaller
// ones its plan shows, and its digits are the in-memory run's.
TEST(SwapRun, TheLanesTakeTheBuffersThePlanShows) {
    make_reference();
    std::filesystem::remove_all("swapped_digits");
    const uint64_t need = test::pi_ram_session(kDigits, "ram_digits")->working_memory;
    const uint64_t fixed = test::pi_swap_session(kDigits, "swapped_digits")->table_memory + working_slack_bytes;
    // The request covers the in-memory need, the tables and the slack, and leaves 4 MiB for
    // buffers where the lanes were configured with 64 MiB each.
    const uint64_t requested = need + fixed + (uint64_t(4) << 20);
    const test::ChildResult result = test::run_in_child([&] {
        Console::color_enabled = false;
        auto session =
            test::pi_swap_session_in(test::raid0_slots(16384), kDigits, "swapped_digits", false, requested);
        // A failed expectation inside the child would not reach the result of the parent's test,
        // so the child prints a marker and the parent asserts that it is absent.
        if (session->buffer_memory >= session->far_memory().framework->io_buffer_bytes()) {
            std::fputs("[buffers as configured]\n", stdout);
        }
        // Formatted with the same function and precision the run's own line is expected to use, so
        // the parent can compare text with text.
        std::fputs(("[planned " + to_string_bytes(session->buffer_memory, 2) + "]\n").c_str(), stdout);
        test::exit_one_on_failure([&] { session->run_computation(nullptr); });
    });
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_FALSE(contains(result.output, "[buffers as configured]")) << result.output;
    const size_t at = result.output.find("[planned ");
    ASSERT_NE(at, std::string::npos) << result.output;
    // The text between "[planned " (9 characters) and the next bracket. With at = 100 and the
    // bracket at 117, it takes 117 - 100 - 9 = 8 characters from position 109.
    const std::string planned = result.output.substr(at + 9, result.output.find(']', at) - at - 9);
    EXPECT_TRUE(contains(result.output, "I/O Buffers...     " + planned)) << result.output;
    expect_reference_digits("swapped_digits");
}

// ---- resume ----------------------------------------------------------------

// A whole swap run in a child, its checkpoint writes counted.
int count_commits() {
    // The count tells the resume test which commit is the last and which the one before it, so it
    // relies on later runs of the same settings committing equally often.
    std::filesystem::remove_all("swapped_digits");
    const test::ChildResult result = test::run_in_child([] {
        Console::color_enabled = false;
        mark_checkpoint_writes();
        auto session = test::pi_swap_session(kDigits, "swapped_digits");
        test::exit_one_on_failure([&] { session->run_computation(nullptr); });
    });
    EXPECT_EQ(result.exit_code, 0) << result.output;
    int commits = 0;
    // Each search starts one character past the previous match, which is what moves the loop on;
    // it ends when find() returns npos.
    for (size_t at = result.output.find("[checkpoint written]"); at != std::string::npos;
         at = result.output.find("[checkpoint written]", at + 1)) {
        commits++;
    }
    return commits;
}

test::ChildResult killed_run(CheckpointWriteStep step, int commit) {
    // Clears the digits of earlier runs, so that whatever is found in the folder after the resume
    // was written by the killed run or by the resumed one.
    std::filesystem::remove_all("swapped_digits");
    return test::killed_swap_run(step, commit, kDigits, "swapped_digits");
}

// The start-up's resume in a child, ENTER typed; every checkpoint it writes
// is copied to "seen.txt".
test::ChildResult resumed_run() {
    // Removed first, because the mere existence of this file later tells whether the resumed run
    // wrote a checkpoint.
    std::filesystem::remove("seen.txt");
    return test::run_in_child(
        [] {
            Console::color_enabled = false;
            checkpoint_write_hooks().reached = [](CheckpointWriteStep reached) {
                if (reached == CheckpointWriteStep::file_renamed) {
                    // The copy is made at the moment of the write, since a run that finishes
                    // removes its checkpoint. Overwriting leaves the last checkpoint of the run in
                    // place.
                    std::filesystem::copy_file(checkpoint_file_name, "seen.txt",
                                               std::filesystem::copy_options::overwrite_existing);
                }
            };
            test::exit_one_on_failure([] {
                std::fputs(resume_unfinished_computation("") ? "\n[resumed]\n" : "\n[nothing]\n", stdout);
            });
        },
        "\n");
}

std::string item_of(const std::string& path, int32_t key) {
    Checkpoint checkpoint;
    // The item is copied into a string before the local checkpoint goes out of scope. A key that
    // is absent gives an empty string, the same as an empty item.
    checkpoint.load_file(path);
    const char* item = checkpoint.find_item(key);
    return item == nullptr ? std::string() : std::string(item);
}

struct SessionState {
    int64_t seed = 0;
    std::string date;
    double wall = 0;
};

SessionState state_of(const std::string& item) {
    SessionState state;
    // One cursor passes through all the reads, so they have to keep the order in which the state
    // was written. The integer after the date is read and dropped, because skipping it would leave
    // the cursor in front of the wrong value for the wall time.
    const char* cursor = item.c_str();
    state.seed = checkpoint_read_int(cursor);
    state.date = checkpoint_read_string(cursor);
    (void)checkpoint_read_int(cursor);
    state.wall = checkpoint_read_double(cursor);
    return state;
}

// An uninterrupted run is counted first. Then, for each case, a run is killed at a chosen commit,
// the checkpoint it left is read, and a second process resumes from it and has to produce the
// reference digits.
TEST(SwapResume, AComputationKilledAtACheckpointWriteResumesToTheSameDigits) {
    make_reference();
    const int commits = count_commits();
    // Pi's steps, the final result and the published digits.
    ASSERT_GE(commits, 4);
    struct Case {
        const char* name;
        CheckpointWriteStep step;
        int commit;
        bool writes_again;  // the resumed run commits once more
    };
    // The last two cases count back from the end: with 6 commits they are killed at the 5th and
    // the 6th. At least 4 commits keep the numbers 1, 2, commits - 1 and commits apart.
    const Case cases[] = {
        {"first checkpoint in place", CheckpointWriteStep::file_renamed, 1, true},
        {"second commit cut short after its renames", CheckpointWriteStep::objects_renamed, 2, true},
        {"second commit cut short after the new file", CheckpointWriteStep::new_file_written, 2, true},
        // The resumed run names the digit files it publishes.
        {"the final result checkpointed", CheckpointWriteStep::old_objects_released, commits - 1, true},
        {"the digit files published", CheckpointWriteStep::old_objects_released, commits, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ChildResult killed = killed_run(c.step, c.commit);
        // Proves that the kill happened where intended. A run that never reached the step would
        // have ended normally, and there would be nothing to resume.
        ASSERT_EQ(killed.term_signal, SIGKILL) << killed.output;
        ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
        // Log and state are read now because the resumed run removes the checkpoint when it
        // finishes.
        const std::string stored_log = item_of(checkpoint_file_name, checkpoint_key_event_log);
        const SessionState stored = state_of(item_of(checkpoint_file_name, checkpoint_key_session_state));
        EXPECT_EQ(stored.seed, static_cast<int64_t>(test::swap_seed));
        // A stray checkpoint object no checkpoint names.
        std::ofstream("swap/kqs-0/kqr_checkpoint999_0_Orphan.sf") << "x";
        // An object and its checksum file are planted in a lane folder the killed run left behind.
        // The check for leftover objects at the end of the case thus also requires the resume to
        // clear files that its checkpoint does not name.
        std::ofstream("swap/kqs-0/kqr_checkpoint999_0_Orphan.sf.checksums") << "x";

        const test::ChildResult resumed = resumed_run();
        EXPECT_EQ(resumed.exit_code, 0) << resumed.output;
        // The computation is named before ENTER is asked for.
        EXPECT_TRUE(contains(resumed.output, "An unfinished computation has been found.\nResuming...\n"
                                             "Constant:             Pi\nDecimal Digits:       10,000\n"))
            << resumed.output;
        const std::string here = std::filesystem::current_path().string();
        EXPECT_TRUE(contains(resumed.output, "Checkpoint Folder:    " + here + "\n")) << resumed.output;
        EXPECT_TRUE(contains(resumed.output,
                             "Output Folder:        " + here + "/swapped_digits\n\nPress ENTER to continue . . ."))
            << resumed.output;
        EXPECT_TRUE(contains(resumed.output, "[resumed]")) << resumed.output;
        EXPECT_TRUE(contains(resumed.output, "Resuming Computation:   ")) << resumed.output;
        EXPECT_FALSE(contains(resumed.output, "Begin Computation:")) << resumed.output;
        // The start time shown is the one stored by the first run, not the moment of the resume.
        EXPECT_TRUE(contains(resumed.output, "Start Time: " + stored.date + "\n")) << resumed.output;
        expect_reference_digits("swapped_digits");
        const std::vector<std::string> files = test::all_files();
        EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
        EXPECT_FALSE(std::filesystem::exists(CheckpointLock::file_name));
        EXPECT_FALSE(test::has_object_file(files)) << ::testing::PrintToString(files);

        // What the resumed run wrote with its checkpoints: the first run's
        // seed, start date and time, the first run's log before its own.
        ASSERT_EQ(std::filesystem::exists("seen.txt"), c.writes_again);
        if (!c.writes_again) continue;
        const SessionState seen = state_of(item_of("seen.txt", checkpoint_key_session_state));
        EXPECT_EQ(seen.seed, stored.seed);
        EXPECT_EQ(seen.date, stored.date);
        // The wall time carries on from the stored value, so it may grow but must not start again
        // from zero.
        EXPECT_GE(seen.wall, stored.wall);
        const std::string log = item_of("seen.txt", checkpoint_key_event_log);
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test for a prefix: the old log has to stand unchanged ahead of the new entries.
        EXPECT_EQ(log.rfind(stored_log, 0), 0u) << log;
        const size_t mark = log.find("--- Resuming From Checkpoint ---");
        EXPECT_NE(mark, std::string::npos) << log;
        // The heading has to come after everything the first run logged. The check against npos
        // above is needed as well, since npos would pass this comparison.
        EXPECT_GE(mark, stored_log.size());
        EXPECT_NE(log.find("Resuming Computation", mark), std::string::npos) << log;
    }
}

// Builds a session straight from a checkpoint's items, with no run and no files of a computation,
// and compares it with the session that wrote them.
TEST(SwapResume, TheSessionIsRebuiltFromTheItemsOfItsCheckpoint) {
    auto original = test::pi_swap_session(kDigits, "swapped_digits", true, uint64_t(1) << 30);
    original->checkpointing.post_checkpoint_command = "true";
    original->settings().verify_output = false;
    // The plan has to be made again after verify_output changes, or the original's figures would
    // still include the check and differ from those of the rebuilt session.
    original->plan_constant_memory();
    // No run has set a start date, so one is given by hand for write_session_state() to store.
    original->times.date_start = "Thu Jan  1 00:00:00 1970";

    auto manager = std::make_unique<KeyValueManager>("v", "");
    manager->set_item(checkpoint_key_session_config, original->to_config()->to_text(0));
    original->write_session_state(*manager);
    // Taken before the manager is moved into the session below; it stays valid as long as that
    // session owns the manager.
    KeyValueManager* held = manager.get();
    const SessionSlots other = SessionSlots::create();

    NormalFloatSessionS resumed(std::move(manager));
    EXPECT_TRUE(resumed.resumed());
    EXPECT_EQ(resumed.checkpoint_manager(), held);
    EXPECT_EQ(resumed.seed(), test::swap_seed);
    EXPECT_TRUE(resumed.to_config()->equals(*original->to_config()));
    EXPECT_EQ(resumed.post_checkpoint_command(), "true");
    EXPECT_FALSE(resumed.settings().verify_output);
    // Planned as the original was, with settings records of its own.
    expect_consistent(resumed);
    EXPECT_EQ(resumed.memory_limit, original->memory_limit);
    EXPECT_EQ(resumed.sized_disk, original->sized_disk);
    // Comparing addresses shows that the rebuilt session made its own records instead of sharing
    // the original's, so changing one leaves the other alone.
    EXPECT_NE(&resumed.parallelism(), &original->parallelism());
    EXPECT_NE(&resumed.far_memory(), &original->far_memory());
    // Called while the session still owns the manager, as the pointer dangles once the session is
    // destroyed.
    held->delete_checkpoint();
}

TEST(SwapResume, ACheckpointWithoutTheSessionsItemsIsRefused) {
    for (int32_t missing : {checkpoint_key_session_config, checkpoint_key_session_state}) {
        SCOPED_TRACE(missing);
        auto original = test::pi_swap_session(kDigits, "swapped_digits");
        auto manager = std::make_unique<KeyValueManager>("v", "");
        manager->set_item(checkpoint_key_session_config, original->to_config()->to_text(0));
        original->write_session_state(*manager);
        // The same items but the one missing.
        auto bare = std::make_unique<KeyValueManager>("v", "");
        // Both items are first written by a real session and then copied except for one, so the
        // refusal can be due to nothing but the absent key. Either gap has to give the same
        // message.
        for (int32_t key : {checkpoint_key_session_config, checkpoint_key_session_state}) {
            if (key != missing) bare->set_item(key, manager->get_item(key));
        }
        try {
            NormalFloatSessionS resumed(std::move(bare));
            ADD_FAILURE() << "rebuilt without its items";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "The checkpoint holds no computation session.");
        }
    }
}


// A planted digits file makes the spot check fail after the computation is done. The checkpoint
// has to survive that, and the resumed run has to start from the finished result and go straight
// to writing the digits.
TEST(SwapResume, AWrongDigitKeepsTheCheckpointAndItsValidationFileAndTheResumeOnlyWritesTheDigits) {
    make_reference();
    std::filesystem::remove_all("swapped_digits");
    std::filesystem::create_directories("swap_program/Digits");
    // Position 10000 with digits that do not match those of Pi there; the position is the one the
    // failure message names.
    std::ofstream("swap_program/Digits/Pi.txt") << "10000 | 1234567890\n";
    const test::ChildResult failed = test::run_in_child([] {
        Console::color_enabled = false;
        auto session = test::pi_swap_session(kDigits, "swapped_digits");
        session->executable_folder = "swap_program/";
        test::exit_one_on_failure([&] { session->run_computation(nullptr); });
    });
    EXPECT_EQ(failed.exit_code, 1) << failed.output;
    EXPECT_TRUE(contains(failed.output, "[failure] Spot check failed at: 10,000\n")) << failed.output;
    EXPECT_TRUE(contains(failed.output, "Destroying checkpoint with live checkpoint files.")) << failed.output;
    ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
    // The validation file states the mismatch; it was written first.
    const std::vector<std::string> validation = test::validation_files("swapped_digits");
    // Fatal, because the name at index 0 is used from here on.
    ASSERT_EQ(validation.size(), 1u) << failed.output;
    EXPECT_TRUE(contains(failed.output, "Validation File: swapped_digits/" + validation[0] + "\n")) << failed.output;
    const std::string stated = test::file_text("swapped_digits/" + validation[0]);
    EXPECT_TRUE(contains(stated, "\r\nSpot Check:                 Mismatch at 10,000\r\n")) << stated;
    EXPECT_TRUE(contains(stated, "\r\nIs Contiguous:              Yes\r\n")) << stated;
    // The checkpoint holds the result itself, its files in the lanes.
    const std::set<std::string> kept = [] {
        // The manager lives inside the lambda, so it is gone before the resumed child opens the
        // same checkpoint; the names outlive it as a copy.
        KeyValueManager manager(KeyValueManager::Resume{}, std::string(version_build_full));
        const std::set<std::string> names = checkpoint_object_names(manager);
        return names;
    }();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept.begin()->find("_Final.sf"), std::string::npos) << *kept.begin();
    EXPECT_TRUE(test::has_object_file(test::all_files()));

    // With the file gone the resumed run has nothing to compare with: it reports the check as not
    // available, where it would otherwise fail again.
    std::filesystem::remove("swap_program/Digits/Pi.txt");
    const test::ChildResult resumed = resumed_run();
    EXPECT_EQ(resumed.exit_code, 0) << resumed.output;
    EXPECT_TRUE(contains(resumed.output, "Resuming Computation:")) << resumed.output;
    // Nothing is computed again.
    EXPECT_FALSE(contains(resumed.output, "Series CommonP2B3")) << resumed.output;
    EXPECT_TRUE(contains(resumed.output, "Base Converting:")) << resumed.output;
    expect_reference_digits("swapped_digits");
    EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
    EXPECT_FALSE(test::has_object_file(test::all_files()));
    // The resumed run's own file beside the first.
    const std::vector<std::string> after = test::validation_files("swapped_digits");
    ASSERT_EQ(after.size(), 2u) << resumed.output;
    for (const std::string& name : after) {
        // The first file was examined above and states the mismatch, so the loop leaves it out and
        // checks the one the resumed run added.
        if (name == validation[0]) continue;
        const std::string text = test::file_text("swapped_digits/" + name);
        EXPECT_TRUE(contains(text, "\r\nSpot Check:                 Not Available\r\n")) << text;
        EXPECT_TRUE(contains(text, "\r\nIs Contiguous:              No\r\n")) << text;
    }
}

// ---- the checkpoint's lock and the swap folders ---------------------------

TEST(SwapLock, ARunWhileAnotherProcessHoldsTheCheckpointLockStopsTouchingNothing) {
    // Takes the lock before the files are listed, so a lock file it creates is in both lists, and
    // holds it until the end of the test, across the whole run of the child.
    const test::LockHolder other;
    const std::vector<std::string> before = test::all_files();
    const test::ChildResult result = test::run_in_child([] {
        Console::color_enabled = false;
        auto session = test::pi_swap_session(kDigits, "swapped_digits");
        test::exit_one_on_failure([&] { session->run_computation(nullptr); });
    });
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "[failure] Kalvenor Checkpoint File.txt is in use by another computation.\n"))
        << result.output;
    EXPECT_FALSE(contains(result.output, "Computation Mode:")) << result.output;
    // Compares the names of regular files. The folders made while the session is set up do not
    // count, so they do not disturb the comparison.
    EXPECT_EQ(test::all_files(), before);
}

TEST(SwapLock, ARunWithoutCheckpointsTakesNoLock) {
    make_reference();
    std::filesystem::remove_all("swapped_digits");
    // The same foreign lock that stops a checkpointing run is held here throughout, and the run
    // has to finish regardless because checkpointing is off.
    const test::LockHolder other;
    const test::ChildResult result = test::run_in_child([] {
        Console::color_enabled = false;
        auto session = test::pi_swap_session(kDigits, "swapped_digits", false);
        test::exit_one_on_failure([&] { session->run_computation(nullptr); });
    });
    EXPECT_EQ(result.exit_code, 0) << result.output;
    expect_reference_digits("swapped_digits");
}

TEST(SwapLock, AStartWhileAnotherProcessHoldsTheLockOffersNoResume) {
    // A checkpoint of a computation that is still running.
    std::ofstream(checkpoint_file_name) << "in use";
    const test::LockHolder other;
    ConsoleCapture capture;
    // The content of the planted file is not a valid checkpoint, so an attempt to read it would
    // bring a different message. The lock therefore has to be looked at first.
    EXPECT_FALSE(resume_unfinished_computation(""));
    // One line says why, nothing is offered.
    const std::string said = capture.output();
    EXPECT_TRUE(contains(said, "Another computation is still running in this folder: its checkpoint is locked by a "
                               "live process.\n"))
        << said;
    // Two line breaks: the one that ends the sentence and one more around it.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_FALSE(contains(said, "unfinished computation")) << said;
    EXPECT_EQ(test::file_text(checkpoint_file_name), "in use");
    std::filesystem::remove(checkpoint_file_name);
}

TEST(SwapLock, AStartWithoutACheckpointSaysNothing) {
    ConsoleCapture capture;
    EXPECT_FALSE(resume_unfinished_computation(""));
    EXPECT_EQ(capture.output(), "");
    // Looking for a checkpoint must not leave a lock file behind in a folder that has none.
    EXPECT_FALSE(std::filesystem::exists(CheckpointLock::file_name));
}

// Runs in a child because the report ends the program from inside the resume, which would take the
// test process with it.
TEST(SwapLock, ADamagedCheckpointIsReportedAndKept) {
    std::ofstream(checkpoint_file_name) << "not a checkpoint";
    const test::ChildResult result = test::run_in_child(
        [] {
            Console::color_enabled = false;
            test::exit_one_on_failure([] { resume_unfinished_computation(""); });
        },
        "\n");
    // Any code other than 0 is accepted, since this exit need not pass through
    // exit_one_on_failure() and its code 1.
    EXPECT_NE(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "An unfinished computation has been found.")) << result.output;
    EXPECT_TRUE(contains(result.output, "Header not found.")) << result.output;
    EXPECT_EQ(test::file_text(checkpoint_file_name), "not a checkpoint");
    // The program ended from inside the resume: the system let the lock go.
    EXPECT_NE(CheckpointLock::try_acquire(), nullptr);
    std::filesystem::remove(checkpoint_file_name);
}

TEST(SwapFolders, AFreshRunRefusesCheckpointObjectsOfAnotherComputation) {
    // Either file alone has to be enough for the refusal, the object as well as a checksum file
    // whose object is absent.
    for (const char* stray : {"kqr_checkpoint3_0_Series.sf", "kqr_checkpoint3_0_Series.sf.checksums"}) {
        SCOPED_TRACE(stray);
        std::filesystem::remove_all("swapped_digits");
        // Emptied for each pass, so the one planted file is the sole reason for the refusal and
        // the path expected in the message is the right one.
        std::filesystem::remove_all("swap");
        std::filesystem::create_directories("swap/kqs-1");
        const std::string path = std::string("swap/kqs-1/") + stray;
        std::ofstream(path) << "kept";
        const test::ChildResult result = test::run_in_child([] {
            Console::color_enabled = false;
            auto session = test::pi_swap_session(kDigits, "swapped_digits");
            test::exit_one_on_failure([&] { session->run_computation(nullptr); });
        });
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, "The swap folders hold checkpoint files of another computation:\n    " +
                                                path + "\n"))
            << result.output;
        // The run has to stop before it shows its plan, and the checks below confirm that it left
        // the file, the checkpoint and the digits folder untouched.
        EXPECT_FALSE(contains(result.output, "Working Memory")) << result.output;
        EXPECT_EQ(test::file_text(path), "kept");
        EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
        EXPECT_FALSE(std::filesystem::exists(std::string("swapped_digits/") + kDecFile));
    }
}

TEST(SwapFolders, CheckpointObjectNamesAreReadFromTheFramesItems) {
    KeyValueManager manager("v", "");
    // A frame's item names its objects on lines that begin with "Object:". The next frame names
    // the first object again, and the set of results holds it once.
    manager.set_item(0, "Frame:\tf\r\nStep:\t1\r\nObject:\tkqr_checkpoint1_0_A.sf\r\n    T   :\t0\r\n");
    manager.set_item(1, "Frame:\tg\r\nStep:\t2\r\nObject:\tkqr_checkpoint2_0_B.sf\r\n"
                        "Object:\tkqr_checkpoint1_0_A.sf\r\n");
    // Not a frame's item: never read for names.
    manager.set_item(checkpoint_key_event_log, "Object:\tkqr_checkpoint9_0_C.sf\r\n");
    EXPECT_EQ(checkpoint_object_names(manager),
              (std::set<std::string>{"kqr_checkpoint1_0_A.sf", "kqr_checkpoint2_0_B.sf"}));
    manager.delete_checkpoint();

    std::filesystem::create_directories("lane");
    // Two names match the prefix kqr_checkpoint as real objects would and one,
    // kqr_checkpointless.dat, by its letters alone; it is listed too. kqr_0123.sf and
    // checkpoint.sf each lack part of the prefix and are left out.
    for (const char* name : {"kqr_checkpoint1_0_A.sf", "kqr_checkpoint1_0_A.sf.checksums", "kqr_0123.sf",
                             "checkpoint.sf", "kqr_checkpointless.dat"}) {
        std::ofstream(std::string("lane/") + name) << "x";
    }
    // A folder whose name carries the prefix, to show that regular files alone are listed.
    std::filesystem::create_directories("lane/kqr_checkpoint_folder");
    // Comparing vectors fixes the order as well: sorted by name, the object comes directly before
    // its checksum file.
    EXPECT_EQ(checkpoint_object_files("lane"),
              (std::vector<std::string>{"kqr_checkpoint1_0_A.sf", "kqr_checkpoint1_0_A.sf.checksums",
                                        "kqr_checkpointless.dat"}));
    // A folder that does not exist counts as an empty one and raises no error.
    EXPECT_EQ(checkpoint_object_files("no such folder"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvp
