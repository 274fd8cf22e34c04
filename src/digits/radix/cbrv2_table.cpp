/*
 * Builds the powers of the radix by repeated squaring and keeps each as a forward transform for
 * the conversion's products. A level is squared from the spectrum of the level before, trimmed of
 * its zero low words and transformed in turn, so levels can only be built in rising order. The far
 * builder runs the in-memory one first, saves its table to far memory and carries on from the
 * power length it reports. Through the levels z holds the zero low words taken off so far and c
 * the words that remain.
 */
#include "digits/radix/cbrv2_table.h"

#include <cstring>
#include <optional>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/swap_transform.h"
#include "numbers/residue.h"
#include "numbers/swap_context.h"
#include "numbers/swap_scans.h"
#include "digits/radix/progress_section.h"
#include "digits/radix/verify.h"

namespace kvp {

namespace {

// The square of a c-word power: c becomes its length without a zero top
// word and without a zero low word, which counts in z; returns its start.
template <typename W>
W* trim_square(W* square, uint64_t& c, uint64_t& z) {
    // A c-word number with a nonzero top word has a square of 2c or 2c - 1 words. At most one low
    // word can be zero, because the trimmed power's low word is nonzero: a 32-bit low word 2^16
    // squares to 2^32, which leaves words 0 and 1.
    c *= 2;
    if (square[c - 1] == 0) c--;
    if (square[0] == 0) {
        z++;
        c--;
        square++;
    }
    return square;
}

template <typename W>
W far_word(FarMemory& far, uint64_t index) {
    W w = 0;
    far.load(&w, index * sizeof(W), sizeof(W));
    return w;
}

}  // namespace

// Calls the destructors directly because the objects sit in the caller's plan.multipliers; the
// storage itself stays with the caller. Nulling each pointer makes a second call do nothing.
template <typename W>
void release_level_multipliers(ConvertPlanP<W>& plan) {
    for (SizedMultiplier*& m : plan.level_multiplier) {
        if (m != nullptr) m->~SizedMultiplier();
        m = nullptr;
    }
}

template <typename W>
void kvp_CBRv2_ci_btrf_build_table(TransformTableSet* tables, StatusNode* sink, ConvertPlanP<W>& plan,
                                   unsigned char* table, uint64_t* final_power_len, W* work, void* scratch,
                                   Parallelizer* parallelizer) {
    if (plan.levels == 0) return;
    uint64_t z = plan.power_start;
    uint64_t c = plan.power_len;
    const TransformContext context{plan.threads, parallelizer, nullptr, tables};
    // Spectra are made with all threads; products later use the level's.
    MultiplierBuffer temporary_buffer;
    plan.level_multiplier[0] =
        AlgorithmTable::build_multiplier<W>(&plan.multipliers[0], plan.mul_len[0], plan.level_threads[0]);
    std::optional<MultiplierGuard> maker(
        std::in_place, AlgorithmTable::build_multiplier<W>(&temporary_buffer, plan.mul_len[0], plan.threads));
    (*maker)->forward(context, scratch, table, plan.base_power + z, c);
    const W* power = plan.base_power + z;
    for (uint32_t k = 1; k < plan.levels; k++) {
        // Squaring doubles the words already taken off, and trim_square may find one more. With
        // radix 10, base_len 8 and 32-bit words the powers have 8, 16, 32, 64 zero low bits, so z
        // runs 0, 0, 1, 2, just as shift_words does.
        z *= 2;
        const ProgressSection item(sink, {digits_item<W>(2 * c)}, true);
        (*maker)->inverse_fsqr(context, scratch, table + plan.spectrum_offset[k], table + plan.spectrum_offset[k - 1],
                               work, 0, 2 * c);
        W* square = trim_square(work, c, z);
        if (z != plan.shift_words[k])
            throw AlgorithmFailedException("kvp_CBRv2_ci_btrf_build_table()", "Mismatching exponents.");
        // The square moves to the front of the work area for the next level.
        if (square != work) std::memmove(work, square, c * sizeof(W));
        power = work;
        plan.level_multiplier[k] =
            AlgorithmTable::build_multiplier<W>(&plan.multipliers[k], plan.mul_len[k], plan.level_threads[k]);
        // The old object must be gone first: emplace evaluates its argument before it destroys the
        // held value, so the new multiplier would otherwise be built in temporary_buffer over a
        // live one.
        maker.reset();
        maker.emplace(AlgorithmTable::build_multiplier<W>(&temporary_buffer, plan.mul_len[k], plan.threads));
        (*maker)->forward(context, scratch, table + plan.spectrum_offset[k], power, c);
    }
    if (final_power_len != nullptr) *final_power_len = c;
}

template <typename W>
void kvp_CBRv2_ci_btrf_build_table_S(StatusNode* sink, const ConvertPlanSParameters& parameters,
                                     FileAllocator& allocator, ConvertPlanS<W>& plan) {
    constexpr const char* name = "kvp_CBRv2_ci_btrf_build_table_S()";
    const FarProductContext& record = parameters.record;
    unsigned char* const ram = static_cast<unsigned char*>(record.work) + CBRv2::far_fixed_bytes<W>();
    unsigned char* const table = ram;
    unsigned char* const spectra = table + plan.mem_spectra_bytes;
    unsigned char* const scratch = spectra + plan.spectrum_peak;
    const uint64_t front = plan.mem_spectra_bytes + plan.spectrum_peak + plan.scratch_peak;
    if (record.memory_bytes < front + 64) throw_buffer_too_small(name, record.memory_bytes, front + 64);
    W* const work = reinterpret_cast<W*>(scratch + plan.scratch_peak);
    const uint64_t work_words = (record.memory_bytes - front) / sizeof(W);

    uint64_t c = 0;
    kvp_CBRv2_ci_btrf_build_table<W>(record.tables, sink, plan, table, &c, work, spectra, record.parallelizer);
    plan.far_table = allocator.create(plan.mem_spectra_bytes);
    plan.far_table->store(table, 0, plan.mem_spectra_bytes);
    if (plan.all_levels <= plan.mem_levels) return;

    // Past the first far square the in-memory table lives on in far_table:
    // the whole RAM after the fixed part is the far transforms' workspace.
    FarProductContext far_record = record;
    // memory_bytes needs no change, since it already counts only the bytes after the fixed part.
    far_record.work = ram;
    const SwapScanContext scan = far_request_scan(far_record);
    const TransformContext context{plan.threads, record.parallelizer, nullptr, record.tables};
    // Far levels exist only above at least 4 in-memory ones, so this index is valid; the in-memory
    // build has checked its own count against the same value.
    uint64_t z = plan.shift_words[plan.mem_levels - 1];
    for (uint32_t k = plan.mem_levels; k < plan.all_levels; k++) {
        const ProgressSection items(sink, {digits_item<W>(2 * c), ColorString{'Y', "  "}}, true);
        std::unique_ptr<PersistentMemory> power;  // the square, its stored power from word `low` on
        uint64_t low = 0;
        z *= 2;
        if (k == plan.mem_levels) {
            // From the last in-memory spectrum, squared in RAM.
            const uint32_t j = k - 1;
            // The square needs its full 2c words before trimming. It is made while the table is
            // still in RAM and then stored in far memory, because the far transforms take over
            // this space afterwards.
            if (2 * c > work_words) throw_buffer_too_small(name, record.memory_bytes, front + 2 * c * sizeof(W));
            MultiplierBuffer buffer;
            MultiplierGuard maker(AlgorithmTable::build_multiplier<W>(&buffer, plan.mul_len[j], plan.threads));
            maker->inverse_fsqr(context, scratch, spectra, table + plan.spectrum_offset[j], work, 0, 2 * c);
            const W* square = trim_square(work, c, z);
            power = allocator.create(c * sizeof(W));
            power->store(square, 0, c * sizeof(W));
        } else {
            // From the previous far level's kept spectrum, which stays as it is.
            const SwapTransform& previous = *plan.far_multiplier[k - 1];
            {
                std::unique_ptr<PersistentMemory> square = allocator.create(round_up_64(previous.spectrum_bytes));
                previous.fsqr(sink, scan, *square, 0, *plan.far_spectra[k - 1], 0);
                power = allocator.create(2 * c * sizeof(W));
                swap_inverse<W>(previous, sink, scan, *square, 0, 0, *power, 0, 2 * c);
            }
            c *= 2;
            if (far_word<W>(*power, c - 1) == 0) c--;
            // The power is not moved down in far memory; low skips the zero word, and the later
            // reads start at low * sizeof(W). The plan's bound stops the loop once the expected
            // zeros are taken off.
            while (z < plan.shift_words[k] && far_word<W>(*power, low) == 0) {
                z++;
                c--;
                low++;
            }
        }
        // Every far power against modular exponentiation: a far square or a
        // far array gone wrong stops the build before its spectrum is made.
        uint64_t residue = swap_scan_words<W>(nullptr, scan, 0, *power, low * sizeof(W), c);
        // The scan covers the trimmed words only; multiplying by the word base to the power z
        // gives the residue of the whole power, which must equal that of radix^(base_len 2^k).
        residue_mul(residue, word_shift_factor<W>(static_cast<int64_t>(z)));
        check_power_residue_value<W>(name, plan.radix, plan.base_len << k, residue);

        void* slot = static_cast<MultiplierBuffer*>(plan.far_area) + k;
        if (plan.far_multiplier[k] != nullptr) plan.far_multiplier[k]->~SwapTransform();
        // Cleared before the builder runs: if that throws, the plan's destructor must not find a
        // pointer to the object just destroyed.
        plan.far_multiplier[k] = nullptr;
        plan.far_multiplier[k] = far_build_multiplier<W>(slot, far_record, plan.mul_len[k]);
        plan.far_spectra[k].reset();
        plan.far_spectra[k] = allocator.create(round_up_64(plan.far_multiplier[k]->spectrum_bytes));
        swap_forward<W>(*plan.far_multiplier[k], sink, scan, *plan.far_spectra[k], 0, c, *power, low * sizeof(W));
    }
}

#define KVP_CBRV2_TABLE(W)                                                                                      \
    template void kvp_CBRv2_ci_btrf_build_table<W>(TransformTableSet*, StatusNode*, ConvertPlanP<W>&,          \
                                                   unsigned char*, uint64_t*, W*, void*, Parallelizer*);       \
    template void kvp_CBRv2_ci_btrf_build_table_S<W>(StatusNode*, const ConvertPlanSParameters&, FileAllocator&,    \
                                                     ConvertPlanS<W>&);                                          \
    template void release_level_multipliers<W>(ConvertPlanP<W>&);
KVP_CBRV2_TABLE(uint32_t)
KVP_CBRV2_TABLE(uint64_t)
#undef KVP_CBRV2_TABLE

}  // namespace kvp
