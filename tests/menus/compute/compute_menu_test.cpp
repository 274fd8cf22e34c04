// The custom compute list of the in-memory session: its lines against the
// settings they show, the choices that change them, those that do nothing,
// the ones that hand over to the session holder, and a scripted end of input.
#include "menus/compute/compute_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "child_process.h"
#include "console_capture.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "menus/compute/session_construction.h"
#include "session/computation_report.h"
#include "session/normal_float_session.h"

namespace kvp {
namespace compute_menu_test {
namespace {

std::unique_ptr<NormalFloatSessionB> small_session(uint64_t digits, bool hex) {
    std::unique_ptr<NormalFloatSessionB> session;
    make_ram_session(session, 1, nullptr, nullptr);
    session->settings().size = ComputeSize::from_decimal(digits, hex);
    session->refresh();
    session->plan_constant_memory();
    return session;
}

std::unique_ptr<NormalFloatSessionS> small_swap_session(uint64_t digits) {
    std::unique_ptr<NormalFloatSessionS> session;
    make_swap_session(session, 1, SessionSlots::create());
    session->settings().size = ComputeSize::from_decimal(digits, true);
    session->refresh();
    session->plan_constant_memory();
    return session;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ComputeMenu, ListShowsTheSettings) {
    const auto session = small_session(10000, true);
    test::ConsoleCapture console("", false);
    EXPECT_TRUE(print_ram_compute_menu(*session, true));
    const std::string out = console.output();
    for (const char* line : {"Custom Compute a Constant", "  1     Constant:", "  2     Algorithm:",
                             "  3     Decimal Digits:         10,000", "  4     Hexadecimal Digits:     8,305",
                             "  5     Digit Output:", "  6     Verify Output:          Enabled",
                             "  7     Computation Mode:       Ram Only", "  8     Multi-Threading:",
                             "  9     Logical Memory Needed:", "        Logical Disk Needed:",
                             " 20/21  Load/Save Configuration File", "  0     Start Computation!"}) {
        EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
    }
    console.clear();
    EXPECT_TRUE(print_ram_compute_menu(*session, false));
    EXPECT_TRUE(contains(console.output(), "  0     Finish"));
    EXPECT_FALSE(contains(console.output(), "Start Computation!"));
}

TEST(ComputeMenu, HexadecimalZeroIsDisabledAndNoOutputNeedsNoDisk) {
    auto session = small_session(10000, false);
    session->settings().output = std::make_unique<NoDigitOutput>();
    test::ConsoleCapture console("", false);
    print_ram_compute_menu(*session, true);
    const std::string out = console.output();
    EXPECT_TRUE(contains(out, "  4     Hexadecimal Digits:     Disabled")) << out;
    EXPECT_TRUE(contains(out, "  +   0 bytes for output")) << out;
}

TEST(ComputeMenu, NoOutputShowsItsDiskFigureFaint) {
    auto session = small_session(10000, true);
    session->settings().output = std::make_unique<NoDigitOutput>();
    test::ConsoleCapture console("", true);
    print_ram_compute_menu(*session, true);
    const std::string out = console.output();
    EXPECT_TRUE(contains(out, std::string(Console::color_sequence('p')) + " 0 bytes")) << out;
}

// A memory figure no address space holds hides option 0, and the prompt
// then refuses it.
TEST(ComputeMenu, NoStartWhileTheMemoryCannotBeAddressed) {
    auto session = small_session(10000, true);
    session->working_memory = uint64_t(1) << 63;
    test::ConsoleCapture console("0\n6\n", false);
    EXPECT_FALSE(handle_ram_compute_menu(*session, true));
    const std::string out = console.output();
    EXPECT_TRUE(contains(out, "Cannot Start: Insufficient Address Space")) << out;
    EXPECT_TRUE(contains(out, "option: Out of range: 1 to 9, 20 or 21\noption: ")) << out;
    EXPECT_FALSE(contains(out, "Start Computation!")) << out;
    EXPECT_TRUE(session->result.end_date.empty());
}

// 10 to 19 are no options of the list: they change nothing and the list
// comes again; 22 is refused naming the options.
TEST(ComputeMenu, ChoicesThatChangeNothingOrToggle) {
    auto session = small_session(10000, true);
    for (const char* choice : {"10\n", "15\n", "19\n"}) {
        test::ConsoleCapture console(choice, false);
        EXPECT_FALSE(handle_ram_compute_menu(*session, true)) << choice;
        EXPECT_FALSE(contains(console.output(), "Out of range")) << console.output();
        EXPECT_TRUE(session->settings().verify_output);
        EXPECT_EQ(session->settings().size.decimal_digits, 10000u);
    }
    test::ConsoleCapture console("22\n6\n", false);
    EXPECT_FALSE(handle_ram_compute_menu(*session, true));
    EXPECT_TRUE(contains(console.output(), "option: Out of range: 0 to 9, 20 or 21\noption: ")) << console.output();
    EXPECT_FALSE(session->settings().verify_output);
    console.set_input("6\n");
    handle_ram_compute_menu(*session, true);
    EXPECT_TRUE(session->settings().verify_output);
}

TEST(ComputeMenu, SettingsScreensOpenFromTheList) {
    auto session = small_session(10000, true);
    test::ConsoleCapture console("8\n0\n", false);
    EXPECT_FALSE(handle_ram_compute_menu(*session, true));
    EXPECT_TRUE(contains(console.output(), "Parallelization Settings:")) << console.output();
}

TEST(ComputeMenu, DigitsAndAlgorithmFromTheirDialogs) {
    auto session = small_session(10000, true);
    test::ConsoleCapture console("3\n25,000\n", false);
    handle_ram_compute_menu(*session, true);
    EXPECT_EQ(session->settings().size.decimal_digits, 25000u);
    console.set_input("4\n0\n");
    handle_ram_compute_menu(*session, true);
    EXPECT_EQ(session->settings().size.hex_digits, 0u);
    EXPECT_EQ(session->settings().size.decimal_digits, 25000u);
    const std::string before = session->algorithm_long_name();
    console.set_input("2\n1\n");
    handle_ram_compute_menu(*session, true);
    EXPECT_NE(session->algorithm_long_name(), before);
    console.clear();
    print_ram_compute_menu(*session, true);
    EXPECT_TRUE(contains(console.output(), session->algorithm_long_name())) << console.output();
}

TEST(ComputeMenu, FinishWithoutRunningAndTheModeChange) {
    auto session = small_session(10000, true);
    test::ConsoleCapture console("0\n", false);
    EXPECT_TRUE(handle_ram_compute_menu(*session, false));
    EXPECT_TRUE(session->result.end_date.empty());
    console.set_input("7\n");
    EXPECT_THROW(handle_ram_compute_menu(*session, true), ModeChangeException);
}

TEST(ComputeMenu, SwapListShowsItsOwnOptions) {
    auto session = small_swap_session(100000);
    test::ConsoleCapture console("", false);
    EXPECT_TRUE(print_swap_compute_menu(*session, true));
    const std::string out = console.output();
    for (const char* line : {"  7     Computation Mode:       Swap Mode", "  9     Checkpointing:",
                             " 10     Far Memory Config:", " 11     Far Memory Tuning:",
                             " 12     Logical Memory Needed:", "        Logical Disk Needed:",
                             " 20/21  Load/Save Configuration File\n  0     Start Computation!"}) {
        EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
    }
    // 10 to 12 are the far-memory and memory screens; 13 to 19 are none and
    // change nothing; 22 is refused naming the options.
    for (const char* choice : {"13\n", "19\n"}) {
        console.set_input(choice);
        EXPECT_FALSE(handle_swap_compute_menu(*session, true)) << choice;
    }
    EXPECT_FALSE(contains(console.output(), "Out of range")) << console.output();
    console.set_input("22\n6\n");
    EXPECT_FALSE(handle_swap_compute_menu(*session, true));
    EXPECT_TRUE(contains(console.output(), "option: Out of range: 0 to 12, 20 or 21\noption: ")) << console.output();
    console.set_input("0\n");
    EXPECT_TRUE(handle_swap_compute_menu(*session, false));
}

// The swap list shows the memory requirements of the plan it starts from,
// then those of every plan a choice makes (the digits, the memory settings
// left again); a choice that plans nothing (the checkpoint screen) shows none.
TEST(ComputeMenu, SwapListShowsTheRequirementsOfEachPlan) {
    auto session = small_swap_session(100000);
    test::ConsoleCapture console("", false);
    print_memory_requirements(*session);
    const std::string first = console.take();
    ASSERT_TRUE(contains(first, "Memory Requirements")) << first;

    console.set_input("3\n300,000\n9\n0\n12\n0\n0\n");
    repeat_compute_menu(*session, false);
    const std::string out = console.take();
    print_memory_requirements(*session);
    const std::string second = console.take();
    ASSERT_NE(first, second);
    const size_t at_first = out.find(first);
    const size_t at_second = out.find(second);
    ASSERT_NE(at_first, std::string::npos) << out;
    ASSERT_NE(at_second, std::string::npos) << out;
    EXPECT_LT(at_first, out.find("Custom Compute a Constant"));
    EXPECT_LT(at_first, at_second);
    size_t reports = 0;
    for (size_t at = out.find("Memory Requirements"); at != std::string::npos;
         at = out.find("Memory Requirements", at + 1))
        reports++;
    EXPECT_EQ(reports, 3u) << out;
    EXPECT_LT(at_second, out.find("Memory Settings")) << out;
}

TEST(ComputeMenu, EndOfInputAtTheOptionEndsTheProgram) {
    const test::ChildResult child = test::run_in_child([] {
        auto session = small_session(10000, true);
        test::ConsoleCapture console("", false);
        repeat_compute_menu(*session, true);
    });
    EXPECT_EQ(child.exit_code, 1);
}

}  // namespace
}  // namespace compute_menu_test
}  // namespace kvp
