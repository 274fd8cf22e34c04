#include "multiply/table_sizers.h"

#include "core/raise.h"
#include "platform/memory/aligned_malloc.h"
#include "transforms/c17/c17_params.h"
#include "transforms/c17/c17_tables.h"
#include "transforms/ntt32/ntt32_params.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt64/ntt64_params.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/vst/vst_params.h"
#include "transforms/vst/vst_tables.h"

namespace kvp {

namespace {

const ModuleLayout& layout_of(TransformModule module) {
    switch (module) {
        case TransformModule::n32: return ntt32_layout;
        case TransformModule::n64: return ntt64_layout;
        case TransformModule::vst: return vst_layout;
        case TransformModule::c17: return c17_layout;
    }
    throw_unreachable();
}

bool valid_b(uint32_t b) { return b == 1 || b == 3 || b == 5 || b == 7; }

constexpr uint64_t default_level_bound = 524288;

}  // namespace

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

TwiddleSizer::TwiddleSizer(TransformModule module, uint64_t limit)
    : TableSizer(layout_of(module).base_bytes), module(module) {
    set_limit(limit);
}

void TwiddleSizer::set_limit(uint64_t new_limit) {
    for (auto& row : levels) {
        for (auto& entry : row) entry = TwiddleLevels{};
    }
    limit = new_limit;
    switch (module) {
        case TransformModule::n32:
            ntt32_mark_table_levels(*this, ntt32_tuned_rows);
            ntt32_mark_table_levels(*this, ntt32_default_rows);
            break;
        case TransformModule::n64:
            ntt64_mark_table_levels(*this, ntt64_tuned_rows);
            ntt64_mark_table_levels(*this, ntt64_default_rows);
            break;
        case TransformModule::vst:
            vst_mark_table_levels(*this, vst_tuned_rows);
            vst_mark_table_levels(*this, vst_default_rows);
            break;
        case TransformModule::c17:
            c17_mark_table_levels(*this, c17_tuned_rows);
            c17_mark_table_levels(*this, c17_default_rows);
            break;
    }
    update_bytes();
}

void TwiddleSizer::default_levels(TransformModule module, uint32_t p, uint32_t b, uint32_t& bk_levels,
                                  uint32_t& ck_levels) {
    uint32_t b_index = b / 2;
    if (!valid_b(b)) throw_abort_signal();
    static constexpr uint32_t e_n32[4] = {8, 7, 6, 6};
    static constexpr uint32_t e_other[4] = {7, 6, 5, 5};
    bool n32 = module == TransformModule::n32;
    uint32_t e = n32 ? e_n32[b_index] : e_other[b_index];

    // Both give 135168, 200704, 167936, 233472 for b = 1, 3, 5, 7.
    uint64_t f = (uint64_t(b) << (e + (n32 ? 9 : 10))) + 4096;
    uint32_t doublings = 0;
    do {
        f *= 2;
        doublings++;
    } while (f <= default_level_bound);
    ck_levels = 7 + doublings;

    uint32_t w = module == TransformModule::vst ? 10 : 11;
    uint64_t g = (uint64_t(p) * b) << (w + e);
    doublings = 0;
    // p 0 would never grow; no mode is 0, but the walk must end.
    while (g != 0 && g <= default_level_bound) {
        g *= 2;
        doublings++;
    }
    bk_levels = e + 4 + doublings;
}

void TwiddleSizer::mark_levels(uint32_t p, uint32_t b, uint32_t bk_levels, uint32_t ck_levels) {
    if (!valid_b(b)) throw_abort_signal();
    if (p >= mode_slots) throw_invalid_parameters("", "Out-of-bounds.");
    if (bk_levels == 0 || ck_levels == 0) default_levels(module, p, b, bk_levels, ck_levels);
    TwiddleLevels& entry = levels[p][b / 2];
    entry.used = true;
    if (bk_levels > entry.bk_levels) entry.bk_levels = bk_levels;
    if (ck_levels > entry.ck_levels) entry.ck_levels = ck_levels;
}

void TwiddleSizer::mark(uint32_t p, uint32_t b, uint32_t bk_levels, uint32_t ck_levels) {
    mark_levels(p, b, bk_levels, ck_levels);
    update_bytes();
}

void TwiddleSizer::update_bytes() {
    std::span<const ModeDescriptor> map;
    PairBytes pair_bytes = nullptr;
    switch (module) {
        case TransformModule::n32:
            map = ntt32_mode_map();
            pair_bytes = Ntt32Tables::bytes;
            break;
        case TransformModule::n64:
            map = ntt64_mode_map();
            pair_bytes = Ntt64TableSpec::bytes;
            break;
        case TransformModule::vst:
            map = vst_mode_map();
            pair_bytes = VstTableSpec::bytes;
            break;
        case TransformModule::c17:
            map = c17_mode_map();
            pair_bytes = C17Tables::bytes_needed;
            break;
    }
    uint64_t total = 0;
    for (const ModeDescriptor& mode : map) {
        const TwiddleLevels& e = entry(mode.p, mode.b);
        if (e.used) total += round_up_64(pair_bytes(mode, e.bk_levels, e.ck_levels));
    }
    table_bytes = total;
}

void TwiddleSizer::build(void* base, void* tables) const {
    switch (module) {
        case TransformModule::n32:
            setup_module_tables_n32(base, *this);
            build_module_tables_n32(base, tables);
            break;
        case TransformModule::n64:
            setup_module_tables_n64(base, *this);
            build_module_tables_n64(base, tables);
            break;
        case TransformModule::vst:
            setup_module_tables_vst(base, *this);
            build_module_tables_vst(base, tables);
            break;
        case TransformModule::c17:
            setup_module_tables_c17(base, *this);
            build_module_tables_c17(base, tables);
            break;
    }
}

void TwiddleSizer::allocate_n32(void*& out, const TwiddleSizer& sizer) { TableSizer::allocate(out, sizer); }
void TwiddleSizer::allocate_n64(void*& out, const TwiddleSizer& sizer) { TableSizer::allocate(out, sizer); }
void TwiddleSizer::allocate_vst(void*& out, const TwiddleSizer& sizer) { TableSizer::allocate(out, sizer); }
void TwiddleSizer::allocate_c17(void*& out, const TwiddleSizer& sizer) { TableSizer::allocate(out, sizer); }

void AlignedBlockRelease::operator()(void* p) const noexcept { aligned_free_or_exit(p); }

uint64_t MulSizer::bytes() const { return fft.bytes() + n32.bytes() + n64.bytes() + vst.bytes() + c17.bytes(); }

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
