/*
 * Recomputes the residue of each result from its words and compares it with the carried one.
 * verify shares the tasks out, lets VerifyTask fill one difference per result, in parallel or in a
 * plain loop, and throws if a difference is not a multiple of the modulus. The hook is separate
 * from this: before_series_check has to be called by the run itself, ahead of the check.
 */
#include "series/bsr_verify.h"

#include <vector>

#include "core/exceptions.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

// Residues shorter than this in the first result are not worth a task each.
constexpr uint64_t kVerifyParallelWords = 9999;

// Each index writes only its own slot of differences_, so parallel runs need no lock. The arrays
// and the parallelizer are borrowed and must outlive the task.
template <typename W>
class VerifyTask final : public ParallelTask {
public:
    VerifyTask(const ExactFloat<W>* const* results, uint64_t* differences, Parallelizer& parallelizer, uint64_t tasks)
        : results_(results), differences_(differences), parallelizer_(parallelizer), tasks_(tasks) {}

    // differences[i] = carried - recomputed in [M, 2M + 7], congruent to 0
    // exactly when they match. The recomputed residue is canonical, so
    // neither branch wraps whatever the carried value is.
    void run(uint64_t index) override {
        const ExactFloat<W>& x = *results_[index];
        ComputeContext context;
        context.tasks = tasks_;
        context.parallelizer = &parallelizer_;
        const uint64_t h = residue_canonical(x.compute_hash(context));
        const uint64_t r = x.residue;
        // With M the modulus, carried 2 and recomputed 5 give M - 3, while carried M + 5 and
        // recomputed 5 give M, which still counts as a match.
        const uint64_t d = r >= h ? r - h : r + kResidueModulus - h;
        differences_[index] = residue_fold(d) + kResidueModulus;
    }

private:
    const ExactFloat<W>* const* results_;
    uint64_t* differences_;
    Parallelizer& parallelizer_;
    uint64_t tasks_;
};

template <typename W>
void verify(uint64_t start, uint64_t end, const ExactFloat<W>* const* results, uint64_t n, Parallelizer& parallelizer,
            uint64_t tasks) {
    // Tasks per result, rounded up: 5 tasks over 2 results give 3 each. Zero is handled apart
    // because tasks - 1 would wrap.
    const uint64_t per_result = tasks == 0 ? 1 : (tasks - 1) / n + 1;
    std::vector<uint64_t> differences(n);
    VerifyTask<W> task(results, differences.data(), parallelizer, per_result);
    if (results[0]->length > kVerifyParallelWords) {
        parallelizer.run_range(task, 0, n);
    } else {
        for (uint64_t i = 0; i < n; i++) task.run(i);
    }

    bool match = true;
    for (uint64_t d : differences) {
        // A multiple of the modulus may fold to 0 or to the modulus itself, so both count as a
        // match.
        const uint64_t folded = residue_fold(d);
        match = match && (folded == 0 || folded == kResidueModulus);
    }
    if (match) return;
    BSRModularCheckFailedException failure("kqb_Verify_BSR()", "Modular Redundancy Check Failed", start, end,
                                           std::move(differences));
    failure.print();
    throw failure;
}

}  // namespace

template <typename W, uint64_t N>
void kqb_Verify_BSR(uint64_t start, uint64_t end, const ExactFloat<W>* const (&results)[N], Parallelizer& parallelizer,
                    uint64_t tasks) {
    static_assert(N >= 2 && N <= 4);
    verify<W>(start, end, results, N, parallelizer, tasks);
}

SeriesRunHooks& series_run_hooks() {
    static SeriesRunHooks hooks;
    return hooks;
}

// The pointers are to non-const results, so a hook can change the very words and residues that are
// checked next.
void before_series_check(uint64_t start, uint64_t end, ExactFloat<uint64_t>* const* results, uint64_t count) {
    if (series_run_hooks().before_check) series_run_hooks().before_check(start, end, results, count);
}

// The template body is visible only in this source file, so a further word type or result count
// needs its own line here.
#define KVP_INSTANTIATE_VERIFY(W, N)                                                                   \
    template void kqb_Verify_BSR<W, N>(uint64_t, uint64_t, const ExactFloat<W>* const (&)[N], Parallelizer&, \
                                       uint64_t);
KVP_INSTANTIATE_VERIFY(uint32_t, 2)
KVP_INSTANTIATE_VERIFY(uint32_t, 3)
KVP_INSTANTIATE_VERIFY(uint32_t, 4)
KVP_INSTANTIATE_VERIFY(uint64_t, 2)
KVP_INSTANTIATE_VERIFY(uint64_t, 3)
KVP_INSTANTIATE_VERIFY(uint64_t, 4)
#undef KVP_INSTANTIATE_VERIFY

}  // namespace kvp
