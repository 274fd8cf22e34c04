// The eight operations of a number-theoretic transform at any size. A
// transform of b = outer_levels levels above the kernel is split into c =
// split_levels column levels, done per column group of 2^c blocks 2^(b - c)
// apart next to the stages, and b - c row levels, done per run of 2^(b - c)
// consecutive stored rows by the row drivers. The sequential driver takes
// the family's direct body in slice 0 when the transform fits it (cyclic,
// direct_levels >= b, fused_levels >= b; the two-operand products need
// direct_levels > b), else it runs the three phases on slice 0: the forward
// input column phase, the row phase, the inverse output column phase. The
// entry without suffix runs each phase as one parallel step over `tasks`
// workers, the next starting after the join (the sequential driver and a
// store fence for fewer than two).
//
// Stored areas hold 2^b stored rows; `work` areas are overwritten;
// inverse_fmul on the split path overwrites spectrum_a. The two-operand
// operations read B before A, as the direct bodies do; mul_keep leaves B's
// spectrum in kept_b. The ones with a result return the OR of the output
// stage's check values.
#pragma once

#include <cstdint>
#include <type_traits>

#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/ntt/ntt_schedule.h"

namespace kvp {

class InputStage;
class OutputStage;
class Parallelizer;

template <class F>
struct NttOperationPaths {
    using Tables = typename F::Tables;
    using Layout = typename F::Layout;
    using Sections = NttSections<F>;

    static void forward(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                        const Sections& sections, void* spectrum, Parallelizer& parallelizer, uint64_t tasks);
    static void forward_sequential(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                                   const Sections& sections, void* spectrum);
    static uint64_t inverse_fsqr(const Tables& tables, const Layout& layout, bool cyclic, OutputStage& output,
                                 const Sections& sections, void* work, const void* spectrum,
                                 Parallelizer& parallelizer, uint64_t tasks);
    static uint64_t inverse_fsqr_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                            OutputStage& output, const Sections& sections, void* work,
                                            const void* spectrum);
    static uint64_t inverse_fmul(const Tables& tables, const Layout& layout, bool cyclic, OutputStage& output,
                                 const Sections& sections, void* spectrum_a, const void* spectrum_b,
                                 Parallelizer& parallelizer, uint64_t tasks);
    static uint64_t inverse_fmul_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                            OutputStage& output, const Sections& sections, void* spectrum_a,
                                            const void* spectrum_b);
    static uint64_t sqr(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                        OutputStage& output, const Sections& sections, void* work, Parallelizer& parallelizer,
                        uint64_t tasks);
    static uint64_t sqr_sequential(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                                   OutputStage& output, const Sections& sections, void* work);
    static uint64_t sqr_keep(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                             OutputStage& output, const Sections& sections, void* work, void* kept,
                             Parallelizer& parallelizer, uint64_t tasks);
    static uint64_t sqr_keep_sequential(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                                        OutputStage& output, const Sections& sections, void* work, void* kept);
    static uint64_t mul_spectrum(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                                 OutputStage& output, const Sections& sections, void* work, const void* spectrum,
                                 Parallelizer& parallelizer, uint64_t tasks);
    static uint64_t mul_spectrum_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                            InputStage& input, OutputStage& output, const Sections& sections,
                                            void* work, const void* spectrum);
    static uint64_t mul(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input_a,
                        InputStage& input_b, OutputStage& output, const Sections& sections, void* work_a,
                        void* work_b, Parallelizer& parallelizer, uint64_t tasks);
    static uint64_t mul_sequential(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input_a,
                                   InputStage& input_b, OutputStage& output, const Sections& sections, void* work_a,
                                   void* work_b);
    static uint64_t mul_keep(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input_a,
                             InputStage& input_b, OutputStage& output, const Sections& sections, void* work_a,
                             void* kept_b, Parallelizer& parallelizer, uint64_t tasks);
    static uint64_t mul_keep_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                        InputStage& input_a, InputStage& input_b, OutputStage& output,
                                        const Sections& sections, void* work_a, void* kept_b);

    // Whether the sequential driver takes the direct body: a cyclic
    // transform whose every prime fits one column buffer at once (two
    // operands for the products) and one in-cache recursion.
    static bool takes_direct_body(const Layout& layout, bool cyclic, uint32_t operands);
};

