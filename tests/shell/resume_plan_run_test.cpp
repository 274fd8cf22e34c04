// A swap checkpoint of Pi taken inside its series and once the series is
// done, with its settings' digits raised and its hash made again as a hand
// edit that knew the hash would: the start refuses it before anything is
// computed, naming the figures that differ, every file as it was; made
// again unchanged it resumes to the digits of the in-memory run. A plan
// that another build made of the same settings is left to that build. A
// checkpoint of a build that kept no plan still resumes (its later
// checkpoints carry this build's plan), and is refused by its result once
// its digits are raised.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/plan_figures.h"
#include "core/text_format.h"
#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;

const std::string kPlanCheckpoint = kvp::checkpoint_file_name;
const std::string kOfferResume = "Resume that computation or remove these files.";
const std::string kRemoveThem = "The computation cannot go on from them: remove these files.";

// Large enough that the series keeps far parts at the least memory.
sr::RunSettings planned_pi_run() { return sr::least_memory_pi_on(sr::FarKind::disk_raid0, 400000); }

// Where the run is when its checkpoint holds the frame text.
struct PlanMoment {
    const char* name;
    const char* frame;
};
// A far part's sums kept beside the running sum of the parts after it.
const PlanMoment kInsideSeries{"inside the series",
                               "Frame:\tBinarySplitting::CommonP2B3::PSR_BlockS::run()\r\nStep:\t1\r\nIndex a:\t"};
const PlanMoment kAfterSeries{"after the series", "Frame:\tNormalFloatSessionS::run()\r\nStep:\t1\r\n"};

// The run in `folder`, killed at the moment; false when it was not.
bool killed_at(const std::string& folder, const sr::RunSettings& run, const PlanMoment& moment) {
    sr::write_run_config(folder, run, true);
    const char* frame = moment.frame;
    const ChildResult killed =
        sr::run_program_in(folder, sr::config_arguments(), {}, [frame] { sr::kill_once_checkpoint_holds(frame); });
    EXPECT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
    const std::string text = sr::read_file(folder + "/" + kPlanCheckpoint);
    EXPECT_NE(text.find(frame), std::string::npos) << text;
    return killed.term_signal == SIGKILL && text.find(frame) != std::string::npos;
}

std::string& plan_item_of(kvp::Checkpoint::Items& items) { return items.at(kvp::checkpoint_key_plan); }

// The folder's checkpoint with its items changed and its hash made again.
void edit_checkpoint(const std::string& folder, const std::function<void(kvp::Checkpoint::Items&)>& change) {
    const std::string path = folder + "/" + kPlanCheckpoint;
    sr::write_file(path, sr::with_items(sr::read_file(path), change));
}

void raise_digits(kvp::Checkpoint::Items& items) {
    std::string& settings = items.at(kvp::checkpoint_key_session_config);
    const size_t at = settings.find("DecimalDigits : 400000");
    ASSERT_NE(at, std::string::npos) << settings;
    settings.replace(at, 22, "DecimalDigits : 600000");
}

void drop_plan(kvp::Checkpoint::Items& items) { EXPECT_EQ(items.erase(kvp::checkpoint_key_plan), 1u); }

// A start in the folder refuses its checkpoint with `named` in the report,
// before it computes, opens or changes anything; gives the report.
std::string expect_refused(const std::string& folder, const std::string& named) {
    const auto before = sr::data_files(folder);
    const ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "\n");
    EXPECT_EQ(result.term_signal, 0) << sr::tail(result.output);
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, kvp::checkpoint_file_name + std::string(" cannot be resumed:\n    ")))
        << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, named)) << sr::tail(result.output);
    for (const char* later : {"Resuming...", "Resuming Computation:", "Begin Computation:",
                              "Verifying Checkpoint Objects", "Destroying checkpoint with live checkpoint files."}) {
        EXPECT_FALSE(sr::contains(result.output, later)) << later << "\n" << sr::tail(result.output);
    }
    EXPECT_TRUE(sr::digit_files(folder).empty()) << sr::joined(sr::names(sr::digit_files(folder)));
    EXPECT_TRUE(sr::data_files(folder) == before) << "before: " << sr::joined(sr::names(before))
                                                  << "\nafter:  " << sr::joined(sr::names(sr::data_files(folder)));
    return result.output;
}

