/*
 * Implements a product transform that computes in ordinary memory and uses far arrays as storage,
 * then the sizing of a module's blocked far transform, and a kernel for one butterfly level on a
 * block. For the product the order is forward, one square or multiply, then inverse, because the
 * pointwise step replaces the operand in the spectrum by the product. For the module transform the
 * constructor settles the block level, and the sizes, the traffic figures and the kernel's layout
 * follow from it.
 */
#include "transforms/swap_transform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "farmemory/far_memory.h"
#include "numbers/karatsuba.h"
#include "numbers/residue.h"
#include "transforms/module_descriptor.h"
#include "transforms/table_records.h"

namespace kvp {

namespace {

constexpr uint64_t kWordBytes = sizeof(uint64_t);

std::vector<uint64_t> load_words(FarMemory& array, uint64_t words) {
    std::vector<uint64_t> out(words);
    if (words > 0) array.load(out.data(), 0, words * kWordBytes);
    return out;
}

void store_words(FarMemory& array, const std::vector<uint64_t>& words) {
    if (!words.empty()) array.store(words.data(), 0, words.size() * kWordBytes);
}

}  // namespace

// LargeTestTransform

LargeTestTransform::LargeTestTransform(uint64_t operand_words) : n_(operand_words) {}
LargeTestTransform::~LargeTestTransform() = default;

// Room for the full product: 5 operand words need 10 product words, 80 bytes, rounded up to 128.
uint64_t LargeTestTransform::spectrum_bytes() const { return round_up_64(2 * n_ * kWordBytes); }

void LargeTestTransform::forward(StatusNode*, const SwapScanContext&, FarMemory& spectrum, FarMemory& operand,
                            uint64_t words) {
    std::vector<uint64_t> data = load_words(operand, std::min(words, n_));
    // With n_ = 4 and words = 3, three words are loaded and five zeros follow. Storing the full 2
    // * n_ words also clears whatever an earlier use left in the spectrum.
    data.resize(2 * n_, 0);
    store_words(spectrum, data);
}

void LargeTestTransform::square(StatusNode*, const SwapScanContext&, FarMemory& spectrum) {
    if (n_ == 0) return;
    // The operand fills the low n_ words; the upper half is padding and need not be loaded.
    const std::vector<uint64_t> a = load_words(spectrum, n_);
    std::vector<uint64_t> out(2 * n_);
    // An empty vector's data() may be null, so at least one word is allocated even if the kernel
    // asks for none.
    std::vector<uint64_t> scratch(std::max<uint64_t>(karatsuba_sqr_scratch<uint64_t>(n_), 1));
    sqr_dispatch<uint64_t>(out.data(), a.data(), n_, scratch.data());
    store_words(spectrum, out);
}

void LargeTestTransform::multiply(StatusNode*, const SwapScanContext&, FarMemory& spectrum, FarMemory& other) {
    if (n_ == 0) return;
    const std::vector<uint64_t> a = load_words(spectrum, n_);
    // The other spectrum is only read, so it can serve again. Both are loaded before the store, so
    // passing the same array twice also works.
    const std::vector<uint64_t> b = load_words(other, n_);
    std::vector<uint64_t> out(2 * n_);
    std::vector<uint64_t> scratch(std::max<uint64_t>(karatsuba_mul_rec_scratch<uint64_t>(n_), 1));
    mul_equal_dispatch<uint64_t>(out.data(), a.data(), b.data(), n_, scratch.data());
    store_words(spectrum, out);
}

void LargeTestTransform::inverse(StatusNode*, const SwapScanContext&, FarMemory& product, FarMemory& spectrum,
                            uint64_t words) {
    // The product has 2 * n_ words; a larger request is cut to that and the rest of the target is
    // left as it was.
    store_words(product, load_words(spectrum, std::min(words, 2 * n_)));
}

// FarModuleTransform

FarModuleTransform::FarModuleTransform(const ModuleDescriptor& module, const ParamRecord& params,
                                       uint64_t memory_limit, uint64_t transfer_bytes)
    : module_(&module), params_(params), limit_(memory_limit), transfer_(transfer_bytes) {
    // k = 10 with pbk = 8 gives 3 levels and is refused. The separate test of k catches cases such
    // as k = 3 with pbk = 0, which would pass the first one.
    if (params_.k - params_.pbk + 1 < 4 || params_.k < 4 || params_.p < 1 || params_.m < 1)
        throw TransformTooSmallException("", "Transform length is too small.");
    // Smaller blocks cost more passes over the disk, so the largest block
    // that fits wins; below half the levels the other pass would not fit.
    const uint32_t k = static_cast<uint32_t>(params_.k);
    const uint32_t lowest = (k + 1) / 2;
    // With m = 1, p = 1, k = 10, a 64-byte transfer area and a limit of 10000, level 10 needs 2 *
    // 8192 + 64 = 16448 bytes, and level 9 needs 8256 and is taken.
    uint32_t j = k;
    while (j > lowest && areas_for(j).total() > limit_) j--;
    block_levels_ = j;
    areas_ = areas_for(j);
}

FarModuleTransform::~FarModuleTransform() = default;

// The cast comes before the shift so that the shift is done in 64 bits.
uint64_t FarModuleTransform::points() const { return static_cast<uint64_t>(params_.m) << params_.k; }
uint64_t FarModuleTransform::block_points() const { return static_cast<uint64_t>(params_.m) << block_levels_; }

SwapWorkAreas FarModuleTransform::areas_for(uint32_t levels) const {
    const uint64_t point_bytes = static_cast<uint64_t>(params_.p) * kWordBytes;
    const uint64_t block = round_up_64((static_cast<uint64_t>(params_.m) << levels) * point_bytes);
    SwapWorkAreas areas;
    areas.block = block;
    areas.scratch = block;
    // The floor of 64 gives a usable transfer area even when the requested size is zero.
    areas.transfer = round_up_64(std::max<uint64_t>(transfer_, 64));
    return areas;
}

SwapIoSizes FarModuleTransform::io_sizes() const {
    SwapIoSizes io;
    io.block_bytes = areas_.block;
    // The factor m sits inside the block, so the count is a pure power of two: k = 11 and j = 6
    // give 32 blocks.
    io.block_count = uint64_t(1) << (static_cast<uint32_t>(params_.k) - block_levels_);
    io.transfer_bytes = areas_.transfer;
    return io;
}

// Counts rounded blocks, so it can exceed the bare points: with m = 1, p = 1, k = 4 and j = 2,
// four blocks of 32 bytes become 64 each, 256 bytes for 128 bytes of points.
uint64_t FarModuleTransform::spectrum_bytes() const { return io_sizes().block_bytes * io_sizes().block_count; }

std::unique_ptr<FarModuleTransform> make_far_module_transform(const ModuleDescriptor& module,
                                                              const ParamRecord& params, uint64_t memory_limit,
                                                              uint64_t transfer_bytes) {
    if (module.far_transform == nullptr)
        throw_invalid_parameters("make_far_module_transform()", "The module has no far-memory transform.");
    return module.far_transform(module, params, memory_limit, transfer_bytes);
}

std::unique_ptr<FarModuleTransform> far_module_transform(const ModuleDescriptor& module, const ParamRecord& params,
                                                         uint64_t memory_limit, uint64_t transfer_bytes) {
    return std::make_unique<FarModuleTransform>(module, params, memory_limit, transfer_bytes);
}

// Pass kernels

SwapPassLayout make_swap_pass_layout(const TableRecord& record, const FarModuleTransform& transform) {
    SwapPassLayout layout;
    layout.p = record.p;
    layout.b = record.b;
    layout.block_points = transform.block_points();
    // Derived from the rounded area, so it may include padding words beyond p * block_points.
    layout.block_words = transform.areas().block / kWordBytes;
    layout.tables = record.tables;
    return layout;
}

// Keeps plain pointers and owns nothing: the record and both areas must outlive the kernel, and
// each area must hold block_words words.
SwapPassKernel::SwapPassKernel(const TableRecord& record, const SwapPassLayout& layout, void* block, void* scratch)
    : record_(&record),
      layout_(layout),
      block_(static_cast<uint64_t*>(block)),
      scratch_(static_cast<uint64_t*>(scratch)) {}

SwapPassKernel::~SwapPassKernel() = default;

void SwapPassKernel::run_block() {
    // One radix-2 level modulo 2^61-1 with a running twiddle.
    const uint64_t words = layout_.block_words;
    const uint64_t half = words / 2;
    uint64_t w = 1;
    const uint64_t step = 3 + record_->p;
    for (uint64_t i = 0; i < half; i++) {
        const uint64_t x = residue_canonical(block_[i]);
        const uint64_t y = residue_canonical(block_[i + half]);
        scratch_[i] = residue_canonical(x + y);
        // Adding the modulus before subtracting keeps the unsigned value from wrapping: x = 2 and
        // y = 5 give 2^61 - 4.
        uint64_t d = residue_canonical(x + kResidueModulus - y);
        residue_mul(d, w);
        scratch_[i + half] = residue_canonical(d);
        // At index i the twiddle is step^i: with p = 2 the step is 5, and the differences are
        // scaled by 1, 5, 25 and so on.
        residue_mul(w, step);
        w = residue_fold(w);
    }
    // An odd last word has no partner; without this line the copy back would replace it with
    // whatever the scratch held.
    if (words & 1) scratch_[words - 1] = block_[words - 1];
    std::memcpy(block_, scratch_, words * kWordBytes);
}

}  // namespace kvp
