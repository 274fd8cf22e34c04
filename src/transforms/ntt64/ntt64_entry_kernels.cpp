#include "transforms/ntt64/ntt64_entry_kernels.h"

#include "core/assertion.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

namespace {

// Callers never pass such counts; debug builds stop rather than let a
// caller's fault pass unseen.
void debug_counts(const Ntt64Tables& tables, const Ntt64Layout& layout) {
#ifndef NDEBUG
    if (tables.prime_count == 0 || layout.kernel_vectors < 4)
        assertion_failure(invalid_function_parameters_text, ntt64_entry_count_fault_text, "");
#else
    (void)tables, (void)layout;
#endif
}

// One prime's view of a block of 2^A rows: its work rows, its segments of
// the dense arrays, and the two directions of the block's row levels. Both
// directions are the in-cache base kernels, so every operation runs the one
// network of its direction; the dense rows are read once into the work rows
// and written once from them, which costs one pass inside the cache.
template <uint32_t A>
class EntryBlock {
public:
    static constexpr uint32_t rows = 1u << A;

    EntryBlock(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work)
        : tables_(tables), layout_(layout), work_(work) {}

    const Ntt64BlockKernel& kernel() const { return *layout_.kernel; }
    uint64_t* work_row(uint32_t r) const { return work_ + uint64_t(r) * layout_.block_stride * 4; }

    // Prime i's segment of row r of a dense block.
    template <typename T>
    T* segment(T* block, uint32_t prime, uint32_t r) const {
        return block + (uint64_t(prime) * layout_.stored_block + uint64_t(r) * layout_.stored_row) * 4;
    }
    // The same row of the next prime, or null after the last: a hint only.
    const void* next_prime(const uint64_t* block, uint32_t prime, uint32_t r) const {
        return prime + 1 < tables_.prime_count ? segment(block, prime + 1, r) : nullptr;
    }
    // Row r + 1 of the same prime, or null after the block's last row.
    const uint64_t* next_row(const uint64_t* block, uint32_t prime, uint32_t r) const {
        return r + 1 < rows ? segment(block, prime, r + 1) : nullptr;
    }

    // Prime i's rows of `block` into work rows first.., then their forward
    // levels. Residues below p in and out.
    void forward_from(const Ntt64PrimeRecord& record, const uint64_t* block, uint32_t prime, uint32_t first) const {
        const uint64_t vectors = layout_.kernel_vectors;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint64_t* from = segment(block, prime, r);
            uint64_t* to = work_row(first + r);
            for (uint64_t v = 0; v < vectors; ++v) lanes_store(to + 4 * v, lanes_stream_load(from + 4 * v));
        }
        if constexpr (A == 2)
            ntt64_transform_fwd_small(record, layout_, work_row(first), 1, A, 0);
        else
            ntt64_transform_fwd_large(record, layout_, work_row(first), 1, A, 0);
    }

    // The inverse levels of work rows 0.., then streamed into prime i's rows
    // of `block`. Lazy residues in and out.
    void inverse_into(const Ntt64PrimeRecord& record, uint64_t* block, uint32_t prime) const {
        if constexpr (A == 2)
            ntt64_transform_inv_small(record, layout_, work_row(0), 1, A, 0);
        else
            ntt64_transform_inv_large(record, layout_, work_row(0), 1, A, 0);
        const uint64_t vectors = layout_.kernel_vectors;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint64_t* from = work_row(r);
            uint64_t* to = segment(block, prime, r);
            for (uint64_t v = 0; v < vectors; ++v) lanes_stream(to + 4 * v, lanes_load(from + 4 * v));
        }
    }

private:
    const Ntt64Tables& tables_;
    const Ntt64Layout& layout_;
    uint64_t* work_;
};

// The prime loop every entry kernel shares: body(block, record, i) for each
// prime in order, the count tested before the first.
template <uint32_t A, typename Body>
void each_prime(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, Body body) {
    debug_counts(tables, layout);
    const EntryBlock<A> block(tables, layout, work);
    for (uint32_t i = 0; i < tables.prime_count; ++i) body(block, tables.prime_records[i], i);
}

template <uint32_t A>
void entry_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data) {
    each_prime<A>(tables, layout, work, [&](const EntryBlock<A>& b, const Ntt64PrimeRecord& record, uint32_t i) {
        b.forward_from(record, data, i, 0);
        for (uint32_t r = 0; r < b.rows; ++r) b.kernel().forward_store(record, b.work_row(r), b.segment(data, i, r));
    });
}

// Operations 2 and 3: every stored row of the prime through the row step
// before any result is written, so op 3 may write over its first spectrum.
template <uint32_t A, typename RowStep>
void entry_inverse(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                   RowStep row_step) {
    each_prime<A>(tables, layout, work, [&](const EntryBlock<A>& b, const Ntt64PrimeRecord& record, uint32_t i) {
        for (uint32_t r = 0; r < b.rows; ++r) row_step(b, record, i, r);
        b.inverse_into(record, data, i);
    });
}

// Operations 4 to 6: forward, the row step, inverse, all on one operand.
template <uint32_t A, typename RowStep>
void entry_round_trip(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                      RowStep row_step) {
    each_prime<A>(tables, layout, work, [&](const EntryBlock<A>& b, const Ntt64PrimeRecord& record, uint32_t i) {
        b.forward_from(record, data, i, 0);
        for (uint32_t r = 0; r < b.rows; ++r) row_step(b, record, i, r, b.next_prime(data, i, r));
        b.inverse_into(record, data, i);
    });
}

