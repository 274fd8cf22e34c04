/*
 * Divides word arrays, lowest word first, by one word d using multiplications with a precomputed
 * two-word reciprocal; B below is 2^32 or 2^64. The remainder runs from the top word down, so the
 * words below need what the words above leave. The block forms break that chain: they first
 * compute the remainder entering each block from powers of B modulo d, divide the blocks as
 * parallel tasks, then compare the remainders that come out with the predicted ones. The streamed
 * forms apply the block forms to one buffer-sized chunk of far memory after another, handing the
 * remainder down. Signed-word division of a BigFloat divides the words it has and then continues
 * the same remainder into fraction words.
 */
#include "numbers/word_division.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/raise.h"
#include "farmemory/far_memory.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/swap_context.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"

namespace kvp {

namespace {

// Maps a word type to the type that holds a full product of two words.
template <typename W>
struct Wide;
template <>
struct Wide<uint32_t> {
    using type = uint64_t;
};
template <>
struct Wide<uint64_t> {
    using type = unsigned __int128;
};

template <typename W>
constexpr unsigned top_shift() {
    return sizeof(W) * 8 - 1;
}

template <typename W>
inline W mul_high(W a, W b) {
    using D = typename Wide<W>::type;
    // Widening one operand first makes the product double width; in W alone the high half would be
    // lost.
    return static_cast<W>((static_cast<D>(a) * b) >> (sizeof(W) * 8));
}

// For x < 2d: x >= d is the clear sign bit of x - d (d < B/2), so the
// correction is a mask instead of a branch. Returns 1 when it subtracted.
template <typename W>
inline W reduce_once(W& x, W d) {
    const W t = x - d;
    const W ge = static_cast<W>(1) ^ (t >> top_shift<W>());
    // The mask is all ones when nothing was subtracted and puts d back. With d = 3, x = 2 wraps to
    // B - 1, whose top bit is set, so 3 is added again and x stays 2; x = 4 becomes 1 and the mask
    // is zero.
    x = t + (d & (W(0) - static_cast<W>(ge ^ 1)));
    return ge;
}

// floor(r * B / d) and r * B mod d for r < d.
template <typename W>
inline W step_carried(const ShoupDivider<W>& v, W r, W& rem) {
    // The sum is floor(r * recip / B) with recip = floor(B^2 / d). Dropping the fraction of recip
    // costs less than r / B < 1, so q is exact or one too small and a single correction is enough.
    W q = static_cast<W>(r * v.recip_hi + mul_high<W>(r, v.recip_lo));
    // r * B vanishes modulo B, so -q * d alone gives the remainder. It is below 2d, hence below B,
    // and the wrapped product is the true value.
    rem = static_cast<W>(q * v.neg_divisor);
    q += reduce_once<W>(rem, v.divisor);
    return q;
}

// floor(w / d) and w mod d for any word w.
template <typename W>
inline W step_word(const ShoupDivider<W>& v, W w, W& rem) {
    // One reciprocal word is enough here, since w / B < 1 again keeps q at most one short. For d =
    // 3 and 32-bit words recip_hi is 0x55555555; w = 3 gives q = 0 and rem = 3, which reduce_once
    // turns into q = 1 and rem = 0.
    W q = mul_high<W>(w, v.recip_hi);
    rem = static_cast<W>(w + q * v.neg_divisor);
    q += reduce_once<W>(rem, v.divisor);
    return q;
}

inline constexpr uint64_t kNoBlocks = 0;

// Reduces block `index` modulo d as a number of its own, with zero entering. Each task writes only
// its own entry, so the tasks need no locking.
template <typename W>
class ModBlockTask final : public ParallelTask {
public:
    ModBlockTask(const ShoupDivider<W>& divider, const W* words, uint64_t n, uint64_t length, W* remainders)
        : divider_(divider), words_(words), n_(n), length_(length), remainders_(remainders) {}
    void run(uint64_t index) override {
        const uint64_t start = index * length_;
        if (start >= n_) {
            remainders_[index] = 0;
            return;
        }
        remainders_[index] = divider_.mod(words_ + start, std::min(length_, n_ - start), 0);
    }

private:
    const ShoupDivider<W>& divider_;
    const W* words_;
    uint64_t n_;
    uint64_t length_;
    W* remainders_;
};

// Divides block `index`; entry `index` holds its entering remainder before
// and its outgoing remainder after.
template <typename W>
class DivBlockTask final : public ParallelTask {
public:
    DivBlockTask(const ShoupDivider<W>& divider, W* out, const W* in, uint64_t n, uint64_t length, W* remainders)
        : divider_(divider), out_(out), in_(in), n_(n), length_(length), remainders_(remainders) {}
    void run(uint64_t index) override {
        const uint64_t start = index * length_;
        if (start >= n_) return;
        const uint64_t len = std::min(length_, n_ - start);
        // Without an input array the block's words count as zeros and only the entering remainder
        // is divided. The entry is read before it is overwritten with the outgoing remainder.
        remainders_[index] = in_ == nullptr ? divider_.divmod(out_ + start, len, remainders_[index])
                                            : divider_.divmod(out_ + start, in_ + start, len, remainders_[index]);
    }

private:
    const ShoupDivider<W>& divider_;
    W* out_;
    const W* in_;
    uint64_t n_;
    uint64_t length_;
    W* remainders_;
};

// Compares the remainder each block left with the one the prediction handed to the block below.
// Block 0 has no block below it, so predicted[0] is never filled and `final` stands in for it. The
// quotient words are already written when this throws.
template <typename W>
void check_blocks(const char* function, const W* produced, const W* predicted, uint64_t top, W final) {
    bool ok = produced[0] == final;
    for (uint64_t i = 1; i <= top; i++) ok = ok && produced[i] == predicted[i];
    if (!ok) throw AlgorithmFailedException(function, "Mismatching block residuals.");
}

}  // namespace

// ---------------------------------------------------------------- ShoupDivider

template <typename W>
ShoupDivider<W>::ShoupDivider(W d) : divisor(d), neg_divisor(static_cast<W>(W(0) - d)), recip_lo(0), recip_hi(0) {
    // d < B/2 keeps the sum of two remainders below B and makes the sign test in reduce_once
    // valid.
    if ((d >> top_shift<W>()) != 0) throw InvalidParametersException("ShoupDivider()", "Divisor is too large.");
    // This test also catches 0 and 1. The reciprocals below rely on d not dividing a power of B:
    // only then does dividing B^k - 1 give the same quotient as dividing B^k.
    if ((d & static_cast<W>(d - 1)) == 0)
        throw InvalidParametersException("ShoupDivider()", "Untested with power-of-two.");
    if constexpr (sizeof(W) == 4) {
        const uint64_t r = ~uint64_t(0) / d;
        recip_lo = static_cast<W>(r);
        recip_hi = static_cast<W>(r >> 32);
    } else {
        recip_hi = ~uint64_t(0) / d;
        const uint64_t rem = static_cast<uint64_t>(0) - recip_hi * d;   // 2^64 mod d
        // Finds the largest x with d * x <= rem * 2^64, bit by bit from the top, which is the
        // second reciprocal word. For d = 3, rem is 1 and x ends as 0x5555555555555555: 3x is 2^64
        // - 1, while 3(x + 1) has high word 1 but low word 2 and is refused.
        uint64_t x = 0;
        for (uint64_t bit = uint64_t(1) << 63; bit != 0; bit >>= 1) {
            const unsigned __int128 product = static_cast<unsigned __int128>(d) * (x | bit);
            const uint64_t high = static_cast<uint64_t>(product >> 64);
            const uint64_t low = static_cast<uint64_t>(product);
            if (high < rem || (high == rem && low == 0)) x |= bit;
        }
        recip_lo = x;
    }
}

template <typename W>
W ShoupDivider<W>::add_mod(W a, W b) const {
    // Both operands must already be below d, so the sum stays under 2d and cannot wrap.
    W s = static_cast<W>(a + b);
    reduce_once<W>(s, divisor);
    return s;
}

template <typename W>
W ShoupDivider<W>::shift_mod(W a) const {
    // Gives a * B mod d for a < d; the quotient is dropped.
    W rem;
    step_carried<W>(*this, a, rem);
    return rem;
}

template <typename W>
W ShoupDivider<W>::pre_quotient(W b) const {
    // Gives floor(b * B / d) for b < d, the companion factor mul_mod takes. It pays to keep it
    // when the same b multiplies many values.
    W rem;
    return step_carried<W>(*this, b, rem);
}

template <typename W>
W ShoupDivider<W>::mul_mod(W a, W b, W bq) const {
    // t is floor(a * b / d) or one less, so the wrapped difference a * b - t * d lies below 2d and
    // needs one reduction. bq must come from pre_quotient of this same b.
    const W t = mul_high<W>(a, bq);
    W r = static_cast<W>(a * b + t * neg_divisor);
    reduce_once<W>(r, divisor);
    return r;
}

template <typename W>
W ShoupDivider<W>::mul_mod(W a, W b) const {
    return mul_mod(a, b, pre_quotient(b));
}

template <typename W>
W ShoupDivider<W>::base_pow(uint64_t e) const {
    // The zero exponent has to leave here because __builtin_clzll is undefined for 0.
    if (e == 0) return 1;
    W x = static_cast<W>(recip_hi * neg_divisor);   // B mod d
    // The leading bit of e is already covered by x = B; each lower bit squares, and a set bit
    // multiplies by B once more. For e = 5 (binary 101) x goes B, B^2, B^4, then B^5.
    int bit = 63 - __builtin_clzll(e);
    while (bit-- > 0) {
        x = mul_mod(x, x);
        if ((e >> bit) & 1) x = shift_mod(x);
    }
    return x;
}

template <typename W>
W ShoupDivider<W>::mod(const W* words, uint64_t n, W r) const {
    if (r >= divisor) throw InvalidParametersException("mod()", "Top word is too large.");
    // Horner's rule from the top word: r becomes (r * B + word) mod d. The two parts are reduced
    // separately, so their sum is below 2d.
    for (uint64_t i = n; i-- > 0;) {
        W rem1, rem2;
        step_carried<W>(*this, r, rem1);
        step_word<W>(*this, words[i], rem2);
        r = static_cast<W>(rem1 + rem2);
        reduce_once<W>(r, divisor);
    }
    return r;
}

template <typename W>
W ShoupDivider<W>::divmod(W* out, uint64_t n, W r) const {
    if (r >= divisor) throw InvalidParametersException("divmod()", "Top word is too large.");
    // Divides r * B^n: the old contents of out are not read, and the quotient words are the digits
    // that follow r in the expansion of r / d.
    for (uint64_t i = n; i-- > 0;) {
        W rem;
        out[i] = step_carried<W>(*this, r, rem);
        r = rem;
    }
    return r;
}

template <typename W>
W ShoupDivider<W>::divmod(W* out, const W* in, uint64_t n, W r) const {
    if (r >= divisor) throw InvalidParametersException("divmod(A)", "Top word is too large.");
    for (uint64_t i = n; i-- > 0;) {
        // The word is read before out[i] is written, so out and in may be the same array.
        const W w = in[i];
        W rem1, rem2;
        const W q1 = step_carried<W>(*this, r, rem1);
        const W q2 = step_word<W>(*this, w, rem2);
        W rem = static_cast<W>(rem1 + rem2);
        const W extra = reduce_once<W>(rem, divisor);
        // The partial remainders can add up to d or more, and `extra` carries that one unit into
        // the quotient. The sum fits a word because r < d keeps (r * B + w) / d below B.
        out[i] = static_cast<W>(q1 + q2 + extra);
        r = rem;
    }
    return r;
}

// ---------------------------------------------------------------- block plans

DivBlockPlan div_block_plan(uint64_t n, uint64_t tasks) {
    // An empty range gives zero blocks; the (n - 1) below would wrap around.
    if (n == 0) return DivBlockPlan{kParallelDivisionWords, kNoBlocks};
    const uint64_t t = std::clamp<uint64_t>(tasks, 1, kMaxDivisionBlocks);
    // Rounds n / t up, then applies the minimum block length, so small inputs use fewer blocks
    // than tasks. Before that minimum, n = 10 with t = 4 gives 9 / 4 + 1 = 3 words. The block
    // count never exceeds t, and so never kMaxDivisionBlocks.
    const uint64_t length = std::max((n - 1) / t + 1, kParallelDivisionWords);
    return DivBlockPlan{length, (n - 1) / length + 1};
}

template <typename W>
W bp_div_ex(const ShoupDivider<W>& divider, W* out, uint64_t n, W r, Parallelizer& parallelizer, uint64_t tasks) {
    if (n < kParallelDivisionWords || tasks < 2) return divider.divmod(out, n, r);
    // The serial form's check: the block chain below assumes r < d.
    if (r >= divider.divisor) throw InvalidParametersException("divmod()", "Top word is too large.");

    const DivBlockPlan plan = div_block_plan(n, tasks);
    const uint64_t top = plan.blocks - 1;
    // Fixed arrays suffice because div_block_plan caps the block count at kMaxDivisionBlocks.
    W remainders[kMaxDivisionBlocks];
    W predicted[kMaxDivisionBlocks];

    remainders[top] = r;
    // The top block may be shorter than the others, so its power of B is computed from its own
    // length; the blocks below share p.
    W out_r = divider.mul_mod(r, divider.base_pow(n - top * plan.length));
    const W p = divider.base_pow(plan.length);
    const W pq = divider.pre_quotient(p);
    // The words are zeros, so the remainder leaving a block is just the entering one times
    // B^length mod d. What leaves block i + 1 enters block i, and after the loop out_r is the
    // remainder of the whole division.
    for (uint64_t i = top; i-- > 0;) {
        remainders[i] = out_r;
        predicted[i + 1] = out_r;
        out_r = divider.mul_mod(out_r, p, pq);
    }

    DivBlockTask<W> task(divider, out, nullptr, n, plan.length, remainders);
    parallelizer.run_range(task, 0, top + 1);
    check_blocks<W>("bp_div_ex()", remainders, predicted, top, out_r);
    return out_r;
}

template <typename W>
W bp_div_np(const ShoupDivider<W>& divider, W* out, const W* in, uint64_t n, W r, Parallelizer& parallelizer,
            uint64_t tasks) {
    // The parallel route passes over the input twice, once for the block residues and once for the
    // quotient, so it starts at three tasks where bp_div_ex starts at two.
    if (tasks < 3 || n < kParallelDivisionWords) return divider.divmod(out, in, n, r);
    if (r >= divider.divisor) throw InvalidParametersException("divmod(A)", "Top word is too large.");

    const DivBlockPlan plan = div_block_plan(n, tasks);
    const uint64_t top = plan.blocks - 1;
    W block_mods[kMaxDivisionBlocks];
    W remainders[kMaxDivisionBlocks];
    W predicted[kMaxDivisionBlocks];

    // This pass must finish before the division starts: the chain needs the block residues, and
    // when out and in are the same array the division overwrites the words they come from.
    ModBlockTask<W> mod_task(divider, in, n, plan.length, block_mods);
    parallelizer.run_range(mod_task, 0, top + 1);

    W out_r = divider.add_mod(divider.mul_mod(r, divider.base_pow(n - top * plan.length)), block_mods[top]);
    remainders[top] = r;
    const W p = divider.base_pow(plan.length);
    const W pq = divider.pre_quotient(p);
    for (uint64_t i = top; i-- > 0;) {
        remainders[i] = out_r;
        predicted[i + 1] = out_r;
        // As in bp_div_ex, but the block's own residue is added: leaving = entering * B^length +
        // block_mods[i], modulo d.
        out_r = divider.add_mod(divider.mul_mod(out_r, p, pq), block_mods[i]);
    }

    DivBlockTask<W> div_task(divider, out, in, n, plan.length, remainders);
    parallelizer.run_range(div_task, 0, top + 1);
    check_blocks<W>("bp_div_np(A)", remainders, predicted, top, out_r);
    return out_r;
}

// ---------------------------------------------------------------- streamed forms

namespace {

// The chunk loop shared by both streamed forms: `divide` turns the chunk at
// word position `pos` of `count` words in the work buffer into its quotient.
template <typename W, class Divide>
W stream_chunks(const char* function, StatusIteration* status, const SwapScanContext& buffers, FarMemory& dst,
                uint64_t dst_offset, uint64_t n, W r, Divide divide) {
    // An empty range returns r untouched, before the buffer is looked at.
    if (n == 0) return r;
    const uint64_t chunk_words = buffers.buffer == nullptr ? 0 : buffers.buffer_bytes / sizeof(W);
    // Without a whole word of buffer the loop would never advance.
    if (chunk_words == 0) throw BufferTooSmallException(function, buffers.buffer_bytes, sizeof(W));
    W* work = static_cast<W*>(buffers.buffer);
    SequentialParallelizer sequential;
    Parallelizer& parallelizer = buffers.parallelizer != nullptr ? *buffers.parallelizer : sequential;

    uint64_t remaining = n;
    while (remaining > 0) {
        // Chunks go from the top down because the remainder does, which leaves any short chunk at
        // the bottom. With n = 10 and a buffer of 4 words the positions are 6, 2 and 0, with 4, 4
        // and 2 words.
        const uint64_t count = std::min(chunk_words, remaining);
        const uint64_t pos = remaining - count;
        r = divide(work, pos, count, r, parallelizer);
        dst.store(work, dst_offset + pos * sizeof(W), count * sizeof(W));
        remaining = pos;
        if (status != nullptr) {
            status->add_completed(count);
            status->update(0);
        }
    }
    return r;
}

}  // namespace

template <typename W>
W bp_div_ex_stream(StatusIteration* status, const SwapScanContext& buffers, const ShoupDivider<W>& divider,
                   FarMemory& dst, uint64_t dst_offset, uint64_t n, W r) {
    // Nothing is loaded: the dividend words are zeros, so the work buffer only receives quotient
    // words and the position is not needed.
    return stream_chunks<W>("bp_div_ex_stream()", status, buffers, dst, dst_offset, n, r,
                            [&](W* work, uint64_t, uint64_t count, W rem, Parallelizer& parallelizer) {
                                return bp_div_ex<W>(divider, work, count, rem, parallelizer, buffers.tasks);
                            });
}

template <typename W>
W bp_div_np_stream(StatusIteration* status, const SwapScanContext& buffers, const ShoupDivider<W>& divider,
                   FarMemory& dst, uint64_t dst_offset, uint64_t n, FarMemory& src, uint64_t src_offset, W r) {
    return stream_chunks<W>("bp_div_np_stream()", status, buffers, dst, dst_offset, n, r,
                            [&](W* work, uint64_t pos, uint64_t count, W rem, Parallelizer& parallelizer) {
                                // The chunk is divided in place in the work buffer, which
                                // bp_div_np allows, so one buffer serves both load and store.
                                src.load(work, src_offset + pos * sizeof(W), count * sizeof(W));
                                return bp_div_np<W>(divider, work, work, count, rem, parallelizer, buffers.tasks);
                            });
}

// ---------------------------------------------------------------- BigFloat by a signed word

template <typename W>
void BigFloat<W>::set_div_sW(uint64_t p, const ComputeContext& context, const BigFloat& a, std::make_signed_t<W> s) {
    // Computes a / s to at least p + 1 words, dropping the final remainder, so the magnitude is
    // truncated. The divisors 0 and 1 are handled before a ShoupDivider is built, since its
    // constructor raises for both.
    if (s == 0) throw ArithmeticException("BigFloat::set_div_sW()", "Divide by zero.");
    if (s == 1) {
        set_BigFloat(p, context, a);
        return;
    }
    if (a.length == 0) {
        words = buffer;
        set_zero();
        return;
    }
    // One word beyond p + 1 is computed because the top quotient word can be zero.
    const uint64_t target = p + 2;
    check_capacity("BigFloat::set_div_sW()", target);

    const uint8_t quotient_sign = s < 0 ? static_cast<uint8_t>(a.sign == 0 ? 1 : 0) : a.sign;
    // The negation is done in the unsigned type, where it is defined even for the most negative s.
    const W magnitude = s < 0 ? static_cast<W>(W(0) - static_cast<W>(s)) : static_cast<W>(s);
    // If a has more words than the target, only its top ones are divided and the lower ones are
    // ignored.
    const uint64_t used = std::min(a.length, target);
    const ShoupDivider<W> divider(magnitude);

    SequentialParallelizer sequential;
    Parallelizer& parallelizer = context.parallelizer != nullptr ? *context.parallelizer : sequential;
    W* out = buffer;
    // The quotient of a's words fills the top of the output and its remainder continues into the
    // words below as fraction digits. With p = 3 and a two-word a, target is 5: the first call
    // writes out[3] and out[4], the second out[0] to out[2].
    const W rem = bp_div_np<W>(divider, out + (target - used), a.words + (a.length - used), used, 0, parallelizer,
                               context.tasks);
    bp_div_ex<W>(divider, out, target - used, rem, parallelizer, context.tasks);

    words = out;
    // Moves the exponent by the difference in word counts so that the top words line up; in the
    // example above it is a.exponent + 2 - 5.
    exponent = a.exponent + static_cast<int64_t>(a.length) - static_cast<int64_t>(target);
    sign = quotient_sign;
    // With a non-zero top word in a, at most one leading quotient word is zero: the next one is at
    // least floor(B / d), which is 2 or more as d < B/2.
    length = out[target - 1] == 0 ? p + 1 : target;
}

// The templates are defined in this source file, so both word types are instantiated explicitly.
// Of BigFloat only set_div_sW is, not the whole class.
#define KVP_WORD_DIVISION_INSTANTIATE(W)                                                                          \
    template class ShoupDivider<W>;                                                                               \
    template W bp_div_ex<W>(const ShoupDivider<W>&, W*, uint64_t, W, Parallelizer&, uint64_t);                    \
    template W bp_div_np<W>(const ShoupDivider<W>&, W*, const W*, uint64_t, W, Parallelizer&, uint64_t);          \
    template W bp_div_ex_stream<W>(StatusIteration*, const SwapScanContext&, const ShoupDivider<W>&, FarMemory&,   \
                                   uint64_t, uint64_t, W);                                                        \
    template W bp_div_np_stream<W>(StatusIteration*, const SwapScanContext&, const ShoupDivider<W>&, FarMemory&,   \
                                   uint64_t, uint64_t, FarMemory&, uint64_t, W);                                  \
    template void BigFloat<W>::set_div_sW(uint64_t, const ComputeContext&, const BigFloat<W>&, std::make_signed_t<W>);

KVP_WORD_DIVISION_INSTANTIATE(uint32_t)
KVP_WORD_DIVISION_INSTANTIATE(uint64_t)

#undef KVP_WORD_DIVISION_INSTANTIATE

}  // namespace kvp
