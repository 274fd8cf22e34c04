/*
 * Carries out products whose Hybrid NTT elements live in far memory, moving blocks of them through
 * a bounded workspace. HybridNttSwapTransform is first split into memory levels and far passes;
 * then forward, fsqr or fmul, and inverse each cut the workspace the same way and hand
 * DiskSwappingFFT a kernel over it. The engine does the arithmetic on blocks in memory. On the way
 * back, put turns elements into product words and chains neighbouring coefficients through row
 * tails, which the kernel's finish settles after the last pass. The operations leave the transform
 * itself unchanged, so working state lives in the workspace and the kernel.
 */
#include "transforms/fft/hybrid_ntt_swap.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/fft/hybrid_ntt_recursion.h"
#include "transforms/fft/hybrid_ntt_ring.h"
#include "transforms/fft/hybrid_ntt_swap_kernel.h"
#include "transforms/swap/disk_swapping_fft.h"
#include "transforms/swap/swap_operation_label.h"

namespace kvp {

// Coefficient j starts at product word P = j·M and is e words long, so it overlaps its successor
// by e − M words. The tail carries that overlap from call to call, which is why the columns of a
// row must arrive in ascending j on the same tail.
uint32_t HybridNttSwapOutput::put(uint32_t* out, uint32_t* element, uint32_t* tail, uint64_t j,
                                  uint32_t* tmp) const {
    const uint64_t M = piece_words;
    const uint64_t e = element_words;
    const uint64_t P = j * M;
    if (P >= end) return 0;
    // The tail may stay stale here because the next coefficient, at P + M, also ends below start
    // and clears it if this test no longer skips it. With M = 3, e = 8 and start = 20, j = 2 (P =
    // 6) is skipped, j = 3 (P = 9) clears the tail, and j = 4 (P = 12) is the first one emitted.
    if (start > P + e + M) return 0;
    if (P + e < start) {
        std::fill_n(tail, e - M, 0u);
        return 0;
    }
    // The inverse butterflies do not halve, so the element is still 2^k times too large. The twist
    // counts half-bits, hence 2k for a division by 2^k.
    ring_div_root(element, 2 * uint64_t(levels), tmp, e);
    // Returns before out or the tail is written, so both keep their former contents for a rejected
    // coefficient.
    if ((tmp[e - 1] | tmp[e]) != 0) return 1;
    // The same tail is read as the previous coefficient's overlap and overwritten with this one's
    // upper words.
    hnt_emit_coefficient(tmp, tail, out, M, tail, M, e);
    return 0;
}

void hnt_fill_elements(uint32_t* data, uint64_t count, const uint32_t* words, uint64_t word_count, uint64_t M,
                       uint64_t e) {
    const HybridNttInput input{words, word_count, M, e};
    for (uint64_t t = 0; t < count; t++) input.fetch(data + t * (e + 1), t);
}

namespace {

// The twist of column d of a transform of c levels, and the step between
// columns, in half-bits: 4N/2^c per column.
uint64_t block_column_twist(const HybridNttContext& ctx, uint32_t c, uint64_t d) {
    // √2^(4N) = 2^(2N) ≡ 1, so 4N = 128e half-bits are a full turn and the shift yields a 2^c-th
    // root of unity. With e = 4 and c = 5 the step is 512 / 32 = 16 half-bits, and column 3 gets
    // 48.
    return d * ((128 * ctx.element_words) >> c);
}

}  // namespace

void HybridNttSwapEngine::square(uint32_t a, uint64_t n, uint32_t* data, Parallelizer* par, void* scratch) const {
    HybridNTT::parallel_forward_rows(context, a, n, scratch, data, par, depth);
    HybridNTT::inverse_pass_sqr(context, a, n, scratch, data, data, par, depth);
}

// p and q must be different buffers: a shared one would go through the forward rows twice. Squares
// have their own path with a single forward.
void HybridNttSwapEngine::multiply(uint32_t a, uint64_t n, uint32_t* p, uint32_t* q, Parallelizer* par,
                                   void* scratch) const {
    HybridNTT::parallel_forward_rows(context, a, n, scratch, q, par, depth);
    HybridNTT::parallel_forward_rows(context, a, n, scratch, p, par, depth);
    HybridNTT::inverse_pass_mul(context, a, n, scratch, p, q, par, depth);
}

void HybridNttSwapEngine::forward_columns(uint32_t a, uint64_t n, uint32_t* data, uint32_t c, uint64_t d,
                                          void* scratch, Parallelizer* par) const {
    // Rows of the block lie n elements apart and columns 1 apart. The two twists are the first
    // column's and the increment to the next, so a block taken from the middle of the transform
    // gets the same twists as in a full run.
    HybridNTT::parallel_twisted_columns(context, a, n, scratch, data, n, 1, block_column_twist(context, c, d),
                                        block_column_twist(context, c, 1), par, depth);
}

void HybridNttSwapEngine::inverse_columns(uint32_t a, uint64_t n, uint32_t* data, uint32_t c, uint64_t d,
                                          void* scratch, Parallelizer* par) const {
    HybridNTT::parallel_inverse_columns(context, a, n, scratch, data, n, 1, block_column_twist(context, c, d),
                                        block_column_twist(context, c, 1), par, depth);
}

void HybridNttSwapEngine::forward_columns_input(uint32_t a, uint64_t n, const uint32_t* words, uint32_t* data,
                                                uint32_t c, uint64_t d, void* scratch, Parallelizer* par) const {
    // Every element takes its full M words, so words must hold M·n·2^a of them; a shorter operand
    // has to be padded with zeros beforehand.
    const uint64_t count = n << a;
    hnt_fill_elements(data, count, words, piece_words * count, piece_words, context.element_words);
    forward_columns(a, n, data, c, d, scratch, par);
}

uint32_t HybridNttSwapEngine::inverse_columns_output(uint32_t a, uint64_t n, uint32_t* out, uint32_t* data,
                                                     uint32_t c, uint64_t d, void* scratch, Parallelizer* par,
                                                     const HybridNttSwapOutput& output) const {
    inverse_columns(a, n, data, c, d, scratch, par);
    // The columns are finished by now, so their scratch can be reused for the divided coefficient.
    // The puts run serially on this one buffer.
    auto* tmp = static_cast<uint32_t*>(scratch);
    const uint64_t stride = context.element_stride;
    uint32_t flag = 0;
    for (uint64_t i = 0; i < (uint64_t(1) << a); i++) {
        for (uint64_t j = 0; j < n; j++) {
            // Row i continues 2^(c − a) coefficients after row i − 1: with a = 2, c = 5 and d = 4,
            // row 1 starts at coefficient 4 + 8 = 12. Each row has its own tail because its
            // neighbour in the block is not its successor in the product.
            flag |= output.put(out, data + (i * n + j) * stride, output.tails + i * output.element_stride,
                               d + (i << (c - a)) + j, tmp);
            // Advances even when put wrote nothing, so a word's place in the buffer depends only
            // on its row and column.
            out += piece_words;
        }
    }
    return flag;
}

// ---------------------------------------------------------------------------
// The far transform.

HybridNttSwapTransform::HybridNttSwapTransform(uint64_t n_bits, uint64_t seek, uint64_t budget, uint64_t tasks) {
    HybridNttParams::set_size(params, n_bits);
    bits = n_bits;
    engine.context = HybridNttContext::init(params.element_words, nullptr);
    engine.piece_words = params.piece_words;
    seek_bytes = seek;
    fit_memory(budget, tasks);
}

HybridNttSwapTransform::HybridNttSwapTransform(const HybridNttRow& row, uint64_t n_bits, uint64_t seek)
    : params(HybridNttParams::of_row(row)) {
    bits = n_bits;
    engine.context = HybridNttContext::init(params.element_words, nullptr);
    engine.piece_words = params.piece_words;
    seek_bytes = seek;
}

void HybridNttSwapTransform::configure(uint32_t m, uint64_t requested_tasks) {
    const uint32_t k = params.levels;
    element_bytes = 4 * params.element_stride;
    uint32_t d = 0;
    if (k < m + 2) {
        // The cap leaves two levels for the far passes. Levels are unsigned, so this needs k to be
        // at least 2.
        memory_levels = k - 2;
        d = 2;
    } else {
        memory_levels = m;
        d = k - m;
    }
    // The first r from memory_levels down whose transfer of
    // 2^(memory_levels − r) elements is at least twice the seek, or 4.
    uint32_t r = memory_levels;
    while (r > 4 && (element_bytes << (memory_levels - r)) / 2 < seek_bytes) r--;
    // With 1024-byte elements, 8 memory levels and a 4096-byte seek, r stops at 5: 2^3 elements
    // are 8192 bytes, twice the seek.
    seek_levels = r;
    passes = 1;
    if (seek_levels < d) {
        // Rounds the pass count up, then the levels per pass down. For k = 12, m = 5 and
        // seek_levels = 5, the 7 outer levels take 2 passes: 3 levels in the top one and, by
        // pass_levels_max, up to 4 in the column pass.
        passes = (d + seek_levels - 1) / seek_levels;
        d /= passes;
    }
    pass_levels = std::max<uint32_t>(d, 2);
    // The column passes below the top pass take the other outer levels, the
    // remainder of the division one level more each.
    const uint32_t outer = params.levels - memory_levels;
    pass_levels_max = std::max(pass_levels, (outer + passes - 1) / passes);
    assert(pass_levels <= memory_levels);
    // Tested before subtracting because the unsigned difference would wrap in a build without
    // assertions.
    const uint32_t spare = memory_levels > pass_levels ? memory_levels - pass_levels : 0;
    // The split can go no deeper than the levels left over beside a pass, nor than half the memory
    // levels. Six requested tasks want 3 bits; with a spare of 2 they become 4 tasks.
    task_bits = std::min({ceil_log2(requested_tasks), spare, memory_levels / 2});
    engine.depth = task_bits;
    tasks = std::min<uint64_t>(uint64_t(1) << task_bits, std::max<uint64_t>(requested_tasks, 1));
}

// Reads task_bits, pass_levels and memory_levels, so it must follow every configure; otherwise the
// sizes describe the previous split and the workspace check in hnt_swap_cut tests the wrong
// figure.
void HybridNttSwapTransform::update_sizes() {
    element_bytes = 4 * params.element_stride;
    work_bytes = engine.context.task_scratch_bytes << task_bits;
    pass_bytes = round_up_64(element_bytes << pass_levels);
    finish_bytes = pass_bytes;
    memory_bytes = round_up_64(element_bytes << (memory_levels + 2));
    scratch_bytes = round_up_64(work_bytes + pass_bytes + finish_bytes + memory_bytes);
    spectrum_bytes = round_up_64(element_bytes << params.levels);
}

void HybridNttSwapTransform::fit_memory(uint64_t budget, uint64_t requested_tasks) {
    uint32_t m = 5;
    for (;; m++) {
        configure(m, requested_tasks);
        update_sizes();
        // The second condition ends the search under a generous budget: with k = 9, m = 8 is
        // capped to 7 levels, and the step back below lands on 7.
        if (scratch_bytes > budget || memory_levels != m) break;
    }
    // The fields still hold the attempt that failed, so the last accepted split is computed again.
    // If already m = 5 was too large, this is 4 and its scratch may exceed the budget.
    configure(m - 1, requested_tasks);
    update_sizes();
}

namespace {

// The workspace cut: the task slices, the rows' tails, the rows' records,
// then the transfer buffer to the end.
struct HntSwapCut {
    unsigned char* work = nullptr;
    uint32_t* tails = nullptr;
    uint32_t* low = nullptr;
    SwapPassArea area;
};

HntSwapCut hnt_swap_cut(const HybridNttSwapTransform& t, const SwapScanContext& workspace) {
    if (workspace.buffer_bytes < t.scratch_bytes)
        throw BufferTooSmallException("", workspace.buffer_bytes, t.scratch_bytes);
    HntSwapCut cut;
    cut.work = static_cast<unsigned char*>(workspace.buffer);
    cut.tails = reinterpret_cast<uint32_t*>(cut.work + t.work_bytes);
    cut.low = reinterpret_cast<uint32_t*>(cut.work + t.work_bytes + t.pass_bytes);
    const uint64_t fixed = t.work_bytes + t.pass_bytes + t.finish_bytes;
    // The transfer area takes everything after the fixed parts, not just memory_bytes, so a larger
    // workspace gives the driver a larger buffer.
    cut.area = SwapPassArea{cut.work + fixed, workspace.buffer_bytes - fixed, workspace.parallelizer, t.tasks, nullptr,
                            workspace.launcher};
    return cut;
}

// The element products' FFT blocks, when the elements need them: tables
// that cover the transform's length.
void check_element_tables(const HybridNttSwapTransform& t, const TransformTableSet* tables) {
    // Elements of plan kind 0 are multiplied without FFT tables, so a null table set is accepted
    // for them.
    if (t.engine.context.plan.kind == 0) return;
    if (tables == nullptr || tables->fft == nullptr || tables->limit < t.bits)
        throw_invalid_parameters(t.tag(), "The transform's tables are not built.");
}

}  // namespace

void HybridNttSwapTransform::forward(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                     uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                     uint64_t source_offset) const {
    if (bits < 32 * length) throw ConvolutionTooSmallException(tag(), bits, 32 * length);
    const HntSwapCut cut = hnt_swap_cut(*this, workspace);
    // No tables are passed: the forward passes only add elements and shift them by powers of √2,
    // and element products occur in the pointwise step alone.
    const HybridNttSwapKernel kernel(*this, cut.work, nullptr);
    SwapOperationLabel label(node, tag(), passes, 'F');
    DiskSwappingFFT::forward_driver(kernel, node, source, source_offset, 4 * length, element_bytes,
                                    4 * params.piece_words, params.levels, memory_levels, pass_levels,
                                    pass_levels_max, spectrum, spectrum_offset, cut.area);
}

namespace {

// The block pass of a square (the source's blocks squared into the target)
// or of a product (the target's blocks times the other's).
void hnt_pointwise(const HybridNttSwapTransform& t, StatusNode* node, const SwapScanContext& workspace,
                   FarMemory& target, uint64_t target_offset, FarMemory& other, uint64_t other_offset, bool square) {
    const HntSwapCut cut = hnt_swap_cut(t, workspace);
    check_element_tables(t, workspace.tables);
    const HybridNttSwapKernel kernel(t, cut.work, workspace.tables);
    SwapOperationLabel label(node, t.tag(), t.passes, square ? 'S' : 'M');
    // With 12 levels of which 5 are in memory, this is 128 blocks of 32 elements.
    const uint64_t blocks = uint64_t(1) << (t.params.levels - t.memory_levels);
    if (square) {
        DiskSwappingFFT::me_fsqr(kernel, label.counter(blocks), t.element_bytes, t.memory_levels, blocks, target,
                                 target_offset, other, other_offset, cut.area);
    } else {
        DiskSwappingFFT::me_fmul(kernel, label.counter(blocks), t.element_bytes, t.memory_levels, blocks, target,
                                 target_offset, other, other_offset, cut.area);
    }
}

}  // namespace

void HybridNttSwapTransform::fsqr(StatusNode* node, const SwapScanContext& workspace, FarMemory& target,
                                  uint64_t target_offset, FarMemory& source, uint64_t source_offset) const {
    hnt_pointwise(*this, node, workspace, target, target_offset, source, source_offset, true);
}

void HybridNttSwapTransform::fmul(StatusNode* node, const SwapScanContext& workspace, FarMemory& target,
                                  uint64_t target_offset, FarMemory& other, uint64_t other_offset) const {
    hnt_pointwise(*this, node, workspace, target, target_offset, other, other_offset, false);
}

void HybridNttSwapTransform::inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                     uint64_t spectrum_offset, uint64_t s, FarMemory& destination,
                                     uint64_t destination_offset, uint64_t end) const {
    // An end below s gives the empty window [s, s) instead of a negative length.
    const uint64_t n = std::max(s, end);
    if (bits < 32 * n) throw ConvolutionTooSmallException(tag(), bits, 32 * n);
    const HntSwapCut cut = hnt_swap_cut(*this, workspace);
    const uint64_t q = 4 * params.piece_words;
    const uint32_t top_bk =
        DiskSwappingFFT::get_buffer_k(pass_levels, params.levels - 1, cut.area.bytes, 2 * (element_bytes + q));
    HybridNttSwapKernel kernel(*this, cut.work, nullptr);
    // The driver's output step needs the tails, the records and the window, so they must be set
    // before it starts.
    kernel.set_rows(HybridNttSwapRows{cut.tails, cut.low, &destination, destination_offset, s, n});
    SwapOperationLabel label(node, tag(), passes, 'I');
    const uint64_t flags = DiskSwappingFFT::inverse_driver(
        kernel, node, destination, destination_offset, 4 * s, 4 * n, element_bytes, q, params.levels, memory_levels,
        pass_levels, pass_levels_max, spectrum, spectrum_offset, uint64_t(1) << top_bk, cut.area);
    // Checked before finish, so after a bad coefficient the rows' last tails are not added to the
    // destination.
    if (flags != 0) throw AlgorithmFailedException("", "Coefficient is too large.");
    // Offers finish only the transfer area as scratch, since the tails and records in front of it
    // are still to be read.
    const SwapScanContext scratch{workspace.origin, cut.area.bytes, workspace.tasks, cut.area.buffer,
                                  workspace.parallelizer, workspace.launcher, workspace.tables};
    kernel.finish(scratch);
}

