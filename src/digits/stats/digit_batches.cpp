/*
 * Converts stored words to digit values in digit order and hands them to a caller's buffer, a
 * DigitStats, or both. A DigitWordSource hides whether the words lie top down or in file order, so
 * digit_load_range() works by word index alone. It splits a digit range into a partial first word,
 * whole words and a partial last word, and feeds the statistics in that order.
 */
#include "digits/stats/digit_batches.h"

#include <algorithm>
#include <cstring>

#include "digits/files/digit_stats.h"
#include "digits/text/digit_kernels.h"

namespace kvp {

namespace {

// One word's digits; the widest word holds 19.
constexpr uint64_t max_digits_per_word = 19;

}  // namespace

void DigitWordSource::to_digits(char* out, uint64_t first, uint64_t count) const {
    // The comparison comes first because word_count - first would wrap for an index past the end.
    const uint64_t stored = first < word_count ? std::min(count, word_count - first) : 0;
    if (stored > 0) {
        // With 10 words, first = 2 and count = 3, lowest is 5: words 5 to 7 are read, and the
        // reversed unpacker puts word 7 first.
        const uint64_t lowest = top_down ? word_count - first - stored : first;
        unpack(out, words + lowest, stored);
    }
    // Digits are values, not characters, so the padding is 0 bytes.
    std::memset(out + stored * digits_per_word, 0, (count - stored) * digits_per_word);
}

DigitWordSource number_word_source(const uint64_t* words, uint64_t word_count, uint8_t radix) {
    return {words, word_count, radix == 16 ? 16u : 19u, true, radix == 16 ? unpack_hex_words64 : unpack_dec_words64};
}

DigitWordSource file_word_source(const uint64_t* words, uint64_t word_count, uint8_t radix) {
    return {words, word_count, radix == 16 ? 16u : 19u, false,
            radix == 16 ? unpack_hex_file_words : unpack_dec_file_words};
}

void digit_stats_range(DigitStats& stats, const DigitWordSource& source, uint64_t start, uint64_t count) {
    digit_load_range(nullptr, &stats, source, start, count);
}

// With 19 digits a word, start = 25 and count = 50, the first word gives 13 digits from its digit
// 6 on, one whole word gives 19 and the tail 18.
void digit_load_range(char* out, DigitStats* stats, const DigitWordSource& source, uint64_t start,
                      uint64_t count) {
    const uint64_t w = source.digits_per_word;
    alignas(64) char scratch[digit_batch_words * max_digits_per_word];
    // Takes `take` digits from `skip` on of the converted `words` words at
    // `digits`, where they already are when they went to out.
    auto deliver = [&](const char* digits, uint64_t skip, uint64_t take) {
        if (out != nullptr && digits != out) std::memcpy(out, digits + skip, take);
        // Feeding comes before out moves on, since it reads the digits just placed there.
        if (stats != nullptr) stats->feed(out != nullptr ? out : digits + skip, take);
        if (out != nullptr) out += take;
    };
    uint64_t word = start / w;
    const uint64_t skip = start % w;
    if (count > 0 && skip != 0) {
        char digits[max_digits_per_word];
        source.to_digits(digits, word, 1);
        // The minimum covers a range that ends inside its first word; nothing is then left for the
        // later steps.
        const uint64_t take = std::min(count, w - skip);
        deliver(digits, skip, take);
        count -= take;
        word++;
    }
    uint64_t whole = count / w;
    if (out != nullptr && stats == nullptr && whole > 0) {
        source.to_digits(out, word, whole);
        out += whole * w;
        word += whole;
        whole = 0;
    }
    while (whole > 0) {
        const uint64_t batch = std::min(whole, digit_batch_words);
        char* target = out != nullptr ? out : scratch;
        source.to_digits(target, word, batch);
        deliver(target, 0, batch * w);
        word += batch;
        whole -= batch;
    }
    const uint64_t tail = count % w;
    if (tail > 0) {
        // A whole word is unpacked aside, so nothing is written past the digits asked for.
        char digits[max_digits_per_word];
        source.to_digits(digits, word, 1);
        deliver(digits, 0, tail);
    }
}

}  // namespace kvp
