/*
 * Sizes, lays out and runs a repeated squaring check of one multiplication algorithm inside a
 * single caller-supplied block. One function adds up operand, tables and scratch for a product
 * length; a second searches over it for a length within the limit. The runner takes that length,
 * places tables, operand, product and scratch one after another in the block, and squares a random
 * operand until the time budget is spent. Table sizing must use the same length in the runner as
 * in the memory figures, because the room for scratch is measured against that total.
 */
#include "multiply/mul_self_test.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/residue.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/processor.h"

namespace kvp {

namespace {

// The self-test runs every kernel in the calling thread.
SequentialParallelizer& self_test_parallelizer() {
    static SequentialParallelizer parallelizer;
    return parallelizer;
}

// Shared by the fit and by the runner's two later checks, so each exit for lack of memory prints
// the same text.
void print_insufficient_memory(const char* tag) {
    Console::print(tag, ' ');
    Console::print(" Test: ", ' ');
    Console::println_color("Insufficient memory to run this test.", 'R');
    Console::set_color('w');
}

// Ticks of the time-stamp counter in `seconds`; the counter's rate is only
// measured when a budget is asked for.
uint64_t tick_budget(double seconds) {
    // The negated comparison sends NaN out here as well as zero and negative times.
    if (!(seconds > 0)) return 0;
    const double ticks = static_cast<double>(tsc_frequency()) * seconds;
    // The literal is 2^64. Converting a double of that size or more to uint64_t is undefined, so
    // such budgets saturate instead.
    if (!(ticks < 18446744073709551616.0)) return UINT64_MAX;
    return static_cast<uint64_t>(ticks);
}

}  // namespace

template <typename W>
SelfTestMemory self_test_memory(const MulAlgorithm<W>& algorithm, uint64_t n, uint64_t tasks) {
    constexpr uint64_t w = sizeof(W);
    uint64_t spectrum = 0;
    uint64_t work = 0;
    const uint64_t scratch = algorithm.memory_sizes(spectrum, work, n, tasks);

    SelfTestMemory memory;
    // With 8-byte words, n = 100 and 1000 bytes of scratch, 800 + 1000 = 1800 rounds up to 1856.
    memory.per_run = round_up_64(w * n + scratch);

    MulSizer sizer;
    // The sizer only gathers the table sizes here. The length is passed in bits: 100 words of 8
    // bytes are 6400.
    algorithm.prepare_tables(sizer, n * 8 * w);
    const uint64_t tables = sizer.bytes();

    // The operand has half as many words as the product, hence w * n / 2. Operand and tables are
    // counted once, however many tasks there are.
    memory.total = round_up_64(w * n / 2 + tables + tasks * memory.per_run);
    return memory;
}

template <typename W>
uint64_t fit_self_test(const MulAlgorithm<W>& algorithm, uint64_t limit, uint64_t tasks) {
    constexpr uint64_t word_bits = 8 * sizeof(W);
    // Doubling stops at the algorithm's largest product; `max_bits / (2 *
    // word_bits) < c` is `max_bits < 2 * word_bits * c` without overflow.
    uint64_t c = 256;
    for (;;) {
        // When twice c would exceed the algorithm's range, c becomes the first length beyond it.
        // With 64-bit words and max_bits = 64000 the quotient is 500, so c = 512 is replaced by
        // 1001 and 1000 words remain reachable.
        if (algorithm.max_bits / (2 * word_bits) < c) {
            c = algorithm.max_bits / word_bits + 1;
            break;
        }
        c *= 2;
        if (self_test_memory(algorithm, c, tasks).total >= limit) break;
    }

    uint64_t lo = 1;
    uint64_t hi = c;
    // The bisection relies on the total not falling as the length grows. lo moves only to lengths
    // measured within the limit.
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (self_test_memory(algorithm, mid, tasks).total > limit) {
            hi = mid;
        } else {
            lo = mid;
        }
    }

    // lo may still be its starting value 1, which the loop never measured, so it is checked before
    // being returned.
    if (self_test_memory(algorithm, lo, tasks).total <= limit) return lo;
    print_insufficient_memory(algorithm.tag);
    return 0;
}

