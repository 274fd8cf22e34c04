// The twisted row passes against the layers' own transform (level a, column
// 0, bit-reversed order) twisted point by point in 128-bit integers: unit
// records give the plain transform, step 1 scales by current, and current
// advances by step^q so that a second pass continues the sequence.
#include "transforms/vst/passes/vst_twisted_rows.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_layers.h"
#include "transforms/vst/passes/vst_layers_oracle.h"
#include "transforms/vst/passes/vst_row_twiddles.h"

namespace kvp {
namespace {

using namespace vst_oracle;

constexpr double advance_sentinel = 777.0;

enum class Twist { unit, scale, general };

struct Case {
    int type;  // levels of each group
    uint64_t count;
    uint64_t data_stride;  // blocks
    uint64_t out_stride;   // packed rows
    int base;
    uint64_t vectors;
    Twist twist;
};

std::string name(const Case& c) {
    static const char* twists[] = {"unit", "scale", "general"};
    return "type " + std::to_string(c.type) + " x " + std::to_string(c.count) + ", strides " +
           std::to_string(c.data_stride) + "/" + std::to_string(c.out_stride) + ", q " + std::to_string(c.vectors) +
           ", " + twists[int(c.twist)];
}

// Packed rows of three primes' blocks; the case's prime at block 1 of a row.
class PackedArea {
public:
    PackedArea(const VstLayout& layout, uint64_t rows)
        : layout_(layout), bytes_(rows * layout.packed_row * 32), data_(std::aligned_alloc(64, bytes_)) {
        std::memset(data_, 0x5A, bytes_);
    }
    ~PackedArea() { std::free(data_); }
    PackedArea(const PackedArea&) = delete;
    PackedArea& operator=(const PackedArea&) = delete;
    void* data() const { return data_; }
    char* block(uint64_t row) const { return static_cast<char*>(data_) + (row * layout_.packed_row) * 32; }
    std::vector<uint8_t> bytes() const {
        const auto* b = static_cast<const uint8_t*>(data_);
        return {b, b + bytes_};
    }

private:
    const VstLayout& layout_;
    uint64_t bytes_;
    void* data_;
};

// The balanced residues of one packed block.
std::vector<double> unpack_block(const char* block, uint64_t vectors) {
    std::vector<double> out(vectors * 4);
    alignas(32) double v[16];
    for (uint64_t g = 0; g < vectors / 4; ++g) {
        __m256d a, b, c, d;
        vst_unpack_residue_group(block + 96 * g, a, b, c, d);
        _mm256_store_pd(v, a), _mm256_store_pd(v + 4, b), _mm256_store_pd(v + 8, c), _mm256_store_pd(v + 12, d);
        std::memcpy(out.data() + 16 * g, v, sizeof v);
    }
    return out;
}

void pack_block(const VstPrimeRecord& record, const std::vector<double>& values, char* block) {
    for (uint64_t g = 0; g < values.size() / 16; ++g) {
        const double* v = values.data() + 16 * g;
        vst_pack_residue_group(_mm256_loadu_pd(v), _mm256_loadu_pd(v + 4), _mm256_loadu_pd(v + 8),
                               _mm256_loadu_pd(v + 12), _mm256_load_pd(record.prime.lane),
                               _mm256_load_pd(record.neg_inverse.lane), block + 96 * g);
    }
    _mm_sfence();
}

class TwistedRows {
public:
    explicit TwistedRows(const Case& c, std::mt19937_64& rng)
        : c_(c), built_(build_record(4, c.base, 1, 12)), p_(built_.p()), layout_(element_layout(c.vectors)) {
        layout_.block_stride = c.vectors + 1;
        layout_.packed_block = c.vectors * 3 / 4;
        layout_.packed_row = 3 * layout_.packed_block;
        std::uniform_int_distribution<int64_t> pick(-(p_ - 1) / 2, (p_ - 1) / 2);
        records_.resize(blocks());
        for (RowTwiddleState& r : records_)
            for (int j = 0; j < 4; ++j) {
                r.step.lane[j] = c.twist == Twist::general ? double(pick(rng)) : 1.0;
                r.current.lane[j] = c.twist == Twist::unit ? 1.0 : double(pick(rng));
                r.advance.lane[j] = advance_sentinel;
            }
    }
    const VstPrimeRecord& record() const { return *built_.record; }
    const VstLayout& layout() const { return layout_; }
    int64_t p() const { return p_; }
    uint64_t blocks() const { return c_.count << c_.type; }
    uint64_t points() const { return c_.vectors * 4; }
    std::vector<RowTwiddleState>& records() { return records_; }

