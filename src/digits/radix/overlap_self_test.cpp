/*
 * Checks the overlap corrections of convertL on fractions lying just above or just below 0.4,
 * whose words in radix 10^9 are a run of 0 or of 999999999 across the join. The same fraction is
 * converted once directly and once with a single split, and the two results are compared by hash.
 */
#include "digits/radix/overlap_self_test.h"

#include <cstdint>
#include <vector>

#include "core/console.h"
#include "core/console_printers.h"
#include "digits/radix/direct_convert.h"
#include "numbers/fraction_windows.h"
#include "numbers/residue.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

constexpr uint32_t radix = 1000000000u;
constexpr uint64_t fraction_length = 15;
constexpr uint64_t result_length = 12;

uint64_t radix_hash(const std::vector<uint32_t>& words) {
    return residue_canonical(hash_words_radix(0, radix, words.data(), words.size()));
}

bool edge_test(const char* label, bool above) {
    Console::print_padded(28, label, ' ');
    // Words of 0x66666666 are 0.4 cut off, giving 399999999, 999999999 and so on; raising word 1
    // lifts the value above 0.4, giving 400000000, 0 and so on.
    std::vector<uint32_t> fraction(fraction_length, 0x66666666u);
    if (above) fraction[1] = 0x66666667u;

    ConvertPlan<uint32_t> stored;
    stored.init(radix, 6, 1, 1);
    static SequentialParallelizer sequential;
    const TransformContext context{1, &sequential, nullptr, nullptr};
    const ReadyTableB<uint32_t> plan(nullptr, context, stored);

    std::vector<uint32_t> window(fraction);
    std::vector<uint32_t> reference(result_length);
    words_mul_word_window<uint32_t>(radix, reference.data() + result_length, result_length,
                                    window.data() + fraction_length, fraction_length);

    // Twice h is the least capacity convertL accepts; the fraction sits at the buffer's end, where
    // its top is.
    const uint64_t fraction_words = 2 * plan.levels[0].L;
    const uint64_t transform_bytes = (plan.levels[0].c + plan.levels[0].d) / 4 * 4;
    std::vector<uint32_t> buffer(fraction_words);
    std::copy(fraction.begin(), fraction.end(), buffer.end() - fraction_length);
    struct Transform {
        void* p;
        ~Transform() { aligned_free(p); }
    } transform{aligned_malloc(transform_bytes + 64, 64)};
    std::vector<uint32_t> result(result_length);
    // Below 0.4, increment turns the overlap 999999999 into a carry, so the upper block becomes
    // 400000000, 0 and so on, and sub1 has to undo it.
    convertL<uint32_t>(context, plan, 1, result.data() + result_length, result_length,
                       FractionDescriptor<uint32_t>(buffer.data() + fraction_words, fraction_length, fraction_words),
                       static_cast<unsigned char*>(transform.p), !above);
    const bool passed = radix_hash(reference) == radix_hash(result);
    Console::print(passed ? "Passed" : "Failed", passed ? 'G' : 'R');
    Console::set_color('w');
    return passed;
}

}  // namespace

bool test_edge_add() { return edge_test("        test_edge_add():", true); }
bool test_edge_sub() { return edge_test("        test_edge_sub():", false); }

}  // namespace kvp
