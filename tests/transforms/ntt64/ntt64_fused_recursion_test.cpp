// The 64-bit NTT's in-cache fused recursion and its leaves. With block
// kernels that leave rows alone the recursions are their textbook row levels
// and every kernel call gets its own rows; the first call shows where each
// split fell. With the real kernels: N (x * x) and N (x * y) per prime from
// the scalar reference, every operation word for word the direct path's
// in-cache transform and kernel, kept and stored spectra serving the other
// operations, block loops and dispatchers.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "transforms/ntt64/ntt64_fused_recursion.h"
#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_leaf_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace ntt64_fused_recursion_test {
namespace {

using namespace test;

constexpr uint64_t canary = 0x5a5a5a5a5a5a5a5au;

// Rows of L words, row r at r * pitch words after the first, the first at
// `offset` words into a buffer whose other words (spare vectors, other
// primes' segments, a tail) hold a canary.
class Rows {
public:
    Rows(uint64_t rows, uint64_t length, uint64_t pitch, uint64_t offset)
        : rows_(rows), length_(length), pitch_(pitch), offset_(offset), store_((rows * pitch + 8) / 4 + 1) {
        for (Vec4& v : store_)
            for (uint64_t& w : v.w) w = canary;
    }
    uint64_t* row(uint64_t r) { return store_.data()->w + offset_ + r * pitch_; }
    uint64_t* first() { return row(0); }
    uint64_t size() const { return rows_ * length_; }
    void set(const std::vector<uint64_t>& sequence) {
        for (uint64_t i = 0; i < size(); ++i) row(i / length_)[i % length_] = sequence[i];
    }
    std::vector<uint64_t> get() {
        std::vector<uint64_t> out(size());
        for (uint64_t i = 0; i < size(); ++i) out[i] = row(i / length_)[i % length_];
        return out;
    }
    // Every word of the buffer, for word-for-word comparisons.
    std::vector<uint64_t> all() const {
        return std::vector<uint64_t>(store_.data()->w, store_.data()->w + 4 * store_.size());
    }
    bool others_untouched() {
        std::vector<bool> mine(4 * store_.size(), false);
        for (uint64_t i = 0; i < size(); ++i) mine[size_t(row(i / length_) + i % length_ - store_.data()->w)] = true;
        for (size_t i = 0; i < mine.size(); ++i)
            if (!mine[i] && store_.data()->w[i] != canary) return false;
        return true;
    }

private:
    uint64_t rows_, length_, pitch_, offset_;
    std::vector<Vec4> store_;
};

// A block kernel that leaves its rows alone (the stores copy them, the
// inverse ones take the first stored row) and logs every call.
class RowLog final : public Ntt64BlockKernel {
public:
    struct Call {
        int slot;
        uint64_t* block;
        const uint64_t* first;   // destination, stored row or operand
        const uint64_t* second;  // keep row, second stored row
        const void* next;
        const uint64_t* spare;
    };
    explicit RowLog(uint64_t length) : length_(length) {}
    mutable std::vector<Call> calls;
    std::function<void()> at_first_call;

