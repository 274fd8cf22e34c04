// Digits of a word source, converted a batch at a time and fed to a
// DigitStats while still in cache.
#pragma once

#include <cstdint>

namespace kvp {

struct DigitStats;

// 64-bit words carrying digits_per_word digits each, addressed by word index
// in digit order (index 0 holds the first digits). A number's words are kept
// least significant first, so its index 0 is its top stored word; a
// compressed file's words are kept in digit order. Indices at or beyond
// word_count give zero digits.
struct DigitWordSource {
    const uint64_t* words = nullptr;
    uint64_t word_count = 0;
    uint32_t digits_per_word = 0;
    bool top_down = false;  // index 0 is words[word_count - 1]
    // The digits of `count` stored words starting at `in`, in the source's
    // order (a reversed unpacker for top-down sources).
    void (*unpack)(char* out, const uint64_t* in, uint64_t count) = nullptr;

    // The digits of words [first, first + count), most significant first.
    void to_digits(char* out, uint64_t first, uint64_t count) const;
};

// A number's words read from the top down, and a compressed file's words.
DigitWordSource number_word_source(const uint64_t* words, uint64_t word_count, uint8_t radix);
DigitWordSource file_word_source(const uint64_t* words, uint64_t word_count, uint8_t radix);

// Words converted per batch.
inline constexpr uint64_t digit_batch_words = 608;

// Digits [start, start + count) of the source (partial first and last words
// allowed) fed to stats. The load form also writes them to out; with a null
// stats it converts the whole words in one call, and with a null out it is
// the stats form.
void digit_stats_range(DigitStats& stats, const DigitWordSource& source, uint64_t start, uint64_t count);
void digit_load_range(char* out, DigitStats* stats, const DigitWordSource& source, uint64_t start,
                      uint64_t count);

// Whole words [first_word, first_word + word_count): the forward forms over
// a compressed file's words, the reverse forms over a number's words from
// its top down. The source's orientation decides; the names say which.
inline void digit_stats_fwd(DigitStats& stats, const DigitWordSource& source, uint64_t first_word,
                            uint64_t word_count) {
    digit_stats_range(stats, source, first_word * source.digits_per_word, word_count * source.digits_per_word);
}
inline void digit_load_fwd(char* out, DigitStats* stats, const DigitWordSource& source, uint64_t first_word,
                           uint64_t word_count) {
    digit_load_range(out, stats, source, first_word * source.digits_per_word, word_count * source.digits_per_word);
}
inline void digit_stats_rev(DigitStats& stats, const DigitWordSource& source, uint64_t first_word,
                            uint64_t word_count) {
    digit_stats_fwd(stats, source, first_word, word_count);
}
inline void digit_load_rev(char* out, DigitStats* stats, const DigitWordSource& source, uint64_t first_word,
                           uint64_t word_count) {
    digit_load_fwd(out, stats, source, first_word, word_count);
}

}  // namespace kvp
