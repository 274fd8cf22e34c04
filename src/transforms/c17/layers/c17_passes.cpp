/*
 * Runs the transform passes of one prime by packing each call's pointers and strides into a small
 * shape object and handing it to the block walk. The shape type selects the pass: forward, inverse
 * after a square or a product, or the variants that also take a kept spectrum. Each shape then
 * goes one of four ways: a single block of 2^a points, a run of such blocks, a fixed leaf of 4 or
 * 8, or a leaf picked at run time by type. Nothing is stored between calls, and the arithmetic and
 * memory traffic happen in the walk and the kernels behind it.
 */
#include "transforms/c17/layers/c17_passes.h"

#include "transforms/c17/layers/c17_block_walk.h"

namespace kvp::C17Pass {

namespace {

using namespace c17_walk;

// The shapes on a work area (slots `prime_stride` apart) and packed points
// `packed_row` apart.
ForwardStore fwd(const C17Plan* plan, int64_t* work, int64_t* dst) {
    // Both pointers go in as given, with no offset added for the prime, and both strides come from
    // the plan, so a caller cannot pass a row spacing of its own.
    return {work, plan->prime_stride, dst, plan->packed_row};
}
InverseSquare inv_sqr(const C17Plan* plan, int64_t* work, const int64_t* src) {
    return {work, plan->prime_stride, src, plan->packed_row};
}
// One `packed_row` serves both spectra, so first and second must share the same layout. They also
// have the same type, so exchanging them in the initialiser would still compile.
InverseMultiply inv_mul(const C17Plan* plan, int64_t* work, const int64_t* first, const int64_t* second) {
    return {work, plan->prime_stride, first, second, plan->packed_row};
}
SquareKeep sqr_keep(const C17Plan* plan, int64_t* work, int64_t* keep) {
    return {work, plan->prime_stride, keep, plan->packed_row};
}
// The parameters run temp, work but the initialiser runs work, temp. Both are plain int64_t
// pointers, so the compiler would not notice a swap. This shape alone also carries its number of
// points, which has to agree with the blocks the walk is then told to run.
MultiplyPacked mul_packed(const C17Plan* plan, uint64_t points, int64_t* temp, int64_t* work, const int64_t* kept) {
    return {work, plan->prime_stride, temp, kept, plan->packed_row, points};
}
MultiplyKeep mul_keep(const C17Plan* plan, int64_t* work, const int64_t* second, int64_t* keep) {
    return {work, plan->prime_stride, second, keep, plan->packed_row};
}

// Type 2 or 3: count blocks through the batched kernel, true; else false.
template <class Shape>
bool batch_choice(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count, const Shape& sh) {
    // The test comes before the cast, so a negative type is refused here and never turns into a
    // large unsigned value. On false nothing has been read or written, and the caller still has
    // the work to do.
    if (type != 2 && type != 3) return false;
    Shape::batch(prime, plan, static_cast<uint32_t>(type), count, sh);
    return true;
}

}  // namespace

void forward_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                    int64_t* dst) {
    // Here a is the base-2 logarithm of one block's points and count the number of blocks, so a =
    // 5 with count = 3 covers 96 points.
    Walk<ForwardStore>::repeat(prime, plan, a, count, fwd(plan, work, dst));
}
void forward(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* dst) {
    Walk<ForwardStore>::one(prime, plan, a, fwd(plan, work, dst));
}
void forward_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, int64_t* dst) {
    // The fixed leaves take plan before prime, the reverse of the other entries and of the walk's
    // own leaf, so the two are exchanged here. Their pointer types differ, so a mix-up fails to
    // compile.
    leaf<4>(prime, plan, 1, fwd(plan, work, dst));
}
void forward_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, int64_t* dst) {
    leaf<8>(prime, plan, 1, fwd(plan, work, dst));
}
bool forward_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work, int64_t* dst) {
    // The type goes to the walk unchecked, and only whether its answer was nonzero reaches the
    // caller.
    return Walk<ForwardStore>::choose(prime, plan, type, fwd(plan, work, dst)) != 0;
}
bool forward_leaf_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count, int64_t* work,
                        int64_t* dst) {
    return batch_choice(prime, plan, type, count, fwd(plan, work, dst));
}