namespace ntt_path_detail {

// The streaming stores of the sequential driver become visible to the
// caller's other threads.
inline uint64_t fenced(uint64_t check) {
    ntt_store_fence();
    return check;
}

// The three phases of the split path, sequential on slice 0 when no
// parallelizer is given.
template <class F>
class SplitPath {
public:
    using Tables = typename F::Tables;
    using Layout = typename F::Layout;
    using Passes = NttPassDrivers<F>;
    using Columns = NttColumnDrivers<F>;

    SplitPath(const Tables& tables, const Layout& layout, bool cyclic, const NttSections<F>& sections,
              Parallelizer* parallelizer = nullptr, uint64_t tasks = 1)
        : tables_(tables),
          layout_(layout),
          cyclic_(cyclic),
          sections_(sections),
          slice_(sections.slice(layout, 0)),
          parallelizer_(parallelizer),
          tasks_(tasks),
          columns_(F::split_levels(layout)),
          rows_(F::outer_levels(layout) - F::split_levels(layout)),
          groups_(uint64_t(1) << rows_) {}

    // The forward column levels of an operand into its stored area.
    void input(InputStage& stage, void* area) const {
        if (parallelizer_ == nullptr) {
            Columns::input_groups_fwd(tables_, layout_, cyclic_, stage, 0, columns_, groups_, slice_.column,
                                      slice_.row, area, groups_, 1, F::outer_levels(layout_), 0, 0, slice_.twiddles);
        } else {
            Columns::input_parallel_fwd(tables_, layout_, cyclic_, stage, 0, columns_, groups_, sections_, area,
                                        groups_, 1, F::outer_levels(layout_), 0, 0, *parallelizer_, tasks_);
        }
    }

    // The row levels of the 2^c runs, through the family's n-run driver or
    // its parallel closure.
    template <typename... Areas>
    void rows(void (*run)(const Tables&, const Layout&, uint32_t, uint64_t, const NttSlice<F>&, Areas...),
              std::type_identity_t<void (*)(const Tables&, const Layout&, uint32_t, uint64_t, const NttSections<F>&,
                                            Areas..., Parallelizer&, uint64_t)>
                  parallel,
              std::type_identity_t<Areas>... areas) const {
        const uint64_t runs = uint64_t(1) << columns_;
        if (parallelizer_ == nullptr) {
            run(tables_, layout_, rows_, runs, slice_, areas...);
        } else {
            parallel(tables_, layout_, rows_, runs, sections_, areas..., *parallelizer_, tasks_);
        }
    }

