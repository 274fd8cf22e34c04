// What a transform module gives the disk-swapping passes
// (disk_swapping_fft.h): the arithmetic on whatever part of a far transform
// array a pass has brought into memory. The passes move points; the kernel
// knows what a point is.
//
// A transform of 2^L points of `a` bytes each is cut by its column passes
// into sub-transforms: a pass of l levels over a sub-transform of 2^b points
// views it as 2^l rows of C = 2^(b - l) columns and runs the radix-2^l
// butterflies down each column. A column block of u columns from column j0
// lies in a buffer as 2^l row pieces of u points, one after another. The top
// passes also turn words into points and back (Q word-side bytes per point);
// the block pass finishes blocks of 2^S consecutive points: the remaining
// forward levels, the pointwise square or product, the first inverse levels.
//
// Every operation receives the Parallelizer and task count of the pass and a
// pointer it passes on unchanged (null from every caller of the program).
#pragma once

#include <cstdint>

namespace kvp {

class Parallelizer;

class SwapKernel {
public:
    virtual ~SwapKernel() = default;

    // n consecutive blocks of 2^b points at `data`, squared in place.
    virtual void sqr_blocks(uint32_t b, uint64_t n, void* data, void* scratch, Parallelizer* parallelizer,
                            uint64_t tasks, void* extra) const = 0;
    // The same on two operands, the products in `data1`.
    virtual void mul_blocks(uint32_t b, uint64_t n, void* data1, const void* data2, void* scratch,
                            Parallelizer* parallelizer, uint64_t tasks, void* extra) const = 0;

    // l levels down u columns of a sub-transform of 2^b points, the block's
    // first column being j0 (its place decides the twiddles).
    virtual void forward_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void* scratch,
                                 Parallelizer* parallelizer, uint64_t tasks, void* extra) const = 0;
    virtual void inverse_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void* scratch,
                                 Parallelizer* parallelizer, uint64_t tasks, void* extra) const = 0;

    // The top passes over the whole transform of 2^k points as 2^c rows: u
    // columns from j0, words (2^c row pieces of u word-side points) to points
    // and the first c levels, and back: the last c inverse levels, points to
    // words with their carries. The inverse returns the OR of the blocks'
    // check values (nonzero: a coefficient out of range).
    virtual void forward_input_columns(uint32_t c, uint64_t u, const void* words, void* points, uint32_t k,
                                       uint64_t j0, void* scratch, Parallelizer* parallelizer, uint64_t tasks,
                                       void* extra) const = 0;
    virtual uint64_t inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points, uint32_t k,
                                            uint64_t j0, void* scratch, Parallelizer* parallelizer, uint64_t tasks,
                                            void* extra) const = 0;
};

}  // namespace kvp
