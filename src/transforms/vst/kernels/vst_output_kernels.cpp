#include "transforms/vst/kernels/vst_output_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "multiply/param_record.h"
#include "platform/vector/lane_doubles.h"
#include "transforms/coefficient_check.h"
#include "transforms/ntt/ntt_output_kernels.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

// Splits x times the constant d (a digit times 2^-48) into a rounded high
// part and the exact rest, the rest still in units of 2^-48: the caller
// scales whole sums of them, which is exact as well.
inline void split_product(__m256d x, __m256d d, __m256d& high, __m256d& low) {
    high = lanes_round(lanes_mul(x, d));
    low = lanes_fmsub(x, d, high);
}

// One product of step 1 into the column sums: high = rint(x * d) goes into
// `upper`, scaled by 2^-48 with a fused step or, when `units`, added as it
// is; the exact rest x * d - high into `lower`, in units of 2^-48. Written
// out so that no operand is copied: the compiler's forms move the constant
// or the rest between registers around every product.
template <bool units>
[[gnu::always_inline]] inline void add_product(__m256d x, const __m256d& d, __m256d inv48, __m256d& lower,
                                               __m256d& upper) {
    __m256d high;
    if constexpr (units) {
        asm("vmulpd %[d], %[x], %[h]\n\t"
            "vroundpd $8, %[h], %[h]\n\t"
            "vaddpd %[h], %[up], %[up]\n\t"
            "vfmsub231pd %[d], %[x], %[h]\n\t"
            "vaddpd %[h], %[lo], %[lo]"
            : [h] "=&x"(high), [lo] "+x"(lower), [up] "+x"(upper)
            : [x] "x"(x), [d] "m"(d));
    } else {
        asm("vmulpd %[d], %[x], %[h]\n\t"
            "vroundpd $8, %[h], %[h]\n\t"
            "vfmadd231pd %[inv], %[h], %[up]\n\t"
            "vfmsub231pd %[d], %[x], %[h]\n\t"
            "vaddpd %[h], %[lo], %[lo]"
            : [h] "=&x"(high), [lo] "+x"(lower), [up] "+x"(upper)
            : [x] "x"(x), [d] "m"(d), [inv] "x"(inv48));
    }
}

// The constants of one call in four lanes each, so that the products take
// them straight from memory: digit j of w_i at n*i + j, then the modulus
// digits and the scale.
template <int n>
struct alignas(32) LaneConstants {
    __m256d digits[n * n];
    __m256d modulus[n];
    __m256d scale;

    explicit LaneConstants(const double* c) {
        for (int i = 0; i < n * n; ++i) digits[i] = lanes_broadcast_double(c + 15 + i);
        for (int j = 0; j < n; ++j) modulus[j] = lanes_broadcast_double(c + 4 + j);
        scale = lanes_broadcast_double(c);
    }
};

template <int n>
uint64_t reconstruct(const VstLayout& layout, const double* c, const double* row, int64_t* points) {
    const uint64_t q = layout.kernel_vectors;
    const uint64_t length = q * 4;
    const uint64_t stride = layout.block_stride * 4;  // doubles between primes
    const __m256d two48 = lanes_set_double(0x1p48);
    const __m256d inv48 = lanes_set_double(0x1p-48);
    const LaneConstants<n> lanes(c);
    __m256i check = lanes_zero();
    for (uint64_t v = 0; v < q; ++v) {
        // Column j's sum, S_j = lower_j * 2^48 + upper_j: the low parts and
        // every other prime's high parts of column j - 1 in units of 2^-48
        // (exact: multiples of 2^-48 below 2^4), the other high parts in
        // units, so that the multiply and the add ports share the work. The
        // columns go in parts of at most five, each over all primes, so that
        // a part's sums stay in registers.
        constexpr int parts = (n + 4) / 5;
        constexpr int width = (n + parts - 1) / parts;
        __m256d sums[n];
        __m256d spill = lanes_zero_doubles();
        __m256d opening_lower = lanes_zero_doubles(), opening_upper = lanes_zero_doubles();
#pragma GCC unroll 4
        for (int first = 0; first < n; first += width) {
            const int count = first + width < n ? width : n - first;
            __m256d lower[width + 1], upper[width + 1];
#pragma GCC unroll 16
            for (int j = 0; j <= width; ++j) lower[j] = upper[j] = lanes_zero_doubles();
            lower[0] = opening_lower;
            upper[0] = opening_upper;
#pragma GCC unroll 16
            for (int i = 0; i < n; ++i) {
                const __m256d x = lanes_load_doubles(row + i * stride + 4 * v);
#pragma GCC unroll 16
                for (int j = 0; j < count; ++j) {
                    const __m256d& d = lanes.digits[n * i + first + j];
                    if (first + j + 1 == n) {
                        add_product<true>(x, d, inv48, lower[j], spill);
                    } else if (i % 2 == 1) {
                        add_product<true>(x, d, inv48, lower[j], upper[j + 1]);
                    } else {
                        add_product<false>(x, d, inv48, lower[j], lower[j + 1]);
                    }
                }
            }
#pragma GCC unroll 16
            for (int j = 0; j < count; ++j) sums[first + j] = lanes_fmadd(lower[j], two48, upper[j]);
            opening_lower = lower[count];
            opening_upper = upper[count];
        }
        // -rint(T / M) from the top column and the spill.
        const __m256d quotient = lanes_round(lanes_mul(lanes_fmadd(sums[n - 1], inv48, spill), lanes.scale));
        __m256d columns[n];
        __m256d carried = lanes_zero_doubles();
#pragma GCC unroll 16
        for (int j = 0; j < n; ++j) {
            __m256d high, low;
            split_product(quotient, lanes.modulus[j], high, low);
            const __m256d column = lanes_add(lanes_fmadd(low, two48, sums[j]), carried);
            if (j + 1 < n) {
                columns[j] = column;
                carried = high;
            } else {
                // One fused step, so the large multiple of 2^48 cancels exactly.
                columns[j] = lanes_fmadd(lanes_add(spill, high), two48, column);
            }
        }
        if constexpr (n >= 10) {
            __m256d previous = lanes_zero_doubles();
#pragma GCC unroll 16
            for (int j = 0; j + 1 < n; ++j) {
                const __m256d k = lanes_round(lanes_mul(columns[j], inv48));
                columns[j] = lanes_add(lanes_fnmadd(k, two48, columns[j]), previous);
                previous = k;
            }
            columns[n - 1] = lanes_add(columns[n - 1], previous);
        }
        check = ntt_store_words<n, false>(
            points + 4 * v, length, [&](int j) { return lanes_double_to_signed(columns[j]); }, check);
    }
    return lanes_or_across64(check);
}

}  // namespace

