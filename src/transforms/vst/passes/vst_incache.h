// In-cache transforms of one prime's run of 2^a consecutive blocks (block j
// at data + j * kernel_stride vectors): the outer layers and the block
// kernel run back to back while the run is in cache, instead of separate
// outer, kernel and inverse passes over memory.
//
// Each recursion splits a as the recursive layers do, runs the outer forward
// column pass with R = a, c = 0, restarts every row run as a transform of its
// own (R = a - d, c = 0), and, when it inverts, ends with the outer inverse
// column pass. The radix-4 / radix-8 kernels do the last forward layer, the
// block kernel slot on every block in order and the first inverse layer.
// All need a >= 2 and vector tables up to kernel_levels + a. Inverses do
// not scale.
//
// Kept spectra are in the packed rows' arrangement: the caller passes prime
// i's block 0; block j is j * packed_row units of 32 bytes further on.
#pragma once

#include <cstdint>

namespace kvp {

struct VstPrimeRecord;
struct VstLayout;

// The block kernel's slots, in the kernel's order; sqr_keep and mul_keep are
// sqr and mul with a keep area.
enum class VstIncacheSlot { fwd, store, inv_sqr, inv_mul, sqr, mul, mul_spectrum };

// A run's areas at its block 0, from the arguments in the order the names
// below take them; a slot leaves the ones it does not use null.
struct VstIncacheAreas {
    double* data = nullptr;
    const double* operand = nullptr;
    void* keep = nullptr;
    const void* sa = nullptr;
    const void* sb = nullptr;
    double* temp = nullptr;

    static VstIncacheAreas of(double* data) { return {.data = data}; }
    static VstIncacheAreas of(double* data, const double* operand) { return {.data = data, .operand = operand}; }
    static VstIncacheAreas of(double* data, void* keep) { return {.data = data, .keep = keep}; }
    static VstIncacheAreas of(double* data, const void* sa) { return {.data = data, .sa = sa}; }
    static VstIncacheAreas of(double* data, const void* sa, const void* sb) {
        return {.data = data, .sa = sa, .sb = sb};
    }
    static VstIncacheAreas of(double* temp, double* data, const void* sa) {
        return {.data = data, .sa = sa, .temp = temp};
    }
    static VstIncacheAreas of(double* data, const double* operand, void* keep) {
        return {.data = data, .operand = operand, .keep = keep};
    }
};

// n consecutive runs of 2^a blocks of one slot; run r at data + r *
// kernel_stride * 2^a vectors, the operand advancing alike, packed areas by
// 2^a packed rows; temp holds one block and never advances. Runs of 4 or 8
// blocks form one unbroken read-ahead chain: hints and the inv_mul scratch
// reach into the next run, null only after the last.
using VstIncacheRuns = void(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                            const VstIncacheAreas& areas);
template <VstIncacheSlot S>
VstIncacheRuns vst_incache_runs;

// The forms the names take: one run of a levels, n runs of them, one group of
// 2^A blocks (A = 2, 3), n groups.
template <VstIncacheSlot S, class... Areas>
void vst_incache_levels(const VstPrimeRecord& record, const VstLayout& layout, int a, Areas... areas) {
    vst_incache_runs<S>(record, layout, a, 1, VstIncacheAreas::of(areas...));
}
template <VstIncacheSlot S, class... Areas>
void vst_incache_level_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                            Areas... areas) {
    vst_incache_runs<S>(record, layout, a, n, VstIncacheAreas::of(areas...));
}
template <int A, VstIncacheSlot S, class... Areas>
void vst_incache_group(const VstPrimeRecord& record, const VstLayout& layout, Areas... areas) {
    vst_incache_runs<S>(record, layout, A, 1, VstIncacheAreas::of(areas...));
}
template <int A, VstIncacheSlot S, class... Areas>
void vst_incache_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, Areas... areas) {
    vst_incache_runs<S>(record, layout, A, n, VstIncacheAreas::of(areas...));
}

// Unpacked operands. fwd leaves every block as mul_pair expects its operand:
// the outer forward (R = a, c = 0) followed by the block forward; mul's
// operand went through vst_incache_fwd on the same layout and record.
inline constexpr auto& vst_incache_fwd = vst_incache_levels<VstIncacheSlot::fwd, double*>;
inline constexpr auto& vst_incache_sqr = vst_incache_levels<VstIncacheSlot::sqr, double*>;
inline constexpr auto& vst_incache_mul = vst_incache_levels<VstIncacheSlot::mul, double*, const double*>;

inline constexpr auto& vst_incache_fwd_rows = vst_incache_level_rows<VstIncacheSlot::fwd, double*>;
inline constexpr auto& vst_incache_sqr_rows = vst_incache_level_rows<VstIncacheSlot::sqr, double*>;
inline constexpr auto& vst_incache_mul_rows = vst_incache_level_rows<VstIncacheSlot::mul, double*, const double*>;

inline constexpr auto& vst_incache_fwd4 = vst_incache_group<2, VstIncacheSlot::fwd, double*>;
inline constexpr auto& vst_incache_fwd8 = vst_incache_group<3, VstIncacheSlot::fwd, double*>;
inline constexpr auto& vst_incache_sqr4 = vst_incache_group<2, VstIncacheSlot::sqr, double*>;
inline constexpr auto& vst_incache_sqr8 = vst_incache_group<3, VstIncacheSlot::sqr, double*>;
inline constexpr auto& vst_incache_mul4 = vst_incache_group<2, VstIncacheSlot::mul, double*, const double*>;
inline constexpr auto& vst_incache_mul8 = vst_incache_group<3, VstIncacheSlot::mul, double*, const double*>;

