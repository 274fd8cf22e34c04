// Basecase/Karatsuba as an algorithm object ("BKT"), so the algorithm tables
// can hand the smallest products to it like any transform; its "spectrum" is
// a plain copy of the operand behind its length.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"

namespace kvp {

// Memory figures of a basecase/Karatsuba multiplier for a product of
// `length` words of W. Computed on c = ceil(length * bits(W) / 64) 64-bit
// words with the 64-bit thresholds, for both word sizes:
//   spectrum = 8c + 8, work = k + 24c + 8, each rounded up to 64 bytes,
//   k = max(8 * sum_sqr(c), 16c + 8 * sum_mul(c)), the second term only from
//   the multiply threshold on.
struct BktFigures {
    uint64_t words = 0;  // c
    uint64_t spectrum_bytes = 0;
    uint64_t work_bytes = 0;
};
template <typename W>
BktFigures bkt_figures(uint64_t length);

template <typename W>
class BasecaseKaratsubaMultiplier final : public SizedMultiplier {
public:
    uint64_t words = 0;  // product length in 64-bit words

    explicit BasecaseKaratsubaMultiplier(uint64_t length);

    const char* tag() const override { return "BKT"; }

    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                 uint64_t len) override;
    void inverse_fsqr(const TransformContext& ctx, void* work, void* W_, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override;
    void inverse_fmul(const TransformContext& ctx, void* work, void* W_, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override;
    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint64_t* in,
                 uint64_t len) override;
    void inverse_fsqr(const TransformContext& ctx, void* work, void* W_, const void* S, uint64_t* out, uint64_t s,
                      uint64_t e) override;
    void inverse_fmul(const TransformContext& ctx, void* work, void* W_, const void* K, uint64_t* out, uint64_t s,
                      uint64_t e) override;

    // The 32-bit combined forms are the base defaults; the 64-bit ones are
    // written out to spare the extra calls.
    using SizedMultiplier::mul_rf_xf;
    using SizedMultiplier::mul_rr_xf;
    using SizedMultiplier::mul_rr_xx;
    using SizedMultiplier::sqr_r_x;
    using SizedMultiplier::sqr_rx_xf;
    void sqr_r_x(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W_,
                 const uint64_t* in, uint64_t len) override;
    void sqr_rx_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W_,
                   const uint64_t* in, uint64_t len, void* K) override;
    void mul_rf_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W_,
                   const uint64_t* in, uint64_t len, const void* K) override;
    void mul_rr_xx(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W_,
                   const uint64_t* in1, uint64_t len1, void* K, const uint64_t* in2, uint64_t len2) override;
    void mul_rr_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W_,
                   const uint64_t* in1, uint64_t len1, void* K, const uint64_t* in2, uint64_t len2) override;

    // Same length in 64-bit words (another BKT multiplier of either width).
    bool same_parameters(const SizedMultiplier& other) const override;

private:
    // Two lengths in 64-bit words against the multiplier's bits.
    void check_words64(uint64_t a, uint64_t b) const;
};

// max_bits 65,536, "BKT", "Basecase/Karatsuba", "MULB", "Basic Multiply".
// Checks nothing: scratch, lengths and windows are the caller's. Its
// multiplier checks operand lengths and window ends against its bits.
template <typename W>
class BasecaseKaratsuba final : public MulAlgorithm<W> {
public:
    BasecaseKaratsuba();

    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override;
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override;
    void sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const override;
    void mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) const override;
    void sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                       uint64_t n) const override;
    void mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                       const W* b, uint64_t nb) const override;
};

// The process-wide objects, made on first use.
template <typename W>
const BasecaseKaratsuba<W>& bkt_algorithm();

// A length in 32-bit words with only its low 59 bits kept / in 64-bit words
// with its low 58 bits kept, so that shifting it left by 5 / 6 to get bits
// always fits in 64 bits.
constexpr uint64_t max_length_mask59(uint64_t words32) { return words32 & ((uint64_t(1) << 59) - 1); }
constexpr uint64_t max_length_mask58(uint64_t words) { return words & ((uint64_t(1) << 58) - 1); }

extern template class BasecaseKaratsubaMultiplier<uint32_t>;
extern template class BasecaseKaratsubaMultiplier<uint64_t>;
extern template class BasecaseKaratsuba<uint32_t>;
extern template class BasecaseKaratsuba<uint64_t>;

}  // namespace kvp
