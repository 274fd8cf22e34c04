// What the families' convolution entries share: the cut of a run of 2^a
// blocks into top levels, which move one prime's blocks between its operand
// and the work block, and blocks that finish in cache; the groups of rows
// those top levels take; the frame that runs an entry prime by prime; and
// the eight entries over a family's steps, with the runs of its schedule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace kvp {

// The top levels of a run of a >= 4 levels: a - 2 up to three, three until
// a = 7, then max(5, 3 floor(a / 6)); the blocks keep at least two levels.
constexpr uint32_t ntt_entry_split_levels(uint32_t a) {
    if (a <= 7) return a - 2 < 3 ? a - 2 : 3;
    return 3 * (a / 6) > 5 ? 3 * (a / 6) : 5;
}

// One run's cut: `top` levels on the `groups` interleaved groups (also their
// spacing, in blocks), then `blocks` runs of `rest` consecutive levels.
struct NttEntryCut {
    uint32_t levels, top, rest;
    uint64_t groups, blocks;

    static constexpr NttEntryCut of(uint32_t levels, uint32_t top) {
        return {levels, top, levels - top, uint64_t(1) << (levels - top), uint64_t(1) << top};
    }
};

// Groups of rows a pass takes through its top levels: `count` groups of
// 2^levels rows, `work_spacing` work rows and `data_spacing` operand rows
// apart; group g starts g * work_step work rows and g * data_step operand
// rows on, at offset offset_base + (g << offset_shift) within the span of
// 2^top_level rows its levels belong to (which alone picks the twiddles).
struct NttRowGroups {
    uint32_t levels;
    uint64_t count;
    uint64_t work_spacing, work_step;
    uint64_t data_spacing, data_step;
    uint32_t top_level;
    uint64_t offset_base;
    uint32_t offset_shift;

    // The groups of an entry's top levels: every interleaved group of the
    // run, row 0 at offset 0.
    static constexpr NttRowGroups of(const NttEntryCut& cut) {
        return {cut.top, cut.groups, cut.groups, 1, cut.groups, 1, cut.levels, 0, 0};
    }
};

// Runs of four and eight blocks, whose kernels take every prime themselves:
// `four` or `eight` on the same arguments, and true; false, having done
// nothing, for any other a.
template <class Four, class Eight, class... Args>
bool ntt_entry_leaf(uint32_t a, Four&& four, Eight&& eight, Args&&... args) {
    if (a == 2) return four(args...), true;
    if (a == 3) return eight(args...), true;
    return false;
}

// ntt_entry_leaf as one operation's dispatcher over its four- and
// eight-block kernels, which take the tables and layout before the arrays:
// 1 if it ran one, else 0.
template <auto& Four, auto& Eight>
inline constexpr auto ntt_entry_leaf_of = [](const auto& tables, const auto& layout, uint32_t a,
                                             auto... arrays) -> int32_t {
    return ntt_entry_leaf(a, Four, Eight, tables, layout, arrays...);
};

// The entries' operations; `operand` is the second operand's own forward,
// which the two-operand ones run first.
enum class NttEntryOp { forward, inverse_fsqr, inverse_fmul, sqr, sqr_keep, mul_spectrum, mul, mul_keep, operand };

// Whether an operation runs forward levels before its block work (all but
// the two inverses) and inverse levels after it (all but the forwards).
constexpr bool ntt_entry_forward_half(NttEntryOp op) {
    return op != NttEntryOp::inverse_fsqr && op != NttEntryOp::inverse_fmul;
}
constexpr bool ntt_entry_inverse_half(NttEntryOp op) {
    return op != NttEntryOp::forward && op != NttEntryOp::operand;
}

// A family's whole runs where each operation has a dispatcher of its own
// (as ntt_entry_leaf_of makes them), given in the order of NttEntryOp from
// forward to mul_keep: op's dispatcher on the arguments, only it built.
template <NttEntryOp op, auto&... Leaves, class... A>
void ntt_entry_whole(A&&... args) {
    std::get<size_t(op)>(std::forward_as_tuple(Leaves...))(args...);
}

