// Far-memory settings records: the I/O tuning, and the two far-memory
// frameworks ("disk-raid0" and "legacy-r03") with their parameter records,
// configuration and report objects, summaries, swap-folder cleanup and the
// command-line form of the legacy one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "farmemory/far_memory_framework.h"
#include "platform/memory/memory_allocator.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

class ConfigNode;
class Object;

inline constexpr uint64_t min_bytes_per_seek = 4096;
inline constexpr uint64_t max_bytes_per_seek = 9223372036854775807ull;

// What the settings readers accept. Interleave widths from 4 KiB to 256 MiB
// (exponents 12 to 28); a lane buffer of at least 8 widths. No I/O buffer
// can exceed 2^46 bytes, half the 47-bit user address space: beyond that it
// could never be mapped beside the rest of the program. A legacy path
// buffer is at least 1 MiB. I/O worker priority levels 0 (left alone) to 3,
// the highest level the program itself runs threads at; a negative level
// would put a worker into real-time scheduling, not below the others.
inline constexpr uint64_t min_interleave_width = uint64_t{1} << 12;
inline constexpr uint64_t max_interleave_width = uint64_t{1} << 28;
inline constexpr uint64_t min_lane_buffer_widths = 8;
inline constexpr uint64_t max_io_buffer_bytes = uint64_t{1} << 46;
inline constexpr uint64_t min_buffer_per_file = 1048576;
inline constexpr int32_t max_worker_priority = 3;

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
    // Reads a "FarMemoryTuning" object; `user_set` is clear. "BytesPerSeek"
    // from 4096 to 2^63 - 1; "ParallelAccess" must be one of the three mode
    // texts, else InvalidParametersException ("FarMemoryTuningParameters()",
    // "Invalid ParallelAccess mode: <text>").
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

struct LaneConfig {
    std::string path;
    AllocatorHolder buffer_allocator;
    SchedulingGroup worker_cores;  // empty: the worker is not pinned
    int32_t worker_priority = 2;

    // Path "", the default allocator, no cores, priority 2.
    LaneConfig();
};

struct Parameters {
    uint64_t seed = 0;  // handed on by the holder's owner
    uint32_t interleave_log2 = 18;
    uint64_t buffer_per_lane = 67108864;
    bool checksums = true;
    bool raw_io = true;
    std::vector<LaneConfig> lanes;
    uint64_t blocks_per_lane = 0;  // derived, never written

    // The defaults: one lane with an empty path; normalised.
    explicit Parameters(uint64_t seed = 0);

    // Reads a disk-raid0 object (context label "FarMemory"): "InterleaveWidth"
    // rounded up to a power of two, "BufferPerLane" down to whole widths,
    // "WorkerThreadPriority" and the cores, each within the bounds above
    // (the settings readers' range error). Errors: ParseException "Paths
    // cannot be empty." for no lanes and "Unable to write to: <path>" for a
    // lane folder that cannot be written.
    static Parameters from_config(const ConfigNode& node, uint64_t seed);

    // Exponent clamped to 12..28; the buffer becomes a whole number of
    // widths, at least 8, at most max_io_buffer_bytes.
    void clamp_raid_buffer();

    uint64_t interleave_width() const { return uint64_t{1} << interleave_log2; }
    // The widths a lane's buffer holds for a far memory of `far_bytes` (0:
    // no bound): no more than a lane can be asked to move of it at once
    // (its share in whole widths and two more for the ends of a transfer),
    // no fewer than the 8 of the smallest buffer, at most blocks_per_lane.
    uint64_t blocks_for(uint64_t far_bytes) const;

    // "InterleaveWidth", "BufferPerLane", "Checksums", "RawIO", "Lanes".
    std::unique_ptr<Object> to_object() const;
};

// The swap folder of lane `lane`: "kqs-<lane>" under the path.
std::string lane_folder(const std::string& path, size_t lane);

}  // namespace DiskRaid0

namespace R03 {

enum class RaidType : int32_t {
    raid0 = 0,
    raid3 = 1,
};

struct LaneConfig {
    RaidType type = RaidType::raid0;
    std::vector<std::string> paths;

