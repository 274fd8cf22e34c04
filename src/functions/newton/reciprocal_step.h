// The reciprocal's Newton step, one body for every storage: in-memory views
// (functions/newton/reciprocal.cpp), far floats (swap/swap_division.cpp), and
// the planning storage that runs the same steps counting the memory each
// holds instead of computing (reciprocal.cpp), so the in-memory plan is what
// the run takes.
//
// From x and an estimate y0 at h = p/2 + 1 words: the residual x·y0 - 1 is
// formed below position 2 - h only (the product's leading unit never is),
// y0's forward transform serves both products, and y = y0 ± y0·|r| is
// perturbed up one unit when longer than p words.
//
// A storage S gives, in the order the step takes them:
//   destination(words)          the result's room, checked
//   estimate(x, h, room)        y0: the recursion at h words, truncated to h;
//                               y0 and d take room's words where they are cut
//   product(length)             the transform both products go through and
//                               the spectrum it keeps (y0's)
//   residual(M, x, p, y0, h)    r = x·y0 - 1 below 2 - h
//   is_zero(r), exact(y0, p)    y0 is the reciprocal already
//   classify(r, h)              under- or over-estimate; r made |r| and checked
//   correction(M, r, h, e)      d = y0·|r| to h words
//   combine(y0, d, p, e)        y0 + d (under) or y0 - d (over), perturbed
// exact and combine give the result (nothing where it is the destination).
#pragma once

#include <cstdint>

#include "functions/newton/newton_framework.h"

namespace kvp {

// The words y0 and the correction d take where a storage cuts them.
struct ReciprocalRoom {
    uint64_t estimate_words;
    uint64_t correction_words;
};

template <typename S>
auto reciprocal_step(S& s, const typename S::Input& x, uint64_t p) {
    const uint64_t h = p / 2 + 1;
    s.destination(p + 3);
    auto&& y0 = s.estimate(x, h, ReciprocalRoom{h + 3, h + 2});
    auto&& M = s.product(p + 8);
    auto&& r = s.residual(M, x, p, y0, h);
    if (s.is_zero(r)) return s.exact(y0, p);
    const NewtonEstimate e = s.classify(r, h);
    auto&& d = s.correction(M, r, h, e);
    return s.combine(y0, d, p, e);
}

}  // namespace kvp
