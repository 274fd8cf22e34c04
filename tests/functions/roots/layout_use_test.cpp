// Every in-memory Newton function in exactly the memory its layout gives:
// destination, temporaries and product scratch each in a guarded block of
// the layout's figure, with one and with three tasks. A run must give the
// right result (against MPFR) and leave the guards alone; the tables then
// say, block by block, how many bytes at its top the run left unwritten
// (0: it reached the figure) and which check refuses the block one word or
// byte short (null: the run still succeeds in it, with the right result).
// Every refusal is a BufferTooSmallException one unit short of what it asks,
// raised before anything past the block is written.
//
// The precisions cross the functions' boundaries: the kernels (below 10
// words), the first driver level (10), a few levels on Karatsuba products,
// the last top product on the basecase/Karatsuba row (162 64-bit words,
// 324 32-bit words) and the first on the FFT, and several levels on the FFT.
//
// Where the runs stay below their figures:
// - Destinations of the reciprocal, the inverse square roots, the signed
//   power, the golden ratio and the AGM's operands carry a 128-byte margin
//   (LayoutUnits::words_128) above the p + 3 or p + 4 words they check, and
//   the runs write p + 1 to p + 4 words; one word less is never refused. The
//   division (from 10 words), the powers and the n-th root leave one or two
//   words of their p + 2 or p + 4 unwritten.
// - Temporaries are cut in whole 64-byte lines; the last line cut is filled
//   only when its number's words end there. Below 10 words the drivers' word
//   figures are those of a driver level, more than the kernels cut.
// - Product scratch on the basecase/Karatsuba row: the layout is exactly what
//   the product's check asks (the division checks its own figures first),
//   but that multiplier writes less of its spectrum and work areas than it
//   asks for. On the FFT rows the runs write their whole figure, but where
//   the layout plans a longer product than the run makes and the two land
//   on different sizes: the word inverse square root plans its residual
//   product at p + 8 words and makes it at p + 6 (at 155 64-bit words the
//   figure is an FFT's, the run a basecase/Karatsuba product); the word power
//   (and so the signed power) plans squares of 2p + 8 words and makes them
//   at 2p + 6; the float power and the n-th root plan squares of 2p + 10 and
//   make them at 2p + 8, the n-th root's of a half-precision estimate
//   shorter still.
// - The kernels' scratch is planned for a product of e + 8 words; their
//   products of a few words take much less, also when a driver below 10
//   words runs them. The n-th root kernel's record is planned once, at 10
//   words.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/reciprocal.h"
#include "functions/roots/agm.h"
#include "functions/roots/golden_ratio.h"
#include "functions/roots/nth_root.h"
#include "functions/roots/power.h"
#include "functions/roots/roots_fixture.h"
#include "platform/memory/aligned_buffer.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::kBits;
using test::Mpfr;

// The checks that refuse a block one unit short: the cuts of temporaries,
// the product scratch, the destination's capacity of the kernels, the
// division's check of its figures, the float power's check of its
// destination (also the n-th root's), and the short product of the division
// below 10 words.
constexpr const char* kCut = "LinearWordBuffer::cut_from_bottom()";
constexpr const char* kProduct = "TransformHelper::TransformHelper()";
constexpr const char* kReciprocalKernelCheck = "Reciprocal_BigFloatR_E::run()";
constexpr const char* kInvsqrtWordKernelCheck = "InvsqrtWord_BigFloatR_E::run()";
constexpr const char* kInvsqrtFloatKernelCheck = "InvsqrtFloat_BigFloatR_E::run()";
constexpr const char* kDivisionCheck = "Division_BigFloatR::run()";
constexpr const char* kFloatPowerCheck = "Power_BF_uL_BigFloatR::run()";
constexpr const char* kMultiply = "BigFloat::set_mul()";

// ---- the functions as runs in blocks ----

// One block of a run: the layout's figure in bytes and its unit (a word or
// a byte).
struct Block {
    uint64_t bytes;
    uint64_t unit;
};

using Blocks = std::vector<std::unique_ptr<GuardedBlock>>;

// A function planned for (p, tasks): its blocks, and its run in them, which
// returns log2 of the result's relative error.
struct Run {
    std::vector<Block> blocks;
    std::function<double(const Blocks&)> run;
    double bound;  // the largest error allowed
};

template <typename W>
Block words(uint64_t count) {
    return Block{count * sizeof(W), sizeof(W)};
}
Block bytes(uint64_t count) { return Block{count, 1}; }

AlignedBufferC whole(const GuardedBlock& block) { return AlignedBufferC{block.data(), block.bytes()}; }

// A positive argument: n random words, the lowest at word position
// `exponent`.
template <typename W>
struct Argument {
    mutable std::vector<W> words;
    int64_t exponent;

    Argument(uint64_t seed, uint64_t n, int64_t exponent_in) : exponent(exponent_in) {
        std::mt19937_64 rng(seed);
        words = test::random_float_words<W>(rng, n);
    }
    BigFloat<W> view() const { return test::view_of(words, exponent, 1); }
    void to_mpfr(mpfr_t out) const { test::mpfr_of(out, view()); }
    // Copied into a destination that the run replaces.
    void load(BigFloat<W>& v) const {
        std::copy(words.begin(), words.end(), v.words);
        v.length = words.size();
        v.exponent = exponent;
        v.sign = 1;
    }
};

// log2 of the relative error of `got` against the value `want` sets.
template <typename W>
double error_of(const BigFloat<W>& got, uint64_t p, const std::function<void(mpfr_t, mpfr_prec_t)>& want) {
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kBits<W> * (p + 8) + 64);
    Mpfr value(bits);
    want(value.v, bits);
    return test::relative_error_bits(got, value.v);
}

template <typename W>
double bound(uint64_t p, double slack) {
    return slack - static_cast<double>(kBits<W> * p);
}

// A word of 31 or 64 significant bits, for the word functions.
template <typename W>
constexpr W kWord = static_cast<W>(0x9E3779B97F4A7C15ull);

