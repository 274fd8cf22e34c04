// What the tests of Code 17's row-boundary kernels, second-level passes and
// full-block operations share: the slot calls a recording kernel must see,
// a block of one prime's work points and packed points in canary-filled
// rows, and the two oracles: the composition each operation stands for
// (the twiddled layer at row a, column 0, with the slots run point by point
// before or after it) and the across-point sums with the reference rows in
// their kept order.
#pragma once

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/layers/c17_full_block.h"
#include "transforms/c17/layers/c17_passes.h"
#include "transforms/c17/layers/c17_twiddled_layer.h"
#include "transforms/c17/tables/c17_kernel.h"

namespace kvp::test {

inline void expect_calls(const std::vector<C17SlotRecorder::Call>& got, const std::vector<C17Call>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const C17Call g = c17_buffers(got[i]);
        ASSERT_EQ(g, want[i]) << "call " << i << ": " << describe(g) << ", want " << describe(want[i]);
    }
}

// The program's class of m * 2^k points, or null.
inline const C17Kernel* c17_program_class(int32_t m, int32_t k) {
    for (const C17ProgramKernel& each : c17_program_kernels())
        if (each.m == m && each.k == k) return each.kernel();
    return nullptr;
}

using C17Residues = std::vector<std::vector<uint64_t>>;  // [point][position], in [0, p)

// One prime (prime 1 of a set of two, so packed points have a neighbour on
// either side) with rows of odd << k points and levels up to k + levels.
struct C17BlockRig {
    int odd;
    uint32_t k;
    uint64_t L, q, V, Q, P;
    C17RecordRig rig;
    C17Plan plan;
    std::vector<uint32_t> order;
    C17ReferenceRow row;

    C17BlockRig(int odd, uint32_t k, uint32_t levels)
        : odd(odd), k(k), L(uint64_t(odd) << k), q(L / 4), V(q + 1), Q(3 * q / 4), P(2 * Q),
          rig(4, odd, 1, k + levels, 2, C17RecordSource::builder), plan(c17_packed_plan(k, q, 2)),
          order(c17_kept_order(uint32_t(odd), k)), row(rig.p, c17_record_root(*rig.record, k), order) {}
    const C17Prime* prime() const { return rig.record.get(); }
    uint64_t p() const { return rig.p; }

    // Work points in slots of V vectors, canaries everywhere first.
    struct Work : C17WorkArea {
        const C17BlockRig* r;
        Work(const C17BlockRig& r, uint64_t slots) : C17WorkArea(r.q, slots), r(&r) {}
        // Values within +-2p with junk above bit 51.
        void put_random(uint64_t first, uint64_t points, std::mt19937_64& rng) {
            const int64_t B = 2 * int64_t(r->p());
            std::uniform_int_distribution<int64_t> any(-B, B);
            for (uint64_t t = 0; t < points; ++t)
                for (uint64_t e = 0; e < r->L; ++e) {
                    const uint64_t pattern = (e + 3 * t) % 8;
                    const int64_t v = pattern == 0 ? -B : pattern == 1 ? B : any(rng);
                    slot(first + t)[e] = c17_lane_word(v, c17_junk[(t + e) % 4]);
                }
        }
        void put_zero(uint64_t first, uint64_t points) {
            for (uint64_t t = 0; t < points; ++t)
                for (uint64_t e = 0; e < r->L; ++e) slot(first + t)[e] = c17_lane_word(0, c17_junk[(t + e) % 4]);
        }
        C17Residues residues(uint64_t first, uint64_t points) {
            C17Residues x(points, std::vector<uint64_t>(r->L));
            for (uint64_t t = 0; t < points; ++t)
                for (uint64_t e = 0; e < r->L; ++e) x[t][e] = c17_mod(c17_signed52(slot(first + t)[e]), r->p());
            return x;
        }
        // Every value of the points within (num p + add) / den.
        void expect_within(uint64_t first, uint64_t points, int64_t num, int64_t add, int64_t den) {
            for (uint64_t t = 0; t < points; ++t)
                for (uint64_t e = 0; e < r->L; ++e) {
                    const int64_t v = c17_signed52(slot(first + t)[e]);
                    ASSERT_LE(__int128(v < 0 ? -v : v) * den, __int128(num) * __int128(r->p()) + add)
                        << "point " << t << " position " << e << " value " << v;
                }
        }
        // Spare vectors of the given slots, and the other slots whole,
        // still hold the canary.
        void expect_spares(uint64_t first, uint64_t points) {
            for (uint64_t m = 0; m < used.size(); ++m) used[m] = m >= first && m < first + points;
            expect_untouched();
        }
    };

