// The Vector Transform's eight operations at any size. A transform of b =
// outer_levels levels is split into c = split_levels column levels, done
// per column group of 2^c blocks 2^(b - c) apart next to the stages, and b - c
// row levels, done per run of 2^(b - c) consecutive packed rows by the row
// drivers. The sequential driver runs the phases on slice 0; the parallel
// entry runs each phase as one parallel step, the next starting after the
// join.
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "transforms/vst/vst_column_drivers.h"
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_pass_drivers.h"
#include "transforms/vst/vst_sections.h"
#include "transforms/vst/vst_tables.h"

namespace kvp {

namespace {

// Whether the direct body serves the sequential driver: a cyclic transform
// whose every prime fits one column buffer at once (two operands for the
// products) and one in-cache recursion.
bool takes_direct_body(const VstLayout& layout, bool cyclic, uint32_t operands) {
    // Example: with direct_levels = 12 and fused_levels = 12, a cyclic transform of b = 12 goes
    // direct for one operand but not for a product; at b = 11 both go direct. A transform that is
    // not cyclic takes the split path at any size.
    const uint32_t b = layout.outer_levels;
    // The strict comparison for two operands leaves one level spare. A level doubles the size, so
    // two operands of b - 1 levels fill what one operand of b levels does.
    const bool fits = operands == 1 ? layout.direct_levels >= b : layout.direct_levels > b;
    return cyclic && fits && layout.fused_levels >= b;
}

// The streaming stores of the sequential driver become visible to the
// caller's other threads.
uint64_t fenced(uint64_t check) {
    // Streaming stores are weakly ordered, so without the fence another thread could see a flag
    // set after the call and still read old data. The transform runs while the argument `check` is
    // evaluated, hence before this line.
    _mm_sfence();
    return check;
}

// The three phases of the split path, sequential on slice 0 when no
// parallelizer is given.
class SplitPath {
public:
    // Example: outer_levels = 14 and split_levels = 5 give rows_ = 9 and groups_ = 512, so the
    // column phase handles 512 groups of 32 blocks and the row phase 32 runs of 512 rows.
    // split_levels must not exceed outer_levels, as the unsigned difference would wrap. groups_ is
    // computed from rows_ and therefore has to stay declared after it.
    SplitPath(const VstTables& tables, const VstLayout& layout, bool cyclic, const VstSections& sections,
              Parallelizer* parallelizer = nullptr, uint64_t tasks = 1)
        : tables_(tables),
          layout_(layout),
          cyclic_(cyclic),
          sections_(sections),
          slice_(sections.slice(layout, 0)),
          parallelizer_(parallelizer),
          tasks_(tasks),
          columns_(layout.split_levels),
          rows_(layout.outer_levels - layout.split_levels),
          groups_(uint64_t(1) << rows_) {}

    // The forward column levels of an operand into its packed area.
    void input(InputStage& stage, void* area) const {
        // A null parallelizer is the only sign of the sequential form; tasks_ is not looked at
        // then.
        if (parallelizer_ == nullptr) {
            // groups_ is passed twice with two meanings: first as the number of column groups to
            // run, then as the distance in blocks between neighbours of one group. Group k starts
            // at block k, hence the step of 1.
            vst_input_groups_fwd(tables_, layout_, cyclic_, stage, 0, columns_, groups_, slice_.column, slice_.row,
                                 area, groups_, 1, layout_.outer_levels, 0, 0, slice_.twiddles);
        } else {
            // The parallel form gets the whole set of sections instead of slice_, so that each
            // task can work in buffers of its own.
            vst_input_parallel_fwd(tables_, layout_, cyclic_, stage, 0, columns_, groups_, sections_, area, groups_, 1,
                                   layout_.outer_levels, 0, 0, *parallelizer_, tasks_);
        }
    }

