/*
 * Decides whether the batch just read into a group's path buffers can be used, repairing it in
 * place first where parity allows. Both recoveries hand settle_read_pass the fault mask and two
 * callbacks, one that rebuilds a path's slots and one that judges a pass without faults. A true
 * result ends the caller's read loop and false makes it read the same batch again; the other ways
 * out are a raised checksum exception and the end of the program. The slots are counted as the
 * read pass filled them, so a cursor passed in must be the batch's unadvanced replay cursor.
 */
#include "farmemory/raid_recovery.h"

#include <bit>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "farmemory/raid_file.h"

namespace kvp {

namespace {

// Holds alive on this thread. Being per thread, it tells a nested hold from a first one without
// touching the lock.
thread_local int raid_console_depth = 0;

// An answer read at the end of input is no one's answer.
void quit_if_input_ended() {
    if (ConsoleIO::backend().input_ended()) exit_program(1);
}

// Gives -1 when no path is flagged, hence the signed result. Only a negative status counts; a
// positive one is a tally of read faults on a path still in use.
int64_t lowest_failed_path(const RaidGroup& group) {
    for (size_t i = 0; i < group.paths.size(); i++)
        if (group.paths[i].status < 0) return static_cast<int64_t>(i);
    return -1;
}

// The single-fault repair's report; the caller rebuilds.
void report_single_fault(RawFileSet& set, uint64_t k) {
    Console::print_warning("An I/O Read Fault has been detected. Recovering from parity.");
    Console::print_label_value_line("File", set.path_name(k), 'Y');
    Console::println();
    // Reached only while failed_paths is 0. On a path flagged with -1 the increment would give 0
    // and bring it back into use.
    set.group().paths[k].status++;
}

// A store merges into the partly covered rows it read: those must be sound
// before they are written back with a fresh parity.
bool partial_rows_consistent(const RaidGroup& group, uint64_t runs, StripeCursor cursor) {
    // Runs lie packed in the buffers, so the slot advances by each run's rows. With runs of 3 and
    // 2 rows, the first takes slots 0 to 2 and the second 3 and 4; a partial last row of the
    // second is slot 3 + 2 - 1 = 4.
    uint64_t slot = 0;
    StripeRun run;
    for (uint64_t i = 0; i < runs; i++) {
        cursor.next(run);
        if (run.rows == 0) continue;
        if (run.partial_first && group.check_stored_parity(slot, 1) != 0) return false;
        if (run.partial_last && group.check_stored_parity(slot + run.rows - 1, 1) != 0) return false;
        slot += run.rows;
    }
    return true;
}

}  // namespace

// Ownership is settled before the depth goes up: the hold that finds 0 locks, and only that one
// unlocks. Holds must therefore end in reverse order on the thread that made them, as scoped
// locals do.
RaidConsoleHold::RaidConsoleHold() : m_owner(raid_console_depth == 0) {
    if (m_owner) console_mutex.lock();
    raid_console_depth++;
}

RaidConsoleHold::~RaidConsoleHold() {
    raid_console_depth--;
    if (m_owner) console_mutex.unlock();
}

// A zero mask would give 64, which is no path index. For mask 6 (bits 1 and 2) the result is 1.
uint64_t lowest_path(uint64_t mask) { return static_cast<uint64_t>(std::countr_zero(mask)); }

bool RaidFailureMenu::ask(const std::string& name, int32_t tolerated) {
    RaidConsoleHold hold;
    // A group with nothing to spare is never offered the flag.
    const bool can_flag = tolerated > 0;
    Console::print_warning("A Raid-File operation has failed.");
    Console::print_label_value_line("Path", name, 'Y');
    Console::println();
    Console::print("This raid group can tolerate ", ' ');
    Console::print_int(tolerated, 0, tolerated != 0 ? 'G' : 'R');
    Console::set_color('w');
    Console::println_color(tolerated == 1 ? " more failure. (excluding this one)\n"
                                          : " more failures. (excluding this one)\n",
                           ' ');
    Console::println_color("What do you wish to do?\n", ' ');
    Console::println_color("  0  -  Re-attempt the operation. (This may solve intermittent failures.)", 'Y');
    if (!can_flag) {
        Console::println_color("  1  -  Flag the drive as failed and continue.", 'y');
        Console::println_color("  2  -  Rebuild the drive on a different path.", ' ');
    } else {
        Console::println_color("  1  -  Flag the drive as failed and continue.", ' ');
        Console::println_color("        (This raid group will not be able to tolerate anymore failures.)", ' ');
        Console::println_color("  2  -  Rebuild this drive onto a new path and continue.", 'y');
        Console::println_color("        (Not Implemented Yet)", ' ');
    }
    Console::println_color("  3  -  Quit.\n", 'Y');
    Console::set_color('w');
    for (;;) {
        const uint64_t x = Console::scan_int_range("option: ", 0, 3, 'T');
        // Tested before the answer is used, so that a value returned at the end of input cannot
        // pass for a choice.
        quit_if_input_ended();
        if (x == 0) return false;
        // Choice 2, and choice 1 when flagging is not offered, match none of these tests and
        // prompt again.
        if (x == 1 && can_flag) return true;
        if (x == 3) exit_program(1);
    }
}

// Uses the same slot arithmetic as partial_rows_consistent. Wholly covered rows are left out
// because the store overwrites them anyway. A one-row run partial at both ends is rebuilt twice
// with the same result, since path k is derived from the other paths alone.
void rebuild_partial_rows(RaidGroup& group, uint64_t runs, uint64_t k, StripeCursor cursor) {
    uint64_t slot = 0;
    StripeRun run;
    // At least one step, as the batch's replay always makes.
    uint64_t i = 0;
    do {
        cursor.next(run);
        if (run.rows != 0) {
            if (run.partial_first) group.rebuild_path(slot, 1, k);
            if (run.partial_last) group.rebuild_path(slot + run.rows - 1, 1, k);
            slot += run.rows;
        }
    } while (++i < runs);
}

namespace {

// Blocks that failed their checksums: the one faulty path of a healthy
// RAID 3 group is repaired as any faulty path is, once their report is
// printed; anything else raises the lowest path's failure.
void settle_checksum_failures(RawFileSet& set, uint64_t mask, const ChecksumFailures& failures) {
    if (failures.mask == 0) return;
    const RaidGroup& group = set.group();
    const uint64_t k = lowest_path(failures.mask);
    // Counts the whole fault mask, not just the checksum failures. If path 0 failed its read and
    // path 2 its checksum, mask is 5 with two bits set, so path 2's exception is raised: parity
    // can replace one missing path, not two.
    const bool repairable = group.type == 1 && group.failed_paths == 0 && std::popcount(mask) == 1;
    if (!repairable) std::rethrow_exception(failures.raised.at(k));
    RaidConsoleHold hold;
    try {
        // An exception_ptr can be read only by rethrowing it, hence the throw and catch just to
        // print.
        std::rethrow_exception(failures.raised.at(k));
    } catch (const Exception& e) {
        e.print();
    }
}

// What both recoveries do with a fault mask: `rebuild(k)` repairs path k of
// the batch from parity, `on_clean()` is the answer to a pass without faults
// (a degraded group has already been rebuilt by then).
template <typename Rebuild, typename Clean>
bool settle_read_pass(RawFileSet& set, uint64_t mask, const ChecksumFailures& failures, const char* label,
                      Rebuild rebuild, Clean on_clean) {
    RaidGroup& group = set.group();
    // Comes first because it may throw. If it returns with a checksum failure, the mask holds that
    // single path of a healthy RAID 3 group and control reaches the single-fault branch below.
    settle_checksum_failures(set, mask, failures);
    if (mask == 0) {
        if (group.type != 1) return true;
        // A path flagged failed is skipped by the read pass without setting a mask bit, so its
        // buffer holds nothing current even though the mask is 0. Parity is used up by the
        // rebuild, so on_clean's consistency check is not run.
        const int64_t failed = lowest_failed_path(group);
        if (failed >= 0) {
            rebuild(static_cast<uint64_t>(failed));
            return true;
        }
        return on_clean();
    }
    const uint64_t k = lowest_path(mask);
    // With 0 tolerated the menu cannot return true, so this either reads again or quits.
    if (group.type == 0) return RaidFailureMenu::ask(set.path_name(k), 0);
    if (group.type != 1) return true;
    // Held through the report and the rebuild, so that output from other groups' threads cannot
    // land in between.
    RaidConsoleHold hold;
    if (group.failed_paths > 0) return RaidFailureMenu::ask(set.path_name(k), 0);
    if (std::popcount(mask) == 1) {
        report_single_fault(set, k);
        rebuild(k);
        return true;
    }
    Console::print_label_value_line(label, static_cast<int64_t>(mask), ' ');
    set.report_multiple_faults(mask);
    return false;
}

}  // namespace

bool raid_lp_recover(RawFileSet& set, const StripeCursor& cursor, uint64_t runs, uint64_t mask,
                     const ChecksumFailures& failures) {
    RaidGroup& group = set.group();
    return settle_read_pass(
        set, mask, failures, "kvd_rf2_process_raid_lp() -> ret",
        [&](uint64_t k) { rebuild_partial_rows(group, runs, k, cursor); },
        [&] { return partial_rows_consistent(group, runs, cursor) || set.parity_mismatch_menu(); });
}

bool raid_la_recover(RawFileSet& set, uint64_t first, uint64_t slots, uint64_t mask,
                     const ChecksumFailures& failures) {
    RaidGroup& group = set.group();
    return settle_read_pass(
        set, mask, failures, "kvd_rf2_process_raid_la() -> ret",
        [&](uint64_t k) { group.rebuild_path(first, slots, k); }, [&] { return set.verify_parity(first, slots); });
}

void RawFileSet::report_multiple_faults(uint64_t mask) {
    RaidConsoleHold hold;
    Console::print_warning("I/O Read Faults have been detected in multiple drives.", true);
    Console::println_color("The program is not capable of handling multiple simultaneous I/O failures.\n", ' ');
    Console::println_color("Files:", 'w');
    Console::set_color('Y');
    RaidGroup& group = *m_group;
    // The bound of 64 keeps the shift below the width of the mask.
    for (size_t i = 0; i < group.paths.size() && i < 64; i++) {
        if ((mask >> i & 1) == 0) continue;
        Console::println_color(path_name(i), ' ');
        group.paths[i].status++;
    }
    Console::print_warning("The program will now reattempt the operation...");
    // Unattended (nothing read, or nothing left to read) a re-attempt would
    // repeat for ever.
    if (!Console::pause_by_level(' ')) exit_program(1);
}

bool RawFileSet::verify_parity(uint64_t first, uint64_t slots) {
    if (m_group->check_stored_parity(first, slots) == 0) return true;
    return parity_mismatch_menu();
}

// Returns only false: the buffers cannot be accepted as they are, so the caller has to read them
// again.
bool RawFileSet::parity_mismatch_menu() {
    RaidConsoleHold hold;
    Console::print_warning("A parity mismatch has been detected.", true);
    Console::println_color("This is a serious error because it has not been detected by hardware CRC.\n", ' ');
    Console::println_color("This error cannot be recovered because the program cannot determine", ' ');
    Console::println_color("which of the following files are corrupt:", ' ');
    Console::set_color('Y');
    for (size_t i = 0; i < m_group->paths.size(); i++) Console::println_color(path_name(i), ' ');
    Console::println_color("\n", 'w');
    Console::println_color("What do you wish to do?\n", ' ');
    Console::println_color("  0  -  Re-attempt the operation. (This may solve intermittent failures.)", 'Y');
    Console::println_color("  1  -  Quit.\n", ' ');
    Console::set_color('w');
    const uint64_t x = Console::scan_int_range("option: ", 0, 1, 'T');
    quit_if_input_ended();
    if (x == 1) exit_program(1);
    return false;
}

}  // namespace kvp