    // The lane's lines of the "Current Raid-File Settings" view of a
    // settings record; the bytes needed are split over its data paths.
    void print(uint64_t bytes_needed) const;
};

inline constexpr size_t max_lanes = 64;
inline constexpr size_t max_paths_per_lane = 8;

struct Parameters {
    std::vector<LaneConfig> lanes;
    uint64_t buffer_per_file = 67108864;
    bool raw_io = true;
    AllocatorHolder buffer_allocator;
    // Neither is written to or read from the object form. The seed, handed on
    // by the holder's owner, keys the checksums; without checksums the path
    // files are plain and nothing but parity guards what is read back.
    uint64_t seed = 0;
    bool checksums = true;

    // One raid0 lane holding one empty path, 64 MiB per file, raw I/O, the
    // default allocator.
    Parameters();
    // Reads a legacy object (context label "Raid-File 0/3"). "BufferPerFile"
    // from 1 MiB to 2^46 bytes (the settings readers' range error). At most 64
    // lanes of at most 8 paths (InvalidParametersException
    // "R03::Parameters()"); "Type" "raid0" or "raid3", else
    // InvalidParametersException("", "Invalid Raid Type: <text>").
    explicit Parameters(const ConfigNode& node);

    // "BufferPerFile", "Allocator", "RawIO", "Lanes"; object comment
    // "Raid-File 0/3".
    std::unique_ptr<Object> to_object() const;
};

// The swap folder of path `index` of lane `lane`: "kqs-<two-digit
// lane>-<index>" under the path.
std::string path_folder(const std::string& path, size_t lane, size_t index);

}  // namespace R03

class DiskRaid0Settings final : public FarMemoryFramework {
public:
    DiskRaid0::Parameters parameters;

    explicit DiskRaid0Settings(DiskRaid0::Parameters parameters = DiskRaid0::Parameters());

    const char* name() const override { return "disk-raid0"; }
    const char* label() const override { return "Disk RAID 0"; }
    // 1 MiB per lane.
    FarMemoryTuningParameters default_tuning() const override;
    // At least one lane.
    bool is_valid() const override;
    bool detects_errors() const override { return parameters.checksums; }
    // lanes x buffer per lane, plus 4 bytes per interleave block of that
    // when checksums are on.
    uint64_t io_buffer_bytes() const override;
    // The same for the buffers of DiskRaid0::Parameters::blocks_for.
    uint64_t io_buffer_bytes_for(uint64_t far_bytes) const override;
    // Three per lane: its worker, its disk thread and its closer.
    uint64_t io_threads() const override;
    // "Disk Raid 0:  ", then the one lane's path or the lane count.
    void print_summary() const override;
    // In every lane folder: "kqr_*.sf" and "kqr_*.sf.checksums".
    void clean_swap_folders() const override;
    // The lane folders.
    std::vector<std::string> swap_folders() const override;
    // Each lane an equal share in whole interleave widths, and its side file
    // with checksums on.
    std::vector<DiskNeed> disk_needs(uint64_t bytes) const override;
    // A DiskRaid0::Allocator.
    std::unique_ptr<FileAllocator> create_allocator(AllocationContext& context, uint64_t limit,
                                                    PlacementReport* report, const ConfigNode* statistics,
                                                    uint64_t buffer_far_bytes = 0) const override;
    // One with buffers of one block.
    std::unique_ptr<FileAllocator> create_check_allocator(AllocationContext& context) const override;
    std::unique_ptr<Object> to_config() const override;
    // An empty object.
    std::unique_ptr<Object> to_display_config() const override;

    // The lane count and the configuration object as text, then a pause.
    void view_config() const;
};

class LegacyR03Settings final : public FarMemoryFramework {
public:
    R03::Parameters parameters;

    explicit LegacyR03Settings(R03::Parameters parameters = R03::Parameters());

