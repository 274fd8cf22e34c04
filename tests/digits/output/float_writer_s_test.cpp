// The far-memory output stage: its sizing, its passes through small RAM
// blocks, its checks fired by disturbed words and files, and Pi from MPFR
// through the whole stage, against MPFR's digit text and the in-memory
// stage over the same number.
#include "digits/output/float_writer_s.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "child_process.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "digits/output/float_reader.h"
#include "digits/radix/cbrv2_far.h"
#include "digits/radix/radix_oracle.h"
#include "digits/text/pi_text.h"
#include "farmemory/in_memory_far.h"
#include "functions/capturing_sink.h"
#include "functions/newton/newton_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/event_log.h"
#include "platform/system/stopwatch.h"
#include "swap/swap_float_o.h"

namespace kvp {
namespace {

// Becomes part of the file names, as in "Pi - Dec - Test Formula.txt", so the names spelled out in
// the tests depend on it.
constexpr const char* far_algorithm = "Test Formula";
constexpr uint64_t far_budget = uint64_t(1) << 20;

// `bytes` on a 4096-byte boundary (and a page beyond, for offset views).
class PageBlock {
public:
    // The extra page lets a test shift the start by 8 or 64 bytes and still have `bytes` bytes
    // behind it.
    explicit PageBlock(uint64_t bytes) : p_(static_cast<char*>(aligned_malloc(bytes + 4096, 4096))) {
        std::fill(p_, p_ + bytes + 4096, 0);
    }
    ~PageBlock() { aligned_free(p_); }
    // The destructor frees p_, so a copy would free the same block twice.
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;
    char* get() const { return p_; }

private:
    char* p_;
};

std::string far_test_folder() {
    const std::string folder =
        std::string("far_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(folder);
    return folder;
}

std::string far_file_text(const std::string& path) {
    // A file that can't be opened yields the empty string, so a missing file shows up as a
    // mismatch with the expected digits and not as an error of its own.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> far_names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // directory_iterator has no specified order, so the names are sorted before tests compare them
    // with fixed lists. Staged files count as well, which lets an empty list prove that none was
    // left.
    std::sort(names.begin(), names.end());
    return names;
}

struct ClearStageHooks {
    // The hooks outlive a test, while the functions put in them capture its locals by reference.
    // Resetting them in a destructor covers a body that ends early by a failed ASSERT or an
    // exception.
    ~ClearStageHooks() { output_stage_hooks() = {}; }
};

// Reference far products, the tests' far memory and a RAM block of
// `budget` bytes on a page boundary, seen through a swap context.
struct FarWorld {
    test::ReferenceFarSetup<uint64_t> far;
    PageBlock block;
    uint64_t budget;

    // Without a parallelizer argument the one from newton_context is used. Tests that run in a
    // child process pass or set a sequential one of their own.
    explicit FarWorld(uint64_t budget_in, uint64_t tasks = 2, Parallelizer* parallelizer = nullptr)
        : far(8), block(budget_in), budget(budget_in) {
        const ComputeContext compute = test::newton_context(tasks);
        far.context.buffer = block.get();
        far.context.memory_bytes = budget;
        far.context.tasks = tasks;
        far.context.parallelizer = parallelizer != nullptr ? parallelizer : compute.parallelizer;
        far.context.tables = compute.tables;
    }
    // Returned by reference, so tests can shrink the budget or shift the buffer after a writer has
    // been built and see its methods react to the changed context.
    SwapContext& context() { return far.context; }
    // Takes a copy of the settings at the time of the call. The memory size comes from `budget`,
    // not from the context, so a later change of memory_bytes leaves both the budget here and the
    // sizes of an existing writer as they were.
    ConvertPlanSParameters parameters() const {
        ConvertPlanSParameters p;
        p.record.memory_bytes = budget;
        p.record.tasks = far.context.tasks;
        p.record.work = far.context.buffer;
        p.record.parallelizer = far.context.parallelizer;
        p.record.tables = far.context.tables;
        return p;
    }
};

// Pi with `fraction` binary words below the point and 3 above, in memory
// and in far memory.
struct FarPi {
    std::vector<uint64_t> words;
    // Points into `words`, so the vector must not be resized after construction, and a copied
    // FarPi would still refer to the source's words.
    BigFloat<uint64_t> number;
    SwapFloatO<uint64_t> far;

    FarPi(FileAllocator& allocator, uint64_t fraction) : words(test::pi_fraction(fraction)) {
        words.push_back(3);
        // With `fraction` words below the point the exponent is -fraction and the 3 is the word of
        // weight 1. The far copy is made from this view, so both stages under comparison start
        // from equal words.
        number = {words.data(), words.size(), -static_cast<int64_t>(fraction), 1, words.data(), words.size()};
        far = SwapFloatO<uint64_t>(allocator, number);
    }
};

// The radix-10^19 words of Pi's first 19 n decimal digits in far memory,
// least significant first, and a reader over them with integer word 3.
struct FarPiDecimals {
    std::string text;  // "3." and the digits
    std::unique_ptr<test::InMemoryFarArray> far;
    // Reads the array held by `far`. It is declared after it and so destroyed before it.
    std::unique_ptr<FloatReaderS> reader;

    explicit FarPiDecimals(uint64_t n) : text(test::pi_text(10, 19 * n)) {
        std::vector<uint64_t> words(n);
        // Group k of 19 digits goes to index n - 1 - k, so 1415926535897932384 becomes the top
        // word. The offset 2 skips "3.", and 19 digits stay below 10^19, which fits 64 bits.
        for (uint64_t k = 0; k < n; k++) words[n - 1 - k] = std::stoull(text.substr(2 + 19 * k, 19));
        far = std::make_unique<test::InMemoryFarArray>(8 * n);
        far->store(words.data(), 0, 8 * n);
        reader = std::make_unique<FloatReaderS>(*far, 0, n, 3);
    }
    // Adds d to the word of index i.
    void add(uint64_t i, uint64_t d) {
        // Plain addition without a carry into the next word. The sum has to stay below 10^19 for
        // the word to remain a digit of its radix. Index 0 is the least significant word.
        uint64_t w = 0;
        far->load(&w, 8 * i, 8);
        w += d;
        far->store(&w, 8 * i, 8);
    }
};

// Forwards to another reader and notes the ranges asked for.
class NotingReader final : public BasicDigitReader {
public:
    // Keeps a reference, so the inner reader has to outlive this one.
    explicit NotingReader(BasicDigitReader& inner) : BasicDigitReader(inner.radix), inner_(inner) {}
    std::vector<std::pair<uint64_t, uint64_t>> loads;

    std::string get_first_digits() override { return inner_.get_first_digits(); }
    uint64_t get_digits() override { return inner_.get_digits(); }
    bool check_range(uint64_t s, uint64_t c) override { return inner_.check_range(s, c); }
    uint64_t get_buffer_size(uint64_t c, uint64_t p) override { return inner_.get_buffer_size(c, p); }
    void clear_cache() override { inner_.clear_cache(); }
    void load_stats(DigitStats& stats, uint64_t start, uint64_t count, DigitScratch buffer, Parallelizer& par,
                    uint64_t tasks) override {
        // Noted before forwarding, so a load that throws is on the list too. Chunks into which the
        // inner reader splits the request don't appear, since it doesn't call back here.
        loads.emplace_back(start, count);
        inner_.load_stats(stats, start, count, buffer, par, tasks);
    }
    void load_digits(char* out, DigitStats* stats, uint64_t start, uint64_t count, DigitScratch buffer,
                     Parallelizer& par, uint64_t tasks) override {
        loads.emplace_back(start, count);
        inner_.load_digits(out, stats, start, count, buffer, par, tasks);
    }

private:
    BasicDigitReader& inner_;
};

template <typename E, typename F>
E expect_throws(F&& body) {
    // Returns a copy of the exception, so the caller can check its fields after the handler has
    // ended. Exceptions of other types pass through and fail the test.
    try {
        body();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    // E may have no default constructor, so there is nothing to return here. Throwing ends the
    // test, and the checks that would read the result don't run.
    throw std::logic_error("no exception");
}

// The whole far stage over Pi.
struct FarStageRun {
    // Declared first and so destroyed last: the reader and the far copy of Pi below use memory
    // from this world's allocator and have to go before it.
    FarWorld world;
    EventLog log;
    test::CapturingSink sink;
    Stopwatch stopwatch;
    SwapRunContext context;
    DigitOutputResults results;
    std::unique_ptr<FarPi> pi;
    std::unique_ptr<FloatWriterS> writer;
    std::unique_ptr<FloatReaderS> reader;

    FarStageRun(const DigitOutput& output, uint64_t dec, uint64_t compute, uint64_t hex, bool verify,
                uint64_t tasks = 2, Parallelizer* parallelizer = nullptr, uint64_t budget = far_budget)
        : world(budget, tasks, parallelizer) {
        writer = std::make_unique<FloatWriterS>(world.parameters(), "Pi", far_algorithm, output, verify, compute,
                                                dec, hex);
        // The default budget has to cover what the writer asks for. A larger test case that
        // outgrows it is reported here, before the stage runs.
        EXPECT_LE(writer->ram_bytes, budget);
        // Enough fraction words for both passes. With 1100 digits computed L is 60, which asks for
        // 68, while 1001 hexadecimal digits ask for 62 + 8 = 70, so 70 are made.
        pi = std::make_unique<FarPi>(world.far.allocator, std::max(writer->L + 8, hex / 16 + 8));
        context.swap = world.context();
        context.event_log = &log;
        context.sink = &sink;
        context.stopwatch = &stopwatch;
    }
    // Keeps the returned reader as a member, so the converted words stay in far memory for the
    // test to examine until it resets the reader.
    void run() { reader = write_output_digits(*writer, context, results, pi->far); }
};

// The in-memory stage over the same Pi, as the far stage's twin.
struct MemoryStageRun {
    EventLog log;
    RunContext context;
    DigitOutputResults results;
    FloatWriterB writer;
    std::unique_ptr<test::AlignedBlock> block;

    MemoryStageRun(const DigitOutput& output, uint64_t dec, uint64_t compute, uint64_t hex, bool verify,
                   const BigFloat<uint64_t>& pi)
        : writer("Pi", far_algorithm, output, verify, 0, compute, dec, hex, 2) {
        context.compute = test::newton_context(2, 2 * 16384 * 64);
        context.compute.event_log = &log;
        // The block is sized from the constructed writer: 8 x L8 bytes and its workspace on top.
        // The stage then runs at once, so `results` is filled when the constructor returns.
        block = std::make_unique<test::AlignedBlock>(8 * writer.L8 + writer.workspace_bytes);
        write_output_digits(writer, context, results, pi, block->view());
    }
};

// Compares what the two stages record for one radix: residue, counts, last digits and the digest
// of the computed digits past the output. Callers check first that both results exist.
void expect_same_pass(const DigitOutputResult& far, const DigitOutputResult& memory, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(far.stats.radix, memory.stats.radix);
    EXPECT_EQ(far.stats.hash, memory.stats.hash);
    EXPECT_EQ(far.stats.counts.to_string(), memory.stats.counts.to_string());
    EXPECT_EQ(far.last.digits, memory.last.digits);
    EXPECT_EQ(far.last.first, memory.last.first);
    EXPECT_EQ(far.last.radix, memory.last.radix);
    // Both or neither may have extra digits. ASSERT leaves this helper on a difference, before the
    // null one is dereferenced, but the calling test goes on.
    ASSERT_EQ(far.extra != nullptr, memory.extra != nullptr);
    if (far.extra) {
        EXPECT_EQ(far.extra->start, memory.extra->start);
        EXPECT_EQ(far.extra->length, memory.extra->length);
        EXPECT_EQ(far.extra->digest, memory.extra->digest);
    }
    // Only the presence of a reader is compared, since the two stages write to different folders.
    EXPECT_EQ(far.file_reader != nullptr, memory.file_reader != nullptr);
    EXPECT_FALSE(far.unpublished);
}

// ---------------------------------------------------------------------------
// Sizing.

TEST(FloatWriterSSizing, TheConversionAndItsCheckSizeTheStage) {
    const NoDigitOutput none;
    for (uint64_t compute : {1100u, 20000u, 100100u}) {
        SCOPED_TRACE(compute);
        FarWorld world(far_budget);
        const FloatWriterS plain(world.parameters(), "Pi", far_algorithm, none, false, compute, 1000, 1000);
        // Words for the computed digits, rounded down, plus three: 1100 / 19 = 57 gives 60, and
        // 100100 gives 5271.
        const uint64_t L = compute / 19 + 3;
        EXPECT_EQ(plain.L, L);
        EXPECT_EQ(plain.tasks, 2u);
        uint64_t ram = 0, far = 0;
        CBRv2::far_memory_needs<uint64_t>(world.parameters(), CBRv2::decimal_radix<uint64_t>(), L, ram, far);
        EXPECT_EQ(plain.ram_bytes, ram);
        // The 8 L bytes are the converted words themselves, which lie in far memory beside what
        // the conversion needs for its work.
        EXPECT_EQ(plain.far_bytes, far + 8 * L);

        const FloatWriterS checked(world.parameters(), "Pi", far_algorithm, none, true, compute, 1000, 1000);
        uint64_t check_ram = 0, check_far = 0;
        ConvertPlanS<uint64_t>::check_Psize(world.context(), check_ram, check_far, CBRv2::decimal_radix<uint64_t>(),
                                            L);
        // The check runs after the conversion and can use the same RAM, so the larger of the two
        // needs counts, not their sum. In far memory the converted words are still there during
        // the check, so 8 L is added on either side.
        EXPECT_EQ(checked.ram_bytes, std::max(ram, check_ram));
        EXPECT_EQ(checked.far_bytes, std::max(far + 8 * L, check_far + 8 * L));
    }
}

TEST(FloatWriterSSizing, MoreOutputThanComputedDigitsIsRefused) {
    const NoDigitOutput none;
    FarWorld world(far_budget);
    const auto e = expect_throws<InvalidParametersException>(
        [&] { FloatWriterS(world.parameters(), "Pi", far_algorithm, none, false, 999, 1000, 0); });
    EXPECT_EQ(e.function, "FloatWriterS()");
    EXPECT_EQ(e.message, "compute < output");
    // As many computed digits as output digits is allowed. The limit lies between 999 and 1000.
    EXPECT_NO_THROW(FloatWriterS(world.parameters(), "Pi", far_algorithm, none, false, 1000, 1000, 0));
}

TEST(FloatWriterSSizing, AFolderUnderAFinalNameIsRefusedBeforeComputing) {
    const std::string folder = far_test_folder();
    const TextDigitOutput text(folder, false);
    FarWorld world(far_budget);
    const FloatWriterS no_hex(world.parameters(), "Pi", far_algorithm, text, false, 1100, 1000, 0);
    const FloatWriterS hex(world.parameters(), "Pi", far_algorithm, text, false, 1100, 1000, 1000);
    // A directory takes the name of the final hexadecimal file. The writer with 0 hexadecimal
    // digits passes, because it has no use for that name, while the other is refused.
    std::filesystem::create_directories(folder + "Pi - Hex - Test Formula.txt");
    EXPECT_NO_THROW(no_hex.check_output());
    const auto e = expect_throws<FileIO::FileException>([&] { hex.check_output(); });
    EXPECT_NE(e.message.find("A folder of that name exists."), std::string::npos) << e.message;
}

TEST(FloatWriterSConvert, ABudgetBelowTheStageFigureIsRefusedBeforeAnyFarMemory) {
    const NoDigitOutput none;
    FarWorld world(far_budget);
    const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, none, false, 1100, 1000, 0);
    FarPi pi(world.far.allocator, writer.L + 8);
    // Counted after the number itself has been placed, so the comparison at the end shows that the
    // refusal came before the conversion took any far memory.
    const uint64_t made = world.far.allocator.sizes.size();
    // One byte less than the writer's figure, set in the context after construction. convert()
    // thus has to compare the context it is given with the size it worked out earlier.
    world.context().memory_bytes = writer.ram_bytes - 1;
    const auto e = expect_throws<BufferTooSmallException>(
        [&] { writer.convert(nullptr, nullptr, world.context(), pi.far); });
    EXPECT_EQ(e.function, "FloatWriterS::convert()");
    EXPECT_EQ(e.buffer_size, writer.ram_bytes - 1);
    EXPECT_EQ(e.required_size, writer.ram_bytes);
    EXPECT_EQ(world.far.allocator.sizes.size(), made);
}

TEST(FloatWriterSConvert, ResultsOutOfRangeAreRefused) {
    const NoDigitOutput none;
    FarWorld world(far_budget);
    const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, none, false, 1100, 1000, 1000);
    FarPi pi(world.far.allocator, writer.L + 8);
    // Raising the exponent from -68 to -67 moves the top fraction word above the point, next to
    // the 3. Both passes that read the integer part have to refuse it, and they report the same
    // helper as the source.
    pi.far.exp += 1;  // two integer words
    test::ConsoleCapture console("", false);
    const auto e = expect_throws<InvalidParametersException>(
        [&] { writer.convert(nullptr, nullptr, world.context(), pi.far); });
    EXPECT_EQ(e.function, "words_to_dec()");
    const auto h = expect_throws<InvalidParametersException>(
        [&] { writer.stat_hex_digits(nullptr, nullptr, world.context(), pi.far); });
    EXPECT_EQ(h.function, "words_to_dec()");
}

// ---------------------------------------------------------------------------
// The passes through small RAM blocks.

TEST(FloatWriterSPasses, DecimalFileBlocksFollowTheBudget) {
    struct Case {
        uint64_t budget, block;
    };
    // g = floor(M / 27): 8g bytes of scratch in whole pages, 19g of digits
    // in whole lines, blocks of the fewest words either holds.
    for (const Case& c : {Case{27 * 512, 9728}, Case{27 * 1540, 19 * 1536}, Case{27 * 600, 19 * 512}}) {
        SCOPED_TRACE(c.budget);
        // The cases write a file of the same name, so they get a folder of their own by budget.
        const std::string folder = far_test_folder() + std::to_string(c.budget) + "/";
        std::filesystem::create_directories(folder);
        const TextDigitOutput text(folder, false);
        FarWorld world(c.budget);
        const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, text, false, 30000, 25000, 0);
        // 1600 words give 30400 digits, enough for the 25000 written and the 5000 computed beyond
        // them.
        FarPiDecimals pi(1600);
        NotingReader reader(*pi.reader);
        test::CapturingSink sink;
        const auto result = writer.write_dec_digits(nullptr, &sink, world.context(), reader, 3);

        std::vector<std::pair<uint64_t, uint64_t>> blocks;
        // Consecutive ranges with a short last one: blocks of 9728 start at 0, 9728 and 19456, and
        // the last has 5544 digits. Blocks of 29184 make one range of 25000.
        for (uint64_t p = 0; p < 25000; p += c.block) blocks.emplace_back(p, std::min<uint64_t>(c.block, 25000 - p));
        // Then the last digits and the extra digits' hash.
        ASSERT_GE(reader.loads.size(), blocks.size());
        EXPECT_EQ(std::vector(reader.loads.begin(), reader.loads.begin() + blocks.size()), blocks);
        // 25002 characters are "3." and the 25000 digits of the output. The digits computed beyond
        // them go into result->extra and not into the file.
        EXPECT_EQ(far_file_text(folder + "Pi - Dec - Test Formula.txt"), pi.text.substr(0, 25002));
        EXPECT_EQ(result->stats.hash, test::oracle_hash(pi.text.substr(0, 25002), 10));
        ASSERT_TRUE(result->extra);
        // 30000 computed less 25000 written.
        EXPECT_EQ(result->extra->length, 5000u);
        EXPECT_TRUE(result->file_reader);
        ASSERT_EQ(sink.nodes.size(), 1u);
        std::string first_done;
        to_string_sep_into(first_done, static_cast<int64_t>(std::min<uint64_t>(c.block, 25000)));
        EXPECT_TRUE(sink.nodes[0]->saw("w:Writing...    |G:" + first_done + "|w:  digits written")) << first_done;
        EXPECT_TRUE(sink.nodes[0]->saw("w:Writing...    |G:25,000|w:  digits written"));
        // The progress line has to be empty again when the pass is done.
        EXPECT_TRUE(sink.nodes[0]->line.empty());
    }
}

TEST(FloatWriterSPasses, WritePassesRefuseTooSmallOrMisalignedBlocks) {
    const TextDigitOutput text(far_test_folder(), false);
    struct Case {
        bool hex;
        uint64_t budget;
        uint64_t offset;
        const char* function;
        uint64_t held, needed;
    };
    // Each case breaks one rule. One byte below 27 x 512 makes g 511, and one byte below 12288
    // makes a third 4095, so neither leaves a whole page for scratch. The other two have the full
    // size but start 8 bytes off a page. Their last two numbers aren't used.
    const Case cases[] = {
        // 8 * 511 bytes hold no whole page.
        {false, 27 * 512 - 1, 0, "FloatWriterS::write_dec_digits()", 0, 4096},
        {true, 12287, 0, "FloatWriterS::write_hex_digits()", 0, 4096},
        {false, 27 * 512, 8, "AlignedBufferC::AlignedBufferC()", 0, 0},
        {true, 12288, 8, "AlignedBufferC::AlignedBufferC()", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.budget) + (c.hex ? " hex" : " dec") + " offset " + std::to_string(c.offset));
        FarWorld world(c.budget);
        // Shifted before parameters() is called, so the writer and the context name the same
        // address.
        world.context().buffer = world.block.get() + c.offset;
        const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, text, false, 1100, 1000, 1000);
        // 60 words are 1140 decimal digits and 70 words 1120 hexadecimal ones, enough for the 1100
        // and 1000 asked for, so the refusals come from the block and not from a lack of digits.
        FarPiDecimals decimals(60);
        FarPi pi(world.far.allocator, 70);
        auto run = [&] {
            if (c.hex)
                writer.write_hex_digits(nullptr, nullptr, world.context(), pi.far);
            else
                writer.write_dec_digits(nullptr, nullptr, world.context(), *decimals.reader, 3);
        };
        if (c.offset != 0) {
            const auto e = expect_throws<InvalidParametersException>(run);
            EXPECT_EQ(e.function, c.function);
            EXPECT_EQ(e.message, "Pointer is misaligned.");
        } else {
            const auto e = expect_throws<BufferTooSmallException>(run);
            EXPECT_EQ(e.function, c.function);
            EXPECT_EQ(e.buffer_size, c.held);
            EXPECT_EQ(e.required_size, c.needed);
        }
        // Nothing was written.
        EXPECT_TRUE(std::filesystem::is_empty(text.path));
    }
}

