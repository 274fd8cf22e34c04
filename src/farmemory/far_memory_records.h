// Far-memory settings records: the I/O tuning, and the settings of the two
// far-memory frameworks ("disk-raid0" and "legacy-r03") with their
// configuration and report objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "farmemory/far_memory_framework.h"
#include "platform/memory/memory_allocator.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

class ConfigNode;
class Object;

inline constexpr uint64_t min_bytes_per_seek = 4096;
inline constexpr uint64_t max_bytes_per_seek = 9223372036854775807ull;

// Which far-memory accesses are worth running in parallel.
enum class ParallelAccessMode : int32_t {
    none = 0,
    readwrite = 1,
    all = 2,
};

// "none", "readwrite", "all"; null for any other value.
const char* parallel_access_text(ParallelAccessMode mode);
// The display text of the mode; null for any other value.
const char* parallel_access_display(ParallelAccessMode mode);

struct FarMemoryTuningParameters {
    uint64_t bytes_per_seek = 1048576;
    ParallelAccessMode parallel_access = ParallelAccessMode::none;
    bool user_set = false;  // typed in by the user in the tuning menu

    FarMemoryTuningParameters() = default;
    // Bytes clamped as by clamp_bytes_per_seek.
    explicit FarMemoryTuningParameters(uint64_t bytes, ParallelAccessMode mode = ParallelAccessMode::none);
    // Reads a "FarMemoryTuning" object; `user_set` is clear. "ParallelAccess"
    // must be one of the three mode texts, else InvalidParametersException
    // ("FarMemoryTuningParameters()", "Invalid ParallelAccess mode: <text>").
    explicit FarMemoryTuningParameters(const ConfigNode& node);

    // Below 4096 gives 4096; 2^63 or more gives 2^63 - 1.
    static uint64_t clamp_bytes_per_seek(uint64_t bytes);

    // "BytesPerSeek", "ParallelAccess". A mode outside the vocabulary is
    // written as "none", the mode the program runs with.
    std::unique_ptr<Object> settings_object() const;
    // "BytesPerSeek" and "ParallelAccess" as {"Value", "DisplayText"}; the
    // mode's object stays empty for a mode outside the vocabulary.
    std::unique_ptr<Object> report_object() const;
};

namespace DiskRaid0 {

struct Lane {
    std::string path;
    AllocatorHolder buffer_allocator;
    SchedulingGroup worker_cores;  // empty: the worker is not pinned
    int32_t worker_priority = 2;

    // Path "", the default allocator, no cores, priority 2.
    Lane();
};

struct Parameters {
    uint64_t value = 0;  // handed on by the holder's owner
    uint32_t interleave_exponent = 18;
    uint64_t buffer_per_lane = 67108864;
    bool checksums = true;
    bool raw_io = true;
    std::vector<Lane> lanes;
    uint64_t blocks_per_lane_buffer = 0;  // derived, never written

    // The defaults: one lane with an empty path; normalised.
    explicit Parameters(uint64_t value = 0);

    // Reads a disk-raid0 object (context label "FarMemory"). Errors:
    // ParseException "Paths cannot be empty." for no lanes and "Unable to
    // write to: <path>" for a lane folder that cannot be written.
    static Parameters from_config(const ConfigNode& node, uint64_t value);

    // Exponent clamped to 12..28; the buffer becomes a whole number of
    // widths, at least 8.
    void normalise();

    uint64_t interleave_width() const { return uint64_t{1} << interleave_exponent; }

    // "InterleaveWidth", "BufferPerLane", "Checksums", "RawIO", "Lanes".
    std::unique_ptr<Object> to_object() const;
};

}  // namespace DiskRaid0

namespace R03 {

enum class RaidType : int32_t {
    raid0 = 0,
    raid3 = 1,
};

struct Lane {
    RaidType type = RaidType::raid0;
    std::vector<std::string> paths;
};

inline constexpr size_t max_lanes = 64;
inline constexpr size_t max_paths_per_lane = 8;

struct Parameters {
    std::vector<Lane> lanes;
    uint64_t buffer_per_file = 67108864;
    bool raw_io = true;
    AllocatorHolder allocator;

    // One raid0 lane holding one empty path, 64 MiB per file, raw I/O, the
    // default allocator.
    Parameters();
    // Reads a legacy object (context label "Raid-File 0/3"). At most 64
    // lanes of at most 8 paths (InvalidParametersException
    // "R03::Parameters()"); "Type" "raid0" or "raid3", else
    // InvalidParametersException("", "Invalid Raid Type: <text>").
    explicit Parameters(const ConfigNode& node);

    // "BufferPerFile", "Allocator", "RawIO", "Lanes"; object comment
    // "Raid-File 0/3".
    std::unique_ptr<Object> to_object() const;
};

}  // namespace R03

class DiskRaid0Settings final : public FarMemoryFramework {
public:
    DiskRaid0::Parameters parameters;

    explicit DiskRaid0Settings(DiskRaid0::Parameters parameters = DiskRaid0::Parameters());

    const char* name() const override { return "disk-raid0"; }
    const char* label() const override { return "Disk RAID 0"; }
    // 1 MiB per lane.
    FarMemoryTuningParameters default_tuning() const override;
    // lanes x buffer per lane, plus 4 bytes per interleave block of that
    // when checksums are on.
    uint64_t buffer_memory() const override;
    std::unique_ptr<Object> settings_object() const override;
    // An empty object.
    std::unique_ptr<Object> report_object() const override;

    // The lane count and the configuration object as text, then a pause.
    void show_configuration() const;
};

class LegacyR03Settings final : public FarMemoryFramework {
public:
    R03::Parameters parameters;

    explicit LegacyR03Settings(R03::Parameters parameters = R03::Parameters());

    const char* name() const override { return "legacy-r03"; }
    const char* label() const override { return "Legacy Disk RAID 0/3"; }
    // 1 MiB x lanes x the most data paths of a lane (a raid3 lane counts one
    // path less; at least 1).
    FarMemoryTuningParameters default_tuning() const override;
    // Every path of every lane x buffer per file.
    uint64_t buffer_memory() const override;
    std::unique_ptr<Object> settings_object() const override;
    // "BufferPerFile" and "Lanes" with display texts.
    std::unique_ptr<Object> report_object() const override;
};

}  // namespace kvp
