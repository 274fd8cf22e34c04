// The far CRT product over the tests' in-memory far memory and the reference
// far transform (spectra are the operands, multiplied by GMP): argument
// errors, windows against GMP, the chunked passes against their one-chunk
// forms, which arrays it makes and when it lets them go, the skipped
// negacyclic half, the 64-bit form on the same bytes, failures anywhere in
// the product, and the status labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/reference_swap_transform.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_context.h"
#include "numbers/swap_fixture.h"
#include "platform/system/status_nodes.h"
#include "transforms/ntt/crt.h"
#include "transforms/ntt/crt_residues.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;
using test::Mpz;
using test::ReferenceSwapTransform;

constexpr uint32_t kOnes = 0xFFFFFFFFu;

// The in-memory allocator, logging each array it makes (its bytes and the
// bytes in use just before) and failing the n-th make on request.
class LoggingAllocator final : public InMemoryFarAllocator {
public:
    struct Made {
        uint64_t bytes;
        uint64_t in_use_before;
        bool operator==(const Made&) const = default;
    };
    std::vector<Made> made;
    uint64_t fail_make = 0;  // 1: the first make from now on

    std::unique_ptr<PersistentMemory> create(uint64_t bytes, std::optional<std::string> name = std::nullopt) override {
        EXPECT_FALSE(name.has_value()) << "a named temporary";
        made.push_back(Made{bytes, bytes_in_use()});
        if (fail_make != 0 && made.size() == fail_make) {
            throw FileIO::FileException("FileAllocator::create()", "", "No space left.");
        }
        return InMemoryFarAllocator::create(bytes, std::move(name));
    }
};

// A node that records its line at every redraw, as "color:text|...".
class LabelLog final : public StatusNode {
public:
    std::vector<ColorString> line;
    std::vector<std::string> redraws;

    StatusTree get_tree() override { return StatusTree{line, {}}; }
    std::unique_ptr<StatusNode> make_node() override { return std::make_unique<LabelLog>(); }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return std::make_unique<LabelLog>(); }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {
        std::string out;
        for (const ColorString& item : line) {
            out += (out.empty() ? "" : "|") + std::string(1, item.color) + ":" + item.text;
        }
        redraws.push_back(out);
    }
    void pop_frame(StatusFrame& frame) override { line.resize(line.size() - frame.pieces()); }
    void push_text(ColorString text) override { line.push_back(std::move(text)); }
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& t : texts) line.push_back(std::move(t));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }
};

// The operands of 32-bit words that far products are asked for.
struct Operands {
    std::vector<uint32_t> a, b;
};

std::vector<uint32_t> gmp_window(const Operands& x, uint64_t begin, uint64_t end) {
    Mpz p, q;
    test::mpz_from_words(p, x.a.data(), x.a.size());
    test::mpz_from_words(q, x.b.data(), x.b.size());
    mpz_mul(p, p, q);
    const std::vector<uint32_t> all = test::words_from_mpz<uint32_t>(p, x.a.size() + x.b.size());
    return std::vector<uint32_t>(all.begin() + begin, all.begin() + end);
}

// A far product rig: the allocator, an I/O buffer of `buffer_words` 32-bit
// words and the operands in far arrays of that allocator, each a few words
// into its array.
class FarRig {
public:
    static constexpr uint64_t kLead = 3;  // 32-bit words before an operand
    LoggingAllocator allocator;
    test::InlineLauncher launcher;
    SwapScanContext ctx;

    explicit FarRig(uint64_t buffer_words) : buffer_(buffer_words / 2 + 2) {
        ctx.buffer = buffer_.data();
        ctx.buffer_bytes = 4 * buffer_words;
        ctx.launcher = &launcher;
    }

    void put(const Operands& x) {
        a_ = hold(x.a);
        b_ = hold(x.b);
        na_ = x.a.size();
        nb_ = x.b.size();
        baseline = allocator.bytes_in_use();
        allocator.made.clear();
    }
    FarMemory& a() { return *a_; }
    FarMemory& b() { return *b_; }
    static constexpr uint64_t offset = 4 * kLead;
    uint64_t baseline = 0;