    // The twist of point t of block r for the records as they are now.
    int64_t twist(const std::vector<RowTwiddleState>& records, uint64_t r, uint64_t t) const {
        const RowTwiddleState& s = records[r];
        return mul(residue(s.current.lane[t % 4], p_), power(residue(s.step.lane[t % 4], p_), t / 4, p_), p_);
    }
    // The layers' transform of each group (inverse: of its input) at level
    // `type`, column 0, elements at stride 1.
    Slots reference(const Slots& data, bool inverse) const {
        Slots ref(layout_, blocks());
        for (uint64_t r = 0; r < blocks(); ++r)
            for (uint64_t t = 0; t < points(); ++t) ref.at(r, t) = data.at(r * c_.data_stride, t);
        const uint64_t group = (uint64_t(1) << c_.type) * layout_.kernel_stride * 4;
        for (uint64_t i = 0; i < c_.count; ++i) {
            if (inverse)
                vst_layers_inv(record(), layout_, c_.type, 1, ref.data() + i * group, c_.type, 0);
            else
                vst_layers_fwd(record(), layout_, c_.type, 1, ref.data() + i * group, c_.type, 0);
        }
        return ref;
    }
    void forward(Slots& data, const PackedArea& out) {
        vst_pass_fwd_rows(record(), layout_, c_.type, c_.count, data.data(), c_.data_stride,
                          out.block(0) + 32 * layout_.packed_block, c_.out_stride, records_.data(), nullptr);
    }
    void inverse(Slots& data, const PackedArea& in) {
        vst_pass_inv_rows(record(), layout_, c_.type, c_.count, data.data(), c_.data_stride,
                          in.block(0) + 32 * layout_.packed_block, c_.out_stride, records_.data(), nullptr);
    }
    const char* out_block(const PackedArea& area, uint64_t r) const {
        return area.block(r * c_.out_stride) + 32 * layout_.packed_block;
    }
    // current * step^q for every record, and advance untouched.
    void expect_advanced(const std::vector<RowTwiddleState>& before) const {
        for (uint64_t r = 0; r < blocks(); ++r)
            for (int j = 0; j < 4; ++j) {
                const RowTwiddleState &old = before[r], &now = records_[r];
                EXPECT_EQ(now.step.lane[j], old.step.lane[j]);
                EXPECT_EQ(now.advance.lane[j], advance_sentinel);
                if (c_.twist != Twist::general) {
                    EXPECT_EQ(now.current.lane[j], old.current.lane[j]) << r;
                } else {
                    const int64_t want =
                        mul(residue(old.current.lane[j], p_), power(residue(old.step.lane[j], p_), c_.vectors, p_), p_);
                    EXPECT_EQ(residue(now.current.lane[j], p_), want) << r;
                    EXPECT_LT(std::fabs(now.current.lane[j]), 1.5 * double(p_));
                }
            }
    }

private:
    Case c_;
    BuiltRecord built_;
    int64_t p_;
    VstLayout layout_;
    std::vector<RowTwiddleState> records_;
};

const Case cases[] = {
    {2, 3, 1, 1, 1, 8, Twist::unit},     {2, 2, 3, 2, 3, 12, Twist::general}, {3, 1, 1, 1, 1, 8, Twist::unit},
    {3, 2, 2, 1, 5, 4, Twist::scale},    {4, 1, 1, 1, 1, 8, Twist::unit},     {4, 2, 1, 2, 7, 8, Twist::general},
    {5, 1, 3, 2, 3, 12, Twist::scale},   {6, 1, 1, 1, 1, 4, Twist::general},  {7, 1, 2, 1, 5, 4, Twist::unit},
    {10, 1, 1, 1, 1, 4, Twist::general},
};

// Run twice on the same input, the second time with the advanced records:
// each output point is the layers' transform times its twist, reduced.
TEST(VstTwistedRowsTest, ForwardIsTheTwistedTransform) {
    std::mt19937_64 rng(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c));
        TwistedRows rows(c, rng);
        const int64_t p = rows.p();
        Slots input(rows.layout(), rows.blocks() * c.data_stride);
        input.fill_balanced(p, rng);
        const Slots expected = rows.reference(input, false);
        PackedArea out(rows.layout(), rows.blocks() * c.out_stride);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            const std::vector<RowTwiddleState> before = rows.records();
            const std::vector<uint8_t> untouched = out.bytes();
            Slots data = input;
            rows.forward(data, out);
            _mm_sfence();
            EXPECT_TRUE(data.spares_intact());
            for (uint64_t j = 0; j < data.count; ++j) {
                if (j % c.data_stride == 0) continue;
                for (uint64_t t = 0; t < data.points(); ++t) ASSERT_EQ(data.at(j, t), input.at(j, t)) << j;
            }
            for (uint64_t r = 0; r < rows.blocks(); ++r) {
                const std::vector<double> got = unpack_block(rows.out_block(out, r), c.vectors);
                for (uint64_t t = 0; t < rows.points(); ++t) {
                    ASSERT_LE(std::fabs(got[t]), double(p / 2 + 1)) << r << " " << t;
                    ASSERT_EQ(residue(got[t], p), mul(residue(expected.at(r, t), p), rows.twist(before, r, t), p))
                        << "block " << r << " point " << t;
                }
            }
            // Nothing but the case's packed blocks written.
            const std::vector<uint8_t> now = out.bytes();
            const uint64_t block_bytes = rows.layout().packed_block * 32, row_bytes = rows.layout().packed_row * 32;
            for (uint64_t b = 0; b < now.size(); ++b) {
                const uint64_t row = b / row_bytes, in_row = b % row_bytes;
                const bool ours = row % c.out_stride == 0 && in_row >= block_bytes && in_row < 2 * block_bytes;
                if (!ours) {
                    ASSERT_EQ(now[b], untouched[b]) << b;
                }
            }
            rows.expect_advanced(before);
        }
    }
}

