/*
 * Provokes read faults, write faults and parity mismatches on small RAID 0 and RAID 3 groups, then
 * checks what the user is asked and which bytes come back. A case sets rules in FailingPaths or
 * alters a path file on disk, feeds the answers through ConsoleCapture, runs a transfer, and
 * compares the printed text and the reloaded bytes with what it expects. Cases that end in a quit
 * run in a child process, because the exit would take the test runner with it; exit code 1 and the
 * absence of "went on" prove the quit. Rules for read faults are set after the setup store, so
 * that setup cannot use them up.
 */
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/fatal.h"
#include "farmemory/raid03_fixture.h"
#include "farmemory/raid_descriptor.h"
#include "farmemory/raid_file.h"
#include "farmemory/raid_recovery.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace raid_recovery_test {

using namespace kvp;
using test::FailingPaths;
using test::Raid03;
using Bytes = test::RaidBytes;
using test::load_all;
constexpr auto pattern = test::raid_pattern;

constexpr auto raid0 = R03::RaidType::raid0;
constexpr auto raid3 = R03::RaidType::raid3;

// Steps on by one character after each hit, so overlapping hits count too: "aa" occurs twice in
// "aaa". No hit gives 0.
size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

// Changes the global pause_level for one scope. The destructor puts the old level back even when
// an assertion leaves the test early, so later tests in the same process see the level they
// expect.
class PauseLevel {
public:
    // m_previous is initialised before the body runs, so it holds the old level and not the new
    // one.
    explicit PauseLevel(int32_t level) : m_previous(pause_level) { pause_level = level; }
    ~PauseLevel() { pause_level = m_previous; }

private:
    int32_t m_previous;
};

// Three paths of one RAID 3 group holding a pattern of three rows.
// A child that ended the program left its files behind.
struct FreshFolders {
    FreshFolders() {
        // remove_all on a folder that does not exist is no error, so the first run needs no check.
        for (const char* folder : {"a", "b", "c"}) std::filesystem::remove_all(folder);
    }
};

// Without checksums only parity tells whether the paths still agree.
R03::Parameters three_paths(bool checksums) {
    // Paths a and b carry data and c, the last one, carries parity, so a row holds two blocks of
    // data.
    R03::Parameters parameters = test::raid03_parameters({{raid3, {"a", "b", "c"}}});
    parameters.checksums = checksums;
    return parameters;
}

// The order of the members matters. The old folders must be gone before raid is built on them, and
// far is destroyed before the raid it came from.
struct Raid3Of3 {
    FreshFolders fresh;
    Raid03 raid;
    std::unique_ptr<PersistentMemory> far;
    Bytes data;

    // The file name is fixed so that tests can reach a path file directly, for instance
    // b/kqs-00-1/kqr_three.sf. The stored data fills exactly three rows, so setup has no partly
    // covered row to read and merge.
    explicit Raid3Of3(const char* name = "kqr_three.sf", bool checksums = true) : raid(three_paths(checksums)) {
        const uint64_t row = raid->groups().groups[0].row_bytes();
        data = pattern(3 * row, 9);
        far = raid->create(data.size(), std::string(name));
        far->store(data.data(), 0, data.size());
    }
    // Each path file holds one block per row, so row n starts at n * block() in it. Tests use this
    // to damage a chosen row.
    uint64_t block() const { return raid->groups().groups[0].block_bytes; }
    const RaidPath& path(size_t i) const { return raid->groups().groups[0].paths[i]; }
};

// ---------------------------------------------------------------------------
// The failure menu

struct MenuCase {
    int32_t tolerated;
    const char* input;
    // The result expected from ask: true to flag the path as failed, false to attempt the
    // operation again.
    bool flag;
    // How often the menu must ask before it accepts an answer; refused answers ask again.
    size_t prompts;
    const char* shown;
};

