/*
 * Supplies the pieces that Newton drivers share: plan checks, workspace cutting, transform setup,
 * residual classification and the final correction. The plan check and the scratch check come
 * before any arithmetic that relies on their sizes. In a step, extract_residual turns the product
 * into a magnitude plus an under/over verdict, and newton_combine uses that verdict to choose
 * between adding and subtracting. An iteration that did not converge shows up as an unexpected
 * guard word or an oversized residual, and raises AlgorithmFailedException.
 */
#include "functions/newton/newton_framework.h"

#include <string>

#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/newton_layout.h"
#include "numbers/word_digits.h"
#include "platform/memory/aligned_buffer.h"

namespace kvp {

// Bump allocation: the view borrows words from the buffer, and nothing here gives them back. The
// request is rounded up before the check, so capacity may exceed what was asked and left_ drops by
// the rounded amount.
template <typename W>
BigFloat<W> LinearWordBuffer<W>::cut_from_bottom(uint64_t words) {
    const uint64_t asked = LayoutUnits<W>::round_words(words);
    if (asked > left_) throw_buffer_too_small("LinearWordBuffer::cut_from_bottom()", left_, asked);
    BigFloat<W> v{};
    v.words = v.buffer = next_;
    v.capacity = asked;
    v.sign = 1;
    next_ += asked;
    left_ -= asked;
    return v;
}

// Smaller calls pass, since equal or lower tasks and p fit within the plan's figures.
void check_newton_plan(const char* name, const ComputeContext& context, uint64_t plan_tds, uint64_t plan_p,
                       uint64_t p) {
    if (context.tasks > plan_tds) throw_invalid_parameters(name, "tds is larger than plan.");
    if (p > plan_p) throw_invalid_parameters(name, "p is larger than plan.");
}

void throw_estimate_failure(const char* name, const char* kind, uint64_t h, int64_t t) {
    throw AlgorithmFailedException(name, std::string(kind) + " -> Convergence Failure:\n    Maximum Error = " +
                                             std::to_string(-static_cast<int64_t>(h)) +
                                             "\n    Actual Error  = " + std::to_string(t));
}

// Leaves |r| in P and returns the side the estimate fell on. One sentinel word decides: the kernel
// form expects 0 or 1 there, the other form all ones or 0. Any other value means the product is
// not close to the known leading unit.
template <typename W>
NewtonEstimate extract_residual(const char* name, const ComputeContext& context, BigFloat<W>& P, ResidualForm form,
                                uint64_t h) {
    const W s = P.word_at(form.sentinel);
    const W under_word = form.kernel ? W(0) : static_cast<W>(~W(0));
    const W over_word = form.kernel ? W(1) : W(0);
    // With h = 6 the bound is -4: a residual of magnitude -4 passes, -3 throws.
    const int64_t bound = 2 - static_cast<int64_t>(h);
    if (s == under_word) {
        if (P.length != 0) {
            // An under-estimate leaves the residual in complement form, so the leading ones must
            // go before magnitude() can measure it. The length is tested again because stripping
            // can shorten P.
            P.strip_top_ones(context);
            const int64_t t = P.magnitude();
            if (t > bound && P.length != 0) throw_estimate_failure(name, "Under-Estimate", h, t);
            P.twos_complement(context);
        }
        return NewtonEstimate::under;
    }
    if (s == over_word) {
        // Cutting precedes measuring, so that words outside the window do not count towards the
        // magnitude. An empty P is exact and passes whatever t is.
        P.cut_to_window(context, form.over_cut);
        const int64_t t = P.magnitude();
        if (t > bound && P.length != 0) throw_estimate_failure(name, "Over-Estimate", h, t);
        return NewtonEstimate::over;
    }
    throw AlgorithmFailedException(name, "Convergence Failure:\n    top = " + std::to_string(s));
}

// E = A_low - P, where both are known only in their low words. The words at m - 1 must be equal or
// differ by one, which tells whether a unit was carried across m.
template <typename W>
void remainder_below(const char* name, const ComputeContext& context, BigFloat<W>& E, uint64_t p,
                     const BigFloat<W>& A_low, const BigFloat<W>& P, int64_t m, uint8_t sign) {
    const W u = P.word_at(m - 1), v = A_low.word_at(m - 1);
    if (u == v) {
        E.set_sub(p, context, A_low, P);
    } else if (static_cast<W>(u + 1) == v) {
        E.set_rsub(p, context, A_low, P, m, sign);
    } else if (static_cast<W>(v + 1) == u) {
        // The operands are swapped to keep the difference positive, so the sign is flipped to
        // compensate.
        E.set_rsub(p, context, P, A_low, m, sign != 0 ? 0 : 1);
    } else {
        throw AlgorithmFailedException(name, "Convergence Failure:\n    topA = " + std::to_string(u) +
                                                 "\n    topB = " + std::to_string(v));
    }
}

template <typename W>
void newton_perturb(BigFloat<W>& T, uint64_t p) {
    if (T.length > p) T.purturb_up(0);
}

// Z must be a magnitude, as the estimate alone carries its direction. The perturbation follows the
// rounding to p because it depends on the length of the result.
template <typename W>
void newton_combine(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& Y, const BigFloat<W>& Z,
                    uint64_t p, NewtonEstimate estimate) {
    if (estimate == NewtonEstimate::under) {
        T.set_add(p, context, Y, Z);
    } else {
        T.set_sub(p, context, Y, Z);
    }
    newton_perturb(T, p);
}

// A null node means no display: the frame is still constructed, but nothing is pushed or updated.
NewtonStatus::NewtonStatus(StatusNode* node, ColorString item) : frame_(node) {
    if (node == nullptr) return;
    frame_.push_text(std::move(item));
    node->update(0);
}

NewtonStatus::NewtonStatus(StatusNode* node, const char* label, int64_t digits) : frame_(node) {
    if (node == nullptr) return;
    frame_.push_text(ColorString{'T', label});
    frame_.push_text(to_string_paren('Y', digits));
    node->update(0);
}

template <typename W>
int64_t product_digits(uint64_t words) {
    return digits_in_words<W>(static_cast<int64_t>(words));
}

// Scratch must hold the requested number of spectra plus one work area: 2 buffers of 1000 bytes
// and 300 of work need 2300. With check false nothing is verified here, so the sizes must be
// ensured elsewhere.
template <typename W>
NewtonProduct<W>::NewtonProduct(const ComputeContext& context, uint64_t length, uint64_t buffers, bool check)
    : helper_(context, length), scratch_(static_cast<unsigned char*>(context.scratch)), buffers_(buffers) {
    if (!check) return;
    const uint64_t need = buffers * helper_.spectrum_bytes() + helper_.work_bytes();
    if (context.scratch_bytes < need)
        throw_buffer_too_small("TransformHelper::TransformHelper()", context.scratch_bytes, need);
}

// Splits one block into workspace and scratch. The caller must run with run_context, whose scratch
// is the remainder; the other settings are copied from context. 100 words of uint64_t request 800
// bytes.
template <typename W>
W* spawn_workspace(const AlignedBufferC& buffer, uint64_t words, const ComputeContext& context,
                   ComputeContext& run_context) {
    run_context = context;
    void* rest = nullptr;
    uint64_t rest_bytes = 0;
    W* workspace = static_cast<W*>(buffer.spawn_words(words * sizeof(W), rest, rest_bytes));
    run_context.scratch = rest;
    run_context.scratch_bytes = rest_bytes;
    return workspace;
}

// The template bodies live in this source, so a new shared template needs a line here to link from
// other sources.
#define KVP_NEWTON_FRAMEWORK_INSTANTIATE(W)                                                                       \
    template class LinearWordBuffer<W>;                                                                           \
    template class NewtonProduct<W>;                                                                              \
    template NewtonEstimate extract_residual<W>(const char*, const ComputeContext&, BigFloat<W>&, ResidualForm,   \
                                                uint64_t);                                                        \
    template void remainder_below<W>(const char*, const ComputeContext&, BigFloat<W>&, uint64_t,                 \
                                     const BigFloat<W>&, const BigFloat<W>&, int64_t, uint8_t);                   \
    template void newton_perturb<W>(BigFloat<W>&, uint64_t);                                                      \
    template void newton_combine<W>(const ComputeContext&, BigFloat<W>&, const BigFloat<W>&, const BigFloat<W>&,  \
                                    uint64_t, NewtonEstimate);                                                    \
    template int64_t product_digits<W>(uint64_t);                                                                 \
    template W* spawn_workspace<W>(const AlignedBufferC&, uint64_t, const ComputeContext&, ComputeContext&);

KVP_NEWTON_FRAMEWORK_INSTANTIATE(uint32_t)
KVP_NEWTON_FRAMEWORK_INSTANTIATE(uint64_t)

#undef KVP_NEWTON_FRAMEWORK_INSTANTIATE

}  // namespace kvp
