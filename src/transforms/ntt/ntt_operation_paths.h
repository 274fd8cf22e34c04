// The eight operations of a number-theoretic transform at any size. A
// transform of b = outer_levels levels above the kernel is split into c =
// split_levels column levels, done per column group of 2^c blocks 2^(b - c)
// apart next to the stages, and b - c row levels, done per run of 2^(b - c)
// consecutive stored rows by the row drivers. Without a parallelizer an
// operation runs sequentially: the family's direct body in slice 0 when the
// transform fits it (cyclic, direct_levels >= b, fused_levels >= b; the
// two-operand products need direct_levels > b), else the three phases on
// slice 0 (the forward input column phase, the row phase, the inverse output
// column phase), the store fence left to the caller. With one, each phase
// runs as one parallel step over `tasks` workers, the next starting after the
// join, the two operands' forward phases of a product in one step (the
// sequential driver and a store fence for fewer than two). A
// family may refuse the split path before it starts (check_split below).
//
// Stored areas hold 2^b stored rows; `work` areas are overwritten;
// inverse_fmul on the split path overwrites spectrum_a. The two-operand
// operations read B before A, as the direct bodies do; mul_keep leaves B's
// spectrum in kept_b. The ones with a result return the OR of the output
// stage's check values.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/sizes.h"
#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/ntt/ntt_plan_levels.h"
#include "transforms/ntt/ntt_schedule.h"

namespace kvp {

class InputStage;
class OutputStage;
class Parallelizer;

template <class F>
struct NttOperationPaths {
    static void forward(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, InputStage& input,
                        const NttSections<F>& sections, void* spectrum, Parallelizer* parallelizer = nullptr,
                        uint64_t tasks = 1);
    static uint64_t inverse_fsqr(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                 OutputStage& output, const NttSections<F>& sections, void* work, const void* spectrum,
                                 Parallelizer* parallelizer = nullptr, uint64_t tasks = 1);
    static uint64_t inverse_fmul(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                 OutputStage& output, const NttSections<F>& sections, void* spectrum_a,
                                 const void* spectrum_b, Parallelizer* parallelizer = nullptr, uint64_t tasks = 1);
    static uint64_t sqr(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, InputStage& input,
                        OutputStage& output, const NttSections<F>& sections, void* work,
                        Parallelizer* parallelizer = nullptr, uint64_t tasks = 1);
    static uint64_t sqr_keep(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, InputStage& input,
                             OutputStage& output, const NttSections<F>& sections, void* work, void* kept,
                             Parallelizer* parallelizer = nullptr, uint64_t tasks = 1);
    static uint64_t mul_spectrum(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, InputStage& input,
                                 OutputStage& output, const NttSections<F>& sections, void* work, const void* spectrum,
                                 Parallelizer* parallelizer = nullptr, uint64_t tasks = 1);
    static uint64_t mul(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, InputStage& input_a,
                        InputStage& input_b, OutputStage& output, const NttSections<F>& sections, void* work_a,
                        void* work_b, Parallelizer* parallelizer = nullptr, uint64_t tasks = 1);
    static uint64_t mul_keep(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, InputStage& input_a,
                             InputStage& input_b, OutputStage& output, const NttSections<F>& sections, void* work_a,
                             void* kept_b, Parallelizer* parallelizer = nullptr, uint64_t tasks = 1);

    // Whether the sequential driver takes the direct body: a cyclic
    // transform whose every prime fits one column buffer at once (two
    // operands for the products) and one in-cache recursion.
    static bool takes_direct_body(const NttLayout<F>& layout, bool cyclic, uint32_t operands);
};

namespace ntt_path_detail {

// The three phases of the split path, sequential on slice 0 when no
// parallelizer is given.
template <class F>
class SplitPath {
public:
    using Input = NttColumnDrivers<F, false>;
    using Output = NttColumnDrivers<F, true>;

    SplitPath(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, const NttSections<F>& sections,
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
            Input::groups(tables_, layout_, cyclic_, stage, 0, columns_, groups_, slice_.column, slice_.row, area,
                          groups_, 1, F::outer_levels(layout_), 0, 0, slice_.twiddles);
        } else {
            Input::parallel(tables_, layout_, cyclic_, stage, 0, columns_, groups_, sections_, area, groups_, 1,
                            F::outer_levels(layout_), 0, 0, *parallelizer_, tasks_);
        }
    }

    // The forward column levels of two operands: in one parallel step, or
    // one after the other (a first) on one task.
    void inputs(InputStage& stage_a, void* area_a, InputStage& stage_b, void* area_b) const {
        if (parallelizer_ == nullptr) {
            input(stage_a, area_a);
            input(stage_b, area_b);
        } else {
            Input::parallel_pair(tables_, layout_, cyclic_, stage_a, area_a, stage_b, area_b, 0, columns_, groups_,
                                 sections_, groups_, 1, F::outer_levels(layout_), 0, 0, *parallelizer_, tasks_);
        }
    }

