// A custom computation's settings saved as a configuration file come back
// whole through the file's reader and run through the mode "config".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/object.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "digits/digit_output.h"
#include "menus/compute/compute_config_file.h"
#include "platform/files/config_file.h"
#include "session/normal_float_session.h"
#include "shell/compute_session_holder.h"
#include "shell/entry.h"
#include "shell/program_output.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp::compute_config_save_test {
namespace {

using test::contains;

// A file that can't be opened reads as an empty string, since the iterator over an unopened stream
// is at its end from the start. NoPathTypedWritesNothing relies on this.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Saves through the prompt and loads the file as the mode "config" does.
std::string saved_and_loaded(const NormalFloatSession& session, const std::string& typed) {
    {
        // The typed name and its newline are the answer to the prompt. The block ends the capture
        // before the file is loaded.
        test::ConsoleCapture console(typed + "\n", false);
        save_compute_config(session);
    }
    // The name goes through config_file_path() because the prompt may have added the extension:
    // "in-memory" is saved as "in-memory.cfg". The tree stays in a local so that it outlives root.
    std::unique_ptr<ConfigNode> tree = parse_config_text(config_file_path(typed));
    const Object& root = tree->expect_object("");
    EXPECT_EQ(root.get_string("Action"), "CustomCompute");
    // The loaded session is written out as text again, so callers compare two outputs of
    // to_config(). A setting that to_config() leaves out would not be noticed here.
    return ComputeSessionHolder::from_config(root)->current()->to_config()->to_text(0);
}

TEST(SaveComputeConfig, InMemorySettingsComeBackWhole) {
    NormalFloatSessionB session(1, {}, {});
    // A session whose constant is left alone computes Pi, as the last test's output shows. With e,
    // a loader that dropped the constant would give a different text.
    session.settings().constant_id = constant_e;
    session.settings().constant = make_default_constant(constant_e);
    session.refresh();
    session.settings().size = ComputeSize::from_decimal(123456, false);
    session.settings().verify_output = false;
    session.settings().output = std::make_unique<NoDigitOutput>();
    EXPECT_EQ(saved_and_loaded(session, "in-memory"), session.to_config()->to_text(0));
    // The path had no extension: it got ".cfg", with the header in front.
    EXPECT_TRUE(read_all("in-memory.cfg").starts_with(config_file_header()));
}

TEST(SaveComputeConfig, SwapSettingsComeBackWhole) {
    NormalFloatSessionS session(1, SessionSlots::create());
    session.settings().size = ComputeSize::from_decimal(4321, true);
    session.settings().output = std::make_unique<NoDigitOutput>();
    // This name already ends in ".cfg", the other case from "in-memory" above.
    EXPECT_EQ(saved_and_loaded(session, "swap-settings.cfg"), session.to_config()->to_text(0));
}

TEST(SaveComputeConfig, NoPathTypedWritesNothing) {
    NormalFloatSessionB session(1, {}, {});
    test::ConsoleCapture console("", false);
    save_compute_config(session);
    // An empty name with the extension added would give ".cfg", so that is the file to look for.
    EXPECT_TRUE(read_all(".cfg").empty());
}

TEST(SaveComputeConfig, TheSavedFileRunsThroughTheModeConfig) {
    NormalFloatSessionB session(1, {}, {});
    session.settings().size = ComputeSize::from_decimal(1000, true);
    session.settings().output = std::make_unique<NoDigitOutput>();
    {
        test::ConsoleCapture console("run-me\n", false);
        save_compute_config(session);
    }
    // The run gets its own process: the globals set below stay out of the other tests, and
    // end_program() can finish it with the exit code checked afterwards.
    const test::ChildResult result = test::run_in_child([] {
        Console::color_enabled = false;
        pause_level = -2;
        pause_on_exit = false;
        skip_warnings = true;
        // The name is given without its extension, just as it was typed at the prompt. The 5
        // passed below must match the number of entries here.
        const char* argv[] = {"kalvenor", "pause:-2", "priority:0", "config", "run-me"};
        end_program(run_program(5, argv));
    });
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // The size of 1000 set above shows that the run took its settings from the saved file.
    EXPECT_TRUE(contains(result.output, "Decimal Digits:       1,000\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Validation File: Pi - ")) << result.output;
}

}  // namespace
}  // namespace kvp::compute_config_save_test
