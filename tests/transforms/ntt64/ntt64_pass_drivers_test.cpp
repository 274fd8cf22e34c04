// The 64-bit NTT's recursive pass drivers with the layout's level limits
// shrunk, so that small transforms take every split: each driver against
// the outer transform's defining sums (rows across, then every column q of
// the stored row times u^(q + K s), u the record ratio of its transform
// index, s the group's twiddle index), the rows outside a problem left as
// they were, the gather and the scatter round trip through the real stages
// with the check values ORed, and where the recursion turns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "transforms/ntt/ntt_logged_input.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_base_case_test_support.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_pass_drivers.h"
#include "transforms/ntt64/ntt64_row_base_blocks.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_test_gather.h"
#include "transforms/ntt64/ntt64_twiddle_records.h"

namespace kvp {
namespace {

using namespace test;

using Rows = std::vector<std::vector<uint64_t>>;  // [row][residue] of one prime

// The base-case rig with its limits set to what a case asks.
struct Rig : BaseCaseRig {
    // The base constructor runs first and the two limits then overwrite what it left in the
    // layout, so the rest of the layout keeps its values. Anything sized from the layout, such as
    // a Slot or a Stored, is made from the finished Rig.
    Rig(int32_t p, uint32_t base, uint32_t k, uint32_t row_levels, uint32_t buffer_levels) : BaseCaseRig(p, base, k) {
        layout.row_levels = row_levels;
        layout.buffer_levels = buffer_levels;
    }
    uint32_t J() const { return tables.prime_count; }
    uint64_t K() const { return layout.kernel_length; }
    // The kernel length with its kernel_levels factors of two shifted out. omega() uses it as an
    // exponent to strip the same factor from the order of a tabulated root.
    uint64_t m() const { return layout.kernel_length >> layout.kernel_levels; }
    const Ntt64PrimeRecord& rec(uint32_t j) const { return tables.prime_records[j]; }
    // The primitive 2^e-th root of the row transforms and its inverse.
    uint64_t omega(uint32_t j, uint32_t e, bool inverse) const {
        // Entry e of the root table still carries the factor m() in its order, and raising it to
        // m() leaves a root of order 2^e. The inverse table takes the same path, so both
        // directions use matching roots.
        const ShoupPair* r = inverse ? rec(j).root_inv : rec(j).root;
        return mod_pow(r[e].value, m(), prime(j));
    }
    // The record ratio of transform index t in a table of `total` levels.
    uint64_t ratio(uint32_t j, uint32_t total, uint64_t t, bool twisted, bool inverse) const {
        const ShoupPair* r = inverse ? rec(j).root_inv : rec(j).root;
        const uint64_t p = prime(j), kl = layout.kernel_levels;
        // The index total + kl reaches past the row levels into the kernel's own levels, because
        // one step of q is finer than one step of a row. The power t then selects the transform
        // index, and t = 0 gives ratio 1 in the plain case.
        const uint64_t u = mod_pow(r[total + kl].value, t, p);
        // The extra factor is the root one level further on and does not depend on t. A twisted
        // table therefore has a ratio other than 1 even at t = 0, which no plain table has.
        return twisted ? mod_mul(u, r[total + kl + 1].value, p) : u;
    }
};

// A task slot's areas, big enough for groups of up to 2^7 rows.
struct Slot {
    // Strides in the layout count units of 32 bytes, that is four 64-bit words. The data area
    // holds 130 rows, 2^7 plus two more, and the twiddle area 128 records per prime, so a group
    // with a above 7 needs larger numbers here. The scratch is the larger of the read and write
    // needs, so one slot serves a gather and the scatter after it.
    FilledBytes data, scratch, twiddles;
    explicit Slot(const Rig& r)
        : data(130 * r.layout.row_stride * 32),
          scratch(std::max(read_block_scratch_bytes(r.plan), write_block_scratch_bytes(r.plan)) + 64),
          twiddles(uint64_t(r.J()) * 128 * sizeof(Ntt64TwiddleRow)) {}
    uint64_t* d() { return data.u64(); }
    Ntt64TwiddleRow* t() { return static_cast<Ntt64TwiddleRow*>(twiddles.data()); }
};

// Stored rows 0 .. rows - 1 of a transform array.
struct Stored {
    // Keeps a reference to the rig, so the rig must outlive the array. Rows are stored_row units
    // apart and the primes inside a row stored_block units apart. Stage points and buffer rows use
    // prime_stride instead, and the two must not be mixed when residues are picked out.
    const Rig& r;
    uint64_t rows;
    FilledBytes bytes;
    Stored(const Rig& r, uint64_t rows) : r(r), rows(rows), bytes(rows * r.layout.stored_row * 32) {}
    uint64_t* row(uint64_t g) { return bytes.u64() + 4 * g * r.layout.stored_row; }
    uint64_t* at(uint64_t g, uint32_t j) { return row(g) + 4 * j * r.layout.stored_block; }
    // Copies the residues alone, without whatever space follows them in the block, so a comparison
    // through this method says nothing about those bytes. The checks of untouched rows use memcmp
    // on whole rows for that reason.
    std::vector<uint64_t> residues(uint64_t g, uint32_t j) {
        const uint64_t* a = at(g, j);
        return std::vector<uint64_t>(a, a + r.residues());
    }
    // A range_factor of 1 gives reduced values below p, as the forward cases use, and 2 gives
    // values below 2p, as the inverse cases use. The fixed seed makes a failing case repeatable.
    void fill_random(uint64_t seed, uint64_t range_factor) {
        std::mt19937_64 rng(seed);
        for (uint64_t g = 0; g < rows; ++g)
            for (uint32_t j = 0; j < r.J(); ++j) {
                uint64_t* a = at(g, j);
                for (uint64_t q = 0; q < r.residues(); ++q) a[q] = rng() % (range_factor * r.prime(j));
            }
    }
};

// Residues [prime][row][q] the real input stage delivers for rows 0 .. n - 1.
std::vector<Rows> delivered(const Rig& r, uint64_t n, const std::vector<uint32_t>& words) {
    // Runs the input stage alone, with a stage and buffers of its own, so the expected sums start
    // from exactly what a driver will read. The tests that follow therefore judge the passes and
    // not the splitting of the input words.
    InputStageStorage storage;
    InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
    FilledBytes point(r.plan.point_bytes), scratch(read_block_scratch_bytes(r.plan));
    std::vector<Rows> x(r.J(), Rows(n));
    for (uint64_t g = 0; g < n; ++g) {
        stage->read_block(point.data(), g, scratch.data(), no_next_block);
        for (uint32_t j = 0; j < r.J(); ++j) {
            // The one point buffer is overwritten by the next read, so the residues are copied out
            // before g advances.
            const uint64_t* b = point.u64() + 4 * j * r.layout.prime_stride;
            x[j][g].assign(b, b + r.residues());
        }
    }
    return x;
}

// The defining sums of one group of 2^a rows and one prime. Forward: stored
// row r (transform index t = brv(r)) gets (sum_n x_n w^n omega^(n t)) u_t^(q
// + K s), w the weight root of level a + 1 when the input is weighted, else
// 1. Inverse: natural row n gets w^-n sum_r z_r u_t^-(q + K s) omega^-(n t).
Rows group_sums(const Rig& r, uint32_t j, uint32_t a, uint32_t total, uint64_t s, bool twisted, bool weighted,
                bool inverse, const Rows& in) {
    // Evaluates the sums term by term, P^2 products for each residue, with no butterflies and no
    // splits. That keeps it independent of the recursion under test and is affordable because the
    // groups are small.
    const uint64_t p = r.prime(j), P = uint64_t(1) << a;
    const uint64_t om = r.omega(j, a, inverse), w = r.omega(j, a + 1, inverse);
    std::vector<uint64_t> om_pow(P), w_pow(P);
    // The root has order P, so a table of P powers covers any exponent once it is taken mod P. For
    // a = 3, n = 3 and t = 5 the product 15 becomes entry 7. The weights are indexed by n
    // directly, which stays below P.
    for (uint64_t e = 0; e < P; ++e) {
        om_pow[e] = mod_pow(om, e, p);
        w_pow[e] = weighted ? mod_pow(w, e, p) : 1;
    }
    // the twiddles of stored row i: u^(q + K s), u the ratio of brv(i)
    Rows tw(P, std::vector<uint64_t>(r.residues()));
    for (uint64_t i = 0; i < P; ++i) {
        const uint64_t u = r.ratio(j, total, bit_reverse(uint32_t(i), a), twisted, inverse);
        // Starting at u^(K s) and multiplying by u once per residue gives consecutive powers along
        // the row. With s = 3, residue 0 holds u^(3K) and residue 2 holds u^(3K + 2).
        uint64_t f = mod_pow(u, r.K() * s, p);
        for (uint64_t q = 0; q < r.residues(); ++q, f = mod_mul(f, u, p)) tw[i][q] = f;
    }
    Rows out(P, std::vector<uint64_t>(r.residues()));
    for (uint64_t o = 0; o < P; ++o)
        for (uint64_t q = 0; q < r.residues(); ++q) {
            // Up to 2^7 terms, each below a 64-bit prime, can pass 2^64 but stay far below 2^128,
            // so one reduction after the loop is enough.
            u128 sum = 0;
            for (uint64_t i = 0; i < P; ++i) {
                // The stored side is the bit-reversed one: the output index in the forward
                // direction, the input index in the inverse. For a = 3, stored row 6 (110) belongs
                // to transform index 3 (011).
                const uint64_t t = bit_reverse(uint32_t(inverse ? i : o), a), n = inverse ? o : i;
                // Twiddles and weights swap places with the direction. Forward weights the natural
                // rows before the sum and twiddles the stored rows after it, while the inverse
                // removes the twiddles first and the weights last. The input is reduced first
                // because inverse rows may hold values up to 2p.
                const uint64_t v = mod_mul(in[i][q] % p, inverse ? tw[i][q] : w_pow[n], p);
                sum += mod_mul(v, om_pow[(n * t) % P], p);
            }
            out[o][q] = mod_mul(uint64_t(sum % p), inverse ? w_pow[o] : tw[o][q], p);
        }
    return out;
}

// A group of a problem: its first global row, its stride, its twiddle index.
struct Group {
    uint64_t first, stride, start;
};

// How a problem's groups lie. With groups and flat, count groups start step rows apart and take
// rising twiddle indices, with a shift possible for groups. With group there is a single one and
// count is ignored. With runs the groups follow one another, each spanning stride << a rows, and
// share one twiddle index.
enum class Form { groups, flat, group, runs };

// The shape of a driver call without the level limits: what is computed must not depend on where
// the recursion turns. The first row b counts from the start of the stored array, a is the level
// count of one group, and total is the level count of the twiddle table.
struct Problem {
    Form form;
    uint64_t b;
    uint32_t a;
    uint64_t count, stride, step;
    uint32_t total;
    uint64_t start;
    uint32_t shift;

