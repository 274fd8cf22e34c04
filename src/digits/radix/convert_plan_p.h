// The plan of a CBRv2 radix conversion: the output is halved level by level,
// each split taking one truncated product by a power of the radix. The plan
// fixes the levels, the sizes of powers and products, the threads per level,
// the byte offsets of the kept power spectra and the memory of the whole
// conversion. A plain record: a driver places it at the start of the
// conversion's memory block; it owns nothing. Beside it, its far-memory form
// ConvertPlanS and the memory figures of a conversion in memory and in far
// memory.
#pragma once

#include <cstdint>
#include <memory>

#include "multiply/mul_algorithm.h"

namespace kvp {

class FarMemory;
class Parallelizer;
class PersistentMemory;
struct SwapContext;

template <typename W>
struct ConvertPlanP {
    static constexpr uint32_t max_levels = 64;
    static constexpr uint64_t word_bits = 8 * sizeof(W);

    W radix = 0;
    double ratio = 0;      // binary words per radix word
    double ratio_odd = 0;  // the same without the radix's factor 2^radix_tz
    uint64_t radix_tz = 0;
    uint64_t length = 0;
    uint32_t levels = 0;
    W base_power[16] = {};  // radix^base_len, least significant first
    uint64_t power_start = 0;
    uint64_t power_len = 0;
    uint64_t base_len = 0;
    uint64_t Psize[max_levels] = {};
    // Storage of the per-level multipliers (one MultiplierBuffer each) and
    // the objects built there; set by whoever builds the power table.
    MultiplierBuffer* multipliers = nullptr;
    SizedMultiplier* level_multiplier[max_levels] = {};
    uint64_t spectrum_offset[max_levels + 1] = {};  // [levels]: the table's bytes
    uint64_t mul_len[max_levels] = {};
    uint64_t shift_words[max_levels] = {};
    uint64_t work_words = 0;
    uint32_t work_level = 0;
    uint64_t mult_bytes = 0;
    uint64_t work_bytes = 0;
    uint64_t spectrum_peak = 0;
    uint64_t scratch_peak = 0;
    Parallelizer* parallelizer = nullptr;
    uint64_t level_threads[max_levels] = {};
    uint32_t split_depth[max_levels] = {};
    uint32_t max_depth = 0;
    uint64_t top_tasks = 0;
    uint64_t threads = 0;

    // Fills every field for `length` radix words and T threads. A radix
    // below 2: InvalidParametersException "ConvertPlanP::make()" "Invalid
    // Parameters", the plan left as it was. Products beyond the table raise
    // its LimitExceededException.
    static void make(ConvertPlanP& plan, W radix, uint64_t length, Parallelizer* parallelizer, uint64_t T);
    // Second half of make: per-level products, offsets, peaks, work words.
    static void populate_fft_plans(ConvertPlanP& plan);
    // Bytes of the memory block of one in-memory conversion of L radix words
    // (plan record, multipliers, work, spectrum and scratch peaks, table).
    static uint64_t memory_bytes(W radix, uint64_t L, uint64_t T);

