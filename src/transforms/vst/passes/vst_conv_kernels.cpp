/*
 * Squares or multiplies runs of four or eight packed rows in place, one prime after another. For
 * each prime, convolve decodes the rows into the workspace through forward4 or forward8, has the
 * layout's block kernel combine each block, and encodes the result over the first operand through
 * inverse4 or inverse8. The two-operand products transform B first, into the second half of the
 * workspace. The next prime reuses the same workspace, so nothing in it outlives a turn of the
 * loop. The exported functions only fix the row count, the operation and the role of the second
 * operand.
 */
#include "transforms/vst/passes/vst_conv_kernels.h"

#include <array>
#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

// The operation decides what convolve does with its `other` area: sqr ignores it, sqr_keep writes
// it, mul_spectrum and mul read it, and mul_keep reads it and then overwrites it.
enum class ConvOp { sqr, sqr_keep, mul_spectrum, mul, mul_keep };

// One prime's view of a run: its record, modulus, tables and block addressing.
struct ConvPrime {
    // Held by reference, so a ConvPrime must not outlive the tables it was built from.
    const VstPrimeRecord& record;
    VstModulus mod;
    uint64_t m;
    uint64_t stride;  // doubles between workspace blocks
    uint64_t row;     // bytes between packed rows
    uint32_t k;

    // The layout counts workspace distances in vectors of four doubles and packed distances in
    // units of 32 bytes. Converting once here lets the steps below add stride to double pointers
    // and row to char pointers; a block_stride of 130 becomes 520 doubles.
    ConvPrime(const VstPrimeRecord& record, const VstLayout& layout)
        : record(record),
          mod(record),
          m(layout.kernel_vectors),
          stride(layout.block_stride * 4),
          row(layout.packed_row * 32),
          k(layout.kernel_levels) {}

    __m256d fwd(uint32_t j, uint64_t v) const { return lanes_load_doubles(record.vector_tables[k + j][v].lane); }
    // Table k + j belongs to the j-th level above the kernel's own k levels. Level 1 is indexed by
    // v below m; level 2 has a second run of factors starting at m, reached as inv(2, m + v).
    __m256d inv(uint32_t j, uint64_t v) const { return lanes_load_doubles(record.vector_tables_inv[k + j][v].lane); }
};

// The four workspace blocks from w on.
std::array<double*, 4> four_blocks(const ConvPrime& c, double* w) {
    // Blocks lie stride apart, not m vectors apart, so any gap the layout leaves between them is
    // kept.
    return {w, w + c.stride, w + 2 * c.stride, w + 3 * c.stride};
}

// The last radix-2 level across blocks r and r + h, fused with encoding.
void encode_pair(const ConvPrime& c, char* x, uint64_t r, uint64_t h, const double* w, uint32_t j, uint64_t offset) {
    char* lo = x + r * c.row;
    char* hi = x + (r + h) * c.row;
    const double* in_lo = w + r * c.stride;
    const double* in_hi = w + (r + h) * c.stride;
    const VstVector* twiddles = c.record.vector_tables_inv[c.k + j] + offset;
    // Four vectors are 16 residues and pack into 96 bytes, 48 bits each. Group g = 1 therefore
    // covers vectors 4 to 7 and bytes 96 to 191 of both rows. kernel_vectors has to be a multiple
    // of four, as a remainder would not be visited.
    for (uint64_t g = 0; g < c.m / 4; ++g) {
        __m256d a[4], b[4];
#pragma GCC unroll 4
        for (uint64_t t = 0; t < 4; ++t) {
            const uint64_t v = 4 * g + t;
            const __m256d y = vst_load(in_lo, v);
            // In decimation in time the twiddle goes on the upper input before the butterfly, so
            // the lower one enters the sum as it was left by the level below.
            const __m256d u = c.mod.mul(vst_load(in_hi, v), lanes_load_doubles(twiddles[v].lane));
            a[t] = lanes_add(y, u);
            b[t] = lanes_sub(y, u);
        }
        // The sum and difference are not reduced before this point; the packing receives the
        // modulus and takes them as they are.
        vst_pack_residue_group(a[0], a[1], a[2], a[3], c.mod.p, c.mod.q, lo + 96 * g);
        vst_pack_residue_group(b[0], b[1], b[2], b[3], c.mod.p, c.mod.q, hi + 96 * g);
    }
}

