/*
 * Runs the radix recursion with digits, fraction and power table in far memory and one RAM block
 * for the work in between. run_far puts the plan at the front of that block, has the table built,
 * stages the input into a far work area and starts kvd_CBRv2_ci_btrf_S, which splits by far
 * products until a sub-tree falls below plan.mem_levels and can be converted in RAM. Staging, far
 * products, in-memory blocks and carry repairs take turns in the same RAM, so table_loaded tracks
 * whether the table is still there. Far positions are byte offsets, while block lengths count
 * words.
 */
#include "digits/radix/cbrv2_far.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "digits/radix/cbrv2_convert.h"
#include "digits/radix/cbrv2_run.h"
#include "digits/radix/cbrv2_table.h"
#include "digits/radix/progress_section.h"
#include "farmemory/far_memory.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/swap_transform.h"
#include "numbers/swap_context.h"

namespace kvp {

namespace {

constexpr const char* far_kernel_name = "kvd_CBRv2_ci_btrf_S()";

// The RAM after the fixed part of the driver's block.
inline unsigned char* far_conversion_ram(const ConvertPlanSParameters& parameters, uint64_t fixed) {
    // run_far takes the fixed part off record.memory_bytes but does not move record.work, so
    // addresses must skip it here while sizes need no further correction.
    return static_cast<unsigned char*>(parameters.record.work) + fixed;
}

// The plan lives in the caller's RAM block: whatever happens, its
// multipliers and far objects go before the block is handed back.
template <typename W>
struct FarPlanRelease {
    ConvertPlanS<W>& plan;
    ~FarPlanRelease() {
        release_level_multipliers<W>(plan);
        plan.~ConvertPlanS<W>();
    }
};

// An in-memory sub-tree: loaded, converted by the in-memory recursion with
// level count `count`, stored back.
template <typename W>
void far_in_memory_block(StatusNode* sink, const ConvertPlanSParameters& parameters, const ConvertPlanS<W>& plan,
                         FarMemory& output, uint64_t block_end, uint64_t n, W* overlap, FarMemory& fraction,
                         uint64_t fraction_end, uint32_t count, bool& table_loaded) {
    const ProgressSection section(sink, {ColorString{'T', ":"}});
    // The RAM holds, in order, the table (t), the working fraction (u), the spectrum (o), the
    // scratch space (v) and the n radix words. With t = 4096, u = 1024, o = 512, v = 256 and 100
    // words of 8 bytes, need is 6688.
    const uint64_t t = plan.spectrum_offset[plan.levels];
    const uint64_t u = plan.work_bytes / sizeof(W) * sizeof(W);
    const uint64_t o = plan.spectrum_peak;
    const uint64_t v = plan.scratch_peak;
    // The table and the radix words lie in the RAM too: all of it is checked.
    const uint64_t need = t + u + o + v + n * sizeof(W);
    const uint64_t ram_bytes = parameters.record.memory_bytes;
    if (need > ram_bytes) throw_buffer_too_small("kvd_CBRv2_ci_btrf_S<wtype>()", ram_bytes, need);

    unsigned char* const table = far_conversion_ram(parameters, CBRv2::far_fixed_bytes<W>());
    unsigned char* const spectrum = table + t + u;
    unsigned char* const scratch = spectrum + o;
    W* const F = reinterpret_cast<W*>(table + t + u);
    W* const words = reinterpret_cast<W*>(scratch + v);
    {
        const ProgressSection loading(sink, {ColorString{'Y', " Loading..."}}, true);
        // The table stays for later blocks until a far product or a repair overwrites it, which
        // saves loading it again.
        if (!table_loaded) {
            plan.far_table->load(table, 0, t);
            table_loaded = true;
        }
    }
    // The copy ends exactly at F. The recursion works in this copy and leaves the far fraction
    // alone, so each block loads its own part.
    fraction.load(table + t, fraction_end - u, u);
    const TransformContext context{parameters.record.tasks, parameters.record.parallelizer, nullptr,
                                   parameters.record.tables};
    CBRv2::convert_T<W>(sink, context, plan, table, words + n, n, overlap, F, count, spectrum, scratch);
    const ProgressSection storing(sink, {ColorString{'Y', " Storing..."}}, true);
    output.store(words, block_end - n * sizeof(W), n * sizeof(W));
}

// Words [h - d, 2h - d) of the operand [F - 2h, F - d) times level L's kept
// far spectrum, written to end at byte `product_end` of the fraction.
template <typename W>
void far_level_product(StatusNode* sink, const ConvertPlanSParameters& parameters, FileAllocator& allocator,
                       const ConvertPlanS<W>& plan, uint32_t L, FarMemory& fraction, uint64_t fraction_end,
                       uint64_t product_end) {
    // With h = 100 and d = 10, 190 words are read from 200 words below fraction_end, and product
    // words 90 to 189 are stored so that they end at product_end.
    const uint64_t h = plan.Psize[L], d = plan.shift_words[L];
    const SwapTransform& t = *plan.far_multiplier[L];
    FarProductContext record = parameters.record;
    record.work = far_conversion_ram(parameters, CBRv2::far_fixed_bytes<W>());
    const SwapScanContext scan = far_request_scan(record);
    std::unique_ptr<PersistentMemory> spectrum = allocator.create(round_up_64(t.spectrum_bytes));
    swap_forward<W>(t, sink, scan, *spectrum, 0, 2 * h - d, fraction, fraction_end - 2 * h * sizeof(W));
    t.fmul(sink, scan, *spectrum, 0, *plan.far_spectra[L], 0);
    swap_inverse<W>(t, sink, scan, *spectrum, 0, h - d, fraction, product_end - h * sizeof(W), 2 * h - d);
}

}  // namespace

// Converts in RAM or splits at the highest level below level_count whose block is shorter than n.
// Each half gets L as its bound, so the split level falls with every step. The lower block fills
// the caller's overlap, as its next word follows all n words; the upper block's next word serves
// only the join.
template <typename W>
void kvd_CBRv2_ci_btrf_S(StatusNode* sink, const ConvertPlanSParameters& parameters, FileAllocator& allocator,
                         const ConvertPlanS<W>& plan, FarMemory& output, uint64_t block_end, uint64_t n, W* overlap,
                         FarMemory& fraction, uint64_t fraction_end, uint32_t level_count, bool& table_loaded) {
    // With base_len 100, level_count 4 and n = 500 the search stops at 2, so c = 400 and 100 words
    // remain. For those 100 it runs down to -1, which gives the in-memory recursion a level count
    // of 0, a plain leaf.
    int64_t split = static_cast<int64_t>(level_count) - 1;
    while (split >= 0 && (plan.base_len << split) >= n) split--;
    if (split < static_cast<int64_t>(plan.mem_levels)) {
        far_in_memory_block<W>(sink, parameters, plan, output, block_end, n, overlap, fraction, fraction_end,
                               static_cast<uint32_t>(split + 1), table_loaded);
        return;
    }
    const uint32_t L = static_cast<uint32_t>(split);
    const uint64_t c = plan.base_len << L;
    const uint64_t FL = fraction_end - (plan.work_words << (L - plan.work_level)) * sizeof(W);
    {
        const ProgressSection section(sink, {{'G', "-  "}, digits_item<W>(plan.mul_len[L] / 2), {'G', "  "}}, true);
        // The far transforms work in the RAM, over the table.
        table_loaded = false;
        far_level_product<W>(sink, parameters, allocator, plan, L, fraction, fraction_end, FL);
    }
    // Unlike the tasks of convert_T, the halves run one after the other, since both work in the
    // same RAM.
    W l = 0;
    {
        const ProgressSection section(sink, {{'G', "1"}});
        kvd_CBRv2_ci_btrf_S<W>(sink, parameters, allocator, plan, output, block_end - c * sizeof(W), n - c, overlap,
                               fraction, FL, L, table_loaded);
    }
    {
        const ProgressSection section(sink, {{'G', "0"}});
        kvd_CBRv2_ci_btrf_S<W>(sink, parameters, allocator, plan, output, block_end, c, &l, fraction, fraction_end, L,
                               table_loaded);
    }
    // The lower block is stored and its inner joins are settled by now, so its top word is read
    // back from the output, c + 1 words below block_end.
    W m = 0;
    output.load(&m, block_end - (c + 1) * sizeof(W), sizeof(W));
    W* const buffer = reinterpret_cast<W*>(far_conversion_ram(parameters, CBRv2::far_fixed_bytes<W>()));
    // A repair's chunks overwrite the table.
    if (CBRv2::check_far_overlap<W>(plan.radix, output, block_end, c, n, m, l, buffer,
                                    parameters.record.memory_bytes / sizeof(W)))
        table_loaded = false;
}

namespace CBRv2 {

// The join rule of check_overlap for a block in far memory. True means that the buffer was
// overwritten, so whatever the caller kept there is gone; false means that it was not touched.
template <typename W>
bool check_far_overlap(W radix, FarMemory& output, uint64_t block_end, uint64_t c, uint64_t rl, W m, W l, W* buffer,
                       uint64_t buffer_words) {
    if (l == m) return false;
    const bool add = m == 0 && l == radix - 1;
    const bool subtract = m == radix - 1 && l == 0;
    if (!add && !subtract) {
        if ((l > m ? l - m : m - l) == 1) return false;
        throw AlgorithmFailedException(far_kernel_name, "Overlap Mismatch:\n    RL = " + std::to_string(rl) +
                                                            "\n    Expected = " + std::to_string(m) +
                                                            "\n    Actual   = " + std::to_string(l));
    }
    // With no room each chunk would be empty and the loop endless. The test waits until a repair
    // is certain, so other joins need no buffer.
    if (buffer_words == 0) throw_buffer_too_small(far_kernel_name, 0, sizeof(W));
    // Add: W - 1 becomes 0 until a word takes the unit; subtract: 0 becomes
    // W - 1. A carry past the top word is dropped.
    const W pass = add ? radix - 1 : W(0);
    const W wrapped = add ? W(0) : radix - 1;
    uint64_t low = block_end - c * sizeof(W);
    uint64_t left = c;
    // Chunks double from 2 words, so a carry that stops early costs one small load and store; for
    // c = 10 they are 2, 4 and 4 at most.
    uint64_t chunk = 2;
    while (left > 0) {
        const uint64_t j = std::min({chunk, left, buffer_words});
        output.load(buffer, low, j * sizeof(W));
        uint64_t i = 0;
        while (i < j && buffer[i] == pass) buffer[i++] = wrapped;
        const bool taken = i < j;
        if (taken) buffer[i] = add ? buffer[i] + 1 : buffer[i] - 1;
        // The store precedes the break because the chunk holds both the wrapped words and the one
        // that took the unit. Adding to 999, 999, 5 in radix 1000 stores 0, 0 and then, from a
        // second chunk, 6.
        output.store(buffer, low, j * sizeof(W));
        if (taken) break;
        low += j * sizeof(W);
        left -= j;
        chunk *= 2;
    }
    return true;
}

// Lines both ranges up at their ends, the most significant words, and copies downward. Source
// words beyond a are left out; missing ones become zeros at the low end. With a = 10, b = 7 and k
// = 4 the chunks are 4 source words, then a zero below 3 source words, then 2 zeros.
template <typename W>
void copy_far_input(StatusNode* sink, FarMemory& destination, uint64_t destination_end, uint64_t a,
                    FarMemory& source, uint64_t source_end, uint64_t b, W* buffer, uint64_t k) {
    if (a == 0) return;
    // With k = 0 the chunk count would divide by zero and the copy would never advance.
    if (k == 0) throw_buffer_too_small("CBRv2::copy_far_input()", 0, sizeof(W));
    const std::string chunks = " / " + std::to_string(a / k + 1) + ")";
    uint64_t written = 0, taken = 0;
    for (uint64_t i = 0; written < a; i++) {
        std::string item(1, '(');
        item += std::to_string(i);
        item += chunks;
        const ProgressSection section(sink, {{'G', std::move(item)}}, true);
        const uint64_t j = std::min(a - written, k);
        const uint64_t from_source = std::min(j, b - taken);
        std::fill(buffer, buffer + (j - from_source), W(0));
        taken += from_source;
        source.load(buffer + (j - from_source), source_end - taken * sizeof(W), from_source * sizeof(W));
        written += j;
        destination.store(buffer, destination_end - written * sizeof(W), j * sizeof(W));
    }
}

// Returns 0, or kFarBudgetTooSmall when the RAM cannot hold the fixed part or, for a plan with
// levels, one word behind it. An overlap mismatch or a block too large for the RAM is thrown
// instead. overlap may be null.
template <typename W>
int run_far(const SwapContext& context, StatusNode* sink, W radix, FarMemory& output, uint64_t output_end,
            uint64_t L, W* overlap, FarMemory& input, uint64_t input_end, uint64_t input_words) {
    constexpr uint64_t F = far_fixed_bytes<W>();
    if (context.memory_bytes < F) return kFarBudgetTooSmall;
    auto* const block = static_cast<unsigned char*>(context.buffer);
    ConvertPlanSParameters parameters;
    parameters.record = far_product_record(context);
    parameters.record.memory_bytes = context.memory_bytes - F;
    // Without a Parallelizer the calling thread is alone: no split tasks.
    if (context.parallelizer == nullptr) parameters.record.tasks = 1;

    auto* const plan = new (block) ConvertPlanS<W>;
    // Declared before make runs, so a throw there also ends the plan, and ahead of the work area,
    // which is therefore released before the plan.
    const FarPlanRelease<W> release{*plan};
    ConvertPlanS<W>::make(*plan, parameters, radix, L);
    plan->multipliers = reinterpret_cast<MultiplierBuffer*>(block + round_up_64(sizeof(ConvertPlanS<W>)));
    plan->far_area = plan->multipliers + ConvertPlanP<W>::max_levels;

    // Without levels neither table nor work area is needed. The arrays limit L to 16 here, as up
    // to L + 2 input words are loaded: L = 5 reads at most 7 words and stores 5.
    if (plan->levels == 0) {
        W top[18] = {};
        const uint64_t w = std::min<uint64_t>(L + 2, input_words);
        input.load(top, input_end - w * sizeof(W), w * sizeof(W));
        W words[16] = {};
        const W next = convert_without_levels<W>(plan->radix, words, L, top, w);
        if (overlap != nullptr) *overlap = next;
        output.store(words, output_end - L * sizeof(W), L * sizeof(W));
        return 0;
    }
    // The input is staged through the RAM after the fixed part, whole words.
    const uint64_t chunk_words = parameters.record.memory_bytes / sizeof(W);
    if (chunk_words == 0) return kFarBudgetTooSmall;
    FileAllocator& allocator = *context.far_allocator;
    {
        const ProgressSection label(sink, {ColorString{'w', "Squaring...    "}}, true);
        kvp_CBRv2_ci_btrf_build_table_S<W>(sink, parameters, allocator, *plan);
    }
    const ProgressSection label(sink, {ColorString{'w', "Converting...  "}}, true);
    const uint64_t work_words = plan->far_work_bytes / sizeof(W);
    std::unique_ptr<PersistentMemory> work = allocator.create(work_words * sizeof(W));
    copy_far_input<W>(sink, *work, work_words * sizeof(W), work_words, input, input_end, input_words,
                      reinterpret_cast<W*>(block + F), chunk_words);
    W next = 0;
    // Staging the input has just used the RAM where the table goes, so the first in-memory block
    // must load it.
    bool table_loaded = false;
    kvd_CBRv2_ci_btrf_S<W>(sink, parameters, allocator, *plan, output, output_end, L, &next, *work,
                           work_words * sizeof(W), plan->all_levels, table_loaded);
    // The far table and spectra are dropped as soon as the conversion ends; with all_levels 5 and
    // mem_levels 3 the loop resets 4, then 3. After an exception the plan's release does this.
    plan->far_table.reset();
    for (uint32_t k = plan->all_levels; k-- > plan->mem_levels;) plan->far_spectra[k].reset();
    if (overlap != nullptr) *overlap = next;
    work.reset();
    return 0;
}

}  // namespace CBRv2

#define KVP_CBRV2_FAR(W)                                                                                        \
    template void kvd_CBRv2_ci_btrf_S<W>(StatusNode*, const ConvertPlanSParameters&, FileAllocator&,             \
                                         const ConvertPlanS<W>&, FarMemory&, uint64_t, uint64_t, W*, FarMemory&, \
                                         uint64_t, uint32_t, bool&);                                             \
    template bool CBRv2::check_far_overlap<W>(W, FarMemory&, uint64_t, uint64_t, uint64_t, W, W, W*, uint64_t);   \
    template void CBRv2::copy_far_input<W>(StatusNode*, FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t,     \
                                           uint64_t, W*, uint64_t);                                              \
    template int CBRv2::run_far<W>(const SwapContext&, StatusNode*, W, FarMemory&, uint64_t, uint64_t, W*,        \
                                   FarMemory&, uint64_t, uint64_t);
// The templates are defined here and not in the header, so a further word type needs its own line.
KVP_CBRV2_FAR(uint32_t)
KVP_CBRV2_FAR(uint64_t)
#undef KVP_CBRV2_FAR

}  // namespace kvp