    // Packed points P vectors apart; this prime's part Q vectors into each.
    struct Packed : C17PackedBlock {
        const C17BlockRig* r;
        Packed(const C17BlockRig& r, uint64_t points) : C17PackedBlock(r.q, 2, points), r(&r) {}
        int64_t* point(uint64_t j) { return at(j, 1); }
        void put(const C17Residues& s) {
            for (uint64_t j = 0; j < s.size(); ++j) C17PackedBlock::put(j, 1, s[j]);
        }
        void put_random(uint64_t points, std::mt19937_64& rng) {
            std::uniform_int_distribution<uint64_t> any(0, r->p() - 1);
            C17Residues s(points, std::vector<uint64_t>(r->L));
            for (auto& pt : s)
                for (uint64_t e = 0; e < r->L; ++e) pt[e] = e % 16 == 15 ? r->p() - 1 : e % 16 == 14 ? 0 : any(rng);
            put(s);
        }
        C17Residues get(uint64_t points) {
            C17Residues s(points);
            for (uint64_t j = 0; j < points; ++j) s[j] = C17PackedBlock::get(j, 1);
            return s;
        }
        // The other prime's parts hold the canary.
        void expect_neighbours() { expect_prime_untouched(0); }
        bool same_as(Packed& o) {
            return std::memcmp(rows.data(), o.rows.data(), 32 * rows.vectors) == 0;
        }
    };

    // The across-point sums of 2^a points at row a, column 0.
    C17Transform across(uint32_t a) const { return {rig.root(L << a), L << a, a, a, 0, L, 1}; }

    // The block's spectrum: across-point sums, then the reference row in
    // its kept order on every point (block by block for count blocks).
    C17Residues spectrum(uint32_t a, const C17Residues& x) const {
        C17Residues out;
        const uint64_t R = uint64_t{1} << a;
        for (uint64_t b = 0; b < x.size(); b += R) {
            const C17Residues block(x.begin() + b, x.begin() + b + R);
            const C17Residues y = across(a)(rig.field, true, block);
            for (const auto& pt : y) {
                std::vector<uint64_t> kept(L);
                row.forward(pt.data(), kept.data());
                out.push_back(kept);
            }
        }
        return out;
    }
    // The block back from a spectrum, unscaled (L 2^a times).
    C17Residues back(uint32_t a, const C17Residues& s) const {
        C17Residues out;
        const uint64_t R = uint64_t{1} << a;
        for (uint64_t b = 0; b < s.size(); b += R) {
            C17Residues y;
            for (uint64_t j = b; j < b + R; ++j) {
                std::vector<uint64_t> pt(L);
                row.inverse(s[j].data(), pt.data());
                y.push_back(pt);
            }
            const C17Residues block = across(a)(rig.field, false, y);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
    C17Residues product(const C17Residues& x, const C17Residues& y) const {
        C17Residues z = x;
        for (size_t j = 0; j < z.size(); ++j)
            for (size_t e = 0; e < z[j].size(); ++e) z[j][e] = rig.field.mul(x[j][e], y[j][e]);
        return z;
    }
};

inline void expect_residues(const C17Residues& got, const C17Residues& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t t = 0; t < got.size(); ++t)
        for (size_t e = 0; e < got[t].size(); ++e)
            ASSERT_EQ(got[t][e], want[t][e]) << what << ": point " << t << " position " << e;
}

inline bool all_zero(const C17Residues& x) {
    for (const auto& pt : x)
        for (uint64_t v : pt)
            if (v != 0) return false;
    return true;
}

// The operations of the passes and the full-block layer, and the forms a
// test runs them in.
enum class C17Op {
    forward,
    inverse_square,
    inverse_multiply,
    square_keep,
    multiply_packed,
    multiply_keep,
    forward_full,
    square_full,
    multiply_full
};
inline const char* c17_op_name(C17Op op) {
    static const char* const names[] = {"forward",       "inverse_square", "inverse_multiply",
                                        "square_keep",   "multiply_packed", "multiply_keep",
                                        "forward_full",  "square_full",    "multiply_full"};
    return names[int(op)];
}
enum class C17Form { single, repeat, leaf, choice, batch_choice };

// Which buffers an operation reads and writes.
inline bool c17_reads_work(C17Op op) { return op != C17Op::inverse_square && op != C17Op::inverse_multiply; }
inline bool c17_writes_packed(C17Op op) {
    return op == C17Op::forward || op == C17Op::square_keep || op == C17Op::multiply_keep;
}
inline bool c17_reads_packed(C17Op op) {
    return op == C17Op::inverse_square || op == C17Op::inverse_multiply || op == C17Op::multiply_packed;
}
inline bool c17_uses_second(C17Op op) { return op == C17Op::multiply_keep || op == C17Op::multiply_full; }
// Work holds a result in natural order (not a spectrum, not leftovers).
inline bool c17_work_is_result(C17Op op) { return op != C17Op::forward && op != C17Op::forward_full; }
inline bool c17_batched(C17Op op) {
    return op == C17Op::forward || op == C17Op::inverse_square || op == C17Op::inverse_multiply;
}

// Everything one run of an operation on `count` blocks of 2^a points
// touches: work slots 0 .. N - 1, slot N (the point after the last block),
// slot N + 1 (multiply_packed's temp); the second operand's slots; packed A
// (dst, src, first, keep or kept) and packed B (the product's second).
struct C17OpRun {
    C17BlockRig& r;
    C17Op op;
    uint32_t a;
    uint64_t count, N;
    C17BlockRig::Work work, second;
    C17BlockRig::Packed A, B;
    C17Residues x, y, A_in, B_in;  // the inputs, as residues

