// The twisted row passes against the layers' own transform (level a, column
// 0, bit-reversed order) twisted point by point in 128-bit integers: unit
// records give the plain transform, step 1 scales by current, and current
// advances by step^q so that a second pass continues the sequence.
#include "transforms/vst/passes/vst_twisted_rows.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cmath>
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
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Fills the records' advance field, which the passes are expected to leave alone; expect_advanced
// looks for this exact value afterwards.
constexpr double advance_sentinel = 777.0;

// unit sets step and current to 1, scale keeps step at 1 with a random current, and general draws
// both at random.
enum class Twist { unit, scale, general };

// A case has count * 2^type blocks. {2, 2, 3, 2, 3, 12} gives 8 blocks of 48 points, spread over
// 24 data slots and 16 packed rows. `vectors` has to be a multiple of 4, because four vectors pack
// into one group.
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
    // aligned_alloc is given a size that is a multiple of 64. A row of 4-vector blocks has 9 * 32
    // = 288 bytes, which is not, but the cases have at least four blocks and their row counts are
    // multiples of four. bytes_ must stay declared ahead of data_, whose initializer reads it.
    PackedArea(const VstLayout& layout, uint64_t rows)
        : layout_(layout), bytes_(rows * layout.packed_row * 32), data_(std::aligned_alloc(64, bytes_)) {
        // Gives the bytes no pass writes a defined value, so that snapshots of the whole area can
        // be compared.
        std::memset(data_, 0x5A, bytes_);
    }
    ~PackedArea() { std::free(data_); }
    // The area owns its allocation; a copy would free it a second time.
    PackedArea(const PackedArea&) = delete;
    PackedArea& operator=(const PackedArea&) = delete;
    void* data() const { return data_; }
    // The address of the row's first block. The case's prime lies one packed_block further on, an
    // offset the callers add.
    char* block(uint64_t row) const { return static_cast<char*>(data_) + (row * layout_.packed_row) * 32; }
    std::vector<uint8_t> bytes() const {
        const auto* b = static_cast<const uint8_t*>(data_);
        return {b, b + bytes_};
    }

private:
    // Held by reference, so the layout must outlive the area. The tests pass the layout of a
    // TwistedRows declared before it.
    const VstLayout& layout_;
    uint64_t bytes_;
    void* data_;
};

// The balanced residues of one packed block.
std::vector<double> unpack_block(const char* block, uint64_t vectors) {
    // Sixteen residues of 48 bits fill 96 bytes, hence the step of 96 in the block for 16 doubles
    // out. Vectors beyond a multiple of four would be dropped by the division.
    std::vector<double> out(vectors * 4);
    // The aligned stores below fault on an address that is not a multiple of 32.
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
        // The values come from a std::vector, which promises no 32-byte alignment, so they are
        // loaded unaligned; the record's vectors are loaded aligned.
        vst_pack_residue_group(_mm256_loadu_pd(v), _mm256_loadu_pd(v + 4), _mm256_loadu_pd(v + 8),
                               _mm256_loadu_pd(v + 12), _mm256_load_pd(record.prime.lane),
                               _mm256_load_pd(record.neg_inverse.lane), block + 96 * g);
    }
    // Puts any non-temporal stores made by the packing ahead of the stores that follow.
    _mm_sfence();
}