// Another kind of transform fails the cast and compares unequal. Memory split, passes and tasks
// are not compared, so transforms fitted to different budgets can still match.
bool HybridNttSwapTransform::same_parameters(const SwapTransform& other) const {
    const auto* o = dynamic_cast<const HybridNttSwapTransform*>(&other);
    return o != nullptr && o->params.levels == params.levels && o->params.root_step == params.root_step;
}

void hybrid_ntt_swap_memory(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t n_bits, uint64_t seek_bytes,
                            uint64_t tasks) {
    far_bytes = 0;
    memory_bytes = 0;
    bool covered = false;
    const auto sweep = [&](std::span<const HybridNttRow> rows) {
        for (const HybridNttRow& row : rows) {
            const uint64_t capacity = hybrid_ntt_row_capacity(row);
            HybridNttSwapTransform t(row, capacity, seek_bytes);
            // Four levels is what fit_memory falls back to when nothing larger fits, so the
            // scratch figure describes that fallback.
            t.configure(4, tasks);
            t.update_sizes();
            far_bytes = std::max(far_bytes, t.spectrum_bytes);
            memory_bytes = std::max(memory_bytes, t.scratch_bytes);
            if (capacity >= n_bits) {
                covered = true;
                break;
            }
        }
    };
    sweep(hybrid_ntt_primary_rows);
    covered = false;
    sweep(hybrid_ntt_secondary_rows);
    if (!covered) throw_limit_exceeded("", "", 0, n_bits);
}

