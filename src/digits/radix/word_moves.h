// The conversions' word copies and clears: spread over the tasks when there
// is a parallelizer, on the calling thread otherwise.
#pragma once

#include <algorithm>
#include <cstdint>

#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

template <typename W>
void copy_words(W* destination, const W* source, uint64_t n, Parallelizer* parallelizer, uint64_t threads) {
    if (n == 0) return;
    copy_bytes_on(destination, source, n * sizeof(W), parallelizer, threads);
}

template <typename W>
void clear_words(W* words, uint64_t n, Parallelizer* parallelizer, uint64_t threads) {
    if (n == 0) return;
    if (parallelizer == nullptr) {
        std::fill(words, words + n, W(0));
        return;
    }
    par_fill_words<W>(words, n, W(0), *parallelizer, threads);
}

}  // namespace kvp
