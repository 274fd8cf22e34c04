#include "farmemory/far_memory_records.h"

#include <algorithm>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "farmemory/raid_descriptor.h"
#include "farmemory/swap_folder_cleanup.h"
#include "farmemory/swap_folder_lock.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/paths.h"
#include "platform/memory/allocator_records.h"
#include "platform/memory/default_allocator.h"
#include "platform/system/program_memory.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

namespace {

constexpr uint32_t min_interleave_exponent = 12;
constexpr uint32_t max_interleave_exponent = 28;
static_assert(uint64_t{1} << min_interleave_exponent == min_interleave_width);
static_assert(uint64_t{1} << max_interleave_exponent == max_interleave_width);
constexpr uint64_t bytes_per_seek_per_path = 1048576;

uint64_t saturate(unsigned __int128 value) {
    return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value);
}

// A value object {"Value": text, "DisplayText": text}.
void add_text_pair(Object& object, const char* key, const std::string& value, const std::string& display) {
    Object& pair = object.add_object(key);
    pair.add_string("Value", value);
    pair.add_string("DisplayText", display);
}

}  // namespace

const char* parallel_access_text(ParallelAccessMode mode) {
    switch (mode) {
        case ParallelAccessMode::none: return "none";
        case ParallelAccessMode::readwrite: return "readwrite";
        case ParallelAccessMode::all: return "all";
    }
    return nullptr;
}

const char* parallel_access_display(ParallelAccessMode mode) {
    switch (mode) {
        case ParallelAccessMode::none: return "None - Don't parallelize any accesses.";
        case ParallelAccessMode::readwrite: return "Read/Write - Ok to parallelize reads with writes.";
        case ParallelAccessMode::all: return "All - Ok to parallelize all accesses.";
    }
    return nullptr;
}

FarMemoryTuningParameters::FarMemoryTuningParameters(uint64_t bytes, ParallelAccessMode mode)
    : bytes_per_seek(clamp_bytes_per_seek(bytes)), parallel_access(mode) {}

FarMemoryTuningParameters::FarMemoryTuningParameters(const ConfigNode& node) {
    const Object& object = node.expect_object("");
    bytes_per_seek = read_setting_count(object, "BytesPerSeek", count_range(min_bytes_per_seek, max_bytes_per_seek));
    const std::string& text = object.get_string("ParallelAccess");
    // Every text the writer produces reads back as its mode.
    if (text == "none") {
        parallel_access = ParallelAccessMode::none;
    } else if (text == "readwrite") {
        parallel_access = ParallelAccessMode::readwrite;
    } else if (text == "all") {
        parallel_access = ParallelAccessMode::all;
    } else {
        throw_invalid_parameters("FarMemoryTuningParameters()", "Invalid ParallelAccess mode: " + text);
    }
    user_set = false;
}

uint64_t FarMemoryTuningParameters::clamp_bytes_per_seek(uint64_t bytes) {
    return std::clamp(bytes, min_bytes_per_seek, max_bytes_per_seek);
}

std::unique_ptr<Object> FarMemoryTuningParameters::settings_object() const {
    auto object = Object::create();
    // Every path keeps the figure within its range; one set directly is
    // still written so that it reads back.
    object->add_integer("BytesPerSeek", static_cast<int64_t>(clamp_bytes_per_seek(bytes_per_seek)));
    const char* text = parallel_access_text(parallel_access);
    object->add_string("ParallelAccess", text != nullptr ? text : "none");
    return object;
}

std::unique_ptr<Object> FarMemoryTuningParameters::report_object() const {
    auto object = Object::create();
    Object& bytes = object->add_object("BytesPerSeek");
    bytes.add_integer("Value", static_cast<int64_t>(bytes_per_seek));
    bytes.add_string("DisplayText", to_string_bytes(bytes_per_seek, 2));
    Object& mode = object->add_object("ParallelAccess");
    if (const char* text = parallel_access_text(parallel_access)) {
        mode.add_string("Value", text);
        mode.add_string("DisplayText", parallel_access_display(parallel_access));
    }
    return object;
}

namespace {

int32_t read_worker_priority(const Object& lane) {
    return static_cast<int32_t>(read_setting(lane, "WorkerThreadPriority", {0, max_worker_priority}));
}

}  // namespace

