// What the tests of the 64-bit NTT's entries share: the prime records of a
// mode side by side as the table block holds them, the dense geometry of P
// primes, guarded dense blocks and work blocks, operands with both ends of
// the range, and a parallel task from a lambda.
#pragma once

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "support/guarded_block.h"
#include "transforms/ntt64/ntt64_entry_kernels.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp::test {

inline constexpr uint64_t pattern = 0x5a5a5a5a5a5a5a5au;
inline constexpr Vec4 pattern_vector{{pattern, pattern, pattern, pattern}};

// P prime records of one `Ntt64TableSpec` side by side, as the table block
// holds them, with vector tables up to k + `fused_levels`; `order` picks the
// prime of each slot.
struct EntryTables {
    std::vector<Ntt64PrimeRecord> records;
    std::vector<std::vector<Ntt64ShoupLanes>> areas;
    Ntt64Tables tables{};

    EntryTables(int32_t prime_count, uint32_t base, uint32_t levels, const std::vector<int32_t>& order,
                uint32_t fused_levels = 3)
        : records(size_t(prime_count)), areas(size_t(prime_count)) {
        const Ntt64TableSpec& spec = *ntt64_find_spec(prime_count, int32_t(base));
        const Ntt64TableLevels table_levels{levels + fused_levels, 2};
        for (int32_t i = 0; i < prime_count; ++i) {
            ntt64_build_prime_record(&records[size_t(i)], spec, order[size_t(i)]);
            areas[size_t(i)].resize(ntt64_table_bytes(int32_t(base), table_levels) / sizeof(Ntt64ShoupLanes) + 1);
            ntt64_roots_init(&records[size_t(i)], areas[size_t(i)].data(), table_levels);
        }
        tables.prime_count = uint32_t(prime_count);
        tables.prime_records = records.data();
    }
    const Ntt64PrimeRecord& record(uint32_t i) const { return records[i]; }
};

inline std::vector<int32_t> natural_order(int32_t count) {
    std::vector<int32_t> o(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) o[size_t(i)] = i;
    return o;
}

// The fields the entry kernels read: the kernel, and the dense geometry of P primes.
inline Ntt64Layout entry_layout(uint32_t base, uint32_t levels, uint32_t prime_count) {
    Ntt64Layout l;
    l.pick_kernel(base, levels);
    l.prime_count = prime_count;
    l.stored_block = l.kernel_vectors;
    l.stored_row = prime_count * l.kernel_vectors;
    return l;
}

// A dense block of `rows` rows of P segments, with guard vectors before and
// after it; a prime's segments read and written as one row-major sequence.
class Dense {
public:
    Dense(const Ntt64Layout& layout, uint32_t rows)
        : layout_(layout), rows_(rows), store_(rows * layout.stored_row, pattern_vector, guard, guard, alignof(Vec4)) {}
    uint64_t* data() { return store_.data()->w; }
    void set(uint32_t prime, const std::vector<uint64_t>& x) {
        for (uint64_t i = 0; i < x.size(); ++i) *at(prime, i) = x[i];
    }
    std::vector<uint64_t> get(uint32_t prime) {
        std::vector<uint64_t> out(rows_ * layout_.kernel_length);
        for (uint64_t i = 0; i < out.size(); ++i) out[i] = *at(prime, i);
        return out;
    }
    bool guards_intact() const { return store_.guards_intact(); }
    // Every vector, guards too.
    std::vector<Vec4> snapshot() const { return store_.whole(); }
    bool unchanged_since(const std::vector<Vec4>& before) const {
        const std::vector<Vec4> now = store_.whole();
        for (size_t i = 0; i < now.size(); ++i)
            if (!std::equal(now[i].w, now[i].w + 4, before[i].w)) return false;
        return true;
    }

private:
    static constexpr size_t guard = 2;
    uint64_t* at(uint32_t prime, uint64_t i) {
        const uint64_t r = i / layout_.kernel_length, c = i % layout_.kernel_length;
        return data() + (prime * layout_.stored_block + r * layout_.stored_row) * 4 + c;
    }
    const Ntt64Layout& layout_;
    uint32_t rows_;
    GuardedArray<Vec4> store_;
};

