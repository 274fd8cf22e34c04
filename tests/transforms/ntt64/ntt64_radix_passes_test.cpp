// The fused radix passes of the 64-bit NTT against the textbook radix-2
// levels of the whole transform: every group of a transform through the pass
// between a canary-filled work buffer and one prime's slice of a canary-filled
// dense array, at the callers' strides and at unrelated work and dense
// strides; the inverse bit for bit the in-cache transform's levels, the round
// trip's factor, the lazy values that zero rows leave, and the debug
// builds' range checks.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"
#include "support/child_process.h"
#include "transforms/ntt64/kernels/ntt64_range_check.h"
#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_radix_passes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;

struct Shape {
    uint32_t base, levels;  // the kernel: b * 2^levels
    uint32_t group_levels;  // 2: four rows, 3: eight rows
    uint32_t d;             // outer levels of the whole transform
    uint64_t work_stride, data_stride;
    uint32_t primes, slot;  // the dense rows hold `primes` slices, the pass gets `slot`

    uint64_t groups() const { return uint64_t(1) << (d - group_levels); }
};

std::string name_of(const Shape& s) {
    return "K=" + std::to_string(s.base << s.levels) + " rows=" + std::to_string(1u << s.group_levels) +
           " d=" + std::to_string(s.d) + " strides " + std::to_string(s.work_stride) + "/" +
           std::to_string(s.data_stride) + " slot " + std::to_string(s.slot) + "/" + std::to_string(s.primes);
}

// Both pass sizes on the shortest (V = 8) and the longest (V = 56) rows and
// on every odd base, at the callers' strides 2^(d - 2) or 2^(d - 3) and at
// strides 3 and 5, which only have to keep the groups apart.
std::vector<Shape> shapes() {
    return {
        {1, 5, 2, 2, 1, 1, 3, 0},  {1, 5, 2, 4, 4, 4, 3, 2},  {1, 5, 2, 3, 3, 5, 3, 1}, {7, 5, 2, 3, 5, 3, 4, 3},
        {7, 5, 2, 2, 1, 1, 3, 1},  {3, 4, 2, 5, 8, 8, 5, 4},  {5, 4, 2, 3, 3, 5, 3, 2}, {1, 5, 3, 3, 1, 1, 3, 0},
        {1, 5, 3, 5, 4, 4, 3, 1},  {1, 5, 3, 4, 3, 5, 3, 2},  {7, 5, 3, 3, 5, 3, 3, 1}, {7, 5, 3, 4, 2, 2, 4, 0},
        {3, 5, 3, 6, 8, 8, 3, 2},  {5, 4, 3, 3, 3, 5, 5, 3},
    };
}

Ntt64Layout layout_of(const Shape& s) { return sliced_layout(s.base, s.levels, s.primes); }

// A transform of 2^d rows laid out for the passes: global row e + j 2^(d - A)
// is work row e + j * work_stride and dense row e + j * data_stride (the
// callers' strides make both the global row). Every word the mapping does not
// reach, spare vectors and other primes' slices included, holds the canary.
class PassBuffers {
public:
    PassBuffers(const Shape& s, const Ntt64Layout& layout)
        : s_(s), layout_(layout), h_(s.groups()), length_(layout.kernel_length << s.d),
          work_(buffer_rows(s.work_stride) * layout.block_stride + 1),
          dense_(buffer_rows(s.data_stride) * layout.stored_row + 1) {}

    uint64_t length() const { return length_; }
    // Group e's first rows, as a caller hands them to a pass.
    uint64_t* work(uint64_t e) { return work_.words() + e * layout_.block_stride * 4; }
    uint64_t* dense(uint64_t e) { return dense_.words() + (e * layout_.stored_row + s_.slot * layout_.kernel_vectors) * 4; }

    void set_work(const std::vector<uint64_t>& x) { put(x, true); }
    void set_dense(const std::vector<uint64_t>& x) { put(x, false); }
    std::vector<uint64_t> get_work() { return take(true); }
    std::vector<uint64_t> get_dense() { return take(false); }

