// What the machine's cores give together: the peer of a thread-scaling
// figure. Each thread runs the same chains of AVX2 fused multiply-adds (what
// the transforms' double lanes spend their time on), from one start signal;
// the speed-up of n threads is n times the one-thread time over theirs. On a
// machine whose cores share vector units or drop their clock when many are
// busy it stays below n, and no program's threads can do better.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace kvp::bench {

namespace machine_detail {

inline double fma_chains(uint64_t rounds) {
    // Eight independent chains keep both FMA pipes full.
    __m256d a[8];
    for (int i = 0; i < 8; i++) a[i] = _mm256_set1_pd(1.0 + i * 1e-9);
    const __m256d m = _mm256_set1_pd(0.999999999);
    const __m256d c = _mm256_set1_pd(1e-9);
    for (uint64_t k = 0; k < rounds; k++) {
        for (int i = 0; i < 8; i++) a[i] = _mm256_fmadd_pd(a[i], m, c);
    }
    double s = 0;
    for (int i = 0; i < 8; i++) s += _mm256_cvtsd_f64(a[i]);
    return s;
}

// Seconds for `threads` threads to run `rounds` rounds each, from one start.
inline double fma_seconds(uint64_t threads, uint64_t rounds) {
    std::atomic<uint64_t> ready{0};
    std::atomic<bool> go{false};
    std::atomic<uint64_t> sink{0};
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (uint64_t i = 0; i < threads; i++) {
        pool.emplace_back([&] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            sink.fetch_add(static_cast<uint64_t>(fma_chains(rounds)), std::memory_order_relaxed);
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& t : pool) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace machine_detail

// The speed-up of `threads` threads over `base` threads on the loop, each
// count timed best of `tries`, the two counts taken in turn so that both
// see the same hour of the machine.
inline double machine_speed_up(uint64_t threads, uint64_t base = 1, int tries = 3) {
    constexpr uint64_t kRounds = 60000000;  // about 0.3 s a thread
    double t_base = 1e300;
    double t_n = 1e300;
    for (int i = 0; i < tries; i++) {
        t_base = std::min(t_base, machine_detail::fma_seconds(base, kRounds));
        t_n = std::min(t_n, machine_detail::fma_seconds(threads, kRounds));
    }
    return double(threads) / double(base) * t_base / t_n;
}

}  // namespace kvp::bench
