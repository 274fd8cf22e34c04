// The plan item: written and read back, and every way a plan planned now can
// differ from the one a checkpoint's objects were made for, named.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "checkpoint/plan_figures.h"
#include "core/exceptions.h"

namespace {

using namespace kvp;

// Checks how a plan is stored in a checkpoint and judged on resume. The tests build labelled
// figures, turn them into item text with plan_item, then read that back with read_plan_item or
// pass it to plan_problem beside the settings and plan of the present run. The answer carries a
// text and a may_resume flag. Expected texts are spelled out down to the line breaks, so a change
// of wording in those messages must be made here too.
const std::string kSettings = "{\r\n    ComputeSize : {\r\n        DecimalDigits : 2000000\r\n    }\r\n}\r\n";
const std::string kRaised = "{\r\n    ComputeSize : {\r\n        DecimalDigits : 3000000\r\n    }\r\n}\r\n";

// The edited cases below quote these labels and values literally, Series Part 1 above all, so both
// must change together.
PlanFigures pi_plan() {
    PlanFigures figures;
    figures.add("Constant:", "Pi");
    figures.add("Decimal Digits:", uint64_t(2000000));
    figures.add("Precision Words:", uint64_t(103818));
    figures.add("Series Parts:", uint64_t(2));
    figures.add("Series Part 0:", {0, 46599, 103820});
    figures.add("Series Part 1:", {46599, 76645, 69518});
    return figures;
}

// The figures with one changed by `edit`.
PlanFigures pi_plan_edited(const std::function<void(PlanFigures&, const PlanFigures&)>& edit) {
    // The edit fills an empty plan from a whole one, because add refuses a label already there and
    // so cannot overwrite a figure.
    PlanFigures figures;
    edit(figures, pi_plan());
    return figures;
}

// All figures but the one of `label`, which `value` replaces (empty: gone).
PlanFigures pi_plan_with(const std::string& label, const std::string& value) {
    return pi_plan_edited([&](PlanFigures& out, const PlanFigures& in) {
        // Copying in order keeps a replaced figure in its place. A label that matches none gives
        // back the plan unchanged, and a case built on it would hold no difference.
        for (const PlanFigure& figure : in.figures()) {
            if (figure.label != label) {
                out.add(figure.label, figure.value);
            } else if (!value.empty()) {
                out.add(figure.label, value);
            }
        }
    });
}

TEST(PlanFigures, TheItemReadsBackAsItWasWritten) {
    const std::string item = plan_item(kSettings, pi_plan());
    // rfind with position 0 matches at the start of the text alone, so the settings digest has to
    // be the first line.
    EXPECT_EQ(item.rfind("Settings:\t" + plan_settings_digest(kSettings) + "\r\n", 0), 0u) << item;
    EXPECT_NE(item.find("\r\nSeries Part 1:\t46599 76645 69518\r\n"), std::string::npos) << item;
    const StoredPlan stored = read_plan_item(item.c_str());
    EXPECT_EQ(stored.settings_digest, plan_settings_digest(kSettings));
    EXPECT_TRUE(stored.figures == pi_plan());
    EXPECT_NE(plan_settings_digest(kSettings), plan_settings_digest(kRaised));
}

TEST(PlanFigures, ALabelIsGivenOnce) {
    PlanFigures figures = pi_plan();
    EXPECT_THROW(figures.add("Series Parts:", uint64_t(3)), StringException);
}

TEST(PlanFigures, TheSamePlanResumesAndACheckpointWithoutOneIsTakenAsItIs) {
    const std::string item = plan_item(kSettings, pi_plan());
    EXPECT_EQ(plan_problem(item.c_str(), kSettings, pi_plan()).text, "");
    // A null item stands for a checkpoint that carries no plan.
    EXPECT_EQ(plan_problem(nullptr, kSettings, pi_plan()).text, "");
}

// Each difference is named with the value its objects were made for and the
// one planned now; changed settings stop every build, the same settings
// planned otherwise are left to the build that made them.
TEST(PlanFigures, EveryDifferenceIsNamedWithBothValues) {
    struct Case {
        const char* what;
        PlanFigures now;
        std::string settings;
        std::string named;
        bool may_resume;
    };
    // may_resume goes with the settings passed in, not with the figure that differs: kRaised gives
    // false, kSettings true. In the last case the settings have changed while Decimal Digits is
    // still 2000000, so the constant is the figure named. The digits are shown grouped, 3000000 as
    // 3,000,000, while lists stay as stored.
    const Case cases[] = {
        {"digits raised in the settings", pi_plan_with("Decimal Digits:", "3000000"), kRaised,
         "Decimal Digits: 2,000,000 when its objects were made, 3,000,000 now", false},
        {"a part cut elsewhere by this build", pi_plan_with("Series Part 1:", "46599 76000 69518"), kSettings,
         "Series Part 1: 46599 76645 69518 when its objects were made, 46599 76000 69518 now", true},
        {"a figure this build no longer plans", pi_plan_with("Series Part 1:", ""), kSettings,
         "Series Part 1: 46599 76645 69518 when its objects were made, none now", true},
        {"a figure this build plans more",
         pi_plan_edited([](PlanFigures& out, const PlanFigures& in) {
             out = in;
             out.add("Series Part 2:", {76645, 97107, 47401});
         }),
         kSettings, "Series Part 2: none when its objects were made, 76645 97107 47401 now", true},
        {"another constant", pi_plan_with("Constant:", "e"), kRaised, "Constant: Pi when its objects were made, e now",
         false},
    };
    const std::string item = plan_item(kSettings, pi_plan());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResumeProblem problem = plan_problem(item.c_str(), c.settings, c.now);
        EXPECT_EQ(problem.text.rfind("Its objects were made for another plan than its settings make now:\n", 0), 0u)
            << problem.text;
        // The line breaks and the four spaces pin the whole line, so extra words around the
        // expected text would fail.
        EXPECT_NE(problem.text.find("\n    " + c.named + "\n"), std::string::npos) << problem.text;
        EXPECT_EQ(problem.may_resume, c.may_resume) << problem.text;
        // Both explanations are looked for, so that a message giving the two together, or neither,
        // fails the checks below.
        const bool changed = problem.text.find("Its settings were changed after its objects were made") !=
                             std::string::npos;
        const bool otherwise = problem.text.find("this build plans them otherwise.\nNothing was opened or changed: "
                                                 "the build that made them can resume them.") != std::string::npos;
        EXPECT_EQ(changed, !c.may_resume) << problem.text;
        EXPECT_EQ(otherwise, c.may_resume) << problem.text;
        EXPECT_NE(problem.text.find("Nothing was opened or changed"), std::string::npos) << problem.text;
    }
}

