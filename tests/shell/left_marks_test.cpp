// Files of ended computations a start finds in the working folder, through
// the whole program: a "(finished)" mark beside a live checkpoint removes
// nothing that checkpoint binds, which then resumes to the in-memory digits;
// a mark or first checkpoint's list made again by hand, naming a file that
// is no object of its computation, leaves that file; a file a start left as
// it is stays byte for byte, and the run that would write its own in its
// place is refused before it computes, naming it and what it names;
// checkpoint objects no checkpoint here names are named as none can resume.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "platform/files/checksummed_file.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"

namespace left_marks_test {
namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;
using kvp::test::contains;

const std::vector<std::string> kAbout = {"pause:-2", "priority:0", "about"};
const std::string kCheckpoint = kvp::checkpoint_file_name;
const std::string kMark = kvp::checkpoint_finished_file_name;
const std::string kList = kvp::checkpoint_first_file_name;
const std::string kSettled = "of its swap files removed.";
const std::string kUnproven = " of an ended computation names files that no side file shows to be its objects; they "
                              "are left as they are:";
const std::string kWouldReplace =
    " of an ended computation was left as it is, and this run would write its own in its place. It and the files "
    "it names:\n    ";
const std::string kNoneResumes = "No checkpoint can resume them: remove these files.";
const std::string kInTheWay = "The swap folders hold checkpoint files of another computation:";
const std::string kNoCheckpointHere = "No checkpoint file in this folder names them, so no checkpoint here can "
                                      "resume them";
const std::string kResumeThat = "Resume that computation or remove these files.";
// A user's file under a checkpoint object's name.
const std::string kForeign = "kqr_checkpoint3_0_P0.sf";

sr::RunSettings pi_run(bool checksums = true) {
    sr::RunSettings run;
    {
        kvp::test::ConsoleCapture quiet;
        run = sr::least_memory_pi_on(sr::FarKind::disk_raid0, 20000);
    }
    run.checksums = checksums;
    return run;
}

// A run of the folder killed (SIGKILL) where `kill_at` says, in the child.
void run_killed(const std::string& folder, const sr::RunSettings& run, void (*kill_at)()) {
    sr::write_run_config(folder, run, true);
    const ChildResult killed = sr::run_program_in(folder, sr::config_arguments(), {}, kill_at);
    ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
}

// A run killed once its first checkpoint is in place: the checkpoint and
// its objects, no others, with checksums or without. Made in the test's
// own folder.
std::string checkpointed_folder(bool checksums, const std::string& name = "checkpointed") {
    const std::string folder = checksums ? name : name + "-unsummed";
    if (!fs::exists(folder)) {
        run_killed(folder, pi_run(checksums), [] { sr::kill_at_checkpoint(1); });
        if (checksums) EXPECT_EQ(sr::checkpoint_problem(folder), "");
    }
    return folder;
}

// A run killed once the objects of its first checkpoint took their names,
// before its file was written: they and the list that names them.
std::string first_listed_folder() {
    const std::string folder = "first-listed";
    if (!fs::exists(folder)) {
        run_killed(folder, pi_run(), [] {
            kvp::checkpoint_write_hooks().reached = [](kvp::CheckpointWriteStep step) {
                if (step == kvp::CheckpointWriteStep::objects_renamed) kill(getpid(), SIGKILL);
            };
        });
        EXPECT_TRUE(fs::exists(folder + "/" + kList));
        EXPECT_FALSE(fs::exists(folder + "/" + kCheckpoint));
    }
    return folder;
}

std::string copy_of(const std::string& base, const std::string& folder) {
    fs::copy(base, folder, fs::copy_options::recursive);
    return folder;
}

// The checkpoint object files in the lane folders, as the program in the
// folder names them.
std::vector<std::string> object_paths(const std::string& folder) {
    std::vector<std::string> paths;
    for (const char* lane : {"swap/kqs-0", "swap/kqs-1"}) {
        std::set<std::string> sorted;
        std::error_code error;
        // A lane folder that holds nothing goes with its last file.
        for (auto it = fs::directory_iterator(folder + "/" + lane, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("kqr_checkpoint", 0) == 0) sorted.insert(name);
        }
        for (const std::string& name : sorted) paths.push_back(std::string(lane) + "/" + name);
    }
    return paths;
}

// The object names of a checkpoint-form text: its "Object:" lines.
std::set<std::string> objects_named(const std::string& text) {
    const std::vector<std::string> names = sr::checkpoint_objects(text);
    return {names.begin(), names.end()};
}

std::string object_of(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    const std::string side = ".checksums";
    if (sr::name_ends(name, side)) name.resize(name.size() - side.size());
    return name;
}

// Every line of `lines` in the text.
void expect_names(const std::string& text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        EXPECT_TRUE(contains(text, "\n    " + line)) << line << "\n" << sr::tail(text);
    }
}

