// Logarithms of integers by Machin-like formulas in memory: the ArcCoth
// terms added onto a sum and their array, the formula evaluator
// Log_Machin_BigFloatR with the figures its owner reserves memory from (the
// first term straight into the result, each further one beside it and added),
// the term line they print and the formula records they are built from.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/raise.h"

#include "series/planning/series_evaluators.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;
struct TermList;

// c ArcCoth(x) added onto a running sum of target + 2 words: the term is
// evaluated into term_words words beside it, then added through an
// add_words temporary. Its own result_words and scratch_bytes hide those of
// its evaluator part (evaluator()).
class ArcCothAdd_Taylor_BigFloatR final : public FusedArcCothB {
public:
    uint64_t result_words;
    uint64_t add_words;
    uint64_t scratch_bytes;
    uint64_t term_words;

    ArcCothAdd_Taylor_BigFloatR(uint64_t x, int64_t c, uint64_t target, uint64_t tds);

    // S += c ArcCoth(x) to the target, after the term line on the sink and
    // in the log; no blank line. S must hold result_words, the workspace
    // scratch_bytes (checked first, "ArcCothAdd_Taylor_BigFloatR::run()").
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& S,
             const AlignedBufferC& workspace) const;
    // S += c ArcCoth(x) to p words, without the term line or the workspace
    // check: the part of run that sums that have no term lines share.
    void add(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& S,
             const AlignedBufferC& workspace, uint64_t p) const;
};

// A fixed-capacity array of terms T, constructed in place at the back and
// destroyed from the last to the first; the further terms of a log formula
// in memory and in swap mode.
template <class T>
class TermArray {
public:
    TermArray() = default;
    ~TermArray() {
        destroy_elements();
        std::allocator<T>().deallocate(data_, capacity_);
    }
    TermArray(const TermArray&) = delete;
    TermArray& operator=(const TermArray&) = delete;

    // Storage for n elements first, then the old elements and storage go;
    // empty afterwards.
    void reset(uint64_t n) {
        T* storage = std::allocator<T>().allocate(n);
        destroy_elements();
        std::allocator<T>().deallocate(data_, capacity_);
        data_ = storage;
        capacity_ = n;
    }
    // Only while size() < capacity().
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (count_ >= capacity_) throw_unreachable();
        T* element = new (data_ + count_) T(std::forward<Args>(args)...);
        count_++;
        return *element;
    }

    uint64_t size() const { return count_; }
    uint64_t capacity() const { return capacity_; }
    const T& operator[](uint64_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

private:
    void destroy_elements() {
        while (count_ > 0) {
            count_--;
            data_[count_].~T();
        }
    }

    T* data_ = nullptr;
    uint64_t count_ = 0;
    uint64_t capacity_ = 0;
};

using ArcCothEvaluatorArray = TermArray<ArcCothAdd_Taylor_BigFloatR>;

// The sum of coefficient ArcCoth(x) over the first `count` pairs (1 to 32).
struct LogMachinFormula {
    static constexpr uint64_t max_pairs = 32;
    struct Pair {
        uint64_t x;
        int64_t coefficient;
    };
    uint64_t count = 0;
    Pair pairs[max_pairs] = {};
};

// A Machin-like formula of a logarithm: the first term is evaluated straight
// into the result, every further one beside it and added.
class Log_Machin_BigFloatR {
public:
    std::unique_ptr<FusedArcCothB> first;
    ArcCothEvaluatorArray terms;  // the further pairs, in formula order
    uint64_t result_words = 0;
    uint64_t scratch_bytes = 0;

    static Log_Machin_BigFloatR from_formula(const LogMachinFormula& formula, uint64_t target, uint64_t tds);

    // R = the formula's sum to the target: each term's line, its run and a
    // blank line. R must hold result_words, the workspace scratch_bytes
    // (checked first, "Log_Machin_BigFloatR::run()").
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& R,
             const AlignedBufferC& workspace) const;

    Log_Machin_BigFloatR(const Log_Machin_BigFloatR&) = delete;
    Log_Machin_BigFloatR& operator=(const Log_Machin_BigFloatR&) = delete;

private:
    Log_Machin_BigFloatR(const LogMachinFormula& formula, uint64_t target, uint64_t tds);
};

// "<c> ArcCoth( <x> ):", c in signed decimal.
std::string arccoth_term_line(uint64_t x, int64_t c);

// The (argument, coefficient) pairs of a formula record, in its order.
LogMachinFormula machin_formula(const TermList& formula);

// The primary or secondary formula of log n derived for `words` words; a
// derivation failure is AlgorithmFailedException (function, its text).
LogMachinFormula derived_log_formula(uint64_t n, bool primary, uint64_t words,
                                     const char* function = "Log_Machin_BigFloatR()");

}  // namespace kvp
