// The fused entries: for every prime in turn, the rest of the column
// transform on a run that fits in cache, the block work of the operation's
// kernel slot, and the first inverse column levels, in one scratch. The
// shared entries (NttConvEntries) walk the eight operations; here each is a
// small policy that says which halves it has and what its kernel call is.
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

// One prime's positions at block 0 of the current run: the scratch and
// scratch 2 (work layout), the operation's arrays a and b (compact), and the
// next prime's array a kernel call may fetch ahead (entry leaves only).
struct Positions {
    uint32_t* s;
    uint32_t* s2;
    uint32_t* a;
    uint32_t* b;
    const uint32_t* ahead;

    // The same positions n blocks on (the fetch ahead unused there).
    Positions moved(const Ntt32Plan& plan, uint64_t n) const {
        const uint64_t work = 8 * plan.row_units * n, compact = 8 * plan.compact_row * n;
        const auto on = [](uint32_t* x, uint64_t by) { return x ? x + by : nullptr; };
        return {s + work, on(s2, work), on(a, compact), on(b, compact), nullptr};
    }
};

// Block j of a group, in each layout.
struct Group {
    const Positions& p;
    uint64_t work;     // words per work block
    uint64_t compact;  // words per compact block
    uint64_t count;
    uint32_t* s(uint64_t j) const { return p.s + j * work; }
    uint32_t* s2(uint64_t j) const { return p.s2 + j * work; }
    uint32_t* a(uint64_t j) const { return p.a + j * compact; }
    uint32_t* b(uint64_t j) const { return p.b + j * compact; }
    // The same block further on in a, or null past the group's end.
    const uint32_t* a_next(uint64_t j) const { return j + 1 < count ? a(j + 1) : nullptr; }
    const uint32_t* b_next(uint64_t j) const { return j + 1 < count ? b(j + 1) : nullptr; }
    const uint32_t* ahead(uint64_t j) const { return p.ahead ? p.ahead + j * compact : nullptr; }
};

// Which of the entry's arrays (x, or the second: f, g or y) an operation
// carries as its positions a and b.
enum class Array { none, x, second };

// What an entry leaf has the kernel fetch while it works a block: the next
// prime's block of x or of y, or nothing.
enum class Ahead { none, x, y };

// An operation's shape: the halves around its block work, the arrays it
// carries as positions a and b, and its entry leaves' fetch; the mul_rr pair
// (fetching y) first takes y into scratch 2.
template <bool Fwd, bool Inv, Array A, Array B = Array::none, Ahead H = Ahead::none>
struct Shape {
    static constexpr bool fwd = Fwd, inv = Inv, second = H == Ahead::y;
    static constexpr Array a = A, b = B;
    static constexpr Ahead ahead = H;
};

using Kernel = Ntt32KernelFixed;
// Each operation's shape and block work.
template <NttEntryOp>
struct OpOf;
template <> struct OpOf<NttEntryOp::forward> : Shape<true, false, Array::x> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) { K.forward(r, g.s(j), g.a(j)); }
};
template <> struct OpOf<NttEntryOp::inverse_fsqr> : Shape<false, true, Array::second> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) {
        K.inverse_fsqr(r, g.s(j), g.a(j), g.a_next(j));
    }
};
template <> struct OpOf<NttEntryOp::inverse_fmul> : Shape<false, true, Array::x, Array::second> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) {
        K.inverse_fmul(r, g.s(j), g.a(j), g.b(j), g.a_next(j), g.b_next(j));
    }
};
template <> struct OpOf<NttEntryOp::sqr> : Shape<true, true, Array::none, Array::none, Ahead::x> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) {
        K.sqr_block(r, g.s(j), nullptr, g.ahead(j));
    }
};
template <> struct OpOf<NttEntryOp::sqr_keep> : Shape<true, true, Array::second, Array::none, Ahead::x> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) {
        K.sqr_block(r, g.s(j), g.a(j), g.ahead(j));
    }
};
template <> struct OpOf<NttEntryOp::mul_spectrum> : Shape<true, true, Array::second, Array::none, Ahead::x> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) {
        K.mul_kept_block(r, g.s(j), g.a(j), g.ahead(j));
    }
};
template <> struct OpOf<NttEntryOp::mul> : Shape<true, true, Array::none, Array::none, Ahead::y> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) {
        K.mul_block(r, g.s(j), g.s2(j), nullptr, g.ahead(j));
    }
};
template <> struct OpOf<NttEntryOp::mul_keep> : Shape<true, true, Array::second, Array::none, Ahead::y> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) {
        K.mul_block(r, g.s(j), g.s2(j), g.a(j), g.ahead(j));
    }
};
// The mul_rr pair's y alone, in scratch 2 (as s): forward levels, then each
// block's own forward in place.
template <> struct OpOf<NttEntryOp::operand> : Shape<true, false, Array::none> {
    static void work(const Kernel& K, const Record& r, const Group& g, uint64_t j) {
        K.forward_ip(r, g.s(j), nullptr);
    }
};

template <class Op>
void block_work(const Record& r, const Ntt32Plan& plan, const Positions& p, uint32_t m) {
    const Group g{p, 8 * plan.row_units, 8 * plan.compact_row, uint64_t(1) << m};
    for (uint64_t j = 0; j < g.count; j++) Op::work(*plan.kernel, r, g, j);
}

