// Memory bandwidth of the word-array kernels against a plain read of the same
// data: residues of words and digit bytes, a carry through an all-ones array,
// and full-length addition and subtraction, serially and on every hardware
// thread. Figures are the best of a few runs.
//
//   bench_numbers_bandwidth [max_words]   largest size in 64-bit words,
//                                         suffixes K/M/B allowed (default 100M)
//
// GB/s counts the bytes each kernel reads plus the bytes it writes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "core/text_parse.h"
#include "numbers/carry.h"
#include "numbers/kernel_tasks.h"
#include "numbers/residue.h"
#include "numbers/word_kernels.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/thread_limits.h"

namespace {


// Each timed body stores its result here; the volatile write keeps the compiler from discarding
// the computation as unused. The carry rows also read it back to check their last run.
volatile uint64_t sink;

// Sole owner of n words aligned to 64 bytes, freed on scope exit. Copying is deleted because two
// owners would free the same block twice.
struct AlignedWords {
    uint64_t* p;
    explicit AlignedWords(uint64_t n) : p(static_cast<uint64_t*>(kvp::aligned_malloc(n * 8, 64))) {}
    ~AlignedWords() { kvp::aligned_free(p); }
    AlignedWords(const AlignedWords&) = delete;
    AlignedWords& operator=(const AlignedWords&) = delete;
};

using kvp::bench::best_seconds;

// Four separate accumulators keep the additions from forming one dependency chain, so the loop is
// limited less by add latency. The up to three words left over go into s0, and unsigned wraparound
// is harmless.
[[gnu::noinline]] uint64_t sum_words(const uint64_t* words, uint64_t n) {
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += words[i];
        s1 += words[i + 1];
        s2 += words[i + 2];
        s3 += words[i + 3];
    }
    for (; i < n; i++) s0 += words[i];
    return s0 + s1 + s2 + s3;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvp;
    // Text that does not parse and an explicit 0 both end up as the default of 100000000 words.
    const uint64_t cap_arg = argc > 1 ? parse_size_with_suffix(argv[1]).value_or(0) : 100000000;
    const uint64_t cap = cap_arg > 0 ? cap_arg : 100000000;
    // Sized for the cores this process may run on, as the program is.
    set_usable_processors_source(allowed_processors);
    const uint64_t threads = usable_processors();
    const auto framework = create_framework("pushpool");
    const auto pool = framework->make_parallelizer();
    SequentialParallelizer serial;

    // Ascending order matters: clamping to the cap leaves duplicates side by side, where comparing
    // with the previous size is enough to skip them. A cap of 3000000 gives 100000, 1000000,
    // 3000000, 3000000, and the last is not run.
    uint64_t sizes[4] = {100000, 1000000, 10000000, 100000000};
    uint64_t largest = 0;
    for (uint64_t& n : sizes) {
        n = std::min(n, cap);
        largest = std::max(largest, n);
    }
    if (largest == 0) return 0;

    // Allocated once for the largest size; smaller sizes use a prefix of the same arrays.
    AlignedWords a(largest), b(largest), out(largest);
    std::unique_ptr<char[]> digits(new char[largest * 8]);
    fill_random_words(a.p, largest, 0);
    fill_random_words(b.p, largest, largest);
    fill_words<uint64_t>(out.p, largest, 0);
    // Takes byte i % 8 of word i / 8, lowest byte first, and reduces it to a value 0 to 9, not an
    // ASCII character. For i = 9 that is word 1 shifted right by 8.
    for (uint64_t i = 0; i < largest * 8; i++) digits[i] = static_cast<char>((a.p[i / 8] >> (8 * (i % 8))) % 10);

    std::printf("pushpool, %llu threads; GB/s = (bytes read + bytes written) / best time\n\n",
                static_cast<unsigned long long>(threads));
    std::printf("%-34s", "words");
    uint64_t previous = 0;
    for (uint64_t n : sizes) {
        if (n == previous) continue;
        std::printf("%12llu", static_cast<unsigned long long>(n));
        previous = n;
    }
    std::printf("\n");