// A family's block loops where each operation has one of its own, given in
// the order of NttEntryOp (forward to mul_keep, then operand): op's loop,
// only it built, through `lead`(loop, rest...), which puts the loop's own
// leading arguments first, on the work block and the arrays; mul_spectrum's
// spare block comes before the work block, as every family's loop takes it.
template <NttEntryOp op, auto&... Loops, class Lead, class W, class... A>
void ntt_entry_blocks(Lead&& lead, W* work, A... arrays) {
    auto& loop = std::get<size_t(op)>(std::forward_as_tuple(Loops...));
    if constexpr (op == NttEntryOp::mul_spectrum) {
        const auto [spare, spectrum] = std::tuple{arrays...};
        lead(loop, spare, work, spectrum);
    } else {
        lead(loop, work, arrays...);
    }
}

// Prime after prime, `prime`(i, cut) on a run of 2^a blocks (a >= 4), cut
// by `split`.
template <class Prime>
void ntt_entry_primes(uint32_t a, uint32_t primes, Prime&& prime,
                      uint32_t (*split)(uint32_t) = ntt_entry_split_levels) {
    const NttEntryCut cut = NttEntryCut::of(a, split(a));
    for (uint32_t i = 0; i < primes; ++i) prime(i, cut);
}

// What a family's entry steps (below) declare alike: their types, the prime
// count and records of tables that hold them as prime_count and
// prime_records (steps whose tables do not declare their own, which hide
// these), and the four steps the family defines for its own types.
template <class TablesT, class LayoutT, class WorkT, class AreaT, class RecordT>
struct NttEntryStepsOf {
    using Tables = TablesT;
    using Layout = LayoutT;
    using Work = WorkT;
    using Area = AreaT;
    using Rec = RecordT;

    static uint32_t primes(const Tables& t) { return t.prime_count; }
    static const Rec& record(const Tables& t, uint32_t i) { return t.prime_records[i]; }

    static void top_forward(const Tables& t, const Layout& l, const Rec& r, const NttRowGroups& g, Work* work,
                            const Area* area);
    static void top_inverse(const Tables& t, const Layout& l, const Rec& r, const NttRowGroups& g, Work* work,
                            Area* area);
    template <NttEntryOp op, class... A>
    static void whole(const Tables& t, const Layout& l, uint32_t a, Work* work, A... arrays);
    template <NttEntryOp op, class... A>
    static void blocks(const Tables& t, const Layout& l, const Rec& r, const NttEntryCut& k, Work* work,
                       A... arrays);
};

// part and block_words of entry steps whose layout gives them as members:
// prime i's segment of an area i `Segment` on, in units of SegmentUnits
// elements of the area (bytes where it is void), and a work block `Block`
// units of BlockUnits lanes.
template <auto Segment, uint64_t SegmentUnits, auto Block, uint64_t BlockUnits>
struct NttEntryPartsOf {
    template <class L, class T>
    static T* part(const L& l, T* area, uint32_t i) {
        const uint64_t offset = uint64_t(i) * SegmentUnits * (l.*Segment);
        if constexpr (std::is_void_v<T>)
            return static_cast<std::conditional_t<std::is_const_v<T>, const char, char>*>(area) + offset;
        else
            return area + offset;
    }
    template <class L>
    static uint64_t block_words(const L& l) {
        return BlockUnits * uint64_t(l.*Block);
    }
};

