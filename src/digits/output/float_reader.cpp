#include "digits/output/float_reader.h"

#include <algorithm>

#include "core/raise.h"
#include "digits/stats/chunked_stats.h"
#include "digits/stats/digit_stats.h"
#include "digits/text/digit_kernels.h"
#include "numbers/number_views.h"

namespace kvp {

namespace {

// Below this many digits a request is not worth splitting.
constexpr uint64_t min_chunk_digits = 10000;
constexpr uint64_t first_fraction_digits = 50;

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
    if (x.length < 1 || x.exponent > 0 || x.exponent + static_cast<int64_t>(x.length) < 0)
        throw_invalid_parameters("FloatReaderB::FloatReaderB()", "Object is out of range.");
    return x.words;
}

uint64_t integer_word_of(const BigFloat<uint64_t>& x) {
    const uint64_t k = static_cast<uint64_t>(-x.exponent);
    return k < x.length ? x.words[k] : 0;
}

}  // namespace

FloatReaderB::FloatReaderB(const BigFloat<uint64_t>& x)
    : FloatReaderB(16, checked_fraction(x), static_cast<uint64_t>(-x.exponent), integer_word_of(x)) {}

FloatReaderB::FloatReaderB(const uint64_t* words, uint64_t word_count, uint64_t integer_word)
    : FloatReaderB(10, words, word_count, integer_word) {}

FloatReaderB::FloatReaderB(uint8_t radix, const uint64_t* words, uint64_t word_count, uint64_t integer_word)
    : BasicDigitReader(radix), source_(number_word_source(words, word_count, radix)) {
    const uint64_t n = std::min(get_digits(), first_fraction_digits);
    std::string digits(n, '\0');
    digit_load_range(digits.data(), nullptr, source_, 0, n);
    if (radix == 16)
        digits_to_ascii_hex(digits.data(), digits.data(), n);
    else
        digits_to_ascii_dec(digits.data(), digits.data(), n);
    first_digits_ = integer_text(integer_word, radix) + "." + digits;
}

void FloatReaderB::load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch,
                              Parallelizer& parallelizer, uint64_t tasks) {
    load_range(nullptr, &stats, start, count, parallelizer, tasks);
}

void FloatReaderB::load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch,
                               Parallelizer& parallelizer, uint64_t tasks) {
    load_range(out, stats, start, count, parallelizer, tasks);
}

void FloatReaderB::load_range(char* out, DigitStats* stats, uint64_t start, uint64_t count,
                              Parallelizer& parallelizer, uint64_t tasks) const {
    if (count < min_chunk_digits || tasks < 2) {
        digit_load_range(out, stats, source_, start, count);
        return;
    }
    // Whole cache lines of words per chunk, so chunks start on word boundaries.
    const uint64_t align = 64 * source_.digits_per_word;
    uint64_t chunk = std::max((count + tasks - 1) / tasks, min_chunk_digits);
    chunk = (chunk + align - 1) / align * align;
    auto work = [&](DigitStats* own, uint64_t begin, uint64_t n) {
        digit_load_range(out != nullptr ? out + begin : nullptr, own, source_, start + begin, n);
    };
    run_stats_chunks(parallelizer, stats, count, chunk, work);
}

}  // namespace kvp