    // The "-swap:<mode> <path>..." form, the cursor at the option; the paths
    // end at the next word that starts with "-" (the next option) or at the
    // end of the list. No option: CommandLineException "Expected more
    // parameters."; no path: InvalidParametersException "Expected more
    // parameters."; a mode but "raid0" or "raid3": "Unrecognized mode:
    // <mode>"; a raid3 lane of one path: "Invalid RaidFile configuration."
    // and how many folders it takes; each of these three, on a line of its
    // own, ends in the forms the option takes. A path that is no folder one
    // can write in: swap_folder_refusal.
    static std::unique_ptr<LegacyR03Settings> from_arguments(CommandLine::ArgumentList& args);

    const char* name() const override { return "legacy-r03"; }
    const char* label() const override { return "Legacy Disk RAID 0/3"; }
    // 1 MiB x lanes x the most data paths of a lane (a raid3 lane counts one
    // path less; at least 1).
    FarMemoryTuningParameters default_tuning() const override;
    // Some lanes, and none a raid0 lane without a path or a raid3 lane of
    // fewer than two. A lane type outside the two, met first:
    // InvalidParametersException "Invalid Raid Type".
    bool is_valid() const override;
    bool detects_errors() const override { return parameters.checksums; }
    // The path buffers the lanes' groups allocate for the buffer per file
    // (raid_buffer_bytes): every path, parity too, whole rows of blocks.
    // With checksums, 4 bytes per 4096 of that more.
    uint64_t io_buffer_bytes() const override;
    // One per path, parity too: a transfer, one at a time, runs every path
    // of every lane on a thread of its own.
    uint64_t io_threads() const override;
    // "LegacyR03: ", then the one path, or the shape and its path count.
    void print_summary() const override;
    // In every path folder: "kqr_*.sf" and "kqr_*.sf.checksums".
    void clean_swap_folders() const override;
    // The path folders, lane by lane.
    std::vector<std::string> swap_folders() const override;
    // Each path (parity too) its group's blocks of the rows the bytes take,
    // and its side file with checksums on.
    std::vector<DiskNeed> disk_needs(uint64_t bytes) const override;
    // A RaidDescriptor; the context and the buffer figure are not used.
    std::unique_ptr<FileAllocator> create_allocator(AllocationContext& context, uint64_t limit,
                                                    PlacementReport* report, const ConfigNode* statistics,
                                                    uint64_t buffer_far_bytes = 0) const override;
    // A RaidDescriptor with the smallest path buffers that asks nobody: a
    // RAID 3 group takes the loss of one path for the check, as the resume's
    // menu may flag it and rebuild it from parity.
    std::unique_ptr<FileAllocator> create_check_allocator(AllocationContext& context) const override;
    std::unique_ptr<Object> to_config() const override;
    // "BufferPerFile" and "Lanes" with display texts.
    std::unique_ptr<Object> to_display_config() const override;
    void adopt_seed(uint64_t seed) override { parameters.seed = seed; }

    // "Current Raid-File Settings" of the record; the bytes needed (0 when
    // unknown) are split over the lanes (raid_group_menus.cpp).
    void print_config(uint64_t bytes_needed) const;
};

// One RAID group as the one-line summaries see it: type 0 (RAID 0) or 1
// (RAID 3) and its paths.
struct RaidShape {
    int32_t type = 0;
    std::vector<std::string> paths;
};

struct RaidSummaryTexts {
    const char* one_path;  // before the path of one group of one path
    const char* raid3;     // then the path count
    const char* raid0;     // then the group count
    const char* custom;    // then the path count
};

// The rest of a summary line by the groups' shape: one path, one RAID 3
// group, single-path RAID 0 groups, or anything else; colour 'w' at its end.
void print_raid_summary(const std::vector<RaidShape>& groups, const RaidSummaryTexts& texts);

// The factories of read_far_memory_config: a framework owning a record read
// from the object.
std::unique_ptr<FarMemoryFramework> make_disk_raid0_settings(const ConfigNode& node, uint64_t seed);
std::unique_ptr<FarMemoryFramework> make_legacy_r03_settings(const ConfigNode& node, uint64_t seed);

}  // namespace kvp
