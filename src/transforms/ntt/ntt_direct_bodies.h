// The direct bodies of the eight operations, written once for every family
// whose transform fits one data buffer: every operand row loaded through the
// input stage, then prime by prime the outer transform across the prime's
// column of blocks, one block-kernel call per block and the outer inverse,
// then every row handed to the output stage. Work row i holds block i of
// every prime; the second operand of a product sits in the rows 2^levels on.
//
// What a family gives, as statics of its traits R:
// - Types: Tables, Layout, Work (the elements of a work row).
// - primes(tables), record(tables, i) (prime i's record), kernel(layout)
//   (the block kernel).
// - strides(layout), an NttDirectStrides.
// - forward, inverse (record, layout, levels, stride in blocks, first block):
//   the outer transform of one prime's column.
// - The kernel calls, each (kernel, record, ...): forward_block (block),
//   forward_store (block, stored), inverse_fsqr (block, stored, next stored),
//   inverse_fmul (spare, block, A, B, next A, next B), sqr (block, keep),
//   mul_stored (spare, block, stored, next stored), mul (block, other block,
//   keep). "Next" is the same prime's stored block of the following row, or
//   null after the last; keep is null when nothing is kept.
//
// Every body ends with a store fence, so what it wrote may be read by any
// thread once it returns. Fewer than 4 levels stop as an invalid call.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "core/assertion.h"
#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/stages.h"

namespace kvp {

// Where a family's blocks lie: a work row and a prime's block in it, in
// vectors of Work (32 bytes each); a row and a prime's block in a stored area, in bytes.
struct NttDirectStrides {
    uint64_t row;
    uint64_t block;
    uint64_t stored_row_bytes;
    uint64_t stored_block_bytes;
};

template <class R>
class NttDirectBody {
public:
    using Tables = typename R::Tables;
    using Layout = typename R::Layout;
    using Work = typename R::Work;
    static_assert(32 % sizeof(Work) == 0, "a vector holds whole Work");
    static constexpr uint64_t lanes = 32 / sizeof(Work);

    NttDirectBody(const Tables& tables, const Layout& layout, uint32_t levels, Work* column, Work* row)
        : tables_(tables), layout_(layout), strides_(R::strides(layout)), levels_(levels), column_(column),
          row_(row) {
        if (levels < 4) assertion_failure(invalid_function_parameters_text, "", "");
    }

    uint64_t blocks() const { return uint64_t(1) << levels_; }
    int primes() const { return int(R::primes(tables_)); }
    const auto& record(int prime) const { return R::record(tables_, prime); }
    const auto& kernel() const { return R::kernel(layout_); }
    Work* spare() const { return row_; }

    Work* working_row(uint64_t i) const { return column_ + lanes * i * strides_.row; }
    Work* block(int prime, uint64_t j) const { return working_row(j) + lanes * uint64_t(prime) * strides_.block; }
    // Stored block j of a prime in an area; null for a missing area and
    // past the prime's last block (no kept spectrum, no block read next).
    template <typename T>
    T* stored(T* area, int prime, uint64_t j) const {
        if (area == nullptr || j >= blocks()) return nullptr;
        using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
        return reinterpret_cast<Byte*>(area) + uint64_t(prime) * strides_.stored_block_bytes +
               j * strides_.stored_row_bytes;
    }

    // Rows 0 .. 2^levels - 1 of an operand into the work rows from
    // `first_row` on, each naming the row read after it.
    void read(InputStage& input, uint64_t first_row) const {
        for (uint64_t i = 0; i < blocks(); ++i) {
            const uint64_t next = i + 1 < blocks() ? i + 1 : no_next_block;
            input.read_block(working_row(first_row + i), i, row_, next);
        }
    }
    void forward(int prime, uint64_t first_row = 0) const {
        R::forward(record(prime), layout_, levels_, uint64_t(primes()), block(prime, first_row));
    }
    void inverse(int prime) const { R::inverse(record(prime), layout_, levels_, uint64_t(primes()), block(prime, 0)); }
    // The output stage's check values of rows 0 .. 2^levels - 1, OR-ed.
    uint64_t write(OutputStage& output) const {
        uint64_t check = 0;
        for (uint64_t i = 0; i < blocks(); ++i) check |= output.write_block(working_row(i), i, row_);
        return check;
    }

private:
    const Tables& tables_;
    const Layout& layout_;
    NttDirectStrides strides_;
    uint32_t levels_;
    Work* column_;
    Work* row_;
};

template <class R>
struct NttDirectBodies {
    using Body = NttDirectBody<R>;
    using Tables = typename R::Tables;
    using Layout = typename R::Layout;
    using Work = typename R::Work;

