// A scalar stage mode of the tests' own, in place of the transforms' kernels.
// Point (i, j) of a block is coefficient j of the block (worth 2^(32j))
// modulo prime i; the input side makes the residues of the words, the output
// side scales, recombines the coefficient from the first three primes
// (flagging a disagreement with any other prime), and sums the coefficients
// into words with the carry entry in the transform's entry format.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "multiply/twiddle_sizer.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"

namespace kvp::test {

using u128 = unsigned __int128;

inline uint64_t mod_pow(uint64_t base, uint64_t exponent, uint64_t p) {
    uint64_t r = 1;
    base %= p;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) r = r * base % p;
        base = base * base % p;
    }
    return r;
}

class StageReference {
public:
    // Mode record: the mode first, as the stages read it.
    struct Record {
        int32_t mode;
    };

    StageReference(const ModuleDescriptor& module, int32_t mode, uint64_t words_per_block)
        : module(module), record{mode}, format(carry_entry_format(module, uint32_t(mode))) {
        for (uint64_t p = 2147483647; primes.size() < uint64_t(mode); p -= 2)
            if (is_prime(p)) primes.push_back(p);
        kernels = StageKernels{mode, &stage_block, &convert_block, &scale_prime, &recombine_block, &store_block,
                               &sum_rows};
        plan = StagePlan{this, &kernels, words_per_block * 32, uint64_t(mode) * words_per_block * 4,
                         words_per_block * sizeof(unsigned __int128)};
    }
    StageReference(const StageReference&) = delete;
    StageReference& operator=(const StageReference&) = delete;

    // The constant by which the output side scales prime i's points.
    uint64_t scale_constant(uint32_t scale_index, uint32_t i) const {
        return (uint64_t{scale_index} * 7 + i + 2) % primes[i];
    }

    // The points of a block of coefficients (each below the product of the
    // first three primes) as the output side expects them before scaling.
    std::vector<uint32_t> points_for(const std::vector<unsigned __int128>& coefficients, uint32_t scale_index) const {
        const uint64_t n = coefficients.size();
        std::vector<uint32_t> points(primes.size() * n);
        for (uint32_t i = 0; i < primes.size(); ++i) {
            const uint64_t p = primes[i];
            const uint64_t inverse = mod_pow(scale_constant(scale_index, i), p - 2, p);
            for (uint64_t j = 0; j < n; ++j)
                points[i * n + j] = uint32_t(uint64_t(coefficients[j] % p) * inverse % p);
        }
        return points;
    }

    // The value of a carry entry.
    __int128 entry_value(const void* entry) const {
        __int128 v = 0;
        if (format.limbs) {
            const auto* limbs = static_cast<const int64_t*>(entry);
            for (uint32_t k = format.units; k-- > 0;) v = v * (__int128(1) << 48) + limbs[k];
        } else {
            const auto* words = static_cast<const uint32_t*>(entry);
            const uint32_t top = std::min<uint32_t>(format.units, 4);
            for (uint32_t k = top; k-- > 0;) v = (v << 32) | words[k];
            if (top < 4 && (words[format.units - 1] >> 31) != 0) v -= __int128(1) << (32 * top);
        }
        return v;
    }
    void set_entry(void* entry, __int128 v) const {
        std::memset(entry, 0, format.bytes());
        if (format.limbs) {
            auto* limbs = static_cast<int64_t*>(entry);
            limbs[0] = int64_t(v & ((__int128(1) << 48) - 1));
            limbs[1] = int64_t(v >> 48);
        } else {
            auto* words = static_cast<uint32_t*>(entry);
            for (uint32_t k = 0; k < format.units; ++k, v >>= 32) words[k] = uint32_t(v);
        }
    }