using Want = std::function<void(mpfr_t, mpfr_prec_t)>;

// What a run finds in its blocks: its destination in the first, the
// context's scratch in the last, and with three blocks the middle one as a
// workspace (the AGM reads it as its second operand instead).
template <typename W>
struct Space {
    const Blocks& blocks;
    BigFloat<W> T;
    ComputeContext context;
    W* workspace = nullptr;
    uint64_t words = 0;

    Space(const Blocks& b, uint64_t tasks)
        : blocks(b), T(test::float_in<W>(*b[0])), context(test::roots_context(*b.back(), tasks)) {
        if (b.size() == 3) {
            workspace = b[1]->words<W>();
            words = b[1]->bytes() / sizeof(W);
        }
    }
};

// A function planned for (p, tasks) run in `blocks`: `body` leaves its
// result in the space's T, `want` sets the true value, and the error may be
// `slack` bits above p words.
template <typename W>
Run in_blocks(std::vector<Block> blocks, uint64_t p, uint64_t tasks, double slack, Want want,
              std::function<void(Space<W>&)> body) {
    return Run{std::move(blocks),
               [=](const Blocks& b) {
                   Space<W> s(b, tasks);
                   body(s);
                   return error_of<W>(s.T, p, want);
               },
               bound<W>(p, slack)};
}

// The blocks of a NewtonLayout: result, temporaries, scratch.
template <typename W>
std::vector<Block> newton_blocks(const NewtonLayout<W>& L) {
    return {words<W>(L.result_words), words<W>(L.temp_words), bytes(L.scratch_bytes)};
}

// The record a planner fills from its arguments.
template <typename Layout, typename Plan, typename... Args>
Layout planned(Plan plan, Args... args) {
    Layout L;
    plan(L, args...);
    return L;
}

// The true values: 1/x, 1/sqrt(x) and x^(-1/n) of an argument, 1/sqrt(w)
// and w^e of the word.
template <typename W>
Want one_over(std::shared_ptr<const Argument<W>> x) {
    return [x](mpfr_t v, mpfr_prec_t) {
        x->to_mpfr(v);
        mpfr_ui_div(v, 1, v, MPFR_RNDN);
    };
}

template <typename W>
Want inverse_sqrt(std::shared_ptr<const Argument<W>> x) {
    return [x](mpfr_t v, mpfr_prec_t) {
        x->to_mpfr(v);
        mpfr_rec_sqrt(v, v, MPFR_RNDN);
    };
}

template <typename W>
Want inverse_nth_root(std::shared_ptr<const Argument<W>> x, W degree) {
    return [x, degree](mpfr_t v, mpfr_prec_t) {
        x->to_mpfr(v);
        mpfr_rootn_ui(v, v, degree, MPFR_RNDN);
        mpfr_ui_div(v, 1, v, MPFR_RNDN);
    };
}

template <typename W>
Want word_inverse_sqrt() {
    return [](mpfr_t v, mpfr_prec_t) {
        mpfr_set_ui(v, kWord<W>, MPFR_RNDN);
        mpfr_rec_sqrt(v, v, MPFR_RNDN);
    };
}

template <typename W>
Want word_power_of(int64_t e) {
    return [e](mpfr_t v, mpfr_prec_t) {
        mpfr_set_ui(v, kWord<W>, MPFR_RNDN);
        mpfr_pow_si(v, v, e, MPFR_RNDN);
    };
}

template <typename W>
Run reciprocal(uint64_t p, uint64_t tasks) {
    const auto x = std::make_shared<Argument<W>>(p + 1, p + 5, -2);
    const auto L = planned<ReciprocalLayout<W>>(plan_newton_memory_b<W>, p, tasks);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 4, one_over<W>(x), [=](Space<W>& s) {
        const Reciprocal_BigFloatR<W> object(p, tasks);
        object.run(s.context, nullptr, s.T, x->view(), p, s.workspace, s.words);
    });
}

// The kernel alone in its own record (the first level's figures).
template <typename W>
Run reciprocal_kernel(uint64_t p, uint64_t tasks) {
    const auto x = std::make_shared<Argument<W>>(p + 2, p + 5, -2);
    const auto L = planned<ReciprocalKernelLayout<W>>(plan_reciprocal_kernel_memory<W>, p, tasks);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 4, one_over<W>(x), [=](Space<W>& s) {
        const Reciprocal_BigFloatR_E<W> object{p, tasks};
        object.run(s.context, s.T, x->view(), p, s.workspace, s.words);
    });
}

template <typename W>
Run division(uint64_t p, uint64_t tasks) {
    const auto a = std::make_shared<Argument<W>>(p + 3, p + 5, 1);
    const auto d = std::make_shared<Argument<W>>(p + 4, p + 5, -2);
    const auto want = [a, d](mpfr_t v, mpfr_prec_t bits) {
        Mpfr divisor(bits);
        a->to_mpfr(v);
        d->to_mpfr(divisor.v);
        mpfr_div(v, v, divisor.v, MPFR_RNDN);
    };
    const auto L = planned<DivisionLayout<W>>(plan_newton_memory_full<W>, p, tasks);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 4, want, [=](Space<W>& s) {
        const Division_BigFloatR<W> object(p, tasks);
        object.run(s.context, nullptr, s.T, a->view(), d->view(), s.workspace, s.words);
    });
}

template <typename W>
Run invsqrt_word(uint64_t p, uint64_t tasks) {
    const auto L = planned<InvsqrtLayout<W>>(plan_newton_memory<W>, p, tasks);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 4, word_inverse_sqrt<W>(), [=](Space<W>& s) {
        const InvsqrtWord_BigFloatR<W> object(p, tasks);
        object.run(s.context, nullptr, s.T, kWord<W>, p, s.workspace, s.words);
    });
}

