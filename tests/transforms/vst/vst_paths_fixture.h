// Whole Vector Transforms in a test: tables of a shape (primes, base, kernel,
// fused and direct levels, outer levels), a layout for a task count, the
// workspace sections of its tasks, the output stage of an operation and the
// expected products from GMP, cyclic (modulo 2^bits - 1) or twisted (modulo
// 2^bits + 1).
#pragma once

#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_plan_levels.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/drivers/vst_family.h"
#include "transforms/vst/drivers/vst_stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_params.h"

#include "numbers/numbers_fixture.h"

namespace kvp::vst_paths {

using test::Mpz;

// Builds and checks whole transforms for tests. A shape fixes the tables, the tables and a
// requested task count give a run its parameters, layout and zeroed workspace, and the run hands
// operation bodies their input and output stages. After a body has run, the output stage is
// finished and the words are read back as a number, reduced the same way as the GMP product so
// that the two can be compared directly. The tables must outlive each run made from them, and
// operations on one run share its workspace.
struct Aligned {
    explicit Aligned(uint64_t bytes) : data(aligned_malloc(bytes, 64)), bytes(bytes) { std::memset(data, 0, bytes); }
    ~Aligned() { aligned_free(data); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    // Compares bytes, not numbers: doubles 0.0 and -0.0 count as different.
    bool operator==(const Aligned& other) const {
        return bytes == other.bytes && std::memcmp(data, other.data, bytes) == 0;
    }
    // Copies this area's byte count, so `other` must be at least as large. It can be const because
    // only the pointed-to memory changes.
    void copy_from(const Aligned& other) const { std::memcpy(data, other.data, bytes); }
    double* doubles() const { return static_cast<double*>(data); }
    void* data;
    uint64_t bytes;
};

// Column levels are log2 primes + direct; the tables hold exactly the
// fused and column levels.
struct Shape {
    int primes;
    int base;
    int32_t kernel_levels;
    uint32_t fused;
    uint32_t direct;
    uint32_t outer;

    // The log rounds up to a whole level: 9 primes take 4, so with direct 5 the column has 9
    // levels.
    uint32_t column() const { return uint32_t(vst_log2_primes(primes)) + direct; }
    std::string name() const {
        return std::to_string(primes) + " primes, base " + std::to_string(base) + ", kernel levels " +
               std::to_string(kernel_levels) + ", fused " + std::to_string(fused) + ", direct " +
               std::to_string(direct) + ", outer " + std::to_string(outer);
    }
};

// Owns the tables of one shape. Copying is deleted because two owners would free the same prime
// records.
class ShapeTables {
public:
    explicit ShapeTables(const Shape& shape) : shape_(shape) {
        vst_tables_setup(tables_, *vst_find_spec(shape.primes, shape.base),
                         VstLevelPair{uint32_t(shape.kernel_levels) + shape.fused, shape.column()});
        VstTables::allocate(tables_);
    }
    ~ShapeTables() { aligned_free(tables_.prime_records); }
    ShapeTables(const ShapeTables&) = delete;
    ShapeTables& operator=(const ShapeTables&) = delete;

    const VstTables& tables() const { return tables_; }
    const Shape& shape() const { return shape_; }

private:
    Shape shape_;
    VstTables tables_{};
};

// One transform of the shape for `requested` tasks, with its workspace.
class PathRun {
public:
    // Each section is sized for one task and then shifted by task_levels, giving 2^task_levels
    // equal parts. carry_span is in bits, so dividing by 32 gives the words of one block, and the
    // 2^outer_levels blocks make up the result.
    PathRun(const ShapeTables& tables, uint64_t requested)
        : tables_(tables.tables()),
          layout_(make_layout(tables.shape(), tables.tables(), requested, params_)),
          column_((layout_.column_buffer * 32) << layout_.task_levels),
          row_(layout_.work_row_bytes << layout_.task_levels),
          twiddles_((layout_.twiddle_rows * 96) << layout_.task_levels),
          words_per_block_(layout_.carry_span / 32),
          total_words_(words_per_block_ << layout_.outer_levels) {}

    const VstTables& tables() const { return tables_; }
    const VstLayout& layout() const { return layout_; }
    const VstParams& params() const { return params_; }
    uint64_t tasks() const { return layout_.tasks; }
    uint32_t b() const { return layout_.outer_levels; }
    uint32_t c() const { return layout_.split_levels; }
    uint64_t words_per_block() const { return words_per_block_; }
    uint64_t total_words() const { return total_words_; }
    uint64_t spectrum_bytes() const { return layout_.packed_row_bytes << layout_.outer_levels; }
    // One 64-bit word for every two primes plus one more: 9 primes give 5 words, or 40 bytes.
    uint64_t carry_entry_bytes() const { return (uint64_t(tables_.primes) / 2 + 1) * 8; }
    // The pointers refer to this run's own buffers and are valid only while it lives.
    NttSections<VstFamily> sections() const {
        return NttSections<VstFamily>{column_.doubles(), row_.doubles(), static_cast<RowTwiddleState*>(twiddles_.data)};
    }