namespace DiskRaid0 {

LaneConfig::LaneConfig() : buffer_allocator(default_allocator()) {}

Parameters::Parameters(uint64_t seed) : seed(seed) {
    lanes.emplace_back();
    clamp_raid_buffer();
}

void Parameters::clamp_raid_buffer() {
    interleave_log2 = std::clamp(interleave_log2, min_interleave_exponent, max_interleave_exponent);
    // A whole number of blocks of a larger buffer would wrap round 64 bits.
    const uint64_t buffer = std::min(buffer_per_lane, max_io_buffer_bytes);
    uint64_t blocks = std::max<uint64_t>(min_lane_buffer_widths, buffer >> interleave_log2);
    blocks_per_lane = blocks;
    buffer_per_lane = blocks << interleave_log2;
}

uint64_t Parameters::blocks_for(uint64_t far_bytes) const {
    if (far_bytes == 0 || lanes.empty()) return blocks_per_lane;
    const uint64_t stripe_widths = (far_bytes >> interleave_log2) / lanes.size() + 2;
    return std::clamp<uint64_t>(stripe_widths, std::min(min_lane_buffer_widths, blocks_per_lane), blocks_per_lane);
}

Parameters Parameters::from_config(const ConfigNode& node, uint64_t seed) {
    const Object& object = node.expect_object("FarMemory");
    Parameters parameters(seed);
    parameters.lanes.clear();
    const uint64_t width =
        read_setting_count(object, "InterleaveWidth", count_range(min_interleave_width, max_interleave_width));
    parameters.interleave_log2 = ceil_log2(width);
    // The smallest buffer is that of the width the value is rounded up to.
    parameters.buffer_per_lane = read_setting_count(
        object, "BufferPerLane",
        count_range(min_lane_buffer_widths << parameters.interleave_log2, max_io_buffer_bytes));
    parameters.checksums = object.get_bool("Checksums");
    parameters.raw_io = object.get_bool("RawIO");
    parameters.clamp_raid_buffer();

    const ConfigArrayNode& lanes = object.get_array("Lanes");
    if (lanes.empty()) throw ParseException("", "Paths cannot be empty.");
    parameters.lanes.reserve(lanes.size());
    for (const auto& element : lanes.elements()) {
        const Object& entry = element->expect_object("Lanes");
        LaneConfig lane;
        lane.path = entry.get_string("Path");
        if (!path_check(lane.path)) throw ParseException("", "Unable to write to: " + lane.path);
        load_memory_allocator(lane.buffer_allocator, entry.get("BufferAllocator"));
        lane.worker_cores = SchedulingGroup::from_array(entry.get("WorkerThreadCores"), "WorkerThreadCores");
        lane.worker_priority = read_worker_priority(entry);
        parameters.lanes.push_back(std::move(lane));
    }
    return parameters;
}

std::unique_ptr<Object> Parameters::to_object() const {
    auto object = Object::create();
    object->add_integer("InterleaveWidth", static_cast<int64_t>(interleave_width()));
    object->add_integer("BufferPerLane", static_cast<int64_t>(buffer_per_lane));
    object->add_bool("Checksums", checksums);
    object->add_bool("RawIO", raw_io);
    ConfigArrayNode& array = object->add_array("Lanes");
    for (size_t i = 0; i < lanes.size(); i++) {
        const LaneConfig& lane = lanes[i];
        auto entry = std::make_unique<Object>("Lane " + std::to_string(i));
        entry->add_string("Path", lane.path);
        entry->add_node("BufferAllocator", write_allocator_config(*lane.buffer_allocator));
        entry->add_node("WorkerThreadCores", lane.worker_cores.to_array());
        entry->add_integer("WorkerThreadPriority", lane.worker_priority);
        array.append(std::move(entry));
    }
    return object;
}

std::string lane_folder(const std::string& path, size_t lane) {
    return join_path(path, "kqs-" + std::to_string(lane));
}

}  // namespace DiskRaid0

