// The removal of the object files an earlier run left in swap folders. Both
// far-memory frameworks clean through it; they differ in their folders and
// in which names count as stale (StaleNameRule).
//
// Checkpoint files are kept, and so is anything but a regular file: a link
// is never followed out of the folder. A folder that does not exist is
// skipped, never made.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvp {

enum class StaleNameRule {
    // "kqr_" … ".sf" or "kqr_" … ".sf.checksums", without "checkpoint"
    // anywhere in the name.
    disk_raid0,
    // "kqr_" … ".sf" or "kqr_" … ".sf.checksums", not beginning
    // "kqr_checkpoint".
    legacy_r03,
};

bool is_stale_object_name(std::string_view name, StaleNameRule rule);

// `each` with the folder's descriptor and the name of every regular file in
// it whose name `wanted` takes (links and other kinds are passed over); a
// folder that is a link or cannot be opened has none.
void for_each_regular_file(const std::string& folder, const std::function<bool(std::string_view)>& wanted,
                           const std::function<void(int, const std::string&)>& each);

// Takes the lock of every existing folder first (a folder another process
// uses: its InvalidParametersException, and nothing is removed anywhere),
// then removes the stale regular files of each; a file that cannot be
// removed stays. The locks are let go at the end.
void remove_stale_objects(const std::vector<std::string>& folders, StaleNameRule rule);

}  // namespace kvp