    const ModuleDescriptor& module;
    Record record;
    CarryEntryFormat format;
    std::vector<uint64_t> primes;
    StageKernels kernels{};
    StagePlan plan{};
    // What the kernels saw.
    std::vector<const uint32_t*> next_words;
    uint64_t conversions = 0;
    uint64_t stored_blocks = 0;

private:
    static bool is_prime(uint64_t n) {
        for (uint64_t d = 3; d * d <= n; d += 2)
            if (n % d == 0) return false;
        return true;
    }
    static StageReference& of(const InputStage& stage) {
        return *const_cast<StageReference*>(static_cast<const StageReference*>(stage.plan->layout));
    }
    static StageReference& of(const OutputStage& stage) {
        return *const_cast<StageReference*>(static_cast<const StageReference*>(stage.plan->layout));
    }

    // Staged words run backwards, so a conversion of unstaged words shows.
    static void stage_block(const InputStage& stage, uint32_t* staged, const uint32_t* source) {
        const uint64_t n = stage.words_per_block;
        for (uint64_t j = 0; j < n; ++j) staged[n - 1 - j] = source[j];
    }
    static void convert_block(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t* next) {
        StageReference& ref = of(stage);
        const uint64_t n = stage.words_per_block;
        auto* out = static_cast<uint32_t*>(points);
        for (uint32_t i = 0; i < ref.primes.size(); ++i)
            for (uint64_t j = 0; j < n; ++j) out[i * n + j] = uint32_t(staged[n - 1 - j] % ref.primes[i]);
        ref.next_words.push_back(next);
        ++ref.conversions;
    }
    static void scale_prime(const OutputStage& stage, void* points, uint32_t prime, uint32_t scale_index) {
        const StageReference& ref = of(stage);
        const uint64_t n = stage.words_per_block, p = ref.primes[prime];
        const uint64_t c = ref.scale_constant(scale_index, prime);
        auto* row = static_cast<uint32_t*>(points) + prime * n;
        for (uint64_t j = 0; j < n; ++j) row[j] = uint32_t(row[j] * c % p);
    }
    static uint64_t recombine_block(const OutputStage& stage, void* rows, const void* points) {
        const StageReference& ref = of(stage);
        const uint64_t n = stage.words_per_block;
        const auto* in = static_cast<const uint32_t*>(points);
        const uint64_t p0 = ref.primes[0], p1 = ref.primes[1], p2 = ref.primes[2];
        const uint64_t inv01 = mod_pow(p0 % p1, p1 - 2, p1);
        const uint64_t inv012 = mod_pow(p0 * p1 % p2, p2 - 2, p2);
        uint32_t flag = 0;
        for (uint64_t j = 0; j < n; ++j) {
            const uint64_t r0 = in[j], r1 = in[n + j], r2 = in[2 * n + j];
            const uint64_t t1 = (r1 + p1 - r0 % p1) % p1 * inv01 % p1;
            const unsigned __int128 x01 = r0 + u128(t1) * p0;
            const uint64_t t2 = (r2 + p2 - uint64_t(x01 % p2)) % p2 * inv012 % p2;
            const unsigned __int128 x = x01 + u128(t2) * p0 * p1;
            for (uint32_t i = 3; i < ref.primes.size(); ++i)
                if (uint64_t(x % ref.primes[i]) != in[i * n + j]) flag = 1;
            std::memcpy(static_cast<unsigned char*>(rows) + j * sizeof(x), &x, sizeof(x));
        }
        return flag;
    }
    static void store_block(const OutputStage& stage, uint32_t* destination, const uint32_t* words) {
        std::memcpy(destination, words, stage.words_per_block * 4);
        ++of(stage).stored_blocks;
    }
    static void sum_rows(const OutputStage& stage, uint32_t* words, const void* rows, void* entry) {
        const StageReference& ref = of(stage);
        __int128 carry = ref.entry_value(entry);
        for (uint64_t j = 0; j < stage.words_per_block; ++j) {
            unsigned __int128 x;
            std::memcpy(&x, static_cast<const unsigned char*>(rows) + j * sizeof(x), sizeof(x));
            carry += __int128(x);
            words[j] = uint32_t(carry);
            carry >>= 32;
        }
        ref.set_entry(entry, carry);
    }
};

}  // namespace kvp::test
