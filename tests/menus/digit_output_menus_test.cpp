// The "Digit Output Configuration" screen: the option ranges of the three
// kinds, the format list that always starts a kind afresh, the path prompt
// that asks again for a folder it cannot write, the digits per file bound,
// and the end of input at each prompt. Colours off.
#include "menus/digit_output_menus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "platform/files/file_test_util.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace digit_output_menus_test {
namespace {

using namespace kvp;

// The tests of this program share one folder: either may exist already.
void make_folder(const char* name) {
    // A folder that exists is accepted as it is, so tests can call this in any order. A failed
    // ASSERT returns from this helper only; the calling test goes on.
    struct stat status {};
    if (::stat(name, &status) != 0) {
        ASSERT_EQ(::mkdir(name, 0775), 0);
    }
}

void make_plain_file(const char* name) {
    // Without O_EXCL an existing file is opened without error, so several tests may ask for the
    // same name. The content does not matter, only that the name is not a folder.
    const int fd = ::open(name, O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// Takes the owner by reference because choosing a format can put another object in it. Callers
// must look at the result through the owner and not through a pointer taken before the call.
std::string screen_output(std::unique_ptr<DigitOutput>& output, const std::string& input) {
    test::ConsoleCapture console(input, false);
    menu_digit_output(output, 1000, 0);
    return console.output();
}

TEST(DigitOutputScreen, TheNoOutputScreenAsDrawn) {
    std::unique_ptr<DigitOutput> output = std::make_unique<NoDigitOutput>();
    // With no digits to write there are just two options, and the path comes last. Comparing the
    // whole output also fixes the blank line printed after the final "0".
    EXPECT_EQ(screen_output(output, "0\n"), "\n\n" + std::string(60, '=') +
                                                "\n\n"
                                                "Digit Output Configuration\n\n"
                                                "   1    Format:     No Digit Output\n"
                                                "\n"
                                                "   2    Output Path:    <Default Path>\n"
                                                "\n"
                                                "   0    Done!\n"
                                                "\n"
                                                "option: \n\n");
}

TEST(DigitOutputScreen, EachKindTakesItsOwnOptionsAndNoMore) {
    struct Case {
        const char* kind;
        // A factory and not an object, because a unique_ptr could not be copied into the table
        // from its initializer list.
        std::function<std::unique_ptr<DigitOutput>()> make;
        // The first number refused, then the last one with what it asks.
        std::string input;
        // How often "option: " must appear: once for the refused number, once for the accepted one
        // and once for the final 0.
        size_t prompts;
    };
    const Case cases[] = {
        {"none", [] { return std::make_unique<NoDigitOutput>("keep/"); }, "3\n2\n\n0\n", 3},
        {"txt", [] { return std::make_unique<TextDigitOutput>(); }, "4\n3\n0\n", 3},
        {"kqd", [] { return std::make_unique<KqdDigitOutput>(); }, "5\n4\n0\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<DigitOutput> output = c.make();
        const std::string out = screen_output(output, c.input);
        // A refusal repeats the prompt but not the screen. For "txt", 4 is refused, 3 switches raw
        // I/O and the screen is drawn anew, then 0 leaves: three prompts on two screens.
        EXPECT_EQ(test::count_of(out, "option: "), c.prompts) << out;
        EXPECT_EQ(test::count_of(out, "Digit Output Configuration"), 2u);
        // Checked before the casts, because with an unexpected kind both would give null and their
        // checks would be skipped silently.
        ASSERT_STREQ(output->name(), c.kind);
        if (auto* text = dynamic_cast<TextDigitOutput*>(output.get())) {
            EXPECT_FALSE(text->raw_io);
        }
        if (auto* kqd = dynamic_cast<KqdDigitOutput*>(output.get())) {
            // Option 4 switches raw I/O from its default of true to false. The digits per file are
            // option 3, which the input does not touch, so they stay 0.
            EXPECT_FALSE(kqd->raw_io);
            EXPECT_EQ(kqd->digits_per_file, 0u);
        }
        // The last option of "none" is its path: the empty answer is the default.
        EXPECT_EQ(output->path, "");
    }
}

TEST(DigitOutputScreen, ThePathPromptsNameWhatIsWrittenThere) {
    // The path prompt refuses a folder it cannot use, so the one typed below has to exist in the
    // working directory first.
    make_folder("out");
    std::unique_ptr<DigitOutput> none = std::make_unique<NoDigitOutput>();
    // Option 2, the folder, then Done. The wording depends on the kind: without digits only the
    // validation file goes there, which is why "none" says "the output" and "kqd" says "all
    // output".
    const std::string none_out = screen_output(none, "2\nout\n0\n");
    EXPECT_NE(none_out.find("option: \n\nEnter the path to write the output. (e.g. \"C:\" or \"C:/temp\" )\n"
                            "This is where validation file will be written to.\n\nPath: "),
              std::string::npos)
        << none_out;
    std::unique_ptr<DigitOutput> kqd = std::make_unique<KqdDigitOutput>();
    const std::string kqd_out = screen_output(kqd, "2\nout\n0\n");
    EXPECT_NE(kqd_out.find("option: \n\nEnter the path to write all output. (e.g. \"C:\" or \"C:/temp\" )\n"
                           "This is where both the digits and the validation file will be written to.\n\nPath: "),
              std::string::npos)
        << kqd_out;
    EXPECT_EQ(none->path, "out/");
    EXPECT_EQ(kqd->path, "out/");
}

TEST(DigitOutputPath, ASeparatorIsAppendedWhereMissing) {
    make_folder("out");
    struct Case {
        const char* typed;
        const char* stored;
    };
    // The empty path stays empty and does not become "/", which would be the root folder and not
    // the default. A leading "./" is kept as typed.
    const Case cases[] = {{"out", "out/"}, {"out/", "out/"}, {"", ""}, {"./out", "./out/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starts from a path that no row expects, so a prompt that stored nothing would be noticed
        // even for the empty answer.
        TextDigitOutput output("old/", true);
        test::ConsoleCapture console(std::string(c.typed) + "\n", false);
        // Options are counted from 0 here, after the format: 0 is the path, shown as 2 on the
        // screen. The call handles this one option and returns, so the input needs no closing "0".
        digit_output_option_menu(output, 0);
        EXPECT_EQ(output.path, c.stored);
        // Exactly one prompt means that the answer was accepted at the first attempt.
        EXPECT_EQ(test::count_of(console.output(), "Path: "), 1u);
    }
}

TEST(DigitOutputPath, ARegularFileAsFolderIsRefusedAndAskedAgain) {
    make_folder("out");
    make_plain_file("plain");
    TextDigitOutput output;
    // Two refused answers and one good one, so the prompt appears three times.
    test::ConsoleCapture console("plain\nplain/\nout\n", false);
    digit_output_option_menu(output, 0);
    const std::string out = console.output();
    // The separator is appended before the folder is checked, so "plain" and "plain/" are both
    // reported as "plain/" and the same message counts twice.
    EXPECT_EQ(test::count_of(out, "The output folder \"plain/\" cannot be used: it is not a folder."), 2u) << out;
    EXPECT_EQ(test::count_of(out, "Path: "), 3u);
    EXPECT_EQ(output.path, "out/");
}

TEST(DigitOutputPath, ARefusedFolderLeavesTheOldPath) {
    make_plain_file("plain");
    KqdDigitOutput output("old/", 0, true);
    // The folder is checked before anything is stored, so the exception leaves the object with its
    // former path. The prompt can therefore ask again without restoring anything.
    EXPECT_THROW(output.set_path("plain"), ParseException);
    EXPECT_EQ(output.path, "old/");
}

TEST(DigitsPerFile, BelowAMillionIsRefusedWithItsMessage) {
    struct Case {
        const char* typed;
        uint64_t stored;
        size_t refusals;
    };
    // 0 is accepted although it is below the bound, since it means a single file. Suffixes differ
    // in their base: "25m" is 25 times 1,000,000, while "1G" is 1024 to the third power,
    // 1,073,741,824. Separators in the typed number are allowed.
    const Case cases[] = {
        {"999999\n0\n", 0, 1},          {"1\n1000000\n", 1000000, 1}, {"1000000\n", 1000000, 0},
        {"25m\n", 25000000, 0},         {"1,000,000\n", 1000000, 0},  {"0\n", 0, 0},
        {"999999\n999999\n1G\n", 1073741824, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starts at 5,000,000, which no row expects, so a stored 0 can be told from a value that
        // was never changed.
        KqdDigitOutput output("", 5000000, true);
        test::ConsoleCapture console(c.typed, false);
        digit_output_option_menu(output, 1);
        const std::string out = console.output();
        EXPECT_EQ(output.digits_per_file, c.stored);
        // Starting the text with the prompt's closing "): " pins the refusal directly behind the
        // prompt it answers.
        EXPECT_EQ(test::count_of(out, "): \nDigitsPerFile must be at least 1,000,000 digits.\n"
                                      "Out of range: 0 (one file) or 1,000,000 to 1,000,000,000,000,050\n\n"),
                  c.refusals)
            << out;
        EXPECT_EQ(test::count_of(out, "Digits per file (0 for one file only): "), c.refusals + 1);
        // The help text with the suffixes comes back with each new attempt, not just the prompt
        // line.
        EXPECT_EQ(test::count_of(out, "Enter the number of digits: (e.g. \"1000000\", \"25m\", \"10b\")\n\nSuffixes:\n"),
                  c.refusals + 1);
    }
    // Beyond the largest digit count of any constant, which no settings file
    // may hold, the count is asked again.
    KqdDigitOutput output("", 5000000, true);
    // The upper bound is inclusive: 1,000,000,000,000,050 is stored, and one digit more is asked
    // again.
    test::ConsoleCapture console("1000000000000051\n1000000000000050\n", false);
    digit_output_option_menu(output, 1);
    EXPECT_EQ(output.digits_per_file, 1000000000000050u);
    EXPECT_EQ(test::count_of(console.output(), "Digits per file (0 for one file only): "), 2u);
}

TEST(DigitOutputFormats, ChoosingTheHeldKindAgainKeepsItsSettings) {
    make_folder("out");
    // Raw I/O is off and the path is set, both different from a newly made object, so replacing
    // the held object by a fresh one would show in either.
    std::unique_ptr<DigitOutput> output = std::make_unique<TextDigitOutput>("out/", false);
    // 1 opens the format list, the second 1 picks plain text, which is already held, and 0 leaves
    // the screen.
    const std::string out = screen_output(output, "1\n1\n0\n");
    ASSERT_STREQ(output->name(), "txt");
    EXPECT_EQ(output->path, "out/");
    // The cast is unchecked and relies on the name having been asserted above.
    EXPECT_FALSE(static_cast<TextDigitOutput&>(*output).raw_io);
    EXPECT_NE(out.find("option: \n\nSelect a Digit Output Format\n\n"
                       "   0    No Digit Output\n"
                       "   1    Plain Text File (.txt)\n"
                       "   2    Compressed KQD (.kqd)\n\n"
                       "option: \n"),
              std::string::npos)
        << out;
}

// Another kind starts from its defaults but for what the user set that it
// also has: the path, raw I/O.
TEST(DigitOutputFormats, EachChoiceKeepsWhatTheUserSet) {
    struct Case {
        const char* from;
        int choice;
        const char* kind;
        bool raw_io;              // for the kinds that have it
        uint64_t digits_per_file;  // for "kqd"
    };
    // From "kqd" to "txt", raw I/O stays off and the digits per file are lost, as text has no such
    // setting. "none" has no raw I/O to pass on, so the new kind gets its default, true. From
    // "txt" to "kqd", raw I/O stays off and the digits per file start at 0.
    const Case cases[] = {
        {"kqd", 0, "none", false, 0},  {"kqd", 1, "txt", false, 0},  {"kqd", 2, "kqd", false, 2000000},
        {"none", 1, "txt", true, 0},   {"none", 2, "kqd", true, 0},  {"txt", 2, "kqd", false, 0},
        {"txt", 0, "none", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.kind);
        std::unique_ptr<DigitOutput> output;
        // Raw I/O is passed as false because the default is true; otherwise a value carried over
        // could not be told from a default.
        if (std::string(c.from) == "kqd") output = std::make_unique<KqdDigitOutput>("old/", 2000000, false);
        if (std::string(c.from) == "txt") output = std::make_unique<TextDigitOutput>("old/", false);
        if (std::string(c.from) == "none") output = std::make_unique<NoDigitOutput>("old/");
        // 3 is no kind: refused with its reason first.
        test::ConsoleCapture console("3\n" + std::to_string(c.choice) + "\n", false);
        select_digit_output_format(output);
        // The count of one covers both the reason given for the 3 and the prompt directly after
        // it, and shows that the valid choice was not refused as well.
        EXPECT_EQ(test::count_of(console.output(), "option: Out of range: 0 to 2\noption: "), 1u) << console.output();
        EXPECT_STREQ(output->name(), c.kind);
        EXPECT_EQ(output->path, "old/");
        // For "none" both casts give null, which leaves the name and the path as the things
        // checked.
        if (auto* text = dynamic_cast<TextDigitOutput*>(output.get())) {
            EXPECT_EQ(text->raw_io, c.raw_io);
        }
        if (auto* kqd = dynamic_cast<KqdDigitOutput*>(output.get())) {
            EXPECT_EQ(kqd->digits_per_file, c.digits_per_file);
            EXPECT_EQ(kqd->raw_io, c.raw_io);
        }
    }
}

// A kind whose settings can be left incomplete.
class IncompleteOutput final : public DigitOutput {
public:
    // Nothing in the test sets this to true, so the object stays invalid until the menu replaces
    // it with another kind.
    bool complete = false;
    bool is_valid() const override { return complete; }
    // The copy carries the inherited path and the flag along, so a clone is as incomplete as its
    // source.
    std::unique_ptr<DigitOutput> clone() const override { return std::make_unique<IncompleteOutput>(*this); }
    const char* name() const override { return "incomplete"; }
    const char* label() const override { return "Incomplete"; }
    uint64_t estimate_bytes(uint64_t, uint64_t) const override { return 0; }
    void print_description() const override {}
    // Returns the next free option number, from which the menu gets its range. With the format as
    // 1 and the path printed as 2, it returns 3, and the refusal reads "1 to 2".
    uint64_t print_settings(uint64_t first_option, uint64_t, uint64_t) const override {
        print_path_option(first_option);
        return first_option + 1;
    }
};

TEST(DigitOutputScreen, AnInvalidConfigurationRefusesDoneUntilAnotherKindIsChosen) {
    std::unique_ptr<DigitOutput> output = std::make_unique<IncompleteOutput>();
    // The first 0 is refused because Done is not offered while the settings are invalid. Then 1
    // opens the format list, 1 selects text, which is valid at once, and the last 0 leaves.
    const std::string out = screen_output(output, "0\n1\n1\n0\n");
    EXPECT_NE(out.find("   2    Output Path:    <Default Path>\n\n"
                       "        Configuration is invalid.\n\n"
                       "option: Out of range: 1 to 2\noption: \n\n"),
              std::string::npos)
        << out;
    EXPECT_STREQ(output->name(), "txt");
}

TEST(SessionDigitOutput, TheSessionsCountsSizeTheOutputAndItsPlanFollowsTheChoice) {
    std::unique_ptr<NormalFloatSessionB> session;
    {
        // Confined to this block so that whatever the session prints while it is built ends here,
        // before the capture of the menu begins.
        test::ConsoleCapture quiet("", false);
        session = std::make_unique<NormalFloatSessionB>(5, nullptr, nullptr);
        session->set_decimal_digits(200000);
    }
    const ComputeSize& size = session->settings().size;
    // With no hexadecimal digits, the sums below could not show whether that count was included.
    ASSERT_GT(size.hex_digits, 0u);
    // Text takes one byte per digit, so the size is simply the two counts added. It is computed
    // before the menu runs and describes the format the session starts with.
    const uint64_t text_bytes = size.decimal_digits + size.hex_digits;
    const uint64_t planned_output = session->output_memory;
    // Plans nothing that it keeps: the choice must bring the plan back.
    session->output_memory = planned_output + 12345;
    // The screen is drawn once with the text format and once more after 2 has selected "kqd", so a
    // single output holds both sizes checked below.
    test::ConsoleCapture console("1\n2\n0\n", false);
    menu_session_digit_output(*session);
    ASSERT_STREQ(session->settings().output->name(), "kqd");
    EXPECT_NE(console.output().find("Total Output Size:  " + to_string_bytes(text_bytes, 2)), std::string::npos)
        << console.output();
    // A default object is a fair measure: text has no digits per file to carry over, so the
    // session's new output has the default there too.
    const KqdDigitOutput kqd;
    EXPECT_NE(console.output().find("Total Output Size:  " +
                                    to_string_bytes(kqd.estimate_bytes(size.decimal_digits, size.hex_digits), 2)),
              std::string::npos);
    // The value was moved off by 12345 beforehand, so it can match only if the menu made the
    // session plan again after the choice.
    EXPECT_EQ(session->output_memory, planned_output);
}

TEST(DigitOutputScreen, EveryPromptStopsAtTheEndOfInput) {
    struct Case {
        const char* where;
        std::string input;
    };
    // Each input stops just before a different answer is due. They are written for "kqd", where 2
    // asks for the path and 3 for the digits per file; the 5 is then refused as being below
    // 1,000,000.
    const Case cases[] = {
        {"option", ""},
        {"option after a choice", "3\n"},
        {"path", "2\n"},
        {"path after a refusal", "2\nplain\n"},
        {"digits per file", "3\n"},
        {"digits per file after a refusal", "3\n5\n"},
        {"format list", "1\n"},
    };
    // Has to exist before the children run: the "path after a refusal" row needs "plain" to be
    // refused, so that the input ends at the second path prompt.
    make_plain_file("plain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The end of input ends the whole program, which would take the test runner with it, so
        // each case gets its own child and is judged by exit code and output.
        const test::ChildResult child = test::run_in_child(
            [] {
                Console::color_enabled = false;
                std::unique_ptr<DigitOutput> output = std::make_unique<KqdDigitOutput>();
                menu_digit_output(output, 1000, 0);
            },
            c.input);
        EXPECT_EQ(child.exit_code, 1);
        EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos) << child.output;
    }
}

}  // namespace
}  // namespace digit_output_menus_test
