// The base cases of the integer families' column transforms across blocks,
// written once over a family's lanes: the last two or three levels of a
// column on 4 or 8 points, cyclic or weighted (point m times the weight of
// level n + 1 just before its first forward butterfly, just after its last
// inverse one), the forward fetching its points through the input stage
// first, the inverse handing them to the output stage last. The top cases
// are whole 4- or 8-point transforms whose distance-1 level the family
// fuses with its twists and its move to or from its compact array. The
// macros at the end declare and define a family's named cases over them.
//
// The pairs run in halves order: the eight-point network's first level,
// then the rest on points 0..3, then on 4..7, so that each half stays in
// cache (the inverse mirrors it). Pair (lo, hi) at distance d is level
// L - 1 - log2 d; it takes entry column + (lo mod d) 2^(n - L) of the
// family's table n - level, point m's weight entry column + m 2^(n - L) of
// table n + 1. Col false: the column is 0, entry 0 is the plain butterfly
// and point 0 keeps its weight 1. The top cases have n = L and column 0.
//
// A prime's points give: Pair, the twiddle type; table<Forward>(level);
// butterflies<Forward, Unit>(lo, hi, w) over the pair's points;
// weigh<Forward>(m, w) on point m (NttBasePoints over a family's lanes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "transforms/ntt/stages.h"

namespace kvp {

// Where a base case's points lie and which stage blocks they are: point m
// at data + m point_words words, stage block position + m position_step.
template <class Word>
struct NttPointWalk {
    Word* data;
    uint64_t point_words;
    uint64_t position;
    uint64_t position_step;

