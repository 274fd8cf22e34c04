#include "stress/large_multiply_test.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "algorithms/transform_tables.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "multiply/algorithm_table.h"
#include "multiply/product_dispatch.h"
#include "multiply/swap_transform.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/residue.h"
#include "numbers/swap_scans.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/async_launcher.h"
#include "platform/system/status_nodes.h"
#include "platform/system/stopwatch.h"

namespace kvp {

namespace {

// A titled step: its own status node with the label on it while the body
// runs, then the step's wall time. A failure leaves with the frame closed.
template <typename Body>
void run_step(LinearConsoleStatus& status, const char* label, Body&& body) {
    if (large_multiply_hooks().before_step) large_multiply_hooks().before_step(label);
    const WallTime start = wall_clock_now();
    status.begin_section(label);
    {
        StatusFrame frame(status.root());
        frame.push_text(ColorString{'w', std::string(label) + " "});
        body(status.root());
    }
    status.end_section(wall_interval(start, wall_clock_now()));
}

std::unique_ptr<PersistentMemory> allocate_far(const LargeMultiplyTest& test, uint64_t bytes) {
    return test.far_allocator->create(bytes);
}

void check_test(const LargeMultiplyTest& test, const char* function) {
    if (!test.far_allocator || !test.transform)
        throw_invalid_parameters(function, "The test has no far memory or no transform.");
}

// Without working memory of its own the run streams through this many words,
// or the transform's workspace when that is larger.
constexpr uint64_t fallback_chunk_words = 1 << 14;
constexpr uint64_t workspace_alignment = 64;

// The run's resources: its working memory from a 64-byte boundary on (or a
// buffer of its own when it has none), tasks, tables and far resources, and
// the launcher its transfers overlap through.
struct RunResources {
    std::unique_ptr<void, AlignedBlockRelease> own;
    SwapContext context;
    SwapScanContext scan;

    RunResources(const LargeMultiplyTest& test, const TransformTableSet* tables, void* memory,
                 uint64_t memory_bytes, AsyncLauncher& launcher) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
        const uint64_t skip = (workspace_alignment - start % workspace_alignment) % workspace_alignment;
        if (memory == nullptr || memory_bytes < skip + sizeof(uint64_t)) {
            memory_bytes = std::max(fallback_chunk_words * sizeof(uint64_t), test.transform->scratch_bytes);
            own.reset(aligned_malloc(memory_bytes, workspace_alignment));
            memory = own.get();
        } else {
            memory = reinterpret_cast<void*>(start + skip);
            memory_bytes -= skip;
        }
        context.tasks = test.tasks == 0 ? 1 : test.tasks;
        context.parallelizer = test.parallelizer;
        // The far transforms only read the tables.
        context.tables = const_cast<TransformTableSet*>(tables);
        context.buffer = memory;
        context.memory_bytes = memory_bytes;
        context.far = test.far_resources;
        scan = scan_context(context);
        scan.launcher = &launcher;
    }
};

void print_times(const WallTime& t0, const WallTime& t1, const WallTime& t2, const Stopwatch& stopwatch) {
    Console::println();
    Console::print("Compute Time:  ", 'w');
    Console::println_duration('G', wall_interval(t1, t2));
    Console::print("Total Time:    ", 'w');
    Console::println_duration('G', wall_interval(t0, wall_clock_now()));
    Console::println();
    print_cpu_utilization(stopwatch);
    Console::println();
}

// The comparison's words from a 64-byte boundary: the operands made afresh,
// the in-memory product and the far one read back, then the product's
// scratch.
struct CheckLayout {
    uint64_t operand_words = 0;  // n, or 2n for two operands
    uint64_t product_words = 0;  // 2n
    uint64_t scratch_offset = 0;  // bytes from the boundary
    uint64_t scratch_bytes = 0;
    uint64_t bytes = 0;           // from the boundary, without the skew