template <typename W>
Run invsqrt_word_kernel(uint64_t p, uint64_t tasks) {
    const auto L = planned<InvsqrtKernelLayout<W>>(plan_invsqrt_kernel_memory<W>, p);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 4, word_inverse_sqrt<W>(), [=](Space<W>& s) {
        const InvsqrtWord_BigFloatR_E<W> object{p};
        object.run(s.context, s.T, kWord<W>, p, s.workspace, s.words);
    });
}

template <typename W>
Run invsqrt_float(uint64_t p, uint64_t tasks) {
    const auto x = std::make_shared<Argument<W>>(p + 5, p + 5, -3);
    const auto L = planned<InvsqrtLayout<W>>(plan_newton_memory_ext<W>, p, tasks);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 4, inverse_sqrt<W>(x), [=](Space<W>& s) {
        const InvsqrtFloat_BigFloatR<W> object(p, tasks);
        object.run(s.context, nullptr, s.T, x->view(), p, s.workspace, s.words);
    });
}

template <typename W>
Run invsqrt_float_kernel(uint64_t p, uint64_t tasks) {
    const auto x = std::make_shared<Argument<W>>(p + 6, p + 5, -3);
    const auto L = planned<InvsqrtKernelLayout<W>>(plan_invsqrt_float_kernel_memory<W>, p);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 4, inverse_sqrt<W>(x), [=](Space<W>& s) {
        const InvsqrtFloat_BigFloatR_E<W> object{p};
        object.run(s.context, s.T, x->view(), p, s.workspace, s.words);
    });
}

// x^(-1/3) (the expanded form of odd degrees) or x^(-1/4) (the factored form
// of even ones).
template <typename W>
Run nth_root(uint64_t p, uint64_t tasks, W degree) {
    const auto x = std::make_shared<Argument<W>>(p + 7, p + 5, -3);
    const auto L = planned<NthRootLayout<W>>(plan_nth_root_memory<W>, p, tasks);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 8, inverse_nth_root<W>(x, degree), [=](Space<W>& s) {
        const InvNthRootFloat_BigFloatR_P<W> object(p, tasks);
        object.run(s.context, nullptr, s.T, degree, x->view(), p, s.workspace, s.words);
    });
}

// The kernel in the base record: y, its two temporaries and the scratch
// (one task).
template <typename W>
Run nth_root_kernel(uint64_t p, W degree) {
    const auto x = std::make_shared<Argument<W>>(p + 8, p + 5, -3);
    const auto L = planned<NthRootBaseLayout<W>>(plan_nth_root_base_memory<W>, uint64_t(10));
    const std::vector<Block> blocks = {words<W>(L.result_words), words<W>(L.y1_words), words<W>(L.y2_words),
                                       bytes(L.scratch_bytes)};
    return in_blocks<W>(blocks, p, 1, 8, inverse_nth_root<W>(x, degree), [=](Space<W>& s) {
        const InvNthRootFloat_BigFloatR_E<W> object(L.p);
        BigFloat<W> T1 = test::float_in<W>(*s.blocks[1]), T2 = test::float_in<W>(*s.blocks[2]);
        object.run(s.context, s.T, degree, x->view(), p, T1, T2);
    });
}

// A word to the power 2p + 3: more than p words.
template <typename W>
Run word_power(uint64_t p, uint64_t tasks) {
    const uint64_t e = 2 * p + 3;
    const auto L = planned<WordPowerLayout<W>>(plan_word_power_memory<W>, p, tasks);
    return in_blocks<W>({words<W>(L.result_words), bytes(L.scratch_bytes)}, p, tasks, 16,
                        word_power_of<W>(static_cast<int64_t>(e)), [=](Space<W>& s) {
                            const Power_uW_uL_BigFloatR<W> object(p, tasks);
                            object.run(s.context, nullptr, s.T, kWord<W>, e, p);
                        });
}

template <typename W>
Run float_power(uint64_t p, uint64_t tasks) {
    const auto x = std::make_shared<Argument<W>>(p + 9, p + 5, -3);
    const uint64_t e = 37;
    const auto want = [x, e](mpfr_t v, mpfr_prec_t) {
        x->to_mpfr(v);
        mpfr_pow_ui(v, v, e, MPFR_RNDN);
    };
    const auto L = planned<SquarePowerLayout<W>>(plan_square_power_memory<W>, p, tasks);
    return in_blocks<W>({words<W>(L.result_words), bytes(L.scratch_bytes)}, p, tasks, 16, want, [=](Space<W>& s) {
        const Power_BF_uL_BigFloatR<W> object(p, tasks);
        object.run(s.context, nullptr, s.T, x->view(), e, p);
    });
}

// A word to the power -(2p + 3): the power in the workspace, then its
// reciprocal.
template <typename W>
Run signed_power(uint64_t p, uint64_t tasks) {
    const int64_t e = -static_cast<int64_t>(2 * p + 3);
    const auto L = planned<PowerPairLayout<W>>(plan_newton_memory_pair<W>, p, tasks);
    return in_blocks<W>(newton_blocks<W>(L), p, tasks, 16, word_power_of<W>(e), [=](Space<W>& s) {
        const Power_uW_sL_BigFloatR<W> object(p, tasks);
        object.run(s.context, nullptr, s.T, kWord<W>, e, p, s.workspace, s.workspace + s.words);
    });
}

// AGM(a, b): both operands in blocks of the layout's result words, the
// workspace one block.
template <typename W>
Run agm2(uint64_t p, uint64_t tasks) {
    const auto a = std::make_shared<Argument<W>>(p + 10, p + 2, -1);
    const auto c = std::make_shared<Argument<W>>(p + 11, p + 2, 0);
    const auto want = [a, c](mpfr_t v, mpfr_prec_t bits) {
        Mpfr u(bits), w(bits);
        a->to_mpfr(u.v);
        c->to_mpfr(w.v);
        mpfr_agm(v, u.v, w.v, MPFR_RNDN);
    };
    const auto L = planned<AgmLayout<W>>(plan_agm_memory<W>, p, tasks);
    const std::vector<Block> blocks = {words<W>(L.result_words), words<W>(L.result_words), bytes(L.scratch_bytes)};
    return in_blocks<W>(blocks, p, tasks, 4, want, [=](Space<W>& s) {
        const AGM2_BigFloatR<W> object(p, tasks);
        BigFloat<W> B = test::float_in<W>(*s.blocks[1]);
        a->load(s.T);
        c->load(B);
        object.run(test::newton_context(tasks), nullptr, s.T, B, p, whole(*s.blocks[2]));
    });
}