    // Product words [begin, end) through the 32-bit (or, with words64, the
    // 64-bit) form; `spare` words after the window in the output.
    std::vector<uint32_t> product(const SwapTransform& t, uint64_t begin, uint64_t end, StatusNode* node = nullptr,
                                  bool words64 = false, uint64_t spare = 4) {
        std::unique_ptr<PersistentMemory> out;
        if (words64) {
            out = CRT_mulp<uint64_t>(t, node, ctx, allocator, (end - begin + spare) / 2, begin / 2, end / 2, *a_,
                                     offset, na_ / 2, *b_, offset, nb_ / 2);
        } else {
            out = CRT_mulp<uint32_t>(t, node, ctx, allocator, end - begin + spare, begin, end, *a_, offset, na_,
                                     *b_, offset, nb_);
        }
        EXPECT_EQ(out->size(), 4 * (end - begin + spare));
        std::vector<uint32_t> words(end - begin);
        out->load(words.data(), 0, 4 * words.size());
        std::vector<uint32_t> rest(spare);
        if (spare != 0) out->load(rest.data(), 4 * words.size(), 4 * spare);
        EXPECT_EQ(rest, std::vector<uint32_t>(spare, 0)) << "written past the window";
        out.reset();
        EXPECT_EQ(allocator.bytes_in_use(), baseline) << "a temporary outlived the product";
        return words;
    }

private:
    std::unique_ptr<PersistentMemory> hold(const std::vector<uint32_t>& words) {
        auto array = allocator.InMemoryFarAllocator::create(4 * (kLead + words.size() + 1));
        const std::vector<uint32_t> junk(kLead + words.size() + 1, 0xA5A5A5A5u);
        array->store(junk.data(), 0, 4 * junk.size());
        if (!words.empty()) array->store(words.data(), offset, 4 * words.size());
        return array;
    }

    std::vector<uint64_t> buffer_;
    std::unique_ptr<PersistentMemory> a_, b_;
    uint64_t na_ = 0, nb_ = 0;
};

// A transform of N-word halves for products of up to 2N words.
ReferenceSwapTransform half_transform(uint64_t N) { return ReferenceSwapTransform(64 * N, 32 * N); }

template <typename E>
std::string raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.function + ": " + e.message;
    }
    return "nothing raised";
}

TEST(CrtFarProduct, RefusesTransformsThatDoNotFitBeforeMakingAnything) {
    std::mt19937_64 rng(1);
    FarRig rig(64);
    const Operands x{test::random_words<uint32_t>(rng, 21), test::random_words<uint32_t>(rng, 20)};
    rig.put(x);
    const ReferenceSwapTransform odd(2000, 1000);
    EXPECT_EQ(raised<InvalidParametersException>([&] { rig.product(odd, 0, 41); }),
              "CRT_mulp(): Convolution length is not divisible by the word-size.");
    const ReferenceSwapTransform t = half_transform(20);  // d = 640 bits
    EXPECT_EQ(raised<InvalidParametersException>([&] { rig.product(t, 0, 41); }),
              "CRT_mulp(): Convolution length is not long enough.");
    // 640 bits are 10 words of 64 bits, 672 bits no whole number of them.
    const ReferenceSwapTransform t672(1344, 672);
    EXPECT_EQ(raised<InvalidParametersException>([&] { rig.product(t672, 0, 40, nullptr, true); }),
              "CRT_mulp(): Convolution length is not divisible by the word-size.");
    EXPECT_TRUE(rig.allocator.made.empty());
    EXPECT_EQ(rig.allocator.bytes_peak(), rig.baseline);
    EXPECT_TRUE(t.calls.empty());

    // n_A + n_B = 40 runs.
    const Operands y{test::random_words<uint32_t>(rng, 21), test::random_words<uint32_t>(rng, 19)};
    rig.put(y);
    EXPECT_EQ(rig.product(t, 0, 40), gmp_window(y, 0, 40));
}

TEST(CrtFarProduct, RefusesCallsOutsideItsContractBeforeMakingAnything) {
    FarRig rig(64);
    const ReferenceSwapTransform t = half_transform(8);
    rig.put(Operands{{1, 2, 3}, {}});
    EXPECT_EQ(raised<InvalidParametersException>([&] { rig.product(t, 0, 3); }), "CRT_mulp(): Operand is empty.");
    rig.put(Operands{{1, 2, 3}, {4, 5}});
    for (const auto& [begin, end] : {std::pair<uint64_t, uint64_t>{2, 2}, {3, 2}, {0, 6}}) {
        EXPECT_EQ(raised<InvalidParametersException>([&] { rig.product(t, begin, end); }),
                  "CRT_mulp(): Window is out of range.");
    }
    EXPECT_EQ(raised<InvalidParametersException>([&] {
                  CRT_mulp<uint32_t>(t, nullptr, rig.ctx, rig.allocator, 2, 1, 5, rig.a(), FarRig::offset, 3,
                                     rig.b(), FarRig::offset, 2);
              }),
              "CRT_mulp(): Output is too small.");
    FarRig tiny(1);
    tiny.put(Operands{{1, 2, 3}, {4, 5}});
    EXPECT_THROW(tiny.product(t, 0, 5), BufferTooSmallException);
    EXPECT_TRUE(rig.allocator.made.empty());
    EXPECT_TRUE(tiny.allocator.made.empty());
    EXPECT_TRUE(t.calls.empty());
}