    void forward(const Ntt64PrimeRecord&, uint64_t* block, const void* next) const override {
        log({0, block, nullptr, nullptr, next, nullptr});
    }
    void forward_store(const Ntt64PrimeRecord&, uint64_t* block, uint64_t* destination) const override {
        log({1, block, destination, nullptr, nullptr, nullptr});
        copy(block, destination);
    }
    void inverse_fsqr(const Ntt64PrimeRecord&, uint64_t* block, const uint64_t* source,
                      const void* next) const override {
        log({2, block, source, nullptr, next, nullptr});
        copy(source, block);
    }
    void inverse_fmul(const Ntt64PrimeRecord&, uint64_t* next_block, uint64_t* block, const uint64_t* source_a,
                      const uint64_t* source_b, const void* next_a, const void*) const override {
        log({3, block, source_a, source_b, next_a, next_block});
        copy(source_a, block);
    }
    void sqr_block(const Ntt64PrimeRecord&, uint64_t* block, uint64_t* destination, const void* next) const override {
        log({4, block, nullptr, destination, next, nullptr});
        if (destination != nullptr) copy(block, destination);
    }
    void mul_block(const Ntt64PrimeRecord&, uint64_t* block, const uint64_t* operand, uint64_t* destination,
                   const void* next) const override {
        log({5, block, operand, destination, next, nullptr});
        if (destination != nullptr) copy(operand, destination);
    }
    void mul_stored_block(const Ntt64PrimeRecord&, uint64_t* next_block, uint64_t* block, const uint64_t* source,
                          const void* next) const override {
        log({6, block, source, nullptr, next, next_block});
    }

private:
    void log(const Call& c) const {
        if (calls.empty() && at_first_call) at_first_call();
        calls.push_back(c);
    }
    void copy(const uint64_t* from, uint64_t* to) const {
        for (uint64_t i = 0; i < length_; ++i) to[i] = from[i];
    }
    uint64_t length_;
};

enum class Op { forward, inverse_fsqr, inverse_fmul, sqr, sqr_keep, mul_stored_b, mul, mul_keep, forward_in_place };

const Op all_ops[] = {Op::forward,      Op::inverse_fsqr, Op::inverse_fmul, Op::sqr,             Op::sqr_keep,
                      Op::mul_stored_b, Op::mul,          Op::mul_keep,     Op::forward_in_place};

std::string op_name(Op op) {
    const char* names[] = {"forward", "inverse_fsqr", "inverse_fmul", "sqr", "sqr_keep",
                           "mul_stored_b", "mul", "mul_keep", "forward_in_place"};
    return names[int(op)];
}
// The kernel slot each operation's leaves call.
int slot_of(Op op) {
    const int slots[] = {1, 2, 3, 4, 4, 6, 5, 5, 0};
    return slots[int(op)];
}
bool goes_down(Op op) { return op != Op::inverse_fsqr && op != Op::inverse_fmul; }
bool comes_up(Op op) { return op != Op::forward && op != Op::forward_in_place; }

struct Shape {
    uint32_t base, levels;  // the kernel: b * 2^levels
    int32_t prime_count;
    int32_t prime;    // index of the record's prime
    uint32_t segment;  // its segment in the dense rows
    uint32_t a;
};

std::string name_of(const Shape& s) {
    return "K=" + std::to_string(s.base << s.levels) + " P=" + std::to_string(s.prime_count) + " prime " +
           std::to_string(s.prime) + " a=" + std::to_string(s.a);
}

// One prime's block of 2^a work rows, the second operand's block, the dense
// arrays (prime `segment` of P) and a spare row, filled from one seed.
struct Scene {
    Shape shape;
    KernelRecord kr;
    Ntt64Layout layout;
    Ntt64Tables tables{};
    uint64_t rows, L, p;
    Rows work, operand, data, spectrum, keep, spare;

