/*
 * Converts between points of 9 to 21 bits packed without gaps into 32-bit words and 32-bit slots
 * in blocks of four real parts followed by four imaginary parts. The lower half of the words
 * supplies the real parts and the upper half the imaginary parts. unpack_points and pack_points
 * choose a kernel by width; the kernel checks the counts, then walks the operand in large steps,
 * smaller groups and one partial group through a local block. Steps and groups come from Shape,
 * which runs one sequence of shifts from unpack_runs or pack_runs over one, two or four runs at
 * once. The Lane types give those sequences the same primitives for each vector width.
 */
#include "transforms/fft/point_packing.h"

#include <immintrin.h>

#include <cstring>
#include <numeric>
#include <utility>

#include "core/assertion.h"
#include "platform/vector/lane_integers.h"

namespace kvp {
namespace {

// f.template operator()<I>() for I = 0 .. N-1: every bit offset below is a
// compile-time constant, so each kernel is one fixed run of shifts and masks.
template <unsigned N, class F>
[[gnu::always_inline]] inline void unroll(F&& f) {
    // The fold over an empty sequence is valid, so N = 0 does nothing; the load and store
    // schedules below rely on that.
    [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
        (f.template operator()<I>(), ...);
    }(std::make_integer_sequence<unsigned, N>{});
}

// memcpy allows any word alignment. On this little-endian platform p[0] becomes the low half, so
// points run from the low bits upwards across word borders.
inline uint64_t load64(const uint32_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store64(uint32_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Lane sets: N runs side by side, one per 64-bit lane. A run's 64-bit units
// lie `stride` words apart from the next run's, its slots `stride` slots
// apart. A pair is two neighbouring points, the first in the low 32 bits; a
// block is 8 slots, four real parts then four imaginary parts. shift<S>
// shifts left by S, right by -S.
// Whole blocks of the narrow lane sets: the real parts (four points, pairs a
// and b) and then the imaginary parts, as two quarter-block moves.
// The unit type is deduced: as a class template argument __m128i would lose
// its vector attributes.
template <class Ln>
struct QuarterBlocks {
    // Here a block is moved as two halves of four slots, since one run's share of a narrow vector
    // pair holds just four points.
    template <class V>
    [[gnu::always_inline]] static void store_blocks(uint32_t* s, uint64_t stride, V ar, V br, V ai, V bi) {
        Ln::store_points(s, stride, ar, br);
        Ln::store_points(s + 4, stride, ai, bi);
    }
    template <class V>
    [[gnu::always_inline]] static void load_blocks(const uint32_t* s, uint64_t stride, V& ar, V& br, V& ai,
                                                   V& bi) {
        Ln::load_points(s, stride, ar, br);
        Ln::load_points(s + 4, stride, ai, bi);
    }
};

// One run in a plain 64-bit integer. With no neighbouring run, the stride arguments are unused.
struct Lane1 : QuarterBlocks<Lane1> {
    using V = uint64_t;
    [[gnu::always_inline]] static V zero() { return 0; }
    template <int S>
    [[gnu::always_inline]] static V shift(V a) {
        // if constexpr keeps a negative shift count from being compiled, which would be undefined.
        // The same holds for the other lane sets.
        if constexpr (S >= 0) return a << S;
        else return a >> -S;
    }
    [[gnu::always_inline]] static V bor(V a, V b) { return a | b; }
    [[gnu::always_inline]] static V band(V a, uint64_t m) { return a & m; }
    // Keeps the point at bit 0 of lo and the point at bit 32 of hi, dropping the neighbours' bits
    // that point_at leaves around them.
    [[gnu::always_inline]] static V pair(V lo, V hi, uint64_t mask) { return (lo & mask) | (hi & (mask << 32)); }
    [[gnu::always_inline]] static V gather(const uint32_t* p, uint64_t) { return load64(p); }
    [[gnu::always_inline]] static void store_points(uint32_t* s, uint64_t, V a, V b) {
        store64(s, a);
        store64(s + 2, b);
    }
    [[gnu::always_inline]] static void load_points(const uint32_t* s, uint64_t, V& a, V& b) {
        a = load64(s);
        b = load64(s + 2);
    }
    [[gnu::always_inline]] static void store_unit(uint32_t* p, uint64_t, V u) { store64(p, u); }
    [[gnu::always_inline]] static void store_units(uint32_t* p, uint64_t, V u0, V u1) {
        store64(p, u0);
        store64(p + 2, u1);
    }
};

// Two runs in a 128-bit vector: lane 0 belongs to the run at p, lane 1 to the run at p + stride.
struct Lane2 : QuarterBlocks<Lane2> {
    using V = __m128i;
    [[gnu::always_inline]] static V zero() { return _mm_setzero_si128(); }
    template <int S>
    [[gnu::always_inline]] static V shift(V a) {
        if constexpr (S >= 0) return _mm_slli_epi64(a, S);
        else return _mm_srli_epi64(a, -S);
    }
    [[gnu::always_inline]] static V bor(V a, V b) { return _mm_or_si128(a, b); }
    [[gnu::always_inline]] static V band(V a, uint64_t m) {
        return _mm_and_si128(a, _mm_set1_epi64x(static_cast<long long>(m)));
    }
    [[gnu::always_inline]] static V pair(V lo, V hi, uint64_t mask) {
        // The blend takes the odd 32-bit elements from hi, the upper half of each lane. As the
        // mask is narrower than 32 bits, one AND then cleans both points.
        return band(_mm_blend_epi32(lo, hi, 0b1010), mask | (mask << 32));
    }
    [[gnu::always_inline]] static V gather(const uint32_t* p, uint64_t stride) {
        return _mm_set_epi64x(static_cast<long long>(load64(p + stride)), static_cast<long long>(load64(p)));
    }
    [[gnu::always_inline]] static void store_points(uint32_t* s, uint64_t stride, V a, V b) {
        // These are aligned stores, so the slots given to an unpack that uses this lane set must
        // be 16-byte aligned. The loads and the word-side stores take any address.
        _mm_store_si128(reinterpret_cast<__m128i*>(s), _mm_unpacklo_epi64(a, b));
        _mm_store_si128(reinterpret_cast<__m128i*>(s + stride), _mm_unpackhi_epi64(a, b));
    }
    [[gnu::always_inline]] static void load_points(const uint32_t* s, uint64_t stride, V& a, V& b) {
        const V x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const V y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + stride));
        // Loading reads two units of each run; the unpacks regroup them so that a holds the first
        // unit of both runs and b the second.
        a = _mm_unpacklo_epi64(x, y);
        b = _mm_unpackhi_epi64(x, y);
    }
    [[gnu::always_inline]] static void store_unit(uint32_t* p, uint64_t stride, V u) {
        // Only 8 bytes per run are written, so a run's last odd unit does not spill into the words
        // that follow it.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), u);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + stride), _mm_unpackhi_epi64(u, u));
    }
    [[gnu::always_inline]] static void store_units(uint32_t* p, uint64_t stride, V u0, V u1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi64(u0, u1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + stride), _mm_unpackhi_epi64(u0, u1));
    }
};

// Four runs in a 256-bit vector. A whole block of 8 slots fills one such vector, so this set moves
// blocks directly instead of in halves.
struct Lane4 {
    using V = __m256i;
    [[gnu::always_inline]] static V zero() { return lanes_zero(); }
    template <int S>
    [[gnu::always_inline]] static V shift(V a) {
        if constexpr (S >= 0)
            return lanes_shl64(a, S);
        else
            return lanes_shr64(a, -S);
    }
    [[gnu::always_inline]] static V bor(V a, V b) { return lanes_or(a, b); }
    [[gnu::always_inline]] static V band(V a, uint64_t m) {
        return lanes_and(a, lanes_set64(static_cast<long long>(m)));
    }
    [[gnu::always_inline]] static V pair(V lo, V hi, uint64_t mask) {
        return band(lanes_blend32<0b10101010>(lo, hi), mask | (mask << 32));
    }
    [[gnu::always_inline]] static V gather(const uint32_t* p, uint64_t stride) {
        const __m128i lo = _mm_set_epi64x(static_cast<long long>(load64(p + stride)),
                                          static_cast<long long>(load64(p)));
        const __m128i hi = _mm_set_epi64x(static_cast<long long>(load64(p + 3 * stride)),
                                          static_cast<long long>(load64(p + 2 * stride)));
        return lanes_join(lo, hi);
    }
    [[gnu::always_inline]] static void store_blocks(uint32_t* s, uint64_t stride, V ar, V br, V ai, V bi) {
        // The unpacks work within 128-bit halves, so rl holds runs 0 and 2 and rh runs 1 and 3.
        // Selector 0x20 then joins the low halves of a real and an imaginary vector, and 0x31 the
        // high halves, which gives each run its real parts followed by its imaginary parts.
        const V rl = lanes_unpacklo64(ar, br), rh = lanes_unpackhi64(ar, br);
        const V il = lanes_unpacklo64(ai, bi), ih = lanes_unpackhi64(ai, bi);
        auto put = [](uint32_t* d, V v) { lanes_storeu(d, v); };
        put(s, lanes_permute128<0x20>(rl, il));
        put(s + stride, lanes_permute128<0x20>(rh, ih));
        put(s + 2 * stride, lanes_permute128<0x31>(rl, il));
        put(s + 3 * stride, lanes_permute128<0x31>(rh, ih));
    }
    [[gnu::always_inline]] static void load_points(const uint32_t* s, uint64_t stride, V& a, V& b) {
        // Runs 0 and 2 share x and runs 1 and 3 share y, so that the unpacks, which interleave
        // within each half, leave the lanes in the order 0, 1, 2, 3.
        const V x = lanes_join(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * stride)));
        const V y = lanes_join(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + stride)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * stride)));
        a = lanes_unpacklo64(x, y);
        b = lanes_unpackhi64(x, y);
    }
    [[gnu::always_inline]] static void load_blocks(const uint32_t* s, uint64_t stride, V& ar, V& br, V& ai,
                                                   V& bi) {
        auto get = [](const uint32_t* d) { return lanes_loadu(d); };
        const V b0 = get(s), b1 = get(s + stride), b2 = get(s + 2 * stride), b3 = get(s + 3 * stride);
        // The reverse of store_blocks: the low halves of the four blocks are the real parts and
        // the high halves the imaginary parts, paired 0 with 2 and 1 with 3 so the unpacks restore
        // lane order.
        const V x = lanes_permute128<0x20>(b0, b2), y = lanes_permute128<0x20>(b1, b3);
        const V xi = lanes_permute128<0x31>(b0, b2), yi = lanes_permute128<0x31>(b1, b3);
        ar = lanes_unpacklo64(x, y);
        br = lanes_unpackhi64(x, y);
        ai = lanes_unpacklo64(xi, yi);
        bi = lanes_unpackhi64(xi, yi);
    }
    [[gnu::always_inline]] static void store_unit(uint32_t* p, uint64_t stride, V u) {
        const __m128i lo = lanes_low128(u), hi = lanes_high128(u);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + stride), _mm_unpackhi_epi64(lo, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 2 * stride), hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 3 * stride), _mm_unpackhi_epi64(hi, hi));
    }
    [[gnu::always_inline]] static void store_units(uint32_t* p, uint64_t stride, V u0, V u1) {
        store_halves(p, stride, lanes_unpacklo64(u0, u1), lanes_unpackhi64(u0, u1));
    }

