/*
 * Keeps the radix levels of the FFT's twiddle tables and turns them into a byte count. Sizes raise
 * the levels first and compute_sizes then sums the tables, so each change of levels needs that
 * call before table_bytes is right. Walking the sizes and writing the tables go through the
 * registered functions.
 */
#include "multiply/fft_table_sizer.h"

#include <algorithm>
#include <iterator>

#include "core/assertion.h"
#include "core/fatal.h"
#include "core/raise.h"

namespace kvp {

namespace {

// Filled on the start-up thread before any sizer runs.
const FftTableFunctions* fft_functions = nullptr;

const FftTableFunctions& functions() {
    if (fft_functions == nullptr) fatal_error("The FFT's tables were sized before start-up registered them.");
    return *fft_functions;
}

}  // namespace

// Keeps the address, not a copy, so the given object must outlive the sizers' use of it.
void register_fft_table_functions(const FftTableFunctions& given) { fft_functions = &given; }

void FftTableSizer::reset() {
    limit = 0;
    std::fill(std::begin(levels), std::end(levels), default_level);
    std::fill(std::begin(reserved), std::end(reserved), default_level);
}

namespace {

// For b = 3, k = 10 this raises K3 to at least 10, and m and m3 to at least 6. Clamping k to 4
// first keeps c - 4 from wrapping below zero.
void raise_levels(uint32_t (&levels)[FftTableSizer::level_count], uint32_t b, uint32_t k) {
    const uint32_t c = std::max(k, FftTableSizer::default_level);
    levels[4] = std::max(levels[4], c - 4);
    if (b != 1 && b != 3 && b != 5 && b != 7) return;
    levels[b / 2] = std::max(levels[b / 2], c);
    if (b != 1) levels[4 + b / 2] = std::max(levels[4 + b / 2], c - 4);
}

}  // namespace

void FftTableSizer::update_limits(uint32_t b, uint32_t k) { raise_levels(levels, b, k); }

void FftTableSizer::compute_sizes() {
    if (levels[4] < 4 || levels[5] < 3 || levels[6] < 3 || levels[7] < 3) invalid_function_parameters();
    uint64_t total = root_bytes();
    // With all levels at 4 this gives 128 bytes for the root and 4096 each for the quarter and
    // pass tables, 8320 in total.
    for (uint32_t b = 1; b <= 7; b += 2) total += quarter_bytes(b) + pass_bytes(b);
    table_bytes = total;
}

void FftTableSizer::add_size(uint32_t b, uint32_t k) {
    if (limit == 0) limit = 1;
    // Raised in both arrays: set_limit restarts from `reserved`, while `levels` sizes the tables
    // now.
    raise_levels(reserved, b, k);
    update_limits(b, k);
    compute_sizes();
}

void FftTableSizer::reserve(uint64_t bits) { functions().reserve_block_sizes(*this, bits); }

void FftTableSizer::set_limit(uint64_t new_limit) {
    // Checked before anything changes, so a refused limit leaves the sizer as it was.
    if (new_limit > largest_bits) throw_limit_exceeded(new_limit);
    // Levels raised only by an earlier limit are dropped here, so a smaller limit can shrink the
    // tables.
    std::copy(std::begin(reserved), std::end(reserved), std::begin(levels));
    limit = std::max<uint64_t>(new_limit, 1);
    functions().mark_sizes(*this, limit);
    compute_sizes();
}

void FftTableSizer::build(void* base, void* tables) const { functions().build(*this, base, tables, nullptr, 1); }

void FftTableSizer::build_parallel(void* base, void* tables, Parallelizer& parallelizer, uint64_t tasks) const {
    functions().build(*this, base, tables, &parallelizer, tasks);
}

}  // namespace kvp
