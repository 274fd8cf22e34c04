/*
 * Squares and multiplies numbers whose words lie in far memory, in two ways: single calls that cut
 * the operands and run a far-memory algorithm, or a transform object whose kept forward spectra
 * can serve several products. In the second way operands are loaded first, then an inverse call
 * multiplies spectra pointwise and writes one window of the result to a new array. A spectrum
 * points back at its transform and a transform at its context, so each must outlive its users. The
 * driver for two products with a common factor chooses between the two ways by length and memory
 * checks.
 */
#include "algorithms/swap_float_products.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "farmemory/far_memory.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/product_dispatch.h"
#include "platform/system/status_nodes.h"

namespace kvp {

// ---------------------------------------------------------------- the far transform front-end

namespace {

// Wraps the array a product was written to: the top word decides the length.
template <typename W>
FarFloatProduct<W> wrap_product(std::unique_ptr<PersistentMemory>& array, uint64_t kept, int64_t exponent,
                                uint8_t sign) {
    // A product of operands with nonzero top words fills all its words or all but one, so the top
    // word alone settles the length. `kept` must be at least 1; the callers return early on a zero
    // operand, which leaves it at 2 or more.
    W top = 0;
    array->load(&top, (kept - 1) * sizeof(W), sizeof(W));
    FarFloatProduct<W> product;
    product.storage = std::move(array);
    // The array has already moved into `product`, so the pointer comes from there. kept + 4 is the
    // size both callers request for the array and must change together with theirs.
    product.view = SwapFloat<W>{product.storage.get(), 0, top == 0 ? kept - 1 : kept, exponent, sign, kept + 4};
    return product;
}

// The window of an inverse: cyclic product words [g, g + e) at position d.
struct InverseWindow {
    // `g` indexes the cyclic result and `d` is the position of that same word in the product, so
    // cutting low words moves both up by the same amount.
    uint64_t g = 0;
    uint64_t e = 0;
    int64_t d = 0;
    bool empty = false;
};

// Settles the window of a product of e words at position d (convolution
// length clen) for [lo, hi); a window end above the clean part raises the
// "Truncated Range" report that `lengths` begins.
InverseWindow settle_window(uint64_t e, int64_t d, uint64_t clen, int64_t lo, int64_t hi, const char* function,
                            const std::string& lengths) {
    InverseWindow w;
    int64_t ie = 0;
    if (e < clen) {
        ie = d + static_cast<int64_t>(e);
    } else {
        // The top `wrap` words fold onto the lowest ones, so only those between are clean. With e
        // = 10, clen = 8 and d = 0, wrap is 2, giving g = 2, d = 2, e = 6 and ie = 8: positions
        // [2, 8). Operands hold at most clen words each, so e stays within 2 * clen and the last
        // subtraction cannot go below zero.
        const uint64_t wrap = e - clen;
        w.g = wrap;
        ie = d + static_cast<int64_t>(clen);
        d += static_cast<int64_t>(wrap);
        e -= 2 * wrap;
    }
    // Only the upper end is reported; a `lo` below the clean part just starts the window at d. The
    // precision and full forms ask for the product's very top, so they throw as soon as e exceeds
    // clen, and only an explicit window can use a wrapped product.
    if (hi > ie) {
        throw ConvolutionTooSmallException(function, "Truncated Range:\n" + lengths + "    clen = " +
                                                         std::to_string(clen) + "\n    ie   = " +
                                                         std::to_string(ie) + "\n    te   = " + std::to_string(hi));
    }
    // Two guard words below lo; a window with nothing left is empty.
    if (hi <= d || lo - 2 >= hi) {
        w.empty = true;
        return w;
    }
    // Example without wrap: e = 10, d = 0, lo = 6, hi = 10 trims nothing at the top and cuts 4
    // words below, leaving g = 4, e = 6, d = 4.
    if (hi < ie) e -= static_cast<uint64_t>(ie - hi);
    if (lo - 2 > d) {
        const uint64_t cut = static_cast<uint64_t>(lo - 2 - d);
        w.g += cut;
        e -= cut;
        d = lo - 2;
    }
    w.e = e;
    w.d = d;
    return w;
}

// The inverse of `spectrum` over the window into a new array of e + 2 words,
// top zeros stripped.
template <typename W>
FarFloatProduct<W> inverse_window(const FarFloatTransform<W>& t, FarMemory& spectrum, const InverseWindow& w,
                                  uint8_t sign) {
    const SwapContext& context = t.context();
    FarFloatProduct<W> product;
    product.storage = context.far_allocator->create((w.e + 2) * sizeof(W));
    const SwapScanContext scan = scan_context(context);
    // The range is passed as start and end, w.g and w.g + w.e, not as start and count.
    swap_inverse<W>(t.multiplier(), t.node(), scan, spectrum, 0, w.g, *product.storage, 0, w.g + w.e);
    product.view = SwapFloat<W>{product.storage.get(), 0, w.e, w.d, sign, w.e + 2};
    product.view.strip_top_zeros(context.buffer, context.memory_bytes);
    return product;
}

}  // namespace

template <typename W>
FarFloatTransform<W>::FarFloatTransform(const SwapContext& context, StatusNode* node, uint64_t length)
    : context_(&context), node_(node), length_(length), buffer_(), multiplier_(nullptr) {
    // The transform is built inside `buffer_`, so `multiplier_` points into this very object; that
    // is why the class must not be copied.
    multiplier_ = far_build_multiplier<W>(&buffer_, far_product_record(context), length);
}

template <typename W>
FarFloatTransform<W>::~FarFloatTransform() {
    // Only the destructor is run, with no delete, because the storage is the member `buffer_`.
    if (multiplier_ != nullptr) multiplier_->~SwapTransform();
}

template <typename W>
uint64_t FarFloatTransform<W>::spectrum_bytes() const {
    return multiplier_->spectrum_bytes;
}

template <typename W>
uint64_t FarFloatTransform<W>::clen() const {
    // Rounds down to whole words, so a partly covered word does not count.
    return multiplier_->bits / (8 * sizeof(W));
}

template <typename W>
bool FarFloatTransform<W>::same_parameters(const FarFloatTransform& other) const {
    return multiplier_->same_parameters(*other.multiplier_);
}

template <typename W>
FarSpectrum<W> FarFloatTransform<W>::load_operand(const SwapFloat<W>& x, uint64_t p) const {
    // Dropping low words raises exp by as many, so exp + length still equals mag. With L = 10, exp
    // = -4 and p = 3, n is 5, exp becomes 1 and mag is 6.
    const uint64_t n = p == 0 ? x.L : std::min(x.L, p + 2);
    if (n > clen()) invalid_function_parameters();
    FarSpectrum<W> r;
    r.transform = this;
    r.exp = x.exp + static_cast<int64_t>(x.L - n);
    r.length = n;
    r.sign = x.sign;
    r.mag = x.exp + static_cast<int64_t>(x.L);
    // A zero operand leaves with its fields set but nothing allocated; the inverses test length
    // before they touch a spectrum.
    if (x.L == 0) return r;
    // x.T is a byte offset, so the skipped low words are scaled to bytes before being added.
    const uint64_t source = x.T + (x.L - n) * sizeof(W);
    r.spectrum = context_->far_allocator->create(spectrum_bytes());
    const SwapScanContext scan = scan_context(*context_);
    swap_forward<W>(*multiplier_, node_, scan, *r.spectrum, 0, n, *x.data, source);
    return r;
}

template <typename W>
FarFloatProduct<W> FarFloatTransform<W>::inverse_fsqr(FarSpectrum<W>& r, bool keep, int64_t lo, int64_t hi) {
    if (r.length == 0) {
        if (!keep) r.spectrum.reset();
        return FarFloatProduct<W>();
    }
    const FarFloatTransform& t = *r.transform;
    // Runs before the spectrum is moved or overwritten, so when it throws, `r` is still usable.
    const InverseWindow w = settle_window(2 * r.length, 2 * r.exp, t.clen(), lo, hi,
                                          "SwapFloatO::Transform::inverse_fsqr()",
                                          "    L    = " + std::to_string(r.length) + "\n");
    if (w.empty) {
        if (!keep) r.spectrum.reset();
        return FarFloatProduct<W>();
    }
    const SwapScanContext scan = scan_context(t.context());
    std::unique_ptr<PersistentMemory> square;
    // Keeping the operand costs a second spectrum of the same size; otherwise the squaring is done
    // in place. A consumed `r` still has its length, so it must be loaded again before further
    // use.
    if (keep) {
        square = t.context().far_allocator->create(t.spectrum_bytes());
        t.multiplier().fsqr(t.node(), scan, *square, 0, *r.spectrum, 0);
    } else {
        square = std::move(r.spectrum);
        t.multiplier().fsqr(t.node(), scan, *square, 0, *square, 0);
    }
    return inverse_window<W>(t, *square, w, 1);
}

template <typename W>
FarFloatProduct<W> FarFloatTransform<W>::inverse_fsqr(FarSpectrum<W>& r, bool keep, uint64_t p) {
    // With exp = 0, length = 5 and p = 4 the window is [6, 10), which the guard words widen to six
    // words from position 4.
    const int64_t top = r.exp + static_cast<int64_t>(r.length);
    return inverse_fsqr(r, keep, std::max(2 * r.exp, 2 * top - static_cast<int64_t>(p)), 2 * top);
}

template <typename W>
FarFloatProduct<W> FarFloatTransform<W>::inverse_fsqr(FarSpectrum<W>& r, bool keep) {
    const int64_t top = r.exp + static_cast<int64_t>(r.length);
    return inverse_fsqr(r, keep, 2 * r.exp, 2 * top);
}

template <typename W>
FarFloatProduct<W> FarFloatTransform<W>::inverse_fmul(FarSpectrum<W>& r1, FarSpectrum<W>& r2, bool keep,
                                                      int64_t lo, int64_t hi) {
    if (r1.length == 0 || r2.length == 0) {
        if (!keep) r2.spectrum.reset();
        return FarFloatProduct<W>();
    }
    const FarFloatTransform& t = *r1.transform;
    // Comparing pointers first spares the parameter check in the usual case of one shared
    // transform.
    if (r2.transform != r1.transform && !t.same_parameters(*r2.transform)) {
        throw InvalidParametersException("SwapFloatO::Transform::inverse_fmul()",
                                         "The spectra come from transforms of different parameters.");
    }
    const InverseWindow w =
        settle_window(r1.length + r2.length, r1.exp + r2.exp, t.clen(), lo, hi,
                      "SwapFloatO::Transform::inverse_fmul()",
                      "    AL   = " + std::to_string(r1.length) + "\n    BL   = " + std::to_string(r2.length) + "\n");
    if (w.empty) {
        r1.spectrum.reset();
        return FarFloatProduct<W>();
    }
    const SwapScanContext scan = scan_context(t.context());
    // The pointwise product overwrites r1's spectrum. r1 and r2 must be different objects, since
    // r1's is moved out before r2's is read.
    std::unique_ptr<PersistentMemory> product = std::move(r1.spectrum);
    std::unique_ptr<PersistentMemory> other;
    if (!keep) other = std::move(r2.spectrum);
    FarMemory& source = keep ? *r2.spectrum : *other;
    t.multiplier().fmul(t.node(), scan, *product, 0, source, 0);
    // Frees the second spectrum before the inverse allocates the result array, which lowers the
    // peak use of far memory.
    other.reset();
    return inverse_window<W>(t, *product, w, r1.sign == r2.sign ? 1 : 0);
}

template <typename W>
FarFloatProduct<W> FarFloatTransform<W>::inverse_fmul(FarSpectrum<W>& r1, FarSpectrum<W>& r2, bool keep,
                                                      uint64_t p) {
    const int64_t top = r1.exp + static_cast<int64_t>(r1.length) + r2.exp + static_cast<int64_t>(r2.length);
    return inverse_fmul(r1, r2, keep, std::max(r1.exp + r2.exp, top - static_cast<int64_t>(p)), top);
}

template <typename W>
FarFloatProduct<W> FarFloatTransform<W>::inverse_fmul(FarSpectrum<W>& r1, FarSpectrum<W>& r2, bool keep) {
    // The lower bound is the product's lowest word, so no low words are cut.
    const int64_t top = r1.exp + static_cast<int64_t>(r1.length) + r2.exp + static_cast<int64_t>(r2.length);
    return inverse_fmul(r1, r2, keep, r1.exp + r2.exp, top);
}

template class FarFloatTransform<uint32_t>;
template class FarFloatTransform<uint64_t>;

// ---------------------------------------------------------------- float products

namespace {

// The top `precision` words of an operand.
template <typename W>
SwapFloat<W> cut_to(const SwapFloat<W>& x, uint64_t precision) {
    SwapFloat<W> v = x;
    // The test keeps the unsigned subtraction from wrapping. `v` is a copy of the view, so the
    // caller's operand keeps its length.
    if (precision >= 2) v.truncate(precision - 2);
    return v;
}

// A progress frame in colour "T" on the sink, when there is one.
class LabelFrame {
public:
    // Both arguments may be null; then no text is pushed and the sink is not updated.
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
    // For p = 0 the precision exceeds the full length, so nothing is cut or dropped.
    const uint64_t precision = (p > 0 ? p : 2 * a.L) + 2;
    const SwapFloat<W> x = cut_to(a, precision);
    const uint64_t total = 2 * x.L;
    const uint64_t kept = std::min(precision, total);
    const uint64_t drop = total - kept;
    // Counts the words cut from the operand, twice, and those dropped from the product. With L =
    // 10, exp = 0 and p = 4, x keeps 6 words at exp 4; total is 12, kept 6, drop 6, and the
    // exponent is 8 + 6 = 14, so the top stays at 20.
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
    // Both operands are cut to the same precision, and a shorter one stays whole. Lengths 3 and 10
    // with p = 4 become 3 and 6, so total is 9, kept 6 and drop 3.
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

// Assigning `x` frees the array it held while `c` is still unread, and in the separate case `b`
// too, so neither may be a view into it. The precisions must be above zero: on the shared path 0
// asks for an empty range, not the full product.
template <typename W>
void far_float_mul_driver(const SwapContext& context, StatusNode* sink, const char* label, FarFloatProduct<W>& x,
                          uint64_t px, FarFloatProduct<W>& y, uint64_t py, const SwapFloat<W>& a,
                          const SwapFloat<W>& b, const SwapFloat<W>& c) {
    using Transform = FarFloatTransform<W>;
    LabelFrame outer(sink, label);

    // b is loaded once for both products, so its share follows the larger precision. Each load
    // takes up to 2 extra words, 4 per product, which the 6 added below cover.
    const uint64_t m = std::min(std::max(px, py), b.L);
    const uint64_t nx = m + std::min(px, a.L);
    const uint64_t ny = m + std::min(py, c.L);
    const FarProductContext record = far_product_record(context);

    const Transform t1(context, sink, nx + 6);
    const Transform t2(context, sink, ny + 6);

    const uint64_t large = std::max(nx, ny) + 6;
    const uint64_t small = std::min(nx, ny) + 6;
    // True while the longer is under 9/8 of the shorter: for 800 words, 899 passes and 900 does
    // not. Past that, running the shorter product through the longer transform is not attempted.
    const bool near = large * 8 < small * 9;
    const bool shared = near && (far_mul_memory_check<W>(record, nx + 6) & 1) == 0 &&
                        (far_mul_memory_check<W>(record, ny + 6) & 1) == 0;

    if (shared) {
        // The longer transform must be the one used, as it has to hold both products.
        const Transform& t = nx < ny ? t2 : t1;
        FarSpectrum<W> common;
        FarSpectrum<W> other;
        {
            LabelFrame step(sink, "R0 MA-");
            common = t.load_operand(b, std::max(px, py));
        }
        {
            LabelFrame step(sink, "R0 MB-");
            other = t.load_operand(a, px);
        }
        {
            LabelFrame step(sink, "R0 MI-");
            // `other` goes first because its spectrum is overwritten; `common` is kept for the
            // second product.
            x = Transform::inverse_fmul(other, common, true, px);
        }
        {
            LabelFrame step(sink, "R1 MA-");
            other = t.load_operand(c, py);
        }
        {
            LabelFrame step(sink, "R1 MI-");
            // This is the last use of `common`, so its spectrum is given up before the inverse
            // runs.
            y = Transform::inverse_fmul(other, common, false, py);
        }
        return;
    }
    {
        // Here b is cut separately for each product, to px and then to py.
        LabelFrame step(sink, "D0 ");
        x = far_float_mul<W>(context, sink, a, b, px, false);
    }
    {
        LabelFrame step(sink, "D1 ");
        y = far_float_mul<W>(context, sink, b, c, py, false);
    }
}

// The template bodies are visible only in this source file, so other sources can link only the
// word types instantiated here.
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