    // The row levels of the 2^c runs, through the family's n-run driver or
    // its parallel closure.
    template <typename... Areas>
    void rows(void (*run)(const VstTables&, const VstLayout&, uint32_t, uint64_t, const VstSlice&, Areas...),
              std::type_identity_t<void (*)(const VstTables&, const VstLayout&, uint32_t, uint64_t,
                                            const VstSections&, Areas..., Parallelizer&, uint64_t)>
                  parallel,
              std::type_identity_t<Areas>... areas) const {
        // Areas is deduced from `run` alone; type_identity_t keeps the other parameters out of the
        // deduction. That lets a caller pass a void* where the row driver takes a const void*,
        // which would otherwise be a deduction conflict. With split_levels = 5 there are 32 runs,
        // lying one after another in the areas.
        const uint64_t runs = uint64_t(1) << columns_;
        if (parallelizer_ == nullptr) {
            run(tables_, layout_, rows_, runs, slice_, areas...);
        } else {
            // Both drivers get the same levels, runs and areas, so a family's two function
            // pointers have to be a matching pair; the types alone would not catch two families
            // mixed up.
            parallel(tables_, layout_, rows_, runs, sections_, areas..., *parallelizer_, tasks_);
        }
    }

    // The inverse column levels of the packed area to the output stage.
    uint64_t output(OutputStage& stage, void* area) const {
        // Runs last, since it reads the packed rows the row phase has finished. The value returned
        // is the check of the output driver, handed up unchanged to the caller of the operation.
        if (parallelizer_ == nullptr) {
            return vst_output_groups_inv(tables_, layout_, cyclic_, stage, 0, columns_, groups_, slice_.column,
                                         slice_.row, area, groups_, 1, layout_.outer_levels, 0, 0, slice_.twiddles);
        }
        return vst_output_parallel_inv(tables_, layout_, cyclic_, stage, 0, columns_, groups_, sections_, area,
                                       groups_, layout_.outer_levels, 0, *parallelizer_, tasks_);
    }

private:
    // The tables and the layout are held by reference, so a SplitPath must not outlive them. The
    // entries below build it as a temporary inside the call that uses it, which keeps them alive
    // long enough.
    const VstTables& tables_;
    const VstLayout& layout_;
    bool cyclic_;
    VstSections sections_;
    // Used by the sequential form only; the parallel calls go through sections_.
    VstSlice slice_;
    Parallelizer* parallelizer_;
    uint64_t tasks_;
    uint32_t columns_;
    uint32_t rows_;
    uint64_t groups_;  // column groups, also the blocks between a group's blocks
};

// The split path of each operation, one body for both drivers.

void forward_split(const SplitPath& path, InputStage& input, void* spectrum) {
    // The caller's spectrum buffer is also the working area: the column levels write it packed,
    // then the row levels finish it in place. No other memory of this size is needed.
    path.input(input, spectrum);
    path.rows(vst_rows_fwd_run, vst_rows_parallel_fwd, spectrum);
}

// No input phase, because the operand arrives as a spectrum. The row phase reads `spectrum` and
// writes `work`, so the spectrum stays intact and can serve again, while `work` is overwritten.
uint64_t inverse_fsqr_split(const SplitPath& path, OutputStage& output, void* work, const void* spectrum) {
    path.rows(vst_rows_sqr_inv_run, vst_rows_parallel_sqr_inv, work, spectrum);
    return path.output(output, work);
}

// spectrum_a is a factor and the working area at once: the row phase replaces it by the product,
// and the output phase reads it from there. Its contents as a spectrum are lost; spectrum_b is
// only read.
uint64_t inverse_fmul_split(const SplitPath& path, OutputStage& output, void* spectrum_a, const void* spectrum_b) {
    path.rows(vst_rows_mul_inv_run, vst_rows_parallel_mul_inv, spectrum_a, spectrum_b);
    return path.output(output, spectrum_a);
}

// All three phases share the one area `work`, each reading what the one before left there, so
// their order is fixed.
uint64_t sqr_split(const SplitPath& path, InputStage& input, OutputStage& output, void* work) {
    path.input(input, work);
    path.rows(vst_rows_sqr_run, vst_rows_parallel_sqr, work);
    return path.output(output, work);
}

// As sqr_split, but the row phase also fills `kept` with the operand's spectrum. `work` and `kept`
// have to be different areas, since the inverse levels go on overwriting `work`.
uint64_t sqr_keep_split(const SplitPath& path, InputStage& input, OutputStage& output, void* work, void* kept) {
    path.input(input, work);
    path.rows(vst_rows_sqr_keep_run, vst_rows_parallel_sqr_keep, work, kept);
    return path.output(output, work);
}

// Only the fresh operand passes through the column levels. `spectrum` enters at the row phase,
// where it must have the same layout and split of levels as `work`.
uint64_t mul_spectrum_split(const SplitPath& path, InputStage& input, OutputStage& output, void* work,
                            const void* spectrum) {
    path.input(input, work);
    path.rows(vst_rows_mul_spectrum_run, vst_rows_parallel_mul_spectrum, work, spectrum);
    return path.output(output, work);
}

// B first, as the direct bodies read it; `area_b` receives B's spectrum
// when the rows keep it.
template <typename Run, typename Parallel>
uint64_t product_split(const SplitPath& path, InputStage& input_a, InputStage& input_b, OutputStage& output,
                       void* area_a, void* area_b, Run run, Parallel parallel) {
    // Each input stage is read to its end before the other starts. Both areas must be complete
    // before the row phase, which combines them run by run.
    path.input(input_b, area_b);
    path.input(input_a, area_a);
    path.rows(run, parallel, area_a, area_b);
    // The product lies in area_a, so only that area goes through the inverse column levels. Two
    // operands thus cost two forward column phases and one inverse.
    return path.output(output, area_a);
}

}  // namespace

// ---- forward ----

void VstTables::forward_sequential(const VstLayout& layout, bool cyclic, InputStage& input,
                                   const VstSections& sections, void* spectrum) const {
    // Serves the direct body; the split path fetches slice 0 again for itself.
    const VstSlice slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 1)) {
        // All outer_levels levels are done in one go within the column and row buffers of slice 0.
        // No fence is issued here: a caller that hands the spectrum to another thread has to add
        // one, as forward() does.
        forward_rows(layout, layout.outer_levels, input, slice.column, slice.row, spectrum);
        return;
    }
    forward_split(SplitPath(*this, layout, cyclic, sections), input, spectrum);
}

