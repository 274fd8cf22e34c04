/*
 * Runs small Code 17 blocks with their passes fused: for one prime at a time, a forward layer
 * takes packed data into the work area, a pointwise kernel handles each point there, and an
 * inverse layer writes packed data back. The bodies for 4 and 8 points share one loop and differ
 * in their source, destination and pointwise step. The entry specialisations plug these bodies,
 * and the repeated passes, into the shared NttConvEntries. The public functions at the end call
 * either those entries, with log2 of the point count, or a body or leaf directly.
 */
#include "transforms/c17/fused/c17_fused.h"

#include <tuple>

#include "core/assertion.h"
#include "transforms/ntt/ntt_conv_entry.h"
#include "transforms/c17/layers/c17_full_block.h"
#include "transforms/c17/layers/c17_inner_layer.h"
#include "transforms/c17/layers/c17_packed_butterflies.h"
#include "transforms/c17/layers/c17_passes.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp::C17Fused {

namespace {

// Pointers count 64-bit words; a vector is four of them.
constexpr uint64_t lanes = 4;

// Fails when the work area cannot hold `points` rows of prime_stride vectors. The comparison is in
// vectors, not words: 5 points at a prime_stride of 10 need a scratch_vecs of at least 50, and
// exactly 50 passes.
void need_work_points(const C17Plan* plan, uint64_t points) {
    if (points * plan->prime_stride > plan->scratch_vecs)
        assertion_failure(invalid_function_parameters_text, "C17Fused", "work area too small");
}

// Turns a point number into an address in either layout. With a prime_stride of 10 vectors, work
// point 3 starts at word 4 * 3 * 10 = 120. The work area holds one prime at a time, while packed
// points are a whole packed_row apart because that row holds every prime.
struct Point {
    const C17Plan* plan;
    int64_t* work(int64_t* base, uint64_t j) const { return base + lanes * j * plan->prime_stride; }
    template <class T>
    T* packed(T* base, uint64_t j) const {
        return base + lanes * j * plan->packed_row;
    }
};

// Prime i's part of a packed block, or null when there is none.
template <class T>
T* prime_part(const C17Plan* plan, T* base, uint32_t i) {
    // Passing null through lets an absent operand stay absent. Prime i of point j is at word 4 *
    // (i * packed_prime + j * packed_row): with strides of 6 and 30, prime 2 of point 1 starts at
    // word 4 * (12 + 30) = 168.
    return base == nullptr ? nullptr : base + lanes * i * plan->packed_prime;
}

// The inner layer's steps of a whole block of 4 or 8 points.
template <uint32_t R>
struct RadixSteps {
    // log2 of R: 2 for four points, 3 for eight. Both directions must pass the same value, as the
    // inverse undoes the forward step.
    static constexpr int32_t row = R == 4 ? 2 : 3;
    static void forward(const C17Prime* prime, const C17Plan* plan, int64_t* work, const int64_t* src) {
        constexpr auto step = R == 4 ? C17Layer::forward_inner_radix4 : C17Layer::forward_inner_radix8;
        step(prime, plan, work, 1, src, 1, row, 0);
    }
    // Reads the work rows and writes the packed destination, so every work row must hold its point
    // before the call.
    static void inverse(const C17Prime* prime, const C17Plan* plan, int64_t* work, int64_t* dst) {
        constexpr auto step = R == 4 ? C17Layer::inverse_inner_radix4 : C17Layer::inverse_inner_radix8;
        step(prime, plan, work, 1, dst, 1, row, 0);
    }
};

// Per prime: `before`, the forward step from `from` (unless null), the slot
// on points 0 .. R - 1 in order, the inverse step into `to` (unless null).
// `slot(prime, i, j, last_prime)`.
template <uint32_t R, class Before, class Slot>
void radix_block(const C17Tables* tables, const C17Plan* plan, int64_t* work, const int64_t* from, int64_t* to,
                 Before before, Slot slot) {
    // All primes share the same work rows, so one prime must go from load to store before the next
    // starts. With a null `from` the slot itself fills work row j; with a null `to` the slot has
    // to store its own result. `from` and `to` may be the same block, because the forward step has
    // read all R points of a prime before the inverse step writes them.
    const uint32_t n = tables->prime_count;
    for (uint32_t i = 0; i < n; ++i) {
        const C17Prime* prime = tables->records + i;
        // Runs while this prime's part of each packed block is still as the caller left it.
        before(prime, i);
        if (from != nullptr) RadixSteps<R>::forward(prime, plan, work, prime_part(plan, from, i));
        for (uint32_t j = 0; j < R; ++j) slot(prime, i, j, i + 1 == n);
        if (to != nullptr) RadixSteps<R>::inverse(prime, plan, work, prime_part(plan, to, i));
    }
}

// Fills the `before` place for bodies whose operands are loaded by the forward step or the slot.
constexpr auto nothing_first = [](const C17Prime*, uint32_t) {};

template <uint32_t R>
void forward_radix(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data) {
    // The slot does the storing here, so no inverse step runs. Writing over `data` point by point
    // works because the forward step has by then moved all R points of this prime into the work
    // rows.
    const Point at{plan};
    radix_block<R>(tables, plan, work, data, nullptr, nothing_first,
                   [&](const C17Prime* prime, uint32_t i, uint32_t j, bool) {
                       plan->kernel->forward_f(prime, at.work(work, j), at.packed(prime_part(plan, data, i), j));
                   });
}

template <uint32_t R>
void square_inverse_radix(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* out,
                          const int64_t* in) {
    // No forward step runs: inverse_fsqr takes each already transformed point from `in` and leaves
    // its row in the work area for the inverse step. `out` may be `in`, since all R points of a
    // prime are read before its inverse step stores.
    const Point at{plan};
    radix_block<R>(tables, plan, work, nullptr, out, nothing_first,
                   [&](const C17Prime* prime, uint32_t i, uint32_t j, bool) {
                       const int64_t* src = prime_part(plan, in, i);
                       // The last argument is the point that the next call reads. With R = 4,
                       // points 0 to 2 pass packed points 1 to 3, and point 3 passes null because
                       // point 4 lies outside the block.
                       plan->kernel->inverse_fsqr(prime, at.work(work, j), at.packed(src, j),
                                                  j + 1 < R ? at.packed(src, j + 1) : nullptr);
                   });
}

// Point j's scratch is work point j + 1: the next call overwrites it as its
// row, and the last call's is the extra point R.
template <uint32_t R>
void multiply_inverse_radix(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* first,
                            const int64_t* second) {
    // Points must run upwards: with R = 4, point 1 borrows row 2 and point 2 then fills it,
    // whereas a downward order would destroy a finished row. The product replaces `first`;
    // `second` is only read.
    const Point at{plan};
    radix_block<R>(tables, plan, work, nullptr, first, nothing_first,
                   [&](const C17Prime* prime, uint32_t i, uint32_t j, bool) {
                       const int64_t* a = prime_part(plan, static_cast<const int64_t*>(first), i);
                       const int64_t* b = prime_part(plan, second, i);
                       const bool more = j + 1 < R;
                       plan->kernel->inverse_fmul(prime, at.work(work, j + 1), at.work(work, j), at.packed(a, j),
                                                  at.packed(b, j), more ? at.packed(a, j + 1) : nullptr,
                                                  more ? at.packed(b, j + 1) : nullptr);
                   });
}

// The pointwise hints of the fused forms: the next prime's packed point j,
// which the next prime's forward step loads first.
template <class T>
T* next_prime_point(const C17Plan* plan, T* base, uint32_t i, uint32_t j, bool last) {
    // The last prime has no successor in the block, so it gets null rather than an address past
    // the end. Slot j names point j of prime i + 1, which spreads the R addresses over the R slot
    // calls.
    return last ? nullptr : Point{plan}.packed(prime_part(plan, base, i + 1), j);
}

template <uint32_t R>
void square_radix(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data, int64_t* keep) {
    const Point at{plan};
    radix_block<R>(tables, plan, work, data, data, nothing_first,
                   [&](const C17Prime* prime, uint32_t i, uint32_t j, bool last) {
                       // The null test is needed here because `packed` would add an offset to a
                       // null base; prime_part alone passes null through.
                       int64_t* k = keep == nullptr ? nullptr : at.packed(prime_part(plan, keep, i), j);
                       plan->kernel->fused_square(prime, at.work(work, j), k, next_prime_point(plan, data, i, j, last));
                   });
}

template <uint32_t R>
void multiply_kept_radix(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* temp, int64_t* data,
                         const int64_t* kept) {
    // One `temp` area serves each point of each prime in turn, so it carries nothing between
    // calls. It must lie outside the R work rows, which hold the points still to be multiplied and
    // those already done.
    const Point at{plan};
    radix_block<R>(tables, plan, work, data, data, nothing_first,
                   [&](const C17Prime* prime, uint32_t i, uint32_t j, bool last) {
                       plan->kernel->mul_rf_x(prime, temp, at.work(work, j), at.packed(prime_part(plan, kept, i), j),
                                              next_prime_point(plan, data, i, j, last));
                   });
}

// The second operand's block sits R points into the work area. Its spectrum
// goes over second only when keeping, once this prime's part has been read.
template <uint32_t R>
void multiply_pair_radix(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                         const int64_t* second, int64_t* keep) {
    // Rows 0 to R - 1 hold the points of `data` and rows R to 2R - 1 those of `second`, so radix 4
    // needs 8 work rows and radix 8 needs 16. `keep` may therefore be `second` itself.
    const Point at{plan};
    int64_t* other = at.work(work, R);
    radix_block<R>(
        tables, plan, work, data, data,
        [&](const C17Prime* prime, uint32_t i) {
            // The second operand is transformed completely, inner layer first and then row by row,
            // before the first operand is loaded. Each row call is also given the address of point
            // j of `data`, which the forward step in radix_block reads next.
            RadixSteps<R>::forward(prime, plan, other, prime_part(plan, second, i));
            const int64_t* a = prime_part(plan, static_cast<const int64_t*>(data), i);
            for (uint32_t j = 0; j < R; ++j) plan->kernel->forward(prime, at.work(other, j), at.packed(a, j));
        },
        [&](const C17Prime* prime, uint32_t i, uint32_t j, bool last) {
            int64_t* k = keep == nullptr ? nullptr : at.packed(prime_part(plan, keep, i), j);
            // Names `second`, not `data`, because the next prime starts by loading `second`.
            plan->kernel->fused_multiply(prime, at.work(work, j), at.work(other, j), k,
                                         next_prime_point(plan, second, i, j, last));
        });
}

}  // namespace

}  // namespace kvp::C17Fused

