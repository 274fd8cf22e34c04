// The refusal of "-swap:<mode>" without folders: the words every option
// without its argument gives, then the forms the option takes.
#pragma once

#include <string>

namespace kvp::test {

inline std::string swap_without_folders_text(const std::string& option) {
    return "Expected more parameters.\n" + option +
           " takes its swap folders right after it, before the next option: -swap:raid0 <folder> [<folder> ...] "
           "(a RAID 0 lane per folder) or -swap:raid3 <folder> <folder> [<folder> ...] (one RAID 3 lane).";
}

}  // namespace kvp::test
