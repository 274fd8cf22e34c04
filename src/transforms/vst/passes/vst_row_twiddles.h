// The twiddle rows of the Vector Transform's twisted passes: per prime and
// block a small state from which the passes generate the block's twiddles
// with one modular product per vector, the table of these states of one task,
// and the fillers that seed it before a pass.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_twiddle_records.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {

struct VstTables;
struct VstLayout;

// Balanced residues modulo the state's prime.
struct alignas(32) RowTwiddleState {
    VstVector step;     // per vector of the block, each lane
    VstVector advance;  // per pass; written only in an advancing table
    VstVector current;  // the twiddles of the block's next vector, lane j for point 4v + j
};
static_assert(sizeof(RowTwiddleState) == 96);

// Prime i's 2^row_exponent states start i * 2^row_exponent states after base.
struct RowTwiddleTable {
    RowTwiddleState* base = nullptr;
    uint32_t row_exponent = 0;
    uint32_t primes = 0;
    bool advancing = false;

    static uint64_t bytes(uint32_t count, uint32_t row_exponent) {
        return (uint64_t(count) * sizeof(RowTwiddleState)) << row_exponent;
    }
    static RowTwiddleState* rows_of(const RowTwiddleTable& table, uint32_t prime) {
        return table.base + (uint64_t(prime) << table.row_exponent);
    }
    // current *= advance in every state of the record's primes; nothing
    // unless the table is advancing.
    static void advance(const RowTwiddleTable& table, const VstTables& tables);
};

// The record's (r^4, r, r^2, r^3) for r of order base * 2^level, and its inverse.
VstVector vst_root_vector(const VstPrimeRecord& record, uint32_t level);
VstVector vst_root_vector_inv(const VstPrimeRecord& record, uint32_t level);

// The four root tables of the four-prime records.
enum class VstGroupRoots { pow2, pow2_inv, roots, roots_inv };

// destination[g] lane j = (entry `level` of `table` of prime j of group g)^exponent,
// one product per set bit of the exponent; exponent 0 gives ones. An
// exponent not below 2^level stops the program.
void vst_group_root_power(const VstQuadRecord* groups, int32_t group_count, VstGroupRoots table, uint32_t level,
                          uint64_t exponent, VstVector* destination);

// Fill `table` over the states at `rows` for the passes of index level
// `index_levels` that take `row_levels` (at least 2) levels: the state of block
// m at position rev(m). Cyclic: block m's point x gets W^m r^(m x); twisted,
// with roots one level up: (W r^x)^(2m + 1). W is the column factor of
// `column` (below 2^index_levels, twice that when twisted), 1 in the forms
// without a column. The stepping forms add advance factors for a shift of
// `shift` groups and set the table's advance flag. Each form is the one
// filler with its direction and twist.
struct VstFillForm {
    bool inverse, twisted;
};
void vst_fill_rows(VstFillForm form, RowTwiddleTable& table, RowTwiddleState* rows, const VstTables& tables,
                   const VstLayout& layout, uint32_t index_levels, uint32_t row_levels, uint64_t column,
                   int32_t shift);
KVP_NTT_TWIST_FORM_NAMES(vst_fill_rows, VstFillForm,
                         vst_fill_rows_fwd, vst_fill_rows_column_fwd, vst_fill_rows_stepping_fwd,
                         vst_fill_rows_twisted_fwd, vst_fill_rows_twisted_column_fwd,
                         vst_fill_rows_twisted_stepping_fwd,
                         vst_fill_rows_inv, vst_fill_rows_column_inv, vst_fill_rows_stepping_inv,
                         vst_fill_rows_twisted_inv, vst_fill_rows_twisted_column_inv,
                         vst_fill_rows_twisted_stepping_inv)

}  // namespace kvp
