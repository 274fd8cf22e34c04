#include "numbers/word_split.h"

#include <immintrin.h>

#include <cstddef>
#include <utility>

// In a unity batch this file is not the main file, and GCC then warns that
// lambdas of the exported templates capture its file-local types; those
// templates are instantiated in this file only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"

namespace kvp {
namespace {

// Unrolls f(integral_constant<unsigned, 0>) ... f(integral_constant<unsigned, N-1>)
// so that every bit offset below is a compile-time constant.
template <class F, std::size_t... I>
[[gnu::always_inline]] inline void static_for_impl(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<unsigned, I>{}), ...);
}
template <unsigned N, class F>
[[gnu::always_inline]] inline void static_for(F&& f) {
    static_for_impl(f, std::make_index_sequence<N>{});
}

constexpr uint64_t low_mask(unsigned bits) { return (uint64_t{1} << bits) - 1; }

template <unsigned W>
constexpr unsigned field_width(unsigned j) {
    return WordSplitShape<W>::half_top && j + 1 == WordSplitShape<W>::fields ? 24 : 48;
}

// One lane. `d` (the distance to the upper lane's element) is unused.
struct SplitLane1 {
    using V = uint64_t;
    static V zero() { return 0; }
    static V load(const uint64_t* p, uint64_t) { return *p; }
    static void store(uint64_t* p, uint64_t, V v) { *p = v; }
    static V add(V a, V b) { return a + b; }
    static V mask(V a, uint64_t m) { return a & m; }
    static V bor(V a, V b) { return a | b; }
    template <unsigned S>
    static V shl(V a) { return a << S; }
    template <unsigned S>
    static V shr(V a) { return a >> S; }
    template <unsigned S>
    static V sar(V a) { return static_cast<uint64_t>(static_cast<int64_t>(a) >> S); }
};

// Two SSE lanes: lane 0 at p[0], lane 1 at p[d]. Used for cutting and
// merging; the carry chains run as two interleaved scalar chains instead
// (SplitLanePair), as SSE/AVX2 lack a 64-bit arithmetic shift.
struct SplitLane2 {
    using V = __m128i;
    static V zero() { return _mm_setzero_si128(); }
    static V load(const uint64_t* p, uint64_t d) {
        return _mm_set_epi64x(static_cast<long long>(p[d]), static_cast<long long>(p[0]));
    }
    static void store(uint64_t* p, uint64_t d, V v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        p[d] = static_cast<uint64_t>(_mm_extract_epi64(v, 1));
    }
    static V mask(V a, uint64_t m) { return _mm_and_si128(a, _mm_set1_epi64x(static_cast<long long>(m))); }
    static V bor(V a, V b) { return _mm_or_si128(a, b); }
    template <unsigned S>
    static V shl(V a) { return _mm_slli_epi64(a, S); }
    template <unsigned S>
    static V shr(V a) { return _mm_srli_epi64(a, S); }
};

// Two interleaved scalar chains (the carry lanes).
struct SplitLanePair {
    struct V {
        uint64_t lo, hi;
    };
    static V zero() { return {0, 0}; }
    static V load(const uint64_t* p, uint64_t d) { return {p[0], p[d]}; }
    static void store(uint64_t* p, uint64_t d, V v) {
        p[0] = v.lo;
        p[d] = v.hi;
    }
    static V add(V a, V b) { return {a.lo + b.lo, a.hi + b.hi}; }
    static V mask(V a, uint64_t m) { return {a.lo & m, a.hi & m}; }
    template <unsigned S>
    static V shl(V a) { return {a.lo << S, a.hi << S}; }
    template <unsigned S>
    static V sar(V a) {
        return {static_cast<uint64_t>(static_cast<int64_t>(a.lo) >> S),
                static_cast<uint64_t>(static_cast<int64_t>(a.hi) >> S)};
    }
};

