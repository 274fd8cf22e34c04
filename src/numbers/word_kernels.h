// Kernels over arrays of 32-bit or 64-bit words (least significant first):
// fill, copy, complement, trim, add, subtract and multiply by one word.
//
// Add/subtract kernels take a carry-in flag (non-zero counts as 1) and
// return the carry or borrow out (0 or 1). Multiply-by-word kernels take and
// return a carry word. Parallel forms take the Parallelizer and the task
// count last and give the same words for any task count.
#pragma once

#include <cstdint>

namespace kvp {

// The two-word product of single words, low word first.
template <typename W>
inline void mul_word_pair(W* out, W a, W b) {
    if constexpr (sizeof(W) == 4) {
        const uint64_t p = static_cast<uint64_t>(a) * b;
        out[0] = static_cast<W>(p);
        out[1] = static_cast<W>(p >> 32);
    } else {
        const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
        out[0] = static_cast<W>(p);
        out[1] = static_cast<W>(p >> 64);
    }
}

class Parallelizer;

// Serial.
template <typename W>
W* fill_words(W* words, uint64_t n, W value);  // returns words + n
void copy_bytes(void* dst, const void* src, uint64_t bytes);
// Non-temporal stores for the aligned middle, then a store fence.
void copy_bytes_avx(void* dst, const void* src, uint64_t bytes);
template <typename W>
void not_words(W* dst, const W* src, uint64_t n);  // dst may be src
// The length left after removing the top words equal to `value`.
template <typename W>
uint64_t strip_top_words(W value, const W* words, uint64_t n);
template <typename W>
W mul_uW_carry_inplace(W* words, uint64_t n, W m, W c);
template <typename W>
W mul_uW_carry_to(W* dst, const W* src, uint64_t n, W m, W c);
// out gets 2n words; out must not overlap the input.
template <typename W>
void sqr_words_small(W* out, const W* words, uint64_t n);
// out gets na + nb words; out must not overlap the inputs.
template <typename W>
void mul_words_small(W* out, const W* a, uint64_t na, const W* b, uint64_t nb);

// Add/subtract table. The "run" forms and increment let the carry (borrow)
// run upward past the range with no bound: the caller guarantees a word
// that absorbs it.
template <typename W>
void increment_words(W* words, uint64_t c);
template <typename W>
uint64_t add_carry_bounded(W* words, uint64_t n, uint64_t c);  // c when n = 0
template <typename W>
void add_words_run(W* a, const W* b, uint64_t n, uint64_t c);
template <typename W>
void sub_words_run(W* a, const W* b, uint64_t n, uint64_t c);
template <typename W>
uint64_t add_words(W* a, const W* b, uint64_t n, uint64_t c);
template <typename W>
uint64_t sub_words(W* a, const W* b, uint64_t n, uint64_t c);
template <typename W>
uint64_t add_words_to(W* out, const W* a, const W* b, uint64_t n, uint64_t c);
template <typename W>
uint64_t sub_words_to(W* out, const W* a, const W* b, uint64_t n, uint64_t c);

// Parallel.
template <typename W>
void par_fill_words(W* words, uint64_t n, W value, Parallelizer& parallelizer, uint64_t tasks);
void par_copy_bytes(void* dst, const void* src, uint64_t bytes, Parallelizer& parallelizer, uint64_t tasks);
void par_stream_copy_bytes(void* dst, const void* src, uint64_t bytes, Parallelizer& parallelizer,
                           uint64_t tasks);
// par_copy_bytes where a parallelizer is given, copy_bytes on the calling
// thread where it is null.
void copy_bytes_on(void* dst, const void* src, uint64_t bytes, Parallelizer* parallelizer, uint64_t tasks);
template <typename W>
void par_not_words(W* dst, const W* src, uint64_t n, Parallelizer& parallelizer, uint64_t tasks);
template <typename W>
uint64_t par_strip_top_words(W value, const W* words, uint64_t n, Parallelizer& parallelizer, uint64_t tasks);
// out may be a or b.
template <typename W>
uint64_t uadd_words(W* out, const W* a, const W* b, uint64_t n, uint64_t c, Parallelizer& parallelizer,
                    uint64_t tasks);
template <typename W>
uint64_t usub_words(W* out, const W* a, const W* b, uint64_t n, uint64_t c, Parallelizer& parallelizer,
                    uint64_t tasks);
// dst = m * src + c over n words (dst may be src); returns the carry word.
template <typename W>
W muladd_words(W* dst, const W* src, uint64_t n, W m, W c, Parallelizer& parallelizer, uint64_t tasks);
template <typename W>
W mul_uW_inplace(W* words, uint64_t n, W m, W c, Parallelizer& parallelizer, uint64_t tasks);

}  // namespace kvp
