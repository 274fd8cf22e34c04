// The Hybrid NTT's length tables and its sizing for one table row.
//
// Stand-in: until the Hybrid NTT exists, the tables hold its first lengths
// followed by generated rows of growing length, and its multiplier is the
// basecase/Karatsuba multiplier for the row's length with the Hybrid NTT's
// work-size rule.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace kvp {

class SizedMultiplier;

// A length-table row: product length (floor(n * 2^k / 256) - 1) * 32 * 2^k
// bits, size t = floor(n * 2^k / 128).
struct HybridNttRow {
    uint32_t k;
    uint32_t n;
};

uint64_t hybrid_ntt_row_bits(const HybridNttRow& row);
uint64_t hybrid_ntt_row_size(const HybridNttRow& row);

// The two tables, in increasing length: 350 rows (from 512 bits) and 189
// rows (from 8,192 bits).
struct HybridNttLengthTables {
    std::span<const HybridNttRow> long_table;
    std::span<const HybridNttRow> short_table;
};
const HybridNttLengthTables& hybrid_ntt_length_tables();

// Sizing of the multiplier for size t and a product of `bits` bits.
struct HybridNttSize {
    uint64_t size = 0;            // t
    uint64_t bits = 0;
    uint64_t spectrum_bytes = 0;  // a multiple of 64

    void init(uint64_t t, uint64_t product_bits);
    // Working memory of the multiplier, a multiple of 64.
    static uint64_t memory(uint64_t t, uint64_t product_bits);
};

// The multiplier of one row: work bytes max(8t + 64, memory) rounded up to
// 64, the length split into 2^k blocks.
class HybridNttMultiplier {
public:
    explicit HybridNttMultiplier(const HybridNttRow& row);
    ~HybridNttMultiplier();
    HybridNttMultiplier(const HybridNttMultiplier&) = delete;
    HybridNttMultiplier& operator=(const HybridNttMultiplier&) = delete;

    uint64_t bits() const { return size_.bits; }
    uint64_t size() const { return size_.size; }
    uint32_t split() const { return split_; }
    uint64_t spectrum_bytes() const { return size_.spectrum_bytes; }
    uint64_t work_bytes() const { return work_bytes_; }
    SizedMultiplier& multiplier() const { return *multiplier_; }

private:
    HybridNttSize size_;
    uint32_t split_ = 0;
    uint64_t work_bytes_ = 0;
    std::unique_ptr<SizedMultiplier> multiplier_;
};

}  // namespace kvp