TEST(RaidFailureMenu, OffersTheFlagOnlyWhileAFailureIsTolerated) {
    // With 0 tolerated, the answers 1, 2 and 4 are each refused and 0 is taken at the fourth
    // prompt. With 1 tolerated, the answer 1 is taken at once. The third case shows that 2 only
    // prints its notice and asks again.
    const MenuCase cases[] = {
        {0, "1\n2\n4\n0\n", false, 4, " more failures. (excluding this one)\n"},
        {1, "1\n", true, 1, " more failure. (excluding this one)\n"},
        {1, "2\n0\n", false, 2, "(Not Implemented Yet)"},
    };
    for (const MenuCase& c : cases) {
        test::ConsoleCapture capture(c.input, false);
        EXPECT_EQ(RaidFailureMenu::ask("d/kqs-00-0/kqr_x.sf", c.tolerated), c.flag) << c.input;
        const std::string out = capture.output();
        EXPECT_EQ(count_of(out, "option: "), c.prompts) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_NE(out.find("A Raid-File operation has failed.\nPath: d/kqs-00-0/kqr_x.sf\n"), std::string::npos)
            << out;
    }
}

TEST(RaidFailureMenu, QuitAndTheEndOfInputEndTheProgram) {
    // The input 3 quits, also after a refused 1. The other inputs run out: "" at once, "2\n" after
    // one refused answer, and "0" because an answer without its line end does not count as a
    // re-attempt.
    for (const char* input : {"3\n", "1\n3\n", "", "0", "2\n"}) {
        const test::ChildResult child = test::run_in_child(
            [] {
                Console::color_enabled = false;
                RaidFailureMenu::ask("d/kqr_x.sf", 0);
                std::printf("went on\n");
            },
            input);
        EXPECT_EQ(child.exit_code, 1) << input;
        EXPECT_EQ(child.output.find("went on"), std::string::npos) << input;
    }
}

// ---------------------------------------------------------------------------
// Read faults

TEST(RaidReadFaults, OneFaultyPathIsRebuiltFromParityWithoutAQuestion) {
    FailingPaths calls;
    Raid3Of3 r;
    // The rule is used up by one failed read. It matches on the start of the file name, so it
    // covers whatever name follows kqr_.
    calls.rule("b/kqs-00-1/kqr_").fail_read = 1;
    // The input is empty on purpose: if recovery asked anything, it would meet the end of input
    // and quit instead of returning data.
    test::ConsoleCapture capture("", false);
    EXPECT_EQ(load_all(*r.far), r.data);
    const std::string out = capture.output();
    EXPECT_NE(out.find("An I/O Read Fault has been detected. Recovering from parity.\n"
                       "File: b/kqs-00-1/kqr_three.sf\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Hardware Error"), std::string::npos) << out;
    EXPECT_EQ(out.find("option"), std::string::npos) << out;
    // A fault repaired from parity leaves status at 1 and does not flag the path, which would show
    // as -1.
    EXPECT_EQ(r.path(1).status, 1);
}

TEST(RaidReadFaults, TwoFaultsAtOnceAreReportedAndTheBatchReadAgain) {
    FailingPaths calls;
    Raid3Of3 r;
    calls.rule("b/kqs-00-1/kqr_").fail_read = 1;
    calls.rule("c/kqs-00-2/kqr_").fail_read = 1;
    // At this level the report waits for ENTER, which the single line end in the input supplies.
    // Unattended, the same double fault ends the program instead.
    PauseLevel attended(-1);
    test::ConsoleCapture capture("\n", false);
    // One parity block cannot rebuild two missing blocks of a row, so the data can only come from
    // a second read. Both rules are used up by then, and that read succeeds.
    EXPECT_EQ(load_all(*r.far), r.data);
    const std::string out = capture.output();
    EXPECT_NE(out.find("kvd_rf2_process_raid_la() -> ret: 6\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Files:\nb/kqs-00-1/kqr_three.sf\nc/kqs-00-2/kqr_three.sf\n"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "Press ENTER to continue"), 1u) << out;
    EXPECT_EQ(r.path(1).status, 1);
    EXPECT_EQ(r.path(2).status, 1);
}