// Forward, four blocks at w: the two levels above the kernel fused with
// decoding, nothing reduced.
void forward4(const ConvPrime& c, const char* x, double* w) {
    const auto [w0, w1, w2, w3] = four_blocks(c, w);
    const VstVector* outer = c.record.vector_tables[c.k + 2];
    const VstVector* inner = c.record.vector_tables[c.k + 1];
    for (uint64_t g = 0; g < c.m / 4; ++g) {
        // One group of every row is decoded before anything is computed, since each butterfly
        // takes one vector from each of the four rows.
        __m256d a[4][4];
#pragma GCC unroll 4
        for (uint64_t r = 0; r < 4; ++r)
            vst_unpack_residue_group(x + r * c.row + 96 * g, a[r][0], a[r][1], a[r][2], a[r][3]);
#pragma GCC unroll 4
        for (uint64_t t = 0; t < 4; ++t) {
            const uint64_t v = 4 * g + t;
            // The outer level pairs rows 0 with 2 and 1 with 3, the inner level then pairs
            // neighbours. Outer twiddles for the second pair start m vectors into the table. Four
            // equal inputs x give 4x in block 0 and zero in the other three, which shows how far
            // the unreduced sum can grow.
            const __m256d y0 = lanes_add(a[0][t], a[2][t]);
            const __m256d y2 = c.mod.mul(lanes_sub(a[0][t], a[2][t]), lanes_load_doubles(outer[v].lane));
            const __m256d y1 = lanes_add(a[1][t], a[3][t]);
            const __m256d y3 = c.mod.mul(lanes_sub(a[1][t], a[3][t]), lanes_load_doubles(outer[c.m + v].lane));
            const __m256d twiddle = lanes_load_doubles(inner[v].lane);
            vst_store(w0, v, lanes_add(y0, y1));
            vst_store(w1, v, c.mod.mul(lanes_sub(y0, y1), twiddle));
            vst_store(w2, v, lanes_add(y2, y3));
            vst_store(w3, v, c.mod.mul(lanes_sub(y2, y3), twiddle));
        }
    }
}

