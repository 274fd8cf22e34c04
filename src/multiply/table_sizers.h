// Sizing and placing the transforms' precomputed tables for a product limit:
// one sizer per module, grown by AlgorithmTable::prepare_tables, then laid out
// back to back in one 64-byte-aligned block described by a TransformTableSet.
#pragma once

#include <cstdint>
#include <memory>

#include "multiply/fft_table_sizer.h"
#include "multiply/table_sizer_base.h"
#include "multiply/twiddle_sizer.h"

namespace kvp {

// Gives an aligned_malloc block back to aligned_free.
struct AlignedBlockRelease {
    void operator()(void* p) const noexcept;
};

// Where one product limit's tables lie. A ComputeContext carries it.
class TransformTableSet {
public:
    uint64_t limit = 0;  // the largest product in bits the tables cover
    void* fft = nullptr;  // each null when the module's sizer is off
    void* n32 = nullptr;
    void* n64 = nullptr;
    void* vst = nullptr;
    void* c17 = nullptr;
    std::unique_ptr<void, AlignedBlockRelease> block;  // set by the owner of the set
};

// One sizer per module for one product limit.
struct MulSizer {
    uint64_t limit = ~uint64_t(0);  // last limit prepared for; all-ones: none
    FftTableSizer fft;
    TwiddleSizer n32{TransformModule::n32};
    TwiddleSizer n64{TransformModule::n64};
    TwiddleSizer vst{TransformModule::vst};
    TwiddleSizer c17{TransformModule::c17};

    // Sum of the five sizers' bytes: what a block for place_tables must hold.
    uint64_t bytes() const;
    // The sizer of an integer module.
    TwiddleSizer& twiddle(TransformModule module);

    // Fills `set` (limit and the five pointers; not the owner) with the
    // sizer's tables laid out back to back at p in the order FFT, N32, N64,
    // VST, C17, a sizer with limit 0 taking no room and giving a null
    // pointer. p must be 64-byte aligned and hold bytes(). Returns the end of
    // the last table.
    static void* place_tables(TransformTableSet& set, void* p, const MulSizer& sizer);
};

}  // namespace kvp
