// The carry finishes of a transform's output pass beside a plain copy of the
// same words, with 1 and 8 tasks.
//
//   bench_carry_finish [max_words]   largest product in 32-bit words,
//                                    suffixes K/M/B allowed (default 64M)
//
// GB/s = 8 bytes per product word (each word read and written once, as the
// copy reads 4 and writes 4) / best time. Two kinds of data:
//  - typical: random words and entries; the carries die out within a few words
//    of each sub-block start, so a finish touches almost nothing;
//  - worst: a carry runs through every word (all-ones words and a first
//    entry of +1 for linear; zero words, a last entry of +1 and the fold of the top
//    borrow for negacyclic, which runs twice over the product).
// With 8 tasks every finish adds its entries in parallel (from 1024 entries
// on) and hands on the rare carries after; the worst cases then hand a carry
// through every sub-block on the calling thread, and the negacyclic fold
// spreads its carry over the tasks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/text_parse.h"
#include "numbers/kernel_tasks.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/carry_buffer.h"

namespace {

using namespace kvp;
using bench::best_seconds;

volatile int64_t sink;

void parallel_copy(uint32_t* out, const uint32_t* in, uint64_t n, Parallelizer& pool, uint64_t tasks) {
    if (tasks < 2) {
        std::memcpy(out, in, n * 4);
        return;
    }
    const uint64_t chunk = (n + tasks - 1) / tasks;
    detail::run_blocks(pool, tasks, [&](uint64_t i) {
        const uint64_t start = std::min(n, i * chunk);
        std::memcpy(out + start, in + start, std::min(chunk, n - start) * 4);
    });
}

// One output pass: N64 mode 5 entries (6 words) or VST mode 7 entries (4
// limbs), 256 words per block, 8 blocks per sub-block.
struct Product {
    static constexpr uint64_t kWordsPerBlock = 256;
    static constexpr uint32_t kBlocksPerSubBlockLog = 3;

    CarryEntryFormat format;
    uint32_t memory_k;
    std::vector<uint32_t> words, saved_words;
    std::vector<uint64_t> entries, saved_entries;
    CarryBufferB buffer;

    Product(CarryEntryFormat f, uint64_t n)
        : format(f),
          memory_k(static_cast<uint32_t>(__builtin_ctzll(n / kWordsPerBlock))),
          words(n),
          saved_words(n),
          entries(((f.bytes() << (memory_k - kBlocksPerSubBlockLog)) + 7) / 8),
          saved_entries(entries.size()),
          buffer(memory_k, entries.data(), memory_k - kBlocksPerSubBlockLog, f) {}

    OutputWindow window() { return OutputWindow{words.data(), 0, words.size()}; }
    void save() {
        saved_words = words;
        saved_entries = entries;
    }
    void restore() {
        std::memcpy(words.data(), saved_words.data(), words.size() * 4);
        std::memcpy(entries.data(), saved_entries.data(), entries.size() * 8);
    }

    void fill_typical(std::mt19937_64& rng) {
        for (uint32_t& w : words) w = static_cast<uint32_t>(rng());
        for (uint64_t i = 0; i < buffer.entry_count(); i++) {
            buffer.add_to_entry(i, static_cast<int64_t>(rng() % (uint64_t{1} << 40)) - (int64_t{1} << 39));
            if (format.limbs)
                for (uint32_t k = 1; k < format.units; k++)
                    static_cast<int64_t*>(buffer.entry(i))[k] = static_cast<int64_t>(rng() >> 8) - (int64_t{1} << 55);
        }
        save();
    }
    // Entry 0 of +1 over all-ones words: its carry runs through every
    // sub-block above it, handed on from entry to entry.
    void fill_worst_linear() {
        std::fill(words.begin(), words.end(), ~0u);
        buffer.clear();
        buffer.add_to_entry(0, 1);
        save();
    }
    // Zero words and a last entry of +1: its negation borrows through every
    // word and the fold carries the top back through every word.
    void fill_worst_negacyclic() {
        std::fill(words.begin(), words.end(), 0u);
        buffer.clear();
        buffer.add_to_entry(buffer.entry_count() - 1, 1);
        save();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const uint64_t cap_arg = argc > 1 ? parse_size_with_suffix(argv[1]).value_or(0) : 0;
    const uint64_t cap = cap_arg > 0 ? cap_arg : uint64_t{1} << 26;
    const auto framework = create_framework("pushpool");
    const auto pool = framework->make_parallelizer();

    std::vector<uint64_t> sizes;
    for (uint64_t n = uint64_t{1} << 16; n <= cap; n <<= 4) sizes.push_back(n);
    if (sizes.empty()) return 0;

    std::printf("pushpool; GB/s = 8 bytes per product word / best time; product sizes in 32-bit words\n\n");
    std::printf("%-44s", "words");
    for (uint64_t n : sizes) std::printf("%12llu", static_cast<unsigned long long>(n));
    std::printf("\n");

    auto row = [&](const char* name, auto&& run) {
        std::printf("%-44s", name);
        for (uint64_t n : sizes) {
            const double s = run(n);
            std::printf("%12.2f", static_cast<double>(n) * 8 / s / 1e9);
        }
        std::printf("\n");
        std::fflush(stdout);
    };
    auto repeats = [](uint64_t n) { return static_cast<int>(std::min<uint64_t>(50, 3 + (uint64_t{1} << 26) / n)); };

    const CarryEntryFormat formats[] = {CarryEntryFormat{false, 6}, CarryEntryFormat{true, 4}};
    const char* format_names[] = {"N64 mode 5", "VST mode 7"};
    for (uint64_t tasks : {uint64_t{1}, uint64_t{8}}) {
        std::printf("\n%llu task%s\n", static_cast<unsigned long long>(tasks), tasks == 1 ? "" : "s");
        row("copy", [&](uint64_t n) {
            std::vector<uint32_t> in(n, 1), out(n);
            return best_seconds(repeats(n), [] {}, [&] { parallel_copy(out.data(), in.data(), n, *pool, tasks); });
        });
        for (int f = 0; f < 2; f++) {
            char name[64];
            auto finish_row = [&](const char* what, auto fill, auto finish) {
                std::snprintf(name, sizeof name, "%s %s", format_names[f], what);
                row(name, [&](uint64_t n) {
                    Product p(formats[f], n);
                    fill(p);
                    return best_seconds(repeats(n), [&] { p.restore(); }, [&] { sink = finish(p); });
                });
            };
            std::mt19937_64 rng(1);
            auto typical = [&](Product& p) { p.fill_typical(rng); };
            auto worst_linear = [](Product& p) { p.fill_worst_linear(); };
            auto worst_negacyclic = [](Product& p) { p.fill_worst_negacyclic(); };
            auto linear = [&](Product& p) {
                return p.buffer.finish_linear(Product::kWordsPerBlock, p.window(), pool.get(), tasks);
            };
            auto cyclic = [&](Product& p) {
                return p.buffer.finish_cyclic(Product::kWordsPerBlock, p.window(), pool.get(), tasks);
            };
            auto negacyclic = [&](Product& p) {
                return int64_t{p.buffer.finish_negacyclic(Product::kWordsPerBlock, p.window(), *pool, tasks)};
            };
            finish_row("linear, typical", typical, linear);
            finish_row("cyclic, typical", typical, cyclic);
            finish_row("negacyclic, typical", typical, negacyclic);
            finish_row("linear, worst", worst_linear, linear);
            finish_row("negacyclic, worst", worst_negacyclic, negacyclic);
        }
    }
    return 0;
}