    C17OpRun(C17BlockRig& r, C17Op op, uint32_t a, uint64_t count)
        : r(r), op(op), a(a), count(count), N(count << a), work(r, N + 2), second(r, N), A(r, N), B(r, N) {}

    int64_t* temp() { return work.slot(N + 1); }
    // The second operand's points as a copy of the work points.
    void copy_work_to_second() {
        for (uint64_t j = 0; j < N; ++j) std::memcpy(second.slot(j), work.slot(j), 32 * r.q);
    }

    // Random inputs (or zeros) for what the operation reads; the second
    // operand is brought to its spectrum by the composition on `kernel`.
    void prepare(uint64_t seed, bool zero, const C17Kernel* kernel) {
        std::mt19937_64 rng(seed);
        if (c17_reads_work(op)) {
            if (zero) work.put_zero(0, N);
            else work.put_random(0, N, rng);
            x = work.residues(0, N);
        }
        if (c17_reads_packed(op)) {
            C17Residues zeros(N, std::vector<uint64_t>(r.L, 0));
            if (zero) A.put(zeros);
            else A.put_random(N, rng);
            A_in = A.get(N);
            if (op == C17Op::inverse_multiply) {
                if (zero) B.put(zeros);
                else B.put_random(N, rng);
                B_in = B.get(N);
            }
        }
        if (c17_uses_second(op)) {
            if (zero) second.put_zero(0, N);
            else second.put_random(0, N, rng);
            y = second.residues(0, N);
            for (uint64_t b = 0; b < N; b += uint64_t{1} << a) {
                C17Layer::forward_twiddled(r.prime(), &r.plan, a, 1, second.slot(b), a, 0);
                for (uint64_t j = b; j < b + (uint64_t{1} << a); ++j) kernel->forward(r.prime(), second.slot(j), nullptr);
            }
        }
    }

