// A reference mode and driver set of the tests' own, in place of a module's
// kernels and drivers, so that products run end to end through the transform
// classes. A point of a block is the next block_bits / kernel_length bits of
// the operand, held as residues modulo R primes of 31 bits (R enough for a
// signed coefficient of any test length); the driver transforms every
// prime's row with a plain recursive transform of length b * 2^k (weighted
// for the negacyclic form), multiplies pointwise, transforms back, and writes
// the blocks through the output stage, sub-block by sub-block over the
// tasks. The stages recombine the residues into signed coefficients and sum
// them into words with the carry entry in the transform's own format.
//
// Regions 1 to 3 are filled with a pattern before each operation, so a cut of
// the scratch that overlaps the carry entries or the window shows as a wrong
// product. Constructing a ReferenceNtt registers it for its module; the
// destructor puts the previous set back.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "support/prime_field_oracle.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stage_reference.h"
#include "transforms/ntt/stages.h"

namespace kvp::test {

// Primes c * 105 * 2^16 + 1 below 2^31, largest first: p - 1 is a multiple
// of 2 * b * 2^k for every b in 1, 3, 5, 7 and k up to 15.
inline const std::vector<uint64_t>& reference_primes() {
    // Built once on first use and shared afterwards; the initialization of a function-local static
    // is thread-safe, so stage kernels running on several tasks may call this at the same time.
    static const std::vector<uint64_t> primes = [] {
        std::vector<uint64_t> out;
        // 105 is 3 * 5 * 7, so one step serves every odd factor b, and the sixteen factors of two
        // cover 2 * 2^15. The search starts at c = 312, because 312 * 6881280 + 1 = 2146959361
        // still lies below 2^31 and 313 steps do not.
        const uint64_t step = uint64_t(105) << 16;
        for (uint64_t c = (uint64_t(1) << 31) / step; c > 0; --c) {
            const uint64_t p = c * step + 1;
            bool prime = true;
            // Odd divisors are enough, since the step is even and p therefore odd. The product d *
            // d is taken in 64 bits and stays near 2^31, so it cannot wrap.
            for (uint64_t d = 3; prime && d * d <= p; d += 2) prime = p % d != 0;
            if (prime) out.push_back(p);
        }
        return out;
    }();
    return primes;
}

// Primes whose product exceeds every signed coefficient of points of `bits`
// bits over up to 2^19 points.
inline uint32_t reference_rows(uint64_t bits) {
    const std::vector<uint64_t>& primes = reference_primes();
    // A sum of 2^19 products of two points stays below 2^(2 * bits + 19), and the sign takes one
    // bit more; 22 leaves two bits to spare. With bits = 20 the target is 62, which two primes
    // just miss at about 61.999, so three are taken.
    double room = 0;
    uint32_t r = 0;
    while (room < double(2 * bits + 22)) {
        // Running out of primes is an error and not a shorter row count, because too small a
        // modulus would fold coefficients silently. The count depends on bits alone, so the driver
        // and the kernels agree on it without passing it along.
        if (r == primes.size()) throw std::logic_error("reference mode: not enough primes");
        room += std::log2(double(primes[r++]));
    }
    return r;
}

// Signed multiword helpers over 32-bit words, two's complement.
inline void reference_add_at(std::vector<int64_t>& acc, uint64_t bit, const uint32_t* value, uint64_t n) {
    // Words below the top one count as unsigned and only the last carries the sign. The value must
    // have at least one word, and acc must reach index q + n. The accumulators are 64 bits wide,
    // so many overlapping values can be added before reference_normalize resolves the carries.
    const uint64_t q = bit / 32;
    const uint32_t s = uint32_t(bit % 32);
    for (uint64_t i = 0; i + 1 < n; ++i) {
        const uint64_t part = uint64_t(value[i]) << s;
        acc[q + i] += int64_t(part & 0xFFFFFFFFu);
        acc[q + i + 1] += int64_t(part >> 32);
    }
    // The signed top word is split into a non-negative low half and a signed high half. For the
    // word 0xFFFFFFFF and s = 4, top is -16: 0xFFFFFFF0 goes to the lower accumulator and -1 to
    // the next, which together make -16 again.
    const int64_t top = int64_t(int32_t(value[n - 1])) * (int64_t(1) << s);
    acc[q + n - 1] += top & 0xFFFFFFFF;
    acc[q + n] += top >> 32;
}

// Normalizes the accumulators into words; returns the sign word (0 or ~0).
inline uint32_t reference_normalize(const std::vector<int64_t>& acc, std::vector<uint32_t>& words) {
    words.resize(acc.size());
    int64_t carry = 0;
    for (size_t j = 0; j < acc.size(); ++j) {
        // The low 32 bits stay and the arithmetic shift carries the floor of v / 2^32, so negative
        // accumulators borrow from the next word. The accumulators {-16, 0} become {0xFFFFFFF0,
        // 0xFFFFFFFF} with sign word ~0.
        const int64_t v = acc[j] + carry;
        words[j] = uint32_t(v);
        carry = v >> 32;
    }
    // Past the last word only a sign may remain. Another carry means the accumulator vector was
    // too short for the sum, and cutting it off would give a wrong carry entry.
    if (carry != 0 && carry != -1) throw std::logic_error("reference mode: accumulator overflow");
    return uint32_t(carry);
}

// Bits [bit, bit + 64) of a two's-complement value, sign-extended past its end.
inline uint64_t reference_bits64(const std::vector<uint32_t>& words, uint32_t sign, uint64_t bit) {
    // Past the stored words the sign word repeats without end, so callers may ask for bits beyond
    // the vector. With sign 0 this pads an unsigned operand with zeros.
    auto word = [&](uint64_t i) { return i < words.size() ? words[i] : sign; };
    const uint64_t q = bit / 32;
    const uint32_t s = uint32_t(bit % 32);
    // Sixty-four bits that start up to 31 bits into a word can reach into a third word, hence the
    // 128-bit window.
    const unsigned __int128 v =
        (unsigned __int128)word(q) | ((unsigned __int128)word(q + 1) << 32) | ((unsigned __int128)word(q + 2) << 64);
    return uint64_t(v >> s);
}

// Each driver member builds an Op, which records the call and checks its geometry; Op::read turns
// input blocks into a spectrum and Op::write turns two spectra into output blocks. Registrations
// nest: the set found at construction comes back at destruction, so objects for the same module
// must be destroyed in reverse order. The module descriptor is held by reference and must outlive
// the object.
class ReferenceNtt final : public NttDrivers {
public:
    // What the last operation was run with.
    struct Call {
        // True for the members ending in _rows, which must run as a single task; false for the
        // others.
        bool body = false;
        bool cyclic = true;
        uint32_t levels = 0;
        uint32_t split_levels = 0;
        uint64_t tasks = 0;
    };