void inverse_square_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                           const int64_t* src) {
    Walk<InverseSquare>::repeat(prime, plan, a, count, inv_sqr(plan, work, src));
}
void inverse_square(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, const int64_t* src) {
    Walk<InverseSquare>::one(prime, plan, a, inv_sqr(plan, work, src));
}
void inverse_square_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* src) {
    leaf<4>(prime, plan, 1, inv_sqr(plan, work, src));
}
void inverse_square_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* src) {
    leaf<8>(prime, plan, 1, inv_sqr(plan, work, src));
}
void inverse_multiply_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                             const int64_t* first, const int64_t* second) {
    Walk<InverseMultiply>::repeat(prime, plan, a, count, inv_mul(plan, work, first, second));
}
void inverse_multiply(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, const int64_t* first,
                      const int64_t* second) {
    Walk<InverseMultiply>::one(prime, plan, a, inv_mul(plan, work, first, second));
}
void inverse_multiply_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* first,
                            const int64_t* second) {
    leaf<4>(prime, plan, 1, inv_mul(plan, work, first, second));
}
void inverse_multiply_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* first,
                            const int64_t* second) {
    leaf<8>(prime, plan, 1, inv_mul(plan, work, first, second));
}
bool inverse_square_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work,
                         const int64_t* src) {
    return Walk<InverseSquare>::choose(prime, plan, type, inv_sqr(plan, work, src)) != 0;
}
bool inverse_multiply_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work,
                           const int64_t* first, const int64_t* second) {
    return Walk<InverseMultiply>::choose(prime, plan, type, inv_mul(plan, work, first, second)) != 0;
}
bool inverse_square_leaf_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                               int64_t* work, const int64_t* src) {
    return batch_choice(prime, plan, type, count, inv_sqr(plan, work, src));
}
bool inverse_multiply_leaf_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                                 int64_t* work, const int64_t* first, const int64_t* second) {
    return batch_choice(prime, plan, type, count, inv_mul(plan, work, first, second));
}

// No read-only packed source is passed, unlike in the inverse square: the one packed pointer,
// keep, is writable.
void square_keep(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* keep) {
    Walk<SquareKeep>::one(prime, plan, a, sqr_keep(plan, work, keep));
}
void square_keep_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                        int64_t* keep) {
    Walk<SquareKeep>::repeat(prime, plan, a, count, sqr_keep(plan, work, keep));
}
void square_keep_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, int64_t* keep) {
    leaf<4>(prime, plan, 1, sqr_keep(plan, work, keep));
}
void square_keep_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, int64_t* keep) {
    leaf<8>(prime, plan, 1, sqr_keep(plan, work, keep));
}
bool square_keep_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work, int64_t* keep) {
    return Walk<SquareKeep>::choose(prime, plan, type, sqr_keep(plan, work, keep)) != 0;
}

void multiply_packed(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* temp, int64_t* work,
                     const int64_t* kept) {
    // The one is 64 bits wide so that the shift is done in 64 bits; a must stay below 64.
    Walk<MultiplyPacked>::one(prime, plan, a, mul_packed(plan, uint64_t{1} << a, temp, work, kept));
}
void multiply_packed_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* temp,
                            int64_t* work, const int64_t* kept) {
    // The points of the whole run, not of one block: count = 3 and a = 4 give 48.
    Walk<MultiplyPacked>::repeat(prime, plan, a, count, mul_packed(plan, count << a, temp, work, kept));
}
void multiply_packed_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* temp, int64_t* work,
                           const int64_t* kept) {
    leaf<4>(prime, plan, 1, mul_packed(plan, 4, temp, work, kept));
}
void multiply_packed_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* temp, int64_t* work,
                           const int64_t* kept) {
    leaf<8>(prime, plan, 1, mul_packed(plan, 8, temp, work, kept));
}
bool multiply_packed_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* temp, int64_t* work,
                          const int64_t* kept) {
    // The shape is built before the walk looks at type, so type 2 gives 4 points and any other
    // value gives 8, which is the right number for type 3.
    return Walk<MultiplyPacked>::choose(prime, plan, type, mul_packed(plan, type == 2 ? 4 : 8, temp, work, kept)) != 0;
}

void multiply_keep(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, const int64_t* second,
                   int64_t* keep) {
    Walk<MultiplyKeep>::one(prime, plan, a, mul_keep(plan, work, second, keep));
}
void multiply_keep_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work,
                          const int64_t* second, int64_t* keep) {
    // The second operand is const and keep is not, so the two cannot be exchanged in this call
    // without a compile error.
    Walk<MultiplyKeep>::repeat(prime, plan, a, count, mul_keep(plan, work, second, keep));
}
void multiply_keep_leaf4(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* second,
                         int64_t* keep) {
    leaf<4>(prime, plan, 1, mul_keep(plan, work, second, keep));
}
void multiply_keep_leaf8(const C17Plan* plan, const C17Prime* prime, int64_t* work, const int64_t* second,
                         int64_t* keep) {
    leaf<8>(prime, plan, 1, mul_keep(plan, work, second, keep));
}
bool multiply_keep_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work,
                        const int64_t* second, int64_t* keep) {
    return Walk<MultiplyKeep>::choose(prime, plan, type, mul_keep(plan, work, second, keep)) != 0;
}

}  // namespace kvp::C17Pass
