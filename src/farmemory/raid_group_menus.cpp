// The screens that fill and show a legacy RAID group list, and the view of a
// legacy settings record, which shows its lanes the way a list shows its
// groups.
#include <string>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "farmemory/far_memory_prompts.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid_groups.h"

namespace kvp {

namespace {

// 64 MiB of buffer per path, the fallback after a failed reset_default_path and for menu option 7.
constexpr uint64_t default_group_buffer = 67108864;
constexpr size_t group_column = 28;
const std::string rule_line(60, '=');

// Counts the paths that hold data rather than parity, by the same rule as
// RaidGroupShape::data_paths, so the two have to change together. An unknown type gives 0.
uint64_t data_paths_of(int32_t type, uint64_t paths) {
    switch (type) {
        case 0: return paths;
        case 1: return paths == 0 ? 0 : paths - 1;
        default: return 0;
    }
}

// The lines a group and a lane of a settings record share: drive count,
// redundancy, and the bytes each data path must hold.
void print_group_head(int32_t type, uint64_t paths, uint64_t bytes_needed) {
    Console::print(to_string_commas(paths), 'G');
    Console::print(paths == 1 ? " drive with " : " drives with ", 'w');
    if (type == 0) {
        Console::print("No Redundancy", 'R');
        Console::print(". (no fault tolerance)", 'w');
    } else if (type == 1) {
        Console::print("Single-Bit Parity", 'Y');
        Console::print(". (tolerate 1 drive failure)", 'w');
    }
    Console::println();
    const uint64_t data_paths = data_paths_of(type, paths);
    // data_paths is the divisor below and must not be 0. Parity holds no data: 12 GiB over three
    // RAID 3 paths shows 6 GiB per path, since two of them share it.
    if (bytes_needed != 0 && data_paths != 0) {
        Console::print_labeled_line(group_column, "    Bytes Needed Per Path", to_string_bytes(bytes_needed / data_paths, 2),
                                    'Y');
    }
}

void print_empty_group(int32_t type) {
    Console::print(type == 1 ? "        Empty - You must have at least two paths.\n"
                             : "        Empty - You must have at least one path.\n",
                   'R');
    Console::set_color('w');
}

void print_settings_heading(int rules) {
    Console::print("\n", 'P');
    for (int i = 0; i < rules; i++) Console::println_color(rule_line, ' ');
    Console::print("\nCurrent Raid-File Settings\n", ' ');
}

// "Total Groups", and false (after saying so) when there is none.
bool print_group_count(size_t groups) {
    Console::print_label_value_line_commas("Total Groups", static_cast<int64_t>(groups), 'w');
    if (groups != 0) return true;
    Console::print("    Empty - You must have at least one group.\n", 'R');
    Console::set_color('w');
    return false;
}

void print_buffer_line(uint64_t total, uint64_t per_path) {
    Console::print_labeled(Console::label_column, "Buffer Size", to_string_bytes(total, 2), 'Y');
    Console::print(" ( ~ ", 'w');
    Console::print(to_string_bytes(per_path, 2), 'P');
    Console::print(" / drive )", 'w');
    Console::print("\n", ' ');
}

void print_group_title(size_t index) {
    Console::print("Group " + std::to_string(index), 'Y');
    Console::print(":\n    ", 'w');
}

// The sign of status carries the meaning: 0 is a working path, a negative value
// (RaidGroup::add_path sets -1) a failed one, a positive value the number of errors.
void print_path_status(int32_t status) {
    if (status == 0) {
        Console::print("   ( Status: ok )", 'G');
    } else if (status < 0) {
        Console::print("   ( Status: Failed )", 'R');
    } else {
        Console::print("   ( Status: ", 'Y');
        Console::print(to_string_commas(static_cast<uint64_t>(status)), ' ');
        Console::print(status == 1 ? " error )" : " errors )", ' ');
    }
}

}  // namespace

void RaidGroup::print(uint64_t bytes_needed) const {
    print_group_head(type, paths.size(), bytes_needed);
    Console::print_labeled_line(group_column, "    Group Block Size", to_string_bytes(row_bytes(), 2), 'T');
    Console::print_labeled_line(group_column, "    File Block Size", to_string_bytes(row_bytes(), 2), 'T');
    if (paths.empty()) {
        print_empty_group(type);
        return;
    }
    for (size_t i = 0; i < paths.size(); i++) {
        Console::print("        Path " + to_string_commas(i), ' ');
        Console::print(":  ", ' ');
        Console::print(paths[i].folder, 'Y');
        print_path_status(paths[i].status);
        Console::print("\n", 'w');
    }
}

void RaidGroupList::print(uint64_t bytes_needed) const {
    print_settings_heading(3);
    if (!print_group_count(groups.size())) return;
    // front() needs a non-empty list, which the return above ensures. compute_block_sizes gives
    // each group with data paths the same data bytes per row, so the first can stand for the
    // others.
    const RaidGroup& first = groups.front();
    Console::print_labeled_line(Console::label_column, "Block Size",
                                to_string_bytes(groups.size() * first.row_bytes(), 2), 'T');
    print_buffer_line(total_buffer_bytes, buffer_bytes_per_path);
    for (size_t i = 0; i < groups.size(); i++) {
        print_group_title(i);
        // Groups take equal shares because their rows are equally wide, however many paths each
        // has: 12 GiB over 3 groups asks 4 GiB of each.
        groups[i].print(bytes_needed / groups.size());
        Console::println();
    }
}

// Replaces the list with one RAID 0 group of one path. Each step needs the one before: the path
// its group, the block sizes the paths, the buffer size the block sizes.
void RaidGroupList::reset_default_path() {
    groups.clear();
    total_buffer_bytes = buffer_bytes_per_path;
    try {
        add_group(0);
        add_path(0, "");
        compute_block_sizes();
        set_buffer_size(buffer_bytes_per_path);
    } catch (...) {
        // A failure part way could leave a group without a path or sizes, so the list is emptied
        // and its settings put back to defaults before the exception travels on.
        groups.clear();
        buffer_bytes_per_path = default_group_buffer;
        total_buffer_bytes = default_group_buffer;
        raw_io = true;
        throw;
    }
}

// Builds one single-path group per drive, so the striping runs across groups and not inside one: 3
// drives give groups 0, 1 and 2 with one path each. Hence the limit is max_raid_groups. Block and
// buffer sizes are left to the caller.
void RaidGroupList::configure_raid0() {
    groups.clear();
    total_buffer_bytes = buffer_bytes_per_path;
    Console::println_color("Configure RAID 0\n", 'P');
    print_drive_count_question(1, max_raid_groups);
    const uint64_t count = Console::scan_int_range("Drives: ", 1, max_raid_groups, 'T');
    Console::println_color("\nEnter the Paths. (Blank path will use the default path.)", ' ');
    for (size_t i = 0; i < count; i++) {
        add_group(0);
        read_path_answer([i] { print_path_prompt(i, 2); },
                         [&](const std::string& path) {
                             add_path(i, path);
                             return true;
                         });
    }
    Console::set_color('w');
}

// Builds a single group of type 1 with every drive as a path of it, so the limit is
// max_raid_paths. The path entered last becomes the parity path, as xor_parity writes to the last
// one. Two drives are the least that leave a data path beside parity.
void RaidGroupList::configure_raid3() {
    groups.clear();
    total_buffer_bytes = buffer_bytes_per_path;
    Console::println_color("Configure RAID 3\n", 'P');
    print_drive_count_question(2, max_raid_paths);
    const uint64_t count = Console::scan_int_range("Drives: ", 2, max_raid_paths, 'T');
    Console::println_color("\nEnter the Paths. (Blank path will use the default path.)", ' ');
    add_group(1);
    for (size_t i = 0; i < count; i++) {
        read_path_answer([i] { print_path_prompt(i, 1); },
                         [&](const std::string& path) {
                             add_path(0, path);
                             return true;
                         });
    }
    Console::set_color('w');
}

void RaidGroupList::add_path_menu() {
    // Must come before the range question: groups.size() - 1 on an empty list would wrap to the
    // largest number. configure_menu prints the exception and shows the menu again.
    if (groups.empty()) throw_invalid_parameters("", "Please add a group first.");
    Console::println_color("Add a new Path\n", 'P');
    Console::set_color('w');
    const uint64_t group = Console::scan_int_range("Which Group: ", 0, groups.size() - 1, 'T');
    Console::println_color("Enter Path. (Blank path will use the default path.)", ' ');
    Console::print("Path :  ", ' ');
    add_path(group, Console::read_path('T'));
}

void RaidGroupList::configure_menu(uint64_t bytes_needed) {
    for (;;) {
        // Sizes are worked out anew on each pass, because one added path can change the blocks of
        // every group. Block sizes come first, as set_buffer_size derives its rows from them.
        compute_block_sizes();
        set_buffer_size(buffer_bytes_per_path);
        print(bytes_needed);

        Console::println_color(rule_line + "\n", 'P');
        Console::print("  1  -  Quick Configure:  ", 'G');
        Console::println_color("Default Path Only", 'T');
        Console::print("  2  -  Quick Configure:  ", 'G');
        Console::print("RAID 0  ", 'T');
        Console::println_color("(No Redundancy)", 'R');
        Console::print("  3  -  Quick Configure:  ", 'G');
        Console::print("RAID 3  ", 'T');
        Console::println_color("(Tolerate 1 Drive Failure)\n", 'Y');
        Console::println_color("        Manual Configure Hybrid RAID:", 'w');
        Console::println_color("  4  -      Add a new Group", 'Y');
        Console::println_color("  5  -      Add a new Drive/Path", ' ');
        Console::println_color("  6  -  Set per-drive Buffer Size", 'T');
        Console::print("  7  -  Clear All and Start Over", 'R');
        Console::println();
        Console::println();

        // Option 0 is neither shown nor accepted until each group has a data path. is_usable
        // judges the shape only: a group with too many failed paths passes here and is refused
        // when files are made for it.
        uint64_t lowest = 0;
        if (is_usable()) {
            Console::print("  0  -  Done\n", 'G');
        } else {
            Console::print("        The current configuration is invalid.\n", 'g');
            lowest = 1;
        }
        Console::set_color('w');
        const uint64_t choice = Console::scan_int_range("option: ", lowest, 7, 'T');
        Console::print("\n", ' ');

        // An Exception from an option brings the user back to the menu. What options 2 to 6 added
        // before the throw stays in the list, and the next pass sizes and shows it.
        try {
            switch (choice) {
                case 0: return;
                case 1:
                    reset_default_path();
                    compute_block_sizes();
                    set_buffer_size(buffer_bytes_per_path);
                    return;
                case 2:
                    configure_raid0();
                    // The quick options return without another pass through the loop, so the sizes
                    // must be settled here.
                    compute_block_sizes();
                    set_buffer_size(buffer_bytes_per_path);
                    return;
                case 3:
                    configure_raid3();
                    compute_block_sizes();
                    set_buffer_size(buffer_bytes_per_path);
                    return;
                case 4: menu_add_raid_group(*this); break;
                case 5: add_path_menu(); break;
                case 6: menu_group_buffer_size(*this); break;
                default:
                    groups.clear();
                    buffer_bytes_per_path = default_group_buffer;
                    total_buffer_bytes = default_group_buffer;
                    raw_io = true;
                    break;
            }
        } catch (const Exception& e) {
            e.print();
        }
    }
}

// The type reaches the shared helpers as a number, so RaidType has to keep the values a RaidGroup
// uses, 0 for no redundancy and 1 for parity.
void R03::LaneConfig::print(uint64_t bytes_needed) const {
    const auto kind = static_cast<int32_t>(type);
    print_group_head(kind, paths.size(), bytes_needed);
    if (paths.empty()) {
        print_empty_group(kind);
        return;
    }
    for (size_t i = 0; i < paths.size(); i++) {
        Console::print("        Path " + std::to_string(i) + ":  ", ' ');
        Console::println_color(paths[i].empty() ? "** Default Path **" : paths[i], 'Y');
        Console::set_color('w');
    }
    // A RAID 3 lane with one path has no data path left beside parity, so print_group_head left
    // out the bytes line; this line gives the reason.
    if (type == RaidType::raid3 && paths.size() == 1) Console::print("        You must have at least two paths.\n", 'R');
    Console::set_color('w');
}

void LegacyR03Settings::print_config(uint64_t bytes_needed) const {
    print_settings_heading(1);
    Console::reset_color();
    const std::vector<R03::LaneConfig>& lanes = parameters.lanes;
    if (!print_group_count(lanes.size())) return;
    // io_buffer_bytes is this product, saturated.
    print_buffer_line(io_buffer_bytes(), parameters.buffer_per_file);
    for (size_t i = 0; i < lanes.size(); i++) {
        print_group_title(i);
        lanes[i].print(bytes_needed / lanes.size());
        Console::println();
    }
}

}  // namespace kvp
