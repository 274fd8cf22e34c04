// The small screens behind the far-memory settings items: the interleave
// width and buffer-size prompts, the "Add a new Group" menus and the "Far
// Memory Performance Tuning" screen. They change the record they are given.
// Also the readers the far-memory screens share, which end every question
// once the input has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
// A size, at least 1 MiB, as the legacy buffer per path. The end of the
// input before an answer changes nothing.
void menu_r03_buffer_size(R03::Parameters& parameters);
// A size, at least 1 MiB, as the list's buffer per path, then
// RaidGroupList::set_buffer_size. The end of the input changes nothing.
void menu_group_buffer_size(RaidGroupList& groups);
// RAID 0, RAID 3 or Cancel through RaidGroupList::add_group (a 65th group
// raises InvalidParametersException). The end of the input cancels.
void menu_add_raid_group(RaidGroupList& groups);
// RAID 0, RAID 3 or Cancel appended to the legacy lanes; with 64 lanes
// already InvalidParametersException before the screen. The end of the
// input cancels.
void menu_add_r03_group(R03::Parameters& parameters);
// Until 0: restore the defaults, or type a BytesPerSeek (the hand-entered
// flag is then set).
void show_far_memory_tuning(FarMemoryTuningParameters& tuning, const FarMemoryTuningParameters& defaults);

// Console::scan_int_range (a refused answer says why too), but when the
// input ends before an answer in range there is none: an empty line there is
// nobody's 0.
std::optional<uint64_t> scan_choice(std::string_view prompt, uint64_t lo, uint64_t hi);
std::optional<int64_t> scan_choice_signed(std::string_view prompt, int64_t lo, int64_t hi);

// One path answer: `prompt` shows the question, a line is read in 'T' and
// `take` returns true when it used the line. A line it refuses, or a
// kvp::Exception it raises (printed), asks again; when the input has ended
// the program ends with "Unexpected end of input.".
void read_path_answer(const std::function<void()>& prompt, const std::function<bool(const std::string&)>& take);

// "This path is not writable." in 'R', then the colours reset.
void print_path_not_writable();
// "Path <index>:  " with the index right-aligned in `width`.
void print_path_prompt(size_t index, size_t width);
// "How many drives? (min = <lowest>, max = <highest>)".
void print_drive_count_question(uint64_t lowest, uint64_t highest);

}  // namespace kvp