namespace R03 {

namespace {

void check_lane_count(size_t lanes) {
    if (lanes > max_lanes) throw_invalid_parameters("R03::Parameters()", "Cannot have more than 64 lanes.");
}

void check_path_count(size_t paths) {
    if (paths > max_paths_per_lane) {
        throw_invalid_parameters("R03::Parameters()", "Cannot have more than 8 paths per lane.");
    }
}

}  // namespace

Parameters::Parameters() : buffer_allocator(default_allocator()) {
    lanes.push_back(LaneConfig{RaidType::raid0, {std::string()}});
}

Parameters::Parameters(const ConfigNode& node) {
    const Object& object = node.expect_object("Raid-File 0/3");
    buffer_per_file =
        read_setting_count(object, "BufferPerFile", count_range(min_buffer_per_file, max_io_buffer_bytes));
    load_memory_allocator(buffer_allocator, object.get("Allocator"));
    raw_io = object.get_bool("RawIO");

    const ConfigArrayNode& array = object.get_array("Lanes");
    check_lane_count(array.size());
    lanes.reserve(array.size());
    for (const auto& element : array.elements()) {
        const Object& entry = element->expect_object("");
        LaneConfig lane;
        const std::string& type = entry.get_string("Type");
        if (type == "raid0") {
            lane.type = RaidType::raid0;
        } else if (type == "raid3") {
            lane.type = RaidType::raid3;
        } else {
            throw_invalid_parameters("", "Invalid Raid Type: " + type);
        }
        const ConfigArrayNode& paths = entry.get_array("Paths");
        check_path_count(paths.size());
        for (const auto& path : paths.elements()) lane.paths.push_back(path->expect_string("").value());
        lanes.push_back(std::move(lane));
    }
}

std::unique_ptr<Object> Parameters::to_object() const {
    auto object = std::make_unique<Object>("Raid-File 0/3");
    object->add_integer("BufferPerFile", static_cast<int64_t>(buffer_per_file));
    object->add_node("Allocator", write_allocator_config(*buffer_allocator));
    object->add_bool("RawIO", raw_io);
    ConfigArrayNode& array = object->add_array("Lanes");
    for (size_t i = 0; i < lanes.size(); i++) {
        auto entry = std::make_unique<Object>("Lane " + std::to_string(i));
        entry->add_string("Type", lanes[i].type == RaidType::raid0 ? "raid0" : "raid3");
        ConfigArrayNode& paths = entry->add_array("Paths");
        for (const std::string& path : lanes[i].paths) paths.append(std::make_unique<ConfigStringNode>(path));
        array.append(std::move(entry));
    }
    return object;
}

std::string path_folder(const std::string& path, size_t lane, size_t index) {
    const std::string group = lane < 10 ? std::string("0").append(std::to_string(lane)) : std::to_string(lane);
    return join_path(path, "kqs-" + group + "-" + std::to_string(index));
}

}  // namespace R03

DiskRaid0Settings::DiskRaid0Settings(DiskRaid0::Parameters parameters) : parameters(std::move(parameters)) {}

FarMemoryTuningParameters DiskRaid0Settings::default_tuning() const {
    unsigned __int128 bytes = static_cast<unsigned __int128>(bytes_per_seek_per_path) * parameters.lanes.size();
    return FarMemoryTuningParameters(saturate(bytes));
}

namespace {

uint64_t lane_buffers_bytes(const DiskRaid0::Parameters& parameters, uint64_t buffer_per_lane) {
    unsigned __int128 buffers = static_cast<unsigned __int128>(parameters.lanes.size()) * buffer_per_lane;
    if (parameters.checksums) buffers += (buffers >> parameters.interleave_log2) * 4;
    return saturate(buffers);
}

}  // namespace

uint64_t DiskRaid0Settings::io_buffer_bytes() const {
    return lane_buffers_bytes(parameters, parameters.buffer_per_lane);
}

uint64_t DiskRaid0Settings::io_buffer_bytes_for(uint64_t far_bytes) const {
    const uint64_t blocks = parameters.blocks_for(far_bytes);
    if (blocks >= parameters.blocks_per_lane) return io_buffer_bytes();
    return lane_buffers_bytes(parameters, blocks << parameters.interleave_log2);
}

uint64_t DiskRaid0Settings::io_threads() const { return saturating_multiply(parameters.lanes.size(), 3); }

std::unique_ptr<Object> DiskRaid0Settings::to_config() const { return parameters.to_object(); }

std::unique_ptr<Object> DiskRaid0Settings::to_display_config() const { return Object::create(); }

void DiskRaid0Settings::view_config() const {
    Console::println_color("\n", 'P');
    Console::println_color(std::string(60, '='), ' ');
    Console::println();
    Console::print_labeled_int(8, "Lanes: ", static_cast<int64_t>(parameters.lanes.size()), 'G');
    Console::println();
    Console::println_color("Configuration:", ' ');
    Console::println();
    Console::println_color(to_config()->to_text(0), ' ');
    Console::pause(' ');
}

LegacyR03Settings::LegacyR03Settings(R03::Parameters parameters) : parameters(std::move(parameters)) {}