// A group of 2^m blocks (m = 2, 3) in the scratch: its forward levels, the
// block work, its first inverse levels.
template <class Op>
void block_leaf(const Record& r, const Ntt32Plan& plan, const Positions& p, uint32_t m) {
    if (Op::fwd) ntt32_transform_fwd(r, plan, m, 1, p.s, m, 0);
    block_work<Op>(r, plan, p, m);
    if (Op::inv) ntt32_transform_inv(r, plan, m, 1, p.s, m, 0);
}

// One prime's run of blocks held in the scratch, for the shared recursion:
// the strided levels around its sub-runs, each four or eight blocks a leaf.
template <class Op>
struct Run {
    static constexpr bool forward = Op::fwd, inverse = Op::inv;
    const Record& r;
    const Ntt32Plan& plan;
    Positions p;

    void base(uint32_t m) const { block_leaf<Op>(r, plan, p, m); }
    template <bool F>
    void outer(uint32_t a, uint32_t d) const {
        const NttRowGroups g = NttRowGroups::of(NttEntryCut::of(a, d));
        if constexpr (F) ntt32_fwd_strided(r, plan, g, p.s);
        else ntt32_inv_strided(r, plan, g, p.s);
    }
    Run moved(uint64_t n) const { return {r, plan, p.moved(plan, n)}; }
};

uint32_t* array(Array which, uint32_t* x, uint32_t* second) {
    return which == Array::x ? x : which == Array::second ? second : nullptr;
}
template <class Op>
Positions positions(uint32_t* s, uint32_t* s2, uint32_t* x, uint32_t* second, const uint32_t* ahead) {
    return {s, s2, array(Op::a, x, second), array(Op::b, x, second), ahead};
}

// A whole run of 2^m blocks (m = 2, 3), every prime: the first forward level
// reads the arrays, the last inverse level writes x. The mul_rr pair first
// takes y into scratch 2, its blocks' forwards fetching x's.
template <class Op>
void entry_leaf(const Ntt32Tables& T, const Ntt32Plan& plan, uint32_t m, uint32_t* scratch, uint32_t* x,
                uint32_t* second = nullptr) {
    const uint64_t e8 = 8 * plan.kernel_vectors, ne8 = 8 * plan.compact_row, f8 = 8 * plan.row_units;
    uint32_t* s2 = scratch + (f8 << m);
    for (uint32_t i = 0; i < T.prime_count; i++) {
        const Record& r = T.prime_records[i];
        uint32_t *xi = x + i * e8, *yi = second ? second + i * e8 : nullptr;
        const uint32_t* ahead = nullptr;
        if (Op::ahead != Ahead::none && i + 1 < T.prime_count) ahead = (Op::ahead == Ahead::y ? yi : xi) + e8;
        if constexpr (Op::second) {
            ntt32_transform_fwd_from(T, plan, r, m, s2, 1, yi, 1, m, 0);
            for (uint64_t j = 0; j < (uint64_t(1) << m); j++) plan.kernel->forward_ip(r, s2 + j * f8, xi + j * ne8);
        }
        if (Op::fwd) ntt32_transform_fwd_from(T, plan, r, m, scratch, 1, xi, 1, m, 0);
        block_work<Op>(r, plan, positions<Op>(scratch, s2, xi, yi, ahead), m);
        if (Op::inv) ntt32_transform_inv_to(T, plan, r, m, scratch, 1, xi, 1, m, 0);
    }
}

uint32_t* mut(const uint32_t* p) { return const_cast<uint32_t*>(p); }

// The recursion of an operation on the cut's blocks, on its positions a and b.
template <class Op>
void rows(const Record& r, const Ntt32Plan& plan, const NttEntryCut& k, uint32_t* s, uint32_t* s2,
          uint32_t* a = nullptr, uint32_t* b = nullptr) {
    ntt_incache_kernel_runs(Run<Op>{r, plan, Positions{s, s2, a, b, nullptr}}, k.rest, k.blocks);
}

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

// The kernels need no spare block.
template <>
template <NttEntryOp op, class... A>
void Ntt32EntryBase::whole(const Tables& t, const Layout& l, uint32_t a, uint32_t* s, A... x) {
    using Op = OpOf<op>;
    if constexpr (op == NttEntryOp::mul_spectrum) {
        const auto [spare, data, f] = std::tuple{x...};
        entry_leaf<Op>(t, l, a, s, data, mut(f));
    } else {
        entry_leaf<Op>(t, l, a, s, mut(x)...);
    }
}
// The arrays are the positions a and b; the products' second scratch comes
// first.
template <>
template <NttEntryOp op, class... A>
void Ntt32EntryBase::blocks(const Tables&, const Layout& l, const Rec& r, const NttEntryCut& k, uint32_t* s, A... x) {
    using enum NttEntryOp;
    using Op = OpOf<op>;
    if constexpr (op == mul || op == mul_keep) {
        rows<Op>(r, l, k, s, mut(x)...);
    } else if constexpr (op == mul_spectrum) {
        const auto [spare, f] = std::tuple{x...};
        rows<Op>(r, l, k, s, nullptr, mut(f));
    } else {
        rows<Op>(r, l, k, s, nullptr, mut(x)...);
    }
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
