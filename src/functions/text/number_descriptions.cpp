#include "functions/text/number_descriptions.h"

#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/console_printers.h"
#include "farmemory/far_memory.h"
#include "numbers/residue.h"
#include "numbers/swap_float.h"
#include "platform/aligned_malloc.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {

namespace {

constexpr size_t kColumn = 20;
constexpr size_t kSwapColumn = 8;

// The top `shown` of `length` words as a brace list and a line end.
template <typename W>
void print_top_words(const W* words, uint64_t length, uint64_t shown) {
    const uint64_t first = length > shown ? length - shown : 0;
    std::vector<uint64_t> wide(words + first, words + length);
    Console::print_array_line(wide.data(), wide.size(), ' ');
}

// "hash" with the stored residue, then "  (ok)" or "  (fail)" against the
// residue of the value.
void print_residue_check(uint64_t stored, uint64_t computed) {
    Console::print_labeled(kColumn, "hash", std::to_string(residue_canonical(stored)), ' ');
    Console::println_color(residue_canonical(residue_sub(stored, computed)) == 0 ? "  (ok)" : "  (fail)", ' ');
}

}  // namespace

template <typename W>
void describe(const BigFloat<W>& x) {
    Console::print_labeled_int(kColumn, "sign", x.sign, ' ');
    Console::print_labeled_int(kColumn, "mag", x.magnitude(), ' ');
    Console::print_labeled_int(kColumn, "exp", x.exponent, ' ');
    Console::print_labeled_int(kColumn, "L", static_cast<int64_t>(x.length), ' ');
    Console::print_labeled_int(kColumn, "buffer_size", static_cast<int64_t>(x.capacity), ' ');
    print_top_words(x.words, x.length, x.length > 9 ? 10 : x.length);
    Console::println();
}

template <typename W>
void describe(const BigInt<W>& x) {
    Console::print_labeled_int(kColumn, "sign", x.sign, ' ');
    Console::print_labeled_int(kColumn, "L", static_cast<int64_t>(x.length), ' ');
    Console::print_labeled_int(kColumn, "buffer_size", static_cast<int64_t>(x.capacity), ' ');
    print_top_words(x.words, x.length, x.length > 19 ? 5 : x.length);
    Console::println();
}

template <typename W>
void describe(const BasicInt<W>& x) {
    Console::print_labeled_int(kColumn, "L", static_cast<int64_t>(x.length), ' ');
    print_residue_check(x.residue, words_residue<W>(x.words, x.length));
    print_top_words(x.words, x.length, x.length);
    Console::println();
}

template <typename W>
void describe(const ExactFloat<W>& x) {
    Console::print_labeled_int(kColumn, "sign", x.sign, ' ');
    Console::print_labeled_int(kColumn, "exp", x.exponent, ' ');
    Console::print_labeled_int(kColumn, "L", static_cast<int64_t>(x.length), ' ');
    print_residue_check(x.residue, float_residue<W>(x.words, x.length, x.exponent, x.sign));
    print_top_words(x.words, x.length, x.length > 199 ? 10 : x.length);
    Console::println();
}

template <typename W>
void describe(const SwapFloat<W>& x) {
    Console::print_labeled_int(kSwapColumn, "sign =", x.sign, ' ');
    Console::print_labeled_int(kSwapColumn, "mag =", x.mag(), ' ');
    Console::print_labeled_int(kSwapColumn, "exp =", x.exp, ' ');
    Console::print_labeled_int(kSwapColumn, "L =", static_cast<int64_t>(x.L), ' ');
    Console::print_labeled_int(kSwapColumn, "AL =", static_cast<int64_t>(x.AL), ' ');
    if (x.L > 99) {
        W top[5];
        x.data->load(top, x.T + (x.L - 5) * sizeof(W), 5 * sizeof(W));
        print_top_words(top, 5, 5);
    } else if (x.L == 0) {
        print_top_words<W>(nullptr, 0, 0);
    } else {
        const std::unique_ptr<void, AlignedBlockRelease> block(aligned_malloc(x.L * sizeof(W), 64));
        W* words = static_cast<W*>(block.get());
        x.data->load(words, x.T, x.L * sizeof(W));
        print_top_words(words, x.L, x.L);
    }
    Console::println();
}

template void describe<uint32_t>(const BigFloat<uint32_t>&);
template void describe<uint64_t>(const BigFloat<uint64_t>&);
template void describe<uint32_t>(const BigInt<uint32_t>&);
template void describe<uint64_t>(const BigInt<uint64_t>&);
template void describe<uint32_t>(const BasicInt<uint32_t>&);
template void describe<uint64_t>(const BasicInt<uint64_t>&);
template void describe<uint32_t>(const ExactFloat<uint32_t>&);
template void describe<uint64_t>(const ExactFloat<uint64_t>&);
template void describe<uint32_t>(const SwapFloat<uint32_t>&);
template void describe<uint64_t>(const SwapFloat<uint64_t>&);

void register_number_describers() {
    set_mismatch_describer<uint32_t>(&describe<uint32_t>);
    set_mismatch_describer<uint64_t>(&describe<uint64_t>);
}

}  // namespace kvp
