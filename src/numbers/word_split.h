// Word-split kernels: a binary number (64-bit words, least significant first)
// is cut into points of W bits, each point into 48-bit fields (the last one
// 24 bits when W = 48q + 24), and the fields are stored plane by plane: plane
// j holds field j of every point, and for n points plane j starts at entry
// j * n of one buffer.
//
// The carry kernels read 2W/48 + 1 product planes of signed 64-bit sums
// (plane k of point i weighs 2^(W*i + 48k)) and write normalised fields into
// planes 0 .. fields-1, keeping the carries that reach past the last point in
// a state record so that consecutive calls over consecutive point ranges form
// one carry chain.
//
// Point counts are positive multiples of `WordSplitShape<W>::step`. The
// two-lane forms ("_x2", W = 72 ... 192) run the lower and upper halves of
// the points side by side (cutting and merging in the two 64-bit lanes of an
// SSE register, carrying as two interleaved chains); the points past the
// last whole two-lane step (at most one serial step) run serially.
#pragma once

#include <cstdint>

namespace kvp {

template <unsigned W>
struct WordSplitShape {
    static_assert(W >= 72 && W <= 240 && W % 24 == 0, "point widths are 72, 96, ..., 240 bits");

    static constexpr bool half_top = W % 48 != 0;  // last field 24 bits
    static constexpr unsigned fields = (W + 47) / 48;
    static constexpr unsigned product_planes = 2 * W / 48 + 1;
    static constexpr unsigned carries = W / 48 + (half_top ? 2 : 1);
    // Points of one serial step: the fewest whose bits fill whole words.
    static constexpr unsigned step = W % 64 == 0 ? 1 : W % 32 == 0 ? 2 : W % 16 == 0 ? 4 : 8;
    static constexpr unsigned step_words = step * W / 64;
    static constexpr bool has_x2 = W <= 192;
    static constexpr unsigned x2_step = 2 * step;
};

// Pending carries; carry[k] weighs 2^(48k) above the base of the next point.
// Zero it before the first call of a chain.
struct SplitCarryState {
    static constexpr unsigned kMax = 6;
    int64_t carry[kMax] = {};
};

// Cuts the first n * W / 64 words into n points and writes the fields planes.
template <unsigned W>
void split_points(uint64_t n, uint64_t* planes, const uint64_t* words);
// The reverse: writes n * W / 64 words. Every field must be within its width.
template <unsigned W>
void merge_points(uint64_t n, const uint64_t* planes, uint64_t* words);
// planes holds product_planes * n entries (read as two's complement).
template <unsigned W>
void carry_points(uint64_t n, uint64_t* planes, SplitCarryState& state);

template <unsigned W>
void split_points_x2(uint64_t n, uint64_t* planes, const uint64_t* words);
template <unsigned W>
void merge_points_x2(uint64_t n, const uint64_t* planes, uint64_t* words);
template <unsigned W>
void carry_points_x2(uint64_t n, uint64_t* planes, SplitCarryState& state);

// d = a - b; above the limit c it is cut into count = ceil(d / c) equal
// pieces of floor(d / count). Stores count when `count` is given; returns
// max(d, 2). A limit of 0 counts as 1.
uint32_t split_length(uint32_t a, uint32_t b, uint32_t c, uint32_t* count = nullptr);

// The smallest n with 2^n >= x (0 for x < 2); above `cap` x becomes 2^cap
// and cap is returned.
uint32_t pow2_exponent_capped(uint64_t& x, uint32_t cap);

}  // namespace kvp