    // The row levels of the 2^c runs, through the row family R.
    template <class R>
    void rows(const typename R::Areas& areas) const {
        const uint64_t runs = uint64_t(1) << columns_;
        if (parallelizer_ == nullptr) {
            NttRowDrivers<R>::runs(tables_, layout_, rows_, runs, slice_, areas);
        } else {
            NttRowDrivers<R>::runs_parallel(tables_, layout_, rows_, runs, sections_, areas, *parallelizer_, tasks_);
        }
    }

    // The inverse column levels of the stored area to the output stage.
    uint64_t output(OutputStage& stage, void* area) const {
        if (parallelizer_ == nullptr) {
            return Output::groups(tables_, layout_, cyclic_, stage, 0, columns_, groups_, slice_.column, slice_.row,
                                  area, groups_, 1, F::outer_levels(layout_), 0, 0, slice_.twiddles);
        }
        return Output::parallel(tables_, layout_, cyclic_, stage, 0, columns_, groups_, sections_, area, groups_,
                                F::outer_levels(layout_), 0, *parallelizer_, tasks_,
                                ntt_claim_levels(ceil_log2(tasks_), rows_));
    }

private:
    const NttTables<F>& tables_;
    const NttLayout<F>& layout_;
    bool cyclic_;
    NttSections<F> sections_;
    NttSlice<F> slice_;
    Parallelizer* parallelizer_;
    uint64_t tasks_;
    uint32_t columns_;
    uint32_t rows_;
    uint64_t groups_;  // column groups, also the blocks between a group's blocks
};

// A family that declares check_split(layout, operands) may refuse a split
// path (by throwing) on the launching thread, before any phase touches a
// stage or an area.
template <class F>
void check_split(const NttLayout<F>& layout, uint32_t operands) {
    if constexpr (requires { F::check_split(layout, operands); }) F::check_split(layout, operands);
}

// One operation: `direct` runs the family's direct body in a slice, `split`
// the phases on a split path; both return the check.
template <class F, typename Direct, typename Split>
uint64_t drive(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic, const NttSections<F>& sections,
               uint32_t operands, Parallelizer* parallelizer, uint64_t tasks, Direct direct, Split split) {
    if (parallelizer != nullptr && tasks >= 2) {
        check_split<F>(layout, operands);
        return split(SplitPath<F>(tables, layout, cyclic, sections, parallelizer, tasks));
    }
    const bool body = NttOperationPaths<F>::takes_direct_body(layout, cyclic, operands);
    if (!body) check_split<F>(layout, operands);
    const uint64_t check = body ? direct(sections.slice(layout, 0)) : split(SplitPath<F>(tables, layout, cyclic, sections));
    // The streaming stores become visible to the caller's other threads.
    if (parallelizer != nullptr) ntt_store_fence();
    return check;
}

// A convolution's phases: the operand in, R's row levels on `areas`, the
// result out of `work`.
template <class R, class F>
uint64_t convolution_split(const SplitPath<F>& path, InputStage& input, OutputStage& output, void* work,
                           const typename R::Areas& areas) {
    path.input(input, work);
    path.template rows<R>(areas);
    return path.output(output, work);
}

// B first, as the direct bodies read it (in parallel both in one step);
// `area_b` receives B's spectrum when the rows keep it.
template <class R, class F>
uint64_t product_split(const SplitPath<F>& path, InputStage& input_a, InputStage& input_b, OutputStage& output,
                       void* area_a, void* area_b) {
    path.inputs(input_b, area_b, input_a, area_a);
    path.template rows<R>({area_a, area_b});
    return path.output(output, area_a);
}

}  // namespace ntt_path_detail

template <class F>
bool NttOperationPaths<F>::takes_direct_body(const NttLayout<F>& layout, bool cyclic, uint32_t operands) {
    const uint32_t b = F::outer_levels(layout);
    const bool fits = operands == 1 ? F::direct_levels(layout) >= b : F::direct_levels(layout) > b;
    return cyclic && fits && F::fused_levels(layout) >= b;
}

template <class F>
void NttOperationPaths<F>::forward(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                   InputStage& input, const NttSections<F>& sections, void* spectrum,
                                   Parallelizer* parallelizer, uint64_t tasks) {
    ntt_path_detail::drive<F>(
        tables, layout, cyclic, sections, 1, parallelizer, tasks,
        [&](const NttSlice<F>& w) {
            F::forward_rows(tables, layout, F::outer_levels(layout), input, w.column, w.row, spectrum);
            return uint64_t(0);
        },
        [&](const ntt_path_detail::SplitPath<F>& path) {
            path.input(input, spectrum);
            path.template rows<NttFwdRows<F>>({spectrum});
            return uint64_t(0);
        });
}

template <class F>
uint64_t NttOperationPaths<F>::inverse_fsqr(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                            OutputStage& output, const NttSections<F>& sections, void* work,
                                            const void* spectrum, Parallelizer* parallelizer, uint64_t tasks) {
    return ntt_path_detail::drive<F>(
        tables, layout, cyclic, sections, 1, parallelizer, tasks,
        [&](const NttSlice<F>& w) {
            return F::inverse_fsqr_rows(tables, layout, F::outer_levels(layout), output, w.column, w.row, spectrum);
        },
        [&](const ntt_path_detail::SplitPath<F>& path) {
            path.template rows<NttSqrInvRows<F>>({work, spectrum});
            return path.output(output, work);
        });
}