    // The product figures of computing R^D. R <= 1: InvalidParametersException
    // "ConvertPlanP::check_Psize()" "Invalid radix.".
    static uint64_t check_Psize(W R, uint64_t D, uint64_t tds);
};

extern template struct ConvertPlanP<uint32_t>;
extern template struct ConvertPlanP<uint64_t>;

// What a far-memory plan is made for: the far-memory object and the record
// of the far products (RAM budget, threads, RAM block, Parallelizer).
struct ConvertPlanSParameters {
    FarMemory* far = nullptr;
    FarProductContext record;
};

// The far-memory plan: a ConvertPlanP reduced to the levels whose spectra
// fit the RAM budget (never below 4), the levels above them being far
// levels whose powers and spectra live in far memory.
template <typename W>
struct ConvertPlanS : ConvertPlanP<W> {
    uint32_t mem_levels = 0;
    uint32_t all_levels = 0;
    void* far_area = nullptr;  // the far multipliers, in the driver's RAM block
    // Built in far_area, destroyed with the plan: the RAM block outlives it.
    SwapTransform* far_multiplier[ConvertPlanP<W>::max_levels] = {};
    std::unique_ptr<PersistentMemory> far_table;
    std::unique_ptr<PersistentMemory> far_spectra[ConvertPlanP<W>::max_levels];
    uint64_t far_mult_bytes = 0;
    uint64_t mem_spectra_bytes = 0;
    uint64_t far_work_bytes = 0;
    uint64_t all_spectra_bytes = 0;
    uint64_t far_spectrum_peak = 0;
    uint64_t far_bytes = 0;
    uint64_t ram_bytes = 0;
    FarMemory* far_device = nullptr;

    ConvertPlanS();
    ~ConvertPlanS();
    ConvertPlanS(const ConvertPlanS&) = delete;
    ConvertPlanS& operator=(const ConvertPlanS&) = delete;

    // A radix below 2: the failure of ConvertPlanP::make.
    static void make(ConvertPlanS& plan, const ConvertPlanSParameters& parameters, W radix, uint64_t L);

    // The far-memory product figures of computing R^D in swap mode. R <= 1:
    // InvalidParametersException "ConvertPlanS::check_Psize()" "Invalid
    // radix.".
    static void check_Psize(const SwapContext& context, uint64_t& memory_bytes, uint64_t& far_bytes, W R,
                            uint64_t D);
};

namespace CBRv2 {

// The radix of decimal words: 10^19 in 64-bit words, 10^9 in 32-bit ones.
template <typename W>
constexpr W decimal_radix() {
    if constexpr (sizeof(W) == 8) {
        return 10000000000000000000ull;
    } else {
        return 1000000000u;
    }
}

// The fixed part of a far conversion's RAM block: the ConvertPlanS record in
// whole lines, then room for 64 in-memory and 64 far multiplier objects.
template <typename W>
constexpr uint64_t far_fixed_bytes() {
    return (sizeof(ConvertPlanS<W>) + 63) / 64 * 64 + 2 * ConvertPlanP<W>::max_levels * sizeof(MultiplierBuffer);
}

// Memory of a far conversion of L radix words: `ram` = the plan's ram_bytes
// plus far_fixed_bytes, `far` = its far_bytes. The plan is made without a
// Parallelizer and released.
template <typename W>
void far_memory_needs(const ConvertPlanSParameters& parameters, W radix, uint64_t L, uint64_t& ram, uint64_t& far);

// Memory of converting n binary words into m radix words in memory (the
// 64-bit form with radix 10^19, the 32-bit one with 10^9): stores the byte
// figure and returns the text length 19 m + 26 (9 m + 26).
template <typename W>
uint64_t plan_memory(uint64_t& bytes, uint64_t n, uint64_t m, uint64_t threads);
// Sizes from x binary words, or from x decimal digits (whose text length is
// 6 larger).
template <typename W>
uint64_t sizes_for_words(uint64_t& bytes, uint64_t x, uint64_t threads);
template <typename W>
uint64_t sizes_for_digits(uint64_t& bytes, uint64_t x, uint64_t threads);

// Status forms of the three, referenced nowhere in the program: each
// returns 0 and gives the text length and the bytes through its arguments.
template <typename W>
int plan_memory_query(uint64_t* text_length, uint64_t* bytes, uint64_t n, uint64_t m, uint64_t threads);
template <typename W>
int sizes_for_words_query(uint64_t* text_length, uint64_t* bytes, uint64_t x, uint64_t threads);
template <typename W>
int sizes_for_digits_query(uint64_t* text_length, uint64_t* bytes, uint64_t x, uint64_t threads);

}  // namespace CBRv2

}  // namespace kvp
