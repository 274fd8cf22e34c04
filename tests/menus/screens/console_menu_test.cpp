// The table-driven menu: numbering and colours with and without run-all, the
// range of accepted answers, one chosen entry run, and a run-all pass that
// runs every entry in order and goes on past a failed test.
#include "menus/screens/console_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "console_capture.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/fatal.h"

namespace kvp::console_menu_test {
namespace {

std::string seq(char color) { return std::string(Console::color_sequence(color)); }

// What one accepted "option: " answer prints, from the number reader itself.
std::string answered_prompt() {
    // Zero is the one answer that the range 0 to 0 accepts, so exactly one prompt is printed.
    // Taking the text from the reader keeps the menu tests independent of how the prompt is
    // coloured.
    test::ConsoleCapture capture("0\n", true);
    Console::scan_int_range("option: ", 0, 0, 'T');
    return capture.output();
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Three entries that record what ran: an action, a passing and a failing test
// (their actions must never run).
struct Recorded {
    std::vector<std::string> ran;
    ConsoleMenu menu;

    // The lambdas hold `this`, so a Recorded must stay where it was built: the menu of a copy
    // would still append to the `ran` of the original.
    Recorded() {
        menu.title = "Checks";
        menu.entries = {
            {"First", 'T', [this] { ran.push_back("first"); }, {}},
            {"Second", 'Y', [this] { ran.push_back("second action"); },
             [this] {
                 ran.push_back("second test");
                 return true;
             }},
            {"Third", 'R', [this] { ran.push_back("third action"); },
             [this] {
                 ran.push_back("third test");
                 return false;
             }},
        };
    }
};

TEST(ConsoleMenu, WithoutRunAllEntriesCountFromZeroInTheirColours) {
    Recorded r;
    test::ConsoleCapture capture("0\n", true);
    r.menu.run(false);
    // Each row sets its own colour, and 'w' comes back only after the last one. answered_prompt()
    // opens a second capture while the first is still alive, so the comparison holds only if the
    // inner text stays out of the outer capture.
    const std::string expected = seq('P') + "Checks\n" + seq('w') + "\n" +  //
                                 seq('T') + "  0         First\n" +         //
                                 seq('Y') + "  1         Second\n" +        //
                                 seq('R') + "  2         Third\n" +         //
                                 seq('w') + "\n\n" + answered_prompt() + "\n\n";
    EXPECT_EQ(capture.output(), expected);
    EXPECT_EQ(r.ran, std::vector<std::string>{"first"});
}

TEST(ConsoleMenu, WithRunAllZeroIsRunAllAndEntriesCountFromOne) {
    Recorded r;
    test::ConsoleCapture capture("1\n", true);
    r.menu.run(true);
    // Run All takes number 0 and shifts the entries by one: the answer 1 now reaches "First",
    // which answered to 0 without it.
    const std::string expected = seq('P') + "Checks\n" + seq('w') + "\n" +  //
                                 seq('G') + "  0         Run All\n" +       //
                                 seq('T') + "  1         First\n" +         //
                                 seq('Y') + "  2         Second\n" +        //
                                 seq('R') + "  3         Third\n" +         //
                                 seq('w') + "\n\n" + answered_prompt() + "\n\n";
    EXPECT_EQ(capture.output(), expected);
    EXPECT_EQ(r.ran, std::vector<std::string>{"first"});
}

TEST(ConsoleMenu, AChosenEntryRunsItsTestInsteadOfItsActionAndAFailureIsNotReported) {
    for (bool run_all : {false, true}) {
        SCOPED_TRACE(run_all);
        Recorded r;
        // "Third" sits at index 2, so its number is 2 without run-all and 3 with it. Both answers
        // must reach the same entry.
        test::ConsoleCapture capture(run_all ? "3\n" : "2\n", false);
        r.menu.run(run_all);
        EXPECT_EQ(r.ran, std::vector<std::string>{"third test"});
        // The chosen test returns false here, yet nothing is printed about it; the message belongs
        // to the run-all pass alone.
        EXPECT_EQ(count(capture.output(), "Tests Failed"), 0u) << capture.output();
    }
}

TEST(ConsoleMenu, AnswersOutsideTheEntriesAreAskedAgain) {
    struct Case {
        bool run_all;
        const char* input;
        const char* ran;
    };
    // Without run-all the three entries accept 0 to 2, so 3 is the first number refused; with it
    // the limit moves to 3 and 4 is refused. The long row of nines does not fit a signed 64-bit
    // integer and must be refused as well, not wrapped into the range.
    const Case cases[] = {
        {false, "3\n-1\nx\n\n", "first"},      // an empty line is 0
        {false, "3\n4\n2\n", "third test"},
        {true, "4\n99999999999999999999\n3\n", "third test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Recorded r;
        test::ConsoleCapture capture(c.input, false);
        r.menu.run(c.run_all);
        EXPECT_EQ(r.ran, std::vector<std::string>{c.ran});
        // Each input line costs one prompt, whether it is refused or accepted. The first case has
        // four line ends, the last of them the accepted empty line, and so expects four prompts.
        const size_t answers = count(c.input, "\n");
        EXPECT_EQ(count(capture.output(), "option: "), answers) << capture.output();
    }
}

TEST(ConsoleMenu, RunAllRunsEveryEntryInOrderAndGoesOnAfterAFailedTest) {
    Recorded r;
    test::ConsoleCapture capture("0\n", true);
    r.menu.run(true);
    // "First" has no test, so its action runs; the other two run their tests in place of their
    // actions. The outer parentheses keep the commas of the list from splitting the macro's
    // arguments.
    EXPECT_EQ(r.ran, (std::vector<std::string>{"first", "second test", "third test"}));
    const std::string out = capture.output();
    // Each label in 'P' then 'w' before it runs; the failure is reported
    // after the failing entry, with the pause, then an empty line.
    const std::string tail = "\n\n" + seq('P') + "First\n" + seq('w') + "\n" +  //
                             seq('P') + "Second\n" + seq('w') + "\n" +          //
                             seq('P') + "Third\n" + seq('w') + "\n" + seq('R') + "Tests Failed\n" + seq('w') +
                             "Press ENTER to continue . . .";
    EXPECT_NE(out.find(tail), std::string::npos) << out;
    EXPECT_EQ(count(out, "Tests Failed"), 1u) << out;
    EXPECT_EQ(out.substr(out.size() - 1), "\n") << out;
}

TEST(ConsoleMenu, EveryFailedTestOfARunAllPassIsReported) {
    int runs = 0;
    // The comma operator counts the run and then yields false. The actions are left empty, so the
    // test alone has to make each entry run.
    const auto failing = [&] { return ++runs, false; };
    const ConsoleMenu menu{"Failing", {{"A", 'T', {}, failing}, {"B", 'T', {}, failing}}};
    test::ConsoleCapture capture("0\n", false);
    menu.run(true);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(count(capture.output(), "Tests Failed"), 2u) << capture.output();
}

// With someone expected at the keyboard, the pause after a failure meets
// the end of the input and returns at once: a script never hangs on it.
TEST(ConsoleMenu, APauseAfterAFailedTestReturnsAtTheEndOfTheInput) {
    const test::ChildResult child = test::run_in_child(
        [] {
            // Colours must be off for the joined text searched below: with them on, a 'w' sequence
            // stands between "Tests Failed" and the pause prompt.
            Console::color_enabled = false;
            pause_on_exit = false;
            pause_level = 0;
            const auto failing = [] { return false; };
            const ConsoleMenu menu{"Failing", {{"A", 'T', {}, failing}, {"B", 'T', {}, failing}}};
            menu.run(true);
            Console::print("RETURNED\n");
        },
        "0\n");
    EXPECT_EQ(child.exit_code, 0) << child.output;
    // The menu answer uses up the only input line, so both pauses meet the end of the input.
    // RETURNED then shows that run() came back after the second one.
    EXPECT_EQ(count(child.output, "Tests Failed\nPress ENTER to continue . . ."), 2u) << child.output;
    EXPECT_NE(child.output.find("RETURNED\n"), std::string::npos) << child.output;
}

TEST(ConsoleMenu, TheEndOfTheInputBeforeAnAnswerInRangeRunsNothing) {
    // Three ways to run dry: no input at all, a number just past the range 0 to 2, and text that
    // is no number and has no line end.
    for (const char* input : {"", "3\n", "x"}) {
        SCOPED_TRACE(input);
        const test::ChildResult child = test::run_in_child(
            [] {
                Console::color_enabled = false;
                pause_on_exit = false;
                Recorded r;
                r.menu.run(false);
                if (!r.ran.empty()) Console::print("RAN\n");
            },
            input);
        EXPECT_EQ(child.exit_code, 1) << child.output;
        EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos) << child.output;
        EXPECT_EQ(child.output.find("RAN"), std::string::npos) << child.output;
    }
}

TEST(ConsoleMenu, AMenuWithoutEntriesAsksNothingUnlessItOffersRunAll) {
    // With no entries and no run-all there is no valid number to ask for, so the waiting "5" draws
    // no prompt. With run-all the range is 0 alone: 1 is refused and 0 accepted, which makes two
    // prompts.
    const ConsoleMenu empty{"Nothing", {}};
    {
        test::ConsoleCapture capture("5\n", false);
        empty.run(false);
        EXPECT_EQ(capture.output(), "Nothing\n\n\n\n");
    }
    test::ConsoleCapture capture("1\n0\n", false);
    empty.run(true);
    EXPECT_EQ(count(capture.output(), "option: "), 2u) << capture.output();
}

}  // namespace
}  // namespace kvp::console_menu_test