private:
    // Lane q's pair of units goes to p + q * stride; the unpacks left lanes 0
    // and 2 in one register, 1 and 3 in the other.
    [[gnu::always_inline]] static void store_halves(uint32_t* p, uint64_t stride, V lo, V hi) {
        __m128i* const d[4] = {reinterpret_cast<__m128i*>(p), reinterpret_cast<__m128i*>(p + stride),
                               reinterpret_cast<__m128i*>(p + 2 * stride), reinterpret_cast<__m128i*>(p + 3 * stride)};
        const __m128i v[4] = {lanes_low128(lo), lanes_low128(hi), lanes_high128(lo), lanes_high128(hi)};
        for (unsigned q = 0; q < 4; q++) _mm_storeu_si128(d[q], v[q]);
    }
};

// A run is the shortest stretch of b-bit points that fills whole 64-bit
// units, so every run starts at the same phase and one constant sequence of
// shifts serves them all.
template <unsigned B>
struct Run {
    // For B = 9 the gcd is 1, giving 64 points in 9 units; for B = 10 it is 2, giving 32 points in
    // 5 units; for B = 12 it is 4, giving 16 points in 3 units.
    static constexpr unsigned points = 64 / std::gcd(B, 64u);
    static constexpr unsigned units = points * B / 64;
    static constexpr uint64_t mask = (uint64_t{1} << B) - 1;
};