// A group that cannot repair a fault (RAID 0, or RAID 3 already degraded)
// asks, and a re-attempt reads the batch again.
TEST(RaidReadFaults, AFaultNoParityCanRepairIsPutToTheUser) {
    struct Case {
        std::vector<test::Raid03Lane> lanes;
        const char* unwritable;
        const char* faulty;
    };
    // The first group has no parity at all. The second loses r when its pathcheck file cannot be
    // created, so parity already stands in for r and a fault on t leaves too little to rebuild
    // from.
    const Case cases[] = {
        {{{raid0, {"p", "q"}}}, nullptr, "q/kqs-00-1/kqr_"},
        {{{raid3, {"r", "s", "t"}}}, "r/pathcheck", "t/kqs-00-2/kqr_"},
    };
    for (const Case& c : cases) {
        FailingPaths calls;
        // This rule has to be in place before the raid is built, because the path is tested during
        // construction.
        if (c.unwritable != nullptr) calls.rule(c.unwritable).fail_create = -1;
        test::ConsoleCapture capture("0\n", false);
        Raid03 raid(c.lanes);
        // Two full rows and 99 bytes make the last row a partly filled one.
        const Bytes data = pattern(2 * raid->groups().groups[0].row_bytes() + 99, 6);
        auto far = raid->create(data.size());
        far->store(data.data(), 0, data.size());
        calls.rule(c.faulty).fail_read = 1;
        // Drops whatever building the degraded group printed, so that the single prompt counted
        // below belongs to the load.
        capture.clear();
        EXPECT_EQ(load_all(*far), data) << c.faulty;
        const std::string out = capture.output();
        EXPECT_NE(out.find("This raid group can tolerate 0 more failures."), std::string::npos) << out;
        EXPECT_EQ(count_of(out, "option: "), 1u) << out;
    }
}

// Without checksums nothing tells which path is wrong.
TEST(RaidReadFaults, AFlippedParityByteOffersOnlyReattemptOrQuit) {
    // "0" reads the batch again, which meets the same mismatch.
    for (const char* input : {"1\n", "0\n1\n"}) {
        // In this menu 1 quits, unlike in the failure menu, where it flags the path.
        const test::ChildResult child = test::run_in_child(
            [] {
                Console::color_enabled = false;
                Raid3Of3 r("kqr_three.sf", false);
                // Offset block() + 77 lies in row 1 of the parity path. The data blocks are
                // intact, yet the load must still stop, since parity alone cannot say which block
                // is wrong.
                test::write_file_byte("c/kqs-00-2/kqr_three.sf", r.block() + 77, 0x11);
                load_all(*r.far);
                std::printf("went on\n");
            },
            input);
        EXPECT_EQ(child.exit_code, 1);
        // Each answer takes two characters and follows one report, so "1\n" expects 1 report and
        // "0\n1\n" expects 2.
        EXPECT_EQ(count_of(child.output, "A parity mismatch has been detected."), std::string(input).size() / 2)
            << child.output;
        EXPECT_NE(child.output.find("which of the following files are corrupt:\na/kqs-00-0/kqr_three.sf\n"),
                  std::string::npos)
            << child.output;
        EXPECT_EQ(child.output.find("went on"), std::string::npos);
    }
}

// Without checksums only the parity can tell.
TEST(RaidReadFaults, AStoreChecksTheRowsItMergesInto) {
    const test::ChildResult child = test::run_in_child(
        [] {
            Console::color_enabled = false;
            Raid3Of3 r("kqr_three.sf", false);
            // Damages row 1 of path a, the same row the one-byte store below falls into.
            test::write_file_byte("a/kqs-00-0/kqr_three.sf", r.block() + 5, 0x11);
            const unsigned char one = 1;
            // The store covers only part of row 1, so the row is read first. Without the parity
            // check at that point, fresh parity would be computed over the damaged byte and the
            // mismatch would be lost.
            r.far->store(&one, r.raid->groups().groups[0].row_bytes() + 100, 1);
            std::printf("went on\n");
        },
        "1\n");
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("A parity mismatch has been detected."), std::string::npos) << child.output;
}