void VstTables::forward(const VstLayout& layout, bool cyclic, InputStage& input, const VstSections& sections,
                        void* spectrum, Parallelizer& parallelizer, uint64_t tasks) const {
    // Zero tasks counts as one, so the parallel machinery is never started for a single task and
    // the direct body stays available. With two or more tasks the split path is taken even when
    // the transform would fit the direct body.
    if (tasks < 2) {
        forward_sequential(layout, cyclic, input, sections, spectrum);
        // Written out because `fenced` passes a check value through and a forward transform has
        // none.
        _mm_sfence();
        return;
    }
    forward_split(SplitPath(*this, layout, cyclic, sections, &parallelizer, tasks), input, spectrum);
}

// ---- inverse_fsqr ----

uint64_t VstTables::inverse_fsqr_sequential(const VstLayout& layout, bool cyclic, OutputStage& output,
                                            const VstSections& sections, void* work, const void* spectrum) const {
    const VstSlice slice = sections.slice(layout, 0);
    // The direct body goes from the spectrum to the output stage through the slice's buffers, so
    // `work` is not touched on this route. Callers still have to supply it when the layout may
    // send them to the split path.
    if (takes_direct_body(layout, cyclic, 1))
        return inverse_fsqr_rows(layout, layout.outer_levels, output, slice.column, slice.row, spectrum);
    return inverse_fsqr_split(SplitPath(*this, layout, cyclic, sections), output, work, spectrum);
}

uint64_t VstTables::inverse_fsqr(const VstLayout& layout, bool cyclic, OutputStage& output,
                                 const VstSections& sections, void* work, const void* spectrum,
                                 Parallelizer& parallelizer, uint64_t tasks) const {
    // The fence belongs to this entry and not to the sequential driver, so a caller of the latter
    // decides for itself when its stores have to be visible.
    if (tasks < 2) return fenced(inverse_fsqr_sequential(layout, cyclic, output, sections, work, spectrum));
    return inverse_fsqr_split(SplitPath(*this, layout, cyclic, sections, &parallelizer, tasks), output, work,
                              spectrum);
}

// ---- inverse_fmul ----

