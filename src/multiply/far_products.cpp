#include "multiply/far_products.h"

#include <algorithm>
#include <optional>

#include "farmemory/far_memory.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "platform/system/status_nodes.h"
#include "swap/swap_float_o.h"

namespace kvp {

FarProductContext far_product_record(const SwapComputeContext& context) {
    FarProductContext record;
    record.memory_bytes = context.scratch_bytes;
    record.tasks = context.tasks;
    record.work = context.scratch;
    record.parallelizer = context.parallelizer;
    record.tables = context.tables;
    return record;
}

// ---------------------------------------------------------------- table lookups

namespace {

template <typename W>
const AlgorithmTable*& far_table_override() {
    static const AlgorithmTable* table = nullptr;
    return table;
}

template <typename W>
const SwapAlgorithm<W>& far_algorithm(uint64_t length) {
    const AlgorithmTable& table = far_product_table<W>();
    if constexpr (sizeof(W) == 4) {
        return table.get_swap32(length);
    } else {
        return table.get_swap64(length);
    }
}

}  // namespace

template <typename W>
const AlgorithmTable& far_product_table() {
    const AlgorithmTable* table = far_table_override<W>();
    if (table != nullptr) return *table;
    if constexpr (sizeof(W) == 4) {
        return mul_table_swap32();
    } else {
        return mul_table_swap64();
    }
}

template <typename W>
void set_far_product_table(const AlgorithmTable* table) {
    far_table_override<W>() = table;
}

template <typename W>
FarMultiplier* far_build_multiplier(void* buffer, const FarProductContext& record, uint64_t length) {
    return far_algorithm<W>(length).build(buffer, length, record.tasks);
}

template <typename W>
uint64_t far_mul_memory_check(const FarProductContext& record, uint64_t length) {
    return far_algorithm<W>(length).product_bytes(record, length);
}

template <typename W>
void far_sqr_truncated(std::unique_ptr<FarMemory>& result, StatusNode* sink, const FarProductContext& record,
                       FarAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& in,
                       uint64_t offset, uint64_t n) {
    far_algorithm<W>(2 * n).sqr_truncated(result, sink, record, allocator, words, s, e, in, offset, n);
}

template <typename W>
void far_mul_truncated(std::unique_ptr<FarMemory>& result, StatusNode* sink, const FarProductContext& record,
                       FarAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& a,
                       uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) {
    far_algorithm<W>(na + nb).mul_truncated(result, sink, record, allocator, words, s, e, a, a_offset, na, b,
                                            b_offset, nb);
}

template <typename W>
void far_mul_truncated_alt(std::unique_ptr<FarMemory>& result, StatusNode* sink, const FarProductContext& record,
                           FarAllocator& allocator, uint64_t words, uint64_t s, uint64_t e, FarMemory& a,
                           uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) {
    far_algorithm<W>(na + nb).mul_truncated_crt(result, sink, record, allocator, words, s, e, a, a_offset, na, b,
                                                b_offset, nb);
}

// ---------------------------------------------------------------- float products

namespace {

// The top `precision` words of an operand.
SwapFloat cut_to(const SwapFloat& x, uint64_t precision, uint64_t word_bytes) {
    SwapFloat v = x;
    if (v.length > precision) {
        const uint64_t drop = v.length - precision;
        v.offset += drop * word_bytes;
        v.exponent += static_cast<int64_t>(drop);
        v.length = precision;
    }
    return v;
}

// Wraps the array an algorithm returned: the top word decides the length.
template <typename W>
SwapFloatO wrap_product(std::unique_ptr<FarMemory>& array, uint64_t kept, int64_t exponent, uint8_t sign) {
    W top = 0;
    array->load(&top, (kept - 1) * sizeof(W), sizeof(W));
    SwapFloatO result(array, kept + 4, top == 0 ? kept - 1 : kept, exponent);
    result.sign = sign;
    return result;
}

// A progress frame in colour "T" on the sink, when there is one.
class LabelFrame {
public:
    LabelFrame(StatusNode* sink, const char* label) : frame_(sink) {
        if (sink != nullptr && label != nullptr) {
            frame_.push_text(ColorString{'T', label});
            sink->update(0);
        }
    }

private:
    StatusFrame frame_;
};

}  // namespace

template <typename W>
SwapFloatO SwapFloatO::set_sqr(const SwapComputeContext& context, StatusNode* sink, const SwapFloat& a,
                               uint64_t p) {
    if (a.length == 0) return SwapFloatO();
    const uint64_t precision = (p > 0 ? p : 2 * a.length) + 2;
    const SwapFloat x = cut_to(a, precision, sizeof(W));
    const uint64_t total = 2 * x.length;
    const uint64_t kept = std::min(precision, total);
    const uint64_t drop = total - kept;
    const int64_t exponent = 2 * x.exponent + static_cast<int64_t>(drop);

    const FarProductContext record = far_product_record(context);
    std::unique_ptr<FarMemory> array;
    far_sqr_truncated<W>(array, sink, record, *context.far_allocator, kept + 4, drop, total, *x.far, x.offset,
                         x.length);
    return wrap_product<W>(array, kept, exponent, 1);
}

template <typename W>
SwapFloatO SwapFloatO::set_mul(const SwapComputeContext& context, StatusNode* sink, const SwapFloat& a,
                               const SwapFloat& b, uint64_t p, bool alternative) {
    if (a.length == 0 || b.length == 0) return SwapFloatO();
    const uint64_t precision = (p > 0 ? p : a.length + b.length) + 2;
    const SwapFloat x = cut_to(a, precision, sizeof(W));
    const SwapFloat y = cut_to(b, precision, sizeof(W));
    const uint64_t total = x.length + y.length;
    const uint64_t kept = std::min(precision, total);
    const uint64_t drop = total - kept;
    const int64_t exponent = x.exponent + y.exponent + static_cast<int64_t>(drop);
    const uint8_t sign = a.sign == b.sign ? 1 : 0;

    const FarProductContext record = far_product_record(context);
    std::unique_ptr<FarMemory> array;
    if (alternative) {
        far_mul_truncated_alt<W>(array, sink, record, *context.far_allocator, kept + 4, drop, total, *x.far,
                                 x.offset, x.length, *y.far, y.offset, y.length);
    } else {
        far_mul_truncated<W>(array, sink, record, *context.far_allocator, kept + 4, drop, total, *x.far, x.offset,
                             x.length, *y.far, y.offset, y.length);
    }
    return wrap_product<W>(array, kept, exponent, sign);
}

template <typename W>
void SwapFloatO::mul_driver(const SwapComputeContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                            uint64_t px, SwapFloatO& y, uint64_t py, const SwapFloat& a, const SwapFloat& b,
                            const SwapFloat& c) {
    LabelFrame outer(sink, label);

    const uint64_t m = std::min(std::max(px, py), b.length);
    const uint64_t nx = m + std::min(px, a.length);
    const uint64_t ny = m + std::min(py, c.length);
    const FarProductContext record = far_product_record(context);

    MultiplierBuffer buffer1, buffer2;
    Transform t1(far_build_multiplier<W>(&buffer1, record, nx + 6), nx + 6, sizeof(W));
    Transform t2(far_build_multiplier<W>(&buffer2, record, ny + 6), ny + 6, sizeof(W));

    const uint64_t large = std::max(nx, ny) + 6;
    const uint64_t small = std::min(nx, ny) + 6;
    const bool near = large * 8 < small * 9;
    const bool shared = near && (far_mul_memory_check<W>(record, nx + 6) & 1) == 0 &&
                        (far_mul_memory_check<W>(record, ny + 6) & 1) == 0;

    if (shared) {
        const Transform& t = nx < ny ? t2 : t1;
        FarAllocator& allocator = *context.far_allocator;
        std::unique_ptr<FarMemory> common;
        std::unique_ptr<FarMemory> other;
        {
            LabelFrame step(sink, "R0 MA-");
            common = allocator.allocate(t.spectrum_bytes());
            t.load_operand(*common, b, std::max(px, py));
        }
        {
            LabelFrame step(sink, "R0 MB-");
            other = allocator.allocate(t.spectrum_bytes());
            t.load_operand(*other, a, px);
        }
        {
            LabelFrame step(sink, "R0 MI-");
            x = t.inverse_fmul<W>(context, sink, *common, *other, px);
        }
        {
            LabelFrame step(sink, "R1 MA-");
            t.load_operand(*other, c, py);
        }
        {
            LabelFrame step(sink, "R1 MI-");
            y = t.inverse_fmul<W>(context, sink, *common, *other, py);
        }
        return;
    }
    {
        LabelFrame step(sink, "D0 ");
        x = set_mul<W>(context, sink, a, b, px, false);
    }
    {
        LabelFrame step(sink, "D1 ");
        y = set_mul<W>(context, sink, b, c, py, false);
    }
}

template <typename W>
void SwapFloatO::mul_driver(const SwapComputeContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                            SwapFloatO& y, const SwapFloat& a, const SwapFloat& b, const SwapFloat& c) {
    mul_driver<W>(context, sink, label, x, b.length + a.length, y, b.length + c.length, a, b, c);
}

#define KVP_FAR_PRODUCTS_INSTANTIATE(W)                                                                           \
    template const AlgorithmTable& far_product_table<W>();                                                        \
    template void set_far_product_table<W>(const AlgorithmTable*);                                                \
    template FarMultiplier* far_build_multiplier<W>(void*, const FarProductContext&, uint64_t);                   \
    template uint64_t far_mul_memory_check<W>(const FarProductContext&, uint64_t);                                \
    template void far_sqr_truncated<W>(std::unique_ptr<FarMemory>&, StatusNode*, const FarProductContext&,        \
                                       FarAllocator&, uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t,         \
                                       uint64_t);                                                                 \
    template void far_mul_truncated<W>(std::unique_ptr<FarMemory>&, StatusNode*, const FarProductContext&,        \
                                       FarAllocator&, uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t,         \
                                       uint64_t, FarMemory&, uint64_t, uint64_t);                                 \
    template void far_mul_truncated_alt<W>(std::unique_ptr<FarMemory>&, StatusNode*, const FarProductContext&,    \
                                           FarAllocator&, uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t,     \
                                           uint64_t, FarMemory&, uint64_t, uint64_t);                             \
    template SwapFloatO SwapFloatO::set_sqr<W>(const SwapComputeContext&, StatusNode*, const SwapFloat&,          \
                                               uint64_t);                                                         \
    template SwapFloatO SwapFloatO::set_mul<W>(const SwapComputeContext&, StatusNode*, const SwapFloat&,          \
                                               const SwapFloat&, uint64_t, bool);                                 \
    template void SwapFloatO::mul_driver<W>(const SwapComputeContext&, StatusNode*, const char*, SwapFloatO&,     \
                                            uint64_t, SwapFloatO&, uint64_t, const SwapFloat&, const SwapFloat&,  \
                                            const SwapFloat&);                                                    \
    template void SwapFloatO::mul_driver<W>(const SwapComputeContext&, StatusNode*, const char*, SwapFloatO&,     \
                                            SwapFloatO&, const SwapFloat&, const SwapFloat&, const SwapFloat&);

KVP_FAR_PRODUCTS_INSTANTIATE(uint32_t)
KVP_FAR_PRODUCTS_INSTANTIATE(uint64_t)

}  // namespace kvp