    // The operation in one form; the choices' result, else 1.
    int run(C17Form form, const C17Kernel* kernel, int32_t type = 0) {
        r.plan.kernel = kernel;
        const C17Prime* pr = r.prime();
        const C17Plan* pl = &r.plan;
        int64_t* w = work.slot(0);
        int64_t* s = second.slot(0);
        int64_t* pa = A.point(0);
        const int64_t* pb = B.point(0);
        using namespace C17Pass;
        using namespace C17Layer;
        const bool r4 = a == 2;
        switch (op) {
        case C17Op::forward:
            switch (form) {
            case C17Form::single: forward(pr, pl, a, w, pa); return 1;
            case C17Form::repeat: forward_repeat(pr, pl, a, count, w, pa); return 1;
            case C17Form::leaf: (r4 ? forward_leaf4 : forward_leaf8)(pl, pr, w, pa); return 1;
            case C17Form::choice: return forward_leaf(pr, pl, type, w, pa);
            case C17Form::batch_choice: return forward_leaf_batch(pr, pl, type, count, w, pa);
            }
            break;
        case C17Op::inverse_square:
            switch (form) {
            case C17Form::single: inverse_square(pr, pl, a, w, pa); return 1;
            case C17Form::repeat: inverse_square_repeat(pr, pl, a, count, w, pa); return 1;
            case C17Form::leaf: (r4 ? inverse_square_leaf4 : inverse_square_leaf8)(pl, pr, w, pa); return 1;
            case C17Form::choice: return inverse_square_leaf(pr, pl, type, w, pa);
            case C17Form::batch_choice: return inverse_square_leaf_batch(pr, pl, type, count, w, pa);
            }
            break;
        case C17Op::inverse_multiply:
            switch (form) {
            case C17Form::single: inverse_multiply(pr, pl, a, w, pa, pb); return 1;
            case C17Form::repeat: inverse_multiply_repeat(pr, pl, a, count, w, pa, pb); return 1;
            case C17Form::leaf: (r4 ? inverse_multiply_leaf4 : inverse_multiply_leaf8)(pl, pr, w, pa, pb); return 1;
            case C17Form::choice: return inverse_multiply_leaf(pr, pl, type, w, pa, pb);
            case C17Form::batch_choice: return inverse_multiply_leaf_batch(pr, pl, type, count, w, pa, pb);
            }
            break;
        case C17Op::square_keep:
            switch (form) {
            case C17Form::single: square_keep(pr, pl, a, w, pa); return 1;
            case C17Form::repeat: square_keep_repeat(pr, pl, a, count, w, pa); return 1;
            case C17Form::leaf: (r4 ? square_keep_leaf4 : square_keep_leaf8)(pl, pr, w, pa); return 1;
            case C17Form::choice: return square_keep_leaf(pr, pl, type, w, pa);
            case C17Form::batch_choice: return -1;
            }
            break;
        case C17Op::multiply_packed:
            switch (form) {
            case C17Form::single: multiply_packed(pr, pl, a, temp(), w, pa); return 1;
            case C17Form::repeat: multiply_packed_repeat(pr, pl, a, count, temp(), w, pa); return 1;
            case C17Form::leaf: (r4 ? multiply_packed_leaf4 : multiply_packed_leaf8)(pl, pr, temp(), w, pa); return 1;
            case C17Form::choice: return multiply_packed_leaf(pr, pl, type, temp(), w, pa);
            case C17Form::batch_choice: return -1;
            }
            break;
        case C17Op::multiply_keep:
            switch (form) {
            case C17Form::single: multiply_keep(pr, pl, a, w, s, pa); return 1;
            case C17Form::repeat: multiply_keep_repeat(pr, pl, a, count, w, s, pa); return 1;
            case C17Form::leaf: (r4 ? multiply_keep_leaf4 : multiply_keep_leaf8)(pl, pr, w, s, pa); return 1;
            case C17Form::choice: return multiply_keep_leaf(pr, pl, type, w, s, pa);
            case C17Form::batch_choice: return -1;
            }
            break;
        case C17Op::forward_full:
            switch (form) {
            case C17Form::single: forward_full(pr, pl, a, w); return 1;
            case C17Form::repeat: c17_layer_repeat(pr, pl, a, count, w); return 1;
            case C17Form::leaf: (r4 ? forward_full_radix4 : forward_full_radix8)(pr, pl, w); return 1;
            case C17Form::choice: return dispatch_full_leaf(pr, pl, type, w);
            case C17Form::batch_choice: return -1;
            }
            break;
        case C17Op::square_full:
            switch (form) {
            case C17Form::single: square_full(pr, pl, a, w); return 1;
            case C17Form::repeat: square_full_repeat(pr, pl, a, count, w); return 1;
            case C17Form::leaf: (r4 ? square_full_radix4 : square_full_radix8)(pr, pl, w); return 1;
            case C17Form::choice: return dispatch_square_full_leaf(pr, pl, type, w);
            case C17Form::batch_choice: return -1;
            }
            break;
        case C17Op::multiply_full:
            switch (form) {
            case C17Form::single: multiply_full(pr, pl, a, w, s); return 1;
            case C17Form::repeat: multiply_full_repeat(pr, pl, a, count, w, s); return 1;
            case C17Form::leaf: (r4 ? multiply_full_radix4 : multiply_full_radix8)(pr, pl, w, s); return 1;
            case C17Form::choice: return dispatch_multiply_full_leaf(pr, pl, type, w, s);
            case C17Form::batch_choice: return -1;
            }
            break;
        }
        return -1;
    }