template <typename W>
Run agm1(uint64_t p, uint64_t tasks) {
    const auto x = std::make_shared<Argument<W>>(p + 12, p + 2, 0);
    const auto want = [x](mpfr_t v, mpfr_prec_t bits) {
        Mpfr u(bits);
        x->to_mpfr(u.v);
        mpfr_set_ui(v, 1, MPFR_RNDN);
        mpfr_agm(v, v, u.v, MPFR_RNDN);
    };
    const auto L = planned<Agm1Layout<W>>(plan_agm1_memory<W>, p, tasks);
    return in_blocks<W>({words<W>(L.agm.result_words), bytes(L.bytes)}, p, tasks, 4, want, [=](Space<W>& s) {
        const AGM1_BigFloatR<W> object(p, tasks);
        x->load(s.T);
        object.run(test::newton_context(tasks), nullptr, s.T, p, whole(*s.blocks[1]));
    });
}

// The golden ratio: the word inverse square root's layout, its workspace and
// scratch as one block.
Run golden_ratio(uint64_t p, uint64_t tasks) {
    const auto want = [](mpfr_t v, mpfr_prec_t) {
        mpfr_sqrt_ui(v, 5, MPFR_RNDN);
        mpfr_add_ui(v, v, 1, MPFR_RNDN);
        mpfr_div_2ui(v, v, 1, MPFR_RNDN);
    };
    const auto L = planned<InvsqrtLayout<uint64_t>>(plan_newton_memory<uint64_t>, p, tasks);
    const std::vector<Block> blocks = {words<uint64_t>(L.result_words), bytes(8 * L.temp_words + L.scratch_bytes)};
    return in_blocks<uint64_t>(blocks, p, tasks, 4, want, [=](Space<uint64_t>& s) {
        const GoldenRatio_BigFloatR object(p, tasks);
        bool fresh = true;
        GoldenRatio_BigFloatR::run(object, fresh, test::newton_context(tasks), nullptr, s.T, whole(*s.blocks[1]));
    });
}

// ---- the measure ----

// What a table says of one block: the bytes left unwritten at its top, the
// check that refuses it one unit short (null: none does).
struct Top {
    uint64_t unwritten;
    const char* refused_by;
};

struct Row {
    int bits;  // 32 or 64
    uint64_t p;
    std::vector<Top> blocks;
};

// The bytes each block's run reached: two runs over different fills see
// every byte written, whatever its value.
std::vector<uint64_t> reached(const Run& r) {
    std::vector<uint64_t> top(r.blocks.size(), 0);
    for (const unsigned char fill : {0x5A, 0xA5}) {
        Blocks blocks;
        for (const Block& b : r.blocks) blocks.push_back(std::make_unique<GuardedBlock>(b.bytes, fill));
        EXPECT_LE(r.run(blocks), r.bound);
        for (size_t i = 0; i < blocks.size(); i++) {
            EXPECT_TRUE(blocks[i]->guards_intact()) << "block " << i;
            top[i] = std::max(top[i], blocks[i]->high_water());
        }
    }
    return top;
}

// The run with block i one unit short: the function that refuses it, or
// "none" when it runs (to the right result).
std::string one_unit_short(const Run& r, size_t i) {
    Blocks blocks;
    for (size_t k = 0; k < r.blocks.size(); k++)
        blocks.push_back(std::make_unique<GuardedBlock>(r.blocks[k].bytes - (k == i ? r.blocks[k].unit : 0)));
    std::string refused_by = "none";
    try {
        EXPECT_LE(r.run(blocks), r.bound);
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.required_size, e.buffer_size + 1) << e.function;
        refused_by = e.function;
    }
    for (const auto& b : blocks) EXPECT_TRUE(b->guards_intact());
    return refused_by;
}

template <typename W>
void expect_rows(const std::vector<Row>& rows, const std::function<Run(uint64_t p, uint64_t tasks)>& make) {
    for (const Row& row : rows) {
        if (row.bits != static_cast<int>(kBits<W>)) continue;
        for (const uint64_t tasks : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "p " << row.p << ", " << tasks << " tasks");
            const Run r = make(row.p, tasks);
            ASSERT_EQ(r.blocks.size(), row.blocks.size());
            const std::vector<uint64_t> top = reached(r);
            for (size_t i = 0; i < r.blocks.size(); i++) {
                SCOPED_TRACE(testing::Message() << "block " << i << " of " << r.blocks[i].bytes << " bytes");
                EXPECT_EQ(r.blocks[i].bytes - top[i], row.blocks[i].unwritten);
                const char* refused_by = row.blocks[i].refused_by;
                EXPECT_EQ(one_unit_short(r, i), refused_by == nullptr ? "none" : refused_by);
            }
        }
    }
}

KVP_WORD_TYPED_SUITE(LayoutUse);

// The scratch a run in its layout misses: the bytes added to its last block
// until the run goes through, each time what the refusing check asked for
// above what it held.
struct Shortfall {
    uint64_t held;    // what the product check first held
    uint64_t asked;   // and asked for
    uint64_t missing; // the bytes the last block lacks
};