// With kept spectra.
// store: forward, every block's spectrum stored to `keep`.
// inv_sqr: the inverse of the square of `spectrum`, into data.
// inv_mul: the inverse of the product of spectra `sa` and `sb`, into data;
//   the block slot just after the run is scratch and is overwritten.
// sqr_keep: the square of data, its forward spectrum stored to `keep`.
// mul_spectrum: data times `spectrum`, `temp` first.
// mul_keep: data times `operand` (as vst_incache_mul), the operand's spectrum
//   stored to `keep`.
inline constexpr auto& vst_incache_store = vst_incache_levels<VstIncacheSlot::store, double*, void*>;
inline constexpr auto& vst_incache_inv_sqr = vst_incache_levels<VstIncacheSlot::inv_sqr, double*, const void*>;
inline constexpr auto& vst_incache_inv_mul =
    vst_incache_levels<VstIncacheSlot::inv_mul, double*, const void*, const void*>;
inline constexpr auto& vst_incache_sqr_keep = vst_incache_levels<VstIncacheSlot::sqr, double*, void*>;
inline constexpr auto& vst_incache_mul_spectrum =
    vst_incache_levels<VstIncacheSlot::mul_spectrum, double*, double*, const void*>;
inline constexpr auto& vst_incache_mul_keep = vst_incache_levels<VstIncacheSlot::mul, double*, const double*, void*>;

inline constexpr auto& vst_incache_store_rows = vst_incache_level_rows<VstIncacheSlot::store, double*, void*>;
inline constexpr auto& vst_incache_inv_sqr_rows = vst_incache_level_rows<VstIncacheSlot::inv_sqr, double*, const void*>;
inline constexpr auto& vst_incache_inv_mul_rows =
    vst_incache_level_rows<VstIncacheSlot::inv_mul, double*, const void*, const void*>;
inline constexpr auto& vst_incache_sqr_keep_rows = vst_incache_level_rows<VstIncacheSlot::sqr, double*, void*>;
inline constexpr auto& vst_incache_mul_spectrum_rows =
    vst_incache_level_rows<VstIncacheSlot::mul_spectrum, double*, double*, const void*>;
inline constexpr auto& vst_incache_mul_keep_rows =
    vst_incache_level_rows<VstIncacheSlot::mul, double*, const double*, void*>;

inline constexpr auto& vst_incache_store4 = vst_incache_group<2, VstIncacheSlot::store, double*, void*>;
inline constexpr auto& vst_incache_store8 = vst_incache_group<3, VstIncacheSlot::store, double*, void*>;
inline constexpr auto& vst_incache_inv_sqr4 = vst_incache_group<2, VstIncacheSlot::inv_sqr, double*, const void*>;
inline constexpr auto& vst_incache_inv_sqr8 = vst_incache_group<3, VstIncacheSlot::inv_sqr, double*, const void*>;
inline constexpr auto& vst_incache_inv_mul4 =
    vst_incache_group<2, VstIncacheSlot::inv_mul, double*, const void*, const void*>;
inline constexpr auto& vst_incache_inv_mul8 =
    vst_incache_group<3, VstIncacheSlot::inv_mul, double*, const void*, const void*>;
inline constexpr auto& vst_incache_sqr_keep4 = vst_incache_group<2, VstIncacheSlot::sqr, double*, void*>;
inline constexpr auto& vst_incache_sqr_keep8 = vst_incache_group<3, VstIncacheSlot::sqr, double*, void*>;
inline constexpr auto& vst_incache_mul_spectrum4 =
    vst_incache_group<2, VstIncacheSlot::mul_spectrum, double*, double*, const void*>;
inline constexpr auto& vst_incache_mul_spectrum8 =
    vst_incache_group<3, VstIncacheSlot::mul_spectrum, double*, double*, const void*>;
inline constexpr auto& vst_incache_mul_keep4 = vst_incache_group<2, VstIncacheSlot::mul, double*, const double*, void*>;
inline constexpr auto& vst_incache_mul_keep8 = vst_incache_group<3, VstIncacheSlot::mul, double*, const double*, void*>;

// n consecutive groups of 4 or 8 blocks with one unbroken read-ahead chain.
inline constexpr auto& vst_incache_store4_groups = vst_incache_groups<2, VstIncacheSlot::store, double*, void*>;
inline constexpr auto& vst_incache_store8_groups = vst_incache_groups<3, VstIncacheSlot::store, double*, void*>;
inline constexpr auto& vst_incache_inv_sqr4_groups =
    vst_incache_groups<2, VstIncacheSlot::inv_sqr, double*, const void*>;
inline constexpr auto& vst_incache_inv_sqr8_groups =
    vst_incache_groups<3, VstIncacheSlot::inv_sqr, double*, const void*>;
inline constexpr auto& vst_incache_inv_mul4_groups =
    vst_incache_groups<2, VstIncacheSlot::inv_mul, double*, const void*, const void*>;
inline constexpr auto& vst_incache_inv_mul8_groups =
    vst_incache_groups<3, VstIncacheSlot::inv_mul, double*, const void*, const void*>;

}  // namespace kvp
