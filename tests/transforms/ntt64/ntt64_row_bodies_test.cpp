// The 64-bit NTT's row bodies on the real input stage, with an output stage
// of the test's own that records each row's residues: every body against
// the cyclic convolution modulo each prime times the transform length, the
// kept spectra consumed by the other bodies, the order in which products
// read their operands and store their rows, the OR of the check values and
// the smallest level count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/sizes.h"
#include "support/child_process.h"
#include "transforms/ntt/ntt_logged_input.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_input_kernels.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using u128 = unsigned __int128;

// Zero-filled 32-byte aligned bytes.
class Buffer {
public:
    explicit Buffer(uint64_t bytes) : bytes_(bytes), store_(bytes / 32 + 2) {}
    void fill(unsigned char byte) { std::memset(data(), byte, store_.size() * sizeof(test::Vec4)); }
    uint64_t* u64() { return store_.data()->w; }
    void* data() { return store_.data(); }
    bool same_as(const Buffer& other) const { return std::memcmp(store_.data(), other.store_.data(), bytes_) == 0; }
    // Every byte from `offset` to the end of the store is `byte`.
    bool holds_from(uint64_t offset, unsigned char byte) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(store_.data());
        for (uint64_t i = offset; i < store_.size() * sizeof(test::Vec4); ++i)
            if (bytes[i] != byte) return false;
        return true;
    }
    // Nothing written past the bytes asked for.
    bool tail_clear() const { return holds_from(bytes_, 0); }

private:
    uint64_t bytes_;
    std::vector<test::Vec4> store_;
};

// One (p, b) with kernel b * 2^k and 2^L rows: built tables whose vector
// levels reach the whole transform, the layout, the input kernels and the
// stage plan.
struct Rig {
    int32_t p;
    uint32_t L;
    Ntt64Tables tables{};
    Buffer table_block;
    Ntt64Layout layout{};
    StageKernels kernels{};
    StagePlan plan{};

    static Ntt64TableLevels levels_for(uint32_t k, uint32_t L) { return Ntt64TableLevels{k + L, 1}; }

    Rig(int32_t primes, int32_t base, uint32_t k, uint32_t L)
        : p(primes), L(L), table_block(Ntt64TableSpec::bytes(*ntt64_find_spec(primes, base), levels_for(k, L))) {
        ntt64_tables_setup(tables, *ntt64_find_spec(primes, base), levels_for(k, L));
        Ntt64Tables::build(tables, table_block.data());
        const Ntt64LayoutTables shape{uint32_t(primes), uint32_t(base), k + L, L + 1 + ceil_log2(uint64_t(primes)),
                                      ceil_log2(uint64_t(primes)), true};
        layout.init(shape, int32_t(k), int32_t(L), int32_t(L + 1 + ceil_log2(uint64_t(primes))));
        const Ntt64InputKernels& input = *ntt64_input_kernels(primes);
        kernels = StageKernels{primes, input.stage_block, input.convert_block, nullptr, nullptr, nullptr, nullptr};
        plan = ntt64_stage_plan(layout, &kernels);
    }
    uint64_t rows() const { return uint64_t(1) << L; }
    uint64_t K() const { return layout.kernel_length; }
    uint64_t points() const { return rows() * K(); }
    uint64_t row_words() const { return uint64_t(p - 1) * K(); }
    uint64_t prime(int32_t i) const { return tables.prime_records[i].prime; }
    uint64_t spectrum_bytes() const { return layout.stored_row_bytes << L; }
    // Twice the rows, for the products.
    uint64_t data_bytes() const { return 2 * rows() * layout.row_bytes; }
};

std::string name_of(const Rig& r) {
    return "p=" + std::to_string(r.p) + " K=" + std::to_string(r.K()) + " L=" + std::to_string(r.L);
}

// The generic input stage of the rig's mode over an operand.
struct Input {
    InputStageStorage storage;
    InputStage* stage;
    Input(const Rig& rig, const std::vector<uint32_t>& words)
        : stage(make_input_stage(ntt64_module, storage, &rig.tables, &rig.plan, words.data(), words.size())) {}
};

