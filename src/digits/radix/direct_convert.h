// The radix conversion of an in-memory result: the fraction part of a
// BigFloat into words of radix W (10^19 in 64-bit words for decimal output),
// as a scaled remainder tree. A block of n radix words splits into an upper
// block of c = w0 2^L words, converted from x itself, and a lower block of
// n - c words, converted from the top of frac(x W^c), which one truncated
// product by a kept power gives. Blocks are addressed by their end: the most
// significant word lies just below it.
//
// Joins: the upper block's overlap word l (the word its conversion gives
// just below it) is compared with the lower block's top word m. A truncation
// can leave the upper block one unit low or high across a run of W - 1 or 0
// words (m = 0 with l = W - 1, or m = W - 1 with l = 0), which add1/sub1
// repair; a difference of one without wrap-around only says which of two
// approximations of the same word is the better, and the lower block's word
// stands, as in the CBRv2 recursion. Anything else is a fault.
#pragma once

#include <cstdint>

#include "platform/memory/aligned_buffer.h"
#include "digits/radix/ready_table.h"
#include "digits/radix_sizes.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;

template <typename W>
class DirectConvertB {
public:
    uint64_t max_len = 0;
    W radix = 0;
    ConvertPlan<W> plan;
    uint64_t frac_words = 0;
    uint64_t spectrum_bytes = 0;
    uint64_t total_bytes = 0;

    DirectConvertB(uint64_t max_len, W radix, uint64_t threads);

    // Writes the top n radix words of frac(x) below `block_end` and returns
    // the word that follows. The workspace holds total_bytes from a 64-byte
    // boundary. n above max_len: InvalidParametersException
    // "DirectConvertB::run()" "Input size is too large for conversion plan.".
    W run(StatusNode* sink, const TransformContext& context, W* block_end, uint64_t n, const BigFloat<W>& x,
          AlignedBufferC workspace) const;
};

// The fraction a recursion reads: its end (the binary point) is top(),
// length() the valid words below it, capacity() the words it may write.
template <typename W>
using FractionDescriptor = RemainderFloatB<W>;

// Parallel recursion: two tasks per level while the context has threads.
template <typename W>
W convertP(StatusNode* sink, const TransformContext& context, const ReadyTableB<W>& plan, uint32_t level_count,
           W* block_end, uint64_t n, FractionDescriptor<W> fraction, AlignedBufferC transform, bool increment);
// Sequential recursion in place. `increment` adds one to the upper block's
// overlap word before the join.
template <typename W>
W convertL(const TransformContext& context, const ReadyTableB<W>& plan, uint32_t level_count, W* block_end,
           uint64_t n, FractionDescriptor<W> fraction, unsigned char* transform, bool increment);

// The join of an upper block of c words whose overlap word `actual`
// differs from the lower block's top word `expected`: prints the notice and
// corrects by one unit across a wrap, or raises AlgorithmFailedException
// "fixup()" "Overlap Mismatch: ..." for a difference beyond one.
template <typename W>
void fixup(W radix, W expected, W actual, W* block_end, uint64_t c);
// One unit added to (taken from) the c words below block_end; a carry
// (borrow) out of the top: AlgorithmFailedException "add1()" ("sub1()")
// "Impossible carryout.".
template <typename W>
void add1(W radix, W* block_end, uint64_t c);
template <typename W>
void sub1(W radix, W* block_end, uint64_t c);

extern template class DirectConvertB<uint32_t>;
extern template class DirectConvertB<uint64_t>;

}  // namespace kvp
