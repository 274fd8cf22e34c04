// A swap checkpoint of Pi whose items a hand edited and sealed again so that
// they no longer make a run this build can resume: a settings key gone, a
// number that does not read, a far memory or algorithm no build has, a plan
// its objects were not made for or the machine cannot hold, a frame of
// another function or with a step or range it cannot have. A plain start
// reports the checkpoint with the failure and every file of its
// computation and ends with exit code 1; an in-memory run in the same folder
// prints the report and runs to its end; neither changes a file of the
// folder. Failures of the settings and the state are found before the user
// is asked to go on, those of a frame once the run replays it. Left as it
// was, the same checkpoint resumes to the digits of the in-memory run.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "shell/swap_run_fixture.h"

namespace unloadable_checkpoint_test {
namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;
using Items = kvp::Checkpoint::Items;

const std::string kCheckpoint = kvp::checkpoint_file_name;
const std::string kReport = "The checkpoint file " + kCheckpoint + " cannot be resumed:\n";
const std::string kFiles = "\n\nIt and the files of its computation:\n";
const std::string kOfferResume = "\n\nResume that computation or remove these files.";
const std::string kRemoveThem = "\n\nThe computation cannot go on from them: remove these files.";
const std::string kNotLoaded = "\n    Its settings or its state do not load in this build:\n        ";
const std::string kStepObjects = "\n    The checkpoint objects of that step, made for it:";
// A file of a commit cut short that no checkpoint names, which a resume
// removes only once its frames have replayed: a refused one keeps it.
const std::string kLeftover = "swap/kqs-0/kqr_checkpoint99_0_Left.sf";

// A command that is no resume, and the line that shows it ran to its end.
const std::vector<std::string> kInMemory = {"pause:-2", "priority:0", "custom", "pi", "-dec:20000", "-od:0"};
const std::string kInMemoryEnded = "Total Computation Time:";

// Large enough that the series keeps far parts at the least memory.
sr::RunSettings killed_run() { return sr::least_memory_pi_on(sr::FarKind::disk_raid0, 400000); }

// Where the run is when its checkpoint holds the frame text; the top frame
// keeps objects at both.
struct Moment {
    const char* name;
    const char* frame;
};
const Moment kInsideSeries{"inside the series",
                           "Frame:\tBinarySplitting::CommonP2B3::PSR_BlockS::run()\r\nStep:\t1\r\nIndex a:\t"};
const Moment kAfterResult{"after the result", "Frame:\tNormalFloatSessionS::run()\r\nStep:\t1\r\n"};

std::string checkpoint_text(const std::string& folder) { return sr::read_file(folder + "/" + kCheckpoint); }

void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << "\nin:\n" << text;
    text.replace(at, from.size(), to);
}

// The value after `label` up to the line's end set to `value`.
void set_value(std::string& text, const std::string& label, const std::string& value) {
    const size_t at = text.find(label);
    ASSERT_NE(at, std::string::npos) << label << "\nin:\n" << text;
    const size_t begin = at + label.size();
    text.replace(begin, text.find("\r\n", begin) - begin, value);
}

// The frame item of the deepest function: the one that replays last.
std::string& top_frame(Items& items) {
    int32_t top = -1;
    for (const auto& [key, item] : items) {
        if (key >= 0 && key != kvp::checkpoint_key_event_log) top = key;
    }
    return items.at(top);
}

std::string& settings_of(Items& items) { return items.at(kvp::checkpoint_key_session_config); }
std::string& state_of(Items& items) { return items.at(kvp::checkpoint_key_session_state); }

// When the start finds the failure: before "Resuming..." and the ENTER it
// asks for, or once the run replays the frames.
enum class Found { before_asking, replaying };

