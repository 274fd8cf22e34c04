/*
 * Supplies default behaviour for the multiplication interfaces, so that a concrete method needs
 * little more than its 32-bit transforms, its sizing and its builders. Word operands become
 * spectra through forward, and an inverse turns one or two spectra into the requested window of
 * result words. In-memory products build a multiplier in a stack buffer and run it in the caller's
 * scratch. Far-memory products first try to load the operands and work wholly in memory, and fall
 * back to the far transform's passes when the budget is too small. Both routes use the same work
 * region in turn, so the attempt must be over before the passes start.
 */
#include "multiply/mul_algorithm.h"

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "multiply/far_transform_product.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "platform/system/status_nodes.h"

namespace kvp {

// The pointers are stored as given, so the strings must outlive the object. Members initialise in
// declaration order, and name is declared before description, so the fallback can read it. The
// this-> is needed because the parameter name hides the member and may be null. With tag "x" and
// the other three texts null, all four members end up pointing at "x".
MulAlgorithmBase::MulAlgorithmBase(uint64_t max_bits, const char* tag, const char* name, const char* version,
                                   const char* description)
    : max_bits(max_bits),
      tag(tag),
      name(name ? name : tag),
      version(version ? version : tag),
      description(description ? description : this->name) {}

MulAlgorithmBase::~MulAlgorithmBase() = default;

// The parameters stay unnamed because a method without tables leaves the sizer as it is.
void MulAlgorithmBase::prepare_tables(MulSizer&, uint64_t) const {}

void SizedMultiplier::check_convolution(uint64_t words32) const {
    // Dividing bits, rather than multiplying words32, keeps the comparison itself free of
    // overflow. A multiplier of 1024 bits takes 32 words; 33 words raise the exception with a need
    // of 1056 bits.
    if (words32 > bits / 32) throw ConvolutionTooSmallException(tag(), bits, words32 * 32);
}

// ---------------------------------------------------------------------------
// SizedMultiplier defaults. The 64-bit forms read n 64-bit words as 2n
// little-endian 32-bit words of the same memory.

void SizedMultiplier::forward(const TransformContext& ctx, void* work, void* spectrum, const uint64_t* in,
                              uint64_t len) {
    // as32 changes the pointer type and thereby picks the 32-bit overload; passing `in` unchanged
    // would call this function again. Three 64-bit words go on as six 32-bit words.
    forward(ctx, work, spectrum, as32(in), 2 * len);
}

void SizedMultiplier::inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint64_t* out,
                                   uint64_t s, uint64_t e) {
    // Both window ends are scaled, since positions count words too: the window [1, 3) of 64-bit
    // words is [2, 6) in 32-bit words.
    inverse_fsqr(ctx, work, W, S, as32(out), 2 * s, 2 * e);
}

void SizedMultiplier::inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint64_t* out,
                                   uint64_t s, uint64_t e) {
    inverse_fmul(ctx, work, W, K, as32(out), 2 * s, 2 * e);
}

// One spectrum buffer is enough: the inverse reads W as its source and may overwrite it, so W
// holds no usable spectrum afterwards.
void SizedMultiplier::sqr_r_x(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e,
                              void* W, const uint32_t* in, uint64_t len) {
    forward(ctx, work, W, in, len);
    inverse_fsqr(ctx, work, W, W, out, s, e);
}

void SizedMultiplier::sqr_rx_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e,
                                void* W, const uint32_t* in, uint64_t len, void* K) {
    forward(ctx, work, K, in, len);
    // K is the source and W a separate buffer for the inverse to overwrite. Passing the same
    // buffer for both would lose the spectrum that the caller wants to keep.
    inverse_fsqr(ctx, work, W, K, out, s, e);
}

void SizedMultiplier::mul_rf_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e,
                                void* W, const uint32_t* in, uint64_t len, const void* K) {
    // The spectrum of `in` goes to W because inverse_fmul may destroy its first spectrum, while K
    // is left valid for further products.
    forward(ctx, work, W, in, len);
    inverse_fmul(ctx, work, W, K, out, s, e);
}

