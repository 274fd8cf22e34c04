// The in-cache block operations of Code 17: one block of 2^a packed points
// (a >= 2) of every prime of a table descriptor, taken through the levels
// across points and the row kernel while one prime's block sits in the
// task's work area, prime after prime in the descriptor's order.
//
// Packed block: point m, prime i at data + m * `packed_row` + i *
// `packed_prime` vectors, canonical residues at 48 bits. Work area: work
// point m at work + m * `prime_stride` vectors, 32-byte aligned. Spectra
// (forward_block's output, kept spectra) are in bit-reversed point order
// and the row kernel's order within a point; with the row kernel's factor L
// (the row length) a square or product comes back as L 2^a times the cyclic
// square or product of length L 2^a, canonical.
//
// Blocks of 4 and 8 points run whole in the radix-4 and radix-8 forms (the
// inner layer's steps around the slot calls, each call hinting at the next
// prime's packed point); larger blocks split as every family's entries do
// (ntt_entry_primes, ntt_conv_entry.h): a first stage of the cut's top levels
// in the inner layer and a middle stage in the second-level passes or
// full-block operations.
//
// An operation touches only its block, its keep or second block and its
// work area (and temp point). Packed results are written with streaming
// stores and never fenced: the task that calls these fences.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_plan.h"
#include "transforms/ntt/ntt_conv_entry.h"

namespace kvp {

struct C17Prime;
struct C17Tables;

// Code 17's steps of the shared entries: packed blocks as areas, the inner
// layer as top levels, the passes and full-block operations on the blocks,
// the radix-4 and radix-8 forms on whole blocks of four and eight points.
using C17EntryBase = NttEntryStepsOf<C17Tables, C17Plan, int64_t, int64_t, C17Prime>;

struct C17EntrySteps : C17EntryBase {
    static uint32_t primes(const Tables& t);
    static const Rec& record(const Tables& t, uint32_t i);
    // Pointers count 64-bit words; a vector is four of them.
    template <class T>
    static T* part(const Layout& l, T* area, uint32_t i) {
        return area + 4 * uint64_t(i) * l.packed_prime;
    }
    static uint64_t block_words(const Layout& l) { return 4 * uint64_t(l.prime_stride); }
    // The product forms write past the block's own work points; a plan sized
    // for the block alone would let them run into whatever follows the work
    // area.
    static void need_work_blocks(const Layout& l, uint64_t points);
};

extern template struct NttConvEntries<C17EntrySteps>;

namespace C17Fused {

// The block's spectrum over its packed points (slot 1 on every point).
void forward_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data);
void forward_radix4_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data);
void forward_radix8_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data);

// From the spectrum `in`: its square (slot 2) transformed back into `out`
// (which may be `in`).
void square_inverse_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* out,
                          const int64_t* in);
void square_inverse_radix4_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* out,
                                  const int64_t* in);
void square_inverse_radix8_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* out,
                                  const int64_t* in);

// The product of the spectra first and second (slot 3) transformed back over
// first. Needs 2^a + 1 work points (the last one is a slot's scratch): a
// plan whose `scratch_vecs` is smaller stops the program.
void multiply_inverse_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* first,
                            const int64_t* second);
void multiply_inverse_radix4_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* first,
                                    const int64_t* second);
void multiply_inverse_radix8_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* first,
                                    const int64_t* second);

// The block squared in place (slot 4); the keep forms also write the
// block's spectrum into keep, laid out like the block.
void square_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data);
void square_keep_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data,
                       int64_t* keep);
void square_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data);
void square_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data);
void square_keep_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data, int64_t* keep);
void square_keep_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data, int64_t* keep);

// The block times a kept spectrum (slot 6, only read), in place; temp is
// one point (`prime_stride` vectors) outside the work area.
void multiply_kept_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* temp,
                         int64_t* data, const int64_t* kept);
void multiply_kept_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* temp,
                          int64_t* data, const int64_t* kept);
void multiply_kept_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* temp,
                          int64_t* data, const int64_t* kept);

// The block times a second packed block (slots 0 and 5), over data; the
// plain forms leave second as it was, the keep forms overwrite every prime's
// part of it with its own spectrum once it has been read. Needs 2^(a + 1)
// work points, the second's block starting 2^a points in: a plan whose
// `scratch_vecs` is smaller stops the program.
void multiply_pair_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data,
                         const int64_t* second);
void multiply_pair_keep_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work,
                              int64_t* data, int64_t* second);
void multiply_pair_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                          const int64_t* second);
void multiply_pair_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                          const int64_t* second);
void multiply_pair_keep_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                               int64_t* second);
void multiply_pair_keep_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                               int64_t* second);

// The driver steps' leaves: n consecutive blocks of 2^type points, block t
// starting 2^type t packed points after the first, in one call of the
// packed butterflies' leaf (type 2: radix 4, type 3: radix 8); each does per
// block what the radix forms above do. They return true; any other type
// does nothing and returns false, and the driver splits the blocks itself.
// The product leaf needs 2^type + 1 work points (the last one is the last
// slot call's scratch): a plan whose `scratch_vecs` is smaller stops the
// program.
bool forward_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, uint64_t n, int64_t* work,
                  int64_t* data);
inline constexpr auto& leaf_radix4_8 = forward_leaf;
bool square_inverse_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, uint64_t n, int64_t* work,
                         int64_t* out, const int64_t* in);
bool multiply_inverse_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, uint64_t n, int64_t* work,
                           int64_t* first, const int64_t* second);

}  // namespace C17Fused
}  // namespace kvp
