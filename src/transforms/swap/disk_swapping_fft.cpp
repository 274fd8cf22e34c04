// Buffer sizing, the level plan and its recursion, and the drivers of the
// disk-swapping FFT; the passes themselves are in disk_swapping_passes.cpp.
#include "transforms/swap/disk_swapping_fft.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "numbers/swap_context.h"

namespace kvp {

namespace {

// Every pass of the plan that carries sub-transforms of b levels down to S,
// checked before anything moves: its level count and its buffer.
void check_level_plan(uint32_t b, uint32_t S, uint32_t pass_levels_max, uint64_t a, uint64_t bytes) {
    // Walks the plan the recursion will follow, b shrinking by l at each step, and calls the two
    // functions for their exceptions alone. The unit is 2 * a because a pass splits its buffer
    // into two halves, and b - 1 limits each half to half the sub-transform.
    while (b > S) {
        const uint32_t l = DiskSwappingFFT::pass_levels(b, S, pass_levels_max);
        DiskSwappingFFT::get_buffer_L(l, b - 1, bytes, 2 * a);
        b -= l;
    }
}

void check_driver_levels(const char* function, uint32_t L, uint32_t top_levels) {
    // The strict test leaves at least one level below the top pass, and L under 64 keeps the
    // drivers' shifts by b defined.
    if (top_levels >= L || L >= 64) {
        throw_invalid_parameters(function, "The row levels must be below the transform levels.");
    }
}

}  // namespace

namespace DiskSwappingFFT {

uint64_t get_buffer_L(uint32_t shift, uint32_t max_exp, uint64_t bytes, uint64_t unit) {
    uint64_t n = unit == 0 ? 0 : bytes / unit;
    // Shifting by 64 or more is undefined, so a max_exp that large caps nothing, and a shift that
    // large gives 0 points below and raises.
    if (max_exp < 64) n = std::min(n, uint64_t(1) << max_exp);
    // With 6000 bytes, a unit of 64 and shift 3, 93 points fit and 88 are used.
    n = shift < 64 ? (n >> shift) << shift : 0;
    if (n == 0) throw BufferTooSmallException("DiskSwappingFFT::get_buffer_L", 0, 1);
    return n;
}

uint32_t get_buffer_k(uint32_t min_k, uint32_t max_k, uint64_t bytes, uint64_t unit) {
    // The largest n with unit * 2^n < bytes, in 128 bits so that the
    // doubling never wraps; a unit of 0 fits any count.
    uint32_t n = max_k;
    if (unit != 0) {
        n = 0;
        // The comparison is strict: a unit of 64 in 1024 bytes gives 3, not 4. The count is 0 even
        // when a single unit exceeds the buffer, so only a min_k above 0 can raise.
        for (auto t = static_cast<unsigned __int128>(unit) * 2; t < bytes; t *= 2) n++;
    }
    const uint32_t k = std::min(n, max_k);
    if (k < min_k) throw BufferTooSmallException("DiskSwappingFFT::get_buffer_k", k, min_k);
    return k;
}

uint32_t pass_levels(uint32_t b, uint32_t S, uint32_t pass_levels_max) {
    // A pass does at least 2 levels, so neither one level left nor none can
    // be a pass.
    if (b <= S || b - S == 1) {
        throw_invalid_parameters("DiskSwappingFFT::pass_levels()", "One level is left above the block levels.");
    }
    // A cap below 2 plans as 2 does: every pass of such a plan has 2 levels.
    const uint32_t cap = std::max<uint32_t>(pass_levels_max, 2);
    uint32_t h = b - S;
    // Ten levels under a cap of 4 need 3 passes and take 10 / 3 = 3; the 7 left need 2 and take 3
    // again, and the last 4 fit in one pass.
    if (cap < h) h /= (h + cap - 1) / cap;
    // Three levels under a cap of 2 divide to 1 and are lifted to 2, leaving one level that the
    // next call refuses. A cap of 2 therefore plans only an even b - S.
    return std::max<uint32_t>(h, 2);
}

void recurse_forward(const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                     uint32_t pass_levels_max, FarMemory& far, uint64_t offset, const SwapPassArea& area) {
    const uint32_t l = pass_levels(b, S, pass_levels_max);
    {
        // The braces end the pass's status scope before the sub-transforms open theirs. A pass of
        // l = 3 over b = 10 counts 128 columns and leaves 8 sub-transforms of 2^7 points.
        StatusScope scope(node);
        StatusIteration* counter = scope.push_iteration({' ', " "}, uint64_t(1) << (b - l), 0, 'G');
        column_pass_forward(kernel, counter, a, b, l, far, offset, area);
    }
    split_forward(kernel, node, a, b - l, S, pass_levels_max, uint64_t(1) << l, far, offset, area);
}

void recurse_inverse(const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                     uint32_t pass_levels_max, FarMemory& far, uint64_t offset, const SwapPassArea& area) {
    const uint32_t l = pass_levels(b, S, pass_levels_max);
    // The level split is computed as in the forward direction, so S and pass_levels_max must match
    // the forward's for the passes to be undone in reverse order. The sub-transforms come first
    // because this pass joins them.
    split_inverse(kernel, node, a, b - l, S, pass_levels_max, uint64_t(1) << l, far, offset, area);
    StatusScope scope(node);
    StatusIteration* counter = scope.push_iteration({' ', " "}, uint64_t(1) << (b - l), 0, 'G');
    column_pass_inverse(kernel, counter, a, b, l, far, offset, area);
}

namespace {

// Each of `count` sub-transforms of 2^b points, its "(i / count)" shown,
// carried by `recurse`.
void split_each(void (*recurse)(const SwapKernel&, StatusNode*, uint64_t, uint32_t, uint32_t, uint32_t, FarMemory&,
                                uint64_t, const SwapPassArea&),
                const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                uint32_t pass_levels_max, uint64_t count, FarMemory& far, uint64_t first_offset,
                const SwapPassArea& area) {
    // Ends the mutual recursion, and leaves the drivers with the top pass alone when that already
    // reaches S levels.
    if (b <= S) return;
    for (uint64_t i = 0; i < count; i++) {
        StatusScope scope(node);
        scope.push_text(to_string_ratio('Y', i, count));
        // Sub-transforms lie back to back, a << b bytes each: with a = 32 and b = 7 the third
        // starts 8192 bytes after the first.
        recurse(kernel, node, a, b, S, pass_levels_max, far, first_offset + i * (a << b), area);
    }
}

}  // namespace

void split_forward(const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                   uint32_t pass_levels_max, uint64_t count, FarMemory& far, uint64_t first_offset,
                   const SwapPassArea& area) {
    split_each(&recurse_forward, kernel, node, a, b, S, pass_levels_max, count, far, first_offset, area);
}

void split_inverse(const SwapKernel& kernel, StatusNode* node, uint64_t a, uint32_t b, uint32_t S,
                   uint32_t pass_levels_max, uint64_t count, FarMemory& far, uint64_t first_offset,
                   const SwapPassArea& area) {
    split_each(&recurse_inverse, kernel, node, a, b, S, pass_levels_max, count, far, first_offset, area);
}

void forward_driver(const SwapKernel& kernel, StatusNode* node, FarMemory& source, uint64_t source_offset,
                    uint64_t source_bytes, uint64_t a, uint64_t q, uint32_t L, uint32_t S, uint32_t top_levels,
                    uint32_t pass_levels_max, FarMemory& spectrum, uint64_t spectrum_offset,
                    const SwapPassArea& area) {
    check_driver_levels("DiskSwappingFFT::forward_driver()", L, top_levels);
    const uint32_t b = L - top_levels;
    // The whole plan is tested before the top pass writes the spectrum, so a cap or buffer that
    // would fail deeper down stops the transform at once.
    check_level_plan(b, S, pass_levels_max, a, area.bytes);
    {
        StatusScope scope(node);
        StatusIteration* counter = scope.push_iteration({}, uint64_t(1) << b, 0, 'G');
        top_forward_pass(kernel, counter, source, source_offset, source_bytes, a, q, L, top_levels, spectrum,
                         spectrum_offset, area);
    }
    split_forward(kernel, node, a, b, S, pass_levels_max, uint64_t(1) << top_levels, spectrum, spectrum_offset,
                  area);
}

uint64_t inverse_driver(const SwapKernel& kernel, StatusNode* node, FarMemory& destination,
                        uint64_t destination_offset, uint64_t window_start, uint64_t window_end, uint64_t a,
                        uint64_t q, uint32_t L, uint32_t S, uint32_t top_levels, uint32_t pass_levels_max,
                        FarMemory& spectrum, uint64_t spectrum_offset, uint64_t top_points,
                        const SwapPassArea& area) {
    check_driver_levels("DiskSwappingFFT::inverse_driver()", L, top_levels);
    const uint32_t b = L - top_levels;
    check_level_plan(b, S, pass_levels_max, a, area.bytes);
    // The top pass runs last here, so its points are checked up front; otherwise a bad count would
    // show only after the column passes had worked through the spectrum.
    check_top_inverse_points(a, q, L, top_levels, top_points, area.bytes);
    split_inverse(kernel, node, a, b, S, pass_levels_max, uint64_t(1) << top_levels, spectrum, spectrum_offset,
                  area);
    StatusScope scope(node);
    StatusIteration* counter = scope.push_iteration({}, uint64_t(1) << b, 0, 'G');
    return top_inverse_pass(kernel, counter, destination, destination_offset, window_start, window_end, a, q, L,
                            top_levels, spectrum, spectrum_offset, top_points, area);
}

}  // namespace DiskSwappingFFT

}  // namespace kvp
