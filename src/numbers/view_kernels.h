// The word kernels the number views share, run on a context's Parallelizer
// and task count; a context without a Parallelizer runs them on the calling
// thread. Internal to the source files of the views and the owning numbers.
#pragma once

#include <cstdint>
#include <cstring>

#include "numbers/compute_context.h"
#include "numbers/word_kernels.h"

namespace kvp::view_detail {

template <typename W>
constexpr int kWordBits = static_cast<int>(sizeof(W) * 8);
template <typename W>
constexpr int kWordShift = sizeof(W) == 8 ? 6 : 5;

inline uint8_t sign_of(uint8_t s) { return s != 0 ? 1 : 0; }
inline uint8_t inverse(uint8_t s) { return s != 0 ? 0 : 1; }

// Copies n words. A context with a Parallelizer copies in parallel; a null
// context (or one without a Parallelizer) copies on this thread. Overlapping
// ranges (a view rebuilt from part of its own storage) are moved instead.
template <typename W>
void copy_words(const ComputeContext* context, W* dst, const W* src, uint64_t n) {
    if (n == 0 || dst == src) return;
    const uint64_t bytes = n * sizeof(W);
    const auto d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
    if (d < s + bytes && s < d + bytes) {
        std::memmove(dst, src, bytes);
    } else if (context != nullptr && context->parallelizer != nullptr) {
        par_copy_bytes(dst, src, bytes, *context->parallelizer, context->tasks);
    } else {
        copy_bytes(dst, src, bytes);
    }
}

template <typename W>
W mul_inplace(const ComputeContext& context, W* words, uint64_t n, W m, W c) {
    if (context.parallelizer == nullptr) return mul_uW_carry_inplace<W>(words, n, m, c);
    return mul_uW_inplace<W>(words, n, m, c, *context.parallelizer, context.tasks);
}

// v = v * m + c for a non-zero view, the carry out becoming a new top word
// (room checked first); m = 0 gives zero.
template <class V, typename W>
void muladd_in_place(V& v, const ComputeContext& context, W m, W c, const char* name) {
    if (m == 0) {
        v.set_zero();
        return;
    }
    v.check_capacity(name, v.offset() + v.length + 1);
    const W carry = mul_inplace<W>(context, v.words, v.length, m, c);
    v.words[v.length] = carry;
    if (carry != 0) v.length++;
}

template <typename W>
W mul_to(const ComputeContext& context, W* dst, const W* src, uint64_t n, W m, W c) {
    if (context.parallelizer == nullptr) return mul_uW_carry_to<W>(dst, src, n, m, c);
    return muladd_words<W>(dst, src, n, m, c, *context.parallelizer, context.tasks);
}

// n less the top words equal to `value`.
template <typename W>
uint64_t strip_top(const ComputeContext& context, W value, const W* words, uint64_t n) {
    if (context.parallelizer == nullptr) return strip_top_words<W>(value, words, n);
    return par_strip_top_words<W>(value, words, n, *context.parallelizer, context.tasks);
}

// How many words an unsigned 64-bit value takes (0 for zero).
template <typename W>
uint64_t u64_word_count(uint64_t v) {
    if (v == 0) return 0;
    if constexpr (sizeof(W) == 4) {
        return v >> 32 ? 2 : 1;
    } else {
        return 1;
    }
}

template <typename W>
void store_u64(W* words, uint64_t v) {
    words[0] = static_cast<W>(v);
    if constexpr (sizeof(W) == 4) {
        if (v >> 32) words[1] = static_cast<W>(v >> 32);
    }
}

// Adds w at words[i] and lets the carry run up to words[n - 1]; returns the
// carry out of the top.
template <typename W>
bool add_word_at(W* words, uint64_t n, uint64_t i, W w) {
    const W old = words[i];
    words[i] = static_cast<W>(old + w);
    if (words[i] >= old) return false;
    for (uint64_t j = i + 1; j < n; j++) {
        if (++words[j] != 0) return false;
    }
    return true;
}

// Floats and integers share the signed-comparison rule.
template <class V>
int signed_order(const V& a, const V& b) {
    if (a.length == 0 && b.length == 0) return 0;
    if (a.length == 0) return b.sign != 0 ? -1 : 1;
    if (b.length == 0) return a.sign != 0 ? 1 : -1;
    if ((a.sign != 0) != (b.sign != 0)) return a.sign != 0 ? 1 : -1;
    const int order = V::compare_magnitude(a, b);
    return a.sign != 0 ? order : -order;
}

}  // namespace kvp::view_detail