// Forward, eight blocks at w: the first level fused with decoding, then the
// radix-4 step on each half, the twiddled differences of the first level
// going to the upper half. Of the radix-4 step's outputs the first is the
// only sum whose bound would be too large for what follows, so it alone is
// reduced.
void forward8(const ConvPrime& c, const char* x, double* w) {
    // The outer table is read in four runs of m vectors, one per row pair, the middle one in two
    // and the inner one in a single run. Both halves of the run share the middle and inner
    // factors.
    const VstVector* outer = c.record.vector_tables[c.k + 3];
    const VstVector* middle = c.record.vector_tables[c.k + 2];
    const VstVector* inner = c.record.vector_tables[c.k + 1];
    const auto radix4 = [&](uint64_t v, double* out, __m256d x0, __m256d x1, __m256d x2, __m256d x3) {
        const __m256d s0 = lanes_add(x0, x2);
        const __m256d d0 = c.mod.mul(lanes_sub(x0, x2), lanes_load_doubles(middle[v].lane));
        const __m256d s1 = lanes_add(x1, x3);
        const __m256d d1 = c.mod.mul(lanes_sub(x1, x3), lanes_load_doubles(middle[c.m + v].lane));
        const __m256d twiddle = lanes_load_doubles(inner[v].lane);
        // For the lower half x0 to x3 are already sums of two rows, so this output adds up eight
        // decoded residues, twice what forward4 leaves in its block 0.
        vst_store(out, v, c.mod.reduce(lanes_add(s0, s1)));
        vst_store(out + c.stride, v, c.mod.mul(lanes_sub(s0, s1), twiddle));
        vst_store(out + 2 * c.stride, v, lanes_add(d0, d1));
        vst_store(out + 3 * c.stride, v, c.mod.mul(lanes_sub(d0, d1), twiddle));
    };
    for (uint64_t g = 0; g < c.m / 4; ++g) {
        __m256d a[8][4];
#pragma GCC unroll 8
        for (uint64_t r = 0; r < 8; ++r)
            vst_unpack_residue_group(x + r * c.row + 96 * g, a[r][0], a[r][1], a[r][2], a[r][3]);
#pragma GCC unroll 4
        for (uint64_t t = 0; t < 4; ++t) {
            const uint64_t v = 4 * g + t;
            __m256d d[4];
#pragma GCC unroll 4
            // Row r pairs with row r + 4 and takes its factor from run r of the outer table: the
            // difference of rows 2 and 6 uses outer[2 * m + v]. These products become the inputs
            // of the upper half.
            for (uint64_t r = 0; r < 4; ++r)
                d[r] = c.mod.mul(lanes_sub(a[r][t], a[r + 4][t]), lanes_load_doubles(outer[r * c.m + v].lane));
            radix4(v, w, lanes_add(a[0][t], a[4][t]), lanes_add(a[1][t], a[5][t]), lanes_add(a[2][t], a[6][t]),
                   lanes_add(a[3][t], a[7][t]));
            radix4(v, w + 4 * c.stride, d[0], d[1], d[2], d[3]);
        }
    }
}

// Inverse, four blocks at w into packed rows: the two levels fused with
// encoding.
void inverse4(const ConvPrime& c, double* w, char* x) {
    const auto [w0, w1, w2, w3] = four_blocks(c, w);
    const VstVector* inner = c.record.vector_tables_inv[c.k + 1];
    const VstVector* outer = c.record.vector_tables_inv[c.k + 2];
    for (uint64_t g = 0; g < c.m / 4; ++g) {
        __m256d a[4][4];
#pragma GCC unroll 4
        for (uint64_t t = 0; t < 4; ++t) {
            const uint64_t v = 4 * g + t;
            // Undoes the levels of forward4 in the opposite order: neighbours first with the inner
            // table, then blocks two apart with the outer one. One inner factor serves both pairs.
            const __m256d twiddle = lanes_load_doubles(inner[v].lane);
            const __m256d y0 = vst_load(w0, v), y2 = vst_load(w2, v);
            const __m256d u = c.mod.mul(vst_load(w1, v), twiddle), u2 = c.mod.mul(vst_load(w3, v), twiddle);
            const __m256d s0 = lanes_add(y0, u), s1 = lanes_sub(y0, u);
            const __m256d e0 = c.mod.mul(lanes_add(y2, u2), lanes_load_doubles(outer[v].lane));
            const __m256d e1 = c.mod.mul(lanes_sub(y2, u2), lanes_load_doubles(outer[c.m + v].lane));
            // Each output is one kernel value plus or minus two products, left unreduced for the
            // packing. Nothing divides by four: rows that all hold 1 leave forward4 as 4, 0, 0, 0,
            // and these two levels turn that into 4, 4, 4, 4.
            a[0][t] = lanes_add(s0, e0);
            a[2][t] = lanes_sub(s0, e0);
            a[1][t] = lanes_add(s1, e1);
            a[3][t] = lanes_sub(s1, e1);
        }
#pragma GCC unroll 4
        for (uint64_t r = 0; r < 4; ++r)
            vst_pack_residue_group(a[r][0], a[r][1], a[r][2], a[r][3], c.mod.p, c.mod.q, x + r * c.row + 96 * g);
    }
}