// Shapes of every kind: A within N words and beyond, the product length
// below and at 2N; every window from the edges the join treats apart to the
// product length; buffers from two words to more than both residues.
TEST(CrtFarProduct, WindowsEndingAtTheProductLengthEqualGmp) {
    std::mt19937_64 rng(41);
    for (const uint64_t N : {uint64_t(1), uint64_t(2), uint64_t(7), uint64_t(20), uint64_t(150)}) {
        const ReferenceSwapTransform t = half_transform(N);
        for (int pattern = 0; pattern < 4; pattern++) {
            for (int rep = 0; rep < 4; rep++) {
                const uint64_t na = 1 + rng() % (2 * N - 1);
                const uint64_t room = 2 * N - na;
                const uint64_t nb = std::max<uint64_t>(1, room - (rep % 2 == 1 && room > 1 ? rng() % room : 0));
                Operands x{test::random_words<uint32_t>(rng, na, pattern),
                           test::random_words<uint32_t>(rng, nb, pattern)};
                if (rep == 3) std::swap(x.a, x.b);
                const uint64_t L = na + nb;
                for (const uint64_t buffer : {uint64_t(2), uint64_t(6), 2 * N, 4 * N + 10}) {
                    FarRig rig(buffer);
                    rig.put(x);
                    for (const uint64_t begin : {uint64_t(0), N - 1, N, N + 1, 2 * N - 1, L - 1}) {
                        if (begin >= L) continue;
                        SCOPED_TRACE("N " + std::to_string(N) + ", " + std::to_string(x.a.size()) + " x " +
                                     std::to_string(x.b.size()) + ", pattern " + std::to_string(pattern) +
                                     ", buffer " + std::to_string(buffer) + ", begin " + std::to_string(begin));
                        EXPECT_EQ(rig.product(t, begin, L), gmp_window(x, begin, L));
                    }
                }
            }
        }
    }
}

// The join is exact in windows that end below the product length as well.
TEST(CrtFarProduct, EveryWindowEqualsGmp) {
    std::mt19937_64 rng(43);
    const uint64_t N = 9;
    const ReferenceSwapTransform t = half_transform(N);
    for (int pattern = 0; pattern < 4; pattern++) {
        const Operands x{test::random_words<uint32_t>(rng, 10, pattern),
                         test::random_words<uint32_t>(rng, 8, pattern)};
        FarRig rig(6);
        rig.put(x);
        for (uint64_t begin = 0; begin < 18; begin += 1 + rng() % 3)
            for (uint64_t end = begin + 1; end <= 18; end += 1 + rng() % 4)
                EXPECT_EQ(rig.product(t, begin, end), gmp_window(x, begin, end)) << begin << ".." << end;
    }
}

// The residues make the joined halves one above the product's low half
// (A = 2^(32N) - 3, B = 2^(32N) - 0x55555555: the product's low word is all
// ones, then zeros) with a borrow waiting at the top that wraps to word 0:
// a window from word 1 sees it. And a product whose high half starts with
// a zero word (B = 2^32, A's low half zero) leaves its high half one below
// with a carry waiting at word N: a window from word N + 1 sees it.
TEST(CrtFarProduct, CorrectionsReachWindowsThatStartAboveThem) {
    const uint64_t N = 8;
    const ReferenceSwapTransform t = half_transform(N);
    std::vector<uint32_t> a(N, kOnes), b(N, kOnes);
    a[0] = 0xFFFFFFFDu;
    b[0] = 0xAAAAAAABu;
    std::vector<uint32_t> shifted(2 * N - 2, 0);
    for (uint64_t i = N; i < 2 * N - 2; i++) shifted[i] = uint32_t(0x1234567 * (i + 1));
    for (const Operands& x : {Operands{a, b}, Operands{shifted, {0, 1}}}) {
        for (const uint64_t buffer : {uint64_t(4), 2 * N, uint64_t(64)}) {
            FarRig rig(buffer);
            rig.put(x);
            for (uint64_t begin = 0; begin < 2 * N; begin++)
                EXPECT_EQ(rig.product(t, begin, 2 * N), gmp_window(x, begin, 2 * N))
                    << "buffer " << buffer << ", begin " << begin;
        }
    }
}

