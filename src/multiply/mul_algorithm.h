// The two interfaces through which the rest of the system multiplies without
// knowing which method runs.
//
// A MulAlgorithm is one method for one word size (basecase/Karatsuba, a
// transform, ...): a process-wide, immutable object that squares and
// multiplies whole word arrays, sizes the memory it needs and sets up a
// SizedMultiplier. A SizedMultiplier is the method prepared for one product
// length: it turns an operand into a spectrum and one or two spectra into a
// window of the square or product, and checks the lengths it is handed against
// its size. Spectra stay separate so that callers can reuse an operand's
// spectrum for several products. TransformAlgorithm is a transform's algorithm
// object, whose products run its own multiplier after the table-limit and
// scratch checks; SwapAlgorithm and SwapTransform are the far-memory forms.
//
// Nothing here allocates: multipliers live in caller buffers
// (MultiplierBuffer), spectra and work areas come from caller scratch laid out
// as [spectrum 1 | spectrum 2 | work area].
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "multiply/swap_transform.h"

namespace kvp {

struct MulSizer;
class BlockAllocator;
class FarMemory;
class FileAllocator;
class Parallelizer;
class PersistentMemory;
class StatusNode;
class TransformTableSet;
struct ComputeContext;

// What SizedMultiplier operations receive: the first four fields of a
// ComputeContext. Callers of this framework always pass a null allocator;
// the work area travels as a separate pointer.
struct TransformContext {
    uint64_t tasks = 1;
    Parallelizer* parallelizer = nullptr;
    BlockAllocator* allocator = nullptr;
    TransformTableSet* tables = nullptr;
};

// The caller-side room for any SizedMultiplier implementation. Every
// implementation checks at compile time that it fits.
inline constexpr std::size_t multiplier_buffer_bytes = 1024;
struct alignas(64) MultiplierBuffer {
    unsigned char bytes[multiplier_buffer_bytes];
};

// Windows: [s, e) of a product of length L (a + b, or 2n for a square) are
// product words s .. e - 1, 0 <= s < e <= L; out receives e - s words.
// Operand words that can only reach positions below s or at e and above are
// dropped first, and carries from dropped low words are not included.
// n 64-bit words read as the same memory of 2n little-endian 32-bit words.
inline const uint32_t* as32(const uint64_t* p) { return reinterpret_cast<const uint32_t*>(p); }
inline uint32_t* as32(uint64_t* p) { return reinterpret_cast<uint32_t*>(p); }

class SizedMultiplier {
public:
    uint64_t bits = 0;            // product size the multiplier was built for
    uint64_t spectrum_bytes = 0;  // one spectrum, a multiple of 64
    uint64_t work_bytes = 0;      // the work area, a multiple of 64

    virtual ~SizedMultiplier() = default;

    // Called on both multipliers of a mismatched pair of kept spectra just
    // before the mismatch is raised; no multiplier holds anything to give up.
    virtual void release() {}
    virtual const char* tag() const = 0;

    // 32-bit forms: the ones every implementation must give.
    virtual void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                         uint64_t len) = 0;
    // Square of the operand whose spectrum is S; W may be overwritten, S
    // stays valid when it is another buffer (W == S is allowed).
    virtual void inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out,
                              uint64_t s, uint64_t e) = 0;
    // Product of the operands whose spectra are W and K; W may be
    // overwritten, K stays valid.
    virtual void inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out,
                              uint64_t s, uint64_t e) = 0;

    // 64-bit forms. The defaults read n 64-bit words as the same memory of 2n
    // little-endian 32-bit words and call the 32-bit forms.
    virtual void forward(const TransformContext& ctx, void* work, void* spectrum, const uint64_t* in,
                         uint64_t len);
    virtual void inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint64_t* out,
                              uint64_t s, uint64_t e);
    virtual void inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint64_t* out,
                              uint64_t s, uint64_t e);

    // Combined operations (r: word operand, f: spectrum, x: result).
    // Square of `in`, through spectrum W.
    virtual void sqr_r_x(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                         const uint32_t* in, uint64_t len);
    // Square of `in`, keeping its spectrum in K.
    virtual void sqr_rx_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                           const uint32_t* in, uint64_t len, void* K);
    // `in` times the operand whose spectrum is already in K.
    virtual void mul_rf_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                           const uint32_t* in, uint64_t len, const void* K);
    // in1 * in2.
    virtual void mul_rr_xx(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                           const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2, uint64_t len2);
    // in1 * in2, keeping in2's spectrum in K.
    virtual void mul_rr_xf(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                           const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2, uint64_t len2);

    virtual void sqr_r_x(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W,
                         const uint64_t* in, uint64_t len);
    virtual void sqr_rx_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W,
                           const uint64_t* in, uint64_t len, void* K);
    virtual void mul_rf_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W,
                           const uint64_t* in, uint64_t len, const void* K);
    virtual void mul_rr_xx(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W,
                           const uint64_t* in1, uint64_t len1, void* K, const uint64_t* in2, uint64_t len2);
    virtual void mul_rr_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W,
                           const uint64_t* in1, uint64_t len1, void* K, const uint64_t* in2, uint64_t len2);

    // True when spectra of one multiplier can be used by the other.
    virtual bool same_parameters(const SizedMultiplier& other) const = 0;

