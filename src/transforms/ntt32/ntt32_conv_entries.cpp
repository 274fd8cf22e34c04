// The fused entries: for every prime in turn, the rest of the column
// transform on a run that fits in cache, the block work of the operation's
// kernel slot, and the first inverse column levels, in one scratch. The
// shared entries (NttConvEntries) walk the eight operations; here each is
// its kernel call on a block and the arrays it carries.
//
// Every run and sub-run is a whole transform of its own (twiddle level = its
// levels, twist row 0): its strided part, then its sub-runs, so the levels a
// prime's run receives are those of ntt32_transform_fwd / _inv with c = k,
// t = 0, whatever the cuts.
#include "transforms/ntt32/ntt32_conv_entries.h"

#include <cstdint>
#include <tuple>

#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

namespace {

using Record = Ntt32PrimeRecord;

uint32_t* mut(const uint32_t* p) { return const_cast<uint32_t*>(p); }

template <class T>
T* moved_on(T* x, uint64_t by) {
    return x ? x + by : nullptr;
}

// One prime's positions at block 0 of the current run: the scratch and
// scratch 2 (work layout), the operation's arrays a and b (compact, null
// where it has none), and the array a kernel call fetches ahead (whole
// runs only).
struct Positions {
    uint32_t* s;
    uint32_t* s2;
    uint32_t* a;
    uint32_t* b;
    const uint32_t* ahead;

    // The same positions n blocks on (the fetch ahead unused there).
    Positions moved(const Ntt32Plan& plan, uint64_t n) const {
        const uint64_t work = 8 * plan.row_units * n, compact = 8 * plan.compact_row * n;
        return {s + work, moved_on(s2, work), moved_on(a, compact), moved_on(b, compact), nullptr};
    }
};

// The operation's kernel call on each of 2^m blocks; the inverse ones fetch
// their arrays' next block, none past the last.
template <NttEntryOp op>
void block_work(const Record& r, const Ntt32Plan& plan, const Positions& p, uint32_t m) {
    using enum NttEntryOp;
    const Ntt32KernelFixed& K = *plan.kernel;
    const uint64_t count = uint64_t(1) << m, work = 8 * plan.row_units, compact = 8 * plan.compact_row;
    for (uint64_t j = 0; j < count; j++) {
        const auto at = [&](auto* x, uint64_t i) { return moved_on(x, i * compact); };
        const auto next = [&](uint32_t* x) -> const uint32_t* { return j + 1 < count ? at(x, j + 1) : nullptr; };
        uint32_t* s = p.s + j * work;
        if constexpr (op == forward) K.forward(r, s, at(p.a, j));
        if constexpr (op == inverse_fsqr) K.inverse_fsqr(r, s, at(p.a, j), next(p.a));
        if constexpr (op == inverse_fmul) K.inverse_fmul(r, s, at(p.a, j), at(p.b, j), next(p.a), next(p.b));
        if constexpr (op == sqr || op == sqr_keep) K.sqr_block(r, s, at(p.a, j), at(p.ahead, j));
        if constexpr (op == mul_spectrum) K.mul_kept_block(r, s, at(p.a, j), at(p.ahead, j));
        if constexpr (op == mul || op == mul_keep) K.mul_block(r, s, p.s2 + j * work, at(p.a, j), at(p.ahead, j));
        // The pair's y alone, in scratch 2 (as s): each block's own forward
        // in place.
        if constexpr (op == operand) K.forward_ip(r, s, at(p.ahead, j));
    }
}

// One prime's run of blocks held in the scratch, for the shared recursion:
// the strided levels around its sub-runs, each four or eight blocks a leaf
// (its forward levels, the block work, its first inverse levels).
template <NttEntryOp op>
struct Run {
    static constexpr bool forward = ntt_entry_forward_half(op), inverse = ntt_entry_inverse_half(op);
    const Record& r;
    const Ntt32Plan& plan;
    Positions p;

    void base(uint32_t m) const {
        if constexpr (forward) ntt32_transform_fwd(r, plan, m, 1, p.s, m, 0);
        block_work<op>(r, plan, p, m);
        if constexpr (inverse) ntt32_transform_inv(r, plan, m, 1, p.s, m, 0);
    }
    template <bool F>
    void outer(uint32_t a, uint32_t d) const {
        const NttRowGroups g = NttRowGroups::of(NttEntryCut::of(a, d));
        if constexpr (F) ntt32_fwd_strided(r, plan, g, p.s);
        else ntt32_inv_strided(r, plan, g, p.s);
    }
    Run moved(uint64_t n) const { return {r, plan, p.moved(plan, n)}; }
};

}  // namespace

