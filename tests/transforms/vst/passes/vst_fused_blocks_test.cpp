// The fused recursion's base blocks against the exact transform of every
// point's column of rows in 128-bit integers, times the row twiddles; against
// the row passes with the fillers' twiddles; and round trips. Stand-in stages
// serve and record rows by index.
#include "transforms/vst/passes/vst_fused_blocks.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_layers_oracle.h"
#include "transforms/vst/passes/vst_row_passes.h"
#include "transforms/vst/passes/vst_row_stages.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Marks doubles that hold no residue. It is a whole number that a residue could also equal, so
// checks go by position and never search for it.
constexpr double spare_value = -777.0;
// Put in the advance field of random states so that expect_advanced can tell whether a block call
// wrote to it.
constexpr double advance_value = 555.0;
// Fills the packed rows before the first call; the bytes between and behind the blocks must still
// hold it afterwards.
constexpr uint8_t packed_pattern = 0x5A;

using Forward = void (*)(const VstTables&, const VstLayout&, InputStage&, uint64_t, double*, void*, void*, uint64_t,
                         RowTwiddleTable&);
using Inverse = void (*)(const VstTables&, const VstLayout&, uint64_t&, OutputStage&, uint64_t, double*, void*,
                         const void*, uint64_t, RowTwiddleTable&);

// One pair of block functions under test. A family with levels c works on 2^c rows, so 2 levels
// mean 4 rows and 3 levels mean 8.
struct Family {
    const char* name;
    int levels;
    bool twisted;
    Forward forward;
    Inverse inverse;
    int cyclic_twin;  // the family of the same size without the twist
};

// The order matters, because cyclic_twin is an index into this array: entry 2 points to entry 0
// (both 4 rows) and entry 3 to entry 1 (both 8 rows). Untwisted entries name themselves.
const Family families[] = {
    {"rowbase 4 a", 2, false, vst_rowbase_fwd4_a, vst_rowbase_inv4_a, 0},
    {"rowbase 8 a", 3, false, vst_rowbase_fwd8_a, vst_rowbase_inv8_a, 1},
    {"rowbase 4 b", 2, true, vst_rowbase_fwd4_b, vst_rowbase_inv4_b, 0},
    {"fused kernel", 3, true, vst_fused_kernel, vst_fused_kernel_b, 1},
};

struct Config {
    int primes;
    int base;
    int kernel_levels;
};

// Primes, base and kernel levels, in that order. The first two must name a spec that vst_find_spec
// knows, as the Rig dereferences its result.
const Config configs[] = {{4, 1, 5}, {5, 3, 4}, {7, 5, 4}};

std::string name(const Config& c, const Family& f) {
    return std::string(f.name) + ", " + std::to_string(c.primes) + " primes, base " + std::to_string(c.base) +
           ", kernel levels " + std::to_string(c.kernel_levels);
}

// One family's call on a table block: its work rows, packed rows (row_step
// apart) and twiddle states. Rows and packed rows lie further apart than
// their blocks need, so that the strides are the layout's and not derived.
class Rig {
public:
    // For the stages, a 4-row block reads or writes rows 5, 8, 11 and 14. The packed buffer starts
    // at the block itself, so its rows there are 0, 3, 6 and 9, with two unused rows between
    // neighbours.
    static constexpr uint64_t first_row = 5, row_step = 3;
    // Index level and column passed to the twiddle fillers by filler_states; random states do not
    // depend on them.
    static constexpr uint32_t index_levels = 4;
    static constexpr uint64_t column = 5;