void SizedMultiplier::mul_rr_xx(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e,
                                void* W, const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2,
                                uint64_t len2) {
    // The two forward transforms share one work area, so they run one after the other. K must be
    // complete before mul_rf_xf, which transforms in1 into W and then reads K.
    forward(ctx, work, K, in2, len2);
    mul_rf_xf(ctx, work, out, s, e, W, in1, len1, K);
}

// The default does the same as mul_rr_xx, but here K is part of the result: an override must leave
// in2's spectrum in it, ready for a later mul_rf_xf.
void SizedMultiplier::mul_rr_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e,
                                void* W, const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2,
                                uint64_t len2) {
    forward(ctx, work, K, in2, len2);
    mul_rf_xf(ctx, work, out, s, e, W, in1, len1, K);
}

void SizedMultiplier::sqr_r_x(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e,
                              void* W, const uint64_t* in, uint64_t len) {
    // The 64-bit combined forms go to their 32-bit counterparts, not to the 64-bit forward and
    // inverses. A class that overrides only those 64-bit primitives will not see them used here.
    sqr_r_x(ctx, work, as32(out), 2 * s, 2 * e, W, as32(in), 2 * len);
}

void SizedMultiplier::sqr_rx_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e,
                                void* W, const uint64_t* in, uint64_t len, void* K) {
    sqr_rx_xf(ctx, work, as32(out), 2 * s, 2 * e, W, as32(in), 2 * len, K);
}

void SizedMultiplier::mul_rf_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e,
                                void* W, const uint64_t* in, uint64_t len, const void* K) {
    mul_rf_xf(ctx, work, as32(out), 2 * s, 2 * e, W, as32(in), 2 * len, K);
}

void SizedMultiplier::mul_rr_xx(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e,
                                void* W, const uint64_t* in1, uint64_t len1, void* K, const uint64_t* in2,
                                uint64_t len2) {
    mul_rr_xx(ctx, work, as32(out), 2 * s, 2 * e, W, as32(in1), 2 * len1, K, as32(in2), 2 * len2);
}

void SizedMultiplier::mul_rr_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e,
                                void* W, const uint64_t* in1, uint64_t len1, void* K, const uint64_t* in2,
                                uint64_t len2) {
    mul_rr_xf(ctx, work, as32(out), 2 * s, 2 * e, W, as32(in1), 2 * len1, K, as32(in2), 2 * len2);
}

// ---------------------------------------------------------------------------
// Shared in-memory operations.

template <typename W>
uint64_t MulAlgorithm<W>::scratch_bytes(uint64_t length, uint64_t tasks) const {
    // memory_sizes insists on two output references, so these locals take the figures that the
    // caller does not want.
    uint64_t spectrum = 0, work = 0;
    return memory_sizes(spectrum, work, length, tasks);
}

namespace {

// Runs a full product in the scratch layout [W | K | work]. With a spectrum of 640 bytes and a
// work area of 128, K starts at 640, the work area at 1280, and the whole takes 1408 bytes.
// Nothing is checked here, so the scratch must already be large enough.
template <typename W>
void multiply_in_scratch(SizedMultiplier& m, const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a,
                         uint64_t na, const W* b, uint64_t nb) {
    TransformContext mc{ctx.tasks, ctx.parallelizer, nullptr, ctx.tables};
    auto* base = static_cast<unsigned char*>(ctx.scratch);
    m.mul_rr_xx(mc, base + 2 * m.spectrum_bytes, out, s, e, base, a, na, base + m.spectrum_bytes, b, nb);
}

// The table limit and the scratch room of a transform product.
void check_transform_room(const SizedMultiplier& m, const ComputeContext& ctx) {
    // A context without tables counts as limit 0, so a multiplier with a nonzero size is refused
    // before its transforms can look for tables.
    const uint64_t limit = ctx.tables != nullptr ? ctx.tables->limit : 0;
    if (m.bits > limit) throw LimitExceededException("", 0, m.bits);
    const uint64_t need = m.work_bytes + 2 * m.spectrum_bytes;
    if (ctx.scratch_bytes < need) throw_buffer_too_small("", ctx.scratch_bytes, need);
}

}  // namespace