uint64_t VstTables::inverse_fmul_sequential(const VstLayout& layout, bool cyclic, OutputStage& output,
                                            const VstSections& sections, void* spectrum_a,
                                            const void* spectrum_b) const {
    const VstSlice slice = sections.slice(layout, 0);
    // Counts as one operand although two spectra take part: both factors come in as areas of their
    // own next to the one column buffer, and there is no second input stage to transform.
    if (takes_direct_body(layout, cyclic, 1))
        return inverse_fmul_rows(layout, layout.outer_levels, output, slice.column, slice.row, spectrum_a,
                                 spectrum_b);
    // On this route spectrum_a is overwritten with the product, so a caller must not count on
    // reading it afterwards.
    return inverse_fmul_split(SplitPath(*this, layout, cyclic, sections), output, spectrum_a, spectrum_b);
}

uint64_t VstTables::inverse_fmul(const VstLayout& layout, bool cyclic, OutputStage& output,
                                 const VstSections& sections, void* spectrum_a, const void* spectrum_b,
                                 Parallelizer& parallelizer, uint64_t tasks) const {
    if (tasks < 2) return fenced(inverse_fmul_sequential(layout, cyclic, output, sections, spectrum_a, spectrum_b));
    return inverse_fmul_split(SplitPath(*this, layout, cyclic, sections, &parallelizer, tasks), output, spectrum_a,
                              spectrum_b);
}

// ---- sqr ----

uint64_t VstTables::sqr_sequential(const VstLayout& layout, bool cyclic, InputStage& input, OutputStage& output,
                                   const VstSections& sections, void* work) const {
    const VstSlice slice = sections.slice(layout, 0);
    // Input and output stage are joined through the slice's buffers; `work` is left alone here and
    // used by the split path only.
    if (takes_direct_body(layout, cyclic, 1))
        return sqr_rows(layout, layout.outer_levels, input, output, slice.column, slice.row);
    // The same SplitPath arguments without parallelizer and tasks select slice 0 and the calling
    // thread.
    return sqr_split(SplitPath(*this, layout, cyclic, sections), input, output, work);
}

uint64_t VstTables::sqr(const VstLayout& layout, bool cyclic, InputStage& input, OutputStage& output,
                        const VstSections& sections, void* work, Parallelizer& parallelizer, uint64_t tasks) const {
    if (tasks < 2) return fenced(sqr_sequential(layout, cyclic, input, output, sections, work));
    return sqr_split(SplitPath(*this, layout, cyclic, sections, &parallelizer, tasks), input, output, work);
}

// ---- sqr_keep ----

uint64_t VstTables::sqr_keep_sequential(const VstLayout& layout, bool cyclic, InputStage& input, OutputStage& output,
                                        const VstSections& sections, void* work, void* kept) const {
    const VstSlice slice = sections.slice(layout, 0);
    // Direct and split route both fill `kept`, so the caller finds the spectrum there whichever is
    // chosen. Only `work` is unused by the direct one.
    if (takes_direct_body(layout, cyclic, 1))
        return sqr_keep_rows(layout, layout.outer_levels, input, output, slice.column, slice.row, kept);
    return sqr_keep_split(SplitPath(*this, layout, cyclic, sections), input, output, work, kept);
}

uint64_t VstTables::sqr_keep(const VstLayout& layout, bool cyclic, InputStage& input, OutputStage& output,
                             const VstSections& sections, void* work, void* kept, Parallelizer& parallelizer,
                             uint64_t tasks) const {
    // The fence also covers the stores into `kept`, which a later operation on another thread may
    // read.
    if (tasks < 2) return fenced(sqr_keep_sequential(layout, cyclic, input, output, sections, work, kept));
    return sqr_keep_split(SplitPath(*this, layout, cyclic, sections, &parallelizer, tasks), input, output, work,
                          kept);
}

// ---- mul_spectrum ----

uint64_t VstTables::mul_spectrum_sequential(const VstLayout& layout, bool cyclic, InputStage& input,
                                            OutputStage& output, const VstSections& sections, void* work,
                                            const void* spectrum) const {
    const VstSlice slice = sections.slice(layout, 0);
    // One operand is transformed, so the one-operand limit applies; the kept spectrum is read from
    // memory beside it.
    if (takes_direct_body(layout, cyclic, 1))
        return mul_spectrum_rows(layout, layout.outer_levels, input, output, slice.column, slice.row, spectrum);
    return mul_spectrum_split(SplitPath(*this, layout, cyclic, sections), input, output, work, spectrum);
}