    Rig(const Config& config, const Family& family) : family(family), rows(1u << family.levels) {
        vst_tables_setup(tables, *vst_find_spec(config.primes, config.base), VstLevelPair{12, 9});
        VstTables::allocate(tables);
        // The strides are widened after init, which sets them. A block function that computes a
        // stride from the kernel size and prime count, instead of reading the layout, then lands
        // in the wrong place and a check fails.
        layout.init(vst_table_limits(tables), config.kernel_levels, 3, 5);
        layout.row_stride += 2;
        layout.packed_row += 3;
        // One state per prime and row, all rows of prime 0 first: 5 primes with 3 levels make 40
        // states.
        states.resize(uint64_t(primes()) << family.levels);
        // The table keeps a raw pointer into states, so states must not be reallocated from here
        // on. Tests therefore overwrite its elements in place.
        table = {states.data(), uint32_t(family.levels), uint32_t(primes()), false};
        // Ends with the last used row and has no gap rows behind it: 4 rows at step 3 need 1 + 3 *
        // 3 = 10 packed rows.
        packed.assign((1 + (rows - 1) * row_step) * layout.packed_row, VstVector{});
        std::memset(packed.data(), packed_pattern, packed.size() * sizeof(VstVector));
    }
    // The records are released by hand, and the table points into this object's own states;
    // copying is deleted because a copy would free the records twice and share the first object's
    // states.
    ~Rig() { aligned_free(tables.prime_records); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    int primes() const { return tables.primes; }
    uint64_t points() const { return layout.kernel_vectors * 4; }
    uint64_t row_doubles() const { return layout.row_stride * 4; }
    const VstPrimeRecord& record(int i) const { return tables.prime_records[i]; }
    int64_t p(int i) const { return int64_t(record(i).prime_scalar); }
    // The root of order 2^levels of the transform, and the twist's of twice that.
    int64_t omega(int i) const { return root_of(record(i), family.levels, uint64_t(record(i).base)); }
    int64_t twist_root(int i) const { return root_of(record(i), family.levels + 1, uint64_t(record(i).base)); }

    // Where point t of prime i's block lies in a row, in doubles.
    uint64_t at(int i, uint64_t t) const { return (i * layout.block_stride + t / 4) * 4 + t % 4; }

    // Random balanced residues in every prime's block, the spare vectors and
    // the gap after the blocks marked.
    std::vector<double> random_row(std::mt19937_64& rng) const {
        // The whole row starts as marks and just the points are overwritten, so what lies between
        // the primes' blocks and at the row's end stays recognisable.
        std::vector<double> row(row_doubles(), spare_value);
        for (int i = 0; i < primes(); ++i) {
            std::uniform_int_distribution<int64_t> pick(-(p(i) - 1) / 2, (p(i) - 1) / 2);
            for (uint64_t t = 0; t < points(); ++t) row[at(i, t)] = double(pick(rng));
        }
        return row;
    }
    void fill_input(RecordingInput& input, std::mt19937_64& rng) const {
        // The vector is indexed by row number, so it must reach the last row: 4 rows give size 17
        // with entries 5, 8, 11 and 14 filled. The others stay empty.
        input.rows.assign(first_row + rows * row_step, {});
        for (uint64_t j = 0; j < rows; ++j) input.rows[first_row + j * row_step] = random_row(rng);
    }
    std::vector<VstVector> blank_work() const {
        // Uses the widened row stride, as the block functions take the distance between work rows
        // from the layout. Marks instead of zeros show which doubles a call left alone.
        std::vector<VstVector> work(rows * layout.row_stride);
        for (VstVector& v : work)
            for (double& d : v.lane) d = spare_value;
        return work;
    }

    // With unit set, step and current are 1 in all lanes, which makes every row twiddle 1 and
    // leaves the plain transform. Otherwise the twiddles are arbitrary residues with no relation
    // between rows, so a mix-up of rows or primes shows.
    void random_states(std::mt19937_64& rng, bool unit) {
        for (int i = 0; i < primes(); ++i) {
            std::uniform_int_distribution<int64_t> pick(-(p(i) - 1) / 2, (p(i) - 1) / 2);
            for (uint64_t k = 0; k < rows; ++k) {
                RowTwiddleState& s = RowTwiddleTable::rows_of(table, uint32_t(i))[k];
                for (int l = 0; l < 4; ++l) {
                    s.step.lane[l] = unit ? 1.0 : double(pick(rng));
                    s.current.lane[l] = unit ? 1.0 : double(pick(rng));
                    s.advance.lane[l] = advance_value;
                }
            }
        }
    }
    void filler_states(bool inverse) {
        // Twist and direction select one of four fillers. The forward call advances the states, so
        // filling again is needed before an inverse that is to undo it.
        const auto fill = family.twisted ? (inverse ? vst_fill_rows_twisted_column_inv : vst_fill_rows_twisted_column_fwd)
                                         : (inverse ? vst_fill_rows_column_inv : vst_fill_rows_column_fwd);
        fill(table, states.data(), tables, layout, index_levels, uint32_t(family.levels), column);
    }
    // The twiddle of point t of row k of prime i for the states `before`.
    int64_t tau(const std::vector<RowTwiddleState>& before, int i, uint64_t k, uint64_t t) const {
        // Lane t % 4 starts at current and is multiplied by step once per vector, so point 9 has
        // the twiddle current[1] * step[1]^2. The states must be a copy taken before the call,
        // because the call moves current on.
        const RowTwiddleState& s = before[(uint64_t(i) << family.levels) + k];
        return mul(residue(s.current.lane[t % 4], p(i)), power(residue(s.step.lane[t % 4], p(i)), t / 4, p(i)), p(i));
    }

    char* packed_block(int i, uint64_t k) {
        // The offsets are added in vectors and the cast to bytes comes last; callers then step by
        // 96 bytes per group of 16 points.
        return reinterpret_cast<char*>(packed.data() + k * row_step * layout.packed_row + i * layout.packed_block);
    }
    std::vector<double> decode(int i, uint64_t k) {
        std::vector<double> out(points());
        alignas(32) double v[16];
        // Assumes a point count divisible by 16; a remainder would stay zero in the result.
        for (uint64_t g = 0; g < points() / 16; ++g) {
            __m256d a, b, c, d;
            vst_unpack_residue_group(packed_block(i, k) + 96 * g, a, b, c, d);
            _mm256_store_pd(v, a), _mm256_store_pd(v + 4, b), _mm256_store_pd(v + 8, c), _mm256_store_pd(v + 12, d);
            std::memcpy(out.data() + 16 * g, v, sizeof v);
        }
        return out;
    }
    void encode(int i, uint64_t k, const std::vector<double>& values) {
        const VstModulus M(record(i));
        for (uint64_t g = 0; g < points() / 16; ++g) {
            const double* v = values.data() + 16 * g;
            // Loads unaligned, since a std::vector of doubles does not promise 32-byte alignment.
            // The decoder's stack array is aligned and uses the aligned store.
            vst_pack_residue_group(_mm256_loadu_pd(v), _mm256_loadu_pd(v + 4), _mm256_loadu_pd(v + 8),
                                   _mm256_loadu_pd(v + 12), M.p, M.q, packed_block(i, k) + 96 * g);
        }
        // Orders any non-temporal stores of the packing before a later call works on the rows.
        _mm_sfence();
    }
    // Random balanced values in every stored row of every prime.
    void fill_packed(std::mt19937_64& rng) {
        for (int i = 0; i < primes(); ++i) {
            // Only the rows belonging to the block are encoded; the gap rows keep their pattern,
            // so a whole-buffer comparison still covers them.
            std::uniform_int_distribution<int64_t> pick(-(p(i) - 1) / 2, (p(i) - 1) / 2);
            for (uint64_t k = 0; k < rows; ++k) {
                std::vector<double> values(points());
                for (double& x : values) x = double(pick(rng));
                encode(i, k, values);
            }
        }
    }
    std::vector<uint8_t> packed_bytes() const {
        // Takes the gaps along with the blocks, so a snapshot reveals stray writes as well as
        // changed values.
        const auto* b = reinterpret_cast<const uint8_t*>(packed.data());
        return {b, b + packed.size() * sizeof(VstVector)};
    }

    void forward(RecordingInput& input, std::vector<VstVector>& work, void* scratch) {
        // The first row number goes to the stage only through the index argument; the packed
        // pointer is already that of the block's first row. Both use the same row_step.
        family.forward(tables, layout, input, first_row, work[0].lane, scratch, packed.data(), row_step, table);
        _mm_sfence();
    }
    void inverse(uint64_t& accumulator, RecordingOutput& output, std::vector<VstVector>& work, void* scratch) {
        // The accumulator is passed by reference and the caller presets it. No fence follows, as
        // the results arrive through the output stage.
        family.inverse(tables, layout, accumulator, output, first_row, work[0].lane, scratch, packed.data(), row_step,
                       table);
    }

    // Stored row k of the forward: tau_k times output rev(k) of the length-R
    // transform of the rows, each row j twisted by v^j in the twisted family.
    int64_t forward_model(const RecordingInput& input, const std::vector<RowTwiddleState>& before, int i, uint64_t k,
                          uint64_t t) const {
        const int64_t P = p(i);
        // Stored rows come in bit-reversed order: with 2 levels, stored row 1 holds output 2 and
        // therefore uses omega^2.
        const int64_t w = power(omega(i), bit_reverse(uint32_t(k), family.levels), P);
        const int64_t g = family.twisted ? twist_root(i) : 1;
        // factor runs through (w * g)^j and starts at 1 for row 0. Folding the twist g into the
        // same running product avoids a separate pass over the rows.
        int64_t sum = 0, factor = 1;
        for (uint64_t j = 0; j < rows; ++j) {
            const std::vector<double>& row = input.rows.at(first_row + j * row_step);
            // The product of two residues is formed in 128 bits and reduced at each step, so
            // neither the product nor the sum can overflow.
            sum = mod(i128(sum) + i128(residue(row[at(i, t)], P)) * factor, P);
            factor = mul(mul(factor, w, P), g, P);
        }
        // The row twiddle does not depend on j, so it is applied once after the sum.
        return mul(sum, tau(before, i, k, t), P);
    }
    // Row j handed to the stage by the inverse: v^-j sum_k u_k w^(-j rev(k)),
    // u_k the decoded stored row k times tau_k.
    std::vector<std::vector<int64_t>> inverse_model(const std::vector<RowTwiddleState>& before, int i) {
        const int64_t P = p(i);
        // Inverses come from the orders of the roots: omega has order R, so omega^(R-1) is its
        // inverse, and the twist root has order 2R. With 4 rows the exponents are 3 and 7.
        const int64_t w_inv = power(omega(i), rows - 1, P), g_inv = power(twist_root(i), 2 * rows - 1, P);
        std::vector<std::vector<int64_t>> u(rows), y(rows, std::vector<int64_t>(points()));
        for (uint64_t k = 0; k < rows; ++k) {
            // Decoding a row once and keeping the twiddled residues in u spares repeating it for
            // each output row j.
            const std::vector<double> stored = decode(i, k);
            for (uint64_t t = 0; t < points(); ++t) u[k].push_back(mul(residue(stored[t], P), tau(before, i, k, t), P));
        }
        for (uint64_t j = 0; j < rows; ++j)
            for (uint64_t t = 0; t < points(); ++t) {
                int64_t sum = 0;
                // Here k runs over stored positions, so the exponent uses rev(k) while j is the
                // natural row number. With 8 rows the exponent reaches 7 * 7 = 49; it needs no
                // reduction.
                for (uint64_t k = 0; k < rows; ++k)
                    sum = mod(i128(sum) + i128(u[k][t]) * power(w_inv, j * bit_reverse(uint32_t(k), family.levels), P),
                              P);
                // The twist is taken off after the sum because it depends on the output row alone.
                // Nothing divides by the row count, so undoing a forward transform leaves that
                // factor in.
                y[j][t] = family.twisted ? mul(sum, power(g_inv, j, P), P) : sum;
            }
        return y;
    }

    // current left at current * step^q, step and advance untouched.
    void expect_advanced(const std::vector<RowTwiddleState>& before) const {
        for (int i = 0; i < primes(); ++i)
            for (uint64_t k = 0; k < rows; ++k) {
                // Same index as in tau: all rows of a prime lie together, 2^levels apart from the
                // next prime's.
                const uint64_t at = (uint64_t(i) << family.levels) + k;
                const RowTwiddleState &old = before[at], &now = states[at];
                for (int l = 0; l < 4; ++l) {
                    EXPECT_EQ(now.step.lane[l], old.step.lane[l]);
                    EXPECT_EQ(now.advance.lane[l], old.advance.lane[l]);
                    // A block uses powers 0 to kernel_vectors - 1 of step, so the next block must
                    // start at power kernel_vectors. That is what lets a second call continue
                    // where the first ended. Compared as residues, since the representative of
                    // current is not fixed.
                    EXPECT_EQ(residue(now.current.lane[l], p(i)),
                              mul(residue(old.current.lane[l], p(i)),
                                  power(residue(old.step.lane[l], p(i)), layout.kernel_vectors, p(i)), p(i)))
                        << "prime " << i << " state " << k;
                    // current may leave the balanced range of half a prime, but has to stay below
                    // one and a half primes in size before it is used again.
                    EXPECT_LT(std::fabs(now.current.lane[l]), 1.5 * double(p(i)));
                }
            }
    }

    // Refers to an entry of the families array, which lives as long as the program.
    const Family& family;
    const uint64_t rows;
    VstTables tables{};
    VstLayout layout;
    // Advanced in place by both directions. Copy it before a call when the twiddles of that call
    // are needed for checking.
    std::vector<RowTwiddleState> states;
    RowTwiddleTable table;
    std::vector<VstVector> packed;
};

// Two calls on the same rows, the second continuing the states the first
// advanced: the reads, the stored values, and nothing written outside the
// call's packed rows.
TEST(VstFusedBlocksTest, ForwardStoresTheTransformTimesTheRowTwiddles) {
    std::mt19937_64 rng(31);
    for (const Config& config : configs)
        for (const Family& family : families)
            for (bool unit : {true, false}) {
                SCOPED_TRACE(name(config, family) + (unit ? ", unit twiddles" : ", random twiddles"));
                Rig rig(config, family);
                rig.random_states(rng, unit);
                RecordingInput input;
                rig.fill_input(input, rng);
                // Taken once, before both passes: the second pass writes the same rows again, so
                // the gaps must still match the very first state.
                const std::vector<uint8_t> untouched = rig.packed_bytes();
                for (int pass = 0; pass < 2; ++pass) {
                    SCOPED_TRACE("pass " + std::to_string(pass));
                    // Taken anew in each pass, because the model needs the twiddles the call
                    // starts with and the call changes them.
                    const std::vector<RowTwiddleState> before = rig.states;
                    std::vector<VstVector> work = rig.blank_work();
                    // Its address is a token: the stage must be handed this very pointer, which is
                    // checked below.
                    int scratch = 0;
                    // The recorder accumulates across passes; without clearing, the count below
                    // would be twice the rows in pass 1.
                    input.calls.clear();
                    rig.forward(input, work, &scratch);

                    // Fatal, because the loop below indexes the calls by row.
                    ASSERT_EQ(input.calls.size(), rig.rows);
                    for (uint64_t j = 0; j < rig.rows; ++j) {
                        EXPECT_EQ(input.calls[j].block, Rig::first_row + j * Rig::row_step);
                        // Along with a row, the stage is told which one follows: in a 4-row block,
                        // 5 is paired with 8, 8 with 11, 11 with 14, and 14 with no_next_block.
                        EXPECT_EQ(input.calls[j].next,
                                  j + 1 < rig.rows ? Rig::first_row + (j + 1) * Rig::row_step : no_next_block);
                        EXPECT_EQ(input.calls[j].scratch, &scratch);
                    }
                    for (int i = 0; i < rig.primes(); ++i)
                        for (uint64_t k = 0; k < rig.rows; ++k) {
                            const std::vector<double> got = rig.decode(i, k);
                            for (uint64_t t = 0; t < rig.points(); ++t) {
                                // The division is on integers, so for a prime of 17 the limit is 8
                                // + 1 = 9: stored values must be nearly balanced, with one unit of
                                // slack. The residue check alone would accept any representative.
                                ASSERT_LE(std::fabs(got[t]), double(rig.p(i) / 2 + 1));
                                ASSERT_EQ(residue(got[t], rig.p(i)), rig.forward_model(input, before, i, k, t))
                                    << "prime " << i << " row " << k << " point " << t;
                            }
                        }
                    const std::vector<uint8_t> now = rig.packed_bytes();
                    const uint64_t row_bytes = rig.layout.packed_row * 32;
                    const uint64_t written = uint64_t(rig.primes()) * rig.layout.packed_block * 32;
                    for (uint64_t b = 0; b < now.size(); ++b) {
                        // A byte belongs to the call if its packed row number is a multiple of
                        // row_step and it lies within the primes' blocks. Rows 1 and 2 are gaps,
                        // and in row 3 the three extra vectors at the end are too.
                        const bool ours = (b / row_bytes) % Rig::row_step == 0 && b % row_bytes < written;
                        if (!ours) {
                            ASSERT_EQ(now[b], untouched[b]) << "byte " << b;
                        }
                    }
                    rig.expect_advanced(before);
                }
            }
}

// The stage gets the transform back of the twisted stored rows, row by row in
// order; the packed rows are only read and the accumulator keeps its bits.
TEST(VstFusedBlocksTest, InverseHandsTheStageTheInverseOfTheTwistedStoredRows) {
    std::mt19937_64 rng(32);
    for (const Config& config : configs)
        for (const Family& family : families) {
            SCOPED_TRACE(name(config, family));
            Rig rig(config, family);
            rig.random_states(rng, false);
            // The inverse starts from arbitrary stored rows, so this test does not rely on the
            // forward function being right.
            rig.fill_packed(rng);
            const std::vector<uint8_t> packed_before = rig.packed_bytes();
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE("pass " + std::to_string(pass));
                const std::vector<RowTwiddleState> before = rig.states;
                std::vector<std::vector<std::vector<int64_t>>> expected;
                // Must be computed before the call, which advances the states. The result is
                // indexed by prime, row and point.
                for (int i = 0; i < rig.primes(); ++i) expected.push_back(rig.inverse_model(before, i));
                std::vector<VstVector> work = rig.blank_work();
                RecordingOutput output(rig.row_doubles());
                int scratch = 0;
                // Sets the top three bits, 61 to 63. The stage's results use bits 0 to 60, so the
                // preset cannot be confused with them, and a call that overwrites the accumulator
                // instead of adding to it is noticed.
                const uint64_t preset = uint64_t(7) << 61;
                uint64_t accumulator = preset;
                rig.inverse(accumulator, output, work, &scratch);

                // The whole buffer is compared, gaps included, so any changed byte in it counts.
                EXPECT_TRUE(rig.packed_bytes() == packed_before);
                ASSERT_EQ(output.calls.size(), rig.rows);
                uint64_t results = 0;
                for (uint64_t j = 0; j < rig.rows; ++j) {
                    RecordingOutput::Call& call = output.calls[j];
                    EXPECT_EQ(call.block, Rig::first_row + j * Rig::row_step);
                    EXPECT_EQ(call.scratch, &scratch);
                    // The expected result of one stage call is a bit chosen by its row number.
                    // Rows 5, 8, 11 and 14 set four different bits, so a dropped result shows in
                    // the final value.
                    results |= uint64_t(1) << (call.block % 61);
                    for (int i = 0; i < rig.primes(); ++i) {
                        for (uint64_t t = 0; t < rig.points(); ++t) {
                            const double x = call.row[rig.at(i, t)];
                            // Checked before the residue, since a value with a fractional part has
                            // no residue to compare.
                            ASSERT_EQ(x, std::rint(x));
                            ASSERT_EQ(residue(x, rig.p(i)), expected[i][j][t])
                                << "prime " << i << " row " << j << " point " << t;
                        }
                        // The vector directly behind a prime's points must still carry the mark
                        // from blank_work; a kernel running one vector too far would overwrite it.
                        for (int l = 0; l < 4; ++l)
                            EXPECT_EQ(call.row[(i * rig.layout.block_stride + rig.layout.kernel_vectors) * 4 + l],
                                      spare_value);
                    }
                }
                // Exact equality demands all rows' bits, the preset bits, and nothing else.
                EXPECT_EQ(accumulator, preset | results);
                rig.expect_advanced(before);
            }
        }
}

