#include "menus/far_memory_menus.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_prompts.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "menus/core_menus.h"
#include "menus/memory_menus.h"
#include "platform/files/paths.h"
#include "platform/memory/default_allocator.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/topology/numa.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

namespace {

constexpr size_t far_item_column = 8;
constexpr size_t far_value_column = 24;
constexpr size_t far_quick_column = 22;
const std::string far_rule_line(60, '=');

bool far_input_ended() { return ConsoleIO::backend().input_ended(); }

void print_item_number(int number) { Console::print_right(4, static_cast<int64_t>(number), 'w'); }

std::string bytes_text(uint64_t bytes) { return to_string_bytes(bytes, 2); }

void print_enabled_item(int number, const char* label, bool enabled) {
    print_item_number(number);
    Console::print_labeled_line(far_value_column, label, enabled ? "Enabled" : "Disabled", enabled ? 'G' : 'R');
}

// Takes a writable path for `use`; an unwritable one is refused and asked
// again.
auto writable_path_taker(std::function<void(const std::string&)> use) {
    return [use = std::move(use)](const std::string& path) {
        if (!path_check(path)) {
            print_path_not_writable();
            return false;
        }
        use(path);
        return true;
    };
}

// ---------------------------------------------------------------------------
// disk-raid0

int print_disk_raid0_items(const DiskRaid0Settings& settings, int n) {
    const DiskRaid0::Parameters& p = settings.parameters;
    print_item_number(n);
    Console::println_color("    View Configuration", 'g');
    Console::println();
    const char* quick[] = {"Set all paths.", "Set all allocators.", "Set all affinities."};
    for (int i = 0; i < 3; i++) {
        print_item_number(n + 1 + i);
        Console::print_labeled_line(far_quick_column, "    Quick Configure:", quick[i], 'G');
    }
    Console::println();
    print_item_number(n + 4);
    Console::print("    Add a New Lane              ", 'G');
    Console::println_color("(Note that this can be very tedious.", 'g');
    print_item_number(n + 5);
    Console::print("    Configure Individual Lane   ", 'G');
    Console::println_color(" It's easier to just save and edit the", 'g');
    Console::println_color("                                     configuration file directly.)", 'g');
    print_item_number(n + 6);
    Console::println_color("    Clear All", 'R');
    Console::println();
    print_item_number(n + 7);
    Console::print_labeled_line(far_value_column, "    Interleave Width:", bytes_text(p.interleave_width()), 'Y');
    print_item_number(n + 8);
    Console::print("    Buffer Size:        ", ' ');
    Console::print(bytes_text(p.buffer_per_lane), 'Y');
    if (p.checksums) {
        Console::print(" + ", 'w');
        Console::print(bytes_text(p.blocks_per_lane * 4), 'T');
        Console::print(" per drive  ( ", 'w');
    } else {
        Console::print(" / drive  ( ", 'w');
    }
    Console::print(bytes_text(settings.io_buffer_bytes()), 'P');
    Console::println_color(" total )", 'w');
    print_enabled_item(n + 9, "    Error Detection:", p.checksums);
    print_enabled_item(n + 10, "    Raw I/O:", p.raw_io);
    Console::println_color("", 'w');
    return n + 11;
}

void run_disk_raid0_item(DiskRaid0Settings& settings, int index) {
    DiskRaid0::Parameters& p = settings.parameters;
    switch (index) {
        case 0: settings.view_config(); break;
        case 1: DiskRaid0Menu::set_all_paths(settings); break;
        case 2: DiskRaid0Menu::set_all_allocators(settings); break;
        case 3: Menu_FarMemoryWorkerAffinity(settings); break;
        case 4: DiskRaid0Menu::add_lane(settings); break;
        case 5: DiskRaid0Menu::edit_lane(settings); break;
        case 6: p.lanes.clear(); break;
        case 7: menu_interleave_width(settings); break;
        case 8: menu_raid0_buffer_size(settings); break;
        case 9: p.checksums = !p.checksums; break;
        case 10: p.raw_io = !p.raw_io; break;
        default: break;
    }
}

void print_set_allocators_text() {
    Console::println_color("Set I/O Buffer Memory Allocators", 'P');
    Console::println();
    Console::println_color("Each path has an I/O buffer. This Far Memory implementation gives you control", 'w');
    Console::println_color("of the memory allocation for these buffers. This lets you do fancy things like", 'w');
    Console::println_color("binding the buffers to the NUMA nodes that are closest to the I/O devices.", 'w');
    Console::println();
    Console::println_color("This particular option will set the allocators for all the paths to the", 'w');
    Console::println_color("settings chosen here. If you want finer-grained control, please use the", 'w');
    Console::println_color("\"Configure Individual Lane\" option. Alternatively, you can save and edit the", 'w');
    Console::println_color("configuration file directly.", 'w');
    Console::println();
}

void print_lane(const DiskRaid0::LaneConfig& lane, uint64_t index) {
    Console::print("\n\nEditing Lane ", 'P');
    Console::println_color(std::to_string(index), 'G');
    Console::println();
    Console::print_labeled(far_item_column, "   1", "Path: ", 'w');
    Console::println_color(lane.path.empty() ? " ** Default Path **" : lane.path, 'Y');
    Console::print_labeled(far_item_column, "   2", "Memory Allocator:        ", 'w');
    Console::println_color(lane.buffer_allocator->label(), 'T');
    Console::print_labeled(far_item_column, "   3", "Worker Thread Priority:  ", 'w');
    Console::print(std::to_string(lane.worker_priority), 'T');
    Console::print("  (", 'Y');
    Console::print(lane.worker_priority < 0 ? "Min Priority" : "Max Priority", ' ');
    Console::println_color(")", ' ');
    print_worker_affinity_option(lane.worker_cores.mask(), 4);
    Console::println();
    Console::print_labeled_line(far_item_column, "   0", "Done!", 'T');
    Console::println();
}

void edit_lane_path(DiskRaid0::LaneConfig& lane) {
    Console::print("Path:  ", 'w');
    try {
        const std::string path = Console::read_path('T');
        // The end of the input is no answer: the path stays.
        if (path.empty() && far_input_ended()) return;
        if (path_check(path)) {
            lane.path = path;
        } else {
            print_path_not_writable();
        }
    } catch (const Exception& e) {
        e.print();
    }
}

// ---------------------------------------------------------------------------
// legacy-r03

int print_legacy_items(const LegacyR03Settings& settings, int n) {
    const R03::Parameters& p = settings.parameters;
    print_item_number(n);
    Console::println_color("    View Configuration", 'g');
    Console::println();
    print_item_number(n + 1);
    Console::print("    Quick Configure:  ", ' ');
    Console::println_color("Default Path Only", 'T');
    print_item_number(n + 2);
    Console::print("    Quick Configure:  ", ' ');
    Console::print("RAID 0  ", 'T');
    Console::println_color("(No Redundancy)", 'R');
    print_item_number(n + 3);
    Console::print("    Quick Configure:  ", ' ');
    Console::print("RAID 3  ", 'T');
    Console::println_color("(Tolerate 1 Drive Failure)", 'Y');
    Console::println();
    Console::println_color("        Manual Configure Hybrid RAID:", 'w');
    print_item_number(n + 4);
    Console::println_color("      - Add a new Group", 'Y');
    print_item_number(n + 5);
    Console::println_color("      - Add a new Drive/Path", 'Y');
    Console::println();
    print_item_number(n + 6);
    Console::println_color("    Clear All", 'R');
    Console::println();
    print_item_number(n + 7);
    Console::print("    Buffer Size:        ", ' ');
    Console::print(bytes_text(p.buffer_per_file), 'Y');
    Console::print(" / drive  (", 'w');
    Console::print(bytes_text(settings.io_buffer_bytes()), 'P');
    Console::println_color(" total)", 'w');
    print_item_number(n + 8);
    Console::print("    Buffer Allocator:   ", ' ');
    Console::println_color(p.buffer_allocator->label(), 'T');
    print_enabled_item(n + 9, "    Raw I/O:", p.raw_io);
    Console::println_color("", 'w');
    return n + 10;
}

template <typename Item>
void run_printing_failure(Item item) {
    try {
        item();
    } catch (const Exception& e) {
        e.print();
    }
}

void run_legacy_item(LegacyR03Settings& settings, int index, uint64_t bytes_needed) {
    R03::Parameters& p = settings.parameters;
    switch (index) {
        case 0:
            settings.print_config(bytes_needed);
            Console::pause(' ');
            break;
        case 1:
            run_printing_failure([&] {
                p.lanes.clear();
                p.lanes.push_back(R03::LaneConfig{R03::RaidType::raid0, {std::string()}});
            });
            break;
        case 2: LegacyR03Menu::quick_raid0(settings); break;
        case 3: LegacyR03Menu::quick_raid3(settings); break;
        case 4: run_printing_failure([&] { menu_add_r03_group(p); }); break;
        case 5: run_printing_failure([&] { LegacyR03Menu::add_path_menu(settings); }); break;
        case 6:
            p = R03::Parameters();
            p.lanes.clear();
            break;
        case 7: menu_r03_buffer_size(p); break;
        case 8: allocator_settings_menu(p.buffer_allocator); break;
        case 9: p.raw_io = !p.raw_io; break;
        default: break;
    }
}

// The lanes `count` writable paths fill: raid0 one lane per path, raid3 all
// in one lane.
void quick_configure(LegacyR03Settings& settings, R03::RaidType type) {
    std::vector<R03::LaneConfig>& lanes = settings.parameters.lanes;
    const bool raid0 = type == R03::RaidType::raid0;
    lanes.clear();
    Console::println_color(raid0 ? "Configure RAID 0\n" : "Configure RAID 3\n", 'P');
    const uint64_t lowest = raid0 ? 1 : 2;
    const uint64_t highest = raid0 ? R03::max_lanes : R03::max_paths_per_lane;
    print_drive_count_question(lowest, highest);
    const uint64_t count = Console::scan_int_range("Drives: ", lowest, highest, 'T');
    Console::println_color("\nEnter the Paths. (Blank path will use the default path.)", ' ');
    if (!raid0) lanes.push_back(R03::LaneConfig{type, {}});
    for (size_t i = 0; i < count; i++) {
        if (raid0) lanes.push_back(R03::LaneConfig{type, {}});
        R03::LaneConfig& lane = lanes.back();
        read_path_answer([&] { print_path_prompt(i, raid0 ? 2 : 1); },
                         writable_path_taker([&](const std::string& path) { lane.paths.push_back(path); }));
    }
    Console::set_color('w');
}

}  // namespace