    static void forward_rows(const Tables& tables, const Layout& layout, uint32_t levels, InputStage& input,
                             Work* column, Work* row, void* spectrum) {
        const Body body(tables, layout, levels, column, row);
        body.read(input, 0);
        for (int i = 0; i < body.primes(); ++i) {
            body.forward(i);
            for (uint64_t j = 0; j < body.blocks(); ++j)
                R::forward_store(body.kernel(), body.record(i), body.block(i, j), body.stored(spectrum, i, j));
        }
        _mm_sfence();
    }

    static uint64_t inverse_fsqr_rows(const Tables& tables, const Layout& layout, uint32_t levels,
                                      OutputStage& output, Work* column, Work* row, const void* spectrum) {
        const Body body(tables, layout, levels, column, row);
        return inverse_only(body, output, [&](int i, uint64_t j) {
            R::inverse_fsqr(body.kernel(), body.record(i), body.block(i, j), body.stored(spectrum, i, j),
                            body.stored(spectrum, i, j + 1));
        });
    }

    static uint64_t inverse_fmul_rows(const Tables& tables, const Layout& layout, uint32_t levels,
                                      OutputStage& output, Work* column, Work* row, const void* spectrum_a,
                                      const void* spectrum_b) {
        const Body body(tables, layout, levels, column, row);
        return inverse_only(body, output, [&](int i, uint64_t j) {
            R::inverse_fmul(body.kernel(), body.record(i), body.spare(), body.block(i, j),
                            body.stored(spectrum_a, i, j), body.stored(spectrum_b, i, j),
                            body.stored(spectrum_a, i, j + 1), body.stored(spectrum_b, i, j + 1));
        });
    }

    static uint64_t sqr_rows(const Tables& tables, const Layout& layout, uint32_t levels, InputStage& input,
                             OutputStage& output, Work* column, Work* row) {
        return sqr_keep_rows(tables, layout, levels, input, output, column, row, nullptr);
    }

    static uint64_t sqr_keep_rows(const Tables& tables, const Layout& layout, uint32_t levels, InputStage& input,
                                  OutputStage& output, Work* column, Work* row, void* kept) {
        const Body body(tables, layout, levels, column, row);
        return fused(body, input, output, [&](int i, uint64_t j) {
            R::sqr(body.kernel(), body.record(i), body.block(i, j), body.stored(kept, i, j));
        });
    }

    static uint64_t mul_spectrum_rows(const Tables& tables, const Layout& layout, uint32_t levels,
                                      InputStage& input, OutputStage& output, Work* column, Work* row,
                                      const void* spectrum) {
        const Body body(tables, layout, levels, column, row);
        return fused(body, input, output, [&](int i, uint64_t j) {
            R::mul_stored(body.kernel(), body.record(i), body.spare(), body.block(i, j), body.stored(spectrum, i, j),
                          body.stored(spectrum, i, j + 1));
        });
    }

    static uint64_t mul_rows(const Tables& tables, const Layout& layout, uint32_t levels, InputStage& input_a,
                             InputStage& input_b, OutputStage& output, Work* column, Work* row) {
        return product(Body(tables, layout, levels, column, row), input_a, input_b, output, nullptr);
    }

    // B's spectrum is kept in kept_b.
    static uint64_t mul_keep_rows(const Tables& tables, const Layout& layout, uint32_t levels, InputStage& input_a,
                                  InputStage& input_b, OutputStage& output, Work* column, Work* row, void* kept_b) {
        return product(Body(tables, layout, levels, column, row), input_a, input_b, output, kept_b);
    }

private:
    // The kernels and the output stage may have written with streaming
    // stores; whoever reads the words or spectra next must see them.
    static uint64_t fenced(uint64_t check) {
        _mm_sfence();
        return check;
    }

    // Read, then per prime forward, `step`(prime, block) on every block and
    // inverse; then the output.
    template <typename Step>
    static uint64_t fused(const Body& body, InputStage& input, OutputStage& output, Step step) {
        body.read(input, 0);
        for (int i = 0; i < body.primes(); ++i) {
            body.forward(i);
            for (uint64_t j = 0; j < body.blocks(); ++j) step(i, j);
            body.inverse(i);
        }
        return fenced(body.write(output));
    }

    // Per prime `step`(prime, block) on every block, the inverse; the output.
    template <typename Step>
    static uint64_t inverse_only(const Body& body, OutputStage& output, Step step) {
        for (int i = 0; i < body.primes(); ++i) {
            for (uint64_t j = 0; j < body.blocks(); ++j) step(i, j);
            body.inverse(i);
        }
        return fenced(body.write(output));
    }