    explicit ReferenceNtt(const ModuleDescriptor& module) : module_(module) {
        // The table is filled before the set is registered, so a lookup that comes in straight
        // after registration finds finished kernels. Only sum_rows depends on the module; the
        // other kernels are the same in every mode.
        for (int32_t mode = 0; mode < 12; ++mode)
            kernels_[mode] = StageKernels{
                mode, &stage_block, &convert_block, &scale_prime, &recombine_block, &store_block, sum_rows_of(module)};
        previous_ = register_ntt_drivers(module, this);
    }
    ~ReferenceNtt() override { register_ntt_drivers(module_, previous_); }
    ReferenceNtt(const ReferenceNtt&) = delete;
    ReferenceNtt& operator=(const ReferenceNtt&) = delete;

    const StageKernels* kernels(int32_t mode) const override {
        // Modes outside 0 to 11 have no entry and give null.
        return mode >= 0 && mode < 12 ? &kernels_[mode] : nullptr;
    }
    // Clear: the set stands for a module whose kernels are not built yet.
    bool ready() const override { return is_ready; }
    // Tests may change this at any time; ready() reads it at each call, so no new registration is
    // needed.
    bool is_ready = true;

    // Every recombination returns this flag.
    static std::atomic<uint32_t>& forced_flag() {
        // One flag for all instances, because the kernels are plain function pointers with no
        // object to ask. It is atomic since recombinations run on several tasks, and it keeps its
        // value until a test stores 0 again.
        static std::atomic<uint32_t> flag{0};
        return flag;
    }

    // The driver members are const, so the record and the two counters are mutable. They are plain
    // fields written by the Op constructor on the calling thread, so operations on one object must
    // not overlap in time.
    mutable Call last;
    mutable uint64_t bodies = 0;
    mutable uint64_t drivers = 0;