template <>
void Ntt32EntryBase::top_forward(const Tables& t, const Layout& l, const Rec& r, const NttRowGroups& g, uint32_t* s,
                                 const uint32_t* x) {
    ntt32_fwd_strided_from(t, l, r, g, s, x);
}
template <>
void Ntt32EntryBase::top_inverse(const Tables& t, const Layout& l, const Rec& r, const NttRowGroups& g, uint32_t* s,
                                 uint32_t* x) {
    ntt32_inv_strided_to(t, l, r, g, s, x);
}

// The arrays are the positions a and b; the products' second scratch comes
// first, the spare block goes unused. A whole run is its blocks' work alone.
template <>
template <NttEntryOp op, class... A>
void Ntt32EntryBase::blocks(const Tables&, const Layout& l, const Rec& r, const NttEntryCut& k, uint32_t* s, A... x) {
    using enum NttEntryOp;
    const auto run = [&](const uint32_t* fetch, const uint32_t* s2, const uint32_t* a = nullptr,
                         const uint32_t* b = nullptr) {
        const Positions p{s, mut(s2), mut(a), mut(b), fetch};
        if (k.rest == 0) block_work<op>(r, l, p, k.levels);
        else ntt_incache_kernel_runs(Run<op>{r, l, p}, k.rest, k.blocks);
    };
    const auto arrays = [&](const uint32_t* fetch, auto... y) {
        if constexpr (op == mul || op == mul_keep) {
            run(fetch, y...);
        } else if constexpr (op == mul_spectrum) {
            const auto [spare, f] = std::tuple{y...};
            run(fetch, nullptr, f);
        } else {
            run(fetch, nullptr, y...);
        }
    };
    arrays(x...);
}

template struct NttConvEntries<Ntt32EntrySteps>;

using Ntt32Entries = NttConvEntries<Ntt32EntrySteps>;

void Ntt32Tables::conv_forward(const Ntt32Plan& plan, uint32_t k, uint32_t* scratch, uint32_t* x) const {
    Ntt32Entries::forward(*this, plan, k, scratch, x);
}
void Ntt32Tables::conv_inverse_fsqr(const Ntt32Plan& plan, uint32_t k, uint32_t* scratch, uint32_t* x,
                                    const uint32_t* f) const {
    Ntt32Entries::inverse_fsqr(*this, plan, k, scratch, x, f);
}
void Ntt32Tables::conv_inverse_fmul(const Ntt32Plan& plan, uint32_t k, uint32_t* scratch, uint32_t* x,
                                    const uint32_t* g) const {
    Ntt32Entries::inverse_fmul(*this, plan, k, scratch, x, g);
}
void Ntt32Tables::conv_sqr_r_x(const Ntt32Plan& plan, uint32_t k, uint32_t* scratch, uint32_t* x) const {
    Ntt32Entries::sqr(*this, plan, k, scratch, x);
}
void Ntt32Tables::conv_sqr_rx_xf(const Ntt32Plan& plan, uint32_t k, uint32_t* scratch, uint32_t* x,
                                 uint32_t* f) const {
    Ntt32Entries::sqr_keep(*this, plan, k, scratch, x, f);
}
void Ntt32Tables::conv_mul_rf_xf(const Ntt32Plan& plan, uint32_t k, uint32_t* scratch, uint32_t* x,
                                 const uint32_t* f) const {
    Ntt32Entries::mul_spectrum(*this, plan, k, scratch, nullptr, x, f);
}
void Ntt32Tables::conv_mul_rr_xx(const Ntt32Plan& plan, uint32_t k, uint32_t* scratch, uint32_t* x,
                                 uint32_t* y) const {
    Ntt32Entries::mul(*this, plan, k, scratch, x, y);
}
void Ntt32Tables::conv_mul_rr_xf(const Ntt32Plan& plan, uint32_t k, uint32_t* scratch, uint32_t* x,
                                 uint32_t* y) const {
    Ntt32Entries::mul_keep(*this, plan, k, scratch, x, y);
}

}  // namespace kvp
