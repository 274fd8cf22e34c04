// What the tests of far words times or divided by a word share: a context
// over a buffer of so many words and the tests' in-memory far memory, owning
// far floats of given words, random words with a top word that is not 0,
// the sizes of an array's transfers in words, and failed transfers under
// an operation in place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "farmemory/in_memory_far.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_fixture.h"
#include "platform/parallel/shared_parallelizer.h"
#include "swap/swap_float_o.h"

namespace kvp::test {

template <typename W>
class SwapWordTest : public testing::Test {
protected:
    static constexpr uint64_t B = sizeof(W) * 8;

    SwapContext word_context(uint64_t buffer_words, uint64_t tasks) {
        buffer_.assign(buffer_words + 1, 0);
        SwapContext c;
        c.memory_bytes = buffer_words * sizeof(W);
        c.buffer = buffer_.data();
        c.tasks = tasks;
        c.parallelizer = &shared_parallelizer();
        c.far_allocator = &allocator_;
        return c;
    }
    // An owning far float holding the words with `spare` words of room.
    SwapFloatO<W> owned(const std::vector<W>& words, int64_t exp, uint8_t sign, uint64_t spare = 1) {
        std::unique_ptr<PersistentMemory> holder = allocator_.create((words.size() + spare) * sizeof(W));
        if (!words.empty()) holder->store(words.data(), 0, words.size() * sizeof(W));
        SwapFloatO<W> x(holder, words.size() + spare, words.size(), exp);
        x.sign = sign;
        return x;
    }
    std::vector<W> leading(std::mt19937_64& rng, uint64_t n) {
        std::vector<W> w = random_words<W>(rng, n);
        if (n != 0 && w.back() == 0) w.back() = 1;
        return w;
    }
    // The sizes of the array's loads (or stores), in words.
    static std::vector<uint64_t> transfer_words(SpiedFarArray& a, bool stores) {
        std::vector<uint64_t> sizes = a.sizes(stores);
        for (uint64_t& s : sizes) s /= sizeof(W);
        return sizes;
    }

    // The sizes of the loads `op` makes on the words in a spied array.
    template <class Op>
    static std::vector<uint64_t> in_place_loads(const SwapContext& c, const std::vector<W>& words, Op op) {
        SpiedFarArray a(words.size() * sizeof(W));
        a.put(words, 0);
        op(scan_context(c), a);
        return transfer_words(a, false);
    }
    // `op` over 10000 random words (from `seed`) in place: failing any of
    // the `failing` transfers raises, with no background job left.
    static void expect_failed_transfers_raise_over(
        const SwapContext& c, uint64_t seed, std::initializer_list<uint64_t> failing,
        const std::function<void(const SwapScanContext&, FarMemory&, uint64_t)>& op) {
        std::mt19937_64 rng(seed);
        const std::vector<W> words = random_words<W>(rng, 10000);
        expect_failed_transfers_raise<W>(c, words, failing, [&](const SwapScanContext& scan, FarMemory& array) {
            op(scan, array, words.size());
        });
    }

    InMemoryFarAllocator allocator_;
    std::vector<W> buffer_;
};

}  // namespace kvp::test
