// The in-cache networks behind the Vector Transform's block kernels, one
// instantiation per kernel length L = B * 2^K (B = 1, 3, 5, 7): the forward
// network (natural points in, transform values out in the kernel order,
// unreduced), the inverse network (kernel order in, L times the inverse
// transform out in natural order, unreduced), and the 48-bit stored form of
// a block. Blocks are L doubles, 32-byte aligned, four consecutive points to
// a vector; every value an integer-valued double.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvp {

struct VstPrimeRecord;

// Second-level (or non-temporal) prefetches of up to two 6L-byte regions,
// handed out a few at a time as the passes of a network run: for each region
// its first byte, then bytes 96g + 31 and 96g + 95 of every 96-byte group g,
// so every 64-byte line of a 32-byte aligned region is named. A null region
// issues nothing; the prefetches never change a result.
class VstPrefetcher {
public:
    VstPrefetcher() = default;
    VstPrefetcher(uint32_t length, const void* first, const void* second = nullptr, bool non_temporal = false)
        : first_(static_cast<const char*>(first)),
          second_(first != nullptr ? static_cast<const char*>(second) : nullptr),
          per_region_(length / 8 + 1),
          non_temporal_(non_temporal) {}

    // The next `count` addresses, if any are left.
    void issue(uint32_t count) {
        for (; count != 0 && next_ < 2 * per_region_; --count, ++next_) {
            const char* region = next_ < per_region_ ? first_ : second_;
            if (region == nullptr) {
                next_ = 2 * per_region_;
                return;
            }
            const uint32_t i = next_ % per_region_;
            const char* address = region + (i == 0 ? 0 : 96 * ((i - 1) / 2) + ((i - 1) % 2 == 0 ? 31 : 95));
            if (non_temporal_)
                _mm_prefetch(address, _MM_HINT_NTA);
            else
                _mm_prefetch(address, _MM_HINT_T1);
        }
    }
    void issue_rest() { issue(2 * per_region_); }

private:
    const char* first_ = nullptr;
    const char* second_ = nullptr;
    uint32_t per_region_ = 0;
    uint32_t next_ = 0;
    bool non_temporal_ = false;
};

// Forward transform in place: X[m] = sum x[n] W^(nm) mod p, W the record's
// root of order L, left at the kernel-order position of m.
template <int B, int K>
void vst_forward_network(const VstPrimeRecord& record, double* block, VstPrefetcher& prefetch);

// Inverse transform in place: point n gets sum_j X[j] W^(-n sigma(j)), X[j]
// the value at kernel-order position j (sigma(j) its transform index). The
// inputs are reduced values (within about p/2); the outputs stay below 2.5p.
template <int B, int K>
void vst_inverse_network(const VstPrimeRecord& record, double* block, VstPrefetcher& prefetch);

// The stored form: L/16 groups of 96 bytes, one 48-bit field r + 2^47 per
// value (r the balanced residue). Stores with streaming stores; the block is
// left unchanged.
void vst_store_block(const VstPrimeRecord& record, const double* block, void* stored, uint32_t length);
// Decodes with streaming loads: every field f becomes the double f - 2^47.
void vst_decode_block(const void* stored, double* block, uint32_t length);

}  // namespace kvp
