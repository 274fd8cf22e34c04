// The tests' reference kernel classes against cyclic convolutions done by
// direct sums: every slot's product is L times the convolution, the slots
// that keep a spectrum keep the same packed row, the packed rows are the
// lane header's blocks, the kept order is a permutation with the points the
// kernels' rows are known to hold, and the scope puts the table back.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp {
namespace c17_reference_kernel {

using test::c17_kept_order;

struct Shape {
    uint32_t b, k;
};
constexpr Shape kShapes[] = {{1, 5}, {1, 6}, {1, 7}, {3, 4}, {3, 5}, {3, 6}, {5, 4}, {5, 5}, {7, 4}, {7, 5}};

std::string shape_name(const Shape& s) { return std::to_string(s.b << s.k); }
void PrintTo(const Shape& s, std::ostream* os) { *os << "length " << shape_name(s); }

// ---- the kept order ----

TEST(C17KeptOrder, IsAPermutationOfTheSpectrumIndices) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(shape_name(s));
        const std::vector<uint32_t> order = c17_kept_order(s.b, s.k);
        ASSERT_EQ(order.size(), size_t(s.b << s.k));
        std::vector<bool> seen(order.size(), false);
        for (const uint32_t i : order) {
            ASSERT_LT(i, order.size());
            EXPECT_FALSE(seen[i]) << i;
            seen[i] = true;
        }
    }
}

// The points the kernels of some lengths are known to leave their indices at.
TEST(C17KeptOrder, PutsTheKnownIndicesAtTheirPoints) {
    struct Known {
        uint32_t b, k, point, index;
    };
    const Known known[] = {
        // 32: vector 0 holds 0, 4, 2, 6; vector 1 16, 20, 18, 22; vector 4 the same as 0 plus 1.
        {1, 5, 0, 0}, {1, 5, 1, 4}, {1, 5, 2, 2}, {1, 5, 3, 6}, {1, 5, 4, 16}, {1, 5, 7, 22}, {1, 5, 8, 8},
        {1, 5, 12, 24}, {1, 5, 16, 1}, {1, 5, 17, 5}, {1, 5, 31, 31},
        {3, 4, 1, 4}, {3, 4, 2, 8}, {3, 4, 3, 2}, {3, 4, 4, 24}, {3, 4, 8, 12}, {3, 4, 16, 6}, {3, 4, 18, 1},
        {3, 5, 1, 8}, {3, 5, 2, 16}, {3, 5, 3, 4}, {3, 5, 4, 48}, {3, 5, 8, 24}, {3, 5, 16, 12}, {3, 5, 48, 1},
        {3, 6, 1, 16}, {3, 6, 2, 32}, {3, 6, 3, 8}, {3, 6, 4, 96}, {3, 6, 8, 48}, {3, 6, 16, 24}, {3, 6, 48, 2},
        {5, 4, 0, 0}, {5, 4, 1, 4}, {5, 4, 4, 40}, {5, 4, 8, 20}, {5, 4, 16, 16}, {5, 4, 17, 2}, {5, 4, 20, 56},
        {7, 4, 1, 4}, {7, 4, 4, 56}, {7, 4, 8, 28}, {7, 4, 17, 20}, {7, 4, 32, 6},
    };
    for (const Known& c : known) {
        EXPECT_EQ(c17_kept_order(c.b, c.k)[c.point], c.index)
            << "length " << (c.b << c.k) << " point " << c.point;
    }
}

// ---- packed rows ----

// The reference's packed rows are the lane header's blocks, and unpack
// gives back what was packed; the fourth vector's top value p - 1 too.
TEST(C17ReferencePacking, IsTheLaneHeadersBlockLayout) {
    std::mt19937_64 rng(1701);
    const uint64_t p = c17_prime_set(9, 7)->primes[0];
    std::vector<uint64_t> values(48);
    for (uint64_t& v : values) v = rng() % p;
    for (int l = 0; l < 4; ++l) values[32 + 12 + l] = p - 1;
    std::vector<int64_t> packed(36);
    test::c17_pack_values(values.data(), 48, packed.data());
    for (int block = 0; block < 3; ++block) {
        __m256i a[4];
        for (int u = 0; u < 4; ++u)
            a[u] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data() + 16 * block + 4 * u));
        const C17Packed48 w = c17_pack48(a[0], a[1], a[2], a[3]);
        alignas(32) uint64_t want[12];
        for (int u = 0; u < 3; ++u) _mm256_store_si256(reinterpret_cast<__m256i*>(want + 4 * u), w.w[u]);
        EXPECT_EQ(std::memcmp(want, packed.data() + 12 * block, sizeof(want)), 0) << "block " << block;
    }
    std::vector<uint64_t> back(48);
    test::c17_unpack_values(packed.data(), 48, back.data());
    EXPECT_EQ(back, values);
}

