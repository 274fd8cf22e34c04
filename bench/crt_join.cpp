// The CRT join of a cyclic and a negacyclic half-product (words_block_op)
// beside a plain memory copy of the same words, on one thread and on 8
// (8 joins of an eighth each, on disjoint arrays, against 8 copies likewise).
// Figures are the best of a few runs.
//
//   bench_crt_join [max_words]   largest half length F in 32-bit words,
//                                suffixes K/M/B allowed (default 16M)
//
// GB/s counts bytes read plus bytes written: both read the 2F words of the
// two halves and write the 2F product words.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/text_parse.h"
#include "numbers/kernel_tasks.h"
#include "numbers/residue.h"
#include "numbers/word_kernels.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/crt.h"

namespace {

using Clock = std::chrono::steady_clock;

struct AlignedWords {
    uint32_t* p;
    explicit AlignedWords(uint64_t n) : p(static_cast<uint32_t*>(kvp::aligned_malloc(n * 4, 64))) {}
    ~AlignedWords() { kvp::aligned_free(p); }
    AlignedWords(const AlignedWords&) = delete;
    AlignedWords& operator=(const AlignedWords&) = delete;
};

template <typename Body>
double best_seconds(int repeats, Body body) {
    double best = 1e300;
    for (int r = 0; r < repeats; r++) {
        const auto start = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvp;
    const uint64_t cap_arg = argc > 1 ? parse_size_with_suffix(argv[1]).value_or(0) : 0;
    const uint64_t cap = cap_arg > 0 ? cap_arg : uint64_t(16) << 20;
    constexpr uint64_t kThreads = 8;
    const auto framework = create_framework("pushpool");
    const auto pool = framework->make_parallelizer();

    // c1 and c2 side by side, so that one copy moves the same 2F words.
    AlignedWords halves(2 * cap), out(2 * cap);
    fill_random_words(halves.p, 2 * cap, 0);
    fill_words<uint32_t>(out.p, 2 * cap, 0);

    std::printf("pushpool; GB/s = (bytes read + bytes written) / best time; F = half length in 32-bit words\n\n");
    std::printf("%12s %8s %12s %12s %8s\n", "F", "threads", "join GB/s", "copy GB/s", "ratio");
    for (uint64_t F = 1 << 16; F <= cap; F *= 4) {
        const int repeats = static_cast<int>(std::min<uint64_t>(50, 3 + (uint64_t(1) << 26) / F));
        for (const uint64_t threads : {uint64_t(1), kThreads}) {
            // Each task: its own slice of F / threads words of each half.
            const uint64_t f = F / threads;
            auto join = [&](uint64_t i) {
                const uint32_t* c1 = halves.p + 2 * i * f;
                words_block_op(out.p + 2 * i * f, 0, 2 * f, c1, c1 + f, 0, f);
            };
            auto copy = [&](uint64_t i) { copy_bytes(out.p + 2 * i * f, halves.p + 2 * i * f, 8 * f); };
            double tj, tc;
            if (threads == 1) {
                tj = best_seconds(repeats, [&] { join(0); });
                tc = best_seconds(repeats, [&] { copy(0); });
            } else {
                tj = best_seconds(repeats, [&] { detail::run_blocks(*pool, threads, join); });
                tc = best_seconds(repeats, [&] { detail::run_blocks(*pool, threads, copy); });
            }
            const double bytes = 16.0 * double(f * threads);
            std::printf("%12llu %8llu %12.2f %12.2f %8.2f\n", static_cast<unsigned long long>(F),
                        static_cast<unsigned long long>(threads), bytes / tj / 1e9, bytes / tc / 1e9, tj / tc);
            std::fflush(stdout);
        }
    }
    return 0;
}
