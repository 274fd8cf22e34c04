/*
 * Keeps the list of registered modules and works out how many table levels a module's (p, b) pairs
 * need. Parameter rows raise entries of the level table, the module's own callbacks turn that
 * table into a byte count, and the same levels later drive the build. A change to the levels
 * therefore has to be followed by a recount before memory is taken.
 */
#include "multiply/twiddle_sizer.h"

#include "core/fatal.h"
#include "core/raise.h"
#include "multiply/param_record.h"

namespace kvp {

namespace {

bool valid_b(uint32_t b) { return b == 1 || b == 3 || b == 5 || b == 7; }

constexpr uint64_t default_level_bound = 524288;

struct TwiddleRegistry {
    TwiddleModule* modules[twiddle_module_slots] = {};
    uint32_t count = 0;
};

// Filled on the start-up thread before anything reads it.
TwiddleRegistry module_registry;

}  // namespace

void register_twiddle_module(TwiddleModule& module) {
    // The index test comes first: an unregistered module carries all-ones, which fails it before
    // the array is read.
    if (module.index < module_registry.count && module_registry.modules[module.index] == &module) return;
    if (module_registry.count == twiddle_module_slots) fatal_error("Too many transform modules.");
    module.index = module_registry.count;
    module_registry.modules[module_registry.count++] = &module;
}

std::span<TwiddleModule* const> twiddle_modules() {
    return std::span<TwiddleModule* const>(module_registry.modules, module_registry.count);
}

TwiddleSizer::TwiddleSizer(const TwiddleModule& module, uint64_t limit)
    : TableSizer(module.layout.base_bytes), module(&module) {
    set_limit(limit);
}

void TwiddleSizer::set_limit(uint64_t new_limit) {
    // Marks only raise levels, so without this reset a smaller limit would keep the old, larger
    // needs. The limit is stored before the two walks because they read it from the sizer.
    for (auto& row : levels) {
        for (auto& entry : row) entry = TwiddleLevels{};
    }
    limit = new_limit;
    mark_table_levels(*this, module->tuned_rows);
    mark_table_levels(*this, module->default_rows);
    update_bytes();
}

void TwiddleSizer::default_levels(const TwiddleModule& module, uint32_t p, uint32_t b, uint32_t& bk_levels,
                                  uint32_t& ck_levels) {
    uint32_t b_index = b / 2;
    if (!valid_b(b)) throw_abort_signal();
    const DefaultLevelRule& rule = module.levels;
    uint32_t e = rule.exponents[b_index];

    // Every module gives 135168, 200704, 167936, 233472 for b = 1, 3, 5, 7.
    uint64_t f = (uint64_t(b) << (e + rule.ck_shift)) + 4096;
    // For b = 1, 135168 doubles to 270336 and then to 540672, which passes the bound: two
    // doublings, so ck_levels is 9.
    uint32_t doublings = 0;
    do {
        f *= 2;
        doublings++;
    } while (f <= default_level_bound);
    ck_levels = 7 + doublings;

    // A start of 196608 takes two doublings (393216, 786432) and gives e + 6; a start already
    // above the bound takes none and gives e + 4.
    uint64_t g = (uint64_t(p) * b) << (rule.bk_shift + e);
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
    // One zero is enough to replace both values, even when the other is nonzero.
    if (bk_levels == 0 || ck_levels == 0) default_levels(*module, p, b, bk_levels, ck_levels);
    TwiddleLevels& entry = levels[p][b / 2];
    entry.used = true;
    if (bk_levels > entry.bk_levels) entry.bk_levels = bk_levels;
    if (ck_levels > entry.ck_levels) entry.ck_levels = ck_levels;
}

void TwiddleSizer::mark(uint32_t p, uint32_t b, uint32_t bk_levels, uint32_t ck_levels) {
    mark_levels(p, b, bk_levels, ck_levels);
    update_bytes();
}

void TwiddleSizer::update_bytes() { table_bytes = module->tables->bytes(*this); }

void TwiddleSizer::build(void* base, void* tables) const { module->tables->build(*this, base, tables); }

void TwiddleSizer::build_parallel(void* base, void* tables, Parallelizer& parallelizer, uint64_t tasks) const {
    if (module->tables->build_parallel == nullptr) {
        build(base, tables);
        return;
    }
    module->tables->build_parallel(*this, base, tables, parallelizer, tasks);
}

// The limit is 1 rather than 0 because a sizer with limit 0 counts no bytes and place would write
// nothing.
void TwiddleSizer::allocate_for_params(void*& out, const TwiddleModule& module, const ParamRecord& params) {
    // Limit 1 marks only the first rows; the candidate's own levels come on top.
    TwiddleSizer sizer(module, 1);
    sizer.mark(static_cast<uint32_t>(params.p), static_cast<uint32_t>(params.m),
               static_cast<uint32_t>(params.pbk + params.bk), static_cast<uint32_t>(params.ck));
    TableSizer::allocate(out, sizer);
}

void mark_table_levels(TwiddleSizer& sizer, const std::vector<ParamRow>& rows) {
    for_each_row_taken(*sizer.module, rows, sizer.limit, [&sizer](const ParamRow& row) {
        // A row with pbk 0, bk 5 and ck 6 counts as untuned and passes 0 and 0, so mark_levels
        // takes the defaults for both. Only the levels change here: table_bytes is out of date
        // until the caller runs update_bytes.
        bool tuned = row.pbk != 0 && row.bk != 0 && row.ck != 0;
        uint32_t bk_levels = tuned ? uint32_t(row.pbk + row.bk) : 0;
        uint32_t ck_levels = tuned ? uint32_t(row.ck) : 0;
        sizer.mark_levels(uint32_t(row.p), uint32_t(row.m), bk_levels, ck_levels);
    });
}

}  // namespace kvp