#ifdef KVP_TEST_C17_REFERENCE_KERNEL

// ---- the slots on a record ----

// What the reference reads of a prime's record, filled from the prime set
// alone: the prime and its ladder of roots of order c 2^i.
class Record {
public:
    Record(int32_t count, int32_t odd, int32_t i) : storage_(sizeof(C17Prime) + 32) {
        void* at = storage_.data();
        size_t room = storage_.size();
        record_ = static_cast<C17Prime*>(std::align(32, sizeof(C17Prime), at, room));
        std::memset(static_cast<void*>(record_), 0, sizeof(C17Prime));
        const C17PrimeSet* set = c17_prime_set(count, odd);
        EXPECT_NE(set, nullptr);
        if (set == nullptr) return;
        const uint64_t p = set->primes[i], w = set->roots[i];
        record_->prime = p;
        for (uint32_t level = 0; level <= set->max_log; ++level)
            record_->roots_fwd[level].value = test::c17_mod_pow(w, uint64_t(1) << (set->max_log - level), p);
    }
    const C17Prime* get() const { return record_; }
    uint64_t p() const { return record_->prime; }

private:
    std::vector<unsigned char> storage_;
    C17Prime* record_;
};

const uint64_t mask52 = (uint64_t(1) << 52) - 1;

std::vector<uint64_t> random_residues(std::mt19937_64& rng, size_t L, uint64_t p) {
    std::vector<uint64_t> x(L);
    for (uint64_t& v : x) v = rng() % p;
    return x;
}

// The same residues as lazy point words: some negative (within 2p of 0),
// some raised by p, junk in the top 12 bits.
std::vector<int64_t> lazy_words(const std::vector<uint64_t>& x, uint64_t p, std::mt19937_64& rng) {
    std::vector<int64_t> w(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        int64_t v = int64_t(x[i]);
        switch (rng() % 4) {
            case 0: v -= int64_t(p); break;
            case 1: v -= 2 * int64_t(p); break;
            case 2: v += int64_t(p); break;
            default: break;
        }
        const uint64_t junk = uint64_t(0x467 + (rng() % 0xB99)) << 52;
        w[i] = int64_t((uint64_t(v) & mask52) | junk);
    }
    return w;
}

std::vector<uint64_t> as_residues(const std::vector<int64_t>& row) {
    return std::vector<uint64_t>(row.begin(), row.end());
}

std::vector<uint64_t> unpacked(const std::vector<int64_t>& packed, uint32_t L) {
    std::vector<uint64_t> v(L);
    test::c17_unpack_values(packed.data(), L, v.data());
    return v;
}

// A prime of each end of the sets of the odd factor.
class C17ReferenceSlots : public testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        for (const auto& [count, i] : {std::pair{4, 0}, std::pair{9, 8}}) {
            records_.push_back(std::make_unique<Record>(count, int32_t(GetParam().b), i));
        }
        kernel_ = kernel_for(GetParam());
    }
    static const C17Kernel* kernel_for(const Shape& s) {
        for (uint32_t i = 0; i < test::C17KernelScope::count; ++i)
            if (uint32_t(test::C17KernelScope::base(i)) == s.b && uint32_t(test::C17KernelScope::levels(i)) == s.k)
                return test::C17KernelScope::kernel(i);
        return nullptr;
    }
    uint32_t length() const { return GetParam().b << GetParam().k; }
    std::vector<std::unique_ptr<Record>> records_;
    const C17Kernel* kernel_ = nullptr;
};
INSTANTIATE_TEST_SUITE_P(C17Lengths, C17ReferenceSlots, testing::ValuesIn(kShapes),
                         [](const auto& info) { return "L" + shape_name(info.param); });

// The record's root is of order exactly L: what makes the reference a
// transform at all.
TEST_P(C17ReferenceSlots, TheRecordsRootHasOrderL) {
    for (const auto& r : records_) {
        const uint64_t w = test::c17_record_root(*r->get(), GetParam().k);
        EXPECT_EQ(test::c17_mod_pow(w, length(), r->p()), 1u);
        EXPECT_EQ(test::c17_mod_pow(w, length() / 2, r->p()), r->p() - 1);
        if (GetParam().b != 1) {
            EXPECT_NE(test::c17_mod_pow(w, length() / GetParam().b, r->p()), 1u);
        }
    }
}

