#include "transforms/ntt32/ntt32_twiddle_records.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "support/child_process.h"
#include "transforms/ntt/ntt_bit_reverse.h"
#include "transforms/ntt32/ntt32_oracle.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"

namespace kvp {
namespace {

using namespace ntt32_test;
using test::Ntt32BuiltPair;

enum Kind { kFwd, kFwdOdd, kInv, kInvOdd };

bool is_inverse(Kind k) { return k == kInv || k == kInvOdd; }
bool is_odd(Kind k) { return k == kFwdOdd || k == kInvOdd; }

// Every builder by its name, as a caller reaches it: the base form when O and
// v are 0, the offset form when v is 0, else the stepping form.
void build(Kind kind, Ntt32TwiddleRecord& record, Ntt32TwiddleRow* area, const Ntt32Tables& tables,
           const Ntt32Plan& plan, uint32_t I, uint32_t c, uint64_t O, int32_t v) {
    using Base = void (*)(Ntt32TwiddleRecord&, Ntt32TwiddleRow*, const Ntt32Tables&, const Ntt32Plan&, uint32_t,
                          uint32_t);
    using Offset = void (*)(Ntt32TwiddleRecord&, Ntt32TwiddleRow*, const Ntt32Tables&, const Ntt32Plan&, uint32_t,
                            uint32_t, uint64_t);
    using Step = void (*)(Ntt32TwiddleRecord&, Ntt32TwiddleRow*, const Ntt32Tables&, const Ntt32Plan&, uint32_t,
                          uint32_t, uint64_t, int32_t);
    static const Base bases[4] = {ntt32_twist_fwd_base, ntt32_twist_fwd_odd_base, ntt32_twist_inv_base,
                                  ntt32_twist_inv_odd_base};
    static const Offset offsets[4] = {ntt32_twist_fwd, ntt32_twist_fwd_odd, ntt32_twist_inv, ntt32_twist_inv_odd};
    static const Step steps[4] = {ntt32_twist_fwd_step, ntt32_twist_fwd_odd_step, ntt32_twist_inv_step,
                                  ntt32_twist_inv_odd_step};
    if (v != 0)
        steps[kind](record, area, tables, plan, I, c, O, v);
    else if (O != 0)
        offsets[kind](record, area, tables, plan, I, c, O);
    else
        bases[kind](record, area, tables, plan, I, c);
}

// Powers of w_E of one prime, from its root ladder by plain 64-bit
// arithmetic (not from the level constants the builders read).
struct Root {
    u64 p, w, order;
    Root(const Ntt32PrimeRecord& r, u32 E) : p(r.prime), w(r.ladder_w[E].value), order(u64(r.base) << E) {}
    u32 pow(int64_t e) const {
        const int64_t m = e % int64_t(order);
        return u32(pow_mod(w, u64(m < 0 ? m + int64_t(order) : m), p));
    }
};

struct Area {
    std::vector<Ntt32TwiddleRow> rows;
    explicit Area(u64 count) : rows(count) { std::memset(static_cast<void*>(rows.data()), 0x5A, count * 288); }
    Ntt32TwiddleRow* data() { return rows.data(); }
};

// Every entry of the record against the formulas, with the companions exact,
// the second copies equal and (stepping records) M; the first fault only.
::testing::AssertionResult entries_match(const Ntt32BuiltPair& pair, const Ntt32Plan& plan,
                                         const Ntt32TwiddleRecord& record, Kind kind, u32 I, u32 c, u64 O,
                                         int32_t v) {
    const Ntt32Tables& t = pair.tables();
    if (record.c != c || record.n != t.prime_count || record.stepping != (v != 0 ? 1 : 0))
        return ::testing::AssertionFailure() << "record fields";
    const int64_t sigma = is_inverse(kind) ? -1 : 1;
    const u32 E = I + plan.kernel_levels + (is_odd(kind) ? 1 : 0);
    const int64_t C = int64_t(plan.kernel_length);
    for (u32 i = 0; i < t.prime_count; i++) {
        const Root w(pair.prime(i), E);
        const u32 p = u32(w.p);
        for (u32 o = 0; o < (1u << c); o++) {
            const Ntt32TwiddleRow& e = record.prime_entries(i)[o];
            const int64_t tt = ntt_bit_reverse(o, c);
            const int64_t u = is_odd(kind) ? 2 * tt + 1 : tt;
            auto where = [&] { return "prime " + std::to_string(i) + " row " + std::to_string(o); };
            auto broadcast_ok = [&](const Ntt32ShoupVector& x, u32 value) {
                for (u32 j = 0; j < 8; j++)
                    if (x.value[j] != value || x.value_sw[j] != value || x.quotient[j] != exact_quotient(value, p) ||
                        x.quotient_sw[j] != x.quotient[j])
                        return false;
                return true;
            };
            if (!broadcast_ok(e.step, w.pow(sigma * 8 * u))) return ::testing::AssertionFailure() << where() << " s";
            for (u32 j = 0; j < 8; j++)
                if (e.current[j] != w.pow(sigma * u * (int64_t(j) + int64_t(O) * C)))
                    return ::testing::AssertionFailure() << where() << " lambda lane " << j;
            if (v != 0) {
                const int64_t m = v > 0 ? sigma * u * C * ((int64_t(1) << v) - 1) : -sigma * u * C;
                if (!broadcast_ok(e.jump, w.pow(m))) return ::testing::AssertionFailure() << where() << " M";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The worked entries of the pair (3, 3) with a = 4 (C = 48), I = 3, c = 3:
// exponents of w_7 (plain) or w_8 (odd). Row 1 holds t = 4 and row 4 t = 1;
// lane 0 of lambda is where a builder that copies the level constants
// (w^8 there) goes wrong.
TEST(Ntt32TwiddleRecords, WorkedEntriesLaneZeroIncluded) {
    const Ntt32BuiltPair pair(3, 3, {8, 8});
    const Ntt32Plan plan = pair.plan(4);
    struct Case {
        Kind kind;
        u64 O;
        u32 row;
        int64_t s, lambda_base, lambda_step;
    };
    const Case cases[] = {
        {kFwd, 0, 1, 32, 0, 4},      {kFwd, 0, 4, 8, 0, 1},    {kFwd, 0, 0, 0, 0, 0},
        {kFwd, 0, 2, 16, 0, 2},      {kFwd, 5, 4, 8, 240, 1},  {kFwd, 5, 0, 0, 0, 0},
        {kFwdOdd, 0, 0, 8, 0, 1},    {kFwdOdd, 0, 4, 24, 0, 3}, {kInv, 0, 4, -8, 0, -1},
        {kInvOdd, 0, 0, -8, 0, -1},
    };
    for (const Case& k : cases) {
        Area area(3 << 3);
        Ntt32TwiddleRecord record;
        build(k.kind, record, area.data(), pair.tables(), plan, 3, 3, k.O, 0);
        ASSERT_EQ(record.entries, area.data());
        for (u32 i = 0; i < 3; i++) {
            const Root w(pair.prime(i), is_odd(k.kind) ? 8 : 7);
            const Ntt32TwiddleRow& e = record.prime_entries(i)[k.row];
            EXPECT_EQ(e.step.value[0], w.pow(k.s)) << k.kind << " row " << k.row;
            for (u32 j = 0; j < 8; j++)
                EXPECT_EQ(e.current[j], w.pow(k.lambda_base + k.lambda_step * j))
                    << k.kind << " O " << k.O << " row " << k.row << " lane " << j;
        }
        EXPECT_TRUE(entries_match(pair, plan, record, k.kind, 3, 3, k.O, 0)) << k.kind << " O " << k.O;
    }
    // Jump multipliers: v = -1 gives w_7^(-48 t), v = 1 gives w_7^(48 t).
    for (int32_t v : {-1, 1}) {
        Area area(3 << 3);
        Ntt32TwiddleRecord record;
        ntt32_twist_fwd_step(record, area.data(), pair.tables(), plan, 3, 3, 0, v);
        EXPECT_EQ(record.stepping, 1);
        for (u32 i = 0; i < 3; i++) {
            const Root w(pair.prime(i), 7);
            for (u32 o = 0; o < 8; o++)
                EXPECT_EQ(record.prime_entries(i)[o].jump.value[0], w.pow(v * 48 * int64_t(ntt_bit_reverse(o, 3))))
                    << "v " << v << " row " << o;
        }
        EXPECT_TRUE(entries_match(pair, plan, record, kFwd, 3, 3, 0, v));
    }
}

// Whole tables of every builder over pairs with one and two groups, with
// offsets and steps at the edges the checks allow.
TEST(Ntt32TwiddleRecords, EveryBuilderMatchesTheFormulas) {
    struct Case {
        int32_t n, b;
        u32 a, I, c;
        u64 O;
        int32_t v;
    };
    const Case cases[] = {
        {3, 3, 4, 3, 3, 0, 0},  {3, 3, 4, 3, 3, 7, 0},  {3, 3, 4, 5, 2, 31, 2},  {3, 3, 4, 5, 4, 9, -1},
        {9, 7, 3, 6, 5, 0, 0},  {9, 7, 3, 6, 5, 63, 3}, {9, 7, 3, 6, 3, 17, -1}, {5, 1, 6, 4, 4, 11, 3},
        {4, 5, 5, 4, 2, 3, 1},  {9, 1, 8, 4, 6, 1, 0},
    };
    for (const Case& k : cases) {
        const Ntt32BuiltPair pair(k.n, k.b, {9, 9});
        const Ntt32Plan plan = pair.plan(k.a);
        for (Kind kind : {kFwd, kFwdOdd, kInv, kInvOdd}) {
            Area area(u64(k.n) << k.c);
            Ntt32TwiddleRecord record;
            build(kind, record, area.data(), pair.tables(), plan, k.I, k.c, k.O, k.v);
            EXPECT_TRUE(entries_match(pair, plan, record, kind, k.I, k.c, k.O, k.v))
                << "(" << k.n << "," << k.b << ") a " << k.a << " I " << k.I << " c " << k.c << " O " << k.O
                << " v " << k.v << " kind " << kind;
        }
    }
}

// An odd record may take offsets up to 2^(I+1) - 1; v = 2 needs 3 C < 2^E.
TEST(Ntt32TwiddleRecords, LargestOffsetAndJumpAreAccepted) {
    const Ntt32BuiltPair pair(3, 3, {8, 8});
    const Ntt32Plan plan = pair.plan(4);
    Area area(3 << 3);
    Ntt32TwiddleRecord record;
    ntt32_twist_fwd_odd(record, area.data(), pair.tables(), plan, 3, 3, 15);
    EXPECT_TRUE(entries_match(pair, plan, record, kFwdOdd, 3, 3, 15, 0));
    ntt32_twist_fwd_step(record, area.data(), pair.tables(), plan, 5, 3, 0, 2);
    EXPECT_TRUE(entries_match(pair, plan, record, kFwd, 5, 3, 0, 2));
}

// The stepping form with v = 0 is the offset form: the same entries, no
// stepping, and the jump vectors left as they were.
TEST(Ntt32TwiddleRecords, StepWithoutJumpIsTheOffsetForm) {
    const Ntt32BuiltPair pair(9, 7, {9, 9});
    const Ntt32Plan plan = pair.plan(3);
    for (Kind kind : {kFwd, kFwdOdd, kInv, kInvOdd}) {
        for (u64 O : {u64(0), u64(6)}) {
            Area offset(9 << 3), step(9 << 3);
            Ntt32TwiddleRecord a, b;
            b.stepping = 1;
            build(kind, a, offset.data(), pair.tables(), plan, 4, 3, O, 0);
            (is_inverse(kind) ? (is_odd(kind) ? ntt32_twist_inv_odd_step : ntt32_twist_inv_step)
                              : (is_odd(kind) ? ntt32_twist_fwd_odd_step : ntt32_twist_fwd_step))(
                b, step.data(), pair.tables(), plan, 4, 3, O, 0);
            EXPECT_EQ(b.stepping, 0);
            for (u32 r = 0; r < 9 * 8; r++) {
                const Ntt32TwiddleRow& x = offset.rows[r];
                const Ntt32TwiddleRow& y = step.rows[r];
                EXPECT_EQ(std::memcmp(&x.step, &y.step, sizeof x.step), 0) << kind << " row " << r;
                EXPECT_EQ(std::memcmp(x.current, y.current, sizeof x.current), 0) << kind << " row " << r;
                const std::vector<unsigned char> canary(sizeof y.jump, 0x5A);
                EXPECT_EQ(std::memcmp(&y.jump, canary.data(), sizeof y.jump), 0) << kind << " row " << r;
            }
            // A jump on such a record leaves lambda where it is.
            ntt32_twist_jump(b, pair.tables());
            for (u32 r = 0; r < 9 * 8; r++)
                EXPECT_EQ(std::memcmp(offset.rows[r].current, step.rows[r].current, 32), 0) << kind << " row " << r;
        }
    }
}

// A pass call moves lambda on by one block column (times s^(C/8)); with the
// jump after it, k calls of a v = 2 record reach the record at O + 4k, and
// of a v = -1 record come back to O.
TEST(Ntt32TwiddleRecords, JumpsReachTheRecordFurtherOn) {
    const Ntt32BuiltPair pair(9, 3, {9, 9});
    const Ntt32Plan plan = pair.plan(4);
    const u32 I = 5, c = 3;
    struct Case {
        Kind kind;
        u64 O;
        int32_t v;
        u32 calls;
    };
    for (const Case& k : {Case{kFwd, 3, 2, 6}, Case{kInvOdd, 5, 2, 5}, Case{kFwdOdd, 9, -1, 3},
                          Case{kInv, 1, -1, 4}, Case{kFwd, 2, 1, 7}}) {
        Area area(9 << c);
        Ntt32TwiddleRecord record;
        build(k.kind, record, area.data(), pair.tables(), plan, I, c, k.O, k.v);
        for (u32 call = 0; call < k.calls; call++) {
            for (u32 i = 0; i < 9; i++) {
                const u64 p = pair.prime(i).prime;
                for (u32 o = 0; o < (1u << c); o++) {
                    Ntt32TwiddleRow& e = record.prime_entries(i)[o];
                    const u64 advance = pow_mod(e.step.value[0], plan.kernel_vectors, p);
                    for (u32& x : e.current) x = u32(mul_mod(x, advance, p));
                }
            }
            ntt32_twist_jump(record, pair.tables());
        }
        const u64 reached = k.v > 0 ? k.O + (u64(k.calls) << k.v) : k.O;
        Area fresh_area(9 << c);
        Ntt32TwiddleRecord fresh;
        build(k.kind, fresh, fresh_area.data(), pair.tables(), plan, I, c, reached, 0);
        for (u32 r = 0; r < (9u << c); r++)
            EXPECT_EQ(std::memcmp(area.rows[r].current, fresh_area.rows[r].current, 32), 0)
                << k.kind << " v " << k.v << " row " << r;
    }
}

// The four routines against plain powers of each prime's ladder: lane l of
// group g is prime 8 g + l, the lanes past the pair's primes repeat the
// group's first one.
TEST(Ntt32TwiddleRecords, PowerRoutinesOfEveryLadder) {
    const Ntt32BuiltPair pair(9, 5, {6, 6});
    const Ntt32Tables& t = pair.tables();
    ASSERT_EQ(t.group_count, 2u);
    using Routine = void (*)(const Ntt32GroupRecord*, uint32_t, uint32_t, uint64_t, uint32_t (*)[8]);
    struct Ladder {
        Routine routine;
        const Ntt32ShoupPair (Ntt32PrimeRecord::*table)[32];
        const char* name;
    };
    const Ladder ladders[] = {{ntt32_group_root_pow, &Ntt32PrimeRecord::ladder_w, "w"},
                              {ntt32_group_root_pow_inv, &Ntt32PrimeRecord::ladder_w_inv, "w^-1"},
                              {ntt32_group_psi_pow, &Ntt32PrimeRecord::ladder_r, "r"},
                              {ntt32_group_psi_pow_inv, &Ntt32PrimeRecord::ladder_r_inv, "r^-1"}};
    struct Case {
        u32 L;
        u64 x;
    };
    for (const Ladder& ladder : ladders) {
        for (Case k : {Case{5, 0}, Case{5, 1}, Case{5, 16}, Case{5, 31}, Case{9, 0x155}, Case{12, 0x800},
                       Case{14, 0x2A5B}, Case{1, 1}}) {
            uint32_t out[2][8];
            std::memset(out, 0xEE, sizeof out);
            ladder.routine(t.group_records, 2, k.L, k.x, out);
            for (u32 g = 0; g < 2; g++)
                for (u32 l = 0; l < 8; l++) {
                    const u32 i = 8 * g + l < 9 ? 8 * g + l : 8 * g;
                    const Ntt32PrimeRecord& r = pair.prime(i);
                    EXPECT_EQ(out[g][l], pow_mod((r.*ladder.table)[k.L].value, k.x, r.prime))
                        << ladder.name << " L " << k.L << " x " << k.x << " group " << g << " lane " << l;
                }
        }
    }
}

struct Stop {
    const char* what;
    std::function<void()> body;
};

void expect_stop(const Stop& s) {
    const test::ChildResult r = test::run_in_child([&] {
        Console::color_enabled = false;
        s.body();
    });
    EXPECT_EQ(r.exit_code, 1) << s.what;
    EXPECT_EQ(r.term_signal, 0) << s.what;
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << s.what;
}

// Offsets and jumps beyond the transform, one-level passes and the level
// above a pair's largest stop the program.
TEST(Ntt32TwiddleRecords, OutOfRangeBuildsStop) {
    const Ntt32BuiltPair pair(3, 3, {8, 8});
    const Ntt32Plan plan = pair.plan(4);
    const u32 s = u32(pair.prime(0).level_count);
    std::vector<Ntt32TwiddleRow> area(3 << 3);
    Ntt32TwiddleRecord record;
    const Stop stops[] = {
        {"O = 8 at I = 3", [&] { ntt32_twist_fwd(record, area.data(), pair.tables(), plan, 3, 3, 8); }},
        {"odd O = 16 at I = 3", [&] { ntt32_twist_inv_odd(record, area.data(), pair.tables(), plan, 3, 3, 16); }},
        {"v = 2 at I = 3", [&] { ntt32_twist_fwd_step(record, area.data(), pair.tables(), plan, 3, 3, 0, 2); }},
        {"v = -1 at I = 1", [&] { ntt32_twist_inv_step(record, area.data(), pair.tables(), plan, 1, 2, 0, -1); }},
        {"odd at the largest level",
         [&] { ntt32_twist_fwd_odd_base(record, area.data(), pair.tables(), plan, s - 4, 2); }},
        {"plain above the largest level",
         [&] { ntt32_twist_inv_base(record, area.data(), pair.tables(), plan, s - 3, 2); }},
        {"power x = 2^L",
         [&] {
             uint32_t out[1][8];
             ntt32_group_psi_pow(pair.tables().group_records, 1, 6, 64, out);
         }},
    };
    for (const Stop& stop : stops) expect_stop(stop);
    // The same pair's largest plain level is accepted.
    ntt32_twist_fwd_base(record, area.data(), pair.tables(), plan, s - 4, 2);
    EXPECT_TRUE(entries_match(pair, plan, record, kFwd, s - 4, 2, 0, 0));
}

// c = 1 stops before the record or any entry is written.
TEST(Ntt32TwiddleRecords, OneLevelStopsBeforeWriting) {
    const Ntt32BuiltPair pair(3, 3, {8, 8});
    const Ntt32Plan plan = pair.plan(4);
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    std::memset(page, 0xA5, 4096);
    auto* record = static_cast<Ntt32TwiddleRecord*>(page);
    auto* area = reinterpret_cast<Ntt32TwiddleRow*>(static_cast<unsigned char*>(page) + 64);
    for (Kind kind : {kFwd, kFwdOdd, kInv, kInvOdd})
        expect_stop({"c = 1", [&] { build(kind, *record, area, pair.tables(), plan, 3, 1, 1, 1); }});
    const unsigned char* bytes = static_cast<const unsigned char*>(page);
    u32 changed = 0;
    for (u32 i = 0; i < 4096; i++) changed += bytes[i] != 0xA5;
    EXPECT_EQ(changed, 0u);
    munmap(page, 4096);
}

// The entries of n primes for a pass of c levels.
TEST(Ntt32TwiddleRecords, BytesOfTheEntries) {
    EXPECT_EQ(Ntt32TwiddleRecord::bytes(9, 0), 2592u);
    EXPECT_EQ(Ntt32TwiddleRecord::bytes(3, 4), 13824u);
    EXPECT_EQ(Ntt32TwiddleRecord::bytes(0, 5), 0u);
}

// A jump of 1 (quotient floor(2^32 / p)) leaves every lambda; a record that
// does not step, or has no primes, is left alone whatever its jumps hold.
TEST(Ntt32TwiddleRecords, JumpOfOneAndIdleRecords) {
    const Ntt32BuiltPair pair(3, 3, {8, 8});
    std::vector<Ntt32TwiddleRow> rows(3 << 2);
    for (u32 i = 0; i < rows.size(); i++) {
        const u32 p = pair.prime(i >> 2).prime;
        for (u32 l = 0; l < 8; l++) {
            rows[i].current[l] = (i * 8 + l) * 977 % p;
            rows[i].jump.value[l] = rows[i].jump.value_sw[l] = 1;
            rows[i].jump.quotient[l] = rows[i].jump.quotient_sw[l] = exact_quotient(1, p);
        }
    }
    const std::vector<Ntt32TwiddleRow> before = rows;
    const auto unchanged = [&] { return std::memcmp(rows.data(), before.data(), rows.size() * sizeof rows[0]) == 0; };
    ntt32_twist_jump({rows.data(), 2, 3, 1}, pair.tables());
    EXPECT_TRUE(unchanged());
    for (auto& r : rows)
        for (u32 l = 0; l < 8; l++) r.jump.value[l] = r.jump.value_sw[l] = 5;
    const std::vector<Ntt32TwiddleRow> with_five = rows;
    ntt32_twist_jump({rows.data(), 2, 3, 0}, pair.tables());
    ntt32_twist_jump({rows.data(), 2, 0, 1}, pair.tables());
    EXPECT_EQ(std::memcmp(rows.data(), with_five.data(), rows.size() * sizeof rows[0]), 0);
}

}  // namespace
}  // namespace kvp
