// The stack record of a self-contained product: a ComputeContext (first, so
// the record can be handed on as one) with the program-wide Parallelizer and
// transform tables and scratch of its own. Scratch of up to 256 bytes lies in
// the record itself; more is taken as a 64-byte-aligned block and given back
// when the record goes.
#pragma once

#include <cstdint>

#include "numbers/compute_context.h"

namespace kvp {

class BlockAllocator;
class TransformTableSet;

struct alignas(64) ProductWorkspace {
    static constexpr uint64_t inline_scratch_bytes = 256;

    ComputeContext context;
    alignas(64) unsigned char inline_scratch[inline_scratch_bytes];
    void* scratch_block = nullptr;
    BlockAllocator* scratch_allocator = nullptr;

    // Task count, shared_parallelizer(), the default allocator, `tables` and
    // `scratch_bytes` of scratch.
    ProductWorkspace(uint64_t tasks, TransformTableSet* tables, uint64_t scratch_bytes);
    ~ProductWorkspace();
    ProductWorkspace(const ProductWorkspace&) = delete;
    ProductWorkspace& operator=(const ProductWorkspace&) = delete;
};

// Hands the self-contained products of the owning numbers (their set_sqr and
// set_mul with a task count) to numbers (numbers/product_hooks.h); the
// start-up order calls it.
void register_self_contained_products();

}  // namespace kvp
