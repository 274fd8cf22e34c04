// What a legacy RAID transfer does after a failed path pass or a parity
// mismatch: one faulty path of a healthy RAID 3 group is rebuilt from parity
// without a question; several at once, or a fault a group cannot repair, are
// reported and the batch read again; a mismatch with no I/O error offers only
// re-attempt or quit. `RaidFailureMenu::ask` is the menu of a failed path
// operation. A faulty path is flagged failed only by the user's choice.
//
// A block that failed its checksum is a fault of its path too, repaired the
// same way when it is the one faulty path of a healthy RAID 3 group (its
// report printed first). Anywhere else its exception ("Checksum Mismatch:
// Data Corruption at Offset [...)") is raised out of the transfer: no other
// path holds the data, and reading the same damaged block again cannot help.
//
// Every prompt, pause and report is printed under the console lock, which
// these functions take through `RaidConsoleHold` so that the nested prompts
// do not take it twice. The end of input at any prompt or pause quits
// (exit code 1): nobody is there to answer, and a re-attempt would repeat
// for ever.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "farmemory/raid_groups.h"

namespace kvp {

class RawFileSet;

// The console lock, taken once per thread however deeply the holds nest.
class RaidConsoleHold {
public:
    RaidConsoleHold();
    ~RaidConsoleHold();
    RaidConsoleHold(const RaidConsoleHold&) = delete;
    RaidConsoleHold& operator=(const RaidConsoleHold&) = delete;

private:
    bool m_owner;
};

namespace RaidFailureMenu {
// "A Raid-File operation has failed." with the path file's name and the
// failures the group still tolerates (t). true: flag the drive as failed
// (only offered while t is not 0); false: re-attempt; quit ends the program.
bool ask(const std::string& name, int32_t tolerated);
}  // namespace RaidFailureMenu

// The paths of a read pass whose blocks failed their checksums (bit j: path
// j, which is in the pass's fault mask too) and what each raised.
struct ChecksumFailures {
    uint64_t mask = 0;
    std::vector<std::exception_ptr> raised;  // by path
};

// After the partial-row read pass of a store batch (bit j of `mask`: path j
// failed): true when the batch's partial rows are good to merge into, false
// to read them again.
bool raid_lp_recover(RawFileSet& set, const StripeCursor& cursor, uint64_t runs, uint64_t mask,
                     const ChecksumFailures& failures = {});
// After the full read pass of a load batch over slots [first, first +
// slots): true when the slots hold the stored data.
bool raid_la_recover(RawFileSet& set, uint64_t first, uint64_t slots, uint64_t mask,
                     const ChecksumFailures& failures = {});
// Rebuilds path k's partly covered rows of the batch the cursor replays.
void rebuild_partial_rows(RaidGroup& group, uint64_t runs, uint64_t k, StripeCursor cursor);
// The lowest set bit of a non-zero mask.
uint64_t lowest_path(uint64_t mask);

}  // namespace kvp