    // bytes_per_word is the traffic per word, reads plus writes, and must match what body does.
    // Setup receives the same n as body and prepares its input.
    auto row = [&](const char* name, uint64_t bytes_per_word, auto setup, auto body) {
        std::printf("%-34s", name);
        uint64_t last = 0;
        for (uint64_t n : sizes) {
            if (n == last) continue;
            last = n;
            // Small sizes repeat more, within 3 to 50 runs: 100000 words give 50 (capped from
            // 103), 1000000 give 13, 100000000 give 3.
            const int repeats = static_cast<int>(std::min<uint64_t>(50, 3 + 10000000 / n));
            const double s = best_seconds(repeats, [&] { setup(n); }, [&] { body(n); });
            std::printf("%12.2f", static_cast<double>(n * bytes_per_word) / s / 1e9);
        }
        std::printf("\n");
        std::fflush(stdout);
    };
    auto none = [](uint64_t) {};
    // The carry rows need this before every run: adding 1 turns the all-ones array into zeros, so
    // a second run without a refill would have no carry to propagate.
    auto ones = [&](uint64_t n) { par_fill_words<uint64_t>(out.p, n, ~uint64_t{0}, *pool, threads); };

    row("read (sum of words)", 8, none, [&](uint64_t n) { sink = sum_words(a.p, n); });
    // The memory bandwidth that the parallel forms are measured against.
    row("read parallel (sum of words)", 8, none, [&](uint64_t n) {
        // Rounded up so that the chunks cover all n words. With n = 5 and 4 threads the chunk is 2
        // and the starts are 0, 2, 4 and 5; clamping the start to n gives the last task zero words
        // instead of letting n - start wrap.
        const uint64_t chunk = (n + threads - 1) / threads;
        std::vector<uint64_t> sums(threads, 0);
        detail::run_blocks(*pool, threads, [&](uint64_t i) {
            const uint64_t start = std::min(n, i * chunk);
            sums[i] = sum_words(a.p + start, std::min(n - start, chunk));
        });
        uint64_t total = 0;
        for (uint64_t x : sums) total += x;
        sink = total;
    });
    row("hash_words serial", 8, none, [&](uint64_t n) { sink = hash_words(0, a.p, n); });
    row("hash_words_parallel", 8, none,
        [&](uint64_t n) { sink = hash_words_parallel(0, a.p, n, *pool, threads); });
    row("hash_bytes (same bytes)", 8, none, [&](uint64_t n) { sink = hash_bytes(0, digits.get(), n * 8); });
    row("par_add_word all-ones serial", 16, ones,
        [&](uint64_t n) { sink = static_cast<uint64_t>(par_add_word<uint64_t>(1, out.p, n, serial, 1)); });
    // All ones plus 1 must carry out of the top word, so 1 is expected. Only the last run at the
    // largest size is still in sink here.
    if (sink != 1) std::printf("  (carry did not leave the top: %llu)\n", static_cast<unsigned long long>(sink));
    row("par_add_word all-ones parallel", 16, ones,
        [&](uint64_t n) { sink = static_cast<uint64_t>(par_add_word<uint64_t>(1, out.p, n, *pool, threads)); });
    if (sink != 1) std::printf("  (carry did not leave the top: %llu)\n", static_cast<unsigned long long>(sink));
    // 24 bytes per word: one word read from each operand and one written to out. The operands stay
    // unchanged, so no setup is needed between runs.
    row("uadd_words serial", 24, none,
        [&](uint64_t n) { sink = uadd_words<uint64_t>(out.p, a.p, b.p, n, 0, serial, 1); });
    row("uadd_words parallel", 24, none,
        [&](uint64_t n) { sink = uadd_words<uint64_t>(out.p, a.p, b.p, n, 0, *pool, threads); });
    row("usub_words serial", 24, none,
        [&](uint64_t n) { sink = usub_words<uint64_t>(out.p, a.p, b.p, n, 0, serial, 1); });
    row("usub_words parallel", 24, none,
        [&](uint64_t n) { sink = usub_words<uint64_t>(out.p, a.p, b.p, n, 0, *pool, threads); });
    return 0;
}