// An output stage that copies every prime's K residues of each row it is
// given and returns the row's entry of `checks`.
class RecordingOutput final : public OutputStage {
public:
    struct Write {
        const void* points;
        uint64_t row;
    };

    RecordingOutput(const Rig& rig, std::vector<uint64_t> checks = {})
        : OutputStage(&rig.tables, &rig.plan), rig_(rig), checks_(std::move(checks)),
          residues_(size_t(rig.p), std::vector<uint64_t>(rig.points(), 0)) {}

    uint64_t write_block(void* points, uint64_t row, void* scratch) override {
        writes.push_back({points, row});
        EXPECT_NE(scratch, nullptr);
        const auto* words = static_cast<const uint64_t*>(points);
        for (int32_t i = 0; i < rig_.p; ++i)
            for (uint64_t m = 0; m < rig_.K(); ++m)
                residues_[i][row * rig_.K() + m] = words[4 * uint64_t(i) * rig_.layout.prime_stride + m];
        return row < checks_.size() ? checks_[row] : 0;
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

    const std::vector<uint64_t>& residues(int32_t prime) const { return residues_[prime]; }

    std::vector<Write> writes;

private:
    const Rig& rig_;
    std::vector<uint64_t> checks_;
    std::vector<std::vector<uint64_t>> residues_;
};

// ---------------------------------------------------------------------------
// The reference: point values modulo a prime and their cyclic convolution.

// Point n's value (p - 1 words, least significant first) modulo q; points
// past the operand are zero.
std::vector<uint64_t> point_residues(const Rig& rig, const std::vector<uint32_t>& words, uint64_t q) {
    std::vector<uint64_t> out(rig.points(), 0);
    const uint64_t per_point = uint64_t(rig.p - 1);
    for (uint64_t n = 0; n < rig.points(); ++n) {
        u128 acc = 0;
        for (uint64_t w = per_point; w-- > 0;) {
            const uint64_t at = n * per_point + w;
            acc = ((acc << 32) | (at < words.size() ? words[at] : 0)) % q;
        }
        out[n] = uint64_t(acc);
    }
    return out;
}

// scale * (x * y) modulo q, the sums kept whole in 256 bits until the end.
std::vector<uint64_t> scaled_convolution(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y, uint64_t q,
                                         uint64_t scale) {
    const size_t n = x.size();
    const u128 r64 = (u128(1) << 64) % q;
    const u128 r128 = r64 * r64 % q;
    std::vector<uint64_t> out(n);
    for (size_t m = 0; m < n; ++m) {
        u128 lo = 0;
        uint64_t hi = 0;
        for (size_t i = 0; i < n; ++i) {
            const u128 product = u128(x[i]) * y[(m + n - i) % n];
            lo += product;
            hi += lo < product;
        }
        const u128 sum = (u128(hi) % q * r128 + lo % q) % q;
        out[m] = uint64_t(sum * (scale % q) % q);
    }
    return out;
}

std::vector<uint32_t> random_words(uint64_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint32_t> v(count);
    for (uint32_t& w : v) w = uint32_t(rng());
    return v;
}

// Every prime's recorded residues are below 2p and congruent to the
// reference.
void expect_residues(const Rig& rig, const RecordingOutput& out, const std::vector<std::vector<uint64_t>>& want,
                     const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(out.writes.size(), rig.rows());
    for (int32_t i = 0; i < rig.p; ++i) {
        const uint64_t q = rig.prime(i);
        const std::vector<uint64_t>& got = out.residues(i);
        for (uint64_t n = 0; n < rig.points(); ++n) {
            ASSERT_LT(got[n], 2 * q) << "prime " << i << " point " << n;
            ASSERT_EQ(got[n] % q, want[i][n]) << "prime " << i << " point " << n;
        }
    }
}

// The modes of the table: every base, even and odd prime counts, L = 4
// (the smallest accepted) and one L = 5.
struct Mode {
    int32_t p, base;
    uint32_t k, L;
};
const std::vector<Mode>& modes() {
    static const std::vector<Mode> table{{3, 1, 5, 4}, {4, 3, 4, 4}, {11, 5, 4, 4}, {6, 7, 4, 4}, {5, 1, 5, 5}};
    return table;
}

// Operands with fewer words than the rows hold (the last row partial, so
// the stage pads with zeros) over a data buffer full of stale words.
struct Operands {
    std::vector<uint32_t> x, y;
    std::vector<std::vector<uint64_t>> square, product;  // per prime