class TwistedRows {
public:
    // p_ is read from built_ and layout_ follows from the case, so the order of the members
    // matters here.
    explicit TwistedRows(const Case& c, std::mt19937_64& rng)
        : c_(c), built_(build_record(4, c.base, 1, 12)), p_(built_.p()), layout_(element_layout(c.vectors)) {
        // One spare vector after each block shows a write past its end.
        layout_.block_stride = c.vectors + 1;
        // Four vectors of doubles become three of 48-bit fields: 12 vectors pack into 9, or 288
        // bytes, and a row of three primes takes 27.
        layout_.packed_block = c.vectors * 3 / 4;
        layout_.packed_row = 3 * layout_.packed_block;
        std::uniform_int_distribution<int64_t> pick(-(p_ - 1) / 2, (p_ - 1) / 2);
        // One record for each block, in the order of the transform's output, not one for each
        // group.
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
        // Point 13 is lane 1 of vector 3: current[1] * step[1]^3. Both factors go through residue
        // first, because an advanced current may lie outside the balanced range.
        const RowTwiddleState& s = records[r];
        return mul(residue(s.current.lane[t % 4], p_), power(residue(s.step.lane[t % 4], p_), t / 4, p_), p_);
    }
    // The layers' transform of each group (inverse: of its input) at level
    // `type`, column 0, elements at stride 1.
    Slots reference(const Slots& data, bool inverse) const {
        // Gathers the blocks from their stride into consecutive elements, so that one layer call
        // with stride 1 covers a group. The caller's data stays as it was.
        Slots ref(layout_, blocks());
        for (uint64_t r = 0; r < blocks(); ++r)
            for (uint64_t t = 0; t < points(); ++t) ref.at(r, t) = data.at(r * c_.data_stride, t);
        // Counted in doubles: 2^type elements, each kernel_stride vectors of four.
        const uint64_t group = (uint64_t(1) << c_.type) * layout_.kernel_stride * 4;
        for (uint64_t i = 0; i < c_.count; ++i) {
            if (inverse)
                vst_layers_inv(record(), layout_, c_.type, 1, ref.data() + i * group, c_.type, 0);
            else
                vst_layers_fwd(record(), layout_, c_.type, 1, ref.data() + i * group, c_.type, 0);
        }
        return ref;
    }
    // Works in `data` itself, so a caller that wants the input again must pass a copy. The packed
    // side starts at the middle block of the row, which puts a neighbour on either side to reveal
    // stray writes.
    void forward(Slots& data, const PackedArea& out) {
        vst_pass_fwd_rows(record(), layout_, c_.type, c_.count, data.data(), c_.data_stride,
                          out.block(0) + 32 * layout_.packed_block, c_.out_stride, records_.data(), nullptr);
    }
    void inverse(Slots& data, const PackedArea& in) {
        vst_pass_inv_rows(record(), layout_, c_.type, c_.count, data.data(), c_.data_stride,
                          in.block(0) + 32 * layout_.packed_block, c_.out_stride, records_.data(), nullptr);
    }
    // The same middle block for the reading side. It is const; the tests cast that away when they
    // prepare the inverse's input.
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
                // With step 1 the advance multiplies by 1, and current must come back as the same
                // double, not just as a congruent one.
                if (c_.twist != Twist::general) {
                    EXPECT_EQ(now.current.lane[j], old.current.lane[j]) << r;
                } else {
                    // With 12 vectors the record moves on by step^12, which is the twist the first
                    // vector of a following block needs.
                    const int64_t want =
                        mul(residue(old.current.lane[j], p_), power(residue(old.step.lane[j], p_), c_.vectors, p_), p_);
                    EXPECT_EQ(residue(now.current.lane[j], p_), want) << r;
                    // The advanced current need not be balanced, but it has to stay within one and
                    // a half primes in size.
                    EXPECT_LT(std::fabs(now.current.lane[j]), 1.5 * double(p_));
                }
            }
    }

private:
    Case c_;
    BuiltRecord built_;
    int64_t p_;
    VstLayout layout_;
    // The passes advance these in place. records() hands out a reference, so a test that needs the
    // earlier values copies the vector first.
    std::vector<RowTwiddleState> records_;
};

// Single and repeated groups of 4 up to 1024 blocks, blocks of one, two and three packed groups,
// and strides above 1 on either side, which leave gaps that must stay untouched.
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
        // Computed once for both passes: the input is the same each time and only the twists
        // differ.
        const Slots expected = rows.reference(input, false);
        PackedArea out(rows.layout(), rows.blocks() * c.out_stride);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            // After the first pass current holds current * step^q, so the second pass twists
            // vector v by step^(q + v) of the original sequence.
            const std::vector<RowTwiddleState> before = rows.records();
            // Taken anew for each pass, since by the second one the area already holds the first
            // one's output.
            const std::vector<uint8_t> untouched = out.bytes();
            // The pass uses the data as working space; the fresh copy gives the second pass the
            // same input.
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
                    // p is odd, so p / 2 is the largest balanced residue (p - 1) / 2, and the
                    // bound allows one more than that.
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
                // The middle third of each row at a multiple of out_stride. With 12 vectors a
                // block has 288 bytes and a row 864, so bytes 288 to 575 of such a row may change
                // and no others.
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
        // The packed input is prepared once; both passes read it and differ only by their records.
        for (uint64_t r = 0; r < rows.blocks(); ++r) {
            std::vector<double> block(rows.points());
            for (uint64_t t = 0; t < rows.points(); ++t) block[t] = values.at(r, t);
            pack_block(rows.record(), block, const_cast<char*>(rows.out_block(in, r)));
        }
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            const std::vector<RowTwiddleState> before = rows.records();
            const std::vector<uint8_t> packed_before = in.bytes();
            // Spaced by data_stride because reference() gathers its blocks at that stride.
            Slots twisted(rows.layout(), rows.blocks() * c.data_stride);
            for (uint64_t r = 0; r < rows.blocks(); ++r)
                for (uint64_t t = 0; t < rows.points(); ++t) {
                    int64_t x = mul(residue(values.at(r, t), p), rows.twist(before, r, t), p);
                    // Moves a residue from [0, p) to the balanced range: for p = 7, 4 becomes -3
                    // while 3 stays.
                    twisted.at(r * c.data_stride, t) = double(x > p / 2 ? x - p : x);
                }
            const Slots expected = rows.reference(twisted, true);
            Slots data(rows.layout(), rows.blocks() * c.data_stride);
            // Kept to show that the slots between the strided blocks still hold what they were
            // constructed with.
            const Slots blank = data;
            rows.inverse(data, in);
            EXPECT_TRUE(in.bytes() == packed_before);
            EXPECT_TRUE(data.spares_intact());
            for (uint64_t j = 0; j < data.count; ++j)
                for (uint64_t t = 0; t < data.points(); ++t) {
                    if (j % c.data_stride != 0) {
                        ASSERT_EQ(data.at(j, t), blank.at(j, t)) << j;
                    } else {
                        // Checks for a whole number first, since the residue is only meaningful
                        // for one. The size of the output is not tested here, only its class
                        // modulo p.
                        ASSERT_EQ(data.at(j, t), std::rint(data.at(j, t)));
                        ASSERT_EQ(residue(data.at(j, t), p), residue(expected.at(j / c.data_stride, t), p))
                            << "block " << j / c.data_stride << " point " << t;
                    }
                }
            rows.expect_advanced(before);
        }
    }
}

