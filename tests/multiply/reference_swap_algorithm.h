// A far-memory algorithm for tests whose transform is the reference far
// transform (reference_swap_transform.h), built for each length asked. Its
// in-memory attempts succeed, through GMP, for products of at most
// `fit_words` words (none by default), so that the shared far products
// run their transform passes; it notes the lengths it built for and every
// transform call in one journal.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "farmemory/far_memory.h"
#include "multiply/mul_algorithm.h"
#include "multiply/reference_algorithm.h"
#include "multiply/reference_swap_transform.h"

namespace kvp::test {

static_assert(sizeof(ReferenceSwapTransform) <= multiplier_buffer_bytes);

template <typename W>
class ReferenceSwapAlgorithm final : public SwapAlgorithm<W> {
public:
    explicit ReferenceSwapAlgorithm(uint64_t id = 0, const char* tag = "RSW")
        : SwapAlgorithm<W>(~uint64_t(0), tag, "Reference far", nullptr, nullptr), id_(id) {}

    uint64_t fit_words = 0;
    // Added to every length built for (a transform larger than asked).
    uint64_t extra_words = 0;
    mutable std::vector<uint64_t> built;
    mutable std::vector<std::string> journal;
    mutable uint64_t in_memory = 0;   // products the in-memory attempts made

    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator*,
                          uint64_t) const override {
        far_bytes = (length * sizeof(W) + 127) & ~uint64_t(63);
        memory_bytes = 0;
        return far_bytes;
    }
    SwapTransform* build(void* buffer, const FarProductContext&, uint64_t length) const override {
        built.push_back(length);
        auto* t = new (buffer) ReferenceSwapTransform((length + extra_words) * sizeof(W) * 8, 0, id_);
        t->journal = &journal;
        return t;
    }
    uint64_t product_bytes(const FarProductContext&, uint64_t length) const override {
        return (length * sizeof(W) * 4) | (length <= fit_words ? 1 : 0);
    }
    SizedMultiplier* build_in_memory(void*, uint64_t, const ComputeContext&) const override {
        ADD_FAILURE() << "the reference far algorithm has no in-memory multiplier";
        return nullptr;
    }
    bool swap_try_sqr_in_memory(StatusNode*, const FarProductContext&, FileAllocator& alloc,
                                std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s, uint64_t e,
                                FarMemory& in, uint64_t offset, uint64_t n) const override {
        if (2 * n > fit_words) return false;
        return exact(alloc, dest, D, s, e, in, offset, n, in, offset, n);
    }
    bool swap_try_mul_in_memory(StatusNode*, const FarProductContext&, FileAllocator& alloc,
                                std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s, uint64_t e,
                                FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset,
                                uint64_t nb) const override {
        if (na + nb > fit_words) return false;
        return exact(alloc, dest, D, s, e, a, a_offset, na, b, b_offset, nb);
    }

private:
    bool exact(FileAllocator& alloc, std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s, uint64_t e,
               FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) const {
        std::vector<W> x(na), y(nb);
        if (na != 0) a.load(x.data(), a_offset, na * sizeof(W));
        if (nb != 0) b.load(y.data(), b_offset, nb * sizeof(W));
        const std::vector<W> out = gmp_product_window(x.data(), na, y.data(), nb, s, e);
        dest = alloc.create(D * sizeof(W));
        if (!out.empty()) dest->store(out.data(), 0, out.size() * sizeof(W));
        in_memory++;
        return true;
    }

    uint64_t id_;
};

}  // namespace kvp::test
