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
#include "numbers/product_hooks.h"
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
static_assert(sizeof(SpectrumHeader) == SwapFloatO::Transform::header_bytes);


template <typename W>
std::vector<W> read_spectrum(FarMemory& spectrum, SpectrumHeader& header) {
    spectrum.load(&header, 0, sizeof(header));
    std::vector<W> words(header.length);
    if (header.length != 0) spectrum.load(words.data(), sizeof(header), header.length * sizeof(W));
    return words;
}

}  // namespace

SwapFloatO::Transform::Transform(FarMultiplier* multiplier, uint64_t length, uint64_t word_bytes)
    : multiplier_(multiplier), length_(length), word_bytes_(word_bytes) {}

SwapFloatO::Transform::~Transform() {
    if (multiplier_ != nullptr) multiplier_->~FarMultiplier();
}

uint64_t SwapFloatO::Transform::spectrum_bytes() const {
    return std::max(multiplier_->spectrum_bytes, round_up_64(header_bytes + length_ * word_bytes_));
}

void SwapFloatO::Transform::load_operand(FarMemory& spectrum, const SwapFloat& operand, uint64_t p) const {
    const uint64_t kept = std::min(operand.length, p + 2);
    const uint64_t need = header_bytes + kept * word_bytes_;
    if (spectrum.size() < need)
        throw BufferTooSmallException("SwapFloatO::Transform::load_operand()", spectrum.size(), need);
    const uint64_t dropped = operand.length - kept;
    SpectrumHeader header{kept, operand.exponent + static_cast<int64_t>(dropped), operand.sign, {}};
    std::vector<unsigned char> words(kept * word_bytes_);
    if (kept != 0) operand.far->load(words.data(), operand.offset + dropped * word_bytes_, words.size());
    spectrum.store(&header, 0, sizeof(header));
    spectrum.store(words.data(), header_bytes, words.size());
}

template <typename W>
SwapFloatO SwapFloatO::Transform::inverse_fmul(const SwapComputeContext& context, StatusNode*, FarMemory& w,
                                               FarMemory& k, uint64_t p) const {
    SpectrumHeader ha{}, hb{};
    std::vector<W> a = read_spectrum<W>(w, ha);
    std::vector<W> b = read_spectrum<W>(k, hb);
    if (a.empty() || b.empty()) return SwapFloatO();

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
    const uint64_t length = product[kept - 1] == 0 ? kept - 1 : kept;
    SwapFloatO result(array, kept + 4, length, exponent);
    result.sign = ha.sign == hb.sign ? 1 : 0;
    return result;
}

template SwapFloatO SwapFloatO::Transform::inverse_fmul<uint32_t>(const SwapComputeContext&, StatusNode*,
                                                                  FarMemory&, FarMemory&, uint64_t) const;
template SwapFloatO SwapFloatO::Transform::inverse_fmul<uint64_t>(const SwapComputeContext&, StatusNode*,
                                                                  FarMemory&, FarMemory&, uint64_t) const;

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
SwapFloatO wrap_product(std::unique_ptr<PersistentMemory>& array, uint64_t kept, int64_t exponent, uint8_t sign) {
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

template <typename W>
SwapFloatO swap_sqr(const SwapComputeContext& context, StatusNode* sink, const SwapFloat& a, uint64_t p) {
    if (a.length == 0) return SwapFloatO();
    const uint64_t precision = (p > 0 ? p : 2 * a.length) + 2;
    const SwapFloat x = cut_to(a, precision, sizeof(W));
    const uint64_t total = 2 * x.length;
    const uint64_t kept = std::min(precision, total);
    const uint64_t drop = total - kept;
    const int64_t exponent = 2 * x.exponent + static_cast<int64_t>(drop);

    const FarProductContext record = far_product_record(context);
    std::unique_ptr<PersistentMemory> array;
    far_sqr_truncated<W>(array, sink, record, *context.far_allocator, kept + 4, drop, total, *x.far, x.offset,
                         x.length);
    return wrap_product<W>(array, kept, exponent, 1);
}

template <typename W>
SwapFloatO swap_mul(const SwapComputeContext& context, StatusNode* sink, const SwapFloat& a, const SwapFloat& b,
                    uint64_t p, bool alternative) {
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
    std::unique_ptr<PersistentMemory> array;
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
void swap_mul_driver(const SwapComputeContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                     uint64_t px, SwapFloatO& y, uint64_t py, const SwapFloat& a, const SwapFloat& b,
                     const SwapFloat& c) {
    using Transform = SwapFloatO::Transform;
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
        x = swap_mul<W>(context, sink, a, b, px, false);
    }
    {
        LabelFrame step(sink, "D1 ");
        y = swap_mul<W>(context, sink, b, c, py, false);
    }
}

template <typename W>
constexpr SwapProducts<W> swap_products{&swap_sqr<W>, &swap_mul<W>, &swap_mul_driver<W>};

}  // namespace

void register_swap_products() {
    set_swap_products<uint32_t>(&swap_products<uint32_t>);
    set_swap_products<uint64_t>(&swap_products<uint64_t>);
}

}  // namespace kvp
