/*
 * Checks the screen that offers the two modes, and the mode options of a command line, against the
 * sessions behind them. Most tests work on a ComputeSessionHolder in this process: they call the
 * menu or the option parser, with ConsoleCapture supplying the answers and keeping the text, then
 * compare what was printed with the holder's own plans. Two tests use a child process, where a
 * whole run or the end of the program can be observed. The holder's current session is the state
 * that matters, since options and settings act on it. A pi without a swap form reaches the
 * branches that have no swap session.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/swap_option_refusal.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"
#include "shell/compute_session_holder.h"
#include "shell/program_child.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/system_tree.h"

namespace {

using kvp::test::ConsoleCapture;

// Pi in memory, with no swap form: the planner's table has no entry for it.
class InMemoryOnlyPi final : public kvp::ConstantDescriptor {
public:
    // The wrapped descriptor does the work: the overrides below forward to it, apart from clone()
    // and the swap algorithm, so a session otherwise sees an ordinary pi.
    InMemoryOnlyPi() : m_pi(kvp::make_default_constant(kvp::constant_pi)) {}
    // The wrapped pointer is a unique_ptr and cannot be copied, so a copy clones the descriptor
    // and owns one of its own.
    InMemoryOnlyPi(const InMemoryOnlyPi& other) : kvp::ConstantDescriptor(other), m_pi(other.m_pi->clone()) {}

    // Copies the wrapper itself. Forwarding to the wrapped descriptor's clone() would hand back a
    // plain pi, and the copy would have its swap form again.
    std::unique_ptr<kvp::ConstantDescriptor> clone() const override { return std::make_unique<InMemoryOnlyPi>(*this); }
    kvp::ConstantId id() const override { return m_pi->id(); }
    std::string algorithm_key() const override { return m_pi->algorithm_key(); }
    const char* menu_id() const override { return m_pi->menu_id(); }
    // The precision is held twice, in the inherited field and in the wrapped descriptor, so both
    // are set together.
    void set_precision(uint64_t words) override {
        precision_words = words;
        m_pi->set_precision(words);
    }
    char color() const override { return m_pi->color(); }
    std::string name_short() const override { return m_pi->name_short(); }
    std::string algorithm_name() const override { return m_pi->algorithm_name(); }
    void set_algorithm(const std::string& text) override { m_pi->set_algorithm(text); }
    std::unique_ptr<kvp::ConstantAlgorithmB> make_ram_algorithm(uint64_t tasks, int flag) const override {
        // The inherited field is public and can be assigned without set_precision(), so it is
        // carried over once more before the wrapped pi builds from it. A const method may do this
        // because the constness of a unique_ptr does not extend to the object it points to.
        m_pi->precision_words = precision_words;
        return m_pi->make_ram_algorithm(tasks, flag);
    }
    // The null result is what marks this constant as having no swap form. The tests expect the
    // holder then to keep no swap session and the menu to show "Not Supported".
    std::unique_ptr<kvp::ConstantAlgorithmS> make_swap_algorithm(const kvp::SwapSizingContext&, int) const override {
        return nullptr;
    }
    std::unique_ptr<kvp::Object> write_constant() const override { return m_pi->write_constant(); }

private:
    std::unique_ptr<kvp::ConstantDescriptor> m_pi;
};

// Changes the constant in the settings of the current session and then refreshes that session. The
// holder's pair of sessions is not touched here, so a test goes through the menu, set_mode() or
// ensure_sessions() before it expects swap() to be null.
void make_in_memory_only(kvp::ComputeSessionHolder& holder) {
    kvp::ComputationSettings& settings = holder.current()->settings();
    settings.constant = std::make_unique<InMemoryOnlyPi>();
    holder.current()->refresh();
}

// Expected figures go through the program's own formatter, so the tests compare text with text and
// need no rounding rule of their own.
std::string bytes(uint64_t value) { return kvp::to_string_bytes(value, 2); }

// Compared character for character as the end of the screen, so a changed word, blank or line
// break in the menu's notes must be changed here as well.
const char* const notes =
    "\n"
    "    *Disk usage varies with the amount of memory that is being used.\n"
    "    More memory usually means more disk usage. The value shown here is for\n"
    "    the lowest possible amount of working memory.\n"
    "\n"
    "    Memory and disk usage estimates are provable upper-bounds for what they\n"
    "    are measuring. But they do not include unmeasureable overheads such as\n"
    "    run-time libraries, bookkeeping, OS system memory, etc...\n"
    "\n"
    "    Each memory figure is the \"Total Memory\" a run shows, swap mode's at its\n"
    "    lowest possible working memory. It counts the regions the run plans and\n"
    "    what can be measured of the program before it starts: its code, its heap\n"
    "    then, and an allowance for its threads and buffers. Overheads that cannot\n"
    "    be measured so, as the operating system's own memory, are left out.\n"
    "\n"
    "    Disk usage estimates is for the amount of logical data. Overheads such as\n"
    "    redundant RAID will cause the actual disk requirement to be higher than\n"
    "    what is displayed.\n"
    "\n"
    "\n";

// Holds no colour sequences, so it matches a capture made with colour off. The colour test spells
// out the same two lines with the sequences between them.
const char* const header =
    "\n"
    "Select a Mode:\n"
    "Option      Mode            Memory      Disk Memory\n";

// The swap session's total memory and disk figure at its least memory, as
// a run given less shows them; the session planned again as it was.
struct LeastFigures {
    uint64_t total = 0;
    uint64_t disk = 0;
};
// Reads the figures by really planning: a request of 0 makes the session plan with the least it
// can take, and the figures are copied out before the second plan replaces them. Each assignment
// to requested_memory needs a plan after it, as the figures come from the plan and not from the
// field. Callers can go on using the session with the request it had.
LeastFigures least_figures(kvp::NormalFloatSessionS& swap) {
    const uint64_t given = swap.requested_memory;
    swap.requested_memory = 0;
    swap.plan_constant_memory();
    const LeastFigures least{swap.total_memory(), swap.required_disk()};
    swap.requested_memory = given;
    swap.plan_constant_memory();
    return least;
}

// The message of the InvalidParametersException `body` raises; empty if none.
template <class Body>
std::string mode_error_message(Body body) {
    // Another type of exception is not caught and goes on to the test, which then fails. Callers
    // compare the whole message, so an empty result, meaning that nothing was refused, fails as
    // well.
    try {
        body();
    } catch (const kvp::InvalidParametersException& e) {
        return e.message;
    }
    return "";
}

// "custom pi" followed by `options`, parsed into the holder.
void parse_custom_pi(kvp::ComputeSessionHolder& holder, const std::vector<std::string>& options) {
    std::vector<std::string> words{"kalvenor", "custom", "pi"};
    words.insert(words.end(), options.begin(), options.end());
    // Holds pointers into the strings of `words`, so it is filled after the last insertion: a
    // later one could move the strings and leave the pointers dangling. Both vectors live until
    // the parsing below is done.
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    kvp::CommandLine::ArgumentList args(static_cast<int>(argv.size()), argv.data());
    // Index 2 is the word "pi"; the program's name at 0 and "custom" at 1 are passed over, as the
    // parser starts at the constant.
    args.set_current_index(2);
    kvp::parse_constant_options(holder, args);
}

}  // namespace

TEST(SelectMode, ShowsBothSessionsFiguresAndTakesTheAnswer) {
    kvp::ComputeSessionHolder holder;
    // The choices are 1 and 2, so 0 and 3 fall just outside on either side and the third answer,
    // 2, takes swap mode.
    ConsoleCapture capture("0\n3\n2\n", false);
    kvp::Menu_SelectMode(holder);

    ASSERT_NE(holder.swap(), nullptr);
    EXPECT_EQ(holder.current(), holder.swap());
    const kvp::NormalFloatSessionB& ram = *holder.in_memory();
    kvp::NormalFloatSessionS& swap = *holder.swap();
    // Read before least_figures() changes the request for a while; the comparison further down
    // shows that it was put back.
    const uint64_t requested = swap.requested_memory;
    const LeastFigures least = least_figures(swap);
    // The figures are the planned ones, not an empty plan; swap mode's are
    // its least memory's whatever memory it is given.
    EXPECT_GT(ram.required_memory(), 0u);
    // Strictly greater, because the total also counts the program's own share, as the notes on the
    // screen say, and not just the buffers and the working memory.
    EXPECT_GT(least.total, swap.sized_ram_buffers + swap.min_working_memory);
    EXPECT_GT(least.disk, 0u);
    EXPECT_EQ(swap.requested_memory, requested);
    const std::string screen = std::string(header) + " 1      Ram Only            " + bytes(ram.required_memory()) +
                               "\n 2      Swap Mode         > " + bytes(least.total) + "    > " + bytes(least.disk) +
                               "*\n" + notes;
    const std::string output = capture.output();
    // This has to stop the test on a mismatch: the substr() below starts at the screen's length
    // and would throw if the output were shorter.
    ASSERT_EQ(output.substr(0, screen.size()), screen);
    // Out-of-range answers are asked again; the screen is not redrawn.
    const std::string prompts = output.substr(screen.size());
    EXPECT_EQ(prompts.find("Select a Mode:"), std::string::npos);
    size_t count = 0;
    // Counts the prompts by searching again one character past each hit. The answers 0, 3 and 2
    // give three.
    for (size_t at = prompts.find("option: "); at != std::string::npos; at = prompts.find("option: ", at + 1)) count++;
    EXPECT_EQ(count, 3u) << prompts;

    // The holder now has the swap session as its current one, so this answer checks the way back
    // to the in-memory session.
    capture.set_input("1\n");
    kvp::Menu_SelectMode(holder);
    EXPECT_EQ(holder.current(), holder.in_memory());
}

// The text after the first `label` at or after `from`, up to `end`, without
// its blanks; empty without it.
std::string figure_after(const std::string& output, const std::string& label, const std::string& end,
                         size_t from = 0) {
    // With the label "Total Memory:" and the end "  (the program", the text "Total Memory:   12
    // MiB  (the program" gives "12 MiB".
    const size_t at = output.find(label, from);
    if (at == std::string::npos) return "";
    const size_t begin = at + label.size();
    // If `end` does not occur, find() returns npos and the count becomes huge; substr() then stops
    // at the end of the output, and the rest of the output is returned.
    std::string text = output.substr(begin, output.find(end, begin) - begin);
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Through the whole program: each memory figure of the screen is the
// "Total Memory" its run then shows, swap mode's that of a run given the
// least memory (1 byte, raised), and the disk figure that run's. The heap is
// held at one figure: a real one may grow by a granule of the program's
// share between the screen and the run (113 or 114 MiB for Pi's 5,000,000
// digits).
TEST(SelectMode, EachFigureIsTheTotalMemoryItsRunShows) {
    // Both child runs need the same fixed memory figures, so the tree stays in scope until the
    // test ends.
    kvp::test::FixtureTree tree("held-heap");
    tree.write("/proc/self/status", kvp::test::status_allowing("0-1") + "RssAnon:\t   10240 kB\n");
    tree.write("/proc/meminfo", "MemAvailable:  4194304 kB\n");
    // 3: the compute menu; 3, 20000: the digits; 7: this screen.
    const std::string to_screen = "3\n3\n20000\n7\n";
    // 1: in memory; 0: start.
    const kvp::test::ChildResult ram = kvp::test::program_in_child({"priority:0"}, to_screen + "1\n0\n");
    ASSERT_EQ(ram.exit_code, 0) << ram.output;
    const std::string ram_figure = figure_after(ram.output, " 1      Ram Only", "\n");
    // An empty figure means the label was not found. It is ruled out here, since two missing
    // figures would compare equal below.
    ASSERT_FALSE(ram_figure.empty()) << ram.output;
    EXPECT_EQ(figure_after(ram.output, "Total Memory:", "  (the program"), ram_figure) << ram.output;

    // 2: swap mode; 12, 1, 1: the memory settings, a total of 1 byte; 0: done; 0: start.
    const kvp::test::ChildResult swap = kvp::test::program_in_child({"priority:0"}, to_screen + "2\n12\n1\n1\n0\n0\n");
    ASSERT_EQ(swap.exit_code, 0) << swap.output;
    // The position of the swap row anchors the searches that follow, so equal wording earlier in
    // the output cannot match.
    const size_t row = swap.output.find(" 2      Swap Mode         > ");
    ASSERT_NE(row, std::string::npos) << swap.output;
    const std::string swap_figure = figure_after(swap.output, "Swap Mode         > ", "    > ", row);
    // The swap figure and its separator serve as the label, so the disk figure is read from the
    // same row. For a row "Swap Mode         > A    > B*" the two calls give A and then B.
    const std::string disk_figure = figure_after(swap.output, swap_figure + "    > ", "*", row);
    ASSERT_FALSE(swap_figure.empty()) << swap.output;
    // One byte is below what the computation takes, so the program raises it and says so. The
    // searches from here on read what follows that message, not the menu.
    const size_t raised = swap.output.find("Memory raised from 1 bytes to ");
    ASSERT_NE(raised, std::string::npos) << swap.output;
    EXPECT_EQ(figure_after(swap.output, "the least this computation takes, ", " in all", raised), swap_figure);
    EXPECT_EQ(figure_after(swap.output, "Total Memory:", "  (the program", raised), swap_figure) << swap.output;
    // What the run shows it takes, once it starts.
    const size_t shown = swap.output.rfind("Memory Requirements", raised);
    // The heading is searched backwards from the raising message. Its place after the menu's row
    // shows that it belongs to the run and not to the screen.
    ASSERT_GT(shown, row) << swap.output;
    EXPECT_EQ(figure_after(swap.output, "    Disk Memory", "\n", shown), disk_figure) << swap.output;
}

TEST(SelectMode, FiguresFollowTheSettingsOfTheCurrentSession) {
    kvp::ComputeSessionHolder holder;
    // The answer makes the swap session current, so the digits set further down go to that session
    // and not to the in-memory one.
    ConsoleCapture capture("2\n", false);
    kvp::Menu_SelectMode(holder);
    // Kept as plain numbers, because the second menu plans again with the new digits.
    const uint64_t small_ram = holder.in_memory()->required_memory();
    const uint64_t small_disk = holder.swap()->disk_memory;

    // Ten times the digits, set on the swap session, reach both figures.
    holder.current()->set_decimal_digits(500000000);
    capture.set_input("1\n");
    // Drops the first screen, so the search at the end sees the second one alone.
    capture.clear();
    kvp::Menu_SelectMode(holder);
    // The digits were set on the swap session, so growth here shows that the menu carried the
    // settings over to the in-memory session.
    EXPECT_GT(holder.in_memory()->required_memory(), small_ram);
    EXPECT_GT(holder.swap()->disk_memory, small_disk);
    EXPECT_NE(capture.output().find(" 1      Ram Only            " + bytes(holder.in_memory()->required_memory())),
              std::string::npos);
}

TEST(SelectMode, WithoutSwapFormOnlyRamOnlyIsTaken) {
    kvp::ComputeSessionHolder holder;
    make_in_memory_only(holder);
    // Without a swap session 2 is not a choice: it is refused twice before 1 is taken.
    ConsoleCapture capture("2\n2\n1\n", false);
    kvp::Menu_SelectMode(holder);

    EXPECT_EQ(holder.swap(), nullptr);
    EXPECT_EQ(holder.current(), holder.in_memory());
    const std::string screen = std::string(header) + " 1      Ram Only            " +
                               bytes(holder.in_memory()->required_memory()) +
                               "\n        Swap Mode           Not Supported\n" + notes;
    const std::string output = capture.output();
    ASSERT_EQ(output.substr(0, screen.size()), screen);
    // Three prompts with nothing between them: a refused answer prints no message of its own, it
    // is just asked for again.
    EXPECT_EQ(output.substr(screen.size()), "option: option: option: ");
}

TEST(SelectMode, ScriptThatStopsAtThePromptEndsTheProgram) {
    // In the first round the input is empty and ends at the first prompt. In the second, "2" is
    // read and refused, and the input ends at the prompt after it.
    for (bool in_memory_only : {false, true}) {
        // "2" is refused without a swap form; either way the input ends.
        const auto result = kvp::test::run_in_child(
            [&] {
                // Set inside the child, so this process keeps its own colour setting.
                kvp::Console::color_enabled = false;
                kvp::ComputeSessionHolder holder;
                if (in_memory_only) make_in_memory_only(holder);
                kvp::Menu_SelectMode(holder);
                // Reached if the menu returns. The exit code would then be 0, which tells that
                // ending apart from the expected 1 of a program that stops at the prompt.
                kvp::end_program(0);
            },
            in_memory_only ? "2\n" : "");
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_NE(result.output.find("Unexpected end of input."), std::string::npos) << result.output;
    }
}

TEST(ModeOption, SwapForConstantWithoutSwapFormIsAnErrorAndKeepsASession) {
    kvp::ComputeSessionHolder holder;
    make_in_memory_only(holder);
    ConsoleCapture quiet;
    // The refusal arrives as an exception, and the checks after it show that the holder is still
    // usable: it has a current session, the in-memory one, and no half-made swap session.
    EXPECT_EQ(mode_error_message([&] { holder.set_mode("swap", "-mode:swap"); }),
              "Swap mode is not supported for the current settings.");
    ASSERT_NE(holder.current(), nullptr);
    EXPECT_EQ(holder.current(), holder.in_memory());
    EXPECT_EQ(holder.swap(), nullptr);

    // A swap session that was current falls back to the in-memory one when
    // the constant loses its swap form.
    kvp::ComputeSessionHolder switched;
    switched.set_mode("swap", "-mode:swap");
    // Without this precondition the fallback below would prove nothing, as the in-memory session
    // might have been current from the start.
    ASSERT_EQ(switched.current(), switched.swap());
    make_in_memory_only(switched);
    // Called directly, with no menu, to show that this step alone brings the pair in line with the
    // new constant.
    switched.ensure_sessions();
    EXPECT_EQ(switched.swap(), nullptr);
    EXPECT_EQ(switched.current(), switched.in_memory());
}

TEST(ModeOption, CustomModeOptionsOfTheSessionPair) {
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    // An option is judged by the mode current when it is read, so after "-mode:swap" and
    // "-mode:ram" the swap options are refused as if the first word had not been given. The values
    // 0 and 65537 are the nearest ones outside the range of "-TD", tried once in each mode.
    const Case cases[] = {
        {{"-mode:foo"}, "Invalid Command: -mode:foo\nValid: -mode:ram, -mode:swap"},
        {{"-mode"}, "Invalid Command: -mode\nValid: -mode:ram, -mode:swap"},
        {{"-minIO:100"}, "Option -minIO is not supported for this mode.\n-minIO is a swap-mode option: give -mode:swap before it."},
        {{"-swap:raid0", "p"}, "Option -swap is not supported for this mode.\n-swap is a swap-mode option: give -mode:swap before it."},
        {{"-mode:swap", "-swap:raid5", "p"}, kvp::test::swap_unknown_mode_text("raid5")},
        {{"-mode:swap", "-swap:raid0"}, kvp::test::swap_without_folders_text("-swap:raid0")},
        {{"-mode:swap", "-swap:raid3", "p"}, kvp::test::swap_raid3_one_folder_text},
        {{"-mode:swap", "-mode:ram", "-swap:raid0", "p"}, "Option -swap is not supported for this mode.\n-swap is a swap-mode option: give -mode:swap before it."},
        {{"-mode:swap", "-mode:ram", "-minIO:8192"}, "Option -minIO is not supported for this mode.\n-minIO is a swap-mode option: give -mode:swap before it."},
        {{"-TD:0"}, "Task decomposition must be between 1 and 65,536."},
        {{"-mode:swap", "-TD:65537"}, "Task decomposition must be between 1 and 65,536."},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        // A new holder for each case, so that a mode chosen by one does not decide how the next is
        // read.
        kvp::ComputeSessionHolder holder;
        EXPECT_EQ(mode_error_message([&] { parse_custom_pi(holder, c.options); }), c.error)
            << c.options.back();
        // A refused option must not leave the holder without a session.
        ASSERT_NE(holder.current(), nullptr) << c.options.back();
    }
}

TEST(ModeOption, MinimumIoIsRaisedToOnePageAndReplans) {
    kvp::ComputeSessionHolder holder;
    ConsoleCapture quiet;
    // 100 lies below one page of 4096 bytes, so it is raised to 4096 and not refused.
    parse_custom_pi(holder, {"-mode:swap", "-minIO:100"});
    ASSERT_EQ(holder.current(), holder.swap());
    EXPECT_EQ(holder.swap()->tuning().bytes_per_seek, 4096u);
    // The size still counts as the user's own although it was raised. The test of the swap paths
    // shows why this matters: a size the user gave is kept when a new framework comes in.
    EXPECT_TRUE(holder.swap()->tuning().user_set);
}

TEST(ModeOption, TaskDecompositionGoesToTheCurrentSession) {
    ConsoleCapture quiet;
    kvp::ComputeSessionHolder ram;
    parse_custom_pi(ram, {"-TD:12"});
    EXPECT_EQ(ram.in_memory()->parallelism().tasks, 12u);

    kvp::ComputeSessionHolder swap;
    // The mode comes first here, so the same option now reaches the swap session.
    parse_custom_pi(swap, {"-mode:swap", "-TD:24"});
    ASSERT_EQ(swap.current(), swap.swap());
    EXPECT_EQ(swap.swap()->parallelism().tasks, 24u);
}

TEST(ModeOption, SwapPathsBecomeTheFarMemoryAndItsTuning) {
    // Made in the working directory, because the cases name them by relative paths.
    for (const char* folder : {"a", "b", "c"}) std::filesystem::create_directories(folder);
    ConsoleCapture quiet;
    struct Case {
        std::vector<std::string> options;
        // "raid0" gives each folder a lane of its own, so two folders make two lanes of one path.
        // "raid3" joins its folders, so three make one lane of three paths.
        size_t lanes;
        size_t paths_of_first;
        uint64_t bytes_per_seek;  // 0: the new framework's default
    };
    const Case cases[] = {
        {{"-mode:swap", "-swap:raid0", "a/", "b/"}, 2, 1, 0},
        {{"-mode:swap", "-swap:raid3", "a/", "b/", "c/"}, 1, 3, 0},
        // A size the user gave stays.
        {{"-mode:swap", "-minIO:8192", "-swap:raid0", "a/"}, 1, 1, 8192},
    };
    for (const Case& c : cases) {
        kvp::ComputeSessionHolder holder;
        parse_custom_pi(holder, c.options);
        ASSERT_EQ(holder.current(), holder.swap());
        // The framework is held by its base type; the cast gives null for another kind, so it is
        // checked before use.
        const auto* settings =
            dynamic_cast<const kvp::LegacyR03Settings*>(holder.swap()->far_memory().framework.get());
        ASSERT_NE(settings, nullptr) << c.options[2];
        // Stops the test on a mismatch, as the next line reads the first lane.
        ASSERT_EQ(settings->parameters.lanes.size(), c.lanes);
        EXPECT_EQ(settings->parameters.lanes[0].paths.size(), c.paths_of_first);
        // In the third case "-minIO:8192" comes before "-swap", so 8192 has to outlast the change
        // of framework. The other cases ask the new settings for their default instead of
        // repeating a number.
        const uint64_t expected =
            c.bytes_per_seek != 0 ? c.bytes_per_seek : settings->default_tuning().bytes_per_seek;
        EXPECT_EQ(holder.swap()->tuning().bytes_per_seek, expected) << c.options[2];
        // The plan was redone for the new framework's buffers.
        EXPECT_EQ(holder.swap()->buffer_memory, settings->io_buffer_bytes());
    }
}

TEST(SelectMode, ColoursOfTheScreen) {
    // Returns a std::string so that the + below joins it with the literals.
    auto c = [](char letter) { return std::string(kvp::Console::color_sequence(letter)); };
    kvp::ComputeSessionHolder holder;
    ConsoleCapture capture("1\n", true);
    kvp::Menu_SelectMode(holder);
    const LeastFigures least = least_figures(*holder.swap());
    // The colour sequences are part of the text searched for, so a line is found just when each
    // change of colour sits exactly here: figures, separators and the closing asterisk have their
    // own.
    const std::string lines[] = {
        c('P') + "Select a Mode:\n" + c('w') + "Option      Mode            Memory      Disk Memory\n",
        c('G') + " 1      Ram Only            " + c('Y') + bytes(holder.in_memory()->required_memory()) + "\n",
        c('G') + " 2      Swap Mode         > " + c('Y') + bytes(least.total) + c('G') + "    > " + c('T') +
            bytes(least.disk) + c('w') + "*\n",
    };
    for (const std::string& line : lines) EXPECT_NE(capture.output().find(line), std::string::npos) << line;

    kvp::ComputeSessionHolder ram_only;
    make_in_memory_only(ram_only);
    // Removes the first screen and its coloured rows before the second menu prints.
    capture.clear();
    capture.set_input("1\n");
    kvp::Menu_SelectMode(ram_only);
    EXPECT_NE(capture.output().find(c('g') + "        Swap Mode           " + c('y') + "Not Supported\n"),
              std::string::npos);
}
