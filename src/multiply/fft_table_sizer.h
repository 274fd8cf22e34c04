// Table sizer of the floating-point FFT: the largest level each radix type
// (b = 1, 3, 5, 7 times a power of two) may use in a computation, the bytes of
// the nine twiddle tables those levels need, and their layout behind a
// directory of pointer slots. The FFT gives the walk over its size table and
// the table builds through FftTableFunctions, registered at start-up.
#pragma once

#include <cstdint>

#include "multiply/table_sizer_base.h"

namespace kvp {

class FftTableSizer final : public TableSizer {
public:
    // The directory: 528 pointer slots.
    static constexpr uint64_t base_size = 4224;
    static constexpr uint32_t level_count = 8;
    static constexpr uint32_t default_level = 4;
    // The largest product the FFT serves: 2^23 points of 12 bits.
    static constexpr uint64_t largest_bits = 100663296;

    // Directory slots: the root table, the quarter tables of b = 1, 3, 5, 7,
    // then one pass directory of pass_directory_slots per b.
    static constexpr uint32_t root_slot = 0;
    static constexpr uint32_t quarter_slot = 1;
    static constexpr uint32_t pass_directory_slot = 5;
    static constexpr uint32_t pass_directory_slots = 130;

    // K1, K3, K5, K7 (the largest level of each radix type), then m, m3, m5,
    // m7 (the largest level - 4 over all types, and of types 3, 5, 7).
    uint32_t levels[level_count] = {default_level, default_level, default_level, default_level,
                                    default_level, default_level, default_level, default_level};
    // What add_size and reserve registered: set_limit starts from these, so a
    // later limit never drops tables an earlier reservation counts on.
    uint32_t reserved[level_count] = {default_level, default_level, default_level, default_level,
                                      default_level, default_level, default_level, default_level};

    FftTableSizer() : TableSizer(base_size) {}
    explicit FftTableSizer(uint64_t limit) : FftTableSizer() { set_limit(limit); }

    // K of radix type b (1, 3, 5, 7).
    uint32_t pass_level(uint32_t b) const { return levels[b / 2]; }
    // L of the quarter table of type b: m for b = 1, else mb.
    uint32_t quarter_level(uint32_t b) const { return levels[4 + b / 2]; }

    uint64_t root_bytes() const { return uint64_t(16) << (levels[4] - 1); }
    uint64_t quarter_bytes(uint32_t b) const { return uint64_t(16) * b << quarter_level(b); }
    uint64_t pass_bytes(uint32_t b) const { return uint64_t(16) * b << pass_level(b); }

    // Limit 0, every level and reservation back to 4.
    void reset();
    // Raises the levels for an FFT of b * 2^k points (k below 4 counts as 4);
    // a b outside 1, 3, 5, 7 raises only m.
    void update_limits(uint32_t b, uint32_t k);
    // table_bytes from the levels; levels below the tables' minimum (m below 4,
    // m3, m5, m7 below 3) stop the program as invalid function parameters.
    void compute_sizes();
    // Reserves the tables of one FFT of b * 2^k points; turns a sizer that
    // was off on (limit 1).
    void add_size(uint32_t b, uint32_t k);
    // Reserves the Hybrid NTT's block transforms of up to `bits` bits: its
    // fixed 128-point block and the block rows up to the first that holds
    // `bits`. Blocks beyond the largest row raise LimitExceededException
    // carrying `bits` and leave the sizer as it was.
    void reserve(uint64_t bits);
    // The reserved levels, then the FFT sizes of every product up to `limit`
    // bits (0 counts as 1). A limit beyond the FFT's largest product raises
    // LimitExceededException carrying it and leaves the sizer as it was.
    void set_limit(uint64_t limit) override;
    // Writes the directory at base and the tables from `tables` on.
    void build(void* base, void* tables) const override;
    void build_parallel(void* base, void* tables, Parallelizer& parallelizer, uint64_t tasks) const override;
};

// What the FFT gives its sizer, registered at start-up: update_limits for
// each size-table row up to and including the first whose capacity reaches
// `limit` (set_limit has checked that one exists); the reservation of the
// Hybrid NTT's block transforms (reserve); the directory at base and the
// tables of the sizer's levels from `tables` on (build).
struct FftTableFunctions {
    void (*mark_sizes)(FftTableSizer& sizer, uint64_t limit);
    void (*reserve_block_sizes)(FftTableSizer& sizer, uint64_t bits);
    void (*build)(const FftTableSizer& sizer, void* directory, void* tables, Parallelizer* parallelizer,
                  uint64_t tasks);
};

void register_fft_table_functions(const FftTableFunctions& functions);

}  // namespace kvp
