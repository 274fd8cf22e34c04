// The checkpoint-restart screen byte for byte (colours on): the three forms
// of its setting lines, the option range that follows checkpointing, and
// the command screen that stores the line as typed.
#include "menus/checkpoint_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "core/console.h"
#include "core/console_input.h"
#include "session/session_records.h"

namespace kvp {
namespace {

// The expected screens are assembled here from small helpers and compared in full with what
// Menu_Checkpointing prints for scripted answers. checkpoint_setting builds the setting rows,
// checkpoint_screen puts the fixed text around them, and checkpoint_option_prompt records the
// prompts from the console's own option reader. A test records its prompts before it opens the
// capture for the menu, because each recording opens a capture of its own. The settings object
// passed to the menu is then checked for what was stored in it.
std::string checkpoint_color(char letter) { return std::string(Console::color_sequence(letter)); }

// A label padded to 36 columns in 'w', the value in its colour, then 'w'.
std::string checkpoint_setting(const std::string& label, const std::string& value, char color) {
    // The label must not exceed 36 characters: the subtraction is unsigned, so a longer one would
    // wrap to a huge padding count. "   1    Checkpointing:" has 22 and gets 14 spaces.
    return checkpoint_color('w') + label + std::string(36 - label.size(), ' ') + checkpoint_color(color) + value +
           checkpoint_color('w') + "\n";
}

// The settings argument must end with its own newline, as the rows built in this file do; the "\n"
// added after it is then the blank line above option 0.
std::string checkpoint_screen(const std::string& size_text, const std::string& settings) {
    return checkpoint_color('P') + "\n\nCheckpoint-Restart Settings:\n" + checkpoint_color('w') + "\n" +
           "Checkpointing allows Kalvenor to periodically save its state so that it\n"
           "can be resumed later. This allows long swap-mode computations to survive\n"
           "interruptions such as power outages.\n"
           "\n"
           "For even longer computations, it is recommended to make backups of the\n"
           "checkpoints in case of disk failure.\n"
           "\n" +
           checkpoint_color('w') + "Est. size of largest checkpoint: " + checkpoint_color('Y') + size_text +
           checkpoint_color('w') + "\n" + "\n" +
           "To help automate these backups, you can specify a command to run after each\n"
           "checkpoint is made. If specified, the command will run from the current\n"
           "directory and will block the computation until it is finished.\n"
           "\n"
           "Current Settings: (select option # to change setting)\n\n" +
           settings + "\n" + checkpoint_color('w') + "   0    Done!\n" + "\n";
}

// These rows can be joined in any order with operator+, since each one begins with its own colour
// and closes its own line.
const std::string kCheckpointOn = checkpoint_setting("   1    Checkpointing:", "Enabled", 'G');
const std::string kNoCommand = checkpoint_setting("   2    Post-Checkpoint Command:", "none", 't');
// Switched off, the second row loses its option number but keeps eight leading columns, so its
// label stays aligned with the numbered rows.
const std::string kCheckpointOff = checkpoint_setting("   1    Checkpointing:", "Disabled", 'R') +
                                   checkpoint_setting("        Post-Checkpoint Command:", "N/A", 't');

// A stored command is not padded into the value column: it gets a line of its own after a blank
// one, indented by 12. No colour is reset after it, so white returns only with the screen's
// closing lines.
std::string checkpoint_command_lines(const std::string& command) {
    return kCheckpointOn + "   2    Post-Checkpoint Command:\n" + "\n" + std::string(12, ' ') + checkpoint_color('T') +
           command + "\n";
}

// What the option reader prints for these answer lines over [0, hi].
std::string checkpoint_option_prompt(const std::string& answers, uint64_t hi) {
    // The answers must end with one that lies in the range. For "2\n1\n" with hi = 1 the recording
    // holds the first prompt, the refusal of 2 and the second prompt.
    test::ConsoleCapture reader(answers, true);
    Console::scan_int_range("option: ", 0, hi, 'T');
    return reader.take();
}

// The two colours at the end stand side by side because the typed command is not part of the
// captured output: one is set before the line is read, the other after it.
std::string post_command_screen() {
    return checkpoint_color('P') + "\n\nPost-Checkpoint Command:\n" + checkpoint_color('w') + "\n" +
           "Enter a post-checkpoint command. It is strongly recommended to pipe the\n"
           "output to avoid interferring with Kalvenor's status printing.\n"
           "\n" +
           checkpoint_color('w') + "Example: " + checkpoint_color('Y') + "backup-script.cmd > output.txt" +
           checkpoint_color('w') + "\n" + "\n" +
           "Performance Note: It is not recommended to copy every single checkpoint.\n"
           "Checkpoints can be very dense together. Thus it will be very expensive to\n"
           "copy every single one even if you're just rsync'ing the differences.\n"
           "\n"
           "It is recommended to time-throttle any form of automatic checkpoint backups.\n"
           "\n" +
           checkpoint_color('w') + "System Command: " + checkpoint_color('T') + checkpoint_color('w');
}

// The answers 1, 2, 1, 0 switch checkpointing off, try the option that is now withdrawn, switch it
// on again and leave, so the settings end as they began.
TEST(CheckpointMenu, OptionTwoIsOfferedOnlyWhileCheckpointingIsOn) {
    const std::string prompt_to_1 = checkpoint_option_prompt("1\n", 2);
    // Disabled: 2 is out of range and asked again before 1 is taken.
    const std::string refused_then_1 = checkpoint_option_prompt("2\n1\n", 1);
    // The upper bound is 2 again here, because the second 1 has switched checkpointing back on
    // before 0 is read.
    const std::string prompt_to_0 = checkpoint_option_prompt("0\n", 2);

    CheckpointSettings settings;
    settings.enabled = true;
    test::ConsoleCapture console("1\n2\n1\n0\n", true);
    // 3 * 2^29 is 1,610,612,736 bytes, one and a half times 2^30, hence "1.50 GiB".
    Menu_Checkpointing(settings, 3u << 29);
    const std::string size = "1.50 GiB";
    // Three screens for four answers: a toggle redraws the whole screen, while the refused 2 only
    // repeats the prompt.
    EXPECT_EQ(console.take(), checkpoint_screen(size, kCheckpointOn + kNoCommand) + prompt_to_1 +
                                  checkpoint_screen(size, kCheckpointOff) + refused_then_1 +
                                  checkpoint_screen(size, kCheckpointOn + kNoCommand) + prompt_to_0);
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.post_checkpoint_command, "");
}

// Switching off hides the command without erasing it. "N/A" is shown although the string is
// filled, and the same string is back after option 1.
TEST(CheckpointMenu, AKeptCommandShowsAsNotApplicableUntilCheckpointingIsOnAgain) {
    CheckpointSettings settings;
    settings.enabled = false;
    settings.post_checkpoint_command = "backup.sh > log.txt";
    const std::string prompt_to_1 = checkpoint_option_prompt("1\n", 1);
    const std::string prompt_to_0 = checkpoint_option_prompt("0\n", 2);
    test::ConsoleCapture console("1\n0\n", true);
    Menu_Checkpointing(settings, 0);
    // A size of zero is printed with a leading space, " 0 bytes", which the comparison includes.
    EXPECT_EQ(console.take(), checkpoint_screen(" 0 bytes", kCheckpointOff) + prompt_to_1 +
                                  checkpoint_screen(" 0 bytes", checkpoint_command_lines("backup.sh > log.txt")) +
                                  prompt_to_0);
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.post_checkpoint_command, "backup.sh > log.txt");
}