TEST(RaidReadFaults, NeverWrittenRowsAreNoMismatch) {
    Raid03 raid({{raid3, {"a", "b", "c"}}});
    test::ConsoleCapture capture("", false);
    const uint64_t row = raid->groups().groups[0].row_bytes();
    auto far = raid->create(3 * row);
    const unsigned char one = 0x5A;
    // Merges one byte into row 1, which has to be read although it was never written. Rows 0 and 2
    // stay unwritten and are read by the load below.
    far->store(&one, row + 3, 1);
    Bytes expected(3 * row, 0);
    expected[row + 3] = 0x5A;
    EXPECT_EQ(load_all(*far), expected);
    EXPECT_EQ(capture.output().find("mismatch"), std::string::npos) << capture.output();
}

TEST(RaidReadFaults, AShortReadBeforeAStoreIsAFaultNotStaleBytes) {
    FailingPaths calls;
    Raid3Of3 r;
    test::ConsoleCapture capture("", false);
    const uint64_t row = r.raid->groups().groups[0].row_bytes();
    // Path a's buffer now holds row 2; then its file loses everything.
    Bytes scratch(row);
    // Leaves bytes of row 2 behind in the path buffer. If the short read went unnoticed, the store
    // would merge its byte into them and write them out as row 0.
    r.far->load(scratch.data(), 2 * row, row);
    std::filesystem::resize_file("a/kqs-00-0/kqr_three.sf", 0);
    const unsigned char one = 0xA5;
    r.far->store(&one, 10, 1);
    r.data[10] = 0xA5;
    EXPECT_NE(capture.output().find("An I/O Read Fault has been detected. Recovering from parity."),
              std::string::npos)
        << capture.output();
    // Path a lost all three rows, so the bytes it held in rows 1 and 2 can only come from parity
    // here.
    EXPECT_EQ(load_all(*r.far), r.data);
}

// ---------------------------------------------------------------------------
// Write faults

TEST(RaidWriteFaults, AFlaggedPathIsRebuiltFromParityAfterwards) {
    FailingPaths calls;
    Raid03 raid({{raid3, {"a", "b", "c"}}});
    const Bytes data = pattern(3 * raid->groups().groups[0].row_bytes() - 1000, 3);
    auto far = raid->create(data.size());
    // Set after create and before the store, so the fault hits the data write.
    calls.rule("b/kqs-00-1/kqr_").fail_write = 1;
    test::ConsoleCapture capture("1\n", false);
    far->store(data.data(), 0, data.size());
    EXPECT_NE(capture.output().find("This raid group can tolerate 1 more failure. (excluding this one)\n"),
              std::string::npos)
        << capture.output();
    const RaidGroup& group = raid->groups().groups[0];
    // Answering 1 flags the path: its status becomes -1 and the group counts one failed path,
    // which uses up the one failure RAID 3 can tolerate.
    EXPECT_EQ(group.paths[1].status, -1);
    EXPECT_EQ(group.failed_paths, 1);
    capture.clear();
    EXPECT_EQ(load_all(*far), data);
    // The user already decided about path b, so later loads rebuild its blocks without a message
    // or a question.
    EXPECT_EQ(capture.output(), "");
}

TEST(RaidWriteFaults, AReattemptedRaid0WriteLeavesWhatANeverFailedOneLeaves) {
    FailingPaths calls;
    calls.rule("x/kqs-00-0/kqr_").fail_write = 1;
    test::ConsoleCapture capture("0\n", false);
    // Both rounds make the same transfers. The rule matches only x, so y gives the file that an
    // undisturbed run leaves.
    for (const char* path : {"x", "y"}) {
        Raid03 raid({{raid0, {path}}});
        auto far = raid->create(700000, std::string("kqr_same.sf"));
        const Bytes data = pattern(500000, 4);
        far->store(data.data(), 1234, data.size());
        // Starts well past the end of the first store at 501234, so the comparison also covers the
        // gap between the two.
        far->store(data.data(), 650000, 3);
        // Keeps the path file when far is destroyed at the end of the round; it is read after the
        // loop.
        far->mark_kept(true);
    }
    EXPECT_EQ(count_of(capture.output(), "option: "), 1u) << capture.output();
    const std::string x = test::read_file_bytes("x/kqs-00-0/kqr_same.sf");
    // Two empty files would compare equal, so the test first makes sure that something was
    // written.
    ASSERT_FALSE(x.empty());
    EXPECT_TRUE(x == test::read_file_bytes("y/kqs-00-0/kqr_same.sf"));
}

