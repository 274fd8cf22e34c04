// The checker of an in-memory radix conversion: it compares the residue
// modulo 2^61-1 of floor(frac(x) W^n), formed from the binary side by one
// power and one product, with the converted words. Construction fixes the
// sizes of that check, which the output stage adds to its memory plan.
// CBRv2::CheckP forms the binary side's residue with a power made by its own
// squarings.
#pragma once

#include <cstdint>

#include "functions/roots/power.h"

namespace kvp {

class Parallelizer;
class StatusNode;
struct AlignedBufferC;
struct TransformContext;
struct TransformTableSet;

// P against (radix mod 2^61-1)^m: a difference prints the red report and
// raises AlgorithmFailedException (function, "Power Hash Mismatch").
template <typename W>
void check_power_residue(const char* function, W radix, uint64_t m, const BigFloat<W>& P);
// The same for a power known by its residue alone (one that lives in far
// memory).
template <typename W>
void check_power_residue_value(const char* function, W radix, uint64_t m, uint64_t residue);

template <typename W>
struct VerifyB {
    static constexpr uint64_t word_bits = 8 * sizeof(W);

    W radix = 0;
    uint64_t n = 0;  // radix words checked
    uint64_t threads = 0;
    bool short_product = false;  // the algorithm's flag; both products are sized alike
    uint32_t tz = 0;             // trailing zero bits of the radix; word_bits for a radix of 0
    uint64_t odd_power_words = 0;
    uint64_t binary_words = 0;
    uint64_t padded_words = 0;  // the power's buffer: binary words + 2 in whole 64-byte lines
    Power_uW_uL_BigFloatR<W> power;
    uint64_t scratch_bytes = 0;
    uint64_t total_bytes = 0;  // scratch + the power's buffer

    VerifyB(W radix, uint64_t n, uint64_t threads, bool short_product);

    // floor(frac(x) radix^m) mod 2^61-1, or one less, from the top
    // binary_words + 2 fraction words; 0 for m = 0 or no fraction. The workspace holds
    // total_bytes: [the power | the product | its work area]. sink may be null.
    uint64_t hash_binary(TransformTableSet* tables, StatusNode* sink, const BigFloat<W>& x, uint64_t m,
                         AlignedBufferC workspace, Parallelizer& parallelizer) const;
};

namespace CBRv2 {

// The integer part of x R^m mod 2^61-1 for x = the n fraction words that end
// at input_end, with R^m made by its own squarings through transforms; 0 for
// m = 0 or n = 0. The workspace holds the power, the product and the
// multipliers' spectra and work; a smaller one raises BufferTooSmallException.
template <typename W>
uint64_t CheckP(StatusNode* sink, const TransformContext& context, W R, uint64_t m, const W* input_end, uint64_t n,
                AlignedBufferC workspace);

}  // namespace CBRv2

extern template struct VerifyB<uint32_t>;
extern template struct VerifyB<uint64_t>;

}  // namespace kvp
