// The rows the checked kernels run on, shared by the checked test program
// and the soak benchmark. Nothing here names a kernel class: the checked
// sources hand out their objects through `checked_kernel`, so a file built
// without the check can time the program's own kernels on the same rows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kvp {
class C17Kernel;
struct C17Prime;
}  // namespace kvp

namespace kvp::test::c17_checked {

// What the lifts reported since the last clear.
struct LiftFaults {
    uint64_t count = 0;
    uint64_t first_e = 0, first_p = 0;
    // Also restarts the span of 8p + e seen.
    void clear();
    // That span since the last clear, in units of p (the window is [0, 2^52)).
    static double lowest_in_p(uint64_t p);
    static double highest_in_p(uint64_t p);
    // Each lane in units of its own prime, for runs over a set.
    static double lowest_in_own_p();
    static double highest_in_own_p();
    // Whether any lift ran since the last clear.
    static bool any_lift();
    std::string describe() const;
};
LiftFaults& lift_faults();

// The span of 8p + e one slot's lifts reached, in units of the rig's prime;
// lowest > highest while the slot ran no lift.
struct SlotSpan {
    double lowest = 1e300, highest = -1e300;
    bool any() const { return lowest <= highest; }
};

// The odd factor whose sets hold the largest (or the smallest) prime of all.
int extreme_odd(bool largest);

// The ten classes in the order 32, 48, 64, 80, 96, 112, 128, 160, 192, 224.
inline constexpr int class_count = 10;
// The slots, numbered as the kernel interface orders them.
inline constexpr int slot_count = 7;
uint32_t class_length(int index);
const C17Kernel* checked_kernel(int index);

struct FreeWords {
    void operator()(int64_t* w) const;
};
struct FreeRecord {
    void operator()(C17Prime* r) const;
};
using Words = std::unique_ptr<int64_t[], FreeWords>;

// One class at the smallest or the largest prime of its odd factor's sets.
class ClassRig {
public:
    ClassRig(int index, bool largest);

    // Slots 0, 4 and 5 over the rows at the edges: every word at 2p - 1,
    // -(2p - 1) or -2p and their mixes (slot 0 also at 2p), B's words at
    // 8p - 1, -(8p - 1), -8p and mixes, each with and without junk above bit
    // 51, and rows of two halves at 2p - 1 and -2p over every span a first
    // stage pairs across. Then the slots on packed rows: forward_f of those
    // rows, inverse_fsqr of what it packed, and inverse_fmul and mul_rf_x
    // with it and with packed rows of p - 1, of 1 and p - 1 alternating, and
    // of 1. Returns the blocks run.
    uint64_t run_edge_rows() const;
    // Random rows in [-2p, 2p) with random junk, B in [-8p, 8p): `blocks`
    // blocks, each one call of a slot, all seven in turn (or only
    // `only_slot`). forward_f packs the spectrum that inverse_fsqr,
    // inverse_fmul (as A) and mul_rf_x read; the fused slots' keep is
    // inverse_fmul's B. `kernel` null: the checked class.
    // With `spans` (slot_count of them), each slot's lifts also widen its own.
    void run_random_rows(uint64_t blocks, uint64_t seed, const C17Kernel* kernel = nullptr, int only_slot = -1,
                         SlotSpan* spans = nullptr) const;
    // Random rows prepared once (`count` rows of A and of B), for timing.
    void fill_random(uint64_t seed, int count);
    void run_prepared(uint64_t blocks, const C17Kernel* kernel) const;
    // Lifts four lane values with the checked lift, for the check's own test.
    void lift_lanes(std::initializer_list<int64_t> lanes) const;
    // Multiplies four lane values, as exact doubles, with the checked
    // exact-double product.
    void exact_lanes(std::initializer_list<int64_t> lanes) const;

    int index;
    uint32_t L;
    int32_t m, k;
    uint64_t p;

private:
    Words words(uint32_t count) const;
    void run_block(const C17Kernel* kernel, int slot, const int64_t* a, const int64_t* b) const;
    void prime_spectra(std::mt19937_64& rng) const;
    uint64_t run_packed_rows(const std::vector<std::vector<int64_t>>& rows_a,
                             const std::vector<std::vector<int64_t>>& spans_a) const;

    std::unique_ptr<C17Prime, FreeRecord> record;
    Words row, keep, spectrum_row, spare;
    std::vector<Words> prepared_a, prepared_b;
};

}  // namespace kvp::test::c17_checked