TEST(FloatWriterSPasses, HexadecimalFileBlocksTakeAThirdOfTheBudgetForWords) {
    const std::string folder = far_test_folder();
    const TextDigitOutput text(folder, false);
    // 12288 bytes: 4096 of scratch, 8192 of digits, 512 words a block.
    FarWorld world(12288);
    // 20001 digits aren't a multiple of 16, so the last word is used in part: 20001 = 16 x 1250 +
    // 1. The 1260 words of Pi below cover it.
    const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, text, false, 1100, 1000, 20001);
    FarPi pi(world.far.allocator, 1260);
    test::CapturingSink sink;
    const auto result = writer.write_hex_digits(nullptr, &sink, world.context(), pi.far);
    const std::string hex = test::pi_text(16, 20001);
    EXPECT_EQ(far_file_text(folder + "Pi - Hex - Test Formula.txt"), hex);
    EXPECT_EQ(result->stats.hash, test::oracle_hash(hex, 16));
    // There is no count of computed hexadecimal digits beyond the output, so no extra digest is
    // kept, unlike in the decimal pass.
    EXPECT_FALSE(result->extra);
    ASSERT_EQ(sink.nodes.size(), 1u);
    // 512 words give 8192 digits a block. Two full blocks reach 16384, and the last adds 3617.
    for (const char* done : {"8,192", "16,384", "20,001"})
        EXPECT_TRUE(sink.nodes[0]->saw(std::string("w:Writing...    |G:") + done + "|w:  digits written")) << done;
    EXPECT_FALSE(sink.nodes[0]->saw("w:Writing...    |G:8,193|w:  digits written"));
}