TEST(LeftMarks, AFinishedMarkBesideALiveCheckpointRemovesNothingItBinds) {
    const sr::RunSettings run = pi_run();
    const auto& want = sr::ram_digits(run);
    ASSERT_FALSE(want.empty());
    const std::string base = checkpointed_folder(true);
    ASSERT_FALSE(object_paths(base).empty());

    // The checkpoint copied as the mark of a finished run: the mark goes, and
    // the plain start resumes the checkpoint to the digits.
    {
        const std::string folder = copy_of(base, "beside-whole");
        fs::copy_file(folder + "/" + kCheckpoint, folder + "/" + kMark);
        const ChildResult resumed = sr::expect_resumes(folder, want);
        EXPECT_TRUE(contains(resumed.output, kSettled)) << sr::tail(resumed.output);
        EXPECT_FALSE(fs::exists(folder + "/" + kMark));
    }
    // Beside a checkpoint that fails its check nothing tells what it binds:
    // nothing goes.
    {
        const std::string folder = copy_of(base, "beside-damaged");
        fs::copy_file(folder + "/" + kCheckpoint, folder + "/" + kMark);
        std::string text = sr::read_file(folder + "/" + kCheckpoint);
        const size_t at = text.find("Begin Computation");
        ASSERT_NE(at, std::string::npos);
        text[at + 3] = 'X';
        sr::write_file(folder + "/" + kCheckpoint, text);
        const auto before = sr::data_files(folder);
        const ChildResult next = sr::run_program_in(folder, kAbout);
        EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
        EXPECT_TRUE(contains(next.output, "The file " + kMark + " of an ended computation lies beside the checkpoint "
                                          "file " + kCheckpoint + ", which fails its check: what that binds cannot "
                                          "be told. It and its swap files are left as they are."))
            << sr::tail(next.output);
        EXPECT_FALSE(contains(next.output, kSettled)) << sr::tail(next.output);
        EXPECT_TRUE(sr::data_files(folder) == before) << sr::joined(sr::names(sr::data_files(folder)));
    }
}

// The checkpoint of the folder as a mark naming one object more; rehashed.
void mark_naming(const std::string& folder, const std::string& extra) {
    kvp::Checkpoint::Items items;
    kvp::parse_checkpoint_text(sr::read_file(folder + "/" + kCheckpoint), items);
    items.at(0) += "Object:\t" + extra + "\r\n";
    sr::write_file(folder + "/" + kMark, sr::rehashed(kvp::write_checkpoint_header(items)));
    fs::remove(folder + "/" + kCheckpoint);
}

// A first checkpoint's list made by hand from the folder's checkpoint: its
// settings, its objects and one more; the checkpoint gone.
void list_naming(const std::string& folder, const std::string& extra) {
    kvp::Checkpoint::Items items;
    kvp::parse_checkpoint_text(sr::read_file(folder + "/" + kCheckpoint), items);
    kvp::Checkpoint::Items list;
    for (const int32_t key : {kvp::checkpoint_key_header, kvp::checkpoint_key_session_config,
                              kvp::checkpoint_key_format}) {
        list[key] = items.at(key);
    }
    std::string& names = list[kvp::checkpoint_key_first_objects];
    for (const std::string& name : objects_named(sr::read_file(folder + "/" + kCheckpoint))) {
        names += "Object:\t" + name + "\r\n";
    }
    names += "Object:\t" + extra + "\r\n";
    sr::write_file(folder + "/" + kList, sr::rehashed(kvp::write_checkpoint_header(list)));
    fs::remove(folder + "/" + kCheckpoint);
}

