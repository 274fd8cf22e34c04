// The operations on four or eight blocks against the whole transform of the
// M C points they stand for (the shared reference from the record's root) and
// against the column step written out radix 2; with a copying kernel the
// column step's exact words on lazy rows and its round trip; the order and
// arguments of every stage and kernel call; what the bodies leave alone.
#include "transforms/ntt32/ntt32_short_bodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/prime_field_oracle.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_oracle.h"
#include "transforms/ntt32/ntt32_pass_rig.h"
#include "transforms/ntt32/ntt32_scalar_kernels.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"

namespace kvp {
namespace {

using ntt32_test::Input;
using ntt32_test::input_name;
using ntt32_test::inv_mod;
using ntt32_test::PassArea;
using ntt32_test::pow_mod;
namespace scalar = test::ntt32_scalar_pass;

// (primes, base, kernel levels): R = 64 on three primes; R = 96 on nine,
// prime 0 the largest table prime.
struct Case {
    int32_t n, b;
    uint32_t a;
};
const Case cases[] = {{3, 1, 6}, {9, 3, 5}};

const Ntt32KernelFixed* scalar_kernel(const Case& c) {
    static const test::Ntt32ScalarKernel<1, 6> k16;
    static const test::Ntt32ScalarKernel<3, 5> k35;
    return c.b == 1 ? static_cast<const Ntt32KernelFixed*>(&k16) : &k35;
}

// One stage or kernel call: the addresses it got, in argument order.
struct Event {
    std::string what;
    uint64_t block = 0;
    std::vector<const void*> at;
    uint64_t next = 0;
    bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
    os << e.what << " block " << e.block << " next " << e.next << " at";
    for (const void* p : e.at) os << ' ' << p;
    return os;
}

// A block step that copies: the forward its block to the spectrum, the
// inverses spectrum (a) to the block, so only the column step acts.
class CopyKernel final : public Ntt32KernelFixed {
public:
    CopyKernel(int32_t b, int32_t a, std::vector<Event>* log = nullptr) : Ntt32KernelFixed(b, a), log_(log) {}