    static Ntt64Layout layout_of(const Shape& s) {
        Ntt64Layout l;
        l.pick_kernel(s.base, s.levels);
        l.prime_count = uint32_t(s.prime_count);
        l.prime_stride = l.kernel_vectors + 1;
        l.stored_block = l.kernel_vectors;
        l.stored_row = uint64_t(s.prime_count) * l.kernel_vectors;
        return l;
    }
    Scene(const Shape& s, uint64_t seed)
        : shape(s), kr(s.prime_count, s.prime, int32_t(s.base), s.levels + s.a), layout(layout_of(s)),
          rows(uint64_t(1) << s.a), L(layout.kernel_length), p(kr.p),
          work(rows, L, layout.block_stride * 4, 0), operand(rows, L, layout.block_stride * 4, 0),
          data(rows, L, layout.stored_row * 4, s.segment * layout.stored_block * 4),
          spectrum(rows, L, layout.stored_row * 4, s.segment * layout.stored_block * 4),
          keep(rows, L, layout.stored_row * 4, s.segment * layout.stored_block * 4),
          spare(1, L, layout.block_stride * 4, 0) {
        const uint32_t n = uint32_t(rows * L);
        work.set(random_words(n, p, seed));
        operand.set(random_words(n, p, seed + 1));
        data.set(random_words(n, p, seed + 2));
        spectrum.set(random_words(n, p, seed + 3));
    }
    uint64_t root() const { return kr.record->root[shape.levels + shape.a].value; }
    uint64_t root_inv() const { return kr.record->root_inv[shape.levels + shape.a].value; }
    std::vector<std::vector<uint64_t>> buffers() const {
        return {work.all(), operand.all(), data.all(), spectrum.all(), keep.all(), spare.all()};
    }
};

// The recursion of an operation on the block of 2^a rows from row r0 on.
void run_fused(Scene& s, Op op, uint32_t a, uint64_t r0 = 0) {
    const Ntt64PrimeRecord& rec = *s.kr.record;
    const Ntt64Layout& l = s.layout;
    uint64_t* w = s.work.row(r0);
    switch (op) {
        case Op::forward: ntt64_fused_forward(s.tables, l, rec, a, w, s.data.row(r0)); break;
        case Op::inverse_fsqr: ntt64_fused_inverse_fsqr(s.tables, l, rec, a, w, s.spectrum.row(r0)); break;
        case Op::inverse_fmul:
            ntt64_fused_inverse_fmul(s.tables, l, rec, a, w, s.data.row(r0), s.spectrum.row(r0));
            break;
        case Op::sqr: ntt64_fused_sqr(rec, l, a, w); break;
        case Op::sqr_keep: ntt64_fused_sqr_keep(s.tables, l, rec, a, w, s.keep.row(r0)); break;
        case Op::mul_stored_b:
            ntt64_fused_mul_stored_b(s.tables, l, rec, a, s.spare.first(), w, s.spectrum.row(r0));
            break;
        case Op::mul: ntt64_fused_mul(rec, l, a, w, s.operand.row(r0)); break;
        case Op::mul_keep: ntt64_fused_mul_keep(s.tables, l, rec, a, w, s.operand.row(r0), s.keep.row(r0)); break;
        case Op::forward_in_place: ntt64_fused_forward_in_place(rec, l, a, w); break;
    }
    _mm_sfence();
}

// The block loop of an operation over `count` blocks of 2^s rows.
void run_blocks(Scene& sc, Op op, uint32_t s, uint64_t count) {
    const Ntt64PrimeRecord& rec = *sc.kr.record;
    const Ntt64Layout& l = sc.layout;
    uint64_t* w = sc.work.first();
    switch (op) {
        case Op::forward: ntt64_fused_blocks_forward(sc.tables, l, rec, s, count, w, sc.data.first()); break;
        case Op::inverse_fsqr:
            ntt64_fused_blocks_inverse_fsqr(sc.tables, l, rec, s, count, w, sc.spectrum.first());
            break;
        case Op::inverse_fmul:
            ntt64_fused_blocks_inverse_fmul(sc.tables, l, rec, s, count, w, sc.data.first(), sc.spectrum.first());
            break;
        case Op::sqr: ntt64_fused_blocks_sqr(rec, l, s, count, w); break;
        case Op::sqr_keep: ntt64_fused_blocks_sqr_keep(sc.tables, l, rec, s, count, w, sc.keep.first()); break;
        case Op::mul_stored_b:
            ntt64_fused_blocks_mul_stored_b(sc.tables, l, rec, s, count, sc.spare.first(), w, sc.spectrum.first());
            break;
        case Op::mul: ntt64_fused_blocks_mul(rec, l, s, count, w, sc.operand.first()); break;
        case Op::mul_keep:
            ntt64_fused_blocks_mul_keep(sc.tables, l, rec, s, count, w, sc.operand.first(), sc.keep.first());
            break;
        case Op::forward_in_place: ntt64_fused_blocks_forward_in_place(rec, l, s, count, w); break;
    }
    _mm_sfence();
}

int32_t run_dispatcher(Scene& s, Op op, uint32_t a) {
    const Ntt64PrimeRecord& rec = *s.kr.record;
    const Ntt64Layout& l = s.layout;
    uint64_t* w = s.work.first();
    int32_t handled = -1;
    switch (op) {
        case Op::forward: handled = ntt64_leaf_forward(s.tables, l, rec, a, w, s.data.first()); break;
        case Op::inverse_fsqr: handled = ntt64_leaf_inverse_fsqr(s.tables, l, rec, a, w, s.spectrum.first()); break;
        case Op::inverse_fmul:
            handled = ntt64_leaf_inverse_fmul(s.tables, l, rec, a, w, s.data.first(), s.spectrum.first());
            break;
        case Op::sqr: handled = ntt64_leaf_sqr(rec, l, a, w); break;
        case Op::sqr_keep: handled = ntt64_leaf_sqr_keep(s.tables, l, rec, a, w, s.keep.first()); break;
        case Op::mul_stored_b:
            handled = ntt64_leaf_mul_stored_b(s.tables, l, rec, a, s.spare.first(), w, s.spectrum.first());
            break;
        case Op::mul: handled = ntt64_leaf_mul(rec, l, a, w, s.operand.first()); break;
        case Op::mul_keep:
            handled = ntt64_leaf_mul_keep(s.tables, l, rec, a, w, s.operand.first(), s.keep.first());
            break;
        case Op::forward_in_place: handled = ntt64_leaf_forward_in_place(rec, l, a, w); break;
    }
    _mm_sfence();
    return handled;
}

// The direct path: the in-cache transform of all a levels, the kernel on
// every row, the inverse transform.
void run_direct(Scene& s, Op op) {
    const Ntt64PrimeRecord& rec = *s.kr.record;
    const Ntt64BlockKernel& k = *s.layout.kernel;
    const uint32_t a = s.shape.a;
    if (goes_down(op)) ntt64_transform_fwd(rec, s.layout, a, 1, s.work.first(), a, 0);
    for (uint64_t r = 0; r < s.rows; ++r) {
        uint64_t* w = s.work.row(r);
        switch (op) {
            case Op::forward: k.forward_store(rec, w, s.data.row(r)); break;
            case Op::inverse_fsqr: k.inverse_fsqr(rec, w, s.spectrum.row(r), nullptr); break;
            case Op::inverse_fmul:
                k.inverse_fmul(rec, nullptr, w, s.data.row(r), s.spectrum.row(r), nullptr, nullptr);
                break;
            case Op::sqr: k.sqr_block(rec, w, nullptr, nullptr); break;
            case Op::sqr_keep: k.sqr_block(rec, w, s.keep.row(r), nullptr); break;
            case Op::mul_stored_b: k.mul_stored_block(rec, nullptr, w, s.spectrum.row(r), nullptr); break;
            case Op::mul: k.mul_block(rec, w, s.operand.row(r), nullptr, nullptr); break;
            case Op::mul_keep: k.mul_block(rec, w, s.operand.row(r), s.keep.row(r), nullptr); break;
            case Op::forward_in_place: k.forward(rec, w, nullptr); break;
        }
    }
    if (comes_up(op)) ntt64_transform_inv(rec, s.layout, a, 1, s.work.first(), a, 0);
    _mm_sfence();
}

std::vector<uint64_t> dif(std::vector<uint64_t> x, uint32_t levels, const Scene& s) {
    oracle_dif_levels(x, levels, s.root(), s.p);
    return x;
}
std::vector<uint64_t> dit(std::vector<uint64_t> x, uint32_t levels, const Scene& s) {
    oracle_dit_levels(x, levels, s.root_inv(), s.p);
    return x;
}

// N (x * y) mod p, N = 2^a L.
std::vector<uint64_t> reference_product(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y,
                                        const Scene& s) {
    return prime_field_cyclic(PrimeField{s.p}, x, y, x.size() % s.p);
}

// ---------------------------------------------------------------------------
// Rows left alone: the structure.

// Forward recursions are the first a textbook levels (below p), the inverse
// ones the levels in time of the stored rows, the two-way ones 2^a x; every
// kernel call gets row i of each array in row order, the spare row, and a
// hint that is the next stored row or null, null at the last row; nothing
// else is written.
TEST(Ntt64FusedRecursion, WithRowsLeftAloneEachOperationIsItsRowLevels) {
    for (Op op : all_ops)
        for (uint32_t a : {2u, 3u, 4u, 5u, 7u}) {
            const Shape shape{1, 5, 3, 1, 1, a};
            SCOPED_TRACE(op_name(op) + " a=" + std::to_string(a));
            Scene s(shape, 10 * a);
            RowLog log(s.L);
            s.layout.kernel = &log;
            const std::vector<uint64_t> x = s.work.get(), y = s.operand.get(), d = s.data.get(),
                                        sp = s.spectrum.get();
            run_fused(s, op, a);

            const std::vector<uint64_t> got = s.work.get();
            if (op == Op::forward) {
                EXPECT_EQ(s.data.get(), dif(x, a, s));
            } else if (op == Op::forward_in_place) {
                EXPECT_EQ(got, dif(x, a, s));
            } else {
                const std::vector<uint64_t>& in = op == Op::inverse_fsqr ? sp : op == Op::inverse_fmul ? d : x;
                const std::vector<uint64_t> want = dit(goes_down(op) ? dif(in, a, s) : in, a, s);
                expect_congruent_below_2p(got, want, s.p, "work");
            }
            if (op == Op::sqr_keep) {
                EXPECT_EQ(s.keep.get(), dif(x, a, s));
            }
            if (op == Op::mul_keep) {
                EXPECT_EQ(s.keep.get(), y);
            }
            if (op != Op::forward) {
                EXPECT_EQ(s.data.get(), d);
            }
            EXPECT_EQ(s.operand.get(), y);
            EXPECT_EQ(s.spectrum.get(), sp);
            for (Rows* r : {&s.work, &s.operand, &s.data, &s.spectrum, &s.keep}) EXPECT_TRUE(r->others_untouched());
            if (op != Op::sqr_keep && op != Op::mul_keep) {
                EXPECT_EQ(s.keep.get(), std::vector<uint64_t>(x.size(), canary));
            }

            ASSERT_EQ(log.calls.size(), s.rows);
            for (uint64_t i = 0; i < s.rows; ++i) {
                const RowLog::Call& c = log.calls[i];
                ASSERT_EQ(c.block, s.work.row(i)) << "call " << i;
                const bool last = i + 1 == s.rows;
                switch (op) {
                    case Op::forward: EXPECT_EQ(c.first, s.data.row(i)); break;
                    case Op::inverse_fsqr:
                    case Op::inverse_fmul:
                        EXPECT_EQ(c.first, op == Op::inverse_fsqr ? s.spectrum.row(i) : s.data.row(i));
                        if (op == Op::inverse_fmul) {
                            EXPECT_EQ(c.second, s.spectrum.row(i));
                        }
                        EXPECT_TRUE(c.next == nullptr || (!last && c.next == c.first + s.layout.stored_row * 4));
                        if (last) {
                            EXPECT_EQ(c.next, nullptr);
                        }
                        break;
                    case Op::sqr: EXPECT_EQ(c.second, nullptr); break;
                    case Op::sqr_keep: EXPECT_EQ(c.second, s.keep.row(i)); break;
                    case Op::mul_stored_b:
                        EXPECT_EQ(c.first, s.spectrum.row(i));
                        EXPECT_EQ(c.spare, s.spare.first());
                        break;
                    case Op::mul:
                    case Op::mul_keep:
                        EXPECT_EQ(c.first, s.operand.row(i));
                        EXPECT_EQ(c.second, op == Op::mul ? nullptr : s.keep.row(i));
                        break;
                    case Op::forward_in_place: break;
                }
                EXPECT_EQ(c.slot, slot_of(op));
                if (op != Op::inverse_fsqr && op != Op::inverse_fmul) {
                    EXPECT_EQ(c.next, nullptr);
                }
            }
        }
}

// Where the splits fall: at the first kernel call the rows of the first leaf
// have all a levels, the rest of each enclosing block only the levels run
// above it: 4 -> 2 + 2, 5 -> 2 + 3, 7 -> 3 + (2 + 2), 12 -> 6 + (3 + 3); a
// leaf of its own (2, 3) has every row done before its first call.
TEST(Ntt64FusedRecursion, TheFirstKernelCallShowsTheSplits) {
    struct Split {
        uint32_t a;
        std::vector<std::pair<uint64_t, uint32_t>> rows_levels;  // rows up to, levels done
    };
    const Split splits[] = {{2, {{4, 2}}},
                            {3, {{8, 3}}},
                            {4, {{4, 4}, {16, 2}}},
                            {5, {{8, 5}, {32, 2}}},
                            {7, {{4, 7}, {16, 5}, {128, 3}}},
                            {12, {{8, 12}, {64, 9}, {4096, 6}}}};
    for (const Split& split : splits)
        for (Op op : {Op::sqr, Op::forward_in_place}) {
            SCOPED_TRACE(op_name(op) + " a=" + std::to_string(split.a));
            Scene s({1, 5, 3, 2, 0, split.a}, split.a);
            RowLog log(s.L);
            s.layout.kernel = &log;
            const std::vector<uint64_t> x = s.work.get();
            std::vector<uint64_t> first_call;
            log.at_first_call = [&] { first_call = s.work.get(); };
            run_fused(s, op, split.a);
            ASSERT_EQ(log.calls.size(), s.rows);
            uint64_t from = 0;
            for (auto [to, levels] : split.rows_levels) {
                const std::vector<uint64_t> want = dif(x, levels, s);
                for (uint64_t i = from * s.L; i < to * s.L; ++i)
                    ASSERT_EQ(first_call[i], want[i]) << "row " << i / s.L << ": " << levels << " levels";
                from = to;
            }
        }
}

// ---------------------------------------------------------------------------
// The real kernels.

// The square of every prime of two descriptors and of longer blocks of the
// other bases: N (x * x) mod p, lazy below 2p, some at or above p.
TEST(Ntt64FusedRecursion, SqrIsNTimesTheCyclicSquarePerPrime) {
    std::vector<Shape> shapes;
    for (int32_t prime = 0; prime < 3; ++prime)
        for (uint32_t a : {2u, 3u, 5u, 8u}) shapes.push_back({1, 5, 3, prime, 2, a});
    for (int32_t prime = 0; prime < 5; ++prime) shapes.push_back({3, 4, 5, prime, 4, prime % 2 == 0 ? 2u : 4u});
    shapes.push_back({5, 4, 4, extreme_prime(4, true, 5), 1, 6});
    shapes.push_back({7, 4, 3, extreme_prime(3, false, 7), 0, 3});
    shapes.push_back({1, 5, 11, extreme_prime(11, true), 10, 10});
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name_of(shape));
        Scene s(shape, 100 + shape.a);
        const std::vector<uint64_t> x = s.work.get();
        run_fused(s, Op::sqr, shape.a);
        const std::vector<uint64_t> got = s.work.get();
        expect_congruent_below_2p(got, reference_product(x, x, s), s.p, "square");
        bool some_lazy = false;
        for (uint64_t v : got) some_lazy |= v >= s.p;
        EXPECT_TRUE(some_lazy);
        EXPECT_TRUE(s.work.others_untouched());
    }
}

