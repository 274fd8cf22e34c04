// Digit bytes per second of the digit kernels: text conversions, word
// unpacking and packing, counting and hashing, over one buffer in cache and
// one far beyond it.
//
//   bench_digit_kernels
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "digits/files/digit_stats.h"
#include "digits/text/digit_kernels.h"

namespace {

// Best of five runs, in digit bytes per second.
double rate(uint64_t digits, const std::function<void()>& run) {
    // Starts above any real time, so the first run replaces it; keeping the minimum drops runs
    // slowed by cold caches or first-touched pages.
    double best = 1e30;
    for (int i = 0; i < 5; i++) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return static_cast<double>(digits) / best;
}

}  // namespace

int main() {
    using namespace kvp;
    for (uint64_t words : {uint64_t(1) << 10, uint64_t(1) << 22}) {
        // A word holds 19 decimal digits at one byte each: 1024 words give 19,456 bytes, 2^22
        // words about 80 MB.
        const uint64_t digits = 19 * words;
        std::vector<uint64_t> dec(words), hex(words), packed(words);
        uint64_t state = 1;
        for (uint64_t i = 0; i < words; i++) {
            // Unsigned wraparound is the modulus here, and the fixed seed gives the same words in
            // every run.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            hex[i] = state;
            // Below 10^19, so the word fits in 19 decimal digits.
            dec[i] = state % 10000000000000000000ull;
        }
        // aligned_alloc wants a size that is a multiple of the alignment, which holds because both
        // word counts are multiples of 64.
        auto* buffer = static_cast<char*>(std::aligned_alloc(64, digits + 64));
        auto* text = static_cast<char*>(std::aligned_alloc(64, digits + 64));
        unpack_dec_words64(buffer, dec.data(), words);
        std::printf("%llu digits (%s)\n", static_cast<unsigned long long>(digits),
                    words < 4096 ? "in cache" : "in memory");
        const auto show = [](const char* name, double r) { std::printf("  %-24s %8.2f GB/s\n", name, r / 1e9); };
        show("unpack_dec_words64", rate(digits, [&] { unpack_dec_words64(buffer, dec.data(), words); }));
        show("unpack_dec_file_words", rate(digits, [&] { unpack_dec_file_words(buffer, dec.data(), words); }));
        // From here the order matters: this packs the digits the line above left in buffer, and
        // ascii_to_digits_dec reads the text that digits_to_ascii_dec wrote.
        show("pack_dec_file_words", rate(digits, [&] { pack_dec_file_words(packed.data(), buffer, words); }));
        show("digits_to_ascii_dec", rate(digits, [&] { digits_to_ascii_dec(text, buffer, digits); }));
        show("ascii_to_digits_dec", rate(digits, [&] { ascii_to_digits_dec(buffer, text, digits); }));
        show("count_digits_avx2", rate(digits, [&] {
                 // Built inside the timed body, so every run starts from zero counts and its
                 // construction is part of the figure.
                 DigitCounts counts(10);
                 count_digits_avx2(counts, buffer, digits);
             }));
        show("DigitStats::feed", rate(digits, [&] {
                 DigitStats stats(10);
                 stats.feed(buffer, digits);
             }));
        // 16 digits per word instead of 19, so the hex cases fit the same buffers.
        const uint64_t hex_digits = 16 * words;
        show("unpack_hex_words64", rate(hex_digits, [&] { unpack_hex_words64(buffer, hex.data(), words); }));
        show("pack_hex_file_words", rate(hex_digits, [&] { pack_hex_file_words(packed.data(), buffer, words); }));
        show("digits_to_ascii_hex", rate(hex_digits, [&] { digits_to_ascii_hex(text, buffer, hex_digits); }));
        std::free(buffer);
        std::free(text);
    }
    return 0;
}
