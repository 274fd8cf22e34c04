// The direct bodies of the Vector Transform's eight operations: the whole
// transform of every prime in the column section, the outer transform across
// a prime's blocks, one block kernel call per block between its forward and
// inverse halves.
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "core/assertion.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_outer_transform.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

// One direct body's view of the column section: working row i holds block i
// of every prime, so block j of prime p is slot j * primes + p.
class DirectBody {
public:
    DirectBody(const VstTables& tables, const VstLayout& layout, uint32_t levels, double* column, double* row)
        : tables_(tables), layout_(layout), levels_(levels), column_(column), row_(row) {
        if (levels < 4) assertion_failure(invalid_function_parameters_text, "", "");
    }

    uint64_t blocks() const { return uint64_t(1) << levels_; }
    int primes() const { return tables_.primes; }
    const VstPrimeRecord& record(int prime) const { return tables_.prime_records[prime]; }
    const VstBlockKernel& kernel() const { return *layout_.kernel; }
    double* spare() const { return row_; }

    // Strides count vectors of four doubles.
    double* working_row(uint64_t i) const { return column_ + 4 * i * layout_.row_stride; }
    double* block(int prime, uint64_t j) const { return working_row(j) + 4 * prime * layout_.block_stride; }
    // Packed block j of a prime in an area; null for a missing area and
    // past the prime's last block (no kept spectrum, no block read next).
    template <typename T>
    T* packed(T* area, int prime, uint64_t j) const {
        if (area == nullptr || j >= blocks()) return nullptr;
        using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
        return reinterpret_cast<Byte*>(area) + (prime * layout_.packed_block + j * layout_.packed_row) * 32;
    }

    // Blocks 0 .. 2^levels - 1 of an operand into the working rows from
    // `first_row` on, each naming the block read after it.
    void read(InputStage& input, uint64_t first_row) const {
        for (uint64_t i = 0; i < blocks(); ++i) {
            const uint64_t next = i + 1 < blocks() ? i + 1 : no_next_block;
            input.read_block(working_row(first_row + i), i, row_, next);
        }
    }
    void forward(int prime, uint64_t first_row = 0) const {
        vst_transform_fwd(record(prime), layout_, int(levels_), uint64_t(primes()), block(prime, first_row),
                          int(levels_), 0);
    }
    void inverse(int prime) const {
        vst_transform_inv(record(prime), layout_, int(levels_), uint64_t(primes()), block(prime, 0), int(levels_), 0);
    }
    uint64_t write(OutputStage& output) const {
        uint64_t check = 0;
        for (uint64_t i = 0; i < blocks(); ++i) check |= output.write_block(working_row(i), i, row_);
        return check;
    }

private:
    const VstTables& tables_;
    const VstLayout& layout_;
    uint32_t levels_;
    double* column_;
    double* row_;
};

// The kernels and the output stage may have written with streaming stores;
// whoever reads the words or spectra next must see them.
uint64_t fenced(uint64_t check) {
    _mm_sfence();
    return check;
}

// Read, then per prime forward, `step`(prime, block) on every block and
// inverse; then the output.
template <typename Step>
uint64_t fused(const DirectBody& body, InputStage& input, OutputStage& output, Step step) {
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
uint64_t inverse_only(const DirectBody& body, OutputStage& output, Step step) {
    for (int i = 0; i < body.primes(); ++i) {
        for (uint64_t j = 0; j < body.blocks(); ++j) step(i, j);
        body.inverse(i);
    }
    return fenced(body.write(output));
}

// The product of two operands: B into the rows after A's, both forward, B's
// blocks through the kernel's forward, then A times B (B's spectrum kept
// when `kept_b` is not null).
uint64_t product(const DirectBody& body, InputStage& input_a, InputStage& input_b, OutputStage& output,
                 void* kept_b) {
    const uint64_t n = body.blocks();
    body.read(input_b, n);
    body.read(input_a, 0);
    for (int i = 0; i < body.primes(); ++i) {
        body.forward(i, n);
        body.forward(i);
        for (uint64_t j = 0; j < n; ++j) {
            double* b = body.block(i, n + j);
            body.kernel().forward(body.record(i), b, nullptr);
            body.kernel().mul_pair(body.record(i), body.block(i, j), b, body.packed(kept_b, i, j), nullptr);
        }
        body.inverse(i);
    }
    return fenced(body.write(output));
}

}  // namespace