    // forward
    void forward(const NttRun& run, InputStage& in, void* spectrum) const override {
        // The last argument tells the driver from the body: false lets the blocks spread over
        // run.tasks tasks and uses region 3 as write scratch, true keeps to one task and region 1.
        Op op(*this, run, false);
        op.read(in, static_cast<uint32_t*>(spectrum));
    }
    void forward_rows(const NttRun& run, InputStage& in, void* spectrum) const override {
        Op op(*this, run, true);
        op.read(in, static_cast<uint32_t*>(spectrum));
    }
    // inverse_fsqr
    uint64_t inverse_fsqr(const NttRun& run, OutputStage& out, void*, const void* spectrum) const override {
        // The spectrum serves as both factors. Op::write only reads its inputs and builds the
        // product in a vector of its own, so the spectrum is unchanged afterwards and the unnamed
        // work area is not needed.
        Op op(*this, run, false);
        return op.write(out, spectrum, spectrum);
    }
    uint64_t inverse_fsqr_rows(const NttRun& run, OutputStage& out, const void* spectrum) const override {
        Op op(*this, run, true);
        return op.write(out, spectrum, spectrum);
    }
    // inverse_fmul, inverse_cyclic, inverse_negacyclic
    uint64_t inverse_fmul(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        // Here work comes in holding the first factor's spectrum, as forward leaves it, and
        // spectrum holds the second.
        Op op(*this, run, false);
        return op.write(out, work, spectrum);
    }
    uint64_t inverse_fmul_rows(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        Op op(*this, run, true);
        return op.write(out, work, spectrum);
    }
    // sqr_r_x
    uint64_t sqr(const NttRun& run, OutputStage& out, void* spectrum, InputStage& in) const override {
        Op op(*this, run, false);
        // The operand is transformed in the caller's area, which ends up holding its spectrum.
        auto* x = static_cast<uint32_t*>(spectrum);
        op.read(in, x);
        return op.write(out, x, x);
    }
    uint64_t sqr_rows(const NttRun& run, OutputStage& out, InputStage& in) const override {
        Op op(*this, run, true);
        // A body that is given no area for a spectrum takes one from the heap, sized by the Op so
        // that it has the layout read and write index.
        std::vector<uint32_t> x(op.spectrum_words());
        op.read(in, x.data());
        return op.write(out, x.data(), x.data());
    }
    // sqr_rx_xf
    uint64_t sqr_keep(const NttRun& run, OutputStage& out, void*, InputStage& in, void* spectrum) const override {
        Op op(*this, run, false);
        // The caller's second area must hold the operand's spectrum on return; that holds because
        // write does not modify what it multiplies.
        auto* x = static_cast<uint32_t*>(spectrum);
        op.read(in, x);
        return op.write(out, x, x);
    }
    uint64_t sqr_keep_rows(const NttRun& run, OutputStage& out, InputStage& in, void* spectrum) const override {
        Op op(*this, run, true);
        auto* x = static_cast<uint32_t*>(spectrum);
        op.read(in, x);
        return op.write(out, x, x);
    }
    // mul_rf_xf
    uint64_t mul_spectrum(const NttRun& run, OutputStage& out, void* work, InputStage& in,
                          const void* spectrum) const override {
        Op op(*this, run, false);
        // The new operand goes to the work area, so the spectrum passed in stays usable for
        // further products.
        auto* x = static_cast<uint32_t*>(work);
        op.read(in, x);
        return op.write(out, x, spectrum);
    }
    uint64_t mul_spectrum_rows(const NttRun& run, OutputStage& out, InputStage& in,
                               const void* spectrum) const override {
        Op op(*this, run, true);
        std::vector<uint32_t> x(op.spectrum_words());
        op.read(in, x.data());
        return op.write(out, x.data(), spectrum);
    }
    // mul_rr_xx
    uint64_t mul(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                 InputStage& b) const override {
        Op op(*this, run, false);
        // Both spectra must be complete before write starts. They go to separate areas, as each
        // read overwrites the whole of its destination.
        op.read(a, static_cast<uint32_t*>(work));
        op.read(b, static_cast<uint32_t*>(spectrum));
        return op.write(out, work, spectrum);
    }
    uint64_t mul_rows(const NttRun& run, OutputStage& out, InputStage& a, InputStage& b) const override {
        Op op(*this, run, true);
        std::vector<uint32_t> x(op.spectrum_words()), y(op.spectrum_words());
        op.read(a, x.data());
        op.read(b, y.data());
        return op.write(out, x.data(), y.data());
    }
    // mul_rr_xf
    uint64_t mul_keep(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                      InputStage& b) const override {
        Op op(*this, run, false);
        // The same steps as mul: write leaves both factors intact, so the spectrum of b is still
        // in its area at the end, as the caller expects.
        op.read(a, static_cast<uint32_t*>(work));
        op.read(b, static_cast<uint32_t*>(spectrum));
        return op.write(out, work, spectrum);
    }
    uint64_t mul_keep_rows(const NttRun& run, OutputStage& out, InputStage& a, void* spectrum,
                           InputStage& b) const override {
        Op op(*this, run, true);
        std::vector<uint32_t> x(op.spectrum_words());
        op.read(a, x.data());
        op.read(b, static_cast<uint32_t*>(spectrum));
        return op.write(out, x.data(), spectrum);
    }

private:
    // Row bytes of region 3 by module index: N32, N64, VST, C17.
    uint64_t region3_row_bytes() const {
        // Indexed by the module's index, so the order of the entries must follow it. The value
        // sizes both the pattern fill and the distance between the tasks' write scratch areas, and
        // the two uses must agree.
        static constexpr uint64_t bytes[] = {288, 288, 96, 160};
        return bytes[module_.index()];
    }