// A work block of `rows` rows of V + 1 vectors and a guard row; every spare
// vector and the guard keep the pattern.
class Work {
public:
    Work(const Ntt64Layout& layout, uint32_t rows)
        : layout_(layout),
          rows_(rows),
          store_(rows * layout.block_stride, pattern_vector, 0, layout.block_stride, alignof(Vec4)) {}
    uint64_t* data() { return store_.data()->w; }
    bool untouched() const { return store_.untouched(); }
    bool spares_intact() const {
        for (uint64_t r = 0; r <= rows_; ++r)
            for (uint64_t v = (r < rows_ ? layout_.kernel_vectors : 0); v < layout_.block_stride; ++v)
                for (uint64_t w : store_[r * layout_.block_stride + v].w)
                    if (w != pattern) return false;
        return true;
    }

private:
    const Ntt64Layout& layout_;
    uint64_t rows_;
    GuardedArray<Vec4> store_;
};

// Random residues with both ends of the range among them.
inline std::vector<uint64_t> operand_words(uint64_t length, uint64_t p, uint64_t seed) {
    std::vector<uint64_t> v = random_words(uint32_t(length), p, seed);
    v[0] = p - 1;
    v[length - 1] = p - 1;
    v[length / 2] = 0;
    return v;
}

enum class EntryOp { forward = 1, inverse_fsqr, inverse_fmul, sqr, sqr_keep, mul_stored_b, mul, mul_keep };

inline const char* entry_op_name(EntryOp op) {
    static const char* const names[] = {"",    "forward",      "inverse_fsqr", "inverse_fmul", "sqr",
                                        "sqr_keep", "mul_stored_b", "mul",          "mul_keep"};
    return names[int(op)];
}

// The arrays of one call: `data`, the second array (spectrum, keep or
// operand, by the operation) and the spare row of op 6.
struct EntryBuffers {
    Dense data, second;
    Work work, spare;
    EntryBuffers(const Ntt64Layout& layout, uint32_t a)
        : data(layout, 1u << a), second(layout, 1u << a), work(layout, 2u << a), spare(layout, 1) {}
};

// One operation's four- (a = 2) or eight-row kernel on the buffers, fenced.
inline void run_entry_kernel(EntryOp op, uint32_t a, const Ntt64Tables& t, const Ntt64Layout& l, EntryBuffers& b) {
    uint64_t* w = b.work.data();
    uint64_t* d = b.data.data();
    uint64_t* s = b.second.data();
    const bool four = a == 2;
    switch (op) {
        case EntryOp::forward: (four ? ntt64_entry4_forward : ntt64_entry8_forward)(t, l, w, d); break;
        case EntryOp::inverse_fsqr: (four ? ntt64_entry4_inverse_fsqr : ntt64_entry8_inverse_fsqr)(t, l, w, d, s); break;
        case EntryOp::inverse_fmul: (four ? ntt64_entry4_inverse_fmul : ntt64_entry8_inverse_fmul)(t, l, w, d, s); break;
        case EntryOp::sqr: (four ? ntt64_entry4_sqr : ntt64_entry8_sqr)(t, l, w, d); break;
        case EntryOp::sqr_keep: (four ? ntt64_entry4_sqr_keep : ntt64_entry8_sqr_keep)(t, l, w, d, s); break;
        case EntryOp::mul_stored_b:
            (four ? ntt64_entry4_mul_stored_b : ntt64_entry8_mul_stored_b)(t, l, w, b.spare.data(), d, s);
            break;
        case EntryOp::mul: (four ? ntt64_entry4_mul : ntt64_entry8_mul)(t, l, w, d, s); break;
        case EntryOp::mul_keep: (four ? ntt64_entry4_mul_keep : ntt64_entry8_mul_keep)(t, l, w, d, s); break;
    }
    _mm_sfence();  // the entries stream and never fence
}

struct EachTask final : ParallelTask {
    explicit EachTask(std::function<void(uint64_t)> body) : body(std::move(body)) {}
    void run(uint64_t t) override { body(t); }
    std::function<void(uint64_t)> body;
};

