/*
 * Runs the last forward levels, or the first inverse ones, of a transform across points by
 * recursive splitting. A range of blocks goes to the radix-4 or radix-8 packing butterflies when a
 * block has 4 or 8 points. A larger block is cut into plain levels over interleaved columns, done
 * in the work area alone, and a run of smaller consecutive blocks handed back to the range
 * routine. The packed array and the twiddle entries are touched at the leaves of that recursion,
 * once per point, so one call advances each entry once. The inverse mirrors this, with leaves
 * first and plain levels last.
 */
#include "transforms/c17/layers/c17_outer_rows.h"

#include "transforms/c17/layers/c17_packing_butterflies.h"
#include "transforms/c17/layers/c17_plain_layer.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_plan.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace C17OuterRows {

namespace outer_rows_detail {

// Pointers count 64-bit words: four to a vector.
uint64_t work_words(const C17Plan* plan, uint64_t points, uint64_t s) { return 4 * points * s * plan->row_vecs_pad; }
// The second argument is a point index, not a block index: block 2 of 8-point blocks is passed as
// 16, and with sp = 1 and packed_row = 48 it starts at 4 * 16 * 48 = 3072 words.
uint64_t packed_words(const C17Plan* plan, uint64_t points, uint64_t sp) { return 4 * points * sp * plan->packed_row; }

}  // namespace outer_rows_detail

using outer_rows_detail::packed_words;
using outer_rows_detail::work_words;

uint32_t row_split(uint32_t a) {
    // For a = 4 this gives 2, leaving two plain levels where 3 would leave one; a = 5 and a = 6
    // both give 3.
    if (a <= 6) return a - 2 < 3 ? a - 2 : 3;
    const uint32_t h = a / 2;
    // The largest multiple of three not above a / 2: a = 12 gives 6, a = 14 has h = 7 and also
    // gives 6. Here a is at least 7, so h - 3 cannot wrap.
    return h == 3 ? 3 : 3 * ((h - 3) / 3) + 3;
}

void forward(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work, uint64_t s,
             int64_t* packed, uint64_t sp, C17TwiddleEntry* entries) {
    // The butterflies take all blocks in one call and want strides in vectors, so the slot and
    // packed-point strides are scaled by the row sizes first.
    if (a == 2)
        return c17_radix4_fwd_pack(prime, plan, count, work, s * plan->row_vecs_pad, packed, sp * plan->packed_row,
                                   entries);
    if (a == 3)
        return c17_radix8_fwd_pack(prime, plan, count, work, s * plan->row_vecs_pad, packed, sp * plan->packed_row,
                                   entries);
    const uint64_t points = uint64_t{1} << a;
    // Entries are dense, one per point, so their offset ignores the strides s and sp that space
    // the points in memory.
    for (uint64_t i = 0; i < count; ++i)
        forward_block(prime, plan, a, work + work_words(plan, i * points, s), s,
                      packed + packed_words(plan, i * points, sp), sp, entries + i * points);
}

void inverse(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work, uint64_t s,
             const int64_t* packed, uint64_t sp, C17TwiddleEntry* entries) {
    // The leaves multiply by the twiddles while unpacking, so the work area holds no valid input
    // before they run.
    if (a == 2)
        return c17_radix4_inv_unpack(prime, plan, count, work, s * plan->row_vecs_pad, packed,
                                     sp * plan->packed_row, entries);
    if (a == 3)
        return c17_radix8_inv_unpack(prime, plan, count, work, s * plan->row_vecs_pad, packed,
                                     sp * plan->packed_row, entries);
    const uint64_t points = uint64_t{1} << a;
    for (uint64_t i = 0; i < count; ++i)
        inverse_block(prime, plan, a, work + work_words(plan, i * points, s), s,
                      packed + packed_words(plan, i * points, sp), sp, entries + i * points);
}