// The eight entries on a run of 2^a blocks (a >= 2), every prime, written
// once over a family's entry steps E, which give:
//   Tables, Layout, Work (the work block's lanes), Area (what a stored area
//   points at: Work, or void where the family counts bytes);
//   primes(t), record(t, i), part(l, area, i) (prime i's segment of an
//   area) and block_words(l) (one work block, in Work); split(a) if the
//   cut is not ntt_entry_split_levels; need_work_blocks(l, n) if it checks
//   that its work area holds the n blocks an entry writes;
//   top_forward(t, l, record, groups, work, area), top_inverse(...): the
//   cut's top levels from the area into the work block and back;
//   whole<op>(t, l, a, work, arrays...): runs of four and eight blocks,
//   whose kernels take every prime themselves, on the entry's arrays;
//   blocks<op>(t, l, record, cut, work, arrays...): the blocks' part of the
//   operation on prime i's segments (spare, upper half and keep as below).
// Steps whose kernels take one prime set whole_rounds and give no whole:
// their runs of four and eight blocks go prime by prime as the longer ones,
// every level on top, and blocks<op> takes before the arrays what those
// runs' kernel calls fetch ahead (null on longer runs): the next prime's
// segment of `data` (squares, mul_spectrum) or of `operand` (products), the
// prime's own `data` for the operand's forward, else null.
// Two operands: the operand's spectrum is finished in the work block's
// second half (2^a blocks on) before `data` is read.
template <class E>
struct NttConvEntries {
    using Tables = typename E::Tables;
    using Layout = typename E::Layout;
    using Work = typename E::Work;
    using Area = typename E::Area;
    using Rec = typename E::Rec;
    using Op = NttEntryOp;

    // `data` becomes its stored spectrum.
    static void forward(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data);
    // `data` receives the square of the stored `spectrum` (which may be `data`).
    static void inverse_fsqr(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data,
                             const Area* spectrum);
    // The product of the stored spectra `data` and `spectrum`, over `data`;
    // the block after the run is the last kernel call's scratch.
    static void inverse_fmul(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data,
                             const Area* spectrum);
    // `data` squared in place.
    static void sqr(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data);
    // As sqr, the operand's spectrum into `keep`.
    static void sqr_keep(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data, Area* keep);
    // `data` times the kept `spectrum`; `spare` is one block outside the
    // work block, for the kernels that want one.
    static void mul_spectrum(const Tables& t, const Layout& l, uint32_t a, Work* work, Work* spare, Area* data,
                             const Area* spectrum);
    // `data` times `operand`, which is only read.
    static void mul(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data, const Area* operand);
    // As mul, the operand's spectrum over the operand once it has been read.
    static void mul_keep(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data, Area* operand);

private:
    static constexpr bool rounds = requires { E::whole_rounds; };