// The join in one chunk (a buffer of exactly 2N words) and in many (a final
// partial chunk, a final chunk that leaves only the top words) writes the
// same words.
TEST(CrtFarProduct, OneChunkAndManyChunksJoinTheSame) {
    std::mt19937_64 rng(7);
    const uint64_t N = 20;
    const ReferenceSwapTransform t = half_transform(N);
    for (int pattern = 0; pattern < 4; pattern++) {
        const Operands x{test::random_words<uint32_t>(rng, 23, pattern),
                         test::random_words<uint32_t>(rng, 17, pattern)};
        FarRig one(2 * N);
        one.put(x);
        const std::vector<uint32_t> whole = one.product(t, 5, 40);
        EXPECT_EQ(whole, gmp_window(x, 5, 40));
        for (const uint64_t buffer : {uint64_t(2), uint64_t(6), uint64_t(8), uint64_t(10), uint64_t(14), 2 * N - 2}) {
            FarRig many(buffer);
            many.put(x);
            EXPECT_EQ(many.product(t, 5, 40), whole) << "buffer " << buffer;
        }
    }
}

// A within N words is transformed as it is: no reduced arrays; beyond N its
// two residues are made first and each goes right after its forward
// transform, every spectrum right after its last use.
TEST(CrtFarProduct, MakesAndReleasesItsArraysInOrder) {
    std::mt19937_64 rng(11);
    const uint64_t N = 16;
    const uint64_t n = 4 * N;  // bytes of an N-word array
    using Made = LoggingAllocator::Made;
    struct Case {
        uint64_t la, lb, start, end;
        // The arrays made, by the spectrum bytes s and the baseline z.
        std::function<std::vector<Made>(uint64_t s, uint64_t z)> made;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {12, 15, 3, 27,
         [&](uint64_t s, uint64_t z) {
             return std::vector<Made>{{s, z},     {s, z + s},     {n, z + s},       {s, z + n},
                                      {s, z + n + s}, {n, z + n + s}, {4 * (24 + 4), z + 2 * n}};
         },
         {"forward_cyclic 15", "forward_cyclic 12", "fmul", "inverse_cyclic", "forward_negacyclic 15",
          "forward_negacyclic 12", "fmul", "inverse_negacyclic"}},
        {5, 27, 20, 32,
         [&](uint64_t s, uint64_t z) {
             return std::vector<Made>{{n, z},         {n, z + n},     {s, z + 2 * n},
                                      {s, z + n + s}, {n, z + n + s}, {s, z + 2 * n},
                                      {s, z + n + s}, {n, z + n + s}, {4 * (12 + 4), z + 2 * n}};
         },
         {"forward_cyclic 16", "forward_cyclic 5", "fmul", "inverse_cyclic", "forward_negacyclic 16",
          "forward_negacyclic 5", "fmul", "inverse_negacyclic"}},
    };
    for (const Case& c : cases) {
        const ReferenceSwapTransform t = half_transform(N);
        const Operands x{test::random_words<uint32_t>(rng, c.la), test::random_words<uint32_t>(rng, c.lb)};
        FarRig rig(8);
        rig.put(x);
        EXPECT_EQ(rig.product(t, c.start, c.end), gmp_window(x, c.start, c.end));
        EXPECT_EQ(rig.allocator.made, c.made(t.spectrum_bytes, rig.baseline)) << c.la << " " << c.lb;
        EXPECT_EQ(t.calls, c.calls) << c.la << " " << c.lb;
    }
}

// A whose low half is its high half minus 1 is -1 modulo 2^(32N) + 1: that
// half-product is -B, made without a transform, and the product stays exact.
TEST(CrtFarProduct, AMinusOneModuloThePlusModulusSkipsTheNegacyclicHalf) {
    std::mt19937_64 rng(13);
    const uint64_t N = 12;
    const uint64_t n = 4 * N;
    for (int shape = 0; shape < 4; shape++) {
        std::vector<uint32_t> a;
        if (shape == 0) {  // 2^(32N): high half 1, low half 0
            a.assign(N + 1, 0);
            a[N] = 1;
        } else {  // a random high half, the low half one below it
            const uint64_t high = shape == 1 ? N - 1 : shape == 2 ? N - 3 : 1;
            std::vector<uint32_t> hi = test::random_words<uint32_t>(rng, high, shape);
            hi[0] |= 1;
            std::vector<uint32_t> lo(N, 0);
            std::copy(hi.begin(), hi.end(), lo.begin());
            lo[0] -= 1;
            a = lo;
            a.insert(a.end(), hi.begin(), hi.end());
        }
        for (const std::vector<uint32_t>& b : {test::random_words<uint32_t>(rng, 2 * N - a.size(), 3),
                                                std::vector<uint32_t>{1}, std::vector<uint32_t>{0}}) {
            if (a.size() + b.size() > 2 * N) continue;
            const ReferenceSwapTransform t = half_transform(N);
            const Operands x{a, b};
            FarRig rig(10);
            rig.put(x);
            const uint64_t L = a.size() + b.size();
            SCOPED_TRACE("shape " + std::to_string(shape) + ", " + std::to_string(b.size()) + " words");
            EXPECT_EQ(rig.product(t, 0, L), gmp_window(x, 0, L));
            EXPECT_EQ(t.calls, (std::vector<std::string>{"forward_cyclic " + std::to_string(N),
                                                         "forward_cyclic " + std::to_string(b.size()), "fmul",
                                                         "inverse_cyclic"}));
            // The two residues, two spectra, C, then D and the output.
            const uint64_t s = t.spectrum_bytes;
            const uint64_t z = rig.baseline;
            EXPECT_EQ(rig.allocator.made,
                      (std::vector<LoggingAllocator::Made>{
                          {n, z}, {n, z + n}, {s, z + n}, {s, z + s}, {n, z + s}, {n, z + n},
                          {4 * (L + 4), z + 2 * n}}));
        }
    }
}

