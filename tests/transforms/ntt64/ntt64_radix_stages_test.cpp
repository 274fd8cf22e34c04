// The odd-radix steps of the 64-bit NTT kernels against a b-point transform
// in exact 128-bit arithmetic whose roots the test derives from the prime
// tables' own roots, on real records of bases 3, 5 and 7 (each base's
// smallest and largest prime), for every group count a kernel uses.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "transforms/ntt64/kernels/ntt64_radix_stages.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using u128 = unsigned __int128;

uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return uint64_t(u128(a % p) * (b % p) % p); }
uint64_t addmod(uint64_t a, uint64_t b, uint64_t p) { return uint64_t((u128(a % p) + b % p) % p); }
uint64_t powmod(uint64_t a, uint64_t e, uint64_t p) {
    uint64_t r = 1 % p;
    for (a %= p; e; e >>= 1, a = mulmod(a, a, p))
        if (e & 1) r = mulmod(r, a, p);
    return r;
}

// One prime of base b with the roots the test works with: v of order 4b,
// taken from the prime table's root of order b * 2^k, and u = v^4 of order b.
struct Prime {
    std::shared_ptr<Ntt64PrimeRecord> record;
    uint64_t p;
    int b;
    uint64_t v;
    uint64_t u;
};

Prime make_prime(const Ntt64TableSpec& spec, int index) {
    Prime pr;
    pr.record = std::make_shared<Ntt64PrimeRecord>();
    ntt64_build_prime_record(pr.record.get(), spec, index);
    pr.p = spec.primes[index];
    pr.b = spec.base;
    pr.v = powmod(spec.roots[index], uint64_t(1) << (spec.max_levels - 2), pr.p);
    pr.u = powmod(pr.v, 4, pr.p);
    return pr;
}

// The smallest and the largest prime among all specs of base b.
std::vector<Prime> primes_of_base(int b) {
    const Ntt64TableSpec* lo_spec = nullptr;
    const Ntt64TableSpec* hi_spec = nullptr;
    int lo_index = 0, hi_index = 0;
    for (const Ntt64TableSpec& spec : ntt64_table_specs()) {
        if (spec.base != b) continue;
        for (int i = 0; i < spec.prime_count; i++) {
            if (!lo_spec || spec.primes[i] < lo_spec->primes[lo_index]) lo_spec = &spec, lo_index = i;
            if (!hi_spec || spec.primes[i] > hi_spec->primes[hi_index]) hi_spec = &spec, hi_index = i;
        }
    }
    return {make_prime(*lo_spec, lo_index), make_prime(*hi_spec, hi_index)};
}

const std::vector<Prime>& primes(int b) {
    static const std::vector<Prime> three = primes_of_base(3), five = primes_of_base(5), seven = primes_of_base(7);
    return b == 3 ? three : b == 5 ? five : seven;
}

using StageFn = void (*)(const Ntt64PrimeRecord&, uint64_t*);

template <int B, int G>
void run_forward(const Ntt64PrimeRecord& r, uint64_t* block) {
    Ntt64RadixStage<B>::template forward<G>(r, block);
}
template <int B, int G>
void run_inverse(const Ntt64PrimeRecord& r, uint64_t* block) {
    Ntt64RadixStage<B>::template inverse<G>(r, block);
}

// The group counts of the kernels: L = 4b * groups.
struct Shape {
    int b;
    int groups;
    StageFn forward;
    StageFn inverse;
};

const Shape shapes[] = {
    {3, 4, run_forward<3, 4>, run_inverse<3, 4>},   {3, 8, run_forward<3, 8>, run_inverse<3, 8>},
    {3, 16, run_forward<3, 16>, run_inverse<3, 16>}, {5, 4, run_forward<5, 4>, run_inverse<5, 4>},
    {5, 8, run_forward<5, 8>, run_inverse<5, 8>},   {7, 4, run_forward<7, 4>, run_inverse<7, 4>},
    {7, 8, run_forward<7, 8>, run_inverse<7, 8>},
};

struct alignas(32) Block {
    uint64_t w[224];
};

// Lane l of vector t of group g.
uint64_t& at(Block& blk, int b, int g, int t, int l) { return blk.w[4 * (b * g + t) + l]; }

// The forward step's words: output 0 the plain sum, output c the c-th
// b-point frequency twisted by v^(c*l); all reduced.
void expect_forward_group(const Prime& pr, const Block& in, const Block& out, int g, const char* what) {
    const int b = pr.b;
    const uint64_t p = pr.p;
    for (int l = 0; l < 4; l++) {
        for (int c = 0; c < b; c++) {
            uint64_t sum = 0;
            for (int t = 0; t < b; t++) {
                sum = addmod(sum, mulmod(in.w[4 * (b * g + t) + l], powmod(pr.u, uint64_t(t * c), p), p), p);
            }
            const uint64_t want = mulmod(sum, powmod(pr.v, uint64_t(c * l), p), p);
            ASSERT_EQ(out.w[4 * (b * g + c) + l], want) << what << " p " << p << " group " << g << " output " << c
                                                        << " lane " << l;
        }
    }
}

