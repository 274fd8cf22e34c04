// The far-float tests' world: in-memory far memory, an I/O buffer, a swap
// context over them, and the reference far algorithm (its transform the
// reference far transform) in a far-memory table that the far products of
// W's size look up while the setup lives. `FarNumber` puts words into an
// in-memory far array behind a view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "farmemory/in_memory_far.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/reference_swap_algorithm.h"
#include "numbers/swap_context.h"
#include "numbers/swap_float.h"

namespace kvp::test {

template <typename W>
class ReferenceFarSetup {
public:
    explicit ReferenceFarSetup(uint64_t buffer_words = 1 << 12) : buffer_(buffer_words) {
        table_.add(~uint64_t(0) / (sizeof(W) * 8), &algorithm);
        set_far_product_table<W>(&table_);
        context.far_allocator = &allocator;
        context.buffer = buffer_.data();
        context.memory_bytes = buffer_words * 8;
        context.tasks = 1;
    }
    ~ReferenceFarSetup() { set_far_product_table<W>(nullptr); }
    ReferenceFarSetup(const ReferenceFarSetup&) = delete;
    ReferenceFarSetup& operator=(const ReferenceFarSetup&) = delete;

    ReferenceSwapAlgorithm<W> algorithm;
    NotingFarAllocator allocator;
    SwapContext context;

private:
    AlgorithmTable table_{"Reference far", sizeof(W) * 8};
    std::vector<uint64_t> buffer_;
};

// Words in a free-standing in-memory far array after `pad` words, and the
// view over them.
template <typename W>
struct FarNumber {
    std::vector<W> words;
    std::unique_ptr<InMemoryFarArray> array;
    SwapFloat<W> view;

    FarNumber(std::vector<W> w, int64_t exponent, uint8_t sign, uint64_t pad = 2) : words(std::move(w)) {
        array = std::make_unique<InMemoryFarArray>((words.size() + pad + 1) * sizeof(W));
        if (!words.empty()) array->store(words.data(), pad * sizeof(W), words.size() * sizeof(W));
        view = SwapFloat<W>{array.get(), pad * sizeof(W), words.size(), exponent, sign, words.size() + 1};
    }
};

// The L words of a view.
template <typename W>
std::vector<W> view_words(const SwapFloat<W>& x) {
    std::vector<W> w(x.L);
    if (x.L != 0) x.data->load(w.data(), x.T, x.L * sizeof(W));
    return w;
}

}  // namespace kvp::test