// A cyclic residue of 0 may come as 2^(32N) - 1: with A = 2^(32N) - 1 the
// product is exact whichever form the transform gives.
class AllOnesZeroTransform final : public ReferenceSwapTransform {
public:
    using ReferenceSwapTransform::ReferenceSwapTransform;
    uint32_t inverse_cyclic(StatusNode* node, const SwapScanContext& ctx, FarMemory& spectrum, uint64_t offset,
                            FarMemory& destination, uint64_t destination_offset) const override {
        ReferenceSwapTransform::inverse_cyclic(node, ctx, spectrum, offset, destination, destination_offset);
        const uint64_t n = conv_bits / 32;
        std::vector<uint32_t> words(n);
        destination.load(words.data(), destination_offset, 4 * n);
        if (words == std::vector<uint32_t>(n, 0)) {
            zeros_seen++;
            std::fill(words.begin(), words.end(), kOnes);
            destination.store(words.data(), destination_offset, 4 * n);
        }
        return 0;
    }
    mutable int zeros_seen = 0;
};

TEST(CrtFarProduct, ACyclicZeroGivenAsAllOnesJoinsExactly) {
    std::mt19937_64 rng(17);
    const uint64_t N = 10;
    for (int pattern = 0; pattern < 4; pattern++) {
        const AllOnesZeroTransform t(64 * N, 32 * N);
        const Operands x{std::vector<uint32_t>(N, kOnes), test::random_words<uint32_t>(rng, N, pattern)};
        FarRig rig(6);
        rig.put(x);
        for (const uint64_t begin : {uint64_t(0), uint64_t(1), N - 1, N, N + 1, 2 * N - 1})
            EXPECT_EQ(rig.product(t, begin, 2 * N), gmp_window(x, begin, 2 * N)) << pattern << " " << begin;
        EXPECT_GT(t.zeros_seen, 0);
    }
}

// The 64-bit form runs the 32-bit passes on the same bytes with every count
// doubled, and the transform's 64-bit operations on the same spectra.
TEST(CrtFarProduct, SixtyFourBitFormIsTheSameBytes) {
    std::mt19937_64 rng(64);
    const uint64_t N = 16;  // 32-bit words: 8 of 64 bits
    for (const auto& [na, nb] : {std::pair<uint64_t, uint64_t>{20, 12}, {10, 8}, {2, 2}, {16, 16}, {30, 2}}) {
        for (int pattern = 0; pattern < 4; pattern++) {
            const Operands x{test::random_words<uint32_t>(rng, na, pattern),
                             test::random_words<uint32_t>(rng, nb, pattern)};
            for (const uint64_t begin : {uint64_t(0), N - 2, N, na + nb - 2}) {
                if (begin >= na + nb) continue;
                const ReferenceSwapTransform t32 = half_transform(N);
                const ReferenceSwapTransform t64 = half_transform(N);
                FarRig rig32(12), rig64(12);
                rig32.put(x);
                rig64.put(x);
                const std::vector<uint32_t> narrow = rig32.product(t32, begin, na + nb);
                const std::vector<uint32_t> wide = rig64.product(t64, begin, na + nb, nullptr, true);
                EXPECT_EQ(wide, narrow) << na << " x " << nb << ", begin " << begin;
                EXPECT_EQ(wide, gmp_window(x, begin, na + nb));
                EXPECT_EQ(t64.calls, t32.calls);
                EXPECT_EQ(rig64.allocator.made, rig32.allocator.made);
            }
        }
    }
}