    static uint32_t task_bits_of(uint64_t tasks) {
        // The logarithm rounded up: 1 task gives 0 bits, 2 give 1, and 3 as well as 4 give 2.
        uint32_t bits = 0;
        while ((uint64_t(1) << bits) < tasks) ++bits;
        return bits;
    }

    // One operation: its geometry, and the reads and writes of blocks.
    class Op {
    public:
        Op(const ReferenceNtt& owner, const NttRun& run, bool body)
            : owner_(owner), run_(run), plan_(*run.plan), body_(body) {
            // The call is recorded and counted before the checks below, so a test can still see
            // which kind was tried when one of them throws.
            owner.last = Call{body, run.cyclic, run.levels, run.split_levels, run.tasks};
            ++(body ? owner.bodies : owner.drivers);
            if (body && run.tasks != 1) throw std::logic_error("reference driver: a body with several tasks");
            tasks_ = body ? 1 : run.tasks;
            task_bits_ = task_bits_of(run.tasks);
            kl_ = plan_.kernel_length;
            // A run has 2^levels blocks of kernel_length points each. The length n_ must divide p
            // - 1, and 2 * n_ must do so for the negacyclic form, which is what the choice of
            // primes provides.
            blocks_ = uint64_t(1) << run.levels;
            n_ = kl_ << run.levels;
            rows_ = reference_rows(plan_.block_bits / kl_);
            // Each prime takes one row of kernel_length 32-bit residues, and the rows must fit a
            // block of the module's layout. With 64 points and 3 primes that is 3 * 4 * 64 = 768
            // bytes.
            if (rows_ * 4 * kl_ > plan_.block_bytes) throw std::logic_error("reference mode: points do not fit");
            // The regions the operation may use, filled with a pattern.
            std::memset(run.region1, 0xA5, plan_.work_rows * 32 << task_bits_);
            // The shift binds weaker than the product, so the size is one task's bytes times
            // 2^task_bits_. For 3 tasks four areas are filled: the regions are cut by the
            // rounded-up power of two.
            std::memset(run.region2, 0x5A, ntt_stage_region_bytes(plan_) << task_bits_);
            // A body has no claim on region 3 and takes its write scratch from region 1, so the
            // region is left alone for it.
            if (!body) std::memset(run.region3, 0xC3, plan_.row_count * owner.region3_row_bytes() << task_bits_);
        }

        // Counted by the full block size, which may be more than the rows in use; block() steps by
        // the same distance.
        uint64_t spectrum_words() const { return plan_.block_bytes / 4 * blocks_; }

