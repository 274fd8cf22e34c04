#include "algorithms/transform_tables.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "multiply/algorithm_table.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"

namespace kvp {

namespace {

constexpr uint64_t kFirstCapacity = uint64_t(1) << 17;
constexpr uint64_t kTopFourBits = uint64_t(0xf) << 60;
constexpr uint64_t kUnbounded = UINT64_MAX;
constexpr uint64_t kSetSlots = 16;

// The sets built so far; destroyed at exit, each giving back its block.
// `current` is stored before `capacity`, so a reader that sees a capacity
// sees the set built for it.
struct TableSets {
    std::mutex mutex;
    TransformTableSet sets[kSetSlots];
    uint64_t count = 0;
    std::atomic<uint64_t> current{0};
    std::atomic<uint64_t> capacity{0};
    std::atomic<uint64_t> bytes{0};  // of every set built
};

TableSets& table_sets() {
    static TableSets sets;
    return sets;
}

// The sets' scope for the tests: while set, acquire_shared_mul_tables hands
// out this set for every length it covers.
std::atomic<TransformTableSet*> scoped_set{nullptr};

// Whether the product tables route products of some length to each integer
// module, by index.
std::vector<bool> routed_modules() {
    MulSizer probe;
    product_table<uint32_t>().prepare_tables(probe, UINT64_MAX - 1);
    product_table<uint64_t>().prepare_tables(probe, UINT64_MAX - 1);
    std::vector<bool> routed(probe.modules.size());
    for (size_t i = 0; i < routed.size(); i++) routed[i] = probe.modules[i].limit != 0;
    return routed;
}

// The tables the product tables' algorithms ask for up to `length` (the
// FFT's only as far as a table routes products to it: its largest tables run
// to hundreds of megabytes), the tables of every integer module a table
// routes to at all for the whole of `length` (their far and direct users
// reach past the routed sizes), and those of `extra` and of
// `extra_algorithm` (either may be null) for `length`, laid out in one
// block. A module no table routes to gets none. Returns the block's bytes.
uint64_t build_set(TransformTableSet& set, uint64_t length, uint64_t capacity, const TwiddleModule* extra,
               const MulAlgorithmBase* extra_algorithm = nullptr) {
    MulSizer sizer;
    product_table<uint32_t>().prepare_tables(sizer, length);
    product_table<uint64_t>().prepare_tables(sizer, length);
    sizer.limit = length;
    const std::vector<bool> routed = routed_modules();
    for (size_t i = 0; i < sizer.modules.size(); i++)
        if (routed[i]) sizer.modules[i].set_limit(length);
    if (extra != nullptr) sizer.twiddle(*extra).set_limit(length);
    if (extra_algorithm != nullptr) extra_algorithm->prepare_tables(sizer, length);
    std::unique_ptr<void, AlignedBlockRelease> block(aligned_malloc_named(sizer.bytes(), 64, "", "Twiddle Tables"));
    TransformTableSet built;
    MulSizer::place_tables(built, block.get(), sizer);
    built.limit = capacity;
    built.block = std::move(block);
    // Only a whole set replaces what the slot held.
    set = std::move(built);
    return sizer.bytes();
}

}  // namespace

uint64_t shared_mul_tables_bytes() { return table_sets().bytes.load(std::memory_order_relaxed); }

uint64_t next_shared_capacity(uint64_t capacity, uint64_t need) {
    uint64_t c = capacity == 0 ? kFirstCapacity : capacity;
    for (;;) {
        if (c & kTopFourBits) return kUnbounded;
        c *= 16;
        if (c >= need) return c;
    }
}

TransformTableSet& acquire_shared_mul_tables(uint64_t length) {
    const uint64_t need = length > UINT64_MAX - 1025 ? UINT64_MAX - 1 : length + 1024;
    if (TransformTableSet* scoped = scoped_set.load(std::memory_order_acquire); scoped != nullptr && scoped->limit >= need)
        return *scoped;
    TableSets& sets = table_sets();
    if (sets.capacity.load(std::memory_order_acquire) >= need)
        return sets.sets[sets.current.load(std::memory_order_relaxed)];

    std::lock_guard<std::mutex> lock(sets.mutex);
    const uint64_t capacity = sets.capacity.load(std::memory_order_relaxed);
    if (capacity >= need) return sets.sets[sets.current.load(std::memory_order_relaxed)];

    const uint64_t grown = next_shared_capacity(capacity, need);
    const uint64_t sizing = grown == kUnbounded ? UINT64_MAX - 1 : grown;
    // Sixteen slots cover every 64-bit length; the last is reused only to
    // stay within the array.
    const uint64_t slot = sets.count < kSetSlots ? sets.count : kSetSlots - 1;
    sets.bytes.fetch_add(build_set(sets.sets[slot], sizing, grown, nullptr), std::memory_order_relaxed);
    if (sets.count < kSetSlots) sets.count++;
    sets.current.store(slot, std::memory_order_relaxed);
    sets.capacity.store(grown, std::memory_order_release);
    return sets.sets[slot];
}

std::unique_ptr<TransformTableSet> make_shared_mul_tables_with(const TwiddleModule& module, uint64_t length) {
    const uint64_t need = length > UINT64_MAX - 1025 ? UINT64_MAX - 1 : length + 1024;
    auto set = std::make_unique<TransformTableSet>();
    build_set(*set, need, need, &module);
    return set;
}

std::unique_ptr<TransformTableSet> make_shared_mul_tables_with(const MulAlgorithmBase& algorithm, uint64_t length) {
    const uint64_t need = length > UINT64_MAX - 1025 ? UINT64_MAX - 1 : length + 1024;
    auto set = std::make_unique<TransformTableSet>();
    build_set(*set, need, need, nullptr, &algorithm);
    return set;
}

SharedMulTablesScope::SharedMulTablesScope(TransformTableSet& set)
    : previous_(scoped_set.exchange(&set, std::memory_order_acq_rel)) {}

SharedMulTablesScope::~SharedMulTablesScope() { scoped_set.store(previous_, std::memory_order_release); }

std::unique_ptr<TransformTableSet> make_private_mul_tables(uint64_t operand_words) {
    const uint64_t length = operand_words > UINT64_MAX / 32 ? UINT64_MAX - 1 : operand_words * 32;
    MulSizer sizer;
    sizer.fft.set_limit(length);
    sizer.limit = length;
    std::unique_ptr<void, AlignedBlockRelease> block(aligned_malloc_named(sizer.bytes(), 64, "", "Twiddle Tables"));
    auto set = std::make_unique<TransformTableSet>();
    MulSizer::place_tables(*set, block.get(), sizer);
    set->limit = length;
    set->block = std::move(block);
    return set;
}

}  // namespace kvp
