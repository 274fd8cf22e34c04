/*
 * Turns short lists of tags into ordered tables and answers each product's lookup from them.
 * Start-up must first register the algorithms and then call build_mul_tables: a tag registered
 * later is skipped with a warning, and reading a global table before it is built is fatal.
 * Products go through product_table<W>(), which prefers an installed table to the start-up one,
 * then through a first-fit search over the rows.
 */
#include "multiply/algorithm_table.h"

#include <atomic>

#include <optional>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "multiply/table_sizers.h"

namespace kvp {

namespace {

constexpr uint64_t all_ones = ~uint64_t(0);

// Function-local statics: built when start-up first asks for them, destroyed
// at exit in reverse order, independent of the order files are initialised.
std::map<std::string, AlgorithmSlots>& registry_storage() {
    static std::map<std::string, AlgorithmSlots> registry;
    return registry;
}

// Each table stays an empty optional until build_mul_tables fills it. The enumerator's value is
// the array index, so the enumerators must stay within 0 to 3.
std::optional<AlgorithmTable>& table_storage(AlgorithmSlot slot) {
    static std::optional<AlgorithmTable> tables[4];
    return tables[static_cast<int>(slot)];
}

const AlgorithmTable& built_table(AlgorithmSlot slot) {
    const std::optional<AlgorithmTable>& table = table_storage(slot);
    if (!table) fatal_error("The multiplication algorithm tables were read before start-up built them.");
    return *table;
}

// Null means the algorithm has no form for this slot; the table constructor turns that into a
// warning.
const MulAlgorithmBase* slot_of(const AlgorithmSlots& slots, AlgorithmSlot slot) {
    switch (slot) {
        case AlgorithmSlot::basic32: return slots.basic32;
        case AlgorithmSlot::basic64: return slots.basic64;
        case AlgorithmSlot::swap32: return slots.swap32;
        case AlgorithmSlot::swap64: return slots.swap64;
    }
    return nullptr;
}

uint64_t word_bits_of(AlgorithmSlot slot) {
    return slot == AlgorithmSlot::basic32 || slot == AlgorithmSlot::swap32 ? 32 : 64;
}

// One pointer per word type; null means that the start-up table is in use.
template <typename W>
std::atomic<const AlgorithmTable*>& installed_table() {
    static std::atomic<const AlgorithmTable*> table{nullptr};
    return table;
}

// The in-memory algorithm of W's size for a product of `length` words.
template <typename W>
const MulAlgorithm<W>& product_algorithm(uint64_t length) {
    // The cast is unchecked. It holds because a basic table takes just the form of its own slot,
    // and a table given to set_product_table must likewise contain only MulAlgorithm<W> objects.
    return static_cast<const MulAlgorithm<W>&>(product_table<W>().get_algorithm(length));
}

}  // namespace

const std::map<std::string, AlgorithmSlots>& mul_algorithm_registry() { return registry_storage(); }

// The assignment replaces all four forms together, so a slot left null in the new set also removes
// the earlier form. Tables already built keep the pointers they copied.
void register_mul_algorithm(const std::string& tag, const AlgorithmSlots& slots) { registry_storage()[tag] = slots; }

void build_mul_tables(const AlgorithmList& basic, const AlgorithmList& swap) {
    // The first table stands for all four in this test, since they are filled together.
    if (table_storage(AlgorithmSlot::basic32)) return;
    table_storage(AlgorithmSlot::basic32).emplace(basic, "Basic: 32-bit Word", AlgorithmSlot::basic32);
    table_storage(AlgorithmSlot::basic64).emplace(basic, "Basic: 64-bit Word", AlgorithmSlot::basic64);
    table_storage(AlgorithmSlot::swap32).emplace(swap, "Swap: 32-bit Word", AlgorithmSlot::swap32);
    table_storage(AlgorithmSlot::swap64).emplace(swap, "Swap: 64-bit Word", AlgorithmSlot::swap64);
}

const AlgorithmTable& mul_table_basic32() { return built_table(AlgorithmSlot::basic32); }
const AlgorithmTable& mul_table_basic64() { return built_table(AlgorithmSlot::basic64); }
const AlgorithmTable& mul_table_swap32() { return built_table(AlgorithmSlot::swap32); }
const AlgorithmTable& mul_table_swap64() { return built_table(AlgorithmSlot::swap64); }

AlgorithmTable::AlgorithmTable(const char* name, uint64_t word_bits) : name(name), word_bits(word_bits) {}

AlgorithmTable::AlgorithmTable(AlgorithmList list, const char* name, AlgorithmSlot slot)
    : name(name), word_bits(word_bits_of(slot)) {
    const auto& registry = mul_algorithm_registry();
    // Dividing by the word size as a shift: 2^5 = 32 and 2^6 = 64.
    const unsigned shift = word_bits == 32 ? 5 : 6;
    for (const auto& [tag, bits] : list) {
        auto it = registry.find(tag);
        if (it == registry.end()) {
            Console::print_warning("Skipping unknown algorithm: " + tag);
            continue;
        }
        const MulAlgorithmBase* algorithm = slot_of(it->second, slot);
        if (algorithm == nullptr) {
            Console::print_warning("Warning: " + tag + " does not support: \"" + std::string(this->name) + "\"");
            continue;
        }
        // A limit of 65536 bits becomes 2048 words of 32 bits or 1024 of 64. The shift rounds
        // down, so two limits within the same word, such as 100 and 120 bits at 64-bit words, both
        // become 1, and add() raises on the second.
        add(bits >> shift, algorithm);
    }
}

// Moving the unique_ptrs leaves the algorithm objects where they are, so the raw pointers in the
// moved rows stay valid. Clearing the source leaves it an empty table whose lookups find no row.
AlgorithmTable::AlgorithmTable(AlgorithmTable&& other) noexcept
    : name(other.name), word_bits(other.word_bits), rows_(std::move(other.rows_)), owned_(std::move(other.owned_)) {
    other.rows_.clear();
    other.owned_.clear();
}

AlgorithmTable::~AlgorithmTable() = default;

void AlgorithmTable::add(uint64_t threshold, const MulAlgorithmBase* algorithm) {
    if (algorithm == nullptr) return;
    if (!rows_.empty() && rows_.back().threshold >= threshold)
        throw StringException("AlgorithmTable::add()", "Thresholds must be increasing.");
    // threshold * word_bits > max_bits, without overflowing the product.
    if (threshold > algorithm->max_bits / word_bits)
        throw StringException("AlgorithmTable::add()", "Thresholds is larger than maximum size.");
    rows_.push_back(Row{threshold, algorithm});
}

void AlgorithmTable::add_owned(uint64_t threshold, std::unique_ptr<MulAlgorithmBase>& algorithm) {
    // Runs before ownership moves, so when add() raises, the caller still owns the algorithm.
    add(threshold, algorithm.get());
    if (algorithm) owned_.push_back(std::move(algorithm));
}

const MulAlgorithmBase& AlgorithmTable::get_algorithm(uint64_t length) const {
    // Thresholds strictly increase, so the first fit is also the tightest one. With thresholds
    // 1024 and 4096, length 1024 takes the first row, 1025 the second, and 4097 falls through to
    // the exception.
    for (const Row& row : rows_) {
        if (row.threshold >= length) return *row.algorithm;
    }
    throw_limit_exceeded("AlgorithmTable::get_algorithm()", "", 0, length);
}

// The typed lookups cast without a check, so calling one on a table of another word size or memory
// kind is undefined behaviour.
const MulAlgorithm<uint32_t>& AlgorithmTable::get_basic32(uint64_t length) const {
    return static_cast<const MulAlgorithm<uint32_t>&>(get_algorithm(length));
}

const MulAlgorithm<uint64_t>& AlgorithmTable::get_basic64(uint64_t length) const {
    return static_cast<const MulAlgorithm<uint64_t>&>(get_algorithm(length));
}

const SwapAlgorithm<uint32_t>& AlgorithmTable::get_swap32(uint64_t length) const {
    return static_cast<const SwapAlgorithm<uint32_t>&>(get_algorithm(length));
}

const SwapAlgorithm<uint64_t>& AlgorithmTable::get_swap64(uint64_t length) const {
    return static_cast<const SwapAlgorithm<uint64_t>&>(get_algorithm(length));
}

void AlgorithmTable::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    // Without a limit, each twiddle sizer is raised to all ones before the rows are asked,
    // whatever their own thresholds are.
    if (bits == all_ones) {
        for (TwiddleSizer& twiddle : sizer.modules) {
            if (twiddle.limit != all_ones) twiddle.set_limit(all_ones);
        }
    }
    for (const Row& row : rows_) {
        // Cannot overflow: add() keeps threshold * word_bits within the algorithm's max_bits.
        const uint64_t row_bits = row.threshold * word_bits;
        // This row serves the rest of the range, so later rows need no tables. For 64-bit words,
        // thresholds 1024 and 4096 and bits = 100000, the first row is sized for 65536 bits and
        // the second for 100000. If no row reaches bits, every row is sized for its own threshold.
        if (row_bits >= bits) {
            row.algorithm->prepare_tables(sizer, bits);
            break;
        }
        row.algorithm->prepare_tables(sizer, row_bits);
    }
    sizer.limit = bits;
}