    Word* point(uint32_t m) const { return data + m * point_words; }
    uint64_t block(uint32_t m) const { return position + m * position_step; }
};

// Which case a dispatcher runs: the levels left in the column (2 or 3; any
// other count runs none), the whole transform's level count n, the column.
struct NttBaseColumn {
    uint32_t case_levels;
    uint32_t levels;
    uint64_t column;
};

namespace ntt_base_pairs {
inline constexpr uint8_t fwd4[4][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
inline constexpr uint8_t inv4[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
inline constexpr uint8_t fwd8[12][2] = {{0, 4}, {2, 6}, {1, 5}, {3, 7}, {0, 2}, {1, 3},
                                        {0, 1}, {2, 3}, {4, 6}, {5, 7}, {4, 5}, {6, 7}};
inline constexpr uint8_t inv8[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                                        {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

template <uint32_t L, bool Forward>
constexpr const auto& halves() {
    static_assert(L == 2 || L == 3);
    if constexpr (L == 2) return Forward ? fwd4 : inv4;
    else return Forward ? fwd8 : inv8;
}
}  // namespace ntt_base_pairs

// All 2^L points fetched before any arithmetic, each call naming the next
// block and the last no_next_block.
template <uint32_t L, class Word>
void ntt_read_points(InputStage& stage, const NttPointWalk<Word>& walk, void* scratch) {
    constexpr uint32_t P = 1u << L;
    for (uint32_t m = 0; m < P; ++m)
        stage.read_block(walk.point(m), walk.block(m), scratch, m + 1 < P ? walk.block(m + 1) : no_next_block);
}

// All 2^L points handed over after all arithmetic, every check value ORed
// into *status.
template <uint32_t L, class Word>
void ntt_write_points(uint64_t* status, OutputStage& stage, const NttPointWalk<Word>& walk, void* scratch) {
    for (uint32_t m = 0; m < (1u << L); ++m) *status |= stage.write_block(walk.point(m), walk.block(m), scratch);
}

// One prime's network; `levels` is n. With a fuse, each distance-1 pair
// runs fuse(lo, hi) in its place; a quad's two such pairs come back to back.
template <uint32_t L, bool Forward, bool Weighted, bool Col, class Prime, class Fuse = std::nullptr_t>
void ntt_base_network(const Prime& prime, uint32_t levels, uint64_t column, const Fuse& fuse = nullptr) {
    constexpr bool Top = !std::is_null_pointer_v<Fuse>;
    using Pair = typename Prime::Pair;
    constexpr uint32_t P = 1u << L;
    const uint64_t spacing = uint64_t(1) << (levels - L);
    const auto weigh = [&](uint32_t m) {
        if (Col || m != 0)
            prime.template weigh<Forward>(m, prime.template table<Forward>(levels + 1)[column + m * spacing]);
    };
    for (const auto& pr : ntt_base_pairs::halves<L, Forward>()) {
        const uint32_t lo = pr[0], hi = pr[1], d = hi - lo;
        if constexpr (Top) {
            if (d == 1) {
                fuse(lo, hi);
                continue;
            }
        }
        const bool first_level = d == P / 2;
        if (Forward && Weighted && first_level) weigh(lo), weigh(hi);
        const uint64_t u = lo & (d - 1);
        if (!Col && u == 0) {
            prime.template butterflies<Forward, true>(lo, hi, Pair{});
        } else {
            const uint32_t level = L - 1 - uint32_t(__builtin_ctz(d));
            const Pair& w = prime.template table<Forward>(levels - level)[column + u * spacing];
            prime.template butterflies<Forward, false>(lo, hi, w);
        }
        if (!Forward && Weighted && first_level) weigh(lo), weigh(hi);
    }
}

// A prime's points for the network over a family's lanes, which give Word,
// Pair, sweep<Forward, Unit>(u, v, w) on a pair of points and weight(u, w).
template <uint32_t L, class Lanes>
struct NttBasePoints {
    using Pair = typename Lanes::Pair;
    using Word = typename Lanes::Word;
    Lanes lanes;
    const Pair* const* fwd;
    const Pair* const* inv;
    Word* at[1u << L];

    // Point m at walk.point(m) + offset (the prime's part of the point).
    NttBasePoints(const Lanes& l, const Pair* const* f, const Pair* const* i, const NttPointWalk<Word>& walk,
                  uint64_t offset)
        : lanes(l), fwd(f), inv(i) {
        for (uint32_t m = 0; m < (1u << L); ++m) at[m] = walk.point(m) + offset;
    }
    template <bool Forward>
    const Pair* table(uint32_t level) const {
        return (Forward ? fwd : inv)[level];
    }
    template <bool Forward, bool Unit>
    void butterflies(uint32_t lo, uint32_t hi, const Pair& w) const {
        lanes.template sweep<Forward, Unit>(at[lo], at[hi], w);
    }
    template <bool>
    void weigh(uint32_t m, const Pair& w) const {
        lanes.weight(at[m], w);
    }
};

// A family's primes over a walk: Lanes::of(record, layout) are a prime's
// lanes, Lanes::tables(record) its forward and inverse tables,
// Lanes::offset(layout, j) the words of prime j's part of a point.
template <class Tables, class Layout, class Lanes>
struct NttBasePrimes {
    const Tables& tables;
    const Layout& layout;
    const NttPointWalk<typename Lanes::Word>& walk;

    uint32_t prime_count() const { return tables.prime_count; }
    template <uint32_t L>
    NttBasePoints<L, Lanes> prime(uint32_t j) const {
        const auto& r = tables.prime_records[j];
        const auto [fwd, inv] = Lanes::tables(r);
        return {Lanes::of(r, layout), fwd, inv, walk, Lanes::offset(layout, j)};
    }
};

// The column cases over every prime of the family, whose prime<L>(j) gives
// prime j's points.
template <uint32_t L, bool Weighted, bool Col, class Family, class Word>
void ntt_base_forward(const Family& family, InputStage& stage, const NttPointWalk<Word>& walk, uint32_t levels,
                      uint64_t column, void* scratch) {
    ntt_read_points<L>(stage, walk, scratch);
    for (uint32_t j = 0; j < family.prime_count(); ++j)
        ntt_base_network<L, true, Weighted, Col>(family.template prime<L>(j), levels, column);
}

template <uint32_t L, bool Weighted, bool Col, class Family, class Word>
void ntt_base_inverse(const Family& family, uint64_t* status, OutputStage& stage, const NttPointWalk<Word>& walk,
                      uint32_t levels, uint64_t column, void* scratch) {
    for (uint32_t j = 0; j < family.prime_count(); ++j)
        ntt_base_network<L, false, Weighted, Col>(family.template prime<L>(j), levels, column);
    ntt_write_points<L>(status, stage, walk, scratch);
}

// Column 0 runs the plain form.
template <uint32_t L, bool Weighted, class Family, class Word>
void ntt_base_forward_at(const Family& family, InputStage& stage, const NttPointWalk<Word>& walk, uint32_t levels,
                         uint64_t column, void* scratch) {
    if (column == 0) ntt_base_forward<L, Weighted, false>(family, stage, walk, levels, 0, scratch);
    else ntt_base_forward<L, Weighted, true>(family, stage, walk, levels, column, scratch);
}

template <uint32_t L, bool Weighted, class Family, class Word>
void ntt_base_inverse_at(const Family& family, uint64_t* status, OutputStage& stage, const NttPointWalk<Word>& walk,
                         uint32_t levels, uint64_t column, void* scratch) {
    if (column == 0) ntt_base_inverse<L, Weighted, false>(family, status, stage, walk, levels, 0, scratch);
    else ntt_base_inverse<L, Weighted, true>(family, status, stage, walk, levels, column, scratch);
}

// The top cases over every prime: fuse(points, j, lo, hi) runs prime j's
// distance-1 pair (lo, hi).
template <uint32_t L, bool Weighted, class Family, class Word, class Fuse>
void ntt_base_top_forward(const Family& family, InputStage& stage, const NttPointWalk<Word>& walk, void* scratch,
                          const Fuse& fuse) {
    ntt_read_points<L>(stage, walk, scratch);
    for (uint32_t j = 0; j < family.prime_count(); ++j) {
        const auto points = family.template prime<L>(j);
        ntt_base_network<L, true, Weighted, false>(points, L, 0, [&](uint32_t lo, uint32_t hi) {
            fuse(points, j, lo, hi);
        });
    }
}

template <uint32_t L, bool Weighted, class Family, class Word, class Fuse>
void ntt_base_top_inverse(const Family& family, uint64_t* status, OutputStage& stage, const NttPointWalk<Word>& walk,
                          void* scratch, const Fuse& fuse) {
    for (uint32_t j = 0; j < family.prime_count(); ++j) {
        const auto points = family.template prime<L>(j);
        ntt_base_network<L, false, Weighted, false>(points, L, 0, [&](uint32_t lo, uint32_t hi) {
            fuse(points, j, lo, hi);
        });
    }
    ntt_write_points<L>(status, stage, walk, scratch);
}

// The base-case rule, once: two levels left run f on 2, three on 3 (as
// integral constants), and return 1; any other count returns 0, nothing done.
template <class F>
uint32_t ntt_base_by_levels(uint32_t case_levels, const F& f) {
    if (case_levels == 2) f(std::integral_constant<uint32_t, 2>{});
    else if (case_levels == 3) f(std::integral_constant<uint32_t, 3>{});
    else return 0;
    return 1;
}

template <bool Weighted, class Family, class Word>
uint32_t ntt_base_dispatch_forward(const Family& family, InputStage& stage, const NttPointWalk<Word>& walk,
                                   const NttBaseColumn& at, void* scratch) {
    return ntt_base_by_levels(at.case_levels, [&](auto l) {
        ntt_base_forward_at<decltype(l)::value, Weighted>(family, stage, walk, at.levels, at.column, scratch);
    });
}

template <bool Weighted, class Family, class Word>
uint32_t ntt_base_dispatch_inverse(const Family& family, uint64_t* status, OutputStage& stage,
                                   const NttPointWalk<Word>& walk, const NttBaseColumn& at, void* scratch) {
    return ntt_base_by_levels(at.case_levels, [&](auto l) {
        ntt_base_inverse_at<decltype(l)::value, Weighted>(family, status, stage, walk, at.levels, at.column, scratch);
    });
}

// A family's cases behind its named entry points, over the Lanes of
// NttBasePrimes: point m at data + m step row_stride vectors (the layout's
// row_stride), stage block position + m position_step; fwd/inv `weighted`
// picks the weighted cases at run time.
template <class TablesT, class LayoutT, class Lanes>
struct NttBaseEntries {
    using Tables = TablesT;
    using Layout = LayoutT;
    using Word = typename Lanes::Word;
    using Primes = NttBasePrimes<Tables, Layout, Lanes>;
    using Walk = NttPointWalk<Word>;

    static Walk walk(const Layout& layout, Word* data, uint64_t step, uint64_t position, uint64_t position_step) {
        return {data, 32 / sizeof(Word) * step * layout.row_stride, position, position_step};
    }

    template <uint32_t L, bool Weighted, bool Col>
    static void forward(const Tables& tables, const Layout& layout, InputStage& stage, uint64_t position,
                        uint64_t position_step, Word* data, uint64_t step, uint32_t levels, uint64_t column,
                        void* scratch) {
        const Walk w = walk(layout, data, step, position, position_step);
        ntt_base_forward<L, Weighted, Col>(Primes{tables, layout, w}, stage, w, levels, column, scratch);
    }

    template <uint32_t L, bool Weighted, bool Col>
    static void inverse(const Tables& tables, const Layout& layout, uint64_t* status, OutputStage& stage,
                        uint64_t position, uint64_t position_step, Word* data, uint64_t step, uint32_t levels,
                        uint64_t column, void* scratch) {
        const Walk w = walk(layout, data, step, position, position_step);
        ntt_base_inverse<L, Weighted, Col>(Primes{tables, layout, w}, status, stage, w, levels, column, scratch);
    }

    template <bool Weighted>
    static uint32_t dispatch_forward(const Tables& tables, const Layout& layout, InputStage& stage, const Walk& w,
                                     const NttBaseColumn& at, void* scratch) {
        return ntt_base_dispatch_forward<Weighted>(Primes{tables, layout, w}, stage, w, at, scratch);
    }

    template <bool Weighted>
    static uint32_t dispatch_inverse(const Tables& tables, const Layout& layout, uint64_t* status, OutputStage& stage,
                                     const Walk& w, const NttBaseColumn& at, void* scratch) {
        return ntt_base_dispatch_inverse<Weighted>(Primes{tables, layout, w}, status, stage, w, at, scratch);
    }

    static uint32_t dispatch_forward(bool weighted, const Tables& tables, const Layout& layout, InputStage& stage,
                                     const Walk& w, const NttBaseColumn& at, void* scratch) {
        return weighted ? dispatch_forward<true>(tables, layout, stage, w, at, scratch)
                        : dispatch_forward<false>(tables, layout, stage, w, at, scratch);
    }

    static uint32_t dispatch_inverse(bool weighted, const Tables& tables, const Layout& layout, uint64_t* status,
                                     OutputStage& stage, const Walk& w, const NttBaseColumn& at, void* scratch) {
        return weighted ? dispatch_inverse<true>(tables, layout, status, stage, w, at, scratch)
                        : dispatch_inverse<false>(tables, layout, status, stage, w, at, scratch);
    }

    // The top cases: point m is the m-th point from data (step 1).
    template <uint32_t L, bool Weighted, class Fuse>
    static void top_forward(const Tables& tables, const Layout& layout, InputStage& stage, uint64_t position,
                            uint64_t position_step, Word* data, void* scratch, const Fuse& fuse) {
        const Walk w = walk(layout, data, 1, position, position_step);
        ntt_base_top_forward<L, Weighted>(Primes{tables, layout, w}, stage, w, scratch, fuse);
    }

    template <uint32_t L, bool Weighted, class Fuse>
    static void top_inverse(const Tables& tables, const Layout& layout, uint64_t* status, OutputStage& stage,
                            uint64_t position, uint64_t position_step, Word* data, void* scratch, const Fuse& fuse) {
        const Walk w = walk(layout, data, 1, position, position_step);
        ntt_base_top_inverse<L, Weighted>(Primes{tables, layout, w}, status, stage, w, scratch, fuse);
    }
};

// A family's named column cases, prefix_base_{fwd,inv}<name> at column 0
// and prefix_base_{fwd,inv}<name>_col at a column offset, declared over its
// Tables, Layout and Word, defined over its NttBaseEntries E.
#define KVP_NTT_BASE_COLUMN_CASES(prefix, name, Tables, Layout, Word)                                              \
    void prefix##_base_fwd##name(const Tables& tables, const Layout& layout, InputStage& stage, uint64_t position,   \
                                 uint64_t position_step, Word* data, uint64_t point_step, uint32_t levels,          \
                                 void* scratch);                                                                    \
    void prefix##_base_fwd##name##_col(const Tables& tables, const Layout& layout, InputStage& stage,                \
                                       uint64_t position, uint64_t position_step, Word* data, uint64_t point_step,  \
                                       uint32_t levels, uint64_t column, void* scratch);                            \
    void prefix##_base_inv##name(const Tables& tables, const Layout& layout, uint64_t* status, OutputStage& stage,  \
                                 uint64_t position, uint64_t position_step, Word* data, uint64_t point_step,        \
                                 uint32_t levels, void* scratch);                                                   \
    void prefix##_base_inv##name##_col(const Tables& tables, const Layout& layout, uint64_t* status,                \
                                       OutputStage& stage, uint64_t position, uint64_t position_step, Word* data,   \
                                       uint64_t point_step, uint32_t levels, uint64_t column, void* scratch);

#define KVP_NTT_BASE_COLUMN_CASES_DEFINE(prefix, name, E, L, Weighted)                                             \
    void prefix##_base_fwd##name(const E::Tables& tables, const E::Layout& layout, InputStage& stage,               \
                                 uint64_t position, uint64_t position_step, E::Word* data, uint64_t point_step,     \
                                 uint32_t levels, void* scratch) {                                                  \
        E::forward<L, Weighted, false>(tables, layout, stage, position, position_step, data, point_step, levels, 0, \
                                       scratch);                                                                    \
    }                                                                                                               \
    void prefix##_base_fwd##name##_col(const E::Tables& tables, const E::Layout& layout, InputStage& stage,         \
                                       uint64_t position, uint64_t position_step, E::Word* data,                    \
                                       uint64_t point_step, uint32_t levels, uint64_t column, void* scratch) {      \
        E::forward<L, Weighted, true>(tables, layout, stage, position, position_step, data, point_step, levels,     \
                                      column, scratch);                                                             \
    }                                                                                                               \
    void prefix##_base_inv##name(const E::Tables& tables, const E::Layout& layout, uint64_t* status,                \
                                 OutputStage& stage, uint64_t position, uint64_t position_step, E::Word* data,      \
                                 uint64_t point_step, uint32_t levels, void* scratch) {                             \
        E::inverse<L, Weighted, false>(tables, layout, status, stage, position, position_step, data, point_step,    \
                                       levels, 0, scratch);                                                         \
    }                                                                                                               \
    void prefix##_base_inv##name##_col(const E::Tables& tables, const E::Layout& layout, uint64_t* status,          \
                                       OutputStage& stage, uint64_t position, uint64_t position_step,               \
                                       E::Word* data, uint64_t point_step, uint32_t levels, uint64_t column,        \
                                       void* scratch) {                                                             \
        E::inverse<L, Weighted, true>(tables, layout, status, stage, position, position_step, data, point_step,     \
                                      levels, column, scratch);                                                     \
    }