// The second operand forward in place, then the product: N (x * y) mod p,
// the operand's spectrum untouched; the keeping product gives the same words
// and keeps exactly that spectrum.
TEST(Ntt64FusedRecursion, ForwardInPlaceThenTheProductIsNTimesTheCyclicProduct) {
    const Shape shapes[] = {{1, 5, 3, 0, 1, 2}, {1, 5, 3, 1, 1, 3}, {1, 5, 3, 2, 2, 4}, {1, 5, 7, 6, 3, 5},
                            {3, 4, 5, 2, 0, 6}, {7, 4, 3, 1, 2, 3}, {1, 5, 3, 1, 0, 10}, {5, 5, 6, 5, 5, 4}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name_of(shape));
        Scene s(shape, 200 + shape.a), keeping(shape, 200 + shape.a);
        const std::vector<uint64_t> x = s.work.get(), y = s.operand.get();
        for (Scene* sc : {&s, &keeping})
            ntt64_fused_forward_in_place(*sc->kr.record, sc->layout, shape.a, sc->operand.first());
        const std::vector<uint64_t> spectrum_y = s.operand.get();
        for (uint64_t v : spectrum_y) ASSERT_LT(v, s.p);
        run_fused(s, Op::mul, shape.a);
        expect_congruent_below_2p(s.work.get(), reference_product(x, y, s), s.p, "product");
        EXPECT_EQ(s.operand.get(), spectrum_y);
        run_fused(keeping, Op::mul_keep, shape.a);
        EXPECT_EQ(keeping.work.get(), s.work.get());
        EXPECT_EQ(keeping.keep.get(), spectrum_y);
        EXPECT_TRUE(keeping.keep.others_untouched());
    }
}