// Point P of a run moved to bit T of its lane; other bits are left over.
template <unsigned B, class Ln, unsigned P, unsigned T>
[[gnu::always_inline]] inline typename Ln::V point_at(const typename Ln::V* u) {
    // A point that crosses a unit border is joined from two units. For B = 9 point 7 starts at bit
    // 63: moved to T = 32 it is u[0] >> 31, which brings its lowest bit to 32, or'ed with u[1] <<
    // 33 for the other eight bits.
    constexpr unsigned pos = P * B, k = pos / 64, off = pos % 64;
    auto v = Ln::template shift<int(T) - int(off)>(u[k]);
    if constexpr (off + B > 64) v = Ln::bor(v, Ln::template shift<int(T) + 64 - int(off)>(u[k + 1]));
    return v;
}

// Ors point P, held at bit T of f (and nothing else), into the run's units.
template <unsigned B, class Ln, unsigned P, unsigned T>
[[gnu::always_inline]] inline void put_point(typename Ln::V* u, typename Ln::V f) {
    // The mirror of point_at. Point 7 of 9 bits held at T = 32 goes to u[0] shifted left by 31,
    // where the bits above its lowest fall off, and to u[1] shifted right by 33. Since bits are
    // only or'ed in, the units must start at zero and f must hold no other bits.
    constexpr unsigned pos = P * B, k = pos / 64, off = pos % 64;
    u[k] = Ln::bor(u[k], Ln::template shift<int(off) - int(T)>(f));
    if constexpr (off + B > 64) u[k + 1] = Ln::bor(u[k + 1], Ln::template shift<int(off) - 64 - int(T)>(f));
}

