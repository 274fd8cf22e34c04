/*
 * Checks the one-line console status display by comparing the exact characters a console capture
 * collects and by reading the stored pieces through line(). A status owns a root node, and text,
 * child nodes and iterations pushed below it append coloured pieces to one shared line. Drawing is
 * a separate step: an update erases the line and prints what fits, and it may be held back by an
 * interval measured on fake clocks that the tests advance by hand. Frames take their pushes off
 * again when they go out of scope, so the tests depend on C++ scopes and destruction order.
 */
#include "platform/system/status_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock_fixture.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::ConsoleCapture;
using test::FakeClocks;

// Return, 79 blanks, return: the old text is overwritten and the cursor ends at column one. A
// redraw of a status of width 79 is expected to start with exactly this, even when the line is
// empty.
const std::string erase79 = "\r" + std::string(79, ' ') + "\r";

// Joins the stored pieces without their colours. It reads what is pushed, not what was drawn, so
// it can be checked between redraws without touching the capture.
std::string line_text(LinearConsoleStatus& status) {
    std::string text;
    for (const ColorString& piece : status.line()) text += piece.text;
    return text;
}

// Both the reporting function's name and the message must match exactly. An exception of another
// type is not caught here and fails the test through the framework.
void expect_raises(const std::function<void()>& body, const std::string& function, const std::string& message) {
    try {
        body();
        // Reached when the body returns normally. Without it a call that stopped raising would
        // pass unnoticed.
        ADD_FAILURE() << "nothing raised; expected " << message;
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, message);
    }
}

class StatusNodeTest : public test::ClockTest {};

// A section whose status line shows "working", the capture cleared after it.
void show_working(LinearConsoleStatus& status, ConsoleCapture& capture) {
    // The section title and the forced draw both write to the console. Clearing afterwards leaves
    // the caller with nothing but the output of the step it tests.
    status.begin_section("T");
    status.root()->push_text({' ', "working"});
    status.update(1);
    capture.clear();
}

// With an interval of 1.0 s, update(0) draws when the interval has passed and update(1) draws at
// once. The erase sequence is repeated even if the text has not changed, which makes each draw
// visible in the capture.
TEST_F(StatusNodeTest, UpdateRedrawsAtMostOncePerInterval) {
    ConsoleCapture capture("", false);
    LinearConsoleStatus status(79, 1.0);
    status.begin_section("Computing Pi:");
    EXPECT_EQ(capture.take(), "Computing Pi:\n");

    StatusFrame frame(status.root());
    frame.push_text({' ', "Step A"});
    status.root()->update(0);  // the first draw is never held back
    EXPECT_EQ(capture.take(), erase79 + "Step A");

    FakeClocks::advance_seconds(0.5);
    status.root()->update(0);
    status.root()->update(2);  // only 1 forces
    EXPECT_EQ(capture.take(), "");
    // This forced draw at 0.5 s restarts the interval. At 0.999 s after it the clock is 1.499 s
    // past the first draw, and still nothing may be drawn.
    status.root()->update(1);
    EXPECT_EQ(capture.take(), erase79 + "Step A");

    // The interval counts from the last draw, forced or not.
    FakeClocks::advance_seconds(0.999);
    status.update(0);
    EXPECT_EQ(capture.take(), "");
    // Brings the time since the last draw to 1.0 s: reaching the interval is enough, it need not
    // be exceeded.
    FakeClocks::advance_seconds(0.001);
    status.update(0);
    EXPECT_EQ(capture.take(), erase79 + "Step A");
}

TEST_F(StatusNodeTest, ShortIntervalOfTheDigitExtractor) {
    ConsoleCapture capture("", false);
    LinearConsoleStatus status(79, 0.1);
    status.update(0);
    FakeClocks::advance_seconds(0.05);
    status.update(0);
    // No section was begun and nothing was pushed, so the first draw is the bare erase sequence. A
    // single one is expected because the second update came 0.05 s later, inside the 0.1 s
    // interval.
    EXPECT_EQ(capture.take(), erase79);
    FakeClocks::advance_seconds(0.05);
    status.update(0);
    EXPECT_EQ(capture.take(), erase79);
}