// The spectrum that sqr_keep keeps is the one forward stores; fed to the
// product with a kept spectrum it gives the square again, and the stored
// spectra of x and y give the square and the product through the inverse
// operations.
TEST(Ntt64FusedRecursion, KeptAndStoredSpectraServeTheOtherOperations) {
    const Shape shapes[] = {{1, 5, 3, 1, 2, 2}, {1, 5, 3, 0, 0, 3}, {1, 5, 4, 3, 1, 4},
                            {5, 4, 3, 2, 1, 5}, {1, 6, 3, 0, 2, 7}, {1, 5, 3, 2, 1, 10}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name_of(shape));
        const uint64_t seed = 300 + shape.a;
        Scene sqr(shape, seed), keeping(shape, seed), forward(shape, seed), mul(shape, seed);
        const std::vector<uint64_t> x = sqr.work.get();
        run_fused(sqr, Op::sqr, shape.a);
        run_fused(keeping, Op::sqr_keep, shape.a);
        EXPECT_EQ(keeping.work.get(), sqr.work.get());
        run_fused(forward, Op::forward, shape.a);
        const std::vector<uint64_t> stored_x = forward.data.get();
        EXPECT_EQ(keeping.keep.get(), stored_x);

        Scene again(shape, seed);
        again.spectrum.set(keeping.keep.get());
        run_fused(again, Op::mul_stored_b, shape.a);
        expect_congruent_below_2p(again.work.get(), sqr.work.get(), sqr.p, "square through the kept spectrum");

        Scene inverse(shape, seed);
        inverse.spectrum.set(stored_x);
        run_fused(inverse, Op::inverse_fsqr, shape.a);
        expect_congruent_below_2p(inverse.work.get(), sqr.work.get(), sqr.p, "square of the stored spectrum");

        // y's stored spectrum from the operand's forward; x * y both ways.
        Scene forward_y(shape, seed);
        forward_y.work.set(forward_y.operand.get());
        run_fused(forward_y, Op::forward, shape.a);
        ntt64_fused_forward_in_place(*mul.kr.record, mul.layout, shape.a, mul.operand.first());
        run_fused(mul, Op::mul, shape.a);
        inverse.data.set(stored_x);
        inverse.spectrum.set(forward_y.data.get());
        run_fused(inverse, Op::inverse_fmul, shape.a);
        expect_congruent_below_2p(inverse.work.get(), mul.work.get(), sqr.p, "product of the stored spectra");
        EXPECT_TRUE(inverse.work.others_untouched());
    }
}

