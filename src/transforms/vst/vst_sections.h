// The workspace sections of one Vector Transform operation as the drivers
// see them: the column, row and twiddle sections, each 2^task_levels equal
// slices, one per worker. A slice is what one task works in: its column
// buffer (column_buffer vectors), its scratch row for the stages
// (work_row_stride vectors) and its twiddle rows (twiddle_rows states).
#pragma once

#include <cstdint>

#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_row_twiddles.h"

namespace kvp {

struct VstSlice {
    double* column = nullptr;
    double* row = nullptr;
    RowTwiddleState* twiddles = nullptr;
};

struct VstSections {
    double* column = nullptr;
    double* row = nullptr;
    RowTwiddleState* twiddles = nullptr;

    // Slice i; vectors are four doubles.
    VstSlice slice(const VstLayout& layout, uint64_t i) const {
        return VstSlice{column + 4 * i * layout.column_buffer, row + 4 * i * layout.work_row_stride,
                        twiddles + i * layout.twiddle_rows};
    }
    // The sections from slice i on: what a run handed slices i .. works in.
    VstSections from(const VstLayout& layout, uint64_t i) const {
        const VstSlice s = slice(layout, i);
        return VstSections{s.column, s.row, s.twiddles};
    }
};

}  // namespace kvp
