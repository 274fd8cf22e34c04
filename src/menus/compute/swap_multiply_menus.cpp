/*
 * Lets the user set up one very large multiplication that works through far memory, and runs it.
 * Each change of a setting leads to plan(), which derives the algorithm's plan, the table sizes,
 * the memory and the disk figure, so that the screen and the run use the same derived values. The
 * run allocates its regions, places the tables, plans once more and opens the far memory in
 * temporary folders. Its local objects are declared in the order of their dependence, so that each
 * is destroyed before what it uses.
 */
#include "menus/compute/swap_multiply_menus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_prompts.h"
#include "menus/compute/start_checks.h"
#include "menus/far_memory_menus.h"
#include "menus/memory_menus.h"
#include "menus/parallelism_menus.h"
#include "multiply/algorithm_table.h"
#include "numbers/dd_parse.h"
#include "numbers/double_double.h"
#include "platform/files/paths.h"
#include "platform/memory/default_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/processor.h"
#include "platform/system/system_info.h"
#include "stress/large_multiply_test.h"
#include "stress/stress_multiply_test.h"

namespace kvp {

namespace {

constexpr size_t swap_test_column = 28;
constexpr uint64_t swap_test_max_digits = 1000000000000050ull;
// Counted once in fixed_bytes() and added once to the working region when run() allocates it; both
// places must use the same figure, or the total shown would not match what is taken.
constexpr uint64_t swap_test_slack_bytes = 1048576;

// The run's far-memory settings: a copy of the user's whose every path is
// replaced by a fresh folder made under it. On destruction (after the far
// memory that used it is gone) what the far memory left there and the
// folders are removed; anything else found in them stays, with a warning.
class TemporarySwapFolders {
public:
    explicit TemporarySwapFolders(const FarMemoryFramework& framework) {
        // The two kinds keep their paths differently, one to a lane or several to a lane, so the
        // concrete type has to be found first. The parameters are copied before the paths are
        // replaced, which leaves the user's configuration as it was.
        if (const auto* raid0 = dynamic_cast<const DiskRaid0Settings*>(&framework)) {
            DiskRaid0::Parameters parameters = raid0->parameters;
            for (DiskRaid0::LaneConfig& lane : parameters.lanes) lane.path = folder_under(lane.path);
            m_framework = std::make_unique<DiskRaid0Settings>(std::move(parameters));
        } else if (const auto* legacy = dynamic_cast<const LegacyR03Settings*>(&framework)) {
            R03::Parameters parameters = legacy->parameters;
            for (R03::LaneConfig& lane : parameters.lanes) {
                for (std::string& path : lane.paths) path = folder_under(path);
            }
            m_framework = std::make_unique<LegacyR03Settings>(std::move(parameters));
        } else {
            throw_invalid_parameters("", std::string("Far memory \"") + framework.name() +
                                             "\" cannot run the multiplication test.");
        }
    }

    ~TemporarySwapFolders() { remove_all(); }

    // A copy would be a second owner that removes the same folders.
    TemporarySwapFolders(const TemporarySwapFolders&) = delete;
    TemporarySwapFolders& operator=(const TemporarySwapFolders&) = delete;

    const FarMemoryFramework& framework() const { return *m_framework; }

private:
    // One folder per configured path, however many lanes share it.
    std::string folder_under(const std::string& path) {
        const auto known = m_made.find(path);
        if (known != m_made.end()) return known->second;
        // The process id keeps apart two programs that use the same path at once; the number after
        // it finds a free name within one process or beside a folder left from before.
        const std::string stem = "kvp-multiply-test-" + std::to_string(::getpid()) + "-";
        for (uint64_t k = 0;; k++) {
            std::string folder = join_path(path, stem + std::to_string(k));
            // mkdir itself tells whether the name is free, so nothing can take it between a look
            // and the creation. Mode 0700 gives access to the owner alone.
            if (::mkdir(folder.c_str(), 0700) == 0) {
                m_made.emplace(path, folder);
                m_order.push_back(folder);
                return folder;
            }
            // EEXIST only means that this number is taken, and the loop tries the next one. For
            // another error the clean-up is called by hand, because a constructor that throws does
            // not get its destructor run.
            if (errno != EEXIST) {
                // What this constructor made so far goes too.
                remove_all();
                throw_invalid_parameters("", "Unable to create a swap folder under: " +
                                                 (path.empty() ? std::string(".") : path));
            }
        }
    }