template <class F>
uint64_t NttOperationPaths<F>::inverse_fmul(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                            OutputStage& output, const NttSections<F>& sections, void* spectrum_a,
                                            const void* spectrum_b, Parallelizer* parallelizer, uint64_t tasks) {
    return ntt_path_detail::drive<F>(
        tables, layout, cyclic, sections, 1, parallelizer, tasks,
        [&](const NttSlice<F>& w) {
            return F::inverse_fmul_rows(tables, layout, F::outer_levels(layout), output, w.column, w.row, spectrum_a,
                                        spectrum_b);
        },
        [&](const ntt_path_detail::SplitPath<F>& path) {
            path.template rows<NttMulInvRows<F>>({spectrum_a, spectrum_b});
            return path.output(output, spectrum_a);
        });
}

template <class F>
uint64_t NttOperationPaths<F>::sqr(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                   InputStage& input, OutputStage& output, const NttSections<F>& sections, void* work,
                                   Parallelizer* parallelizer, uint64_t tasks) {
    return ntt_path_detail::drive<F>(
        tables, layout, cyclic, sections, 1, parallelizer, tasks,
        [&](const NttSlice<F>& w) {
            return F::sqr_rows(tables, layout, F::outer_levels(layout), input, output, w.column, w.row);
        },
        [&](const ntt_path_detail::SplitPath<F>& path) {
            return ntt_path_detail::convolution_split<NttSqrRows<F>>(path, input, output, work, {work});
        });
}

template <class F>
uint64_t NttOperationPaths<F>::sqr_keep(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                        InputStage& input, OutputStage& output, const NttSections<F>& sections,
                                        void* work, void* kept, Parallelizer* parallelizer, uint64_t tasks) {
    return ntt_path_detail::drive<F>(
        tables, layout, cyclic, sections, 1, parallelizer, tasks,
        [&](const NttSlice<F>& w) {
            return F::sqr_keep_rows(tables, layout, F::outer_levels(layout), input, output, w.column, w.row, kept);
        },
        [&](const ntt_path_detail::SplitPath<F>& path) {
            return ntt_path_detail::convolution_split<NttSqrKeepRows<F>>(path, input, output, work, {work, kept});
        });
}

template <class F>
uint64_t NttOperationPaths<F>::mul_spectrum(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                            InputStage& input, OutputStage& output, const NttSections<F>& sections,
                                            void* work, const void* spectrum, Parallelizer* parallelizer,
                                            uint64_t tasks) {
    return ntt_path_detail::drive<F>(
        tables, layout, cyclic, sections, 1, parallelizer, tasks,
        [&](const NttSlice<F>& w) {
            return F::mul_spectrum_rows(tables, layout, F::outer_levels(layout), input, output, w.column, w.row,
                                        spectrum);
        },
        [&](const ntt_path_detail::SplitPath<F>& path) {
            return ntt_path_detail::convolution_split<NttMulSpectrumRows<F>>(path, input, output, work,
                                                                             {work, spectrum});
        });
}

template <class F>
uint64_t NttOperationPaths<F>::mul(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                   InputStage& input_a, InputStage& input_b, OutputStage& output,
                                   const NttSections<F>& sections, void* work_a, void* work_b,
                                   Parallelizer* parallelizer, uint64_t tasks) {
    return ntt_path_detail::drive<F>(
        tables, layout, cyclic, sections, 2, parallelizer, tasks,
        [&](const NttSlice<F>& w) {
            return F::mul_rows(tables, layout, F::outer_levels(layout), input_a, input_b, output, w.column, w.row);
        },
        [&](const ntt_path_detail::SplitPath<F>& path) {
            return ntt_path_detail::product_split<NttMulRows<F>>(path, input_a, input_b, output, work_a, work_b);
        });
}

template <class F>
uint64_t NttOperationPaths<F>::mul_keep(const NttTables<F>& tables, const NttLayout<F>& layout, bool cyclic,
                                        InputStage& input_a, InputStage& input_b, OutputStage& output,
                                        const NttSections<F>& sections, void* work_a, void* kept_b,
                                        Parallelizer* parallelizer, uint64_t tasks) {
    return ntt_path_detail::drive<F>(
        tables, layout, cyclic, sections, 2, parallelizer, tasks,
        [&](const NttSlice<F>& w) {
            return F::mul_keep_rows(tables, layout, F::outer_levels(layout), input_a, input_b, output, w.column,
                                    w.row, kept_b);
        },
        [&](const ntt_path_detail::SplitPath<F>& path) {
            return ntt_path_detail::product_split<NttMulKeepRows<F>>(path, input_a, input_b, output, work_a, kept_b);
        });
}

}  // namespace kvp