TEST(FloatWriterSPasses, StatisticsPassesUseWholePagesAndFinishAsTheFilePasses) {
    const NoDigitOutput none;
    // 8191 bytes: one page, 512 words a block.
    FarWorld world(8191);
    // 8191 bytes round down to one page. Statistics need no room for digit text, so the page is
    // all scratch and gives 512 words: 9728 decimal or 8192 hexadecimal digits a block.
    const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, none, false, 25000, 20000, 20000);
    FarPiDecimals decimals(1320);
    NotingReader reader(*decimals.reader);
    test::CapturingSink sink;
    // The reader's first three loads are the blocks, the last with 20000 - 19456 = 544 digits.
    // Loads after them serve the last digits and the extra ones, so the test compares just the
    // beginning of the list.
    const auto dec = writer.stat_dec_digits(nullptr, &sink, world.context(), reader, 3);
    EXPECT_EQ((std::vector(reader.loads.begin(), reader.loads.begin() + 3)),
              (std::vector<std::pair<uint64_t, uint64_t>>{{0, 9728}, {9728, 9728}, {19456, 544}}));
    EXPECT_EQ(dec->stats.hash, test::oracle_hash(decimals.text.substr(0, 20002), 10));
    ASSERT_TRUE(dec->extra);
    EXPECT_EQ(dec->extra->start, 20000u);
    EXPECT_EQ(dec->extra->length, 5000u);
    // The last 100 digits of the output, from 20000 - 100, not the last ones computed.
    EXPECT_EQ(dec->last.first, 19900u);
    EXPECT_EQ(dec->last.digits, decimals.text.substr(2 + 19900, 100));
    // No file was written, so there is nothing to read back.
    EXPECT_FALSE(dec->file_reader);
    EXPECT_TRUE(sink.nodes[0]->saw("w:Writing...    |G:9,728|w:  digits analyzed"));

    FarPi pi(world.far.allocator, 1300);
    const auto hex = writer.stat_hex_digits(nullptr, &sink, world.context(), pi.far);
    EXPECT_EQ(hex->stats.hash, test::oracle_hash(test::pi_text(16, 20000), 16));
    EXPECT_FALSE(hex->extra);
    EXPECT_TRUE(sink.nodes[1]->saw("w:Writing...    |G:8,192|w:  digits analyzed"));
    EXPECT_TRUE(sink.nodes[1]->saw("w:Writing...    |G:20,000|w:  digits analyzed"));
    EXPECT_EQ(sink.titles,
              (std::vector<std::string>{"Processing Decimal Digits:", "Processing Hexadecimal Digits:"}));
}