TEST(PlanFigures, ManyDifferencesAreCountedBeyondTheFirstFew) {
    PlanFigures made;
    PlanFigures now;
    // All ten figures differ, by 100 each. The message lists Part 0 to Part 5 and counts the rest:
    // 10 - 6 = 4.
    for (int i = 0; i < 10; i++) {
        made.add("Part " + std::to_string(i) + ":", uint64_t(i));
        now.add("Part " + std::to_string(i) + ":", uint64_t(i + 100));
    }
    const std::string item = plan_item(kSettings, made);
    const std::string text = plan_problem(item.c_str(), kSettings, now).text;
    EXPECT_NE(text.find("\n    Part 5: 5 when its objects were made, 105 now\n    and 4 more figures\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Part 6:"), std::string::npos) << text;
}

TEST(PlanFigures, AnItemThatDoesNotReadIsRefusedAsDamaged) {
    const std::string good = plan_item(kSettings, pi_plan());
    // The last two start from a good item, so the added line alone is what makes them fail.
    const std::string cases[] = {
        "",
        "Constant:\tPi\r\n",                                   // no settings first
        good + "Series Parts\r\n",                             // a line without a value
        good + "Series Parts:\t3\r\n",                         // a label twice
    };
    for (const std::string& item : cases) {
        SCOPED_TRACE(item);
        // read_plan_item throws, whereas plan_problem gives the same failure back as a text and
        // refuses the resume.
        EXPECT_THROW(read_plan_item(item.c_str()), ParseException);
        const ResumeProblem problem = plan_problem(item.c_str(), kSettings, pi_plan());
        EXPECT_EQ(problem.text.rfind("The plan item does not read: ", 0), 0u) << problem.text;
        EXPECT_FALSE(problem.may_resume);
    }
}

}  // namespace
