// Carries between the sub-blocks of a number-theoretic transform's output
// pass. Blocks are grouped into 2^carry_k sub-blocks; the blocks of one
// sub-block are written in order by one task and pass their carry along in
// one entry, so no task waits for another. After the pass one finish walks
// the sub-blocks upward and adds each entry into the next sub-block.
//
// Here: the window of product words an output pass stores, the entry formats
// (32-bit words or signed 64-bit limbs) and their additions, the merge of
// groups, and the linear, cyclic and negacyclic finishes.
#pragma once

#include <cstdint>

namespace kvp {

class Parallelizer;
struct ModuleDescriptor;
struct StageFamily;

// Product word j with first <= j < end is stored at words[j - first]; the
// other product words are not stored anywhere.
struct OutputWindow {
    uint32_t* words = nullptr;
    uint64_t first = 0;
    uint64_t end = 0;
};

// One carry entry: `units` 32-bit words read as one two's-complement integer,
// least significant first, or `units` signed 64-bit limbs, limb k worth
// 2^(48k).
struct CarryEntryFormat {
    bool limbs = false;
    uint32_t units = 0;

    uint64_t bytes() const { return (limbs ? 8 : 4) * uint64_t{units}; }
};

// The entry of a transform's mode: mode / 2 + 1 units, each the module's
// number of 32-bit words or one 64-bit limb (its stage family). The mode
// range is the stage factories' to check.
CarryEntryFormat carry_entry_format(const StageFamily& stages, uint32_t mode);
CarryEntryFormat carry_entry_format(const ModuleDescriptor& module, uint32_t mode);

// Adds a word entry that sits at product word `start`, with a signed carry in,
// into the window; the carry runs on up to word end - 1. Entry words below the
// window's first word are dropped with their carries (the carry in enters at
// the first stored word). Returns the carry leaving word end - 1, or 0 when
// the window ends before `end` or the entry lies wholly outside the window.
int32_t add_word_entry(const uint32_t* entry, uint32_t entry_words, int32_t carry_in, const OutputWindow& window,
                       uint64_t start, uint64_t end);

// Adds a limb entry at product word `start` with a signed carry in; words
// outside the window are carried through as zeros, neither read nor written.
// Returns the carry that reaches word `end` (0 as soon as it dies out).
int64_t add_limb_entry(const int64_t* entry, uint32_t limbs, int64_t carry_in, const OutputWindow& window,
                       uint64_t start, uint64_t end);

// Folds a top carry `carry` (worth carry * 2^(32n)) of a product modulo
// 2^(32n) + 1 into its n words; returns the top flag: the value is then
// words + flag * 2^(32n).
uint8_t fold_negacyclic_top(int64_t carry, uint32_t* words, uint64_t n, Parallelizer& parallelizer, uint64_t tasks);

class CarryBufferB {
public:
    CarryBufferB() = default;
    // Clears the 2^carry_k entries when `entries` is not null. The limb form
    // stops the program when memory_k < carry_k; the word form leaves that to
    // its owner.
    CarryBufferB(uint32_t memory_k, void* entries, uint32_t carry_k, CarryEntryFormat format);

    uint32_t memory_k() const { return memory_k_; }
    uint32_t carry_k() const { return carry_k_; }
    CarryEntryFormat format() const { return format_; }
    void* entries() const { return entries_; }
    uint64_t entry_count() const { return uint64_t{1} << carry_k_; }

    void* entry(uint64_t i) const;
    uint64_t entry_index_for_block(uint64_t block) const { return block >> (memory_k_ - carry_k_); }
    void* entry_for_block(uint64_t block) const { return entry(entry_index_for_block(block)); }

    void clear();
    // Negates the value of entry i in place.
    void negate_entry(uint64_t i);
    // add_word_entry or add_limb_entry of entry i, as the format says.
    int64_t add_entry(uint64_t i, int64_t carry_in, const OutputWindow& window, uint64_t start, uint64_t end) const;
    // Adds a signed carry to the value of entry i, carrying through all its
    // words.
    void add_to_entry(uint64_t i, int64_t carry);

    // Folds the carries of each group of 2^group_k sub-blocks into the
    // destination (words_per_block << memory_k words, all stored): afterwards
    // each group's words are carry-complete and the group's first entry holds
    // the carry it sends into the next group; the other entries are zero.
    void merge_groups(uint32_t group_k, uint64_t words_per_block, uint32_t* destination);

    // The finishes, one per kind of product, called once after every block
    // was written. Linear drops the carry out of the top and returns the last
    // carry of its walk; cyclic (full window only) adds the top carry back at
    // word 0, and again what leaves the top after that, so the words alone
    // hold the residue, and returns 0; negacyclic
    // (full window only) subtracts it at word 0 and returns the top flag.
    // Given a parallelizer and two tasks or more, a long walk runs in
    // parallel; the words come out the same.
    int64_t finish_linear(uint64_t words_per_block, const OutputWindow& window, Parallelizer* parallelizer = nullptr,
                          uint64_t tasks = 1) const;
    int64_t finish_cyclic(uint64_t words_per_block, const OutputWindow& window, Parallelizer* parallelizer = nullptr,
                          uint64_t tasks = 1) const;
    uint8_t finish_negacyclic(uint64_t words_per_block, const OutputWindow& window, Parallelizer& parallelizer,
                              uint64_t tasks);

private:
    // Adds a signed carry alone at product word `start`, as add_entry adds
    // an entry of zeros; returns what reaches `end`.
    int64_t add_carry(int64_t carry, const OutputWindow& window, uint64_t start, uint64_t end) const;
    int64_t walk(uint64_t words_per_block, const OutputWindow& window, Parallelizer* parallelizer,
                 uint64_t tasks) const;
    void require_full(uint64_t words_per_block, const OutputWindow& window) const;

    uint32_t memory_k_ = 0;
    uint32_t carry_k_ = 0;
    void* entries_ = nullptr;
    CarryEntryFormat format_{};
};

}  // namespace kvp
