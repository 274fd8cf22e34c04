// The checks of the far-memory output stage: the converted digits against
// the far binary fraction, and the far binary words after the conversion
// against the hexadecimal pass's residue. The read-back of the files is the
// in-memory stage's read_check.
#include <cstdint>
#include <functional>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "digits/output/far_stage_memory.h"
#include "digits/output/float_reader.h"
#include "digits/output/float_writer_s.h"
#include "digits/output/stage_steps.h"
#include "digits/radix/verify_swap.h"
#include "numbers/residue.h"
#include "numbers/swap_scans.h"
#include "platform/parallel/parallel_framework.h"
#include "swap/swap_float_o.h"

namespace kvp {

// Compares two residues of the same scaled integer, the result times 10^digits: R from the
// converted words by way of the decimal digits, B from the far binary words. It returns on a match
// and otherwise ends in fatal_error.
void FloatWriterS::verify(EventLog* log, ConsoleStatus* sink, const SwapContext& context, FloatReaderS& reader,
                          uint64_t dec_residue, const SwapFloatO<uint64_t>& result,
                          const std::function<void()>& before_end) const {
    constexpr const char* name = "FloatWriterS::verify()";
    const CheckStep step(log, sink, "Verifying Base Conversion");
    if (compute_digits < dec_digits) throw_invalid_parameters(name, "Too many digits.");
    if (context.memory_bytes < ram_bytes) throw_buffer_too_small(name, context.memory_bytes, ram_bytes);
    check_block_alignment(context.buffer, 4096);

    // The integer part and all converted digits, from the far words...
    const uint64_t digits = 19 * L;
    SequentialParallelizer sequential;
    DigitStats stats(10, dec_residue);
    // The output digits [0, dec_digits) are already in dec_residue, which seeds the stats, so only
    // the digits after them are read here.
    reader.load_stats(stats, dec_digits, digits - dec_digits,
                      {static_cast<char*>(context.buffer), context.memory_bytes}, far_parallelizer(context, sequential),
                      tasks);
    const uint64_t R = stats.reduced_hash();
    // ... and from the far binary fraction, just below the units word.
    const uint64_t fraction_words = static_cast<uint64_t>(-result.exp);
    uint64_t fraction = 0;
    // The offset passed is that of the units word, where the fraction ends: with exp = -5 the
    // fraction is words 0 to 4 and the offset is T + 40.
    CBRv2::CheckS<uint64_t>(context, step.node(), 10000000000000000000ull, L, *result.data,
                            result.T + 8 * fraction_words, fraction_words, &fraction);
    // Puts the integer part in front of the fraction's digits, so that B covers the same number as
    // R.
    const uint64_t B = residue_shift_add(result.word(0), 10, digits, fraction);
    if (residues_within_one(R, B)) return;

    report_conversion_mismatch(R, B);
    // Runs after the report and before the fatal error; an empty function is skipped, since
    // calling one would throw.
    if (before_end) before_end();
    fatal_error("Base Conversion Failed: Checksum Mismatch");
}

void FloatWriterS::verify_binary_words(EventLog* log, ConsoleStatus* sink, const SwapContext& context,
                                       uint64_t hex_residue, const SwapFloatO<uint64_t>& result,
                                       uint64_t hex_digits) const {
    const CheckStep step(log, sink, "Verifying Binary Output");
    check_block_alignment(context.buffer, 4096);
    // For example, 100 hexadecimal digits are 6 whole words and 4 digits of a seventh.
    const uint64_t n = hex_digits / 16;
    const uint64_t r = hex_digits % 16;

    // The residue is built from the point downwards. Zero words above or below the held ones are
    // not read, but they must still shift it and advance the counter, whose total is n.
    const FractionWordSpan span(result.exp, result.L, n);
    uint64_t h = residue_shift_add(result.word(0), 8, span.zeros_above, 0);
    {
        StatusScope scope(step.node());
        scope.push_text(ColorString{'w', "Hashing: "});
        StatusIteration* counter = scope.push_iteration(ColorString{' ', ""}, n, 0, 'G');
        advance_iteration(counter, span.zeros_above);
        if (span.held > 0) {
            // bottom - exp is the array index of the lowest held word: exp = -10 and bottom = -6
            // give index 4, 32 bytes after T.
            const uint64_t offset = result.T + 8 * static_cast<uint64_t>(span.bottom - result.exp);
            h = swap_scan_words<uint64_t>(counter, scan_context(context), h, *result.data, offset, span.held);
        }
        advance_iteration(counter, span.zeros_below);
    }
    h = residue_shift_add(h, 8, span.zeros_below, 0);
    // The r digits of a partly used word cannot be hashed as a word, so a reader extracts them,
    // digits 96 to 99 of 100, and they are appended in radix 16.
    if (r > 0) {
        SequentialParallelizer sequential;
        FloatReaderS reader(result);
        DigitStats last(16);
        reader.load_stats(last, 16 * n, r, {static_cast<char*>(context.buffer), context.memory_bytes},
                          far_parallelizer(context, sequential), tasks);
        h = residue_shift_add(h, 16, r, last.hash);
    }
    // Both sides are brought to canonical form first, because == compares representations.
    h = residue_canonical(h);
    const uint64_t before = residue_canonical(hex_residue);
    if (h == before) return;
    binary_words_mismatch("FloatWriterS::verify_binary_words()", before, h);
}

}  // namespace kvp