FarMemoryTuningParameters LegacyR03Settings::default_tuning() const {
    uint64_t widest = 1;
    for (const R03::LaneConfig& lane : parameters.lanes) {
        uint64_t data_paths = lane.paths.size();
        if (lane.type == R03::RaidType::raid3 && data_paths > 0) data_paths--;
        widest = std::max(widest, data_paths);
    }
    unsigned __int128 bytes =
        static_cast<unsigned __int128>(bytes_per_seek_per_path) * parameters.lanes.size() * widest;
    return FarMemoryTuningParameters(saturate(bytes));
}

uint64_t LegacyR03Settings::io_threads() const {
    uint64_t threads = 0;
    for (const R03::LaneConfig& lane : parameters.lanes) threads = saturating_add(threads, lane.paths.size());
    return threads;
}

uint64_t LegacyR03Settings::io_buffer_bytes() const {
    // The buffers the groups will allocate: whole rows of blocks, at least
    // the least buffer a path takes.
    std::vector<RaidGroupShape> groups;
    for (const R03::LaneConfig& lane : parameters.lanes) {
        groups.push_back({static_cast<int32_t>(lane.type), lane.paths.size()});
    }
    const uint64_t buffers = raid_buffer_bytes(groups, parameters.buffer_per_file);
    // Each path buffer also holds its blocks' checksums, 4 bytes per 4096.
    if (!parameters.checksums) return buffers;
    return saturate(static_cast<unsigned __int128>(buffers) + (buffers >> raid_checksum_block_bits) * 4);
}

std::unique_ptr<Object> LegacyR03Settings::to_config() const { return parameters.to_object(); }

std::unique_ptr<Object> LegacyR03Settings::to_display_config() const {
    auto object = Object::create();
    Object& buffer = object->add_object("BufferPerFile");
    buffer.add_integer("Value", static_cast<int64_t>(parameters.buffer_per_file));
    buffer.add_string("DisplayText", to_string_bytes(parameters.buffer_per_file, 2));
    ConfigArrayNode& array = object->add_array("Lanes");
    for (const R03::LaneConfig& lane : parameters.lanes) {
        auto entry = Object::create();
        if (lane.type == R03::RaidType::raid0) {
            add_text_pair(*entry, "Type", "raid0", "RAID 0 - No Redundancy");
        } else {
            add_text_pair(*entry, "Type", "raid3", "RAID 3 - Parity");
        }
        ConfigArrayNode& paths = entry->add_array("Paths");
        for (const std::string& path : lane.paths) paths.append(std::make_unique<ConfigStringNode>(path));
        array.append(std::move(entry));
    }
    return object;
}

namespace {

void print_summary_path(const std::string& path) {
    Console::println_color(path.empty() ? " ** Default Path **" : path, 'G');
}

void print_summary_count(const char* shape, uint64_t paths) {
    if (*shape != '\0') Console::print(shape, 'g');
    Console::print(std::to_string(paths), 'Y');
    Console::println_color(" paths", 'g');
}

}  // namespace

bool DiskRaid0Settings::is_valid() const { return !parameters.lanes.empty(); }

void DiskRaid0Settings::print_summary() const {
    Console::print("Disk Raid 0:  ", 'g');
    if (parameters.lanes.size() == 1) {
        print_summary_path(parameters.lanes[0].path);
    } else {
        print_summary_count("", parameters.lanes.size());
    }
    Console::set_color('w');
}

std::vector<std::string> DiskRaid0Settings::swap_folders() const {
    std::vector<std::string> folders;
    for (size_t i = 0; i < parameters.lanes.size(); i++) {
        folders.push_back(DiskRaid0::lane_folder(parameters.lanes[i].path, i));
    }
    return folders;
}

std::vector<DiskNeed> DiskRaid0Settings::disk_needs(uint64_t bytes) const {
    const std::vector<std::string> folders = swap_folders();
    if (folders.empty()) return {};
    // One object of the bytes, as File lays it out: whole stripes.
    const uint64_t stripe = saturating_multiply(folders.size(), parameters.interleave_width());
    const uint64_t stripes = bytes / stripe + (bytes % stripe != 0);
    uint64_t lane = saturating_multiply(stripes, parameters.interleave_width());
    if (parameters.checksums && lane != 0) {
        const int bits = static_cast<int>(parameters.interleave_log2);
        lane = saturating_add(lane, ChecksummedFile::side_disk_bytes(bits, lane));
    }
    std::vector<DiskNeed> needs;
    for (const std::string& folder : folders) needs.push_back(DiskNeed{folder, lane});
    return needs;
}

