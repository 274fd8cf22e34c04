#include "transforms/c17/c17_stage_kernels.h"

#include <immintrin.h>

#include "platform/vector/lane_doubles.h"
#include "transforms/ntt/ntt_input_kernels.h"
#include "transforms/ntt/ntt_output_kernels.h"
#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/vst/kernels/vst_carry_kernels.h"
#include "transforms/vst/kernels/vst_input_kernels.h"
#include "transforms/vst/kernels/vst_pack_kernels.h"

namespace kvp {

namespace c17_stage_detail {

inline __m256d dconst(uint64_t bits) { return lanes_as_doubles(lanes_set64(int64_t(bits))); }
inline __m256i mask52() { return lanes_set64(int64_t(c17_bits::mask52)); }

// One prime's constants for the residue chains, gathered once per row so
// the hot loop only loads them.
struct ResidueConstants {
    __m256d shifted_inverse;  // 2^48 / p rounded, the fold's quotient
    __m256d reduced_prime;    // p / 2^48, exact
    __m256d inverse;          // 1 / p rounded
    __m256d prime;
};

// The chains' steps as a lane policy of the shared Horner chains (a Prime
// is a ResidueConstants).
struct ResidueLanes {
    using Lane = __m256d;
    using Prime = ResidueConstants;

    // x + (t 2^48 mod p) within 2p. The quotient q of t 2^48 by p comes from
    // one fused rounding, t 2^48 / p + 1.5 2^52, and is within one of the
    // truth; t - q p / 2^48 is then (t 2^48 - q p) / 2^48, a small integer
    // over 2^48 and so exact, and scaling it back onto x is exact too. Every
    // value is an integer below 2^53 and t stays below 2^48 + 2p: a quotient
    // of a fold may differ from a rounded product's, the residue the chain
    // ends on does not.
    [[gnu::always_inline]] static __m256d step(const Prime& k, __m256d t, __m256d x) {
        const __m256d magic = lanes_set_double(0x1.8p52);
        const __m256d q = lanes_sub(lanes_fmadd(t, k.shifted_inverse, magic), magic);
        return lanes_fmadd(lanes_fnmadd(q, k.reduced_prime, t), lanes_set_double(0x1p48), x);
    }