    CheckLayout(uint64_t n, uint64_t tasks, bool square) {
        operand_words = square ? n : 2 * n;
        product_words = 2 * n;
        scratch_offset = (operand_words + 2 * product_words) * sizeof(uint64_t);
        scratch_offset = (scratch_offset + workspace_alignment - 1) / workspace_alignment * workspace_alignment;
        scratch_bytes = std::max<uint64_t>(mul_scratch_bytes<uint64_t>(2 * n, tasks).bytes, 64);
        bytes = scratch_offset + scratch_bytes;
    }
};

uint64_t check_tasks(const LargeMultiplyTest& test) {
    return test.parallelizer != nullptr && test.tasks != 0 ? test.tasks : 1;
}

// Whether the far product equals the product of the operands generated
// afresh and multiplied in memory through the in-memory product table. The
// words and scratch come from the run's working memory, which the far
// product no longer uses, when it holds them, and from the heap otherwise;
// the tables are the run's when it has them.
bool matches_in_memory_product(const LargeMultiplyTest& test, FarMemory& c, bool square,
                               const TransformTableSet* tables, void* memory, uint64_t memory_bytes) {
    const uint64_t n = test.n;
    const CheckLayout layout(n, check_tasks(test), square);
    std::unique_ptr<void, AlignedBlockRelease> own;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    const uint64_t skew = (workspace_alignment - start % workspace_alignment) % workspace_alignment;
    unsigned char* base = nullptr;
    if (memory != nullptr && memory_bytes >= skew && memory_bytes - skew >= layout.bytes) {
        base = static_cast<unsigned char*>(memory) + skew;
    } else {
        own.reset(aligned_malloc(layout.bytes, workspace_alignment));
        base = static_cast<unsigned char*>(own.get());
    }
    uint64_t* const a = reinterpret_cast<uint64_t*>(base);
    uint64_t* const b = a + n;
    uint64_t* const expected = a + layout.operand_words;
    uint64_t* const actual = expected + layout.product_words;
    fill_random_words(a, n, 0);
    if (!square) fill_random_words(b, n, n);

    ComputeContext context;
    context.tasks = check_tasks(test);
    context.parallelizer = test.parallelizer != nullptr ? test.parallelizer : default_context().parallelizer;
    // The in-memory product only reads the tables.
    context.tables =
        tables != nullptr ? const_cast<TransformTableSet*>(tables) : &acquire_shared_mul_tables(2 * n * 64);
    context.scratch = base + layout.scratch_offset;
    context.scratch_bytes = layout.scratch_bytes;

    if (square) {
        AlgorithmTable::get_algorithm_sqr<uint64_t>(context, expected, a, n);
    } else {
        AlgorithmTable::get_algorithm_mul<uint64_t>(context, expected, a, n, b, n);
    }
    c.load(actual, 0, 2 * n * sizeof(uint64_t));
    return std::equal(actual, actual + layout.product_words, expected);
}

// Both residues come in any partially reduced form; only the canonical ones
// are printed and compared. `in_memory` is 0 when no comparison was made, 1
// when it matched, -1 when it did not.
void print_verdict(uint64_t product_hash, uint64_t a_hash, uint64_t b_hash, int in_memory) {
    const uint64_t actual = residue_canonical(product_hash);
    uint64_t expected = a_hash;
    residue_mul(expected, b_hash);
    expected = residue_canonical(expected);

    Console::print_label_value_line("Actual Hash  ", std::to_string(actual), 'Y');
    Console::print_label_value_line("Expected Hash", std::to_string(expected), 'Y');
    if (in_memory != 0) {
        Console::print_label_value_line("In-Memory Product", in_memory > 0 ? "Matches" : "Differs",
                                        in_memory > 0 ? 'Y' : 'R');
    }
    Console::println();
    if (actual == expected && in_memory >= 0) {
        Console::println_color("Test Succeeded", 'G');
    } else {
        Console::println_color("Test Failed", 'R');
    }
    Console::set_color('W');
}

// The square (one operand) and the product (two) share every step; B is
// generated from index n so that the two operands differ.
void run_product(LargeMultiplyTest& test, const TransformTableSet* tables, void* memory, uint64_t memory_bytes,
                 const char* function, bool square) {
    check_test(test, function);
    const WallTime t0 = wall_clock_now();
    LinearConsoleStatus status(79, 1.0);
    AsyncLauncher launcher;
    const RunResources resources(test, tables, memory, memory_bytes, launcher);
    const SwapScanContext& record = resources.scan;
    const uint64_t n = test.n;
    const SwapTransform& transform = *test.transform;

    std::unique_ptr<PersistentMemory> a = allocate_far(test, n * sizeof(uint64_t));
    std::unique_ptr<PersistentMemory> b = square ? nullptr : allocate_far(test, n * sizeof(uint64_t));
    run_step(status, "Generating operand A:",
             [&](StatusNode* sink) { swap_generate_operand(sink, record, *a, 0, n, 0); });
    if (!square) {
        run_step(status, "Generating operand B:",
                 [&](StatusNode* sink) { swap_generate_operand(sink, record, *b, 0, n, n); });
        Console::println();
    }

    uint64_t ha = 0;
    uint64_t hb = 0;
    run_step(status, "Hashing operand A:", [&](StatusNode* sink) { ha = swap_scan_words_progress<uint64_t>(sink, record, *a, 0, n); });
    if (square) {
        hb = ha;
    } else {
        run_step(status, "Hashing operand B:",
                 [&](StatusNode* sink) { hb = swap_scan_words_progress<uint64_t>(sink, record, *b, 0, n); });
    }

    Console::println();
    const WallTime t1 = wall_clock_now();
    Stopwatch stopwatch;
    stopwatch.start();

    std::unique_ptr<PersistentMemory> spectrum_a;
    std::unique_ptr<PersistentMemory> spectrum_b;
    run_step(status, "Forward Transform A:", [&](StatusNode* sink) {
        spectrum_a = allocate_far(test, transform.spectrum_bytes);
        transform.forward64(sink, record, *spectrum_a, 0, n, *a, 0);
    });
    if (!square) {
        run_step(status, "Forward Transform B:", [&](StatusNode* sink) {
            spectrum_b = allocate_far(test, transform.spectrum_bytes);
            transform.forward64(sink, record, *spectrum_b, 0, n, *b, 0);
        });
    }
    std::unique_ptr<PersistentMemory> c;
    run_step(status, "Inverse Transform C:", [&](StatusNode* sink) {
        if (square) {
            transform.fsqr(sink, record, *spectrum_a, 0, *spectrum_a, 0);
        } else {
            transform.fmul(sink, record, *spectrum_a, 0, *spectrum_b, 0);
        }
        c = allocate_far(test, 2 * n * sizeof(uint64_t));
        transform.inverse64(sink, record, *spectrum_a, 0, 0, *c, 0, 2 * n);
    });

    Console::println();
    stopwatch.stop();
    const WallTime t2 = wall_clock_now();

    uint64_t hc = 0;
    run_step(status, "Hashing operand C:",
             [&](StatusNode* sink) { hc = swap_scan_words_progress<uint64_t>(sink, record, *c, 0, 2 * n); });

    int in_memory = 0;
    if (test.compares_in_memory()) {
        run_step(status, "Comparing with in-memory product:", [&](StatusNode*) {
            in_memory = matches_in_memory_product(test, *c, square, tables, memory, memory_bytes) ? 1 : -1;
        });
    }

    print_times(t0, t1, t2, stopwatch);
    print_verdict(hc, ha, hb, in_memory);
}

}  // namespace