// One serial step of points starting at `point`; the upper lane reads its
// words `word_d` words further and writes its fields `point_d` points further.
template <unsigned W, class L>
[[gnu::always_inline]] inline void split_step(const uint64_t* words, uint64_t word_d, uint64_t* planes, uint64_t n,
                                              uint64_t point, uint64_t point_d) {
    using Shape = WordSplitShape<W>;
    using V = typename L::V;
    V w[Shape::step_words];
    static_for<Shape::step_words>([&](auto k) { w[k] = L::load(words + k, word_d); });
    static_for<Shape::step>([&](auto pc) {
        static_for<Shape::fields>([&](auto jc) {
            constexpr unsigned p = decltype(pc)::value, j = decltype(jc)::value;
            constexpr unsigned width = field_width<W>(j);
            constexpr unsigned bit = p * W + 48 * j, word = bit / 64, sh = bit % 64;
            V v = L::template shr<sh>(w[word]);
            if constexpr (sh + width > 64) v = L::bor(v, L::template shl<64 - sh>(w[word + 1]));
            L::store(planes + j * n + point + p, point_d, L::mask(v, low_mask(width)));
        });
    });
}

template <unsigned W, class L>
[[gnu::always_inline]] inline void merge_step(const uint64_t* planes, uint64_t n, uint64_t point, uint64_t point_d,
                                              uint64_t* words, uint64_t word_d) {
    using Shape = WordSplitShape<W>;
    using V = typename L::V;
    V w[Shape::step_words];
    static_for<Shape::step_words>([&](auto k) { w[k] = L::zero(); });
    static_for<Shape::step>([&](auto pc) {
        static_for<Shape::fields>([&](auto jc) {
            constexpr unsigned p = decltype(pc)::value, j = decltype(jc)::value;
            constexpr unsigned width = field_width<W>(j);
            constexpr unsigned bit = p * W + 48 * j, word = bit / 64, sh = bit % 64;
            const V v = L::load(planes + j * n + point + p, point_d);
            w[word] = L::bor(w[word], L::template shl<sh>(v));
            if constexpr (sh + width > 64) w[word + 1] = L::bor(w[word + 1], L::template shr<64 - sh>(v));
        });
    });
    static_for<Shape::step_words>([&](auto k) { L::store(words + k, word_d, w[k]); });
}

// Carries point i (the upper lane point i + d). s[k] weighs 2^(48k) above the
// point's base on entry and above the next point's base on return. With
// FieldsOnly the planes above the fields count as zero: this settles a
// pending carry into fields that are already normalised.
template <unsigned W, bool FieldsOnly, class L>
[[gnu::always_inline]] inline void carry_point(uint64_t* planes, uint64_t n, uint64_t i, uint64_t d,
                                               typename L::V* s) {
    using Shape = WordSplitShape<W>;
    using V = typename L::V;
    constexpr unsigned q = W / 48, P = Shape::fields, K = Shape::product_planes, C = Shape::carries;
    V next[C];
    static_for<C>([&](auto k) { next[k] = L::zero(); });
    V carry = L::zero();
    static_for<P>([&](auto jc) {
        constexpr unsigned j = decltype(jc)::value;
        constexpr unsigned width = field_width<W>(j);
        uint64_t* at = planes + j * n + i;
        const V a = L::add(L::add(L::load(at, d), s[j]), carry);
        L::store(at, d, L::mask(a, low_mask(width)));
        carry = L::template sar<width>(a);
    });
    // The top field ends exactly at the next point's base.
    next[0] = carry;
    static_for<K - P>([&](auto kc) {
        constexpr unsigned k = P + decltype(kc)::value;
        V v;
        if constexpr (FieldsOnly) {
            if constexpr (k < C)
                v = s[k];
            else
                return;
        } else {
            v = L::load(planes + k * n + i, d);
            if constexpr (k < C) v = L::add(v, s[k]);
        }
        if constexpr (Shape::half_top) {
            // 48k - W = 48(k - q - 1) + 24: split at the next 48-bit boundary.
            next[k - q - 1] = L::add(next[k - q - 1], L::template shl<24>(L::mask(v, low_mask(24))));
            next[k - q] = L::add(next[k - q], L::template sar<24>(v));
        } else {
            next[k - q] = L::add(next[k - q], v);
        }
    });
    static_for<C>([&](auto k) { s[k] = next[k]; });
}