// ---------------------------------------------------------------------------

void FarMemoryConfigMenu::run(FarMemoryFrameworkHolder& holder, uint64_t bytes_needed) {
    for (;;) {
        FarMemoryFramework& framework = *holder.framework;
        Console::println_color("\n", ' ');
        Console::println_color(far_rule_line + "\n", 'P');
        Console::println_color("Far Memory Configuration\n", 'P');
        Console::print_labeled_line(Console::label_column, "   1    Framework:", framework.label(), 'T');
        Console::println();
        const int next = print_far_memory_menu_items(framework, 2);
        uint64_t lowest = 0;
        if (framework.is_valid()) {
            Console::print_labeled_line(far_item_column, "   0", "Done!", 'T');
        } else {
            Console::print_labeled_line(far_item_column, "    ", "Configuration is invalid.", 'R');
            lowest = 1;
        }
        Console::println();
        const uint64_t choice = Console::scan_int_range("option: ", lowest, static_cast<uint64_t>(next - 1), 'T');
        Console::print("\n", ' ');
        if (choice == 0) return;
        if (choice == 1) {
            FarMemoryFrameworkMenu::select(holder);
        } else {
            run_far_memory_menu_item(framework, static_cast<int>(choice) - 2, bytes_needed);
        }
    }
}

