// What every family's traits of the shared direct bodies
// (ntt_direct_bodies.h) write alike: their three types, the prime count and
// prime i's record of the tables, the block kernel of the layout, and the
// stored areas read as Work (NttWorkCasts). A family derives its
// NttDirectTraitsOf from this and adds the strides, the outer transform of
// one prime's column and its kernel's calls; a member it declares itself
// hides the one here. NttRowBodyCalls adds what the 32- and 64-bit NTTs and
// the Vector Transform write alike of the latter.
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

// The outer transform, Forward and Inverse over (record, layout, levels,
// stride, first block, twiddle level, twist) taken on the whole column; the
// kernel's forward in place and forward into a stored block, the members
// InPlace and Store (each after the record and the block, the first with a
// hint it gets none of); and the kernel calls named alike: inverse_fsqr,
// sqr_block and mul_block, each after the record and the block; Hints:
// inverse_fsqr gets the next stored block to read ahead.
template <class TablesT, class LayoutT, class WorkT, auto Forward, auto Inverse, bool Hints, auto InPlace,
          auto Store>
struct NttRowBodyCalls : NttRowBodyTraits<TablesT, LayoutT, WorkT> {
    using Cast = NttWorkCasts<WorkT>;

    template <class Record>
    static void forward(const Record& r, const LayoutT& l, uint32_t levels, uint64_t stride, WorkT* first) {
        Forward(r, l, levels, stride, first, levels, 0);
    }
    template <class Record>
    static void inverse(const Record& r, const LayoutT& l, uint32_t levels, uint64_t stride, WorkT* first) {
        Inverse(r, l, levels, stride, first, levels, 0);
    }

    template <class Kernel, class Record>
    static void forward_block(const Kernel& k, const Record& r, WorkT* block) {
        (k.*InPlace)(r, block, nullptr);
    }
    template <class Kernel, class Record>
    static void forward_store(const Kernel& k, const Record& r, WorkT* block, void* stored) {
        (k.*Store)(r, block, Cast::as_work(stored));
    }
    template <class Kernel, class Record>
    static void inverse_fsqr(const Kernel& k, const Record& r, WorkT* block, const void* stored, const void* next) {
        if constexpr (Hints)
            k.inverse_fsqr(r, block, Cast::as_work(stored), next);
        else
            k.inverse_fsqr(r, block, Cast::as_work(stored), nullptr);
    }
    template <class Kernel, class Record>
    static void sqr(const Kernel& k, const Record& r, WorkT* block, void* keep) {
        k.sqr_block(r, block, Cast::as_work(keep), nullptr);
    }
    template <class Kernel, class Record>
    static void mul(const Kernel& k, const Record& r, WorkT* block, const WorkT* other, void* keep) {
        k.mul_block(r, block, other, Cast::as_work(keep), nullptr);
    }
};

}  // namespace kvp