// One run per lane: words to slots. The real parts come from w1, the
// imaginary parts from w2 or are zero.
template <unsigned B, class Ln, bool Imag>
[[gnu::flatten]] void unpack_runs(uint32_t* s, const uint32_t* w1, const uint32_t* w2) {
    using R = Run<B>;
    using V = typename Ln::V;
    // u2 is neither filled nor read when Imag is false.
    V u1[R::units], u2[R::units];
    // Units two at a time (as pack reads points), each just before the first
    // quad of points that needs it, so few stay live.
    auto load = [&]<unsigned Q>() {
        // The bits of q quads rounded up to whole units. For B = 9 one quad needs 36 bits, so 1
        // unit, and four quads need 144 bits, so 3 units.
        constexpr auto need = [](unsigned q) { return ((4 * q) * B + 63) / 64; };  // units under q quads
        constexpr unsigned had = need(Q), now = need(Q + 1);
        // Counts pairs of units: the unit counts before and after this quad are rounded up to
        // pairs and capped at the whole pairs of the run. For B = 9 quad 0 loads units 0 and 1,
        // quads 1 and 2 load nothing, and quad 3 loads units 2 and 3.
        constexpr unsigned first = (had + 1) / 2 < R::units / 2 ? (had + 1) / 2 : R::units / 2;
        constexpr unsigned end = (now + 1) / 2 < R::units / 2 ? (now + 1) / 2 : R::units / 2;
        unroll<end - first>([&]<unsigned J>() {
            constexpr unsigned K = first + J;
            Ln::load_points(w1 + 4 * K, 2 * R::units, u1[2 * K], u1[2 * K + 1]);
            if constexpr (Imag) Ln::load_points(w2 + 4 * K, 2 * R::units, u2[2 * K], u2[2 * K + 1]);
        });
        // An odd last unit has no partner and is loaded alone, at the first quad that needs it.
        // For B = 9 that is unit 8 at quad 14, where the need grows from 8 to 9. A load of a pair
        // here would read beyond the run.
        if constexpr (R::units % 2 != 0 && now == R::units && had < R::units) {
            u1[R::units - 1] = Ln::gather(w1 + 2 * (R::units - 1), 2 * R::units);
            if constexpr (Imag) u2[R::units - 1] = Ln::gather(w2 + 2 * (R::units - 1), 2 * R::units);
        }
    };
    // P lands in the low and P + 1 in the high 32 bits, so each result holds two finished slots
    // per lane.
    auto pair = [&]<unsigned P>(const V* u) {
        return Ln::pair(point_at<B, Ln, P, 0>(u), point_at<B, Ln, P + 1, 32>(u), R::mask);
    };
    // The number of points in a run is a multiple of four for these widths, so quads cover it
    // exactly. Each quad fills one block of 8 slots, and one run's slots span 2 * R::points.
    unroll<R::points / 4>([&]<unsigned Q>() {
        constexpr unsigned P = 4 * Q;
        load.template operator()<Q>();
        if constexpr (Imag)
            Ln::store_blocks(s + 8 * Q, 2 * R::points, pair.template operator()<P>(u1),
                             pair.template operator()<P + 2>(u1), pair.template operator()<P>(u2),
                             pair.template operator()<P + 2>(u2));
        else
            Ln::store_blocks(s + 8 * Q, 2 * R::points, pair.template operator()<P>(u1),
                             pair.template operator()<P + 2>(u1), Ln::zero(), Ln::zero());
    });
}

