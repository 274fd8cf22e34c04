// The block geometry every family's layout takes alike: the kernel of a row
// (its levels, points, vectors and work stride), the strides of a work row
// of n primes and of a stored one, the work row's bits and levels, and the work area and twiddle rows of c
// outer levels; the workspace areas those give a transform run by 2^t
// tasks, in memory or far. Each family keeps its own names for the fields, which it ties to a
// record's fields().
#pragma once

#include <cstdint>
#include <tuple>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/ntt/ntt_plan_levels.h"

namespace kvp {

struct NttKernelShape {
    uint32_t levels;   // a
    uint64_t length;   // C = b 2^a points
    uint64_t vectors;  // V = C / lanes
    uint64_t stride;   // V + 1: a block and its spare vector

    auto fields() const { return std::tuple{levels, length, vectors, stride}; }
};

// a = `levels`, or the rule's default for the base when 0 (a base without
// one raises the silent abort signal). Levels from `length_levels` on have
// no length (C = 0), which keeps the shift defined for hints read unsigned.
inline NttKernelShape ntt_kernel_shape(const DefaultLevelRule& rule, int64_t base, uint32_t levels, uint32_t lanes,
                                       uint32_t length_levels = 64) {
    if (levels == 0) {
        levels = ntt_default_kernel_levels(rule, int32_t(base));
        if (levels == 0) throw_abort_signal();
    }
    const uint64_t length = levels < length_levels ? uint64_t(base) << levels : 0;
    return NttKernelShape{levels, length, length / lanes, length / lanes + 1};
}

struct NttRowStrides {
    uint64_t block;             // V + 1
    uint64_t row;               // n (V + 1)
    uint64_t stored_block;      // V, or floor(3V / 4) where residues are packed at 48 bits
    uint64_t stored_row;        // n stored blocks
    uint64_t stored_row_bytes;  // 32 stored_row

    auto fields() const { return std::tuple{block, row, stored_block, stored_row, stored_row_bytes}; }
};

inline NttRowStrides ntt_row_strides(uint64_t n, uint64_t vectors, bool packed) {
    const uint64_t stored = packed ? (vectors * 96) >> 7 : vectors;
    return NttRowStrides{vectors + 1, n * (vectors + 1), stored, n * stored, 32 * n * stored};
}

// A work row of every prime: the operand bits it carries (`point_bits` a
// point), the levels c - log2 n of c outer levels whose full rows fit one
// work area, its vectors and its bytes.
struct NttWorkRow {
    uint64_t bits;
    uint32_t levels;
    uint64_t vectors;
    uint64_t bytes;

    auto fields() const { return std::tuple{bits, levels, vectors, bytes}; }
};

inline NttWorkRow ntt_work_row(uint64_t point_bits, uint64_t length, uint32_t c, uint32_t log2_n, uint64_t vectors) {
    return NttWorkRow{point_bits * length, c - log2_n, vectors, 32 * vectors};
}

// A task's work area of c outer levels, one block and 2^c more (`stride`
// vectors each), and its n 2^c twiddle rows.
struct NttBufferShape {
    uint64_t work_vectors;
    uint64_t twiddle_rows;

    auto fields() const { return std::tuple{work_vectors, twiddle_rows}; }
};

inline NttBufferShape ntt_buffer_shape(uint64_t n, uint64_t stride, uint32_t c) {
    return NttBufferShape{stride + (stride << c), n << c};
}

// What one task's areas take of a layout: its work area in vectors, its
// twiddle rows in bytes, a work row in bytes, and the bytes of one carry
// record.
struct NttTaskAreas {
    uint64_t work_vectors;
    uint64_t twiddle_bytes;
    uint64_t row_bytes;
    uint64_t carry_record_bytes;
};

// The areas of 2^t tasks (work areas, twiddle rows, one work row each) and
// 2^carry_levels carry records. A far transform adds its windows to the sum.
struct NttWorkAreas {
    uint64_t work_bytes;
    uint64_t twiddle_bytes;
    uint64_t row_bytes;
    uint64_t carry_bytes;

    uint64_t sum() const { return work_bytes + twiddle_bytes + row_bytes + carry_bytes; }
    auto fields() const { return std::tuple{work_bytes, twiddle_bytes, row_bytes, carry_bytes}; }
};

inline NttWorkAreas ntt_work_areas(const NttTaskAreas& a, uint32_t t, uint32_t carry_levels) {
    return NttWorkAreas{(a.work_vectors * 32) << t, a.twiddle_bytes << t, a.row_bytes << t,
                        a.carry_record_bytes << carry_levels};
}

// An in-memory transform's: the areas of 2^t tasks and 2^(claim + R) carry
// records (claim = ntt_claim_levels of t and L - R), then its kept spectrum
// of 2^L stored rows and its workspace, both rounded up to 64 bytes.
struct NttMemoryAreas {
    NttWorkAreas areas;
    uint64_t spectrum_bytes;
    uint64_t scratch_bytes;

    auto fields() const { return std::tuple_cat(areas.fields(), std::tuple{spectrum_bytes, scratch_bytes}); }
};

inline NttMemoryAreas ntt_memory_areas(const NttTaskAreas& a, uint32_t t, uint32_t R, uint64_t stored_row_bytes,
                                       uint32_t L) {
    const NttWorkAreas areas = ntt_work_areas(a, t, ntt_claim_levels(t, L - R) + R);
    return NttMemoryAreas{areas, round_up_64(stored_row_bytes << L), round_up_64(areas.sum())};
}

// A far transform's: the areas of 2^f blocks in flight and the carry records
// of a pass of P levels, four windows of 2^m stored rows, the spectrum of
// 2^L stored rows (not rounded) and the workspace, 4096 bytes more than the
// areas and windows, rounded up to 64.
struct NttFarAreas {
    NttWorkAreas areas;
    uint64_t window_bytes;
    uint64_t spectrum_bytes;
    uint64_t scratch_bytes;

    auto fields() const {
        return std::tuple_cat(areas.fields(), std::tuple{window_bytes, spectrum_bytes, scratch_bytes});
    }
};

inline NttFarAreas ntt_far_areas(const NttTaskAreas& a, uint32_t f, uint32_t P, uint64_t stored_row_bytes,
                                 uint32_t m, uint32_t L) {
    const NttWorkAreas areas = ntt_work_areas(a, f, f + P);
    const uint64_t windows = stored_row_bytes << (m + 2);
    return NttFarAreas{areas, windows, stored_row_bytes << L, round_up_64(areas.sum() + windows + 4096)};
}

}  // namespace kvp