void VstTables::forward_rows(const VstLayout& layout, uint32_t levels, InputStage& input, double* column,
                             double* row, void* spectrum) const {
    const DirectBody body(*this, layout, levels, column, row);
    body.read(input, 0);
    for (int i = 0; i < primes; ++i) {
        body.forward(i);
        for (uint64_t j = 0; j < body.blocks(); ++j)
            body.kernel().forward_store(body.record(i), body.block(i, j), body.packed(spectrum, i, j));
    }
    _mm_sfence();
}

uint64_t VstTables::inverse_fsqr_rows(const VstLayout& layout, uint32_t levels, OutputStage& output, double* column,
                                      double* row, const void* spectrum) const {
    const DirectBody body(*this, layout, levels, column, row);
    return inverse_only(body, output, [&](int i, uint64_t j) {
        body.kernel().inverse_fsqr(body.record(i), body.block(i, j), body.packed(spectrum, i, j),
                                   body.packed(spectrum, i, j + 1));
    });
}

uint64_t VstTables::inverse_fmul_rows(const VstLayout& layout, uint32_t levels, OutputStage& output, double* column,
                                      double* row, const void* spectrum_a, const void* spectrum_b) const {
    const DirectBody body(*this, layout, levels, column, row);
    return inverse_only(body, output, [&](int i, uint64_t j) {
        body.kernel().inverse_fmul(body.record(i), body.spare(), body.block(i, j), body.packed(spectrum_a, i, j),
                                   body.packed(spectrum_b, i, j), body.packed(spectrum_a, i, j + 1),
                                   body.packed(spectrum_b, i, j + 1));
    });
}

uint64_t VstTables::sqr_rows(const VstLayout& layout, uint32_t levels, InputStage& input, OutputStage& output,
                             double* column, double* row) const {
    const DirectBody body(*this, layout, levels, column, row);
    return fused(body, input, output,
                 [&](int i, uint64_t j) { body.kernel().sqr_keep(body.record(i), body.block(i, j), nullptr, nullptr); });
}

uint64_t VstTables::sqr_keep_rows(const VstLayout& layout, uint32_t levels, InputStage& input, OutputStage& output,
                                  double* column, double* row, void* kept) const {
    const DirectBody body(*this, layout, levels, column, row);
    return fused(body, input, output, [&](int i, uint64_t j) {
        body.kernel().sqr_keep(body.record(i), body.block(i, j), body.packed(kept, i, j), nullptr);
    });
}

uint64_t VstTables::mul_spectrum_rows(const VstLayout& layout, uint32_t levels, InputStage& input,
                                      OutputStage& output, double* column, double* row, const void* spectrum) const {
    const DirectBody body(*this, layout, levels, column, row);
    return fused(body, input, output, [&](int i, uint64_t j) {
        body.kernel().mul_stored(body.record(i), body.spare(), body.block(i, j), body.packed(spectrum, i, j),
                                 body.packed(spectrum, i, j + 1));
    });
}

uint64_t VstTables::mul_rows(const VstLayout& layout, uint32_t levels, InputStage& input_a, InputStage& input_b,
                             OutputStage& output, double* column, double* row) const {
    return product(DirectBody(*this, layout, levels, column, row), input_a, input_b, output, nullptr);
}

uint64_t VstTables::mul_keep_rows(const VstLayout& layout, uint32_t levels, InputStage& input_a, InputStage& input_b,
                                  OutputStage& output, double* column, double* row, void* kept_b) const {
    return product(DirectBody(*this, layout, levels, column, row), input_a, input_b, output, kept_b);
}

}  // namespace kvp
