// Whether this process may lock its pages in memory.
#pragma once

namespace kvp {

// The first call tries to lock all current pages (and unlocks them again);
// later calls return that answer without a system call. Prints nothing.
bool can_lock_pages();

}  // namespace kvp