void DiskRaid0Settings::clean_swap_folders() const { remove_stale_objects(swap_folders(), StaleNameRule::disk_raid0); }

std::unique_ptr<LegacyR03Settings> LegacyR03Settings::from_arguments(CommandLine::ArgumentList& args) {
    R03::Parameters parameters;
    parameters.lanes.clear();
    const uint64_t at = args.current_index();
    const std::string mode = args.take().second;
    const std::string& option = args.argument(at);
    // The paths end at the next option: "-o out" after them is no folder.
    std::vector<std::string> paths;
    uint64_t next = args.current_index();
    for (; next < args.size() && !args.argument(next).starts_with('-'); next++) paths.push_back(args.argument(next));
    // Every refusal of the option ends in the forms it takes.
    const std::string forms =
        "-swap:raid0 <folder> [<folder> ...] (a RAID 0 lane per folder) or "
        "-swap:raid3 <folder> <folder> [<folder> ...] (one RAID 3 lane).";
    if (paths.empty()) {
        throw_invalid_parameters("", "Expected more parameters.\n" + option +
                                         " takes its swap folders right after it, before the next option: " + forms);
    }
    args.set_current_index(next);

    if (mode == "raid0") {
        R03::check_lane_count(paths.size());
        for (std::string& path : paths) parameters.lanes.push_back(R03::LaneConfig{R03::RaidType::raid0, {path}});
    } else if (mode == "raid3") {
        R03::check_path_count(paths.size());
        parameters.lanes.push_back(R03::LaneConfig{R03::RaidType::raid3, std::move(paths)});
    } else {
        throw_invalid_parameters("", "Unrecognized mode: " + mode + "\nThe modes are raid0 and raid3: " + forms);
    }
    auto settings = std::make_unique<LegacyR03Settings>(std::move(parameters));
    if (!settings->is_valid()) {
        // Only a raid3 lane of one folder gets here: its parity needs a folder of its own.
        const size_t given = settings->parameters.lanes.front().paths.size();
        throw_invalid_parameters("", "Invalid RaidFile configuration.\n" + option + " takes 2 to " +
                                         std::to_string(R03::max_paths_per_lane) +
                                         " folders, its data folders and one for parity, and was given " +
                                         std::to_string(given) + "; one folder is -swap:raid0 <folder>.");
    }
    // Before anything runs: a folder typed wrong must not cost a computation.
    for (const R03::LaneConfig& lane : settings->parameters.lanes) {
        for (const std::string& path : lane.paths) {
            const std::string problem = folder_problem(path);
            if (!problem.empty()) throw_invalid_parameters("", swap_folder_refusal(path.empty() ? "." : path, problem));
        }
    }
    return settings;
}

bool LegacyR03Settings::is_valid() const {
    if (parameters.lanes.empty()) return false;
    for (const R03::LaneConfig& lane : parameters.lanes) {
        switch (lane.type) {
            case R03::RaidType::raid0:
                if (lane.paths.empty()) return false;
                break;
            case R03::RaidType::raid3:
                if (lane.paths.size() < 2) return false;
                break;
            default: throw_invalid_parameters("", "Invalid Raid Type");
        }
    }
    return true;
}

void print_raid_summary(const std::vector<RaidShape>& groups, const RaidSummaryTexts& texts) {
    uint64_t total = 0;
    bool single_raid0 = true;
    for (const RaidShape& group : groups) {
        total += group.paths.size();
        single_raid0 = single_raid0 && group.type == 0 && group.paths.size() == 1;
    }
    if (groups.size() == 1 && groups[0].paths.size() == 1) {
        if (*texts.one_path != '\0') Console::print(texts.one_path, 'g');
        print_summary_path(groups[0].paths[0]);
    } else if (groups.size() == 1 && groups[0].type == 1 && !groups[0].paths.empty()) {
        print_summary_count(texts.raid3, groups[0].paths.size());
    } else if (groups.size() >= 2 && single_raid0) {
        print_summary_count(texts.raid0, groups.size());
    } else {
        print_summary_count(texts.custom, total);
    }
    Console::set_color('w');
}

void LegacyR03Settings::print_summary() const {
    Console::print("LegacyR03: ", 'g');
    std::vector<RaidShape> groups;
    for (const R03::LaneConfig& lane : parameters.lanes) groups.push_back({static_cast<int32_t>(lane.type), lane.paths});
    print_raid_summary(groups, {"", " RAID 3 with ", " RAID 0 with ", " Custom configuration with "});
}