        // The operand's points into x (block-major), then each prime's row
        // transformed in place.
        void read(InputStage& in, uint32_t* x) const {
            const uint64_t region = ntt_stage_region_bytes(plan_);
            // The stage says how much scratch it needs for a block. It must fit one task's share
            // of region 2, or neighbouring tasks would overwrite each other.
            if (read_block_scratch_bytes(*in.plan) > region)
                throw std::logic_error("reference driver: region 2 too small");
            // Each block is read into a guard-filled block of the work layout
            // (a work row of every prime): one past the operand's end must
            // come back cleared whole, padding units too.
            std::atomic<bool> uncleared{false};
            // Task t takes blocks t, t + tasks_, t + 2 * tasks_ and so on; with 3 tasks and 8
            // blocks, task 0 reads 0, 3 and 6. Tasks write to disjoint blocks of x, and the only
            // variable they share is the atomic flag, which is turned into an exception after the
            // step has ended.
            for_tasks([&](uint64_t t) {
                void* scratch = static_cast<unsigned char*>(run_.region2) + t * region;
                std::vector<uint32_t> area(plan_.task_block_bytes / 4);
                for (uint64_t j = t; j < blocks_; j += tasks_) {
                    // All ones before each block, so words the stage left unwritten cannot pass
                    // for cleared ones or for leftovers of the block before.
                    std::fill(area.begin(), area.end(), 0xFFFFFFFFu);
                    const int32_t empty =
                        in.read_block(area.data(), j, scratch, j + 1 < blocks_ ? j + 1 : no_next_block);
                    if (empty != 0 && std::any_of(area.begin(), area.end(), [](uint32_t v) { return v != 0; }))
                        uncleared = true;
                    // Only the spectrum's part of the block is kept; the area is sized by
                    // task_block_bytes, which must be no smaller.
                    std::memcpy(block(x, j), area.data(), plan_.block_bytes);
                }
            });
            if (uncleared) throw std::logic_error("reference driver: a block past the operand is not cleared whole");
            for (uint32_t r = 0; r < rows_; ++r) {
                const uint64_t p = reference_primes()[r];
                std::vector<uint64_t> a = gather(x, r);
                const PrimeField f{p};
                // Point i is multiplied by psi^i with psi of order 2n. Since psi^n = -1, products
                // that wrap past n come back with a minus sign, which makes the cyclic transform
                // below a negacyclic one.
                if (!run_.cyclic) weigh(a, prime_field_root(f, 2 * n_), p);
                a = prime_field_dft(f, a, prime_field_root(f, n_));
                scatter(x, r, a);
            }
        }

        // x times y pointwise, transformed back and written block by block:
        // the blocks of a sub-block in order, sub-blocks spread over tasks.
        uint64_t write(OutputStage& out, const void* x_in, const void* y_in) const {
            const auto* x = static_cast<const uint32_t*>(x_in);
            const auto* y = static_cast<const uint32_t*>(y_in);
            // A separate buffer for the product lets x and y be the same spectrum and keeps both
            // unchanged. It starts at zero, so words of a block past the prime rows are defined.
            std::vector<uint32_t> z(spectrum_words(), 0);
            for (uint32_t r = 0; r < rows_; ++r) {
                const uint64_t p = reference_primes()[r];
                std::vector<uint64_t> a = gather(x, r), b = gather(y, r);
                const PrimeField f{p};
                // Both residues are below 2^31, so the product stays below 2^62 and fits before
                // the reduction.
                for (uint64_t i = 0; i < n_; ++i) a[i] = a[i] * b[i] % p;
                a = prime_field_inverse_dft(f, a, prime_field_root(f, n_), true);
                // The weights come off only after the inverse transform, and the root must be the
                // one read() used, or the powers of psi do not cancel.
                if (!run_.cyclic) weigh(a, f.inv(prime_field_root(f, 2 * n_)), p);
                scatter(z.data(), r, a);
            }
            // Must match the region and the size filled in the constructor: region 1 for a body,
            // region 3 for a driver, one such area per task.
            const uint64_t scratch_bytes = body_ ? plan_.work_rows * 32 : plan_.row_count * owner_.region3_row_bytes();
            if (write_block_scratch_bytes(*out.plan) > scratch_bytes)
                throw std::logic_error("reference driver: write scratch too small");
            // The output is cut into 2^carry_k sub-blocks of 2^per_sub blocks, and carry_k must
            // not exceed the levels. With 6 levels, 1 split level and 3 tasks, carry_k is 2 + 1 =
            // 3: eight sub-blocks of eight blocks, of which task 2 writes numbers 2 and 5, blocks
            // 16 to 23 and 40 to 47.
            const uint32_t carry_k = task_bits_ + run_.split_levels;
            const uint32_t per_sub = run_.levels - carry_k;
            std::atomic<uint64_t> flags{0};
            for_tasks([&](uint64_t t) {
                void* scratch = static_cast<unsigned char*>(body_ ? run_.region1 : run_.region3) + t * scratch_bytes;
                std::vector<uint32_t> points(plan_.block_bytes / 4);
                for (uint64_t i = t; i < (uint64_t(1) << carry_k); i += tasks_)
                    for (uint64_t j = i << per_sub; j < (i + 1) << per_sub; ++j) {
                        std::memcpy(points.data(), block(z.data(), j), plan_.block_bytes);
                        // Blocks of a sub-block go out in ascending order on one task, because
                        // sum_rows adds what the carry entry holds and leaves the new carry in its
                        // place. The flags of the blocks are combined with an atomic OR, as
                        // several tasks reach this line.
                        flags |= out.write_block(points.data(), j, scratch);
                    }
            });
            return flags;
        }