    explicit Operands(const Rig& rig) {
        const uint64_t words = rig.rows() * rig.row_words();
        x = random_words(words - rig.row_words() / 3, 11);
        y = random_words(words - 7, 12);
        for (int32_t i = 0; i < rig.p; ++i) {
            const uint64_t q = rig.prime(i);
            const std::vector<uint64_t> rx = point_residues(rig, x, q), ry = point_residues(rig, y, q);
            square.push_back(scaled_convolution(rx, rx, q, rig.points()));
            product.push_back(scaled_convolution(rx, ry, q, rig.points()));
        }
    }
};

// Row checks with one bit each, so that the OR of the rows is every bit.
std::vector<uint64_t> bit_checks(const Rig& rig) {
    std::vector<uint64_t> checks(rig.rows());
    for (uint64_t j = 0; j < rig.rows(); ++j) checks[j] = uint64_t(1) << (3 * j % 47);
    return checks;
}
uint64_t or_of(const std::vector<uint64_t>& checks) {
    uint64_t all = 0;
    for (uint64_t c : checks) all |= c;
    return all;
}

struct Workspace {
    Buffer data, row;
    explicit Workspace(const Rig& rig) : data(rig.data_bytes()), row(rig.layout.row_bytes) {}
    uint64_t* d() {
        data.fill(0x5a);
        row.fill(0xa5);
        return data.u64();
    }
    uint64_t* r() { return row.u64(); }
    // The work rows from `rows` on still hold the fill.
    bool untouched_from(const Rig& rig, uint64_t rows) const {
        return data.holds_from(rows * rig.layout.row_bytes, 0x5a);
    }
};

// All eight bodies give L * 2^levels times the cyclic convolution modulo
// every prime; the spectra the keeping bodies leave are forward_rows' own,
// and the other bodies consume them.
TEST(Ntt64RowBodies, EveryBodyGivesTheScaledCyclicConvolution) {
    for (const Mode& mode : modes()) {
        const Rig rig(mode.p, mode.base, mode.k, mode.L);
        SCOPED_TRACE(name_of(rig));
        const Operands ops(rig);
        const std::vector<uint64_t> checks = bit_checks(rig);
        Workspace ws(rig);
        const uint32_t L = rig.L;
        const Ntt64Tables& t = rig.tables;
        const Ntt64Layout& lay = rig.layout;

        Buffer fx(rig.spectrum_bytes()), fy(rig.spectrum_bytes());
        {
            Input in_x(rig, ops.x), in_y(rig, ops.y);
            t.forward_rows(lay, L, *in_x.stage, ws.d(), ws.r(), fx.data());
            t.forward_rows(lay, L, *in_y.stage, ws.d(), ws.r(), fy.data());
            EXPECT_TRUE(ws.untouched_from(rig, rig.rows()));
        }
        // A stored spectrum holds residues below p.
        for (uint64_t e = 0; e < rig.spectrum_bytes() / 8; ++e) {
            const uint64_t prime = rig.prime(int32_t(e / lay.kernel_length % uint64_t(rig.p)));
            ASSERT_LT(fx.u64()[e], prime) << e;
        }

        // One-operand bodies keep to rows 0 .. 2^L - 1, the products to twice
        // as many; no stored area is written past its end.
        const auto run = [&](const std::string& what, const std::vector<std::vector<uint64_t>>& want,
                             const std::function<uint64_t(RecordingOutput&)>& body) {
            RecordingOutput out(rig, checks);
            EXPECT_EQ(body(out), or_of(checks)) << what;
            expect_residues(rig, out, want, what);
            const bool product = what.rfind("mul_rows", 0) == 0 || what.rfind("mul_keep_rows", 0) == 0;
            EXPECT_TRUE(ws.untouched_from(rig, (product ? 2 : 1) * rig.rows())) << what;
        };

        run("inverse_fsqr_rows", ops.square,
            [&](RecordingOutput& out) { return t.inverse_fsqr_rows(lay, L, out, ws.d(), ws.r(), fx.data()); });
        run("inverse_fmul_rows", ops.product, [&](RecordingOutput& out) {
            return t.inverse_fmul_rows(lay, L, out, ws.d(), ws.r(), fx.data(), fy.data());
        });
        run("sqr_rows", ops.square, [&](RecordingOutput& out) {
            Input in(rig, ops.x);
            return t.sqr_rows(lay, L, *in.stage, out, ws.d(), ws.r());
        });
        Buffer kept_x(rig.spectrum_bytes());
        run("sqr_keep_rows", ops.square, [&](RecordingOutput& out) {
            Input in(rig, ops.x);
            return t.sqr_keep_rows(lay, L, *in.stage, out, ws.d(), ws.r(), kept_x.data());
        });
        EXPECT_TRUE(kept_x.same_as(fx)) << "sqr_keep_rows keeps forward_rows' spectrum";
        run("mul_spectrum_rows", ops.product, [&](RecordingOutput& out) {
            Input in(rig, ops.x);
            return t.mul_spectrum_rows(lay, L, *in.stage, out, ws.d(), ws.r(), fy.data());
        });
        run("mul_spectrum_rows on sqr_keep_rows' spectrum", ops.product, [&](RecordingOutput& out) {
            Input in(rig, ops.y);
            return t.mul_spectrum_rows(lay, L, *in.stage, out, ws.d(), ws.r(), kept_x.data());
        });
        run("mul_rows", ops.product, [&](RecordingOutput& out) {
            Input in_a(rig, ops.x), in_b(rig, ops.y);
            return t.mul_rows(lay, L, *in_a.stage, *in_b.stage, out, ws.d(), ws.r());
        });
        Buffer kept_y(rig.spectrum_bytes());
        run("mul_keep_rows", ops.product, [&](RecordingOutput& out) {
            Input in_a(rig, ops.x), in_b(rig, ops.y);
            return t.mul_keep_rows(lay, L, *in_a.stage, *in_b.stage, out, ws.d(), ws.r(), kept_y.data());
        });
        EXPECT_TRUE(kept_y.same_as(fy)) << "mul_keep_rows keeps B's forward_rows spectrum";
        for (const Buffer* area : {&fx, &fy, &kept_x, &kept_y}) EXPECT_TRUE(area->tail_clear());
        run("inverse_fmul_rows on the kept spectra", ops.product, [&](RecordingOutput& out) {
            return t.inverse_fmul_rows(lay, L, out, ws.d(), ws.r(), kept_x.data(), kept_y.data());
        });
    }
}

// The products load B first, into work rows 2^L .. 2^(L+1) - 1 with the
// row indices 0 .. 2^L - 1, then A into rows 0 ..; each load names the next
// row, the last none. Only A's rows, in order, reach the output stage.
TEST(Ntt64RowBodies, ProductsLoadBIntoTheUpperRowsAndStoreOnlyA) {
    const Rig rig(4, 3, 4, 4);
    const Operands ops(rig);
    Workspace ws(rig);
    Buffer kept(rig.spectrum_bytes());
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "mul_keep_rows" : "mul_rows");
        Input in_a(rig, ops.x), in_b(rig, ops.y);
        std::vector<test::StageRead> log;
        test::LoggedInput a(*in_a.stage, log, 'A'), b(*in_b.stage, log, 'B');
        RecordingOutput out(rig);
        uint64_t* data = ws.d();
        if (keep)
            rig.tables.mul_keep_rows(rig.layout, rig.L, a, b, out, data, ws.r(), kept.data());
        else
            rig.tables.mul_rows(rig.layout, rig.L, a, b, out, data, ws.r());
        const uint64_t n = rig.rows();
        const auto work_row = [&](uint64_t r) {
            return static_cast<const void*>(data + 4 * r * rig.layout.row_stride);
        };
        ASSERT_EQ(log.size(), 2 * n);
        for (uint64_t i = 0; i < 2 * n; ++i) {
            const test::StageRead& r = log[i];
            const uint64_t j = i % n;
            EXPECT_EQ(r.operand, i < n ? 'B' : 'A') << i;
            EXPECT_EQ(r.block, j) << i;
            EXPECT_EQ(r.row, work_row(i < n ? n + j : j)) << i;
            EXPECT_EQ(r.next, j + 1 < n ? j + 1 : no_next_block) << i;
        }
        ASSERT_EQ(out.writes.size(), n);
        for (uint64_t j = 0; j < n; ++j) {
            EXPECT_EQ(out.writes[j].row, j);
            EXPECT_EQ(out.writes[j].points, work_row(j));
        }
        expect_residues(rig, out, ops.product, "product");
    }
}