void FarMemoryFrameworkMenu::select(FarMemoryFrameworkHolder& holder) {
    Console::println_color("Select a Far Memory Framework", 'P');
    Console::println();
    Console::print_labeled_line(far_item_column, "   0", "Legacy Disk RAID 0/3", 'T');
    Console::print_labeled_line(far_item_column, "   1", "Disk RAID 0", 'T');
    Console::println();
    const std::optional<uint64_t> choice = scan_choice("option: ", 0, 1);
    // The end of the input chooses nothing: the settings stay.
    if (!choice) return;
    if (*choice == 0) {
        holder.replace(std::make_unique<LegacyR03Settings>());
    } else {
        holder.replace(std::make_unique<DiskRaid0Settings>(DiskRaid0::Parameters(holder.seed)));
    }
    Console::println();
}

int print_far_memory_menu_items(const FarMemoryFramework& framework, int first) {
    if (const auto* disk = dynamic_cast<const DiskRaid0Settings*>(&framework)) return print_disk_raid0_items(*disk, first);
    if (const auto* legacy = dynamic_cast<const LegacyR03Settings*>(&framework)) return print_legacy_items(*legacy, first);
    return first;
}

void run_far_memory_menu_item(FarMemoryFramework& framework, int index, uint64_t bytes_needed) {
    if (auto* disk = dynamic_cast<DiskRaid0Settings*>(&framework)) {
        run_disk_raid0_item(*disk, index);
    } else if (auto* legacy = dynamic_cast<LegacyR03Settings*>(&framework)) {
        run_legacy_item(*legacy, index, bytes_needed);
    }
}

