/*
 * Turns sizers into memory: a byte count fixes the size of the block, then records and tables are
 * written at addresses derived from the same counts. A single sizer goes through allocate and
 * place, while MulSizer lays several modules out in one block with place_tables. Both paths rely
 * on limits and marks staying unchanged between counting and placing.
 */
#include "multiply/table_sizers.h"

#include <utility>
#include <vector>

#include "core/raise.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/aligned_malloc.h"

namespace kvp {

uint64_t TableSizer::bytes() const { return limit == 0 ? 0 : base_bytes + table_bytes; }

void TableSizer::build_parallel(void* base, void* tables, Parallelizer&, uint64_t) const { build(base, tables); }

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
    // twiddle_modules() runs by index, so a sizer lands at its module's index, which twiddle()
    // relies on.
    for (const TwiddleModule* module : twiddle_modules()) modules.emplace_back(*module);
}

uint64_t MulSizer::bytes() const {
    uint64_t total = fft.bytes();
    for (const TwiddleSizer& module : modules) total += module.bytes();
    return total;
}

void* MulSizer::place_tables(TransformTableSet& set, void* p, const MulSizer& sizer, Parallelizer* parallelizer,
                             uint64_t tasks) {
    set.limit = sizer.limit;
    std::vector<std::pair<const TableSizer*, unsigned char*>> builds;
    unsigned char* cursor = static_cast<unsigned char*>(p);
    // Addresses are settled one after another, since a start depends on the sizes before it. With
    // the FFT off and two modules of 4096 and 8192 bytes, the starts are null, p and p + 4096, and
    // the end is p + 12288.
    auto place_one = [&](const TableSizer& module_sizer, void*& start) {
        if (module_sizer.limit == 0) {
            start = nullptr;
            return;
        }
        start = cursor;
        builds.emplace_back(&module_sizer, cursor);
        cursor += module_sizer.bytes();
    };
    place_one(sizer.fft, set.fft);
    for (const TwiddleSizer& module : sizer.modules) place_one(module, set.tables_of(*module.module));

    // The builds write to separate byte ranges, so they may run in any order.
    const auto build = [&](uint64_t i) {
        const auto [module_sizer, base] = builds[i];
        if (parallelizer == nullptr) {
            module_sizer->build(base, base + module_sizer->base_bytes);
        } else {
            module_sizer->build_parallel(base, base + module_sizer->base_bytes, *parallelizer, tasks);
        }
    };
    // The modules side by side: each may spread its own work further.
    run_range_calling(parallelizer, tasks, 0, builds.size(), build);
    return cursor;
}

}  // namespace kvp