TEST(CheckpointMenu, TheCommandIsStoredAsTypedAndAnEmptyLineClearsIt) {
    struct Case {
        std::string typed;
        std::string shown;  // the setting lines after it
    };
    // The blanks at both ends and the shell characters must survive, so a reader that trims or
    // splits the line fails this case.
    const std::string spaced = "  rsync -a ./ /backup/ > out.txt 2>&1  ";
    const Case cases[] = {
        {spaced, checkpoint_command_lines(spaced)},
        {"x", checkpoint_command_lines("x")},
        {"", kCheckpointOn + kNoCommand},
    };
    const std::string prompt_to_2 = checkpoint_option_prompt("2\n", 2);
    const std::string prompt_to_0 = checkpoint_option_prompt("0\n", 2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        CheckpointSettings settings;
        settings.post_checkpoint_command = "old";
        // For the empty case the script is "2\n\n0\n": the blank line answers the command prompt
        // and 0 still reaches the option prompt.
        test::ConsoleCapture console("2\n" + k.typed + "\n0\n", true);
        Menu_Checkpointing(settings, 1024);
        // The first screen still shows "old"; the new command appears only on the screen drawn
        // after the command prompt has been answered.
        EXPECT_EQ(console.take(), checkpoint_screen("1.00 KiB", checkpoint_command_lines("old")) + prompt_to_2 +
                                      post_command_screen() + checkpoint_screen("1.00 KiB", k.shown) + prompt_to_0);
        EXPECT_EQ(settings.post_checkpoint_command, k.typed);
        EXPECT_TRUE(settings.enabled);
    }
}

// With nothing to read, the menu has to return instead of asking forever, and it must change no
// setting on the way.
TEST(CheckpointMenu, TheEndOfInputLeavesTheScreen) {
    CheckpointSettings settings;
    test::ConsoleCapture console("", false);
    Menu_Checkpointing(settings, 0);
    const std::string out = console.take();
    EXPECT_NE(out.find("Checkpoint-Restart Settings:"), std::string::npos);
    // The main screen cannot match this: with no command stored its label is followed by padding
    // and "none", not by line breaks.
    EXPECT_EQ(out.find("Post-Checkpoint Command:\n\n"), std::string::npos);  // the command screen never opened
    EXPECT_TRUE(settings.enabled);
}

}  // namespace
}  // namespace kvp