namespace kvp {

using C17Entries = NttConvEntries<C17EntrySteps>;

uint32_t C17EntrySteps::primes(const C17Tables& t) { return t.prime_count; }
const C17Prime& C17EntrySteps::record(const C17Tables& t, uint32_t i) { return t.records[i]; }
// The count is in points; the layout's prime_stride turns it into vectors.
void C17EntrySteps::need_work_blocks(const C17Plan& l, uint64_t points) { C17Fused::need_work_points(&l, points); }

// One step over g.levels levels of a single prime. The row groups carry separate spacings and
// steps for the work area and the data, so one call can read one layout and write the other.
template <>
void C17EntryBase::top_forward(const Tables&, const Layout& l, const Rec& r, const NttRowGroups& g, int64_t* work,
                               const int64_t* src) {
    C17Layer::forward_inner(&r, &l, int32_t(g.levels), g.count, work, g.work_spacing, g.work_step, src,
                            g.data_spacing, g.data_step, int32_t(g.top_level), g.offset_base, g.offset_shift);
}
// Takes the same group fields as top_forward in the same places, with the work area as source. The
// two must agree for the levels to cancel.
template <>
void C17EntryBase::top_inverse(const Tables&, const Layout& l, const Rec& r, const NttRowGroups& g, int64_t* work,
                               int64_t* dst) {
    C17Layer::inverse_inner(&r, &l, int32_t(g.levels), g.count, work, g.work_spacing, g.work_step, dst,
                            g.data_spacing, g.data_step, int32_t(g.top_level), g.offset_base, g.offset_shift);
}

// Handles all primes of a block in one call, with `a` as log2 of the point count: 2 stands for the
// first body named and 3 for the second. The pack `x` differs between operations, so the choice
// needs if constexpr: only the matching call has to compile.
template <>
template <NttEntryOp op, class... A>
void C17EntryBase::whole(const Tables& t, const Layout& l, uint32_t a, int64_t* work, A... x) {
    using enum NttEntryOp;
    using namespace C17Fused;
    if constexpr (op == forward) ntt_entry_leaf(a, forward_radix<4>, forward_radix<8>, &t, &l, work, x...);
    if constexpr (op == inverse_fsqr)
        ntt_entry_leaf(a, square_inverse_radix<4>, square_inverse_radix<8>, &t, &l, work, x...);
    if constexpr (op == inverse_fmul)
        ntt_entry_leaf(a, multiply_inverse_radix<4>, multiply_inverse_radix<8>, &t, &l, work, x...);
    // Squaring with and without keeping share one body; the null added after the pack becomes its
    // `keep` argument.
    if constexpr (op == sqr) ntt_entry_leaf(a, square_radix<4>, square_radix<8>, &t, &l, work, x..., nullptr);
    if constexpr (op == sqr_keep) ntt_entry_leaf(a, square_radix<4>, square_radix<8>, &t, &l, work, x...);
    if constexpr (op == mul_spectrum)
        ntt_entry_leaf(a, multiply_kept_radix<4>, multiply_kept_radix<8>, &t, &l, work, x...);
    if constexpr (op == mul)
        ntt_entry_leaf(a, multiply_pair_radix<4>, multiply_pair_radix<8>, &t, &l, work, x..., nullptr);
    // The pack is unpacked by name because `second` is needed twice, as the operand and as the
    // place for its spectrum.
    if constexpr (op == mul_keep) {
        const auto [data, second] = std::tuple{x...};
        ntt_entry_leaf(a, multiply_pair_radix<4>, multiply_pair_radix<8>, &t, &l, work, data, second, second);
    }
}

// The second operand's block sits 2^a points into the work area; its
// spectrum goes over it only when keeping, once this prime's part has been
// read.
template <>
template <NttEntryOp op, class... A>
void C17EntryBase::blocks(const Tables&, const Layout& l, const Rec& r, const NttEntryCut& k, int64_t* work,
                          A... x) {
    using namespace C17Pass;
    using namespace C17Layer;
    // Works on one prime's record, unlike `whole`, which loops over them. The passes are matched
    // to operations by their position in this list, so their order matters. The lambda puts the
    // record, the layout and the cut's two counts ahead of the operation's own arguments.
    ntt_entry_blocks<op, forward_repeat, inverse_square_repeat, inverse_multiply_repeat, square_full_repeat,
                     square_keep_repeat, multiply_packed_repeat, multiply_full_repeat, multiply_keep_repeat,
                     c17_layer_repeat>([&](auto& run, auto... y) { run(&r, &l, k.rest, k.blocks, y...); }, work, x...);
}

// Has to follow the specialisations above, since a member must be specialised before anything
// instantiates it.
template struct NttConvEntries<C17EntrySteps>;

}  // namespace kvp