    // |t| below 2^50 -> the centred residue, |r| <= (p - 1) / 2: t / p lies
    // at least 1 / (2p) from every half-integer, far beyond the error of t
    // times 1/p, so the one fused rounding gives the exact quotient.
    [[gnu::always_inline]] static __m256i finish(const Prime& k, __m256d t) {
        const __m256d magic = lanes_set_double(0x1.8p52);
        const __m256d q = lanes_sub(lanes_fmadd(t, k.inverse, magic), magic);
        return lanes_double_to_signed(lanes_fnmadd(q, k.prime, t));
    }
};

// Four points at a time, every prime's chain side by side: the fields
// folded from the top, each fold by 2^48 modulo the prime, then centred.
// The hints go out n - 1 to a group of 16 points, 48 bytes apart: the next
// row's 3 (n - 1) L bytes exactly once.
template <uint32_t N, bool Prefetch>
void residues(const C17Tables& tables, const C17Plan& plan, int64_t* row, const uint64_t* fields,
              const uint32_t* next) {
    const uint64_t length = plan.row_points, stride = 4 * plan.prime_stride;
    ResidueConstants k[N];
    for (uint32_t i = 0; i < N; ++i) {
        const C17Prime& record = tables.records[i];
        const __m256d p = lanes_load_doubles(record.prime_f64_x4),
                      inverse = lanes_load_doubles(record.inv_prime_f64_x4);
        k[i] = {lanes_mul(inverse, lanes_set_double(0x1p48)), lanes_mul(p, lanes_set_double(0x1p-48)), inverse, p};
    }
    const char* hint = reinterpret_cast<const char*>(next);
    if constexpr (Prefetch) {
        _mm_prefetch(hint, _MM_HINT_T1);
        hint += 47;
    }
    for (uint64_t v = 0; v < length; v += 4) {
        if constexpr (Prefetch) {
            if (v % 16 == 0)
                for (uint32_t i = 0; i + 1 < N; ++i, hint += 48) _mm_prefetch(hint, _MM_HINT_T1);
        }
        ntt_horner_residues<ResidueLanes, c17_field_planes(N), N, 1>(
            k, [&](int m, int) { return lanes_unsigned_to_double(lanes_load(fields + m * length + v)); },
            [&](int i, int, __m256i r) { lanes_store(row + i * stride + v, r); });
    }
}

// Lazy residues (|x| <= 8p as signed 52-bit values) times the pair's value
// s: x s / p stays below 2^51, its three roundings are off by 3/4 at most,
// so the rounded quotient is within 5/4 of it and x s - q p, exact as
// hi - q p + lo, lies within 5p/4 of zero. The recombination takes that
// range as it is.
void scale(const C17Tables& tables, const C17Plan& plan, int64_t* row, uint32_t prime, uint32_t scale_index) {
    const C17Prime& record = tables.records[prime];
    const __m256d p = lanes_load_doubles(record.prime_f64_x4);
    const __m256d s = lanes_set_double(double(record.scale[scale_index].value & c17_bits::mask52));
    const __m256d s_over_p = lanes_mul(s, lanes_load_doubles(record.inv_prime_f64_x4));
    const __m256i flip = lanes_set64(int64_t(c17_bits::two52 | c17_bits::bit51));
    const __m256d offset = dconst(c17_bits::two52 | c17_bits::bit51);  // 2^52 + 2^51
    ntt_scale_row(row + 4 * uint64_t(prime) * plan.prime_stride, plan.row_points / 4, [&](__m256i x) {
        // The signed 52-bit value: bit 51 flipped reads it offset by 2^51; the
        // flip and the exponent of 2^52 go in with one exclusive or.
        const __m256d y = lanes_sub(lanes_as_doubles(lanes_xor(lanes_and(x, mask52()), flip)), offset);
        const __m256d hi = lanes_mul(y, s);
        const __m256d lo = lanes_fmsub(y, s, hi);
        const __m256d r = lanes_add(lanes_fnmadd(lanes_round_by_adds(lanes_mul(y, s_over_p)), p, hi), lo);
        return lanes_double_to_signed(r);
    });
}

// a * b = hi + lo exactly: hi the product rounded to a multiple of 2^48,
// |lo| <= 2^48, for |a b| below half the offset's binade: 1.5 2^100 serves
// products below 2^99, 1.5 2^101 those below 2^100.
struct Split {
    __m256d hi, lo;
};
[[gnu::always_inline]] inline Split split_product(__m256d a, __m256d b, __m256d offset) {
    const __m256d hi = lanes_sub(lanes_fmadd(a, b, offset), offset);
    return {hi, lanes_fmsub(a, b, hi)};
}
// Columns S_0 .. S_(n-1) of weight 2^(48c) and the top T of weight 2^(48n):
// with residues within 5p/4 of zero every column is an integer below 2^52
// (each sum exact in any order), |S / P| stays below 2^51.5 and every
// product of the quotient with a limb of P below 2^100.
template <uint32_t N>
uint64_t crt(const C17Tables& tables, const C17Plan& plan, int64_t* limbs, const int64_t* row) {
    const uint64_t length = plan.row_points, stride = 4 * plan.prime_stride;
    const __m256d down = lanes_set_double(0x1p-48), up = lanes_set_double(0x1p48);
    const __m256d round51 = lanes_set_double(0x1.8p52);
    const __m256d residue_offset = lanes_set_double(0x1.8p100), quotient_offset = lanes_set_double(0x1.8p101);
    const __m256d scale = lanes_set_double(tables.crt_scale);
    const __m256d top1 = lanes_set_double(tables.crt_top1), top2 = lanes_set_double(tables.crt_top2);
    const __m256i bias = lanes_set64(int64_t(0x4338000000000000ull));
    __m256i check = lanes_zero();
    for (uint64_t v = 0; v < length; v += 4) {
        __m256d y[N];
#pragma GCC unroll 9
        for (uint32_t i = 0; i < N; ++i) y[i] = lanes_signed_to_double(lanes_load(row + i * stride + v));
        // Column by column, so only two columns are open at a time; the low
        // parts and the high parts of a column sum in separate chains, which
        // halves the chain a column waits on.
        __m256d S[N], T;
        __m256d high = lanes_zero_doubles();
#pragma GCC unroll 9
        for (uint32_t c = 0; c < N; ++c) {
            const Split first = split_product(y[0], lanes_set_double(tables.crt_idempotents[c]), residue_offset);
            __m256d low = first.lo, next = lanes_mul(first.hi, down);
#pragma GCC unroll 9
            for (uint32_t i = 1; i < N; ++i) {
                const Split e =
                    split_product(y[i], lanes_set_double(tables.crt_idempotents[i * N + c]), residue_offset);
                low = lanes_add(low, e.lo);
                next = lanes_fmadd(e.hi, down, next);
            }
            S[c] = c == 0 ? low : lanes_add(low, high);
            high = next;
        }
        T = high;
        // k: the integer nearest to S / P (|k| below the sum of the primes),
        // a first guess from the leading part refined once against P's two
        // top limbs. The refinement is rounded apart from the guess: near
        // 2^50 a double could not tell S / P's fraction.
        const __m256d lead = lanes_fmadd(S[N - 1], down, T);
        const __m256d k0 = lanes_round_by_adds(lanes_mul(scale, lead));
        __m256d u = lanes_fmadd(S[N - 1], down, lanes_fnmadd(k0, top1, T));
        u = lanes_fnmadd(k0, top2, u);
        const __m256d q = lanes_add(k0, lanes_round_by_adds(lanes_mul(scale, u)));
#pragma GCC unroll 9
        for (uint32_t c = 0; c < N; ++c) {
            const Split e = split_product(q, lanes_set_double(tables.crt_modulus[c]), quotient_offset);
            S[c] = lanes_sub(S[c], e.lo);
            if (c + 1 < N)
                S[c + 1] = lanes_fnmadd(e.hi, down, S[c + 1]);
            else
                T = lanes_fnmadd(e.hi, down, T);
        }
        // Limbs of 48 bits, each column's rounded excess moved one up. The
        // excess is rounded with the conversion offset on, and that sum is
        // what the next limb adds: the limb comes out already offset.
        __m256d carried = round51;
        __m256i top = lanes_zero();
#pragma GCC unroll 9
        for (uint32_t c = 0; c < N; ++c) {
            __m256d limb;
            if (c + 1 < N) {
                const __m256d excess = lanes_fmadd(S[c], down, round51);
                const __m256d r = lanes_sub(excess, round51);
                limb = lanes_add(lanes_fnmadd(r, up, S[c]), carried);
                carried = excess;
            } else {
                limb = lanes_add(lanes_fmadd(T, up, S[c]), carried);
            }
            top = lanes_sub64(lanes_as_ints(limb), bias);
            lanes_store(limbs + c * length + v, top);
        }
        check = ntt_check_fold64(check, top);
    }
    return lanes_or_across64(check);
}

constexpr auto plain_residues = ntt_mode_table<4, 6>([]<int N>() { return &residues<N, false>; });
constexpr auto prefetching_residues = ntt_mode_table<4, 6>([]<int N>() { return &residues<N, true>; });
constexpr auto crt_kernels = ntt_mode_table<4, 6>([]<int N>() { return &crt<N>; });

// ---------------------------------------------------------------- stages

const C17Tables& tables_of(const auto& stage) { return ntt_stage_record<C17Tables>(stage); }
const C17Plan& plan_of(const auto& stage) { return ntt_stage_layout<C17Plan>(stage); }

// The words go in and out through the Vector Transform's split, carry and
// join kernels of the same prime count.
template <uint32_t N>
void stage_block(const InputStage& stage, uint32_t* staged, const uint32_t* source) {
    vst_unpack_kernels[N - 4](plan_of(stage).row_points, reinterpret_cast<uint64_t*>(staged), source);
}

template <uint32_t N>
void convert_block(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t* next) {
    auto* row = static_cast<int64_t*>(points);
    const auto* fields = reinterpret_cast<const uint64_t*>(staged);
    if (next != nullptr)
        residues<N, true>(tables_of(stage), plan_of(stage), row, fields, next);
    else
        residues<N, false>(tables_of(stage), plan_of(stage), row, fields, nullptr);
}

void scale_prime(const OutputStage& stage, void* points, uint32_t prime, uint32_t scale_index) {
    scale(tables_of(stage), plan_of(stage), static_cast<int64_t*>(points), prime, scale_index);
}

template <uint32_t N>
uint64_t recombine_block(const OutputStage& stage, void* rows, const void* points) {
    return crt<N>(tables_of(stage), plan_of(stage), static_cast<int64_t*>(rows), static_cast<const int64_t*>(points));
}

// The carry kernel leaves the normalised fields in the first limb planes,
// which the rows have no further use for.
template <uint32_t N>
void sum_rows(const OutputStage& stage, uint32_t* words, const void* rows, void* entry) {
    const uint64_t length = plan_of(stage).row_points;
    auto* planes = static_cast<int64_t*>(const_cast<void*>(rows));
    vst_carry_kernel(N)(length, planes, static_cast<int64_t*>(entry));
    vst_pack_kernel(N, length, false, words)(length, planes, words);
}

using KernelTable = NttStageKernelTable<StageKernels, c17_min_stage_primes, c17_max_stage_primes>;

// The kernels as they are, and the same without streaming stores.
const KernelTable& kernel_table(bool streaming) {
    static const KernelTable streamed{ntt_mode_table<c17_min_stage_primes, 6>([]<int N>() {
        // The block's words are whole vectors wherever the streaming store is installed.
        return StageKernels{N,          stage_block<N>,  convert_block<N>, scale_prime,
                            recombine_block<N>, ntt_store_block, sum_rows<N>};
    })};
    static const KernelTable plain = KernelTable::build([](int32_t n) {
        StageKernels k = *streamed.find(n);
        k.store_block = nullptr;
        return k;
    });
    return streaming ? streamed : plain;
}

}  // namespace c17_stage_detail

const StageKernels* c17_stage_kernels(int32_t n) { return c17_stage_detail::kernel_table(true).find(n); }

const StageKernels* c17_store_kernels(const C17Plan& plan, const StageKernels* kernels) {
    if (kernels == nullptr || kernels->mode % 2 != 0 || plan.row_points % 32 == 0) return kernels;
    return c17_stage_detail::kernel_table(false).find(kernels->mode);
}

StagePlan c17_stage_plan(const C17Plan& plan, const StageKernels* kernels) {
    kernels = c17_store_kernels(plan, kernels);
    const uint32_t n = kernels != nullptr ? uint32_t(kernels->mode) : 0;
    const uint64_t length = plan.row_points;
    return {&plan, kernels, n != 0 ? uint64_t(c17_point_bits(n)) * length : 0, 32 * plan.row_stride,
            c17_stage_scratch_bytes(n, length), 8 * uint64_t(c17_field_planes(n)) * length};
}

uint64_t c17_stage_scratch_bytes(uint32_t n, uint64_t row_points) { return 8 * uint64_t(n) * row_points; }

void c17_to_residues(const C17Tables& tables, const C17Plan& plan, int64_t* row, const uint64_t* fields) {
    c17_stage_detail::plain_residues[tables.prime_count - 4](tables, plan, row, fields, nullptr);
}

void c17_to_residues_prefetch(const C17Tables& tables, const C17Plan& plan, int64_t* row, const uint64_t* fields,
                              const uint32_t* next) {
    c17_stage_detail::prefetching_residues[tables.prime_count - 4](tables, plan, row, fields, next);
}

void c17_scale_residues(const C17Tables& tables, const C17Plan& plan, int64_t* row, uint32_t prime,
                        uint32_t scale_index) {
    c17_stage_detail::scale(tables, plan, row, prime, scale_index);
}

uint64_t c17_crt_limbs(const C17Tables& tables, const C17Plan& plan, int64_t* limbs, const int64_t* row) {
    return c17_stage_detail::crt_kernels[tables.prime_count - 4](tables, plan, limbs, row);
}

}  // namespace kvp
