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

void AlignedBlockRelease::operator()(void* p) const noexcept { aligned_free_or_exit(p); }

uint64_t MulSizer::bytes() const { return fft.bytes() + n32.bytes() + n64.bytes() + vst.bytes() + c17.bytes(); }

TwiddleSizer& MulSizer::twiddle(TransformModule module) {
    switch (module) {
        case TransformModule::n32: return n32;
        case TransformModule::n64: return n64;
        case TransformModule::vst: return vst;
        case TransformModule::c17: return c17;
    }
    throw_unreachable();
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
    place_one(sizer.n32, set.n32);
    place_one(sizer.n64, set.n64);
    place_one(sizer.vst, set.vst);
    place_one(sizer.c17, set.c17);
    return cursor;
}

}  // namespace kvp