// The two lower levels of the eight-row inverse on four neighbouring blocks, in place: the four
// vectors at t are loaded before the first store. The results stay in the workspace unreduced, a
// kernel value with two products added or subtracted, and encode_pair brings in the third.
void inverse_half8(const ConvPrime& c, double* w) {
    const auto [a0, a1, a2, a3] = four_blocks(c, w);
    for (uint64_t v = 0; v < c.m; v += 2)
        for (uint64_t t = v; t < v + 2; ++t) {
            const __m256d twiddle = c.inv(1, t);
            const __m256d x0 = vst_load(a0, t), x2 = vst_load(a2, t);
            const __m256d u = c.mod.mul(vst_load(a1, t), twiddle);
            const __m256d u2 = c.mod.mul(vst_load(a3, t), twiddle);
            const __m256d q0 = lanes_add(x0, u), q1 = lanes_sub(x0, u);
            const __m256d q2 = lanes_add(x2, u2), q3 = lanes_sub(x2, u2);
            const __m256d e0 = c.mod.mul(q2, c.inv(2, t));
            const __m256d e1 = c.mod.mul(q3, c.inv(2, c.m + t));
            vst_store(a0, t, lanes_add(q0, e0));
            vst_store(a2, t, lanes_sub(q0, e0));
            vst_store(a1, t, lanes_add(q1, e1));
            vst_store(a3, t, lanes_sub(q1, e1));
        }
}

// Both halves must be finished before the pairs are encoded, because each pair takes one block
// from either half. For r = 1 these are blocks 1 and 5, with the twiddles from m to 2m - 1, and
// the results go to packed rows 1 and 5.
void inverse8(const ConvPrime& c, double* w, char* x) {
    inverse_half8(c, w);
    inverse_half8(c, w + 4 * c.stride);
    for (uint64_t r = 0; r < 4; ++r) encode_pair(c, x, r, 4, w, 3, r * c.m);
}

// Runs one operation over the primes in turn. For each prime the operands are decoded completely
// before their packed rows are overwritten, which is what makes the in-place result possible.
// `scratch` is touched by mul_spectrum alone, so the other operations pass null.
template <int R, ConvOp op>
void convolve(const VstTables& tables, const VstLayout& layout, double* workspace, double* scratch, void* data,
              void* other) {
    const VstBlockKernel& kernel = *layout.kernel;
    const uint64_t block = layout.packed_block * 32;
    const uint64_t row = layout.packed_row * 32;
    constexpr bool product = op == ConvOp::mul || op == ConvOp::mul_keep;
    const auto forward = [&](const ConvPrime& c, const char* x, double* w) {
        if constexpr (R == 4)
            forward4(c, x, w);
        else
            forward8(c, x, w);
    };
    // Of the next prime, the operand the next forward step reads.
    char* const next_source = static_cast<char*>(product ? other : data);
    uint32_t i = 0;
    // The body runs before the count is tested, so the tables must hold at least one prime.
    do {
        const VstPrimeRecord& record = tables.prime_records[i];
        const ConvPrime c(record, layout);
        char* const x = static_cast<char*>(data) + i * block;
        char* const y = static_cast<char*>(other) + i * block;
        const bool last = i + 1 >= uint32_t(tables.primes);
        const auto hint = [&](uint64_t r) -> const void* {
            // For the products the next prime starts with B, otherwise with the data itself, so
            // the hint names row r of that operand. After the last prime there is nothing left to
            // name and the hint is null.
            return last ? nullptr : next_source + (i + 1) * block + r * row;
        };
        // Only the products use this half, and only they need a workspace of 2R blocks.
        double* const second = workspace + R * c.stride;
        if constexpr (product) {
            // B goes first and is taken through the kernel's forward transform as well, because
            // mul_pair expects it ready. A's row r is passed along as the data that the next
            // decoding step reads.
            forward(c, y, second);
            for (uint64_t r = 0; r < R; ++r) kernel.forward(record, second + r * c.stride, x + r * row);
        }
        forward(c, x, workspace);
        // Blocks are independent at this depth, so each is combined on its own. In mul_keep the
        // write to B's row comes after the decoding above has read all of B's rows for this prime.
        for (uint64_t r = 0; r < R; ++r) {
            double* const w = workspace + r * c.stride;
            if constexpr (op == ConvOp::sqr)
                kernel.sqr_keep(record, w, nullptr, hint(r));
            else if constexpr (op == ConvOp::sqr_keep)
                kernel.sqr_keep(record, w, y + r * row, hint(r));
            else if constexpr (op == ConvOp::mul_spectrum)
                kernel.mul_stored(record, scratch, w, y + r * row, hint(r));
            else
                kernel.mul_pair(record, w, second + r * c.stride, op == ConvOp::mul_keep ? y + r * row : nullptr,
                                hint(r));
        }
        // Only now are the rows at x replaced; the forward step has long since read them.
        if constexpr (R == 4)
            inverse4(c, workspace, x);
        else
            inverse8(c, workspace, x);
    } while (++i < uint32_t(tables.primes));
}

}  // namespace