// Every operation on every split, the recursion word for word what the
// direct path's in-cache transform and kernel leave, in every array.
TEST(Ntt64FusedRecursion, EveryOperationEqualsTheDirectPathWordForWord) {
    std::vector<Shape> shapes;
    for (uint32_t a = 2; a <= 10; ++a) shapes.push_back({1, 5, 3, int32_t(a % 3), a % 3, a});
    shapes.push_back({3, 4, 5, 4, 4, 7});
    shapes.push_back({5, 4, 4, 0, 0, 5});
    shapes.push_back({7, 5, 3, 2, 2, 3});
    shapes.push_back({7, 4, 3, 2, 1, 6});
    shapes.push_back({1, 7, 3, 1, 1, 4});
    for (const Shape& shape : shapes)
        for (Op op : all_ops) {
            SCOPED_TRACE(name_of(shape) + " " + op_name(op));
            Scene fused(shape, 400 + shape.a), direct(shape, 400 + shape.a);
            run_fused(fused, op, shape.a);
            run_direct(direct, op);
            ASSERT_EQ(fused.buffers(), direct.buffers());
        }
}

// A block loop is its recursion on consecutive blocks, every array's
// pointer moved to the next block and the spare row kept; rows past the
// last block and a count of 0 see nothing.
TEST(Ntt64FusedRecursion, BlockLoopsRunTheRecursionOnConsecutiveBlocks) {
    for (Op op : all_ops)
        for (auto [s, count] : {std::pair{2u, 3u}, std::pair{3u, 2u}, std::pair{5u, 3u}, std::pair{4u, 0u}}) {
            SCOPED_TRACE(op_name(op) + " s=" + std::to_string(s) + " count=" + std::to_string(count));
            const Shape shape{1, 5, 3, 1, 2, s + 2};
            Scene looped(shape, 500 + s), single(shape, 500 + s), untouched(shape, 500 + s);
            run_blocks(looped, op, s, count);
            for (uint64_t j = 0; j < count; ++j) run_fused(single, op, s, j << s);
            ASSERT_EQ(looped.buffers(), single.buffers());
            if (count == 0) {
                ASSERT_EQ(looped.buffers(), untouched.buffers());
            }
        }
}

