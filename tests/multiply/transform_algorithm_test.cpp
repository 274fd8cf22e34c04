/*
 * Runs squares and products of TransformAlgorithm over a basecase/Karatsuba multiplier and pins
 * down three limits: the scratch bytes, the bits the tables cover and the words one multiplier
 * takes. The first two tests go through BktTransformAlgorithm, which sizes and builds its
 * multiplier from the scratch and tables carried by a ComputeContext, and compare accepted runs
 * with GMP. The third calls a multiplier directly, with spectra and work buffers of its own. Each
 * limit is tried at its last accepted value and just past it, where the fields of the exception
 * are checked as well.
 */
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "reference_algorithm.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::gmp_product_window;
using test::Guarded;
using test::GuardedScratch;

// A transform algorithm whose multiplier is the basecase/Karatsuba one.
template <typename W>
class BktTransformAlgorithm final : public TransformAlgorithm<W> {
public:
    BktTransformAlgorithm() : TransformAlgorithm<W>(~uint64_t(0), "TST", nullptr, nullptr, nullptr) {}
    // Must describe the same multiplier that build() constructs for this length, since the scratch
    // is divided by these sizes; both therefore rely on the basecase/Karatsuba implementation.
    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override {
        return bkt_algorithm<W>().memory_sizes(spectrum_bytes, work_bytes, length, tasks);
    }
    // Placement new puts the multiplier in the caller's buffer, so the returned pointer owns no
    // memory and must not be deleted. The task count has no effect on this multiplier.
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t) const override {
        return new (buffer) BasecaseKaratsubaMultiplier<W>(length);
    }
};

// Squares and products with exactly work + 2 spectra of scratch equal GMP
// over full and partial windows; one byte less raises BufferTooSmallException
// with an empty name, for squares too, and writes nothing.
template <typename W>
void check_scratch_room() {
    const BktTransformAlgorithm<W> algorithm;
    TransformTableSet tables;
    // With the largest limit the table check cannot trigger, which leaves the scratch size as the
    // one reason for a run to raise.
    tables.limit = ~uint64_t(0);
    std::mt19937_64 rng(41 + sizeof(W));
    struct Shape {
        uint64_t na, nb;  // nb 0: a square
        uint64_t s, e;
    };
    // The windows are [s, e) in words of the product: 5 squared over [0, 10) is the full product,
    // 40x33 over [20, 70) cuts both ends of 73 words, and 1x1 over [1, 2) asks for the high word
    // alone.
    const Shape shapes[] = {{5, 0, 0, 10}, {30, 0, 7, 41}, {12, 9, 0, 21}, {40, 33, 20, 70}, {1, 1, 1, 2}};
    for (const Shape& c : shapes) {
        SCOPED_TRACE(std::to_string(c.na) + "x" + std::to_string(c.nb) + " [" + std::to_string(c.s) + "," +
                     std::to_string(c.e) + ")");
        const bool square = c.nb == 0;
        const auto a = test::random_words<W>(rng, c.na, 1);
        // A square gets a copy of its operand as b, so the GMP check below treats both shapes
        // alike, while the algorithm itself is handed only a.
        const auto b = square ? a : test::random_words<W>(rng, c.nb, 2);
        const uint64_t nb = square ? c.na : c.nb;
        // The requirement follows from the full product length and not from the window: the 40x33
        // case is sized for 73 words although it writes 50.
        const uint64_t need = algorithm.scratch_bytes(c.na + nb, 1);
        // The context is taken by value, so setting the tables changes only this copy.
        auto run = [&](ComputeContext ctx, W* out) {
            ctx.tables = &tables;
            if (square) {
                algorithm.sqr_truncated(ctx, out, c.s, c.e, a.data(), c.na);
            } else {
                algorithm.mul_truncated(ctx, out, c.s, c.e, a.data(), c.na, b.data(), nb);
            }
        };
        {
            GuardedScratch scratch(need);
            Guarded<W> out(c.e - c.s);
            run(scratch.context(), out.data());
            EXPECT_TRUE(scratch.guards_intact());
            EXPECT_TRUE(out.guards_intact());
            EXPECT_EQ(out.contents(), gmp_product_window(a.data(), c.na, b.data(), nb, c.s, c.e));
        }
        GuardedScratch scratch(need - 1);
        // The fill of 7 lets the comparison after the catch show whether the refused run touched
        // the output.
        std::vector<W> out(c.e - c.s, W(7));
        try {
            run(scratch.context(), out.data());
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.buffer_size, need - 1);
            EXPECT_EQ(e.required_size, need);
        }
        EXPECT_EQ(out, std::vector<W>(c.e - c.s, W(7)));
    }
}

