// The inverse square root's Newton step, one body for every storage and
// both operands (a word b or a float x): in-memory views
// (functions/newton/invsqrt.cpp), far floats (swap/swap_invsqrt.cpp), and
// the planning storage that runs the same steps counting the memory each
// holds instead of computing (invsqrt.cpp), so the in-memory plan is what
// the run takes.
//
// From an estimate y0 at h = p/2 + 1 words: the residual b·y0² - 1 (or
// x·y0² - 1) is formed only in the window below its known leading unit, the
// word under the window tells an under- from an over-estimate, and
// y = y0 ± y0·|r|/2 is perturbed up one unit when longer than p words.
//
// A storage S gives, in the order the step takes them:
//   destination(words)             the result's room, checked
//   estimate(x, h, room)           y0: the recursion at h words, truncated to
//                                  h; y0 and d take room's words where cut
//   product(length)                the transform of the square and the
//                                  correction and the spectrum it keeps
//                                  (y0's), where the storage squares so
//   residual(M, x, p, y0, h, reach)  the window of x·y0² (b·y0²): y0² at p,
//                                  then times b, or times x through a
//                                  product of `reach` words
//   is_zero(r), exact(y0, p)       y0 is the root already
//   classify(r, h)                 under- or over-estimate; r made |r|, checked
//   halve(r, e)                    r/2
//   correction(M, r, h, e)         d = y0·r to h words
//   combine(y0, d, p, e)           y0 + d (under) or y0 - d (over), perturbed
// exact and combine give the result (nothing where it is the destination).
#pragma once

#include <cstdint>

#include "functions/newton/newton_framework.h"

namespace kvp {

// The words y0 and the correction d take where a storage cuts them.
struct InvsqrtRoom {
    uint64_t estimate_words;
    uint64_t correction_words;
};

template <typename S>
auto invsqrt_step(S& s, const typename S::Input& x, uint64_t p) {
    const uint64_t c = p / 2, h = c + 1;
    s.destination(p + 4);
    auto&& y0 = s.estimate(x, h, InvsqrtRoom{c + 5, c + 3});
    auto&& M = s.product(p + 6);
    auto&& r = s.residual(M, x, p, y0, h, p + h + 8);
    if (s.is_zero(r)) return s.exact(y0, p);
    const NewtonEstimate e = s.classify(r, h);
    s.halve(r, e);
    auto&& d = s.correction(M, r, h, e);
    return s.combine(y0, d, p, e);
}

}  // namespace kvp
