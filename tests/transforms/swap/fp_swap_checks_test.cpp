// The checks of the fp_ passes: the levels of a column pass and the two ends
// of the program in get_radix, the refusals of bad counts and small buffers
// before anything moves, a failed transfer raising from the pass with no
// job left behind, and the progress shown on a status node.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "platform/system/status_nodes.h"
#include "transforms/swap/fp_swap_fixture.h"

#include "child_process.h"

namespace kvp::test {
namespace {

// The levels to do are the first argument less the second, here 10 with a limit of 4: 3 passes,
// and 10 / 3 = 3 levels for the first of them. The levels are rounded down, so what is left over
// falls to later passes.
TEST(FpSwapChecks, GetRadixSpreadsTheLevelsOverTheFewestPasses) {
    uint32_t passes = 0;
    EXPECT_EQ(get_radix(20, 10, 4, &passes), 3u);
    EXPECT_EQ(passes, 3u);
    EXPECT_EQ(get_radix(14, 10, 4, &passes), 4u);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(get_radix(12, 10, 4, &passes), 2u);
    EXPECT_EQ(passes, 1u);
    // 5 levels do not fit one pass of 4, and 4 + 1 would leave a pass of one level; two passes
    // start with 5 / 2 = 2 and leave 3.
    EXPECT_EQ(get_radix(15, 10, 4, &passes), 2u);
    EXPECT_EQ(passes, 2u);
    // The pointer for the pass count may be left out.
    EXPECT_EQ(get_radix(17, 10, 3), 2u);  // 7 levels: 3 passes of 2
    // A limit below 2 still makes passes of 2 levels.
    EXPECT_EQ(get_radix(13, 10, 1, &passes), 2u);
    // Three passes match 3 levels at the limit of 1: the floor of 2 shows in the levels returned,
    // not in the count.
    EXPECT_EQ(passes, 3u);
}

// These refusals exit the process with code 1 instead of throwing, so each call runs in a child;
// made directly, the first would end the whole test run.
TEST(FpSwapChecks, GetRadixEndsTheProgramBelowTwoLevels) {
    const ChildResult below = run_in_child([] { get_radix(9, 10, 4); });
    EXPECT_EQ(below.exit_code, 1);
    EXPECT_NE(below.output.find("get_radix(): Transform size is less than base size."), std::string::npos)
        << below.output;
    const ChildResult one = run_in_child([] { get_radix(11, 10, 4); });
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_NE(one.output.find("get_radix(): Remaining layers is less than 2."), std::string::npos) << one.output;
    // A size equal to the base is not less than it, so it gets the second message, the same as one
    // level left.
    const ChildResult none = run_in_child([] { get_radix(10, 10, 4); });
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.output.find("get_radix(): Remaining layers is less than 2."), std::string::npos);
}

// Runs the body and hands back a copy of the exception, so that the caller can check its fields
// after the catch has ended. An exception of another type passes through and fails the test by
// itself.
template <class Body>
InvalidParametersException fp_invalid(Body&& body) {
    try {
        body();
    } catch (const InvalidParametersException& e) {
        return e;
    }
    // This records the failure without leaving the function, which still has to return a value;
    // the caller's field checks then run against an empty exception.
    ADD_FAILURE() << "no InvalidParametersException";
    return InvalidParametersException();
}

template <class Body>
BufferTooSmallException fp_too_small(Body&& body) {
    try {
        body();
    } catch (const BufferTooSmallException& e) {
        return e;
    }
    ADD_FAILURE() << "no BufferTooSmallException";
    // Placeholder values, reached only after the failure above has been recorded.
    return BufferTooSmallException("", 0, 0);
}

TEST(FpSwapChecks, TheLastPassNeedsAPowerOfTwoOfColumns) {
    FpPrimeKernel kernel(2, 2, 2);
    // The transform has 6 columns of 2^2 rows at 8 bytes a point. It is large enough for the call,
    // so the column count of 6 is what gets refused.
    InMemoryFarArray transform(6 * 4 * 8), result(64);
    FpTestBuffer buffer(kernel.reserve + 4096);
    for (bool sequential : {false, true}) {
        const InvalidParametersException e = fp_invalid([&] {
            // Both functions have the same signature, so one call serves both. The first is the
            // chooser, which takes the overlapped form for 6 columns, as the expected name shows.
            auto* pass = sequential ? &fp_rs_vrk_inverse_sequential : &fp_rs_vrk_inverse;
            pass(nullptr, kernel, buffer.buffer, 2, 0, 0, result, 0, 64, 2, 6, 6, 5, 0, transform, 0);
        });
        const std::string name = sequential ? "fp_rs_vrk_inverse_sequential()" : "fp_rs_vrk_inverse_overlapped()";
        // The specific text travels in the function field, while the message field holds only the
        // general one.
        EXPECT_EQ(e.function, name + ": # of iterations needs to be a power of two.");
        EXPECT_EQ(e.message, "Invalid Parameters");
    }
    EXPECT_EQ(transform.bytes_read() + result.bytes_written(), 0u);
}

TEST(FpSwapChecks, ALastPassOfNoColumnsDoesNothing) {
    FpPrimeKernel kernel(2, 2, 2);
    InMemoryFarArray transform(256), result(64);
    FpTestBuffer buffer(0);  // not even the minimum: nothing is checked
    // Zero is no power of two and the buffer is below the minimum, so the early return has to come
    // before both checks. The 0 returned means that no flag was raised.
    EXPECT_EQ(fp_rs_vrk_inverse(nullptr, kernel, buffer.buffer, 2, 0, 0, result, 0, 64, 2, 0, 4, 4, 0, transform, 0),
              0u);
    EXPECT_EQ(fp_rs_vrk_inverse_sequential(nullptr, kernel, buffer.buffer, 2, 0, 0, result, 0, 64, 2, 0, 4, 4, 0,
                                           transform, 0),
              0u);
    EXPECT_EQ(transform.bytes_read() + transform.bytes_written() + result.bytes_written(), 0u);
    EXPECT_EQ(kernel.last_calls.load(), 0u);
}

// The overlapped form works on two halves of the buffer in turn, and a single column cannot be
// divided between them.
TEST(FpSwapChecks, TheOverlappedTopPassesNeedTwoColumns) {
    FpPrimeKernel kernel(2, 2, 2);
    InMemoryFarArray transform(256), words(64);
    FpTestBuffer buffer(kernel.reserve + 4096);
    const InvalidParametersException e = fp_invalid([&] {
        fp_rs_vrk_forward_overlapped(nullptr, kernel, buffer.buffer, 2, 0, 64, words, 0, 2, 1, 4, 4, 0, transform, 0);
    });
    EXPECT_EQ(e.function, "fp_rs_vrk_forward_overlapped()");
    EXPECT_EQ(e.message, "Minimum 2 iterations required.");
    const InvalidParametersException last = fp_invalid([&] {
        fp_rs_vrk_inverse_overlapped(nullptr, kernel, buffer.buffer, 2, 0, 0, words, 0, 64, 2, 1, 4, 4, 0, transform,
                                     0);
    });
    EXPECT_EQ(last.function, "fp_rs_vrk_inverse_overlapped()");
    EXPECT_EQ(last.message, "Minimum 2 iterations required.");
    // The choosers take the sequential form for one column.
    fp_rs_vrk_forward(nullptr, kernel, buffer.buffer, 2, 0, 64, words, 0, 2, 1, 4, 4, 0, transform, 0);
    // One column and a row length of 1 make a valid last pass, since 1 is a power of two.
    fp_rs_vrk_inverse(nullptr, kernel, buffer.buffer, 2, 0, 0, words, 0, 64, 2, 1, 1, 4, 0, transform, 0);
    // The refused calls above never reached the kernel, so the single call of each kind comes from
    // the choosers.
    EXPECT_EQ(kernel.first_calls.load(), 1u);
    EXPECT_EQ(kernel.last_calls.load(), 1u);
}

TEST(FpSwapChecks, TheOverlappedFormsRunTheSequentialOnesForOneUnit) {
    // Room for one unit only: the overlapped forms would need two.
    FpPrimeKernel kernel(2, 2, 2);
    std::vector<uint64_t> points(8);
    for (uint64_t i = 0; i < points.size(); i++) points[i] = 1000 + 17 * i;
    // Four points of 8 bytes, which is both a column of 2^2 points and a block of 2^2 points in
    // this kernel.
    const uint64_t bytes = 4 * 8;
    InMemoryFarArray a(bytes), b(bytes), square(bytes);
    std::memcpy(a.data(), points.data(), bytes);
    std::memcpy(b.data(), points.data() + 4, bytes);
    // The reserve plus 32 bytes holds one column; two halves would take the reserve plus 64, so
    // only the sequential path can succeed here.
    FpTestBuffer column(kernel.reserve + bytes);
    fp_ss_vrk_overlapped(nullptr, kernel, column.buffer, uint8_t{1}, 2, 1, 1, 2, 0, 0, a, 0);
    EXPECT_EQ(kernel.column_calls.load(), 1u);
    FpTestBuffer one(kernel.reserve + bytes);
    // The square is read from b and written to another array, which lets the last two checks tell
    // source from destination.
    fp_me_vtk_fsqr_overlapped(nullptr, kernel, one.buffer, 1, square, 0, b, 0);
    EXPECT_EQ(kernel.sqr_calls.load(), 1u);
    // A product holds a block of each operand at once, so its single unit is 64 bytes where the
    // square's is 32.
    FpTestBuffer two(kernel.reserve + 2 * bytes);
    fp_me_vtk_fmul_overlapped(nullptr, kernel, two.buffer, 1, a, 0, b, 0);
    EXPECT_EQ(kernel.mul_calls.load(), 1u);
    EXPECT_TRUE(column.guards_intact() && one.guards_intact() && two.guards_intact());
    // The square went to its destination; the source stayed.
    EXPECT_EQ(std::memcmp(b.data(), points.data() + 4, bytes), 0);
    EXPECT_NE(std::memcmp(square.data(), points.data() + 4, bytes), 0);
}

// Two kinds of refusal appear. A buffer below the pass's minimum reports its own bytes against the
// reserve; one that covers the reserve but has no room for a unit in each part reports 0 units
// against 1.
TEST(FpSwapChecks, SmallBuffersAreRefusedBeforeAnythingMoves) {
    FpPrimeKernel kernel(2, 2, 2);  // reserve 128; columns of 2^2 points are 32 bytes, blocks 32
    const uint64_t r = kernel.reserve;
    InMemoryFarArray far(8 << 10), other(8 << 10);
    // bytes is the size of the buffer handed to the pass, while buffer_size and required are the
    // two numbers expected in the exception.
    struct Case {
        const char* name;
        uint64_t bytes;
        uint64_t buffer_size;
        uint64_t required;
        std::function<void(const FpSwapBuffer&)> pass;
    };
    // Each buffer past the reserve is one byte short. A column or block takes 32 bytes, so the
    // sequential forms get 31 and the overlapped ones 63; the overlapped product needs two blocks
    // in each half and gets 127. In the top passes 40 bytes a column become 39 and 79.
    const std::vector<Case> cases = {
        {"fp_ss_vrk_overlapped()", r - 1, r - 1, r,
         [&](const FpSwapBuffer& b) { fp_ss_vrk_overlapped(nullptr, kernel, b, uint8_t{1}, 2, 8, 8, 5, 0, 0, far, 0); }},
        {"fp_ss_vrk_overlapped()", r + 63, 0, 1,
         [&](const FpSwapBuffer& b) { fp_ss_vrk_overlapped(nullptr, kernel, b, uint8_t{1}, 2, 8, 8, 5, 0, 0, far, 0); }},
        {"fp_ss_vrk_sequential()", r + 31, 0, 1,
         [&](const FpSwapBuffer& b) { fp_ss_vrk_sequential(nullptr, kernel, b, uint8_t{1}, 2, 8, 8, 5, 0, 0, far, 0); }},
        {"fp_me_vtk_fsqr_overlapped()", 5, 5, r,
         [&](const FpSwapBuffer& b) { fp_me_vtk_fsqr_overlapped(nullptr, kernel, b, 4, far, 0, other, 0); }},
        {"fp_me_vtk_fsqr_overlapped()", r + 63, 0, 1,
         [&](const FpSwapBuffer& b) { fp_me_vtk_fsqr_overlapped(nullptr, kernel, b, 4, far, 0, other, 0); }},
        {"fp_me_vtk_fsqr_sequential()", r + 31, 0, 1,
         [&](const FpSwapBuffer& b) { fp_me_vtk_fsqr_sequential(nullptr, kernel, b, 4, far, 0, other, 0); }},
        {"fp_me_vtk_fmul_overlapped()", r + 127, 0, 1,
         [&](const FpSwapBuffer& b) { fp_me_vtk_fmul_overlapped(nullptr, kernel, b, 4, far, 0, other, 0); }},
        {"fp_me_vtk_fmul_sequential()", r - 1, r - 1, r,
         [&](const FpSwapBuffer& b) { fp_me_vtk_fmul_sequential(nullptr, kernel, b, 4, far, 0, other, 0); }},
        // The top passes: 2^2 rows of 8-byte points and 2-byte words, 40
        // bytes a column.
        {"fp_rs_vrk_forward_sequential()", r - 8, r - 8, r,
         [&](const FpSwapBuffer& b) {
             fp_rs_vrk_forward_sequential(nullptr, kernel, b, 2, 0, 64, other, 0, 2, 4, 4, 4, 0, far, 0);
         }},
        {"fp_rs_vrk_forward_overlapped()", r + 79, 0, 1,
         [&](const FpSwapBuffer& b) {
             fp_rs_vrk_forward_overlapped(nullptr, kernel, b, 2, 0, 64, other, 0, 2, 4, 4, 4, 0, far, 0);
         }},
        {"fp_rs_vrk_inverse_sequential()", r + 39, 0, 1,
         [&](const FpSwapBuffer& b) {
             fp_rs_vrk_inverse_sequential(nullptr, kernel, b, 2, 0, 0, other, 0, 64, 2, 4, 4, 4, 0, far, 0);
         }},
        {"fp_rs_vrk_inverse_overlapped()", 0, 0, r,
         [&](const FpSwapBuffer& b) {
             fp_rs_vrk_inverse_overlapped(nullptr, kernel, b, 2, 0, 0, other, 0, 64, 2, 4, 4, 4, 0, far, 0);
         }},
    };
    for (const Case& c : cases) {
        // A fresh buffer of exactly the size under test is made for each case, so no case depends
        // on an earlier one.
        FpTestBuffer buffer(c.bytes);
        const BufferTooSmallException e = fp_too_small([&] { c.pass(buffer.buffer); });
        EXPECT_EQ(e.function, c.name) << c.name << " " << c.bytes;
        EXPECT_EQ(e.buffer_size, c.buffer_size) << c.name << " " << c.bytes;
        EXPECT_EQ(e.required_size, c.required) << c.name << " " << c.bytes;
    }
    // Checked once after the loop, the sum covers all the cases: a single byte moved by one of
    // them would show.
    EXPECT_EQ(far.bytes_read() + far.bytes_written() + other.bytes_read() + other.bytes_written(), 0u);
}

TEST(FpSwapChecks, TheRecursionRefusesSegmentsBelowTheBase) {
    FpPrimeKernel kernel(2, 3, 3);
    InMemoryFarArray far(1024);
    FpTestBuffer buffer(kernel.reserve + 4096);
    // The segments have 2^2 points and the blocks 2^3, so the recursion would have to go below its
    // leaves.
    const InvalidParametersException e =
        fp_invalid([&] { fp_se_vtk_forward(nullptr, kernel, buffer.buffer, 2, 4, far, 0); });
    EXPECT_EQ(e.function, "fp_se_vtk_forward()");
    EXPECT_EQ(e.message, "Dropped below base size.");
    const InvalidParametersException up =
        fp_invalid([&] { fp_se_vtk_inverse_fmul(nullptr, kernel, buffer.buffer, 1, 2, 4, far, 0, far, 0); });
    EXPECT_EQ(up.function, "fp_se_vtk_inverse_fmul()");
    EXPECT_EQ(up.message, "Dropped below base size.");
    // At the base the forward has nothing to do and the inverse goes
    // straight to the block pass.
    fp_se_vtk_forward(nullptr, kernel, buffer.buffer, 3, 4, far, 0);
    EXPECT_EQ(far.bytes_read() + far.bytes_written(), 0u);
    // The same array and offset are given for both operands, and the block pass runs as a square,
    // as the sqr_calls count shows.
    fp_se_vtk_inverse_fmul(nullptr, kernel, buffer.buffer, 0, 3, 4, far, 0, far, 0);
    // All four 64-byte blocks would fit in one half of the 4096 bytes past the reserve, yet they
    // are still divided in two so that the halves can overlap.
    EXPECT_EQ(kernel.sqr_calls.load(), 2u);  // two groups of two blocks
    EXPECT_EQ(kernel.column_calls.load(), 0u);
}

TEST(FpSwapChecks, AFailedTransferRaisesFromThePassWithNoJobLeft) {
    const FpPlan plan{6, 2, 2, 2};
    FpPrimeKernel kernel(plan.c, plan.s, plan.limit);
    const auto a = fp_random_words(30, 1);
    const auto b = fp_random_words(31, 2);
    // Count the transfers of one whole product.
    uint64_t transfers = 0;
    {
        InMemoryFarAllocator allocator;
        // The counter is shared with the hook, which outlives this statement inside the allocator,
        // and it is atomic because transfers also run on background threads.
        auto seen = std::make_shared<std::atomic<uint64_t>>(0);
        allocator.set_failure_hook([seen](const InMemoryFarArray&, bool, uint64_t, uint64_t) { ++*seen; });
        FpTestBuffer buffer(kernel.reserve + 200);
        const FpProductRun run = fp_run_product(allocator, plan, kernel, buffer.buffer, a, &b, false);
        // A wrong product would make the transfer count meaningless for the loop below, so the
        // test stops here.
        ASSERT_TRUE(fp_matches_gmp(plan, a, &b, run.result->data(), *run.transform1));
        transfers = seen->load();
    }
    ASSERT_GT(transfers, 20u);
    const std::thread::id caller = std::this_thread::get_id();
    uint64_t in_background = 0;
    // Each round repeats the whole product and fails just its n-th transfer, so a failure is tried
    // at each point where the passes touch far memory.
    for (uint64_t n = 1; n <= transfers; n++) {
        // The allocator, its hook and the counter are made anew, so the numbering of the transfers
        // restarts at 1.
        InMemoryFarAllocator allocator;
        auto seen = std::make_shared<std::atomic<uint64_t>>(0);
        auto background = std::make_shared<std::atomic<bool>>(false);
        allocator.set_failure_hook([=](const InMemoryFarArray& array, bool, uint64_t, uint64_t) {
            // The increment and the comparison are one atomic step, so exactly one transfer sees
            // the value n even when two threads arrive together. Later transfers go through.
            if (++*seen != n) return;
            *background = std::this_thread::get_id() != caller;
            // When this is thrown on a background thread, the pass has to carry it over to the
            // calling thread for the catch below to see it.
            throw FileIO::FileException(5, "InMemoryFarArray", array.name(), "Transfer failed.");
        });
        CountingLauncher launcher;
        FpTestBuffer buffer(kernel.reserve + 200, &launcher);
        try {
            fp_run_product(allocator, plan, kernel, buffer.buffer, a, &b, false);
            // A pass that lost the error of a background job would return normally and end up
            // here.
            ADD_FAILURE() << "transfer " << n << " failed silently";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "Transfer failed.");
        }
        // Every job the passes started had ended when the failure left.
        EXPECT_EQ(launcher.started.load(), launcher.finished.load()) << n;
        if (*background) in_background++;
    }
    // This makes sure that the rounds really covered failures inside jobs; without it, a run that
    // did everything on the caller's thread would also pass.
    EXPECT_GT(in_background, transfers / 3);
}