TEST(TransformAlgorithm, ScratchOfWorkAndTwoSpectraAndNotOneByteLess) {
    check_scratch_room<uint32_t>();
    check_scratch_room<uint64_t>();
}

// A multiplier longer than the tables cover (or no tables at all) raises
// LimitExceededException with limit 0 and the multiplier's bits.
template <typename W>
void check_table_limit() {
    const BktTransformAlgorithm<W> algorithm;
    const std::vector<W> a(6, W(3));
    // A product of 6 by 6 words has 12 words: 384 bits with 32-bit words, 768 with 64-bit ones.
    const uint64_t bits = 12 * sizeof(W) * 8;
    // Scratch for the full 12 words, so a refusal below comes from the tables and not from lack of
    // room.
    GuardedScratch scratch(algorithm.scratch_bytes(12, 1));
    std::vector<W> out(12);
    TransformTableSet tables;
    // The first value is one bit short of the product; zero stands for a context with no table set
    // at all.
    for (const uint64_t limit : {bits - 1, uint64_t(0)}) {
        tables.limit = limit;
        ComputeContext ctx = scratch.context();
        ctx.tables = limit == 0 ? nullptr : &tables;
        for (const bool square : {true, false}) {
            try {
                if (square) {
                    algorithm.sqr(ctx, out.data(), a.data(), 6);
                } else {
                    algorithm.mul(ctx, out.data(), a.data(), 6, a.data(), 6);
                }
                ADD_FAILURE() << "no exception";
            } catch (const LimitExceededException& e) {
                // The reported limit is 0 even when the tables carry bits - 1, so both refusals
                // look the same to a caller.
                EXPECT_EQ(e.limit, 0u);
                EXPECT_EQ(e.attempted, bits);
            }
        }
    }
    // A limit equal to the multiplier's bits is accepted: the bound is inclusive. The same scratch
    // serves again after the refusals.
    tables.limit = bits;
    ComputeContext ctx = scratch.context();
    ctx.tables = &tables;
    algorithm.sqr(ctx, out.data(), a.data(), 6);
    EXPECT_EQ(out, gmp_product_window(a.data(), 6, a.data(), 6, 0, 12));
}

TEST(TransformAlgorithm, MultiplierBeyondTheTablesRaises) {
    check_table_limit<uint32_t>();
    check_table_limit<uint64_t>();
}