    void remove_all() noexcept {
        // Still null when the constructor fails halfway. No far memory has used the folders then,
        // and removing those in m_order is enough.
        if (m_framework) {
            try {
                m_framework->clean_swap_folders();
            } catch (const Exception& e) {
                e.print();
            }
            // rmdir takes only empty directories, so files that are still there survive. The
            // result is not looked at here; the loop below reports a folder that stays.
            for (const std::string& folder : m_framework->swap_folders()) ::rmdir(folder.c_str());
        }
        for (const std::string& folder : m_order) {
            // ENOENT is no failure, as the loop above may have removed the folder already. A
            // folder that still holds a file fails with another error and gets the warning.
            if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) {
                Console::print_warning("The swap folder could not be removed: " + folder);
            }
        }
        m_order.clear();
        m_made.clear();
    }

    std::map<std::string, std::string> m_made;
    // The folders to remove, in the order they were made; m_made serves the lookup by configured
    // path.
    std::vector<std::string> m_order;
    std::unique_ptr<FarMemoryFramework> m_framework;
};

const char* test_type_text(int32_t type) {
    return type == 0 ? "Square (N x N -> 2N)" : "Multiply (N x N -> 2N)";
}

const char* const swap_test_intro[] = {
    "This is developer-only feature that has been enabled to aid those attempting",
    "extremely large computations. (i.e. world records)",
    "",
    "In the past, there have been bugs in Kalvenor that manifest only at",
    "extremely large sizes which are too high for the developers to reach.",
    "So the only way to sanity check the program at untested sizes is to expose",
    "this feature to the user.",
    "",
    "The idea is this: Prior to attempting a record computation of N digits, ",
    "you would use this feature to test an N x N digit multiplication.",
    "If it works, then you can proceed with the computation. If not, then",
    "it is a bug in the program that will prevent such a computation from",
    "succeeding. (In such a case, please file a bug.)",
    "",
    "As a disclaimer, this test is merely a sanity check and is not foolproof.",
    "Passing this test does not guarantee that the computation will be successful",
    "since world record attempts, by their very nature, are uncharted territory.",
};

}  // namespace

void run_swap_multiply_test() {
    for (const char* line : swap_test_intro) Console::println_color(line, ' ');
    Console::println();
    Console::pause(' ');
    SwapMultiplyTest test;
    test.run_menu();
}

SwapMultiplyTest::SwapMultiplyTest() {
    // 64 GiB becomes 60 GiB. Dividing first keeps every step below the figure read, so the product
    // cannot overflow.
    memory_needed = read_meminfo() / 16 * 15;
    allocator.reset(default_allocator());
    far_memory_tuning = far_memory_config.framework->default_tuning();
    // Comes last because it plans, and the plan reads the memory, the far memory and the tuning
    // set above.
    set_digits();
}

SwapMultiplyTest::~SwapMultiplyTest() = default;

uint64_t SwapMultiplyTest::words_for_digits(uint64_t digits) {
    static const DoubleDouble log2_10 =
        dd_mul(parse_dd_decimal("2.3025850929940456840179914546843642076011014886288"),
               parse_dd_decimal("1.442695040888963407359924681001892137427"));
    const DoubleDouble sixty_fourth{0.0, 1.0 / 64};
    // Digits times log2(10) are bits, a 64th of that is words, and 1000 words are added on top.
    // For 1,000,000 digits: 3,321,928.09 bits, 51,905.13 words, with the addition 52,905.13,
    // rounded to 52,905.
    const DoubleDouble x = dd_add(dd_mul(dd_mul(dd_from_u64(digits), log2_10), sixty_fourth), dd_from_double(1000));
    return static_cast<uint64_t>(dd_rint(x));
}