// The one-operand bodies load rows 0 .. 2^L - 1 in order into work rows 0 ..
// and store them in order.
TEST(Ntt64RowBodies, OneOperandBodiesLoadAndStoreTheRowsInOrder) {
    const Rig rig(3, 1, 5, 4);
    const Operands ops(rig);
    Workspace ws(rig);
    Buffer spectrum(rig.spectrum_bytes());
    for (int body = 0; body < 3; ++body) {
        SCOPED_TRACE(body);
        Input in(rig, ops.x);
        std::vector<test::StageRead> log;
        test::LoggedInput logged(*in.stage, log);
        RecordingOutput out(rig);
        uint64_t* data = ws.d();
        if (body == 0) rig.tables.forward_rows(rig.layout, rig.L, logged, data, ws.r(), spectrum.data());
        if (body == 1) rig.tables.sqr_rows(rig.layout, rig.L, logged, out, data, ws.r());
        if (body == 2) rig.tables.mul_spectrum_rows(rig.layout, rig.L, logged, out, data, ws.r(), spectrum.data());
        const uint64_t n = rig.rows();
        ASSERT_EQ(log.size(), n);
        for (uint64_t j = 0; j < n; ++j) {
            EXPECT_EQ(log[j].block, j);
            EXPECT_EQ(log[j].row, static_cast<const void*>(data + 4 * j * rig.layout.row_stride));
            EXPECT_EQ(log[j].next, j + 1 < n ? j + 1 : no_next_block);
        }
        ASSERT_EQ(out.writes.size(), body == 0 ? 0 : n);
        for (uint64_t j = 0; j < out.writes.size(); ++j) EXPECT_EQ(out.writes[j].row, j);
    }
}

