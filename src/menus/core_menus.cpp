/*
 * Lets the user pick logical cores at the console, either as a plain set of ids or as a scheduling
 * group for worker threads. Both editors loop the same way: print the current choice, take one raw
 * line from read_option, then treat it as an empty line, a core number or range, or a letter
 * command. Edits act at once on the caller's set or group, so there is no cancel inside an editor.
 * The far-memory menu instead edits a group of its own and copies it to the lanes only after a
 * confirmation.
 */
#include "menus/core_menus.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/text_parse.h"
#include "farmemory/far_memory_records.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/pin_order.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

namespace {

constexpr size_t kOptionColumn = 8;

// Tells an empty line the user typed from one returned because the input is over; read_option
// gives both back as an empty string.
bool input_ended() { return ConsoleIO::backend().input_ended(); }

// An empty answer is a choice the user made only while input can still come;
// at the end of the input nobody is there to make it.
bool no_more_input(const std::string& line) { return line.empty() && input_ended(); }

// Both editors show this one help text, so a command added here needs a case in both of their
// switches. The line is returned unparsed.
std::string read_option() {
    Console::print_labeled_line(kOptionColumn, "    #", "Enter Core # to toggle it.", ' ');
    Console::print_labeled_line(kOptionColumn, "  #-#", "Enter a range of core #'s to toggle all of them. (e.g 4-7)", ' ');
    Console::println();
    Console::print_labeled_line(kOptionColumn, "    a", "Enable all logical cores.", 'g');
    Console::print_labeled_line(kOptionColumn, "    d", "Disable all logical cores.", 'g');
    Console::print_labeled_line(kOptionColumn, "    e", "Toggle all even cores.", 'g');
    Console::print_labeled_line(kOptionColumn, "    o", "Toggle all odd cores.", 'g');
    Console::println();
    Console::print_labeled_line(kOptionColumn, "     ", "Enter nothing to finish.", ' ');
    Console::println();
    return Console::prompt_line("Option", 'T');
}

// Sorts core numbers and ranges from letter commands. An empty line gives false, and so does "-3",
// which then ends in the default case of the switch and only redraws the menu.
bool starts_with_digit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// The typed range, or nothing after telling the user it is backwards.
std::optional<CoreRange> read_range(const std::string& text) {
    Console::println();
    try {
        // A single number comes back as a range whose two ends are equal; the callers test for
        // that to treat one core differently from a span.
        return parse_core_range(text);
    } catch (const ParseException&) {
        Console::println_color("\nInvalid Range", 'Y');
        Console::println();
        Console::pause(' ');
        return std::nullopt;
    }
}

// Calls `visit` for every id of the range up to the highest core there is,
// so a range typed far beyond the machine neither reports nor loops through
// ids that cannot exist.
template <typename Visit>
void for_each_in_range(const CoreRange& range, Visit visit) {
    const std::set<uint64_t>& cores = get_core_topology();
    // rbegin() of an empty set must not be dereferenced, so this check has to come before the next
    // line.
    if (cores.empty()) return;
    // The set is ordered, so its last element is the highest id. With cores 0 to 15, "4-1000"
    // visits 4 to 15.
    uint64_t last = std::min(range.second, *cores.rbegin());
    // Needed because the loop below stops only on equality: starting above last, it would count on
    // until the id wrapped around. A range wholly beyond the machine, such as "100-200" with 16
    // cores, therefore does nothing and prints nothing.
    if (range.first > last) return;
    for (uint64_t id = range.first;; id++) {
        visit(id);
        if (id == last) break;  // last may be the largest id there is
    }
}

void print_missing_core(uint64_t id) {
    Console::print("Core ", 'Y');
    Console::print_uint_commas(id, 'G');
    Console::println_color(" doesn't exist!", 'Y');
}

// erase returns how many elements it removed, so 0 means the id was absent and has to be added.
void toggle_in_set(std::set<uint64_t>& cores, uint64_t id) {
    if (cores.erase(id) == 0) cores.insert(id);
}

// Runs one group change; a core the machine does not have is reported.
template <typename Change>
bool try_group_change(Change change) {
    // Only InvalidParametersException is turned into a message and a false result; anything else
    // passes through to the caller of the menu.
    try {
        change();
        return true;
    } catch (const InvalidParametersException& e) {
        Console::println_color(e.message, 'R');
        return false;
    }
}

// 0 or 1, asked again while out of range. Nothing when the input ends
// before an answer: the caller then cancels rather than overwrite.
std::optional<uint64_t> read_apply_choice() {
    for (;;) {
        Console::print("option: ", 'w');
        std::string line = Console::read_line('T');
        if (no_more_input(line)) return std::nullopt;
        // Neither a number too large for 64 bits nor one with more after it
        // is an answer; an empty line is 0.
        std::optional<int64_t> value = line.empty() ? 0 : parse_whole_signed(line);
        // The cast folds the range check into one comparison: -1 becomes the largest 64-bit value
        // and fails it just as 2 does. A refused answer prints no message, the prompt simply
        // appears again.
        if (value && static_cast<uint64_t>(*value) <= 1) return static_cast<uint64_t>(*value);
    }
}

}  // namespace