// One run per lane: slots to words. The real parts go to w1, the imaginary
// parts (read only when asked for) to w2.
template <unsigned B, class Ln, bool Imag>
[[gnu::flatten]] void pack_runs(const uint32_t* s, uint32_t* w1, uint32_t* w2) {
    using R = Run<B>;
    using V = typename Ln::V;
    V u1[R::units], u2[R::units];
    // put_point only ors, so stale bits here would end up in the words.
    unroll<R::units>([&]<unsigned K>() { u1[K] = u2[K] = Ln::zero(); });
    // Masking cuts each slot to its low B bits before it is merged; without it a larger slot value
    // would spill into the neighbouring points.
    auto put = [&]<unsigned P>(V* u, V a, V b) {
        put_point<B, Ln, P, 0>(u, Ln::band(a, R::mask));
        put_point<B, Ln, P + 1, 32>(u, Ln::band(a, R::mask << 32));
        put_point<B, Ln, P + 2, 0>(u, Ln::band(b, R::mask));
        put_point<B, Ln, P + 3, 32>(u, Ln::band(b, R::mask << 32));
    };
    // Units leave as soon as their last point is in, two at a time, so few
    // stay live.
    auto store_pairs = [&]<unsigned First, unsigned End>(const V* u, uint32_t* d) {
        unroll<End - First>([&]<unsigned J>() {
            constexpr unsigned K = First + J;
            Ln::store_units(d + 4 * K, 2 * R::units, u[2 * K], u[2 * K + 1]);
        });
    };
    unroll<R::points / 4>([&]<unsigned Q>() {
        V ar, br;
        if constexpr (Imag) {
            V ai, bi;
            Ln::load_blocks(s + 8 * Q, 2 * R::points, ar, br, ai, bi);
            put.template operator()<4 * Q>(u2, ai, bi);
        } else {
            // Just the four real slots of each block are read in this case.
            Ln::load_points(s + 8 * Q, 2 * R::points, ar, br);
        }
        put.template operator()<4 * Q>(u1, ar, br);
        // Whole 128-bit pairs of units that are complete before and after this quad. The division
        // rounds down, so a pair that is only partly filled waits. For B = 9 the pair of units 0
        // and 1 goes out after quad 3, when 144 bits are in: first is 108 / 128 = 0 and end is 144
        // / 128 = 1.
        constexpr unsigned first = 4 * Q * B / 128, end = (4 * Q + 4) * B / 128;
        store_pairs.template operator()<first, end>(u1, w1);
        if constexpr (Imag) store_pairs.template operator()<first, end>(u2, w2);
    });
    // The last odd unit is outside every pair, so it is stored here, once all points are in, and
    // with 8 bytes per run.
    if constexpr (R::units % 2 != 0) {
        Ln::store_unit(w1 + 2 * (R::units - 1), 2 * R::units, u1[R::units - 1]);
        if constexpr (Imag) Ln::store_unit(w2 + 2 * (R::units - 1), 2 * R::units, u2[R::units - 1]);
    }
}

// Maps the number of runs that make up 64 points to the lane set holding that many: Lane1 for 9
// bits, Lane2 for 10 bits and Lane4 for 12 bits.
template <unsigned Runs>
struct LanesOf;
template <>
struct LanesOf<1> {
    using type = Lane1;
};
template <>
struct LanesOf<2> {
    using type = Lane2;
};
template <>
struct LanesOf<4> {
    using type = Lane4;
};

// A kernel's geometry: a step is four runs in the lanes of a 256-bit vector,
// a group 64 points (the unit of the slot count), each in one half.
template <unsigned B>
struct Shape {
    // 64 real and 64 imaginary slots, one group. Slot counts are multiples of it, so each half of
    // the words is a whole number of groups.
    static constexpr uint64_t granule = 128;
    // For B = 9 a step is 256 points in 72 words and a group 64 points in 18 words. For B = 12 a
    // run has 16 points, so the step is itself 64 points in 24 words and equals the group; the
    // separate group loops are then compiled out.
    static constexpr uint64_t step_words = 4 * Run<B>::points * B / 32;
    static constexpr uint64_t step_slots = 8 * Run<B>::points;
    static constexpr uint64_t group_words = 2 * B;
    static constexpr uint64_t group_slots = 128;
    using GroupLanes = typename LanesOf<64 / Run<B>::points>::type;

    template <bool Imag>
    static void unpack_step(uint32_t* s, const uint32_t* w1, const uint32_t* w2) {
        unpack_runs<B, Lane4, Imag>(s, w1, w2);
    }
    template <bool Imag>
    static void unpack_group(uint32_t* s, const uint32_t* w1, const uint32_t* w2) {
        unpack_runs<B, GroupLanes, Imag>(s, w1, w2);
    }
    template <bool Imag>
    static void pack_step(const uint32_t* s, uint32_t* w1, uint32_t* w2) {
        pack_runs<B, Lane4, Imag>(s, w1, w2);
    }
    template <bool Imag>
    static void pack_group(const uint32_t* s, uint32_t* w1, uint32_t* w2) {
        pack_runs<B, GroupLanes, Imag>(s, w1, w2);
    }
};