// The spike at 0 has a flat spectrum; the flat row has L at index 0, which
// every order keeps at point 0, and 0 elsewhere.
TEST_P(C17ReferenceSlots, ForwardOfTheSpikeAndTheFlatRow) {
    ASSERT_NE(kernel_, nullptr);
    const uint32_t L = length();
    for (const auto& r : records_) {
        std::vector<int64_t> spike(L, 0), flat(L, 1);
        spike[0] = 1;
        kernel_->forward(r->get(), spike.data(), nullptr);
        kernel_->forward(r->get(), flat.data(), nullptr);
        for (uint32_t o = 0; o < L; ++o) {
            EXPECT_EQ(spike[o], 1) << o;
            EXPECT_EQ(flat[o], o == 0 ? int64_t(L) : 0) << o;
        }
    }
}

// Every product slot gives L times the cyclic convolution, from lazy
// inputs, with the spectra it reads left in its scratch.
TEST_P(C17ReferenceSlots, EveryProductIsLTimesTheCyclicConvolution) {
    ASSERT_NE(kernel_, nullptr);
    const uint32_t L = length();
    std::mt19937_64 rng(1702 + L);
    for (const auto& r : records_) {
        const uint64_t p = r->p();
        const C17Prime* prime = r->get();
        const auto x = random_residues(rng, L, p), y = random_residues(rng, L, p);
        const test::PrimeField f{p};
        const auto xy = test::prime_field_cyclic(f, x, y, L), xx = test::prime_field_cyclic(f, x, x, L);
        std::vector<int64_t> sx(3 * L / 4), sy(3 * L / 4), scratch(L);
        std::vector<int64_t> fx = lazy_words(x, p, rng), fy = lazy_words(y, p, rng);
        kernel_->forward_f(prime, fx.data(), sx.data());
        kernel_->forward_f(prime, fy.data(), sy.data());

        std::vector<int64_t> row = lazy_words(x, p, rng);
        kernel_->fused_square(prime, row.data(), nullptr, nullptr);
        EXPECT_EQ(as_residues(row), xx) << "fused_square";

        row = lazy_words(x, p, rng);
        std::vector<int64_t> row_b = lazy_words(y, p, rng);
        kernel_->forward(prime, row_b.data(), nullptr);
        const std::vector<int64_t> spectrum_b = row_b;
        kernel_->fused_multiply(prime, row.data(), row_b.data(), nullptr, nullptr);
        EXPECT_EQ(as_residues(row), xy) << "fused_multiply";
        EXPECT_EQ(row_b, spectrum_b) << "fused_multiply changed row_b";

        row = lazy_words(x, p, rng);
        kernel_->mul_rf_x(prime, scratch.data(), row.data(), sy.data(), nullptr);
        EXPECT_EQ(as_residues(row), xy) << "mul_rf_x";
        EXPECT_EQ(as_residues(scratch), unpacked(sy, L)) << "mul_rf_x's scratch";

        kernel_->inverse_fsqr(prime, row.data(), sx.data(), nullptr);
        EXPECT_EQ(as_residues(row), xx) << "inverse_fsqr";

        kernel_->inverse_fmul(prime, scratch.data(), row.data(), sx.data(), sy.data(), nullptr, nullptr);
        EXPECT_EQ(as_residues(row), xy) << "inverse_fmul";
        EXPECT_EQ(as_residues(scratch), unpacked(sx, L)) << "inverse_fmul's scratch";
    }
}

