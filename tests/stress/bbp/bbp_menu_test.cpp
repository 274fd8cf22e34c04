// The BBP extractor's screens from standard input: the main screen with its
// formula picture and sizes, the dialogs of each setting, the modes screen,
// when option 0 is offered, and that the end of the input never starts a run.
#include "stress/bbp/bbp_menu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/version.h"
#include "stress/bbp/bbp_pictures.h"
#include "stress/bbp/bbp_settings.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp::bbp_menu_test {
namespace {

using test::ChildResult;
using test::ConsoleCapture;

// Both pictures are spelled out here instead of being taken from bbp_formula_text, so a changed
// character in the program's table makes a test fail. The blank line before and after belongs to
// the picture that print_bbp_formula writes.
const std::string four_term_picture =
    "\n"
    "         inf   1  (  4      2      1      1   )\n"
    "    Pi = SUM ---- ( ---- - ---- - ---- - ---- )\n"
    "         k=0 16^k ( 8k+1   8k+4   8k+5   8k+6 )\n"
    "\n";

const std::string seven_term_picture =
    "\n"
    "         inf (-1)^k (   2^-1   2^-6    2^2      1     2^-4    2^-4    2^-6  )\n"
    "    Pi = SUM ------ ( - ---- - ---- + ----- - ----- - ----- - ----- + ----- )\n"
    "         k=0 1024^k (   4k+1   4k+3   10k+1   10k+3   10k+5   10k+7   10k+9 )\n"
    "\n";

// The first line of the run's report and the header of its digits.
const std::string run_report = "Formula: ";
// Used in the negative too: output without this header shows that no run got as far as its digits.
const std::string run_digits = "Hexadecimal Digits starting from: 16^-";

// Makes a std::string of the escape sequence, so the expected texts below can be joined with +.
std::string color(char c) { return std::string(Console::color_sequence(c)); }

// The search resumes one character after the last hit, so overlapping hits would count as well.
// The prompts counted here cannot overlap themselves.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Two threads, so the screen does not depend on the machine.
BBPSession two_thread_session() {
    // The other settings keep their defaults, which several tests rely on: offset 1,000,000,000,
    // 32 digits, the 4-term formula, pinning on and the three modes enabled.
    BBPSession session;
    session.threads = 2;
    return session;
}

// Draws the main screen once without colours. The input is empty because the screen is printed and
// no option is read. The return value, which says whether option 0 is offered, goes to can_start
// when the caller passes one.
std::string screen_of(const BBPSession& session, bool* can_start = nullptr) {
    ConsoleCapture capture("", false);
    const bool result = show_bbp_menu(session);
    if (can_start) *can_start = result;
    return capture.output();
}

// The menu over `input` and the run it starts: the output and the message
// of an InvalidParametersException, "" when none left the menu.
struct MenuRun {
    std::string output;
    std::string run_message;
};

// The input has to lead to a started run. If it ran out earlier, the menu would end the whole test
// program with exit code 1, so such inputs go through menu_in_child instead. The session is taken
// by reference so that a test can look at the settings the dialogs left behind.
MenuRun menu_until_run(BBPSession& session, const std::string& input) {
    ConsoleCapture capture(input, false);
    MenuRun run;
    try {
        Menu_BBP(session);
    } catch (const InvalidParametersException& e) {
        run.run_message = e.message;
    }
    // Read after the catch, so what was printed before an exception is kept as well.
    run.output = capture.output();
    return run;
}

// The menu in a child, for the paths that end the program.
ChildResult menu_in_child(const std::string& input, const std::function<void(BBPSession&)>& setup = {}) {
    return test::run_in_child(
        [&] {
            Console::color_enabled = false;
            pause_on_exit = false;
            BBPSession session = two_thread_session();
            // Runs after the thread count is set, so a setup may override it. The test for an
            // empty function is needed because calling an empty std::function throws
            // std::bad_function_call.
            if (setup) setup(session);
            Menu_BBP(session);
        },
        input);
}

// The sizes follow from the defaults. 32 digits are 4 words of 8 digits, plus 2 guard words, which
// gives 48 digits. The terms are the offset plus these 48, 1,000,000,048, and the largest divisor
// is 8 * 1,000,000,048 + 2 = 8,000,000,386.
TEST(BbpScreen, DefaultSettings) {
    bool can_start = false;
    const std::string out = screen_of(two_thread_session(), &can_start);
    EXPECT_TRUE(can_start);
    // The whole screen is compared, spacing and blank lines included, so a new or reworded line on
    // the main screen has to be entered here too.
    const std::string expected = "Kalvenor BBP Pi Digit Extractor v1.0.0\n"
                                 "\n"
                                 "Tuning:  " + std::string(platform_module) + "  -  Zen 3 Vermeer (x64 ADX)\n"
                                 "\n"
                                 "  1     Formula:    Original 4-term BBP\n" +
                                 four_term_picture +
                                 "  2     Hexadecimal Offset:     1,000,000,000\n"
                                 "  3     Digits to Compute:      32\n"
                                 "\n"
                                 "        Internal Precision:     48\n"
                                 "        Terms Needed:           1,000,000,048\n"
                                 "        Largest Divisor:        8,000,000,386\n"
                                 "\n"
                                 "  4     Multi-Threading:        2 threads\n"
                                 "  5     Pin Threads to Cores:   Yes\n"
                                 "  6     Modes:                  A, B, C\n"
                                 "\n"
                                 "  0     Start Computation!\n"
                                 "\n";
    EXPECT_EQ(out, expected);
}

// Checks the colour of single values, where DefaultSettings checks the plain text. Every escape
// sequence counts, including one that repeats the current colour, such as the two 'w' in a row
// after the platform's name.
TEST(BbpScreen, ColoursOfTheValues) {
    BBPSession session = two_thread_session();
    ConsoleCapture capture("", true);
    show_bbp_menu(session);
    const std::string out = capture.output();
    EXPECT_TRUE(has(out, color('g') + "Kalvenor BBP Pi Digit Extractor v")) << out;
    EXPECT_TRUE(has(out, color('G') + " " + std::string(platform_module) + color('w') + color('w') + "  -  " +
                             color('P') + "Zen 3 Vermeer (x64 ADX)\n"))
        << out;
    EXPECT_TRUE(has(out, color('Y') + "Original 4-term BBP" + color('w') + "\n\n" + color('t') + "         inf   1"))
        << out;
    EXPECT_TRUE(has(out, color('G') + "1,000,000,000" + color('w'))) << out;
    EXPECT_TRUE(has(out, color('Y') + "1,000,000,048" + color('w'))) << out;
    EXPECT_TRUE(has(out, color('T') + "2" + color('w') + color('T') + " threads\n")) << out;
    EXPECT_TRUE(has(out, color('G') + "Yes" + color('w'))) << out;
    EXPECT_TRUE(has(out, color('Y') + "A, B, C" + color('w') + "\n")) << out;
    EXPECT_TRUE(has(out, color('w') + "  0     Start Computation!\n")) << out;
}

// One thread takes the singular word, and the count gets its thousands separators: 65536 is shown
// as 65,536.
TEST(BbpScreen, ThreadWordAndPinning) {
    struct Case {
        uint64_t threads;
        bool pin;
        const char* threads_line;
        const char* pin_line;
    };
    const Case cases[] = {
        {1, false, "  4     Multi-Threading:        1 thread\n", "  5     Pin Threads to Cores:   No\n"},
        {2, true, "  4     Multi-Threading:        2 threads\n", "  5     Pin Threads to Cores:   Yes\n"},
        {65536, true, "  4     Multi-Threading:        65,536 threads\n", "  5     Pin Threads to Cores:   Yes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        BBPSession session;
        session.threads = c.threads;
        session.pin_threads = c.pin;
        const std::string out = screen_of(session);
        EXPECT_TRUE(has(out, c.threads_line)) << out;
        EXPECT_TRUE(has(out, c.pin_line)) << out;
    }
    // The thread count stays at its default here, which is harmless because just the pinning value
    // is looked at. This is the coloured counterpart of the "No" above.
    BBPSession session;
    session.pin_threads = false;
    ConsoleCapture capture("", true);
    show_bbp_menu(session);
    EXPECT_TRUE(has(capture.output(), color('R') + "No" + color('w'))) << capture.output();
}

// The limit is that of the largest enabled mode. With Mode A alone and offset 100,000,000,000,000
// the largest divisor is 8 * (10^14 + 48) + 2, about 8.0 * 10^14, which is above 2^49 - 1, about
// 5.6 * 10^14. With no mode enabled the reason is a different one, whatever the offset.
TEST(BbpScreen, TheStartLineSaysWhyARunCannotStart) {
    struct Case {
        std::array<bool, bbp_mode_count> modes;
        uint64_t offset;
        const char* modes_line;
        const char* start_line;
        bool can_start;
    };
    const Case cases[] = {
        {{true, true, true}, 1000000000, "A, B, C", "  0     Start Computation!\n", true},
        {{true, false, true}, 1000000000, "A, C", "  0     Start Computation!\n", true},
        {{true, false, false}, 100000000000000, "A", "        Cannot Start: Divisor exceeds limit of 2^49 - 1.\n",
         false},
        {{false, true, false}, 1000000000000000, "B", "        Cannot Start: Divisor exceeds limit of 2^51 - 1.\n",
         false},
        {{true, true, true}, 922337203684428988, "A, B, C",
         "        Cannot Start: Divisor exceeds limit of 2^61 - 1.\n", false},
        {{false, false, false}, 0, "none", "        Cannot Start: No modes enabled.\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_line);
        BBPSession session;
        session.mode_enabled = c.modes;
        session.hex_offset = c.offset;
        // The fields were assigned directly, so the divisor limit, the terms and the largest
        // divisor still belong to the defaults until this call. Without it the start line would be
        // judged on old sizes.
        session.update_settings();
        // Starts as the opposite of the expected value, so the comparison below cannot pass by
        // chance if the result is not written.
        bool can_start = !c.can_start;
        const std::string out = screen_of(session, &can_start);
        EXPECT_EQ(can_start, c.can_start);
        const std::string tail = std::string("  6     Modes:                  ") + c.modes_line + "\n\n" + c.start_line;
        // Compares the end of the screen, which also shows that nothing follows the start line but
        // one blank line.
        EXPECT_TRUE(out.ends_with(tail + "\n")) << out;
        // The reason has to replace the start option, not appear beside it.
        if (!c.can_start) {
            EXPECT_FALSE(has(out, "Start Computation!")) << out;
        }
    }
}

// Mode A stays off in both rounds, so the first name printed is B and must come without a leading
// comma. With no mode on, the yellow is still sent first and the red for "none" follows it
// directly.
TEST(BbpScreen, ModesInYellowAndNoneInRed) {
    for (const bool any : {true, false}) {
        BBPSession session;
        session.mode_enabled = {false, any, any};
        ConsoleCapture capture("", true);
        print_bbp_modes(session);
        EXPECT_EQ(capture.output(), any ? color('Y') + "B, C" + color('w') + "\n"
                                        : color('Y') + color('R') + "none" + color('w') + "\n");
    }
}

TEST(BbpPictures, FourTermFormula) {
    {
        ConsoleCapture capture("", false);
        // With colours off the colour argument leaves no trace in the output. The enclosing block
        // ends this capture before the coloured one below begins.
        print_bbp_formula(0, 't');
        EXPECT_EQ(capture.output(), four_term_picture);
    }
    EXPECT_STREQ(bbp_formula_text(0).name, "Original 4-term BBP");
    ConsoleCapture capture("", true);
    // In colour, the sequence is sent again at the start of the three picture lines, and no return
    // to white follows the last one. A caller that prints on has to set its own colour.
    print_bbp_formula(0, 't');
    EXPECT_EQ(capture.output(), "\n" + color('t') + "         inf   1  (  4      2      1      1   )\n" + color('t') +
                                    "    Pi = SUM ---- ( ---- - ---- - ---- - ---- )\n" + color('t') +
                                    "         k=0 16^k ( 8k+1   8k+4   8k+5   8k+6 )\n\n");
}

TEST(BbpPictures, SevenTermFormula) {
    ConsoleCapture capture("", false);
    print_bbp_formula(1, 'P');
    EXPECT_EQ(capture.output(), seven_term_picture);
    EXPECT_STREQ(bbp_formula_text(1).name, "Bellard's 7-term BBP");
    // Equal widths within a picture keep the numerators, the fraction bars and the denominators of
    // its three lines under one another.
    for (const char* line : bbp_formula_text(1).picture) EXPECT_EQ(std::string_view(line).size(), 77u);
    for (const char* line : bbp_formula_text(0).picture) EXPECT_EQ(std::string_view(line).size(), 47u);
}

// Covers the chooser twice: called directly, where its whole text is compared, and through the
// main menu, where the next screen has to show the new sizes.
TEST(BbpFormulaChooser, ShowsBothFormulasAndSwitchesTheSizesAtOnce) {
    BBPSession session = two_thread_session();
    {
        ConsoleCapture capture("1\n", false);
        select_bbp_formula(session);
        EXPECT_EQ(capture.output(), "Select the formula:\n"
                                    "\n"
                                    "   0    Original 4-term BBP\n" +
                                        four_term_picture +
                                        "\n"
                                        "   1    Bellard's 7-term BBP  (~43% faster)\n" +
                                        seven_term_picture + "\noption: ");
    }
    EXPECT_EQ(session.formula, 1);
    // The formula is summed in steps of 20 bits. The offset plus 48 digits needs 4 * 1,000,000,048
    // = 4,000,000,192 bits, so there are 200,000,009 whole steps plus one, 200,000,010 terms.
    // These unsigned constants fit just below 2^32; a much larger offset would need 64-bit
    // literals.
    EXPECT_EQ(session.terms, 4000000192u / 20 + 1);
    // 20 * 200,000,010 + 2 = 4,000,000,202, the number the main screen is expected to show further
    // down.
    EXPECT_EQ(session.largest_divisor, 20 * (4000000192u / 20 + 1) + 2);

    // From the main screen: the next screen shows the new formula, its
    // picture and its sizes.
    BBPSession other = two_thread_session();
    // 1 opens the chooser, 2 is refused there and 1 picks the seven-term formula. Then 2 opens the
    // offset dialog, 0 makes the run short, and the last 0 starts it.
    const MenuRun run = menu_until_run(other, "1\n2\n1\n2\n0\n0\n");
    // Finds the first main screen after the chooser. If the chooser never appeared, the inner
    // search gives npos, the outer one then fails too, and the assertion below catches both cases.
    const size_t second = run.output.find("Kalvenor BBP", run.output.find("Select the formula:"));
    ASSERT_NE(second, std::string::npos) << run.output;
    const std::string next = run.output.substr(second);
    EXPECT_TRUE(has(next, "  1     Formula:    Bellard's 7-term BBP\n" + seven_term_picture)) << next;
    EXPECT_TRUE(has(next, "        Terms Needed:           200,000,010\n")) << next;
    EXPECT_TRUE(has(next, "        Largest Divisor:        4,000,000,202\n")) << next;
    EXPECT_EQ(other.formula, 1);
    // "2" is refused and asked again.
    EXPECT_TRUE(has(run.output, "option: Out of range: 0 to 1\noption: ")) << run.output;
}

// Tries both sides of the range: 7 and 1,048,577 lie one step outside, 8 and 1,048,576 are the
// bounds themselves. A refused value leaves the dialog waiting at a new prompt.
TEST(BbpDialogs, DigitsOutOfRangeAreAskedAgain) {
    BBPSession session = two_thread_session();
    {
        ConsoleCapture capture("7\n1048577\n0\n8\n", false);
        set_bbp_digits(session);
        const std::string refused = "Digits: Out of range: 8 to 1,048,576\n";
        // The input is not echoed, so a refusal stands directly behind its prompt. The three
        // refused values give three equal lines before the prompt that takes 8.
        EXPECT_EQ(capture.output(), "Select the # of digits to compute after the offset:\n" + refused + refused +
                                        refused + "Digits: ");
    }
    EXPECT_EQ(session.digits, 8u);
    // 8 digits are one word, plus the 2 guard words. These 3 words hold 24 digits, hence
    // 1,000,000,024 terms. By the same rule 1,048,576 digits give 131,072 + 2 words.
    EXPECT_EQ(session.words, 3u);
    EXPECT_EQ(session.terms, 1000000024u);
    ConsoleCapture capture("1048576\n", false);
    set_bbp_digits(session);
    EXPECT_EQ(session.digits, 1048576u);
    EXPECT_EQ(session.words, 131074u);
}

TEST(BbpDialogs, ThreadsOutOfRangeAreAskedAgainAndChangeNoSize) {
    BBPSession session = two_thread_session();
    // A copy taken before the dialog, because set_bbp_threads changes the session in place.
    const BBPSession before = session;
    ConsoleCapture capture("0\n65537\n65536\n", false);
    set_bbp_threads(session);
    EXPECT_EQ(capture.output(), "Select the # of threads to use:\nThreads: Out of range: 1 to 65,536\n"
                                "Threads: Out of range: 1 to 65,536\nThreads: ");
    EXPECT_EQ(session.threads, 65536u);
    EXPECT_EQ(session.terms, before.terms);
    EXPECT_EQ(session.words, before.words);
}

// Accepted spellings include thousands separators and the suffix b for 10^9. The second case tries
// one above the largest offset, then -1, which must be refused instead of wrapping round to a huge
// unsigned number, then the largest offset itself. In the last case "12x" is refused as a whole
// and not read as 12.
TEST(BbpDialogs, OffsetBoundsAndSuffixes) {
    struct Case {
        const char* input;
        uint64_t offset;
        size_t prompts;
    };
    const Case cases[] = {
        {"0\n", 0, 1},
        {"922337203684428989\n-1\n922337203684428988\n", 922337203684428988, 3},
        {"1,000,000\n", 1000000, 1},
        {"2b\n", 2000000000, 1},
        {"12x\n5\n", 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        BBPSession session = two_thread_session();
        ConsoleCapture capture(c.input, false);
        set_bbp_offset(session);
        EXPECT_EQ(session.hex_offset, c.offset);
        // The default 32 digits work with 48, so the terms are the offset plus 48. This shows that
        // the dialog also recomputed the derived sizes.
        EXPECT_EQ(session.terms, c.offset + 48);
        // Each attempt prints one prompt, so the count is the number of refusals plus one. The
        // heading does not add to it, since its "offset" is written in lower case.
        EXPECT_EQ(count_of(capture.output(), "Offset: "), c.prompts);
        EXPECT_TRUE(capture.output().starts_with("Select the hexadecimal offset:\nOffset: ")) << capture.output();
    }
}

// Mode B starts disabled so that both status words appear on one screen. The same session then
// goes through three visits; the first two leave at once with 0 and change nothing.
TEST(BbpModes, TheScreenAndItsToggles) {
    BBPSession session = two_thread_session();
    session.mode_enabled = {true, false, true};
    session.update_settings();
    {
        ConsoleCapture capture("0\n", false);
        Menu_BBPModes(session);
        EXPECT_EQ(capture.output(),
                  "Mode Selections\n"
                  "\n"
                  "The BBP digit extractor has different modes for different ranges of divisor\n"
                  "sizes. Modes that can handle larger divisors tend to be slower.\n"
                  "\n"
                  "By default, all modes are enabled and the program will automatically use\n"
                  "the fastest mode for each term based on the size of its divisor.\n"
                  "\n"
                  "Therefore, there is no need change anything here since the default settings\n"
                  "are the fastest. This menu is primarily a developer feature to force the\n"
                  "program to use the slower modes by selectively disabling the faster ones.\n"
                  "\n"
                  "\n"
                  "Option  Mode      Divisor Limit     Speed           Status\n"
                  "\n"
                  "  1     Mode A    2^49 - 1          Fastest         Enabled\n"
                  "  2     Mode B    2^51 - 1          30% slower      Disabled\n"
                  "  3     Mode C    2^61 - 1          2.5x slower     Enabled\n"
                  "\n"
                  "  0     Done!\n"
                  "\n"
                  "\n"
                  "option: \n");
    }
    {
        ConsoleCapture capture("0\n", true);
        Menu_BBPModes(session);
        const std::string out = capture.output();
        EXPECT_TRUE(has(out, color('P') + "Mode Selections\n")) << out;
        // The speed column has a colour for each mode, green, yellow and red from fastest to
        // slowest, while the status column is green or red by the setting alone.
        EXPECT_TRUE(has(out, color('w') + "  1     " + "Mode A    " + color('T') + "2^49 - 1          " + color('G') +
                                 "Fastest         " + color('G') + "Enabled\n"))
            << out;
        EXPECT_TRUE(has(out, color('Y') + "30% slower      " + color('R') + "Disabled\n")) << out;
        EXPECT_TRUE(has(out, color('R') + "2.5x slower     " + color('G') + "Enabled\n")) << out;
    }
    // 2 twice leaves Mode B as it was; 3 then 1 turns C and A off, and the
    // limit follows when the screen is left.
    ConsoleCapture capture("2\n2\n3\n1\n9\n0\n", false);
    Menu_BBPModes(session);
    // The screen is drawn once on entry and again after each of the four toggles. The refused 9
    // brings a new prompt but no new screen, and 0 leaves.
    EXPECT_EQ(count_of(capture.output(), "Mode Selections\n"), 5u);
    EXPECT_EQ(session.mode_enabled, (std::array<bool, bbp_mode_count>{false, false, false}));
    // With no mode left there is no divisor that can be handled, so the limit becomes 0 and its
    // name "0".
    EXPECT_STREQ(session.divisor_limit_name, "0");
    EXPECT_EQ(session.divisor_limit, 0u);
}

// Follows one session from a state that can start, to one that cannot, and back. The closing
// offset of 0 also keeps the real run down to 48 terms.
TEST(BbpMenu, LargeOffsetOverModeAAloneCannotStartAndZeroIsRefused) {
    BBPSession session = two_thread_session();
    // Modes B and C off, the offset where the divisors pass 2^49 - 1; then 0,
    // refused; B back on, offset 0 and the start.
    const MenuRun run = menu_until_run(session, "6\n2\n3\n0\n2\n100000000000000\n0\n6\n2\n0\n2\n0\n0\n");
    // While a run cannot start, the accepted range begins at 1 instead of 0, so the 0 is refused
    // like any other number out of range. The last prompt is the one that takes the following 6.
    const std::string refusal =
        "        Cannot Start: Divisor exceeds limit of 2^49 - 1.\n\noption: Out of range: 1 to 6\noption: \n\n";
    EXPECT_TRUE(has(run.output, refusal)) << run.output;
    EXPECT_EQ(run.run_message, "");
    EXPECT_TRUE(has(run.output, "Hexadecimal Digits starting from: 16^-1\n\n  243f6a88 ")) << run.output;
    // Modes A and B are on at the end, and the limit is that of the larger one.
    EXPECT_STREQ(session.divisor_limit_name, "2^51 - 1");
    EXPECT_EQ(session.hex_offset, 0u);
    // The run follows the last screen's prompt and "\n\n", then "\n\n".
    EXPECT_TRUE(has(run.output, "  0     Start Computation!\n\noption: \n\n\n\n" + run_report + " Original 4-term BBP\n"))
        << run.output;
}

// The second 0 is refused because no start is offered, and the input then ends. That ends the
// program, so the menu runs in a child and its exit code is checked.
TEST(BbpMenu, AllModesOffShowsNoneAndNeverStarts) {
    const ChildResult result = menu_in_child("6\n1\n2\n3\n0\n0\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(has(result.output, "  6     Modes:                  none\n\n"
                                   "        Cannot Start: No modes enabled.\n\noption: Out of range: 1 to 6\noption: "))
        << result.output;
    EXPECT_TRUE(has(result.output, "Unexpected end of input.")) << result.output;
    EXPECT_FALSE(has(result.output, run_digits)) << result.output;
}

// Pinning is on by default, so one 5 turns it off. 7 and -1 lie on either side of the range, which
// here begins at 0 because these settings can start.
TEST(BbpMenu, OptionsFiveTogglesPinningAndOutOfRangeOptionsAreAskedAgain) {
    BBPSession session = two_thread_session();
    const MenuRun run = menu_until_run(session, "5\n7\n-1\n2\n0\n0\n");
    EXPECT_FALSE(session.pin_threads);
    EXPECT_TRUE(has(run.output, "  5     Pin Threads to Cores:   No\n")) << run.output;
    EXPECT_TRUE(has(run.output, "option: Out of range: 0 to 6\noption: Out of range: 0 to 6\noption: ")) << run.output;
    EXPECT_EQ(run.run_message, "");
    EXPECT_TRUE(has(run.output, "Hexadecimal Digits starting from: 16^-1\n\n  243f6a88 ")) << run.output;
}

// An empty read must not count as a 0, which would be accepted in several of these dialogs. The
// cases stop the input at the main menu, in the dialogs, and after a change that leaves settings
// fit to run.
TEST(BbpMenu, EndOfInputInAnyScreenEndsWithOneAndNoRun) {
    struct Case {
        const char* input;
        const char* last_prompt;
    };
    const Case cases[] = {
        {"", "option: "},         // would read 0: the start
        {"1\n", "option: "},      // the formula chooser
        {"2\n", "Offset: "},      // an offset of 0
        {"3\n", "Digits: "},
        {"4\n", "Threads: "},
        {"6\n", "option: "},      // the modes screen's "Done!"
        {"6\n1\n", "option: "},
        {"2\n0\n", "option: "},   // settings that can start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ChildResult result = menu_in_child(c.input);
        EXPECT_EQ(result.exit_code, 1);
        // Nothing after the last prompt but the ending.
        const size_t at = result.output.rfind(c.last_prompt);
        // Stops the test here when the prompt is missing, since the position is used in substr
        // below.
        ASSERT_NE(at, std::string::npos) << result.output;
        // The text right behind the last prompt has to be the ending. Had the missing input been
        // taken as a value, a further screen, a refusal or a run's report would stand there
        // instead.
        EXPECT_TRUE(result.output.substr(at + std::string_view(c.last_prompt).size())
                        .starts_with("\n\nUnexpected end of input.\n"))
            << result.output;
        EXPECT_FALSE(has(result.output, run_digits)) << result.output;
    }
}

}  // namespace
}  // namespace kvp::bbp_menu_test