// 16 bits: two points a word and no point crosses one, so a step is 16
// points (8 words) of each half in 4 blocks of 8 slots.
template <>
struct Shape<16> {
    // Step and group are the same size here, so the kernels skip the group loops and use
    // unpack_group and pack_group just for the partial end.
    static constexpr uint64_t granule = 32;
    static constexpr uint64_t step_words = 8;
    static constexpr uint64_t step_slots = 32;
    static constexpr uint64_t group_words = 8;
    static constexpr uint64_t group_slots = 32;

    template <bool Imag>
    static void unpack_step(uint32_t* s, const uint32_t* w1, const uint32_t* w2) {
        auto widen = [](const uint32_t* w) {
            return lanes_widen_u16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
        };
        for (unsigned h = 0; h < 2; h++) {
            const __m256i re = widen(w1 + 4 * h);
            __m256i im = lanes_zero();
            if constexpr (Imag) im = widen(w2 + 4 * h);
            // re and im each hold 8 widened points. The first store takes points 0 to 3 of both,
            // the second points 4 to 7, which gives the layout of four real and then four
            // imaginary slots.
            lanes_store(s + 16 * h, lanes_permute128<0x20>(re, im));
            lanes_store(s + 16 * h + 8, lanes_permute128<0x31>(re, im));
        }
    }
    template <bool Imag>
    static void unpack_group(uint32_t* s, const uint32_t* w1, const uint32_t* w2) {
        unpack_step<Imag>(s, w1, w2);
    }
    // Masked to 16 bits, the unsigned saturating pack is exact.
    template <bool Imag>
    static void pack_step(const uint32_t* s, uint32_t* w1, uint32_t* w2) {
        if constexpr (Imag) {
            const __m256i m = lanes_set32(0xFFFF);
            __m256i g[4];
            for (unsigned i = 0; i < 4; i++) g[i] = lanes_and(lanes_loadu(s + 8 * i), m);
            // The pack works within 128-bit halves. Each g has its real parts in the low and its
            // imaginary parts in the high half, so p01 holds 8 real points below 8 imaginary ones;
            // the permutes then gather all 16 real points for w1 and all 16 imaginary points for
            // w2.
            const __m256i p01 = lanes_pack_u16(g[0], g[1]), p23 = lanes_pack_u16(g[2], g[3]);
            lanes_storeu(w1, lanes_permute128<0x20>(p01, p23));
            lanes_storeu(w2, lanes_permute128<0x31>(p01, p23));
        } else {
            const __m128i m = _mm_set1_epi32(0xFFFF);
            __m128i g[4];
            for (unsigned i = 0; i < 4; i++)
                g[i] = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * i)), m);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w1), _mm_packus_epi32(g[0], g[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w1 + 4), _mm_packus_epi32(g[2], g[3]));
        }
    }
    template <bool Imag>
    static void pack_group(const uint32_t* s, uint32_t* w1, uint32_t* w2) {
        pack_step<Imag>(s, w1, w2);
    }
};

// The checks, before anything is read or written. True when the operand
// reaches into the upper half (the imaginary parts).
template <unsigned B>
bool upper_half_used(uint64_t slot_count, uint64_t word_count) {
    // 128-bit products, so that no 64-bit count can overflow and slip past the comparisons.
    const unsigned __int128 slot_bits = static_cast<unsigned __int128>(slot_count) * B;
    const unsigned __int128 word_bits = static_cast<unsigned __int128>(word_count) * 32;
    const bool bad_count = slot_count == 0 || slot_count % Shape<B>::granule != 0;
    // The words exceed the real half when twice their bits exceed the slots' capacity. With 128
    // slots of 9 bits the capacity is 1152 bits: 18 words just fill the real half and return
    // false, 19 to 36 words return true, and 37 words are rejected.
    if (2 * word_bits > slot_bits) {
        if (bad_count || word_bits > slot_bits) invalid_function_parameters();
        return true;
    }
    if (bad_count) invalid_function_parameters();
    return false;
}

// The word where the upper half starts, a whole number of groups.
template <unsigned B>
uint64_t half_words(uint64_t slot_count) {
    // The division by 32 is exact only for the slot counts that upper_half_used accepts, so that
    // check has to run first. For 128 slots of 9 bits the upper half starts at word 4 * 9 / 2 =
    // 18.
    return slot_count / 32 * B / 2;
}