// The basecase/Karatsuba multiplier takes operands and window ends of up to
// bits / 32 words and raises ConvolutionTooSmallException naming its tag one
// word above, in the 32-bit forms and (lengths doubled) in the 64-bit forms.
TEST(SizedMultiplierLengths, OperandAndWindowAtTheLimitPassAndOneMoreRaises) {
    struct Case {
        const char* operation;
        int word_bits;  // the words the operation is called with
    };
    // The names select branches in the lambda below. A name matching no branch would run only the
    // set-up transforms, pass at the limit and then fail with "no exception".
    const Case cases[] = {{"forward", 32},       {"forward", 64},       {"inverse_fsqr", 32}, {"inverse_fsqr", 64},
                          {"inverse_fmul", 32},  {"sqr_r_x", 32},       {"sqr_r_x", 64},      {"mul_rr_xx", 64},
                          {"mul_rr_xx window", 64}, {"mul_rf_xf", 64}, {"sqr_rx_xf", 64}};
    BasecaseKaratsubaMultiplier<uint32_t> m(16);  // 512 bits
    ASSERT_EQ(m.bits, 512u);
    TransformContext ctx;
    std::vector<unsigned char> s1(4096), s2(4096), work(1 << 16);
    // Sixteen 64-bit words are also 32 words of 32 bits, so the longest operands, 17 and 9 words,
    // stay inside the input.
    std::vector<uint64_t> in(16, 1), out(64);
    auto* in32 = reinterpret_cast<const uint32_t*>(in.data());
    auto* out32 = reinterpret_cast<uint32_t*>(out.data());
    for (const Case& c : cases) {
        const std::string op = c.operation;
        for (const uint64_t extra : {0, 1}) {
            SCOPED_TRACE(op + " " + std::to_string(c.word_bits) + "-bit, extra " + std::to_string(extra));
            // 512 bits are 16 words of 32 bits or 8 of 64, so one extra word gives 17 or 9.
            const uint64_t n = (c.word_bits == 32 ? 16 : 8) + extra;  // operand or window end
            const uint64_t h = c.word_bits == 32 ? 8 : 4;             // a half that always fits
            auto call = [&] {
                if (c.word_bits == 32) {
                    // The forward case runs first with n words; the half-length transforms after
                    // it then leave valid spectra in s1 and s2 for the operations that read them.
                    if (op == "forward") m.forward(ctx, work.data(), s1.data(), in32, n);
                    m.forward(ctx, work.data(), s1.data(), in32, h);
                    m.forward(ctx, work.data(), s2.data(), in32, h);
                    if (op == "inverse_fsqr") m.inverse_fsqr(ctx, work.data(), s1.data(), s1.data(), out32, 0, n);
                    if (op == "inverse_fmul") m.inverse_fmul(ctx, work.data(), s1.data(), s2.data(), out32, 0, n);
                    // Here the operand is at the limit while the window stays at 2h = 16 words, so
                    // a refusal can only come from the operand length.
                    if (op == "sqr_r_x") m.sqr_r_x(ctx, work.data(), out32, 0, 2 * h, s1.data(), in32, n);
                } else {
                    if (op == "forward") m.forward(ctx, work.data(), s1.data(), in.data(), n);
                    m.forward(ctx, work.data(), s1.data(), in.data(), h);
                    if (op == "inverse_fsqr")
                        m.inverse_fsqr(ctx, work.data(), s1.data(), s1.data(), out.data(), 0, n);
                    if (op == "sqr_r_x") m.sqr_r_x(ctx, work.data(), out.data(), 0, 2 * h, s1.data(), in.data(), n);
                    if (op == "mul_rr_xx")
                        m.mul_rr_xx(ctx, work.data(), out.data(), 0, 2 * h, s1.data(), in.data(), h, s2.data(),
                                    in.data(), n);
                    // The reverse of the case above: both operands have h words and the window end
                    // n alone reaches or passes the limit.
                    if (op == "mul_rr_xx window")
                        m.mul_rr_xx(ctx, work.data(), out.data(), 0, n, s1.data(), in.data(), h, s2.data(),
                                    in.data(), h);
                    // s1 still holds the h-word transform made at the top of this branch; the
                    // n-word operand gets s2, so the two do not overwrite each other.
                    if (op == "mul_rf_xf")
                        m.mul_rf_xf(ctx, work.data(), out.data(), 0, 2 * h, s2.data(), in.data(), n, s1.data());
                    if (op == "sqr_rx_xf")
                        m.sqr_rx_xf(ctx, work.data(), out.data(), 0, n, s2.data(), in.data(), h, s1.data());
                }
            };
            if (extra == 0) {
                EXPECT_NO_THROW(call());
                continue;
            }
            try {
                call();
                ADD_FAILURE() << "no exception";
            } catch (const ConvolutionTooSmallException& e) {
                EXPECT_EQ(e.function, "BKT");
                EXPECT_EQ(e.convolution_size, 512u);
                // The request is reported in bits: 17 words of 32 give 544, 9 words of 64 give
                // 576.
                EXPECT_EQ(e.requested_size, n * c.word_bits);
                test::ConsoleCapture capture("", false);
                e.print();
                const std::string text = capture.output();
                EXPECT_NE(text.find("In Function: BKT"), std::string::npos) << text;
                EXPECT_NE(text.find("    Convolution Size:   512\n"), std::string::npos) << text;
                // The newline after the number makes the match cover its last digit, so a longer
                // number with the same beginning would not pass.
                EXPECT_NE(text.find("    Requested Size:     " + std::to_string(n * c.word_bits) + "\n"),
                          std::string::npos)
                    << text;
            }
        }
    }
}

}  // namespace
}  // namespace kvp