// Every prime's rows of a dense block as one sequence.
inline std::vector<uint64_t> all_primes(Dense& d, uint32_t prime_count) {
    std::vector<uint64_t> all;
    for (uint32_t i = 0; i < prime_count; ++i) {
        const std::vector<uint64_t> part = d.get(i);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Spectra kept on eight tasks and consumed on others: `keep`(work, x, y)
// leaves each task's kept spectra in its x and y, each task fencing its own
// streamed rows; then `consume`(work, spare, x, y, z) takes another task's
// x and y and a third operand z, under every parallel framework and again.
// Each task's x and z must hold the words one task doing it all leaves.
inline void expect_kept_then_consumed_on_other_tasks(
    const EntryTables& et, const Ntt64Layout& layout, uint32_t a,
    const std::function<void(uint64_t*, uint64_t*, uint64_t*)>& keep,
    const std::function<void(uint64_t*, uint64_t*, uint64_t*, const uint64_t*, uint64_t*)>& consume) {
    constexpr uint32_t tasks = 8;
    const uint32_t P = et.tables.prime_count;
    const uint64_t length = layout.kernel_length << a;
    // Task t's operands, prime i's rows: seeded by both.
    const auto fill = [&](Dense& d, uint32_t t, uint64_t which) {
        for (uint32_t i = 0; i < P; ++i)
            d.set(i, random_words(uint32_t(length), et.record(i).prime, 1000 * which + 10 * t + i));
    };
    // Two operands' work rows: enough for every entry.
    const uint32_t work_rows = 2u << a;
    std::vector<std::vector<uint64_t>> expected;
    for (uint32_t t = 0; t < tasks; ++t) {
        Dense x(layout, 1u << a), y(layout, 1u << a), z(layout, 1u << a);
        Work work(layout, work_rows), spare(layout, 1);
        fill(x, t, 1), fill(y, t, 2), fill(z, t, 3);
        keep(work.data(), x.data(), y.data());
        consume(work.data(), spare.data(), x.data(), y.data(), z.data());
        _mm_sfence();
        std::vector<uint64_t> both = all_primes(x, P), third = all_primes(z, P);
        both.insert(both.end(), third.begin(), third.end());
        expected.push_back(both);
    }
    for (const char* name : framework_names()) {
        SCOPED_TRACE(std::string(name) + " a=" + std::to_string(a));
        const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        for (int round = 0; round < 3; ++round) {
            std::vector<Dense> xs, ys, zs;
            std::vector<Work> works, spares;
            for (uint32_t t = 0; t < tasks; ++t) {
                xs.emplace_back(layout, 1u << a), ys.emplace_back(layout, 1u << a), zs.emplace_back(layout, 1u << a);
                works.emplace_back(layout, work_rows), spares.emplace_back(layout, 1);
                fill(xs.back(), t, 1), fill(ys.back(), t, 2), fill(zs.back(), (t + 3) % tasks, 3);
            }
            EachTask keeping([&](uint64_t t) {
                keep(works[t].data(), xs[t].data(), ys[t].data());
                _mm_sfence();
            });
            EachTask consuming([&](uint64_t t) {
                // Another task's spectra than its own writer's.
                const uint64_t other = (t + 3) % tasks;
                consume(works[t].data(), spares[t].data(), xs[other].data(), ys[other].data(), zs[t].data());
                _mm_sfence();
            });
            parallelizer->run_range(keeping, 0, tasks);
            parallelizer->run_range(consuming, 0, tasks);
            for (uint32_t t = 0; t < tasks; ++t) {
                // Task t's z took task (t + 3) % 8's spectra: its operand came from there.
                const uint32_t other = (t + 3) % tasks;
                std::vector<uint64_t> both = all_primes(xs[other], P), third = all_primes(zs[t], P);
                both.insert(both.end(), third.begin(), third.end());
                ASSERT_EQ(both, expected[other]) << "task " << t;
            }
        }
    }
}

// The same with `forward`(work, dense) writing the spectra of x and y and
// `fmul`(work, x, y) consuming them.
inline void expect_spectra_consumed_on_other_tasks(
    const EntryTables& et, const Ntt64Layout& layout, uint32_t a,
    const std::function<void(uint64_t*, uint64_t*)>& forward,
    const std::function<void(uint64_t*, uint64_t*, const uint64_t*)>& fmul) {
    expect_kept_then_consumed_on_other_tasks(
        et, layout, a,
        [&](uint64_t* work, uint64_t* x, uint64_t* y) {
            forward(work, x);
            forward(work, y);
        },
        [&](uint64_t* work, uint64_t*, uint64_t* x, const uint64_t* y, uint64_t*) { fmul(work, x, y); });
}

}  // namespace kvp::test
