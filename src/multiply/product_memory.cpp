/*
 * Answers memory questions about products by walking an algorithm table and keeping the largest
 * figure any visited row reports. The free functions wrap the current in-memory or far table in a
 * short-lived query object, and that object runs walk_rows with a lambda that folds each row's
 * answer into running maxima. Nothing is stored between calls, so a result reflects the table
 * found at the moment of the call. The last two templates are thin wrappers that run a truncated
 * product or square and report 0.
 */
#include "multiply/product_memory.h"

#include <algorithm>

#include "core/raise.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/product_dispatch.h"

namespace kvp {

namespace {

// Rows below `length` are asked at their own threshold, the first row that
// reaches it at `length`; ask(algorithm, size) sees each of them once. Past
// the last row the walk raises with `name`.
template <typename Algorithm, class Ask>
void walk_rows(const AlgorithmTable& table, uint64_t length, const char* name, Ask ask) {
    // The walk stops at the first row that reaches length, so it relies on rows being in ascending
    // threshold order; a larger row placed early would hide the ones behind it. With thresholds
    // 100, 1000 and 5000 and length 700, the first row is asked at 100, the second at 700, and the
    // third is not asked.
    for (const AlgorithmTable::Row& row : table.rows()) {
        // The cast is unchecked: the caller's Algorithm must match what the table really holds,
        // MulAlgorithm<W> for in-memory tables and SwapAlgorithm<W> for far ones, with the same W.
        const Algorithm& algorithm = static_cast<const Algorithm&>(*row.algorithm);
        // The comparison is strict so that a threshold equal to length counts as reaching it; that
        // row is asked once, at length, and ends the walk.
        if (row.threshold < length) {
            ask(algorithm, row.threshold);
        } else {
            ask(algorithm, length);
            return;
        }
    }
    // Reached when every threshold is below length, and also for an empty table, whatever the
    // length.
    throw_limit_exceeded(name, "", 0, length);
}

}  // namespace

// The three results are maximised independently and may come from different rows. If one row gives
// spectrum 10, work 50, total 70 and another gives spectrum 30, work 5, total 65, the outputs are
// 30 and 50 but the return value is 70, not 50 + 2 * 30. A caller that carves its buffer from the
// two outputs therefore can't assume the returned total covers both.
template <typename W>
uint64_t AlgorithmTableB<W>::mSBsizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                      uint64_t tds) const {
    spectrum_bytes = 0;
    work_bytes = 0;
    uint64_t best = 0;
    walk_rows<MulAlgorithm<W>>(table_, length, "AlgorithmTableB::mSBsizes()",
                               [&](const MulAlgorithm<W>& algorithm, uint64_t size) {
                                   uint64_t b = 0, s = 0;
                                   const uint64_t total = algorithm.memory_sizes(b, s, size, tds);
                                   spectrum_bytes = std::max(spectrum_bytes, b);
                                   work_bytes = std::max(work_bytes, s);
                                   best = std::max(best, total);
                               });
    return best;
}

template <typename W>
uint64_t AlgorithmTableB<W>::mSBsize(uint64_t length, uint64_t tds, bool use_total) const {
    // The false branch drops the separate spectrum and work figures and keeps only the largest row
    // total; a length past the last row is then reported under the name of mSBsizes.
    if (!use_total) {
        uint64_t b = 0, s = 0;
        return mSBsizes(b, s, length, tds);
    }
    uint64_t best = 0;
    walk_rows<MulAlgorithm<W>>(table_, length, "AlgorithmTableB::mSBsize()",
                               [&](const MulAlgorithm<W>& algorithm, uint64_t size) {
                                   best = std::max(best, algorithm.scratch_bytes(size, tds));
                               });
    return best;
}

// Unlike the in-memory version there is no combined total, because far memory and main memory are
// separate budgets; each maximum stands alone and may come from a different row.
template <typename W>
void AlgorithmTableS<W>::mSBsizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                  const FileAllocator* far, uint64_t tds) const {
    far_bytes = 0;
    memory_bytes = 0;
    walk_rows<SwapAlgorithm<W>>(table_, length, "AlgorithmTableS::mSBsizes()",
                                [&](const SwapAlgorithm<W>& algorithm, uint64_t size) {
                                    uint64_t f = 0, m = 0;
                                    algorithm.memory_sizes(f, m, size, far, tds);
                                    far_bytes = std::max(far_bytes, f);
                                    memory_bytes = std::max(memory_bytes, m);
                                });
}

template <typename W>
void AlgorithmTableS<W>::iPsize(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                const FileAllocator* far, uint64_t tds, bool in_place) const {
    if (!in_place) {
        mSBsizes(far_bytes, memory_bytes, length, far, tds);
        // Doubling comes after the walk, so it applies once to the final maximum: rows reporting
        // 300 and 500 far bytes give 1000. The memory figure stays as it is. If the walk raises,
        // this line is skipped and far_bytes is left undoubled.
        far_bytes *= 2;
        return;
    }
    far_bytes = 0;
    memory_bytes = 0;
    walk_rows<SwapAlgorithm<W>>(table_, length, "AlgorithmTableS::iPsize()",
                                [&](const SwapAlgorithm<W>& algorithm, uint64_t size) {
                                    // Fresh locals for each row keep one row's answer from leaking
                                    // into the next; only the maxima carry over.
                                    uint64_t f = 0, m = 0;
                                    algorithm.scratch_bytes(f, m, size, far, tds);
                                    far_bytes = std::max(far_bytes, f);
                                    memory_bytes = std::max(memory_bytes, m);
                                });
}