// A status node that records what the passes show: the texts on it now, the
// most it held, and every progress child with its total and count at close.
struct FpStatusLog {
    struct Closed {
        ColorString label;
        char color;
        uint64_t total;
        uint64_t completed;
    };
    std::vector<Closed> closed;
    std::vector<ColorString> texts;
    size_t most_texts = 0;
};

// One progress child. It takes no part in display: it adds up the completed units and writes its
// record when destroyed, so the log it refers to must outlive it.
class FpRecordingIteration final : public StatusIteration {
public:
    FpRecordingIteration(FpStatusLog& log, ColorString label, uint64_t total, char color)
        : m_log(log), m_label(std::move(label)), m_total(total), m_color(color) {}
    // The record is written here because only at the close is the count final. The order of the
    // closed list is therefore the order in which children end.
    ~FpRecordingIteration() override { m_log.closed.push_back({m_label, m_color, m_total, m_completed}); }

    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    uint64_t get_completed(StatusTree&) override { return m_completed; }
    void pop_frame(StatusFrame&) override {}
    void push_text(ColorString) override {}
    void push_text(std::vector<ColorString>) override {}
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    void add_completed(uint64_t n) override { m_completed += n; }
    uint64_t completed() const override { return m_completed; }

private:
    FpStatusLog& m_log;
    ColorString m_label;
    uint64_t m_total;
    char m_color;
    uint64_t m_completed = 0;
};