template <unsigned B>
void unpack_kernel(uint32_t* slots, uint64_t slot_count, const uint32_t* words, uint64_t word_count) {
    using S = Shape<B>;
    const bool both = upper_half_used<B>(slot_count, word_count);
    const uint64_t half = half_words<B>(slot_count);
    // The last partial group is read from here, so no word past the operand is.
    alignas(32) uint32_t block[S::group_words];
    uint32_t* out = slots;
    const uint32_t* in1 = words;
    // Handles words that have only real parts: steps first, then groups, writing zeros into the
    // imaginary slots. It moves in1 and out along and returns the words left over, fewer than one
    // group.
    auto one_half = [&](uint64_t left) {
        for (; left >= S::step_words; left -= S::step_words, in1 += S::step_words, out += S::step_slots)
            S::template unpack_step<false>(out, in1, nullptr);
        if constexpr (S::group_words != S::step_words)
            for (; left >= S::group_words; left -= S::group_words, in1 += S::group_words, out += S::group_slots)
                S::template unpack_group<false>(out, in1, nullptr);
        return left;
    };
    if (both) {
        const uint32_t* in2 = words + half;
        // Greater than zero here, because `both` means that the operand goes past word `half`.
        uint64_t left = word_count - half;
        for (; left >= S::step_words; left -= S::step_words) {
            S::template unpack_step<true>(out, in1, in2);
            in1 += S::step_words, in2 += S::step_words, out += S::step_slots;
        }
        if constexpr (S::group_words != S::step_words)
            for (; left >= S::group_words; left -= S::group_words) {
                S::template unpack_group<true>(out, in1, in2);
                in1 += S::group_words, in2 += S::group_words, out += S::group_slots;
            }
        if (left != 0) {
            std::memcpy(block, in2, left * 4);
            // Zero padding makes the points past the operand's end read as zero. in1 needs no
            // copy, as the lower half still holds a whole group here.
            std::memset(block + left, 0, (S::group_words - left) * 4);
            S::template unpack_group<true>(out, in1, block);
            in1 += S::group_words, out += S::group_slots;
        }
        // Where the imaginary parts have run out, the remaining real parts are unpacked against
        // zeros. They are whole groups, so nothing is left over and the return value can be
        // ignored; every slot is then written, and no clearing is needed.
        one_half(static_cast<uint64_t>(words + half - in1));
        return;
    }
    // An operand of zero words passes through both loops and the partial group untouched, leaving
    // all slots to the final clearing.
    const uint64_t left = one_half(word_count);
    if (left != 0) {
        std::memcpy(block, in1, left * 4);
        std::memset(block + left, 0, (S::group_words - left) * 4);
        S::template unpack_group<false>(out, block, nullptr);
        out += S::group_slots;
    }
    // Clears the slots after the last group written. With 512 slots of 9 bits and 20 words, the
    // full group fills slots 0 to 127, the partial one slots 128 to 255, and this zeroes slots 256
    // to 511.
    std::memset(out, 0, static_cast<std::size_t>(slots + slot_count - out) * 4);
}

template <unsigned B>
void pack_kernel(const uint32_t* slots, uint64_t slot_count, uint32_t* words, uint64_t word_count) {
    using S = Shape<B>;
    const bool both = upper_half_used<B>(slot_count, word_count);
    const uint64_t half = half_words<B>(slot_count);
    // The last partial group is built here and only its wanted words copied.
    alignas(32) uint32_t block[S::group_words];
    const uint32_t* in = slots;
    uint32_t* out1 = words;
    // The counterpart for packing: it reads real slots alone, advances in and out1, and returns
    // the words that do not make up a group.
    auto one_half = [&](uint64_t left) {
        for (; left >= S::step_words; left -= S::step_words, out1 += S::step_words, in += S::step_slots)
            S::template pack_step<false>(in, out1, nullptr);
        if constexpr (S::group_words != S::step_words)
            for (; left >= S::group_words; left -= S::group_words, out1 += S::group_words, in += S::group_slots)
                S::template pack_group<false>(in, out1, nullptr);
        return left;
    };
    // Both halves are packed side by side as long as the upper half has words left; the real parts
    // beyond that follow on their own.
    if (both) {
        uint32_t* out2 = words + half;
        uint64_t left = word_count - half;
        for (; left >= S::step_words; left -= S::step_words) {
            S::template pack_step<true>(in, out1, out2);
            out1 += S::step_words, out2 += S::step_words, in += S::step_slots;
        }
        if constexpr (S::group_words != S::step_words)
            for (; left >= S::group_words; left -= S::group_words) {
                S::template pack_group<true>(in, out1, out2);
                out1 += S::group_words, out2 += S::group_words, in += S::group_slots;
            }
        if (left != 0) {
            // The real group is written in full, since the lower half is complete, while the
            // imaginary group goes to the block so that just `left` words reach the output.
            S::template pack_group<true>(in, out1, block);
            std::memcpy(out2, block, left * 4);
            out1 += S::group_words, in += S::group_slots;
        }
        // Again a whole number of groups, so the result is zero and is ignored.
        one_half(static_cast<uint64_t>(words + half - out1));
        return;
    }
    const uint64_t left = one_half(word_count);
    if (left != 0) {
        S::template pack_group<false>(in, block, nullptr);
        // Points beyond word_count are dropped without a test, so the caller has to know that the
        // slots past the operand's end carry nothing it needs.
        std::memcpy(out1, block, left * 4);
    }
}

}  // namespace

