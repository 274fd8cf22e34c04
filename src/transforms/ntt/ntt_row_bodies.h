// What every family's traits of the shared direct bodies
// (ntt_direct_bodies.h) write alike: their three types, the prime count and
// prime i's record of the tables, the block kernel of the layout, and the
// stored areas read as Work (NttWorkCasts). A family derives its
// NttDirectTraitsOf from this and adds the strides, the outer transform of
// one prime's column and its kernel's calls; a member it declares itself
// hides the one here. NttRowBodyCalls adds the latter over the family's
// functions and kernel members.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_schedule.h"

namespace kvp {

template <class TablesT, class LayoutT, class WorkT>
struct NttRowBodyTraits : NttWorkCasts<WorkT> {
    using Tables = TablesT;
    using Layout = LayoutT;
    using Work = WorkT;

    static uint32_t primes(const Tables& t) { return t.prime_count; }
    static const auto& record(const Tables& t, int i) { return t.prime_records[i]; }
    static const auto& kernel(const Layout& l) { return *l.kernel; }
};

// How a family's calls take their arguments: Hints, inverse_fsqr,
// inverse_fmul and mul_stored get the next stored blocks to read ahead
// (otherwise null); Spare, inverse_fmul and mul_stored get the spare block
// before the block; ByAddress, the record and the layout go by address.
struct NttRowCallForm {
    bool hints;
    bool spare;
    bool by_address = false;
};

// The outer transform, Forward and Inverse over (record, layout, levels,
// stride, first block, twiddle level, twist) taken on the whole column, and
// the kernel's seven calls by member: forward in place (with a hint it gets
// none of), forward into a stored block, inverse_fsqr, inverse_fmul, sqr and
// mul (a hint of none) and mul_stored, each after the record, in the Form.
template <class TablesT, class LayoutT, class WorkT, auto Forward, auto Inverse, NttRowCallForm Form, auto InPlace,
          auto Store, auto InverseFsqr, auto InverseFmul, auto Sqr, auto MulStored, auto Mul>
struct NttRowBodyCalls : NttRowBodyTraits<TablesT, LayoutT, WorkT> {
    using Cast = NttWorkCasts<WorkT>;

    template <class T>
    static decltype(auto) pass(const T& x) {
        if constexpr (Form.by_address) return &x;
        else return (x);
    }
    static const void* hint(const void* next) { return Form.hints ? next : nullptr; }

    template <class Record>
    static void forward(const Record& r, const LayoutT& l, uint32_t levels, uint64_t stride, WorkT* first) {
        Forward(pass(r), pass(l), levels, stride, first, levels, 0);
    }
    template <class Record>
    static void inverse(const Record& r, const LayoutT& l, uint32_t levels, uint64_t stride, WorkT* first) {
        Inverse(pass(r), pass(l), levels, stride, first, levels, 0);
    }

    template <class Kernel, class Record>
    static void forward_block(const Kernel& k, const Record& r, WorkT* block) {
        (k.*InPlace)(pass(r), block, nullptr);
    }
    template <class Kernel, class Record>
    static void forward_store(const Kernel& k, const Record& r, WorkT* block, void* stored) {
        (k.*Store)(pass(r), block, Cast::as_work(stored));
    }
    template <class Kernel, class Record>
    static void inverse_fsqr(const Kernel& k, const Record& r, WorkT* block, const void* stored, const void* next) {
        (k.*InverseFsqr)(pass(r), block, Cast::as_work(stored), hint(next));
    }
    template <class Kernel, class Record>
    static void inverse_fmul(const Kernel& k, const Record& r, WorkT* spare, WorkT* block, const void* a,
                             const void* b, const void* next_a, const void* next_b) {
        if constexpr (Form.spare)
            (k.*InverseFmul)(pass(r), spare, block, Cast::as_work(a), Cast::as_work(b), hint(next_a), hint(next_b));
        else
            (k.*InverseFmul)(pass(r), block, Cast::as_work(a), Cast::as_work(b), hint(next_a), hint(next_b));
    }
    template <class Kernel, class Record>
    static void sqr(const Kernel& k, const Record& r, WorkT* block, void* keep) {
        (k.*Sqr)(pass(r), block, Cast::as_work(keep), nullptr);
    }
    template <class Kernel, class Record>
    static void mul_stored(const Kernel& k, const Record& r, WorkT* spare, WorkT* block, const void* stored,
                           const void* next) {
        if constexpr (Form.spare)
            (k.*MulStored)(pass(r), spare, block, Cast::as_work(stored), hint(next));
        else
            (k.*MulStored)(pass(r), block, Cast::as_work(stored), hint(next));
    }
    template <class Kernel, class Record>
    static void mul(const Kernel& k, const Record& r, WorkT* block, const WorkT* other, void* keep) {
        (k.*Mul)(pass(r), block, other, Cast::as_work(keep), nullptr);
    }
};

}  // namespace kvp
