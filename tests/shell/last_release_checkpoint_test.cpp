// The checkpoints, marks and lists of the releases before (afdf959b, then
// a88df887) read and settle here. The fixtures under fixtures/ are those
// releases' own files, from
//     custom pi -dec:50000 -mode:swap -M:1000000 -swap:raid0 swap
// (legacy RAID 0 over one path, run under taskset -c 0): "<release>-checkpoint"
// killed (SIGKILL) once its third checkpoint was in place; "<release>-finished"
// killed while it removed its objects after its digits were written, its
// "(finished)" mark left with what it had not removed yet (its digit and
// validation files are not kept); a88df887-first killed as its first
// checkpoint was about to take its name, its first checkpoint's list, "(new)"
// and the listed objects left; a88df887-first-cut killed inside the rename
// of its first object, the data file renamed and its side file not. afdf959b
// wrote no format item; both wrote their objects' side files in this
// build's record format ("KQSUMRC2"). Such a checkpoint resumes to the
// in-memory digits and goes on in this build's format; such a mark or list
// is settled; with side files of the first format ("KQSUMREC") the
// checkpoint and the mark are named and left as they are.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"

namespace last_release_checkpoint_test {
namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;

const std::string kFixtures = std::string(KALVENOR_SOURCE_DIR) + "/tests/shell/fixtures/";
const std::vector<std::string> kCommand = {"pause:-2", "priority:0", "custom",       "pi",        "-dec:50000",
                                           "-mode:swap", "-M:1000000", "-swap:raid0", "swap"};
const std::vector<std::string> kAbout = {"pause:-2", "priority:0", "about"};
const std::string kFormatItem = "//  -6\r\nFormat:\t2\r\n";
const std::string kFirstFormat =
    "The checkpoint file is whole, but it and its objects' files were written by an earlier build of this version, "
    "in checkpoint format 1 (side files that begin \"KQSUMREC\"); this build reads format 2 only.\nNothing was "
    "opened or changed: the build that wrote them can resume them.";

// The fixture's computation, in memory.
const std::map<std::string, std::string>& pi_digits() {
    sr::RunSettings run;
    run.digits = 50000;
    return sr::ram_digits(run);
}

void copy_fixture(const std::string& name, const std::string& folder) {
    fs::copy(kFixtures + name, folder, fs::copy_options::recursive);
}

std::vector<std::string> side_files(const std::string& folder) {
    std::vector<std::string> sides;
    for (const auto& [path, bytes] : sr::data_files(folder)) {
        if (sr::name_ends(path, ".checksums")) sides.push_back(folder + "/" + path);
    }
    return sides;
}

// The side files' records as the first format began them.
void first_format_records(const std::string& folder) {
    const std::vector<std::string> sides = side_files(folder);
    ASSERT_FALSE(sides.empty());
    for (const std::string& side : sides) {
        const std::string bytes = sr::read_file(side);
        ASSERT_EQ(bytes.compare(0, 8, "KQSUMRC2"), 0) << side;
        sr::write_file(side, "KQSUMREC" + bytes.substr(8));
    }
}

// Started with the same command, it resumes, and its first checkpoint is
// this build's (killed there); a plain start then resumes that one to the
// digits, leaving nothing behind.
TEST(LastReleaseCheckpoint, ResumesToTheInMemoryDigitsAndGoesOnInThisBuildsFormat) {
    const auto& want = pi_digits();
    ASSERT_FALSE(want.empty());
    for (const char* release : {"afdf959b", "a88df887"}) {
        SCOPED_TRACE(release);
        const std::string folder = std::string("resumed-") + release;
        copy_fixture(std::string(release) + "-checkpoint", folder);
        const std::string path = folder + "/" + kvp::checkpoint_file_name;
        ASSERT_EQ(side_files(folder).size(), 2u);

        const ChildResult killed = sr::run_program_in(folder, kCommand, "\n", [] { sr::kill_at_checkpoint(1); });
        EXPECT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
        EXPECT_TRUE(sr::contains(killed.output, sr::kFound)) << sr::tail(killed.output);
        EXPECT_TRUE(sr::contains(killed.output, sr::kResuming)) << sr::tail(killed.output);
        EXPECT_FALSE(sr::contains(killed.output, "cannot be resumed")) << sr::tail(killed.output);
        const std::string text = sr::read_file(path);
        EXPECT_NE(text.find(kFormatItem), std::string::npos);
        EXPECT_NE(text.find("Sequence Number: \t3\r\n"), std::string::npos);
        for (const std::string& side : side_files(folder)) EXPECT_EQ(sr::read_file(side).compare(0, 8, "KQSUMRC2"), 0);
        EXPECT_TRUE(sr::digit_files(folder).empty());

        sr::expect_resumes(folder, want);
    }
}

// Its "(finished)" mark is settled by the next start, whatever its command,
// and the same swap run in that folder then runs.
TEST(LastReleaseFinishedMark, IsSettledAndALaterRunInItsFoldersIsNotRefused) {
    const auto& want = pi_digits();
    struct Case {
        const char* release;
        int removed;  // what the kill left of its object, and the swap folder's lock
    };
    for (const Case& c : {Case{"afdf959b", 3}, Case{"a88df887", 2}}) {
        SCOPED_TRACE(c.release);
        const std::string folder = std::string("settled-") + c.release;
        copy_fixture(std::string(c.release) + "-finished", folder);
        sr::write_file(folder + "/notes.txt", "the user's");
        const ChildResult about = sr::run_program_in(folder, kAbout);
        EXPECT_EQ(about.exit_code, 0) << sr::tail(about.output);
        EXPECT_EQ(sr::count(about.output, "A finished computation was stopped while it removed its checkpoint: " +
                                              std::to_string(c.removed) + " of its swap files removed."),
                  1u)
            << sr::tail(about.output);
        EXPECT_FALSE(sr::contains(about.output, "fails its check")) << sr::tail(about.output);
        EXPECT_EQ(sr::joined(sr::killed_run_leftovers(folder)), "(none)");
        EXPECT_EQ(sr::read_file(folder + "/notes.txt"), "the user's");

        const ChildResult again = sr::run_program_in(folder, kCommand);
        EXPECT_EQ(again.exit_code, 0) << sr::tail(again.output);
        EXPECT_FALSE(sr::contains(again.output, "remove these files")) << sr::tail(again.output);
        sr::expect_same_digits(folder, want);
        EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
    }
}

// Its first checkpoint's list, which names neither the seed nor the names
// the objects had before, is settled by what its objects' own side files
// show: the listed objects go with "(new)", the list and the lock, and the
// same run then completes. An object whose rename the kill cut short (its
// side file still under its working name) is nothing such a list can show
// to be its own: it stays, named, with everything else gone.
TEST(LastReleaseFirstList, IsSettledByWhatItsObjectsShow) {
    const auto& want = pi_digits();
    copy_fixture("a88df887-first", "listed");
    const ChildResult about = sr::run_program_in("listed", kAbout);
    EXPECT_EQ(about.exit_code, 0) << sr::tail(about.output);
    // Two objects, each a data file and a side file, and the lock.
    EXPECT_EQ(sr::count(about.output, "A computation was stopped before its first checkpoint was in place: 5 of its "
                                      "swap files removed."),
              1u)
        << sr::tail(about.output);
    EXPECT_FALSE(sr::contains(about.output, "no side file shows")) << sr::tail(about.output);
    EXPECT_EQ(sr::joined(sr::killed_run_leftovers("listed")), "(none)");
    const ChildResult again = sr::run_program_in("listed", kCommand);
    EXPECT_EQ(again.exit_code, 0) << sr::tail(again.output);
    sr::expect_same_digits("listed", want);

    copy_fixture("a88df887-first-cut", "cut");
    const std::string cut_object = "cut/swap/kqs-00-0/kqr_checkpoint0_0_SeriesP.sf";
    const std::string bytes = sr::read_file(cut_object);
    const ChildResult settled = sr::run_program_in("cut", kAbout);
    EXPECT_EQ(settled.exit_code, 0) << sr::tail(settled.output);
    EXPECT_TRUE(sr::contains(settled.output, std::string("The file ") + kvp::checkpoint_first_file_name +
                                                 " of an ended computation names files that no side file shows "
                                                 "to be its objects; they are left as they are:\n    swap/kqs-00-0/"
                                                 "kqr_checkpoint0_0_SeriesP.sf\n"))
        << sr::tail(settled.output);
    EXPECT_EQ(sr::read_file(cut_object), bytes);
    EXPECT_EQ(sr::joined(sr::killed_run_leftovers("cut")), "swap/kqs-00-0/kqr_checkpoint0_0_SeriesP.sf");
}

// With the first format's side files the checkpoint and the mark are what
// that format's build wrote: named, never called damaged, nothing changed.
TEST(LastReleaseCheckpoint, WithSideFilesOfTheFirstFormatItAndItsMarkAreNamedAndLeft) {
    copy_fixture("afdf959b-checkpoint", "first");
    first_format_records("first");
    const auto checkpoint = sr::data_files("first");
    const ChildResult plain = sr::run_program_in("first", sr::restart_arguments(), "\n");
    EXPECT_EQ(plain.exit_code, 1) << sr::tail(plain.output);
    EXPECT_TRUE(sr::contains(plain.output, std::string("The checkpoint file ") + kvp::checkpoint_file_name +
                                               " cannot be resumed:\n    Cannot resume computation. The version "
                                               "does not match."))
        << sr::tail(plain.output);
    // The report indents every line of the text.
    std::string indented = kFirstFormat;
    for (size_t at = indented.find('\n'); at != std::string::npos; at = indented.find('\n', at + 5)) {
        indented.insert(at + 1, "    ");
    }
    EXPECT_TRUE(sr::contains(plain.output, indented)) << sr::tail(plain.output);
    EXPECT_TRUE(sr::contains(plain.output, "Resume that computation or remove these files."))
        << sr::tail(plain.output);
    EXPECT_FALSE(sr::contains(plain.output, "damaged")) << sr::tail(plain.output);
    EXPECT_FALSE(sr::contains(plain.output, sr::kResuming)) << sr::tail(plain.output);
    EXPECT_TRUE(sr::data_files("first") == checkpoint);

    copy_fixture("afdf959b-finished", "first-mark");
    first_format_records("first-mark");
    const auto mark = sr::data_files("first-mark");
    const ChildResult about = sr::run_program_in("first-mark", kAbout);
    EXPECT_EQ(about.exit_code, 0) << sr::tail(about.output);
    EXPECT_TRUE(sr::contains(about.output, std::string("The file ") + kvp::checkpoint_finished_file_name +
                                               " of an ended computation fails its check: Cannot resume "
                                               "computation. The version does not match.\n\n" + kFirstFormat +
                                               " It and its swap files are left as they are."))
        << sr::tail(about.output);
    EXPECT_FALSE(sr::contains(about.output, "of its swap files removed.")) << sr::tail(about.output);
    EXPECT_TRUE(sr::data_files("first-mark") == mark);
}

// The same holds for this build's own checkpoint on two disk-raid0 lanes put
// in the release before's form (the format item taken out, the hash made
// again): the lanes' side files tell the format.
TEST(LastReleaseCheckpoint, OnDiskRaid0LanesTheSideFilesTellTheFormat) {
    sr::RunSettings run;
    {
        kvp::test::ConsoleCapture quiet;
        run = sr::least_memory_pi_on(sr::FarKind::disk_raid0, 20000);
    }
    const auto& want = sr::ram_digits(run);
    sr::write_run_config("lanes", run, true);
    const auto [killed, commits] = sr::run_and_kill_after("lanes", 2);
    ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
    const std::string path = std::string("lanes/") + kvp::checkpoint_file_name;
    kvp::Checkpoint::Items items;
    kvp::parse_checkpoint_text(sr::read_file(path), items);
    ASSERT_EQ(items.erase(kvp::checkpoint_key_format), 1u);
    std::string& header = items.at(kvp::checkpoint_key_header);
    const std::string hash_line = "Hash: \t" + sr::field_value(header, "Hash: ") + "\r\n";
    const size_t at = header.find(hash_line);
    ASSERT_NE(at, std::string::npos);
    header.replace(at, hash_line.size(), "Hash: \t\r\n");
    const std::string hash = kvp::checkpoint_hash(kvp::write_checkpoint_header(items));
    header.replace(at, std::string("Hash: \t\r\n").size(), "Hash: \t" + hash + "\r\n");
    sr::write_file(path, kvp::write_checkpoint_header(items));
    ASSERT_EQ(sr::checkpoint_problem("lanes"), "");

    sr::expect_resumes("lanes", want);
}

}  // namespace
}  // namespace last_release_checkpoint_test
