// What the tests of the 32-bit NTT's vector passes share: a built pair with
// column tables to level 12 and its plan, guarded areas whose every vector is
// either a pass's point (filled by input kind) or a marker it must leave
// alone, and one comparison of a pass's words against the scalar oracle's
// that also names the first foreign vector that changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/ntt32/ntt32_oracle.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace kvp::ntt32_test {

inline constexpr uint32_t pass_rig_levels = 12;
inline constexpr uint32_t guard_word = 0xA5A5A5A5u;   // before and after the area, and in gaps
inline constexpr uint32_t spare_word = 0x5A5A5A5Au;   // spare vectors of the work layout
inline constexpr uint32_t foreign_word = 0x3C3C3C3Cu; // other primes' vectors
inline constexpr uint64_t guard_vectors = 4;

// random: canonical residues; top: all p - 1 (largest forward input);
// lazy_top: all 2p - 1 (largest inverse input); any: all 2^32 - 1 (only
// where a twist comes first).
enum class Input { random, top, lazy_top, any };

inline const char* input_name(Input in) {
    switch (in) {
        case Input::random: return "random";
        case Input::top: return "p-1";
        case Input::lazy_top: return "2p-1";
        case Input::any: return "2^32-1";
    }
    return "?";
}

// One pair (n primes, base b) with a kernel of `a` levels: e = b 2^a / 8.
struct PassRig {
    test::Ntt32BuiltPair pair;
    Ntt32Plan plan;
    PassRig(int32_t n, int32_t b, uint32_t a) : pair(n, b, {0, pass_rig_levels}), plan(pair.plan(a)) {}
    const Ntt32Tables& tables() const { return pair.tables(); }
    const Ntt32PrimeRecord& prime(uint32_t i) const { return pair.prime(i); }
    uint32_t n() const { return pair.tables().prime_count; }
    uint64_t e() const { return plan.kernel_vectors; }
    uint64_t f() const { return plan.row_units; }
};

// `vectors` vectors of eight words between guard vectors, 64-byte aligned.
// Each vector is a point (input), spare, foreign or guard, as marked.
class PassArea {
public:
    explicit PassArea(uint64_t vectors) : vectors_(vectors), kind_(vectors, Kind::guard) {
        base_ = static_cast<uint32_t*>(aligned_malloc((vectors + 2 * guard_vectors) * 32, 64));
        for (uint64_t i = 0; i < 8 * (vectors + 2 * guard_vectors); i++) base_[i] = guard_word;
    }
    ~PassArea() { aligned_free(base_); }
    PassArea(const PassArea& o) : PassArea(o.vectors_) {
        std::memcpy(base_, o.base_, (vectors_ + 2 * guard_vectors) * 32);
        kind_ = o.kind_;
    }
    PassArea& operator=(const PassArea&) = delete;

    uint32_t* data() { return base_ + 8 * guard_vectors; }
    uint32_t* vector(uint64_t v) { return data() + 8 * v; }
    uint64_t vectors() const { return vectors_; }

    void mark_spare(uint64_t v) { set(v, Kind::spare, spare_word); }
    void mark_foreign(uint64_t v) { set(v, Kind::foreign, foreign_word); }
    // count vectors from v on are a point of prime p's residues.
    void mark_point(uint64_t v, uint64_t count, uint32_t p, Input in, std::mt19937_64& rng) {
        for (uint64_t i = v; i < v + count; i++) {
            kind_.at(i) = Kind::point;
            for (uint32_t w = 0; w < 8; w++) vector(i)[w] = value(p, in, rng);
        }
    }

    // Every vector that is no point still holds its marker.
    void expect_markers_kept(const std::string& what) {
        for (uint64_t i = 0; i < 8 * (vectors_ + 2 * guard_vectors); i++) {
            const int64_t v = int64_t(i / 8) - int64_t(guard_vectors);
            if (v >= 0 && uint64_t(v) < vectors_ && kind_[v] == Kind::point) continue;
            ASSERT_EQ(base_[i], marker(v)) << what << ": foreign vector " << v << " word " << i % 8 << " changed";
        }
    }

    // Every word equals `expected`'s, and every vector that is no point
    // still holds its marker.
    void expect_same_and_untouched(PassArea& expected, const std::string& what) {
        ASSERT_EQ(vectors_, expected.vectors_);
        for (uint64_t i = 0; i < 8 * (vectors_ + 2 * guard_vectors); i++) {
            const int64_t v = int64_t(i / 8) - int64_t(guard_vectors);
            const bool point = v >= 0 && uint64_t(v) < vectors_ && kind_[v] == Kind::point;
            if (!point) {
                ASSERT_EQ(base_[i], marker(v)) << what << ": foreign vector " << v << " word " << i % 8 << " changed";
            }
            ASSERT_EQ(base_[i], expected.base_[i]) << what << ": vector " << v << " word " << i % 8;
        }
    }

private:
    enum class Kind : uint8_t { guard, spare, foreign, point };
    void set(uint64_t v, Kind k, uint32_t word) {
        kind_.at(v) = k;
        for (uint32_t w = 0; w < 8; w++) vector(v)[w] = word;
    }
    uint32_t marker(int64_t v) const {
        if (v < 0 || uint64_t(v) >= vectors_) return guard_word;
        switch (kind_[v]) {
            case Kind::spare: return spare_word;
            case Kind::foreign: return foreign_word;
            default: return guard_word;
        }
    }
    static uint32_t value(uint32_t p, Input in, std::mt19937_64& rng) {
        switch (in) {
            case Input::random: return uint32_t(rng() % p);
            case Input::top: return p - 1;
            case Input::lazy_top: return 2 * p - 1;
            case Input::any: return 0xFFFFFFFFu;
        }
        return 0;
    }

    uint64_t vectors_;
    std::vector<Kind> kind_;
    uint32_t* base_ = nullptr;
};

// Random 32-bit words in the points of an area marked with `any`.
inline void any_words(PassArea& area, uint64_t v, uint64_t count, std::mt19937_64& rng) {
    for (uint64_t i = v; i < v + count; i++)
        for (u32 w = 0; w < 8; w++) area.vector(i)[w] = u32(rng());
}

inline void set_step(Ntt32TwiddleRow& r, u32 s, u32 p) {
    for (u32 q = 0; q < 8; q++) {
        r.step.value[q] = r.step.value_sw[q] = s;
        r.step.quotient[q] = r.step.quotient_sw[q] = exact_quotient(s, p);
    }
}

// Entries with random lambda and step; the jump holds a pattern it must keep.
inline void random_entry(Ntt32TwiddleRow& r, u32 p, std::mt19937_64& rng) {
    std::memset(&r.jump, 0x5A, sizeof r.jump);
    set_step(r, u32(1 + rng() % (p - 1)), p);
    for (u32& x : r.current) x = u32(1 + rng() % (p - 1));
}

inline void unit_entry(Ntt32TwiddleRow& r, u32 p) {
    std::memset(&r.jump, 0x5A, sizeof r.jump);
    set_step(r, 1, p);
    for (u32& x : r.current) x = 1;
}

inline bool same_rows(const std::vector<Ntt32TwiddleRow>& a, const std::vector<Ntt32TwiddleRow>& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(Ntt32TwiddleRow)) == 0;
}

}  // namespace kvp::ntt32_test