// A failing transfer or make anywhere in the product raises from it and
// leaves no array of its own behind, the output included, and no label on
// the status node.
TEST(CrtFarProduct, AFailureAnywhereLeavesNothingBehind) {
    std::mt19937_64 rng(19);
    const uint64_t N = 12;
    const Operands x{test::random_words<uint32_t>(rng, 15, 3), test::random_words<uint32_t>(rng, 9, 3)};
    uint64_t transfers = 0;
    uint64_t makes = 0;
    {
        const ReferenceSwapTransform t = half_transform(N);
        FarRig rig(8);
        rig.put(x);
        auto seen = std::make_shared<uint64_t>(0);
        rig.allocator.set_failure_hook([seen](const InMemoryFarArray&, bool, uint64_t, uint64_t) { ++*seen; });
        rig.product(t, 2, 24);
        transfers = *seen - 2;  // the two loads of the result
        makes = rig.allocator.made.size();
    }
    ASSERT_GT(transfers, 20u);
    for (uint64_t k = 1; k <= transfers; k++) {
        const ReferenceSwapTransform t = half_transform(N);
        FarRig rig(8);
        rig.put(x);
        LabelLog node;
        rig.allocator.fail_transfer(k);
        EXPECT_THROW(rig.product(t, 2, 24, &node), FileIO::FileException) << "transfer " << k;
        EXPECT_EQ(rig.allocator.bytes_in_use(), rig.baseline) << "transfer " << k;
        EXPECT_TRUE(node.line.empty());
    }
    for (uint64_t k = 1; k <= makes; k++) {
        const ReferenceSwapTransform t = half_transform(N);
        FarRig rig(8);
        rig.put(x);
        LabelLog node;
        rig.allocator.fail_make = k;
        EXPECT_THROW(rig.product(t, 2, 24, &node), FileIO::FileException) << "make " << k;
        EXPECT_EQ(rig.allocator.bytes_in_use(), rig.baseline) << "make " << k;
        EXPECT_EQ(rig.allocator.made.size(), k);
        EXPECT_TRUE(node.line.empty());
    }
}

TEST(CrtFarProduct, ShowsEachStepAndChunk) {
    std::mt19937_64 rng(23);
    const uint64_t N = 6;
    const ReferenceSwapTransform t = half_transform(N);
    const Operands x{test::random_words<uint32_t>(rng, 8), test::random_words<uint32_t>(rng, 4)};
    FarRig rig(8);  // halves of 4 words: two chunks of the reduction and of the join
    rig.put(x);
    LabelLog node;
    EXPECT_EQ(rig.product(t, 0, 12, &node), gmp_window(x, 0, 12));
    EXPECT_EQ(node.redraws,
              (std::vector<std::string>{"T:CRT-F: ", "T:CRT-F: |G:(0 / 2)", "T:CRT-F: ", "T:CRT-F: |G:(1 / 2)",
                                        "T:CRT-CA-", "T:CRT-CB-", "T:CRT-CM-", "T:CRT-CI-", "T:CRT-NA-", "T:CRT-NB-",
                                        "T:CRT-NM-", "T:CRT-NI-", "T:CRT-I: ", "T:CRT-I: |G:(0 / 2)", "T:CRT-I: ",
                                        "T:CRT-I: |G:(1 / 2)"}));
    EXPECT_TRUE(node.line.empty());
    // With room for both residues, the join is one step without a chunk.
    FarRig wide(2 * N);
    wide.put(x);
    LabelLog one;
    EXPECT_EQ(wide.product(t, 0, 12, &one), gmp_window(x, 0, 12));
    EXPECT_EQ(one.redraws.back(), "T:CRT-I: ");
    EXPECT_EQ(one.redraws[one.redraws.size() - 2], "T:CRT-NI-");
}