// Forward with the forward fillers' twiddles, inverse with the inverse
// fillers' (or unit twiddles both ways): the stage gets 2^c times the rows.
TEST(VstFusedBlocksTest, ForwardThenInverseGivesTwoToTheLevelsTimesTheRows) {
    std::mt19937_64 rng(33);
    for (const Config& config : configs)
        for (const Family& family : families)
            for (bool unit : {true, false}) {
                SCOPED_TRACE(name(config, family) + (unit ? ", unit twiddles" : ", filler twiddles"));
                Rig rig(config, family);
                RecordingInput input;
                rig.fill_input(input, rng);
                std::vector<VstVector> work = rig.blank_work();
                // Unit states serve both directions: current times a power of step stays 1, so
                // they are not reset after the forward call.
                if (unit) rig.random_states(rng, true);
                else rig.filler_states(false);
                rig.forward(input, work, nullptr);
                // The forward call has advanced the states and they hold forward twiddles, so the
                // inverse ones must be written before the way back.
                if (!unit) rig.filler_states(true);
                // Refilled with marks so that the inverse cannot pass by finding the forward's
                // rows still in the work area.
                work = rig.blank_work();
                RecordingOutput output(rig.row_doubles());
                uint64_t accumulator = 0;
                rig.inverse(accumulator, output, work, nullptr);
                ASSERT_EQ(output.calls.size(), rig.rows);
                for (uint64_t j = 0; j < rig.rows; ++j) {
                    const std::vector<double>& original = input.rows.at(Rig::first_row + j * Rig::row_step);
                    for (int i = 0; i < rig.primes(); ++i)
                        for (uint64_t t = 0; t < rig.points(); ++t)
                            ASSERT_EQ(residue(output.calls[j].row[rig.at(i, t)], rig.p(i)),
                                      mul(residue(original[rig.at(i, t)], rig.p(i)), int64_t(rig.rows), rig.p(i)))
                                << "prime " << i << " row " << j << " point " << t;
                }
            }
}