struct Case {
    const char* what;
    const Moment* moment;
    void (*edit)(Items& items);
    // In the report under its heading, in this order.
    std::vector<std::string> says;
    Found found;
    // The object files are listed by their lane paths; else by the names
    // the checkpoint gives them, the far memory's settings not reading.
    bool far_reads;
    bool may_resume;
    // The report lists the objects of the failed frame's step.
    bool names_step_objects;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a settings key removed", &kInsideSeries,
         [](Items& items) { replace_once(settings_of(items), "        MaxSequentialDispatch : 64\r\n", ""); },
         {kNotLoaded + "KeyNotFoundException\n        MaxSequentialDispatch\n", "\n    Nothing was opened or changed."},
         Found::before_asking, true, false, false},
        {"a settings key removed", &kAfterResult,
         [](Items& items) { replace_once(settings_of(items), "        MaxSequentialDispatch : 64\r\n", ""); },
         {kNotLoaded + "KeyNotFoundException\n        MaxSequentialDispatch\n"}, Found::before_asking, true, false,
         false},
        {"a settings number that does not read", &kInsideSeries,
         [](Items& items) { replace_once(settings_of(items), "    Memory : ", "    Memory : x"); },
         {kNotLoaded + "ParseException\n        Line ", "Invalid integer literal.\n"}, Found::before_asking, false,
         false, false},
        // The state is no setting: the build that wrote it may read it.
        {"a state number that does not read", &kInsideSeries,
         [](Items& items) { replace_once(state_of(items), "total.wall_time   :\t", "total.wall_time   :\tx"); },
         {kNotLoaded + "ParseException\n"}, Found::before_asking, true, true, false},
        {"a seed that does not read", &kInsideSeries,
         [](Items& items) { replace_once(state_of(items), "seed              :\t", "seed              :\tx"); },
         {kNotLoaded + "ParseException\n"}, Found::before_asking, true, true, false},
        {"a far memory no build has", &kInsideSeries,
         [](Items& items) {
             replace_once(settings_of(items), "Framework : \"disk-raid0\"", "Framework : \"disk-raid-1\"");
         },
         {kNotLoaded + "InvalidParametersException\n        Invalid FarMemory Framework: disk-raid-1\n"},
         Found::before_asking, false, false, false},
        {"an algorithm of another constant", &kInsideSeries,
         [](Items& items) { replace_once(settings_of(items), "Algorithm : \"chudnovsky\"", "Algorithm : \"exp(1)\""); },
         {kNotLoaded + "InvalidParametersException\n        Invalid Algorithm: exp(1)\n",
          "        Valid algorithms of pi: "},
         Found::before_asking, true, false, false},
        // The plan it makes takes all the memory the computation can use:
        // not the plan the objects were made for.
        {"Memory raised far beyond the machine", &kInsideSeries,
         [](Items& items) { set_value(settings_of(items), "    Memory : ", "1000000000000000"); },
         {"\n    Its objects were made for another plan than its settings make now:\n        Working Memory: ",
          "\n    Its settings were changed after its objects were made"},
         Found::before_asking, true, false, false},
        {"lane buffers beyond the machine", &kInsideSeries,
         [](Items& items) { set_value(settings_of(items), "BufferPerLane : ", "1099511627776"); },
         {kNotLoaded + "InvalidParametersException\n        Insufficient Memory: this computation needs "},
         Found::before_asking, true, false, false},
        // Another build's function may have had that name.
        {"a frame of another function", &kInsideSeries,
         [](Items& items) { replace_once(top_frame(items), "::run()\r\n", "::walk()\r\n"); },
         {"\n    Function Name Mismatch:\n        Checkpoint: BinarySplitting::CommonP2B3::PSR_BlockS::walk()\n"
          "        Expected:   BinarySplitting::CommonP2B3::PSR_BlockS::run()\n"},
         Found::replaying, true, true, true},
        {"a frame of another function", &kAfterResult,
         [](Items& items) { replace_once(top_frame(items), "::run()\r\n", "::walk()\r\n"); },
         {"\n    Function Name Mismatch:\n        Checkpoint: NormalFloatSessionS::walk()\n"
          "        Expected:   NormalFloatSessionS::run()\n"},
         Found::replaying, true, true, true},
        {"a frame step that is no number", &kInsideSeries,
         [](Items& items) { replace_once(top_frame(items), "Step:\t1\r\n", "Step:\tone\r\n"); },
         {"\n    The checkpoint's item 4 (BinarySplitting::CommonP2B3::PSR_BlockS::run()) does not read: ",
          "\n    The checkpoint file was edited or damaged. The checkpoint and its files are left as they are."},
         Found::replaying, true, false, false},
        {"a frame step that is no number", &kAfterResult,
         [](Items& items) { replace_once(top_frame(items), "Step:\t1\r\n", "Step:\tone\r\n"); },
         {"\n    The checkpoint's item 0 (NormalFloatSessionS::run()) does not read: "}, Found::replaying, true, false,
         false},
        // Found after the frame above it has loaded its objects.
        {"a frame range another plan gives", &kInsideSeries,
         [](Items& items) {
             std::string& frame = top_frame(items);
             const std::string b = sr::field_value(frame, "Index b:");
             ASSERT_FALSE(b.empty()) << frame;
             set_value(frame, "Index b:\t", std::to_string(std::stoull(b) - 1));
         },
         {"\n    Value Mismatch: Index b:\n\n        Checkpoint: "}, Found::replaying, true, true, true},
    };
    return all;
}

