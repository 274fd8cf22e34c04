// Sizing and placing the transforms' precomputed tables for a product limit:
// one sizer per module, grown by AlgorithmTable::prepare_tables, then laid out
// back to back in one 64-byte-aligned block described by a TransformTableSet.
#pragma once

#include <cstdint>
#include <memory>

#include "multiply/table_sizer_base.h"
#include "transforms/fft/fft_table_sizer.h"

namespace kvp {

struct ParamRecord;

// The four integer transform modules that size tables through a TwiddleSizer.
enum class TransformModule : uint8_t { n32, n64, vst, c17 };

// What the parameter sets marked for one (p, b) pair need.
struct TwiddleLevels {
    uint32_t bk_levels = 0;  // largest pbk + bk
    uint32_t ck_levels = 0;  // largest ck
    bool used = false;
};

// Sizer of one integer module's records and tables. A transform runs in mode
// p (number of primes) on b * 2^k points, b in {1, 3, 5, 7}; the level table
// holds one entry per (p, b), p from 0 to 11.
class TwiddleSizer final : public TableSizer {
public:
    static constexpr uint32_t mode_slots = 12;
    static constexpr uint32_t b_slots = 4;

    TransformModule module;
    TwiddleLevels levels[mode_slots][b_slots] = {};

    // The module's base bytes, a clear level table, then set_limit(limit).
    explicit TwiddleSizer(TransformModule module, uint64_t limit = 0);

    // Clears the level table, stores the limit, marks the rows of the module's
    // tuned and then default parameter table up to and including the first row
    // that reaches the limit, and recounts the bytes.
    void set_limit(uint64_t limit) override;
    // Writes the module's records at base (setup_module_tables_*) and builds
    // the tables of every record with levels from `tables` on.
    void build(void* base, void* tables) const override;

    // Marks one parameter set and recounts the bytes. bk_levels or ck_levels
    // 0 takes the module's defaults for (p, b). Marks never lower a level.
    // b outside {1, 3, 5, 7} raises the silent-abort signal (a plain int 0);
    // p above 11 raises InvalidParametersException "Out-of-bounds.".
    void mark(uint32_t p, uint32_t b, uint32_t bk_levels, uint32_t ck_levels);
    // As mark, without recounting: for walks over many rows that recount once.
    void mark_levels(uint32_t p, uint32_t b, uint32_t bk_levels, uint32_t ck_levels);
    // table_bytes = sum over the used pairs of the module's mode map, in
    // ascending (p, b) order, of the pair's table bytes for its levels.
    void update_bytes();

    // The entry of (p, b); p below 12, b in {1, 3, 5, 7}.
    const TwiddleLevels& entry(uint32_t p, uint32_t b) const { return levels[p][b / 2]; }

    // The module's default (bk levels, ck levels) for (p, b).
    static void default_levels(TransformModule module, uint32_t p, uint32_t b, uint32_t& bk_levels,
                               uint32_t& ck_levels);

    // TableSizer::allocate for each module's sizer.
    static void allocate_n32(void*& out, const TwiddleSizer& sizer);
    static void allocate_n64(void*& out, const TwiddleSizer& sizer);
    static void allocate_vst(void*& out, const TwiddleSizer& sizer);
    static void allocate_c17(void*& out, const TwiddleSizer& sizer);
    // A sizer of the module with limit 1, marked with (p, m, pbk + bk, ck),
    // its tables allocated and placed at `out`; the caller releases the block
    // (AlignedBlockRelease).
    static void allocate_for_params(void*& out, TransformModule module, const ParamRecord& params);
};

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

    // Fills `set` (limit and the five pointers; not the owner) with the
    // sizer's tables laid out back to back at p in the order FFT, N32, N64,
    // VST, C17, a sizer with limit 0 taking no room and giving a null
    // pointer. p must be 64-byte aligned and hold bytes(). Returns the end of
    // the last table.
    static void* place_tables(TransformTableSet& set, void* p, const MulSizer& sizer);
};

}  // namespace kvp
