// How many instances of a benchmarked product run at once, and on how many
// tasks each, within a memory limit.
#pragma once

#include <cstdint>

#include "core/raise.h"

namespace kvp {

// LimitExceededException with the need (empty texts, limit 0).
[[noreturn]] inline void throw_limit_exceeded_need(uint64_t need) { throw_limit_exceeded("", "", 0, need); }

// Instances w and tasks per instance D for `threads` threads: starting from
// w = threads, D = 1, halve w and double D (adding one instance back when
// w * D falls below threads) until w * bytes_of(D) fits the limit. One
// instance that does not fit raises LimitExceededException (empty texts,
// limit 0, the need). bytes_of(D) is one instance's share with D tasks.
template <typename BytesOf>
void fit_instances(uint64_t memory_limit, uint64_t threads, BytesOf bytes_of, uint64_t& instances,
                   uint64_t& tasks) {
    uint64_t w = threads == 0 ? 1 : threads;
    uint64_t d = 1;
    for (;;) {
        const uint64_t need = w * bytes_of(d);
        if (need <= memory_limit) break;
        if (w == 1) throw_limit_exceeded_need(need);
        w /= 2;
        d *= 2;
        if (w * d < threads) w++;
    }
    instances = w;
    tasks = d;
}

}  // namespace kvp