    // What the operation stands for: per block, the twiddled layer at row
    // a, column 0 and the slot on every point in order, before or after it.
    void compose(const C17Kernel* kernel) {
        const C17Prime* pr = r.prime();
        const uint64_t R = uint64_t{1} << a;
        for (uint64_t b = 0; b < N; b += R) {
            const bool fwd = op != C17Op::inverse_square && op != C17Op::inverse_multiply;
            const bool inv = op != C17Op::forward && op != C17Op::forward_full;
            if (fwd) C17Layer::forward_twiddled(pr, &r.plan, a, 1, work.slot(b), a, 0);
            for (uint64_t j = b; j < b + R; ++j) {
                int64_t* row = work.slot(j);
                switch (op) {
                case C17Op::forward: kernel->forward_f(pr, row, A.point(j)); break;
                case C17Op::inverse_square: kernel->inverse_fsqr(pr, row, A.point(j), nullptr); break;
                case C17Op::inverse_multiply:
                    kernel->inverse_fmul(pr, work.slot(j + 1), row, A.point(j), B.point(j), nullptr, nullptr);
                    break;
                case C17Op::square_keep: kernel->fused_square(pr, row, A.point(j), nullptr); break;
                case C17Op::multiply_packed: kernel->mul_rf_x(pr, temp(), row, A.point(j), nullptr); break;
                case C17Op::multiply_keep: kernel->fused_multiply(pr, row, second.slot(j), A.point(j), nullptr); break;
                case C17Op::forward_full: kernel->forward(pr, row, nullptr); break;
                case C17Op::square_full: kernel->fused_square(pr, row, nullptr, nullptr); break;
                case C17Op::multiply_full: kernel->fused_multiply(pr, row, second.slot(j), nullptr, nullptr); break;
                }
            }
            if (inv) C17Layer::inverse_twiddled(pr, &r.plan, a, 1, work.slot(b), a, 0);
        }
    }

    // The calls the operation makes in the given form: point order, the
    // hints of the inverse slots null at the end of every leaf group a
    // single leaf finishes and running on through a batched repeat.
    std::vector<C17Call> expected_calls(C17Form form) {
        std::vector<bool> last(N, false);
        if (form == C17Form::repeat) mark_repeat(a, count, 0, last);
        else if (form == C17Form::batch_choice) last[N - 1] = true;
        else mark_single(a, 0, last);
        std::vector<C17Call> calls;
        for (uint64_t i = 0; i < N; ++i) {
            const bool more = !last[i];
            int64_t* row = work.slot(i);
            int64_t* pa = A.point(i);
            int64_t* pb = B.point(i);
            switch (op) {
            case C17Op::forward: calls.push_back({1, row, nullptr, pa, nullptr, nullptr, nullptr}); break;
            case C17Op::inverse_square:
                calls.push_back({2, row, nullptr, pa, nullptr, more ? A.point(i + 1) : nullptr, nullptr});
                break;
            case C17Op::inverse_multiply:
                calls.push_back({3, row, work.slot(i + 1), pa, pb, more ? A.point(i + 1) : nullptr,
                                 more ? B.point(i + 1) : nullptr});
                break;
            case C17Op::square_keep: calls.push_back({4, row, nullptr, pa, nullptr, nullptr, nullptr}); break;
            // the slots run in point order across leaves and blocks: each
            // hints the kept point the next call reads
            case C17Op::multiply_packed:
                calls.push_back({6, row, temp(), pa, nullptr, i + 1 < N ? A.point(i + 1) : nullptr, nullptr});
                break;
            case C17Op::multiply_keep: calls.push_back({5, row, second.slot(i), pa, nullptr, nullptr, nullptr}); break;
            case C17Op::forward_full: calls.push_back({0, row, nullptr, nullptr, nullptr, nullptr, nullptr}); break;
            case C17Op::square_full: calls.push_back({4, row, nullptr, nullptr, nullptr, nullptr, nullptr}); break;
            case C17Op::multiply_full:
                calls.push_back({5, row, second.slot(i), nullptr, nullptr, nullptr, nullptr});
                break;
            }
        }
        return calls;
    }

