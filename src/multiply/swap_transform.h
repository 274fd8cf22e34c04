// The far-memory transform: a transform sized for one product length whose
// spectra live in far memory and whose operations stream them through the
// workspace's I/O buffer. A far-memory algorithm object builds one in a
// caller buffer (a MultiplierBuffer) and the far products run it: a square
// is forward, fsqr, inverse; a product forward twice, fmul, inverse, all on
// one object. The wrap-around pairs serve the two halves the far CRT product
// joins (transforms/ntt/crt.h).
//
// Every operation takes the workspace of the call (`SwapScanContext`: the
// I/O buffer and its size, tasks, Parallelizer, launcher and the transform
// tables), a status node (null: nothing shown) and far places as an array and
// a byte offset. Lengths and windows count 32-bit words in the plain forms;
// the 64-bit forms take 64-bit words and, unless a transform gives its own,
// run the 32-bit form on the same bytes with every count doubled.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"

namespace kvp {

class FarMemory;
class StatusNode;

class SwapTransform {
public:
    uint64_t bits = 0;            // the longest product it takes, in bits
    uint64_t spectrum_bytes = 0;  // one spectrum in far memory
    uint64_t scratch_bytes = 0;   // the workspace an operation needs
    uint64_t conv_bits = 0;       // the wrap length of the cyclic and negacyclic halves, in bits
    uint64_t tasks = 1;

    virtual ~SwapTransform() = default;

    virtual const char* tag() const = 0;
    // The out-of-core passes one transform makes.
    virtual uint32_t pass_count() const = 0;

    // `length` words at the source into the spectrum (the cyclic transform).
    virtual void forward(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                         uint64_t spectrum_offset, uint64_t length, FarMemory& source, uint64_t source_offset) const = 0;
    virtual void forward64(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                           uint64_t spectrum_offset, uint64_t length, FarMemory& source, uint64_t source_offset) const;
    // target = source squared, pointwise; target and source may be one place.
    virtual void fsqr(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
                      FarMemory& source, uint64_t source_offset) const = 0;
    // target = target times other, pointwise.
    virtual void fmul(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
                      FarMemory& other, uint64_t other_offset) const = 0;
    // Product words [s, end) of the spectrum, carries settled, word s at the
    // destination offset.
    virtual void inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                         uint64_t spectrum_offset, uint64_t s, FarMemory& destination, uint64_t destination_offset,
                         uint64_t end) const = 0;
    virtual void inverse64(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                           uint64_t spectrum_offset, uint64_t s, FarMemory& destination,
                           uint64_t destination_offset, uint64_t end) const;
    // Whether spectra of one transform can be used by the other.
    virtual bool same_parameters(const SwapTransform& other) const = 0;

    // The halves of the far CRT product: conv_bits / 32 words each. A
    // transform that no far CRT product uses keeps these, which stop the
    // program.
    virtual void forward_cyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                uint64_t source_offset) const;
    virtual void forward_cyclic64(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                  uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                  uint64_t source_offset) const;
    // The product modulo 2^conv_bits - 1; returns 0.
    virtual uint32_t inverse_cyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                    uint64_t spectrum_offset, FarMemory& destination,
                                    uint64_t destination_offset) const;
    virtual void forward_negacyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                    uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                    uint64_t source_offset) const;
    virtual void forward_negacyclic64(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                      uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                      uint64_t source_offset) const;
    // The product modulo 2^conv_bits + 1; returns 1 when it is 2^conv_bits
    // (its words then all zero).
    virtual uint32_t inverse_negacyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                        uint64_t spectrum_offset, FarMemory& destination,
                                        uint64_t destination_offset) const;
};

// The forward and inverse of t in words of W: the plain forms for 32-bit
// words, the 64-bit forms for 64-bit ones.
template <typename W>
void swap_forward(const SwapTransform& t, StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                  uint64_t spectrum_offset, uint64_t length, FarMemory& source, uint64_t source_offset) {
    if constexpr (sizeof(W) == 8) {
        t.forward64(node, workspace, spectrum, spectrum_offset, length, source, source_offset);
    } else {
        t.forward(node, workspace, spectrum, spectrum_offset, length, source, source_offset);
    }
}

template <typename W>
void swap_inverse(const SwapTransform& t, StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                  uint64_t spectrum_offset, uint64_t s, FarMemory& destination, uint64_t destination_offset,
                  uint64_t end) {
    if constexpr (sizeof(W) == 8) {
        t.inverse64(node, workspace, spectrum, spectrum_offset, s, destination, destination_offset, end);
    } else {
        t.inverse(node, workspace, spectrum, spectrum_offset, s, destination, destination_offset, end);
    }
}

// A far transform built in a caller buffer, destroyed with the guard (none
// for null).
class SwapTransformGuard {
public:
    explicit SwapTransformGuard(SwapTransform* t = nullptr) : t_(t) {}
    ~SwapTransformGuard() { reset(); }
    SwapTransformGuard(const SwapTransformGuard&) = delete;
    SwapTransformGuard& operator=(const SwapTransformGuard&) = delete;

    // Destroys the one held and takes `t`.
    void reset(SwapTransform* t = nullptr) {
        if (t_ != nullptr) t_->~SwapTransform();
        t_ = t;
    }
    SwapTransform* get() const { return t_; }
    SwapTransform* operator->() const { return t_; }
    SwapTransform& operator*() const { return *t_; }

private:
    SwapTransform* t_;
};

}  // namespace kvp