Shortfall shortfall_of(const Run& r) {
    Shortfall s{0, 0, 0};
    for (int attempt = 0; attempt < 16; attempt++) {
        Blocks blocks;
        for (size_t k = 0; k < r.blocks.size(); k++) {
            const uint64_t added = k + 1 == r.blocks.size() ? s.missing : 0;
            blocks.push_back(std::make_unique<GuardedBlock>(r.blocks[k].bytes + added));
        }
        try {
            EXPECT_LE(r.run(blocks), r.bound);
            for (const auto& b : blocks) EXPECT_TRUE(b->guards_intact());
            return s;
        } catch (const BufferTooSmallException& e) {
            for (const auto& b : blocks) EXPECT_TRUE(b->guards_intact());
            EXPECT_EQ(e.function, kProduct);
            if (attempt == 0) {
                s.held = e.buffer_size;
                s.asked = e.required_size;
            }
            s.missing += e.required_size - e.buffer_size;
        }
    }
    ADD_FAILURE() << "no end";
    return s;
}

// ---- the tables ----

// Rows {word bits, p, {unwritten bytes, refusing check} per block}; blocks
// in the order result, temporaries, scratch unless said otherwise.

const std::vector<Row> kReciprocal = {
    {64, 9, {{136, nullptr}, {8, kCut}, {696, nullptr}}},
    {64, 10, {{128, nullptr}, {0, kCut}, {296, kProduct}}},
    {64, 40, {{144, nullptr}, {8, kCut}, {2048, kProduct}}},
    {64, 150, {{144, nullptr}, {16, kCut}, {4568, kProduct}}},
    {64, 160, {{144, nullptr}, {40, kCut}, {0, kProduct}}},
    {64, 600, {{144, nullptr}, {8, kCut}, {0, kProduct}}},
    {32, 9, {{132, nullptr}, {68, nullptr}, {444, nullptr}}},
    {32, 10, {{128, nullptr}, {32, kCut}, {180, kProduct}}},
    {32, 80, {{136, nullptr}, {20, kCut}, {1680, kProduct}}},
    {32, 310, {{136, nullptr}, {8, kCut}, {4572, kProduct}}},
    {32, 320, {{136, nullptr}, {52, kCut}, {0, kProduct}}},
    {32, 1200, {{136, nullptr}, {20, kCut}, {0, kProduct}}},
};

const std::vector<Row> kReciprocalKernel = {
    {64, 1, {{8, kReciprocalKernelCheck}, {24, kCut}, {472, nullptr}}},
    {64, 5, {{8, kReciprocalKernelCheck}, {40, kCut}, {488, nullptr}}},
    {64, 9, {{8, kReciprocalKernelCheck}, {8, kCut}, {696, nullptr}}},
    {32, 1, {{4, kReciprocalKernelCheck}, {44, kCut}, {236, nullptr}}},
    {32, 5, {{4, kReciprocalKernelCheck}, {20, kCut}, {276, nullptr}}},
    {32, 9, {{4, kReciprocalKernelCheck}, {4, kCut}, {444, nullptr}}},
};

const std::vector<Row> kDivision = {
    {64, 1, {{0, kMultiply}, {216, kDivisionCheck}, {600, kDivisionCheck}}},
    {64, 9, {{0, kMultiply}, {136, kDivisionCheck}, {1560, kDivisionCheck}}},
    {64, 10, {{8, nullptr}, {48, kDivisionCheck}, {352, kDivisionCheck}}},
    {64, 40, {{8, nullptr}, {56, kDivisionCheck}, {2112, kDivisionCheck}}},
    {64, 150, {{8, nullptr}, {64, kDivisionCheck}, {4608, kDivisionCheck}}},
    {64, 160, {{8, nullptr}, {24, kDivisionCheck}, {0, kDivisionCheck}}},
    {64, 600, {{8, nullptr}, {56, kDivisionCheck}, {0, kDivisionCheck}}},
    {32, 1, {{0, kMultiply}, {236, kDivisionCheck}, {300, kDivisionCheck}}},
    {32, 9, {{0, kMultiply}, {196, kDivisionCheck}, {556, kDivisionCheck}}},
    {32, 10, {{4, nullptr}, {24, kDivisionCheck}, {176, kDivisionCheck}}},
    {32, 80, {{4, nullptr}, {12, kDivisionCheck}, {1868, kDivisionCheck}}},
    {32, 310, {{4, nullptr}, {64, kDivisionCheck}, {4600, kDivisionCheck}}},
    {32, 320, {{4, nullptr}, {44, kDivisionCheck}, {0, kDivisionCheck}}},
    {32, 1200, {{4, nullptr}, {12, kDivisionCheck}, {0, kDivisionCheck}}},
};

const std::vector<Row> kInvsqrtWord = {
    {64, 9, {{136, nullptr}, {72, nullptr}, {728, nullptr}}},
    {64, 10, {{136, nullptr}, {0, kCut}, {328, kProduct}}},
    {64, 40, {{152, nullptr}, {8, kCut}, {2328, nullptr}}},
    {64, 150, {{152, nullptr}, {16, kCut}, {5160, nullptr}}},
    {64, 155, {{152, nullptr}, {0, kCut}, {6616, nullptr}}},
    {64, 160, {{152, nullptr}, {40, kCut}, {0, kProduct}}},
    {64, 600, {{152, nullptr}, {8, kCut}, {0, kProduct}}},
    {32, 9, {{132, nullptr}, {68, nullptr}, {460, nullptr}}},
    {32, 10, {{132, nullptr}, {32, kCut}, {196, kProduct}}},
    {32, 80, {{140, nullptr}, {20, kCut}, {1836, nullptr}}},
    {32, 310, {{140, nullptr}, {8, kCut}, {5188, nullptr}}},
    {32, 317, {{140, nullptr}, {60, kCut}, {7868, nullptr}}},
    {32, 320, {{140, nullptr}, {52, kCut}, {0, kProduct}}},
    {32, 1200, {{140, nullptr}, {20, kCut}, {0, kProduct}}},
};