    // E's own whole run of a <= 3 levels: whether it ran one.
    template <Op op, class... A>
    [[gnu::always_inline]] static bool whole(const Tables& t, const Layout& l, uint32_t a, Work* work, A... arrays) {
        if constexpr (rounds)
            return false;
        else
            return a <= 3 && (E::template whole<op>(t, l, a, work, arrays...), true);
    }
    [[gnu::always_inline]] static uint32_t split(uint32_t a) {
        if (a <= 3) return a;
        if constexpr (requires { E::split(a); })
            return E::split(a);
        else
            return ntt_entry_split_levels(a);
    }
    static void need(const Layout& l, uint64_t blocks) {
        if constexpr (requires { E::need_work_blocks(l, blocks); }) E::need_work_blocks(l, blocks);
    }
    // E's blocks<op>; `fetch`(i) is prime i's fetch ahead on a whole run.
    template <Op op, class Fetch, class... A>
    [[gnu::always_inline]] static void blocks(const Tables& t, const Layout& l, const Rec& r, uint32_t i,
                                              const NttEntryCut& cut, Work* work, Fetch&& fetch, A... arrays) {
        if constexpr (rounds)
            E::template blocks<op>(t, l, r, cut, work, cut.rest == 0 ? fetch(i) : nullptr, arrays...);
        else
            E::template blocks<op>(t, l, r, cut, work, arrays...);
    }
    static auto next(const Tables& t, const Layout& l, const Area* area) {
        return [&t, &l, area](uint32_t i) -> const Area* {
            return i + 1 < uint32_t(E::primes(t)) ? E::part(l, area, i + 1) : nullptr;
        };
    }
    static constexpr auto no_fetch = [](uint32_t) -> const Area* { return nullptr; };
    // `prime`(record, i, cut) for every prime.
    template <class Prime>
    static void primes(const Tables& t, uint32_t a, Prime&& prime) {
        ntt_entry_primes(
            a, uint32_t(E::primes(t)), [&](uint32_t i, const NttEntryCut& cut) { prime(E::record(t, i), i, cut); },
            split);
    }
    // Down the top levels, the blocks of `op` on the work block, back up,
    // on `data`; `arrays`(i) are the blocks' arrays of prime i.
    template <Op op, class Arrays>
    static void round_trip(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data, Arrays&& arrays) {
        primes(t, a, [&](const auto& r, uint32_t i, const NttEntryCut& cut) {
            const NttRowGroups groups = NttRowGroups::of(cut);
            Area* d = E::part(l, data, i);
            E::top_forward(t, l, r, groups, work, d);
            std::apply([&](auto... x) { blocks<op>(t, l, r, i, cut, work, next(t, l, data), x...); }, arrays(i));
            E::top_inverse(t, l, r, groups, work, d);
        });
    }
    template <Op op, class... Keep>
    static void pair(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data, const Area* operand,
                     Keep*... keep) {
        Work* const upper = work + (E::block_words(l) << a);
        primes(t, a, [&](const auto& r, uint32_t i, const NttEntryCut& cut) {
            const NttRowGroups groups = NttRowGroups::of(cut);
            Area* d = E::part(l, data, i);
            E::top_forward(t, l, r, groups, upper, E::part(l, operand, i));
            blocks<Op::operand>(t, l, r, i, cut, upper, [d](uint32_t) -> const Area* { return d; });
            E::top_forward(t, l, r, groups, work, d);
            blocks<op>(t, l, r, i, cut, work, next(t, l, operand), static_cast<const Work*>(upper),
                       E::part(l, keep, i)...);
            E::top_inverse(t, l, r, groups, work, d);
        });
    }
};

template <class E>
void NttConvEntries<E>::forward(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data) {
    if (whole<Op::forward>(t, l, a, work, data)) return;
    primes(t, a, [&](const auto& r, uint32_t i, const NttEntryCut& cut) {
        Area* d = E::part(l, data, i);
        E::top_forward(t, l, r, NttRowGroups::of(cut), work, d);
        blocks<Op::forward>(t, l, r, i, cut, work, no_fetch, d);
    });
}

template <class E>
void NttConvEntries<E>::inverse_fsqr(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data,
                                     const Area* spectrum) {
    if (whole<Op::inverse_fsqr>(t, l, a, work, data, spectrum)) return;
    primes(t, a, [&](const auto& r, uint32_t i, const NttEntryCut& cut) {
        blocks<Op::inverse_fsqr>(t, l, r, i, cut, work, no_fetch, E::part(l, spectrum, i));
        E::top_inverse(t, l, r, NttRowGroups::of(cut), work, E::part(l, data, i));
    });
}

template <class E>
void NttConvEntries<E>::inverse_fmul(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data,
                                     const Area* spectrum) {
    need(l, (uint64_t(1) << a) + 1);
    if (whole<Op::inverse_fmul>(t, l, a, work, data, spectrum)) return;
    primes(t, a, [&](const auto& r, uint32_t i, const NttEntryCut& cut) {
        Area* d = E::part(l, data, i);
        blocks<Op::inverse_fmul>(t, l, r, i, cut, work, no_fetch, static_cast<const Area*>(d),
                                 E::part(l, spectrum, i));
        E::top_inverse(t, l, r, NttRowGroups::of(cut), work, d);
    });
}

template <class E>
void NttConvEntries<E>::sqr(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data) {
    if (whole<Op::sqr>(t, l, a, work, data)) return;
    round_trip<Op::sqr>(t, l, a, work, data, [](uint32_t) { return std::tuple<>{}; });
}