// The lines under "It and the files of its computation:" up to the blank
// line after them.
std::vector<std::string> listed_files(const std::string& output) {
    std::vector<std::string> lines;
    const size_t heading = output.find(kFiles);
    if (heading == std::string::npos) return lines;
    const size_t begin = heading + kFiles.size();
    const size_t end = output.find("\n\n", begin);
    for (size_t at = begin; at < end;) {
        const size_t line_end = std::min(output.find('\n', at), end);
        lines.push_back(output.substr(at, line_end - at));
        at = line_end + 1;
    }
    return lines;
}

// What the report lists: the checkpoint first, then the files of each
// object it names in both lanes, or, where its far memory does not read,
// the objects' names.
std::pair<std::string, std::set<std::string>> expected_listing(const std::string& text, bool far_reads) {
    std::set<std::string> files;
    if (far_reads) files.insert("    " + kLeftover);
    for (const std::string& object : sr::checkpoint_objects(text)) {
        if (!far_reads) {
            files.insert("    " + object);
            continue;
        }
        for (const char* lane : {"swap/kqs-0/", "swap/kqs-1/"}) {
            files.insert("    " + std::string(lane) + object);
            files.insert("    " + std::string(lane) + object + ".checksums");
        }
    }
    return {"    " + kCheckpoint, files};
}

// The report in the output as this case gives it.
void expect_report(const std::string& output, const Case& c, const std::string& text, const Items& edited) {
    const size_t report = output.find(kReport);
    ASSERT_NE(report, std::string::npos) << sr::tail(output);
    size_t at = report;
    for (const std::string& said : c.says) {
        const size_t found = output.find(said, at);
        EXPECT_NE(found, std::string::npos) << "the report without, in its place:\n"
                                            << said << "\n" << sr::tail(output);
        if (found != std::string::npos) at = found + said.size();
    }
    if (c.names_step_objects) {
        Items copy = edited;
        std::string step = kStepObjects;
        for (const std::string& object : sr::checkpoint_objects(top_frame(copy))) step += "\n        " + object;
        EXPECT_TRUE(sr::contains(output.substr(report), step + "\n")) << step << "\n" << sr::tail(output);
    }
    const std::vector<std::string> lines = listed_files(output.substr(report));
    const auto [first, files] = expected_listing(text, c.far_reads);
    ASSERT_FALSE(lines.empty()) << sr::tail(output);
    EXPECT_EQ(lines.front(), first) << sr::tail(output);
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()), files) << sr::tail(output);
    EXPECT_EQ(lines.size(), files.size() + 1) << "a file listed twice\n" << sr::tail(output);
    const std::string& closing = c.may_resume ? kOfferResume : kRemoveThem;
    const std::string& other = c.may_resume ? kRemoveThem : kOfferResume;
    EXPECT_TRUE(sr::contains(output.substr(report), closing)) << closing << "\n" << sr::tail(output);
    EXPECT_FALSE(sr::contains(output.substr(report), other)) << other << "\n" << sr::tail(output);
}

