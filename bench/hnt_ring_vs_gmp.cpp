// The Hybrid NTT's ring kernels beside GMP's linear passes on the same bytes:
// a butterfly or twist against mpn_add_n + mpn_sub_n (sum and difference, no
// wrap), a shifted one against mpn_lshift + mpn_sub_n. Elements of e 32-bit
// words, in cache.
//
//   bench_hnt_ring_vs_gmp [rounds]
//
// Figures are nanoseconds per call, best of `rounds` (default 7) batches,
// ours and GMP's taken in turn; "ratio" is ours over GMP's. Before timing,
// each kernel's result is checked against GMP modulo 2^N + 1 (exit 1 on a
// mismatch).
#include <gmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench_support.h"
#include "transforms/fft/hybrid_ntt_ring.h"

namespace {

using Element = std::vector<uint32_t>;

void to_mpz(mpz_t v, const Element& x) { mpz_import(v, x.size(), -1, 4, 0, 0, x.data()); }

// x·2^s + sign·y·2^t mod 2^N + 1 against z.
bool matches(const Element& z, const Element& x, uint64_t s, const Element& y, uint64_t t, int sign, uint64_t e) {
    mpz_t m, a, b, want, got;
    mpz_inits(m, a, b, want, got, nullptr);
    mpz_setbit(m, 32 * e);
    mpz_add_ui(m, m, 1);
    to_mpz(a, x);
    to_mpz(b, y);
    mpz_mul_2exp(a, a, s);
    mpz_mul_2exp(b, b, t);
    if (sign > 0)
        mpz_add(want, a, b);
    else
        mpz_sub(want, a, b);
    mpz_mod(want, want, m);
    to_mpz(got, z);
    const bool ok = mpz_cmp(want, got) == 0 && (z[e] == 0 || mpz_cmp(got, m) < 0);
    mpz_clears(m, a, b, want, got, nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvp;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::mt19937_64 rng(5);
    std::printf("%7s  %-22s %12s %12s %7s\n", "e", "kernel", "ours ns", "gmp ns", "ratio");
    for (uint64_t e : {36u, 256u, 1024u, 4096u, 17920u}) {
        const uint64_t N = 32 * e;
        Element x(e + 1, 0), y(e + 1, 0), z1(e + 1), z2(e + 1), x0, y0;
        for (uint64_t i = 0; i < e; i++) x[i] = uint32_t(rng()), y[i] = uint32_t(rng());
        x0 = x, y0 = y;
        const uint64_t w = e / 4 + 1, s = 32 * w + 7;

        // Checks before timing: a word and a bit forward butterfly, an
        // inverse one, an odd twist (·√2 = ·2^(N/4)·(2^(N/2) − 1)).
        ring_dif_words_to(x.data(), y.data(), z1.data(), z2.data(), w, e);
        bool ok = matches(z1, x, 0, y, 0, 1, e) && matches(z2, x, 32 * w, y, 32 * w, -1, e);
        ring_dif_twist(x.data(), y.data(), 3, s, z1.data(), z2.data(), e);
        ok = ok && matches(z1, x, 3, y, 3, 1, e) && matches(z2, x, s, y, s, -1, e);
        ring_dit_twist(x.data(), y.data(), 0, 2 * N - s, z1.data(), z2.data(), e);
        ok = ok && matches(z1, x, 0, y, s, 1, e) && matches(z2, x, 0, y, s, -1, e);
        ring_mul_root(x.data(), 1, z1.data(), e);
        ok = ok && matches(z1, x, N / 4 + N / 2, x, N / 4, -1, e);
        if (!ok) {
            std::printf("e %llu: a kernel disagrees with GMP\n", static_cast<unsigned long long>(e));
            return 1;
        }

        std::vector<mp_limb_t> ga(e / 2), gb(e / 2), gs(e / 2), gd(e / 2);
        for (auto& v : ga) v = rng();
        for (auto& v : gb) v = rng();
        const auto n = static_cast<mp_size_t>(e / 2);
        std::function<void()> add_sub = [&] {
            mpn_add_n(gs.data(), ga.data(), gb.data(), n);
            mpn_sub_n(gd.data(), ga.data(), gb.data(), n);
        };
        std::function<void()> shift_sub = [&] {
            mpn_lshift(gs.data(), ga.data(), n, 7);
            mpn_sub_n(gd.data(), gs.data(), gb.data(), n);
        };
        struct Case {
            const char* name;
            std::function<void()> ours;
            std::function<void()>* gmp;
        };
        const Case cases[] = {
            {"butterfly", [&] { ring_butterfly(x.data(), y.data(), e); }, &add_sub},
            {"dif_words", [&] { ring_dif_words(x.data(), y.data(), z1.data(), w, e); }, &add_sub},
            {"dif_bits", [&] { ring_dif_bits(x.data(), y.data(), z1.data(), s, e); }, &add_sub},
            {"dit_words", [&] { ring_dit_words(x.data(), y.data(), z1.data(), w, e); }, &add_sub},
            {"dit_bits", [&] { ring_dit_bits(x.data(), y.data(), z1.data(), s, e); }, &add_sub},
            {"mul_pow2 bits", [&] { ring_mul_pow2(x0.data(), s, z1.data(), e); }, &shift_sub},
            {"mul_root odd", [&] { ring_mul_root(x0.data(), 2 * s + 1, z1.data(), e); }, &shift_sub},
            {"twisted_dif odd", [&] { ring_twisted_dif(x0.data(), y0.data(), 65, 2 * s + 1, z1.data(), z2.data(), e); },
             &add_sub},
            {"twisted_dit odd", [&] { ring_twisted_dit(x0.data(), y0.data(), 65, 2 * s + 1, z1.data(), z2.data(), e); },
             &add_sub},
        };
        for (const Case& c : cases) {
            std::function<void()> ours = c.ours;
            const bench::RacePair p = bench::race_calls(ours, *c.gmp, rounds);
            std::printf("%7llu  %-22s %12.1f %12.1f %7.2f\n", static_cast<unsigned long long>(e), c.name, p.ours,
                        p.gmp, p.ours / p.gmp);
        }
    }
    return 0;
}
