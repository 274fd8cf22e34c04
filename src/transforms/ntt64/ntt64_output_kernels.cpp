#include "transforms/ntt64/ntt64_output_kernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_products.h"
#include "platform/vector/lane_transposes.h"
#include "transforms/ntt/ntt_input_kernels.h"
#include "transforms/ntt/ntt_output_kernels.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

namespace {

// The recombination constants as the descriptor holds them from byte 56 on.
static_assert(offsetof(Ntt64Tables, config_figure) == 56);
static_assert(offsetof(Ntt64Tables, prime_product) == 64);
static_assert(offsetof(Ntt64Tables, crt_basis) == 72);
static_assert(offsetof(Ntt64Tables, product_digits) == 80);

struct CrtConstants {
    double scale;
    const uint32_t* modulus;  // M's halves, least significant first
    const uint32_t* basis;    // half k of B_i at 2p i + k
    uint64_t digits[22];
};

[[gnu::always_inline]] inline __m256i broadcast_half(const uint32_t* halves, int k) {
    return lanes_set32(int32_t(halves[k]));
}

// Columns of 32-bit weight stay unnormalised sums until the last step:
// c[k] is worth 2^(32k). S = sum r_i B_i, then S - Q 2^32 M with Q from the
// top columns, then X = that - N M with N, signed, from the new top columns.
// The descriptor itself is not read: the CRT block holds what is needed.
template <int P>
uint64_t output_kernel(const Ntt64Tables&, const Ntt64Layout& layout, const void* crt, const uint64_t* residues,
                       uint64_t* planes) {
    constexpr int H = 2 * P;  // halves of M
    CrtConstants c;
    std::memcpy(&c, crt, sizeof c);
    const uint64_t vectors = layout.kernel_vectors;
    const uint64_t stride = layout.prime_stride * 4;
    const uint64_t plane_words = vectors * 4;
    const __m256i mask = lanes_set64(0xffffffff);
    // N's unit is 2^32 times smaller than Q's.
    const __m256d scale = lanes_set_double(c.scale), scale32 = lanes_set_double(c.scale * 0x1p32);
    const __m256i half_bias = lanes_set64(int64_t(1) << 31);
    __m256i check = lanes_zero();
    for (uint64_t v = 0; v < vectors; ++v) {
        // r_i in two halves, the low one read where it lies.
        __m256i col[H + 2];
        __m256i high[P];
#pragma GCC unroll 11
        for (int i = 0; i < P; ++i) high[i] = lanes_shr64(lanes_load(residues + i * stride + 4 * v), 32);
        ntt_crt_columns<P, 2, H>(
            [&](int i, int h) { return h == 0 ? lanes_load(residues + i * stride + 4 * v) : high[i]; },
            [&](int i, int k) { return broadcast_half(c.basis + H * i, k); }, col);
        // Q, in units of 2^32 M, from the three top columns.
        ntt_crt_take_multiple<H, 1, H + 2, true>(col, ntt_crt_estimate<3, false>(col + H - 1, scale),
                                                 [&](int k) { return broadcast_half(c.modulus, k); });
        // N, signed, in units of M, from the same three columns. The columns
        // below 2^38 less four products' halves: the signed conversion is
        // exact.
        const __m256i n = ntt_crt_estimate<3, true>(col + H - 1, scale32);
        // N = n0 + n1 2^32 with n0 the signed low half; the signed products
        // take the low halves as they are. Whole products keep every column
        // below 2^62 + 2^39 in magnitude.
        const __m256i n1 = lanes_shr64(lanes_add64(n, half_bias), 32);
#pragma GCC unroll 32
        for (int k = 0; k < H; ++k) {
            const __m256i dk = lanes_set64(int64_t(c.digits[k]));
            col[k] = lanes_sub64(col[k], lanes_mul32x32_signed(n, dk));
            if (k + 1 < H) col[k + 1] = lanes_sub64(col[k + 1], lanes_mul32x32_signed(n1, dk));
        }
        // One signed carry pass into p words.
        ntt_crt_carry<H>(col);
        check = ntt_store_words<P, false>(
            planes + 4 * v, plane_words,
            [&](int j) { return lanes_or(lanes_and(col[2 * j], mask), lanes_shl64(col[2 * j + 1], 32)); }, check);
    }
    return lanes_or_across64(check);
}

// ---------------------------------------------------------------- stages

void scale_prime(const OutputStage& stage, void* points, uint32_t prime, uint32_t scale_index) {
    const Ntt64Layout& layout = ntt_stage_layout<Ntt64Layout>(stage);
    const Ntt64PrimeRecord& record = ntt_stage_record<Ntt64Tables>(stage).prime_records[prime];
    const ShoupPair s = record.inv_length[scale_index];
    const __m256i w = lanes_set64(int64_t(s.value)), wq = lanes_set64(int64_t(s.quotient));
    const __m256i p = lanes_load(record.header.p), n = lanes_load(record.header.neg_p_hi);
    ntt_scale_row(static_cast<uint64_t*>(points) + uint64_t(prime) * layout.prime_stride * 4, layout.kernel_vectors,
                  [&](__m256i x) { return ntt64_mul_pre(x, w, wq, p, n); });
}

// The generic stage's mode record is the mode's descriptor, whose CRT block
// holds what the kernel reads.
template <int P>
uint64_t recombine_block(const OutputStage& stage, void* rows, const void* points) {
    const Ntt64Tables& tables = ntt_stage_record<Ntt64Tables>(stage);
    return output_kernel<P>(tables, ntt_stage_layout<Ntt64Layout>(stage),
                            reinterpret_cast<const unsigned char*>(&tables) + 56, static_cast<const uint64_t*>(points),
                            static_cast<uint64_t*>(rows));
}

// Half h of X_t (h = 0 .. 2P - 1); the top half signed.
template <int P>
[[gnu::always_inline]] inline int64_t coefficient_half(const uint64_t* planes, uint64_t length, uint64_t t, int h) {
    const uint64_t word = planes[uint64_t(h >> 1) * length + t];
    if ((h & 1) == 0) return int64_t(uint32_t(word));
    return h == 2 * P - 1 ? int64_t(int32_t(word >> 32)) : int64_t(word >> 32);
}

// Half h of the four points in x[] (x[j] holds word j of each), the top half
// signed.
template <int P>
[[gnu::always_inline]] inline __m256i half_of(const __m256i* x, int h) {
    const __m256i word = x[h >> 1];
    if ((h & 1) == 0) return ntt_low_halves(word);
    return h == 2 * P - 1 ? lanes_sar64_32(word) : lanes_shr64(word, 32);
}

// Four points a step, each lane folding its own chunk; a point takes the
// carry out of the one before into its first word only. Returns false when
// that word left its range somewhere (the carry would have run on): the
// words are then to be folded serially.
template <int P>
bool vector_row(uint32_t* words, const uint64_t* planes, uint64_t length, const uint32_t* e, int64_t& carry_out) {
    constexpr int C = P - 1;
    constexpr int E = 2 * (P / 2 + 1);
    constexpr int pairs = (C + 1) / 2;
    constexpr int groups = (C + 7) / 8;  // of eight words a point
    const __m256i mask = lanes_set64(0xffffffff);
    __m256i entry_words[C];
    for (int i = 0; i < C; ++i) {
        entry_words[i] = lanes_set64x4(0, 0, ntt_entry_word<E>(e, C + i), ntt_entry_word<E>(e, i));
    }
    __m256i store_mask[groups];
    for (int g = 0; g < groups; ++g) {
        const int count = C - 8 * g < 8 ? C - 8 * g : 8;
        alignas(32) int32_t m[8];
        for (int j = 0; j < 8; ++j) m[j] = j < count ? -1 : 0;
        store_mask[g] = lanes_load(reinterpret_cast<const __m256i*>(m));
    }
    __m256i prev[P];
    for (int j = 0; j < P; ++j) prev[j] = lanes_zero();
    __m256i prev_carry = lanes_zero(), bad = prev_carry;
    const uint64_t vectors = length / 4;
    for (uint64_t v = 0; v < vectors; ++v) {
        __m256i cur[P], back1[P], back2[P];
#pragma GCC unroll 11
        for (int j = 0; j < P; ++j) {
            cur[j] = lanes_load(planes + j * length + 4 * v);
            back2[j] = lanes_permute128<0x21>(prev[j], cur[j]);  // points t - 2
            back1[j] = lanes_alignr8<8>(cur[j], back2[j]);       // points t - 1
        }
        __m256i w[C];
        __m256i acc = lanes_zero();
#pragma GCC unroll 10
        for (int i = 0; i < C; ++i) {
            __m256i sum = lanes_add64(half_of<P>(cur, i), half_of<P>(back1, C + i));
            if (i < 2) sum = lanes_add64(sum, half_of<P>(back2, 2 * C + i));
            if (v == 0) sum = lanes_add64(sum, entry_words[i]);
            acc = i == 0 ? sum : lanes_add64(sum, lanes_sar64_32(acc));
            w[i] = lanes_and(acc, mask);
        }
        const __m256i carry = lanes_sar64_32(acc);
        const __m256i carry_in = lanes_alignr8<8>(carry, lanes_permute128<0x21>(prev_carry, carry));
        w[0] = lanes_add64(w[0], carry_in);
        bad = lanes_or(bad, lanes_shr64(w[0], 32));
        prev_carry = carry;
#pragma GCC unroll 11
        for (int j = 0; j < P; ++j) prev[j] = cur[j];
        // Pairs of words into 64-bit lanes, then a 4 x 4 transpose per eight
        // words: each point's words in one register, stored under a mask.
        __m256i u[4 * groups];
#pragma GCC unroll 8
        for (int m = 0; m < 4 * groups; ++m) {
            if (m >= pairs) {
                u[m] = lanes_zero();
            } else {
                u[m] = w[2 * m];
                if (2 * m + 1 < C) u[m] = lanes_or(u[m], lanes_shl64(w[2 * m + 1], 32));
            }
        }
        int32_t* out = reinterpret_cast<int32_t*>(words + 4 * v * C);
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            __m256i* q = u + 4 * g;
            lanes_transpose4x4(q[0], q[1], q[2], q[3]);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) lanes_maskstore32(out + k * C + 8 * g, store_mask[g], q[k]);
        }
    }
    carry_out = lanes_extract64<3>(prev_carry);
    return lanes_all_zero(bad) != 0;
}

