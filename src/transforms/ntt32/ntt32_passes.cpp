/*
 * Holds the current pass set behind one atomic pointer, which starts at the program's own set and
 * can be exchanged while callers read it.
 */
#include "transforms/ntt32/ntt32_passes.h"

#include <atomic>

#include "transforms/ntt32/ntt32_column_passes.h"
#include "transforms/ntt32/ntt32_pass_entries.h"

namespace kvp {

namespace {

constexpr Ntt32PassSet program_passes{ntt32_column_pass_fwd, ntt32_column_pass_inv, ntt32_pass_fwd_top,
                                     ntt32_pass_inv_top,    ntt32_row_pass_fwd,    ntt32_row_pass_inv};
std::atomic<const Ntt32PassSet*> installed{&program_passes};

}  // namespace

const Ntt32PassSet& ntt32_passes() { return *installed.load(std::memory_order_acquire); }

bool ntt32_passes_complete() {
    const Ntt32PassSet& set = ntt32_passes();
    return set.column_pass_fwd && set.column_pass_inv && set.pass_fwd_top && set.pass_inv_top && set.row_pass_fwd &&
           set.row_pass_inv;
}

// The pointer is stored, not the set's contents, so `set` must outlive its time in place and any
// reference ntt32_passes() has handed out.
const Ntt32PassSet* ntt32_install_passes(const Ntt32PassSet* set) {
    return installed.exchange(set != nullptr ? set : &program_passes, std::memory_order_acq_rel);
}

}  // namespace kvp