// The data is passed a second time because convolve forms an address from `other` for every
// operation, though sqr never reads or writes through it.
void vst_conv_sqr4(const VstTables& tables, const VstLayout& layout, double* workspace, void* data) {
    convolve<4, ConvOp::sqr>(tables, layout, workspace, nullptr, data, data);
}
void vst_conv_sqr8(const VstTables& tables, const VstLayout& layout, double* workspace, void* data) {
    convolve<8, ConvOp::sqr>(tables, layout, workspace, nullptr, data, data);
}
// The spectrum goes to `kept` block by block before the inverse step overwrites the data, so the
// two areas must not overlap.
void vst_conv_sqr_keep4(const VstTables& tables, const VstLayout& layout, double* workspace, void* data, void* kept) {
    convolve<4, ConvOp::sqr_keep>(tables, layout, workspace, nullptr, data, kept);
}
void vst_conv_sqr_keep8(const VstTables& tables, const VstLayout& layout, double* workspace, void* data, void* kept) {
    convolve<8, ConvOp::sqr_keep>(tables, layout, workspace, nullptr, data, kept);
}
// The kept spectrum and B below are only read: `other` is written by the
// keeping members alone.
void vst_conv_mul_spectrum4(const VstTables& tables, const VstLayout& layout, double* workspace, double* scratch,
                            void* data, const void* kept) {
    // This operation needs only four workspace blocks, since the second spectrum is read from
    // `kept` and not computed.
    convolve<4, ConvOp::mul_spectrum>(tables, layout, workspace, scratch, data, const_cast<void*>(kept));
}
void vst_conv_mul_spectrum8(const VstTables& tables, const VstLayout& layout, double* workspace, double* scratch,
                            void* data, const void* kept) {
    convolve<8, ConvOp::mul_spectrum>(tables, layout, workspace, scratch, data, const_cast<void*>(kept));
}
// The workspace must hold eight blocks: 0 to 3 for A and 4 to 7 for B.
void vst_conv_mul4(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, const void* b) {
    convolve<4, ConvOp::mul>(tables, layout, workspace, nullptr, a, const_cast<void*>(b));
}
// Here B's half starts at block 8, so sixteen blocks are needed.
void vst_conv_mul8(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, const void* b) {
    convolve<8, ConvOp::mul>(tables, layout, workspace, nullptr, a, const_cast<void*>(b));
}
void vst_conv_mul_keep4(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, void* b) {
    convolve<4, ConvOp::mul_keep>(tables, layout, workspace, nullptr, a, b);
}
// B is not const, because its packed rows receive its spectrum once they have been decoded.
void vst_conv_mul_keep8(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, void* b) {
    convolve<8, ConvOp::mul_keep>(tables, layout, workspace, nullptr, a, b);
}

}  // namespace kvp