// Pieces are shown whole or not at all, and the first one that would pass the width ends the line.
TEST_F(StatusNodeTest, LineIsCutBeforeTheFirstPieceThatDoesNotFit) {
    struct Case {
        uint64_t width;
        std::vector<std::string> pieces;
        std::string shown;
    };
    // In the first case 40 + 39 fills the 79 columns exactly and "c" would be the 80th. In the
    // second 5 + 6 = 11 passes 10, so the line stops there although 5 + 1 would fit. The last
    // piece has 11 characters for 10 columns and is dropped, not split.
    const Case cases[] = {
        {79, {std::string(40, 'a'), std::string(39, 'b'), "c"}, std::string(40, 'a') + std::string(39, 'b')},
        // "9" would fit after "12345" but comes after the piece that did not.
        {10, {"12345", "678901", "9"}, "12345"},
        {10, {"0123456789"}, "0123456789"},
        {10, {"0123456789X"}, ""},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture("", false);
        LinearConsoleStatus status(c.width, 1.0);
        status.begin_section("T");
        capture.clear();
        for (const std::string& piece : c.pieces) status.root()->push_text({' ', piece});
        status.update(1);
        // The number of blanks follows the status's own width, so erase79 cannot be used here.
        EXPECT_EQ(capture.take(), "\r" + std::string(c.width, ' ') + "\r" + c.shown);
    }
}

TEST_F(StatusNodeTest, RedrawShowsThePiecesInTheirColours) {
    ConsoleCapture capture("", true);
    LinearConsoleStatus status(79, 1.0);
    status.begin_section("T");
    capture.clear();
    status.root()->push_text(std::vector<ColorString>{{'G', "Pi"}, {' ', ": "}, {'Y', "Step 2"}});
    status.update(1);
    // A piece of colour ' ' sends no sequence of its own, so ": " directly follows "Pi" and keeps
    // its colour. After the last piece the console is put back to 'w', or later output would stay
    // in the colour of "Step 2".
    EXPECT_EQ(capture.take(), erase79 + std::string(Console::color_sequence('G')) + "Pi: " +
                                  std::string(Console::color_sequence('Y')) + "Step 2" +
                                  std::string(Console::color_sequence('w')));
}

// Progress is worked out while drawing and is never stored as a piece, so a changing count needs
// no push or pop.
TEST_F(StatusNodeTest, IterationShowsItsProgressForTheRedrawOnly) {
    struct Case {
        int mode;
        uint64_t total, completed;
        std::string text;
    };
    // Fields are mode, total, completed. Mode 0 gives the percentage, 50 of 200 being 25 %, and
    // mode 1 the two counts. Mode 0 with a total of 0 gives empty text because there is no
    // percentage to form, while mode 1 can still print "(0 / 0)". Mode 2 shows nothing.
    const Case cases[] = {
        {0, 200, 50, "25 %"},  {1, 200, 50, "(50 / 200)"}, {0, 0, 50, ""},
        {2, 200, 50, ""},      {0, 3, 3, "100 %"},         {1, 0, 0, "(0 / 0)"},
    };
    for (const Case& c : cases) {
        // The function takes completed before total, the reverse of the order in Case. Both are
        // uint64_t, so swapped arguments would compile.
        EXPECT_EQ(progress_text(c.completed, c.total, c.mode), c.text);

        ConsoleCapture capture("", false);
        LinearConsoleStatus status(79, 1.0);
        status.begin_section("T");
        capture.clear();
        StatusFrame frame(status.root());
        frame.push_text({' ', "Sum: "});
        // push_node takes over the iteration and returns a plain pointer to it, valid while it
        // stays pushed. The frame is declared after the status and so is destroyed first, while
        // the line it pops from still exists.
        StatusIteration* iteration = frame.push_node(status.root()->make_iteration({'w', "Terms "}, c.total, c.mode, 'T'));
        iteration->add_completed(c.completed);
        EXPECT_EQ(iteration->completed(), c.completed);
        iteration->update(1);
        EXPECT_EQ(capture.take(), erase79 + "Sum: Terms " + c.text);
        // After the redraw the line still holds just the two pieces "Sum: " and "Terms "; the
        // figures were added to the output alone.
        EXPECT_EQ(line_text(status), "Sum: Terms ");
        EXPECT_EQ(status.line().size(), 2u);
    }
}

