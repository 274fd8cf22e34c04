// Algorithm tables: every product picks its multiplication algorithm by the
// product's length (2n words for the square of n words, a + b for a product)
// from an ordered list of (threshold in words, algorithm) rows.
//
// Four global tables, one per word size and memory kind, are built at start-up
// (by the algorithms layer) from short (tag, threshold in bits) lists through
// the registry of algorithm objects; they are read-only afterwards and read
// without locks. The products of the views look up product_table<W>(), which
// tests may point at another table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "multiply/mul_algorithm.h"

namespace kvp {

// The four forms of one algorithm; an empty slot means the algorithm has no
// form for that table.
struct AlgorithmSlots {
    const MulAlgorithm<uint32_t>* basic32 = nullptr;
    const MulAlgorithm<uint64_t>* basic64 = nullptr;
    const SwapAlgorithm<uint32_t>* swap32 = nullptr;
    const SwapAlgorithm<uint64_t>* swap64 = nullptr;
};

// Which slot, and so which word size and memory kind, a table is built for.
enum class AlgorithmSlot { basic32 = 0, basic64 = 1, swap32 = 2, swap64 = 3 };

// (tag, threshold in bits of the product) pairs, in increasing threshold.
using AlgorithmList = std::vector<std::pair<std::string, uint64_t>>;

class AlgorithmTable {
public:
    struct Row {
        uint64_t threshold;                  // words of the product
        const MulAlgorithmBase* algorithm;   // not owned
    };

    const char* name;    // display name, used in warnings; not owned
    uint64_t word_bits;  // 32 or 64

    AlgorithmTable(const char* name, uint64_t word_bits);
    // The start-up form: rows from (tag, bits) pairs through
    // mul_algorithm_registry(), each threshold bits >> 5 or >> 6 by the
    // slot's word size. An unknown tag, or a tag without a form for the
    // slot, prints a warning and is passed over.
    AlgorithmTable(AlgorithmList list, const char* name, AlgorithmSlot slot);
    AlgorithmTable(AlgorithmTable&& other) noexcept;
    AlgorithmTable(const AlgorithmTable&) = delete;
    AlgorithmTable& operator=(const AlgorithmTable&) = delete;
    AlgorithmTable& operator=(AlgorithmTable&&) = delete;
    ~AlgorithmTable();

    // Appends a row; the table does not own the algorithm. A null algorithm
    // adds nothing. Raises StringException "AlgorithmTable::add()" when the
    // threshold does not exceed the last one ("Thresholds must be
    // increasing.", checked first) or threshold * word_bits exceeds the
    // algorithm's max_bits ("Thresholds is larger than maximum size.").
    void add(uint64_t threshold, const MulAlgorithmBase* algorithm);
    // add(), then the table owns the algorithm (the caller's pointer becomes
    // null).
    void add_owned(uint64_t threshold, std::unique_ptr<MulAlgorithmBase>& algorithm);

    // The algorithm of the first row whose threshold is at least `length`;
    // none: LimitExceededException "AlgorithmTable::get_algorithm()" with
    // limit 0 and the length as the attempted value.
    const MulAlgorithmBase& get_algorithm(uint64_t length) const;

    // Typed lookups: the first two only on in-memory tables, the last two
    // only on far-memory tables of the same word size.
    const MulAlgorithm<uint32_t>& get_basic32(uint64_t length) const;
    const MulAlgorithm<uint64_t>& get_basic64(uint64_t length) const;
    const SwapAlgorithm<uint32_t>& get_swap32(uint64_t length) const;
    const SwapAlgorithm<uint64_t>& get_swap64(uint64_t length) const;

    // Sets the sizer for products up to `bits` (all ones: no limit): every
    // row's algorithm gets its tables sized for the part of the range it
    // serves; the sizer's limit becomes `bits`.
    void prepare_tables(MulSizer& sizer, uint64_t bits) const;
    // The same for a size in words (all ones passes unchanged).
    void prepare_tables_words(MulSizer& sizer, uint64_t words) const;

    // Products through the in-memory table of W's size, product_table<W>().
    // Each looks up the product length and raises
    // get_algorithm()'s LimitExceededException when no row is long enough.
    // out[0 .. 2n) = in^2 (lookup 2n), n >= 1.
    template <typename W>
    static void get_algorithm_sqr(const ComputeContext& context, W* out, const W* in, uint64_t n);
    // out[0 .. na + nb) = A * B (lookup na + nb), na, nb >= 1.
    template <typename W>
    static void get_algorithm_mul(const ComputeContext& context, W* out, const W* a, uint64_t na, const W* b,
                                  uint64_t nb);
    // The table's multiplier for a product of `length` words, built in
    // `buffer` (a MultiplierBuffer); the caller destroys it (MultiplierGuard).
    template <typename W>
    static SizedMultiplier* build_multiplier(void* buffer, uint64_t length, uint64_t tasks);

    const std::vector<Row>& rows() const { return rows_; }
    size_t owned_count() const { return owned_.size(); }

private:
    std::vector<Row> rows_;
    std::vector<std::unique_ptr<MulAlgorithmBase>> owned_;
};

// Tag -> the algorithm's four forms, filled at start-up; read only by table
// builders.
const std::map<std::string, AlgorithmSlots>& mul_algorithm_registry();
// Puts the forms of `tag` in the registry, in place of any before.
void register_mul_algorithm(const std::string& tag, const AlgorithmSlots& slots);

// Builds the four global tables through the registry, the in-memory ones
// from `basic`, the far-memory ones from `swap`; a second call does nothing.
void build_mul_tables(const AlgorithmList& basic, const AlgorithmList& swap);

// The four global tables, built at start-up ("Basic: 32-bit Word", "Basic:
// 64-bit Word", "Swap: 32-bit Word", "Swap: 64-bit Word"). Reading one
// before start-up has built it is an internal error.
const AlgorithmTable& mul_table_basic32();
const AlgorithmTable& mul_table_basic64();
const AlgorithmTable& mul_table_swap32();
const AlgorithmTable& mul_table_swap64();

// The in-memory table of a word size.
template <typename W>
const AlgorithmTable& mul_table_basic() {
    if constexpr (sizeof(W) == 4) {
        return mul_table_basic32();
    } else {
        return mul_table_basic64();
    }
}

// The in-memory table that the products of W's size look up: the start-up
// table unless set_product_table has put another in its place.
template <typename W>
const AlgorithmTable& product_table();
// Puts `table` in place of the start-up table for W's size (null restores
// it) and returns the table put in place before (null: none). Tests route
// large products to a reference algorithm this way; it is not to be changed
// while products run.
template <typename W>
const AlgorithmTable* set_product_table(const AlgorithmTable* table);

}  // namespace kvp