    // The product of two operands: B into the rows after A's, both forward,
    // B's blocks through the kernel's forward, then A times B (B's spectrum
    // kept when `kept_b` is not null). Only A's rows are written out.
    static uint64_t product(const Body& body, InputStage& input_a, InputStage& input_b, OutputStage& output,
                            void* kept_b) {
        const uint64_t n = body.blocks();
        body.read(input_b, n);
        body.read(input_a, 0);
        for (int i = 0; i < body.primes(); ++i) {
            body.forward(i, n);
            body.forward(i);
            for (uint64_t j = 0; j < n; ++j) {
                Work* b = body.block(i, n + j);
                R::forward_block(body.kernel(), body.record(i), b);
                R::mul(body.kernel(), body.record(i), body.block(i, j), b, body.stored(kept_b, i, j));
            }
            body.inverse(i);
        }
        return fenced(body.write(output));
    }
};

// The traits of the family whose tables are T, specialised by the family
// next to its explicit instantiation of NttDirectTables.
template <class T>
struct NttDirectTraitsOf;

template <class T, class L, class W>
void NttDirectTables<T, L, W>::forward_rows(const L& layout, uint32_t levels, InputStage& input, W* column, W* row,
                                            void* spectrum) const {
    NttDirectBodies<NttDirectTraitsOf<T>>::forward_rows(static_cast<const T&>(*this), layout, levels, input, column,
                                                        row, spectrum);
}

template <class T, class L, class W>
uint64_t NttDirectTables<T, L, W>::inverse_fsqr_rows(const L& layout, uint32_t levels, OutputStage& output,
                                                     W* column, W* row, const void* spectrum) const {
    return NttDirectBodies<NttDirectTraitsOf<T>>::inverse_fsqr_rows(static_cast<const T&>(*this), layout, levels,
                                                                    output, column, row, spectrum);
}

template <class T, class L, class W>
uint64_t NttDirectTables<T, L, W>::inverse_fmul_rows(const L& layout, uint32_t levels, OutputStage& output,
                                                     W* column, W* row, const void* spectrum_a,
                                                     const void* spectrum_b) const {
    return NttDirectBodies<NttDirectTraitsOf<T>>::inverse_fmul_rows(static_cast<const T&>(*this), layout, levels,
                                                                    output, column, row, spectrum_a, spectrum_b);
}

template <class T, class L, class W>
uint64_t NttDirectTables<T, L, W>::sqr_rows(const L& layout, uint32_t levels, InputStage& input, OutputStage& output,
                                            W* column, W* row) const {
    return NttDirectBodies<NttDirectTraitsOf<T>>::sqr_rows(static_cast<const T&>(*this), layout, levels, input,
                                                           output, column, row);
}

template <class T, class L, class W>
uint64_t NttDirectTables<T, L, W>::sqr_keep_rows(const L& layout, uint32_t levels, InputStage& input,
                                                 OutputStage& output, W* column, W* row, void* kept) const {
    return NttDirectBodies<NttDirectTraitsOf<T>>::sqr_keep_rows(static_cast<const T&>(*this), layout, levels, input,
                                                                output, column, row, kept);
}

template <class T, class L, class W>
uint64_t NttDirectTables<T, L, W>::mul_spectrum_rows(const L& layout, uint32_t levels, InputStage& input,
                                                     OutputStage& output, W* column, W* row,
                                                     const void* spectrum) const {
    return NttDirectBodies<NttDirectTraitsOf<T>>::mul_spectrum_rows(static_cast<const T&>(*this), layout, levels,
                                                                    input, output, column, row, spectrum);
}

template <class T, class L, class W>
uint64_t NttDirectTables<T, L, W>::mul_rows(const L& layout, uint32_t levels, InputStage& input_a,
                                            InputStage& input_b, OutputStage& output, W* column, W* row) const {
    return NttDirectBodies<NttDirectTraitsOf<T>>::mul_rows(static_cast<const T&>(*this), layout, levels, input_a,
                                                           input_b, output, column, row);
}

template <class T, class L, class W>
uint64_t NttDirectTables<T, L, W>::mul_keep_rows(const L& layout, uint32_t levels, InputStage& input_a,
                                                 InputStage& input_b, OutputStage& output, W* column, W* row,
                                                 void* kept_b) const {
    return NttDirectBodies<NttDirectTraitsOf<T>>::mul_keep_rows(static_cast<const T&>(*this), layout, levels,
                                                                input_a, input_b, output, column, row, kept_b);
}

}  // namespace kvp
