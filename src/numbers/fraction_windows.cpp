#include "numbers/fraction_windows.h"

#include "numbers/word_kernels.h"

namespace kvp {

namespace {

// dst[0..n) = src[0..n) * m, carry in 0; returns the carry out. Reads each
// source word before the destination word at the same or a lower position
// is written, so dst may start below src in the same array.
template <typename W>
W mul_window_to(W* dst, const W* src, uint64_t n, W m) {
    W carry = 0;
    for (uint64_t j = 0; j < n; j++) {
        W pair[2];
        mul_word_pair<W>(pair, src[j], m);
        const W low = pair[0] + carry;
        carry = pair[1] + (low < carry ? 1 : 0);
        dst[j] = low;
    }
    return carry;
}

template <typename W>
W mul_window_inplace(W* words, uint64_t n, W m) {
    if constexpr (sizeof(W) == 4) {
        return mul_window_to<W>(words, words, n, m);
    } else {
        return mul_uW_carry_inplace<W>(words, n, m, 0);
    }
}

uint64_t first_window(uint64_t k, uint64_t w) { return w < k + 2 ? w : k + 2; }

}  // namespace

template <typename W>
W words_mul_word_window(W m, W* out, uint64_t k, W* top, uint64_t w) {
    uint64_t n = first_window(k, w);
    W* window = top - n;
    for (uint64_t i = k + 2; i > 2;) {
        out[static_cast<int64_t>(i - k) - 3] = mul_window_inplace<W>(window, n, m);
        i--;
        if (i < n) {
            window++;
            n--;
        }
    }
    return mul_window_inplace<W>(window, n, m);
}

template <typename W>
W words_mul_word_window(W m, W* out, uint64_t k, uint64_t w) {
    uint64_t n = first_window(k, w);
    W* const area = out - static_cast<int64_t>(k + 3);
    const W* source = out - n;
    for (uint64_t i = k + 2; i > 2;) {
        // The product never reaches out[-(k + 3 - n)] and above, so the
        // output word of this pass lands above it.
        out[static_cast<int64_t>(i - k) - 3] = mul_window_to<W>(area, source, n, m);
        i--;
        source = area;
        if (i < n) {
            source++;
            n--;
        }
    }
    return mul_window_to<W>(area, source, n, m);
}

template uint32_t words_mul_word_window<uint32_t>(uint32_t, uint32_t*, uint64_t, uint32_t*, uint64_t);
template uint64_t words_mul_word_window<uint64_t>(uint64_t, uint64_t*, uint64_t, uint64_t*, uint64_t);
template uint32_t words_mul_word_window<uint32_t>(uint32_t, uint32_t*, uint64_t, uint64_t);
template uint64_t words_mul_word_window<uint64_t>(uint64_t, uint64_t*, uint64_t, uint64_t);

}  // namespace kvp