// A mark or list that names a file no side file shows to be its object
// (none at all, one of another object, or one of another run's: another
// key) leaves it, and removes what its side files show to be its own.
// Where the far memory keeps no side files nothing shows that: all it names
// stays, and is named.
TEST(LeftMarks, AFileMadeAgainByHandRemovesNoFileThatIsNotItsObject) {
    // Each prepares the folder copied and gives the lane-0 object whose
    // files stay; none: all stay.
    struct Case {
        const char* what;
        bool checksums;
        std::function<std::string(const std::string&)> prepare;
    };
    const auto plant_bare = [](const std::string& folder) {
        sr::write_file(folder + "/swap/kqs-0/" + kForeign, "the user's\n");
    };
    // Another object's data and side file, copied under the name.
    const auto plant_copy = [](const std::string& folder) {
        const std::string lane = folder + "/swap/kqs-0/";
        const std::string object = object_of(object_paths(folder).front());
        fs::copy_file(lane + object, lane + kForeign);
        fs::copy_file(lane + object + ".checksums", lane + kForeign + ".checksums");
    };
    const Case cases[] = {
        {"a mark naming a user's file", true,
         [&](const std::string& f) {
             plant_bare(f);
             mark_naming(f, kForeign);
             return kForeign;
         }},
        {"a mark naming a copy of another object", true,
         [&](const std::string& f) {
             plant_copy(f);
             mark_naming(f, kForeign);
             return kForeign;
         }},
        {"a mark naming its object, whose files are another run's", true,
         [](const std::string& f) {
             // The same object of another run of the same computation.
             const std::string other = checkpointed_folder(true, "other-run");
             const std::string object = object_of(object_paths(f).front());
             for (const std::string& file : {object, object + ".checksums"}) {
                 fs::copy_file(other + "/swap/kqs-0/" + file, f + "/swap/kqs-0/" + file,
                               fs::copy_options::overwrite_existing);
             }
             fs::rename(f + "/" + kCheckpoint, f + "/" + kMark);
             return object;
         }},
        {"a list naming a user's file", true,
         [&](const std::string& f) {
             plant_bare(f);
             list_naming(f, kForeign);
             return kForeign;
         }},
        {"a list naming a copy of another object", true,
         [&](const std::string& f) {
             plant_copy(f);
             list_naming(f, kForeign);
             return kForeign;
         }},
        {"a mark of a far memory without checksums", false,
         [](const std::string& f) {
             fs::rename(f + "/" + kCheckpoint, f + "/" + kMark);
             return std::string();
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = checkpointed_folder(c.checksums);
        const std::vector<std::string> objects = object_paths(base);
        ASSERT_FALSE(objects.empty());
        const std::set<std::string> named = objects_named(sr::read_file(base + "/" + kCheckpoint));
        for (const std::string& path : objects) {
            ASSERT_NE(object_of(path), kForeign);
            ASSERT_EQ(named.count(object_of(path)), 1u) << path;
        }
        const std::string folder = copy_of(base, "by-hand-" + std::to_string(index++));
        const std::string staying = c.prepare(folder);
        // What must stay, byte for byte: the files of that object, or all.
        std::map<std::string, std::string> kept;
        for (const std::string& path : object_paths(folder)) {
            if (staying.empty() || path.rfind("swap/kqs-0/" + staying, 0) == 0) {
                kept[path] = sr::read_file(folder + "/" + path);
            }
        }
        ASSERT_FALSE(kept.empty());

        const ChildResult next = sr::run_program_in(folder, kAbout);
        EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
        EXPECT_TRUE(contains(next.output, kSettled)) << sr::tail(next.output);
        EXPECT_EQ(sr::joined(object_paths(folder)), sr::joined(sr::names(kept)));
        for (const auto& [path, bytes] : kept) EXPECT_EQ(sr::read_file(folder + "/" + path), bytes) << path;
        EXPECT_TRUE(contains(next.output, kUnproven)) << sr::tail(next.output);
        expect_names(next.output, sr::names(kept));
    }
}

// In the child: killed inside the rename of the first object its first
// checkpoint renames, its data file renamed and its side file not yet, or
// its side file renamed too and its record not yet made to name it.
void kill_inside_first_rename(bool side_moved) {
    struct RenameCut final : kvp::FileSystemCalls {
        bool side_moved = false;
        int rename(const char* from, const char* to) override {
            const std::string target = to;
            const bool side = target.find(kvp::checkpoint_object_prefix + std::string("0_")) != std::string::npos &&
                              target.ends_with(".checksums");
            if (side && !side_moved) kill(getpid(), SIGKILL);
            const int result = FileSystemCalls::rename(from, to);
            if (side) kill(getpid(), SIGKILL);
            return result;
        }
    };
    // Never destroyed: the child ends inside a call.
    static RenameCut* const cut = new RenameCut;
    cut->side_moved = side_moved;
    kvp::set_file_calls(cut);
}

// A run killed while one of its first checkpoint's objects took its name
// leaves that object's side file naming its working file, or its data file
// renamed with its side file still under the working name: the list names
// that working name, and the object goes all the same, with that side file.
TEST(LeftMarks, AListRemovesTheObjectWhoseRenameWasCutShort) {
    struct Case {
        const char* what;
        bool side_moved;
    };
    const Case cases[] = {{"its side file not renamed yet", false}, {"its record not rewritten yet", true}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "cut-" + std::to_string(index++);
        sr::write_run_config(folder, pi_run(), true);
        const bool moved = c.side_moved;
        const ChildResult killed = sr::run_program_in(folder, sr::config_arguments(), {},
                                                      [moved] { kill_inside_first_rename(moved); });
        ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
        ASSERT_TRUE(fs::exists(folder + "/" + kList));
        ASSERT_FALSE(fs::exists(folder + "/" + kCheckpoint));
        // The object cut short: a data file without its side file, or a side
        // file whose record names the working file.
        const std::vector<std::string> objects = object_paths(folder);
        ASSERT_FALSE(objects.empty());
        size_t sides = 0;
        for (const std::string& path : objects) sides += sr::name_ends(path, ".checksums") ? 1 : 0;
        // The lanes rename side by side: one or all may have moved.
        EXPECT_EQ(sides != 0, moved) << sr::joined(objects);
        const std::string list = sr::read_file(folder + "/" + kList);
        EXPECT_NE(list.find(kvp::first_list_working_label), std::string::npos) << list;

        const ChildResult next = sr::run_program_in(folder, kAbout);
        EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
        EXPECT_TRUE(contains(next.output, kSettled)) << sr::tail(next.output);
        EXPECT_FALSE(contains(next.output, kUnproven)) << sr::tail(next.output);
        EXPECT_EQ(sr::joined(sr::killed_run_leftovers(folder)), "(none)");
    }
}

// Every checkpoint object file under the run's swap folder, by path.
std::vector<std::string> swap_object_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder + "/swap")) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.rfind(kvp::checkpoint_object_prefix, 0) == 0) {
            found.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The list a run killed in its first commit left, made again by hand naming
// a user's file of an object's name in each swap folder (bare, or with a
// side file copied from one of the listed objects): the user's files stay,
// byte for byte, and are named; the listed objects go.
TEST(LeftMarks, AFirstListNamesNoUserFileAsItsObject) {
    const std::string extra = "kqr_checkpoint0_9_X.sf";
    struct Case {
        const char* what;
        sr::FarKind far;
        bool copied_side;
    };
    const Case cases[] = {
        {"a bare file, one folder", sr::FarKind::disk_raid0, false},
        {"a side file copied from an object, one folder", sr::FarKind::disk_raid0, true},
        {"a bare file over two legacy paths", sr::FarKind::legacy_raid0, false},
        {"a side file copied from an object over two legacy paths", sr::FarKind::legacy_raid0, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sr::RunSettings run;
        {
            kvp::test::ConsoleCapture quiet;
            run = sr::least_memory_pi_on(c.far, 20000);
        }
        const std::string folder = "user-file-" + std::to_string(index++);
        run_killed(folder, run, [] {
            kvp::checkpoint_write_hooks().reached = [](kvp::CheckpointWriteStep step) {
                if (step == kvp::CheckpointWriteStep::new_file_written) kill(getpid(), SIGKILL);
            };
        });
        ASSERT_TRUE(fs::exists(folder + "/" + kList));
        const std::vector<std::string> listed = swap_object_files(folder);
        ASSERT_FALSE(listed.empty());
        kvp::Checkpoint::Items items;
        kvp::parse_checkpoint_text(sr::read_file(folder + "/" + kList), items);
        items.at(kvp::checkpoint_key_first_objects) += "Object:\t" + extra + "\r\n";
        sr::write_file(folder + "/" + kList, sr::rehashed(kvp::write_checkpoint_header(items)));
        // The user's files: one in each folder that holds objects.
        std::map<std::string, std::string> users;
        for (const std::string& path : listed) {
            const std::string dir = fs::path(path).parent_path().string();
            if (users.count(dir + "/" + extra) != 0 || sr::name_ends(path, ".checksums")) continue;
            const std::string file = dir + "/" + extra;
            sr::write_file(folder + "/" + file, "user\n");
            users[file] = "user\n";
            if (c.copied_side) {
                fs::copy_file(folder + "/" + path + ".checksums", folder + "/" + file + ".checksums");
                users[file + ".checksums"] = sr::read_file(folder + "/" + file + ".checksums");
            }
        }
        ASSERT_FALSE(users.empty());

        const ChildResult next = sr::run_program_in(folder, kAbout);
        EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
        EXPECT_TRUE(contains(next.output, kSettled)) << sr::tail(next.output);
        EXPECT_EQ(sr::joined(swap_object_files(folder)), sr::joined(sr::names(users)));
        for (const auto& [path, bytes] : users) {
            EXPECT_EQ(sr::read_file(folder + "/" + path), bytes) << path;
            EXPECT_TRUE(contains(next.output, "\n    " + path)) << path << "\n" << sr::tail(next.output);
        }
        EXPECT_TRUE(contains(next.output, kUnproven)) << sr::tail(next.output);
    }
}

// What a start left as it is stays so: the same command, or the resume of
// a checkpoint beside it, is refused before it computes, naming the file it
// would write over and the objects that file names (not those the resumed
// checkpoint binds), and changes nothing.
TEST(LeftMarks, ARunNeverWritesItsOwnOverAFileAStartLeft) {
    struct Case {
        const char* what;
        std::function<std::string()> base;
        std::string file;
        std::function<void(const std::string&)> damage;  // of the file in the folder copied
        bool resume = false;                              // a plain start resumes the checkpoint
    };
    const auto edited_mark = [](const std::string& folder) {
        std::string text = sr::read_file(folder + "/" + kCheckpoint);
        text[text.find("Begin Computation") + 3] = 'X';
        sr::write_file(folder + "/" + kMark, text);
    };
    const Case cases[] = {
        {"a first checkpoint's list cut to half", first_listed_folder, kList,
         [](const std::string& folder) {
             const std::string text = sr::read_file(folder + "/" + kList);
             sr::write_file(folder + "/" + kList, text.substr(0, text.size() / 2));
         }},
        {"a first checkpoint's list with a name changed", first_listed_folder, kList,
         [](const std::string& folder) {
             std::string text = sr::read_file(folder + "/" + kList);
             const size_t at = text.find("Object:\tkqr_checkpoint");
             ASSERT_NE(at, std::string::npos);
             text[text.find("\r\n", at) - 4] = 'x';
             sr::write_file(folder + "/" + kList, text);
         }},
        {"a finished mark edited, its objects gone", [] { return checkpointed_folder(true); }, kMark,
         [&](const std::string& folder) {
             edited_mark(folder);
             fs::remove(folder + "/" + kCheckpoint);
             for (const std::string& path : object_paths(folder)) fs::remove(folder + "/" + path);
         }},
        {"a finished mark edited, beside the checkpoint it copies", [] { return checkpointed_folder(true); }, kMark,
         edited_mark, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = copy_of(c.base(), "left-" + std::to_string(index++));
        c.damage(folder);
        const std::string left = sr::read_file(folder + "/" + c.file);
        const auto before = sr::data_files(folder);
        // What the file as it is names and the swap folders hold, but what
        // the resumed checkpoint binds.
        std::vector<std::string> named, bound;
        for (const std::string& path : object_paths(folder)) {
            if (!contains(left, "Object:\t" + object_of(path) + "\r\n")) continue;
            (c.resume ? bound : named).push_back(path);
        }

        const ChildResult again = c.resume ? sr::run_program_in(folder, sr::restart_arguments(), "\n")
                                           : sr::run_program_in(folder, sr::config_arguments());
        EXPECT_NE(again.exit_code, 0) << sr::tail(again.output);
        EXPECT_TRUE(contains(again.output, "The file " + c.file + " of an ended computation fails its check: "))
            << sr::tail(again.output);
        const size_t at = again.output.find("The file " + c.file + kWouldReplace + c.file);
        ASSERT_NE(at, std::string::npos) << sr::tail(again.output);
        const std::string refusal = again.output.substr(at);
        EXPECT_TRUE(contains(refusal, kNoneResumes)) << refusal;
        expect_names(refusal, named);
        for (const std::string& path : bound) EXPECT_FALSE(contains(refusal, path)) << refusal;
        EXPECT_FALSE(contains(again.output, "Begin Computation:")) << sr::tail(again.output);
        EXPECT_FALSE(contains(again.output, "Resuming Computation:")) << sr::tail(again.output);
        EXPECT_EQ(sr::read_file(folder + "/" + c.file), left);
        EXPECT_TRUE(sr::data_files(folder) == before) << sr::joined(sr::names(sr::data_files(folder)));
    }
}

// Checkpoint objects no checkpoint file here names (an earlier build left
// them when it was stopped after it removed its checkpoint file) are named
// as none here can resume; those of another build's checkpoint here are
// still offered to that build.
TEST(LeftMarks, CheckpointObjectsNoCheckpointHereNamesAreNamedAsNoneCanResume) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> prepare;
        bool resumable;
    };
    const Case cases[] = {
        {"the checkpoint file removed", [](const std::string& f) { fs::remove(f + "/" + kCheckpoint); }, false},
        {"another build's checkpoint, a run without checkpoints",
         [](const std::string& f) {
             std::string text = sr::read_file(f + "/" + kCheckpoint);
             const std::string label = "Program Version: \t";
             text.insert(text.find(label) + label.size(), "0.");
             sr::write_file(f + "/" + kCheckpoint, sr::rehashed(text));
             sr::RunSettings run = pi_run();
             run.checkpointing = false;
             sr::write_run_config(f, run, true);
         },
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = copy_of(checkpointed_folder(true), "unnamed-" + std::to_string(index++));
        c.prepare(folder);
        const std::vector<std::string> objects = object_paths(folder);
        const auto before = sr::data_files(folder);

        const ChildResult again = sr::run_program_in(folder, sr::config_arguments());
        EXPECT_NE(again.exit_code, 0) << sr::tail(again.output);
        const size_t at = again.output.find(kInTheWay);
        ASSERT_NE(at, std::string::npos) << sr::tail(again.output);
        const std::string refusal = again.output.substr(at);
        expect_names(refusal, objects);
        EXPECT_EQ(contains(refusal, kResumeThat), c.resumable) << refusal;
        EXPECT_EQ(contains(refusal, kNoCheckpointHere), !c.resumable) << refusal;
        EXPECT_TRUE(sr::data_files(folder) == before) << sr::joined(sr::names(sr::data_files(folder)));
    }
}

}  // namespace
}  // namespace left_marks_test