template <class E>
void NttConvEntries<E>::sqr_keep(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data, Area* keep) {
    if (whole<Op::sqr_keep>(t, l, a, work, data, keep)) return;
    round_trip<Op::sqr_keep>(t, l, a, work, data, [&](uint32_t i) { return std::tuple{E::part(l, keep, i)}; });
}

template <class E>
void NttConvEntries<E>::mul_spectrum(const Tables& t, const Layout& l, uint32_t a, Work* work, Work* spare,
                                     Area* data, const Area* spectrum) {
    if (whole<Op::mul_spectrum>(t, l, a, work, spare, data, spectrum)) return;
    round_trip<Op::mul_spectrum>(t, l, a, work, data,
                                 [&](uint32_t i) { return std::tuple{spare, E::part(l, spectrum, i)}; });
}

template <class E>
void NttConvEntries<E>::mul(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data,
                            const Area* operand) {
    need(l, uint64_t(2) << a);
    if (whole<Op::mul>(t, l, a, work, data, operand)) return;
    pair<Op::mul>(t, l, a, work, data, operand);
}

template <class E>
void NttConvEntries<E>::mul_keep(const Tables& t, const Layout& l, uint32_t a, Work* work, Area* data,
                                 Area* operand) {
    need(l, uint64_t(2) << a);
    if (whole<Op::mul_keep>(t, l, a, work, data, operand)) return;
    pair<Op::mul_keep>(t, l, a, work, data, operand, operand);
}

// A family's runs (ntt_schedule.h) as the entries of its steps E, over the
// slice's work block; the spare block is the slice's row.
template <class E>
struct NttEntryRuns {
    // No member names a type: the family's own Tables and Layout stay the
    // only ones.
    static auto* entry_area(void* p) { return static_cast<typename E::Area*>(p); }
    static auto* entry_area(const void* p) { return static_cast<const typename E::Area*>(p); }

    template <class T, class L, class Slice>
    static void forward_entry(const T& t, const L& l, uint32_t a, const Slice& w, void* s) {
        NttConvEntries<E>::forward(t, l, a, w.column, entry_area(s));
    }
    template <class T, class L, class Slice>
    static void inverse_fsqr_entry(const T& t, const L& l, uint32_t a, const Slice& w, void* d, const void* s) {
        NttConvEntries<E>::inverse_fsqr(t, l, a, w.column, entry_area(d), entry_area(s));
    }
    template <class T, class L, class Slice>
    static void inverse_fmul_entry(const T& t, const L& l, uint32_t a, const Slice& w, void* x, const void* g) {
        NttConvEntries<E>::inverse_fmul(t, l, a, w.column, entry_area(x), entry_area(g));
    }
    template <class T, class L, class Slice>
    static void sqr_entry(const T& t, const L& l, uint32_t a, const Slice& w, void* d) {
        NttConvEntries<E>::sqr(t, l, a, w.column, entry_area(d));
    }
    template <class T, class L, class Slice>
    static void sqr_keep_entry(const T& t, const L& l, uint32_t a, const Slice& w, void* d, void* k) {
        NttConvEntries<E>::sqr_keep(t, l, a, w.column, entry_area(d), entry_area(k));
    }
    template <class T, class L, class Slice>
    static void mul_spectrum_entry(const T& t, const L& l, uint32_t a, const Slice& w, void* d, const void* k) {
        NttConvEntries<E>::mul_spectrum(t, l, a, w.column, w.row, entry_area(d), entry_area(k));
    }
    template <class T, class L, class Slice>
    static void mul_entry(const T& t, const L& l, uint32_t a, const Slice& w, void* x, void* y) {
        NttConvEntries<E>::mul(t, l, a, w.column, entry_area(x), entry_area(y));
    }
    template <class T, class L, class Slice>
    static void mul_keep_entry(const T& t, const L& l, uint32_t a, const Slice& w, void* x, void* y) {
        NttConvEntries<E>::mul_keep(t, l, a, w.column, entry_area(x), entry_area(y));
    }
};

}  // namespace kvp