// forward_f, fused_square's keep and fused_multiply's keep (of row_b, as
// forward leaves it) write the same packed row, which unpacks to the words
// forward leaves; every value canonical.
TEST_P(C17ReferenceSlots, TheSlotsThatKeepASpectrumKeepTheSameRow) {
    ASSERT_NE(kernel_, nullptr);
    const uint32_t L = length();
    std::mt19937_64 rng(1703 + L);
    for (const auto& r : records_) {
        const uint64_t p = r->p();
        const C17Prime* prime = r->get();
        const auto x = random_residues(rng, L, p), y = random_residues(rng, L, p);
        std::vector<int64_t> by_forward_f(3 * L / 4, -1), by_square(3 * L / 4, -2), by_multiply(3 * L / 4, -3);
        std::vector<int64_t> row = lazy_words(x, p, rng);
        kernel_->forward_f(prime, row.data(), by_forward_f.data());
        std::vector<int64_t> plain = lazy_words(x, p, rng);
        kernel_->forward(prime, plain.data(), nullptr);
        EXPECT_EQ(row, plain) << "forward_f leaves forward's words";
        EXPECT_EQ(as_residues(plain), unpacked(by_forward_f, L));
        for (const int64_t v : plain) {
            EXPECT_GE(v, 0);
            EXPECT_LT(uint64_t(v), p);
        }
        row = lazy_words(x, p, rng);
        kernel_->fused_square(prime, row.data(), by_square.data(), nullptr);
        std::vector<int64_t> row_b = lazy_words(x, p, rng), row_a = lazy_words(y, p, rng);
        kernel_->forward(prime, row_b.data(), nullptr);
        kernel_->fused_multiply(prime, row_a.data(), row_b.data(), by_multiply.data(), nullptr);
        EXPECT_EQ(by_square, by_forward_f) << "fused_square's keep";
        EXPECT_EQ(by_multiply, by_forward_f) << "fused_multiply's keep";
    }
}

// inverse_fmul of a spectrum with itself is inverse_fsqr of it, word for
// word; a product with the spike's spectrum gives back L times the row.
TEST_P(C17ReferenceSlots, SquareAndScaleOfTheInverses) {
    ASSERT_NE(kernel_, nullptr);
    const uint32_t L = length();
    std::mt19937_64 rng(1704 + L);
    for (const auto& r : records_) {
        const uint64_t p = r->p();
        const C17Prime* prime = r->get();
        const auto x = random_residues(rng, L, p);
        std::vector<int64_t> sx(3 * L / 4), spike_spectrum(3 * L / 4), scratch(L);
        std::vector<int64_t> row = lazy_words(x, p, rng);
        kernel_->forward_f(prime, row.data(), sx.data());
        std::vector<int64_t> spike(L, 0);
        spike[0] = 1;
        kernel_->forward_f(prime, spike.data(), spike_spectrum.data());

        std::vector<int64_t> by_fsqr(L), by_fmul(L, 7);
        kernel_->inverse_fsqr(prime, by_fsqr.data(), sx.data(), nullptr);
        kernel_->inverse_fmul(prime, scratch.data(), by_fmul.data(), sx.data(), sx.data(), nullptr, nullptr);
        EXPECT_EQ(by_fmul, by_fsqr);

        std::vector<uint64_t> scaled(L);
        for (uint32_t n = 0; n < L; ++n) scaled[n] = test::c17_mod_mul(x[n], L, p);
        kernel_->inverse_fmul(prime, scratch.data(), row.data(), sx.data(), spike_spectrum.data(), nullptr, nullptr);
        EXPECT_EQ(as_residues(row), scaled) << "inverse_fmul by the spike";
        row = lazy_words(x, p, rng);
        kernel_->mul_rf_x(prime, scratch.data(), row.data(), spike_spectrum.data(), nullptr);
        EXPECT_EQ(as_residues(row), scaled) << "mul_rf_x by the spike";
    }
}

// The scope puts the ten reference classes in the table, which runs them,
// and puts back what the table held.
TEST(C17KernelScope, InstallsTheTenAndPutsTheTableBack) {
    c17_build_kernel_table();
    std::vector<const C17Kernel*> before;
    for (uint32_t i = 0; i < test::C17KernelScope::count; ++i)
        before.push_back(c17_kernel_lookup(test::C17KernelScope::base(i), test::C17KernelScope::levels(i)));
    {
        const test::C17KernelScope scope;
        for (uint32_t i = 0; i < test::C17KernelScope::count; ++i) {
            const C17Kernel* k = c17_kernel_lookup(test::C17KernelScope::base(i), test::C17KernelScope::levels(i));
            EXPECT_EQ(k, test::C17KernelScope::kernel(i)) << i;
            EXPECT_TRUE(c17_kernel_runs(k)) << i;
        }
    }
    for (uint32_t i = 0; i < test::C17KernelScope::count; ++i)
        EXPECT_EQ(c17_kernel_lookup(test::C17KernelScope::base(i), test::C17KernelScope::levels(i)), before[i]) << i;
}

#else

TEST(C17ReferenceSlots, WaitForTheKernelInterface) {
    GTEST_SKIP() << "Code 17 kernel interface and prime records are not available yet.";
}

#endif

}  // namespace c17_reference_kernel
}  // namespace kvp