    // The inverse column levels of the stored area to the output stage.
    uint64_t output(OutputStage& stage, void* area) const {
        if (parallelizer_ == nullptr) {
            return Columns::output_groups_inv(tables_, layout_, cyclic_, stage, 0, columns_, groups_, slice_.column,
                                              slice_.row, area, groups_, 1, F::outer_levels(layout_), 0, 0,
                                              slice_.twiddles);
        }
        return Columns::output_parallel_inv(tables_, layout_, cyclic_, stage, 0, columns_, groups_, sections_, area,
                                            groups_, F::outer_levels(layout_), 0, *parallelizer_, tasks_);
    }

private:
    const Tables& tables_;
    const Layout& layout_;
    bool cyclic_;
    NttSections<F> sections_;
    NttSlice<F> slice_;
    Parallelizer* parallelizer_;
    uint64_t tasks_;
    uint32_t columns_;
    uint32_t rows_;
    uint64_t groups_;  // column groups, also the blocks between a group's blocks
};

// The split path of each operation, one body for both drivers.

template <class F>
void forward_split(const SplitPath<F>& path, InputStage& input, void* spectrum) {
    path.input(input, spectrum);
    path.rows(NttPassDrivers<F>::rows_fwd_run, NttPassDrivers<F>::rows_parallel_fwd, spectrum);
}

template <class F>
uint64_t inverse_fsqr_split(const SplitPath<F>& path, OutputStage& output, void* work, const void* spectrum) {
    path.rows(NttPassDrivers<F>::rows_sqr_inv_run, NttPassDrivers<F>::rows_parallel_sqr_inv, work, spectrum);
    return path.output(output, work);
}

template <class F>
uint64_t inverse_fmul_split(const SplitPath<F>& path, OutputStage& output, void* spectrum_a,
                            const void* spectrum_b) {
    path.rows(NttPassDrivers<F>::rows_mul_inv_run, NttPassDrivers<F>::rows_parallel_mul_inv, spectrum_a, spectrum_b);
    return path.output(output, spectrum_a);
}

template <class F>
uint64_t sqr_split(const SplitPath<F>& path, InputStage& input, OutputStage& output, void* work) {
    path.input(input, work);
    path.rows(NttPassDrivers<F>::rows_sqr_run, NttPassDrivers<F>::rows_parallel_sqr, work);
    return path.output(output, work);
}

template <class F>
uint64_t sqr_keep_split(const SplitPath<F>& path, InputStage& input, OutputStage& output, void* work, void* kept) {
    path.input(input, work);
    path.rows(NttPassDrivers<F>::rows_sqr_keep_run, NttPassDrivers<F>::rows_parallel_sqr_keep, work, kept);
    return path.output(output, work);
}

template <class F>
uint64_t mul_spectrum_split(const SplitPath<F>& path, InputStage& input, OutputStage& output, void* work,
                            const void* spectrum) {
    path.input(input, work);
    path.rows(NttPassDrivers<F>::rows_mul_spectrum_run, NttPassDrivers<F>::rows_parallel_mul_spectrum, work,
              spectrum);
    return path.output(output, work);
}

// B first, as the direct bodies read it; `area_b` receives B's spectrum
// when the rows keep it.
template <class F, typename Run, typename Parallel>
uint64_t product_split(const SplitPath<F>& path, InputStage& input_a, InputStage& input_b, OutputStage& output,
                       void* area_a, void* area_b, Run run, Parallel parallel) {
    path.input(input_b, area_b);
    path.input(input_a, area_a);
    path.rows(run, parallel, area_a, area_b);
    return path.output(output, area_a);
}

}  // namespace ntt_path_detail

template <class F>
bool NttOperationPaths<F>::takes_direct_body(const Layout& layout, bool cyclic, uint32_t operands) {
    const uint32_t b = F::outer_levels(layout);
    const bool fits = operands == 1 ? F::direct_levels(layout) >= b : F::direct_levels(layout) > b;
    return cyclic && fits && F::fused_levels(layout) >= b;
}

// ---- forward ----

template <class F>
void NttOperationPaths<F>::forward_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                              InputStage& input, const Sections& sections, void* spectrum) {
    const NttSlice<F> slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 1)) {
        F::forward_rows(tables, layout, F::outer_levels(layout), input, slice.column, slice.row, spectrum);
        return;
    }
    ntt_path_detail::forward_split(ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections), input, spectrum);
}

template <class F>
void NttOperationPaths<F>::forward(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                                   const Sections& sections, void* spectrum, Parallelizer& parallelizer,
                                   uint64_t tasks) {
    if (tasks < 2) {
        forward_sequential(tables, layout, cyclic, input, sections, spectrum);
        ntt_store_fence();
        return;
    }
    ntt_path_detail::forward_split(
        ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections, &parallelizer, tasks), input, spectrum);
}

// ---- inverse_fsqr ----

template <class F>
uint64_t NttOperationPaths<F>::inverse_fsqr_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                                       OutputStage& output, const Sections& sections, void* work,
                                                       const void* spectrum) {
    const NttSlice<F> slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 1))
        return F::inverse_fsqr_rows(tables, layout, F::outer_levels(layout), output, slice.column, slice.row,
                                    spectrum);
    return ntt_path_detail::inverse_fsqr_split(ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections), output,
                                               work, spectrum);
}

