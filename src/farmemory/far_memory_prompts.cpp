/*
 * Runs the console dialogs that edit far-memory settings: numbered choices, path questions, buffer
 * sizes, the interleave width, new RAID groups and the tuning screen. The menus print their text,
 * read an answer and write it straight into the settings object passed in. The shared readers
 * return an empty optional when the input ends, and the menus built on them then leave the
 * settings as they were. Path questions have no such result, so there the end of the input is a
 * fatal error.
 */
#include "farmemory/far_memory_prompts.h"

#include <algorithm>
#include <limits>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid_groups.h"

namespace kvp {

namespace {

// Asked after a read has given nothing usable, because an empty line or a 0 can also be an
// ordinary answer while more input follows.
bool input_ended() { return ConsoleIO::backend().input_ended(); }

// The colours, prompt and reasons of Console::scan_int_range; `answer` is
// Console::answer_in_range or its signed twin.
template <typename T>
std::optional<T> scan_choice_of(std::string_view prompt, T lo, T hi,
                                std::optional<T> (*answer)(const std::string&, T, T, char)) {
    // Asks until an answer lies in range. With lo 0 and hi 2, a 5 is refused and the prompt comes
    // again, as long as there is input left.
    for (;;) {
        Console::print(prompt, 'w');
        const std::string line = Console::read_line('T');
        Console::set_color('w');
        // An empty line at the end of the input is no answer, so it leaves before the parser sees
        // it. An empty line with more input behind it still goes to the parser.
        if (line.empty() && input_ended()) return std::nullopt;
        if (const std::optional<T> value = answer(line, lo, hi, 'T')) return value;
        // Tested after the parse, so a valid last line counts even if the input ends with it.
        // Without this test a refused last line would make the loop ask forever.
        if (input_ended()) return std::nullopt;
    }
}

// The size typed at "Bytes: "; nothing when the input ended instead.
std::optional<uint64_t> read_size_answer() {
    const uint64_t value = Console::prompt_size("Bytes: ", 'T');
    // A 0 stands both for a typed zero and for input that ran out; input_ended() tells them apart.
    // A typed zero is passed on as 0, and the caller decides what it means.
    if (value == 0 && input_ended()) return std::nullopt;
    return value;
}

void print_buffer_explanation() {
    Console::println_color("Each path needs a separate buffer for disk I/O.", 'w');
    Console::println();
    Console::println_color("This buffer is used for sector alignment and raid striping. Larger buffers", ' ');
    Console::println_color("may increase efficiency, but will also use more memory.", ' ');
    Console::println();
    Console::println_color("The default size is 64MB per logical path. You may wish to increase this", ' ');
    Console::println_color("value if there are multiple physical drives under each logical path.", ' ');
    Console::println();
}

// The legacy and group-list form: no cancel, from 1 MiB to what a settings
// file may hold.
std::optional<uint64_t> read_path_buffer_size() {
    Console::println_color("Configure Buffer Size\n", 'P');
    print_buffer_explanation();
    Console::println_color("Enter the buffer size for each path: (e.g. 64MB, 128MB, etc...)", ' ');
    const std::optional<uint64_t> bytes = read_size_answer();
    if (!bytes) return std::nullopt;
    // A typed 0 does not cancel here: the clamp raises it to min_buffer_per_file. A size above
    // max_io_buffer_bytes comes down to that limit.
    return std::clamp(*bytes, min_buffer_per_file, max_io_buffer_bytes);
}

// The "Add a new Group" screen: 0 RAID 0, 1 RAID 3, nothing for Cancel and
// for the end of the input.
std::optional<int32_t> choose_group_type() {
    Console::println_color("Add a new Group\n", 'P');
    Console::println_color("Select Raid Mode:\n", 'w');
    Console::print("  0  -  ", 'w');
    Console::print("RAID 0          ", 'G');
    Console::println_color("( Multiple Drives - No Redundancy. )", 'w');
    Console::print("  1  -  ", 'w');
    Console::print("RAID 3          ", 'G');
    Console::println_color("( Tolerate up to 1 drive failure. )", 'w');
    Console::print("  2  -  ", 'w');
    Console::println_color("Cancel", 'G');
    Console::set_color('w');
    Console::println();
    const std::optional<uint64_t> choice = scan_choice("choice: ", 0, 2);
    if (!choice || *choice == 2) return std::nullopt;
    // The menu number is itself the group type: menu_add_r03_group casts it to R03::RaidType and
    // menu_add_raid_group hands it to add_group. Renumbering the menu would change which groups
    // are made.
    return static_cast<int32_t>(*choice);
}

// Ends the line that print_tuning_screen began with the label. The default case prints a bare line
// end, so a mode without a case of its own does not run into the next menu line.
void print_parallel_access(ParallelAccessMode mode) {
    switch (mode) {
        case ParallelAccessMode::none: Console::println_color(parallel_access_display(mode), 'R'); break;
        case ParallelAccessMode::readwrite: Console::println_color(parallel_access_display(mode), 'Y'); break;
        case ParallelAccessMode::all: Console::println_color(parallel_access_display(mode), 'T'); break;
        default: Console::println(); break;
    }
}

void print_tuning_screen(const FarMemoryTuningParameters& tuning) {
    Console::println_color("\nFar Memory Performance Tuning:\n", 'P');
    Console::println_color("These are performance hints for the storage/far-memory configuration.", 'w');
    Console::println_color("Kalvenor uses these settings to optimize its access patterns.", ' ');
    Console::println();
    Console::println_color("Don't modify anything here if you don't know what you are doing!", 'Y');
    Console::println_color("Misconfiguring these settings can result in severe performance degradation.", ' ');
    Console::println();
    Console::print("\"Bytes/Seek\"", 'T');
    Console::println_color(" is the # of bytes that can be read/written sequentially in the", 'w');
    Console::println_color("same amount of time as a seek. Kalvenor uses this to make performance", ' ');
    Console::println_color("trade-offs between disk access and disk seeks.", ' ');
    Console::println();
    Console::print("\"Parallel Access\"", 'T');
    Console::println_color(" tells Kalvenor what types of accesses are worthwhile to", 'w');
    Console::println_color("parallelize. At this time, there are no publicly-enabled features that", 'w');
    Console::println_color("support such parallelism. Therefore, this option cannot be changed yet.", 'w');
    Console::println();
    Console::print_padded_line(28, "  1     Restore Defaults", ' ');
    Console::println();
    Console::print_labeled_line(28, "  2     Bytes/Seek:", to_string_bytes(tuning.bytes_per_seek, 2), 'G');
    Console::print_labeled(28, "  3     Parallel Access:", "", 'w');
    print_parallel_access(tuning.parallel_access);
    Console::println();
    Console::println_color("  0     Done!", 'T');
    Console::println_color("", 'w');
}

}  // namespace

std::optional<uint64_t> scan_choice(std::string_view prompt, uint64_t lo, uint64_t hi) {
    // Negative answers count in their two's complement, as scan_int_range
    // reads them.
    return scan_choice_of<uint64_t>(prompt, lo, hi, Console::answer_in_range);
}

std::optional<int64_t> scan_choice_signed(std::string_view prompt, int64_t lo, int64_t hi) {
    return scan_choice_of<int64_t>(prompt, lo, hi, Console::answer_in_range_signed);
}

// Repeats prompt, read and take until take returns true. A false from take asks again without a
// message from here, so take has to tell the user why.
void read_path_answer(const std::function<void()>& prompt, const std::function<bool(const std::string&)>& take) {
    for (;;) {
        prompt();
        const std::string line = Console::read_path('T');
        try {
            // An Exception thrown by take is printed and counts as a refusal; other exception
            // types pass through to the caller. What prompt or read_path throws is outside the try
            // and ends the loop too.
            if (take(line)) return;
        } catch (const Exception& e) {
            e.print();
        }
        // The same answer would come again and again.
        if (input_ended()) fatal_error("Unexpected end of input.");
    }
}

void print_path_not_writable() {
    Console::println_color("This path is not writable.", 'R');
    Console::reset_color();
}

void print_path_prompt(size_t index, size_t width) {
    Console::print("Path ", 'w');
    Console::print_right_commas(width, static_cast<int64_t>(index), ' ');
    Console::print(":  ", ' ');
}

void print_drive_count_question(uint64_t lowest, uint64_t highest) {
    Console::print("How many drives? (min = " + std::to_string(lowest) + ", max = ", 'w');
    Console::println_color(std::to_string(highest) + ")", ' ');
}

void menu_interleave_width(DiskRaid0Settings& settings) {
    Console::println_color("Configure Interleave Width", 'P');
    Console::println();
    Console::println_color("Don't touch this option if you don't know what you're doing!", 'Y');
    Console::println();
    Console::println_color("This specifies the stripe size for the RAID-0.", 'w');
    Console::println();
    Console::println_color("Smaller stripe sizes have better load distribution across the paths.", ' ');
    Console::println_color("But they also have increased overhead.", ' ');
    Console::println();
    Console::println_color("This width will be rounded up to a power-of-two.", ' ');
    Console::println();
    Console::println_color("Enter 0 to cancel.", ' ');
    const uint64_t bytes = Console::prompt_size("Bytes: ", 'T');
    // Leaves before anything is written, so 0 keeps the old width. Input that has ended also
    // arrives as 0 and cancels in the same way.
    if (bytes == 0) return;
    // ceil_log2 is at most 64 for any answer; the normalisation takes it to 28.
    settings.parameters.interleave_log2 = ceil_log2(bytes);
    // For an answer of 300000, ceil_log2 gives 19, a width of 524288 bytes. The buffer size has to
    // fit the width, so a change of either one is followed by this call.
    settings.parameters.clamp_raid_buffer();
}

void menu_raid0_buffer_size(DiskRaid0Settings& settings) {
    Console::println_color("Configure Buffer Size", 'P');
    Console::println();
    print_buffer_explanation();
    Console::println_color("This buffer size will be rounded to a multiple of the interleave width.", ' ');
    Console::println();
    Console::println_color("Enter the buffer size for each path: (e.g. 64MB, 128MB, etc...)", ' ');
    Console::println_color("Enter 0 to cancel.", ' ');
    const uint64_t bytes = Console::prompt_size("Bytes: ", 'T');
    if (bytes == 0) return;
    // The typed size is stored raw and is brought into line with the interleave width by the next
    // call; the two steps belong together.
    settings.parameters.buffer_per_lane = bytes;
    settings.parameters.clamp_raid_buffer();
}

void menu_r03_buffer_size(R03::Parameters& parameters) {
    // No value means the input ended, and the old size stays. Unlike in menu_raid0_buffer_size, a
    // typed 0 sets the smallest size instead of cancelling.
    if (std::optional<uint64_t> bytes = read_path_buffer_size()) parameters.buffer_per_file = *bytes;
}

void menu_group_buffer_size(RaidGroupList& groups) {
    if (std::optional<uint64_t> bytes = read_path_buffer_size()) groups.set_buffer_size(*bytes);
}

void menu_add_raid_group(RaidGroupList& groups) {
    if (std::optional<int32_t> type = choose_group_type()) groups.add_group(*type);
}

void menu_add_r03_group(R03::Parameters& parameters) {
    // Checked before the menu is shown, so nobody picks a type for a group that cannot be added.
    // With max_lanes groups present this throws and the list stays as it is.
    if (parameters.lanes.size() >= R03::max_lanes)
        throw_invalid_parameters("", "The maximum number of groups has been exceeded.");
    // Cancel and ended input both give no type, and then no lane is appended.
    if (std::optional<int32_t> type = choose_group_type())
        parameters.lanes.push_back(R03::LaneConfig{static_cast<R03::RaidType>(*type), {}});
}

// Edits the caller's tuning in place and draws the screen again after each choice, so a change
// shows at once. There is no undo: 0 leaves with whatever has been set so far.
void show_far_memory_tuning(FarMemoryTuningParameters& tuning, const FarMemoryTuningParameters& defaults) {
    for (;;) {
        print_tuning_screen(tuning);
        switch (Console::scan_int_range("option: ", 0, 3, 'T')) {
            case 0: return;
            case 1:
                tuning.bytes_per_seek = defaults.bytes_per_seek;
                tuning.parallel_access = defaults.parallel_access;
                // Goes with the restored values: the flag marks a tuning the user typed, and the
                // defaults are not one. Setting a size under option 2 raises it again.
                tuning.user_set = false;
                break;
            case 2: {
                Console::println();
                // If the input ends here, both the value and the flag keep their state.
                if (std::optional<uint64_t> bytes = read_size_answer()) {
                    // A typed 0 is no cancel: it goes through the clamp like other sizes and
                    // counts as set by the user.
                    tuning.bytes_per_seek = FarMemoryTuningParameters::clamp_bytes_per_seek(*bytes);
                    tuning.user_set = true;
                }
                break;
            }
            // Option 3 lands here and just redraws the screen, which tells the user that parallel
            // access cannot be changed yet.
            default: break;
        }
    }
}

}  // namespace kvp