// In these wrappers n counts the slots and m the words. Each is a separate instantiation, so the
// bit offsets of its width are compiled in.
void unpack_points_9(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<9>(s, n, w, m); }
void unpack_points_10(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<10>(s, n, w, m); }
void unpack_points_11(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<11>(s, n, w, m); }
void unpack_points_12(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<12>(s, n, w, m); }
void unpack_points_13(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<13>(s, n, w, m); }
void unpack_points_14(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<14>(s, n, w, m); }
void unpack_points_15(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<15>(s, n, w, m); }
void unpack_points_16(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<16>(s, n, w, m); }
void unpack_points_17(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<17>(s, n, w, m); }
void unpack_points_18(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<18>(s, n, w, m); }
void unpack_points_19(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<19>(s, n, w, m); }
void unpack_points_20(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<20>(s, n, w, m); }
void unpack_points_21(uint32_t* s, uint64_t n, const uint32_t* w, uint64_t m) { unpack_kernel<21>(s, n, w, m); }

void pack_points_9(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<9>(s, n, w, m); }
void pack_points_10(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<10>(s, n, w, m); }
void pack_points_11(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<11>(s, n, w, m); }
void pack_points_12(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<12>(s, n, w, m); }
void pack_points_13(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<13>(s, n, w, m); }
void pack_points_14(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<14>(s, n, w, m); }
void pack_points_15(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<15>(s, n, w, m); }
void pack_points_16(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<16>(s, n, w, m); }
void pack_points_17(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<17>(s, n, w, m); }
void pack_points_18(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<18>(s, n, w, m); }
void pack_points_19(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<19>(s, n, w, m); }
void pack_points_20(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<20>(s, n, w, m); }
void pack_points_21(const uint32_t* s, uint64_t n, uint32_t* w, uint64_t m) { pack_kernel<21>(s, n, w, m); }

namespace {

// Entry i serves width i + 9, so the order of the entries must follow the width; the dispatchers
// below index it with bits - 9.
constexpr UnpackPointsKernel unpack_kernels[13] = {
    unpack_points_9,  unpack_points_10, unpack_points_11, unpack_points_12, unpack_points_13,
    unpack_points_14, unpack_points_15, unpack_points_16, unpack_points_17, unpack_points_18,
    unpack_points_19, unpack_points_20, unpack_points_21};
constexpr PackPointsKernel pack_kernels[13] = {pack_points_9,  pack_points_10, pack_points_11, pack_points_12,
                                               pack_points_13, pack_points_14, pack_points_15, pack_points_16,
                                               pack_points_17, pack_points_18, pack_points_19, pack_points_20,
                                               pack_points_21};

}  // namespace

void unpack_points(uint64_t bits, uint32_t* slots, uint64_t slot_count, const uint32_t* words,
                   uint64_t word_count) {
    const uint64_t i = bits - 9;  // below 9 wraps past the table
    // One test covers both ends: 21 bits gives 12, the last entry, while 8 bits wraps to 2^64 - 1
    // and fails as well. The counts are checked later, in the kernel.
    if (i > 12) invalid_function_parameters();
    unpack_kernels[i](slots, slot_count, words, word_count);
}

void pack_points(uint64_t bits, const uint32_t* slots, uint64_t slot_count, uint32_t* words,
                 uint64_t word_count) {
    // The same index rule as in unpack_points, so a width accepted there is accepted here and the
    // two directions stay a matching pair.
    const uint64_t i = bits - 9;
    if (i > 12) invalid_function_parameters();
    pack_kernels[i](slots, slot_count, words, word_count);
}

}  // namespace kvp