// The kernel names carry m = n - 3.
#define KVP_VST_RECONSTRUCT(m)                                                                           \
    uint64_t vst_reconstruct_m##m(const VstTables&, const VstLayout& layout, const double* constants,    \
                                  const double* row, int64_t* points) {                                 \
        return reconstruct<m + 3>(layout, constants, row, points);                                     \
    }
KVP_VST_RECONSTRUCT(1)
KVP_VST_RECONSTRUCT(2)
KVP_VST_RECONSTRUCT(3)
KVP_VST_RECONSTRUCT(4)
KVP_VST_RECONSTRUCT(5)
KVP_VST_RECONSTRUCT(6)
KVP_VST_RECONSTRUCT(7)
KVP_VST_RECONSTRUCT(8)
#undef KVP_VST_RECONSTRUCT

// The kernels by prime count are the stage kernel table's.
// The stage kernel table is built from this one: it must not read that table.
VstReconstructKernel vst_reconstruct_kernel(int32_t primes) {
    static constexpr VstReconstructKernel kernels[] = {
        vst_reconstruct_m1, vst_reconstruct_m2, vst_reconstruct_m3, vst_reconstruct_m4,
        vst_reconstruct_m5, vst_reconstruct_m6, vst_reconstruct_m7, vst_reconstruct_m8,
    };
    if (primes < vst_min_primes || primes > vst_max_primes) return nullptr;
    return kernels[primes - vst_min_primes];
}

uint64_t vst_reconstruct(const VstTables& tables, const VstLayout& layout, const double* row, int64_t* points) {
    return vst_reconstruct_kernel(tables.primes)(tables, layout, tables.crt_constants, row, points);
}

uint64_t vst_coefficient_limit(int32_t exponent, const VstTables& tables) {
    const uint64_t limit = coefficient_limit64(uint32_t(exponent), uint32_t(tables.log2_base));
    // The largest top column is about M / 2^(2s + 1) = 2^47 / (2^(48n) / M);
    // below it, the largest power of two leaves room for the unnormalized
    // lower columns.
    const double reach_top = std::ldexp(1.0, 47) / -tables.crt_constants[0] - 16.0;
    const uint64_t reach = reach_top < 1.0 ? 1 : std::bit_floor(uint64_t(reach_top));
    if (limit <= reach) return limit;
    // No coefficient could reach the usual limit: take the smallest power of
    // two above every top column a true product leaves, if that is lower. A
    // coefficient sums at most the transform length of products below
    // 2^(2s) each, and the lower columns move the top by a few units. Where
    // even that is out of reach, no limit tells the two apart.
    const uint64_t products = uint64_t(tables.base) << exponent;
    return std::min(limit, std::bit_ceil(products + 17));
}

void check_coefficients_vst(const ParamRecord& params, const VstTables& tables, uint64_t check) {
    check_coefficients_below(vst_coefficient_limit(params.k, tables), check);
}

}  // namespace kvp