template <class F>
uint64_t NttOperationPaths<F>::inverse_fsqr(const Tables& tables, const Layout& layout, bool cyclic,
                                            OutputStage& output, const Sections& sections, void* work,
                                            const void* spectrum, Parallelizer& parallelizer, uint64_t tasks) {
    if (tasks < 2)
        return ntt_path_detail::fenced(
            inverse_fsqr_sequential(tables, layout, cyclic, output, sections, work, spectrum));
    return ntt_path_detail::inverse_fsqr_split(
        ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections, &parallelizer, tasks), output, work,
        spectrum);
}

// ---- inverse_fmul ----

template <class F>
uint64_t NttOperationPaths<F>::inverse_fmul_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                                       OutputStage& output, const Sections& sections,
                                                       void* spectrum_a, const void* spectrum_b) {
    const NttSlice<F> slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 1))
        return F::inverse_fmul_rows(tables, layout, F::outer_levels(layout), output, slice.column, slice.row,
                                    spectrum_a, spectrum_b);
    return ntt_path_detail::inverse_fmul_split(ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections), output,
                                               spectrum_a, spectrum_b);
}

template <class F>
uint64_t NttOperationPaths<F>::inverse_fmul(const Tables& tables, const Layout& layout, bool cyclic,
                                            OutputStage& output, const Sections& sections, void* spectrum_a,
                                            const void* spectrum_b, Parallelizer& parallelizer, uint64_t tasks) {
    if (tasks < 2)
        return ntt_path_detail::fenced(
            inverse_fmul_sequential(tables, layout, cyclic, output, sections, spectrum_a, spectrum_b));
    return ntt_path_detail::inverse_fmul_split(
        ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections, &parallelizer, tasks), output, spectrum_a,
        spectrum_b);
}

// ---- sqr ----

template <class F>
uint64_t NttOperationPaths<F>::sqr_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                              InputStage& input, OutputStage& output, const Sections& sections,
                                              void* work) {
    const NttSlice<F> slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 1))
        return F::sqr_rows(tables, layout, F::outer_levels(layout), input, output, slice.column, slice.row);
    return ntt_path_detail::sqr_split(ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections), input, output,
                                      work);
}

template <class F>
uint64_t NttOperationPaths<F>::sqr(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                                   OutputStage& output, const Sections& sections, void* work,
                                   Parallelizer& parallelizer, uint64_t tasks) {
    if (tasks < 2) return ntt_path_detail::fenced(sqr_sequential(tables, layout, cyclic, input, output, sections,
                                                                 work));
    return ntt_path_detail::sqr_split(
        ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections, &parallelizer, tasks), input, output, work);
}

// ---- sqr_keep ----

template <class F>
uint64_t NttOperationPaths<F>::sqr_keep_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                                   InputStage& input, OutputStage& output, const Sections& sections,
                                                   void* work, void* kept) {
    const NttSlice<F> slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 1))
        return F::sqr_keep_rows(tables, layout, F::outer_levels(layout), input, output, slice.column, slice.row,
                                kept);
    return ntt_path_detail::sqr_keep_split(ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections), input,
                                           output, work, kept);
}

template <class F>
uint64_t NttOperationPaths<F>::sqr_keep(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input,
                                        OutputStage& output, const Sections& sections, void* work, void* kept,
                                        Parallelizer& parallelizer, uint64_t tasks) {
    if (tasks < 2)
        return ntt_path_detail::fenced(
            sqr_keep_sequential(tables, layout, cyclic, input, output, sections, work, kept));
    return ntt_path_detail::sqr_keep_split(
        ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections, &parallelizer, tasks), input, output, work,
        kept);
}

// ---- mul_spectrum ----