// ---------------------------------------------------------------------------
// The far algorithm objects.

template <typename W>
uint64_t HybridNttSwapAlgorithm<W>::memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                                 const FileAllocator*, uint64_t tasks) const {
    hybrid_ntt_swap_memory(far_bytes, memory_bytes, words_to_bits<W>(length), 4096, tasks);
    return memory_bytes;
}

template <typename W>
SwapTransform* HybridNttSwapAlgorithm<W>::build(void* buffer, const FarProductContext& request,
                                                uint64_t length) const {
    // Constructed in the caller's storage, so it must be ended by a destructor call and not by
    // delete. A budget too small for any split still yields an object; its operations then reject
    // a workspace below scratch_bytes.
    return new (buffer)
        HybridNttSwapTransform(words_to_bits<W>(length), request.seek_bytes, request.memory_bytes, request.tasks);
}

template <typename W>
SizedMultiplier* HybridNttSwapAlgorithm<W>::build_in_memory(void* buffer, uint64_t length,
                                                            const ComputeContext& ctx) const {
    return new (buffer) HybridNTT(words_to_bits<W>(length), ctx.tasks);
}

template <typename W>
const HybridNttSwapAlgorithm<W>& hybrid_ntt_swap_algorithm() {
    static const HybridNttSwapAlgorithm<W> algorithm;
    return algorithm;
}

// The member bodies are in this source file and the header declares these instantiations extern,
// so another word type needs its own lines here to link.
template class HybridNttSwapAlgorithm<uint32_t>;
template class HybridNttSwapAlgorithm<uint64_t>;
template const HybridNttSwapAlgorithm<uint32_t>& hybrid_ntt_swap_algorithm<uint32_t>();
template const HybridNttSwapAlgorithm<uint64_t>& hybrid_ntt_swap_algorithm<uint64_t>();

}  // namespace kvp
