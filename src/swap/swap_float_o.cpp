#include "swap/swap_float_o.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/sizes.h"
#include "farmemory/far_memory.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/product_dispatch.h"
#include "algorithms/product_workspace.h"

namespace kvp {

SwapFloatO::SwapFloatO() { sign = 0; }

SwapFloatO::SwapFloatO(std::unique_ptr<FarMemory>& holder, uint64_t allocated_words, uint64_t length_words,
                       int64_t exponent_words)
    : allocated(allocated_words), storage(std::move(holder)) {
    far = storage.get();
    offset = 0;
    length = length_words;
    exponent = exponent_words;
    sign = 0;
}

SwapFloatO::SwapFloatO(SwapFloatO&& s) noexcept
    : SwapFloat(s), name(std::move(s.name)), flag(s.flag), allocated(s.allocated), storage(std::move(s.storage)) {
    s.name.clear();
    s.length = 0;
    s.exponent = 0;
    s.allocated = 0;
    s.sign = 0;
}

SwapFloatO& SwapFloatO::operator=(SwapFloatO&& s) noexcept {
    if (this == &s) return *this;
    release_storage();
    static_cast<SwapFloat&>(*this) = static_cast<const SwapFloat&>(s);
    name = std::move(s.name);
    flag = s.flag;
    allocated = s.allocated;
    storage = std::move(s.storage);
    s.name.clear();
    s.length = 0;
    s.exponent = 0;
    s.allocated = 0;
    s.sign = 0;
    return *this;
}

SwapFloatO::~SwapFloatO() = default;

void SwapFloatO::release_storage() {
    std::unique_ptr<FarMemory> old = std::move(storage);
    old.reset();
    length = 0;
    allocated = 0;
}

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

    std::unique_ptr<FarMemory> array = context.far_allocator->allocate((kept + 4) * sizeof(W));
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

}  // namespace kvp