namespace kvp::C17Fused {

// The block forms take log2 of the point count in `a` and leave the choice of steps to the shared
// entries.
void forward_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data) {
    C17Entries::forward(*tables, *plan, a, work, data);
}
// Fixed at four points, so it goes straight to the body; the work area must hold four rows.
void forward_radix4_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data) {
    forward_radix<4>(tables, plan, work, data);
}
void forward_radix8_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data) {
    forward_radix<8>(tables, plan, work, data);
}

// `in` must already be a packed spectrum; `work` needs no particular contents beforehand.
void square_inverse_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* out,
                          const int64_t* in) {
    C17Entries::inverse_fsqr(*tables, *plan, a, work, out, in);
}
void square_inverse_radix4_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* out,
                                  const int64_t* in) {
    square_inverse_radix<4>(tables, plan, work, out, in);
}
void square_inverse_radix8_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* out,
                                  const int64_t* in) {
    square_inverse_radix<8>(tables, plan, work, out, in);
}

void multiply_inverse_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* first,
                            const int64_t* second) {
    C17Entries::inverse_fmul(*tables, *plan, a, work, first, second);
}
void multiply_inverse_radix4_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* first,
                                    const int64_t* second) {
    // Four rows for the points and one more as scratch for the last product. This call goes
    // straight to the body, so the check is made here.
    need_work_points(plan, 5);
    multiply_inverse_radix<4>(tables, plan, work, first, second);
}
void multiply_inverse_radix8_kernel(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* first,
                                    const int64_t* second) {
    // Eight points plus the scratch row: at a prime_stride of 10 this asks for 90 vectors.
    need_work_points(plan, 9);
    multiply_inverse_radix<8>(tables, plan, work, first, second);
}