const std::vector<Row> kInvsqrtWordKernel = {
    {64, 1, {{8, kInvsqrtWordKernelCheck}, {24, kCut}, {480, nullptr}}},
    {64, 5, {{8, kInvsqrtWordKernelCheck}, {40, kCut}, {504, nullptr}}},
    {64, 9, {{8, kInvsqrtWordKernelCheck}, {8, kCut}, {728, nullptr}}},
    {32, 1, {{4, kInvsqrtWordKernelCheck}, {44, kCut}, {240, nullptr}}},
    {32, 5, {{4, kInvsqrtWordKernelCheck}, {20, kCut}, {284, nullptr}}},
    {32, 9, {{4, kInvsqrtWordKernelCheck}, {4, kCut}, {460, nullptr}}},
};

const std::vector<Row> kInvsqrtFloat = {
    {64, 1, {{144, nullptr}, {88, nullptr}, {208, kProduct}}},
    {64, 7, {{144, nullptr}, {24, kCut}, {368, kProduct}}},
    {64, 10, {{136, nullptr}, {0, kCut}, {1096, nullptr}}},
    {64, 40, {{144, nullptr}, {8, kCut}, {1992, kProduct}}},
    {64, 100, {{144, nullptr}, {24, kCut}, {3960, kProduct}}},
    {64, 150, {{144, nullptr}, {16, kCut}, {0, kProduct}}},
    {64, 600, {{144, nullptr}, {8, kCut}, {0, kProduct}}},
    {32, 1, {{136, nullptr}, {108, nullptr}, {104, kProduct}}},
    {32, 9, {{136, nullptr}, {68, nullptr}, {232, kProduct}}},
    {32, 10, {{132, nullptr}, {32, kCut}, {228, kProduct}}},
    {32, 80, {{136, nullptr}, {20, kCut}, {1844, kProduct}}},
    {32, 200, {{136, nullptr}, {36, kCut}, {3828, kProduct}}},
    {32, 310, {{136, nullptr}, {8, kCut}, {0, kProduct}}},
    {32, 1200, {{136, nullptr}, {20, kCut}, {0, kProduct}}},
};

const std::vector<Row> kInvsqrtFloatKernel = {
    {64, 1, {{16, kInvsqrtFloatKernelCheck}, {24, kCut}, {208, kProduct}}},
    {64, 2, {{16, kInvsqrtFloatKernelCheck}, {72, nullptr}, {200, kProduct}}},
    {64, 3, {{16, kInvsqrtFloatKernelCheck}, {56, kCut}, {240, kProduct}}},
    {32, 1, {{8, kInvsqrtFloatKernelCheck}, {44, kCut}, {104, kProduct}}},
    {32, 2, {{8, kInvsqrtFloatKernelCheck}, {36, kCut}, {100, kProduct}}},
    {32, 3, {{8, kInvsqrtFloatKernelCheck}, {28, kCut}, {152, kProduct}}},
    {32, 4, {{8, kInvsqrtFloatKernelCheck}, {20, kCut}, {148, kProduct}}},
    {32, 7, {{8, kInvsqrtFloatKernelCheck}, {12, kCut}, {184, kProduct}}},
};

const std::vector<Row> kNthRootOdd = {
    {64, 9, {{8, kFloatPowerCheck}, {24, kCut}, {1584, nullptr}}},
    {64, 10, {{16, nullptr}, {32, kCut}, {1600, nullptr}}},
    {64, 40, {{8, kFloatPowerCheck}, {56, kCut}, {3920, nullptr}}},
    {64, 150, {{8, kFloatPowerCheck}, {64, kCut}, {3712, nullptr}}},
    {64, 160, {{8, kFloatPowerCheck}, {24, kCut}, {3712, nullptr}}},
    {64, 600, {{8, kFloatPowerCheck}, {56, kCut}, {0, kProduct}}},
    {32, 9, {{4, kFloatPowerCheck}, {12, kCut}, {472, nullptr}}},
    {32, 10, {{8, nullptr}, {16, kCut}, {480, nullptr}}},
    {32, 80, {{4, kFloatPowerCheck}, {12, kCut}, {3480, nullptr}}},
    {32, 310, {{4, kFloatPowerCheck}, {64, kCut}, {3712, nullptr}}},
    {32, 320, {{4, kFloatPowerCheck}, {44, kCut}, {3712, nullptr}}},
    {32, 1200, {{4, kFloatPowerCheck}, {12, kCut}, {0, kProduct}}},
};

const std::vector<Row> kNthRootEven = {
    {64, 9, {{8, kFloatPowerCheck}, {24, kCut}, {1480, nullptr}}},
    {64, 10, {{16, nullptr}, {32, kCut}, {1496, nullptr}}},
    {64, 40, {{8, kFloatPowerCheck}, {56, kCut}, {3888, nullptr}}},
    {64, 150, {{8, kFloatPowerCheck}, {64, kCut}, {3712, nullptr}}},
    {64, 160, {{8, kFloatPowerCheck}, {24, kCut}, {3712, nullptr}}},
    {64, 600, {{8, kFloatPowerCheck}, {56, kCut}, {0, kProduct}}},
    {32, 9, {{4, kFloatPowerCheck}, {12, kCut}, {356, nullptr}}},
    {32, 10, {{8, nullptr}, {16, kCut}, {364, nullptr}}},
    {32, 80, {{4, kFloatPowerCheck}, {12, kCut}, {3480, nullptr}}},
    {32, 310, {{4, kFloatPowerCheck}, {64, kCut}, {3712, nullptr}}},
    {32, 320, {{4, kFloatPowerCheck}, {44, kCut}, {3712, nullptr}}},
    {32, 1200, {{4, kFloatPowerCheck}, {12, kCut}, {0, kProduct}}},
};

