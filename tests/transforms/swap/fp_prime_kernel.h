// A plain, exact FpSwapKernel for the tests of the fp_ passes: a transform
// modulo the prime 2^64 - 2^32 + 1 (8-byte points) over 16-bit words (Q = 2),
// written for clarity, not speed.
//
// The forward transform of a segment of 2^e points seen as 2^d rows of
// W = 2^(e - d) columns: a length-2^d DFT down each column j, its output u
// multiplied by w^(j u) (w of order 2^e), each row then transformed the same
// way; blocks of 2^s points get the shared reference's DFT, the pointwise
// product and the inverse DFT. The inverse undoes each step unscaled; the last pass scales
// by 2^-k. So the whole is a cyclic convolution of 2^k points.
//
// The last pass carries each row's coefficients into 16-bit words; the
// output state keeps every row's carry from chunk to chunk (checking that the
// chunks come in column order and of the size it was made for), and `finish`
// stores the carry out of row r, which belongs to word (r + 1) W, as 8 bytes
// at the start of row r of the transform array. A coefficient of 2^48 or
// more (beyond any product of the tests) sets flag 1.
//
// Every step goes through the scratch area (so a scratch that overlaps data
// shows as a wrong result), and every call is counted.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "farmemory/far_memory.h"
#include "support/prime_field_oracle.h"
#include "transforms/swap/fp_swap_passes.h"

namespace kvp::test {

class FpPrimeKernel final : public FpSwapKernel {
public:
    static constexpr uint64_t prime = 0xFFFFFFFF00000001ull;
    static constexpr uint64_t word_bytes = 2;
    static constexpr uint64_t coefficient_bound = uint64_t{1} << 48;

    // A transform as 2^c rows, leaves of 2^s points, column
    // passes of at most `limit` levels.
    FpPrimeKernel(uint32_t c, uint32_t s, uint32_t limit) : m_c(c) {
        point_bytes = 8;
        base_exp = s;
        layer_limit = limit;
        // Two columns of the widest pass, or two blocks.
        const uint32_t widest = std::max({limit, uint32_t{2}, c, s});
        reserve = 16ull << widest;
        column_min = reserve;
        first_min = reserve;
        last_min = reserve;
    }

    static uint64_t mul(uint64_t a, uint64_t b) { return PrimeField{prime}.mul(a, b); }
    static uint64_t add(uint64_t a, uint64_t b) { return PrimeField{prime}.add(a, b); }
    static uint64_t power(uint64_t base, uint64_t e) { return PrimeField{prime}.pow(base, e); }
    // A root of unity of order 2^e, or its inverse.
    static uint64_t root(uint32_t e, bool inverse) {
        const uint64_t w = power(7, (prime - 1) >> e);
        return inverse ? power(w, prime - 2) : w;
    }

    void sqr_blocks(Parallelizer*, uint64_t n, void* data, void* scratch, uint64_t, void*) const override {
        sqr_calls++;
        auto* points = static_cast<uint64_t*>(data);
        auto* tmp = static_cast<uint64_t*>(scratch);
        const uint64_t size = uint64_t{1} << base_exp;
        for (uint64_t b = 0; b < n; b++) {
            uint64_t* block = points + b * size;
            dft(block, tmp, base_exp, false);
            for (uint64_t i = 0; i < size; i++) tmp[i] = mul(tmp[i], tmp[i]);
            dft(tmp, block, base_exp, true);
        }
    }

    void mul_blocks(Parallelizer*, uint64_t n, void* data1, const void* data2, void* scratch, uint64_t,
                    void*) const override {
        mul_calls++;
        auto* points = static_cast<uint64_t*>(data1);
        auto* other = static_cast<const uint64_t*>(data2);
        const uint64_t size = uint64_t{1} << base_exp;
        uint64_t* tmp = static_cast<uint64_t*>(scratch);
        uint64_t* tmp2 = tmp + size;
        for (uint64_t b = 0; b < n; b++) {
            uint64_t* block = points + b * size;
            dft(block, tmp, base_exp, false);
            dft(other + b * size, tmp2, base_exp, false);
            for (uint64_t i = 0; i < size; i++) tmp[i] = mul(tmp[i], tmp2[i]);
            dft(tmp, block, base_exp, true);
        }
    }

    void column_pass(Parallelizer*, uint8_t direction, uint32_t d, uint64_t columns, uint64_t row_length, uint32_t k,
                     uint64_t first_column, uint32_t step_exp, void* data, void* scratch, uint64_t,
                     void*) const override {
        column_calls++;
        columns_done += columns;
        for (uint64_t i = 0; i < columns; i++) {
            columns_step(static_cast<uint64_t*>(data) + i, row_length, d, k, first_column + (i << step_exp),
                         direction != 0, static_cast<uint64_t*>(scratch));
        }
    }

    FpOutputState& make_output_state(FpOutputStorage& storage, Parallelizer*, void*,
                                     uint32_t chunk_exp) const override {
        return storage.emplace<Output>(uint64_t{1} << m_c, uint64_t{1} << chunk_exp);
    }