// The inverse step's words, representation included: x'_t = x_t * v^(-t*l);
// output 0 the sum (for b = 3 the last term added unreduced); output q is
// p + S - T with S the residue of all its terms but the one with exponent
// b - 1 and T the residue of that term's negative.
void expect_inverse_group(const Prime& pr, const Block& in, const Block& out, int g, const char* what) {
    const int b = pr.b;
    const uint64_t p = pr.p;
    const uint64_t vi = powmod(pr.v, 4 * uint64_t(b) - 1, p);
    const uint64_t ui = powmod(pr.u, uint64_t(b) - 1, p);
    for (int l = 0; l < 4; l++) {
        uint64_t x[7];
        for (int t = 0; t < b; t++) x[t] = mulmod(in.w[4 * (b * g + t) + l], powmod(vi, uint64_t(t * l), p), p);
        uint64_t y0 = 0;
        for (int t = 0; t < b - 1; t++) y0 = addmod(y0, x[t], p);
        y0 = b == 3 ? y0 + x[b - 1] : addmod(y0, x[b - 1], p);
        ASSERT_EQ(out.w[4 * (b * g) + l], y0) << what << " p " << p << " group " << g << " output 0 lane " << l;
        for (int q = 1; q < b; q++) {
            uint64_t s = x[0], neg_t = 0;
            for (int k = 1; k < b; k++) {
                const uint64_t term = mulmod(x[k], powmod(ui, uint64_t(k * q), p), p);
                if (k * q % b == b - 1) {
                    neg_t = (p - term) % p;
                } else {
                    s = addmod(s, term, p);
                }
            }
            ASSERT_EQ(out.w[4 * (b * g + q) + l], p + s - neg_t)
                << what << " p " << p << " group " << g << " output " << q << " lane " << l;
        }
    }
}

// Input blocks of the kinds each direction accepts: forward words in [0, p),
// inverse input 0 in [0, 2p) and the rest any word.
enum class Fill { zero, one_at_0, one_at_1, all_p_minus_1, all_p, all_2p_minus_1, top_words, random };

void fill(Block& blk, const Prime& pr, int groups, Fill kind, bool inverse, std::mt19937_64& rng) {
    const uint64_t p = pr.p;
    const int b = pr.b;
    std::memset(blk.w, 0, sizeof blk.w);
    for (int g = 0; g < groups; g++) {
        for (int t = 0; t < b; t++) {
            for (int l = 0; l < 4; l++) {
                uint64_t& w = at(blk, b, g, t, l);
                switch (kind) {
                    case Fill::zero: w = 0; break;
                    case Fill::one_at_0: w = t == 0; break;
                    case Fill::one_at_1: w = t == 1; break;
                    case Fill::all_p_minus_1: w = p - 1; break;
                    case Fill::all_p: w = inverse ? p : p - 1; break;
                    case Fill::all_2p_minus_1: w = inverse ? 2 * p - 1 : p - 1; break;
                    case Fill::top_words: w = !inverse ? p - 1 - l : t == 0 ? 2 * p - 1 : ~uint64_t(0) - l; break;
                    case Fill::random:
                        w = !inverse ? rng() % p : t == 0 ? rng() % (2 * p) : rng();
                        break;
                }
            }
        }
    }
}

const Fill all_fills[] = {Fill::zero,           Fill::one_at_0,  Fill::one_at_1, Fill::all_p_minus_1,
                          Fill::all_p,          Fill::all_2p_minus_1, Fill::top_words, Fill::random};

