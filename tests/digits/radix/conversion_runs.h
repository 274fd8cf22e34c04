// The two radix conversions run on memory laid out as their plans size it:
// DirectConvertB on a fraction of whole words, CBRv2 over its power table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "digits/radix/cbrv2_convert.h"
#include "digits/radix/cbrv2_table.h"
#include "digits/radix/direct_convert.h"
#include "functions/newton/newton_fixture.h"
#include "platform/parallel/shared_parallelizer.h"
#include "radix_oracle.h"
#include "support/guarded_block.h"

namespace kvp::test {

// The context of a direct conversion, the FFT's tables started.
inline TransformContext context_for(uint64_t tasks) {
    const ComputeContext c = test::newton_context(tasks, 2 * 16384 * 64);
    return TransformContext{tasks, c.parallelizer, nullptr, c.tables};
}

// The top m radix words of 0.x, x's words least significant first, by
// DirectConvertB; `overlap` takes the word that follows them.
// On `parallelizer`, or the shared one when it is null.
inline std::vector<uint64_t> direct_convert(const std::vector<uint64_t>& x, uint64_t m, uint64_t tasks,
                                            uint64_t* overlap = nullptr, StatusNode* sink = nullptr,
                                            Parallelizer* parallelizer = nullptr) {
    TransformContext context = context_for(tasks);
    if (parallelizer != nullptr) context.parallelizer = parallelizer;
    const DirectConvertB<uint64_t> converter(m, R19, tasks);
    AlignedBlock workspace(converter.total_bytes);
    std::vector<uint64_t> words(x);
    const BigFloat<uint64_t> number{words.data(), words.size(), -static_cast<int64_t>(words.size()), 1,
                                    words.data(), words.size()};
    GuardedArray<uint64_t> out(m, 0xdeadull, 0, 1);
    const uint64_t l = converter.run(sink, context, out.data() + m, m, number, workspace.view());
    if (overlap != nullptr) *overlap = l;
    EXPECT_TRUE(out.guards_intact()) << "wrote past the block";
    return out.values();
}

// The memory of one conversion laid out as the plan sizes it.
template <typename W>
struct BasicConversion {
    ConvertPlanP<W> plan;
    std::vector<MultiplierBuffer> multipliers;
    uint64_t work_total = 0;
    std::unique_ptr<AlignedBlock> work, spectrum, scratch, table;
    TransformContext context;
    StatusNode* sink;

    // On `parallelizer`, or the shared one when it is null.
    BasicConversion(W radix, uint64_t m, uint64_t tasks, TransformTableSet* tables, StatusNode* sink = nullptr,
                    Parallelizer* parallelizer = nullptr)
        : sink(sink) {
        if (parallelizer == nullptr) parallelizer = &shared_parallelizer();
        ConvertPlanP<W>::make(plan, radix, m, parallelizer, tasks);
        multipliers.resize(std::max<uint32_t>(plan.levels, 1));
        plan.multipliers = multipliers.data();
        // Without levels the plan has no work area; the leaf reads m + 2 words.
        work_total = std::max<uint64_t>(plan.work_bytes / sizeof(W), m + 2);
        work = std::make_unique<AlignedBlock>(sizeof(W) * work_total);
        spectrum = std::make_unique<AlignedBlock>(plan.spectrum_peak);
        scratch = std::make_unique<AlignedBlock>(plan.scratch_peak);
        table = std::make_unique<AlignedBlock>(plan.spectrum_offset[plan.levels]);
        context = TransformContext{tasks, parallelizer, nullptr, tables};
        kvp_CBRv2_ci_btrf_build_table<W>(tables, sink, plan, table->get(), nullptr, work_words(), scratch->get(),
                                         parallelizer);
    }
    ~BasicConversion() { release_level_multipliers(plan); }
    W* work_words() const { return reinterpret_cast<W*>(work->get()); }

    std::vector<W> run(const std::vector<W>& x, uint64_t m) {
        W* F = work_words() + work_total;
        std::memset(work->get(), 0, sizeof(W) * work_total);
        const uint64_t k = std::min<uint64_t>(x.size(), work_total);
        std::copy(x.end() - static_cast<int64_t>(k), x.end(), F - k);
        GuardedArray<W> out(m, W(0xdead), 0, 1);
        W overlap = 0;
        CBRv2::convert_T<W>(sink, context, plan, table->get(), out.data() + m, m, &overlap, F, plan.levels,
                            spectrum->get(), scratch->get());
        EXPECT_TRUE(out.guards_intact()) << "wrote past the block";
        return out.values();
    }
};

struct Conversion : BasicConversion<uint64_t> {
    Conversion(uint64_t m, uint64_t tasks, TransformTableSet* tables, StatusNode* sink = nullptr,
               Parallelizer* parallelizer = nullptr)
        : BasicConversion<uint64_t>(R19, m, tasks, tables, sink, parallelizer) {}
};

}  // namespace kvp::test
