// The word kernels of the exact float operations, run on a context's
// Parallelizer and task count; a context without a Parallelizer runs them on
// the calling thread. Internal to exact_arithmetic.cpp and exact_float_add.cpp.
#pragma once

#include <cstdint>

#include "numbers/carry.h"
#include "numbers/compute_context.h"
#include "numbers/word_kernels.h"

namespace kvp::exact_detail {

template <typename W>
inline void fill(const ComputeContext& context, W* words, uint64_t n, W value) {
    if (n == 0) return;
    if (context.parallelizer == nullptr) {
        fill_words<W>(words, n, value);
    } else {
        par_fill_words<W>(words, n, value, *context.parallelizer, context.tasks);
    }
}

template <typename W>
inline void copy(const ComputeContext& context, W* dst, const W* src, uint64_t n) {
    if (n == 0) return;
    copy_bytes_on(dst, src, n * sizeof(W), context.parallelizer, context.tasks);
}

template <typename W>
inline void complement(const ComputeContext& context, W* dst, const W* src, uint64_t n) {
    if (n == 0) return;
    if (context.parallelizer == nullptr) {
        not_words<W>(dst, src, n);
    } else {
        par_not_words<W>(dst, src, n, *context.parallelizer, context.tasks);
    }
}

// out = a + b + c over n words; returns the carry out (c when n = 0).
template <typename W>
inline uint64_t add(const ComputeContext& context, W* out, const W* a, const W* b, uint64_t n, uint64_t c) {
    if (n == 0) return c != 0;
    if (context.parallelizer == nullptr) return add_words_to<W>(out, a, b, n, c);
    return uadd_words<W>(out, a, b, n, c, *context.parallelizer, context.tasks);
}

// out = a - b - c over n words; returns the borrow out (c when n = 0).
template <typename W>
inline uint64_t sub(const ComputeContext& context, W* out, const W* a, const W* b, uint64_t n, uint64_t c) {
    if (n == 0) return c != 0;
    if (context.parallelizer == nullptr) return sub_words_to<W>(out, a, b, n, c);
    return usub_words<W>(out, a, b, n, c, *context.parallelizer, context.tasks);
}

template <typename W>
inline uint64_t strip_top_zeros(const ComputeContext& context, const W* words, uint64_t n) {
    if (context.parallelizer == nullptr) return strip_top_words<W>(W(0), words, n);
    return par_strip_top_words<W>(W(0), words, n, *context.parallelizer, context.tasks);
}

// Adds c (+1 or -1) into words[0..n); returns the carry out (c when n = 0).
template <typename W>
inline int add_one(const ComputeContext& context, int c, W* words, uint64_t n) {
    if (n == 0) return c;
    if (context.parallelizer == nullptr) return static_cast<int>(add_word<W>(static_cast<SignedWord<W>>(c), words, n));
    return par_add_word<W>(static_cast<SignedWord<W>>(c), words, n, *context.parallelizer, context.tasks);
}

}  // namespace kvp::exact_detail