    // Words outside the mapped rows still hold the canary.
    bool others_untouched() { return canaries_hold(true) && canaries_hold(false); }

private:
    uint64_t buffer_rows(uint64_t stride) const { return ((uint64_t(1) << s_.group_levels) - 1) * stride + h_; }
    uint64_t* at(uint64_t i, bool work) {
        const uint64_t L = layout_.kernel_length, g = i / L, c = i % L;
        const uint64_t e = g % h_, j = g / h_;
        return work ? this->work(e) + j * s_.work_stride * layout_.block_stride * 4 + c
                    : dense(e) + j * s_.data_stride * layout_.stored_row * 4 + c;
    }
    void put(const std::vector<uint64_t>& x, bool work) {
        for (uint64_t i = 0; i < length_; ++i) *at(i, work) = x[i];
    }
    std::vector<uint64_t> take(bool work) {
        std::vector<uint64_t> out(length_);
        for (uint64_t i = 0; i < length_; ++i) out[i] = *at(i, work);
        return out;
    }
    bool canaries_hold(bool work) {
        return (work ? work_ : dense_).others_hold(length_, [&](uint64_t i) { return at(i, work); });
    }

    Shape s_;
    const Ntt64Layout& layout_;
    uint64_t h_, length_;
    CanaryVectors work_, dense_;
};

void run_forward(const Shape& s, const Ntt64Layout& layout, const KernelRecord& kr, PassBuffers& buffers) {
    for (uint64_t e = 0; e < s.groups(); ++e) {
        const auto pass = s.group_levels == 2 ? ntt64_radix_pass_fwd_small : ntt64_radix_pass_fwd;
        pass(layout, *kr.record, buffers.work(e), s.work_stride, buffers.dense(e), s.data_stride, s.d, e);
    }
}

// The test is the task that ran the streaming stores: it fences.
void run_inverse(const Shape& s, const Ntt64Layout& layout, const KernelRecord& kr, PassBuffers& buffers) {
    for (uint64_t e = 0; e < s.groups(); ++e) {
        const auto pass = s.group_levels == 2 ? ntt64_radix_pass_inv_small : ntt64_radix_pass_inv;
        pass(layout, *kr.record, buffers.work(e), s.work_stride, buffers.dense(e), s.data_stride, s.d, e);
    }
    _mm_sfence();
}

KernelRecord record_for(const Shape& s, int32_t index) { return KernelRecord(5, index, int32_t(s.base), s.levels + s.d); }

// The forward passes over all groups are the first A levels of the radix-2
// decimation in frequency of the whole sequence, reduced; the dense array is
// only read.
TEST(Ntt64RadixPasses, ForwardIsTheTopLevelsOfTheWholeTransform) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(name_of(s));
        const KernelRecord kr = record_for(s, int32_t(s.d % 5));
        const Ntt64Layout layout = layout_of(s);
        for (bool largest : {false, true}) {
            PassBuffers buffers(s, layout);
            std::vector<uint64_t> x = largest ? std::vector<uint64_t>(buffers.length(), kr.p - 1)
                                              : random_words(uint32_t(buffers.length()), kr.p, s.d + 10 * s.base);
            buffers.set_dense(x);
            run_forward(s, layout, kr, buffers);
            ASSERT_EQ(buffers.get_dense(), x);
            oracle_dif_levels(x, s.group_levels, kr.record->root[s.levels + s.d].value, kr.p);
            const std::vector<uint64_t> got = buffers.get_work();
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_LT(got[i], kr.p) << "residue " << i;
                ASSERT_EQ(got[i], x[i]) << "residue " << i;
            }
            ASSERT_TRUE(buffers.others_untouched());
        }
    }
}

// The inverse passes on lazy inputs (p and 2p - 1 among them) write the last
// A levels of the decimation in time, below 2p and bit for bit what the
// in-cache transform's levels leave in place; their work rows keep the levels
// before the last (the top level undone, as on each half of the sequence).
TEST(Ntt64RadixPasses, InverseIsTheInCacheLevelsWrittenToTheDenseRows) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(name_of(s));
        const KernelRecord kr = record_for(s, int32_t((s.d + 2) % 5));
        const Ntt64Layout layout = layout_of(s);
        const uint64_t w_inv = kr.record->root_inv[s.levels + s.d].value;
        PassBuffers buffers(s, layout), in_cache(s, layout);
        const std::vector<uint64_t> x = lazy_words(buffers.length(), kr.p, 7 * s.d + s.base);
        buffers.set_work(x);
        in_cache.set_work(x);
        run_inverse(s, layout, kr, buffers);

        std::vector<uint64_t> want = x;
        oracle_dit_levels(want, s.group_levels, w_inv, kr.p);
        const std::vector<uint64_t> got = buffers.get_dense();
        expect_congruent_below_2p(got, want, kr.p, "dense");

        for (uint64_t e = 0; e < s.groups(); ++e) {
            const auto levels = s.group_levels == 2 ? ntt64_transform_inv_small : ntt64_transform_inv_large;
            levels(*kr.record, layout, in_cache.work(e), s.work_stride, s.d, e);
        }
        ASSERT_EQ(got, in_cache.get_work());

        std::vector<uint64_t> kept = x;
        const size_t half = kept.size() / 2;
        for (size_t start : {size_t(0), half}) {
            std::vector<uint64_t> part(kept.begin() + long(start), kept.begin() + long(start + half));
            oracle_dit_levels(part, s.group_levels - 1, oracle_mul(w_inv, w_inv, kr.p), kr.p);
            std::copy(part.begin(), part.end(), kept.begin() + long(start));
        }
        expect_congruent_below_2p(buffers.get_work(), kept, kr.p, "work");
        ASSERT_TRUE(buffers.others_untouched());
    }
}

