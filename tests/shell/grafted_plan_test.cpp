// Swap checkpoints of Pi and e, taken inside the series and at several
// moments after it, given a plan their objects were not made for while the
// plan item still agrees with the settings: the settings and plan of the
// same command at a larger size put in, or the plan item removed and the
// digits raised. Each object a frame keeps is checked, as the resume loads
// it, against what that plan gives it at that step, and the result before
// the user is asked: the start refuses the checkpoint naming the object and
// both figures (inside e's series the range its frame stored is the first
// to differ, named with the objects of that step), before anything is
// computed, every file as it was. Sealed again unchanged, the same
// checkpoints resume to the digits of the in-memory run.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/plan_figures.h"
#include "core/text_format.h"
#include "shell/swap_run_fixture.h"

namespace grafted_plan_test {
namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;
using Items = kvp::Checkpoint::Items;

const std::string kCheckpoint = kvp::checkpoint_file_name;
const std::string kReport = "The checkpoint file " + kCheckpoint + " cannot be resumed:\n";
const std::string kPlanNow = " the plan its settings make now ";

// The size of the killed runs, large enough that Pi's series keeps far
// parts at the least memory, and the size whose plan is put in.
constexpr uint64_t kDigits = 400000;
constexpr uint64_t kLargerDigits = 600000;

// How the start tells the objects from the plan: an object a frame keeps,
// the result, or the range a frame of the series stored.
enum class Refusal { object, result, range };

// Where the run is when its checkpoint holds the frame text.
struct Moment {
    const char* name;
    const char* frame;
    Refusal refusal;
};

struct Computation {
    const char* constant;
    std::vector<Moment> moments;
};

const Computation kComputations[] = {
    {"pi",
     {{"inside the series", "Frame:\tBinarySplitting::CommonP2B3::PSR_BlockS::run()\r\nStep:\t1\r\nIndex a:\t",
       Refusal::object},
      {"after the series' sums", "Frame:\tBinarySplitting::CommonP2B3::PSR_SeriesS::run()\r\nStep:\t1\r\n",
       Refusal::object},
      {"after the quotient", "Frame:\tFunctions::Pi_Series_SwapFloatO::run()\r\nStep:\t1\r\n", Refusal::object},
      // The quotient kept again beside the next step's object.
      {"after the inverse square root", "Frame:\tFunctions::Pi_Series_SwapFloatO::run()\r\nStep:\t2\r\n",
       Refusal::object},
      {"after the result", "Frame:\tNormalFloatSessionS::run()\r\nStep:\t1\r\n", Refusal::result}}},
    {"e",
     {{"inside the series", "Frame:\tBinarySplitting::Hyperdescent::BSR_BlockS::BSR_S()\r\nStep:\t2\r\nIndex a:\t",
       Refusal::range},
      {"after the series' sums", "Frame:\tBinarySplitting::Hyperdescent::SeriesS::run()\r\nStep:\t1\r\n",
       Refusal::object},
      {"after the result", "Frame:\tNormalFloatSessionS::run()\r\nStep:\t1\r\n", Refusal::result}}},
};

void PrintTo(const Computation& computation, std::ostream* out) { *out << computation.constant; }

std::string checkpoint_path(const std::string& folder) { return folder + "/" + kCheckpoint; }

Items items_of(const std::string& folder) {
    Items items;
    kvp::parse_checkpoint_text(sr::read_file(checkpoint_path(folder)), items);
    return items;
}

// The folder's checkpoint with its items changed and its hash made again.
void reseal(const std::string& folder, const std::function<void(Items&)>& change) {
    const std::string path = checkpoint_path(folder);
    sr::write_file(path, sr::with_items(sr::read_file(path), change));
}

// The frame item that keeps the object, and the object's length in words.
struct Kept {
    std::string frame;
    std::string step;
    uint64_t words = 0;
};

Kept kept_object(const Items& items, const std::string& name) {
    for (const auto& [key, item] : items) {
        if (key < 0 || key == kvp::checkpoint_key_event_log) continue;
        const size_t at = item.find("Object:\t" + name + "\r\n");
        if (at == std::string::npos) continue;
        const std::string words = sr::field_value(item.substr(at), "    L   :");
        return {sr::field_value(item, "Frame:"), sr::field_value(item, "Step:"),
                words.empty() ? 0 : std::stoull(words)};
    }
    return {};
}

std::string& top_frame(Items& items) {
    int32_t top = -1;
    for (const auto& [key, item] : items) {
        if (key >= 0 && key != kvp::checkpoint_key_event_log) top = key;
    }
    return items.at(top);
}

// The text between `before` and `after` from `at` on; empty when either is missing.
std::string between(const std::string& text, const std::string& before, const std::string& after, size_t at = 0) {
    const size_t begin = text.find(before, at);
    if (begin == std::string::npos) return "";
    const size_t from = begin + before.size();
    const size_t end = text.find(after, from);
    return end == std::string::npos ? "" : text.substr(from, end - from);
}

// The object named is one the checkpoint keeps, with the words its block
// holds, against another figure of the plan at the step that keeps it.
void expect_object_named(const std::string& report, const Items& items) {
    const std::string name = between(report, "\n    Checkpoint object ", " holds ");
    ASSERT_FALSE(name.empty()) << report;
    const Kept kept = kept_object(items, name);
    ASSERT_FALSE(kept.frame.empty()) << name << " is no object of the checkpoint\n" << report;
    const std::string holds =
        "\n    Checkpoint object " + name + " holds " + kvp::to_string_commas(kept.words) + " words;";
    EXPECT_TRUE(sr::contains(report, holds)) << holds << "\n" << report;
    const std::string figure = between(report, holds + kPlanNow, " (" + kept.frame + ", step " + kept.step + ").\n");
    EXPECT_FALSE(figure.empty()) << "no figure at " << kept.frame << ", step " << kept.step << "\n" << report;
    const bool cut = figure.rfind("cuts it to ", 0) == 0;
    const bool at_most = figure.rfind("gives it at most ", 0) == 0;
    EXPECT_TRUE(cut || at_most) << figure;
    EXPECT_FALSE(sr::contains(figure, " " + kvp::to_string_commas(kept.words) + " ")) << figure;
}

// The result the checkpoint keeps, with its words, against the result the
// larger plan gives.
void expect_result_named(const std::string& report, const Items& items, uint64_t result_words) {
    const std::string name = between(report, "\n    Its result ", " holds ");
    ASSERT_TRUE(sr::name_ends(name, "_0_Final.sf")) << report;
    const Kept kept = kept_object(items, name);
    EXPECT_EQ(kept.frame, "NormalFloatSessionS::run()") << report;
    const std::string holds = "\n    Its result " + name + " holds " + kvp::to_string_commas(kept.words) + " words, ";
    EXPECT_TRUE(sr::contains(report, holds)) << holds << "\n" << report;
    const std::string gives = ";" + kPlanNow + "gives a result of " + kvp::to_string_commas(result_words) + " words.\n";
    EXPECT_TRUE(sr::contains(report, gives)) << gives << "\n" << report;
}

// The index the frame stored against the plan's, and the objects of that
// step by name.
void expect_range_named(const std::string& report, Items& items) {
    const std::string label = between(report, "\n    Value Mismatch: Index ", ":\n");
    ASSERT_EQ(label.size(), 1u) << report;
    std::string& frame = top_frame(items);
    const std::string stored = sr::field_value(frame, "Index " + label + ":");
    ASSERT_FALSE(stored.empty()) << frame;
    const std::string figures =
        "\n        Checkpoint: " + kvp::to_string_commas(std::stoull(stored)) + "\n        Expected:   ";
    const std::string planned = between(report, figures, "\n");
    EXPECT_FALSE(planned.empty()) << figures << "\n" << report;
    EXPECT_NE(planned, kvp::to_string_commas(std::stoull(stored))) << report;
    std::string objects = "\n    The checkpoint objects of that step, made for it:";
    for (const std::string& name : sr::checkpoint_objects(frame)) objects += "\n        " + name;
    EXPECT_TRUE(sr::contains(report, objects + "\n")) << objects << "\n" << report;
}

// A plain start refuses the folder's checkpoint as the moment's refusal,
// before anything is computed, with every file as it was.
void expect_refused(const std::string& folder, const Moment& moment, uint64_t result_words) {
    Items items = items_of(folder);
    const auto before = sr::data_files(folder);
    const ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "\n");
    EXPECT_EQ(result.term_signal, 0) << sr::tail(result.output);
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    const size_t at = result.output.find(kReport);
    ASSERT_NE(at, std::string::npos) << sr::tail(result.output);
    const std::string report = result.output.substr(at);
    switch (moment.refusal) {
        case Refusal::object: expect_object_named(report, items); break;
        case Refusal::result:
            expect_result_named(report, items, result_words);
            // Found before the user is asked to go on.
            EXPECT_FALSE(sr::contains(result.output, "Resuming...")) << sr::tail(result.output);
            break;
        case Refusal::range: expect_range_named(report, items); break;
    }
    EXPECT_TRUE(sr::contains(report, "\n\nIt and the files of its computation:\n    " + kCheckpoint + "\n")) << report;
    EXPECT_FALSE(sr::contains(result.output, "Begin Computation:")) << sr::tail(result.output);
    EXPECT_TRUE(sr::digit_files(folder).empty()) << sr::joined(sr::names(sr::digit_files(folder)));
    EXPECT_TRUE(sr::data_files(folder) == before) << "before: " << sr::joined(sr::names(before))
                                                  << "\nafter:  " << sr::joined(sr::names(sr::data_files(folder)));
}