// The chain is copied into a local array: through `s` itself every store to
// a plane could alias it, which kept the carries in memory and put a store
// and reload on the chain of every point.
// Points by which the upper carry chain trails the lower one (2 KiB).
constexpr uint64_t kCarryLag = 256;

template <unsigned W>
void carry_serial(uint64_t n, uint64_t* planes, uint64_t begin, uint64_t end, uint64_t* s) {
    constexpr unsigned C = WordSplitShape<W>::carries;
    uint64_t t[C];
    static_for<C>([&](auto k) { t[k] = s[k]; });
    for (uint64_t i = begin; i < end; i++) carry_point<W, false, SplitLane1>(planes, n, i, 0, t);
    static_for<C>([&](auto k) { s[k] = t[k]; });
}

}  // namespace

template <unsigned W>
void split_points(uint64_t n, uint64_t* planes, const uint64_t* words) {
    using Shape = WordSplitShape<W>;
    for (uint64_t p = 0; p < n; p += Shape::step, words += Shape::step_words)
        split_step<W, SplitLane1>(words, 0, planes, n, p, 0);
}

template <unsigned W>
void merge_points(uint64_t n, const uint64_t* planes, uint64_t* words) {
    using Shape = WordSplitShape<W>;
    for (uint64_t p = 0; p < n; p += Shape::step, words += Shape::step_words)
        merge_step<W, SplitLane1>(planes, n, p, 0, words, 0);
}

template <unsigned W>
void carry_points(uint64_t n, uint64_t* planes, SplitCarryState& state) {
    using Shape = WordSplitShape<W>;
    uint64_t s[Shape::carries];
    for (unsigned k = 0; k < Shape::carries; k++) s[k] = static_cast<uint64_t>(state.carry[k]);
    carry_serial<W>(n, planes, 0, n, s);
    for (unsigned k = 0; k < Shape::carries; k++) state.carry[k] = static_cast<int64_t>(s[k]);
}

template <unsigned W>
void split_points_x2(uint64_t n, uint64_t* planes, const uint64_t* words) {
    using Shape = WordSplitShape<W>;
    static_assert(Shape::has_x2);
    const uint64_t half = (n - n % Shape::x2_step) / 2;
    const uint64_t half_words = half / Shape::step * Shape::step_words;
    for (uint64_t p = 0; p < half; p += Shape::step)
        split_step<W, SplitLane2>(words + p / Shape::step * Shape::step_words, half_words, planes, n, p, half);
    for (uint64_t p = 2 * half; p < n; p += Shape::step)
        split_step<W, SplitLane1>(words + p / Shape::step * Shape::step_words, 0, planes, n, p, 0);
}

template <unsigned W>
void merge_points_x2(uint64_t n, const uint64_t* planes, uint64_t* words) {
    using Shape = WordSplitShape<W>;
    static_assert(Shape::has_x2);
    const uint64_t half = (n - n % Shape::x2_step) / 2;
    const uint64_t half_words = half / Shape::step * Shape::step_words;
    for (uint64_t p = 0; p < half; p += Shape::step)
        merge_step<W, SplitLane2>(planes, n, p, half, words + p / Shape::step * Shape::step_words, half_words);
    for (uint64_t p = 2 * half; p < n; p += Shape::step)
        merge_step<W, SplitLane1>(planes, n, p, 0, words + p / Shape::step * Shape::step_words, 0);
}