    std::vector<Group> groups() const {
        std::vector<Group> g;
        const uint64_t n = form == Form::group ? 1 : count;
        for (uint64_t i = 0; i < n; ++i) {
            // For b = 0, a = 4, count = 3, stride = 1 and start = 11 the runs begin at rows 0, 16
            // and 32, all with twiddle index 11.
            if (form == Form::runs) g.push_back({b + i * (stride << a), stride, start});
            else if (form == Form::groups && shift != 0) g.push_back({b + i * step, stride, start + (i << shift)});
            else g.push_back({b + i * step, stride, start + i});
        }
        return g;
    }
    // One past the highest row touched, counted from row 0 so that the rows below b are included.
    // For b = 3, a = 4, count = 3, stride = 4 and step = 1 the last row is 5 + 15 * 4 = 65, so the
    // array has 66 rows. Rows such as 0 to 2 and 6 belong to no group and serve as guards.
    uint64_t rows() const {
        uint64_t last = 0;
        for (const Group& g : groups()) last = std::max(last, g.first + ((uint64_t(1) << a) - 1) * g.stride);
        return last + 1;
    }
    std::string name() const {
        // Indexed by the numeric value of Form, so the strings must stay in the order of the
        // enumerators.
        static const char* forms[] = {"groups", "flat", "group", "runs"};
        return std::string(forms[int(form)]) + " b=" + std::to_string(b) + " a=" + std::to_string(a) + " count=" +
               std::to_string(count) + " stride=" + std::to_string(stride) + " step=" + std::to_string(step) +
               " total=" + std::to_string(total) + " start=" + std::to_string(start) + " shift=" +
               std::to_string(shift);
    }
};

// Which driver of a direction a case runs.
enum class Driver { entry, base, flat, group, passes, passes_group, passes_runs, passes_base, passes_shift, runs_base };

// Decides which expectation a driver is held to. A new driver that is not listed falls into the
// default and is checked as spaced groups with rising twiddle indices, so one that shares an index
// or takes one group needs its own label.
Form form_of(Driver d) {
    switch (d) {
        case Driver::flat:
        case Driver::passes_base: return Form::flat;
        case Driver::group:
        case Driver::passes_group: return Form::group;
        case Driver::passes_runs:
        case Driver::runs_base: return Form::runs;
        default: return Form::groups;
    }
}
// These drivers read or write points through a stage and exist in plain and twisted form. The
// others transform stored rows in place, and the tests run them as plain only.
bool is_outer(Driver d) { return d == Driver::entry || d == Driver::base || d == Driver::flat || d == Driver::group; }

// The cases are written as positional lists, so the field order here is part of the table below.
// problem() drops the two limits, which go to the Rig instead.
struct Case {
    Driver driver;
    uint32_t row_levels, buffer_levels;
    uint64_t b;
    uint32_t a;
    uint64_t count, stride, step;
    uint32_t total;
    uint64_t start;
    uint32_t shift;
    Problem problem() const { return {form_of(driver), b, a, count, stride, step, total, start, shift}; }
};

// Whole transforms with each limit below, at and above the level count;
// sub-problems with strides, steps, starts and shifts; the runs of a
// larger group; limits of 1 and 2 that leave too few levels for a plain
// split (the group runs whole below four levels, the top part keeps two).
const std::vector<Case>& cases() {
    // To read an entry, take the passes_shift one: limits 4 and 3, then b = 1, a = 2, count = 4,
    // stride = 4, step = 1, total = 6, start = 3, shift = 3. Its groups begin at rows 1 to 4 with
    // twiddle indices 3, 11, 19 and 27 and fill rows 1 to 16, leaving row 0 as the guard. Groups
    // of one case must not overlap, and a must stay at 7 or less to fit a Slot.
    static const std::vector<Case> c = {
        {Driver::entry, 3, 2, 0, 4, 1, 1, 0, 4, 0, 0},
        {Driver::entry, 2, 2, 0, 5, 1, 1, 0, 5, 0, 0},
        {Driver::entry, 3, 3, 0, 6, 1, 1, 0, 6, 0, 0},
        {Driver::entry, 4, 2, 0, 7, 1, 1, 0, 7, 0, 0},
        {Driver::entry, 7, 2, 0, 7, 1, 1, 0, 7, 0, 0},
        {Driver::entry, 2, 1, 0, 6, 1, 1, 0, 6, 0, 0},
        {Driver::entry, 2, 3, 3, 4, 3, 4, 1, 6, 5, 2},
        {Driver::entry, 3, 2, 1, 5, 2, 2, 1, 7, 3, 0},
        {Driver::base, 4, 2, 2, 4, 3, 4, 1, 6, 7, 2},
        {Driver::base, 3, 2, 0, 3, 4, 1, 8, 5, 2, 0},
        {Driver::flat, 3, 2, 1, 2, 3, 8, 2, 4, 9, 0},
        {Driver::flat, 4, 2, 0, 4, 2, 2, 1, 6, 4, 0},
        {Driver::group, 3, 2, 2, 5, 1, 2, 0, 7, 3, 0},
        {Driver::group, 2, 2, 1, 6, 1, 1, 0, 7, 1, 0},
        {Driver::group, 4, 3, 0, 4, 1, 3, 0, 5, 0, 0},
        {Driver::passes, 4, 2, 0, 6, 1, 1, 0, 6, 0, 0},
        {Driver::passes, 4, 1, 0, 5, 1, 1, 0, 5, 0, 0},
        {Driver::passes, 4, 2, 0, 3, 1, 1, 0, 3, 0, 0},
        {Driver::passes, 4, 3, 1, 4, 3, 4, 1, 7, 6, 3},
        {Driver::passes, 4, 2, 0, 5, 2, 2, 1, 6, 1, 0},
        {Driver::passes_group, 4, 2, 1, 6, 1, 2, 0, 7, 5, 0},
        {Driver::passes_group, 4, 3, 0, 5, 1, 1, 0, 6, 2, 0},
        {Driver::passes_runs, 4, 2, 0, 4, 3, 1, 0, 6, 11, 0},
        {Driver::passes_runs, 4, 3, 1, 2, 4, 2, 0, 5, 3, 0},
        {Driver::passes_base, 4, 3, 0, 3, 3, 1, 8, 5, 6, 0},
        {Driver::passes_shift, 4, 3, 1, 2, 4, 4, 1, 6, 3, 3},
        {Driver::runs_base, 4, 3, 0, 3, 4, 2, 0, 6, 7, 0},
    };
    return c;
}

// The three numbers are handed unchanged to the BaseCaseRig constructor. The level limits are not
// part of a shape, since the tests vary them inside each run.
struct Shape {
    int32_t p;
    uint32_t base, k;
};

class Ntt64PassDrivers : public ::testing::TestWithParam<Shape> {};

// Turns one case into the matching driver call, forward or inverse, and returns the ORed check
// values, which stay 0 for forward calls and for the in-place drivers. A stage pointer is
// dereferenced only in the outer drivers of its own direction, so callers pass null for the other
// one.
uint64_t call(const Case& c, bool forward, const Rig& r, bool plain, InputStage* in, OutputStage* out, Slot& slot,
              Stored& X) {
    const Ntt64Tables& T = r.tables;
    const Ntt64Layout& L = r.layout;
    // The stored rows are passed as a pointer already moved to row b, while the stage drivers also
    // get b itself to number their blocks. Both must name the same row, or points would land in
    // the wrong place.
    uint64_t* x = X.row(c.b);
    void* rs = slot.scratch.data();
    uint64_t flags = 0;
    switch (c.driver) {
        case Driver::entry:
            if (forward)
                ntt64_gather_fwd(T, L, plain, *in, c.b, c.a, c.count, slot.d(), rs, x, c.stride, c.step, c.total,
                                 c.start, c.shift, slot.t());
            else
                flags = ntt64_scatter_inv(T, L, plain, *out, c.b, c.a, c.count, slot.d(), rs, x, c.stride, c.step,
                                          c.total, c.start, c.shift, slot.t());
            break;
        case Driver::base:
            if (forward)
                ntt64_gather_fwd_base(T, L, plain, *in, c.b, c.a, c.count, slot.d(), rs, x, c.stride, c.step,
                                      c.total, c.start, c.shift, slot.t());
            else
                flags = ntt64_scatter_inv_base(T, L, plain, *out, c.b, c.a, c.count, slot.d(), rs, x, c.stride,
                                               c.step, c.total, c.start, c.shift, slot.t());
            break;
        // The flat drivers get a literal 0 for the shift, in agreement with Problem::groups(),
        // which gives flat groups the consecutive indices start + i.
        case Driver::flat:
            if (forward)
                ntt64_gather_fwd_flat(T, L, plain, *in, c.b, c.a, c.count, slot.d(), rs, x, c.stride, c.step,
                                      c.total, c.start, 0, slot.t());
            else
                flags = ntt64_scatter_inv_flat(T, L, plain, *out, c.b, c.a, c.count, slot.d(), rs, x, c.stride,
                                               c.step, c.total, c.start, 0, slot.t());
            break;
        // Takes neither count nor step. The step values in the table's group cases have no effect,
        // because groups() makes a single group at b for this form.
        case Driver::group:
            if (forward)
                ntt64_gather_fwd_group(T, L, plain, *in, c.b, c.a, slot.d(), rs, x, c.stride, c.total, c.start,
                                       slot.t());
            else
                flags = ntt64_scatter_inv_group(T, L, plain, *out, c.b, c.a, slot.d(), rs, x, c.stride, c.total,
                                                c.start, slot.t());
            break;
        // The in-place drivers get no stage, no scratch and no plain flag, and b reaches them only
        // through the row pointer. The flags therefore keep their initial 0.
        case Driver::passes:
            (forward ? ntt64_passes_fwd : ntt64_passes_inv)(T, L, c.a, c.count, slot.d(), x, c.stride, c.step,
                                                            c.total, c.start, c.shift, slot.t());
            break;
        case Driver::passes_group:
            (forward ? ntt64_passes_fwd_group : ntt64_passes_inv_group)(T, L, c.a, slot.d(), x, c.stride, c.total,
                                                                        c.start, slot.t());
            break;
        // No step is passed, because the distance between runs follows from the group size, stride
        // << a.
        case Driver::passes_runs:
            (forward ? ntt64_passes_fwd_runs : ntt64_passes_inv_runs)(T, L, c.a, c.count, slot.d(), x, c.stride,
                                                                      c.total, c.start, slot.t());
            break;
        case Driver::passes_base:
            (forward ? ntt64_passes_fwd_base : ntt64_passes_inv_base)(T, L, c.a, c.count, slot.d(), x, c.stride,
                                                                      c.step, c.total, c.start, slot.t());
            break;
        case Driver::passes_shift:
            (forward ? ntt64_passes_fwd_base_shift : ntt64_passes_inv_base_shift)(
                T, L, c.a, c.count, slot.d(), x, c.stride, c.step, c.total, c.start, c.shift, slot.t());
            break;
        case Driver::runs_base:
            (forward ? ntt64_passes_fwd_runs_base : ntt64_passes_inv_runs_base)(T, L, c.a, c.count, slot.d(), x,
                                                                                c.stride, c.total, c.start,
                                                                                slot.t());
            break;
    }
    // Orders any non-temporal stores made during the call before the stores that follow it, so the
    // rows are complete when the test goes on to check them.
    _mm_sfence();
    return flags;
}

// Forward: every driver's rows equal the sums; the gather weights its input
// when twisted, the column-pass drivers take plain records only; rows
// outside the problem keep their bytes.
TEST_P(Ntt64PassDrivers, ForwardEqualsTheOuterTransform) {
    const Shape sh = GetParam();
    for (const Case& c : cases())
        for (bool plain : {true, false}) {
            // There is no twisted form of the in-place drivers to call, so the second round would
            // only repeat the first against the wrong sums.
            if (!is_outer(c.driver) && !plain) continue;
            const Problem pr = c.problem();
            SCOPED_TRACE(pr.name() + " row_levels=" + std::to_string(c.row_levels) + " buffer_levels=" +
                         std::to_string(c.buffer_levels) + (plain ? " plain" : " twisted"));
            const Rig r(sh.p, sh.base, sh.k, c.row_levels, c.buffer_levels);
            const uint64_t n = pr.rows();
            const std::vector<uint32_t> words = stage_words(r, n, n + c.a);
            Stored X(r, n);
            std::vector<Rows> x;
            // The expected input comes from the stage for outer drivers and from random stored
            // rows for the others. The latter must be copied before the call, because the driver
            // overwrites them with its results.
            if (is_outer(c.driver)) x = delivered(r, n, words);
            else {
                X.fill_random(c.a * 31 + c.total, 1);
                x.assign(r.J(), Rows(n));
                for (uint32_t j = 0; j < r.J(); ++j)
                    for (uint64_t g = 0; g < n; ++g) x[j][g] = X.residues(g, j);
            }
            // A snapshot of whole rows, spare space included, taken after the random fill and
            // before the call. Taken earlier it would not match the guard rows of the in-place
            // cases.
            const std::vector<uint64_t> before(X.bytes.u64(), X.bytes.u64() + 4 * n * r.layout.stored_row);
            Slot slot(r);
            InputStageStorage storage;
            // A fresh stage over the same words that delivered() read, so the driver sees the
            // points the sums are built from.
            InputStage* in = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
            call(c, true, r, plain, in, nullptr, slot, X);

            std::vector<bool> covered(n, false);
            for (const Group& g : pr.groups())
                for (uint32_t j = 0; j < r.J(); ++j) {
                    Rows group_in(uint64_t(1) << c.a);
                    // Row i of the group is in natural order on input and in bit-reversed order on
                    // output, both at first + i * stride, so input and result share the same rows.
                    for (uint64_t i = 0; i < group_in.size(); ++i) group_in[i] = x[j][g.first + i * g.stride];
                    const Rows want = group_sums(r, j, c.a, c.total, g.start, !plain, !plain, false, group_in);
                    for (uint64_t o = 0; o < want.size(); ++o) {
                        covered[g.first + o * g.stride] = true;
                        // Exact equality with reduced sums: a forward driver must leave values
                        // below p, and a result that is merely congruent fails here.
                        ASSERT_EQ(X.residues(g.first + o * g.stride, j), want[o])
                            << "prime " << j << " group at " << g.first << " row " << o;
                    }
                }
            // Covers the rows before b, between the groups and between strides. The whole row is
            // compared, so a store that runs past the residues of a neighbouring row also shows.
            for (uint64_t g = 0; g < n; ++g) {
                if (covered[g]) continue;
                ASSERT_EQ(0, std::memcmp(X.row(g), before.data() + 4 * g * r.layout.stored_row, 32 * r.layout.stored_row))
                    << "row " << g << " outside the problem";
            }
        }
}

// The one note of a block, or null when it was written never or twice.
const NotedOutput::Write* note_of(const NotedOutput& out, uint64_t block) {
    // Both failures fold into null, so a single check for null at the caller proves that the row
    // was handed over exactly once. The pointer leads into out.writes and holds only while nothing
    // more is written.
    const NotedOutput::Write* w = nullptr;
    for (const NotedOutput::Write& x : out.writes)
        if (x.block == block) {
            if (w != nullptr) return nullptr;
            w = &x;
        }
    return w;
}

// Inverse: the scatter hands every row of the problem to the output stage
// once, below 2p and congruent to the sums, and returns the OR of the check
// values; the column-pass drivers leave the sums in place, below 2p.
TEST_P(Ntt64PassDrivers, InverseEqualsTheOuterTransform) {
    const Shape sh = GetParam();
    for (const Case& c : cases())
        for (bool plain : {true, false}) {
            if (!is_outer(c.driver) && !plain) continue;
            const Problem pr = c.problem();
            SCOPED_TRACE(pr.name() + " row_levels=" + std::to_string(c.row_levels) + " buffer_levels=" +
                         std::to_string(c.buffer_levels) + (plain ? " plain" : " twisted"));
            const Rig r(sh.p, sh.base, sh.k, c.row_levels, c.buffer_levels);
            const uint64_t n = pr.rows();
            Stored X(r, n);
            // The inverse takes unreduced rows, so the input is drawn from the full range below
            // 2p. group_sums reduces the copy in z itself.
            X.fill_random(c.a * 17 + c.b, 2);
            std::vector<Rows> z(r.J(), Rows(n));
            for (uint32_t j = 0; j < r.J(); ++j)
                for (uint64_t g = 0; g < n; ++g) z[j][g] = X.residues(g, j);
            const std::vector<uint64_t> before(X.bytes.u64(), X.bytes.u64() + 4 * n * r.layout.stored_row);
            Slot slot(r);
            std::vector<uint64_t> extra(n);
            // Gives the output stage extra check bits to return. Entry i has bit 40 + i % 20, so
            // entries 3 and 23 both hold 2^43. Spreading them over many bits makes a value dropped
            // from the OR visible when no other row sets its bit.
            for (uint64_t i = 0; i < n; ++i) extra[i] = uint64_t(1) << (40 + i % 20);
            NotedOutput out(r, extra);
            const uint64_t flags = call(c, false, r, plain, nullptr, &out, slot, X);

            std::vector<bool> covered(n, false);
            for (const Group& g : pr.groups())
                for (uint32_t j = 0; j < r.J(); ++j) {
                    const uint64_t p = r.prime(j);
                    Rows group_in(uint64_t(1) << c.a);
                    for (uint64_t i = 0; i < group_in.size(); ++i) group_in[i] = z[j][g.first + i * g.stride];
                    const Rows want = group_sums(r, j, c.a, c.total, g.start, !plain, !plain, true, group_in);
                    for (uint64_t o = 0; o < want.size(); ++o) {
                        const uint64_t row = g.first + o * g.stride;
                        covered[row] = true;
                        std::vector<uint64_t> got;
                        if (is_outer(c.driver)) {
                            const NotedOutput::Write* w = note_of(out, row);
                            ASSERT_NE(w, nullptr) << "row " << row << " not handed over exactly once";
                            // A point handed to the output stage has its primes prime_stride units
                            // apart, unlike the stored row read in the other branch.
                            const uint64_t* b = w->words.data() + 4 * j * r.layout.prime_stride;
                            got.assign(b, b + r.residues());
                        } else {
                            got = X.residues(row, j);
                        }
                        for (uint64_t q = 0; q < r.residues(); ++q) {
                            // The inverse may leave either of two representatives: for a sum v
                            // both v and v + p pass. The range is checked apart from the
                            // congruence, since a value of 2p or more would pass the second test
                            // alone.
                            ASSERT_LT(got[q], 2 * p);
                            ASSERT_EQ(got[q] % p, want[o][q])
                                << "prime " << j << " group at " << g.first << " row " << o << " residue " << q;
                        }
                    }
                }
            if (is_outer(c.driver)) {
                // Together with the check that each problem row was written once, the total rules
                // out writes to other blocks. Three groups with a = 4 must give exactly 48.
                EXPECT_EQ(out.writes.size(), pr.groups().size() << c.a);
                uint64_t want = 0;
                for (const auto& w : out.writes) want |= w.check;
                EXPECT_EQ(flags, want);
                // Guards against an empty comparison: without it, a scatter returning 0 and notes
                // with no check bits would agree.
                EXPECT_NE(flags, 0u);
            } else {
                // Only the in-place drivers have their guard rows compared here. For the outer
                // drivers the results leave through the output stage, and the count of writes
                // takes the place of this check.
                for (uint64_t g = 0; g < n; ++g) {
                    if (covered[g]) continue;
                    ASSERT_EQ(0, std::memcmp(X.row(g), before.data() + 4 * g * r.layout.stored_row,
                                             32 * r.layout.stored_row))
                        << "row " << g << " outside the problem";
                }
            }
        }
}

// Gather then scatter over the whole transform, through the real stages:
// every point comes back 2^L times what the input stage delivered, and the
// scatter ORs the check values of all rows.
TEST_P(Ntt64PassDrivers, GatherThenScatterScalesByTheLength) {
    // Needs no reference sums, so it also holds for the largest length at low cost: the twiddles
    // and weights of the gather must cancel against those of the scatter, and an unscaled inverse
    // leaves the factor 2^L.
    const Shape sh = GetParam();
    struct Limits {
        uint32_t L, row_levels, buffer_levels;
    };
    // The limits move from a transform that fits row_levels whole (L = 4) to ones that exceed it
    // by several levels (L = 7 with 3), so both directions must split in matching ways.
    for (const Limits lim : {Limits{4, 4, 2}, Limits{5, 2, 2}, Limits{6, 3, 1}, Limits{7, 3, 3}})
        for (bool plain : {true, false}) {
            SCOPED_TRACE("L=" + std::to_string(lim.L) + " row_levels=" + std::to_string(lim.row_levels) +
                         " buffer_levels=" + std::to_string(lim.buffer_levels) + (plain ? " plain" : " twisted"));
            const Rig r(sh.p, sh.base, sh.k, lim.row_levels, lim.buffer_levels);
            const uint64_t n = uint64_t(1) << lim.L;
            const std::vector<uint32_t> words = stage_words(r, n, lim.L);
            const std::vector<Rows> x = delivered(r, n, words);
            Stored X(r, n);
            Slot slot(r);
            InputStageStorage storage;
            InputStage* in = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
            // One group of all L levels at row 0. With a count of 1 there is no second group to
            // space, so the step is 0.
            ntt64_gather_fwd(r.tables, r.layout, plain, *in, 0, lim.L, 1, slot.d(), slot.scratch.data(), X.row(0), 1,
                             0, lim.L, 0, 0, slot.t());
            _mm_sfence();
            std::vector<uint64_t> extra(n);
            for (uint64_t i = 0; i < n; ++i) extra[i] = uint64_t(1) << (32 + i % 24);
            NotedOutput out(r, extra);
            // Works directly on the rows the gather left in X, with the same slot. The twiddle
            // area is shared too, so nothing from the gather's records may be relied on after this
            // call.
            const uint64_t flags = ntt64_scatter_inv(r.tables, r.layout, plain, out, 0, lim.L, 1, slot.d(),
                                                     slot.scratch.data(), X.row(0), 1, 0, lim.L, 0, 0, slot.t());
            ASSERT_EQ(out.writes.size(), n);
            uint64_t want = 0;
            for (uint64_t g = 0; g < n; ++g) {
                const NotedOutput::Write* w = note_of(out, g);
                ASSERT_NE(w, nullptr) << "row " << g;
                want |= w->check;
                for (uint32_t j = 0; j < r.J(); ++j) {
                    const uint64_t p = r.prime(j);
                    for (uint64_t q = 0; q < r.residues(); ++q)
                        ASSERT_EQ(w->words[4 * j * r.layout.prime_stride + q] % p, mod_mul(x[j][g][q], n, p))
                            << "prime " << j << " row " << g;
                }
            }
            EXPECT_EQ(flags, want);
        }
}

// The name generator uses p and base but not k, and gtest needs unique names, so two shapes that
// differ only in k would clash.
INSTANTIATE_TEST_SUITE_P(Shapes, Ntt64PassDrivers, ::testing::Values(Shape{3, 1, 5}, Shape{5, 3, 4}, Shape{4, 7, 4}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return "p" + std::to_string(info.param.p) + "_b" + std::to_string(info.param.base);
                         });

// Records for one in-buffer group, as the flat drivers build them.
Ntt64TwiddleRowTable records_for(const Rig& r, Slot& slot, bool forward, bool plain, uint32_t total, uint32_t R,
                                 uint64_t start) {
    // The records are placed in the slot's twiddle area, so a second call on the same slot
    // replaces the first set. The slot must also stay alive as long as the returned table is in
    // use.
    Ntt64TwiddleRowTable t;
    if (forward) (plain ? ntt64_twiddles_fwd : ntt64_twiddles_fwd_twisted)(t, slot.t(), r.tables, r.layout, total, R, start);
    else (plain ? ntt64_twiddles_inv : ntt64_twiddles_inv_twisted)(t, slot.t(), r.tables, r.layout, total, R, start);
    return t;
}

// Groups of two and three levels go straight to the row blocks: the same
// reads, stored rows and records as the block called by hand, and the
// inverse hands over the same points and check values.
TEST(Ntt64PassDriverEdges, SmallGroupsAreOneRowBlock) {
    // Each side gets its own slot, stored array and log, because a run works in its buffer and its
    // records. Both start from the same points through one shared real stage wrapped by two
    // loggers.
    const Rig r(3, 1, 5, 3, 2);
    for (bool plain : {true, false})
        for (uint32_t R : {2u, 3u}) {
            SCOPED_TRACE("R=" + std::to_string(R) + (plain ? " plain" : " twisted"));
            // The stride of 3 leaves two unused rows between used ones. For R = 3 the block reads
            // rows 1, 4, up to 22 of 25.
            const uint64_t stride = 3, b = 1, n = b + (uint64_t(1) << R) * stride;
            const std::vector<uint32_t> words = stage_words(r, n, R);
            InputStageStorage storage;
            InputStage* real = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
            std::vector<StageRead> log_got, log_want;
            LoggedInput got_in(*real, log_got), want_in(*real, log_want);
            Slot s_got(r), s_want(r);
            Stored X_got(r, n), X_want(r, n);
            const Ntt64TwiddleRowTable t_got = records_for(r, s_got, true, plain, 6, R, 5);
            const Ntt64TwiddleRowTable t_want = records_for(r, s_want, true, plain, 6, R, 5);
            ntt64_gather_rows(r.tables, r.layout, plain, got_in, b, R, s_got.d(), s_got.scratch.data(), X_got.row(b),
                              stride, t_got);
            ASSERT_EQ(1u, ntt64_rowbase_dispatch_fwd(plain ? 1 : 0, r.tables, r.layout, want_in, b, R, s_want.d(),
                                                     s_want.scratch.data(), X_want.row(b), stride, t_want));
            _mm_sfence();
            EXPECT_EQ(read_blocks(log_got), read_blocks(log_want));
            // Compares whole arrays with gaps and spare space, so it relies on both arrays having
            // begun with equal bytes.
            EXPECT_EQ(0, std::memcmp(X_got.bytes.data(), X_want.bytes.data(), 32 * n * r.layout.stored_row));
            EXPECT_EQ(0, std::memcmp(s_got.twiddles.data(), s_want.twiddles.data(),
                                     (uint64_t(r.J()) << R) * sizeof(Ntt64TwiddleRow)));

            // The inverse records go into the same twiddle areas as the forward ones, so they are
            // built after the comparison above has read those.
            const Ntt64TwiddleRowTable i_got = records_for(r, s_got, false, plain, 6, R, 5);
            const Ntt64TwiddleRowTable i_want = records_for(r, s_want, false, plain, 6, R, 5);
            std::vector<uint64_t> extra(8, uint64_t(1) << 50);
            NotedOutput o_got(r, extra), o_want(r, extra);
            // The row block reports check values through a pointer, whereas ntt64_scatter_rows
            // returns them, so this starts at 0.
            uint64_t f_want = 0;
            const uint64_t f_got = ntt64_scatter_rows(r.tables, r.layout, plain, o_got, b, R, s_got.d(),
                                                      s_got.scratch.data(), X_got.row(b), stride, i_got);
            ntt64_rowbase_dispatch_inv(plain ? 1 : 0, r.tables, r.layout, &f_want, o_want, b, R, s_want.d(),
                                       s_want.scratch.data(), X_want.row(b), stride, i_want);
            EXPECT_EQ(f_got, f_want);
            // Every extra entry is bit 50, so its presence in the result shows the check values
            // really travelled through the scatter and the two sides did not just agree on 0.
            EXPECT_NE(f_got & (uint64_t(1) << 50), 0u);
            ASSERT_EQ(o_got.writes.size(), o_want.writes.size());
            for (size_t i = 0; i < o_got.writes.size(); ++i) {
                // Compared by position and word for word: the wrapper must hand over the same
                // blocks in the same order with the same representatives, not just congruent ones.
                EXPECT_EQ(o_got.writes[i].block, o_want.writes[i].block);
                EXPECT_EQ(o_got.writes[i].words, o_want.writes[i].words);
            }
        }
}

// A group of exactly row_levels levels is gathered in the buffer, column
// recursion first (its first reads step 2^g rows); one level more splits:
// the top levels read group after group of rows 2^(a - e) apart.
TEST(Ntt64PassDriverEdges, RowLevelsDecideTheSplit) {
    for (uint32_t a : {4u, 5u}) {
        const uint64_t b = 2, stride = 3;
        // The same group is run with a limit it just meets and a limit one level short, so the
        // read order alone shows which side of the boundary was taken.
        for (uint32_t limit : {a, a - 1}) {
            SCOPED_TRACE("a=" + std::to_string(a) + " row_levels=" + std::to_string(limit));
            const Rig r(3, 1, 5, limit, 3);
            const uint64_t n = b + (uint64_t(1) << a) * stride;
            const std::vector<uint32_t> words = stage_words(r, n, a);
            InputStageStorage storage;
            InputStage* real = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
            std::vector<StageRead> log;
            LoggedInput in(*real, log);
            Slot slot(r);
            Stored X(r, n);
            ntt64_gather_fwd_group(r.tables, r.layout, true, in, b, a, slot.d(), slot.scratch.data(), X.row(b),
                                   stride, a, 0, slot.t());
            _mm_sfence();
            std::vector<uint64_t> want;
            if (limit == a) {
                // For a = 5, g is 3, so there are 8 columns of 4 rows. With b = 2 and stride = 3
                // the first column reads blocks 2, 26, 50 and 74, and the next starts at 5.
                const uint32_t g = ntt64_gather_row_levels(a);  // the columns are base cases here
                for (uint64_t i = 0; i < (uint64_t(1) << g); ++i)
                    for (uint64_t k = 0; k < (uint64_t(1) << (a - g)); ++k) want.push_back(b + (i + (k << g)) * stride);
            } else {
                // The top part takes at most a - 2 levels so that two remain below it. For a = 5
                // and limit 4, e is 3 and G is 4: the first group reads eight blocks 12 apart, 2,
                // 14, 26 up to 86, where the unsplit gather steps by 24.
                const uint32_t e = std::min(limit, a - 2), G = 1u << (a - e);
                for (uint64_t i = 0; i < G; ++i)
                    for (uint64_t k = 0; k < (uint64_t(1) << e); ++k) want.push_back(b + (i + k * G) * stride);
            }
            EXPECT_EQ(read_blocks(log), want);
            // and the values are the transform's either way
            const std::vector<Rows> x = delivered(r, n, words);
            for (uint32_t j = 0; j < r.J(); ++j) {
                Rows group_in(uint64_t(1) << a);
                for (uint64_t i = 0; i < group_in.size(); ++i) group_in[i] = x[j][b + i * stride];
                // The call passes total = a and start = 0, so the sums use the same values. The
                // split may change the order of work but not the result.
                const Rows sums = group_sums(r, j, a, a, 0, false, false, false, group_in);
                for (uint64_t o = 0; o < sums.size(); ++o) ASSERT_EQ(X.residues(b + o * stride, j), sums[o]);
            }
        }
    }
}

// The column recursion splits c = 4, 5 into 2 + (c - 2) and c = 6, 7 into
// 3 + (c - 3): its first 2^h reads are one sub-recursion's rows, 2^(c - h)
// apart; its rows hold the first c levels of the group's transform at their
// column (weighted for set b), and the scatter's the mirror.
TEST(Ntt64PassDriverEdges, ColumnRecursionSplits) {
    EXPECT_EQ(ntt64_gather_column_levels(4), 2u);
    EXPECT_EQ(ntt64_gather_column_levels(5), 2u);
    EXPECT_EQ(ntt64_gather_column_levels(6), 3u);
    EXPECT_EQ(ntt64_gather_column_levels(7), 3u);
    EXPECT_EQ(ntt64_gather_column_levels(12), 6u);
    // The row levels of an in-buffer gather, by the formula: R = 4 gives 2, R = 5 to 11 in this
    // list give 3, 12 and 17 give 6, and 18 gives 9. From 7 up the result is a multiple of three.
    for (uint32_t R : {4u, 5u, 6u, 7u, 8u, 11u, 12u, 17u, 18u})
        EXPECT_EQ(ntt64_gather_row_levels(R), R <= 6 ? std::min(R - 2, 3u) : 3 * (R / 6)) << R;

    const Rig r(3, 1, 5, 7, 3);
    const uint32_t R = 7;
    for (bool plain : {true, false})
        for (uint32_t c : {4u, 5u, 6u, 7u}) {
            SCOPED_TRACE("c=" + std::to_string(c) + (plain ? " plain" : " twisted"));
            const uint32_t h = ntt64_gather_column_levels(c);
            // Takes the last column of a 2^7-row group, the one with the largest twiddle
            // exponents: c = 4 gives col = 7, c = 5 gives 3, and c = 7 gives 0, where the column
            // is the whole group. Here b is the column's own first row, and its rows are rs apart.
            const uint64_t col = (uint64_t(1) << (R - c)) - 1, b = 1, rs = 2, bs = 1, P = uint64_t(1) << c;
            const uint64_t n = b + P * rs;
            const std::vector<uint32_t> words = stage_words(r, n, c);
            InputStageStorage storage;
            InputStage* real = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
            std::vector<StageRead> log;
            LoggedInput in(*real, log);
            Slot slot(r);
            ntt64_gather_columns(r.tables, r.layout, plain, in, b, rs, c, slot.d(), bs, R, col, slot.scratch.data());
            ASSERT_EQ(log.size(), P);
            // For c = 5, h is 2, so the first four reads are 8 column rows apart. With rs = 2 and
            // b = 1 these are blocks 1, 17, 33 and 49.
            for (uint64_t k = 0; k < (uint64_t(1) << h); ++k)
                EXPECT_EQ(log[k].block, b + (k << (c - h)) * rs) << "read " << k;

            const std::vector<Rows> x = delivered(r, n, words);
            for (uint32_t j = 0; j < r.J(); ++j) {
                const uint64_t p = r.prime(j), om_R = r.omega(j, R, false), om_c = r.omega(j, c, false),
                               w = r.omega(j, R + 1, false);
                std::vector<uint64_t> om_pow(P), weight(P);
                for (uint64_t k = 0; k < P; ++k) {
                    om_pow[k] = mod_pow(om_c, k, p);
                    // The weight follows the row's place in the whole group, not in the column:
                    // column row k is group row col + k * 2^(R - c). For c = 5, row 3 of column 3
                    // is group row 15.
                    weight[k] = plain ? 1 : mod_pow(w, col + (k << (R - c)), p);
                }
                for (uint64_t o = 0; o < P; ++o) {
                    // Splitting n into col + k * 2^(R - c) splits the group's power into om_c^(k
                    // t), which is summed below, and om_R^(col t), which is the same for all k and
                    // is multiplied in once afterwards.
                    const uint64_t t = bit_reverse(uint32_t(o), c), shift = mod_pow(om_R, col * t, p);
                    const uint64_t* got = slot.d() + 4 * (o * bs * r.layout.row_stride + j * r.layout.prime_stride);
                    for (uint64_t q = 0; q < r.residues(); ++q) {
                        u128 sum = 0;
                        for (uint64_t k = 0; k < P; ++k)
                            sum += mod_mul(mod_mul(x[j][b + k * rs][q], weight[k], p), om_pow[(k * t) % P], p);
                        // The column's rows are expected fully reduced, with the factor for its
                        // place already applied, so the row passes that come next need no extra
                        // twiddle for col.
                        ASSERT_EQ(got[q], mod_mul(uint64_t(sum % p), shift, p)) << "prime " << j << " row " << o;
                    }
                }
            }

            // the mirror on the rows just computed gives 2^c x back
            NotedOutput out(r);
            // Uses the buffer exactly as the gather left it, which works because the checks above
            // only read it. The factor is 2^c and not 2^R, as just the column's levels are undone.
            const uint64_t flags = ntt64_scatter_columns(r.tables, r.layout, plain, out, b, rs, c, slot.d(), bs, R,
                                                         col, slot.scratch.data());
            ASSERT_EQ(out.writes.size(), P);
            uint64_t want_flags = 0;
            for (uint64_t k = 0; k < P; ++k) {
                const NotedOutput::Write* wr = note_of(out, b + k * rs);
                ASSERT_NE(wr, nullptr);
                want_flags |= wr->check;
                for (uint32_t j = 0; j < r.J(); ++j)
                    for (uint64_t q = 0; q < r.residues(); ++q)
                        ASSERT_EQ(wr->words[4 * j * r.layout.prime_stride + q] % r.prime(j),
                                  mod_mul(x[j][b + k * rs][q], P, r.prime(j)))
                            << "prime " << j << " point " << k;
            }
            EXPECT_EQ(flags, want_flags);
        }
}

// The drivers' gather of one group, with the records their builders make,
// against the test-side gather with its own rows for the same group: the
// same stored rows and twiddle rows; the scatters hand over the same
// points (mod p) and check values.
TEST(Ntt64PassDriverEdges, GatherEqualsTheTestSideGather) {
    for (bool plain : {true, false})
        for (uint32_t R = 2; R <= 5; ++R) {
            const uint32_t L = R + 2;
            const uint64_t s = 3, b = 1, stride = 2, n = b + (uint64_t(1) << R) * stride;
            SCOPED_TRACE("R=" + std::to_string(R) + (plain ? " plain" : " twisted"));
            // With row_levels equal to R the whole group stays in the buffer, so the comparison
            // concerns the gather itself and not the outer split.
            const Rig r(3, 1, 5, R, 2);
            const std::vector<uint32_t> words = stage_words(r, n, R + 40);
            InputStageStorage storage;
            InputStage* in = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
            Slot slot(r);
            Stored X(r, n), Y(r, n);
            ntt64_gather_fwd_flat(r.tables, r.layout, plain, *in, b, R, 1, slot.d(), slot.scratch.data(), X.row(b),
                                  stride, 0, L, s, 0, slot.t());
            // The reference side builds its own records, in its own storage, for the same table
            // size L and index s. The last argument of fill picks the direction, false here and
            // true for the scatter below.
            GatherTwiddles tw(r.tables, R);
            tw.fill(r.tables, r.layout, L, s, !plain, false);
            FilledBytes data(test_gather_buffer_bytes(r.layout, R));
            const TestGather side{r.tables, r.layout, plain, data.u64(), slot.scratch.data(), tw.table};
            side.rows_fwd(*in, b, R, Y.row(b), stride);
            _mm_sfence();
            // Also covers the rows between the strides, so X and Y must start with equal bytes.
            EXPECT_EQ(0, std::memcmp(X.bytes.data(), Y.bytes.data(), 32 * n * r.layout.stored_row));
            for (uint32_t j = 0; j < r.J(); ++j)
                for (uint32_t t = 0; t < (1u << R); ++t)
                    for (uint32_t l = 0; l < 4; ++l)
                        ASSERT_EQ(slot.t()[(j << R) + t].current[l] % r.prime(j),
                                  tw.table.prime_rows(j)[t].current[l] % r.prime(j))
                            << "prime " << j << " row " << t;

            GatherTwiddles itw(r.tables, R);
            itw.fill(r.tables, r.layout, L, s, !plain, true);
            std::vector<uint64_t> extra(uint64_t(1) << R);
            // Bits 48 to 63 are used, so with R = 5 entries 16 apart share one, and the top bit of
            // the word is exercised as well.
            for (uint64_t i = 0; i < extra.size(); ++i) extra[i] = uint64_t(1) << (48 + i % 16);
            NotedOutput o_got(r, extra), o_want(r, extra);
            const uint64_t f_got = ntt64_scatter_inv_flat(r.tables, r.layout, plain, o_got, b, R, 1, slot.d(),
                                                          slot.scratch.data(), X.row(b), stride, 0, L, s, 0, slot.t());
            // Borrows the slot's scratch, which is free again because the driver's scatter has
            // already returned.
            const TestGather iside{r.tables, r.layout, plain, data.u64(), slot.scratch.data(), itw.table};
            uint64_t f_want = 0;
            iside.rows_inv(&f_want, o_want, b, R, Y.row(b), stride);
            EXPECT_EQ(f_got, f_want);
            ASSERT_EQ(o_got.writes.size(), o_want.writes.size());
            for (uint64_t k = 0; k < (uint64_t(1) << R); ++k) {
                // Looks points up by block number, so the two scatters may hand them over in
                // different orders, and the residues need to agree only mod p.
                const NotedOutput::Write* g = note_of(o_got, b + k * stride);
                const NotedOutput::Write* w = note_of(o_want, b + k * stride);
                ASSERT_TRUE(g != nullptr && w != nullptr);
                for (uint32_t j = 0; j < r.J(); ++j)
                    for (uint64_t q = 0; q < r.residues(); ++q) {
                        const uint64_t at = 4 * j * r.layout.prime_stride + q;
                        ASSERT_EQ(g->words[at] % r.prime(j), w->words[at] % r.prime(j)) << "point " << k;
                    }
            }
        }
}

}  // namespace
}  // namespace kvp
