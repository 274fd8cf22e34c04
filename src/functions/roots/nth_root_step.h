// The inverse n-th root's Newton step, one body for every storage: in-memory
// views (functions/roots/nth_root.cpp), far floats (swap/swap_nth_root.cpp),
// and the planning storage that runs the same steps counting the memory each
// holds (nth_root.cpp), so the in-memory plan is what the run takes.
//
// From an estimate y0 at h = nth_root_half(p) words and its power at p:
// - odd n: y0 - (x y0^(n+1) - y0) / n, the product formed only below the
//   words where it agrees with y0;
// - even n: y0 ± y0 |1 - x y0^n| / n, the product formed only below its
//   known leading unit (or the all-ones words under it).
// Where each window ends, how long the difference is kept and in which order
// the even step scales and multiplies are the storage's: the forms place
// them apart.
//
// A storage S gives, in the order the step takes them:
//   destination(words)             the result's room (the power's)
//   estimate(n, x, h, room)        y0: the level below, truncated to h; y0
//                                  and the residual take room's words
//   residual(n, x, y0, k, p, h, reach)  x y0^k in its window: the power at
//                                  p, then the product of `reach` words
//   odd:  difference(P, y0, h)     x y0^(n+1) - y0 from the window
//         quotient(D, n, h)        D / n to h words
//         subtract(y0, q, p)       y0 - q
//   even: is_zero(P), exact(y0, p) y0 is the root already
//         classify(P, h)           under- or over-estimate; P made |P|
//         correction(P, y0, n, h, e)  y0 |P| / n to h words
//         combine(y0, d, p, e)     y0 + d (under) or y0 - d (over)
#pragma once

#include <cstdint>

#include "functions/newton/newton_framework.h"
#include "functions/roots/nth_root.h"

namespace kvp {

// The words y0 (the level below's destination) and the residual's
// temporary take where a storage cuts them, at precision p.
struct NthRootRoom {
    uint64_t estimate_words;
    uint64_t residual_words;
};
inline NthRootRoom nth_root_room(uint64_t p) { return NthRootRoom{nth_root_half(p) + 4, nth_root_half(p) + 5}; }

template <typename S, typename W>
auto inv_nth_root_step(S& s, W n, const typename S::Input& x, uint64_t p) {
    const uint64_t h = nth_root_half(p);
    const bool odd = (n & 1) != 0;
    s.destination(p + 4);
    auto&& y0 = s.estimate(n, x, h, nth_root_room(p));
    auto&& P = s.residual(n, x, y0, odd ? uint64_t(n) + 1 : uint64_t(n), p, h, h + p + 9);
    if (odd) {
        auto&& D = s.difference(P, y0, h);
        auto&& q = s.quotient(D, n, h);
        return s.subtract(y0, q, p);
    }
    if (s.is_zero(P)) return s.exact(y0, p);
    const NewtonEstimate e = s.classify(P, h);
    auto&& d = s.correction(P, y0, n, h, e);
    return s.combine(y0, d, p, e);
}

}  // namespace kvp