    void first_pass(Parallelizer*, uint32_t d, uint64_t columns, uint32_t k, uint64_t first_column,
                    const void* words, void* points, void* scratch, uint64_t, void*) const override {
        first_calls++;
        const auto* in = static_cast<const unsigned char*>(words);
        auto* out = static_cast<uint64_t*>(points);
        const uint64_t rows = uint64_t{1} << d;
        for (uint64_t r = 0; r < rows; r++) {
            for (uint64_t i = 0; i < columns; i++) {
                uint16_t w;
                std::memcpy(&w, in + (r * columns + i) * word_bytes, word_bytes);
                out[r * columns + i] = w;
            }
        }
        for (uint64_t i = 0; i < columns; i++) {
            columns_step(out + i, columns, d, k, first_column + i, true, static_cast<uint64_t*>(scratch));
        }
    }

    uint64_t last_pass(Parallelizer*, uint32_t d, uint64_t columns, uint32_t k, uint64_t first_column, void* words,
                       void* points, void* scratch, FpOutputState& state, uint64_t, void* value) const override {
        last_calls++;
        auto& output = static_cast<Output&>(state);
        if (value != output.carries.data()) throw std::logic_error("the last pass got another value");
        if (columns != output.chunk || first_column != output.next_column) {
            throw std::logic_error("the last pass got chunks out of order");
        }
        output.next_column += columns;
        auto* in = static_cast<uint64_t*>(points);
        auto* out = static_cast<unsigned char*>(words);
        const uint64_t rows = uint64_t{1} << d;
        for (uint64_t i = 0; i < columns; i++) {
            columns_step(in + i, columns, d, k, first_column + i, false, static_cast<uint64_t*>(scratch));
        }
        const uint64_t scale = power(power(2, k), prime - 2);
        auto* carries = static_cast<uint64_t*>(value);
        uint64_t flags = 0;
        for (uint64_t r = 0; r < rows; r++) {
            uint64_t carry = carries[r];
            for (uint64_t i = 0; i < columns; i++) {
                const uint64_t v = mul(in[r * columns + i], scale);
                if (v >= coefficient_bound) flags |= 1;
                const uint64_t total = (v & (coefficient_bound - 1)) + carry;
                const auto w = static_cast<uint16_t>(total);
                std::memcpy(out + (r * columns + i) * word_bytes, &w, word_bytes);
                carry = total >> 16;
            }
            carries[r] = carry;
        }
        return flags;
    }

    mutable std::atomic<uint64_t> sqr_calls{0};
    mutable std::atomic<uint64_t> mul_calls{0};
    mutable std::atomic<uint64_t> column_calls{0};
    mutable std::atomic<uint64_t> columns_done{0};
    mutable std::atomic<uint64_t> first_calls{0};
    mutable std::atomic<uint64_t> last_calls{0};

private:
    class Output final : public FpOutputState {
    public:
        Output(uint64_t rows, uint64_t chunk_columns) : carries(rows, 0), chunk(chunk_columns) {}
        void* value(void*) override { return carries.data(); }
        void finish(FarMemory& transform, uint64_t transform_offset, uint64_t row_bytes) override {
            for (uint64_t r = 0; r < carries.size(); r++) {
                transform.store(&carries[r], transform_offset + r * row_bytes, sizeof(uint64_t));
            }
        }

        std::vector<uint64_t> carries;
        uint64_t chunk;
        uint64_t next_column = 0;
    };

    // Out = the length-2^e DFT of `in` (inverse: with the inverse root).
    static void dft(const uint64_t* in, uint64_t* out, uint32_t e, bool inverse) {
        const uint64_t size = uint64_t{1} << e;
        const std::vector<uint64_t> X =
            prime_field_dft(PrimeField{prime}, std::vector<uint64_t>(in, in + size), root(e, inverse));
        std::copy(X.begin(), X.end(), out);
    }

    // One column of 2^d points `stride` apart at `column`, transform column
    // j of a transform of 2^k points, through 2^(d + 1) points of scratch.
    static void columns_step(uint64_t* column, uint64_t stride, uint32_t d, uint32_t k, uint64_t j, bool forward,
                             uint64_t* tmp) {
        const uint64_t rows = uint64_t{1} << d;
        const uint64_t twiddle = power(root(k, !forward), j & ((uint64_t{1} << k) - 1));
        uint64_t* a = tmp;
        uint64_t* b = tmp + rows;
        for (uint64_t r = 0; r < rows; r++) a[r] = column[r * stride];
        if (forward) {
            dft(a, b, d, false);
            uint64_t t = 1;
            for (uint64_t u = 0; u < rows; u++) {
                b[u] = mul(b[u], t);
                t = mul(t, twiddle);
            }
        } else {
            uint64_t t = 1;
            for (uint64_t u = 0; u < rows; u++) {
                a[u] = mul(a[u], t);
                t = mul(t, twiddle);
            }
            dft(a, b, d, true);
        }
        for (uint64_t r = 0; r < rows; r++) column[r * stride] = b[r];
    }

    uint32_t m_c;
};

}  // namespace kvp::test
