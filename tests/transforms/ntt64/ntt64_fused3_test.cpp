// The eight-row kernels of the 64-bit NTT's pointwise operations 4 to 8
// (`ntt64_entry8_<op>`, the three-level fused kernels) beyond the per-prime
// reference table of ntt64_entry_kernels_test: the block-kernel calls they
// make (blocks, kept rows, spare row, prefetch hints, one prime alone), and
// how the keeping and the kept forms agree with the plain products, also for
// rows of all zeros (whose results stay unreduced) and all p - 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "transforms/ntt64/ntt64_entry_kernels.h"
#include "transforms/ntt64/ntt64_entry_test_support.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace ntt64_fused3_test {
namespace {

using namespace test;

// One block-kernel call as the spy sees it.
struct Call {
    int slot;
    const void *block, *operand, *keep, *spare, *prefetch;
    bool operator==(const Call&) const = default;
};

std::string describe(const Call& c, const uint64_t* base) {
    const auto at = [base](const void* p) {
        return p == nullptr ? std::string("null")
                            : std::to_string((static_cast<const uint64_t*>(p) - base) / 4);  // vectors
    };
    return "slot " + std::to_string(c.slot) + " block " + at(c.block) + " operand " + at(c.operand) + " keep " +
           at(c.keep) + " spare " + at(c.spare) + " prefetch " + at(c.prefetch);
}

// A block kernel that changes no word and records every call.
class Spy final : public Ntt64BlockKernel {
public:
    mutable std::vector<Call> calls;
    void forward(const Ntt64PrimeRecord&, uint64_t* b, const void* next) const override {
        calls.push_back({0, b, nullptr, nullptr, nullptr, next});
    }
    void forward_store(const Ntt64PrimeRecord&, uint64_t* b, uint64_t* d) const override {
        calls.push_back({1, b, nullptr, d, nullptr, nullptr});
    }
    void inverse_fsqr(const Ntt64PrimeRecord&, uint64_t* b, const uint64_t* s, const void* next) const override {
        calls.push_back({2, b, s, nullptr, nullptr, next});
    }
    void inverse_fmul(const Ntt64PrimeRecord&, uint64_t* spare, uint64_t* b, const uint64_t* s, const uint64_t*,
                      const void* next, const void*) const override {
        calls.push_back({3, b, s, nullptr, spare, next});
    }
    void sqr_block(const Ntt64PrimeRecord&, uint64_t* b, uint64_t* keep, const void* next) const override {
        calls.push_back({4, b, nullptr, keep, nullptr, next});
    }
    void mul_block(const Ntt64PrimeRecord&, uint64_t* b, const uint64_t* operand, uint64_t* keep,
                   const void* next) const override {
        calls.push_back({5, b, operand, keep, nullptr, next});
    }
    void mul_stored_block(const Ntt64PrimeRecord&, uint64_t* spare, uint64_t* b, const uint64_t* s,
                          const void* next) const override {
        calls.push_back({6, b, s, nullptr, spare, next});
    }
};

// The calls each kernel must make, prime by prime: work block j is j (V + 1)
// vectors in, the operand's block j (8 + j) (V + 1); prime i's row j of an
// array i V + j S vectors on; the hint is the same row of the next prime
// (none for the last), except that the operand's forward calls hint the
// first operand's row about to be read.
std::vector<Call> wanted_calls(EntryOp op, uint32_t P, const Ntt64Layout& l, EntryBuffers& b) {
    const uint64_t V = l.kernel_vectors, S = l.stored_row;
    const auto work = [&](uint64_t j) -> const void* { return b.work.data() + j * (V + 1) * 4; };
    const auto row = [&](uint64_t* array, uint32_t i, uint64_t j) -> const void* {
        return array + (i * V + j * S) * 4;
    };
    const auto next = [&](uint64_t* array, uint32_t i, uint64_t j) -> const void* {
        return i + 1 < P ? row(array, i + 1, j) : nullptr;
    };
    uint64_t* d = b.data.data();
    uint64_t* s = b.second.data();
    std::vector<Call> out;
    for (uint32_t i = 0; i < P; ++i) {
        if (op == EntryOp::mul || op == EntryOp::mul_keep)
            for (uint64_t j = 0; j < 8; ++j) out.push_back({0, work(8 + j), nullptr, nullptr, nullptr, row(d, i, j)});
        for (uint64_t j = 0; j < 8; ++j) {
            switch (op) {
                case EntryOp::sqr: out.push_back({4, work(j), nullptr, nullptr, nullptr, next(d, i, j)}); break;
                case EntryOp::sqr_keep:
                    out.push_back({4, work(j), nullptr, row(s, i, j), nullptr, next(d, i, j)});
                    break;
                case EntryOp::mul_stored_b:
                    out.push_back({6, work(j), row(s, i, j), nullptr, b.spare.data(), next(d, i, j)});
                    break;
                case EntryOp::mul: out.push_back({5, work(j), work(8 + j), nullptr, nullptr, next(s, i, j)}); break;
                case EntryOp::mul_keep:
                    out.push_back({5, work(j), work(8 + j), row(s, i, j), nullptr, next(s, i, j)});
                    break;
                default: break;
            }
        }
    }
    return out;
}

const EntryOp pointwise_ops[] = {EntryOp::sqr, EntryOp::sqr_keep, EntryOp::mul_stored_b, EntryOp::mul,
                                 EntryOp::mul_keep};

// Per prime: eight calls of the operation's slot on the eight work blocks in
// order (for 7 and 8 first eight forward calls on the operand's blocks), with
// the kept row, the same spare row and the hints as above; with one prime no
// pointwise call hints anything, while the operand's forward calls still do.
TEST(Ntt64Fused3, EachKernelCallsTheBlockKernelOnItsBlocksWithItsRowsAndHints) {
    const EntryTables et(5, 3, 4, natural_order(5));
    for (uint32_t P : {1u, 2u, 5u}) {
        Ntt64Tables tables = et.tables;
        tables.prime_count = P;
        Ntt64Layout layout = entry_layout(3, 4, P);
        Spy spy;
        layout.kernel = &spy;
        for (EntryOp op : pointwise_ops) {
            SCOPED_TRACE(std::string(entry_op_name(op)) + " P=" + std::to_string(P));
            EntryBuffers b(layout, 3);
            spy.calls.clear();
            run_entry_kernel(op, 3, tables, layout, b);
            const std::vector<Call> want = wanted_calls(op, P, layout, b);
            ASSERT_EQ(spy.calls.size(), want.size());
            for (size_t c = 0; c < want.size(); ++c)
                ASSERT_EQ(spy.calls[c], want[c]) << "call " << c << ": " << describe(spy.calls[c], b.work.data())
                                                 << " (vectors from the work block), wanted "
                                                 << describe(want[c], b.work.data());
            EXPECT_TRUE(b.spare.untouched()) << "the spare row was written";
        }
    }
}

// One prime's words, reduced, for comparing lazy results.
std::vector<uint64_t> reduced(std::vector<uint64_t> v, uint64_t p) {
    for (uint64_t& w : v) w %= p;
    return v;
}

struct Operands {
    const char* name;
    int kind;  // 0 random with both ends, 1 all zero, 2 all p - 1
};

std::vector<uint64_t> operand_of(const Operands& o, uint64_t length, uint64_t p, uint64_t seed) {
    if (o.kind == 1) return std::vector<uint64_t>(length, 0);
    if (o.kind == 2) return std::vector<uint64_t>(length, p - 1);
    return operand_words(length, p, seed);
}

// For x and y on every prime: `mul` leaves y word for word and gives
// 8K (x * y); `mul_keep` gives the same words and leaves y's spectrum,
// reduced; `mul_stored_b` of x with that spectrum, and with the spectrum
// `sqr_keep` keeps of y (the same words), is congruent to the product, as is
// `sqr` to 8K (x * x). Rows of all zeros and all p - 1 included.
TEST(Ntt64Fused3, KeepingAndKeptFormsAgreeWithThePlainProducts) {
    const std::tuple<int32_t, uint32_t, uint32_t> modes[] = {{3, 1, 5}, {1, 7, 5}, {6, 5, 4}, {4, 1, 7}};
    const std::pair<Operands, Operands> pairs[] = {{{"random", 0}, {"random", 0}},
                                                   {{"zeros", 1}, {"random", 0}},
                                                   {{"p-1", 2}, {"p-1", 2}},
                                                   {{"random", 0}, {"p-1", 2}}};
    for (const auto& [prime_count, base, levels] : modes) {
        // One prime alone: the first of a three-prime mode's records.
        const int32_t built = std::max(prime_count, 3);
        const EntryTables et(built, base, levels, natural_order(built));
        Ntt64Tables tables = et.tables;
        tables.prime_count = uint32_t(prime_count);
        const uint32_t P = uint32_t(prime_count);
        const Ntt64Layout layout = entry_layout(base, levels, P);
        const uint64_t length = layout.kernel_length << 3;
        for (const auto& [kx, ky] : pairs) {
                SCOPED_TRACE("P" + std::to_string(P) + " K" + std::to_string(layout.kernel_length) + " x " + kx.name +
                             " y " + ky.name);
                std::vector<std::vector<uint64_t>> x, y;
                for (uint32_t i = 0; i < P; ++i) {
                    const uint64_t p = et.record(i).prime;
                    x.push_back(operand_of(kx, length, p, 11 * i + 1));
                    y.push_back(operand_of(ky, length, p, 11 * i + 2));
                }
                const auto load = [&](EntryBuffers& b, bool with_y) {
                    for (uint32_t i = 0; i < P; ++i) {
                        b.data.set(i, x[i]);
                        if (with_y) b.second.set(i, y[i]);
                    }
                };
                EntryBuffers plain(layout, 3), keeping(layout, 3), squared(layout, 3), square_kept(layout, 3);
                load(plain, true), load(keeping, true), load(squared, false), load(square_kept, false);
                for (uint32_t i = 0; i < P; ++i) square_kept.data.set(i, y[i]);
                const std::vector<Vec4> y_before = plain.second.snapshot();
                run_entry_kernel(EntryOp::mul, 3, tables, layout, plain);
                run_entry_kernel(EntryOp::mul_keep, 3, tables, layout, keeping);
                run_entry_kernel(EntryOp::sqr, 3, tables, layout, squared);
                run_entry_kernel(EntryOp::sqr_keep, 3, tables, layout, square_kept);
                EXPECT_TRUE(plain.second.unchanged_since(y_before)) << "mul changed its operand";
                for (uint32_t i = 0; i < P; ++i) {
                    SCOPED_TRACE("prime " + std::to_string(i));
                    const uint64_t p = et.record(i).prime;
                    const uint64_t n = length % p;
                    expect_congruent_below_2p(plain.data.get(i), prime_field_cyclic(PrimeField{p}, x[i], y[i], n), p,
                                              "mul");
                    expect_congruent_below_2p(squared.data.get(i), prime_field_cyclic(PrimeField{p}, x[i], x[i], n), p,
                                              "sqr");
                    ASSERT_EQ(keeping.data.get(i), plain.data.get(i)) << "mul_keep's product";
                    if (kx.kind == 1) {
                        // The last inverse level's second outputs are x + p - u, left
                        // unreduced: p in rows 4 to 7, 0 in rows 0 to 3.
                        const std::vector<uint64_t> r = plain.data.get(i);
                        for (uint64_t w = 0; w < length; ++w)
                            ASSERT_EQ(r[w], w < length / 2 ? 0 : p) << "word " << w;
                    }
                    const std::vector<uint64_t> spectrum = keeping.second.get(i);
                    for (uint64_t w : spectrum) ASSERT_LT(w, p) << "kept spectrum not reduced";
                    ASSERT_EQ(square_kept.second.get(i), spectrum) << "sqr_keep and mul_keep keep different spectra";
                }
                for (EntryBuffers* kept_by : {&keeping, &square_kept}) {
                    EntryBuffers consumed(layout, 3);
                    load(consumed, false);
                    for (uint32_t i = 0; i < P; ++i) consumed.second.set(i, kept_by->second.get(i));
                    run_entry_kernel(EntryOp::mul_stored_b, 3, tables, layout, consumed);
                    for (uint32_t i = 0; i < P; ++i) {
                        const uint64_t p = et.record(i).prime;
                        ASSERT_EQ(reduced(consumed.data.get(i), p), reduced(plain.data.get(i), p))
                            << (kept_by == &keeping ? "mul_keep's" : "sqr_keep's") << " spectrum, prime " << i;
                    }
                    EXPECT_TRUE(consumed.data.guards_intact());
                }
            }
    }
}

}  // namespace
}  // namespace ntt64_fused3_test
}  // namespace kvp