// Operations 7 and 8: the second operand finished in the upper work rows
// before the first is read; `keep` (null for 7) receives its spectrum.
template <uint32_t A>
void entry_two_operand(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                       const uint64_t* operand, uint64_t* keep) {
    each_prime<A>(tables, layout, work, [&](const EntryBlock<A>& b, const Ntt64PrimeRecord& record, uint32_t i) {
        const uint32_t rows = b.rows;
        b.forward_from(record, operand, i, rows);
        for (uint32_t r = 0; r < rows; ++r) b.kernel().forward(record, b.work_row(rows + r), b.segment(data, i, r));
        b.forward_from(record, data, i, 0);
        for (uint32_t r = 0; r < rows; ++r)
            b.kernel().mul_block(record, b.work_row(r), b.work_row(rows + r),
                                 keep != nullptr ? b.segment(keep, i, r) : nullptr, b.next_prime(operand, i, r));
        b.inverse_into(record, data, i);
    });
}

template <uint32_t A>
void entry_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                        const uint64_t* spectrum) {
    entry_inverse<A>(tables, layout, work, data,
                     [&](const EntryBlock<A>& b, const Ntt64PrimeRecord& record, uint32_t i, uint32_t r) {
                         b.kernel().inverse_fsqr(record, b.work_row(r), b.segment(spectrum, i, r),
                                                 b.next_row(spectrum, i, r));
                     });
}

template <uint32_t A>
void entry_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                        const uint64_t* spectrum) {
    entry_inverse<A>(tables, layout, work, data,
                     [&](const EntryBlock<A>& b, const Ntt64PrimeRecord& record, uint32_t i, uint32_t r) {
                         b.kernel().inverse_fmul(record, nullptr, b.work_row(r), b.segment(data, i, r),
                                                 b.segment(spectrum, i, r), b.next_row(data, i, r),
                                                 b.next_row(spectrum, i, r));
                     });
}

template <uint32_t A>
void entry_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
               uint64_t* keep) {
    entry_round_trip<A>(
        tables, layout, work, data,
        [&](const EntryBlock<A>& b, const Ntt64PrimeRecord& record, uint32_t i, uint32_t r, const void* next) {
            b.kernel().sqr_block(record, b.work_row(r), keep != nullptr ? b.segment(keep, i, r) : nullptr, next);
        });
}

template <uint32_t A>
void entry_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* spare_row,
                        uint64_t* data, const uint64_t* spectrum) {
    entry_round_trip<A>(
        tables, layout, work, data,
        [&](const EntryBlock<A>& b, const Ntt64PrimeRecord& record, uint32_t i, uint32_t r, const void* next) {
            b.kernel().mul_stored_block(record, spare_row, b.work_row(r), b.segment(spectrum, i, r), next);
        });
}

}  // namespace

void ntt64_entry4_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data) {
    entry_forward<2>(tables, layout, work, data);
}
void ntt64_entry8_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data) {
    entry_forward<3>(tables, layout, work, data);
}

void ntt64_entry4_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                               const uint64_t* spectrum) {
    entry_inverse_fsqr<2>(tables, layout, work, data, spectrum);
}
void ntt64_entry8_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                               const uint64_t* spectrum) {
    entry_inverse_fsqr<3>(tables, layout, work, data, spectrum);
}

void ntt64_entry4_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                               const uint64_t* spectrum) {
    entry_inverse_fmul<2>(tables, layout, work, data, spectrum);
}
void ntt64_entry8_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                               const uint64_t* spectrum) {
    entry_inverse_fmul<3>(tables, layout, work, data, spectrum);
}

void ntt64_entry4_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data) {
    entry_sqr<2>(tables, layout, work, data, nullptr);
}
void ntt64_entry8_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data) {
    entry_sqr<3>(tables, layout, work, data, nullptr);
}

void ntt64_entry4_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                           uint64_t* keep) {
    entry_sqr<2>(tables, layout, work, data, keep);
}
void ntt64_entry8_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                           uint64_t* keep) {
    entry_sqr<3>(tables, layout, work, data, keep);
}

void ntt64_entry4_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work,
                               uint64_t* spare_row, uint64_t* data, const uint64_t* spectrum) {
    entry_mul_stored_b<2>(tables, layout, work, spare_row, data, spectrum);
}
void ntt64_entry8_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work,
                               uint64_t* spare_row, uint64_t* data, const uint64_t* spectrum) {
    entry_mul_stored_b<3>(tables, layout, work, spare_row, data, spectrum);
}

void ntt64_entry4_mul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                      const uint64_t* operand) {
    entry_two_operand<2>(tables, layout, work, data, operand, nullptr);
}
void ntt64_entry8_mul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                      const uint64_t* operand) {
    entry_two_operand<3>(tables, layout, work, data, operand, nullptr);
}

void ntt64_entry4_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                           uint64_t* operand) {
    entry_two_operand<2>(tables, layout, work, data, operand, operand);
}
void ntt64_entry8_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                           uint64_t* operand) {
    entry_two_operand<3>(tables, layout, work, data, operand, operand);
}

}  // namespace kvp
