/*
 * Sizes, builds and runs a module's number-theoretic transforms behind the algorithm interfaces
 * for 32-bit and 64-bit words. The in-memory class forwards to the ntt_ functions. The far class
 * walks parameter rows for its sizes and selects one row for a product, then tries half that row's
 * length before the full length. A descriptor's objects are created together on first request,
 * under a lock, and the tables receive borrowed pointers to them. The methods are const and keep
 * no state between calls beyond the descriptor reference, so one object serves every caller.
 */
#include "transforms/ntt/module_algorithm.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "core/exceptions.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "multiply/far_transform_product.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/swap_context.h"
#include "platform/system/status_nodes.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/crt.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_swap_transform.h"

namespace kvp {

// Only a reference to the descriptor is kept, and algorithms_of holds these objects until the
// program ends, so a descriptor handed to it must live that long.
template <typename Base>
ModuleAlgorithmOf<Base>::ModuleAlgorithmOf(const ModuleDescriptor& d)
    : Base(d.max_bits, d.tag, d.name, d.version, d.description), module_(d) {}

template <typename Base>
void ModuleAlgorithmOf<Base>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.twiddle(module_), bits);
}

template <typename W>
uint64_t ModuleAlgorithm<W>::memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                          uint64_t tasks) const {
    return ntt_memory_sizes<W>(this->module_, spectrum_bytes, work_bytes, length, tasks);
}

template <typename W>
SizedMultiplier* ModuleAlgorithm<W>::build(void* buffer, uint64_t length, uint64_t tasks) const {
    return ntt_make_multiplier<W>(this->module_, buffer, length, tasks);
}

template <typename W>
uint64_t ModuleAlgorithm<W>::crt_memory(uint64_t length, uint64_t tasks) const {
    return ntt_crt_memory<W>(this->module_, length, tasks);
}

template <typename W>
void ModuleAlgorithm<W>::multiply_crt(const ComputeContext& workspace, W* out, uint64_t s, uint64_t e, const W* a,
                                      uint64_t na, const W* b, uint64_t nb) const {
    ntt_multiply_crt<W>(this->module_, workspace, out, s, e, a, na, b, nb);
}

namespace {

// Lengths arrive in words while rows are chosen in bits: 1000 words are 32000 bits for uint32_t
// and 64000 for uint64_t.
template <typename W>
constexpr uint64_t swap_word_bits = 8 * sizeof(W);

}  // namespace

template <typename W>
void ModuleSwapAlgorithm<W>::memory_sizes_for(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                              uint64_t seek_bytes, uint64_t tasks) const {
    // Both outputs restart at zero, so a caller's earlier figures are overwritten, and they stay
    // zero if no row yields a transform.
    far_bytes = 0;
    memory_bytes = 0;
    ntt_walk_rows(this->module_, length * swap_word_bits<W>, [&](const ParamRecord& record) {
        try {
            const NttSwapTransform t(this->module_, record, 0, seek_bytes, tasks);
            // The two maxima are independent and may come from different rows: rows needing (100,
            // 50) and (80, 60) give (100, 60), which covers either row.
            far_bytes = std::max(far_bytes, t.spectrum_bytes);
            memory_bytes = std::max(memory_bytes, t.scratch_bytes);
        } catch (const InvalidTransformException&) {
        }
    });
}

template <typename W>
uint64_t ModuleSwapAlgorithm<W>::memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                              const FileAllocator*, uint64_t tasks) const {
    // The allocator argument is ignored, so the seek size is a fixed 4096 here; memory_sizes_for
    // takes the real one.
    memory_sizes_for(far_bytes, memory_bytes, length, 4096, tasks);
    return memory_bytes;
}