void Menu_ActiveCores(std::set<uint64_t>& cores) {
    for (;;) {
        Console::println_color("\n\nLogical Cores", 'P');
        Console::println();
        Console::print_labeled_int(24, "Total Active Cores:  ", static_cast<int64_t>(cores.size()), 'T');
        Console::println();
        Console::println_color("Active Cores #'s:", ' ');
        Console::println();
        Console::println_color(format_core_list(to_core_ranges(cores), 4, 60), 'T');
        Console::println_white();

        std::string input = read_option();

        if (input.empty()) {
            // An empty line leaves only with a core active, so callers get a non-empty set back
            // even after "d" has cleared it.
            if (!cores.empty()) return;
            Console::println_color("\nYou must enable at least one core!", 'Y');
            Console::println();
            Console::pause(' ');
            // Nobody can enable a core any more, and leaving without one is
            // not allowed.
            if (input_ended()) fatal_error("Unexpected end of input.");
            continue;
        }

        if (starts_with_digit(input)) {
            std::optional<CoreRange> range = read_range(input);
            if (!range) continue;
            // One missing core is reported and followed by a pause, so that the message is read
            // before the menu is drawn again. In a span the missing ids are reported one after
            // another without a pause.
            if (range->first == range->second) {
                if (core_exists(range->first)) {
                    toggle_in_set(cores, range->first);
                } else {
                    print_missing_core(range->first);
                    Console::println();
                    Console::pause(' ');
                }
                continue;
            }
            for_each_in_range(*range, [&](uint64_t id) {
                if (core_exists(id)) {
                    toggle_in_set(cores, id);
                } else {
                    print_missing_core(id);
                }
            });
            continue;
        }

        // The input is not empty here, so input[0] exists. Only the first character counts and
        // case matters: "all" acts as "a", while "A" changes nothing.
        switch (input[0]) {
            case 'a':
                // Replaces the whole set, so an id the topology does not list is dropped as well.
                cores = get_core_topology();
                break;
            case 'd':
                cores.clear();
                break;
            case 'e':
            case 'o': {
                uint64_t parity = input[0] == 'e' ? 0 : 1;
                // Walks the topology and not the edited set, which toggling changes during the
                // loop. It flips each core and does not enable it: with cores 0 to 3 and {0, 1}
                // active, "e" removes 0 and adds 2, leaving {1, 2}.
                for (uint64_t id : get_core_topology()) {
                    if (id % 2 == parity) toggle_in_set(cores, id);
                }
                break;
            }
            default:
                break;
        }
    }
}