// Stands in for the node the passes report to. It keeps the texts as a stack and holds at most one
// progress child, with everything that matters written to the log outside it.
class FpRecordingNode final : public StatusNode {
public:
    explicit FpRecordingNode(FpStatusLog& log) : m_log(log) {}

    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString label, uint64_t total, int, char color) override {
        return std::make_unique<FpRecordingIteration>(m_log, std::move(label), total, color);
    }
    void update(int) override {}
    void pop_frame(StatusFrame& frame) override {
        for (StatusElement* child : frame.children()) {
            // Resetting the slot destroys the child, and its destructor adds it to the closed
            // list.
            if (m_child.get() == child) m_child.reset();
        }
        // Removes as many texts from the end as the frame pushed. This relies on frames ending in
        // reverse order, and on a frame having no more pieces than there are texts, or the
        // subtraction would wrap.
        m_log.texts.resize(m_log.texts.size() - frame.pieces());
    }
    void push_text(ColorString text) override {
        m_log.texts.push_back(std::move(text));
        // The peak has to be taken at each push, since the texts are gone again by the time the
        // test looks.
        m_log.most_texts = std::max(m_log.most_texts, m_log.texts.size());
    }
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& text : texts) push_text(std::move(text));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&& child) override {
        // The slot must be free. Otherwise the assignment below would destroy the older child and
        // log it before its pass was done.
        EXPECT_EQ(m_child, nullptr) << "two progress children at once";
        m_child = std::move(child);
        return static_cast<StatusIteration*>(m_child.get());
    }

