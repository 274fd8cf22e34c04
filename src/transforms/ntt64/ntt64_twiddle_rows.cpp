/*
 * Multiplies a row's data by its running twiddles and, between column blocks, moves rows on by
 * their skip factors, keeping all progress in the rows' `current`.
 */
#include "transforms/ntt64/ntt64_twiddle_rows.h"

#include "platform/vector/lanes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

void ntt64_twiddle_row_multiply(const Ntt64PrimeRecord& record, Ntt64TwiddleRow& row, uint64_t* data,
                                uint64_t vectors) {
    const Ntt64Modulus modulus = Ntt64Modulus::load(record.header.p);
    Ntt64TwiddleCursor cursor(row, modulus);
    for (uint64_t v = 0; v < vectors; ++v) {
        // The loaded twiddles belong to the vector about to be read, so they are applied before
        // they advance; three vectors leave `current` multiplied by step^3.
        lanes_store(data + 4 * v, cursor.apply(lanes_load(data + 4 * v)));
        cursor.advance();
    }
    cursor.store();
}

void ntt64_twiddle_rows_skip(const Ntt64PrimeRecord& record, Ntt64TwiddleRow* rows, uint64_t count) {
    const __m256i p = lanes_load(record.header.p);
    const __m256i n = lanes_load(record.header.neg_p_hi);
    for (uint64_t r = 0; r < count; ++r)
        lanes_store(rows[r].current, ntt64_mul_pre(lanes_load(rows[r].current), rows[r].skip, p, n));
}

}  // namespace kvp
