/*
 * Serves ranges of fraction digits, decimal or hexadecimal, from number words in memory or in far
 * memory. Both readers describe their words as a DigitWordSource and hand it to load_source_range,
 * which extracts digits, statistics or both, in parallel chunks when the request is large enough.
 * The far reader goes block by block: it copies words into the caller's scratch under a mutex,
 * then extracts from that copy with the mutex released. The constructors prepare the text of the
 * integer part and first digits, so asking for it later reads no words.
 */
#include "digits/output/float_reader.h"

#include <algorithm>
#include <cstring>

#include "core/raise.h"
#include "digits/files/chunked_stats.h"
#include "digits/files/digit_stats.h"
#include "digits/text/digit_kernels.h"
#include "farmemory/far_memory.h"
#include "numbers/number_views.h"
#include "numbers/swap_float.h"

namespace kvp {

namespace {

// Below this many digits a request is not worth splitting.
constexpr uint64_t min_chunk_digits = 10000;
// The same for far reads, in words.
constexpr uint64_t min_chunk_words = 1000;
// The far constructor's buffer of 4 words relies on this: they hold 64 hexadecimal or 76 decimal
// digits, so a value above 64 needs a larger buffer.
constexpr uint64_t first_fraction_digits = 50;

// Takes digits from the lowest up and puts each in front; the loop runs at least once, so 0 gives
// "0", and 255 in radix 16 gives "ff".
std::string integer_text(uint64_t value, uint8_t radix) {
    const char* symbols = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), symbols[value % radix]);
        value /= radix;
    } while (value != 0);
    return text;
}

const uint64_t* checked_fraction(const BigFloat<uint64_t>& x) {
    // The reader takes -exponent words from x.words, so exponent + length must not be negative:
    // exponent -5 with length 4 would read five words out of four.
    if (x.length < 1 || x.exponent > 0 || x.exponent + static_cast<int64_t>(x.length) < 0)
        throw_invalid_parameters("FloatReaderB::FloatReaderB()", "Object is out of range.");
    return x.words;
}

// The units word has index -exponent, which equals the length when the number is below one.
// Constructor arguments have no fixed order, so this may run before the range check; a positive
// exponent then wraps to a huge k and gives 0 without a read.
uint64_t integer_word_of(const BigFloat<uint64_t>& x) {
    const uint64_t k = static_cast<uint64_t>(-x.exponent);
    return k < x.length ? x.words[k] : 0;
}

// Digits [start, start + count) of the source to out and/or stats, in
// chunks of at least min_chunk digits over the parallelizer.
void load_source_range(const DigitWordSource& source, char* out, DigitStats* stats, uint64_t start, uint64_t count,
                       uint64_t min_chunk, Parallelizer& parallelizer, uint64_t tasks) {
    if (count < min_chunk || tasks < 2) {
        digit_load_range(out, stats, source, start, count);
        return;
    }
    // Whole cache lines of words per chunk, so chunks start on word boundaries.
    const uint64_t align = 64 * source.digits_per_word;
    // An even share per task, raised to the minimum and then rounded up: 1,000,000 decimal digits
    // over 8 tasks give 125,000, and with align = 1,216 a chunk of 125,248.
    uint64_t chunk = std::max((count + tasks - 1) / tasks, min_chunk);
    chunk = (chunk + align - 1) / align * align;
    // begin counts from the start of the request, so it indexes out directly but needs start added
    // for the source.
    auto work = [&](DigitStats* own, uint64_t begin, uint64_t n) {
        digit_load_range(out != nullptr ? out + begin : nullptr, own, source, start + begin, n);
    };
    run_stats_chunks(parallelizer, stats, count, chunk, work);
}

// The integer part, "." and the first digits of the source.
std::string first_digits_text(const DigitWordSource& source, uint64_t integer_word, uint8_t radix) {
    // A short fraction gives fewer than 50 digits, and one without words gives only the integer
    // part and the point.
    const uint64_t n = std::min<uint64_t>(source.word_count * source.digits_per_word, first_fraction_digits);
    std::string digits(n, '\0');
    digit_load_range(digits.data(), nullptr, source, 0, n);
    if (radix == 16)
        digits_to_ascii_hex(digits.data(), digits.data(), n);
    else
        digits_to_ascii_dec(digits.data(), digits.data(), n);
    return integer_text(integer_word, radix) + "." + digits;
}

// Called in the constructor's argument list, so a number out of range throws before any far read.
FarMemory& checked_far_fraction(const SwapFloat<uint64_t>& x) {
    if (x.L < 1 || x.exp > 0 || x.mag() < 0)
        throw_invalid_parameters("FloatReaderS::FloatReaderS()", "Object is out of range.");
    return *x.data;
}

}  // namespace

FloatReaderB::FloatReaderB(const BigFloat<uint64_t>& x)
    : FloatReaderB(16, checked_fraction(x), static_cast<uint64_t>(-x.exponent), integer_word_of(x)) {}

FloatReaderB::FloatReaderB(const uint64_t* words, uint64_t word_count, uint64_t integer_word)
    : FloatReaderB(10, words, word_count, integer_word) {}

FloatReaderB::FloatReaderB(uint8_t radix, const uint64_t* words, uint64_t word_count, uint64_t integer_word)
    : BasicDigitReader(radix), source_(number_word_source(words, word_count, radix)) {
    // Set in the body because first_digits_ is declared before source_ and would otherwise be
    // initialised before the source it reads.
    first_digits_ = first_digits_text(source_, integer_word, radix);
}

void FloatReaderB::load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch,
                              Parallelizer& parallelizer, uint64_t tasks) {
    load_range(nullptr, &stats, start, count, parallelizer, tasks);
}