template <typename W>
uint64_t product_memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length, uint64_t tds) {
    return AlgorithmTableB<W>(product_table<W>()).mSBsizes(spectrum_bytes, work_bytes, length, tds);
}

template <typename W>
uint64_t product_memory_bytes(uint64_t length, uint64_t tds, bool use_total) {
    return AlgorithmTableB<W>(product_table<W>()).mSBsize(length, tds, use_total);
}

template <typename W>
uint64_t product_memory_bytes_plus6(uint64_t length, uint64_t tds, bool use_total) {
    // The 6 words are added before the table walk, so they can move the query into a later row:
    // with a threshold at 103, length 100 is sized at 106 and lands past that row.
    return product_memory_bytes<W>(length + 6, tds, use_total);
}

template <typename W>
uint64_t square_memory_bytes(uint64_t length, uint64_t tds) {
    // Length 100 is sized as a product of 206 words. Passing false selects the largest row total
    // rather than scratch_bytes.
    return product_memory_bytes<W>(2 * length + 6, tds, false);
}

template <typename W>
void swap_product_sizes(const SwapContext& context, uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length) {
    // The allocator and the task count both come from the context, so the figures hold for that
    // context's settings.
    AlgorithmTableS<W>(far_product_table<W>())
        .mSBsizes(far_bytes, memory_bytes, length, context.far, context.task_count());
}

template <typename W>
void swap_product_inplace_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far,
                                uint64_t tds, bool in_place) {
    AlgorithmTableS<W>(far_product_table<W>()).iPsize(far_bytes, memory_bytes, length, far, tds, in_place);
}

template <typename W>
void swap_product_inplace_sizes_plus6(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                      const FileAllocator* far, uint64_t tds) {
    // The fixed false takes the doubled far figure, computed for length + 6.
    swap_product_inplace_sizes<W>(far_bytes, memory_bytes, length + 6, far, tds, false);
}

template <typename W>
int product_memory_bytes_query(uint64_t* bytes, uint64_t length, uint64_t tds) {
    *bytes = product_memory_bytes<W>(length, tds, false);
    return 0;
}

// The 0 carries no information about failure: an error in the dispatch leaves as an exception
// before the return is reached.
template <typename W>
int mul_truncated_status(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                         const W* b, uint64_t nb) {
    mul_truncated_dispatch<W>(context, out, s, e, a, na, b, nb);
    return 0;
}

template <typename W>
int sqr_truncated_status(const ComputeContext& context, W* out, uint64_t s, uint64_t e, const W* in, uint64_t n) {
    sqr_truncated_dispatch<W>(context, out, s, e, in, n);
    return 0;
}

// The header only declares these templates, so each one used from another source file must be
// instantiated here; a new entry point left out of this list compiles but fails to link.
#define KVP_PRODUCT_MEMORY(W)                                                                                        \
    template class AlgorithmTableB<W>;                                                                               \
    template class AlgorithmTableS<W>;                                                                               \
    template uint64_t product_memory_sizes<W>(uint64_t&, uint64_t&, uint64_t, uint64_t);                             \
    template uint64_t product_memory_bytes<W>(uint64_t, uint64_t, bool);                                             \
    template uint64_t product_memory_bytes_plus6<W>(uint64_t, uint64_t, bool);                                       \
    template uint64_t square_memory_bytes<W>(uint64_t, uint64_t);                                                    \
    template void swap_product_sizes<W>(const SwapContext&, uint64_t&, uint64_t&, uint64_t);                         \
    template void swap_product_inplace_sizes<W>(uint64_t&, uint64_t&, uint64_t, const FileAllocator*, uint64_t,       \
                                                bool);                                                               \
    template void swap_product_inplace_sizes_plus6<W>(uint64_t&, uint64_t&, uint64_t, const FileAllocator*,          \
                                                      uint64_t);                                                     \
    template int product_memory_bytes_query<W>(uint64_t*, uint64_t, uint64_t);                                      \
    template int mul_truncated_status<W>(const ComputeContext&, W*, uint64_t, uint64_t, const W*, uint64_t,          \
                                         const W*, uint64_t);                                                        \
    template int sqr_truncated_status<W>(const ComputeContext&, W*, uint64_t, uint64_t, const W*, uint64_t);

// The expansions stand after all the definitions, since an explicit instantiation needs the
// template body to be visible.
KVP_PRODUCT_MEMORY(uint32_t)
KVP_PRODUCT_MEMORY(uint64_t)

#undef KVP_PRODUCT_MEMORY

}  // namespace kvp