template <typename W>
void ModuleSwapAlgorithm<W>::crt_memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                              uint64_t seek_bytes, uint64_t tasks) const {
    far_bytes = 0;
    memory_bytes = 0;
    const ModuleDescriptor& d = this->module_;
    ntt_walk_rows(d, length * swap_word_bits<W>, [&](const ParamRecord& record) {
        uint64_t far = 0, memory = 0;
        try {
            const NttSwapTransform half(d, ntt_half_record(d, record), 0, seek_bytes, tasks);
            // One half product of conv_bits / 8 bytes comes on top of the two spectra; with
            // conv_bits = 2^20 that is 131072 bytes.
            far = half.conv_bits / 8 + 2 * half.spectrum_bytes;
            memory = half.scratch_bytes;
        } catch (const TransformTooSmallException&) {
            // The same fallback as in mul_truncated_crt, so the figures follow the path a product
            // of this row takes. The two must change together.
            const NttSwapTransform full(d, record, 0, seek_bytes, tasks);
            far = 2 * full.spectrum_bytes;
            memory = full.scratch_bytes;
        }
        far_bytes = std::max(far_bytes, far);
        memory_bytes = std::max(memory_bytes, memory);
    });
}

template <typename W>
SwapTransform* ModuleSwapAlgorithm<W>::build(void* buffer, const FarProductContext& request, uint64_t length) const {
    // The object is constructed in the caller's buffer, which must be large and aligned enough for
    // an NttSwapTransform. The returned pointer points into it and must not be passed to delete.
    return new (buffer) NttSwapTransform(NttSwapTransform::from_length(
        this->module_, length * swap_word_bits<W>, request.memory_bytes, request.seek_bytes, request.tasks));
}

template <typename W>
void ModuleSwapAlgorithm<W>::mul_truncated_crt(std::unique_ptr<PersistentMemory>& result, StatusNode* status,
                                               const FarProductContext& ctx, FileAllocator& alloc, uint64_t words,
                                               uint64_t s, uint64_t e, FarMemory& a, uint64_t a_offset, uint64_t na,
                                               FarMemory& b, uint64_t b_offset, uint64_t nb) const {
    const ModuleDescriptor& d = this->module_;
    // Keeps the bit count below 2^64: for 32-bit words (2^59 - 1) * 32 = 2^64 - 32, and for 64-bit
    // words (2^58 - 1) * 64 = 2^64 - 64.
    constexpr uint64_t count_mask = (uint64_t(1) << (sizeof(W) == 4 ? 59 : 58)) - 1;
    ParamRecord row;
    select_module_row(row, d, ((na + nb) & count_mask) * swap_word_bits<W>);
    // An optional lets the transform be constructed inside the try and used after it. The product
    // itself runs outside, so an exception raised there reaches the caller instead of starting the
    // fallback.
    std::optional<NttSwapTransform> half;
    try {
        half.emplace(d, ntt_half_record(d, row), ctx.memory_bytes, ctx.seek_bytes, ctx.tasks);
    } catch (const TransformTooSmallException&) {
        const NttSwapTransform full(d, row, ctx.memory_bytes, ctx.seek_bytes, ctx.tasks);
        far_mul_passes<W>(result, full, status, far_request_scan(ctx), alloc, words, s, e, a, a_offset, na, b,
                          b_offset, nb);
        return;
    }
    result = CRT_mulp<W>(*half, status, far_request_scan(ctx), alloc, words, s, e, a, a_offset, na, b, b_offset,
                         nb);
}

template <typename W>
SizedMultiplier* ModuleSwapAlgorithm<W>::build_in_memory(void* buffer, uint64_t length,
                                                         const ComputeContext& ctx) const {
    return ntt_make_multiplier<W>(this->module_, buffer, length, ctx.tasks);
}

