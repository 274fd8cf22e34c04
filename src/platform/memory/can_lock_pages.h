// Whether this process may lock its pages in memory.
#pragma once

namespace kvp {

// The first call asks the kernel (probe_page_locking) and keeps the answer;
// concurrent first calls wait for that one probe, later calls return the
// answer without a system call. Prints nothing.
bool can_lock_pages();

// Tries to lock every current page and unlocks them all again on success;
// asks the kernel on every call. Leaves nothing locked either way.
bool probe_page_locking();

}  // namespace kvp
