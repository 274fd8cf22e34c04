// The shared network's moving forms: the first forward level reading its
// points from elsewhere, the last inverse level writing them elsewhere, and
// the fetch-ahead hook. The in-place forms are held by the base cases' and
// the column passes' tests.
#include "transforms/ntt32/ntt32_column_network.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "ntt32_pass_rig.h"

namespace kvp {
namespace {

using namespace ntt32_test;
namespace net = ntt32_column_network;
namespace sw = ntt32_column_sweeps;

struct StepLog {
    std::vector<uint64_t>* steps;
    void operator()(uint64_t step) const { steps->push_back(step); }
};

// 2^K points of e vectors, one unit of f apart, from vector 0.
PassArea points_area(const PassRig& rig, uint32_t K, Input in, std::mt19937_64& rng) {
    PassArea area((uint64_t(1) << K) * rig.f());
    for (uint64_t m = 0; m < (uint64_t(1) << K); m++) {
        area.mark_point(m * rig.f(), rig.e(), rig.prime(0).prime, in, rng);
        area.mark_spare(m * rig.f() + rig.e());
    }
    return area;
}

template <uint32_t K, bool Forward, bool Col>
void run_case(const PassRig& rig, uint64_t t, std::mt19937_64& rng) {
    const Ntt32PrimeRecord& prime = rig.prime(0);
    const uint32_t c = K + 2;
    const uint64_t f = rig.f();
    const std::string what = std::string(Forward ? "fwd" : "inv") + " K=" + std::to_string(K) + " t=" +
                             std::to_string(t);
    // The other place: where the forward form reads, the inverse writes.
    PassArea other = points_area(rig, K, Input::random, rng);
    PassArea work = points_area(rig, K, Forward ? Input::top : Input::random, rng);
    PassArea expected_work(work), expected_other(other);
    uint32_t* at[1u << K];
    uint32_t* place[1u << K];
    uint32_t* ref[1u << K];
    for (uint32_t m = 0; m < (1u << K); m++) {
        at[m] = work.vector(m * f);
        place[m] = other.vector(m * f);
        ref[m] = expected_work.vector(m * f);
    }
    std::vector<uint64_t> steps;
    if (Forward) {
        net::Points<K>(prime, rig.e(), c, t, at, const_cast<const uint32_t* const*>(place), nullptr)
            .template network<true, false, Col, false, net::Order::incache>(StepLog{&steps});
        for (uint32_t m = 0; m < (1u << K); m++)
            std::memcpy(ref[m], expected_other.vector(m * f), rig.e() * 32);
        net::Points<K>(prime, rig.e(), c, t, ref).template network<true, false, Col, false, net::Order::incache>();
        work.expect_same_and_untouched(expected_work, what + " work");
        other.expect_same_and_untouched(expected_other, what + " source left as it was");
    } else {
        net::Points<K>(prime, rig.e(), c, t, at, nullptr, place)
            .template network<false, false, Col, false, net::Order::incache>(StepLog{&steps});
        net::Points<K>(prime, rig.e(), c, t, ref).template network<false, false, Col, false, net::Order::incache>();
        for (uint32_t m = 0; m < (1u << K); m++)
            std::memcpy(expected_other.vector(m * f), ref[m], rig.e() * 32);
        other.expect_same_and_untouched(expected_other, what + " destination");
    }
    // One call per step of four vectors in each of the network's sweeps.
    const uint64_t sweeps = uint64_t(K) << (K - 1);
    ASSERT_EQ(steps.size(), sweeps * rig.e() / 4) << what;
    for (uint64_t i = 0; i < steps.size(); i++) ASSERT_EQ(steps[i], 4 * (i % (rig.e() / 4))) << what;
}

TEST(Ntt32ColumnNetwork, MovingFormsEqualACopyAndTheInPlaceNetwork) {
    std::mt19937_64 rng(8);
    PassRig rig(9, 7, 5);
    run_case<2, true, false>(rig, 0, rng);
    run_case<3, true, false>(rig, 0, rng);
    run_case<2, true, true>(rig, 3, rng);
    run_case<3, true, true>(rig, 1, rng);
    run_case<2, false, false>(rig, 0, rng);
    run_case<3, false, false>(rig, 0, rng);
    run_case<2, false, true>(rig, 2, rng);
    run_case<3, false, true>(rig, 3, rng);
}

// The twist sweeps with ordinary loads or stores give the streamed words.
TEST(Ntt32ColumnNetwork, TwistSweepsGiveTheSameWordsPlainOrStreamed) {
    std::mt19937_64 rng(9);
    PassRig rig(3, 3, 5);
    const Ntt32PrimeRecord& prime = rig.prime(0);
    const uint32_t p = prime.prime;
    const uint64_t e = rig.e();
    Ntt32TwiddleRow rows[4];
    for (Ntt32TwiddleRow& r : rows) {
        std::memset(&r, 0, sizeof r);
        const uint32_t s = uint32_t(rng() % p);
        for (uint32_t l = 0; l < 8; l++) {
            r.current[l] = uint32_t(rng() % p);
            r.step.value[l] = s;
        }
        const uint64_t q = (uint64_t(s) << 32) / p;
        for (uint32_t l = 0; l < 8; l++) r.step.quotient[l] = uint32_t(q);
        for (uint32_t l = 0; l < 8; l++) r.step.quotient_sw[l] = r.step.quotient[l ^ 1];
    }
    PassArea src = points_area(rig, 1, Input::random, rng);
    PassArea a = points_area(rig, 1, Input::random, rng), b(a);
    Ntt32TwiddleRow ra[2] = {rows[0], rows[1]}, rb[2] = {rows[0], rows[1]};
    // Streamed and plain forms of one sweep write the same words and leave the
    // same rows; the rows run on from one sweep into the next.
    auto same_both_ways = [&](auto sweep, const char* what) {
        PassArea x = points_area(rig, 1, Input::random, rng), y(x);
        sweep(std::integral_constant<sw::Access, sw::Access::stream>{}, x, ra);
        sweep(std::integral_constant<sw::Access, sw::Access::plain>{}, y, rb);
        x.expect_same_and_untouched(y, what);
        EXPECT_EQ(std::memcmp(ra, rb, sizeof ra), 0) << what;
    };
    same_both_ways(
        [&](auto access, PassArea& out, Ntt32TwiddleRow* r) {
            sw::dif_twist_store<decltype(access)::value>(src.vector(0), src.vector(rig.f()), out.vector(0),
                                                         out.vector(rig.f()), e, r[0], r[1], prime.constants);
        },
        "dif_twist_store");
    same_both_ways(
        [&](auto access, PassArea& out, Ntt32TwiddleRow* r) {
            sw::twist_load_dit<decltype(access)::value>(src.vector(0), src.vector(rig.f()), out.vector(0),
                                                        out.vector(rig.f()), e, r[0], r[1], prime.constants);
        },
        "twist_load_dit");
}

}  // namespace
}  // namespace kvp