// Point j + 2^g t of the block is point t of plain column j (column j of a
// transform of 2^a points carries the twiddle w^(j k)), which leaves the
// sub-block of 2^g consecutive points for the last levels.
void forward_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                   int64_t* packed, uint64_t sp, C17TwiddleEntry* entries) {
    // Both leaf sizes must leave here: row_split gives 0 for a = 2 and 1 for a = 3, and neither is
    // a size the recursion can end on.
    if (a == 2) return forward_radix4(prime, plan, work, s, packed, sp, entries);
    if (a == 3) return forward_radix8(prime, plan, work, s, packed, sp, entries);
    const uint32_t g = row_split(a);
    // Points of one column lie s << g slots apart and neighbouring columns s apart. For a = 5, g
    // is 3: eight columns of four points, then four blocks of eight.
    C17Layer::forward_plain_strided(prime, plan, a - g, uint64_t{1} << g, work, s << g, s, a, 0, 0);
    // Recursion ends because g is below a and is 2 or a multiple of three: a = 12 goes to 6, then
    // to 3.
    forward(prime, plan, g, uint64_t{1} << (a - g), work, s, packed, sp, entries);
}

void inverse_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                   const int64_t* packed, uint64_t sp, C17TwiddleEntry* entries) {
    if (a == 2) return inverse_radix4(prime, plan, work, s, packed, sp, entries);
    if (a == 3) return inverse_radix8(prime, plan, work, s, packed, sp, entries);
    const uint32_t g = row_split(a);
    // The sub-blocks must be complete before the plain levels, since each column takes one point
    // from every sub-block.
    inverse(prime, plan, g, uint64_t{1} << (a - g), work, s, packed, sp, entries);
    C17Layer::inverse_plain_strided(prime, plan, a - g, uint64_t{1} << g, work, s << g, s, a, 0, 0);
}

void forward_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* packed,
                    uint64_t sp, C17TwiddleEntry* entries) {
    // A block count of one; the same kernel serves whole ranges in forward.
    c17_radix4_fwd_pack(prime, plan, 1, work, s * plan->row_vecs_pad, packed, sp * plan->packed_row, entries);
}
void forward_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* packed,
                    uint64_t sp, C17TwiddleEntry* entries) {
    c17_radix8_fwd_pack(prime, plan, 1, work, s * plan->row_vecs_pad, packed, sp * plan->packed_row, entries);
}
void inverse_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, const int64_t* packed,
                    uint64_t sp, C17TwiddleEntry* entries) {
    c17_radix4_inv_unpack(prime, plan, 1, work, s * plan->row_vecs_pad, packed, sp * plan->packed_row, entries);
}
void inverse_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, const int64_t* packed,
                    uint64_t sp, C17TwiddleEntry* entries) {
    c17_radix8_inv_unpack(prime, plan, 1, work, s * plan->row_vecs_pad, packed, sp * plan->packed_row, entries);
}

int32_t dispatch_forward_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work, uint64_t s,
                              int64_t* packed, uint64_t sp, C17TwiddleEntry* entries) {
    // Here type is the base-2 logarithm of the block size, not the radix.
    if (type == 2) forward_radix4(prime, plan, work, s, packed, sp, entries);
    else if (type == 3) forward_radix8(prime, plan, work, s, packed, sp, entries);
    else return 0;
    return 1;
}
int32_t dispatch_inverse_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work, uint64_t s,
                              const int64_t* packed, uint64_t sp, C17TwiddleEntry* entries) {
    if (type == 2) inverse_radix4(prime, plan, work, s, packed, sp, entries);
    else if (type == 3) inverse_radix8(prime, plan, work, s, packed, sp, entries);
    else return 0;
    return 1;
}
int32_t dispatch_forward_forms(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                               int64_t* work, uint64_t s, int64_t* packed, uint64_t sp, C17TwiddleEntry* entries) {
    // Tested before the cast: a negative type would become a huge unsigned level count, and 4 or
    // more would start the recursive split instead of being refused.
    if (type != 2 && type != 3) return 0;
    forward(prime, plan, uint32_t(type), count, work, s, packed, sp, entries);
    return 1;
}
int32_t dispatch_inverse_forms(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                               int64_t* work, uint64_t s, const int64_t* packed, uint64_t sp,
                               C17TwiddleEntry* entries) {
    // The result tells the caller whether the work area was filled; on 0 it still holds its former
    // contents.
    if (type != 2 && type != 3) return 0;
    inverse(prime, plan, uint32_t(type), count, work, s, packed, sp, entries);
    return 1;
}

}  // namespace C17OuterRows
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