const std::vector<Row> kNthRootKernelOdd = {
    {64, 1, {{72, nullptr}, {104, nullptr}, {88, nullptr}, {2224, nullptr}}},
    {64, 5, {{40, nullptr}, {56, nullptr}, {56, nullptr}, {1760, nullptr}}},
    {64, 9, {{8, kFloatPowerCheck}, {32, nullptr}, {24, nullptr}, {1584, nullptr}}},
    {32, 1, {{36, nullptr}, {48, nullptr}, {44, nullptr}, {792, nullptr}}},
    {32, 5, {{20, nullptr}, {28, nullptr}, {28, nullptr}, {496, nullptr}}},
    {32, 9, {{4, kFloatPowerCheck}, {16, nullptr}, {12, nullptr}, {472, nullptr}}},
};

const std::vector<Row> kNthRootKernelEven = {
    {64, 1, {{72, nullptr}, {104, nullptr}, {88, nullptr}, {1600, nullptr}}},
    {64, 5, {{40, nullptr}, {56, nullptr}, {56, nullptr}, {1536, nullptr}}},
    {64, 9, {{8, kFloatPowerCheck}, {32, nullptr}, {24, nullptr}, {1480, nullptr}}},
    {32, 1, {{36, nullptr}, {48, nullptr}, {44, nullptr}, {416, nullptr}}},
    {32, 5, {{20, nullptr}, {28, nullptr}, {28, nullptr}, {384, nullptr}}},
    {32, 9, {{4, kFloatPowerCheck}, {16, nullptr}, {12, nullptr}, {356, nullptr}}},
};

const std::vector<Row> kWordPower = {
    {64, 9, {{8, nullptr}, {1120, nullptr}}},
    {64, 10, {{8, nullptr}, {1232, nullptr}}},
    {64, 40, {{8, nullptr}, {3744, nullptr}}},
    {64, 150, {{16, nullptr}, {0, kProduct}}},
    {64, 160, {{16, nullptr}, {0, kProduct}}},
    {64, 600, {{16, nullptr}, {0, kProduct}}},
    {32, 9, {{4, nullptr}, {240, kProduct}}},
    {32, 10, {{4, nullptr}, {296, nullptr}}},
    {32, 80, {{8, nullptr}, {3464, nullptr}}},
    {32, 310, {{8, nullptr}, {0, kProduct}}},
    {32, 320, {{4, nullptr}, {0, kProduct}}},
    {32, 1200, {{8, nullptr}, {0, kProduct}}},
};

const std::vector<Row> kFloatPower = {
    {64, 9, {{8, kFloatPowerCheck}, {1216, nullptr}}},
    {64, 10, {{8, kFloatPowerCheck}, {1264, nullptr}}},
    {64, 40, {{8, kFloatPowerCheck}, {3888, nullptr}}},
    {64, 150, {{8, kFloatPowerCheck}, {3712, nullptr}}},
    {64, 160, {{8, kFloatPowerCheck}, {3712, nullptr}}},
    {64, 600, {{8, kFloatPowerCheck}, {0, kProduct}}},
    {32, 9, {{4, kFloatPowerCheck}, {288, nullptr}}},
    {32, 10, {{4, kFloatPowerCheck}, {280, kProduct}}},
    {32, 80, {{4, kFloatPowerCheck}, {3480, nullptr}}},
    {32, 310, {{4, kFloatPowerCheck}, {3712, nullptr}}},
    {32, 320, {{4, kFloatPowerCheck}, {3712, nullptr}}},
    {32, 1200, {{4, kFloatPowerCheck}, {0, kProduct}}},
};

const std::vector<Row> kSignedPower = {
    {64, 9, {{136, nullptr}, {8, kCut}, {1120, nullptr}}},
    {64, 10, {{128, nullptr}, {0, kCut}, {1232, nullptr}}},
    {64, 40, {{144, nullptr}, {8, kCut}, {3744, nullptr}}},
    {64, 150, {{144, nullptr}, {16, kCut}, {0, kProduct}}},
    {64, 160, {{144, nullptr}, {40, kCut}, {0, kProduct}}},
    {64, 600, {{144, nullptr}, {8, kCut}, {0, kProduct}}},
    {32, 9, {{132, nullptr}, {68, nullptr}, {240, kProduct}}},
    {32, 10, {{128, nullptr}, {32, kCut}, {296, nullptr}}},
    {32, 80, {{136, nullptr}, {20, kCut}, {3464, nullptr}}},
    {32, 310, {{136, nullptr}, {8, kCut}, {0, kProduct}}},
    {32, 320, {{136, nullptr}, {52, kCut}, {0, kProduct}}},
    {32, 1200, {{136, nullptr}, {20, kCut}, {0, kProduct}}},
};

const std::vector<Row> kAgm = {
    {64, 1, {{136, nullptr}, {144, nullptr}, {256, kProduct}}},
    {64, 5, {{144, nullptr}, {144, nullptr}, {352, kProduct}}},
    {64, 8, {{144, nullptr}, {144, nullptr}, {1280, nullptr}}},
    {64, 9, {{144, nullptr}, {144, nullptr}, {1272, nullptr}}},
    {64, 10, {{144, nullptr}, {144, nullptr}, {1328, nullptr}}},
    {64, 40, {{144, nullptr}, {144, nullptr}, {3192, kProduct}}},
    {64, 150, {{144, nullptr}, {144, nullptr}, {0, kProduct}}},
    {64, 160, {{144, nullptr}, {144, nullptr}, {0, kProduct}}},
    {64, 600, {{144, nullptr}, {144, nullptr}, {0, kProduct}}},
    {32, 1, {{132, nullptr}, {136, nullptr}, {160, kProduct}}},
    {32, 5, {{136, nullptr}, {136, nullptr}, {208, kProduct}}},
    {32, 9, {{136, nullptr}, {136, nullptr}, {256, nullptr}}},
    {32, 10, {{136, nullptr}, {136, nullptr}, {312, nullptr}}},
    {32, 80, {{136, nullptr}, {136, nullptr}, {2820, kProduct}}},
    {32, 310, {{136, nullptr}, {136, nullptr}, {0, kProduct}}},
    {32, 320, {{136, nullptr}, {136, nullptr}, {0, kProduct}}},
    {32, 1200, {{136, nullptr}, {136, nullptr}, {0, kProduct}}},
};

