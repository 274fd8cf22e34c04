// The small screens behind the far-memory settings items: the interleave
// width and buffer-size prompts, the "Add a new Group" menus and the "Far
// Memory Performance Tuning" screen. They change the record they are given.
#pragma once

#include <cstdint>

namespace kvp {

struct FarMemoryTuningParameters;
struct RaidGroupList;
class DiskRaid0Settings;

namespace R03 {
struct Parameters;
}

// A size, 0 cancels; the width becomes the next power of two within
// 2^12..2^28 and the buffer is normalised to it.
void menu_interleave_width(DiskRaid0Settings& settings);
// A size, 0 cancels; the buffer per lane, normalised to the width.
void menu_raid0_buffer_size(DiskRaid0Settings& settings);
// A size, at least 1 MiB, as the legacy buffer per path.
void menu_r03_buffer_size(R03::Parameters& parameters);
// A size, at least 1 MiB, as the list's buffer per path, then
// RaidGroupList::set_buffer_size.
void menu_group_buffer_size(RaidGroupList& groups);
// RAID 0, RAID 3 or Cancel through RaidGroupList::add_group (a 65th group
// raises InvalidParametersException).
void menu_add_raid_group(RaidGroupList& groups);
// RAID 0, RAID 3 or Cancel appended to the legacy lanes.
void menu_add_r03_group(R03::Parameters& parameters);
// Until 0: restore the defaults, or type a BytesPerSeek (the hand-entered
// flag is then set).
void show_far_memory_tuning(FarMemoryTuningParameters& tuning, const FarMemoryTuningParameters& defaults);

}  // namespace kvp
