/*
 * Computes Log(x) from Pi, an AGM and Log(2). The argument is scaled to a large X = x * 2^(64k),
 * for which Log(8X) is Pi * X / AGM(1, 2X) to the precision wanted; subtracting s * Log(2) with s
 * = 64k + 3 undoes the scaling. The caller's X serves in turn as argument, quotient, Log(2) and
 * result, so the argument is lost. The workspace is used twice from its front, first for the AGM's
 * operand and then for the product with Pi.
 */
#include "constants/log/log_agm.h"

#include <algorithm>

#include "constants/log/log_machin.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "functions/newton/progress_step.h"
#include "multiply/product_memory.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "series/planning/series_runners.h"
#include "transforms/transform_helper.h"

namespace kvp {

namespace {

constexpr uint64_t up8(uint64_t words) { return (words + 7) / 8 * 8; }
// With an addend it rounds up as well: down8(p + 9) equals up8(p + 2), and down8(p + 10) equals
// up8(p + 3). For p = 1005 both give 1008.
constexpr uint64_t down8(uint64_t words) { return words / 8 * 8; }

// Bounds k so that 64k + 3 fits a signed 64-bit number: k = 2^57 - 1 gives 2^63 - 61, and k =
// -2^57 gives -2^63 + 3.
constexpr int64_t shift_limit = int64_t(1) << 57;

}  // namespace

// Chooses k so that the scaled number has (p + 2) / 2 + 2 words before the point. The AGM
// formula's error falls with the square of the argument, so about half the precision is enough.
// For p = 100, length 10 and exponent -9, k = 51 - 10 + 9 + 2 = 52, and 10 - 9 + 52 = 53 words.
int64_t log_agm_shift(const char* function, uint64_t length, int64_t exponent, uint64_t p) {
    // Taken in 128 bits, so that extreme lengths and exponents cannot wrap before the range test.
    const __int128 shift = static_cast<__int128>((p + 2) / 2) - static_cast<__int128>(length) -
                           static_cast<__int128>(exponent) + 2;
    if (shift < -shift_limit || shift >= shift_limit) {
        const int64_t shown = shift < INT64_MIN ? INT64_MIN : shift > INT64_MAX ? INT64_MAX : static_cast<int64_t>(shift);
        throw_exponent_overflow(function, shown, shift_limit - 1);
    }
    return static_cast<int64_t>(shift);
}

Log_AGM_alone_BigFloatR::Log_AGM_alone_BigFloatR(uint64_t p_in, uint64_t tds)
    : p(p_in),
      agm(p_in, tds),
      division(p_in, tds),
      pi(false, p_in, tds, false),
      log2(Log_Machin_BigFloatR::from_formula(derived_log_formula(2, true, p_in), p_in, tds)) {
    result_words = std::max(p + 2, log2.result_words);
    agm_words = std::max(up8(agm.operand_words), down8(p + 10));
    pi_words = std::max(up8(pi.result_words), down8(p + 9));
    scale_words = down8(log2.result_words + 9);
    const uint64_t product_bytes = round_up_64(product_memory_bytes<uint64_t>(2 * p + 6, tds));
    // The largest of run()'s phases. The AGM's operand and Pi's block both start at the front of
    // the workspace and are not alive together, so their sizes are not added.
    scratch_bytes = std::max({8 * agm_words + 8 * division.workspace_words + division.scratch_bytes,
                              8 * agm_words + agm.workspace_bytes, 8 * pi_words + pi.scratch_bytes,
                              8 * pi_words + log2.scratch_bytes, 16 * scale_words + 8,
                              8 * (pi_words + scale_words), 8 * pi_words + product_bytes});
}

int64_t scale_log_agm_argument(const char* function, BigFloat<uint64_t>& x, uint64_t q, uint64_t p) {
    if (x.length == 0) throw_invalid_parameters(function, "Log(0) is negative infinity.");
    if (x.sign == 0) throw_invalid_parameters(function, "Log of a negative number is complex.");
    if (q > p) throw_invalid_parameters(function, "p is larger than plan.");
    const int64_t k = log_agm_shift(function, x.length, x.exponent, q);
    // Keeps the top q + 2 words by moving the pointer past the low ones. With q = 10 and 15 words,
    // 3 are dropped and the exponent rises by 3; length plus exponent stays the same, so the k
    // found above still fits.
    if (x.length > q + 2) {
        const uint64_t dropped = x.length - (q + 2);
        x.words += dropped;
        x.length = q + 2;
        x.exponent += static_cast<int64_t>(dropped);
    }
    x.exponent += k;
    // The exponent counts 64-bit words, hence 64k bits; the 3 comes from the factor 8 in Log(8X).
    return 64 * k + 3;
}

void Log_AGM_alone_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& X,
                                  uint64_t q, const AlignedBufferC& workspace) const {
    const int64_t s = scale_log_agm_argument("Log_AGM_alone_BigFloatR::run()", X, q, p);

    {
        AlignedBufferC space = workspace;
        BigFloat<uint64_t> A = cut_number(space, agm_words);
        // A gets its own block because the AGM overwrites it while X is still needed as the
        // dividend.
        A.set_mul_uW(q, context, X, 2);
        {
            const ProgressStep step(context, sink, "AGM(1,x)", "AGM(1,x)...");
            const QuietStatus status(step.node(), ColorString{' ', "AGM: "});
            agm.run(context, step.node(), A, q, space);
        }
        division.spawn(context, sink, X, X, A, space);
        print_blank_line(sink);
    }

    AlignedBufferC space = workspace;
    BigFloat<uint64_t> R = cut_number(space, pi_words);
    pi.evaluator().run(context, sink, R, space);
    {
        const ProgressStep step(context, sink, "Large Multiply", "Large Multiply...");
        // The product replaces Pi in R, which frees X to receive Log(2) next.
        TransformHelper<uint64_t>::mul_BigFloat(scratch_context(context, space), R, q, R, X);
    }
    print_blank_line(sink);

    log2.run(context, sink, X, space);

    const ProgressStep step(context, sink, "Finishing Log(x)", "Finishing Log(x)...");
    BigFloat<uint64_t> B = cut_number(space, scale_words);
    // Negated as an unsigned number, which is defined for any s. For k = -1, s = -61 and the
    // magnitude is 61; B is then negated, so the subtraction below adds 61 Log(2).
    const uint64_t magnitude = s < 0 ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
    // The test keeps q - 1 from wrapping round when q is 0.
    B.set_mul_uW(q > 0 ? q - 1 : 0, context, X, magnitude);
    if (s < 0) B.negate();
    X.set_sub(q, context, R, B);
}

}  // namespace kvp