template <typename W>
uint64_t ModuleSwapAlgorithm<W>::product_bytes(const FarProductContext& ctx, uint64_t length) const {
    ComputeContext setup;
    setup.tasks = ctx.tasks;
    MultiplierBuffer buffer;
    SizedMultiplier* built = nullptr;
    try {
        built = build_in_memory(&buffer, length, setup);
    } catch (const InvalidTransformException&) {
        // The largest even value: no transform covers the length, and the clear lowest bit says
        // that the product does not fit.
        return ~uint64_t(1);
    }
    MultiplierGuard m(built);
    const uint64_t need = swap_full_product_bytes<W>(*m, length);
    // The lowest bit is the answer and the rest the size, rounded down to even. A need of 1000
    // bytes returns 1001 with 4096 bytes of memory and 1000 with 500.
    return (need & ~uint64_t(1)) | (ctx.memory_bytes >= need ? 1 : 0);
}

template <typename W>
SizedMultiplier* ModuleSwapAlgorithm<W>::build_half_in_memory(void* buffer, uint64_t length, uint64_t tasks) const {
    ParamRecord row;
    select_module_row(row, this->module_, length * swap_word_bits<W>);
    return new (buffer) NttTransform(this->module_, ntt_half_record(this->module_, row), tasks);
}

template <typename W>
bool ModuleSwapAlgorithm<W>::swap_try_mul_in_memory(StatusNode* status, const FarProductContext& ctx,
                                                    FileAllocator& alloc, std::unique_ptr<PersistentMemory>& dest,
                                                    uint64_t D, uint64_t s, uint64_t e, FarMemory& a,
                                                    uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset,
                                                    uint64_t nb) const {
    // The full-length attempt goes first. What follows needs less transform length and is reached
    // only when that attempt returns false.
    if (SwapAlgorithm<W>::swap_try_mul_in_memory(status, ctx, alloc, dest, D, s, e, a, a_offset, na, b, b_offset, nb))
        return true;
    // B the longer, na the shorter length.
    FarMemory* shorter = &a;
    FarMemory* longer = &b;
    uint64_t shorter_offset = a_offset, longer_offset = b_offset;
    // Afterwards na <= nb holds. With a of 3000 words and b of 1000, shorter becomes b, na 1000
    // and nb 3000. The window [s, e) is unaffected, since the product does not depend on operand
    // order.
    if (na >= nb) {
        std::swap(shorter, longer);
        std::swap(shorter_offset, longer_offset);
        std::swap(na, nb);
    }
    MultiplierBuffer buffer;
    SizedMultiplier* built = nullptr;
    try {
        built = build_half_in_memory(&buffer, na + nb, ctx.tasks);
    } catch (const InvalidTransformException&) {
        // Nothing has been loaded or allocated by this half-length attempt yet, so the caller can
        // go on to the far product.
        return false;
    }
    MultiplierGuard m(built);
    auto& t = static_cast<NttTransform&>(*m);
    const uint64_t E = t.spectrum_bytes;
    // The scratch CRT_mulp asks for, 2.5 spectra and the work area. Multiplying before halving
    // loses at most half a byte.
    const uint64_t need = E * 5 / 2 + t.work_bytes;
    // Only the shorter operand needs room of its own, because the longer one lies inside the
    // scratch. With E = 1000, work_bytes = 500 and 100 32-bit words in the shorter, 3000 + 400
    // bytes must be available.
    if (ctx.memory_bytes < need + sizeof(W) * na) return false;
    StatusFrame frame(status);
    if (status != nullptr) {
        frame.push_text(ColorString{'Y', "M-Small"});
        status->update(0);
    }
    // The longer operand where CRT_mulp consumes it before writing there,
    // the shorter one behind its scratch.
    const uint64_t F = t.conv_bits / swap_word_bits<W>;
    auto* S = static_cast<unsigned char*>(ctx.work);
    // With E = 1000 a longer operand of at most F words starts at byte 2000, and one above F words
    // at byte 0. This relies on the order in which CRT_mulp uses its scratch, so a change there
    // must be matched here.
    W* lw = reinterpret_cast<W*>(nb <= F ? S + 2 * E : S);
    W* sw = reinterpret_cast<W*>(S + need);
    longer->load(lw, longer_offset, nb * sizeof(W));
    shorter->load(sw, shorter_offset, na * sizeof(W));
    // The product window also starts at the beginning of the scratch, so it needs no room in the
    // check above.
    W* out = reinterpret_cast<W*>(S);
    const TransformContext mc{ctx.tasks, ctx.parallelizer, nullptr, ctx.tables};
    CRT_mulp(t, mc, S, out, s, e, lw, nb, sw, na);
    // The far array is created once the product exists, and dest is assigned after the store, so a
    // failure in either step leaves dest as it was. The array has D words, of which the first e -
    // s are written, product word s first.
    std::unique_ptr<PersistentMemory> made = alloc.create(D * sizeof(W));
    made->store(out, 0, (e - s) * sizeof(W));
    dest = std::move(made);
    return true;
}