void SwapMultiplyTest::set_digits() {
    words = words_for_digits(digits);
    // The default depends on the word count and is looked up again for each new size.
    if (default_algorithm) use_default_algorithm();
    plan();
}

void SwapMultiplyTest::use_default_algorithm() {
    // A temporary test object serves as the lookup: it gets the word count and picks its default
    // for it. That default must be a swap algorithm, or the cast gives null.
    StressMultiplyTest lookup;
    lookup.N = words;
    default_algorithm = true;
    lookup.revert_to_default_algorithm();
    algorithm = dynamic_cast<const SwapAlgorithm<uint64_t>*>(lookup.algorithm);
}

void SwapMultiplyTest::set_up(uint64_t budget) {
    // The old plan goes first because the new one is built in the same m_plan_buffer. If the build
    // throws, m_plan stays null.
    m_plan.reset();
    FarProductContext request;
    request.memory_bytes = budget;
    // A task count of 0 is planned as 1; large_test() applies the same rule, so that plan and test
    // agree.
    request.tasks = std::max<uint64_t>(parallelism.tasks, 1);
    request.seek_bytes = std::max(far_memory_tuning.bytes_per_seek, min_bytes_per_seek);
    // The product of two numbers of N words has up to 2N words, hence the doubled length.
    m_plan.reset(algorithm->build(&m_plan_buffer, request, 2 * words));
}

void SwapMultiplyTest::plan() {
    if (algorithm == nullptr) use_default_algorithm();
    try {
        // A trial with a budget of 0: it shows whether the algorithm can handle the size, and its
        // scratch_bytes goes into the least memory worked out below.
        set_up(0);
    } catch (const Exception&) {
        Console::print_warning("This test size is beyond the limit of the current algorithm.");
        Console::println_color("Reverting to default algorithm...", ' ');
        Console::println();
        Console::pause(' ');
        use_default_algorithm();
        // Outside the try block, so a size that the default algorithm cannot plan either raises to
        // the caller. menu_digits catches that and goes back to the previous size.
        set_up(0);
    }

    const LargeMultiplyTest shape = large_test();
    // Emptied on each plan, or the needs of an earlier size would stay in it. The algorithm and
    // the check both enter their tables before bytes() is read.
    mul_sizer = MulSizer();
    algorithm->prepare_tables(mul_sizer, words * 128);
    shape.prepare_check_tables(mul_sizer);
    mul_sizer.limit = words * 128;
    table_bytes = mul_sizer.bytes();

    // The total holds every region the run takes: the working memory with
    // its slack, the tables and the far memory's I/O buffers.
    const uint64_t fixed = fixed_bytes();
    // The larger of the two needs counts, not their sum. With 2 GB fixed, 3 GB of scratch and 1 GB
    // for the check, the least is 5 GB; a setting of 4 GB is raised to that and leaves 3 GB of
    // working memory.
    const uint64_t least =
        saturating_add(fixed, std::max(m_plan->scratch_bytes, shape.in_memory_check_bytes()));
    if (memory_needed < least) {
        print_memory_raised("Memory", memory_needed, least, "the least this test takes");
        memory_needed = least;
    }
    // Cannot wrap below zero, as memory_needed is at least the fixed part by now.
    working_memory = memory_needed - fixed;

    // Replaces the trial plan by one for the real budget. The disk figure must come after it,
    // because it reads the spectrum size of the final plan.
    set_up(working_memory);
    disk_needed = LargeMultiplyTest::disk_bytes(words, m_plan->spectrum_bytes, test_type == 0);
}

