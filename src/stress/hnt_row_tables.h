// The transform tables one Hybrid NTT length needs, in a block of their own.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class TransformTableSet;

// A fresh MulSizer whose floating-point FFT sizer is set for 32 * t bits
// (t the row's Hybrid NTT size), one 64-byte-aligned block of its bytes,
// placed into a new set that owns the block. A size beyond the FFT's largest
// product raises LimitExceededException.
std::unique_ptr<TransformTableSet> make_hnt_row_tables(uint64_t size);

}  // namespace kvp