template <typename W>
void MulAlgorithm<W>::mul_truncated_sized(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a,
                                          uint64_t na, const W* b, uint64_t nb) const {
    // The buffer is declared before the guard so that it is destroyed after it: the guard runs the
    // multiplier's destructor while the storage still exists.
    MultiplierBuffer buffer;
    MultiplierGuard m(build(&buffer, na + nb, ctx.tasks));
    multiply_in_scratch(*m, ctx, out, s, e, a, na, b, nb);
}

template <typename W>
void TransformAlgorithm<W>::sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const {
    // A square is the full window [0, 2n), so the checks and the scratch layout live in
    // sqr_truncated alone.
    sqr_truncated(ctx, out, 0, 2 * n, in, n);
}

template <typename W>
void TransformAlgorithm<W>::mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b,
                                uint64_t nb) const {
    mul_truncated(ctx, out, 0, na + nb, a, na, b, nb);
}

template <typename W>
void TransformAlgorithm<W>::sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                                          uint64_t n) const {
    MultiplierBuffer buffer;
    MultiplierGuard m(this->build(&buffer, 2 * n, ctx.tasks));
    // The check needs the built multiplier's real sizes, so it comes after build, and before the
    // first write to out or scratch.
    check_transform_room(*m, ctx);
    TransformContext mc{ctx.tasks, ctx.parallelizer, nullptr, ctx.tables};
    auto* base = static_cast<unsigned char*>(ctx.scratch);
    // A square uses one spectrum, at base, so its work area starts right after it and not after a
    // second one.
    m->sqr_r_x(mc, base + m->spectrum_bytes, out, s, e, base, in, n);
}

template <typename W>
void TransformAlgorithm<W>::mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a,
                                          uint64_t na, const W* b, uint64_t nb) const {
    MultiplierBuffer buffer;
    MultiplierGuard m(this->build(&buffer, na + nb, ctx.tasks));
    // This check is what sets the method apart from mul_truncated_sized, which runs the same
    // product without it.
    check_transform_room(*m, ctx);
    multiply_in_scratch(*m, ctx, out, s, e, a, na, b, nb);
}

// ---------------------------------------------------------------------------
// Shared far-memory operations.

template <typename W>
uint64_t SwapAlgorithm<W>::product_bytes_alt(const FarProductContext&, uint64_t) const {
    return 0;
}

template <typename W>
uint64_t SwapAlgorithm<W>::product_bytes(const FarProductContext&, uint64_t) const {
    return 0;
}

template <typename W>
uint64_t SwapAlgorithm<W>::scratch_bytes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                         const FileAllocator* far, uint64_t tasks) const {
    uint64_t total = memory_sizes(far_bytes, memory_bytes, length, far, tasks);
    // The total was taken before the doubling, so the returned value does not reflect the doubled
    // far figure.
    far_bytes *= 2;
    return total;
}

SwapScanContext far_request_scan(const FarProductContext& ctx) {
    SwapScanContext scan;
    scan.buffer_bytes = ctx.memory_bytes;
    // A task count of 0 is read as 1 here; the in-memory attempts pass ctx.tasks on as it is.
    scan.tasks = ctx.tasks == 0 ? 1 : ctx.tasks;
    scan.buffer = ctx.work;
    scan.parallelizer = ctx.parallelizer;
    scan.launcher = &default_async_launcher();
    scan.tables = ctx.tables;
    return scan;
}

