/*
 * Counts digit values with AVX2 and folds the digits into a hash modulo 2^61-1. DigitStats::feed
 * sends a run of digits through count_digits_avx2 and then through the hash, so runs must be fed
 * in stream order. For parallel work, scale_chunk_hash first moves each chunk's hash to its place
 * in the stream, and merge_chunk_stats then adds up the chunks. Nothing here locks, so a record
 * belongs to one thread at a time.
 */
#include "digits/files/digit_stats.h"

#include <algorithm>

#include "core/raise.h"
#include "numbers/residue.h"
#include "platform/vector/lane_integers.h"

namespace kvp {

namespace {

// 8-bit lane counters gain at most 1 per vector, so a batch stops at 128.
constexpr uint64_t max_batch_vectors = 128;

// The mask keeps the index within the 16 counters for any byte; the character '7' (0x37) counts as
// 7, just like the value 7.
void count_bytes(DigitCounts& counts, const uint8_t* p, const uint8_t* end) {
    for (; p < end; p++) counts.counts[*p & 15]++;
}

uint64_t lane_total(__m256i lanes) {
    const __m256i sums = lanes_sad8(lanes, lanes_zero());
    return static_cast<uint64_t>(lanes_extract64<0>(sums)) + static_cast<uint64_t>(lanes_extract64<1>(sums)) +
           static_cast<uint64_t>(lanes_extract64<2>(sums)) + static_cast<uint64_t>(lanes_extract64<3>(sums));
}

// Aligned vectors [p, p + 32 v), four digit values per pass over the batch.
void count_batch(DigitCounts& counts, const uint8_t* p, uint64_t v) {
    // A matching byte compares as -1, so subtracting the comparison adds 1 to its lane. With radix
    // 10 the passes start at 0, 4 and 8; the last also compares against 10 and 11, and the test on
    // base + k drops those two totals.
    const unsigned radix = counts.radix;
    for (unsigned base = 0; base < radix; base += 4) {
        const __m256i value0 = lanes_set8(static_cast<char>(base));
        const __m256i value1 = lanes_set8(static_cast<char>(base + 1));
        const __m256i value2 = lanes_set8(static_cast<char>(base + 2));
        const __m256i value3 = lanes_set8(static_cast<char>(base + 3));
        __m256i lanes0 = lanes_zero(), lanes1 = lanes0, lanes2 = lanes0, lanes3 = lanes0;
        for (uint64_t j = 0; j < v; j++) {
            const __m256i x = lanes_load(p + 32 * j);
            lanes0 = lanes_sub8(lanes0, lanes_cmpeq8(x, value0));
            lanes1 = lanes_sub8(lanes1, lanes_cmpeq8(x, value1));
            lanes2 = lanes_sub8(lanes2, lanes_cmpeq8(x, value2));
            lanes3 = lanes_sub8(lanes3, lanes_cmpeq8(x, value3));
        }
        const __m256i lanes[4] = {lanes0, lanes1, lanes2, lanes3};
        for (unsigned k = 0; k < 4 && base + k < radix; k++) counts.counts[base + k] += lane_total(lanes[k]);
    }
}

}  // namespace

DigitCounts::DigitCounts(uint8_t radix) : radix(radix) {
    if (radix < 2 || radix > 16) throw_invalid_parameters("DigitCounts::DigitCounts()", "Radix is too large.");
}

std::string DigitCounts::to_string() const {
    std::string text = "{";
    for (unsigned v = 0; v < radix; v++) {
        if (v > 0) text += ',';
        text += std::to_string(counts[v]);
    }
    return text + "}";
}

DigitCounts& DigitCounts::operator+=(const DigitCounts& other) {
    for (int v = 0; v < 16; v++) counts[v] += other.counts[v];
    return *this;
}

void count_digits_avx2(DigitCounts& counts, const char* digits, uint64_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(digits);
    const uint8_t* const end = p + n;
    if (counts.radix != 10 && counts.radix != 16) {
        count_bytes(counts, p, end);
        return;
    }
    // Scalar steps up to the next 32-byte boundary, which the aligned loads need: an address 5
    // bytes past one gives 27, an aligned one gives 0.
    const uint64_t head = std::min<uint64_t>(n, (32 - (reinterpret_cast<uintptr_t>(p) & 31)) & 31);
    count_bytes(counts, p, p + head);
    p += head;
    while (end - p >= 32) {
        const uint64_t v = std::min<uint64_t>(max_batch_vectors, static_cast<uint64_t>(end - p) / 32);
        count_batch(counts, p, v);
        p += 32 * v;
    }
    count_bytes(counts, p, end);
}

void DigitStats::feed(const char* digits, uint64_t n) {
    if (radix == 10) {
        count_digits_avx2(counts, digits, n);
        hash = hash_bytes(hash, digits, n);
    } else if (radix == 16) {
        count_digits_avx2(counts, digits, n);
        hash = hash_bytes_hex(hash, digits, n);
    }
}

uint64_t DigitStats::reduced_hash() const { return residue_canonical(hash); }

void scale_chunk_hash(DigitStats& chunk, uint64_t digits_after) {
    // Chunk digits 12 with one digit after them become 12 * 10 = 120; adding the next chunk's 3
    // gives 123, the value of one pass.
    uint64_t factor = chunk.radix;
    hash_pow(factor, digits_after);
    residue_mul(chunk.hash, factor);
    chunk.hash = residue_fold(chunk.hash);
}

void merge_chunk_stats(DigitStats& caller, const DigitStats* chunks, uint64_t chunk_count) {
    uint64_t hash = 0;
    for (uint64_t i = 0; i < chunk_count; i++) {
        caller.counts += chunks[i].counts;
        hash = residue_add(hash, residue_fold(chunks[i].hash));
    }
    caller.hash = hash;
}

}  // namespace kvp
