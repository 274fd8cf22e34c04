/*
 * Reserves the FFT sizes in a sizer, allocates the bytes it then asks for and lays the tables out
 * there.
 */
#include "stress/hnt_row_tables.h"

#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/fft/hybrid_ntt_lengths.h"

namespace kvp {

std::unique_ptr<TransformTableSet> make_hnt_row_tables(const HybridNttRow& row) {
    const HybridNttParams params = HybridNttParams::of_row(row);
    MulSizer sizer;
    sizer.fft.reserve(32 * params.element_words);
    sizer.limit = params.capacity_bits;
    auto set = std::make_unique<TransformTableSet>();
    set->block.reset(aligned_malloc(sizer.bytes(), 64));
    // The sizer must be unchanged since bytes(), which sized the block.
    MulSizer::place_tables(*set, set->block.get(), sizer);
    return set;
}

}  // namespace kvp
