#include "multiply/table_sizers.h"

#include "core/raise.h"
#include "platform/aligned_malloc.h"

namespace kvp {

uint64_t TableSizer::bytes() const { return limit == 0 ? 0 : base_bytes + table_bytes; }

void* TableSizer::place(void* p) const {
    if (limit == 0) return p;
    unsigned char* base = static_cast<unsigned char*>(p);
    build(base, base + base_bytes);
    return base + bytes();
}

void TableSizer::allocate(void*& out, const TableSizer& sizer) {
    void* block = aligned_malloc(sizer.bytes(), 64);
    try {
        sizer.place(block);
    } catch (...) {
        aligned_free(block);
        throw;
    }
    out = block;
}

MulSizer::MulSizer() {
    modules.reserve(twiddle_modules().size());
    for (const TwiddleModule* module : twiddle_modules()) modules.emplace_back(*module);
}

uint64_t MulSizer::bytes() const {
    uint64_t total = fft.bytes();
    for (const TwiddleSizer& module : modules) total += module.bytes();
    return total;
}

void* MulSizer::place_tables(TransformTableSet& set, void* p, const MulSizer& sizer) {
    set.limit = sizer.limit;
    void* cursor = p;
    auto place_one = [&cursor](const TableSizer& module_sizer, void*& start) {
        if (module_sizer.limit == 0) {
            start = nullptr;
            return;
        }
        start = cursor;
        cursor = module_sizer.place(cursor);
    };
    place_one(sizer.fft, set.fft);
    for (const TwiddleSizer& module : sizer.modules) place_one(module, set.tables_of(*module.module));
    return cursor;
}

}  // namespace kvp