// The figure "Result Words:" of a plan item.
uint64_t planned_result_words(const Items& items) {
    const std::string words = sr::field_value(items.at(kvp::checkpoint_key_plan), "Result Words:");
    return words.empty() ? 0 : std::stoull(words);
}

class GraftedPlan : public ::testing::TestWithParam<Computation> {};

TEST_P(GraftedPlan, EveryObjectIsCheckedAgainstThePlanItsSettingsMakeAndTheSameItemsResume) {
    const Computation& computation = GetParam();
    const sr::RunSettings run = sr::least_memory_run(computation.constant, "", kDigits);
    const auto& want = sr::ram_digits(run);

    // Any checkpoint of the larger run carries its settings and plan.
    const std::string larger = "larger";
    sr::write_run_config(larger, sr::least_memory_run(computation.constant, "", kLargerDigits), true);
    const ChildResult killed =
        sr::run_program_in(larger, sr::config_arguments(), {}, [] { sr::kill_at_checkpoint(1); });
    ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
    const Items donor = items_of(larger);
    const uint64_t result_words = planned_result_words(donor);
    ASSERT_GT(result_words, 0u);

    struct Edit {
        const char* name;
        std::function<void(Items&)> change;
    };
    const Edit edits[] = {
        {"the larger run's settings and plan put in",
         [&donor](Items& items) {
             for (const int32_t key : {kvp::checkpoint_key_session_config, kvp::checkpoint_key_plan}) {
                 items[key] = donor.at(key);
             }
         }},
        {"the plan removed and the digits raised",
         [](Items& items) {
             ASSERT_EQ(items.erase(kvp::checkpoint_key_plan), 1u);
             const std::string was = "DecimalDigits : " + std::to_string(kDigits);
             std::string& settings = items.at(kvp::checkpoint_key_session_config);
             const size_t at = settings.find(was);
             ASSERT_NE(at, std::string::npos) << settings;
             settings.replace(at, was.size(), "DecimalDigits : " + std::to_string(kLargerDigits));
         }},
    };

    int index = 0;
    for (const Moment& moment : computation.moments) {
        SCOPED_TRACE(moment.name);
        const std::string base = "killed-" + std::to_string(index++);
        sr::make_killed_base(base, run, moment.frame);
        if (HasFatalFailure()) return;
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.name);
            const std::string folder = base + " " + edit.name;
            fs::copy(base, folder, fs::copy_options::recursive);
            reseal(folder, edit.change);
            expect_refused(folder, moment, result_words);
            fs::remove_all(folder);
        }
        // Sealed as it was: the plan its settings make is its objects'.
        reseal(base, [](Items&) {});
        sr::expect_resumes(base, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Constants, GraftedPlan, ::testing::ValuesIn(kComputations),
                         [](const ::testing::TestParamInfo<Computation>& info) {
                             return std::string(info.param.constant);
                         });

}  // namespace
}  // namespace grafted_plan_test