// The row's words and the carry entry: entry + sum of X_t 2^(32 (P - 1) t).
template <int P>
void sum_rows(const OutputStage& stage, uint32_t* words, const void* rows, void* entry) {
    constexpr int C = P - 1;
    constexpr int E = 2 * (P / 2 + 1);
    const uint64_t length = stage.words_per_block / C;
    const auto* planes = static_cast<const uint64_t*>(rows);
    uint32_t e[E];
    std::memcpy(e, entry, sizeof e);
    int64_t carry;
    if (!vector_row<P>(words, planes, length, e, carry)) {
        // The serial fold, where a carry crosses from one point into the
        // next: point t adds its 2P halves from word t (P - 1) on.
        ntt_fold_row<2 * P, C, E>(words, length, e, [&](uint64_t t, int64_t* a) __attribute__((always_inline)) {
#pragma GCC unroll 22
            for (int h = 0; h < 2 * P; ++h) a[h] += coefficient_half<P>(planes, length, t, h);
        });
    } else {
        // What reaches past the row: the top halves of the last two points.
        int64_t a[E] = {};
        for (int j = 0; j < E; ++j) {
            if (C + j < 2 * P) a[j] += coefficient_half<P>(planes, length, length - 1, C + j);
            if (2 * C + j < 2 * P) a[j] += coefficient_half<P>(planes, length, length - 2, 2 * C + j);
        }
        ntt_fold_entry<E>(e, a, carry);
    }
    std::memcpy(entry, e, sizeof e);
}

