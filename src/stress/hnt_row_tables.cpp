#include "stress/hnt_row_tables.h"

#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"

namespace kvp {

std::unique_ptr<TransformTableSet> make_hnt_row_tables(uint64_t size) {
    MulSizer sizer;
    sizer.fft.set_limit(32 * size);
    sizer.limit = 32 * size;
    auto set = std::make_unique<TransformTableSet>();
    set->block.reset(aligned_malloc(sizer.bytes(), 64));
    MulSizer::place_tables(*set, set->block.get(), sizer);
    return set;
}

}  // namespace kvp
