// Sizing and placing the transforms' precomputed tables for a product limit:
// one sizer per module, grown by AlgorithmTable::prepare_tables, then laid out
// back to back in one 64-byte-aligned block described by a TransformTableSet.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "multiply/fft_table_sizer.h"
#include "multiply/table_sizer_base.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"

namespace kvp {

// Where one product limit's tables lie. A ComputeContext carries it.
class TransformTableSet {
public:
    uint64_t limit = 0;  // the largest product in bits the tables cover
    void* fft = nullptr;  // null when the FFT's sizer is off
    // Each integer module's at its index; null when its sizer is off.
    void* modules[twiddle_module_slots] = {};
    std::unique_ptr<void, AlignedBlockRelease> block;  // set by the owner of the set

    void*& tables_of(const TwiddleModule& module) { return modules[module.index]; }
    void* tables_of(const TwiddleModule& module) const { return modules[module.index]; }
};

// One sizer per module for one product limit.
struct MulSizer {
    uint64_t limit = ~uint64_t(0);  // last limit prepared for; all-ones: none
    FftTableSizer fft;
    // One per registered integer module, at its index; each off at first.
    std::vector<TwiddleSizer> modules;

    MulSizer();

    // Sum of the sizers' bytes: what a block for place_tables must hold.
    uint64_t bytes() const;
    // The sizer of an integer module.
    TwiddleSizer& twiddle(const TwiddleModule& module) { return modules[module.index]; }

    // Fills `set` (limit and the pointers; not the owner) with the sizer's
    // tables laid out back to back at p, the FFT's first, then the integer
    // modules' by index, a sizer with limit 0 taking no room and giving a
    // null pointer. p must be 64-byte aligned and hold bytes(). Returns the
    // end of the last table. With a parallelizer and tasks >= 2 the tables
    // are built side by side, each spread over the tasks where it can be.
    static void* place_tables(TransformTableSet& set, void* p, const MulSizer& sizer,
                              Parallelizer* parallelizer = nullptr, uint64_t tasks = 1);
};

}  // namespace kvp