// The dispatchers take 2 and 3 levels to the leaves (the recursion's words,
// 4 or 8 kernel calls) and leave any other block untouched with 0.
TEST(Ntt64FusedRecursion, DispatchersTakeOnlyTwoAndThreeLevels) {
    for (Op op : all_ops)
        for (uint32_t a : {2u, 3u, 4u, 5u}) {
            SCOPED_TRACE(op_name(op) + " a=" + std::to_string(a));
            const Shape shape{3, 4, 3, 0, 1, a};
            Scene dispatched(shape, 600 + a), recursed(shape, 600 + a), untouched(shape, 600 + a);
            RowLog log(dispatched.L);
            dispatched.layout.kernel = &log;
            recursed.layout.kernel = &log;
            const int32_t handled = run_dispatcher(dispatched, op, a);
            if (a <= 3) {
                EXPECT_EQ(handled, 1);
                EXPECT_EQ(log.calls.size(), uint64_t(1) << a);
                run_fused(recursed, op, a);
                EXPECT_EQ(dispatched.buffers(), recursed.buffers());
            } else {
                EXPECT_EQ(handled, 0);
                EXPECT_TRUE(log.calls.empty());
                EXPECT_EQ(dispatched.buffers(), untouched.buffers());
            }
        }
}

// Below two levels the split would never end: debug builds stop at once.
TEST(Ntt64FusedRecursion, DebugBuildsStopAtFewerThanTwoLevels) {
#ifdef NDEBUG
    GTEST_SKIP() << "the level check of the recursions is built in debug builds only";
#else
    const ChildResult r = run_in_child([] {
        Scene s({1, 5, 3, 0, 0, 2}, 1);
        ntt64_fused_sqr(*s.kr.record, s.layout, 1, s.work.first());
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters"), std::string::npos);
#endif
}

}  // namespace
}  // namespace ntt64_fused_recursion_test
}  // namespace kvp
