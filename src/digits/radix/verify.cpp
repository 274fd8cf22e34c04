/*
 * Forms the residue of the integer part of a fraction times a radix power, so that converted
 * digits can be compared with their binary source. Two routes do this: VerifyB raises the power
 * through its `power` member within sizes fixed at construction, while CBRv2::CheckP squares and
 * multiplies by itself in the caller's workspace. In both, the power is first checked against the
 * radix's own residue, then multiplied by the top words of the fraction, and the words above the
 * point are hashed. Errors in the power are thus reported before the product is made.
 */
#include "digits/radix/verify.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "digits/radix/progress_section.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "multiply/product_memory.h"
#include "numbers/word_kernels.h"
#include "numbers/residue.h"
#include "numbers/word_digits.h"
#include "platform/memory/aligned_buffer.h"

namespace kvp {

namespace {

// rint(n log2(x) / bits); a radix of 0 stands for 2^bits.
template <typename W>
uint64_t words_of_digits(uint64_t n, double log2_x) {
    // The result is rounded to nearest, so it may fall up to half a word short; callers add spare
    // words. For n = 100, radix 10^9 and 32-bit words, 100 * 29.897 / 32 = 93.4 gives 93.
    return static_cast<uint64_t>(std::rint(static_cast<double>(n) * log2_x / static_cast<double>(8 * sizeof(W))));
}

template <typename W>
uint32_t trailing_zeros(W radix) {
    return radix == 0 ? static_cast<uint32_t>(8 * sizeof(W)) : static_cast<uint32_t>(std::countr_zero(radix));
}

template <typename W>
double log2_odd(W radix) {
    // The radix without its factors of two: 10^9 = 2^9 * 1953125 gives about 20.9 instead of 29.9.
    // A radix of 0 needs its own branch, because countr_zero would return the full word width and
    // a shift by that much is undefined.
    return radix == 0 ? 0.0 : std::log2(static_cast<double>(radix >> std::countr_zero(radix)));
}

template <typename W>
double log2_radix(W radix) {
    return radix == 0 ? static_cast<double>(8 * sizeof(W)) : std::log2(static_cast<double>(radix));
}

}  // namespace

// Members initialise in the order the struct declares them, and later sizes read earlier ones, so
// moving a field could read a size not yet set. For radix 10^9, n = 100 and 32-bit words,
// odd_power_words = 65 + 4 = 69, binary_words = 93 + 2 = 95, and padded_words is 97 rounded up to
// whole lines of 16 words, 112.
template <typename W>
VerifyB<W>::VerifyB(W radix_, uint64_t n_, uint64_t threads_, bool short_product_)
    : radix(radix_),
      n(n_),
      threads(threads_),
      short_product(short_product_),
      tz(trailing_zeros(radix_)),
      odd_power_words(words_of_digits<W>(n_, log2_odd(radix_)) + 4),
      binary_words(words_of_digits<W>(n_, log2_radix(radix_)) + 2),
      padded_words((binary_words + 2 + 64 / sizeof(W) - 1) / (64 / sizeof(W)) * (64 / sizeof(W))),
      power(odd_power_words, threads_) {
    // The power alone, then the fraction's product by it.
    scratch_bytes = std::max(product_memory_bytes<W>(odd_power_words + 6, threads, false),
                             product_memory_bytes<W>(odd_power_words + binary_words + 6, threads, short_product));
    total_bytes = scratch_bytes + sizeof(W) * padded_words;
}

template <typename W>
void check_power_residue(const char* function, W radix, uint64_t m, const BigFloat<W>& P) {
    check_power_residue_value<W>(function, radix, m, float_residue(P.words, P.length, P.exponent, 1));
}

template <typename W>
void check_power_residue_value(const char* function, W radix, uint64_t m, uint64_t residue) {
    // A 64-bit radix can exceed the modulus 2^61-1 and is reduced before the powering. A radix of
    // 0 takes the residue of one whole word shift, 2^32 or 2^64.
    uint64_t expected = radix == 0 ? word_shift_factor<W>(1) : static_cast<uint64_t>(radix) % kResidueModulus;
    hash_pow(expected, m);
    expected = residue_canonical(expected);
    const uint64_t actual = residue_canonical(residue);
    if (expected == actual) return;
    Console::print_warning("Radix Conversion: Power Hash Mismatch", true);
    Console::print_label_value_line("Expected", hash61_to_string(expected), ' ');
    Console::print_label_value_line("Actual  ", hash61_to_string(actual), ' ');
    Console::set_color('w');
    throw AlgorithmFailedException(function, "Power Hash Mismatch");
}

// Residue of the integer part of x: the words at and above the units word.
template <typename W>
uint64_t integer_part_residue(const BigFloat<W>& x) {
    if (x.exponent >= 0) return float_residue(x.words, x.length, x.exponent, 1);
    // With 10 words and exponent -7, the low 7 words lie below the point and words 7 to 9 are
    // hashed. With 7 words or fewer there is no integer part, and the residue is 0.
    const uint64_t below = static_cast<uint64_t>(-x.exponent);
    if (below >= x.length) return 0;
    return float_residue(x.words + below, x.length - below, 0, 1);
}

// The residue of the integer part of f P, through one multiplier built for
// the planned length (the scratch was sized for exactly that one; a shorter
// product through the length-picking routes may need more) and written over
// P, which it reads first. Every word of the window is exact.
template <typename W>
uint64_t integer_part_product(const char* name, const ComputeContext& context, const BigFloat<W>& f,
                              const BigFloat<W>& P, uint64_t planned) {
    MultiplierBuffer buffer;
    MultiplierGuard multiplier(AlgorithmTable::build_multiplier<W>(&buffer, planned, context.tasks));
    const uint64_t length = f.length + P.length;
    const int64_t exponent = f.exponent + P.exponent;
    // First product word at or above the point. Lengths 97 and 60 with exponents -97 and 30 give
    // 157 words at exponent -67, so s = 67 and 90 words are kept; with s == length the product is
    // a pure fraction.
    const uint64_t s = exponent < 0 ? std::min(length, static_cast<uint64_t>(-exponent)) : 0;
    if (s == length) return 0;
    const uint64_t need = 2 * multiplier->spectrum_bytes + multiplier->work_bytes;
    if (context.scratch_bytes < need) throw_buffer_too_small(name, context.scratch_bytes, need);
    // The window is written into the power's buffer, so its capacity has to hold the window, not
    // just the power's present words.
    if (length - s > P.capacity) throw_buffer_too_small(name, sizeof(W) * P.capacity, sizeof(W) * (length - s));
    const TransformContext mc{context.tasks, context.parallelizer, nullptr, context.tables};
    auto* base = static_cast<unsigned char*>(context.scratch);
    // The scratch is laid out as f's spectrum, P's spectrum, then the work area. After this call
    // P's buffer holds the product, and the power is gone.
    multiplier->mul_rr_xx(mc, base + 2 * multiplier->spectrum_bytes, P.buffer, s, length, base, f.words, f.length,
                          base + multiplier->spectrum_bytes, P.words, P.length);
    // A negative exponent has already been used up by starting at s; a positive one still shifts
    // the whole product.
    return float_residue(P.buffer, length - s, std::max<int64_t>(exponent, 0), 1);
}

template <typename W>
uint64_t VerifyB<W>::hash_binary(TransformTableSet* tables, StatusNode* sink, const BigFloat<W>& x, uint64_t m,
                                 AlignedBufferC workspace, Parallelizer& parallelizer) const {
    constexpr const char* name = "VerifyB::hash_binary()";
    if (workspace.bytes < total_bytes) throw_buffer_too_small(name, workspace.bytes, total_bytes);
    const ComputeContext head{threads, &parallelizer, nullptr, tables, nullptr, 0, nullptr};

    // floor(f R^m) reads f as deep as R^m is long: cut to the odd power's
    // words it would miss everything the power of two in R^m lifts above the
    // point. With binary_words + 2 words the dropped tail times R^m stays
    // below 2^-96, as do the carries the product loses, so the integer part
    // is exact or one unit low, which the conversion check allows.
    BigFloat<W> f = x;
    f.cut_to_window(head, 0);
    if (f.length > binary_words + 2) {
        // Pointer, exponent and length change together, so each remaining word keeps its weight.
        // With binary_words = 95, 500 words at exponent -500 become the top 97 at exponent -97.
        const uint64_t drop = f.length - (binary_words + 2);
        f.words += drop;
        f.exponent += static_cast<int64_t>(drop);
        f.length -= drop;
    }
    // R^0 = 1 leaves a fraction below one, whose floor is 0.
    if (m == 0 || f.length == 0) return 0;

    // The carve moves `workspace` past the power's buffer. The context below is built after it, so
    // its scratch is what remains and does not overlap the power.
    AlignedBufferC power_area = workspace.spawn_words<W>(padded_words);
    BigFloat<W> P{static_cast<W*>(power_area.data), 0, 0, 1, static_cast<W*>(power_area.data), padded_words};
    const ComputeContext context{threads, &parallelizer, nullptr, tables, workspace.data, workspace.bytes, nullptr};
    {
        ProgressSection section(sink, {ColorString{'w', "Powering...   "}});
        power.run(context, sink, P, radix, m, std::min(power.layout.p, padded_words - 4));
    }
    // This has to come before the product, which overwrites P.
    check_power_residue(name, radix, m, P);

    const int64_t digits =
        digits_in_words<W>(static_cast<int64_t>((std::min(odd_power_words, f.length) + P.length) / 2));
    ProgressSection section(sink, {ColorString{'w', "Multiplying...    "}, to_string_paren('Y', digits)});
    // The planned length is the one the constructor sized scratch_bytes for; the two expressions
    // have to change together.
    return residue_canonical(integer_part_product(name, context, f, P, odd_power_words + binary_words + 6));
}

namespace CBRv2 {

namespace {

// ceil(bytes / 64) 64-byte lines of W.
template <typename W>
uint64_t whole_lines(uint64_t words) {
    // The result counts words, not lines: 70 words of 32 bits become 80.
    constexpr uint64_t per_line = 64 / sizeof(W);
    return (words + per_line - 1) / per_line * per_line;
}

// A multiplier for `length` words with its spectra and work carved from the
// front of `area`.
template <typename W>
struct CarvedMultiplier {
    // The multiplier lives in this buffer. Declared first, the buffer is destroyed last, after the
    // guard has ended the multiplier.
    MultiplierBuffer buffer;
    MultiplierGuard multiplier;
    unsigned char* first = nullptr;
    unsigned char* second = nullptr;
    unsigned char* work = nullptr;