TEST(RaidWriteFaults, SeveralFailedWritesOfOneBatchCanOnlyBeReattempted) {
    FailingPaths calls;
    Raid03 raid({{raid3, {"a", "b", "c"}}});
    const Bytes data = pattern(100000, 5);
    auto far = raid->create(data.size());
    calls.rule("a/kqs-00-0/kqr_").fail_write = 1;
    calls.rule("c/kqs-00-2/kqr_").fail_write = 1;
    // Flagging two paths would exceed what one parity path can replace, so 1 is refused and 0
    // writes the batch again.
    test::ConsoleCapture capture("1\n0\n", false);
    far->store(data.data(), 0, data.size());
    const std::string out = capture.output();
    EXPECT_NE(out.find("This raid group can tolerate 0 more failures."), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "option: "), 2u) << out;
    // A successful second attempt leaves no path flagged, so the group keeps its full tolerance.
    EXPECT_EQ(raid->groups().groups[0].failed_paths, 0);
    EXPECT_EQ(load_all(*far), data);
}

// ---------------------------------------------------------------------------
// Nobody there to answer

TEST(RaidRecovery, TheEndOfInputAtEveryPromptQuits) {
    // Each entry reaches a different prompt or fault report. They run in children with no input
    // given, and returning normally from any of them is a failure.
    const std::vector<std::function<void()>> runs = {
        [] {  // a path file that cannot be made
            FailingPaths calls;
            calls.rule("b/kqs-00-1/kqr_").fail_create = 1;
            Raid03 raid({{raid3, {"a", "b"}}});
            raid->create(4096);
        },
        [] {  // a failed write
            FailingPaths calls;
            Raid03 raid({{raid0, {"a"}}});
            auto far = raid->create(4096);
            calls.rule("a/kqs-00-0/kqr_").fail_write = -1;
            const Bytes data(4096, 1);
            far->store(data.data(), 0, data.size());
        },
        [] {  // a parity mismatch, no checksum to tell which path is wrong
            Raid3Of3 r("kqr_three.sf", false);
            test::write_file_byte("b/kqs-00-1/kqr_three.sf", 9, 0x33);
            load_all(*r.far);
        },
        [] {  // several read faults, unattended
            FailingPaths calls;
            Raid3Of3 r;
            calls.rule("a/kqs-00-0/kqr_").fail_read = -1;
            calls.rule("b/kqs-00-1/kqr_").fail_read = -1;
            load_all(*r.far);
        },
        [] {  // several read faults, the input over
            // With this level the report waits for ENTER, so here it is the end of input that ends
            // the program, not the unattended mode.
            PauseLevel attended(-1);
            FailingPaths calls;
            Raid3Of3 r;
            calls.rule("a/kqs-00-0/kqr_").fail_read = -1;
            calls.rule("b/kqs-00-1/kqr_").fail_read = -1;
            load_all(*r.far);
        },
    };
    for (size_t i = 0; i < runs.size(); i++) {
        // The lambda captures by reference, which holds because run_in_child has the child's
        // result before i moves on.
        const test::ChildResult child = test::run_in_child([&] {
            Console::color_enabled = false;
            runs[i]();
            std::printf("went on\n");
        });
        EXPECT_EQ(child.exit_code, 1) << i << child.output;
        EXPECT_EQ(child.output.find("went on"), std::string::npos) << i;
    }
}

}  // namespace raid_recovery_test