void DiskRaid0Menu::set_all_paths(DiskRaid0Settings& settings) {
    Console::println_color("Set RAID-0 Paths\n", 'P');
    Console::println_color("Replace all the current paths with a new list.", 'w');
    Console::println();
    Console::println_color("How many paths? (zero to cancel)", 'w');
    constexpr uint64_t any = std::numeric_limits<uint64_t>::max();
    const uint64_t count = Console::scan_int_range("Paths: ", 0, any, 'T', ValueSet{{0, any}});
    Console::println();
    if (count == 0) return;

    const std::vector<uint64_t>& nodes = numa_node_ids();
    std::vector<DiskRaid0::LaneConfig> lanes;
    for (uint64_t i = 0; i < count; i++) {
        DiskRaid0::LaneConfig lane;
        // Built before the path is asked: a failure here would come again
        // for every answer.
        if (nodes.size() > 1) lane.worker_cores = SchedulingGroup::of_node(nodes[i % nodes.size()]);
        read_path_answer([i] { print_path_prompt(i, 2); },
                         writable_path_taker([&](const std::string& path) { lane.path = path; }));
        lanes.push_back(std::move(lane));
    }
    settings.parameters.lanes.swap(lanes);
}

void DiskRaid0Menu::set_all_allocators(DiskRaid0Settings& settings) {
    std::unique_ptr<MemoryAllocator> edited = default_allocator();
    for (;;) {
        print_set_allocators_text();
        const int next = print_memory_line(*edited, 2);
        Console::print_labeled(far_item_column, "   0", "Done! ", 'T');
        Console::println_color("  (Overwrite all lanes with these settings.)", 'w');
        Console::print_labeled(far_item_column, "   1", "Cancel", 'R');
        Console::println_color("  (Don't modify any lanes.)", 'w');
        Console::println();
        const std::optional<uint64_t> choice = scan_choice("option: ", 0, static_cast<uint64_t>(next - 1));
        if (!choice || *choice == 1) return;
        if (*choice == 0) {
            for (DiskRaid0::LaneConfig& lane : settings.parameters.lanes) lane.buffer_allocator.reset(edited->clone());
            return;
        }
        allocator_option_menu(edited, static_cast<int>(*choice) - 2);
    }
}