// The leaves of four and eight blocks step by step in scalar arithmetic, lane
// by lane: the same products, sums and roundings in the same order, so the
// packed words, the doubles and the records' twists must match bit for bit.
class ScalarLeaf {
public:
    // The inverse uses the table of inverse roots, so the butterflies below are written with the
    // same names in both directions. The roots are of order 4, of order 8, and the cube of the
    // latter.
    ScalarLeaf(const VstPrimeRecord& record, int radix, bool inverse)
        : radix_(radix), p_(record.prime.lane[0]), q_(record.neg_inverse.lane[0]) {
        const double* const* tables = inverse ? record.scalar_tables_inv : record.scalar_tables;
        w4_ = radix == 4 ? tables[3][2] : tables[2][1];
        w8_ = tables[3][1];
        w8_3_ = tables[3][3];
    }
    double mul(double x, double w) const { return vst_mul_mod(x, w, p_, q_); }
    double reduce(double x) const { return vst_reduce(x, p_, q_); }
    // Block k's twisted x; its twist moves on by its step.
    double twist(RowTwiddleState& record, int lane, double x) const {
        // Uses current before moving it on, so vector 0 is multiplied by current and vector v by
        // current * step^v. This holds only if the points are visited in rising order; the four
        // lanes advance independently.
        const double z = mul(x, record.current.lane[lane]);
        record.current.lane[lane] = mul(record.current.lane[lane], record.step.lane[lane]);
        return z;
    }
    // The butterflies before the last level, on one point of every block.
    void forward(double* y) const {
        // Works from a copy because y is overwritten as it goes. With radix 4 the upper half of y
        // was never set, so zeros stand in for it instead of a read.
        const double x[8] = {y[0], y[1], y[2], y[3], radix_ == 8 ? y[4] : 0, radix_ == 8 ? y[5] : 0,
                             radix_ == 8 ? y[6] : 0, radix_ == 8 ? y[7] : 0};
        if (radix_ == 4) {
            // Leaves pairs for the last level, which the caller does together with the twist: y[0]
            // + y[1] is frequency 0, y[0] - y[1] is 2, y[2] + y[3] is 1 and y[2] - y[3] is 3.
            y[0] = x[0] + x[2], y[2] = x[0] - x[2], y[1] = x[1] + x[3], y[3] = mul(x[1] - x[3], w4_);
            return;
        }
        const double s = x[0] + x[4], d = x[0] - x[4], s2 = x[2] + x[6], d2 = mul(x[2] - x[6], w4_);
        // Where the reductions fall is part of the check. Dropping or moving one can give another
        // representative of the same residue, which the congruence tests accept but the bit
        // comparison does not.
        y[0] = reduce(s + s2), y[2] = reduce(s - s2), y[4] = reduce(d + d2), y[6] = reduce(d - d2);
        const double o = x[1] + x[5], od = mul(x[1] - x[5], w8_), o2 = x[3] + x[7], od2 = mul(x[3] - x[7], w8_3_);
        y[1] = o + o2, y[3] = mul(o - o2, w4_), y[5] = od + od2, y[7] = mul(od - od2, w4_);
    }
    // The butterflies after the first level.
    void inverse(double* y) const {
        // Expects the sums and differences of neighbouring blocks to be formed already. Nothing is
        // divided by the radix.
        if (radix_ == 4) {
            const double z = mul(y[3], w4_), y0 = y[0], y1 = y[1], y2 = y[2];
            y[0] = y0 + y2, y[2] = y0 - y2, y[1] = y1 + z, y[3] = y1 - z;
            return;
        }
        const double s = reduce(y[0] + y[2]), d = y[0] - y[2], s2 = reduce(y[4] + y[6]), d2 = mul(y[4] - y[6], w4_);
        const double o = mul(y[3], w4_), o2 = mul(y[7], w4_);
        // Only some of the sums are reduced: os is, os2 is not because it goes straight into a
        // product.
        const double os = reduce(y[1] + o), od = y[1] - o, os2 = y[5] + o2, od2 = y[5] - o2;
        const double u = mul(os2, w8_), u2 = mul(od2, w8_3_);
        y[0] = s + s2, y[4] = s - s2, y[2] = d + d2, y[6] = d - d2;
        y[1] = os + u, y[5] = os - u, y[3] = od + u2, y[7] = od - u2;
    }
    // The packed field of x: u = r + 2^47 in the low 48 bits.
    uint64_t field(double x) const {
        // rint(x * q_) * p_ takes the multiple of p out of x, as q_ is the negated inverse. The
        // constant is 2^52 + 2^47: between 2^52 and 2^53 a double's lowest mantissa bit is worth
        // 1, so the low 48 bits read r + 2^47 directly. For r = -1 they hold 2^47 - 1.
        const double f = std::fma(std::rint(x * q_), p_, x + 4644337115725824.0);
        uint64_t bits;
        std::memcpy(&bits, &f, 8);
        return bits & ((uint64_t(1) << 48) - 1);
    }

private:
    int radix_;
    double p_, q_, w4_ = 0, w8_ = 0, w8_3_ = 0;
};

