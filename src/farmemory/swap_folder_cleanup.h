// The removal of the object files an earlier run left in swap folders. Both
// far-memory frameworks clean through it; they differ in their folders and
// in whether checksum side files count.
//
// Checkpoint files ("checkpoint" anywhere in the name) are kept, and so is
// anything but a regular file: a link is never followed out of the folder.
// A folder that does not exist is skipped, never made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvp {

// "kqr_" … ".sf" (or, with `checksum_files`, "kqr_" … ".sf.checksums")
// without "checkpoint" in it.
bool is_stale_object_name(std::string_view name, bool checksum_files);

// Takes the lock of every existing folder first (a folder another process
// uses: its InvalidParametersException, and nothing is removed anywhere),
// then removes the stale regular files of each; a file that cannot be
// removed stays. The locks are let go at the end.
void remove_stale_objects(const std::vector<std::string>& folders, bool checksum_files);

}  // namespace kvp
