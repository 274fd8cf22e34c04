// The transform tables one Hybrid NTT row needs, in a block of their own.
#pragma once

#include <memory>

namespace kvp {

class TransformTableSet;
struct HybridNttRow;

// A fresh MulSizer holding only the floating-point FFT's block tables for
// the row's elements (32e bits), its limit the row's capacity, laid out in
// one 64-byte-aligned block that the new set owns.
std::unique_ptr<TransformTableSet> make_hnt_row_tables(const HybridNttRow& row);

}  // namespace kvp