std::vector<std::string> LegacyR03Settings::swap_folders() const {
    std::vector<std::string> folders;
    for (size_t i = 0; i < parameters.lanes.size(); i++) {
        const std::vector<std::string>& paths = parameters.lanes[i].paths;
        for (size_t j = 0; j < paths.size(); j++) folders.push_back(R03::path_folder(paths[j], i, j));
    }
    return folders;
}

std::vector<DiskNeed> LegacyR03Settings::disk_needs(uint64_t bytes) const {
    std::vector<RaidGroupShape> shapes;
    for (const R03::LaneConfig& lane : parameters.lanes) {
        shapes.push_back({static_cast<int32_t>(lane.type), lane.paths.size()});
    }
    const std::vector<uint64_t> blocks = raid_block_bytes(shapes);
    // A row is every data path's block of every group.
    uint64_t row = 0;
    for (size_t i = 0; i < shapes.size(); i++) {
        row = saturating_add(row, saturating_multiply(shapes[i].data_paths(), blocks[i]));
    }
    if (row == 0) return {};
    const uint64_t rows = bytes / row + (bytes % row != 0);
    std::vector<DiskNeed> needs;
    for (size_t i = 0; i < parameters.lanes.size(); i++) {
        uint64_t path = saturating_multiply(rows, blocks[i]);
        if (parameters.checksums && path != 0) {
            path = saturating_add(path, ChecksummedFile::side_disk_bytes(raid_checksum_block_bits, path));
        }
        const std::vector<std::string>& paths = parameters.lanes[i].paths;
        for (size_t j = 0; j < paths.size(); j++) needs.push_back(DiskNeed{R03::path_folder(paths[j], i, j), path});
    }
    return needs;
}

void LegacyR03Settings::clean_swap_folders() const { remove_stale_objects(swap_folders(), StaleNameRule::legacy_r03); }

std::unique_ptr<FileAllocator> LegacyR03Settings::create_allocator(AllocationContext&, uint64_t limit,
                                                                   PlacementReport* report,
                                                                   const ConfigNode* statistics, uint64_t) const {
    return std::make_unique<RaidDescriptor>(parameters, limit, report, statistics);
}

std::unique_ptr<FileAllocator> LegacyR03Settings::create_check_allocator(AllocationContext&) const {
    R03::Parameters least = parameters;
    // Nothing is read: the smallest request.
    least.buffer_per_file = 0;
    auto descriptor = std::make_unique<RaidDescriptor>(least, 0, nullptr, nullptr);
    descriptor->groups().ask_on_failure = false;
    return descriptor;
}

std::unique_ptr<FarMemoryFramework> make_disk_raid0_settings(const ConfigNode& node, uint64_t seed) {
    return std::make_unique<DiskRaid0Settings>(DiskRaid0::Parameters::from_config(node, seed));
}

std::unique_ptr<FarMemoryFramework> make_legacy_r03_settings(const ConfigNode& node, uint64_t seed) {
    auto settings = std::make_unique<LegacyR03Settings>(R03::Parameters(node));
    settings->adopt_seed(seed);
    return settings;
}

std::unique_ptr<FileAllocator> FarMemoryFramework::create_check_allocator(AllocationContext&) const {
    return nullptr;
}

uint64_t swap_side_threads(const FarMemoryFramework& framework) {
    return saturating_add(run_side_threads + swap_transfer_threads, framework.io_threads());
}

FarMemoryFrameworkHolder::FarMemoryFrameworkHolder(uint64_t seed)
    : seed(seed), framework(std::make_unique<DiskRaid0Settings>(DiskRaid0::Parameters(seed))) {}

FarMemoryFrameworkHolder::FarMemoryFrameworkHolder(FarMemoryFrameworkHolder&&) noexcept = default;
FarMemoryFrameworkHolder& FarMemoryFrameworkHolder::operator=(FarMemoryFrameworkHolder&&) noexcept = default;
FarMemoryFrameworkHolder::~FarMemoryFrameworkHolder() = default;

void FarMemoryFrameworkHolder::replace(std::unique_ptr<FarMemoryFramework> replacement) {
    if (replacement) replacement->adopt_seed(seed);
    std::unique_ptr<FarMemoryFramework> old = std::move(framework);
    framework = std::move(replacement);
}

}  // namespace kvp