TEST(FloatWriterSPasses, StatisticsPassesRefuseLessThanAPageOrAnUnalignedBlock) {
    const NoDigitOutput none;
    for (bool hex : {false, true}) {
        for (uint64_t offset : {0, 64}) {
            SCOPED_TRACE(std::to_string(hex) + " " + std::to_string(offset));
            // One fault at a time: with offset 0 the block is one byte short of a page, and with
            // offset 64 it is large enough but starts inside a page. An address on a cache line
            // isn't enough.
            FarWorld world(offset == 0 ? 4095 : 8192);
            world.context().buffer = world.block.get() + offset;
            const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, none, false, 1100, 1000, 1000);
            FarPiDecimals decimals(60);
            FarPi pi(world.far.allocator, 70);
            auto run = [&] {
                if (hex)
                    writer.stat_hex_digits(nullptr, nullptr, world.context(), pi.far);
                else
                    writer.stat_dec_digits(nullptr, nullptr, world.context(), *decimals.reader, 3);
            };
            if (offset == 0) {
                const auto e = expect_throws<BufferTooSmallException>(run);
                EXPECT_EQ(e.function, hex ? "FloatWriterS::stat_hex_digits()" : "FloatWriterS::stat_dec_digits()");
                EXPECT_EQ(e.buffer_size, 4095u);
                EXPECT_EQ(e.required_size, 4096u);
            } else {
                const auto e = expect_throws<InvalidParametersException>(run);
                EXPECT_EQ(e.function, "AlignedBufferC::AlignedBufferC()");
                EXPECT_EQ(e.message, "Pointer is misaligned.");
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The checks, run alone over words placed in far memory.

TEST(FloatWriterSVerify, BinaryWordsAfterThePassMatchItsResidueAndAChangedWordFails) {
    const NoDigitOutput none;
    // Whole words, a partial word, and more words than the result holds.
    for (uint64_t hex : {1024u, 1000u, 16u * 80 + 5}) {
        SCOPED_TRACE(hex);
        FarWorld world(far_budget);
        const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, none, true, 1100, 1000, hex);
        FarPi pi(world.far.allocator, 70);
        EventLog log;
        test::CapturingSink sink;
        const auto pass = writer.stat_hex_digits(nullptr, nullptr, world.context(), pi.far);
        // The residue comes from the pass that read the same words, so the check passes as long as
        // they haven't changed since.
        EXPECT_NO_THROW(writer.verify_binary_words(&log, &sink, world.context(), pass->stats.hash, pi.far, hex));
        EXPECT_EQ(test::log_lines(log), std::vector<std::string>{"Verifying Binary Output"});
        EXPECT_EQ(sink.titles, std::vector<std::string>{"Verifying Binary Output:"});
        EXPECT_EQ(sink.ended, 1);

        // A word the pass read, changed afterwards.
        const uint64_t changed = pi.words[60] ^ 0x100;
        pi.far.data->store(&changed, 8 * 60, 8);
        test::ConsoleCapture console;
        const auto e = expect_throws<AlgorithmFailedException>(
            [&] { writer.verify_binary_words(nullptr, nullptr, world.context(), pass->stats.hash, pi.far, hex); });
        EXPECT_EQ(e.function, "FloatWriterS::verify_binary_words()");
        EXPECT_EQ(e.message, "Checksum Mismatch");
        // Both residues have to be printed before the exception is thrown, so the console shows
        // what differed.
        EXPECT_NE(console.output().find("Before Hash = "), std::string::npos);
        EXPECT_NE(console.output().find("After  Hash = "), std::string::npos);
    }
}

TEST(FloatWriterSVerify, ConvertedWordsOffByOneUnitPassAndByTwoEndTheProgram) {
    const NoDigitOutput none;
    FarWorld world(far_budget, 1, nullptr);
    const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, none, true, 1100, 1000, 0);
    FarPi pi(world.far.allocator, writer.L + 8);
    FarPiDecimals decimals(writer.L);
    // The residue is taken again after each change, so it belongs to the changed words. What
    // remains to be detected is that they no longer agree with the binary number.
    auto dec_residue = [&] {
        return writer.stat_dec_digits(nullptr, nullptr, world.context(), *decimals.reader, 3)->stats.hash;
    };
    EventLog log;
    EXPECT_NO_THROW(writer.verify(&log, nullptr, world.context(), *decimals.reader, dec_residue(), pi.far));
    EXPECT_EQ(test::log_lines(log), (std::vector<std::string>{"Verifying Base Conversion"}));
    // One unit in the least significant word is within what a rounded conversion may be off, so
    // the check has to let it pass.
    decimals.add(0, 1);
    EXPECT_NO_THROW(writer.verify(nullptr, nullptr, world.context(), *decimals.reader, dec_residue(), pi.far));
    // With the unit added before, the word is now off by two, which is beyond the tolerance.
    decimals.add(0, 1);

    const uint64_t residue = dec_residue();
    bool ended_after = false;
    // The failing check ends the process, so it runs in a child whose exit code and output are
    // examined. It gets a sequential parallelizer of its own and needs no worker threads there.
    const test::ChildResult child = test::run_in_child([&] {
        SequentialParallelizer own;
        world.context().parallelizer = &own;
        writer.verify(nullptr, nullptr, world.context(), *decimals.reader, residue, pi.far,
                      [&] { std::printf("before the end\n"); });
        ended_after = true;
    });
    EXPECT_EQ(child.exit_code, 1) << child.output;
    EXPECT_NE(child.output.find("R = "), std::string::npos);
    EXPECT_NE(child.output.find("B = "), std::string::npos);
    EXPECT_NE(child.output.find("before the end"), std::string::npos);
    EXPECT_LT(child.output.find("B = "), child.output.find("before the end"));
    EXPECT_NE(child.output.find("Base Conversion Failed: Checksum Mismatch"), std::string::npos);
    EXPECT_FALSE(ended_after);
}

TEST(FloatWriterSVerify, TheConversionCheckWantsItsBudgetOnAPage) {
    const NoDigitOutput none;
    FarWorld world(far_budget);
    const FloatWriterS writer(world.parameters(), "Pi", far_algorithm, none, true, 1100, 1000, 0);
    FarPi pi(world.far.allocator, writer.L + 8);
    FarPiDecimals decimals(writer.L);
    world.context().memory_bytes = writer.ram_bytes - 1;
    // The residue passed is 0, which doesn't matter here: both calls have to be refused before
    // they compare anything.
    const auto small = expect_throws<BufferTooSmallException>(
        [&] { writer.verify(nullptr, nullptr, world.context(), *decimals.reader, 0, pi.far); });
    EXPECT_EQ(small.function, "FloatWriterS::verify()");
    EXPECT_EQ(small.required_size, writer.ram_bytes);
    // The budget is put back first, so the second refusal can come only from the shifted address.
    world.context().memory_bytes = writer.ram_bytes;
    world.context().buffer = world.block.get() + 64;
    const auto misaligned = expect_throws<InvalidParametersException>(
        [&] { writer.verify(nullptr, nullptr, world.context(), *decimals.reader, 0, pi.far); });
    EXPECT_EQ(misaligned.message, "Pointer is misaligned.");
}

// ---------------------------------------------------------------------------
// The whole stage.

TEST(FloatWriterSStage, WritesTheFilesAndRecordsOfTheInMemoryStage) {
    struct Case {
        uint64_t dec, compute, hex;
        bool verify;
    };
    // The first case has 100 digits computed beyond the output and a hexadecimal length that ends
    // inside a word, 1001 = 16 x 62 + 9. The second computes exactly what it writes and runs
    // without the checks.
    for (const Case& c : {Case{1000, 1100, 1001, true}, Case{20000, 20000, 16000, false}}) {
        SCOPED_TRACE(c.dec);
        const std::string far_folder = far_test_folder() + std::to_string(c.dec) + "far/";
        const std::string memory_folder = far_test_folder() + std::to_string(c.dec) + "memory/";
        std::filesystem::create_directories(far_folder);
        std::filesystem::create_directories(memory_folder);
        const TextDigitOutput far_text(far_folder, false), memory_text(memory_folder, false);
        FarStageRun run(far_text, c.dec, c.compute, c.hex, c.verify);
        test::ConsoleCapture console;
        run.run();
        // Runs over run.pi->number, the same words as the far stage, so a difference in files or
        // records comes from the stages and not from the input.
        const MemoryStageRun twin(memory_text, c.dec, c.compute, c.hex, c.verify, run.pi->number);

        for (const char* name : {"Pi - Dec - Test Formula.txt", "Pi - Hex - Test Formula.txt"})
            EXPECT_TRUE(far_file_text(far_folder + name) == far_file_text(memory_folder + name)) << name;
        EXPECT_TRUE(far_file_text(far_folder + "Pi - Dec - Test Formula.txt") == test::pi_text(10, c.dec));
        // The full list of names also shows that the staged files are gone once the run has
        // succeeded.
        EXPECT_EQ(far_names_in(far_folder),
                  (std::vector<std::string>{"Pi - Dec - Test Formula.txt", "Pi - Hex - Test Formula.txt"}));
        ASSERT_TRUE(run.results.dec && run.results.hex);
        expect_same_pass(*run.results.dec, *twin.results.dec, "decimal");
        expect_same_pass(*run.results.hex, *twin.results.hex, "hexadecimal");

        ASSERT_TRUE(run.reader);
        // The reader covers all converted words, more than was written: 19 x 60 = 1140 digits for
        // an output of 1000.
        EXPECT_EQ(run.reader->get_digits(), 19 * run.writer->L);
        EXPECT_EQ(run.reader->get_first_digits().substr(0, 12), "3.1415926535");
        // The order matters: the hexadecimal pass comes before the conversion, and the checks
        // follow once both passes are done, first the conversion, then the binary words, then the
        // files.
        std::vector<std::string> lines{"Writing Hexadecimal Digits", "Base Converting", "Writing Decimal Digits"};
        if (c.verify)
            lines.insert(lines.end(), {"Verifying Base Conversion", "Verifying Binary Output",
                                       "Verifying Decimal Output", "Verifying Hexadecimal Output"});
        EXPECT_EQ(test::log_lines(run.log), lines);
        EXPECT_GT(run.context.conversion_start, 0.0);
        EXPECT_FALSE(run.stopwatch.running());
        // The reader owns the converted words: they go with it.
        const uint64_t in_use = run.world.far.allocator.bytes_in_use();
        run.reader.reset();
        EXPECT_EQ(run.world.far.allocator.bytes_in_use(), in_use - 8 * run.writer->L);
    }
}

TEST(FloatWriterSStage, WithoutDigitOutputThePassesOnlyCountAndHash) {
    const NoDigitOutput none(far_test_folder());
    FarStageRun run(none, 1000, 1100, 1000, true);
    test::ConsoleCapture console;
    run.run();
    const MemoryStageRun twin(none, 1000, 1100, 1000, true, run.pi->number);
    ASSERT_TRUE(run.results.dec && run.results.hex);
    expect_same_pass(*run.results.dec, *twin.results.dec, "decimal");
    expect_same_pass(*run.results.hex, *twin.results.hex, "hexadecimal");
    EXPECT_TRUE(std::filesystem::is_empty(none.path));
    // Verification is on, yet two checks are all that run: the conversion and the binary words.
    // The read-back of files has nothing to read.
    EXPECT_EQ(test::log_lines(run.log),
              (std::vector<std::string>{"Processing Hexadecimal Digits", "Base Converting", "Processing Decimal Digits",
                                        "Verifying Base Conversion", "Verifying Binary Output"}));
}

TEST(FloatWriterSStage, NoHexadecimalDigitsSkipTheHexadecimalPassAndItsCheck) {
    const TextDigitOutput text(far_test_folder(), false);
    FarStageRun run(text, 1000, 1100, 0, true);
    test::ConsoleCapture console;
    run.run();
    EXPECT_FALSE(run.results.hex);
    ASSERT_TRUE(run.results.dec);
    EXPECT_EQ(run.results.dec->stats.hash, test::oracle_hash(test::pi_text(10, 1000), 10));
    EXPECT_EQ(far_names_in(text.path), std::vector<std::string>{"Pi - Dec - Test Formula.txt"});
    // Without hexadecimal digits there is no residue of the binary words to compare, so their
    // check goes along with the pass.
    EXPECT_EQ(test::log_lines(run.log), (std::vector<std::string>{"Base Converting", "Writing Decimal Digits",
                                                                  "Verifying Base Conversion",
                                                                  "Verifying Decimal Output"}));
}

// The conversion runs in the RAM block where it fits there with the
// result's words, taking no far memory but its radix words; a longer one
// goes through the far conversion. Pi's digits either way.
TEST(FloatWriterSStage, ConvertsInTheRamWhereItFitsAndThroughFarMemoryElse) {
    struct Case {
        uint64_t digits;
        bool in_ram;
    };
    // 20000 digits make 1055 words or 8440 bytes, while 400000 make 21055 words or 168440 bytes.
    // The budget is one megabyte in both cases, and the conversion's own work space decides.
    for (const Case c : {Case{20000, true}, Case{400000, false}}) {
        SCOPED_TRACE(c.digits);
        const NoDigitOutput none(far_test_folder());
        FarStageRun run(none, c.digits, c.digits, 0, false);
        // Reference far transforms long enough for a level's whole product:
        // the real ones wrap its top words onto words the conversion drops.
        run.world.far.algorithm.extra_words = run.writer->L + 64;
        // Taken after Pi was placed in far memory, so the difference counts what the stage itself
        // allocates.
        const uint64_t made = run.world.far.allocator.sizes.size();
        test::ConsoleCapture console;
        run.run();
        ASSERT_TRUE(run.results.dec);
        EXPECT_EQ(run.results.dec->stats.hash, test::oracle_hash(test::pi_text(10, c.digits), 10));
        // One new allocation, the radix words, means that the conversion stayed in RAM. The far
        // conversion has to make another number of them.
        EXPECT_EQ(run.world.far.allocator.sizes.size() - made == 1, c.in_ram);
    }
}

TEST(FloatWriterSStage, AChangedConvertedWordEndsTheRunAndLeavesNoFile) {
    const TextDigitOutput text(far_test_folder(), false);
    ClearStageHooks clear;
    const test::ChildResult child = test::run_in_child([&] {
        SequentialParallelizer own;
        FarStageRun run(text, 1000, 1100, 1000, true, 1, &own);
        // Called between the conversion and the decimal pass. That pass therefore hashes the
        // changed word, and its residue is consistent with the file; only the comparison with the
        // binary number can reveal the change.
        output_stage_hooks().after_convert_far = [&](FarMemory& far, uint64_t first, uint64_t words) {
            EXPECT_EQ(words, run.writer->L);
            uint64_t w = 0;
            // `first` is a byte offset and `words` a count. The third word from the top holds
            // digits 39 to 57, well within the output.
            far.load(&w, first + 8 * (words - 3), 8);
            w += 2;
            far.store(&w, first + 8 * (words - 3), 8);
        };
        run.run();
    });
    EXPECT_EQ(child.exit_code, 1) << child.output;
    EXPECT_NE(child.output.find("R = "), std::string::npos);
    EXPECT_NE(child.output.find("Base Conversion Failed: Checksum Mismatch"), std::string::npos);
    // Neither the final files nor the staged ones.
    EXPECT_EQ(far_names_in(text.path), std::vector<std::string>{});
}

TEST(FloatWriterSStage, ABinaryWordChangedAfterTheHexadecimalPassFailsItsCheck) {
    const TextDigitOutput text(far_test_folder(), false);
    ClearStageHooks clear;
    FarStageRun run(text, 1000, 1100, 1000, true);
    output_stage_hooks().after_write = [&](uint8_t radix) {
        // The hook runs after each pass that writes, so it is limited to the hexadecimal one, the
        // first of the two.
        if (radix != 16) return;
        // The 71 words put index 61 nine words below the point, within the 1000 digits already
        // hashed. The conversion follows and uses the changed number, so its own check still
        // agrees, and the binary check is the one that fails.
        const uint64_t changed = run.pi->words[run.pi->words.size() - 10] + 1;
        run.pi->far.data->store(&changed, 8 * (run.pi->words.size() - 10), 8);
    };
    test::ConsoleCapture console;
    const auto e = expect_throws<AlgorithmFailedException>([&] { run.run(); });
    EXPECT_EQ(e.function, "FloatWriterS::verify_binary_words()");
    EXPECT_EQ(e.message, "Checksum Mismatch");
    EXPECT_EQ(far_names_in(text.path), std::vector<std::string>{});
}

TEST(FloatWriterSStage, AFileCorruptedAfterWritingFailsItsReadBack) {
    const TextDigitOutput text(far_test_folder(), false);
    ClearStageHooks clear;
    FarStageRun run(text, 1000, 1100, 1000, true);
    output_stage_hooks().after_write = [&](uint8_t radix) {
        if (radix != 10) return;
        // During the run the files have staged names that contain this process's number. The hook
        // has to find the decimal one by that part, since the final name doesn't exist yet.
        const std::string unfinished = ".unfinished-" + std::to_string(getpid()) + "-";
        for (const std::string& name : far_names_in(text.path)) {
            if (name.find("Dec") == std::string::npos || name.find(unfinished) == std::string::npos) continue;
            // Opened for reading and writing, which keeps the contents; opening for output alone
            // would empty the file.
            std::fstream file(text.path + name, std::ios::in | std::ios::out | std::ios::binary);
            // Byte 500 is a decimal after "3.". It is replaced by another valid digit, so the
            // length and form of the file stay right and only its residue and counts can tell.
            const char digit = far_file_text(text.path + name)[500];
            file.seekp(500);
            file.put(digit == '0' ? '1' : '0');
        }
    };
    test::ConsoleCapture console;
    const auto e = expect_throws<AlgorithmFailedException>([&] { run.run(); });
    EXPECT_EQ(e.message, "Digit output failed. Metadata cross-check doesn't match.");
    EXPECT_NE(console.output().find("Read-Back Hash = "), std::string::npos);
    // A failed read-back has to remove both staged files, also the hexadecimal one, which was
    // written correctly.
    EXPECT_EQ(far_names_in(text.path), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvp
