/*
 * Seeds the per-block twiddle states and moves them on between passes, working in residues of each
 * prime. The filler takes the column factors and, for stepping tables, the advance factors from
 * the four-prime records, spreads them to single primes, then builds the states of successive
 * blocks by repeated multiplication. RowTwiddleTable::advance later multiplies the stored factors
 * into the current twiddles, so a table has to be filled before it is advanced. Parameters that
 * fail the range checks end in an assertion failure that does not return.
 */
#include "transforms/vst/passes/vst_row_twiddles.h"

#include "core/assertion.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_bit_reverse.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

// Four primes share a group and a partial group counts as one: 5 primes need 2.
constexpr int32_t max_groups = (vst_max_primes + 3) / 4;

[[noreturn]] void invalid_parameters() { assertion_failure(invalid_function_parameters_text, "", ""); }

const VstVector* group_table(const VstQuadRecord& quad, VstGroupRoots table) {
    switch (table) {
        case VstGroupRoots::pow2: return quad.pow2_roots;
        case VstGroupRoots::pow2_inv: return quad.pow2_roots_inv;
        case VstGroupRoots::roots: return quad.roots;
        case VstGroupRoots::roots_inv: return quad.roots_inv;
    }
    // Reached when the argument holds a value outside the enumerators.
    invalid_parameters();
}

}  // namespace

// All the fillers: a column of 0 gives the forms without a column and a
// shift of 0 the forms without advance factors.
void vst_fill_rows(VstFillForm form, RowTwiddleTable& table, RowTwiddleState* rows, const VstTables& tables,
                   const VstLayout& layout, uint32_t index_levels, uint32_t row_levels, uint64_t column,
                   int32_t shift) {
    // The twisted form raises both the column root and the point root by this one level.
    const uint32_t up = form.twisted ? 1 : 0;
    const uint32_t root_level = index_levels + layout.kernel_levels + up;
    if (row_levels < 2 || row_levels > 31 || root_level >= uint32_t(vst_max_levels)) invalid_parameters();
    const bool stepping = shift != 0;
    table = RowTwiddleTable{rows, row_levels, uint32_t(tables.primes), stepping};

    VstVector columns[max_groups];
    vst_group_root_power(tables.group_records, tables.groups,
                         form.inverse ? VstGroupRoots::pow2_inv : VstGroupRoots::pow2, index_levels + up, column,
                         columns);
    VstVector advances[max_groups];
    if (stepping) {
        // Forward by 2^shift - 1 further blocks, or back over the pass's own block.
        const bool back = shift < 0;
        // A shift of 3 gives 7 blocks, because the pass itself accounts for one of the 2^3. A
        // negative shift goes back one block whatever its size.
        const uint64_t blocks = back ? 1 : (uint64_t(1) << shift) - 1;
        // Going back swaps the root table, so an inverse form that goes back uses the forward
        // roots. The exponent must stay below 2^root_level, or the call stops the program.
        vst_group_root_power(tables.group_records, tables.groups,
                             back != form.inverse ? VstGroupRoots::roots_inv : VstGroupRoots::roots, root_level,
                             layout.kernel_length * blocks, advances);
    }

    const uint32_t count = uint32_t(1) << row_levels;
    for (int32_t j = 0; j < tables.primes; j++) {
        const VstPrimeRecord& record = tables.prime_records[j];
        if (root_level > uint32_t(record.root_log2)) invalid_parameters();
        const VstModulus mod(record);
        const VstVector root =
            form.inverse ? vst_root_vector_inv(record, root_level) : vst_root_vector(record, root_level);
        // Prime 6, for example, is lane 2 of group 1.
        const __m256d w = lanes_set_double(columns[j / 4].lane[j % 4]);
        const __m256d one = lanes_set_double(1.0);
        // Block 1's values; block m's are their m-th powers, the twisted
        // form's first block already holds them.
        const __m256d first_step = lanes_set_double(root.lane[0]);
        // Lane 0 of the root vector is r^4, the factor from one vector to the next, so point 0
        // gets a literal 1 here and the lanes become W times 1, r, r^2 and r^3.
        const __m256d first_current = mod.mul(w, lanes_setr_doubles(1.0, root.lane[1], root.lane[2], root.lane[3]));
        const __m256d first_advance = lanes_set_double(stepping ? advances[j / 4].lane[j % 4] : 1.0);
        RowTwiddleState* states = rows + (uint64_t(j) << row_levels);

        __m256d step = form.twisted ? first_step : one;
        __m256d current = form.twisted ? first_current : one;
        __m256d advance = form.twisted ? first_advance : one;
        // The cyclic form starts at 1 and multiplies by the first power, giving exponents 0, 1, 2,
        // 3; the twisted form starts at the first power and multiplies by its square, giving 1, 3,
        // 5, 7.
        const __m256d by_step = form.twisted ? mod.mul(first_step, first_step) : first_step;
        const __m256d by_current = form.twisted ? mod.mul(first_current, first_current) : first_current;
        const __m256d by_advance = form.twisted ? mod.mul(first_advance, first_advance) : first_advance;
        for (uint32_t m = 0; m < count; m++) {
            if (m != 0) {
                step = mod.mul(step, by_step);
                current = mod.mul(current, by_current);
                if (stepping) advance = mod.mul(advance, by_advance);
            }
            // Blocks are computed in natural order but stored bit-reversed: with row_levels = 3,
            // block 1 goes to position 4 and block 3 to position 6.
            RowTwiddleState& state = states[ntt_bit_reverse(m, row_levels)];
            vst_store(state.step, step);
            vst_store(state.current, current);
            // Without stepping this field keeps whatever the memory held, which is why advance
            // tests the flag before reading it.
            if (stepping) vst_store(state.advance, advance);
        }
    }
}

void RowTwiddleTable::advance(const RowTwiddleTable& table, const VstTables& tables) {
    if (!table.advancing) return;
    const uint64_t count = uint64_t(1) << table.row_exponent;
    // The tables must be the ones the states were filled from, since prime i's modulus is applied
    // to prime i's states.
    for (int32_t i = 0; i < tables.primes; i++) {
        const VstModulus mod(tables.prime_records[i]);
        RowTwiddleState* states = rows_of(table, uint32_t(i));
        for (uint64_t r = 0; r < count; r++) {
            vst_store(states[r].current, mod.mul(vst_load(states[r].current), vst_load(states[r].advance)));
        }
    }
}

VstVector vst_root_vector(const VstPrimeRecord& record, uint32_t level) { return record.root_vectors[level]; }

VstVector vst_root_vector_inv(const VstPrimeRecord& record, uint32_t level) {
    return record.root_vectors_inv[level];
}

void vst_group_root_power(const VstQuadRecord* groups, int32_t group_count, VstGroupRoots table, uint32_t level,
                          uint64_t exponent, VstVector* destination) {
    // The exponent's highest possible bit is level - 1, which keeps the table indexes below at 1
    // or more.
    if (level >= uint32_t(vst_max_levels) || (exponent >> level) != 0) invalid_parameters();
    for (int32_t g = 0; g < group_count; g++) {
        const VstVector* entries = group_table(groups[g], table);
        const VstModulus mod(groups[g]);
        // Bit t of the exponent is entry level - t, the root squared t times.
        __m256d power = lanes_set_double(1.0);
        bool first = true;
        // Each turn clears the lowest set bit. Exponent 5 at level 6 multiplies entry 6 by entry
        // 4; the first entry is taken as it is, which spares a product with 1.
        for (uint64_t bits = exponent; bits != 0; bits &= bits - 1) {
            const __m256d entry = vst_load(entries[level - uint32_t(__builtin_ctzll(bits))]);
            power = first ? entry : mod.mul(power, entry);
            first = false;
        }
        vst_store(destination[g], power);
    }
}

}  // namespace kvp