const std::vector<Row> kAgmOfOne = {
    {64, 1, {{136, nullptr}, {256, kProduct}}},
    {64, 5, {{144, nullptr}, {352, kProduct}}},
    {64, 8, {{144, nullptr}, {1280, nullptr}}},
    {64, 9, {{144, nullptr}, {1272, nullptr}}},
    {64, 10, {{144, nullptr}, {1328, nullptr}}},
    {64, 40, {{144, nullptr}, {3192, kProduct}}},
    {64, 150, {{144, nullptr}, {0, kProduct}}},
    {64, 160, {{144, nullptr}, {0, kProduct}}},
    {64, 600, {{144, nullptr}, {0, kProduct}}},
    {32, 1, {{132, nullptr}, {160, kProduct}}},
    {32, 5, {{136, nullptr}, {208, kProduct}}},
    {32, 9, {{136, nullptr}, {256, nullptr}}},
    {32, 10, {{136, nullptr}, {312, nullptr}}},
    {32, 80, {{136, nullptr}, {2820, kProduct}}},
    {32, 310, {{136, nullptr}, {0, kProduct}}},
    {32, 320, {{136, nullptr}, {0, kProduct}}},
    {32, 1200, {{136, nullptr}, {0, kProduct}}},
};

const std::vector<Row> kGoldenRatio = {
    {64, 1, {{136, nullptr}, {488, nullptr}}},
    {64, 9, {{136, nullptr}, {728, nullptr}}},
    {64, 10, {{136, nullptr}, {328, kProduct}}},
    {64, 40, {{136, nullptr}, {2328, nullptr}}},
    {64, 150, {{136, nullptr}, {5160, nullptr}}},
    {64, 155, {{136, nullptr}, {6616, nullptr}}},
    {64, 160, {{136, nullptr}, {0, kProduct}}},
    {64, 600, {{136, nullptr}, {0, kProduct}}},
};
// ---- the runs ----

TYPED_TEST(LayoutUse, Reciprocal) {
    using W = TypeParam;
    expect_rows<W>(kReciprocal, reciprocal<W>);
    expect_rows<W>(kReciprocalKernel, reciprocal_kernel<W>);
}

TYPED_TEST(LayoutUse, Division) {
    using W = TypeParam;
    expect_rows<W>(kDivision, division<W>);
}

TYPED_TEST(LayoutUse, InverseSquareRootOfAWord) {
    using W = TypeParam;
    expect_rows<W>(kInvsqrtWord, invsqrt_word<W>);
    expect_rows<W>(kInvsqrtWordKernel, invsqrt_word_kernel<W>);
}

TYPED_TEST(LayoutUse, InverseSquareRootOfAFloat) {
    using W = TypeParam;
    expect_rows<W>(kInvsqrtFloat, invsqrt_float<W>);
    expect_rows<W>(kInvsqrtFloatKernel, invsqrt_float_kernel<W>);
}

TYPED_TEST(LayoutUse, NthRoot) {
    using W = TypeParam;
    expect_rows<W>(kNthRootOdd, [](uint64_t p, uint64_t tasks) { return nth_root<W>(p, tasks, 3); });
    expect_rows<W>(kNthRootEven, [](uint64_t p, uint64_t tasks) { return nth_root<W>(p, tasks, 4); });
    // Blocks y, y1, y2, scratch; one task.
    expect_rows<W>(kNthRootKernelOdd, [](uint64_t p, uint64_t) { return nth_root_kernel<W>(p, 3); });
    expect_rows<W>(kNthRootKernelEven, [](uint64_t p, uint64_t) { return nth_root_kernel<W>(p, 4); });
}

// Blocks result, scratch for the unsigned powers.
TYPED_TEST(LayoutUse, Powers) {
    using W = TypeParam;
    expect_rows<W>(kWordPower, word_power<W>);
    expect_rows<W>(kFloatPower, float_power<W>);
    expect_rows<W>(kSignedPower, signed_power<W>);
}

// Blocks a, b, workspace; x, workspace.
TYPED_TEST(LayoutUse, Agm) {
    using W = TypeParam;
    expect_rows<W>(kAgm, agm2<W>);
    expect_rows<W>(kAgmOfOne, agm1<W>);
}

// Blocks result, and workspace with scratch as one block.
TEST(LayoutUse64, GoldenRatio) { expect_rows<uint64_t>(kGoldenRatio, golden_ratio); }

// The float inverse square root's kernel forms x·Y² at up to 2p + 6 words
// with an argument of p words or more; its layout plans that product, so the
// kernel, the driver below 10 words and the AGM, whose inverse square root
// runs at p + 2, all go through in their layouts (they once fell short at
// these p, refused by the product's check).
TYPED_TEST(LayoutUse, TheFloatInverseSquareRootFitsItsLayoutWithALongArgument) {
    using W = TypeParam;
    enum Function { kernel, driver, agm, agm_of_one };
    const auto make = [](Function f, uint64_t p, uint64_t tasks) {
        switch (f) {
            case kernel:
                return invsqrt_float_kernel<W>(p, tasks);
            case driver:
                return invsqrt_float<W>(p, tasks);
            case agm:
                return agm2<W>(p, tasks);
            default:
                return agm1<W>(p, tasks);
        }
    };
    for (const Function f : {kernel, driver, agm, agm_of_one}) {
        for (uint64_t p = 1; p <= (f == kernel ? 9u : 20u); p++) {
            for (const uint64_t tasks : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "function " << f << ", p " << p << ", " << tasks << " tasks");
                const Shortfall got = shortfall_of(make(f, p, tasks));
                EXPECT_EQ(got.held, 0u);
                EXPECT_EQ(got.asked, 0u);
                EXPECT_EQ(got.missing, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace kvp