// Each body with a result returns the OR of the rows' check values: 0 when
// every row gives 0, and at least a large value one row gives.
TEST(Ntt64RowBodies, TheCheckValueIsTheOrOfTheRows) {
    const Rig rig(5, 1, 5, 4);
    const Operands ops(rig);
    Workspace ws(rig);
    Buffer s1(rig.spectrum_bytes()), s2(rig.spectrum_bytes());
    {
        Input in(rig, ops.x);
        rig.tables.forward_rows(rig.layout, rig.L, *in.stage, ws.d(), ws.r(), s1.data());
    }
    const Ntt64Tables& t = rig.tables;
    const Ntt64Layout& lay = rig.layout;
    const uint32_t L = rig.L;
    const std::vector<std::function<uint64_t(RecordingOutput&)>> bodies = {
        [&](RecordingOutput& o) { return t.inverse_fsqr_rows(lay, L, o, ws.d(), ws.r(), s1.data()); },
        [&](RecordingOutput& o) { return t.inverse_fmul_rows(lay, L, o, ws.d(), ws.r(), s1.data(), s1.data()); },
        [&](RecordingOutput& o) {
            Input in(rig, ops.x);
            return t.sqr_rows(lay, L, *in.stage, o, ws.d(), ws.r());
        },
        [&](RecordingOutput& o) {
            Input in(rig, ops.x);
            return t.sqr_keep_rows(lay, L, *in.stage, o, ws.d(), ws.r(), s2.data());
        },
        [&](RecordingOutput& o) {
            Input in(rig, ops.x);
            return t.mul_spectrum_rows(lay, L, *in.stage, o, ws.d(), ws.r(), s1.data());
        },
        [&](RecordingOutput& o) {
            Input in_a(rig, ops.x), in_b(rig, ops.y);
            return t.mul_rows(lay, L, *in_a.stage, *in_b.stage, o, ws.d(), ws.r());
        },
        [&](RecordingOutput& o) {
            Input in_a(rig, ops.x), in_b(rig, ops.y);
            return t.mul_keep_rows(lay, L, *in_a.stage, *in_b.stage, o, ws.d(), ws.r(), s2.data());
        },
    };
    const uint64_t large = uint64_t(1) << 46;
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        RecordingOutput zeros(rig, std::vector<uint64_t>(rig.rows(), 0));
        EXPECT_EQ(bodies[i](zeros), 0u);
        std::vector<uint64_t> one(rig.rows(), 0);
        one[rig.rows() - 1] = large;  // the last row written
        one[3] = 5;
        RecordingOutput with_large(rig, one);
        EXPECT_EQ(bodies[i](with_large), large | 5);
    }
}