template <typename W>
SelfTestResult mul_algorithm_self_test(const MulAlgorithm<W>& algorithm, void* block, uint64_t limit,
                                       double seconds) {
    constexpr uint64_t w = sizeof(W);
    constexpr uint64_t unit = 64 / w;  // operand lengths in whole cache lines

    uint64_t n = fit_self_test(algorithm, limit, 1);
    if (n == 0) return SelfTestResult::not_run;

    // With 8-byte words, n = 1001 gives 500, rounded down to 62 * 8 = 496, so the product run has
    // 992 words.
    uint64_t o = n / 2 / unit * unit;
    if (o == 0) {
        // Too short for a whole line: square one word rather than none, if
        // the algorithm and the memory take a product of two words.
        o = 1;
        // A fit of one word is raised to two, a length whose total has not been compared with the
        // limit yet; the next test does that.
        n = std::max<uint64_t>(n, 2);
        if (algorithm.max_bits / (8 * w) < 2 || self_test_memory(algorithm, n, 1).total > limit) {
            print_insufficient_memory(algorithm.tag);
            return SelfTestResult::not_run;
        }
    }

    const SelfTestMemory memory = self_test_memory(algorithm, n, 1);

    MulSizer sizer;
    // Same bit length as in self_test_memory, so the tables take the bytes already counted in
    // memory.total.
    algorithm.prepare_tables(sizer, n * 8 * w);
    TransformTableSet tables;
    unsigned char* const start = static_cast<unsigned char*>(block);
    unsigned char* const end = start + memory.total;
    unsigned char* const after_tables = static_cast<unsigned char*>(MulSizer::place_tables(tables, block, sizer));

    W* const operand = reinterpret_cast<W*>(after_tables);
    W* const product = operand + o;
    const uintptr_t product_end = reinterpret_cast<uintptr_t>(product + 2 * o);
    // The block now holds tables, operand (o words), product (2 * o words), padding, scratch. The
    // padding is counted from the block's start, so scratch is 64-byte aligned only if the block
    // is.
    unsigned char* const scratch = start + round_up_64(product_end - reinterpret_cast<uintptr_t>(start));

    // The scratch never reaches past the caller's block, and the algorithm
    // gets at least what it asked for.
    uint64_t spectrum = 0;
    uint64_t work = 0;
    const uint64_t needed = algorithm.memory_sizes(spectrum, work, 2 * o, 1);
    // Subtracting is limited to scratch < end, since a negative difference would turn into a huge
    // unsigned room.
    const uint64_t room = scratch < end ? static_cast<uint64_t>(end - scratch) : 0;
    if (room < needed) {
        print_insufficient_memory(algorithm.tag);
        return SelfTestResult::not_run;
    }

    ComputeContext ctx;
    ctx.tasks = 1;
    ctx.parallelizer = &self_test_parallelizer();
    ctx.allocator = nullptr;
    ctx.tables = &tables;
    ctx.scratch = scratch;
    // per_run also counts the product's bytes, which lie before scratch, so it is capped by the
    // room actually left.
    ctx.scratch_bytes = std::min(memory.per_run, room);

    // The residue of the operand, squared, must equal the residue of the product. Both sides are
    // made canonical before they are compared, so that equal residues also have equal words.
    const uint64_t u = fill_random_words(operand, o, 0);
    uint64_t expected = u;
    residue_mul(expected, u);
    expected = residue_canonical(expected);

    const uint64_t budget = tick_budget(seconds);
    const uint64_t first_tick = read_tsc();
    try {
        for (;;) {
            algorithm.mul(ctx, product, operand, o, operand, o);
            const uint64_t r = residue_canonical(hash_words(0, product, 2 * o));
            if (r != expected) {
                Console::print_warning("Checksum Mismatch");
                Console::println();
                return SelfTestResult::failed;
            }
            // Tested after the check, so a budget of 0 still runs one product. The unsigned
            // difference stays right if the counter wraps.
            if (read_tsc() - first_tick >= budget) return SelfTestResult::passed;
        }
    } catch (const Exception& e) {
        e.print();
        return SelfTestResult::failed;
    }
}

template SelfTestMemory self_test_memory<uint32_t>(const MulAlgorithm<uint32_t>&, uint64_t, uint64_t);
template SelfTestMemory self_test_memory<uint64_t>(const MulAlgorithm<uint64_t>&, uint64_t, uint64_t);
template uint64_t fit_self_test<uint32_t>(const MulAlgorithm<uint32_t>&, uint64_t, uint64_t);
template uint64_t fit_self_test<uint64_t>(const MulAlgorithm<uint64_t>&, uint64_t, uint64_t);
template SelfTestResult mul_algorithm_self_test<uint32_t>(const MulAlgorithm<uint32_t>&, void*, uint64_t, double);
template SelfTestResult mul_algorithm_self_test<uint64_t>(const MulAlgorithm<uint64_t>&, void*, uint64_t, double);

}  // namespace kvp