// Forward then inverse over the same groups: 2^A x, lazy, some at or above p.
TEST(Ntt64RadixPasses, InverseAfterForwardGivesTwoToTheATimesX) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(name_of(s));
        const KernelRecord kr = record_for(s, 4);
        const Ntt64Layout layout = layout_of(s);
        PassBuffers buffers(s, layout);
        const std::vector<uint64_t> x = random_words(uint32_t(buffers.length()), kr.p, 31 + s.d);
        buffers.set_dense(x);
        run_forward(s, layout, kr, buffers);
        run_inverse(s, layout, kr, buffers);
        const std::vector<uint64_t> got = buffers.get_dense();
        expect_scaled_round_trip(got, x, uint64_t(1) << s.group_levels, kr.p);
        ASSERT_TRUE(buffers.others_untouched());
    }
}

// Zero rows show the lazy outputs: every inverse difference is 0 + p - 0, so
// a group's second half gets p, and the work rows the levels before the last
// (0, p, 0, p for four rows; 0, 0, p, p, 0, 0, p, p for eight).
TEST(Ntt64RadixPasses, InverseOfZeroRowsLeavesTheLazyDifferences) {
    for (uint32_t group_levels : {2u, 3u}) {
        const Shape s{1, 5, group_levels, group_levels + 1, 3, 5, 3, 1};
        SCOPED_TRACE(name_of(s));
        const KernelRecord kr = record_for(s, 0);
        const Ntt64Layout layout = layout_of(s);
        PassBuffers buffers(s, layout);
        buffers.set_work(std::vector<uint64_t>(buffers.length(), 0));
        run_inverse(s, layout, kr, buffers);
        const uint64_t rows = uint64_t(1) << s.d, L = layout.kernel_length, h = s.groups();
        const std::vector<uint64_t> dense = buffers.get_dense(), work = buffers.get_work();
        for (uint64_t r = 0; r < rows; ++r) {
            const uint64_t j = r / h;  // the row's place in its group
            const uint64_t want_dense = j >= rows / h / 2 ? kr.p : 0;
            const uint64_t want_work = (group_levels == 2 ? j & 1 : (j >> 1) & 1) != 0 ? kr.p : 0;
            for (uint64_t c = 0; c < L; ++c) {
                ASSERT_EQ(dense[r * L + c], want_dense) << "row " << r << " column " << c;
                ASSERT_EQ(work[r * L + c], want_work) << "row " << r << " column " << c;
            }
        }
        ASSERT_TRUE(buffers.others_untouched());
    }
}

// Debug builds stop a pass whose input is out of range: a dense residue of p
// going into a forward pass, a work residue of 2p into an inverse one, in
// the last row of the group.
TEST(Ntt64RadixPasses, DebugBuildsStopOnAnInputOutOfRange) {
#ifdef NDEBUG
    GTEST_SKIP() << "range assertions exist in debug builds only";
#else
    for (uint32_t group_levels : {2u, 3u})
        for (bool inverse : {false, true}) {
            const ChildResult r = run_in_child([group_levels, inverse] {
                Console::color_enabled = false;
                const Shape s{1, 5, group_levels, group_levels, 1, 1, 3, 1};
                const KernelRecord kr = record_for(s, 0);
                const Ntt64Layout layout = layout_of(s);
                PassBuffers buffers(s, layout);
                std::vector<uint64_t> x = random_words(uint32_t(buffers.length()), kr.p, 5);
                x.back() = inverse ? 2 * kr.p : kr.p;
                if (inverse) {
                    buffers.set_work(x);
                    run_inverse(s, layout, kr, buffers);
                } else {
                    buffers.set_dense(x);
                    run_forward(s, layout, kr, buffers);
                }
            });
            EXPECT_EQ(r.exit_code, 1) << "rows " << (1u << group_levels) << (inverse ? " inverse" : " forward");
            EXPECT_NE(r.output.find(ntt64_kernels::range_fault_text), std::string::npos) << r.output;
        }
#endif
}

}  // namespace
}  // namespace kvp