LargeMultiplyHooks& large_multiply_hooks() {
    static LargeMultiplyHooks hooks;
    return hooks;
}

bool LargeMultiplyTest::compares_in_memory() const { return n >= 1 && n <= in_memory_check_words; }

uint64_t LargeMultiplyTest::in_memory_check_bytes() const {
    if (!compares_in_memory()) return 0;
    // The skew a working memory on an 8-byte boundary may need.
    return CheckLayout(n, std::max<uint64_t>(tasks, 1), test_type == 0).bytes + workspace_alignment;
}

void LargeMultiplyTest::prepare_check_tables(MulSizer& sizer) const {
    if (compares_in_memory()) product_table<uint64_t>().prepare_tables(sizer, 2 * n * 64);
}

uint64_t LargeMultiplyTest::disk_bytes(uint64_t n, uint64_t spectrum_bytes, bool square) {
    const uint64_t operands = square ? 1 : 2;
    return (operands + 2) * n * sizeof(uint64_t) + operands * spectrum_bytes;
}

SwapTransform* LargeMultiplyTest::build_transform(void* buffer, const FarProductContext& request, uint64_t n) {
    const uint64_t length = 2 * n;
    return mul_table_swap64().get_swap64(length).build(buffer, request, length);
}

void LargeMultiplyTest::run_square(LargeMultiplyTest& test, const TransformTableSet* tables, void* memory,
                                   uint64_t memory_bytes) {
    run_product(test, tables, memory, memory_bytes, "LargeMultiplyTest::run_square()", true);
}

void LargeMultiplyTest::run_multiply(LargeMultiplyTest& test, const TransformTableSet* tables, void* memory,
                                     uint64_t memory_bytes) {
    run_product(test, tables, memory, memory_bytes, "LargeMultiplyTest::run_multiply()", false);
}

}  // namespace kvp
