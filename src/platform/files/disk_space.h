// The free space of the folders a run is to fill, asked before anything is
// computed: a run that cannot hold its files would lose its work at the end.
// The folders on one file system are summed against what that file system
// has free, so two lanes on one disk count together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvp {

// What one folder is to hold at the most at once.
struct DiskNeed {
    std::string folder;  // as the user gave it; empty: the current folder
    uint64_t bytes = 0;
};

// One file system that has too little free.
struct DiskShortfall {
    std::vector<std::string> folders;  // its folders, in the order first met, each once
    uint64_t needed = 0;
    uint64_t free = 0;
};

// The needs summed (saturating) per file system (the st_dev of the folder,
// or of its nearest existing parent for one not made yet), against the space
// it has free for unprivileged users (f_bavail x f_frsize), both through the
// file-call seam. A folder whose file system cannot be asked, or tells no
// size (f_blocks 0, as pseudo file systems do), is not held against it.
std::vector<DiskShortfall> find_disk_shortfalls(const std::vector<DiskNeed>& needs);

// "Not enough disk space to start.", then for each file system its folders
// ("./" for the current one), the bytes needed and the bytes free, and what
// the user can do.
std::string disk_shortfall_text(const std::vector<DiskShortfall>& shortfalls);

// InvalidParametersException with that text when a file system has too
// little free; nothing otherwise.
void check_disk_space(const std::vector<DiskNeed>& needs);

}  // namespace kvp