// The output kernel and the stage members of one mode.
struct OutputModeKernels {
    Ntt64OutputKernel kernel;
    Ntt64OutputStageKernels stage;
};

constexpr NttStageKernelTable<OutputModeKernels, ntt64_min_primes, ntt64_max_primes> all_modes{
    ntt_mode_table<ntt64_min_primes, ntt64_max_primes - ntt64_min_primes + 1>([]<int P>() {
        return OutputModeKernels{output_kernel<P>, {P, scale_prime, recombine_block<P>, ntt_store_block, sum_rows<P>}};
    })};

}  // namespace

// The named kernels are the table's.
const Ntt64OutputKernel ntt64_output_kernel_3 = all_modes.find(3)->kernel;
const Ntt64OutputKernel ntt64_output_kernel_4 = all_modes.find(4)->kernel;
const Ntt64OutputKernel ntt64_output_kernel_5 = all_modes.find(5)->kernel;
const Ntt64OutputKernel ntt64_output_kernel_6 = all_modes.find(6)->kernel;
const Ntt64OutputKernel ntt64_output_kernel_7 = all_modes.find(7)->kernel;
const Ntt64OutputKernel ntt64_output_kernel_8 = all_modes.find(8)->kernel;
const Ntt64OutputKernel ntt64_output_kernel_9 = all_modes.find(9)->kernel;
const Ntt64OutputKernel ntt64_output_kernel_10 = all_modes.find(10)->kernel;
const Ntt64OutputKernel ntt64_output_kernel_11 = all_modes.find(11)->kernel;

Ntt64OutputKernel ntt64_output_kernel(int32_t primes) {
    const OutputModeKernels* mode = all_modes.find(primes);
    return mode != nullptr ? mode->kernel : nullptr;
}

const Ntt64OutputStageKernels* ntt64_output_stage_kernels(int32_t primes) {
    const OutputModeKernels* mode = all_modes.find(primes);
    return mode != nullptr ? &mode->stage : nullptr;
}

}  // namespace kvp
