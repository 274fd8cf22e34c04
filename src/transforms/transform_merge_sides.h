// Two independent groups of products of a merge side by side: each group
// gets part of the context's tasks and its own part of the scratch, and
// the two run as a pair of tasks through the context's Parallelizer. The
// caller makes sure the groups share no buffer one of them writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/sizes.h"
#include "numbers/compute_context.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

// Contexts for the two groups: the tasks split by the groups' product
// lengths (work1 and work2, in words; each group at least one task), the
// scratch after its first `reserved` bytes cut between them. A group's
// `bytes(context)` is the scratch it needs with that context's tasks. False
// when the context has fewer than two tasks or its scratch cannot hold
// both groups.
template <class Context, class Bytes1, class Bytes2>
bool side_by_side_contexts(const Context& ctx, uint64_t reserved, uint64_t work1, uint64_t work2, Bytes1 bytes1,
                           Bytes2 bytes2, Context& c1, Context& c2) {
    if (ctx.tasks < 2 || ctx.parallelizer == nullptr || reserved > ctx.scratch_bytes) return false;
    c1 = ctx;
    c2 = ctx;
    const double share = static_cast<double>(work1) / static_cast<double>(std::max<uint64_t>(work1 + work2, 1));
    c1.tasks = std::clamp<uint64_t>(static_cast<uint64_t>(share * static_cast<double>(ctx.tasks) + 0.5), 1,
                                    ctx.tasks - 1);
    c2.tasks = ctx.tasks - c1.tasks;
    const uint64_t b1 = round_up_64(bytes1(c1));
    const uint64_t b2 = bytes2(c2);
    if (b1 > ctx.scratch_bytes - reserved || b2 > ctx.scratch_bytes - reserved - b1) return false;
    c1.scratch = static_cast<unsigned char*>(ctx.scratch) + reserved;
    c1.scratch_bytes = b1;
    c2.scratch = static_cast<unsigned char*>(ctx.scratch) + reserved + b1;
    c2.scratch_bytes = ctx.scratch_bytes - reserved - b1;
    return true;
}

namespace side_by_side_detail {
template <class Body>
class BodyTask final : public ParallelTask {
public:
    explicit BodyTask(Body body) : body_(std::move(body)) {}
    void run(uint64_t) override { body_(); }

private:
    Body body_;
};
}  // namespace side_by_side_detail

// Runs both bodies as a pair of tasks and joins them.
template <class Body1, class Body2>
void run_side_by_side(Parallelizer& parallelizer, Body1 body1, Body2 body2) {
    side_by_side_detail::BodyTask<Body1> t1(std::move(body1));
    side_by_side_detail::BodyTask<Body2> t2(std::move(body2));
    parallelizer.run_pair(t1, t2);
}

// The storage a view may be written or read in: its whole buffer.
struct BufferExtent {
    const void* begin;
    const void* end;
};
template <class V>
BufferExtent extent_of(const V& x) {
    return {x.buffer, x.buffer + x.capacity};
}
inline BufferExtent extent_of_scratch(const ComputeContext& ctx) {
    return {ctx.scratch, static_cast<unsigned char*>(ctx.scratch) + ctx.scratch_bytes};
}
// True when no extent of xs overlaps one of ys (empty extents overlap
// nothing).
inline bool extents_apart(std::initializer_list<BufferExtent> xs, std::initializer_list<BufferExtent> ys) {
    for (const BufferExtent& x : xs) {
        for (const BufferExtent& y : ys) {
            if (x.begin != x.end && y.begin != y.end && x.begin < y.end && y.begin < x.end) return false;
        }
    }
    return true;
}
// True when the two groups' buffers are apart from each other and from the
// scratch, and the buffer of the operand the scratch will hold a copy of
// (one the first output may overwrite) is apart from the scratch too.
inline bool groups_apart(const BufferExtent& scratch, std::initializer_list<BufferExtent> uses1,
                         std::initializer_list<BufferExtent> uses2, const BufferExtent& copied) {
    return extents_apart(uses1, uses2) && extents_apart({scratch}, uses1) && extents_apart({scratch}, uses2) &&
           extents_apart({scratch}, {copied});
}

}  // namespace kvp