bool SwapMultiplyTest::print_settings() {
    Console::println_color("Current Settings: (select option # to change setting)\n", 'w');
    Console::print_labeled_line(swap_test_column, "  1     Test Type:", test_type_text(test_type), 'Y');
    Console::println();
    Console::print_labeled_line(swap_test_column, "  3     Decimal Digits:", to_string_commas(digits), 'G');
    Console::print_labeled_line(swap_test_column, "        Internal Words:", to_string_commas(words), 'G');
    Console::println();
    Console::print_labeled(swap_test_column, "  4     Multi-Threading:", "", 'w');
    parallelism.framework->print_label_line(parallelism.tasks);
    Console::println();
    Console::println();
    Console::println();
    Console::print_labeled(swap_test_column, "  5     Far Memory Config: ", "", ' ');
    far_memory_config.framework->print_summary();
    Console::print_labeled_line(swap_test_column, "  6     Far Memory Tuning:",
                                to_string_bytes(far_memory_tuning.bytes_per_seek, 2), 'G');
    Console::println();
    Console::print_labeled(swap_test_column, "  7     Memory Needed", to_string_bytes(memory_needed, 2), 'Y');
    Console::print("  :  ", 'w');
    Console::print(allocator->label(), 'T');
    Console::println();
    Console::print_labeled_line(swap_test_column, "        Disk Needed", to_string_bytes(disk_needed, 2), 'Y');
    Console::println();
    // Shows 0 passes when there is no plan to ask.
    Console::print_labeled_line(swap_test_column, "        FFT Data Passes:",
                                std::to_string(m_plan.get() ? m_plan->pass_count() : 0), 'Y');
    Console::println();
    if (!check_can_start(8, memory_needed)) return false;
    Console::println_color("  0     Start Computation!", ' ');
    print_memory_warning(8, memory_needed);
    Console::set_color('w');
    return true;
}

void SwapMultiplyTest::run_menu() {
    for (;;) {
        Console::print("\n\n\n", ' ');
        const bool can_start = print_settings();
        Console::println();
        // The lower bound follows the same check as the start line, so 0 is accepted only when the
        // screen offered it.
        const uint64_t choice = Console::scan_option(can_start ? 0 : 1, 8);
        Console::println();
        switch (choice) {
            case 0: run(); return;
            case 1: menu_test_type(); break;
            case 3: menu_digits(); break;
            case 4:
                show_parallel_settings(parallelism);
                plan();
                break;
            case 5:
                FarMemoryConfigMenu::run(far_memory_config, disk_needed);
                // Another far memory may have other defaults; a tuning the user chose is kept
                // across the change.
                if (!far_memory_tuning.user_set) far_memory_tuning = far_memory_config.framework->default_tuning();
                plan();
                break;
            case 6:
                show_far_memory_tuning(far_memory_tuning, far_memory_config.framework->default_tuning());
                plan();
                break;
            case 7: menu_memory(); break;
            default: break;  // 2 and 8: the screen again
        }
    }
}

void SwapMultiplyTest::menu_test_type() {
    Console::println_color("Select the type of test:", ' ');
    Console::println();
    Console::print_labeled_line(8, "   0", "Square (N x N -> 2N digits)", 'Y');
    Console::println_color("           Generate an N digit number and multiply it by itself.", 'w');
    Console::println();
    Console::print_labeled_line(8, "   1", "Multiply (N x N -> 2N digits)", 'Y');
    Console::println_color("           Generate two N digit numbers and multiply them together.", 'w');
    Console::println();
    // The option number is stored as it is: 0 for the square and 1 for the product of two numbers,
    // the values test_type_text() and run() go by.
    test_type = static_cast<int32_t>(Console::scan_option(0, 1));
    // The disk figure depends on the type, and the shape used for the check carries it too.
    plan();
}

void SwapMultiplyTest::menu_digits() {
    Console::print("Select the # of decimal digits to test:\n", ' ');
    // Needed for the way back, since the prompt writes straight into digits.
    const uint64_t previous = digits;
    digits = Console::scan_size_range("Digits: ", 0, swap_test_max_digits, 'T');
    Console::stop_if_input_ended();
    try {
        set_digits();
    } catch (const Exception& e) {
        e.print();
        digits = previous;
        // Restoring digits alone would not do: the failed attempt has already changed the word
        // count and dropped the plan, so all of it is derived again.
        set_digits();
    }
}