// A family's dispatchers fwd and inv by the levels left (case_levels),
// taking the walk in the family's steps as its column cases do.
#define KVP_NTT_BASE_DISPATCHERS(fwd, inv, Tables, Layout, Word)                                                   \
    uint32_t fwd(const Tables& tables, const Layout& layout, InputStage& stage, uint64_t position,                  \
                 uint64_t position_step, uint32_t case_levels, Word* data, uint64_t point_step, uint32_t levels,    \
                 uint64_t column, void* scratch);                                                                   \
    uint32_t inv(const Tables& tables, const Layout& layout, uint64_t* status, OutputStage& stage,                  \
                 uint64_t position, uint64_t position_step, uint32_t case_levels, Word* data, uint64_t point_step,  \
                 uint32_t levels, uint64_t column, void* scratch);

#define KVP_NTT_BASE_DISPATCHERS_DEFINE(fwd, inv, E, Weighted)                                                     \
    uint32_t fwd(const E::Tables& tables, const E::Layout& layout, InputStage& stage, uint64_t position,            \
                 uint64_t position_step, uint32_t case_levels, E::Word* data, uint64_t point_step, uint32_t levels, \
                 uint64_t column, void* scratch) {                                                                  \
        return E::dispatch_forward<Weighted>(tables, layout, stage,                                                 \
                                             E::walk(layout, data, point_step, position, position_step),            \
                                             {case_levels, levels, column}, scratch);                               \
    }                                                                                                               \
    uint32_t inv(const E::Tables& tables, const E::Layout& layout, uint64_t* status, OutputStage& stage,            \
                 uint64_t position, uint64_t position_step, uint32_t case_levels, E::Word* data,                    \
                 uint64_t point_step, uint32_t levels, uint64_t column, void* scratch) {                            \
        return E::dispatch_inverse<Weighted>(tables, layout, status, stage,                                         \
                                             E::walk(layout, data, point_step, position, position_step),            \
                                             {case_levels, levels, column}, scratch);                               \
    }

