// Far-memory transforms: the transform of the large multiplication test, and
// the far-memory transforms of the integer modules with their pass kernels,
// as the overlap benchmark uses them.
//
// Stand-ins until the modules' far-memory transforms exist:
// - LargeTestTransform's "spectrum" is the operand's words zero-extended to the
//   product length; the pointwise steps compute the product in memory with
//   the basecase/Karatsuba kernels and leave it in the spectrum, and the
//   inverse copies it out.
// - A far-memory module transform of b * 2^k points of p 64-bit residues
//   works on blocks of b * 2^j points (k/2 <= j <= k, rounded up); the
//   constructor lowers j until the three working areas fit the limit.
#pragma once

#include <cstdint>
#include <memory>

#include "multiply/param_record.h"

namespace kvp {

class FarMemory;
struct ModuleDescriptor;
class StatusNode;
struct SwapScanContext;
struct TableRecord;

// The transform of the large multiplication test for operands of n words.
// The operations are virtual so a test can plant a faulty one.
class LargeTestTransform {
public:
    explicit LargeTestTransform(uint64_t operand_words);
    virtual ~LargeTestTransform();

    uint64_t operand_words() const { return n_; }
    // Bytes of one far spectrum array (a multiple of 64).
    uint64_t spectrum_bytes() const;

    // Spectrum of the first `words` words of `operand` (words <= n).
    virtual void forward(StatusNode* sink, const SwapScanContext& context, FarMemory& spectrum,
                         FarMemory& operand, uint64_t words);
    // spectrum = spectrum^2, pointwise.
    virtual void square(StatusNode* sink, const SwapScanContext& context, FarMemory& spectrum);
    // spectrum = spectrum * other, pointwise.
    virtual void multiply(StatusNode* sink, const SwapScanContext& context, FarMemory& spectrum,
                          FarMemory& other);
    // The first `words` words of the product (words <= 2n) into `product`.
    virtual void inverse(StatusNode* sink, const SwapScanContext& context, FarMemory& product,
                         FarMemory& spectrum, uint64_t words);

private:
    uint64_t n_;
};

// Sizes of the far-memory traffic of one pass over a spectrum.
struct SwapIoSizes {
    uint64_t block_bytes = 0;     // one block of points, moved per step
    uint64_t block_count = 0;     // blocks in one spectrum
    uint64_t transfer_bytes = 0;  // unit of a disk transfer
};

// The three working areas, in their order in the working memory.
struct SwapWorkAreas {
    uint64_t block = 0;     // the block being computed
    uint64_t scratch = 0;   // the kernel's output block
    uint64_t transfer = 0;  // disk transfer buffer
    uint64_t total() const { return block + scratch + transfer; }
};

// The far-memory transform of a module (the stand-in every module with a
// far-memory form builds).
class FarModuleTransform {
public:
    // Fewer than four levels (k - pbk + 1 < 4) raises TransformTooSmallException
    // "Transform length is too small.".
    FarModuleTransform(const ModuleDescriptor& module, const ParamRecord& params, uint64_t memory_limit,
                       uint64_t transfer_bytes);
    virtual ~FarModuleTransform();

    const ModuleDescriptor& module() const { return *module_; }
    const ParamRecord& params() const { return params_; }
    uint64_t bits() const { return params_.length; }
    uint64_t memory_limit() const { return limit_; }
    uint64_t points() const;           // b * 2^k
    uint32_t block_levels() const { return block_levels_; }  // j
    uint64_t block_points() const;     // b * 2^j
    const SwapWorkAreas& areas() const { return areas_; }
    // The working memory the transform needs: the three areas.
    uint64_t bytes_needed() const { return areas_.total(); }
    SwapIoSizes io_sizes() const;
    // Bytes of one far spectrum array.
    uint64_t spectrum_bytes() const;

private:
    SwapWorkAreas areas_for(uint32_t levels) const;

    const ModuleDescriptor* module_;
    ParamRecord params_;
    uint64_t limit_;
    uint64_t transfer_;
    uint32_t block_levels_ = 0;
    SwapWorkAreas areas_;
};

// Builds the module's far-memory transform; a module without one raises
// InvalidParametersException "The module has no far-memory transform.".
std::unique_ptr<FarModuleTransform> make_far_module_transform(const ModuleDescriptor& module,
                                                              const ParamRecord& params, uint64_t memory_limit,
                                                              uint64_t transfer_bytes);
// The far-memory form of the modules that have only the stand-in above.
std::unique_ptr<FarModuleTransform> far_module_transform(const ModuleDescriptor& module, const ParamRecord& params,
                                                         uint64_t memory_limit, uint64_t transfer_bytes);

// The layout of one pass, from the (p, b) table record and the transform.
struct SwapPassLayout {
    uint32_t p = 0;
    uint32_t b = 0;
    uint64_t block_points = 0;
    uint64_t block_words = 0;  // p words per point
    const void* tables = nullptr;  // the record's tables (may be null)
};

SwapPassLayout make_swap_pass_layout(const TableRecord& record, const FarModuleTransform& transform);

// The computation of one pass on one block: reads the block area, writes the
// scratch area, leaves the result in the block area.
class SwapPassKernel {
public:
    SwapPassKernel(const TableRecord& record, const SwapPassLayout& layout, void* block, void* scratch);
    virtual ~SwapPassKernel();

    const SwapPassLayout& layout() const { return layout_; }
    uint64_t* block() const { return block_; }
    // One pass of butterflies over the block words.
    virtual void run_block();

private:
    const TableRecord* record_;
    SwapPassLayout layout_;
    uint64_t* block_;
    uint64_t* scratch_;
};

}  // namespace kvp