template <typename W>
void SwapAlgorithm<W>::sqr_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* status,
                                     const FarProductContext& ctx, FileAllocator& alloc, uint64_t words, uint64_t s,
                                     uint64_t e, FarMemory& in, uint64_t offset, uint64_t n) const {
    {
        // The attempt writes to a local pointer, so the caller's result is replaced only after
        // success. If a load or store raises, the partly filled array is released and result keeps
        // what it had.
        std::unique_ptr<PersistentMemory> attempt;
        if (swap_try_sqr_in_memory(status, ctx, alloc, attempt, words, s, e, in, offset, n)) {
            result = std::move(attempt);
            return;
        }
    }
    MultiplierBuffer buffer;
    // The transform lives inside buffer, which is therefore declared first and outlives the guard.
    SwapTransformGuard t(build(&buffer, ctx, 2 * n));
    far_sqr_passes<W>(result, *t, status, far_request_scan(ctx), alloc, words, s, e, in, offset, n);
}

template <typename W>
void SwapAlgorithm<W>::mul_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* status,
                                     const FarProductContext& ctx, FileAllocator& alloc, uint64_t words, uint64_t s,
                                     uint64_t e, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                                     uint64_t b_offset, uint64_t nb) const {
    {
        std::unique_ptr<PersistentMemory> attempt;
        if (swap_try_mul_in_memory(status, ctx, alloc, attempt, words, s, e, a, a_offset, na, b, b_offset, nb)) {
            result = std::move(attempt);
            return;
        }
    }
    MultiplierBuffer buffer;
    SwapTransformGuard t(build(&buffer, ctx, na + nb));
    far_mul_passes<W>(result, *t, status, far_request_scan(ctx), alloc, words, s, e, a, a_offset, na, b, b_offset,
                      nb);
}

template <typename W>
void SwapAlgorithm<W>::mul_truncated_crt(std::unique_ptr<PersistentMemory>& result, StatusNode* status,
                                         const FarProductContext& ctx, FileAllocator& alloc, uint64_t words,
                                         uint64_t s, uint64_t e, FarMemory& a, uint64_t a_offset, uint64_t na,
                                         FarMemory& b, uint64_t b_offset, uint64_t nb) const {
    // The call is virtual, so an algorithm that overrides mul_truncated gets its own version here
    // as well.
    mul_truncated(result, status, ctx, alloc, words, s, e, a, a_offset, na, b, b_offset, nb);
}

template <typename W>
bool SwapAlgorithm<W>::swap_try_sqr_in_memory(StatusNode* status, const FarProductContext& ctx, FileAllocator& alloc,
                                              std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s,
                                              uint64_t e, FarMemory& in, uint64_t offset, uint64_t n) const {
    ComputeContext setup;
    setup.tasks = ctx.tasks;
    setup.parallelizer = ctx.parallelizer;
    setup.tables = ctx.tables;
    setup.scratch_bytes = ~uint64_t(0);
    MultiplierBuffer buffer;
    MultiplierGuard m(build_in_memory(&buffer, 2 * n, setup));

    // Room for the operand and for up to 2n result words. Saturating, so a
    // huge length can never wrap into a small need.
    const uint64_t operand_room = n > ~uint64_t(0) / (2 * sizeof(W)) ? ~uint64_t(0) : 2 * sizeof(W) * n;
    // For 1000 words of 64 bits the operand room is 16000 bytes; with a spectrum of 4096 and a
    // work area of 1024 the need is 21120. A saturated room keeps the sum at the maximum, so a
    // smaller budget declines.
    const uint64_t need = saturating_add(saturating_add(m->spectrum_bytes, m->work_bytes), operand_room);
    // Declining must come before the status, the work region and the allocator are touched, since
    // the caller goes on to use them for the far passes.
    if (ctx.memory_bytes < need) return false;

    StatusFrame frame(status);
    if (status != nullptr) {
        frame.push_text(ColorString{'G', "S-Fast"});
        status->update(0);
    }

    // The region is laid out as [spectrum | work | operand]. Spectrum and work sizes are multiples
    // of 64, so the operand keeps the region's alignment up to 64 bytes.
    auto* spectrum = static_cast<unsigned char*>(ctx.work);
    unsigned char* work = spectrum + m->spectrum_bytes;
    W* operand = reinterpret_cast<W*>(work + m->work_bytes);
    // The offset is in bytes, while n counts words.
    in.load(operand, offset, n * sizeof(W));

    TransformContext mc{ctx.tasks, ctx.parallelizer, nullptr, ctx.tables};
    m->forward(mc, work, spectrum, operand, n);
    // The result overwrites the operand, which is no longer needed once its spectrum exists. The
    // window has at most 2n words, and that is why the room was sized for 2n rather than n.
    m->inverse_fsqr(mc, work, spectrum, spectrum, operand, s, e);

    // The new array has D words but only the first e - s are stored, so D must be at least the
    // window's length.
    dest = alloc.create(D * sizeof(W));
    dest->store(operand, 0, (e - s) * sizeof(W));
    return true;
}