template <class F>
uint64_t NttOperationPaths<F>::mul_spectrum_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                                       InputStage& input, OutputStage& output,
                                                       const Sections& sections, void* work, const void* spectrum) {
    const NttSlice<F> slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 1))
        return F::mul_spectrum_rows(tables, layout, F::outer_levels(layout), input, output, slice.column, slice.row,
                                    spectrum);
    return ntt_path_detail::mul_spectrum_split(ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections), input,
                                               output, work, spectrum);
}

template <class F>
uint64_t NttOperationPaths<F>::mul_spectrum(const Tables& tables, const Layout& layout, bool cyclic,
                                            InputStage& input, OutputStage& output, const Sections& sections,
                                            void* work, const void* spectrum, Parallelizer& parallelizer,
                                            uint64_t tasks) {
    if (tasks < 2)
        return ntt_path_detail::fenced(
            mul_spectrum_sequential(tables, layout, cyclic, input, output, sections, work, spectrum));
    return ntt_path_detail::mul_spectrum_split(
        ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections, &parallelizer, tasks), input, output, work,
        spectrum);
}

// ---- mul ----

template <class F>
uint64_t NttOperationPaths<F>::mul_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                              InputStage& input_a, InputStage& input_b, OutputStage& output,
                                              const Sections& sections, void* work_a, void* work_b) {
    const NttSlice<F> slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 2))
        return F::mul_rows(tables, layout, F::outer_levels(layout), input_a, input_b, output, slice.column,
                           slice.row);
    return ntt_path_detail::product_split(ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections), input_a,
                                          input_b, output, work_a, work_b, NttPassDrivers<F>::rows_mul_run,
                                          NttPassDrivers<F>::rows_parallel_mul);
}

template <class F>
uint64_t NttOperationPaths<F>::mul(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input_a,
                                   InputStage& input_b, OutputStage& output, const Sections& sections, void* work_a,
                                   void* work_b, Parallelizer& parallelizer, uint64_t tasks) {
    if (tasks < 2)
        return ntt_path_detail::fenced(
            mul_sequential(tables, layout, cyclic, input_a, input_b, output, sections, work_a, work_b));
    return ntt_path_detail::product_split(
        ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections, &parallelizer, tasks), input_a, input_b,
        output, work_a, work_b, NttPassDrivers<F>::rows_mul_run, NttPassDrivers<F>::rows_parallel_mul);
}

// ---- mul_keep ----

template <class F>
uint64_t NttOperationPaths<F>::mul_keep_sequential(const Tables& tables, const Layout& layout, bool cyclic,
                                                   InputStage& input_a, InputStage& input_b, OutputStage& output,
                                                   const Sections& sections, void* work_a, void* kept_b) {
    const NttSlice<F> slice = sections.slice(layout, 0);
    if (takes_direct_body(layout, cyclic, 2))
        return F::mul_keep_rows(tables, layout, F::outer_levels(layout), input_a, input_b, output, slice.column,
                                slice.row, kept_b);
    return ntt_path_detail::product_split(ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections), input_a,
                                          input_b, output, work_a, kept_b, NttPassDrivers<F>::rows_mul_keep_run,
                                          NttPassDrivers<F>::rows_parallel_mul_keep);
}

template <class F>
uint64_t NttOperationPaths<F>::mul_keep(const Tables& tables, const Layout& layout, bool cyclic,
                                        InputStage& input_a, InputStage& input_b, OutputStage& output,
                                        const Sections& sections, void* work_a, void* kept_b,
                                        Parallelizer& parallelizer, uint64_t tasks) {
    if (tasks < 2)
        return ntt_path_detail::fenced(
            mul_keep_sequential(tables, layout, cyclic, input_a, input_b, output, sections, work_a, kept_b));
    return ntt_path_detail::product_split(
        ntt_path_detail::SplitPath<F>(tables, layout, cyclic, sections, &parallelizer, tasks), input_a, input_b,
        output, work_a, kept_b, NttPassDrivers<F>::rows_mul_keep_run, NttPassDrivers<F>::rows_parallel_mul_keep);
}

}  // namespace kvp