protected:
    // An operand or window end of `words32` 32-bit words beyond `bits`
    // raises ConvolutionTooSmallException naming the tag, before any work.
    void check_convolution(uint64_t words32) const;
};

// Destroys a multiplier built into a caller buffer when the scope ends.
class MultiplierGuard {
public:
    explicit MultiplierGuard(SizedMultiplier* m) : m_(m) {}
    ~MultiplierGuard() {
        if (m_) m_->~SizedMultiplier();
    }
    MultiplierGuard(const MultiplierGuard&) = delete;
    MultiplierGuard& operator=(const MultiplierGuard&) = delete;
    SizedMultiplier* operator->() const { return m_; }
    SizedMultiplier& operator*() const { return *m_; }
    SizedMultiplier* get() const { return m_; }

private:
    SizedMultiplier* m_;
};

// What every algorithm object carries, in memory or far memory, for either
// word size: the algorithm tables hold rows of these and check thresholds
// against max_bits.
class MulAlgorithmBase {
public:
    const uint64_t max_bits;  // largest product, in bits, the algorithm accepts
    const char* const tag;    // registry key, also its multipliers' tag()
    const char* const name;
    const char* const version;
    const char* const description;

    // A null name or version becomes the tag, a null description the name as
    // stored.
    MulAlgorithmBase(uint64_t max_bits, const char* tag, const char* name, const char* version,
                     const char* description);
    virtual ~MulAlgorithmBase();

    MulAlgorithmBase(const MulAlgorithmBase&) = delete;
    MulAlgorithmBase& operator=(const MulAlgorithmBase&) = delete;

    // Raises this algorithm's module sizer in the MulSizer so that its tables
    // cover products up to `bits` (a sizer only grows). Nothing by default:
    // the algorithm has no tables.
    virtual void prepare_tables(MulSizer& sizer, uint64_t bits) const;
};

// In-memory multiplication algorithm for words of type W (uint32_t or
// uint64_t). Lengths and positions count words of W.
template <typename W>
class MulAlgorithm : public MulAlgorithmBase {
public:
    using MulAlgorithmBase::MulAlgorithmBase;

    // Spectrum and work bytes of a multiplier for product length L, without
    // building it; returns work + 2 * spectrum.
    virtual uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                  uint64_t tasks) const = 0;
    // Constructs the multiplier for product length L in `buffer` (a
    // MultiplierBuffer). The caller destroys it through its destructor.
    virtual SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const = 0;
    // out[0 .. 2n) = in^2, n >= 1; scratch from the context.
    virtual void sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const = 0;
    // out[0 .. a + b) = A * B, a, b >= 1 in any order of size.
    virtual void mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b,
                     uint64_t nb) const = 0;
    virtual void sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                               uint64_t n) const = 0;
    virtual void mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                               const W* b, uint64_t nb) const = 0;
    // memory_sizes with the two figures discarded.
    virtual uint64_t scratch_bytes(uint64_t length, uint64_t tasks) const;
    // The window through this algorithm's own SizedMultiplier, with the
    // context scratch laid out as [W | K | work]. Checks neither the scratch
    // size nor the table limit: callers size scratch with scratch_bytes.
    virtual void mul_truncated_sized(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a,
                                     uint64_t na, const W* b, uint64_t nb) const;
};

// A transform's algorithm object: its four products build the algorithm's
// own multiplier for the product length and run it in the context scratch,
// laid out as [spectrum | spectrum | work] (a square as [spectrum | work]).
// A multiplier longer than the context's tables cover raises
// LimitExceededException (limit 0, the multiplier's bits); scratch below
// work + 2 spectra raises BufferTooSmallException with an empty name, for
// squares too. Both before anything is written.
template <typename W>
class TransformAlgorithm : public MulAlgorithm<W> {
public:
    using MulAlgorithm<W>::MulAlgorithm;