// Every file of `before` is there as it was, and nothing was added to the
// checkpoint's files: no checkpoint file, nothing in the swap folders.
void expect_kept(const std::string& folder, const std::map<std::string, std::string>& before) {
    const auto now = sr::data_files(folder);
    for (const auto& [path, bytes] : before) {
        const auto found = now.find(path);
        EXPECT_TRUE(found != now.end() && found->second == bytes) << path << " changed or gone";
    }
    for (const auto& [path, bytes] : now) {
        if (before.count(path) != 0) continue;
        EXPECT_FALSE(path.rfind("swap/", 0) == 0 || path.rfind("Kalvenor Checkpoint", 0) == 0) << path << " added";
    }
}

TEST(UnloadableCheckpoint, IsReportedWithItsFilesAndLeftAsItWhileACommandRunsAndUneditedItResumes) {
    const sr::RunSettings run = killed_run();
    const auto& want = sr::ram_digits(run);
    std::map<const Moment*, std::string> bases;
    for (const Moment* moment : {&kInsideSeries, &kAfterResult}) {
        const std::string base = std::string("killed ") + moment->name;
        sr::make_killed_base(base, run, moment->frame);
        if (HasFatalFailure()) return;
        bases[moment] = base;
    }

    int index = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.moment->name);
        const std::string folder = "case-" + std::to_string(index++);
        fs::copy(bases[c.moment], folder, fs::copy_options::recursive);
        const std::string path = folder + "/" + kCheckpoint;
        const std::string text = sr::read_file(path);
        const std::string edited = sr::with_items(text, c.edit);
        ASSERT_NE(edited, text);
        sr::write_file(path, edited);
        sr::write_file(folder + "/" + kLeftover, "left by a commit cut short");
        Items edited_items;
        kvp::parse_checkpoint_text(edited, edited_items);
        const auto before = sr::data_files(folder);

        const ChildResult plain = sr::run_program_in(folder, sr::restart_arguments(), "\n");
        EXPECT_EQ(plain.term_signal, 0) << sr::tail(plain.output);
        EXPECT_EQ(plain.exit_code, 1) << sr::tail(plain.output);
        expect_report(plain.output, c, text, edited_items);
        const size_t report = plain.output.find(kReport);
        if (c.found == Found::before_asking) {
            EXPECT_FALSE(sr::contains(plain.output, "Resuming...")) << sr::tail(plain.output);
            EXPECT_FALSE(sr::contains(plain.output, "Resuming Computation:")) << sr::tail(plain.output);
        } else {
            EXPECT_LT(plain.output.find("Resuming Computation:"), report) << sr::tail(plain.output);
        }
        EXPECT_FALSE(sr::contains(plain.output.substr(std::min(report, plain.output.size())), "Resuming Computation:"))
            << sr::tail(plain.output);
        EXPECT_TRUE(sr::digit_files(folder).empty()) << sr::joined(sr::names(sr::digit_files(folder)));
        EXPECT_TRUE(sr::data_files(folder) == before) << "before: " << sr::joined(sr::names(before))
                                                      << "\nafter:  " << sr::joined(sr::names(sr::data_files(folder)));

        const ChildResult command = sr::run_program_in(folder, kInMemory, "\n");
        EXPECT_EQ(command.term_signal, 0) << sr::tail(command.output);
        EXPECT_EQ(command.exit_code, 0) << sr::tail(command.output);
        EXPECT_TRUE(sr::contains(command.output, "Computation Mode:     Ram Only\n")) << sr::tail(command.output);
        const size_t ended = command.output.find(kInMemoryEnded);
        EXPECT_NE(ended, std::string::npos) << sr::tail(command.output);
        EXPECT_LT(command.output.find(kReport + c.says.front().substr(1)), ended) << sr::tail(command.output);
        expect_kept(folder, before);
        fs::remove_all(folder);
    }

    for (const auto& [moment, base] : bases) {
        SCOPED_TRACE(std::string("unedited, ") + moment->name);
        sr::expect_resumes(base, want);
    }
}

}  // namespace
}  // namespace unloadable_checkpoint_test
