#include "algorithms/transform_tables.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "multiply/algorithm_table.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"

namespace kvp {

namespace {

constexpr uint64_t kFirstLimit = uint64_t(1) << 17;
constexpr uint64_t kBoundedLimit = uint64_t(1) << 60;
constexpr uint64_t kSetSlots = 16;

// The sets built so far; destroyed at exit, each giving back its block.
struct TableSets {
    std::mutex mutex;
    std::unique_ptr<TransformTableSet> sets[kSetSlots];
    uint64_t count = 0;
    std::atomic<TransformTableSet*> current{nullptr};
};

TableSets& table_sets() {
    static TableSets sets;
    return sets;
}

// The next limit that covers `request`, by factors of 16 from `from`.
uint64_t grown_limit(uint64_t from, uint64_t request) {
    uint64_t limit = from;
    while (limit < request) {
        if (limit > kBoundedLimit / 16) return UINT64_MAX;
        limit *= 16;
    }
    return limit;
}

// The tables the product tables' algorithms ask for up to `limit` (the FFT's
// only as far as a table routes products to it: its largest tables run to
// hundreds of megabytes) and every integer module's tables for `limit`, laid
// out in one block.
void build_set(TransformTableSet& set, uint64_t limit) {
    MulSizer sizer;
    product_table<uint32_t>().prepare_tables(sizer, limit);
    product_table<uint64_t>().prepare_tables(sizer, limit);
    sizer.limit = limit;
    for (TwiddleSizer& module : sizer.modules) module.set_limit(limit);
    std::unique_ptr<void, AlignedBlockRelease> block(aligned_malloc_named(sizer.bytes(), 64, "", "Twiddle Tables"));
    MulSizer::place_tables(set, block.get(), sizer);
    set.block = std::move(block);
}

}  // namespace

TransformTableSet& acquire_transform_tables(uint64_t bits) {
    const uint64_t request = bits >= UINT64_MAX - 1024 ? UINT64_MAX - 1 : bits + 1024;
    TableSets& sets = table_sets();
    TransformTableSet* current = sets.current.load(std::memory_order_acquire);
    if (current != nullptr && current->limit >= request) return *current;

    std::lock_guard<std::mutex> lock(sets.mutex);
    current = sets.current.load(std::memory_order_relaxed);
    if (current != nullptr && current->limit >= request) return *current;

    const uint64_t limit = grown_limit(current != nullptr ? current->limit : kFirstLimit, request);
    if (sets.count == kSetSlots) {
        // Full: the last set is rebuilt in place.
        TransformTableSet& last = *sets.sets[kSetSlots - 1];
        build_set(last, limit);
        sets.current.store(&last, std::memory_order_release);
        return last;
    }
    auto set = std::make_unique<TransformTableSet>();
    build_set(*set, limit);
    TransformTableSet* made = set.get();
    sets.sets[sets.count++] = std::move(set);
    sets.current.store(made, std::memory_order_release);
    return *made;
}

}  // namespace kvp