    private:
        template <typename F>
        void for_tasks(F&& f) const {
            // Wraps the callable by reference. The callers' lambdas use locals of read and write,
            // so this relies on run_range returning only when every index has run.
            struct Task final : ParallelTask {
                F& f;
                explicit Task(F& f) : f(f) {}
                void run(uint64_t index) override { f(index); }
            } task(f);
            run_.parallelizer->run_range(task, 0, tasks_);
        }
        uint32_t* block(uint32_t* x, uint64_t j) const { return x + j * (plan_.block_bytes / 4); }
        const uint32_t* block(const uint32_t* x, uint64_t j) const { return x + j * (plan_.block_bytes / 4); }
        std::vector<uint64_t> gather(const uint32_t* x, uint32_t r) const {
            std::vector<uint64_t> a(n_);
            // Point i sits in block i / kl_, row r, column i % kl_. With kl_ = 4, point 9 of row 2
            // is word 2 * 4 + 1 = 9 of block 2. scatter uses the same mapping the other way round.
            for (uint64_t i = 0; i < n_; ++i) a[i] = block(x, i / kl_)[r * kl_ + i % kl_];
            return a;
        }
        void scatter(uint32_t* x, uint32_t r, const std::vector<uint64_t>& a) const {
            for (uint64_t i = 0; i < n_; ++i) block(x, i / kl_)[r * kl_ + i % kl_] = uint32_t(a[i]);
        }
        static void weigh(std::vector<uint64_t>& a, uint64_t psi, uint64_t p) {
            // Multiplies element i by psi^i. With residues and powers below a 31-bit p, neither
            // product overflows 64 bits.
            uint64_t w = 1;
            for (uint64_t& v : a) {
                v = v * w % p;
                w = w * psi % p;
            }
        }

        const ReferenceNtt& owner_;
        const NttRun& run_;
        const NttPlan& plan_;
        bool body_;
        uint64_t tasks_ = 1;
        uint32_t task_bits_ = 0;
        uint64_t kl_ = 0;
        uint64_t blocks_ = 0;
        uint64_t n_ = 0;
        uint32_t rows_ = 0;
    };

    // The kernels. The plan the stages carry is the transform's NttPlan.
    static const NttPlan& plan_of(const InputStage& stage) { return *static_cast<const NttPlan*>(stage.plan->layout); }
    // The layout pointer is untyped. The cast holds only for stages made by the transform this set
    // is registered for, which is the one condition for using these kernels.
    static const NttPlan& plan_of(const OutputStage& stage) { return *static_cast<const NttPlan*>(stage.plan->layout); }

