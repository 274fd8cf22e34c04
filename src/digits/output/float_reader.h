// A reader over the fraction words of a result held in memory: the
// radix-10^19 words of a conversion (19 decimal digits a word) or the binary
// words of a BigFloat (16 hexadecimal digits a word). The words are not
// owned and must outlive the reader; the integer part is only in the first
// digits text.
#pragma once

#include <cstdint>
#include <string>

#include "digits/files/digit_io.h"
#include "digits/stats/digit_batches.h"

namespace kvp {

template <typename W> class BigFloat;

class FloatReaderB final : public BasicDigitReader {
public:
    // The binary fraction of x: words below the point, exponent e <= 0 and
    // e + length >= 0, else InvalidParametersException
    // "FloatReaderB::FloatReaderB()" "Object is out of range.".
    explicit FloatReaderB(const BigFloat<uint64_t>& x);
    // Radix-10^19 fraction words, least significant first.
    FloatReaderB(const uint64_t* words, uint64_t word_count, uint64_t integer_word);

    std::string get_first_digits() override { return first_digits_; }
    uint64_t get_digits() override { return source_.word_count * source_.digits_per_word; }
    bool check_range(uint64_t start, uint64_t count) override { return get_digits() >= start + count; }
    uint64_t get_buffer_size(uint64_t, uint64_t) override { return 0; }
    void clear_cache() override {}
    // The scratch is not used.
    void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                    Parallelizer& parallelizer, uint64_t tasks) override;
    void load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                     Parallelizer& parallelizer, uint64_t tasks) override;

    // Digits [start, start + count) to out and/or stats (either may be null),
    // in chunks over the parallelizer; the same result as one sequential pass.
    void load_range(char* out, DigitStats* stats, uint64_t start, uint64_t count, Parallelizer& parallelizer,
                    uint64_t tasks) const;

private:
    FloatReaderB(uint8_t radix, const uint64_t* words, uint64_t word_count, uint64_t integer_word);

    std::string first_digits_;
    DigitWordSource source_;
};

}  // namespace kvp
