#include "algorithms/swap_float_products.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "algorithms/product_workspace.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "farmemory/far_memory.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/product_dispatch.h"
#include "platform/system/status_nodes.h"

namespace kvp {

// ---------------------------------------------------------------- Transform stand-in

namespace {

// The header in front of a stand-in spectrum.
struct SpectrumHeader {
    uint64_t length;
    int64_t exponent;
    uint64_t sign;
    uint64_t unused[5];
};
static_assert(sizeof(SpectrumHeader) == FarFloatTransform<uint64_t>::header_bytes);

template <typename W>
std::vector<W> read_spectrum(FarMemory& spectrum, SpectrumHeader& header) {
    spectrum.load(&header, 0, sizeof(header));
    std::vector<W> words(header.length);
    if (header.length != 0) spectrum.load(words.data(), sizeof(header), header.length * sizeof(W));
    return words;
}

// Wraps the array a product was written to: the top word decides the length.
template <typename W>
FarFloatProduct<W> wrap_product(std::unique_ptr<PersistentMemory>& array, uint64_t kept, int64_t exponent,
                                uint8_t sign) {
    W top = 0;
    array->load(&top, (kept - 1) * sizeof(W), sizeof(W));
    FarFloatProduct<W> product;
    product.storage = std::move(array);
    product.view = SwapFloat<W>{product.storage.get(), 0, top == 0 ? kept - 1 : kept, exponent, sign, kept + 4};
    return product;
}

}  // namespace

template <typename W>
FarFloatTransform<W>::FarFloatTransform(SwapTransform* multiplier, uint64_t length)
    : multiplier_(multiplier), length_(length) {}

template <typename W>
FarFloatTransform<W>::~FarFloatTransform() {
    if (multiplier_ != nullptr) multiplier_->~SwapTransform();
}

template <typename W>
uint64_t FarFloatTransform<W>::spectrum_bytes() const {
    return std::max(multiplier_->spectrum_bytes, round_up_64(header_bytes + length_ * sizeof(W)));
}

template <typename W>
void FarFloatTransform<W>::load_operand(FarMemory& spectrum, const SwapFloat<W>& operand, uint64_t p) const {
    const uint64_t kept = std::min(operand.L, p + 2);
    const uint64_t need = header_bytes + kept * sizeof(W);
    if (spectrum.size() < need)
        throw BufferTooSmallException("SwapFloatO::Transform::load_operand()", spectrum.size(), need);
    const uint64_t dropped = operand.L - kept;
    SpectrumHeader header{kept, operand.exp + static_cast<int64_t>(dropped), operand.sign, {}};
    std::vector<W> words(kept);
    if (kept != 0) operand.data->load(words.data(), operand.T + dropped * sizeof(W), kept * sizeof(W));
    spectrum.store(&header, 0, sizeof(header));
    spectrum.store(words.data(), header_bytes, kept * sizeof(W));
}

template <typename W>
FarFloatProduct<W> FarFloatTransform<W>::inverse_fmul(const SwapContext& context, StatusNode*, FarMemory& w,
                                                      FarMemory& k, uint64_t p) const {
    SpectrumHeader ha{}, hb{};
    std::vector<W> a = read_spectrum<W>(w, ha);
    std::vector<W> b = read_spectrum<W>(k, hb);
    if (a.empty() || b.empty()) return FarFloatProduct<W>();

    const uint64_t precision = (p > 0 ? p : a.size() + b.size()) + 2;
    int64_t exponent = ha.exponent + hb.exponent;
    // The top `precision` words of each operand are all the window needs.
    for (auto* v : {&a, &b}) {
        if (v->size() > precision) {
            exponent += static_cast<int64_t>(v->size() - precision);
            v->erase(v->begin(), v->end() - static_cast<int64_t>(precision));
        }
    }
    const uint64_t total = a.size() + b.size();
    const uint64_t kept = std::min(precision, total);
    const uint64_t drop = total - kept;
    exponent += static_cast<int64_t>(drop);

    std::vector<W> product(kept + 4, 0);
    ProductWorkspace workspace(context.tasks, context.tables,
                               mul_truncated_scratch_bytes<W>(drop, total, a.size(), b.size(), context.tasks));
    mul_truncated_dispatch<W>(workspace.context, product.data(), drop, total, a.data(), a.size(), b.data(),
                              b.size());

    std::unique_ptr<PersistentMemory> array = context.far_allocator->create((kept + 4) * sizeof(W));
    array->store(product.data(), 0, kept * sizeof(W));
    return wrap_product<W>(array, kept, exponent, ha.sign == hb.sign ? 1 : 0);
}

template class FarFloatTransform<uint32_t>;
template class FarFloatTransform<uint64_t>;

// ---------------------------------------------------------------- float products

namespace {

// The top `precision` words of an operand.
template <typename W>
SwapFloat<W> cut_to(const SwapFloat<W>& x, uint64_t precision) {
    SwapFloat<W> v = x;
    if (precision >= 2) v.truncate(precision - 2);
    return v;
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
FarFloatProduct<W> far_float_sqr(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a, uint64_t p) {
    if (a.L == 0) return FarFloatProduct<W>();
    const uint64_t precision = (p > 0 ? p : 2 * a.L) + 2;
    const SwapFloat<W> x = cut_to(a, precision);
    const uint64_t total = 2 * x.L;
    const uint64_t kept = std::min(precision, total);
    const uint64_t drop = total - kept;
    const int64_t exponent = 2 * x.exp + static_cast<int64_t>(drop);

    const FarProductContext record = far_product_record(context);
    std::unique_ptr<PersistentMemory> array;
    far_sqr_truncated<W>(array, sink, record, *context.far_allocator, kept + 4, drop, total, *x.data, x.T, x.L);
    return wrap_product<W>(array, kept, exponent, 1);
}

template <typename W>
FarFloatProduct<W> far_float_mul(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                                 const SwapFloat<W>& b, uint64_t p, bool alternative) {
    if (a.L == 0 || b.L == 0) return FarFloatProduct<W>();
    const uint64_t precision = (p > 0 ? p : a.L + b.L) + 2;
    const SwapFloat<W> x = cut_to(a, precision);
    const SwapFloat<W> y = cut_to(b, precision);
    const uint64_t total = x.L + y.L;
    const uint64_t kept = std::min(precision, total);
    const uint64_t drop = total - kept;
    const int64_t exponent = x.exp + y.exp + static_cast<int64_t>(drop);
    const uint8_t sign = a.sign == b.sign ? 1 : 0;

    const FarProductContext record = far_product_record(context);
    std::unique_ptr<PersistentMemory> array;
    if (alternative) {
        far_mul_truncated_alt<W>(array, sink, record, *context.far_allocator, kept + 4, drop, total, *x.data, x.T,
                                 x.L, *y.data, y.T, y.L);
    } else {
        far_mul_truncated<W>(array, sink, record, *context.far_allocator, kept + 4, drop, total, *x.data, x.T,
                             x.L, *y.data, y.T, y.L);
    }
    return wrap_product<W>(array, kept, exponent, sign);
}

template <typename W>
void far_float_mul_driver(const SwapContext& context, StatusNode* sink, const char* label, FarFloatProduct<W>& x,
                          uint64_t px, FarFloatProduct<W>& y, uint64_t py, const SwapFloat<W>& a,
                          const SwapFloat<W>& b, const SwapFloat<W>& c) {
    using Transform = FarFloatTransform<W>;
    LabelFrame outer(sink, label);

    const uint64_t m = std::min(std::max(px, py), b.L);
    const uint64_t nx = m + std::min(px, a.L);
    const uint64_t ny = m + std::min(py, c.L);
    const FarProductContext record = far_product_record(context);

    MultiplierBuffer buffer1, buffer2;
    Transform t1(far_build_multiplier<W>(&buffer1, record, nx + 6), nx + 6);
    Transform t2(far_build_multiplier<W>(&buffer2, record, ny + 6), ny + 6);

    const uint64_t large = std::max(nx, ny) + 6;
    const uint64_t small = std::min(nx, ny) + 6;
    const bool near = large * 8 < small * 9;
    const bool shared = near && (far_mul_memory_check<W>(record, nx + 6) & 1) == 0 &&
                        (far_mul_memory_check<W>(record, ny + 6) & 1) == 0;

    if (shared) {
        const Transform& t = nx < ny ? t2 : t1;
        FileAllocator& allocator = *context.far_allocator;
        std::unique_ptr<PersistentMemory> common;
        std::unique_ptr<PersistentMemory> other;
        {
            LabelFrame step(sink, "R0 MA-");
            common = allocator.create(t.spectrum_bytes());
            t.load_operand(*common, b, std::max(px, py));
        }
        {
            LabelFrame step(sink, "R0 MB-");
            other = allocator.create(t.spectrum_bytes());
            t.load_operand(*other, a, px);
        }
        {
            LabelFrame step(sink, "R0 MI-");
            x = t.inverse_fmul(context, sink, *common, *other, px);
        }
        {
            LabelFrame step(sink, "R1 MA-");
            t.load_operand(*other, c, py);
        }
        {
            LabelFrame step(sink, "R1 MI-");
            y = t.inverse_fmul(context, sink, *common, *other, py);
        }
        return;
    }
    {
        LabelFrame step(sink, "D0 ");
        x = far_float_mul<W>(context, sink, a, b, px, false);
    }
    {
        LabelFrame step(sink, "D1 ");
        y = far_float_mul<W>(context, sink, b, c, py, false);
    }
}

#define KVP_FAR_FLOAT_PRODUCTS_INSTANTIATE(W)                                                                    \
    template FarFloatProduct<W> far_float_sqr<W>(const SwapContext&, StatusNode*, const SwapFloat<W>&, uint64_t); \
    template FarFloatProduct<W> far_float_mul<W>(const SwapContext&, StatusNode*, const SwapFloat<W>&,            \
                                                 const SwapFloat<W>&, uint64_t, bool);                            \
    template void far_float_mul_driver<W>(const SwapContext&, StatusNode*, const char*, FarFloatProduct<W>&,      \
                                          uint64_t, FarFloatProduct<W>&, uint64_t, const SwapFloat<W>&,            \
                                          const SwapFloat<W>&, const SwapFloat<W>&);

KVP_FAR_FLOAT_PRODUCTS_INSTANTIATE(uint32_t)
KVP_FAR_FLOAT_PRODUCTS_INSTANTIATE(uint64_t)

#undef KVP_FAR_FLOAT_PRODUCTS_INSTANTIATE

}  // namespace kvp