    // The across-point sums with the reference rows: what work (natural
    // order) and packed A must hold, as far as the operation defines them.
    C17Residues expected_work() const {
        switch (op) {
        case C17Op::inverse_square: return r.back(a, r.product(A_in, A_in));
        case C17Op::inverse_multiply: return r.back(a, r.product(A_in, B_in));
        case C17Op::square_keep:
        case C17Op::square_full: {
            const C17Residues s = r.spectrum(a, x);
            return r.back(a, r.product(s, s));
        }
        case C17Op::multiply_packed: return r.back(a, r.product(r.spectrum(a, x), A_in));
        case C17Op::multiply_keep:
        case C17Op::multiply_full: return r.back(a, r.product(r.spectrum(a, x), r.spectrum(a, y)));
        case C17Op::forward_full: return r.spectrum(a, x);
        case C17Op::forward: break;
        }
        return {};
    }
    C17Residues expected_packed() const {
        switch (op) {
        case C17Op::forward:
        case C17Op::square_keep: return r.spectrum(a, x);
        case C17Op::multiply_keep: return r.spectrum(a, y);
        default: return A_in;
        }
    }

private:
    void mark_single(uint32_t b, uint64_t base, std::vector<bool>& last) {
        if (b <= 3) {
            last[base + (uint64_t{1} << b) - 1] = true;
            return;
        }
        const uint32_t d = C17Layer::twiddled_split(b);
        mark_repeat(b - d, uint64_t{1} << d, base, last);
    }
    void mark_repeat(uint32_t b, uint64_t n, uint64_t base, std::vector<bool>& last) {
        if (b <= 3 && c17_batched(op)) {
            last[base + (n << b) - 1] = true;
            return;
        }
        for (uint64_t i = 0; i < n; ++i) mark_single(b, base + (i << b), last);
    }
};

// The kernels a case runs on.
enum class C17KernelKind { reference, program };

// The reference class of the rig's length and the program's class.
struct C17CaseKernel {
    const C17Kernel* reference;
    const C17Kernel* program;
    C17CaseKernel(const C17BlockRig& r)
        : reference(c17_reference_kernel_of(r.odd, int32_t(r.k))), program(c17_program_class(r.odd, int32_t(r.k))) {}
    const C17Kernel* get(C17KernelKind kind) const { return kind == C17KernelKind::reference ? reference : program; }
};

// One operation at one a on rows of odd << k points, on one kind of kernel,
// with the block rig and kernels a case test starts from.
struct C17OpCase {
    int odd;
    uint32_t k, a;
    C17Op op;
    C17KernelKind kind;
};
class C17OpCaseTest : public testing::TestWithParam<C17OpCase> {
protected:
    const C17OpCase& c = GetParam();
    C17BlockRig r{c.odd, c.k, c.a};
    C17CaseKernel kernels{r};
};

// Every operation at a = 2 .. 8 on rows of 32 and 48 points, per kernel kind.
template <size_t N>
std::vector<C17OpCase> c17_op_cases(const C17Op (&ops)[N], std::initializer_list<C17KernelKind> kinds) {
    std::vector<C17OpCase> cases;
    for (const C17KernelKind kind : kinds)
        for (const C17Op op : ops)
            for (const auto& [odd, k] : {std::pair{1, 5u}, std::pair{3, 4u}})
                for (uint32_t a = 2; a <= 8; ++a) cases.push_back({odd, k, a, op, kind});
    return cases;
}
inline std::string c17_op_case_label(const C17OpCase& c) {
    return std::string(c17_op_name(c.op)) + "_L" + std::to_string(uint64_t(c.odd) << c.k) + "_a" +
           std::to_string(c.a) + (c.kind == C17KernelKind::program ? "_program" : "");
}
inline std::string c17_op_case_name(const testing::TestParamInfo<C17OpCase>& info) {
    return c17_op_case_label(info.param);
}
inline void PrintTo(const C17OpCase& c, std::ostream* os) { *os << c17_op_case_label(c); }
inline std::string c17_op_param_name(const testing::TestParamInfo<C17Op>& info) { return c17_op_name(info.param); }

// All words of a run's buffers.
struct C17Snapshot {
    std::vector<C17Unit> work, second, A, B;
    explicit C17Snapshot(const C17OpRun& run)
        : work(run.work.rows.storage), second(run.second.rows.storage), A(run.A.rows.storage),
          B(run.B.rows.storage) {}
    static bool same(const std::vector<C17Unit>& x, const std::vector<C17Unit>& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), 64 * x.size()) == 0;
    }
};

