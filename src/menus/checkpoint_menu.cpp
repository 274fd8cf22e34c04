#include "menus/checkpoint_menu.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "session/session_records.h"

namespace kvp {

namespace {

constexpr size_t checkpoint_column = 36;

void print_checkpoint_lines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) Console::println_color(line, ' ');
}

void print_checkpoint_settings(const CheckpointSettings& settings) {
    if (!settings.enabled) {
        Console::print_labeled_line(checkpoint_column, "   1    Checkpointing:", "Disabled", 'R');
        // A command kept from before is not run while checkpointing is off.
        Console::print_labeled_line(checkpoint_column, "        Post-Checkpoint Command:", "N/A", 't');
        return;
    }
    Console::print_labeled_line(checkpoint_column, "   1    Checkpointing:", "Enabled", 'G');
    if (settings.post_checkpoint_command.empty()) {
        Console::print_labeled_line(checkpoint_column, "   2    Post-Checkpoint Command:", "none", 't');
        return;
    }
    // A command can be longer than any column: it gets a line of its own.
    Console::println_color("   2    Post-Checkpoint Command:", ' ');
    Console::print("\n            ", ' ');
    Console::println_color(settings.post_checkpoint_command, 'T');
}

void menu_post_checkpoint_command(CheckpointSettings& settings) {
    Console::println_color("\n\nPost-Checkpoint Command:", 'P');
    Console::println_color("", 'w');
    print_checkpoint_lines({"Enter a post-checkpoint command. It is strongly recommended to pipe the",
                            "output to avoid interferring with Kalvenor's status printing.", ""});
    Console::print_label_value_line("Example", "backup-script.cmd > output.txt", 'Y');
    Console::println();
    print_checkpoint_lines({"Performance Note: It is not recommended to copy every single checkpoint.",
                            "Checkpoints can be very dense together. Thus it will be very expensive to",
                            "copy every single one even if you're just rsync'ing the differences.", "",
                            "It is recommended to time-throttle any form of automatic checkpoint backups.", ""});
    settings.post_checkpoint_command = Console::prompt_line(std::string_view("System Command"), 'T');
}

}  // namespace

void Menu_Checkpointing(CheckpointSettings& settings, uint64_t estimated_bytes) {
    for (;;) {
        Console::println_color("\n\nCheckpoint-Restart Settings:", 'P');
        Console::println_color("", 'w');
        print_checkpoint_lines({"Checkpointing allows Kalvenor to periodically save its state so that it",
                                "can be resumed later. This allows long swap-mode computations to survive",
                                "interruptions such as power outages.", "",
                                "For even longer computations, it is recommended to make backups of the",
                                "checkpoints in case of disk failure.", ""});
        print_label_bytes_line("Est. size of largest checkpoint", estimated_bytes, 'Y');
        Console::println();
        print_checkpoint_lines({"To help automate these backups, you can specify a command to run after each",
                                "checkpoint is made. If specified, the command will run from the current",
                                "directory and will block the computation until it is finished.", "",
                                "Current Settings: (select option # to change setting)\n"});
        print_checkpoint_settings(settings);
        Console::println();
        Console::println_color("   0    Done!", 'w');
        Console::println();

        const uint64_t choice = Console::scan_int_range("option: ", 0, settings.enabled ? 2 : 1, 'T');
        if (choice == 0) return;
        if (choice == 1) {
            settings.enabled = !settings.enabled;
        } else {
            menu_post_checkpoint_command(settings);
        }
    }
}

}  // namespace kvp
