#include "farmemory/far_memory_records.h"

#include <algorithm>

#include "config/object.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "platform/files/paths.h"
#include "platform/memory/allocator_records.h"
#include "platform/memory/default_allocator.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

namespace {

constexpr uint32_t min_interleave_exponent = 12;
constexpr uint32_t max_interleave_exponent = 28;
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
    bytes_per_seek = clamp_bytes_per_seek(object.get_uint("BytesPerSeek"));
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
    object->add_integer("BytesPerSeek", static_cast<int64_t>(bytes_per_seek));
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

// Negative priorities are written as signed integers and come back through
// get_uint; a value outside 32 bits would change its meaning when narrowed
// (4294967295 would ask for real-time scheduling).
int32_t read_worker_priority(const Object& lane) {
    const auto value = static_cast<int64_t>(lane.get_uint("WorkerThreadPriority"));
    if (value < INT32_MIN || value > INT32_MAX)
        throw_invalid_parameters("", "WorkerThreadPriority: " + std::to_string(value) + " is out of range.");
    return static_cast<int32_t>(value);
}

}  // namespace

namespace DiskRaid0 {

Lane::Lane() : buffer_allocator(default_allocator()) {}

Parameters::Parameters(uint64_t value) : value(value) {
    lanes.emplace_back();
    normalise();
}

void Parameters::normalise() {
    interleave_exponent = std::clamp(interleave_exponent, min_interleave_exponent, max_interleave_exponent);
    uint64_t blocks = std::max<uint64_t>(8, buffer_per_lane >> interleave_exponent);
    blocks_per_lane_buffer = blocks;
    buffer_per_lane = blocks << interleave_exponent;
}

Parameters Parameters::from_config(const ConfigNode& node, uint64_t value) {
    const Object& object = node.expect_object("FarMemory");
    Parameters parameters(value);
    parameters.lanes.clear();
    parameters.interleave_exponent = ceil_log2(object.get_uint("InterleaveWidth"));
    parameters.buffer_per_lane = object.get_uint("BufferPerLane");
    parameters.checksums = object.get_bool("Checksums");
    parameters.raw_io = object.get_bool("RawIO");
    parameters.normalise();

    const ConfigArrayNode& lanes = object.get_array("Lanes");
    if (lanes.empty()) throw ParseException("", "Paths cannot be empty.");
    parameters.lanes.reserve(lanes.size());
    for (const auto& element : lanes.elements()) {
        const Object& entry = element->expect_object("Lanes");
        Lane lane;
        lane.path = entry.get_string("Path");
        if (!path_check(lane.path)) throw ParseException("", "Unable to write to: " + lane.path);
        load_memory_allocator(lane.buffer_allocator, entry.get("BufferAllocator"));
        lane.worker_cores = SchedulingGroup::from_array(entry.get("WorkerThreadCores"));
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
        const Lane& lane = lanes[i];
        auto entry = std::make_unique<Object>("Lane " + std::to_string(i));
        entry->add_string("Path", lane.path);
        entry->add_node("BufferAllocator", write_allocator_config(*lane.buffer_allocator));
        entry->add_node("WorkerThreadCores", lane.worker_cores.to_array());
        entry->add_integer("WorkerThreadPriority", lane.worker_priority);
        array.append(std::move(entry));
    }
    return object;
}

}  // namespace DiskRaid0