void Menu_ThreadAffinity(std::unique_ptr<SchedulingGroup>& owner) {
    // Everything below dereferences the owner, so a null one must be filled before the loop
    // starts.
    if (owner == nullptr) owner = new_scheduling_group();
    for (;;) {
        Console::println_color("\n\nThread Affinity", 'P');
        Console::println();
        Console::println_color("If there are no cores in the list, then no affinity is set. The worker-threads", 'w');
        Console::println_color("will have their default affinities as assigned by the OS.", 'w');
        Console::println();
        Console::println_color("On Windows, all logical cores must be in the same processor group. Attempting", 'w');
        Console::println_color("to enable cores from multiple groups will fail. Linux has no such restriction.", 'w');
        Console::println();
        Console::print("Active Cores (", ' ');
        Console::print_uint_commas(owner->size(), 'T');
        Console::println_color(" total):", 'w');
        Console::println();
        Console::println_color(format_core_list(to_core_ranges(owner->cores()), 4, 60), 'T');
        Console::reset_color();

        std::string input = read_option();

        // At the end of the input this is the leave path too.
        if (input.empty()) return;

        if (starts_with_digit(input)) {
            std::optional<CoreRange> range = read_range(input);
            if (!range) continue;
            if (range->first == range->second) {
                // The group itself decides whether it takes the core. When it refuses, its message
                // is printed and the pause keeps it on screen before the redraw.
                if (!try_group_change([&] { owner->toggle(range->first); })) {
                    Console::println();
                    Console::pause(' ');
                }
                continue;
            }
            // Each id has its own try, so a refused core prints its message and the rest of the
            // range is still toggled.
            for_each_in_range(*range, [&](uint64_t id) { try_group_change([&] { owner->toggle(id); }); });
            Console::println_white();
            continue;
        }

        switch (input[0]) {
            case 'a':
                // Adds to the group one core at a time, unlike the active-cores menu, which
                // replaces its set. A core the group refuses does not keep the later ones out.
                for (uint64_t id : get_static_pin_order()) try_group_change([&] { *owner |= id; });
                Console::println_white();
                break;
            case 'd':
                // The old group is destroyed here, so no pointer or reference to it may be kept
                // across passes of the loop. This is also why the menu takes the owning pointer
                // and not the group.
                owner = new_scheduling_group();
                break;
            case 'e':
            case 'o': {
                uint64_t parity = input[0] == 'e' ? 0 : 1;
                for (uint64_t id : get_static_pin_order()) {
                    if (id % 2 == parity) try_group_change([&] { owner->toggle(id); });
                }
                Console::println_white();
                break;
            }
            default:
                break;
        }
    }
}

// With a nonzero skip a null owner stays null, as the group is created inside the menu.
void run_thread_affinity_menu(std::unique_ptr<SchedulingGroup>& owner, int skip) {
    if (skip == 0) Menu_ThreadAffinity(owner);
}

void Menu_FarMemoryWorkerAffinity(DiskRaid0Settings& settings) {
    Console::println_color("Set Worker-Thread Affinities", 'P');
    Console::println();
    Console::println_color("This Far Memory implementation has dedicated worker-threads to perform", 'w');
    Console::println_color("RAID interleaving and disk I/O. This option lets you set the processor", 'w');
    Console::println_color("affinities for those worker threads.", 'w');
    Console::println();
    Console::println_color("This particular option will set the allocators for all the paths to the", ' ');
    Console::println_color("settings chosen here. If you want finer-grained control, please use the", ' ');
    Console::println_color("\"Configure Individual Lane\" option. Alternatively, you can save and edit the", ' ');
    Console::println_color("configuration file directly.", ' ');
    Console::println();
    Console::pause(' ');

    // A separate group, so the lanes stay untouched until the question below is answered.
    std::unique_ptr<SchedulingGroup> group = new_scheduling_group();
    Menu_ThreadAffinity(group);

    Console::println_color("\n", ' ');
    Console::println_color("Apply settings to all lanes?", ' ');
    Console::println();
    Console::print_labeled(kOptionColumn, "   0", "Yes", 'T');
    Console::println_color("  (Overwrite all lanes with these settings.)", 'w');
    Console::print_labeled(kOptionColumn, "   1", "No ", 'R');
    Console::println_color("  (Cancel without modifying any lanes.)", 'w');
    Console::println();

    std::optional<uint64_t> choice = read_apply_choice();
    // An empty line counts as 0, so pressing Enter applies the group; 1 or the end of the input
    // leaves every lane as it was.
    if (!choice || *choice != 0) return;
    // An empty group is applied like any other and overwrites what the lanes held. Each lane is
    // assigned from the group by value, since the group itself dies with this function.
    for (DiskRaid0::LaneConfig& lane : settings.parameters.lanes) lane.worker_cores = *group;
}

}  // namespace kvp