    void sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const final;
    void mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) const final;
    void sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                       uint64_t n) const final;
    void mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                       const W* b, uint64_t nb) const final;
};

// What far-memory products receive.
struct FarProductContext {
    uint64_t memory_bytes = 0;              // the memory budget
    uint64_t tasks = 1;
    void* work = nullptr;                   // start of the memory work region
    Parallelizer* parallelizer = nullptr;
    TransformTableSet* tables = nullptr;
    uint64_t seek_bytes = 4096;             // the far memory's "BytesPerSeek", never below 4096
};

// The workspace of a far transform run for a far algorithm's request: its
// memory as the I/O buffer, with the default launcher.
SwapScanContext far_request_scan(const FarProductContext& ctx);

// Far-memory multiplication algorithm for words of type W. Memory figures are
// read as (far-memory bytes, memory bytes).
template <typename W>
class SwapAlgorithm : public MulAlgorithmBase {
public:
    using MulAlgorithmBase::MulAlgorithmBase;

    virtual uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                  const FileAllocator* far, uint64_t tasks) const = 0;
    // The far transform for products of `length` words, fitted to the
    // request's memory budget, seek size and tasks, in `buffer` (a
    // MultiplierBuffer); the caller destroys it.
    virtual SwapTransform* build(void* buffer, const FarProductContext& request, uint64_t length) const = 0;
    // Bytes a product of `length` words needs; the lowest bit tells whether
    // the context's memory suffices. 0 by default.
    virtual uint64_t product_bytes_alt(const FarProductContext& ctx, uint64_t length) const;
    virtual uint64_t product_bytes(const FarProductContext& ctx, uint64_t length) const;
    // Window [s, e) of the square of the n words at byte `offset` of `in`,
    // into a new far array of `words` words put into `result`. The in-memory
    // attempt first; when it declines, the far transform built for 2n words
    // and the far square's passes (multiply/far_transform_product.h).
    virtual void sqr_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* status,
                               const FarProductContext& ctx, FileAllocator& alloc, uint64_t words, uint64_t s,
                               uint64_t e, FarMemory& in, uint64_t offset, uint64_t n) const;
    // The same for A * B: the in-memory attempt, else the transform for
    // na + nb words and the four-phase far product.
    virtual void mul_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* status,
                               const FarProductContext& ctx, FileAllocator& alloc, uint64_t words, uint64_t s,
                               uint64_t e, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                               uint64_t b_offset, uint64_t nb) const;
    // memory_sizes with the far figure doubled; returns what it returned.
    virtual uint64_t scratch_bytes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length,
                                   const FileAllocator* far, uint64_t tasks) const;
    // mul_truncated by default.
    virtual void mul_truncated_crt(std::unique_ptr<PersistentMemory>& result, StatusNode* status,
                                   const FarProductContext& ctx, FileAllocator& alloc, uint64_t words, uint64_t s,
                                   uint64_t e, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                                   uint64_t b_offset, uint64_t nb) const;
    // The algorithm's in-memory multiplier for product length L, in a
    // MultiplierBuffer.
    virtual SizedMultiplier* build_in_memory(void* buffer, uint64_t length, const ComputeContext& ctx) const = 0;
    // Squares a far-memory operand entirely in memory when spectrum, work
    // area and room for operand and result fit the context's budget: window
    // [s, e) into a new far array of D words put into `dest`. Returns false,
    // having done nothing, when they do not fit.
    virtual bool swap_try_sqr_in_memory(StatusNode* status, const FarProductContext& ctx, FileAllocator& alloc,
                                        std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s, uint64_t e,
                                        FarMemory& in, uint64_t offset, uint64_t n) const;
    // The same for A * B at full length ("M-Fast"): both spectra of the
    // in-memory multiplier for na + nb words, its work area and both
    // operands (swap_full_product_bytes) must fit the budget.
    virtual bool swap_try_mul_in_memory(StatusNode* status, const FarProductContext& ctx, FileAllocator& alloc,
                                        std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s, uint64_t e,
                                        FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                                        uint64_t b_offset, uint64_t nb) const;
};

// What a product of `length` words takes in memory through m at full
// length: two spectra, the work area and the operands' words, saturating.
template <typename W>
uint64_t swap_full_product_bytes(const SizedMultiplier& m, uint64_t length);

extern template class MulAlgorithm<uint32_t>;
extern template class MulAlgorithm<uint64_t>;
extern template class TransformAlgorithm<uint32_t>;
extern template class TransformAlgorithm<uint64_t>;
extern template class SwapAlgorithm<uint32_t>;
extern template class SwapAlgorithm<uint64_t>;

}  // namespace kvp
