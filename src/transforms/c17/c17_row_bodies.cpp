// Code 17's eight one-task bodies: the shared direct bodies of
// transforms/ntt/ntt_direct_bodies.h over its prime records, the plan's
// fixed-length kernel, packed rows and the twiddled layer across one prime's
// rows. A working row is a transform row of every prime, a stored row its
// packed form. The kernels get no prefetch hints here: the next row is the
// one the row loop touches anyway.
#include <cstdint>

#include "transforms/c17/layers/c17_twiddled_layer.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_direct_bodies.h"
#include "transforms/ntt/ntt_row_bodies.h"
#include "transforms/ntt/stages.h"

namespace kvp {

template <>
struct NttDirectTraitsOf<C17Tables> : NttRowBodyTraits<C17Tables, C17Plan, int64_t> {
    static NttDirectStrides strides(const C17Plan& plan) {
        return {plan.row_stride, plan.prime_stride, 32 * plan.packed_row, 32 * plan.packed_prime};
    }
    static const C17Prime& record(const C17Tables& t, int i) { return t.records[i]; }

    // The column of 2^levels rows is the whole transform: its level is its
    // size and its first row 0. The rows of one prime lie one working row
    // apart, that is `stride` (the prime count) prime slots.
    static void forward(const C17Prime& r, const C17Plan& plan, uint32_t levels, uint64_t stride, int64_t* first) {
        C17Layer::forward_twiddled(&r, &plan, levels, stride, first, levels, 0);
    }
    static void inverse(const C17Prime& r, const C17Plan& plan, uint32_t levels, uint64_t stride, int64_t* first) {
        C17Layer::inverse_twiddled(&r, &plan, levels, stride, first, levels, 0);
    }

    static void forward_block(const C17Kernel& k, const C17Prime& r, int64_t* row) { k.forward(&r, row, nullptr); }
    static void forward_store(const C17Kernel& k, const C17Prime& r, int64_t* row, void* stored) {
        k.forward_f(&r, row, as_work(stored));
    }
    static void inverse_fsqr(const C17Kernel& k, const C17Prime& r, int64_t* row, const void* stored, const void*) {
        k.inverse_fsqr(&r, row, as_work(stored), nullptr);
    }
    static void inverse_fmul(const C17Kernel& k, const C17Prime& r, int64_t* spare, int64_t* row, const void* a,
                             const void* b, const void*, const void*) {
        k.inverse_fmul(&r, spare, row, as_work(a), as_work(b), nullptr, nullptr);
    }
    static void sqr(const C17Kernel& k, const C17Prime& r, int64_t* row, void* keep) {
        k.fused_square(&r, row, as_work(keep), nullptr);
    }
    static void mul_stored(const C17Kernel& k, const C17Prime& r, int64_t* spare, int64_t* row, const void* stored,
                           const void*) {
        k.mul_rf_x(&r, spare, row, as_work(stored), nullptr);
    }
    // B's row went through slot 0 already; the keep is B's stored row.
    static void mul(const C17Kernel& k, const C17Prime& r, int64_t* row, const int64_t* other, void* keep) {
        k.fused_multiply(&r, row, other, as_work(keep), nullptr);
    }
};

template struct NttDirectTables<C17Tables, C17Plan, int64_t>;

}  // namespace kvp