    static void stage_block(const InputStage& stage, uint32_t* staged, const uint32_t* source) {
        // Copies a whole block, so the source must have words_per_block readable words.
        std::memcpy(staged, source, stage.words_per_block * 4);
    }
    static void convert_block(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t*) {
        const NttPlan& plan = plan_of(stage);
        // The points lie inside their own block, so the last, unnamed argument is not used. The
        // result is one row per prime, point t of row r at r * kl + t, the layout that gather and
        // recombine_block read.
        const uint64_t kl = plan.kernel_length;
        const uint64_t bits = plan.block_bits / kl;
        const uint32_t rows = reference_rows(bits);
        auto* out = static_cast<uint32_t*>(points);
        const std::vector<uint32_t> words(staged, staged + stage.words_per_block);
        for (uint64_t t = 0; t < kl; ++t) {
            // The point's bits as 32-bit pieces, top first.
            std::vector<uint32_t> piece((bits + 31) / 32);
            for (uint64_t i = 0; i < piece.size(); ++i) {
                // The pieces are stored lowest first and folded from the top afterwards. Sign 0 is
                // passed because the operand is unsigned.
                const uint64_t v = reference_bits64(words, 0, t * bits + 32 * i);
                const uint64_t left = bits - 32 * i;
                // The last piece may be shorter than a word and must lose the bits of the next
                // point. For bits = 70 there are three pieces, and the third keeps 70 - 64 = 6
                // bits under the mask 63.
                piece[i] = uint32_t(left >= 32 ? v : v & ((uint64_t(1) << left) - 1));
            }
            for (uint32_t r = 0; r < rows; ++r) {
                const uint64_t p = reference_primes()[r];
                uint64_t residue = 0;
                // Horner's rule from the top piece down. The residue stays below 2^31, so shifted
                // by 32 bits and joined with a piece it is below 2^63.
                for (uint64_t i = piece.size(); i-- > 0;) residue = ((residue << 32) | piece[i]) % p;
                out[r * kl + t] = uint32_t(residue);
            }
        }
    }
    // Does nothing, since recombine_block takes the residues as they come and has no leftover
    // factor to remove.
    static void scale_prime(const OutputStage&, void*, uint32_t, uint32_t) {}
    // Each point's coefficient, recombined and taken into (-M/2, M/2], as R
    // two's-complement words.
    static uint64_t recombine_block(const OutputStage& stage, void* rows_out, const void* points) {
        const NttPlan& plan = plan_of(stage);
        const uint64_t kl = plan.kernel_length;
        const uint32_t rows = reference_rows(plan.block_bits / kl);
        const std::vector<uint64_t>& primes = reference_primes();
        const auto* in = static_cast<const uint32_t*>(points);
        auto* out = static_cast<uint32_t*>(rows_out);
        // One word more than there are primes: the modulus M is below 2^(31 * rows), so M and the
        // doubled x further down both fit without losing a carry.
        std::vector<uint32_t> modulus(rows + 1, 0), x(rows + 1);
        modulus[0] = 1;
        for (uint32_t r = 0; r < rows; ++r) multiply_add(modulus, primes[r], 0);
        for (uint64_t t = 0; t < kl; ++t) {
            // Garner: x = d0 + d1 p0 + d2 p0 p1 + ...
            std::vector<uint64_t> d(rows);
            for (uint32_t i = 0; i < rows; ++i) {
                const uint64_t p = primes[i];
                uint64_t v = in[i * kl + t];
                // Digit i is the residue less each earlier digit, divided by that digit's prime; p
                // - 2 as exponent gives the inverse modulo p. Earlier primes are larger than p, so
                // digits and primes are reduced first, and adding p keeps the difference from
                // going below zero. With primes 5 and 7, 17 has residues 2 and 3: d0 = 2, and d1 =
                // (3 - 2) * 3 mod 7 = 3.
                for (uint32_t j = 0; j < i; ++j) v = (v + p - d[j] % p) % p * mod_pow(primes[j] % p, p - 2, p) % p;
                d[i] = v;
            }
            std::fill(x.begin(), x.end(), 0);
            for (uint32_t i = rows; i-- > 0;) {
                // Horner's rule from the last digit down; the first round multiplies an all-zero x
                // by 1. For digits 2 and 3 over the primes 5 and 7 this gives 3, then 3 * 5 + 2 =
                // 17.
                multiply_add(x, i + 1 < rows ? primes[i] : 1, 0);
                multiply_add(x, 1, d[i]);
            }
            // Above M / 2: x - M.
            std::vector<uint32_t> twice = x;
            multiply_add(twice, 2, 0);
            // Comparing 2x with M avoids halving the odd modulus. For M = 35, x = 17 stays, as 34
            // is below 35, and x = 18 becomes -17.
            if (!less(twice, modulus)) subtract(x, modulus);
            // The extra word can be dropped: the magnitude is below 2^(31 * rows - 1), so the sign
            // is still visible in the top bit of the words that are kept.
            std::memcpy(out + t * rows, x.data(), rows * 4);
        }
        // The returned value does not depend on the data. A nonzero flag set by a test travels
        // through write_block and the OR in Op::write back to the operation's caller.
        return forced_flag().load();
    }
    static void store_block(const OutputStage& stage, uint32_t* destination, const uint32_t* words) {
        std::memcpy(destination, words, stage.words_per_block * 4);
    }
    template <uint32_t M>
    static void sum_rows(const OutputStage& stage, uint32_t* words, const void* rows_in, void* entry) {
        // The module is a template argument because the kernel's signature has no place for it,
        // while the carry entry's format depends on the module and on the mode read from the
        // record.
        const NttPlan& plan = plan_of(stage);
        const uint64_t kl = plan.kernel_length;
        const uint64_t bits = plan.block_bits / kl;
        const uint32_t rows = reference_rows(bits);
        int32_t mode;
        std::memcpy(&mode, stage.mode_record, sizeof mode);
        const CarryEntryFormat format = carry_entry_format(*transform_modules()[M], uint32_t(mode));
        const uint64_t n = stage.words_per_block;
        // Room for the block's words, the last coefficient's overhang and the incoming carry, with
        // four words to spare, so that reference_add_at stays inside and reference_normalize ends
        // on a plain sign.
        std::vector<int64_t> acc(n + rows + 2 * format.units + 4, 0);
        if (format.limbs) {
            const auto* limbs = static_cast<const int64_t*>(entry);
            for (uint32_t k = 0; k < format.units; ++k) {
                // A limb is a signed 64-bit number of weight 2^(48 * k). Cut into two words, its
                // upper half is the top word for reference_add_at, so a negative limb is added
                // with its sign.
                const uint32_t halves[2] = {uint32_t(uint64_t(limbs[k])), uint32_t(uint64_t(limbs[k]) >> 32)};
                reference_add_at(acc, 48 * uint64_t(k), halves, 2);
            }
        } else {
            reference_add_at(acc, 0, static_cast<const uint32_t*>(entry), format.units);
        }
        const auto* coefficients = static_cast<const uint32_t*>(rows_in);
        // Coefficients are wider than the spacing of the points, so neighbours overlap. They are
        // added as signed values and the accumulators take up the overlap.
        for (uint64_t t = 0; t < kl; ++t) reference_add_at(acc, t * bits, coefficients + t * rows, rows);
        std::vector<uint32_t> all;
        const uint32_t sign = reference_normalize(acc, all);
        std::memcpy(words, all.data(), n * 4);
        // What lies above the block's n words is the carry for the next block, a signed value that
        // goes on with the sign word.
        const std::vector<uint32_t> carry(all.begin() + int64_t(n), all.end());
        if (format.limbs) {
            auto* limbs = static_cast<int64_t*>(entry);
            for (uint32_t k = 0; k < format.units; ++k) {
                const uint64_t v = reference_bits64(carry, sign, 48 * uint64_t(k));
                // Lower limbs get 48 plain bits and the top limb keeps everything above them, sign
                // included. A carry of -1 in two limbs becomes 2^48 - 1 and -1, which sum to 2^48
                // - 1 - 2^48 = -1.
                limbs[k] = k + 1 < format.units ? int64_t(v & ((uint64_t(1) << 48) - 1)) : int64_t(v);
            }
        } else {
            auto* out = static_cast<uint32_t*>(entry);
            for (uint32_t k = 0; k < format.units; ++k) out[k] = k < carry.size() ? carry[k] : sign;
        }
    }
    using SumRows = void (*)(const OutputStage&, uint32_t*, const void*, void*);
    static SumRows sum_rows_of(const ModuleDescriptor& module) {
        // One instance per module. The table is indexed like transform_modules() inside sum_rows,
        // so both must keep the same order.
        static constexpr SumRows sums[] = {&sum_rows<0>, &sum_rows<1>, &sum_rows<2>, &sum_rows<3>};
        return sums[module.index()];
    }

