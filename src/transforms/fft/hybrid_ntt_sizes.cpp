/*
 * Fits a HybridNTT to a product size and a task count, and derives from such objects how much
 * memory products need. Both constructors fill params, bits and context before calling set_tasks,
 * which reads all three to settle the task depth and the byte figures. The memory estimate and the
 * tuning fit build throwaway transforms and read those figures back, so a change in set_tasks
 * reaches them too.
 */
#include <algorithm>
#include <bit>

#include "core/sizes.h"
#include "multiply/instance_fit.h"
#include "transforms/fft/hybrid_ntt.h"

namespace kvp {

HybridNTT::HybridNTT(uint64_t n_bits, uint64_t tasks) : tasks(tasks) {
    HybridNttParams::set_size(params, n_bits);
    bits = n_bits;
    context = HybridNttContext::init(params.element_words, nullptr);
    set_tasks();
}

HybridNTT::HybridNTT(const HybridNttRow& row, uint64_t bits, uint64_t tasks)
    : params(HybridNttParams::of_row(row)), tasks(tasks) {
    this->bits = bits;
    context = HybridNttContext::init(params.element_words, nullptr);
    set_tasks();
}

void HybridNTT::set_tasks() {
    const uint64_t t = std::max<uint64_t>(tasks, 1);
    const auto d = uint32_t(std::bit_width(t - 1));  // the smallest d with 2^d >= t
    depth = std::min(d, params.levels);
    // Six tasks give depth 3 and stay 6; with only 2 levels the depth is 2 and the tasks drop to
    // 4.
    tasks = std::min(uint64_t(1) << depth, t);
    const uint32_t s = HybridNttContext::split_levels(context, params.levels);
    inverse_split = std::min(s, params.levels / 4 + 1);
    inverse_depth = std::min((params.levels - inverse_split) / 2 + 1, depth);
    // Scratch is cut into 2^depth slices, not one per task: 6 tasks at depth 3 get 8 slices.
    window_offset = round_up_64(context.task_scratch_bytes << depth);
    work_bytes = window_offset + round_up_64(bits / 8);
    spectrum_bytes = round_up_64(4 * params.element_stride << params.levels);
}

void HybridNttParams::sweep_memory(uint64_t& total, uint64_t& spectrum, uint64_t& scratch, uint64_t n,
                                   uint64_t tasks, std::span<const HybridNttRow> rows) {
    for (const HybridNttRow& row : rows) {
        const uint64_t capacity = hybrid_ntt_row_capacity(row);
        const HybridNTT m(row, capacity, tasks);
        spectrum = std::max(spectrum, m.spectrum_bytes);
        scratch = std::max(scratch, m.work_bytes);
        // The peak is taken within one row, so it can be below the sum formed from the separate
        // spectrum and scratch maxima, which may come from different rows.
        total = std::max(total, m.work_bytes + 2 * m.spectrum_bytes);
        if (capacity >= n) break;
    }
}

uint64_t hybrid_ntt_memory(uint64_t& spectrum, uint64_t& scratch, uint64_t n, uint64_t tasks) {
    HybridNttParams fits;
    HybridNttParams::set_size(fits, n);
    spectrum = 0;
    scratch = 0;
    uint64_t total = 0;
    HybridNttParams::sweep_memory(total, spectrum, scratch, n, tasks, hybrid_ntt_primary_rows);
    HybridNttParams::sweep_memory(total, spectrum, scratch, n, tasks, hybrid_ntt_secondary_rows);
    return total;
}

void hybrid_ntt_tuning_fit(const HybridNttTuningLimits& limits, uint64_t& tasks_out, uint64_t& instances_out,
                           const HybridNttRow& row) {
    const uint64_t capacity = hybrid_ntt_row_capacity(row);
    const auto instance_bytes = [&](uint64_t tasks) {
        const HybridNTT m(row, capacity, tasks);
        return m.work_bytes + capacity / 64 * 8 + 2 * m.spectrum_bytes;
    };
    fit_instances(limits.memory_limit, limits.threads, instance_bytes, instances_out, tasks_out);
}

}  // namespace kvp