TEST(Ntt64RadixStages, ForwardStepsEqualTheTwistedPointTransformInEveryGroupAndLane) {
    std::mt19937_64 rng(3);
    for (const Shape& shape : shapes) {
        for (const Prime& pr : primes(shape.b)) {
            for (Fill kind : all_fills) {
                Block in, out;
                fill(in, pr, shape.groups, kind, false, rng);
                out = in;
                shape.forward(*pr.record, out.w);
                for (int g = 0; g < shape.groups; g++) expect_forward_group(pr, in, out, g, "forward");
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(Ntt64RadixStages, InverseStepsEqualThePointTransformOfTheTwistedInputsWordForWord) {
    std::mt19937_64 rng(5);
    for (const Shape& shape : shapes) {
        for (const Prime& pr : primes(shape.b)) {
            for (Fill kind : all_fills) {
                for (int round = 0; round < (kind == Fill::random ? 4 : 1); round++) {
                    Block in, out;
                    fill(in, pr, shape.groups, kind, true, rng);
                    out = in;
                    shape.inverse(*pr.record, out.w);
                    for (int g = 0; g < shape.groups; g++) expect_inverse_group(pr, in, out, g, "inverse");
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The ranges the next stage relies on: forward words below p; inverse output 0
// below p (below 2p - 1 for b = 3), outputs 1 .. b-1 in [1, 2p - 1], so a
// zero there is held as p.
TEST(Ntt64RadixStages, OutputsStayInTheRangesTheNextStageAccepts) {
    std::mt19937_64 rng(7);
    for (const Shape& shape : shapes) {
        for (const Prime& pr : primes(shape.b)) {
            const uint64_t p = pr.p;
            for (Fill kind : all_fills) {
                Block f, i;
                fill(f, pr, shape.groups, kind, false, rng);
                fill(i, pr, shape.groups, kind, true, rng);
                shape.forward(*pr.record, f.w);
                shape.inverse(*pr.record, i.w);
                for (int g = 0; g < shape.groups; g++) {
                    for (int t = 0; t < shape.b; t++) {
                        for (int l = 0; l < 4; l++) {
                            ASSERT_LT(at(f, shape.b, g, t, l), p);
                            const uint64_t y = at(i, shape.b, g, t, l);
                            if (t == 0) {
                                ASSERT_LT(y, shape.b == 3 ? 2 * p - 1 : p);
                            } else {
                                ASSERT_GE(y, 1u);
                                ASSERT_LE(y, 2 * p - 1);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Literal values of the inverse step in lane 0 (twist 1), which also pin the
// oracle above: zero held as p in outputs 1 .. b-1, the tops of the ranges,
// and the pivot term of input 1 landing in output b-1.
TEST(Ntt64RadixStages, InverseEdgeGroupsGiveTheirKnownWords) {
    for (int b : {3, 5, 7}) {
        for (const Prime& pr : primes(b)) {
            SCOPED_TRACE(testing::Message() << "b " << b << " p " << pr.p);
            const uint64_t p = pr.p;
            const uint64_t ui = powmod(pr.u, uint64_t(b) - 1, p);
            struct Case {
                uint64_t x0, rest;
                bool unit1;
                uint64_t y0;
                uint64_t yq;  // outputs 1 .. b-1 (ignored with unit1)
            };
            const Case cases[] = {
                {0, 0, false, 0, p},
                {p, p, false, 0, p},
                {1, 0, false, 1, p + 1},
                {2 * p - 1, 0, false, p - 1, 2 * p - 1},
                {p - 1, p - 1, false, b == 3 ? 2 * p - 3 : p - uint64_t(b), p},
                {2 * p - 1, 2 * p - 1, false, b == 3 ? 2 * p - 3 : p - uint64_t(b), p},
                {0, 0, true, 1, 0},
            };
            for (const Case& c : cases) {
                Block blk{};
                for (int t = 0; t < b; t++) {
                    for (int l = 0; l < 4; l++) at(blk, b, 0, t, l) = t == 0 ? c.x0 : c.unit1 ? t == 1 : c.rest;
                }
                for (int l = 0; l < 4; l++) at(blk, b, 1, 0, l) = 1;  // a second group that must not leak
                const Shape& shape = *std::find_if(std::begin(shapes), std::end(shapes),
                                                   [&](const Shape& s) { return s.b == b; });
                shape.inverse(*pr.record, blk.w);
                EXPECT_EQ(at(blk, b, 0, 0, 0), c.y0) << "x0 " << c.x0;
                for (int q = 1; q < b; q++) {
                    const uint64_t want = !c.unit1 ? c.yq : q == b - 1 ? powmod(ui, uint64_t(q), p)
                                                                       : p + powmod(ui, uint64_t(q), p);
                    EXPECT_EQ(at(blk, b, 0, q, 0), want) << "x0 " << c.x0 << " output " << q;
                }
                for (int q = 0; q < b; q++) EXPECT_EQ(at(blk, b, 1, q, 0), q == 0 ? 1 : p + 1) << "group 1";
            }
        }
    }
}

// The steps in their place: the forward step followed by a four-point
// transform across each vector's lanes (root v^b) is the 4b-point transform
// of the group (residue 4t + l), frequency c + b*r at vector c, lane r; the
// inverse four-point transform across lanes followed by the inverse step is
// the inverse 4b-point transform, natural order.
TEST(Ntt64RadixStages, WithTheFourPointStageTheyMakeThe4bPointTransform) {
    std::mt19937_64 rng(11);
    for (const Shape& shape : shapes) {
        for (const Prime& pr : primes(shape.b)) {
            const int b = shape.b;
            const uint64_t p = pr.p;
            const uint64_t n = 4 * uint64_t(b);
            const uint64_t vi = powmod(pr.v, n - 1, p);
            Block x, f, i;
            fill(x, pr, shape.groups, Fill::random, false, rng);
            f = x;
            shape.forward(*pr.record, f.w);
            // i: vector k, lane m holds sum_u v^(-b*u*m) * x[group][b*u + k].
            std::memset(i.w, 0, sizeof i.w);
            for (int g = 0; g < shape.groups; g++) {
                for (int k = 0; k < b; k++) {
                    for (int m = 0; m < 4; m++) {
                        uint64_t s = 0;
                        for (int u = 0; u < 4; u++) {
                            const int src = b * u + k;
                            s = addmod(s, mulmod(at(x, b, g, src / 4, src % 4), powmod(vi, uint64_t(b * u * m), p), p),
                                       p);
                        }
                        at(i, b, g, k, m) = s;
                    }
                }
            }
            shape.inverse(*pr.record, i.w);
            for (int g = 0; g < shape.groups; g++) {
                for (uint64_t freq = 0; freq < n; freq++) {
                    uint64_t want = 0, want_inv = 0;
                    for (uint64_t t = 0; t < n; t++) {
                        const uint64_t xt = at(x, b, g, int(t / 4), int(t % 4));
                        want = addmod(want, mulmod(xt, powmod(pr.v, t * freq, p), p), p);
                        want_inv = addmod(want_inv, mulmod(xt, powmod(vi, t * freq, p), p), p);
                    }
                    const int c = int(freq % b), r = int(freq / b);
                    uint64_t got = 0;
                    for (int l = 0; l < 4; l++) {
                        got = addmod(got, mulmod(at(f, b, g, c, l), powmod(pr.v, uint64_t(b * l * r), p), p), p);
                    }
                    ASSERT_EQ(got, want) << "b " << b << " groups " << shape.groups << " group " << g << " freq " << freq;
                    ASSERT_EQ(at(i, b, g, int(freq / 4), int(freq % 4)) % p, want_inv)
                        << "b " << b << " groups " << shape.groups << " group " << g << " inverse at " << freq;
                }
            }
        }
    }
}

// The root's power b-1 is never multiplied by: forward, the record's u^(b-1);
// inverse, u^-(b-1) = u^1. With that entry spoiled the words stay the same.
TEST(Ntt64RadixStages, TheRootPowerBMinus1IsNeverRead) {
    std::mt19937_64 rng(13);
    for (const Shape& shape : shapes) {
        const Prime& pr = primes(shape.b)[1];
        for (bool inverse : {false, true}) {
            auto spoiled = std::make_unique<Ntt64PrimeRecord>(*pr.record);
            Ntt64ShoupLanes& entry = spoiled->base_roots[inverse ? 0 : shape.b - 2];
            for (int l = 0; l < 4; l++) {
                entry.value[l] = 0x0123456789abcdefu;
                entry.quotient[l] = 0xfedcba9876543210u;
            }
            Block in, a, c;
            fill(in, pr, shape.groups, Fill::random, inverse, rng);
            a = in;
            c = in;
            (inverse ? shape.inverse : shape.forward)(*pr.record, a.w);
            (inverse ? shape.inverse : shape.forward)(*spoiled, c.w);
            EXPECT_EQ(std::memcmp(a.w, c.w, sizeof a.w), 0) << "b " << shape.b << (inverse ? " inverse" : " forward");
        }
    }
}

// The hook a kernel passes for its prefetch hints is called once before each
// group, in order, and changes no word.
TEST(Ntt64RadixStages, TheGroupHookRunsOncePerGroupInOrderAndChangesNothing) {
    std::mt19937_64 rng(17);
    const Prime& pr = primes(7)[0];
    Block in, plain, hinted, next{};
    fill(in, pr, 8, Fill::random, true, rng);
    std::vector<int> calls;
    const auto hook = [&](int g) {
        calls.push_back(g);
        _mm_prefetch(reinterpret_cast<const char*>(next.w) + 64 * g + 63, _MM_HINT_T1);
    };
    for (bool inverse : {false, true}) {
        calls.clear();
        plain = in;
        hinted = in;
        if (!inverse) {
            for (int t = 0; t < 56; t++) plain.w[t] %= pr.p, hinted.w[t] %= pr.p;
            Ntt64RadixStage<7>::forward<8>(*pr.record, plain.w);
            Ntt64RadixStage<7>::forward<8>(*pr.record, hinted.w, hook);
        } else {
            Ntt64RadixStage<7>::inverse<8>(*pr.record, plain.w);
            Ntt64RadixStage<7>::inverse<8>(*pr.record, hinted.w, hook);
        }
        EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(std::memcmp(plain.w, hinted.w, sizeof plain.w), 0);
    }
}

}  // namespace
}  // namespace kvp