void AlgorithmTable::prepare_tables_words(MulSizer& sizer, uint64_t words) const {
    // A size in words whose bits would not fit 64 bits means no limit, as
    // the all-ones value does; a wrapped product would size tables too small.
    const uint64_t bits = words > all_ones / word_bits ? all_ones : words * word_bits;
    prepare_tables(sizer, bits);
}

template <typename W>
void AlgorithmTable::get_algorithm_sqr(const ComputeContext& context, W* out, const W* in, uint64_t n) {
    product_algorithm<W>(2 * n).sqr(context, out, in, n);
}

template <typename W>
void AlgorithmTable::get_algorithm_mul(const ComputeContext& context, W* out, const W* a, uint64_t na, const W* b,
                                       uint64_t nb) {
    product_algorithm<W>(na + nb).mul(context, out, a, na, b, nb);
}

template <typename W>
SizedMultiplier* AlgorithmTable::build_multiplier(void* buffer, uint64_t length, uint64_t tasks) {
    // The length that picks the row is that of the whole product, not of one operand.
    return product_algorithm<W>(length).build(buffer, length, tasks);
}

template <typename W>
const AlgorithmTable& product_table() {
    // Acquire pairs with the release in set_product_table: a thread that sees the new pointer also
    // sees the rows written before it was installed.
    const AlgorithmTable* table = installed_table<W>().load(std::memory_order_acquire);
    // The start-up table is touched only when nothing is installed, so an installed table also
    // works before start-up has built the global ones.
    return table != nullptr ? *table : mul_table_basic<W>();
}

template <typename W>
const AlgorithmTable* set_product_table(const AlgorithmTable* table) {
    // Returning the old pointer lets a caller put it back afterwards. Only the pointer is stored,
    // so the table must outlive its time in place.
    return installed_table<W>().exchange(table, std::memory_order_acq_rel);
}

#define KVP_INSTANTIATE(W)                                                                                         \
    template void AlgorithmTable::get_algorithm_sqr<W>(const ComputeContext&, W*, const W*, uint64_t);             \
    template void AlgorithmTable::get_algorithm_mul<W>(const ComputeContext&, W*, const W*, uint64_t, const W*,    \
                                                       uint64_t);                                                  \
    template SizedMultiplier* AlgorithmTable::build_multiplier<W>(void*, uint64_t, uint64_t);                      \
    template const AlgorithmTable& product_table<W>();                                                             \
    template const AlgorithmTable* set_product_table<W>(const AlgorithmTable*);

// The template bodies live in this source file, so other files can link only against the two word
// types instantiated here.
KVP_INSTANTIATE(uint32_t)
KVP_INSTANTIATE(uint64_t)

#undef KVP_INSTANTIATE

}  // namespace kvp