// The far join alone over long halves whose carries run far (runs of zeros
// and all-ones words, a wrap that borrows through half the product, a carry
// into a high half of zeros), in chunks of many sizes, into windows of every
// kind, against the value itself.
TEST(CrtFarPasses, JoinIsExactInEveryWindowWhateverTheChunks) {
    std::mt19937_64 rng(37);
    for (const uint64_t N : {uint64_t(3), uint64_t(150), uint64_t(1100)}) {
        std::vector<std::vector<uint32_t>> values;
        for (int pattern = 0; pattern < 4; pattern++) {
            std::vector<uint32_t> p = test::random_words<uint32_t>(rng, 2 * N, pattern);
            if (p == std::vector<uint32_t>(2 * N, kOnes)) p[0] = 0;
            values.push_back(p);
        }
        std::vector<uint32_t> wrap(2 * N, kOnes);  // 2^(64N) - 2^(32N)
        std::fill(wrap.begin(), wrap.begin() + N, 0u);
        values.push_back(wrap);
        std::vector<uint32_t> high(2 * N, 0);  // a high half of zeros below its top word
        for (uint64_t i = 0; i < N; i++) high[i] = uint32_t(rng());
        high.back() = 7;
        values.push_back(high);
        for (const std::vector<uint32_t>& p : values) {
            const test::CrtResidues x = test::crt_residues_of(p, N);
            for (const uint64_t buffer : {uint64_t(2), uint64_t(34), 2 * N, uint64_t(5000)}) {
                InMemoryFarAllocator allocator;
                auto C = allocator.create_array(4 * N);
                auto D = allocator.create_array(4 * N);
                C->store(x.c1.data(), 0, 4 * N);
                D->store(x.c2.data(), 0, 4 * N);
                std::vector<uint32_t> words(buffer);
                test::InlineLauncher launcher;
                SwapScanContext ctx;
                ctx.buffer = words.data();
                ctx.buffer_bytes = 4 * buffer;
                ctx.launcher = &launcher;
                const uint64_t cut = 1 + rng() % (2 * N - 1);
                const std::pair<uint64_t, uint64_t> windows[] = {
                    {0, 2 * N}, {0, N}, {N, 2 * N}, {1, 2 * N}, {N + 1, 2 * N}, {cut, 2 * N}, {cut / 2, cut + 1}};
                for (const auto& [begin, end] : windows) {
                    auto out = allocator.create_array(4 * (end - begin + 2));
                    crt_join(nullptr, ctx, *out, 4, begin, end, *C, 0, *D, 0, x.flag, N);
                    std::vector<uint32_t> got(end - begin + 2);
                    out->load(got.data(), 0, 4 * got.size());
                    std::vector<uint32_t> want(p.begin() + begin, p.begin() + end);
                    want.insert(want.begin(), 0);
                    want.push_back(0);
                    EXPECT_EQ(got, want) << "N " << N << ", buffer " << buffer << ", window " << begin << ".." << end;
                }
            }
        }
    }
}

// The reduction of an operand of N < n <= 2N words into its two residues,
// in chunks of every size, against GMP; the difference residue 2^(32N).
TEST(CrtFarPasses, SplitOperandGivesBothResidues) {
    std::mt19937_64 rng(29);
    for (const uint64_t N : {uint64_t(1), uint64_t(5), uint64_t(33)}) {
        Mpz minus, plus;
        mpz_set_ui(minus, 1);
        mpz_mul_2exp(minus, minus, 32 * N);
        mpz_add_ui(plus, minus, 1);
        mpz_sub_ui(minus, minus, 1);
        std::vector<std::vector<uint32_t>> inputs;
        for (int pattern = 0; pattern < 4; pattern++)
            inputs.push_back(test::random_words<uint32_t>(rng, N + 1 + rng() % N, pattern));
        std::vector<uint32_t> power(N + 1, 0);  // 2^(32N): -1 modulo the plus modulus
        power[N] = 1;
        inputs.push_back(power);
        inputs.push_back(std::vector<uint32_t>(2 * N, kOnes));  // both sums carry
        for (const std::vector<uint32_t>& w : inputs) {
            for (const uint64_t buffer : {uint64_t(2), uint64_t(6), 2 * N, 4 * N + 2}) {
                InMemoryFarAllocator allocator;
                auto a = allocator.create_array(4 * (w.size() + 2));
                a->store(w.data(), 8, 4 * w.size());
                auto sum = allocator.create_array(4 * N);
                auto diff = allocator.create_array(4 * N);
                std::vector<uint32_t> words(buffer + 1);
                SwapScanContext ctx;
                ctx.buffer = words.data();
                ctx.buffer_bytes = 4 * buffer;
                const uint32_t top = crt_split_operand(nullptr, ctx, *a, 8, w.size(), N, *sum, 0, *diff, 0);
                std::vector<uint32_t> s(N), d(N);
                sum->load(s.data(), 0, 4 * N);
                diff->load(d.data(), 0, 4 * N);
                Mpz v, r, got;
                test::mpz_from_words(v, w.data(), w.size());
                mpz_mod(r, v, minus);
                test::mpz_from_words(got, s.data(), N);
                mpz_mod(got, got, minus);
                EXPECT_EQ(mpz_cmp(got, r), 0) << N << " " << buffer;
                mpz_mod(r, v, plus);
                test::mpz_from_words(got, d.data(), N);
                if (top != 0) {
                    EXPECT_EQ(mpz_sgn(got.v), 0);
                    mpz_add(got, minus, plus);
                    mpz_tdiv_q_2exp(got, got, 1);  // 2^(32N)
                }
                EXPECT_EQ(mpz_cmp(got, r), 0) << N << " " << buffer;
                EXPECT_EQ(top, uint32_t(w == power));
            }
        }
    }
}

