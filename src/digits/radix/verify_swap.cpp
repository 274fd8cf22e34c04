#include "digits/radix/verify_swap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "digits/radix/progress_section.h"
#include "digits/radix/verify.h"
#include "farmemory/far_memory.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/swap_transform.h"
#include "numbers/residue.h"
#include "numbers/swap_context.h"
#include "numbers/swap_scans.h"
#include "numbers/word_kernels.h"
#include "swap/swap_word_mul.h"

namespace kvp::CBRv2 {

namespace {

constexpr const char* check_s_name = "CBRv2::CheckS()";

// r^k as mantissa * 2^(w zero_words): `len` words from word `off` of the
// workspace, or of `far` once it is set.
template <typename W>
struct SwapPower {
    uint64_t len = 1;
    uint64_t off = 0;
    uint64_t zero_words = 0;
    std::unique_ptr<PersistentMemory> far;
};

// The far multiplier for `length` words, refused when its workspace is
// larger than the I/O buffer.
template <typename W>
SwapTransform* check_s_multiplier(MultiplierBuffer& buffer, const SwapContext& resources, uint64_t length) {
    SwapTransform* t = far_build_multiplier<W>(&buffer, far_product_record(resources), length);
    if (t->scratch_bytes > resources.memory_bytes) {
        const uint64_t need = t->scratch_bytes;
        t->~SwapTransform();
        throw_buffer_too_small(check_s_name, resources.memory_bytes, need);
    }
    return t;
}

template <typename W>
std::unique_ptr<PersistentMemory> far_words(const SwapContext& resources, uint64_t words) {
    return resources.far_allocator->create(words * sizeof(W));
}

// The power's p.len words at `power` into a new far array, p.off then 0.
template <typename W>
void store_power_far(const SwapContext& resources, SwapPower<W>& p, const W* power) {
    p.far = far_words<W>(resources, p.len);
    p.far->store(power, 0, p.len * sizeof(W));
    p.off = 0;
}

// Squarings in the workspace from the top bit of k down, while the result
// area, the spectrum and the multiplier's work fit there; returns the bit
// that did not fit (-1: all done). A power with bits left goes to far
// memory; a finished one stays at word `off` of the workspace.
template <typename W>
int power_in_workspace(const SwapContext& resources, StatusNode* node, W r, uint64_t k, SwapPower<W>& p) {
    W* const words = static_cast<W*>(resources.buffer);
    auto* const base = static_cast<unsigned char*>(resources.buffer);
    const TransformContext context{resources.task_count(), resources.parallelizer, nullptr, resources.tables};
    // The power starts as r at the workspace's start (a workspace without
    // room for a word sends it to far memory as it is).
    const W* power = &r;
    if (resources.memory_bytes >= sizeof(W)) {
        words[0] = r;
        power = words;
    }
    int bit = 62 - std::countl_zero(k);
    for (; bit >= 0; bit--) {
        MultiplierBuffer buffer;
        MultiplierGuard square(AlgorithmTable::build_multiplier<W>(&buffer, 2 * p.len, context.tasks));
        // The carry of a multiply by r lands one word past the result area,
        // in the spectrum, which is no longer needed then; the workspace
        // holds that word even where the multiplier needs no areas.
        const uint64_t result_bytes = round_up_64(2 * p.len * sizeof(W));
        const uint64_t need = result_bytes + square->spectrum_bytes + square->work_bytes;
        if (std::max(need, (2 * p.len + 1) * sizeof(W)) > resources.memory_bytes) break;
        {
            const ProgressSection item(node, {digits_item<W>(p.len)}, true);
            unsigned char* const spectrum = base + result_bytes;
            square->forward(context, spectrum + square->spectrum_bytes, spectrum, power, p.len);
            square->inverse_fsqr(context, spectrum + square->spectrum_bytes, spectrum, spectrum, words, 0,
                                 2 * p.len);
        }
        p.zero_words *= 2;
        uint64_t length = 2 * p.len;
        if ((k >> bit) & 1) {
            words[length] = context.parallelizer == nullptr
                                ? mul_uW_carry_inplace<W>(words, length, r, 0)
                                : mul_uW_inplace<W>(words, length, r, 0, *context.parallelizer, context.tasks);
            length++;
        }
        while (words[length - 1] == 0) length--;
        p.off = 0;
        while (words[p.off] == 0) p.off++;
        p.zero_words += p.off;
        p.len = length - p.off;
        power = words + p.off;
    }
    if (bit >= 0 || power == &r) store_power_far<W>(resources, p, power);
    return bit;
}

// The power, still in the workspace, on its way to a far product.
template <typename W>
void power_to_far_memory(const SwapContext& resources, SwapPower<W>& p) {
    if (!p.far) store_power_far<W>(resources, p, static_cast<const W*>(resources.buffer) + p.off);
}

// The power's residue, from the workspace or from its far copy (read back,
// so that the copy the far product takes is the one checked), against
// r^k modulo 2^61-1.
template <typename W>
void check_power(const SwapContext& resources, StatusNode* node, W r, uint64_t k, const SwapPower<W>& p) {
    StatusScope scope(node);
    scope.push_text(ColorString{'w', "Hashing Power...  "});
    StatusIteration* counter = scope.push_iteration(ColorString{' ', ""}, p.len, 0, 'G');
    uint64_t residue = 0;
    if (p.far) {
        residue = swap_scan_words<W>(counter, scan_context(resources), 0, *p.far, p.off * sizeof(W), p.len);
    } else {
        residue = hash_words_parallel(0, static_cast<const W*>(resources.buffer) + p.off, p.len, resources.parallelizer,
                                      resources.task_count());
        advance_iteration(counter, p.len);
    }
    residue_mul(residue, word_shift_factor<W>(static_cast<int64_t>(p.zero_words)));
    check_power_residue_value<W>(check_s_name, r, k, residue);
}

// The check's end with the product made in the workspace, beside the power
// it holds: false, with nothing done, when the fraction's taken words, the
// product and the multiplier's spectra and work do not fit there too. Below
// the buffer's size a far product would only move every operand through the
// disk.
template <typename W>
bool product_in_workspace(const SwapContext& resources, StatusNode* node, W r, uint64_t k, const SwapPower<W>& p,
                          FarMemory& storage, uint64_t units_position, uint64_t taken, uint64_t& residue) {
    if (p.far) return false;
    const uint64_t s = taken >= p.zero_words ? taken - p.zero_words : 0;
    const uint64_t e = p.len + taken;
    MultiplierBuffer buffer;
    MultiplierGuard multiplier(AlgorithmTable::build_multiplier<W>(&buffer, e, resources.task_count()));
    const uint64_t power_bytes = round_up_64((p.off + p.len) * sizeof(W));
    const uint64_t fraction_bytes = round_up_64(taken * sizeof(W));
    // The whole product: a window's low words would go without the carries
    // from below it.
    const uint64_t product_bytes = round_up_64(e * sizeof(W));
    const uint64_t areas = saturating_add(2 * multiplier->spectrum_bytes, multiplier->work_bytes);
    if (saturating_add(power_bytes + fraction_bytes + product_bytes, areas) > resources.memory_bytes) return false;

    check_power<W>(resources, node, r, k, p);
    auto* const base = static_cast<unsigned char*>(resources.buffer);
    const W* const power = reinterpret_cast<const W*>(base) + p.off;
    W* const fraction = reinterpret_cast<W*>(base + power_bytes);
    W* const product = reinterpret_cast<W*>(base + power_bytes + fraction_bytes);
    unsigned char* const first = base + power_bytes + fraction_bytes + product_bytes;
    unsigned char* const second = first + multiplier->spectrum_bytes;
    unsigned char* const work = second + multiplier->spectrum_bytes;
    const TransformContext context{resources.task_count(), resources.parallelizer, nullptr, resources.tables};
    {
        const ProgressSection section(
            node, {ColorString{'w', "Multiplying...    "}, digits_item<W>((p.len + taken) / 2)}, true);
        storage.load(fraction, units_position - taken * sizeof(W), taken * sizeof(W));
        multiplier->mul_rr_xx(context, work, product, 0, e, first, fraction, taken, second, power, p.len);
    }
    const ProgressSection section(node, {ColorString{'w', "Hashing Binary... "}});
    residue = hash_words_parallel(0, product + s, e - s, resources.parallelizer, resources.task_count());
    // Fewer fraction words than zero low words of the power: the product
    // stands that many words higher.
    if (taken < p.zero_words) residue_mul(residue, word_shift_factor<W>(static_cast<int64_t>(p.zero_words - taken)));
    return true;
}

// The rest of the bits through far transforms.
template <typename W>
void power_in_far_memory(const SwapContext& resources, StatusNode* node, W r, uint64_t k, int bit,
                         SwapPower<W>& p) {
    const SwapScanContext scan = scan_context(resources);
    for (; bit >= 0; bit--) {
        MultiplierBuffer buffer;
        const SwapTransformGuard t(check_s_multiplier<W>(buffer, resources, 2 * p.len));
        const ProgressSection item(node, {digits_item<W>(p.len), ColorString{'w', "  "}}, true);
        std::unique_ptr<PersistentMemory> spectrum = resources.far_allocator->create(round_up_64(t->spectrum_bytes));
        swap_forward<W>(*t, node, scan, *spectrum, 0, p.len, *p.far, p.off * sizeof(W));
        p.far.reset();
        p.far = far_words<W>(resources, 2 * p.len + 1);
        t->fsqr(node, scan, *spectrum, 0, *spectrum, 0);
        swap_inverse<W>(*t, node, scan, *spectrum, 0, 0, *p.far, 0, 2 * p.len);
        spectrum.reset();
        p.zero_words *= 2;

        uint64_t length = 2 * p.len;
        W top = 0;
        p.far->load(&top, (length - 1) * sizeof(W), sizeof(W));
        if (top == 0) length--;
        if ((k >> bit) & 1) {
            const W carry = fp_mul_uW_counted<W>(node, scan, *p.far, 0, length, r, W(0));
            if (carry != 0) p.far->store(&carry, length++ * sizeof(W), sizeof(W));
        }
        // A square of a mantissa with a non-zero low word, times r, has at
        // most two zero low words.
        W low[2] = {0, 0};
        p.far->load(low, 0, sizeof(low));
        p.off = low[0] != 0 ? 0 : low[1] != 0 ? 1 : 2;
        p.zero_words += p.off;
        p.len = length - p.off;
    }
}

}  // namespace

template <typename W>
uint64_t CheckS(const SwapContext& resources, StatusNode* node, W r, uint64_t k, FarMemory& storage,
                uint64_t units_position, uint64_t m, uint64_t* out) {
    constexpr uint64_t w = 8 * sizeof(W);
    if (r < 2) throw_invalid_parameters(check_s_name, "Radix is less than 2.");
    if (k == 0 || m == 0) return 0;
    const SwapScanContext scan = scan_context(resources);

    SwapPower<W> p;
    {
        const ProgressSection section(node, {ColorString{'w', "Powering...   "}});
        const int bit = power_in_workspace<W>(resources, node, r, k, p);
        power_in_far_memory<W>(resources, node, r, k, bit, p);
    }
    // W fraction words: the power's words plus 6 to 21 (32-bit) or 6 to 13
    // (64-bit); the multiplier is sized from estimates of both lengths.
    const double l = std::log(static_cast<double>(r)) * 1.4426950408889634;
    const double t = static_cast<double>(std::countr_zero(r));
    const auto a = static_cast<uint64_t>((l / static_cast<double>(w)) * static_cast<double>(k));
    const auto b = static_cast<uint64_t>(((l - t) / static_cast<double>(w)) * static_cast<double>(k));
    uint64_t taken = sizeof(W) == 4 ? (a + 21) / 16 * 16 : (a + 13) / 8 * 8;
    {
        uint64_t residue = 0;
        if (product_in_workspace<W>(resources, node, r, k, p, storage, units_position, std::min(taken, m), residue)) {
            *out = residue;
            return residue;
        }
    }
    power_to_far_memory<W>(resources, p);
    check_power<W>(resources, node, r, k, p);
    MultiplierBuffer buffer;
    const SwapTransformGuard multiplier(check_s_multiplier<W>(buffer, resources, taken + b + 4));
    taken = std::min(taken, m);

    std::unique_ptr<PersistentMemory> product;
    uint64_t product_words = 0;
    uint64_t factor = 1;
    {
        const ProgressSection section(
            node, {ColorString{'w', "Multiplying...    "}, digits_item<W>((p.len + taken) / 2)}, true);
        std::unique_ptr<PersistentMemory> spectrum;
        std::unique_ptr<PersistentMemory> other;
        {
            const ProgressSection item(node, {ColorString{'T', "  MA-"}});
            spectrum = resources.far_allocator->create(round_up_64(multiplier->spectrum_bytes));
            swap_forward<W>(*multiplier, node, scan, *spectrum, 0, p.len, *p.far, p.off * sizeof(W));
            p.far.reset();
        }
        {
            const ProgressSection item(node, {ColorString{'T', "  MB-"}});
            other = resources.far_allocator->create(round_up_64(multiplier->spectrum_bytes));
            swap_forward<W>(*multiplier, node, scan, *other, 0, taken, storage, units_position - taken * sizeof(W));
        }
        const ProgressSection item(node, {ColorString{'T', "  MI-"}});
        multiplier->fmul(node, scan, *spectrum, 0, *other, 0);
        other.reset();
        // Only the integer part of f_W r^k: its words from the point up.
        if (taken >= p.zero_words) {
            product_words = p.len + p.zero_words;
            product = far_words<W>(resources, product_words);
            swap_inverse<W>(*multiplier, node, scan, *spectrum, 0, taken - p.zero_words, *product, 0, p.len + taken);
        } else {
            product_words = p.len + taken;
            product = far_words<W>(resources, product_words);
            swap_inverse<W>(*multiplier, node, scan, *spectrum, 0, 0, *product, 0, product_words);
            factor = word_shift_factor<W>(static_cast<int64_t>(p.zero_words - taken));
        }
    }

    const ProgressSection section(node, {ColorString{'w', "Hashing Binary... "}});
    uint64_t residue = swap_scan_words_progress<W>(node, scan, *product, 0, product_words);
    residue_mul(residue, factor);
    *out = residue;
    return residue;
}

template uint64_t CheckS<uint32_t>(const SwapContext&, StatusNode*, uint32_t, uint64_t, FarMemory&, uint64_t,
                                   uint64_t, uint64_t*);
template uint64_t CheckS<uint64_t>(const SwapContext&, StatusNode*, uint64_t, uint64_t, FarMemory&, uint64_t,
                                   uint64_t, uint64_t*);

}  // namespace kvp::CBRv2
