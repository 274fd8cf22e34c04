/*
 * Turns a product length into a far-memory algorithm and forwards the call to it. Every function
 * here that takes a length or operand sizes goes through far_algorithm, which asks
 * far_product_table for the table of W's size and takes the row for that length, so a table
 * override reaches the builds, the memory check and the products alike. The override pointers are
 * the only state kept here.
 */
#include "multiply/far_products.h"

#include <algorithm>
#include <optional>

#include "farmemory/far_memory.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "platform/system/status_nodes.h"

namespace kvp {

FarProductContext far_product_record(const SwapContext& context) {
    FarProductContext record;
    record.memory_bytes = context.memory_bytes;
    record.tasks = context.task_count();
    record.work = context.buffer;
    record.parallelizer = context.parallelizer;
    record.tables = context.tables;
    // A seek size below 4096 is raised to 4096, so 0 becomes 4096 while 1048576 stays as it is.
    // The explicit uint64_t lets std::max take the int literal next to the field.
    record.seek_bytes = std::max<uint64_t>(context.seek_bytes, 4096);
    return record;
}

// ---------------------------------------------------------------- table lookups

namespace {

// Returns a reference to the pointer, so that set_far_product_table can assign through it. Each W
// has its own static, so replacing the 32-bit table leaves the 64-bit lookups alone.
template <typename W>
const AlgorithmTable*& far_table_override() {
    static const AlgorithmTable* table = nullptr;
    return table;
}

// `length` counts words of W. The branch for the other width is dropped at compile time, so each W
// uses its own getter alone.
template <typename W>
const SwapAlgorithm<W>& far_algorithm(uint64_t length) {
    const AlgorithmTable& table = far_product_table<W>();
    if constexpr (sizeof(W) == 4) {
        return table.get_swap32(length);
    } else {
        return table.get_swap64(length);
    }
}

}  // namespace

template <typename W>
const AlgorithmTable& far_product_table() {
    // Read afresh on each call, so an override takes effect from the next lookup.
    const AlgorithmTable* table = far_table_override<W>();
    if (table != nullptr) return *table;
    if constexpr (sizeof(W) == 4) {
        return mul_table_swap32();
    } else {
        return mul_table_swap64();
    }
}

template <typename W>
void set_far_product_table(const AlgorithmTable* table) {
    // Only the address is stored: the table must stay alive until another pointer, or null,
    // replaces it.
    far_table_override<W>() = table;
}

template <typename W>
SwapTransform* far_build_multiplier(void* buffer, const FarProductContext& record, uint64_t length) {
    return far_algorithm<W>(length).build(buffer, record, length);
}

template <typename W>
uint64_t far_mul_memory_check(const FarProductContext& record, uint64_t length) {
    // Bit 0 of the result is the flag for fitting in memory, not part of the byte count.
    return far_algorithm<W>(length).product_bytes(record, length);
}

template <typename W>
void far_sqr_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* sink, const FarProductContext& record,
                       FileAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& in,
                       uint64_t offset, uint64_t n) {
    // The row is picked by the full square length, not by the window: squaring 1000 words for [0,
    // 10) still looks up 2000.
    far_algorithm<W>(2 * n).sqr_truncated(result, sink, record, allocator, words, s, e, in, offset, n);
}

template <typename W>
void far_mul_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* sink, const FarProductContext& record,
                       FileAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& a,
                       uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) {
    // Both operand lengths count, whatever the window: 300 and 500 words look up 800.
    far_algorithm<W>(na + nb).mul_truncated(result, sink, record, allocator, words, s, e, a, a_offset, na, b,
                                            b_offset, nb);
}

template <typename W>
void far_mul_truncated_alt(std::unique_ptr<PersistentMemory>& result, StatusNode* sink, const FarProductContext& record,
                           FileAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& a,
                           uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) {
    // The same sum gives the same row as far_mul_truncated; only the method called on the
    // algorithm differs.
    far_algorithm<W>(na + nb).mul_truncated_crt(result, sink, record, allocator, words, s, e, a, a_offset, na, b,
                                                b_offset, nb);
}

// The templates are defined in this .cpp, so other sources can link only against the widths
// instantiated here; a new template declared in the header needs its line in this macro.
#define KVP_FAR_PRODUCTS_INSTANTIATE(W)                                                                           \
    template const AlgorithmTable& far_product_table<W>();                                                        \
    template void set_far_product_table<W>(const AlgorithmTable*);                                                \
    template SwapTransform* far_build_multiplier<W>(void*, const FarProductContext&, uint64_t);                   \
    template uint64_t far_mul_memory_check<W>(const FarProductContext&, uint64_t);                                \
    template void far_sqr_truncated<W>(std::unique_ptr<PersistentMemory>&, StatusNode*,                           \
                                       const FarProductContext&, FileAllocator&, uint64_t, uint64_t, uint64_t,    \
                                       FarMemory&, uint64_t, uint64_t);                                           \
    template void far_mul_truncated<W>(std::unique_ptr<PersistentMemory>&, StatusNode*,                           \
                                       const FarProductContext&, FileAllocator&, uint64_t, uint64_t, uint64_t,    \
                                       FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t);           \
    template void far_mul_truncated_alt<W>(std::unique_ptr<PersistentMemory>&, StatusNode*,                       \
                                           const FarProductContext&, FileAllocator&, uint64_t, uint64_t,          \
                                           uint64_t, FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t,        \
                                           uint64_t);

KVP_FAR_PRODUCTS_INSTANTIATE(uint32_t)
KVP_FAR_PRODUCTS_INSTANTIATE(uint64_t)

#undef KVP_FAR_PRODUCTS_INSTANTIATE

}  // namespace kvp