// The inverse twists the unpacked input by the records, then runs the
// layers' inverse; the packed input is only read.
TEST(VstTwistedRowsTest, InverseTwistsThenTransforms) {
    std::mt19937_64 rng(22);
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c));
        TwistedRows rows(c, rng);
        const int64_t p = rows.p();
        PackedArea in(rows.layout(), rows.blocks() * c.out_stride);
        Slots values(rows.layout(), rows.blocks());
        values.fill_balanced(p, rng);
        for (uint64_t r = 0; r < rows.blocks(); ++r) {
            std::vector<double> block(rows.points());
            for (uint64_t t = 0; t < rows.points(); ++t) block[t] = values.at(r, t);
            pack_block(rows.record(), block, const_cast<char*>(rows.out_block(in, r)));
        }
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            const std::vector<RowTwiddleState> before = rows.records();
            const std::vector<uint8_t> packed_before = in.bytes();
            Slots twisted(rows.layout(), rows.blocks() * c.data_stride);
            for (uint64_t r = 0; r < rows.blocks(); ++r)
                for (uint64_t t = 0; t < rows.points(); ++t) {
                    int64_t x = mul(residue(values.at(r, t), p), rows.twist(before, r, t), p);
                    twisted.at(r * c.data_stride, t) = double(x > p / 2 ? x - p : x);
                }
            const Slots expected = rows.reference(twisted, true);
            Slots data(rows.layout(), rows.blocks() * c.data_stride);
            const Slots blank = data;
            rows.inverse(data, in);
            EXPECT_TRUE(in.bytes() == packed_before);
            EXPECT_TRUE(data.spares_intact());
            for (uint64_t j = 0; j < data.count; ++j)
                for (uint64_t t = 0; t < data.points(); ++t) {
                    if (j % c.data_stride != 0) {
                        ASSERT_EQ(data.at(j, t), blank.at(j, t)) << j;
                    } else {
                        ASSERT_EQ(data.at(j, t), std::rint(data.at(j, t)));
                        ASSERT_EQ(residue(data.at(j, t), p), residue(expected.at(j / c.data_stride, t), p))
                            << "block " << j / c.data_stride << " point " << t;
                    }
                }
            rows.expect_advanced(before);
        }
    }
}

}  // namespace
}  // namespace kvp