uint64_t VstTables::mul_spectrum(const VstLayout& layout, bool cyclic, InputStage& input, OutputStage& output,
                                 const VstSections& sections, void* work, const void* spectrum,
                                 Parallelizer& parallelizer, uint64_t tasks) const {
    // `spectrum` is const on both routes, so one kept spectrum can serve several multiplications.
    if (tasks < 2) return fenced(mul_spectrum_sequential(layout, cyclic, input, output, sections, work, spectrum));
    return mul_spectrum_split(SplitPath(*this, layout, cyclic, sections, &parallelizer, tasks), input, output, work,
                              spectrum);
}

// ---- mul ----

uint64_t VstTables::mul_sequential(const VstLayout& layout, bool cyclic, InputStage& input_a, InputStage& input_b,
                                   OutputStage& output, const VstSections& sections, void* work_a,
                                   void* work_b) const {
    const VstSlice slice = sections.slice(layout, 0);
    // Both operands are in the column buffer together, so the limit is one level lower than for a
    // square. With direct_levels = 12 a product of 12 levels takes the split path, where each
    // operand has its own area.
    if (takes_direct_body(layout, cyclic, 2))
        return mul_rows(layout, layout.outer_levels, input_a, input_b, output, slice.column, slice.row);
    // work_a ends up holding the product and work_b is scratch. They must not overlap, since B is
    // written first and has to survive the column levels of A.
    return product_split(SplitPath(*this, layout, cyclic, sections), input_a, input_b, output, work_a, work_b,
                         vst_rows_mul_run, vst_rows_parallel_mul);
}

uint64_t VstTables::mul(const VstLayout& layout, bool cyclic, InputStage& input_a, InputStage& input_b,
                        OutputStage& output, const VstSections& sections, void* work_a, void* work_b,
                        Parallelizer& parallelizer, uint64_t tasks) const {
    if (tasks < 2) return fenced(mul_sequential(layout, cyclic, input_a, input_b, output, sections, work_a, work_b));
    return product_split(SplitPath(*this, layout, cyclic, sections, &parallelizer, tasks), input_a, input_b, output,
                         work_a, work_b, vst_rows_mul_run, vst_rows_parallel_mul);
}

// ---- mul_keep ----

uint64_t VstTables::mul_keep_sequential(const VstLayout& layout, bool cyclic, InputStage& input_a,
                                        InputStage& input_b, OutputStage& output, const VstSections& sections,
                                        void* work_a, void* kept_b) const {
    const VstSlice slice = sections.slice(layout, 0);
    // Needs the same room as mul; kept_b is passed along to receive B's spectrum, and work_a is
    // not used on this route.
    if (takes_direct_body(layout, cyclic, 2))
        return mul_keep_rows(layout, layout.outer_levels, input_a, input_b, output, slice.column, slice.row, kept_b);
    // kept_b stands in the place of B's working area: B's column levels are written straight into
    // it and the row phase completes the spectrum there. No copy is made at the end.
    return product_split(SplitPath(*this, layout, cyclic, sections), input_a, input_b, output, work_a, kept_b,
                         vst_rows_mul_keep_run, vst_rows_parallel_mul_keep);
}

uint64_t VstTables::mul_keep(const VstLayout& layout, bool cyclic, InputStage& input_a, InputStage& input_b,
                             OutputStage& output, const VstSections& sections, void* work_a, void* kept_b,
                             Parallelizer& parallelizer, uint64_t tasks) const {
    // As in the other entries, the sequential driver is complete before `fenced` runs, so B's
    // spectrum and the output are both covered.
    if (tasks < 2)
        return fenced(mul_keep_sequential(layout, cyclic, input_a, input_b, output, sections, work_a, kept_b));
    return product_split(SplitPath(*this, layout, cyclic, sections, &parallelizer, tasks), input_a, input_b, output,
                         work_a, kept_b, vst_rows_mul_keep_run, vst_rows_parallel_mul_keep);
}

}  // namespace kvp
