/*
 * Draws nested progress as one console line that is wiped and rewritten in place. Nodes and
 * iterations form a chain with at most one child each, and all append their text to the line owned
 * by the LinearConsoleStatus. Since pieces are removed from the back, the chain must be taken down
 * innermost first; frames record what they pushed, and their destructors undo it. Each element
 * also counts its own pieces, so it does not remove more than it added. Drawing is limited by an
 * interval unless forced.
 */
#include "platform/system/status_nodes.h"

#include <exception>
#include <mutex>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "platform/system/stopwatch.h"

namespace kvp {

namespace {

// Stops at whichever runs out first: the count, the element's own pieces or the line. pushed falls
// with each piece, so it keeps matching what is still on the line.
void drop_pieces(std::vector<ColorString>& line, uint64_t& pushed, uint64_t count) {
    for (uint64_t i = 0; i < count && pushed > 0 && !line.empty(); i++) {
        line.pop_back();
        pushed--;
    }
}

// The first carriage return starts the blanks at the left edge, the second puts the cursor back
// there for the new text.
std::string blank_line(uint64_t width) {
    std::string text = "\r";
    text.append(width, ' ');
    text += '\r';
    return text;
}

// A linear chain has at most one child per node.
template <class Child>
Child* adopt_only_child(std::unique_ptr<StatusElement>& slot, std::unique_ptr<Child>&& child) {
    // Checked before the slot is touched, so a refused child leaves the existing chain as it was.
    if (slot != nullptr) {
        throw_invalid_parameters("LinearConsoleNode::push_node()", "Attempted to fork a linear status chain.");
    }
    // The raw pointer is taken before the move empties child; the slot owns the object from then
    // on.
    Child* adopted = child.get();
    slot = std::move(child);
    return adopted;
}

}  // namespace

// Whole percent, rounded down: 37 of 250 gives "14 %" in mode 0 and "(37 / 250)" in mode 1. A zero
// total in mode 0 gives an empty text, which also avoids the division.
std::string progress_text(uint64_t completed, uint64_t total, int mode) {
    if (mode == 0 && total != 0) return std::to_string(completed * 100 / total) + " %";
    if (mode == 1) return "(" + std::to_string(completed) + " / " + std::to_string(total) + ")";
    return {};
}

// StatusIteration

StatusTree StatusIteration::get_tree() {
    StatusTree tree;
    get_completed(tree);
    return tree;
}

// StatusFrame

StatusFrame::~StatusFrame() noexcept(false) {
    // Popping may throw when the chain does not match the frame, which is why this destructor is
    // declared noexcept(false). A frame with neither target has nothing to undo.
    if (node_ != nullptr) {
        node_->pop_frame(*this);
    } else if (iteration_ != nullptr) {
        iteration_->pop_frame(*this);
    }
}

void StatusFrame::push_text(ColorString text) {
    if (node_ != nullptr) {
        node_->push_text(std::move(text));
    } else {
        iteration_->push_text(std::move(text));
    }
    // Counted after the push succeeded, so a push that throws is not undone later.
    pieces_++;
}

void StatusFrame::push_text(std::vector<ColorString> texts) {
    for (ColorString& text : texts) push_text(std::move(text));
}

StatusNode* StatusFrame::push_node(std::unique_ptr<StatusNode>&& child) {
    StatusNode* pushed = node_ != nullptr ? node_->push_node(std::move(child)) : iteration_->push_node(std::move(child));
    // The frame keeps a plain pointer; the element owns the child. pop_frame compares the two
    // before it destroys anything.
    children_.push_back(pushed);
    return pushed;
}

StatusIteration* StatusFrame::push_node(std::unique_ptr<StatusIteration>&& child) {
    // An iteration ends the chain, so only a frame on a node can take another iteration.
    if (node_ == nullptr) throw_invalid_parameters("LinearConsoleIteration::push_node()",
                                                   "Attempted to extend a linear status chain.");
    StatusIteration* pushed = node_->push_node(std::move(child));
    children_.push_back(pushed);
    return pushed;
}

// ConsoleStatus

void ConsoleStatus::println(const std::string& text) { Console::println_color(text, ' '); }

size_t ConsoleStatus::print_segments(const std::vector<ColorString>& segments) {
    return Console::print_segments(segments);
}

void ConsoleStatus::print_labeled(size_t column, const std::string& label, const ColorString& value) {
    Console::print_labeled(column, label, value.text, value.color);
}

void ConsoleStatus::print_label_duration(const std::string& label, double seconds) {
    Console::print_label_duration(label, seconds);
}

void ConsoleStatus::warning(const std::string& text) { Console::print_warning(text + "\n"); }

void ConsoleStatus::warning_pause(const std::string& text) {
    warning(text);
    Console::pause_by_level(' ');
}

void ConsoleStatus::fatal(const std::string& text) {
    warning(text);
    fatal_error("Fatal error encountered. Terminating program.");
}

void ConsoleStatus::print(const std::string& text) { Console::print(text, ' '); }

void ConsoleStatus::print_colored(const ColorString& text) { Console::print(text.text, text.color); }

void ConsoleStatus::println_white() { Console::println_white(); }

// LinearConsoleStatus

LinearConsoleStatus::LinearConsoleStatus(uint64_t width, double interval_seconds)
    : width_(width), interval_(int64_t(1e9 * interval_seconds)) {}

LinearConsoleStatus::~LinearConsoleStatus() {
    // The root takes its pieces off the line, which must still be there.
    root_.reset();
}

// The first call always draws. After that, only force == 1 overrides the interval; skipped calls
// leave the line and the time of the last drawing unchanged.
void LinearConsoleStatus::update(int force) {
    int64_t now = monotonic_now_ns();
    if (force != 1 && drawn_ && now - last_draw_ < interval_) return;
    last_draw_ = now;
    // Held from the wipe to the last piece, so that other output under the same mutex cannot land
    // inside the line.
    std::lock_guard<std::mutex> lock(console_mutex);
    Console::print(blank_line(width_), ' ');
    drawn_ = true;
    uint64_t length = 0;
    for (const ColorString& piece : line_) {
        // Length counts bytes. The first piece that would pass the width is left out whole, with
        // all after it: at width 79, pieces of 60, 15 and 10 print the first two, as the third
        // would reach 85.
        length += piece.text.size();
        if (length > width_) break;
        Console::print(piece.text, piece.color);
    }
    Console::set_color('w');
}

void LinearConsoleStatus::begin_section(const std::string& title) {
    Console::println_color(title, ' ');
    // The old root is destroyed last. The new one has added no pieces yet, so the old one still
    // finds its own at the end of the line.
    std::unique_ptr<StatusNode> previous = std::move(root_);
    root_ = std::make_unique<LinearConsoleNode>(*this);
    previous.reset();
}

void LinearConsoleStatus::end_section(double seconds) {
    // True while the stack unwinds, when a phase reports its time on the way out of a failure.
    if (std::uncaught_exceptions() > 0) {
        // Keep the last status on the screen: it shows where the failure came.
        Console::println();
    } else {
        Console::print(blank_line(width_), ' ');
    }
    Console::print("Time:    ", ' ');
    Console::println_duration('T', seconds);
}

// LinearConsoleNode

LinearConsoleNode::LinearConsoleNode()
    : own_(std::make_unique<LinearConsoleStatus>(79, 1.0)), owner_(own_.get()) {}

// Shares the owner's line and leaves own_ empty, so the owner must outlive the node.
LinearConsoleNode::LinearConsoleNode(LinearConsoleStatus& owner) : owner_(&owner) {}

LinearConsoleNode::~LinearConsoleNode() {
    // The child's pieces lie after ours on the line.
    child_.reset();
    // The count is passed by value, so the loop bound stays fixed while pushed_ itself goes down.
    drop_pieces(owner_->line(), pushed_, pushed_);
    // For a node that owns its status, the line just edited lives in own_, so it must go after the
    // pieces.
    own_.reset();
}

StatusTree LinearConsoleNode::get_tree() {
    throw_invalid_parameters("LinearConsoleNode::get_tree()", "Polling is not supported.");
}

std::unique_ptr<StatusNode> LinearConsoleNode::make_node() { return std::make_unique<LinearConsoleNode>(*owner_); }

// The label goes on the shared line at once, before the node is adopted. Text pushed elsewhere
// before adoption would lie behind it and break the order of removal.
std::unique_ptr<StatusNode> LinearConsoleNode::make_node(ColorString label) {
    auto node = std::make_unique<LinearConsoleNode>(*owner_);
    node->push_text(std::move(label));
    return node;
}

std::unique_ptr<StatusIteration> LinearConsoleNode::make_iteration(ColorString label, uint64_t total, int mode,
                                                                   char color) {
    auto iteration = std::make_unique<LinearConsoleIteration>(*owner_, total, mode, color);
    // An empty label adds no piece, so pushed_ starts at zero.
    if (!label.text.empty()) iteration->push_text(std::move(label));
    return iteration;
}

void LinearConsoleNode::update(int force) { owner_->update(force); }

// Children go first, because their pieces lie behind this frame's own on the line. A recorded
// child that is null or no longer the held one raises an error before the frame's texts are
// dropped.
void LinearConsoleNode::pop_frame(StatusFrame& frame) {
    for (StatusElement* child : frame.children()) {
        if (child == nullptr || child != child_.get()) {
            throw_invalid_parameters("LinearConsoleNode::pop_frame()", "Attempted to pop a non-existent node.");
        }
        child_.reset();
    }
    drop_pieces(owner_->line(), pushed_, frame.pieces());
}

void LinearConsoleNode::push_text(ColorString text) {
    owner_->line().push_back(std::move(text));
    pushed_++;
}

void LinearConsoleNode::push_text(std::vector<ColorString> texts) {
    for (ColorString& text : texts) push_text(std::move(text));
}

StatusNode* LinearConsoleNode::push_node(std::unique_ptr<StatusNode>&& child) {
    return adopt_only_child(child_, std::move(child));
}

StatusIteration* LinearConsoleNode::push_node(std::unique_ptr<StatusIteration>&& child) {
    return adopt_only_child(child_, std::move(child));
}

// LinearConsoleIteration

LinearConsoleIteration::LinearConsoleIteration(LinearConsoleStatus& owner, uint64_t total, int mode, char color)
    : owner_(&owner), total_(total), mode_(mode), color_(color) {}

LinearConsoleIteration::~LinearConsoleIteration() { drop_pieces(owner_->line(), pushed_, pushed_); }

std::unique_ptr<StatusIteration> LinearConsoleIteration::make_iteration(ColorString, uint64_t, int, char) {
    throw_invalid_parameters("LinearConsoleIteration::make_iteration()", "Iteration stacking is not supported.");
}

// The progress text is put on the line just for this drawing, so each one shows the current count.
// It is not counted in pushed_ and must be off again on both ways out, or the next drop_pieces
// would remove it in place of a real piece.
void LinearConsoleIteration::update(int force) {
    std::vector<ColorString>& line = owner_->line();
    line.push_back({color_, progress_text(completed_, total_, mode_)});
    try {
        owner_->update(force);
    } catch (...) {
        line.pop_back();
        throw;
    }
    line.pop_back();
}

uint64_t LinearConsoleIteration::get_completed(StatusTree&) {
    throw_invalid_parameters("LinearConsoleIteration::get_completed()", "Polling is not supported.");
}

// An iteration has no children to take down, so dropping the frame's texts is enough.
void LinearConsoleIteration::pop_frame(StatusFrame& frame) { drop_pieces(owner_->line(), pushed_, frame.pieces()); }

void LinearConsoleIteration::push_text(ColorString text) {
    owner_->line().push_back(std::move(text));
    pushed_++;
}

void LinearConsoleIteration::push_text(std::vector<ColorString> texts) {
    for (ColorString& text : texts) push_text(std::move(text));
}

// The iteration is the last link of a linear chain, so a child is refused whatever it is.
StatusNode* LinearConsoleIteration::push_node(std::unique_ptr<StatusNode>&&) {
    throw_invalid_parameters("LinearConsoleIteration::push_node()", "Attempted to extend a linear status chain.");
}

}  // namespace kvp