TEST(ResumePlanRun, RaisedDigitsAreRefusedBeforeAnythingIsComputedAndTheSameSettingsResume) {
    const sr::RunSettings run = planned_pi_run();
    const auto& want = sr::ram_digits(run);
    for (const PlanMoment& moment : {kInsideSeries, kAfterSeries}) {
        SCOPED_TRACE(moment.name);
        const std::string folder = std::string("killed ") + moment.name;
        ASSERT_TRUE(killed_at(folder, run, moment));
        const std::string raised = std::string("raised ") + moment.name;
        fs::copy(folder, raised, fs::copy_options::recursive);
        edit_checkpoint(raised, raise_digits);
        const std::string report =
            expect_refused(raised, "\n        Decimal Digits: 400,000 when its objects were made, 600,000 now\n");
        EXPECT_TRUE(sr::contains(report, "Precision Words: ")) << sr::tail(report);
        EXPECT_TRUE(sr::contains(report, "Its settings were changed after its objects were made")) << sr::tail(report);
        EXPECT_TRUE(sr::contains(report, kRemoveThem)) << sr::tail(report);
        EXPECT_FALSE(sr::contains(report, kOfferResume)) << sr::tail(report);

        // Made again as it was: the plan its settings make is its objects'.
        edit_checkpoint(folder, [](kvp::Checkpoint::Items&) {});
        sr::expect_resumes(folder, want);
    }
}

// What an earlier build of the same settings planned otherwise, here its
// working memory: named, and left to the build that made the objects.
TEST(ResumePlanRun, APlanAnotherBuildMadeOfTheSameSettingsIsLeftToThatBuild) {
    const sr::RunSettings run = planned_pi_run();
    ASSERT_TRUE(killed_at("other build", run, kInsideSeries));
    std::string planned;
    edit_checkpoint("other build", [&planned](kvp::Checkpoint::Items& items) {
        std::string& plan = plan_item_of(items);
        const std::string label = "\r\nWorking Memory:\t";
        const size_t at = plan.find(label);
        ASSERT_NE(at, std::string::npos) << plan;
        const size_t begin = at + label.size();
        planned = plan.substr(begin, plan.find("\r\n", begin) - begin);
        plan.replace(begin, planned.size(), std::to_string(std::stoull(planned) + 4096));
    });
    const std::string made = kvp::to_string_commas(std::stoull(planned) + 4096);
    const std::string report = expect_refused(
        "other build", "\n        Working Memory: " + made + " when its objects were made, " +
                           kvp::to_string_commas(std::stoull(planned)) + " now\n");
    EXPECT_TRUE(sr::contains(report, "this build plans them otherwise.\n    Nothing was opened or changed: the build "
                                     "that made them can resume them."))
        << sr::tail(report);
    EXPECT_TRUE(sr::contains(report, kOfferResume)) << sr::tail(report);
}

// An earlier build kept no plan item: its checkpoints resume, their later
// checkpoints carry this build's plan, and only the result still tells a
// plan it was not made for.
TEST(ResumePlanRun, ACheckpointOfABuildThatKeptNoPlanResumesAndIsCheckedByItsResult) {
    const sr::RunSettings run = planned_pi_run();
    const auto& want = sr::ram_digits(run);
    for (const PlanMoment& moment : {kInsideSeries, kAfterSeries}) {
        SCOPED_TRACE(moment.name);
        const std::string folder = std::string("no plan ") + moment.name;
        ASSERT_TRUE(killed_at(folder, run, moment));
        kvp::Checkpoint::Items kept;
        kvp::parse_checkpoint_text(sr::read_file(folder + "/" + kPlanCheckpoint), kept);
        const std::string plan = plan_item_of(kept);
        edit_checkpoint(folder, drop_plan);

        if (moment.frame == kAfterSeries.frame) {
            const std::string raised = folder + " raised";
            fs::copy(folder, raised, fs::copy_options::recursive);
            edit_checkpoint(raised, raise_digits);
            const std::string report = expect_refused(raised, "\n    Its result kqr_checkpoint");
            EXPECT_TRUE(sr::contains(report, "_0_Final.sf holds ")) << sr::tail(report);
            EXPECT_TRUE(sr::contains(report, kRemoveThem)) << sr::tail(report);
        }

        // Its next checkpoint carries the plan this build makes of its settings.
        const ChildResult first = sr::run_program_in(folder, sr::restart_arguments(), "\n", [] {
            sr::kill_at_checkpoint(1);
        });
        ASSERT_EQ(first.term_signal, SIGKILL) << sr::tail(first.output);
        kvp::Checkpoint::Items next;
        kvp::parse_checkpoint_text(sr::read_file(folder + "/" + kPlanCheckpoint), next);
        ASSERT_EQ(next.count(kvp::checkpoint_key_plan), 1u);
        EXPECT_EQ(plan_item_of(next), plan);
        sr::expect_resumes(folder, want);
    }
}

}  // namespace
