// "Test Swap Multiply": before a record computation of N digits, one N x N
// digit square or product in swap mode with the memory, parallelism and
// far-memory settings the computation would use; its settings record,
// screen, menus and run.
//
// A run keeps its swap files in a folder of its own made under every
// configured path and removes them with the folder when it ends, however it
// ends. The end of the input at the settings menu ends the program with
// "Unexpected end of input.", running nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_records.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "stress/large_multiply_test.h"

namespace kvp {

// The explanation, a pause, then the settings menu of a test with its
// defaults.
void run_swap_multiply_test();

class SwapMultiplyTest {
public:
    int32_t test_type = 0;          // 0 square, 1 multiply
    uint64_t digits = 1000000000;   // decimal digits N
    uint64_t words = 0;             // one operand's 64-bit words, from digits
    ParallelConfig parallelism;
    uint64_t working_memory = 0;    // memory_needed - fixed_bytes()
    uint64_t table_bytes = 0;       // the transform tables
    // Everything the run takes in memory; raised by plan, with a warning, to
    // the least the product needs.
    uint64_t memory_needed = 0;
    uint64_t disk_needed = 0;       // the most far memory the run holds at once
    AllocatorHolder allocator;
    FarMemoryFrameworkHolder far_memory_config;
    FarMemoryTuningParameters far_memory_tuning;  // `user_set`: chosen in the tuning menu
    // The tables of the algorithm for words x 128 bits, and of the in-memory
    // product a small test is compared with.
    MulSizer mul_sizer;
    const SwapAlgorithm<uint64_t>* algorithm = nullptr;  // not owned
    bool default_algorithm = true;  // the far table's algorithm for the size

    // Memory 15/16 of what is available, the default parallelism, allocator
    // and far-memory framework with its tuning; then set_digits.
    SwapMultiplyTest();
    ~SwapMultiplyTest();
    SwapMultiplyTest(const SwapMultiplyTest&) = delete;
    SwapMultiplyTest& operator=(const SwapMultiplyTest&) = delete;

    // round(digits x log2(10) / 64 + 1000) in double-double arithmetic.
    static uint64_t words_for_digits(uint64_t digits);

    // words from digits, the default algorithm when it is in use, plan. A
    // size beyond every far algorithm raises the far table's
    // LimitExceededException.
    void set_digits();
    // The first row of the 64-bit far table reaching 2 x words; beyond the
    // last: LimitExceededException "AlgorithmTable::get_algorithm()".
    void use_default_algorithm();
    // The transform for 2 x words fitted to the memory, the tables, the disk
    // figure. memory_needed below the least the run takes (the fixed bytes
    // and the most the transform or the in-memory comparison needs of the
    // working memory) is raised to it with a warning. An algorithm that
    // cannot take the size gives way to the default one, with a warning and
    // a pause.
    void plan();
    // What the run takes beside the working memory: the tables, the far
    // memory's I/O buffers and the working region's slack.
    uint64_t fixed_bytes() const;
    // The plan's transform; null before the first plan.
    const SwapTransform* transform() const { return m_plan.get(); }

    // The settings screen; whether the test can start.
    bool print_settings();
    // Until option 0 has run the test.
    void run_menu();
    void menu_test_type();
    // A size no far algorithm takes is refused, the digits stay as they were.
    void menu_digits();
    // Total memory and allocator, until 0.
    void menu_memory();
    // Allocates, builds the tables and the far memory, runs the square or the
    // product and releases everything, also when it fails.
    void run();

private:
    // The transform with the given working-memory budget.
    void set_up(uint64_t budget);
    // The large multiplication test of these settings, without the run's
    // far memory, parallelizer and transform.
    LargeMultiplyTest large_test() const;

    MultiplierBuffer m_plan_buffer;
    SwapTransformGuard m_plan;
};

}  // namespace kvp