// The member definitions live in this source file, so other files can link only against the
// instantiations listed here. A further word type needs its own lines.
template class ModuleAlgorithmOf<TransformAlgorithm<uint32_t>>;
template class ModuleAlgorithmOf<TransformAlgorithm<uint64_t>>;
template class ModuleAlgorithmOf<SwapAlgorithm<uint32_t>>;
template class ModuleAlgorithmOf<SwapAlgorithm<uint64_t>>;
template class ModuleAlgorithm<uint32_t>;
template class ModuleAlgorithm<uint64_t>;
template class ModuleSwapAlgorithm<uint32_t>;
template class ModuleSwapAlgorithm<uint64_t>;

namespace {

// One module's four objects, in the order they are made.
struct ModuleAlgorithms {
    explicit ModuleAlgorithms(const ModuleDescriptor& module) : basic32(module), basic64(module) {
        // Without a far form both optionals stay empty, which module_algorithm_slots turns into
        // null pointers.
        if (!module.far_form) return;
        swap32.emplace(module);
        swap64.emplace(module);
    }

    ModuleAlgorithm<uint32_t> basic32;
    ModuleAlgorithm<uint64_t> basic64;
    std::optional<ModuleSwapAlgorithm<uint32_t>> swap32;
    std::optional<ModuleSwapAlgorithm<uint64_t>> swap64;
};

// The lock is held through construction, so two threads cannot both fill a slot. Slots are never
// reset, which keeps the returned reference valid after the lock is released. The index must be
// below twiddle_module_slots, and descriptors with equal indexes would share the objects of
// whichever came first.
const ModuleAlgorithms& algorithms_of(const ModuleDescriptor& module) {
    static std::mutex mutex;
    static std::unique_ptr<ModuleAlgorithms> made[twiddle_module_slots];
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<ModuleAlgorithms>& slot = made[module.index()];
    if (!slot) slot = std::make_unique<ModuleAlgorithms>(module);
    return *slot;
}

}  // namespace

AlgorithmSlots module_algorithm_slots(const ModuleDescriptor& module) {
    const ModuleAlgorithms& a = algorithms_of(module);
    // The slots borrow these addresses; ownership stays with the static array.
    return AlgorithmSlots{&a.basic32, &a.basic64, a.swap32 ? &*a.swap32 : nullptr, a.swap64 ? &*a.swap64 : nullptr};
}

template <typename W>
const ModuleAlgorithm<W>& module_algorithm(const ModuleDescriptor& module) {
    // The branch must be chosen at compile time: basic32 and basic64 have different types, and
    // only one matches the return type for a given W.
    if constexpr (sizeof(W) == 4) {
        return algorithms_of(module).basic32;
    } else {
        return algorithms_of(module).basic64;
    }
}

template const ModuleAlgorithm<uint32_t>& module_algorithm<uint32_t>(const ModuleDescriptor&);
template const ModuleAlgorithm<uint64_t>& module_algorithm<uint64_t>(const ModuleDescriptor&);

}  // namespace kvp