// Group g of a packed block: the 48-bit fields of V0..V2 and V3's pieces on top.
void pack_words(const ScalarLeaf& leaf, const double* points, uint64_t* words) {
    // V0 to V2 keep their fields in the low 48 bits, and V3's field is cut into three 16-bit
    // pieces for the tops. A field 0x123456789ABC puts 0x9ABC on word j, 0x5678 on word 4 + j and
    // 0x1234 on word 8 + j; the shift by 48 pushes the higher bits out.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            words[4 * k + j] = leaf.field(points[4 * k + j]) | ((leaf.field(points[12 + j]) >> (16 * k)) << 48);
}
// Undoes pack_words: the low fields give three vectors, the collected tops the fourth, and
// subtracting 2^47 restores the sign. The conversion is exact, as 48 bits fit a double.
void unpack_words(const uint64_t* words, double* points) {
    const uint64_t low = (uint64_t(1) << 48) - 1;
    for (int j = 0; j < 4; ++j) {
        uint64_t top = 0;
        for (int k = 0; k < 3; ++k) {
            points[4 * k + j] = double(words[4 * k + j] & low) - 140737488355328.0;
            top |= (words[4 * k + j] >> 48) << (16 * k);
        }
        points[12 + j] = double(top) - 140737488355328.0;
    }
}

// Comparing the bits tells 0.0 from -0.0, which == treats as equal.
uint64_t bits_of(double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
}