template <unsigned W>
void carry_points_x2(uint64_t n, uint64_t* planes, SplitCarryState& state) {
    using Shape = WordSplitShape<W>;
    static_assert(Shape::has_x2);
    constexpr unsigned C = Shape::carries;
    uint64_t s[C];
    for (unsigned k = 0; k < C; k++) s[k] = static_cast<uint64_t>(state.carry[k]);
    const uint64_t half = (n - n % Shape::x2_step) / 2;
    if (half != 0) {
        // The upper chain trails the lower one by `lag` points. In step, the
        // two halves sit a power of two apart whenever n is one, just like
        // the planes, and all 2 * product_planes streams then compete for
        // the same cache sets and evict each other's lines.
        const uint64_t lag = half < kCarryLag ? 0 : kCarryLag;
        uint64_t lower[C], upper[C] = {};
        static_for<C>([&](auto k) { lower[k] = s[k]; });
        for (uint64_t i = 0; i < lag; i++) carry_point<W, false, SplitLane1>(planes, n, i, 0, lower);
        {
            // The upper half starts its own chain from zero carries.
            SplitLanePair::V v[C];
            static_for<C>([&](auto k) { v[k] = {lower[k], upper[k]}; });
            for (uint64_t i = lag; i < half; i++) carry_point<W, false, SplitLanePair>(planes, n, i, half - lag, v);
            static_for<C>([&](auto k) {
                lower[k] = v[k].lo;
                upper[k] = v[k].hi;
            });
        }
        for (uint64_t i = 2 * half - lag; i < 2 * half; i++) carry_point<W, false, SplitLane1>(planes, n, i, 0, upper);
        bool pending = false;
        for (unsigned k = 0; k < C; k++) {
            s[k] = lower[k];
            pending |= s[k] != 0;
        }
        // Ripple what left the lower half into the upper half until it dies.
        for (uint64_t i = half; pending && i < 2 * half; i++) {
            carry_point<W, true, SplitLane1>(planes, n, i, 0, s);
            pending = false;
            for (unsigned k = 0; k < C; k++) pending |= s[k] != 0;
        }
        for (unsigned k = 0; k < C; k++) s[k] += upper[k];
    }
    carry_serial<W>(n, planes, 2 * half, n, s);
    for (unsigned k = 0; k < C; k++) state.carry[k] = static_cast<int64_t>(s[k]);
}

#define KVP_WORD_SPLIT_SERIAL(W)                                                  \
    template void split_points<W>(uint64_t, uint64_t*, const uint64_t*);          \
    template void merge_points<W>(uint64_t, const uint64_t*, uint64_t*);          \
    template void carry_points<W>(uint64_t, uint64_t*, SplitCarryState&);
#define KVP_WORD_SPLIT_X2(W)                                                      \
    template void split_points_x2<W>(uint64_t, uint64_t*, const uint64_t*);       \
    template void merge_points_x2<W>(uint64_t, const uint64_t*, uint64_t*);       \
    template void carry_points_x2<W>(uint64_t, uint64_t*, SplitCarryState&);

KVP_WORD_SPLIT_SERIAL(72)
KVP_WORD_SPLIT_SERIAL(96)
KVP_WORD_SPLIT_SERIAL(120)
KVP_WORD_SPLIT_SERIAL(144)
KVP_WORD_SPLIT_SERIAL(168)
KVP_WORD_SPLIT_SERIAL(192)
KVP_WORD_SPLIT_SERIAL(216)
KVP_WORD_SPLIT_SERIAL(240)
KVP_WORD_SPLIT_X2(72)
KVP_WORD_SPLIT_X2(96)
KVP_WORD_SPLIT_X2(120)
KVP_WORD_SPLIT_X2(144)
KVP_WORD_SPLIT_X2(168)
KVP_WORD_SPLIT_X2(192)

#undef KVP_WORD_SPLIT_SERIAL
#undef KVP_WORD_SPLIT_X2

uint32_t split_length(uint32_t a, uint32_t b, uint32_t c, uint32_t* count) {
    uint64_t d = static_cast<uint32_t>(a - b);
    const uint64_t limit = c == 0 ? 1 : c;  // a zero limit would divide by zero
    uint64_t pieces = 1;
    if (d > limit) {
        pieces = (d + limit - 1) / limit;
        d /= pieces;
    }
    if (count != nullptr) *count = static_cast<uint32_t>(pieces);
    return static_cast<uint32_t>(d < 2 ? 2 : d);
}

uint32_t pow2_exponent_capped(uint64_t& x, uint32_t cap) {
    if (x < 2) return 0;
    const uint32_t n = 64 - static_cast<uint32_t>(__builtin_clzll(x - 1));
    if (n > cap) {
        x = uint64_t{1} << cap;
        return cap;
    }
    return n;
}

}  // namespace kvp

#pragma GCC diagnostic pop