private:
    FpStatusLog& m_log;
    std::unique_ptr<StatusElement> m_child;
};

TEST(FpSwapChecks, ProgressCountsEveryUnitUnderItsLabel) {
    // 2^10 points as 2^3 rows of 2^7, blocks of 2^2 and at most 3 levels a column pass. The 5
    // levels between row and block go as 2 + 3.
    const FpPlan plan{10, 3, 2, 3};
    FpPrimeKernel kernel(plan.c, plan.s, plan.limit);
    const auto a = fp_random_words(400, 5);
    InMemoryFarAllocator allocator;
    FpStatusLog log;
    FpRecordingNode node(log);
    // A column of the top pass takes 8 * (8 + 2) = 80 bytes, so 330 bytes hold only 4 of the 128
    // columns. Progress must add up over many groups to reach its total.
    FpTestBuffer buffer(kernel.reserve + 330);
    const FpProductRun run = fp_run_product(allocator, plan, kernel, buffer.buffer, a, nullptr, false, &node);
    EXPECT_TRUE(fp_matches_gmp(plan, a, nullptr, run.result->data(), *run.transform1));
    // Each frame has to take its own texts away, so nothing may remain after the product.
    EXPECT_TRUE(log.texts.empty());
    // Two segment counters deep: "(i / count)" of the rows, then of theirs.
    EXPECT_EQ(log.most_texts, 10u);
    auto count = [&](char label_color, const char* text) {
        uint64_t n = 0;
        for (const auto& closed : log.closed) {
            if (closed.label.color == label_color && closed.label.text == text) n++;
        }
        return n;
    };
    for (const auto& closed : log.closed) {
        EXPECT_EQ(closed.completed, closed.total) << closed.label.text;
        EXPECT_EQ(closed.color, 'Y');
    }
    EXPECT_EQ(count('R', " F: "), 1u);
    // Each of the 8 rows shows one pass of 2 levels, which leaves 4 segments of 2^5 points a row,
    // and each of those 32 shows one pass of 3 levels. The inverse mirrors this.
    EXPECT_EQ(count('T', " F: "), 8u + 32u);
    // One block pass for each of the 32 segments of 2^5 points, over its 8 blocks.
    EXPECT_EQ(count('B', " S: "), 32u);
    EXPECT_EQ(count('T', " I: "), 8u + 32u);
    EXPECT_EQ(count('R', " I: "), 1u);
    // The labels counted above add up to all 114 children, so no pass showed progress under
    // another label.
    EXPECT_EQ(log.closed.size(), 1u + 40u + 32u + 40u + 1u);
    // The top forward pass is the first to close, with a total of 2^(10 - 3) = 128 columns.
    EXPECT_EQ(log.closed.front().total, plan.columns());
    // The first segment counter shown.
    ASSERT_GE(log.closed.size(), 2u);
}

}  // namespace
}  // namespace kvp::test