// The twisted blocks are the cyclic ones of their size on rows multiplied by
// the level c + 1 table before (forward) or by its inverse after (inverse),
// bit for bit.
TEST(VstFusedBlocksTest, TwistedBlocksAreCyclicBlocksOnTwistedRows) {
    std::mt19937_64 rng(34);
    for (const Config& config : configs)
        for (const Family& family : families) {
            // An untwisted family is its own twin, so there would be nothing to compare.
            if (!family.twisted) continue;
            SCOPED_TRACE(name(config, family));
            // Both rigs have the same configuration and number of levels, hence equal layouts,
            // buffer sizes and state counts. That makes the whole-buffer comparisons and copies
            // below valid.
            Rig twisted(config, family), cyclic(config, families[family.cyclic_twin]);
            twisted.random_states(rng, false);
            // Copies into the existing elements, since the cyclic rig's table points at them.
            std::copy(twisted.states.begin(), twisted.states.end(), cyclic.states.begin());
            const auto twist = [&](std::vector<double>& row, uint64_t j, bool inverse) {
                for (int i = 0; i < twisted.primes(); ++i) {
                    const VstPrimeRecord& r = twisted.record(i);
                    // Entry j of the level c + 1 table is the twist factor of row j; 8-row blocks
                    // use level 4, entries 0 to 7.
                    const double w = (inverse ? r.scalar_tables_inv : r.scalar_tables)[family.levels + 1][j];
                    for (uint64_t t = 0; t < twisted.points(); ++t) {
                        double& x = row[twisted.at(i, t)];
                        // Touches just the points. The marks between the blocks keep their value,
                        // which the comparison of whole rows at the end depends on.
                        x = vst_mul_mod(x, w, r.prime_scalar, r.neg_inverse.lane[0]);
                    }
                }
            };

            RecordingInput input, twisted_input;
            twisted.fill_input(input, rng);
            twisted_input.rows = input.rows;
            // Starts at row 1: the factor of row 0 is 1, and its values go in unmultiplied.
            for (uint64_t j = 1; j < twisted.rows; ++j)
                twist(twisted_input.rows.at(Rig::first_row + j * Rig::row_step), j, false);
            std::vector<VstVector> work = twisted.blank_work();
            twisted.forward(input, work, nullptr);
            work = cyclic.blank_work();
            cyclic.forward(twisted_input, work, nullptr);
            // Stronger than equal residues: the packed representatives must agree too. The gaps
            // match because both buffers began with the same pattern.
            EXPECT_TRUE(twisted.packed_bytes() == cyclic.packed_bytes());

            twisted.fill_packed(rng);
            // Replacing the vector is fine here, unlike with states, because its address is
            // fetched again at each call.
            cyclic.packed = twisted.packed;
            // Both forward calls have advanced their states; copying again starts the two inverses
            // from identical twiddles.
            std::copy(twisted.states.begin(), twisted.states.end(), cyclic.states.begin());
            RecordingOutput out_twisted(twisted.row_doubles()), out_cyclic(cyclic.row_doubles());
            uint64_t a = 0, b = 0;
            work = twisted.blank_work();
            twisted.inverse(a, out_twisted, work, nullptr);
            work = cyclic.blank_work();
            cyclic.inverse(b, out_cyclic, work, nullptr);
            ASSERT_EQ(out_twisted.calls.size(), out_cyclic.calls.size());
            for (uint64_t j = 0; j < twisted.rows; ++j) {
                // Works on a copy, so the recorded row stays as the stage received it. The cyclic
                // result still lacks the inverse twist, which is applied here for all rows but the
                // first.
                std::vector<double> row = out_cyclic.calls[j].row;
                if (j != 0) twist(row, j, true);
                EXPECT_TRUE(row == out_twisted.calls[j].row) << "row " << j;
            }
            EXPECT_EQ(a, b);
        }
}

