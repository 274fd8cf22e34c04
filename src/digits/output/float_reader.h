// Readers over the fraction words of a computed result: the radix-10^19
// words of a conversion (19 decimal digits a word) or the binary words of a
// number (16 hexadecimal digits a word), in memory (FloatReaderB) or in far
// memory (FloatReaderS). The words are not owned (but by
// OwningFloatReaderS) and must outlive the reader; the integer part is only
// in the first digits text.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "digits/files/digit_io.h"
#include "digits/stats/digit_batches.h"

namespace kvp {

template <typename W> class BigFloat;
class FarMemory;
class PersistentMemory;
template <typename W>
struct SwapFloat;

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
    void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer, Parallelizer& parallelizer,
                    uint64_t tasks) override;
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

// The same over words in far memory, read a block at a time through the
// caller's scratch; far reads are serialised, the digits of a block spread
// over the parallelizer.
class FloatReaderS : public BasicDigitReader {
public:
    // The binary fraction of x, as FloatReaderB's:
    // "FloatReaderS::FloatReaderS()".
    explicit FloatReaderS(const SwapFloat<uint64_t>& x);
    // Radix-10^19 fraction words at byte offset base_offset of far.
    FloatReaderS(FarMemory& far, uint64_t base_offset, uint64_t word_count, uint64_t integer_word);

    std::string get_first_digits() override { return first_digits_; }
    uint64_t get_digits() override { return word_count_ * digits_per_word_; }
    bool check_range(uint64_t start, uint64_t count) override { return get_digits() >= start + count; }
    // 0 for no digits, else max(80, min(preferred, the words of count digits
    // from any start, plus one)).
    uint64_t get_buffer_size(uint64_t count, uint64_t preferred) override;
    void clear_cache() override {}
    // A scratch below 80 bytes: BufferTooSmallException.
    void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer, Parallelizer& parallelizer,
                    uint64_t tasks) override;
    void load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                     Parallelizer& parallelizer, uint64_t tasks) override;

    // Fraction words [end - count, end) numbered from the point (0 is the
    // word just below it) into destination, least significant first; words
    // numbered word_count or more read as zeros. end < count:
    // InvalidParametersException "Attempted to read in front of decimal place.".
    void load_words(uint64_t* destination, uint64_t end, uint64_t count);

private:
    FloatReaderS(uint8_t radix, FarMemory& far, uint64_t base_offset, uint64_t word_count, uint64_t integer_word);
    void load_blocks(const char* function, char* out, DigitStats* stats, uint64_t start, uint64_t count,
                     DigitScratch buffer, Parallelizer& parallelizer, uint64_t tasks);

    std::string first_digits_;
    std::mutex mutex_;
    uint32_t digits_per_word_;
    FarMemory& far_;
    uint64_t base_offset_;
    uint64_t word_count_;
};

// A FloatReaderS that owns the far array of the converted words it reads.
class OwningFloatReaderS final : public FloatReaderS {
public:
    OwningFloatReaderS(std::unique_ptr<PersistentMemory> far, uint64_t word_count, uint64_t integer_word);
    ~OwningFloatReaderS() override;

private:
    std::unique_ptr<PersistentMemory> owned_;
};

}  // namespace kvp
