#include "transforms/vst/passes/vst_conv_entries.h"

#include <type_traits>

#include "transforms/ntt/ntt_conv_entry.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_conv_kernels.h"
#include "transforms/vst/passes/vst_incache.h"
#include "transforms/vst/passes/vst_packed_passes.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

enum class Op { sqr, sqr_keep, mul_spectrum, mul, mul_keep };

// Prime i's block 0 of a packed operand.
template <class T>
T* prime_block(const VstLayout& layout, T* x, uint32_t i) {
    if (x == nullptr) return nullptr;
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<Byte*>(x) + i * layout.packed_block * 32;
}

uint32_t conv_split(uint32_t a) { return uint32_t(vst_conv_split(int(a))); }

// The run's top c levels as packed column passes, the other a - c levels in
// the in-cache recursions on 2^c groups of workspace blocks; runs of four
// and eight rows go to `whole`. `x` is the operand transformed and written
// back, `y` the second operand or the kept spectrum, `keep` where a spectrum
// goes.
template <Op op, class Whole>
void conv_run(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, double* temp, void* x,
              const void* y, void* keep, Whole whole) {
    // The second operand's transform: the workspace's second half.
    double* const second = workspace + (layout.block_stride * 4 << a);
    const auto prime = [&](uint32_t i, const NttEntryCut& cut) {
        const int c = int(cut.top), rows = int(cut.rest), top = int(a);
        const uint64_t n = cut.groups, g = cut.blocks;
        const VstPrimeRecord& record = tables.prime_records[i];
        void* const xi = prime_block(layout, x, i);
        if constexpr (op == Op::mul || op == Op::mul_keep) {
            vst_packed_columns_fwd(record, layout, c, n, second, n, 1, prime_block(layout, y, i), n, 1, top, 0, 0,
                                   nullptr);
            vst_incache_fwd_rows(record, layout, rows, g, second);
        }
        vst_packed_columns_fwd(record, layout, c, n, workspace, n, 1, xi, n, 1, top, 0, 0, nullptr);
        if constexpr (op == Op::sqr) vst_incache_sqr_rows(record, layout, rows, g, workspace);
        if constexpr (op == Op::sqr_keep)
            vst_incache_sqr_keep_rows(record, layout, rows, g, workspace, prime_block(layout, keep, i));
        if constexpr (op == Op::mul_spectrum)
            vst_incache_mul_spectrum_rows(record, layout, rows, g, temp, workspace, prime_block(layout, y, i));
        if constexpr (op == Op::mul) vst_incache_mul_rows(record, layout, rows, g, workspace, second);
        // B's packed blocks were read above: its spectrum may replace them.
        if constexpr (op == Op::mul_keep)
            vst_incache_mul_keep_rows(record, layout, rows, g, workspace, second, prime_block(layout, keep, i));
        vst_packed_columns_inv(record, layout, c, n, workspace, n, 1, xi, n, 1, top, 0, 0, nullptr);
    };
    ntt_entry_run(a, uint32_t(tables.primes), whole, prime, conv_split);
}

}  // namespace

void vst_conv_sqr(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* d) {
    conv_run<Op::sqr>(tables, layout, a, workspace, nullptr, d, nullptr, nullptr,
                      [&](uint32_t m) { (m == 2 ? vst_conv_sqr4 : vst_conv_sqr8)(tables, layout, workspace, d); });
}

void vst_conv_sqr_keep(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* d,
                       void* k) {
    conv_run<Op::sqr_keep>(tables, layout, a, workspace, nullptr, d, nullptr, k, [&](uint32_t m) {
        (m == 2 ? vst_conv_sqr_keep4 : vst_conv_sqr_keep8)(tables, layout, workspace, d, k);
    });
}

void vst_conv_mul_spectrum(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace,
                           double* temp, void* d, const void* k) {
    conv_run<Op::mul_spectrum>(tables, layout, a, workspace, temp, d, k, nullptr, [&](uint32_t m) {
        (m == 2 ? vst_conv_mul_spectrum4 : vst_conv_mul_spectrum8)(tables, layout, workspace, temp, d, k);
    });
}

void vst_conv_mul(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* x,
                  const void* y) {
    conv_run<Op::mul>(tables, layout, a, workspace, nullptr, x, y, nullptr,
                      [&](uint32_t m) { (m == 2 ? vst_conv_mul4 : vst_conv_mul8)(tables, layout, workspace, x, y); });
}

void vst_conv_mul_keep(const VstTables& tables, const VstLayout& layout, uint32_t a, double* workspace, void* x,
                       void* y) {
    conv_run<Op::mul_keep>(tables, layout, a, workspace, nullptr, x, y, y, [&](uint32_t m) {
        (m == 2 ? vst_conv_mul_keep4 : vst_conv_mul_keep8)(tables, layout, workspace, x, y);
    });
}

}  // namespace kvp