void FloatReaderB::load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch,
                               Parallelizer& parallelizer, uint64_t tasks) {
    load_range(out, stats, start, count, parallelizer, tasks);
}

void FloatReaderB::load_range(char* out, DigitStats* stats, uint64_t start, uint64_t count, Parallelizer& parallelizer,
                              uint64_t tasks) const {
    load_source_range(source_, out, stats, start, count, min_chunk_digits, parallelizer, tasks);
}

FloatReaderS::FloatReaderS(const SwapFloat<uint64_t>& x)
    : FloatReaderS(16, checked_far_fraction(x), x.T, static_cast<uint64_t>(-x.exp), 0) {
    // The integer word is read from far memory, so it comes after the fields.
    const uint64_t k = static_cast<uint64_t>(-x.exp);
    // When k equals L no units word is stored, and the "0" already in the text is right.
    if (k < x.L) {
        uint64_t integer_word = 0;
        far_.load(&integer_word, x.T + 8 * k, 8);
        // Replaces the one-character placeholder: "0.243f" with integer word 3 becomes "3.243f".
        first_digits_ = integer_text(integer_word, radix) + first_digits_.substr(1);
    }
}

FloatReaderS::FloatReaderS(FarMemory& far, uint64_t base_offset, uint64_t word_count, uint64_t integer_word)
    : FloatReaderS(10, far, base_offset, word_count, integer_word) {}

FloatReaderS::FloatReaderS(uint8_t radix, FarMemory& far, uint64_t base_offset, uint64_t word_count,
                           uint64_t integer_word)
    : BasicDigitReader(radix),
      digits_per_word_(radix == 16 ? 16 : 19),
      far_(far),
      base_offset_(base_offset),
      word_count_(word_count) {
    // 50 digits lie in the top 4 words at most.
    uint64_t top[4];
    const uint64_t words = std::min<uint64_t>(word_count, 4);
    // Words are numbered from the point, so [0, words) are the most significant ones. No lock is
    // needed while the object is still being constructed.
    load_words(top, words, words);
    first_digits_ = first_digits_text(number_word_source(top, words, radix), integer_word, radix);
}

uint64_t FloatReaderS::get_buffer_size(uint64_t count, uint64_t preferred) {
    if (count == 0) return 0;
    // 80 bytes is the least load_blocks accepts, so it wins over a smaller preferred. For 1,000
    // decimal digits the middle term is 8 * 52 + 24 = 440 bytes.
    return std::max<uint64_t>(80, std::min(preferred, 8 * ((count - 1) / digits_per_word_) + 24));
}

void FloatReaderS::load_words(uint64_t* destination, uint64_t end, uint64_t count) {
    if (end < count)
        throw_invalid_parameters("FloatReaderS::load_words()", "Attempted to read in front of decimal place.");
    // Words past the stored ones are the least significant, so their zeros go first. With
    // word_count 10, end 12 and count 5, two zeros are followed by the three words at array index
    // 0 to 2.
    const uint64_t zeros = end > word_count_ ? std::min(count, end - word_count_) : 0;
    std::memset(destination, 0, 8 * zeros);
    // If all the words are zeros, the offset below could wrap below zero, so it is not computed.
    if (count > zeros)
        far_.load(destination + zeros, base_offset_ + 8 * (word_count_ - (end - zeros)), 8 * (count - zeros));
}

void FloatReaderS::load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer,
                              Parallelizer& parallelizer, uint64_t tasks) {
    load_blocks("FloatReaderS::load_stats()", nullptr, &stats, start, count, buffer, parallelizer, tasks);
}

void FloatReaderS::load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                               Parallelizer& parallelizer, uint64_t tasks) {
    // get_buffer_size asks for no scratch when count is 0, so this returns before load_blocks
    // could refuse an empty one.
    if (count == 0) return;
    load_blocks("FloatReaderS::load_digits()", out, stats, start, count, buffer, parallelizer, tasks);
}

void FloatReaderS::load_blocks(const char* function, char* out, DigitStats* stats, uint64_t start, uint64_t count,
                               DigitScratch buffer, Parallelizer& parallelizer, uint64_t tasks) {
    const uint64_t scratch_words = buffer.size / 8;
    if (buffer.size < 80) throw_buffer_too_small(function, scratch_words, 10);
    uint64_t* words = reinterpret_cast<uint64_t*>(buffer.data);
    const uint64_t d = digits_per_word_;
    // Two words are held back because a block may begin and end inside a word: 10 scratch words
    // allow 152 decimal digits, which from digit 18 touch 9 words.
    const uint64_t block = (scratch_words - 2) * d;
    while (count > 0) {
        const uint64_t b = std::min(count, block);
        const uint64_t f = start / d;
        const uint64_t g = (start + b + d - 1) / d;
        {
            // Guards the far read only. The scratch is still read after the release, so concurrent
            // callers each need their own.
            std::lock_guard<std::mutex> lock(mutex_);
            load_words(words, g, g - f);
        }
        // The copy begins at word f, so the start is made relative to it: digit 100 in radix 10^19
        // is digit 5 of word 5.
        load_source_range(number_word_source(words, g - f, radix), out, stats, start - f * d, b, min_chunk_words * d,
                          parallelizer, tasks);
        start += b;
        count -= b;
        if (out != nullptr) out += b;
    }
}

OwningFloatReaderS::OwningFloatReaderS(std::unique_ptr<PersistentMemory> far, uint64_t word_count,
                                       uint64_t integer_word)
    : FloatReaderS(*far, 0, word_count, integer_word), owned_(std::move(far)) {}

// Defined here because the header only declares PersistentMemory, and unique_ptr needs the
// complete type to delete it.
OwningFloatReaderS::~OwningFloatReaderS() = default;

}  // namespace kvp