    // `area` is a copy, so nothing is taken from the caller's view, and successive multipliers
    // reuse the same bytes as long as their lifetimes do not overlap.
    CarvedMultiplier(uint64_t length, uint64_t tasks, AlignedBufferC area)
        : multiplier(AlgorithmTable::build_multiplier<W>(&buffer, length, tasks)) {
        const uint64_t needed = 2 * multiplier->spectrum_bytes + multiplier->work_bytes;
        if (area.bytes < needed) throw_buffer_too_small("CBRv2::CheckP()", area.bytes, needed);
        first = static_cast<unsigned char*>(area.data);
        second = first + multiplier->spectrum_bytes;
        work = second + multiplier->spectrum_bytes;
    }
};

}  // namespace

template <typename W>
uint64_t CheckP(StatusNode* sink, const TransformContext& context, W R, uint64_t m, const W* input_end, uint64_t n,
                AlignedBufferC workspace) {
    constexpr const char* name = "CBRv2::CheckP()";
    if (R < 2) throw_invalid_parameters(name, "Radix is less than 2.");
    if (m == 0 || n == 0) return 0;

    // R^m's words, its product with the input, then the multipliers' areas.
    const uint64_t power_words = whole_lines<W>(words_of_digits<W>(m, log2_radix(R)) + 4);
    // Deeper fraction words would add less than one unit to the product, apart from a carry. For R
    // = 10^9, m = 100 and 32-bit words, power_words = 93 + 4 rounded up to 112; with n at least
    // that large, used = 112 and product_words = 224.
    const uint64_t used = std::min(n, power_words);
    const uint64_t product_words = whole_lines<W>(used + power_words);
    const uint64_t front = sizeof(W) * (power_words + product_words);
    if (workspace.bytes < front) throw_buffer_too_small(name, workspace.bytes, front);
    W* const power = static_cast<W*>(workspace.data);
    W* const product = power + power_words;
    AlignedBufferC rest = workspace;
    rest.take_front(front, name);

    // Throughout the loop the power reached so far is power[0..length) times the word base to the
    // z.
    uint64_t length = 1;
    int64_t z = 0;
    power[0] = R;
    {
        ProgressSection section(sink, {ColorString{'w', "Powering...   "}});
        // Goes through the bits of m below its top one, which the start value R already covers.
        // For m = 13 (binary 1101) bit starts at 2 and the exponents run 1, 3, 6, 13; for m = 1
        // the loop is skipped.
        for (int bit = 62 - std::countl_zero(m); bit >= 0; bit--) {
            {
                ProgressSection item(sink, {digits_item<W>(length)});
                CarvedMultiplier<W> square(2 * length, context.tasks, rest);
                square.multiplier->forward(context, square.work, square.first, power, length);
                // The root is already in the spectrum, so the square can be written over it.
                square.multiplier->inverse_fsqr(context, square.work, square.first, square.first, power, 0,
                                                2 * length);
            }
            length *= 2;
            z *= 2;
            if ((m >> bit) & 1) {
                // The carry is stored even when it is zero; the trimming below then removes it.
                const W carry = mul_uW_inplace<W>(power, length, R, 0, *context.parallelizer, context.tasks);
                power[length++] = carry;
            }
            while (length > 0 && power[length - 1] == 0) length--;
            // Zero low words would only lengthen the next transforms. With R = 10^9 and 32-bit
            // words, R^6 ends in 54 zero bits and loses one word (z = 1); R^13 ends in 117 and
            // reaches z = 3.
            uint64_t low = 0;
            while (low < length && power[low] == 0) low++;
            if (low > 0) {
                std::memmove(power, power + low, (length - low) * sizeof(W));
                length -= low;
                z += static_cast<int64_t>(low);
            }
        }
    }
    check_power_residue(name, R, m, BigFloat<W>{power, length, z, 1, power, power_words});

    ProgressSection section(sink, {ColorString{'w', "Multiplying...    "}, digits_item<W>((used + length) / 2)});
    CarvedMultiplier<W> multiply(used + length, context.tasks, rest);
    // The fraction's most significant words sit just before input_end, so the `used` words that
    // end there are taken. The full product is formed from word 0, so carries from below the point
    // reach the integer part.
    multiply.multiplier->mul_rr_xx(context, multiply.work, product, 0, used + length, multiply.first,
                                   input_end - used, used, multiply.second, power, length);
    // The fraction words have exponent -used, the power has z. Following m = 13 with n at least
    // 16, used = 16, length = 10 and z = 3 give 26 words at exponent -13, so the upper 13 are the
    // integer part.
    const BigFloat<W> x{product, used + length, z - static_cast<int64_t>(used), 1, product, product_words};
    return residue_canonical(integer_part_residue(x));
}

template uint64_t CheckP<uint32_t>(StatusNode*, const TransformContext&, uint32_t, uint64_t, const uint32_t*,
                                   uint64_t, AlignedBufferC);
template uint64_t CheckP<uint64_t>(StatusNode*, const TransformContext&, uint64_t, uint64_t, const uint64_t*,
                                   uint64_t, AlignedBufferC);

}  // namespace CBRv2

template void check_power_residue<uint32_t>(const char*, uint32_t, uint64_t, const BigFloat<uint32_t>&);
template void check_power_residue<uint64_t>(const char*, uint64_t, uint64_t, const BigFloat<uint64_t>&);
// CheckS in verify_swap.cpp calls this one too, so both word sizes are instantiated here.
template void check_power_residue_value<uint32_t>(const char*, uint32_t, uint64_t, uint64_t);
template void check_power_residue_value<uint64_t>(const char*, uint64_t, uint64_t, uint64_t);

template struct VerifyB<uint32_t>;
template struct VerifyB<uint64_t>;

}  // namespace kvp