void SwapMultiplyTest::menu_memory() {
    for (;;) {
        Console::print("\n", ' ');
        Console::print("Memory Settings\n", 'P');
        Console::println_color("", 'w');
        Console::print("Options:\n", ' ');
        Console::println_color("   1    Adjust Total Memory", 'G');
        const int next = print_memory_line(*allocator, 2);
        Console::println_color("   0    Done!", 'T');
        // The allocator lines begin at 2 here, so with next at 4 the choices are 0 to 3, and
        // choice 3 reaches the allocator menu as 1.
        const uint64_t choice = Console::scan_option(0, static_cast<uint64_t>(next - 1));
        if (choice == 0) break;
        if (choice == 1) {
            Console::print("\n\n", ' ');
            Console::println_color("In Swap Mode, memory is used as a cache for disk. So it's usually best", 'G');
            Console::println_color("to use as much as possible without running out of memory.", ' ');
            Console::println_color("", 'w');
            menu_select_memory(memory_needed);
        } else {
            allocator_option_menu(allocator, static_cast<int>(choice) - 2);
        }
    }
    Console::println();
    // Planned once on leaving, not after each change. A total below the least is therefore raised
    // only when the user is done.
    plan();
}

uint64_t SwapMultiplyTest::fixed_bytes() const {
    // Everything but the working memory. plan() subtracts this from the total and run() adds it
    // back, so a region left out here would be missing from the memory shown.
    return saturating_add(saturating_add(table_bytes, far_memory_config.framework->io_buffer_bytes()),
                          swap_test_slack_bytes);
}

LargeMultiplyTest SwapMultiplyTest::large_test() const {
    // Holds only the shape of the test, which is enough for plan() to ask for sizes. run() adds
    // the pointers to threads, far memory and transform.
    LargeMultiplyTest test;
    test.n = words;
    test.tasks = std::max<uint64_t>(parallelism.tasks, 1);
    test.test_type = test_type;
    return test;
}

void SwapMultiplyTest::run() {
    const FarMemoryFramework& configured = *far_memory_config.framework;
    const uint64_t io_bytes = configured.io_buffer_bytes();
    warn_insufficient_memory(saturating_add(working_memory, fixed_bytes()));
    allocator->usable();
    Console::println();

    std::unique_ptr<Parallelizer> parallelizer = parallelism.framework->make_parallelizer();
    // The context keeps using the parallelizer through a plain pointer, so the parallelizer is
    // declared first and destroyed last.
    AllocationContext context(parallelizer.get(), parallelism.tasks);

    // The region is larger than the budget by the slack, while the test below is told only
    // working_memory.
    const std::unique_ptr<MemoryRegion> working = allocate_with_report(
        "Working Memory...  ", *allocator, context, 12, saturating_add(working_memory, swap_test_slack_bytes));
    Console::set_color('w');
    // At least 64 bytes, so that even an empty set of tables has a region to point to.
    const std::unique_ptr<MemoryRegion> table_block =
        allocate_with_report("Twiddle Tables...  ", *allocator, context, 12, std::max<uint64_t>(table_bytes, 64));

    TransformTableSet tables;
    // Must use the sizer whose bytes() gave the block its size, and so comes before plan(), which
    // starts a new one.
    MulSizer::place_tables(tables, table_block->pointer, mul_sizer);
    plan();
    Console::set_color('w');

    Console::print("I/O Buffers...     ", ' ');
    // The far memory goes before its folders, however the run ends.
    const TemporarySwapFolders folders(configured);
    // Opened from the copied settings, so that its data goes into the temporary folders and not
    // straight into the user's paths.
    std::unique_ptr<FileAllocator> far = folders.framework().create_allocator(context, 0, nullptr, nullptr);
    Console::println_color(to_string_bytes(io_bytes, 2), 'G');
    Console::set_color('w');
    Console::println();

    LargeMultiplyTest test = large_test();
    // These pointers are borrowed; their owners are locals here or members, and outlive the call
    // below.
    test.parallelizer = parallelizer.get();
    test.far_resources = far.get();
    test.far_allocator = far.get();
    test.transform = m_plan.get();
    if (test_type == 0) {
        LargeMultiplyTest::run_square(test, &tables, working->pointer, working_memory);
    } else {
        LargeMultiplyTest::run_multiply(test, &tables, working->pointer, working_memory);
    }
}

}  // namespace kvp