    void forward(const Ntt32PrimeRecord& r, uint32_t* block, uint32_t* spectrum) const override {
        note({"forward", 0, {&r, block, spectrum}});
        std::copy(block, block + words(), spectrum);
    }
    void inverse_fsqr(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* s, const void* next) const override {
        note({"sqr", 0, {&r, block, s, next}});
        std::copy(s, s + words(), block);
    }
    void inverse_fmul(const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* a, const uint32_t* b,
                      const void* next_a, const void* next_b) const override {
        note({"mul", 0, {&r, block, a, b, next_a, next_b}});
        std::copy(a, a + words(), block);
    }
    void forward_ip(const Ntt32PrimeRecord&, uint32_t*, const void*) const override { ADD_FAILURE() << "forward_ip"; }
    void sqr_block(const Ntt32PrimeRecord&, uint32_t*, uint32_t*, const void*) const override {
        ADD_FAILURE() << "sqr_block";
    }
    void mul_block(const Ntt32PrimeRecord&, uint32_t*, const uint32_t*, uint32_t*, const void*) const override {
        ADD_FAILURE() << "mul_block";
    }
    void mul_kept_block(const Ntt32PrimeRecord&, uint32_t*, const uint32_t*, const void*) const override {
        ADD_FAILURE() << "mul_kept_block";
    }

private:
    uint64_t words() const { return uint64_t(m) << k; }
    void note(Event e) const {
        if (log_) log_->push_back(std::move(e));
    }
    std::vector<Event>* log_;
};

// A built pair with level tables to a + 3 and the plan of its kernel.
struct ShortRig {
    test::Ntt32BuiltPair pair;
    Ntt32Plan plan;
    StagePlan stage_plan{};
    ShortRig(const Case& c, const Ntt32KernelFixed* kernel) : pair(c.n, c.b, {c.a + 3, 3}), plan(pair.plan(c.a)) {
        plan.kernel = kernel;
        stage_plan.block_bits = 32;
    }
    const Ntt32Tables& tables() const { return pair.tables(); }
    uint32_t n() const { return tables().prime_count; }
    uint64_t R() const { return plan.kernel_length; }
    uint64_t p(uint32_t i) const { return pair.prime(i).prime; }
    // The root of order 2^levels R the set's transform is taken over.
    uint64_t root(uint32_t i, uint32_t levels) const {
        return pair.prime(i).ladder_w[plan.kernel_levels + levels].value;
    }
};

// Per prime, the set's M R residues in natural order: block r holds points
// r R to r R + R - 1.
using Values = std::vector<std::vector<uint64_t>>;

// The M blocks of every prime in the work layout (spare vectors marked) or
// the compact one.
struct Blocks {
    PassArea area;
    uint64_t row, block, e;
    Blocks(const ShortRig& rig, uint32_t levels, bool work)
        : area((uint64_t(1) << levels) * (work ? rig.plan.row_stride : rig.plan.compact_row)),
          row(work ? rig.plan.row_stride : rig.plan.compact_row),
          block(work ? rig.plan.row_units : rig.plan.compact_block),
          e(rig.plan.kernel_vectors) {
        std::mt19937_64 rng(levels);
        for (uint64_t r = 0; r < (uint64_t(1) << levels); r++)
            for (uint32_t i = 0; i < rig.n(); i++) {
                area.mark_point(r * row + i * block, e, uint32_t(rig.p(i)), Input::random, rng);
                if (work) area.mark_spare(r * row + i * block + e);
            }
    }
    uint32_t* data() { return area.data(); }
    uint32_t* at(uint64_t r, uint32_t i) { return area.vector(r * row + i * block); }
    std::vector<uint64_t> get(uint32_t i, uint32_t levels) {
        std::vector<uint64_t> x;
        for (uint64_t r = 0; r < (uint64_t(1) << levels); r++) x.insert(x.end(), at(r, i), at(r, i) + 8 * e);
        return x;
    }
    void set(uint32_t i, const std::vector<uint64_t>& x) {
        for (uint64_t w = 0; w < x.size(); w++) at(w / (8 * e), i)[w % (8 * e)] = uint32_t(x[w]);
    }
};

// Fills block r of every prime from the values, leaving the spare vectors.
class SetInput final : public InputStage {
public:
    SetInput(const ShortRig& rig, const Values& x, std::vector<Event>* log = nullptr)
        : InputStage(nullptr, &rig.stage_plan, nullptr, 0), rig_(rig), x_(x), log_(log) {}
    int32_t read_block(void* points, uint64_t block, void* scratch, uint64_t next) override {
        if (log_) log_->push_back({"read", block, {points, scratch}, next});
        uint32_t* w = static_cast<uint32_t*>(points);
        for (uint32_t i = 0; i < x_.size(); i++)
            for (uint64_t j = 0; j < rig_.R(); j++)
                w[8 * i * rig_.plan.row_units + j] = uint32_t(x_[i][block * rig_.R() + j]);
        return 0;
    }
    void convert_block(void*, const uint32_t*, const uint32_t*) override {}
    void copy_block(uint32_t*, const uint32_t*) override {}

private:
    const ShortRig& rig_;
    const Values& x_;
    std::vector<Event>* log_;
};

// Notes each write; returns flags[block] (none: 0).
class EventOutput final : public OutputStage {
public:
    EventOutput(const ShortRig& rig, std::vector<Event>* log = nullptr, std::vector<uint64_t> flags = {})
        : OutputStage(nullptr, &rig.stage_plan), log_(log), flags_(std::move(flags)) {}
    uint64_t write_block(void* points, uint64_t block, void* scratch) override {
        if (log_) log_->push_back({"write", block, {points, scratch}});
        return block < flags_.size() ? flags_[block] : 0;
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}

private:
    std::vector<Event>* log_;
    std::vector<uint64_t> flags_;
};

Values make_values(const ShortRig& rig, uint32_t levels, Input in, uint32_t seed, bool lazy = false) {
    std::mt19937_64 rng(seed);
    Values x(rig.n(), std::vector<uint64_t>(rig.R() << levels));
    for (uint32_t i = 0; i < rig.n(); i++)
        for (uint64_t& v : x[i]) {
            const uint64_t range = lazy ? 2 * rig.p(i) : rig.p(i);
            v = in == Input::random ? rng() % range : range - 1;
        }
    return x;
}

// The column step as defined, radix 2: forward levels a + levels down to
// a + 1, level a + s pairing blocks r and r + h (h = 2^(s-1), r mod 2h < h),
// point j with W_s^((r mod h) R + j), W_s of order 2^s R; inverse the other
// way up with the inverse roots.
std::vector<uint64_t> column_model(bool forward, uint64_t p, uint64_t root, uint32_t levels, uint64_t R,
                                   std::vector<uint64_t> x) {
    const uint64_t M = uint64_t(1) << levels;
    for (uint32_t step = 0; step < levels; step++) {
        const uint32_t s = forward ? levels - step : step + 1;
        const uint64_t h = uint64_t(1) << (s - 1);
        const uint64_t w_s = pow_mod(forward ? root : inv_mod(root, p), M >> s, p);
        for (uint64_t r = 0; r < M; r++) {
            if (r & h) continue;
            for (uint64_t j = 0; j < R; j++) {
                const uint32_t w = uint32_t(pow_mod(w_s, (r % h) * R + j, p));
                uint32_t u = uint32_t(x[r * R + j]), v = uint32_t(x[(r + h) * R + j]);
                if (forward)
                    scalar::dif(u, v, w, uint32_t(p));
                else
                    scalar::dit(u, v, w, uint32_t(p));
                x[r * R + j] = u, x[(r + h) * R + j] = v;
            }
        }
    }
    return x;
}

// Work blocks r of prime i hold N (x (*) y), each word below 2p.
void expect_cyclic_product(const ShortRig& rig, uint32_t levels, Blocks& work, const Values& x, const Values& y) {
    for (uint32_t i = 0; i < rig.n(); i++) {
        const uint64_t p = rig.p(i);
        const std::vector<uint64_t> want = test::prime_field_cyclic(test::PrimeField{p}, x[i], y[i], x[i].size());
        const std::vector<uint64_t> got = work.get(i, levels);
        for (uint64_t m = 0; m < want.size(); m++) {
            ASSERT_LT(got[m], 2 * p) << "prime " << i << " point " << m;
            ASSERT_EQ(got[m] % p, want[m]) << "prime " << i << " point " << m;
        }
    }
}

std::string trace(const Case& c, uint32_t levels, Input in) {
    return "n " + std::to_string(c.n) + " b " + std::to_string(c.b) + " a " + std::to_string(c.a) + " M " +
           std::to_string(1u << levels) + " " + input_name(in);
}

// Spectrum block r lane q holds X[bitrev(r) + M order(q)] of the whole
// transform; the work blocks keep the column step's words; nothing else
// changes.
TEST(Ntt32ShortBodies, ForwardIsTheWholeTransformOfTheSet) {
    for (const Case& c : cases) {
        ShortRig rig(c, scalar_kernel(c));
        if (c.n == 9) {
            ASSERT_EQ(rig.p(0), 0x7FF80001u);
        }
        const std::vector<uint32_t> order = test::ntt32_spectrum_order(uint32_t(c.b), c.a);
        for (uint32_t levels : {2u, 3u})
            for (Input in : {Input::random, Input::top}) {
                SCOPED_TRACE(trace(c, levels, in));
                const uint64_t M = uint64_t(1) << levels;
                const Values x = make_values(rig, levels, in, levels);
                Blocks work(rig, levels, true), spectrum(rig, levels, false);
                Blocks want_work = work, want_spectrum = spectrum;
                for (uint32_t i = 0; i < rig.n(); i++) {
                    const uint64_t p = rig.p(i), root = rig.root(i, levels);
                    want_work.set(i, column_model(true, p, root, levels, rig.R(), x[i]));
                    const std::vector<uint64_t> X = test::prime_field_dft(test::PrimeField{p}, x[i], root);
                    std::vector<uint64_t> s(X.size());
                    for (uint64_t r = 0; r < M; r++)
                        for (uint64_t q = 0; q < rig.R(); q++)
                            s[r * rig.R() + q] = X[test::ntt32_bit_reverse(uint32_t(r), levels) + M * order[q]];
                    want_spectrum.set(i, s);
                }
                SetInput input(rig, x);
                ASSERT_EQ(
                    ntt32_short_forward(rig.tables(), rig.plan, levels, input, work.data(), spectrum.data(), nullptr),
                    1u);
                work.area.expect_same_and_untouched(want_work.area, "work");
                spectrum.area.expect_same_and_untouched(want_spectrum.area, "spectrum");
            }
    }
}

// On the forward's spectra the inverse bodies leave N times the cyclic
// square and product in the work blocks, lazily.
TEST(Ntt32ShortBodies, InversesGiveTheWholeCyclicProducts) {
    for (const Case& c : cases) {
        ShortRig rig(c, scalar_kernel(c));
        for (uint32_t levels : {2u, 3u})
            for (Input in : {Input::random, Input::top}) {
                SCOPED_TRACE(trace(c, levels, in));
                const Values x = make_values(rig, levels, in, 10 + levels),
                             y = make_values(rig, levels, Input::random, 20);
                Blocks work(rig, levels, true), sx(rig, levels, false), sy(rig, levels, false);
                SetInput input_x(rig, x), input_y(rig, y);
                ntt32_short_forward(rig.tables(), rig.plan, levels, input_x, work.data(), sx.data(), nullptr);
                ntt32_short_forward(rig.tables(), rig.plan, levels, input_y, work.data(), sy.data(), nullptr);
                EventOutput out(rig);
                uint64_t flag = 0;
                ASSERT_EQ(ntt32_short_inverse_sqr(rig.tables(), rig.plan, &flag, levels, out, work.data(), sx.data(),
                                                  nullptr),
                          1u);
                expect_cyclic_product(rig, levels, work, x, x);
                ASSERT_EQ(ntt32_short_inverse_mul(rig.tables(), rig.plan, &flag, levels, out, work.data(), sx.data(),
                                                  sy.data(), nullptr),
                          1u);
                expect_cyclic_product(rig, levels, work, x, y);
                EXPECT_EQ(flag, 0u);
            }
    }
}

// With copying row steps the inverse column step runs on the spectra as they
// are: lazy words up to 2p - 1 give the radix-2 model's words exactly; the
// spectra and the spare vectors are not written.
TEST(Ntt32ShortBodies, InverseColumnStepTakesLazyBlocks) {
    for (const Case& c : cases) {
        CopyKernel copy(c.b, int32_t(c.a));
        ShortRig rig(c, &copy);
        for (uint32_t levels : {2u, 3u})
            for (Input in : {Input::random, Input::lazy_top})
                for (bool mul : {false, true}) {
                    SCOPED_TRACE(trace(c, levels, in) + (mul ? " mul" : " sqr"));
                    Blocks work(rig, levels, true), sa(rig, levels, false), sb(rig, levels, false);
                    const Values a = make_values(rig, levels, in == Input::lazy_top ? Input::top : in, 30, true);
                    for (uint32_t i = 0; i < rig.n(); i++) sa.set(i, a[i]);
                    Blocks want_work = work, want_sa = sa, want_sb = sb;
                    for (uint32_t i = 0; i < rig.n(); i++)
                        want_work.set(i, column_model(false, rig.p(i), rig.root(i, levels), levels, rig.R(), a[i]));
                    EventOutput out(rig);
                    uint64_t flag = 0;
                    const uint32_t handled = mul ? ntt32_short_inverse_mul(rig.tables(), rig.plan, &flag, levels, out,
                                                                           work.data(), sa.data(), sb.data(), nullptr)
                                                 : ntt32_short_inverse_sqr(rig.tables(), rig.plan, &flag, levels, out,
                                                                           work.data(), sa.data(), nullptr);
                    ASSERT_EQ(handled, 1u);
                    work.area.expect_same_and_untouched(want_work.area, "work");
                    sa.area.expect_same_and_untouched(want_sa.area, "spectrum a");
                    sb.area.expect_same_and_untouched(want_sb.area, "spectrum b");
                }
    }
}

// Forward then inverse with copying row steps: M times the input, below 2p.
TEST(Ntt32ShortBodies, ColumnStepsRoundTripToMTimesTheInput) {
    for (const Case& c : cases) {
        CopyKernel copy(c.b, int32_t(c.a));
        ShortRig rig(c, &copy);
        for (uint32_t levels : {2u, 3u})
            for (Input in : {Input::random, Input::top}) {
                SCOPED_TRACE(trace(c, levels, in));
                const uint64_t M = uint64_t(1) << levels;
                const Values x = make_values(rig, levels, in, 40 + levels);
                Blocks work(rig, levels, true), spectrum(rig, levels, false);
                SetInput input(rig, x);
                EventOutput out(rig);
                uint64_t flag = 0;
                ntt32_short_forward(rig.tables(), rig.plan, levels, input, work.data(), spectrum.data(), nullptr);
                ntt32_short_inverse_sqr(rig.tables(), rig.plan, &flag, levels, out, work.data(), spectrum.data(),
                                        nullptr);
                for (uint32_t i = 0; i < rig.n(); i++) {
                    const uint64_t p = rig.p(i);
                    const std::vector<uint64_t> got = work.get(i, levels);
                    for (uint64_t m = 0; m < got.size(); m++) {
                        ASSERT_LT(got[m], 2 * p) << "prime " << i << " point " << m;
                        ASSERT_EQ(got[m] % p, M * x[i][m] % p) << "prime " << i << " point " << m;
                    }
                }
            }
    }
}

// Every stage and kernel call in order with its arguments: the forward reads
// all M blocks first, each naming the next (none after the last); per prime
// the kernel on blocks 0 .. M - 1, the inverses handing the same prime's next
// spectrum blocks (block 3 gets block 4 for M = 8, the last null); the
// output stage last, its flags ORed into the bits the flag word held.
TEST(Ntt32ShortBodies, StageAndKernelCallsInOrder) {
    const Case& c = cases[0];
    std::vector<Event> log;
    CopyKernel copy(c.b, int32_t(c.a), &log);
    ShortRig rig(c, &copy);
    char scratch = 0;
    for (uint32_t levels : {2u, 3u}) {
        SCOPED_TRACE("M " + std::to_string(1u << levels));
        const uint64_t M = uint64_t(1) << levels;
        Blocks work(rig, levels, true), sa(rig, levels, false), sb(rig, levels, false);
        auto prime = [&](uint32_t i) -> const void* { return &rig.tables().prime_records[i]; };
        auto row = [&](uint64_t r) -> const void* { return work.data() + 8 * r * rig.plan.row_stride; };
        auto next = [&](Blocks& s, uint64_t r, uint32_t i) -> const void* {
            return r + 1 < M ? s.at(r + 1, i) : nullptr;
        };

        const Values x = make_values(rig, levels, Input::random, 50);
        SetInput input(rig, x, &log);
        log.clear();
        ASSERT_EQ(ntt32_short_forward(rig.tables(), rig.plan, levels, input, work.data(), sa.data(), &scratch), 1u);
        std::vector<Event> want;
        for (uint64_t r = 0; r < M; r++)
            want.push_back({"read", r, {row(r), &scratch}, r + 1 < M ? r + 1 : no_next_block});
        for (uint32_t i = 0; i < rig.n(); i++)
            for (uint64_t r = 0; r < M; r++) want.push_back({"forward", 0, {prime(i), work.at(r, i), sa.at(r, i)}});
        EXPECT_EQ(log, want);

        std::vector<uint64_t> flags(M);
        for (uint64_t r = 0; r < M; r++) flags[r] = uint64_t(1) << (2 * r + 1);
        const uint64_t entry = 0x8000000000000001ull, all = entry | (M == 4 ? 0xAAu : 0xAAAAu);
        for (bool mul : {false, true}) {
            SCOPED_TRACE(mul ? "mul" : "sqr");
            EventOutput out(rig, &log, flags);
            uint64_t flag = entry;
            log.clear();
            const uint32_t handled = mul ? ntt32_short_inverse_mul(rig.tables(), rig.plan, &flag, levels, out,
                                                                   work.data(), sa.data(), sb.data(), &scratch)
                                         : ntt32_short_inverse_sqr(rig.tables(), rig.plan, &flag, levels, out,
                                                                   work.data(), sa.data(), &scratch);
            ASSERT_EQ(handled, 1u);
            EXPECT_EQ(flag, all);
            want.clear();
            for (uint32_t i = 0; i < rig.n(); i++)
                for (uint64_t r = 0; r < M; r++)
                    want.push_back(
                        mul ? Event{"mul",
                                    0,
                                    {prime(i), work.at(r, i), sa.at(r, i), sb.at(r, i), next(sa, r, i), next(sb, r, i)}}
                            : Event{"sqr", 0, {prime(i), work.at(r, i), sa.at(r, i), next(sa, r, i)}});
            for (uint64_t r = 0; r < M; r++) want.push_back({"write", r, {row(r), &scratch}});
            EXPECT_EQ(log, want);
            if (M == 8) {
                EXPECT_EQ(log[3].at[mul ? 4 : 3], sa.at(4, 0));
                EXPECT_EQ(log[7].at[mul ? 4 : 3], nullptr);
            }
        }
    }
}

// Any other level count: 0, no call, not a word or flag bit changed.
TEST(Ntt32ShortBodies, OtherLevelCountsDoNothing) {
    const Case& c = cases[0];
    std::vector<Event> log;
    CopyKernel copy(c.b, int32_t(c.a), &log);
    ShortRig rig(c, &copy);
    for (uint32_t levels : {0u, 1u, 4u}) {
        SCOPED_TRACE("levels " + std::to_string(levels));
        Blocks work(rig, levels, true), sa(rig, levels, false), sb(rig, levels, false);
        Blocks want_work = work, want_sa = sa, want_sb = sb;
        const Values x = make_values(rig, levels, Input::random, 60);
        SetInput input(rig, x, &log);
        EventOutput out(rig, &log, {1, 2, 4, 8});
        uint64_t flag = 0x30;
        EXPECT_EQ(ntt32_short_forward(rig.tables(), rig.plan, levels, input, work.data(), sa.data(), nullptr), 0u);
        EXPECT_EQ(ntt32_short_inverse_sqr(rig.tables(), rig.plan, &flag, levels, out, work.data(), sa.data(), nullptr),
                  0u);
        EXPECT_EQ(ntt32_short_inverse_mul(rig.tables(), rig.plan, &flag, levels, out, work.data(), sa.data(), sb.data(),
                                          nullptr),
                  0u);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(flag, 0x30u);
        work.area.expect_same_and_untouched(want_work.area, "work");
        sa.area.expect_same_and_untouched(want_sa.area, "spectrum a");
        sb.area.expect_same_and_untouched(want_sb.area, "spectrum b");
    }
}

// A table block without primes: the stages still see every block, the
// kernel nothing, the spectra stay as they were.
TEST(Ntt32ShortBodies, NoPrimesStillRunsTheStages) {
    const Case& c = cases[0];
    std::vector<Event> log;
    CopyKernel copy(c.b, int32_t(c.a), &log);
    ShortRig rig(c, &copy);
    Ntt32Tables none = rig.tables();
    none.prime_count = 0;
    for (uint32_t levels : {2u, 3u}) {
        SCOPED_TRACE("M " + std::to_string(1u << levels));
        const uint64_t M = uint64_t(1) << levels;
        Blocks work(rig, levels, true), sa(rig, levels, false), sb(rig, levels, false);
        Blocks want_sa = sa, want_sb = sb;
        const Values x = make_values(rig, levels, Input::random, 70);
        SetInput input(rig, x, &log);
        EventOutput out(rig, &log, {4});
        auto blocks = [&](const char* what) {
            std::vector<uint64_t> b;
            for (const Event& e : log) {
                EXPECT_EQ(e.what, what);
                b.push_back(e.block);
            }
            log.clear();
            return b;
        };
        std::vector<uint64_t> all(M);
        for (uint64_t r = 0; r < M; r++) all[r] = r;
        EXPECT_EQ(ntt32_short_forward(none, rig.plan, levels, input, work.data(), sa.data(), nullptr), 1u);
        EXPECT_EQ(blocks("read"), all);
        uint64_t flag = 0;
        EXPECT_EQ(ntt32_short_inverse_sqr(none, rig.plan, &flag, levels, out, work.data(), sa.data(), nullptr), 1u);
        EXPECT_EQ(blocks("write"), all);
        EXPECT_EQ(
            ntt32_short_inverse_mul(none, rig.plan, &flag, levels, out, work.data(), sa.data(), sb.data(), nullptr),
            1u);
        EXPECT_EQ(blocks("write"), all);
        EXPECT_EQ(flag, 4u);
        sa.area.expect_same_and_untouched(want_sa.area, "spectrum a");
        sb.area.expect_same_and_untouched(want_sb.area, "spectrum b");
    }
}

// The program's kernel classes in the bodies: the same spectra as the tests'
// scalar kernels and N times the cyclic products.
TEST(Ntt32ShortBodies, ProgramKernelsGiveTheSameProducts) {
    ntt32_build_kernel_table();
    for (const Case& c : cases) {
        const Ntt32KernelFixed* kernel = ntt32_kernel(c.b, int32_t(c.a));
        ASSERT_NE(kernel, nullptr);
        ShortRig rig(c, kernel), oracle(c, scalar_kernel(c));
        for (uint32_t levels : {2u, 3u}) {
            SCOPED_TRACE(trace(c, levels, Input::random));
            const Values x = make_values(rig, levels, Input::random, 80), y = make_values(rig, levels, Input::top, 0);
            Blocks work(rig, levels, true), sx(rig, levels, false), sy(rig, levels, false), want(rig, levels, false);
            SetInput input_x(rig, x), input_y(rig, y);
            ntt32_short_forward(oracle.tables(), oracle.plan, levels, input_x, work.data(), want.data(), nullptr);
            ntt32_short_forward(rig.tables(), rig.plan, levels, input_x, work.data(), sx.data(), nullptr);
            sx.area.expect_same_and_untouched(want.area, "spectrum");
            ntt32_short_forward(rig.tables(), rig.plan, levels, input_y, work.data(), sy.data(), nullptr);
            EventOutput out(rig);
            uint64_t flag = 0;
            ntt32_short_inverse_sqr(rig.tables(), rig.plan, &flag, levels, out, work.data(), sx.data(), nullptr);
            expect_cyclic_product(rig, levels, work, x, x);
            ntt32_short_inverse_mul(rig.tables(), rig.plan, &flag, levels, out, work.data(), sx.data(), sy.data(),
                                    nullptr);
            expect_cyclic_product(rig, levels, work, x, y);
        }
    }
}

}  // namespace
}  // namespace kvp
