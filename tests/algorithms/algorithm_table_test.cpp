/*
 * Checks how a product length is routed to a multiplication algorithm and how the same tables size
 * the transform tables. One part reads the program-wide tables and registry, which must be
 * registered before the tests run; the other builds small tables of its own to test the order,
 * size, ownership and warning rules. Lists hold their limits in bits while table rows hold them in
 * words, so many expected values are a bit limit divided by 32 or 64. The last tests pass a
 * MulSizer through tables or single algorithms and read back which sizers were raised.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_tables.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/reference_algorithm.h"
#include "multiply/table_sizers.h"
#include "support/console_capture.h"
#include "transforms/c17/c17_module.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

// Serves both as a length beyond the last row and as the "no limit" value of the sizers.
constexpr uint64_t all_ones = ~uint64_t(0);

// The tables are built by the start-up initialisation before main.
TEST(AlgorithmTables, BoundariesOfTheFourTables) {
    struct Case {
        const AlgorithmTable& (*table)();
        uint64_t length;
        const char* tag;  // null: beyond the last row
    };
    // The largest products in words: 81 * 2^42 bits are 81 * 2^37 words of 32 bits or 81 * 2^36 of
    // 64, and 7 * 2^59 bits are 7 * 2^54 or 7 * 2^53.
    const uint64_t vst32 = uint64_t(81) << 37, n64_32 = uint64_t(7) << 54;
    const uint64_t vst64 = uint64_t(81) << 36, n64_64 = uint64_t(7) << 53;
    // A row's threshold is the last length it serves, so each boundary is tried at the threshold
    // and one word above. The first row ends at 10368 bits, which is 324 or 162 words; the FFT row
    // ends at 2^20 bits, which is 32768 or 16384 words. The swap tables have neither row and start
    // with VST at length 1.
    const Case cases[] = {
        {mul_table_basic32, 1, "BKT"},         {mul_table_basic32, 324, "BKT"},
        {mul_table_basic32, 325, "FFT"},       {mul_table_basic32, 32768, "FFT"},
        {mul_table_basic32, 32769, "VST"},     {mul_table_basic32, vst32, "VST"},
        {mul_table_basic32, vst32 + 1, "N64"}, {mul_table_basic32, n64_32, "N64"},
        {mul_table_basic32, n64_32 + 1, nullptr},
        {mul_table_basic64, 1, "BKT"},         {mul_table_basic64, 162, "BKT"},
        {mul_table_basic64, 163, "FFT"},       {mul_table_basic64, 16384, "FFT"},
        {mul_table_basic64, 16385, "VST"},     {mul_table_basic64, vst64, "VST"},
        {mul_table_basic64, vst64 + 1, "N64"}, {mul_table_basic64, n64_64, "N64"},
        {mul_table_basic64, n64_64 + 1, nullptr},
        {mul_table_swap32, 1, "VST"},          {mul_table_swap32, vst32, "VST"},
        {mul_table_swap32, vst32 + 1, "N64"},  {mul_table_swap32, n64_32, "N64"},
        {mul_table_swap32, n64_32 + 1, nullptr},
        {mul_table_swap64, 1, "VST"},          {mul_table_swap64, vst64, "VST"},
        {mul_table_swap64, vst64 + 1, "N64"},  {mul_table_swap64, n64_64, "N64"},
        {mul_table_swap64, n64_64 + 1, nullptr}, {mul_table_swap64, all_ones, nullptr},
    };
    for (const Case& c : cases) {
        const AlgorithmTable& table = c.table();
        SCOPED_TRACE(std::string(table.name) + " length " + std::to_string(c.length));
        if (c.tag != nullptr) {
            EXPECT_STREQ(table.get_algorithm(c.length).tag, c.tag);
            continue;
        }
        // A length past the last row must throw, and ADD_FAILURE catches a lookup that returns
        // instead. The exception carries the requested length in attempted, while limit stays 0.
        try {
            table.get_algorithm(c.length);
            ADD_FAILURE() << "no exception";
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.function, "AlgorithmTable::get_algorithm()");
            EXPECT_EQ(e.message, "");
            EXPECT_EQ(e.limit, 0u);
            EXPECT_EQ(e.attempted, c.length);
        }
    }
}

// Past the Vector Transform's largest product, 81 * 2^42 bits, every length
// up to N64's largest goes to N64, in memory and in swap mode on both word
// sizes, each table to the object of its own slot; the length right at the
// limit is the VST's.
TEST(AlgorithmTables, EveryLengthAboveTheVectorTransformGoesToN64) {
    // The literal shifts below are derived from this limit, so a changed limit stops the test here
    // instead of failing at each length.
    ASSERT_EQ(vst_module.max_bits, uint64_t(81) << 42);
    const AlgorithmSlots vst = module_algorithm_slots(vst_module);
    const AlgorithmSlots n64 = module_algorithm_slots(ntt64_module);
    std::mt19937_64 rng(7);
    // Gives both ends of the N64 range, some points between and 64 random ones. The remainder is
    // at most top - limit - 1, so a random length lies in limit + 1 .. top. The fixed seed repeats
    // the same lengths on each run.
    auto lengths_above = [&](uint64_t word_bits) {
        const uint64_t limit = vst_module.max_bits / word_bits, top = ntt64_module.max_bits / word_bits;
        std::vector<uint64_t> out = {limit + 1, limit + 2, 2 * limit, 1000 * limit, top - 1, top};
        for (int i = 0; i < 64; i++) out.push_back(limit + 1 + rng() % (top - limit));
        return out;
    };
    // Addresses are compared, not tags, because the 32-bit, 64-bit, basic and swap objects of one
    // module share a tag and a wrong slot would go unnoticed.
    EXPECT_EQ(&mul_table_basic32().get_basic32(uint64_t(81) << 37), vst.basic32);
    EXPECT_EQ(&mul_table_swap32().get_swap32(uint64_t(81) << 37), vst.swap32);
    for (uint64_t length : lengths_above(32)) {
        SCOPED_TRACE(length);
        EXPECT_EQ(&mul_table_basic32().get_basic32(length), n64.basic32);
        EXPECT_EQ(&mul_table_swap32().get_swap32(length), n64.swap32);
    }
    EXPECT_EQ(&mul_table_basic64().get_basic64(uint64_t(81) << 36), vst.basic64);
    EXPECT_EQ(&mul_table_swap64().get_swap64(uint64_t(81) << 36), vst.swap64);
    for (uint64_t length : lengths_above(64)) {
        SCOPED_TRACE(length);
        EXPECT_EQ(&mul_table_basic64().get_basic64(length), n64.basic64);
        EXPECT_EQ(&mul_table_swap64().get_swap64(length), n64.swap64);
    }
}

TEST(AlgorithmTables, NamesWordBitsAndTheRightObjectKinds) {
    EXPECT_STREQ(mul_table_basic32().name, "Basic: 32-bit Word");
    EXPECT_STREQ(mul_table_basic64().name, "Basic: 64-bit Word");
    EXPECT_STREQ(mul_table_swap32().name, "Swap: 32-bit Word");
    EXPECT_STREQ(mul_table_swap64().name, "Swap: 64-bit Word");
    EXPECT_EQ(mul_table_basic32().word_bits, 32u);
    EXPECT_EQ(mul_table_basic64().word_bits, 64u);
    EXPECT_EQ(mul_table_swap32().word_bits, 32u);
    EXPECT_EQ(mul_table_swap64().word_bits, 64u);
    // The in-memory tables have four rows and the swap tables two, one for each entry of the
    // start-up lists below.
    EXPECT_EQ(mul_table_basic32().rows().size(), 4u);
    EXPECT_EQ(mul_table_swap64().rows().size(), 2u);
    // The start-up rows point at objects the table does not own; owned_count counts just what
    // add_owned took over.
    EXPECT_EQ(mul_table_basic32().owned_count(), 0u);

    // Each table holds its own slot's objects.
    EXPECT_EQ(&mul_table_basic32().get_basic32(1), &bkt_algorithm<uint32_t>());
    EXPECT_EQ(&mul_table_basic64().get_basic64(1), &bkt_algorithm<uint64_t>());
    // 200 words lie past the 162 of the first row, and the 40000 words of the next check lie past
    // the FFT row's 32768.
    EXPECT_EQ(&mul_table_basic64().get_basic64(200), &fft_algorithm<uint64_t>());
    EXPECT_EQ(&mul_table_basic32().get_basic32(40000), &module_algorithm<uint32_t>(vst_module));
    EXPECT_EQ(&mul_table_swap32().get_swap32(1), module_algorithm_slots(vst_module).swap32);
    // One word past the VST row reaches N64; the next check, at the threshold itself, still gets
    // VST.
    EXPECT_EQ(&mul_table_swap64().get_swap64((uint64_t(81) << 36) + 1), module_algorithm_slots(ntt64_module).swap64);
    EXPECT_EQ(&mul_table_swap64().get_swap64(uint64_t(81) << 36), module_algorithm_slots(vst_module).swap64);

    // The start-up lists.
    const AlgorithmList basic = {{"BKT", 10368}, {"FFT", 1048576}, {"VST", uint64_t(81) << 42},
                                 {"N64", uint64_t(7) << 59}};
    // These are the limits in bits before the division by the word size. BKT and FFT end here far
    // below their own largest products, 65536 and 100663296 bits, which the registry test checks.
    const AlgorithmList swap = {{"VST", uint64_t(81) << 42}, {"N64", uint64_t(7) << 59}};
    EXPECT_EQ(basic_algorithm_list(), basic);
    EXPECT_EQ(swap_algorithm_list(), swap);

    // A second registration builds nothing new.
    const AlgorithmTable* before = &mul_table_basic32();
    register_multiplication_algorithms();
    EXPECT_EQ(&mul_table_basic32(), before);
    EXPECT_EQ(mul_table_basic32().rows().size(), 4u);
}

TEST(AlgorithmRegistry, SevenTagsWithTheirSlotsAndTexts) {
    struct Entry {
        const char* tag;
        bool swap;  // far-memory slots filled
        uint64_t max_bits;
        const char* name;
        const char* version;
        const char* description;
    };
    // max_bits is the largest product of the algorithm itself, not the limit of its row in a
    // start-up list. The registry also holds N32, HNT and C17, which no start-up list names.
    const Entry entries[] = {
        {"BKT", false, 65536, "Basecase/Karatsuba", "MULB", "Basic Multiply"},
        {"FFT", false, 100663296, "Floating-Point FFT", "FFTv3", "Short-Vector FMA"},
        {"N32", false, 2415919104, "32-bit NTT", "NTT32", "32-bit NTT"},
        {"N64", true, uint64_t(7) << 59, "64-bit NTT", "NTT64", "64-bit NTT"},
        {"HNT", true, 8795824586752, "Hybrid NTT", "HNTs", "original"},
        {"VST", true, 356241767399424, "VST Algorithm", "VSTv2", "VST Algorithm"},
        {"C17", true, 329853488332800, "Code 17 Experiment", "C17v1", "Code 17 Experiment"},
    };
    const auto& registry = mul_algorithm_registry();
    EXPECT_EQ(registry.size(), 7u);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.tag);
        auto it = registry.find(e.tag);
        // Stops the test before a missing tag leads to a dereference of the end iterator.
        ASSERT_NE(it, registry.end());
        const AlgorithmSlots& s = it->second;
        ASSERT_NE(s.basic32, nullptr);
        ASSERT_NE(s.basic64, nullptr);
        EXPECT_EQ(s.swap32 != nullptr, e.swap);
        EXPECT_EQ(s.swap64 != nullptr, e.swap);
        // The swap pointers join the list only where they are expected, since the loop below
        // dereferences each entry.
        std::vector<const MulAlgorithmBase*> objects = {s.basic32, s.basic64};
        if (e.swap) objects.insert(objects.end(), {s.swap32, s.swap64});
        for (const MulAlgorithmBase* a : objects) {
            EXPECT_EQ(a->max_bits, e.max_bits);
            EXPECT_STREQ(a->tag, e.tag);
            EXPECT_STREQ(a->name, e.name);
            EXPECT_STREQ(a->version, e.version);
            EXPECT_STREQ(a->description, e.description);
        }
    }
}

// The integer transforms' limits are their parameter tables' largest sizes.
TEST(AlgorithmRegistry, TransformLimitsMatchTheirParameterTables) {
    // Ties each max_bits to the module's parameter table, so a table that gains or loses its
    // largest size without a matching change of the limit fails here.
    EXPECT_EQ(module_algorithm<uint32_t>(ntt32_module).max_bits, module_largest_bits(ntt32_module));
    EXPECT_EQ(module_algorithm<uint32_t>(ntt64_module).max_bits, module_largest_bits(ntt64_module));
    EXPECT_EQ(module_algorithm<uint32_t>(vst_module).max_bits, module_largest_bits(vst_module));
    EXPECT_EQ(module_algorithm<uint32_t>(c17_module).max_bits, module_largest_bits(c17_module));
}

TEST(AlgorithmTableAdd, OrderAndSizeChecks) {
    const auto& bkt = bkt_algorithm<uint32_t>();
    struct Case {
        std::vector<uint64_t> before;  // thresholds already in the table
        uint64_t threshold;
        const char* message;  // null: accepted
    };
    // The basecase/Karatsuba algorithm takes up to 65536 bits, so 2048 words of 32 bits just fit
    // and 2049 do not. An equal threshold is refused like a smaller one. With 3000 in the table,
    // 2500 breaks both rules and the message must name the order.
    const Case cases[] = {
        {{}, 2048, nullptr},
        {{}, 2049, "Thresholds is larger than maximum size."},
        {{100}, 100, "Thresholds must be increasing."},
        {{100}, 99, "Thresholds must be increasing."},
        {{100}, 101, nullptr},
        {{3000}, 2500, "Thresholds must be increasing."},  // both wrong: the order is reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        AlgorithmTable table("Test", 32);
        // The earlier rows use an algorithm that accepts larger thresholds, because 3000 words
        // would be refused for the one under test.
        test::ReferenceAlgorithm<uint32_t> unlimited;
        for (uint64_t t : c.before) table.add(t, &unlimited);
        try {
            table.add(c.threshold, &bkt);
            // Reaching this line means that add accepted the row, which is right just for the
            // cases without a message.
            EXPECT_EQ(c.message, nullptr);
            EXPECT_EQ(table.rows().back().threshold, c.threshold);
        } catch (const StringException& e) {
            ASSERT_NE(c.message, nullptr);
            EXPECT_EQ(e.function, "AlgorithmTable::add()");
            EXPECT_EQ(e.message, c.message);
            // A refused add must leave the table as it was.
            EXPECT_EQ(table.rows().size(), c.before.size());
        }
    }
    // A null algorithm adds nothing, whatever the threshold.
    AlgorithmTable table("Test", 64);
    table.add(10, &bkt_algorithm<uint64_t>());
    // 5 would break the order after 10 and all_ones the size limit, yet neither throws: the null
    // pointer is dealt with before the threshold matters.
    table.add(5, nullptr);
    table.add(all_ones, nullptr);
    EXPECT_EQ(table.rows().size(), 1u);
}

TEST(AlgorithmTableAdd, OwnedAlgorithmsGoWithTheTable) {
    // Counts the destroyed reference algorithms, so that a leak (0) and a double delete (2) both
    // show.
    int destroyed = 0;
    {
        AlgorithmTable table = test::make_reference_table<uint64_t>(&destroyed);
        EXPECT_EQ(table.owned_count(), 1u);
        // The move must carry over the rows together with the ownership. If the source kept
        // either, it would still refer to an algorithm that now belongs to the other table.
        AlgorithmTable moved(std::move(table));
        EXPECT_EQ(table.rows().size(), 0u);
        EXPECT_EQ(table.owned_count(), 0u);
        EXPECT_EQ(moved.rows().size(), 2u);
        EXPECT_STREQ(moved.get_algorithm(162).tag, "BKT");
        EXPECT_STREQ(moved.get_algorithm(163).tag, "REF");
        EXPECT_EQ(destroyed, 0);

        // add_owned takes the pointer; a null one adds and owns nothing.
        std::unique_ptr<MulAlgorithmBase> none;
        // The threshold is 2^58 words, or 2^64 bits, one more than 64 bits can hold; with a null
        // pointer it must still pass without an exception.
        moved.add_owned(all_ones / 64 + 1, none);
        EXPECT_EQ(moved.owned_count(), 1u);
    }
    // Both tables have ended here, the emptied one too, and the algorithm was deleted once.
    EXPECT_EQ(destroyed, 1);

    // A rejected owned algorithm stays with the caller.
    AlgorithmTable table("Test", 64);
    std::unique_ptr<MulAlgorithmBase> bkt_like = std::make_unique<test::ReferenceAlgorithm<uint64_t>>(&destroyed);
    table.add(100, &bkt_algorithm<uint64_t>());
    // 50 after 100 breaks the order. add_owned takes the pointer by reference and must not empty
    // it before the row is accepted, or the caller would lose the algorithm when it throws.
    EXPECT_THROW(table.add_owned(50, bkt_like), StringException);
    EXPECT_NE(bkt_like, nullptr);
    EXPECT_EQ(table.owned_count(), 0u);
}

// Products larger than the basecase/Karatsuba row reach the reference
// algorithm through the table, and the results equal GMP.
TEST(AlgorithmTableAdd, ReferenceTableRoutesLargeProducts) {
    const AlgorithmTable table = test::make_reference_table<uint32_t>();
    std::mt19937_64 rng(61);
    // Operand lengths, while the table is asked for the product length 2 * n: 162 gives 324 words,
    // the last of the BKT row, and 163 gives 326, which goes to REF.
    for (uint64_t n : {100u, 162u, 163u, 700u}) {
        const auto a = test::random_words<uint32_t>(rng, n, 3);
        const auto& algorithm = table.get_basic32(2 * n);
        EXPECT_STREQ(algorithm.tag, n <= 162 ? "BKT" : "REF");
        // The scratch size belongs to the algorithm just chosen, so it is asked for after the
        // lookup and again for each length.
        std::vector<unsigned char> scratch(algorithm.scratch_bytes(2 * n, 1));
        ComputeContext ctx;
        ctx.scratch = scratch.data();
        std::vector<uint32_t> out(2 * n);
        algorithm.sqr(ctx, out.data(), a.data(), n);
        EXPECT_EQ(out, test::gmp_product(a, a));
    }
}

TEST(AlgorithmTableBuild, WarningsSkipPairs) {
    struct Case {
        AlgorithmList list;
        AlgorithmSlot slot;
        const char* name;
        std::vector<const char*> tags;  // rows built
        const char* warning;            // the warning text printed, or null
    };
    // A tag that is not registered, or one without an object for the slot, costs its own row and a
    // warning; the pairs after it are still built. The last case shows that algorithms outside the
    // start-up lists can be used without a warning.
    const Case cases[] = {
        {{{"BKT", 10368}, {"XYZ", 20000}, {"FFT", 1 << 20}}, AlgorithmSlot::basic32, "Basic: 32-bit Word",
         {"BKT", "FFT"}, "Skipping unknown algorithm: XYZ"},
        {{{"BKT", 10368}, {"VST", uint64_t(81) << 42}}, AlgorithmSlot::swap32, "Swap: 32-bit Word", {"VST"},
         "Warning: BKT does not support: \"Swap: 32-bit Word\""},
        {{{"FFT", 1 << 20}, {"N64", uint64_t(7) << 59}}, AlgorithmSlot::swap64, "Swap: 64-bit Word", {"N64"},
         "Warning: FFT does not support: \"Swap: 64-bit Word\""},
        {{{"N32", 1 << 20}, {"HNT", 1 << 30}, {"C17", uint64_t(75) << 42}}, AlgorithmSlot::basic64, "Any",
         {"N32", "HNT", "C17"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor prints the warnings, so the capture has to start before the table is
        // built.
        test::ConsoleCapture capture;
        const AlgorithmTable table(c.list, c.name, c.slot);
        // An ASSERT, because the loop below indexes the rows by the expected tags.
        ASSERT_EQ(table.rows().size(), c.tags.size());
        for (size_t i = 0; i < c.tags.size(); i++) EXPECT_STREQ(table.rows()[i].algorithm->tag, c.tags[i]);
        const std::string out = capture.output();
        if (c.warning) {
            EXPECT_NE(out.find(std::string(c.warning) + "\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(AlgorithmTableBuild, ThresholdsInWordsDropTheRemainder) {
    // Both limits lie off a word boundary: 10399 bits are 324 words of 32 bits with 31 bits over,
    // and 162 of 64. 2^20 + 63 bits give one 32-bit word more than 2^20 would, 32769, but no
    // further 64-bit word.
    const AlgorithmList list = {{"BKT", 10399}, {"FFT", (1 << 20) + 63}};
    const AlgorithmTable t32(list, "32", AlgorithmSlot::basic32);
    const AlgorithmTable t64(list, "64", AlgorithmSlot::basic64);
    EXPECT_EQ(t32.rows()[0].threshold, 324u);
    EXPECT_EQ(t32.rows()[1].threshold, 32769u);
    EXPECT_EQ(t64.rows()[0].threshold, 162u);
    EXPECT_EQ(t64.rows()[1].threshold, 16384u);
}

// Unlike an unknown tag, a bad threshold is not skipped: the exception of add passes out of the
// constructor. The first list falls from 16384 to 162 words, and the second asks BKT for 32768
// words where 2048 is its most.
TEST(AlgorithmTableBuild, AnAddFailureLeavesTheConstructor) {
    const AlgorithmList decreasing = {{"FFT", 1 << 20}, {"BKT", 10368}};
    const AlgorithmList too_large = {{"BKT", 1 << 20}};
    EXPECT_THROW(AlgorithmTable(decreasing, "T", AlgorithmSlot::basic64), StringException);
    EXPECT_THROW(AlgorithmTable(too_large, "T", AlgorithmSlot::basic32), StringException);
}

// Records what prepare_tables each row's algorithm received.
class RecordingAlgorithm final : public MulAlgorithm<uint64_t> {
public:
    // The all_ones maximum keeps the size check of add from refusing any threshold used in the
    // test.
    explicit RecordingAlgorithm(std::vector<std::pair<const char*, uint64_t>>* calls, const char* tag)
        : MulAlgorithm<uint64_t>(all_ones, tag, nullptr, nullptr, nullptr), calls_(calls) {}
    // The method is const, so it records through a pointer to a list held by the test. It leaves
    // the sizer alone, which means that a changed sizer.limit comes from the table itself.
    void prepare_tables(MulSizer&, uint64_t bits) const override { calls_->push_back({tag, bits}); }
    uint64_t memory_sizes(uint64_t&, uint64_t&, uint64_t, uint64_t) const override { return 0; }
    SizedMultiplier* build(void*, uint64_t, uint64_t) const override { return nullptr; }
    void sqr(const ComputeContext&, uint64_t*, const uint64_t*, uint64_t) const override {}
    void mul(const ComputeContext&, uint64_t*, const uint64_t*, uint64_t, const uint64_t*, uint64_t) const override {}
    void sqr_truncated(const ComputeContext&, uint64_t*, uint64_t, uint64_t, const uint64_t*, uint64_t) const override {}
    void mul_truncated(const ComputeContext&, uint64_t*, uint64_t, uint64_t, const uint64_t*, uint64_t,
                       const uint64_t*, uint64_t) const override {}

private:
    // Not owned; the vector has to outlive the algorithm.
    std::vector<std::pair<const char*, uint64_t>>* calls_;
};

TEST(AlgorithmTablePrepare, EachRowSizedForItsPartOfTheRange) {
    std::vector<std::pair<const char*, uint64_t>> calls;
    const RecordingAlgorithm a(&calls, "A"), b(&calls, "B"), c(&calls, "C");
    AlgorithmTable table("Test", 64);
    table.add(10, &a);
    table.add(100, &b);
    table.add(1000, &c);
    using Calls = std::vector<std::pair<std::string, uint64_t>>;
    // Turns the tags into strings so that comparison goes by text, not by pointer, and empties the
    // list so that each case sees just its own calls.
    auto recorded = [&] {
        Calls out;
        for (auto& [tag, bits] : calls) out.push_back({tag, bits});
        calls.clear();
        return out;
    };
    struct Case {
        uint64_t bits;
        Calls want;
    };
    // In bits the rows end at 640, 6400 and 64000. Each row that the range reaches gets the
    // smaller of its own end and the request: 641 gives A its full 640 and B the 641. Past the
    // last row C stays at 64000, though the sizer's own limit still takes the full 64001.
    const Case cases[] = {
        {100, {{"A", 100}}},                                  // below the first row's 640 bits
        {640, {{"A", 640}}},                                  // exactly the first row
        {641, {{"A", 640}, {"B", 641}}},
        {64000, {{"A", 640}, {"B", 6400}, {"C", 64000}}},
        {64001, {{"A", 640}, {"B", 6400}, {"C", 64000}}},     // above the last row
    };
    for (const Case& c : cases) {
        MulSizer sizer;
        table.prepare_tables(sizer, c.bits);
        EXPECT_EQ(recorded(), c.want) << c.bits;
        EXPECT_EQ(sizer.limit, c.bits);
    }
    MulSizer sizer;
    // 11 words are 704 bits, one word into the second row.
    table.prepare_tables_words(sizer, 11);
    EXPECT_EQ(recorded(), (Calls{{"A", 640}, {"B", 704}}));
    EXPECT_EQ(sizer.limit, 704u);
    // all_ones words mean "no limit" and must be passed on as such, not multiplied by 64.
    table.prepare_tables_words(sizer, all_ones);
    EXPECT_EQ(sizer.limit, all_ones);
    calls.clear();
    table.prepare_tables_words(sizer, all_ones / 2);  // bits would not fit: no limit
    EXPECT_EQ(sizer.limit, all_ones);
}

// One sizer goes through all the steps on purpose: each step checks what it raises and what it
// keeps from the steps before.
TEST(AlgorithmTablePrepare, StartupTablesRaiseTheModuleSizers) {
    MulSizer sizer;
    EXPECT_EQ(sizer.bytes(), 0u);
    mul_table_basic64().prepare_tables(sizer, 10368);  // basecase/Karatsuba only: no tables
    EXPECT_EQ(sizer.fft.limit, 0u);
    EXPECT_EQ(sizer.limit, 10368u);

    // 16384 words are 2^20 bits, exactly the end of the FFT row, so the VST sizer is still
    // untouched.
    mul_table_basic64().prepare_tables_words(sizer, 16384);  // up to the FFT row
    EXPECT_EQ(sizer.fft.limit, uint64_t(1) << 20);
    EXPECT_EQ(sizer.twiddle(vst_module).limit, 0u);
    EXPECT_EQ(sizer.limit, uint64_t(1) << 20);

    // 2^24 bits reach into the VST row: the FFT sizer stays at its row's end of 2^20, VST gets the
    // full request, and N64, whose row is not reached, gets nothing.
    mul_table_basic32().prepare_tables(sizer, uint64_t(1) << 24);
    EXPECT_EQ(sizer.fft.limit, uint64_t(1) << 20);
    EXPECT_EQ(sizer.twiddle(vst_module).limit, uint64_t(1) << 24);
    EXPECT_EQ(sizer.twiddle(ntt64_module).limit, 0u);

    // A smaller request never lowers a sizer.
    mul_table_swap32().prepare_tables(sizer, 1000);
    EXPECT_EQ(sizer.twiddle(vst_module).limit, uint64_t(1) << 24);
    // The overall limit follows the latest request, even a smaller one, while the module sizers
    // keep their highest value.
    EXPECT_EQ(sizer.limit, 1000u);
}

// "No limit" also raises the modules that have no row in the table: the swap table holds just VST
// and N64, yet N32 and C17 are raised too.
TEST(AlgorithmTablePrepare, NoLimitRaisesEveryTwiddleSizer) {
    MulSizer sizer;
    mul_table_swap64().prepare_tables(sizer, all_ones);
    EXPECT_EQ(sizer.twiddle(ntt32_module).limit, all_ones);
    EXPECT_EQ(sizer.twiddle(ntt64_module).limit, all_ones);
    EXPECT_EQ(sizer.twiddle(vst_module).limit, all_ones);
    EXPECT_EQ(sizer.twiddle(c17_module).limit, all_ones);
    EXPECT_EQ(sizer.fft.limit, 0u);  // no FFT row in a swap table
    EXPECT_EQ(sizer.limit, all_ones);
}

// The far-memory objects of the integer modules size and build their far
// transforms (the Hybrid NTT's far objects are the transforms' tests').
TEST(PendingAlgorithms, FarObjectsSizeAndBuildTheirTransforms) {
    MultiplierBuffer buffer;
    // The 64-bit NTT's and Code 17's far operations are not there yet.
    uint64_t far = 0, mem = 0;
    EXPECT_EQ(module_algorithm_slots(vst_module).swap32->memory_sizes(far, mem, 4, nullptr, 1), mem);
    EXPECT_GT(far, 0u);
    EXPECT_GT(mem, 0u);
    uint64_t far64 = 0, mem64 = 0;
    // scratch_bytes must report twice the far size that memory_sizes gives and the same memory
    // size.
    module_algorithm_slots(c17_module).swap64->memory_sizes(far64, mem64, 4, nullptr, 1);
    module_algorithm_slots(c17_module).swap64->scratch_bytes(far, mem, 4, nullptr, 1);
    EXPECT_EQ(far, 2 * far64);
    EXPECT_EQ(mem, mem64);
    // Built for a product of 4 words of 64 bits, hence the 256 bits it must at least cover.
    SwapTransform* t = module_algorithm_slots(ntt64_module).swap64->build(&buffer, FarProductContext{}, 4);
    EXPECT_STREQ(t->tag(), "N64");
    EXPECT_GE(t->bits, 256u);
    // The transform was built into buffer, so it is ended by a direct destructor call and not by
    // delete.
    t->~SwapTransform();
    // No memory holds the in-memory product.
    EXPECT_EQ(module_algorithm_slots(ntt64_module).swap64->product_bytes(FarProductContext{}, 100) & 1, 0u);
    EXPECT_EQ(module_algorithm_slots(ntt64_module).swap64->product_bytes_alt(FarProductContext{}, 100), 0u);
}

TEST(PendingAlgorithms, PrepareTablesRaisesOnlyTheirOwnSizer) {
    struct Case {
        const MulAlgorithmBase* algorithm;
        TableSizer& (*sizer)(MulSizer&);
    };
    // Each lambda picks the one sizer its algorithm may raise. Basic and swap objects of a module
    // share that sizer, which is why N64, VST and C17 stand here with both kinds.
    const Case cases[] = {
        {&fft_algorithm<uint32_t>(), [](MulSizer& m) -> TableSizer& { return m.fft; }},
        {&module_algorithm<uint64_t>(ntt32_module), [](MulSizer& m) -> TableSizer& { return m.twiddle(ntt32_module); }},
        {&module_algorithm<uint32_t>(ntt64_module), [](MulSizer& m) -> TableSizer& { return m.twiddle(ntt64_module); }},
        {module_algorithm_slots(ntt64_module).swap64,
         [](MulSizer& m) -> TableSizer& { return m.twiddle(ntt64_module); }},
        {&module_algorithm<uint64_t>(vst_module), [](MulSizer& m) -> TableSizer& { return m.twiddle(vst_module); }},
        {module_algorithm_slots(vst_module).swap32, [](MulSizer& m) -> TableSizer& { return m.twiddle(vst_module); }},
        {&module_algorithm<uint32_t>(c17_module), [](MulSizer& m) -> TableSizer& { return m.twiddle(c17_module); }},
        {module_algorithm_slots(c17_module).swap64, [](MulSizer& m) -> TableSizer& { return m.twiddle(c17_module); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm->tag);
        MulSizer sizer;
        // Called on the algorithm directly, without a table, so no row's end cuts the 2^22 bits
        // down.
        c.algorithm->prepare_tables(sizer, 1 << 22);
        EXPECT_EQ(c.sizer(sizer).limit, uint64_t(1) << 22);
        c.algorithm->prepare_tables(sizer, 1 << 21);  // never lowered
        EXPECT_EQ(c.sizer(sizer).limit, uint64_t(1) << 22);
        // Counts the sizers with a limit; together with the check above, a count of 1 proves that
        // no other module was touched.
        uint64_t raised = 0;
        for (TableSizer* t :
             std::initializer_list<TableSizer*>{&sizer.fft, &sizer.twiddle(ntt32_module), &sizer.twiddle(ntt64_module),
                                                &sizer.twiddle(vst_module), &sizer.twiddle(c17_module)})
            raised += t->limit != 0;
        EXPECT_EQ(raised, 1u);
        EXPECT_EQ(sizer.limit, all_ones);  // only the table sets the MulSizer's own limit
    }
    // Basecase/Karatsuba has no sizer of its own.
    MulSizer sizer;
    // 2^15 bits are within the algorithm's 65536, and bytes() of 0 shows that no sizer asks for
    // memory.
    bkt_algorithm<uint64_t>().prepare_tables(sizer, 1 << 15);
    EXPECT_EQ(sizer.bytes(), 0u);
    // The Hybrid NTT reserves the FFT's blocks and nothing else.
    for (const MulAlgorithmBase* hnt : std::initializer_list<const MulAlgorithmBase*>{
             &hybrid_ntt_algorithm<uint32_t>(), &hybrid_ntt_algorithm<uint64_t>()}) {
        MulSizer hnt_sizer;
        hnt->prepare_tables(hnt_sizer, 1 << 22);
        // The FFT sizer gets the limit 1 and not the 2^22 bits asked for, and the twiddle sizers
        // checked below stay at 0.
        EXPECT_EQ(hnt_sizer.fft.limit, 1u);
        for (const auto* m : {&ntt32_module, &ntt64_module, &vst_module, &c17_module})
            EXPECT_EQ(hnt_sizer.twiddle(*m).limit, 0u);
        EXPECT_EQ(hnt_sizer.limit, all_ones);
    }
}

}  // namespace
}  // namespace kvp
