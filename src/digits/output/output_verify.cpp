// The checks of the output stage. Each compares two residues modulo 2^61-1
// that were reached along independent roads: the converted digits against
// the binary fraction, the binary words after the conversion against the
// hexadecimal pass's residue from before it, and every written digit file,
// read back, against the counts and residue taken before it was written.
// Also the residue helpers and mismatch reports the far-memory checks share.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "digits/output/float_reader.h"
#include "digits/output/output_stage.h"
#include "digits/output/stage_steps.h"
#include "digits/radix/progress_section.h"
#include "digits/text/digit_kernels.h"
#include "functions/newton/progress_step.h"
#include "numbers/residue.h"

namespace kvp {

// Appends n digits to a number known only by its residue: h * radix^n + low modulo 2^61-1.
// hash_pow() turns the local radix into its n-th power in place. With h = 12, radix 10, n = 3 and
// low = 345 the result is 12345; n = 0 just adds low. The result is canonical, so callers can
// compare it with ==.
uint64_t residue_shift_add(uint64_t h, uint64_t radix, uint64_t n, uint64_t low) {
    hash_pow(radix, n);
    residue_mul(h, radix);
    return residue_canonical(residue_add(residue_canonical(h), residue_canonical(low)));
}

// Both arguments must be canonical. The sums are reduced again so that the neighbourhood wraps
// round the modulus: 2^61-2 and 0 count as one apart.
bool residues_within_one(uint64_t a, uint64_t b) {
    return a == b || residue_canonical(a + 1) == b || residue_canonical(b + 1) == a;
}

namespace {

void print_red_line(const std::string& text) {
    Console::print(text, 'R');
    Console::println();
}

}  // namespace

void report_conversion_mismatch(uint64_t R, uint64_t B) {
    Console::set_color('R');
    print_red_line("R = " + hash61_to_string(R));
    print_red_line("B = " + hash61_to_string(B));
}

// Does not return: it prints both residues and then throws under the caller's name.
void binary_words_mismatch(const char* function, uint64_t before, uint64_t after) {
    Console::set_color('R');
    print_red_line("Before Hash = " + hash61_to_string(before));
    print_red_line("After  Hash = " + hash61_to_string(after));
    throw AlgorithmFailedException(function, "Checksum Mismatch");
}

// Positions -1 down to -n; the number holds [e, e + length). Those above its
// top word and those below its last one are zeros.
FractionWordSpan::FractionWordSpan(int64_t e, uint64_t length, uint64_t n) {
    // Example: e = -5, length = 3 and n = 6 ask for positions -1 to -6 of a number holding -5 to
    // -3. Then top = -3, bottom = -5, held = 3, zeros_above = 2 and zeros_below = 1. The cap at -1
    // leaves the integer words out.
    const int64_t top = std::min<int64_t>(-1, e + static_cast<int64_t>(length) - 1);
    bottom = std::max<int64_t>(-static_cast<int64_t>(n), e);
    held = top >= bottom ? static_cast<uint64_t>(top - bottom + 1) : 0;
    const int64_t above = -(e + static_cast<int64_t>(length));
    // Capped at n for a number that lies wholly below the span: e = -10, length = 3, n = 4 gives
    // above = 7 but four zeros. The three parts thus add up to n and the subtraction below cannot
    // wrap.
    zeros_above = std::min<uint64_t>(n, static_cast<uint64_t>(std::max<int64_t>(0, above)));
    zeros_below = n - zeros_above - held;
}

namespace {

// The residue in the reader's radix of the integer digits in front of the
// first ".", and the check's title.
struct IntegerPart {
    uint64_t residue;
    const char* title;
};

// The integer digits are turned from characters into digit values before hashing, as the residue
// is that of the number they spell: "12.5" in radix 10 gives 12. The title is a string literal, so
// its pointer outlives this call.
IntegerPart integer_part(BasicDigitReader& reader) {
    constexpr const char* name = "read_check()";
    const std::string first = reader.get_first_digits();
    const size_t point = first.find('.');
    if (point == std::string::npos)
        throw StringException(name, "A decimal place was not found within the first 63 bytes of the file.");
    std::string digits = first.substr(0, point);
    if (reader.radix == 10) {
        if (ascii_to_digits_dec(digits.data(), digits.data(), digits.size()))
            throw_invalid_parameters(name, "Invalid decimal digit in first digits.");
        return {hash_bytes(0, digits.data(), digits.size()), "Verifying Decimal Output"};
    }
    if (reader.radix == 16) {
        if (ascii_to_digits_hex(digits.data(), digits.data(), digits.size()))
            throw_invalid_parameters(name, "Invalid hexadecimal digit in first digits.");
        return {hash_bytes_hex(0, digits.data(), digits.size()), "Verifying Hexadecimal Output"};
    }
    throw_invalid_parameters(name, "Invalid radix.");
}

}  // namespace

void FloatWriterB::verify(TransformTableSet* tables, EventLog* log, ConsoleStatus* sink, FloatReaderB& reader,
                          uint64_t dec_residue, const BigFloat<uint64_t>& result, Parallelizer& parallelizer,
                          AlignedBufferC workspace) const {
    constexpr const char* name = "FloatWriterB::verify()";
    const CheckStep step(log, sink, "Verifying Base Conversion");
    // Also keeps digits - dec_digits below from wrapping, since 19 * L exceeds compute_digits.
    if (compute_digits < dec_digits) throw_invalid_parameters(name, "Too many digits.");
    if (workspace.bytes < verify_bytes) throw_buffer_too_small(name, workspace.bytes, verify_bytes);

    // The integer part and all converted digits, from the words...
    const uint64_t digits = 19 * L;
    // dec_residue already covers the integer part and the first dec_digits digits, so hashing goes
    // on from there and only the rest is loaded. For compute_digits = dec_digits = 1000, L is 55
    // and 45 of the 1045 digits remain.
    DigitStats stats(10, dec_residue);
    reader.load_stats(stats, dec_digits, digits - dec_digits, {static_cast<char*>(workspace.data), workspace.bytes},
                      parallelizer, tasks);
    const uint64_t R = stats.reduced_hash();
    // ... and from the binary fraction, which may come out one unit low, as
    // the last converted word may be one unit off.
    const uint64_t fraction = verifier.hash_binary(tables, step.node(), result, L, workspace, parallelizer);
    // The integer word is moved up by all converted digits before the fraction is added, which
    // gives B the same scale as R.
    const uint64_t B = residue_shift_add(integer_word(result), 10, digits, fraction);
    if (residues_within_one(R, B)) return;

    report_conversion_mismatch(R, B);
    throw AlgorithmFailedException(name, "Base Conversion Failed: Checksum Mismatch");
}

void FloatWriterB::verify_binary_words(EventLog* log, ConsoleStatus* sink, uint64_t hex_residue,
                                       const BigFloat<uint64_t>& result, uint64_t hex_digits,
                                       Parallelizer& parallelizer) const {
    const CheckStep step(log, sink, "Verifying Binary Output");
    // The hexadecimal digits split into whole 64-bit words and a remainder: 100 digits are n = 6
    // words and r = 4 digits.
    const uint64_t n = hex_digits / 16;
    const uint64_t r = hex_digits % 16;

    const FractionWordSpan span(result.exponent, result.length, n);
    // One word shifts by 2^64, which is 8 modulo 2^61-1, so radix 8 stands for a whole word here.
    // Three zero words above the number multiply the residue by 8^3 = 512.
    uint64_t h = residue_shift_add(integer_word(result), 8, span.zeros_above, 0);
    // Without held words the offset could point outside the result, so nothing is formed then.
    // Otherwise it skips words below the span: exponent -8, length 9 and n = 6 give bottom = -6
    // and start at words + 2.
    if (span.held > 0)
        h = hash_words_parallel(h, result.words + (span.bottom - result.exponent), span.held, parallelizer, tasks);
    // Zeros below the last held word add nothing but still shift the residue, as the hexadecimal
    // pass counted them as digits.
    h = residue_shift_add(h, 8, span.zeros_below, 0);
    // The digits of the partly used word are hashed from zero on their own and then appended with
    // weight 16^r.
    if (r > 0) {
        FloatReaderB reader(result);
        DigitStats last(16);
        reader.load_stats(last, 16 * n, r, {}, parallelizer, tasks);
        h = residue_shift_add(h, 16, r, last.hash);
    }
    h = residue_canonical(h);
    const uint64_t before = residue_canonical(hex_residue);
    if (h == before) return;
    binary_words_mismatch("FloatWriterB::verify_binary_words()", before, h);
}

void read_check(ConsoleStatus* sink, EventLog* log, BasicDigitReader& reader, uint64_t digits,
                const DigitStats& expected, Parallelizer& parallelizer, uint64_t tasks, AlignedBufferC workspace) {
    const DigitScratch block = aligned_scratch(workspace);
    // Comes before the step is opened because the step's title depends on the radix found here.
    const IntegerPart integer = integer_part(reader);
    const CheckStep step(log, sink, integer.title);

    // Starting from the integer part's residue matches the expected hash, which covers it too; the
    // loop then loads just the digits after the point.
    DigitStats stats(reader.radix, integer.residue);
    for (uint64_t p = 0; p < digits;) {
        // A block takes at most one digit per byte of scratch: 10,000,000 digits through 4,194,304
        // bytes go in two full blocks and one of 1,611,392. The aligned workspace must not be
        // empty, or p would not advance.
        const uint64_t count = std::min(digits - p, block.size);
        reader.load_stats(stats, p, count, block, parallelizer, tasks);
        p += count;
        std::string done;
        to_string_sep_into(done, static_cast<int64_t>(p));
        const ProgressSection status(
            step.node(), {ColorString{'w', "Verifying...    "}, ColorString{'G', done}, ColorString{'w', "  digits hashed"}},
            true);
    }

    const uint64_t before = residue_canonical(expected.hash);
    const uint64_t after = stats.reduced_hash();
    // Both comparisons are needed: the counts do not notice digits that changed places, while the
    // residue weighs digits by position but can agree for different numbers.
    if (before == after && std::memcmp(expected.counts.counts, stats.counts.counts, sizeof stats.counts.counts) == 0)
        return;

    Console::set_color('R');
    Console::print_labeled_line(Console::label_column, "Pre-Write Hash = ", hash61_to_string(before), ' ');
    Console::print_labeled_line(Console::label_column, "Read-Back Hash = ", hash61_to_string(after), ' ');
    Console::print_labeled_line(Console::label_column, "Pre-Write Counts = ", expected.counts.to_string(), ' ');
    Console::print_labeled_line(Console::label_column, "Read-Back Counts = ", stats.counts.to_string(), ' ');
    // The colour is restored before the throw, so that later output does not stay red.
    Console::reset_color();
    throw AlgorithmFailedException("", "Digit output failed. Metadata cross-check doesn't match.");
}

}  // namespace kvp