// A family's column cases of one set (cyclic or weighted) on 4 and 8
// points, prefix_base_{fwd,inv}{4,8}_set[_col], and their dispatchers fwd
// and inv.
#define KVP_NTT_BASE_COLUMN_SET(prefix, set, fwd, inv, Tables, Layout, Word)                                         \
    KVP_NTT_BASE_COLUMN_CASES(prefix, 4_##set, Tables, Layout, Word)                                                 \
    KVP_NTT_BASE_COLUMN_CASES(prefix, 8_##set, Tables, Layout, Word)                                                 \
    KVP_NTT_BASE_DISPATCHERS(fwd, inv, Tables, Layout, Word)

#define KVP_NTT_BASE_COLUMN_SET_DEFINE(prefix, set, fwd, inv, E, Weighted)                                           \
    KVP_NTT_BASE_COLUMN_CASES_DEFINE(prefix, 4_##set, E, 2, Weighted)                                                \
    KVP_NTT_BASE_COLUMN_CASES_DEFINE(prefix, 8_##set, E, 3, Weighted)                                                \
    KVP_NTT_BASE_DISPATCHERS_DEFINE(fwd, inv, E, Weighted)

// A family's top cases picked by the level count and `weighted` at run
// time: Top::forward<L, Weighted>(a...) or Top::inverse<L, Weighted>(a...).
template <class Top>
struct NttBaseTopPick {
    template <class... A>
    static uint32_t forward(bool weighted, uint32_t case_levels, A&&... a) {
        return ntt_base_by_levels(case_levels, [&](auto l) {
            constexpr uint32_t L = decltype(l)::value;
            (weighted ? Top::template forward<L, true> : Top::template forward<L, false>)(a...);
        });
    }
    template <class... A>
    static uint32_t inverse(bool weighted, uint32_t case_levels, A&&... a) {
        return ntt_base_by_levels(case_levels, [&](auto l) {
            constexpr uint32_t L = decltype(l)::value;
            (weighted ? Top::template inverse<L, true> : Top::template inverse<L, false>)(a...);
        });
    }
};

// A family's top cases over its NttBaseEntries E, the Top of the macros
// below: Fuse::make<Forward>(tables, layout, operand, position_step, records)
// gives the fuse of the distance-1 pairs with the twists of `records` and the
// move to (forward) or from the operand array.
template <class E, class RecordsT, class Fuse>
struct NttBaseTopCases {
    using Tables = typename E::Tables;
    using Layout = typename E::Layout;
    using Word = typename E::Word;
    using Records = RecordsT;

    template <uint32_t L, bool Weighted>
    static void forward(const Tables& tables, const Layout& layout, InputStage& stage, uint64_t position, Word* work,
                        void* scratch, Word* dest, uint64_t position_step, const Records& records) {
        E::template top_forward<L, Weighted>(tables, layout, stage, position, position_step, work, scratch,
                                             Fuse::template make<true>(tables, layout, dest, position_step, records));
    }
    template <uint32_t L, bool Weighted>
    static void inverse(const Tables& tables, const Layout& layout, uint64_t* status, OutputStage& stage,
                        uint64_t position, Word* work, void* scratch, const Word* src, uint64_t position_step,
                        const Records& records) {
        E::template top_inverse<L, Weighted>(tables, layout, status, stage, position, position_step, work, scratch,
                                             Fuse::template make<false>(tables, layout, src, position_step, records));
    }
};

// The same cases, one body per case out of line.
template <class E, class RecordsT, class Fuse>
struct NttBaseTopCasesOutOfLine : NttBaseTopCases<E, RecordsT, Fuse> {
    using Inline = NttBaseTopCases<E, RecordsT, Fuse>;
    using typename Inline::Tables, typename Inline::Layout, typename Inline::Word, typename Inline::Records;

    template <uint32_t L, bool Weighted>
    [[gnu::noinline]] static void forward(const Tables& tables, const Layout& layout, InputStage& stage,
                                          uint64_t position, Word* work, void* scratch, Word* dest,
                                          uint64_t position_step, const Records& records) {
        Inline::template forward<L, Weighted>(tables, layout, stage, position, work, scratch, dest, position_step,
                                              records);
    }
    template <uint32_t L, bool Weighted>
    [[gnu::noinline]] static void inverse(const Tables& tables, const Layout& layout, uint64_t* status,
                                          OutputStage& stage, uint64_t position, Word* work, void* scratch,
                                          const Word* src, uint64_t position_step, const Records& records) {
        Inline::template inverse<L, Weighted>(tables, layout, status, stage, position, work, scratch, src,
                                              position_step, records);
    }
};

// A family's named top cases fwd and inv over its Top (an NttBaseTopCases
// naming the Tables, Layout, Word and Records of its fused move): point m is the m-th
// work point from `work`, stage block position + m position_step, its
// fused move going to `dest` or coming from `src` as the records say. The
// dispatchers take the level count as their base steps do.
#define KVP_NTT_BASE_TOP_CASES(fwd, inv, Tables, Layout, Word, Records)                                            \
    void fwd(const Tables& tables, const Layout& layout, InputStage& stage, uint64_t position, Word* work,           \
             void* scratch, Word* dest, uint64_t position_step, const Records& records);                            \
    void inv(const Tables& tables, const Layout& layout, uint64_t* status, OutputStage& stage, uint64_t position,   \
             Word* work, void* scratch, const Word* src, uint64_t position_step, const Records& records);

#define KVP_NTT_BASE_TOP_CASES_DEFINE(fwd, inv, Top, L, Weighted)                                                  \
    void fwd(const Top::Tables& tables, const Top::Layout& layout, InputStage& stage, uint64_t position,            \
             Top::Word* work, void* scratch, Top::Word* dest, uint64_t position_step, const Top::Records& records) { \
        Top::forward<L, Weighted>(tables, layout, stage, position, work, scratch, dest, position_step, records);    \
    }                                                                                                               \
    void inv(const Top::Tables& tables, const Top::Layout& layout, uint64_t* status, OutputStage& stage,            \
             uint64_t position, Top::Word* work, void* scratch, const Top::Word* src, uint64_t position_step,       \
             const Top::Records& records) {                                                                         \
        Top::inverse<L, Weighted>(tables, layout, status, stage, position, work, scratch, src, position_step,       \
                                  records);                                                                         \
    }

#define KVP_NTT_BASE_TOP_DISPATCHERS(fwd, inv, Tables, Layout, Word, Records)                                      \
    uint32_t fwd(const Tables& tables, const Layout& layout, InputStage& stage, uint64_t position,                 \
                 uint32_t case_levels, Word* work, void* scratch, Word* dest, uint64_t position_step,               \
                 const Records& records);                                                                           \
    uint32_t inv(const Tables& tables, const Layout& layout, uint64_t* status, OutputStage& stage,                  \
                 uint64_t position, uint32_t case_levels, Word* work, void* scratch, const Word* src,               \
                 uint64_t position_step, const Records& records);

#define KVP_NTT_BASE_TOP_DISPATCHERS_DEFINE(fwd, inv, Top, Weighted)                                               \
    uint32_t fwd(const Top::Tables& tables, const Top::Layout& layout, InputStage& stage, uint64_t position,        \
                 uint32_t case_levels, Top::Word* work, void* scratch, Top::Word* dest, uint64_t position_step,     \
                 const Top::Records& records) {                                                                     \
        return NttBaseTopPick<Top>::forward(Weighted, case_levels, tables, layout, stage, position, work, scratch,  \
                                            dest, position_step, records);                                          \
    }                                                                                                               \
    uint32_t inv(const Top::Tables& tables, const Top::Layout& layout, uint64_t* status, OutputStage& stage,        \
                 uint64_t position, uint32_t case_levels, Top::Word* work, void* scratch, const Top::Word* src,     \
                 uint64_t position_step, const Top::Records& records) {                                             \
        return NttBaseTopPick<Top>::inverse(Weighted, case_levels, tables, layout, status, stage, position, work,   \
                                            scratch, src, position_step, records);                                  \
    }

// A family's top cases of one set on 4 and 8 points,
// top_{fwd,inv}{4,8}_set, and their dispatchers fwd and inv.
#define KVP_NTT_BASE_TOP_SET(top, set, fwd, inv, Tables, Layout, Word, Records)                                      \
    KVP_NTT_BASE_TOP_CASES(top##_fwd4_##set, top##_inv4_##set, Tables, Layout, Word, Records)                        \
    KVP_NTT_BASE_TOP_CASES(top##_fwd8_##set, top##_inv8_##set, Tables, Layout, Word, Records)                        \
    KVP_NTT_BASE_TOP_DISPATCHERS(fwd, inv, Tables, Layout, Word, Records)

#define KVP_NTT_BASE_TOP_SET_DEFINE(top, set, fwd, inv, Top, Weighted)                                               \
    KVP_NTT_BASE_TOP_CASES_DEFINE(top##_fwd4_##set, top##_inv4_##set, Top, 2, Weighted)                              \
    KVP_NTT_BASE_TOP_CASES_DEFINE(top##_fwd8_##set, top##_inv8_##set, Top, 3, Weighted)                              \
    KVP_NTT_BASE_TOP_DISPATCHERS_DEFINE(fwd, inv, Top, Weighted)

}  // namespace kvp