TEST_F(StatusNodeTest, IterationWithoutLabelAddsNoPiece) {
    ConsoleCapture capture("", false);
    LinearConsoleNode root;  // with its own status object
    // The iteration is made but never pushed, and it can still be updated. An empty label leaves
    // the line without any piece instead of adding a blank one.
    std::unique_ptr<StatusIteration> iteration = root.make_iteration({'w', ""}, 10, 1, 'T');
    EXPECT_TRUE(root.owner().line().empty());
    iteration->add_completed(4);
    iteration->add_completed(3);
    // Added counts accumulate, 4 + 3 = 7. An unforced update is enough because it is the first
    // draw of this status.
    iteration->update(0);
    EXPECT_EQ(capture.take(), erase79 + "(7 / 10)");
}

// Follows one line through three nested frames. At each closing brace the line must return to the
// text it had before that frame's pushes.
TEST_F(StatusNodeTest, FramesNestLikeAStack) {
    ConsoleCapture capture("", false);
    LinearConsoleStatus status(79, 1.0);
    status.begin_section("Title");
    StatusNode* root = status.root();
    {
        StatusFrame outer(root);
        outer.push_text({'w', "Multiply: "});
        std::unique_ptr<StatusNode> made = root->make_node({'Y', "[1] "});
        StatusNode* child = outer.push_node(std::move(made));
        // The node has moved into the tree, and from here on it is reached through the returned
        // pointer. It is destroyed when the outer frame is popped, so child must not be used after
        // that block.
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(line_text(status), "Multiply: [1] ");
        {
            StatusFrame inner(child);
            inner.push_text(std::vector<ColorString>{{' ', "a"}, {' ', "b"}});
            EXPECT_EQ(inner.pieces(), 2u);
            StatusIteration* iteration = inner.push_node(child->make_iteration({'G', "FFT "}, 4, 0, 'T'));
            EXPECT_EQ(line_text(status), "Multiply: [1] abFFT ");
            {
                // A frame can also sit on an iteration: an iteration takes text, though it refuses
                // child nodes.
                StatusFrame on_iteration(iteration);
                on_iteration.push_text({' ', "x"});
                iteration->add_completed(1);
                capture.clear();
                // Updating through the child draws the stored pieces without any progress.
                // Updating through the iteration adds its 1 of 4 = 25 % at the very end, behind
                // "x", not next to the label "FFT ".
                child->update(1);
                EXPECT_EQ(capture.take(), erase79 + "Multiply: [1] abFFT x");
                iteration->update(1);
                EXPECT_EQ(capture.take(), erase79 + "Multiply: [1] abFFT x25 %");
            }
            EXPECT_EQ(line_text(status), "Multiply: [1] abFFT ");
        }
        EXPECT_EQ(line_text(status), "Multiply: [1] ");
        auto* linear_child = static_cast<LinearConsoleNode*>(child);
        // The one piece left is the child's own label "[1] ". The frame took off "a", "b" and the
        // iteration but not what the node brought with it.
        EXPECT_EQ(linear_child->pushed(), 1u);
        // The child is free again: another can be pushed.
        StatusFrame second(child);
        second.push_node(child->make_node({' ', "[2] "}));
        EXPECT_EQ(line_text(status), "Multiply: [1] [2] ");
    }
    EXPECT_TRUE(status.line().empty());
    // The root was made without a label, so its count goes back to zero, where the child's went
    // back to one.
    EXPECT_EQ(static_cast<LinearConsoleNode*>(root)->pushed(), 0u);
}

