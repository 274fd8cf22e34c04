// The quotient's correction step, one body for every storage: in-memory
// views (functions/newton/division.cpp), far floats (swap/swap_division.cpp),
// and the planning storage that runs the same steps counting the memory each
// holds (division.cpp), so the in-memory plan is what the run takes.
//
// From the reciprocal y of B at h = p/2 + 1 words: q0 = A·y to h words,
// B·q0 formed below the position m where it and A agree, r = A - B·q0 there,
// q = q0 + y·r, y's forward transform serving the first and the last product.
//
// A storage S gives, in the order the step takes them:
//   destination(words)            the words the sum writes
//   reciprocal(B, h, room)        y: the reciprocal at h, truncated to h;
//                                 y, q0 and r take room's words where cut
//   product(length)               the transform of the first and last
//                                 products and the spectrum it keeps (y's)
//   estimate(M, A, y, h)          q0 = A·y to h words
//   magnitude(A)                  A's top position
//   back_product(M, B, p, q0, h, lo, m)  B·q0 in [lo, m)
//   remainder(A, P, m, h + 3)     r = A - B·q0 below m to h + 3 words,
//                                 checked; P released
//   correction(M, r, h)           e = y·r to h words
//   combine(y, q0, e, p)          q0 + e; y released first
#pragma once

#include <algorithm>
#include <cstdint>

namespace kvp {

// The words y (with the reciprocal's own destination figure), q0 and r take
// where a storage cuts them.
struct DivisionRoom {
    uint64_t reciprocal_words;
    uint64_t estimate_words;
    uint64_t remainder_words;
};

template <typename S>
auto division_step(S& s, const typename S::Input& A, const typename S::Input& B, uint64_t p) {
    const uint64_t h = p / 2 + 1;
    s.destination(p + 2);
    auto&& y = s.reciprocal(B, h, DivisionRoom{p + 5 - h, h + 2, h + 5});
    auto&& M = s.product(p + 9);
    auto&& q0 = s.estimate(M, A, y, h);
    // B·q0 agrees with A above m - 1; only the words below it differ.
    const int64_t a = s.magnitude(A);
    const int64_t m = std::min(a, a - static_cast<int64_t>(h) + 3);
    auto&& P = s.back_product(M, B, p, q0, h, a - static_cast<int64_t>(p), m);
    auto&& r = s.remainder(A, P, m, h + 3);
    auto&& e = s.correction(M, r, h);
    return s.combine(y, q0, e, p);
}

}  // namespace kvp