// The operation in `form` equals its composition on the same inputs: the
// work results modulo p, every packed word, and nothing else written (spare
// vectors, the other prime's parts, sources and the second operand).
inline void c17_expect_composition(C17BlockRig& r, C17Op op, uint32_t a, uint64_t count, C17Form form,
                                   const C17Kernel* kernel, uint64_t seed) {
    C17OpRun got(r, op, a, count), want(r, op, a, count);
    got.prepare(seed, false, kernel);
    want.prepare(seed, false, kernel);
    const C17Snapshot before(got);
    ASSERT_EQ(got.run(form, kernel, int32_t(a)), 1);
    _mm_sfence();
    want.compose(kernel);
    if (c17_work_is_result(op) || op == C17Op::forward_full)
        expect_residues(got.work.residues(0, got.N), want.work.residues(0, want.N), "work");
    ASSERT_TRUE(got.A.same_as(want.A)) << "packed points differ from the composition's";
    ASSERT_TRUE(C17Snapshot::same(got.B.rows.storage, before.B)) << "second source written";
    ASSERT_TRUE(C17Snapshot::same(got.second.rows.storage, before.second)) << "second operand written";
    got.A.expect_neighbours();
    // inverse_multiply's scratch is the point after the block; only its
    // first vectors may change
    const bool scratch = op == C17Op::inverse_multiply;
    got.work.expect_spares(0, got.N + (scratch ? 1 : 0) + (op == C17Op::multiply_packed ? 2 : 0));
}

// On the reference kernel: the across-point sums with the reference rows
// in their kept order, and the inverse bounds on every result. On the
// program's class only the results in natural order (its forward rows are
// lazy, not the reference's canonical values).
inline void c17_expect_sums(C17BlockRig& r, C17Op op, uint32_t a, uint64_t count, C17Form form,
                            const C17Kernel* kernel, bool reference, uint64_t seed) {
    C17OpRun run(r, op, a, count);
    run.prepare(seed, false, kernel);
    const C17SlotRecorder measured(kernel, r.L);
    ASSERT_EQ(run.run(form, &measured, int32_t(a)), 1);
    _mm_sfence();
    // the forward levels hand every slot rows within 2p
    ASSERT_LE(measured.largest_input, 2 * int64_t(r.p()));
    if (c17_work_is_result(op)) {
        expect_residues(run.work.residues(0, run.N), run.expected_work(), "work");
        run.work.expect_within(0, run.N, 7, 1, 2);
    }
    if (!reference) return;
    if (op == C17Op::forward_full) expect_residues(run.work.residues(0, run.N), run.expected_work(), "spectrum");
    if (c17_writes_packed(op) || c17_reads_packed(op))
        expect_residues(run.A.get(run.N), run.expected_packed(), "packed points");
}

// The slot calls in point order with their buffers and hints, on a
// kernel that only records.
inline void c17_expect_calls(C17BlockRig& r, C17Op op, uint32_t a, uint64_t count, C17Form form) {
    C17SlotRecorder recorder;
    C17OpRun run(r, op, a, count);
    ASSERT_EQ(run.run(form, &recorder, int32_t(a)), 1);
    expect_calls(recorder.calls, run.expected_calls(form));
}

// All-zero inputs give results congruent to 0.
inline void c17_expect_zero(C17BlockRig& r, C17Op op, uint32_t a, uint64_t count, C17Form form,
                            const C17Kernel* kernel) {
    C17OpRun run(r, op, a, count);
    run.prepare(1, true, kernel);
    ASSERT_EQ(run.run(form, kernel, int32_t(a)), 1);
    _mm_sfence();
    if (c17_work_is_result(op) || op == C17Op::forward_full) {
        ASSERT_TRUE(all_zero(run.work.residues(0, run.N))) << "work";
    }
    if (c17_writes_packed(op)) {
        ASSERT_TRUE(all_zero(run.A.get(run.N))) << "packed points";
    }
}