TEST_F(StatusNodeTest, DestroyedNodesTakeTheirPiecesAndChildrenAlong) {
    ConsoleCapture capture("", false);
    LinearConsoleStatus status(79, 1.0);
    status.begin_section("T");
    status.root()->push_text({' ', "root "});
    {
        // This node is held by the test and never pushed to the root, yet its label already stands
        // in the shared line. No frame is involved: the destructor has to remove the label, the
        // text "more " and the piece of the child it owns.
        std::unique_ptr<StatusNode> node = status.root()->make_node({' ', "node "});
        node->push_text({' ', "more "});
        node->push_node(node->make_node({' ', "child "}));
        EXPECT_EQ(line_text(status), "root node more child ");
    }
    EXPECT_EQ(line_text(status), "root ");

    // A new section replaces the root; the old root's pieces go with it.
    StatusNode* old_root = status.root();
    // Destroys the old root, so old_root may be compared but no longer followed. The comparison
    // below needs the new root to be built while the old one still exists; otherwise the allocator
    // could hand out the same address again.
    status.begin_section("Next");
    EXPECT_NE(status.root(), old_root);
    EXPECT_TRUE(status.line().empty());
    // Two titles and nothing else: pushing and removing pieces prints nothing without an update.
    EXPECT_EQ(capture.take(), "T\nNext\n");
}

// Each node can hold one child at a time, and iterations hold none. Making further nodes from an
// occupied parent is allowed; the refusal comes when they are pushed.
TEST_F(StatusNodeTest, LinearChainRejectsForksAndStacking) {
    ConsoleCapture capture("", false);
    LinearConsoleNode root;
    std::unique_ptr<StatusNode> first = root.make_node();
    StatusNode* first_ptr = first.get();
    EXPECT_EQ(root.push_node(std::move(first)), first_ptr);
    EXPECT_EQ(first, nullptr);

    std::unique_ptr<StatusNode> second = root.make_node();
    std::unique_ptr<StatusIteration> iteration = root.make_iteration({'w', "x"}, 1, 0, 'T');
    // std::move by itself moves nothing. push_node has to refuse before it takes the node: a
    // parameter passed by value would already have emptied the caller's pointer when the exception
    // is raised.
    expect_raises([&] { root.push_node(std::move(second)); }, "LinearConsoleNode::push_node()",
                  "Attempted to fork a linear status chain.");
    expect_raises([&] { root.push_node(std::move(iteration)); }, "LinearConsoleNode::push_node()",
                  "Attempted to fork a linear status chain.");
    // A refused child stays with the caller.
    EXPECT_NE(second, nullptr);
    EXPECT_NE(iteration, nullptr);

    expect_raises([&] { iteration->make_iteration({'w', "y"}, 1, 0, 'T'); },
                  "LinearConsoleIteration::make_iteration()", "Iteration stacking is not supported.");
    expect_raises([&] { iteration->push_node(root.make_node()); }, "LinearConsoleIteration::push_node()",
                  "Attempted to extend a linear status chain.");
}

TEST_F(StatusNodeTest, LinearStatusCannotBePolled) {
    ConsoleCapture capture("", false);
    LinearConsoleNode root;
    std::unique_ptr<StatusIteration> iteration = root.make_iteration({'w', "x"}, 1, 0, 'T');
    StatusTree tree;
    expect_raises([&] { root.get_tree(); }, "LinearConsoleNode::get_tree()", "Polling is not supported.");
    expect_raises([&] { iteration->get_completed(tree); }, "LinearConsoleIteration::get_completed()",
                  "Polling is not supported.");
    // Both polling calls on the iteration report get_completed() as the function, so the expected
    // name is the same as above.
    expect_raises([&] { iteration->get_tree(); }, "LinearConsoleIteration::get_completed()",
                  "Polling is not supported.");
}

// The frame belongs to root, while other has no child to give back. The check has to come before
// any piece is removed, or the refused call would leave the line half taken down.
TEST_F(StatusNodeTest, PoppingAChildThatIsNotThereRaises) {
    ConsoleCapture capture("", false);
    LinearConsoleNode root;
    std::unique_ptr<StatusNode> other = root.make_node();
    StatusFrame frame(&root);
    frame.push_text({' ', "a"});
    frame.push_node(root.make_node());
    expect_raises([&] { other->pop_frame(frame); }, "LinearConsoleNode::pop_frame()",
                  "Attempted to pop a non-existent node.");
    // Nothing was taken off by the refused pop.
    EXPECT_EQ(root.owner().line().size(), 1u);
}