void square_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data) {
    C17Entries::sqr(*tables, *plan, a, work, data);
}
void square_keep_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data,
                       int64_t* keep) {
    C17Entries::sqr_keep(*tables, *plan, a, work, data, keep);
}
// The null turns keeping off, so no place for the spectrum reaches the kernel.
void square_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data) {
    square_radix<4>(tables, plan, work, data, nullptr);
}
void square_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data) {
    square_radix<8>(tables, plan, work, data, nullptr);
}
void square_keep_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data, int64_t* keep) {
    square_radix<4>(tables, plan, work, data, keep);
}
void square_keep_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data, int64_t* keep) {
    square_radix<8>(tables, plan, work, data, keep);
}

// Only `data` goes through the forward step; `kept` must already be a spectrum of the same block
// size and is left unchanged.
void multiply_kept_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* temp,
                         int64_t* data, const int64_t* kept) {
    C17Entries::mul_spectrum(*tables, *plan, a, work, temp, data, kept);
}
void multiply_kept_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* temp, int64_t* data,
                          const int64_t* kept) {
    multiply_kept_radix<4>(tables, plan, work, temp, data, kept);
}
void multiply_kept_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* temp, int64_t* data,
                          const int64_t* kept) {
    multiply_kept_radix<8>(tables, plan, work, temp, data, kept);
}