// Inputs at random and at the largest balanced residues of either sign, two
// groups (the second fetched ahead by the inverse), strided blocks, one and
// three packed groups per block.
TEST(VstTwistedRowsTest, LeavesMatchTheScalarStepsBitForBit) {
    std::mt19937_64 rng(23);
    const Case leaves[] = {
        {2, 2, 3, 2, 3, 12, Twist::general}, {3, 2, 2, 1, 5, 4, Twist::general},
        {2, 1, 1, 1, 1, 4, Twist::general},  {3, 2, 1, 3, 7, 12, Twist::general},
    };
    for (const Case& c : leaves) {
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(name(c) + (inverse ? ", inverse" : ", forward"));
            TwistedRows rows(c, rng);
            const int radix = 1 << c.type;
            const ScalarLeaf leaf(rows.record(), radix, inverse);
            const int64_t p = rows.p();
            PackedArea area(rows.layout(), rows.blocks() * c.out_stride);
            Slots data(rows.layout(), rows.blocks() * c.data_stride);
            data.fill_balanced(p, rng);
            std::vector<std::vector<double>> values(rows.blocks(), std::vector<double>(rows.points()));
            for (uint64_t r = 0; r < rows.blocks(); ++r)
                for (uint64_t t = 0; t < rows.points(); ++t) {
                    const int64_t edge = (p - 1) / 2;
                    // About every fifth point is an extreme, negative at even t and positive at
                    // odd t: in block 0, t = 0 gives -edge, t = 5 gives +edge and t = 10 gives
                    // -edge again.
                    values[r][t] = (r + t) % 5 == 0 ? double(t % 2 ? edge : -edge) : data.at(r * c.data_stride, t);
                    // The forward pass reads its input from here, so the chosen extremes have to
                    // be written back; the inverse gets them through the packed area.
                    data.at(r * c.data_stride, t) = values[r][t];
                }
            if (inverse)
                for (uint64_t r = 0; r < rows.blocks(); ++r)
                    pack_block(rows.record(), values[r], const_cast<char*>(rows.out_block(area, r)));

            // The steps, group by group, vector by vector, lane by lane.
            std::vector<RowTwiddleState> records = rows.records();
            std::vector<std::vector<double>> want = values;
            // Twelve words for sixteen points, so a block of 48 points has 36.
            std::vector<std::vector<uint64_t>> words(rows.blocks(), std::vector<uint64_t>(rows.points() * 3 / 4));
            // The scalar steps start from the packed words themselves, the same bytes the inverse
            // pass is given.
            if (inverse)
                for (uint64_t r = 0; r < rows.blocks(); ++r)
                    std::memcpy(words[r].data(), rows.out_block(area, r), words[r].size() * 8);
            for (uint64_t first = 0; first < rows.blocks(); first += radix) {
                std::vector<std::vector<double>> points(radix, std::vector<double>(rows.points()));
                for (int k = 0; k < radix; ++k) {
                    if (inverse)
                        for (uint64_t g = 0; g < c.vectors / 4; ++g)
                            unpack_words(&words[first + k][12 * g], &points[k][16 * g]);
                    else
                        points[k] = values[first + k];
                }
                // Rising t keeps the vectors of a block in order, which the running twist depends
                // on.
                for (uint64_t t = 0; t < rows.points(); ++t) {
                    double y[8];
                    for (int k = 0; k < radix; ++k) y[k] = points[k][t];
                    if (!inverse) leaf.forward(y);
                    // Forward, the last butterfly comes first and then the twist, the sum taking
                    // the record of block k and the difference that of block k + 1. The inverse
                    // twists both inputs before its first butterfly.
                    for (int k = 0; k < radix; k += 2) {
                        const double a = y[k], b = y[k + 1];
                        if (inverse) {
                            const double s = leaf.twist(records[first + k], t % 4, a);
                            const double d = leaf.twist(records[first + k + 1], t % 4, b);
                            y[k] = s + d, y[k + 1] = s - d;
                        } else {
                            y[k] = leaf.twist(records[first + k], t % 4, a + b);
                            y[k + 1] = leaf.twist(records[first + k + 1], t % 4, a - b);
                        }
                    }
                    if (inverse) leaf.inverse(y);
                    for (int k = 0; k < radix; ++k) points[k][t] = y[k];
                }
                for (int k = 0; k < radix; ++k) {
                    if (inverse)
                        want[first + k] = points[k];
                    else
                        for (uint64_t g = 0; g < c.vectors / 4; ++g)
                            pack_words(leaf, &points[k][16 * g], &words[first + k][12 * g]);
                }
            }

            // The scalar steps advanced their own copy of the records, so the pass still starts
            // from the original ones.
            if (inverse)
                rows.inverse(data, area);
            else
                rows.forward(data, area);
            _mm_sfence();
            for (uint64_t r = 0; r < rows.blocks(); ++r) {
                // The records have to agree to the bit too, otherwise the next pass would start
                // from a different representative.
                for (int j = 0; j < 4; ++j)
                    ASSERT_EQ(bits_of(rows.records()[r].current.lane[j]), bits_of(records[r].current.lane[j]))
                        << "record " << r << " lane " << j;
                if (inverse) {
                    for (uint64_t t = 0; t < rows.points(); ++t)
                        ASSERT_EQ(bits_of(data.at(r * c.data_stride, t)), bits_of(want[r][t]))
                            << "block " << r << " point " << t;
                } else {
                    std::vector<uint64_t> got(words[r].size());
                    // Copied out as bytes, because the area is handed out as char and holds no
                    // uint64_t objects to point at.
                    std::memcpy(got.data(), rows.out_block(area, r), got.size() * 8);
                    for (uint64_t w = 0; w < got.size(); ++w)
                        ASSERT_EQ(got[w], words[r][w]) << "block " << r << " word " << w;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kvp