template <typename W>
uint64_t swap_full_product_bytes(const SizedMultiplier& m, uint64_t length) {
    const uint64_t operands = length > ~uint64_t(0) / sizeof(W) ? ~uint64_t(0) : sizeof(W) * length;
    // The spectrum is added twice, not doubled, so that each step saturates instead of wrapping.
    return saturating_add(saturating_add(saturating_add(m.spectrum_bytes, m.spectrum_bytes), m.work_bytes), operands);
}

template <typename W>
bool SwapAlgorithm<W>::swap_try_mul_in_memory(StatusNode* status, const FarProductContext& ctx, FileAllocator& alloc,
                                              std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s,
                                              uint64_t e, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                                              uint64_t b_offset, uint64_t nb) const {
    ComputeContext setup;
    setup.tasks = ctx.tasks;
    MultiplierBuffer buffer;
    MultiplierGuard m(build_in_memory(&buffer, na + nb, setup));
    if (ctx.memory_bytes < swap_full_product_bytes<W>(*m, na + nb)) return false;

    StatusFrame frame(status);
    if (status != nullptr) {
        frame.push_text(ColorString{'G', "M-Fast"});
        status->update(0);
    }
    auto* S = static_cast<unsigned char*>(ctx.work);
    unsigned char* K = S + m->spectrum_bytes;
    unsigned char* work = K + m->spectrum_bytes;
    W* wa = reinterpret_cast<W*>(work + m->work_bytes);
    // The second operand follows the first directly, so together they form one stretch of na + nb
    // words. With na = 3 and nb = 2, wb starts at word 3 and the stretch ends at word 5.
    W* wb = wa + na;
    a.load(wa, a_offset, na * sizeof(W));
    b.load(wb, b_offset, nb * sizeof(W));
    const TransformContext mc{ctx.tasks, ctx.parallelizer, nullptr, ctx.tables};
    m->forward(mc, work, S, wa, na);
    m->forward(mc, work, K, wb, nb);
    // The result is written from wa onwards and may run over wb, so both forward transforms must
    // be finished first. A window of at most na + nb words fits the stretch exactly.
    m->inverse_fmul(mc, work, S, K, wa, s, e);
    // The array is handed to dest only after the store has succeeded, so a failure leaves dest as
    // it was.
    std::unique_ptr<PersistentMemory> made = alloc.create(D * sizeof(W));
    made->store(wa, 0, (e - s) * sizeof(W));
    dest = std::move(made);
    return true;
}

// The template's body is in this source file, so other translation units can link only against the
// word types instantiated here.
template uint64_t swap_full_product_bytes<uint32_t>(const SizedMultiplier&, uint64_t);
template uint64_t swap_full_product_bytes<uint64_t>(const SizedMultiplier&, uint64_t);

// These match the extern declarations in the header and must follow the member definitions,
// because an explicit instantiation covers only the members defined before it.
template class MulAlgorithm<uint32_t>;
template class MulAlgorithm<uint64_t>;
template class TransformAlgorithm<uint32_t>;
template class TransformAlgorithm<uint64_t>;
template class SwapAlgorithm<uint32_t>;
template class SwapAlgorithm<uint64_t>;

}  // namespace kvp