// L = 3 stops every body as an invalid call.
TEST(Ntt64RowBodies, ThreeLevelsStopEveryBody) {
    const Rig rig(3, 1, 5, 4);
    const std::vector<uint32_t> words(rig.rows() * rig.row_words(), 1);
    Workspace ws(rig);
    Buffer spectrum(rig.spectrum_bytes());
    const Ntt64Tables& t = rig.tables;
    const Ntt64Layout& lay = rig.layout;
    const std::vector<std::function<void(InputStage&, OutputStage&)>> bodies = {
        [&](InputStage& in, OutputStage&) { t.forward_rows(lay, 3, in, ws.d(), ws.r(), spectrum.data()); },
        [&](InputStage&, OutputStage& o) { t.inverse_fsqr_rows(lay, 3, o, ws.d(), ws.r(), spectrum.data()); },
        [&](InputStage&, OutputStage& o) {
            t.inverse_fmul_rows(lay, 3, o, ws.d(), ws.r(), spectrum.data(), spectrum.data());
        },
        [&](InputStage& in, OutputStage& o) { t.sqr_rows(lay, 3, in, o, ws.d(), ws.r()); },
        [&](InputStage& in, OutputStage& o) { t.sqr_keep_rows(lay, 3, in, o, ws.d(), ws.r(), spectrum.data()); },
        [&](InputStage& in, OutputStage& o) { t.mul_spectrum_rows(lay, 3, in, o, ws.d(), ws.r(), spectrum.data()); },
        [&](InputStage& in, OutputStage& o) { t.mul_rows(lay, 3, in, in, o, ws.d(), ws.r()); },
        [&](InputStage& in, OutputStage& o) { t.mul_keep_rows(lay, 3, in, in, o, ws.d(), ws.r(), spectrum.data()); },
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        const test::ChildResult r = test::run_in_child([&] {
            Input in(rig, words);
            std::vector<test::StageRead> log;
            test::LoggedInput logged(*in.stage, log);
            RecordingOutput out(rig);
            bodies[i](logged, out);
        });
        EXPECT_EQ(r.exit_code, 1) << "body " << i;
        EXPECT_NE(r.output.find("FATAL ERROR: Assertion Failure"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace kvp