void DiskRaid0Menu::edit_lane(DiskRaid0Settings& settings) {
    Console::println_color("Which lane do you wish to edit:", 'w');
    const std::optional<uint64_t> index = scan_choice("Lane #  ", 0, std::numeric_limits<uint64_t>::max());
    Console::println();
    if (!index) return;
    if (*index >= settings.parameters.lanes.size()) {
        Console::println_color("Lane " + std::to_string(*index) + " does not exist.", 'Y');
        Console::println_color("", 'w');
        Console::pause(' ');
        return;
    }
    DiskRaid0::LaneConfig& lane = settings.parameters.lanes[*index];
    for (;;) {
        print_lane(lane, *index);
        const uint64_t choice = Console::scan_int_range("option: ", 0, 4, 'T');
        Console::println();
        Console::println();
        switch (choice) {
            case 0: return;
            case 1: edit_lane_path(lane); break;
            case 2: allocator_settings_menu(lane.buffer_allocator); break;
            case 3: {
                const std::optional<int64_t> priority = scan_choice_signed(
                    "Priority: ", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
                if (priority) lane.worker_priority = static_cast<int32_t>(*priority);
                break;
            }
            default: break;
        }
    }
}

void DiskRaid0Menu::add_lane(DiskRaid0Settings& settings) {
    read_path_answer([] { Console::print("Path:  ", 'w'); }, writable_path_taker([&](const std::string& path) {
                         DiskRaid0::LaneConfig lane;
                         lane.path = path;
                         settings.parameters.lanes.push_back(std::move(lane));
                     }));
}

void LegacyR03Menu::quick_raid0(LegacyR03Settings& settings) { quick_configure(settings, R03::RaidType::raid0); }

void LegacyR03Menu::quick_raid3(LegacyR03Settings& settings) { quick_configure(settings, R03::RaidType::raid3); }

void LegacyR03Menu::add_path_menu(LegacyR03Settings& settings) {
    std::vector<R03::LaneConfig>& lanes = settings.parameters.lanes;
    if (lanes.empty()) throw_invalid_parameters("", "Please add a group first.");
    Console::println_color("Add a new Path\n", 'P');
    Console::set_color('w');
    const uint64_t group = Console::scan_int_range("Which Group: ", 0, lanes.size() - 1, 'T');
    Console::println();
    R03::LaneConfig& lane = lanes[group];
    // A ninth path would be saved in a settings file that cannot be read back.
    if (lane.paths.size() >= R03::max_paths_per_lane)
        throw_invalid_parameters("", "The maximum number of paths per group has been exceeded.");
    Console::println_color("Enter Path. (Blank path will use the default path.)", ' ');
    read_path_answer([] { Console::print("Path :  ", ' '); },
                     writable_path_taker([&](const std::string& path) { lane.paths.push_back(path); }));
}

void io_benchmark_memory_menu(IoBenchmark& benchmark) {
    for (;;) {
        Console::print("\n", ' ');
        Console::println_color("Memory Settings", 'P');
        Console::println_color("", 'w');
        Console::print_labeled_line(32, "    Working Memory", bytes_text(benchmark.working_memory), 'G');
        Console::print_labeled_line(32, "    Disk Memory Size", bytes_text(benchmark.disk_size), 'G');
        Console::print("\n", ' ');
        Console::println_color("Options:\n", ' ');
        Console::println_color("   1    Adjust Working Memory", 'G');
        Console::println();
        const int next = print_memory_line(*benchmark.allocator, 2);
        Console::println_color("   0    Done!", 'T');
        Console::println();
        const uint64_t choice = Console::scan_int_range("option: ", 0, static_cast<uint64_t>(next - 1), 'T');
        if (choice == 0) {
            Console::print("\n", ' ');
            return;
        }
        if (choice == 1) {
            Console::println_color("\n\n", ' ');
            Console::println_color("In Swap Mode, memory is used as a cache for disk. So it's usually best", 'G');
            Console::println_color("to use as much as possible without running out of memory.", ' ');
            Console::println_color("", 'w');
            uint64_t working = benchmark.working_memory;
            menu_select_memory(working);
            // The end of the input is no answer: the memory stays.
            if (!(working == 0 && far_input_ended())) {
                benchmark.working_memory = working;
                constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
                benchmark.disk_size = working > most / 8 ? most : working * 8;
            }
            Console::println();
        } else {
            allocator_option_menu(benchmark.allocator, static_cast<int>(choice) - 2);
        }
    }
}

}  // namespace kvp
