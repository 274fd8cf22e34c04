// The refusals of "-swap:<mode> <folder>...": the words each case gives,
// then, on a line of its own, what the option takes.
#pragma once

#include <string>

namespace kvp::test {

inline const std::string swap_forms =
    "-swap:raid0 <folder> [<folder> ...] (a RAID 0 lane per folder) or -swap:raid3 <folder> <folder> "
    "[<folder> ...] (one RAID 3 lane).";

inline std::string swap_without_folders_text(const std::string& option) {
    return "Expected more parameters.\n" + option + " takes its swap folders right after it, before the next option: " +
           swap_forms;
}

// A mode but raid0 and raid3.
inline std::string swap_unknown_mode_text(const std::string& mode) {
    return "Unrecognized mode: " + mode + "\nThe modes are raid0 and raid3: " + swap_forms;
}

// raid3 with one folder.
inline const std::string swap_raid3_one_folder_text =
    "Invalid RaidFile configuration.\n-swap:raid3 takes 2 to 8 folders, its data folders and one for parity, and "
    "was given 1; one folder is -swap:raid0 <folder>.";

}  // namespace kvp::test