    // x = x * m + a over unsigned words.
    static void multiply_add(std::vector<uint32_t>& x, uint64_t m, uint64_t a) {
        // The carry out of the top word is dropped, so callers must size x for the result. For m
        // and a below 2^32, w * m + carry stays below 2^64.
        uint64_t carry = a;
        for (uint32_t& w : x) {
            const uint64_t v = uint64_t(w) * m + carry;
            w = uint32_t(v);
            carry = v >> 32;
        }
    }
    static bool less(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        // Compares from the top word down and needs equal lengths. Equal values give false, so the
        // negated test in recombine_block means at or above the modulus.
        for (size_t i = a.size(); i-- > 0;)
            if (a[i] != b[i]) return a[i] < b[i];
        return false;
    }
    static void subtract(std::vector<uint32_t>& x, const std::vector<uint32_t>& m) {
        // The last borrow is dropped on purpose: when m is larger than x, the words left are the
        // two's-complement form of the negative difference.
        int64_t borrow = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const int64_t v = int64_t(x[i]) - m[i] - borrow;
            x[i] = uint32_t(v);
            borrow = v < 0;
        }
    }

    const ModuleDescriptor& module_;
    // The set that was registered before this one, possibly none; it goes back into place at
    // destruction.
    const NttDrivers* previous_ = nullptr;
    StageKernels kernels_[12]{};
};

}  // namespace kvp::test