    // Keep both `storage` and `words` alive while the stage is in use; the stage is given only a
    // pointer to the words.
    VstInputStage* input(InputStageStorage& storage, const std::vector<uint32_t>& words) const {
        return make_input_stage_vst(storage, tables_, layout_, words.data(), words.size());
    }

    // An operation's result: the words after the finish and, twisted, the
    // top flag (the value is words + top * 2^bits).
    struct Result {
        std::vector<uint32_t> words;
        uint8_t top = 0;
        uint64_t check = 0;
    };
    using Body = std::function<uint64_t(OutputStage&)>;

    // `body` with a fresh output stage over all result words (memory_k = b,
    // carry_k = the claimed runs' levels + split_levels), then the cyclic or twisted
    // finish; `linear` finishes linearly instead.
    Result result(bool cyclic, const Body& body, bool linear = false) const {
        Result r;
        // The nonzero fill makes a word that no body or finish writes likely to show up as a wrong
        // result.
        r.words.assign(total_words_, 0xdeadbeef);
        const uint32_t carry_k =
            ntt_claim_levels(layout_.task_levels, layout_.outer_levels - layout_.split_levels) + layout_.split_levels;
        // 2^carry_k entries, zeroed: with 40-byte entries and carry_k 3 this is 320 bytes.
        Aligned carries(carry_entry_bytes() << carry_k);
        OutputStageStorage storage;
        // The last argument turns on streaming stores, so `cyclic` selects the way of storing as
        // well as the finish, even when `linear` overrides the latter.
        VstOutputStage* output =
            make_output_stage_vst(storage, tables_, layout_, uint32_t(params_.exponent()), b(), carries.data,
                                  carry_k, OutputWindow{r.words.data(), 0, total_words_}, !cyclic);
        r.check = body(*output);
        if (linear) {
            output->finish_linear(shared_parallelizer(), 1);
        } else if (cyclic) {
            output->finish_cyclic(shared_parallelizer(), 1);
        } else {
            // Only this finish can set the top flag; after the others it stays 0.
            r.top = output->finish_negacyclic(shared_parallelizer(), tasks());
        }
        return r;
    }

    // The result's value modulo 2^bits -+ 1.
    void value(bool cyclic, const Result& r, mpz_t out) const {
        test::mpz_from_words(out, r.words.data(), r.words.size());
        // 2^bits itself is a residue modulo 2^bits + 1 but does not fit in the words: it is top 1
        // with all words zero.
        if (r.top != 0) {
            Mpz top;
            mpz_setbit(top, 32 * total_words_);
            mpz_add(out, out, top);
        }
        reduce(cyclic, out);
    }

    // a * b modulo 2^bits -+ 1.
    void expected(bool cyclic, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, mpz_t out) const {
        Mpz x, y;
        test::mpz_from_words(x, a.data(), a.size());
        test::mpz_from_words(y, b.data(), b.size());
        mpz_mul(out, x, y);
        reduce(cyclic, out);
    }

private:
    // Fills `params` as well as returning the layout; the parameters must be set before
    // complete(), which reads them.
    static VstLayout make_layout(const Shape& shape, const VstTables& tables, uint64_t requested, VstParams& params) {
        const int32_t k = shape.kernel_levels;
        params.set(shape.primes, shape.base, k + int32_t(shape.outer), k, int32_t(shape.fused),
                   int32_t(shape.column()));
        VstLayout layout;
        layout.init(vst_table_limits(tables), k, int32_t(shape.fused), int32_t(shape.column()));
        layout.complete(params, vst_table_limits(tables), requested);
        return layout;
    }

    // Gives one form per residue: in the cyclic case all-ones words equal the modulus and become
    // 0, matching a zero product.
    void reduce(bool cyclic, mpz_t x) const {
        Mpz modulus;
        mpz_setbit(modulus, 32 * total_words_);
        if (cyclic) {
            mpz_sub_ui(modulus, modulus, 1);
        } else {
            mpz_add_ui(modulus, modulus, 1);
        }
        mpz_mod(x, x, modulus);
    }

    const VstTables& tables_;
    // Must stay declared before layout_: members are initialized in declaration order, and
    // make_layout writes params_ while layout_ is being initialized. The sections and word counts
    // below in turn read layout_.
    VstParams params_;
    VstLayout layout_;
    Aligned column_;
    Aligned row_;
    Aligned twiddles_;
    uint64_t words_per_block_;
    uint64_t total_words_;
};

}  // namespace kvp::vst_paths