TEST(CrtFarPasses, NegateModuloThePlusModulus) {
    std::mt19937_64 rng(31);
    for (const uint64_t N : {uint64_t(1), uint64_t(4), uint64_t(37)}) {
        Mpz plus;
        mpz_set_ui(plus, 1);
        mpz_mul_2exp(plus, plus, 32 * N);
        mpz_add_ui(plus, plus, 1);
        std::vector<std::vector<uint32_t>> inputs = {{0}, {1}, {}, test::random_words<uint32_t>(rng, N, 1),
                                                     test::random_words<uint32_t>(rng, 1 + rng() % N, 3)};
        for (const std::vector<uint32_t>& x : inputs) {
            for (const uint64_t buffer : {uint64_t(2), uint64_t(3), N + 5}) {
                InMemoryFarAllocator allocator;
                auto source = allocator.create_array(4 * (x.size() + 1));
                if (!x.empty()) source->store(x.data(), 4, 4 * x.size());
                auto out = allocator.create_array(4 * (N + 2));
                const std::vector<uint32_t> junk(N + 2, 0x5A5A5A5Au);
                out->store(junk.data(), 0, 4 * junk.size());
                std::vector<uint32_t> words(buffer);
                SwapScanContext ctx;
                ctx.buffer = words.data();
                ctx.buffer_bytes = 4 * buffer;
                const uint32_t top = crt_negate_mod(ctx, *out, 4, N, *source, 4, x.size());
                std::vector<uint32_t> got_words(N + 2);
                out->load(got_words.data(), 0, 4 * (N + 2));
                EXPECT_EQ(got_words[0], 0x5A5A5A5Au);
                EXPECT_EQ(got_words[N + 1], 0x5A5A5A5Au);
                Mpz v, r, got;
                test::mpz_from_words(v, x.data(), x.size());
                mpz_neg(v, v);
                mpz_mod(r, v, plus);
                test::mpz_from_words(got, got_words.data() + 1, N);
                if (top != 0) {
                    EXPECT_EQ(mpz_sgn(got.v), 0);
                    mpz_sub_ui(got, plus, 1);
                }
                EXPECT_EQ(mpz_cmp(got, r), 0) << N << " " << x.size() << " " << buffer;
                // 0 gives 0, 1 gives 2^(32N): zeros and the flag.
                const bool is_one = x.size() == 1 && x[0] == 1;
                EXPECT_EQ(top, uint32_t(is_one));
                if (x.empty() || (x.size() == 1 && x[0] <= 1)) {
                    EXPECT_EQ(std::vector<uint32_t>(got_words.begin() + 1, got_words.end() - 1),
                              std::vector<uint32_t>(N, 0));
                }
            }
        }
    }
}

TEST(CrtFarPasses, RefuseLengthsAndBuffersOutOfRange) {
    InMemoryFarAllocator allocator;
    auto a = allocator.create_array(64);
    auto b = allocator.create_array(64);
    std::vector<uint32_t> words(4);
    SwapScanContext ctx;
    ctx.buffer = words.data();
    ctx.buffer_bytes = 16;
    EXPECT_THROW(crt_split_operand(nullptr, ctx, *a, 0, 4, 4, *b, 0, *b, 16), InvalidParametersException);
    EXPECT_THROW(crt_split_operand(nullptr, ctx, *a, 0, 9, 4, *b, 0, *b, 16), InvalidParametersException);
    EXPECT_THROW(crt_negate_mod(ctx, *b, 0, 4, *a, 0, 5), InvalidParametersException);
    EXPECT_THROW(crt_join(nullptr, ctx, *b, 0, 3, 3, *a, 0, *a, 16, 0, 4), InvalidParametersException);
    EXPECT_THROW(crt_join(nullptr, ctx, *b, 0, 0, 9, *a, 0, *a, 16, 0, 4), InvalidParametersException);
    ctx.buffer_bytes = 4;
    EXPECT_THROW(crt_split_operand(nullptr, ctx, *a, 0, 5, 4, *b, 0, *b, 16), BufferTooSmallException);
    EXPECT_THROW(crt_negate_mod(ctx, *b, 0, 4, *a, 0, 3), BufferTooSmallException);
    EXPECT_THROW(crt_join(nullptr, ctx, *b, 0, 0, 8, *a, 0, *a, 16, 0, 4), BufferTooSmallException);
    EXPECT_EQ(allocator.bytes_read() + allocator.bytes_written(), 0u);
}

}  // namespace
}  // namespace kvp