TEST_F(StatusNodeTest, EndSectionErasesTheLineAndPrintsTheTime) {
    ConsoleCapture capture("", false);
    LinearConsoleStatus status(79, 1.0);
    show_working(status, capture);
    status.end_section(2.5);
    // The minutes are the seconds divided by 60 and rounded to three places: 2.5 / 60 = 0.0417,
    // shown as 0.042.
    EXPECT_EQ(capture.take(), erase79 + "Time:    2.500 seconds  ( 0.042 minutes )\n");
}

TEST_F(StatusNodeTest, EndSectionDuringAFailureKeepsTheStatusLine) {
    ConsoleCapture capture("", false);
    LinearConsoleStatus status(79, 1.0);
    show_working(status, capture);
    // Calls end_section() from a destructor, which is how a section ends when an exception leaves
    // its scope. The guard must be made inside the try block so that it runs during unwinding,
    // before the handler is entered.
    struct EndsSection {
        LinearConsoleStatus& status;
        ~EndsSection() { status.end_section(90.0); }
    };
    try {
        EndsSection guard{status};
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    // The output starts with a line feed instead of the erase sequence: "working" stays readable
    // above the time and shows which step failed.
    EXPECT_EQ(capture.take(), "\nTime:    90.000 seconds  ( 1.500 minutes )\n");
}

TEST_F(StatusNodeTest, ConsoleStatusPrinters) {
    ConsoleCapture capture("", false);
    LinearConsoleStatus status(79, 1.0);
    // Called through the base class, so these printers must work without any knowledge of the
    // linear status.
    ConsoleStatus& console = status;

    console.println("line");
    console.print("plain");
    console.print_colored({'Y', "yellow"});
    console.println_white();
    EXPECT_EQ(capture.take(), "line\nplainyellow\n");

    // The returned count includes the line feed: four characters of text and one "\n" make 5.
    EXPECT_EQ(console.print_segments({{'G', "ab"}, {' ', "cd"}}), 5u);
    EXPECT_EQ(capture.take(), "abcd\n");

    // The label is padded to the given 20 columns: 8 characters of "Threads:" and 12 blanks, then
    // the value.
    console.print_labeled(20, "Threads:", {'T', "8"});
    EXPECT_EQ(capture.take(), "Threads:            8");

    console.print_label_duration("Allocation", 1.0);
    EXPECT_EQ(capture.take(), "Allocation:  1.000 seconds  ( 0.017 minutes )\n");

    console.warning("Disk is slow.");
    EXPECT_EQ(capture.take(), "\nDisk is slow.\n\n");

    capture.set_colors(true);
    console.warning("Disk is slow.");
    EXPECT_EQ(capture.take(), "\n" + std::string(Console::color_sequence('R')) + "Disk is slow.\n\n" +
                                  std::string(Console::color_sequence('w')));
    capture.set_colors(false);

    console.warning_pause("Check it.");
    // rfind with position 0 tests the beginning of the text. What follows the prompt is left open.
    EXPECT_EQ(capture.take().rfind("\nCheck it.\n\nPress ENTER to continue . . .", 0), 0u);
}

TEST_F(StatusNodeTest, FatalEndsTheProgram) {
    // fatal() ends the process, so it runs in a child whose exit code and output can be inspected.
    test::ChildResult result = test::run_in_child([] {
        // With colours on, a colour sequence could stand between the line feed and the message,
        // and the searches below would miss the text.
        Console::color_enabled = false;
        LinearConsoleStatus status(79, 1.0);
        status.fatal("Out of disk.");
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("\nOut of disk.\n\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Fatal error encountered. Terminating program."), std::string::npos)
        << result.output;
}

}  // namespace
}  // namespace kvp