// A choice of a type other than 2 and 3 reports 0 and touches nothing.
inline void c17_expect_refused(C17BlockRig& r, C17Op op, C17Form form, int32_t type) {
    C17SlotRecorder recorder;
    C17OpRun run(r, op, 3, 2);
    run.prepare(5, false, c17_reference_kernel_of(r.odd, int32_t(r.k)));
    const C17Snapshot before(run);
    ASSERT_EQ(run.run(form, &recorder, type), 0) << "type " << type;
    EXPECT_TRUE(recorder.calls.empty()) << "type " << type;
    EXPECT_TRUE(C17Snapshot::same(run.work.rows.storage, before.work));
    EXPECT_TRUE(C17Snapshot::same(run.second.rows.storage, before.second));
    EXPECT_TRUE(C17Snapshot::same(run.A.rows.storage, before.A));
    EXPECT_TRUE(C17Snapshot::same(run.B.rows.storage, before.B));
}

// The single form on one block and the repeat on three are the composition.
inline void c17_expect_composed_forms(C17BlockRig& r, C17Op op, uint32_t a, const C17Kernel* kernel, uint64_t seed) {
    c17_expect_composition(r, op, a, 1, C17Form::single, kernel, seed);
    c17_expect_composition(r, op, a, 3, C17Form::repeat, kernel, seed + 1);
}

// At a = 2 and 3 on rows of odd << k points, on the reference: the leaf
// and the choice of type a (seed + a) are the operation's composition and
// make its calls; so is the batched choice on three blocks (seed + 10 + a)
// where the operation has one.
inline void c17_expect_leaves(int odd, uint32_t k, C17Op op, uint64_t seed) {
    for (const uint32_t a : {2u, 3u}) {
        SCOPED_TRACE("a " + std::to_string(a));
        C17BlockRig r(odd, k, a);
        const C17Kernel* kernel = C17CaseKernel(r).reference;
        for (const C17Form form : {C17Form::leaf, C17Form::choice}) {
            c17_expect_composition(r, op, a, 1, form, kernel, seed + a);
            c17_expect_calls(r, op, a, 1, form);
        }
        if (c17_batched(op)) {
            c17_expect_composition(r, op, a, 3, C17Form::batch_choice, kernel, seed + 10 + a);
            c17_expect_calls(r, op, a, 3, C17Form::batch_choice);
        }
    }
}

// Choices (batched ones too) of the types other than 2 and 3, at a = 3.
inline void c17_expect_other_types_refused(int odd, uint32_t k, C17Op op) {
    C17BlockRig r(odd, k, 3);
    for (const int32_t type : {0, 1, 4, -1}) {
        c17_expect_refused(r, op, C17Form::choice, type);
        if (c17_batched(op)) c17_expect_refused(r, op, C17Form::batch_choice, type);
    }
}

// A repeat of one block is the single operation, word for word in work
// and in packed A: every operation at every a given, on the reference.
template <size_t N>
void c17_expect_repeats_of_one(C17BlockRig& r, const C17Op (&ops)[N], std::initializer_list<uint32_t> as) {
    const C17Kernel* kernel = C17CaseKernel(r).reference;
    for (const C17Op op : ops)
        for (const uint32_t a : as) {
            SCOPED_TRACE(std::string(c17_op_name(op)) + " a " + std::to_string(a));
            C17OpRun one(r, op, a, 1), rep(r, op, a, 1);
            one.prepare(a, false, kernel);
            rep.prepare(a, false, kernel);
            one.run(C17Form::single, kernel);
            rep.run(C17Form::repeat, kernel);
            _mm_sfence();
            EXPECT_TRUE(C17Snapshot::same(one.work.rows.storage, rep.work.rows.storage));
            EXPECT_TRUE(one.A.same_as(rep.A));
        }
}

}  // namespace kvp::test

// The rig's names for a test's `using namespace c17_block_walk;`.
namespace kvp::c17_block_walk {
using test::C17BlockRig;
using test::C17CaseKernel;
using test::C17Form;
using test::C17KernelKind;
using test::C17Op;
}  // namespace kvp::c17_block_walk