// With the fillers' twiddles (index level 4, column 5), every block equals the
// row pass of its family over the same rows (level c, column 0) with the row
// twiddles applied on the packed side.
TEST(VstFusedBlocksTest, BlocksAgreeWithTheRowPassesAndTheFillersTwiddles) {
    std::mt19937_64 rng(35);
    for (const Config& config : configs)
        for (const Family& family : families) {
            SCOPED_TRACE(name(config, family));
            Rig rig(config, family);
            rig.filler_states(false);
            // Kept for tau in the check below, as the forward call advances the states.
            const std::vector<RowTwiddleState> before = rig.states;
            RecordingInput input;
            rig.fill_input(input, rng);
            std::vector<VstVector> work = rig.blank_work();
            rig.forward(input, work, nullptr);
            std::vector<VstVector> passed = rig.blank_work();
            // The row pass leaves its output in the work rows, unpacked and without row twiddles,
            // so the comparison multiplies its points by tau. Its flag asks for the cyclic form,
            // hence the negation.
            vst_row_pass_fwd(rig.tables, rig.layout, !family.twisted, input, Rig::first_row, Rig::row_step, 0,
                             family.levels, 1, passed[0].lane, 1, 0, family.levels, 0, 0, nullptr);
            for (int i = 0; i < rig.primes(); ++i)
                for (uint64_t k = 0; k < rig.rows; ++k) {
                    const std::vector<double> got = rig.decode(i, k);
                    // The pass leaves row k in the same bit-reversed order as the packed rows, so
                    // k matches k without a permutation.
                    double* row = passed[0].lane + k * rig.row_doubles();
                    for (uint64_t t = 0; t < rig.points(); ++t)
                        ASSERT_EQ(residue(got[t], rig.p(i)),
                                  mul(residue(row[rig.at(i, t)], rig.p(i)), rig.tau(before, i, k, t),
                                      rig.p(i)))
                            << "forward, prime " << i << " row " << k << " point " << t;
                }

            rig.filler_states(true);
            // Saved before the inverse advances them; the loop below needs the starting twiddles.
            const std::vector<RowTwiddleState> inverse_states = rig.states;
            rig.fill_packed(rng);
            // The block applies the row twiddles while reading packed rows, but the pass expects
            // them already applied. So the stored rows are decoded and multiplied here, then laid
            // out as work rows.
            std::vector<VstVector> twiddled = rig.blank_work();
            for (int i = 0; i < rig.primes(); ++i)
                for (uint64_t k = 0; k < rig.rows; ++k) {
                    const std::vector<double> stored = rig.decode(i, k);
                    double* row = twiddled[0].lane + k * rig.row_doubles();
                    for (uint64_t t = 0; t < rig.points(); ++t) {
                        const int64_t P = rig.p(i), x = mul(residue(stored[t], P), rig.tau(inverse_states, i, k, t), P);
                        // Brings the residue back to the balanced range: for a prime of 17, 9
                        // becomes -8 while 8 stays 8.
                        row[rig.at(i, t)] = double(x > P / 2 ? x - P : x);
                    }
                }
            RecordingOutput from_block(rig.row_doubles()), from_pass(rig.row_doubles());
            uint64_t a = 0;
            work = rig.blank_work();
            rig.inverse(a, from_block, work, nullptr);
            // The pass returns its combined stage results where the block ORs them into an
            // accumulator. With that starting at 0, the two values must be equal.
            const uint64_t b = vst_row_pass_inv(rig.tables, rig.layout, !family.twisted, from_pass, Rig::first_row,
                                                Rig::row_step, 0, family.levels, 1, twiddled[0].lane, 1, 0,
                                                family.levels, 0, 0, nullptr);
            EXPECT_EQ(a, b);
            ASSERT_EQ(from_block.calls.size(), rig.rows);
            ASSERT_EQ(from_pass.calls.size(), rig.rows);
            for (uint64_t j = 0; j < rig.rows; ++j) {
                EXPECT_EQ(from_block.calls[j].block, from_pass.calls[j].block);
                for (int i = 0; i < rig.primes(); ++i)
                    for (uint64_t t = 0; t < rig.points(); ++t)
                        ASSERT_EQ(residue(from_block.calls[j].row[rig.at(i, t)], rig.p(i)),
                                  residue(from_pass.calls[j].row[rig.at(i, t)], rig.p(i)))
                            << "inverse, prime " << i << " row " << j << " point " << t;
            }
        }
}

}  // namespace
}  // namespace kvp