namespace R03 {

Parameters::Parameters() : allocator(default_allocator()) {
    lanes.push_back(Lane{RaidType::raid0, {std::string()}});
}

Parameters::Parameters(const ConfigNode& node) {
    const Object& object = node.expect_object("Raid-File 0/3");
    buffer_per_file = object.get_uint("BufferPerFile");
    load_memory_allocator(allocator, object.get("Allocator"));
    raw_io = object.get_bool("RawIO");

    const ConfigArrayNode& array = object.get_array("Lanes");
    if (array.size() > max_lanes) throw_invalid_parameters("R03::Parameters()", "Cannot have more than 64 lanes.");
    lanes.reserve(array.size());
    for (const auto& element : array.elements()) {
        const Object& entry = element->expect_object("");
        Lane lane;
        const std::string& type = entry.get_string("Type");
        if (type == "raid0") {
            lane.type = RaidType::raid0;
        } else if (type == "raid3") {
            lane.type = RaidType::raid3;
        } else {
            throw_invalid_parameters("", "Invalid Raid Type: " + type);
        }
        const ConfigArrayNode& paths = entry.get_array("Paths");
        if (paths.size() > max_paths_per_lane) {
            throw_invalid_parameters("R03::Parameters()", "Cannot have more than 8 paths per lane.");
        }
        for (const auto& path : paths.elements()) lane.paths.push_back(path->expect_string("").value());
        lanes.push_back(std::move(lane));
    }
}

std::unique_ptr<Object> Parameters::to_object() const {
    auto object = std::make_unique<Object>("Raid-File 0/3");
    object->add_integer("BufferPerFile", static_cast<int64_t>(buffer_per_file));
    object->add_node("Allocator", write_allocator_config(*allocator));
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

}  // namespace R03

DiskRaid0Settings::DiskRaid0Settings(DiskRaid0::Parameters parameters) : parameters(std::move(parameters)) {}

FarMemoryTuningParameters DiskRaid0Settings::default_tuning() const {
    unsigned __int128 bytes = static_cast<unsigned __int128>(bytes_per_seek_per_path) * parameters.lanes.size();
    return FarMemoryTuningParameters(saturate(bytes));
}

uint64_t DiskRaid0Settings::buffer_memory() const {
    unsigned __int128 buffers = static_cast<unsigned __int128>(parameters.lanes.size()) * parameters.buffer_per_lane;
    if (parameters.checksums) buffers += (buffers * 4) >> parameters.interleave_exponent;
    return saturate(buffers);
}

std::unique_ptr<Object> DiskRaid0Settings::settings_object() const { return parameters.to_object(); }

std::unique_ptr<Object> DiskRaid0Settings::report_object() const { return Object::create(); }

void DiskRaid0Settings::show_configuration() const {
    Console::println_color("\n", 'P');
    Console::println_color(std::string(60, '='), ' ');
    Console::println();
    Console::print_labeled_int(8, "Lanes: ", static_cast<int64_t>(parameters.lanes.size()), 'G');
    Console::println();
    Console::println_color("Configuration:", ' ');
    Console::println();
    Console::println_color(settings_object()->to_text(0), ' ');
    Console::pause(' ');
}

LegacyR03Settings::LegacyR03Settings(R03::Parameters parameters) : parameters(std::move(parameters)) {}

FarMemoryTuningParameters LegacyR03Settings::default_tuning() const {
    uint64_t widest = 1;
    for (const R03::Lane& lane : parameters.lanes) {
        uint64_t data_paths = lane.paths.size();
        if (lane.type == R03::RaidType::raid3 && data_paths > 0) data_paths--;
        widest = std::max(widest, data_paths);
    }
    unsigned __int128 bytes =
        static_cast<unsigned __int128>(bytes_per_seek_per_path) * parameters.lanes.size() * widest;
    return FarMemoryTuningParameters(saturate(bytes));
}

uint64_t LegacyR03Settings::buffer_memory() const {
    unsigned __int128 paths = 0;
    for (const R03::Lane& lane : parameters.lanes) paths += lane.paths.size();
    return saturate(paths * parameters.buffer_per_file);
}

std::unique_ptr<Object> LegacyR03Settings::settings_object() const { return parameters.to_object(); }

std::unique_ptr<Object> LegacyR03Settings::report_object() const {
    auto object = Object::create();
    Object& buffer = object->add_object("BufferPerFile");
    buffer.add_integer("Value", static_cast<int64_t>(parameters.buffer_per_file));
    buffer.add_string("DisplayText", to_string_bytes(parameters.buffer_per_file, 2));
    ConfigArrayNode& array = object->add_array("Lanes");
    for (const R03::Lane& lane : parameters.lanes) {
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

}  // namespace kvp
