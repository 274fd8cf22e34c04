#include "transforms/fft/hybrid_ntt_lengths.h"

#include <algorithm>
#include <vector>

#include "core/sizes.h"
#include "multiply/bkt_algorithm.h"

namespace kvp {

uint64_t hybrid_ntt_row_bits(const HybridNttRow& row) {
    const uint64_t blocks = (uint64_t(row.n) << row.k) / 256;
    return blocks == 0 ? 0 : (blocks - 1) * 32 << row.k;
}

uint64_t hybrid_ntt_row_size(const HybridNttRow& row) { return (uint64_t(row.n) << row.k) / 128; }

namespace {

// The given first rows, then rows of n = 64, 72, ..., 248 for k = first_k,
// first_k + 1, ..., each kept only when it is longer than the row before,
// until the table has `count` rows.
std::vector<HybridNttRow> build_length_table(std::initializer_list<HybridNttRow> first, uint32_t first_k,
                                             size_t count) {
    std::vector<HybridNttRow> rows(first);
    for (uint32_t k = first_k; rows.size() < count; k++) {
        for (uint32_t n = 64; n < 256 && rows.size() < count; n += 8) {
            const HybridNttRow row{k, n};
            if (hybrid_ntt_row_bits(row) > hybrid_ntt_row_bits(rows.back())) rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace

const HybridNttLengthTables& hybrid_ntt_length_tables() {
    static const std::vector<HybridNttRow> long_rows =
        build_length_table({{4, 32}, {4, 64}, {4, 96}, {4, 112}}, 5, 350);
    static const std::vector<HybridNttRow> short_rows = build_length_table({{8, 2}, {8, 3}, {8, 4}}, 8, 189);
    static const HybridNttLengthTables tables{long_rows, short_rows};
    return tables;
}

namespace {

uint64_t product_words(uint64_t product_bits) { return std::max<uint64_t>((product_bits + 63) / 64, 2); }

}  // namespace

void HybridNttSize::init(uint64_t t, uint64_t product_bits) {
    size = t;
    bits = product_bits;
    spectrum_bytes = bkt_figures<uint64_t>(product_words(product_bits)).spectrum_bytes;
}

uint64_t HybridNttSize::memory(uint64_t, uint64_t product_bits) {
    return bkt_figures<uint64_t>(product_words(product_bits)).work_bytes;
}

HybridNttMultiplier::HybridNttMultiplier(const HybridNttRow& row) {
    const uint64_t t = hybrid_ntt_row_size(row);
    const uint64_t bits = hybrid_ntt_row_bits(row);
    size_.init(t, bits);
    const uint64_t memory = HybridNttSize::memory(t, bits);
    work_bytes_ = round_up_64(std::max<uint64_t>(8 * t + 64, memory));
    split_ = row.k;
    auto inner = std::make_unique<BasecaseKaratsubaMultiplier<uint64_t>>(product_words(bits));
    inner->work_bytes = work_bytes_;
    multiplier_ = std::move(inner);
}

HybridNttMultiplier::~HybridNttMultiplier() = default;

}  // namespace kvp