void multiply_pair_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work, int64_t* data,
                         const int64_t* second) {
    C17Entries::mul(*tables, *plan, a, work, data, second);
}
void multiply_pair_keep_block(const C17Tables* tables, const C17Plan* plan, uint32_t a, int64_t* work,
                              int64_t* data, int64_t* second) {
    C17Entries::mul_keep(*tables, *plan, a, work, data, second);
}
// Goes through the entries with 2, the log2 of four points, rather than calling the body directly.
void multiply_pair_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                          const int64_t* second) {
    C17Entries::mul(*tables, *plan, 2, work, data, second);
}
void multiply_pair_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                          const int64_t* second) {
    C17Entries::mul(*tables, *plan, 3, work, data, second);
}
// `second` is not const here: its spectrum replaces its input.
void multiply_pair_keep_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                               int64_t* second) {
    C17Entries::mul_keep(*tables, *plan, 2, work, data, second);
}
void multiply_pair_keep_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* data,
                               int64_t* second) {
    C17Entries::mul_keep(*tables, *plan, 3, work, data, second);
}

// `type` is log2 of the leaf's points. The cast turns a negative value into a large unsigned one,
// so it cannot pass for 2 or 3.
bool forward_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, uint64_t n, int64_t* work,
                  int64_t* data) {
    return ntt_entry_leaf(uint32_t(type), c17_radix4_fwd_leaf, c17_radix8_fwd_leaf, tables, plan, n, work, data);
}
bool square_inverse_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, uint64_t n, int64_t* work,
                         int64_t* out, const int64_t* in) {
    return ntt_entry_leaf(uint32_t(type), c17_radix4_square_leaf, c17_radix8_square_leaf, tables, plan, n, work, out,
                          in);
}
bool multiply_inverse_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, uint64_t n, int64_t* work,
                           int64_t* first, const int64_t* second) {
    // Tested ahead of the shift below, which would be undefined for a negative `type`. An
    // unsupported size is thus answered with false instead of an assertion failure.
    if (type != 2 && type != 3) return false;
    // 2^type points and one scratch row: 5 for type 2, 9 for type 3.
    need_work_points(plan, (uint64_t{1} << type) + 1);
    return ntt_entry_leaf(uint32_t(type), c17_radix4_mul_leaf, c17_radix8_mul_leaf, tables, plan, n, work, first,
                          second);
}

}  // namespace kvp::C17Fused
