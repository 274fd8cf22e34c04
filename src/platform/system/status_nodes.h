// Console status of long operations: printing helpers and a live status made
// of a chain of nodes that all write into one console line.
//
// A scope pushes texts and child nodes through a StatusFrame on its stack;
// the frame takes them off again when it goes, so texts nest like a stack.
// The line is redrawn in place ("\r", never scrolling) at most once per
// interval unless forced. One thread uses a status object and its nodes.
// A run's result records reach its status object too; the console ignores
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text_format.h"

namespace kvp {

class ResultRecord;
class StatusFrame;
class StatusIteration;

// The texts of one node and its children, as a polling status reports them.
struct StatusTree {
    std::vector<ColorString> texts;
    std::vector<StatusTree> children;
};

// What a node or iteration holds as its child.
class StatusElement {
public:
    virtual ~StatusElement() = default;
};

class StatusNode : public StatusElement {
public:
    virtual StatusTree get_tree() = 0;
    virtual std::unique_ptr<StatusNode> make_node() = 0;
    virtual std::unique_ptr<StatusNode> make_node(ColorString label) = 0;
    virtual std::unique_ptr<StatusIteration> make_iteration(ColorString label, uint64_t total, int mode,
                                                            char color) = 0;
    virtual void update(int force) = 0;
    virtual void pop_frame(StatusFrame& frame) = 0;
    virtual void push_text(ColorString text) = 0;
    virtual void push_text(std::vector<ColorString> texts) = 0;
    // Takes the child over (the caller's pointer becomes empty) and returns
    // it. On failure the caller keeps it.
    virtual StatusNode* push_node(std::unique_ptr<StatusNode>&& child) = 0;
    virtual StatusIteration* push_node(std::unique_ptr<StatusIteration>&& child) = 0;
};

// A progress counter with a label. Modes of its progress text: 0 percent of
// the total, 1 "(completed / total)", anything else nothing.
class StatusIteration : public StatusElement {
public:
    virtual StatusTree get_tree();
    virtual std::unique_ptr<StatusIteration> make_iteration(ColorString label, uint64_t total, int mode,
                                                            char color) = 0;
    virtual void update(int force) = 0;
    // Fills the tree; returns the completed count including children.
    virtual uint64_t get_completed(StatusTree& tree) = 0;
    virtual void pop_frame(StatusFrame& frame) = 0;
    virtual void push_text(ColorString text) = 0;
    virtual void push_text(std::vector<ColorString> texts) = 0;
    virtual StatusNode* push_node(std::unique_ptr<StatusNode>&& child) = 0;
    virtual void add_completed(uint64_t n) = 0;
    virtual uint64_t completed() const = 0;
};

// "25 %" (mode 0, total not 0), "(50 / 200)" (mode 1), else empty.
std::string progress_text(uint64_t completed, uint64_t total, int mode);

// What one scope pushed on a node or iteration. It lives on the caller's
// stack and pops itself from its target when it goes.
class StatusFrame {
public:
    explicit StatusFrame(StatusNode* node) : node_(node) {}
    explicit StatusFrame(StatusIteration* iteration) : iteration_(iteration) {}
    // A pop that fails (an internal inconsistency) raises from here.
    ~StatusFrame() noexcept(false);

    StatusFrame(const StatusFrame&) = delete;
    StatusFrame& operator=(const StatusFrame&) = delete;

    void push_text(ColorString text);
    void push_text(std::vector<ColorString> texts);
    StatusNode* push_node(std::unique_ptr<StatusNode>&& child);
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&& child);

    uint64_t pieces() const { return pieces_; }
    const std::vector<StatusElement*>& children() const { return children_; }

private:
    StatusNode* node_ = nullptr;
    StatusIteration* iteration_ = nullptr;
    uint64_t pieces_ = 0;
    std::vector<StatusElement*> children_;
};

// The console status object through which a long operation prints.
class ConsoleStatus {
public:
    virtual ~ConsoleStatus() = default;

    virtual void println(const std::string& text);
    // The pieces and a line feed; returns the bytes printed.
    virtual size_t print_segments(const std::vector<ColorString>& segments);
    virtual void print_labeled(size_t column, const std::string& label, const ColorString& value);
    virtual void print_label_duration(const std::string& label, double seconds);
    virtual void warning(const std::string& text);
    // The warning, then the pause.
    virtual void warning_pause(const std::string& text);
    // The warning, then the fatal stop.
    [[noreturn]] virtual void fatal(const std::string& text);
    virtual void print(const std::string& text);
    virtual void print_colored(const ColorString& text);
    virtual void println_white();
    virtual void update(int force) = 0;
    // Prints the title and replaces the root node.
    virtual void begin_section(const std::string& title) = 0;
    // Clears the live status and prints the "Time:    " line.
    virtual void end_section(double seconds) = 0;
    // A record of the run's result, owned by the caller and alive only
    // during the call.
    virtual void record_result(const ResultRecord&) {}

    StatusNode* root() const { return root_.get(); }

protected:
    std::unique_ptr<StatusNode> root_;
};

class LinearConsoleStatus final : public ConsoleStatus {
public:
    // All users pass width 79 and 1.0 second; the hexadecimal digit
    // extractor 0.1 second.
    LinearConsoleStatus(uint64_t width, double interval_seconds);
    ~LinearConsoleStatus() override;

    void update(int force) override;
    void begin_section(const std::string& title) override;
    void end_section(double seconds) override;

    // The pieces of the live line, for the nodes that write it.
    std::vector<ColorString>& line() { return line_; }

private:
    std::vector<ColorString> line_;
    bool drawn_ = false;
    uint64_t width_;
    int64_t interval_;   // monotonic nanoseconds
    int64_t last_draw_ = 0;
};

class LinearConsoleNode final : public StatusNode {
public:
    // A root node with its own status object (width 79, 1.0 second).
    LinearConsoleNode();
    explicit LinearConsoleNode(LinearConsoleStatus& owner);
    ~LinearConsoleNode() override;

    LinearConsoleNode(const LinearConsoleNode&) = delete;
    LinearConsoleNode& operator=(const LinearConsoleNode&) = delete;

    StatusTree get_tree() override;
    std::unique_ptr<StatusNode> make_node() override;
    std::unique_ptr<StatusNode> make_node(ColorString label) override;
    std::unique_ptr<StatusIteration> make_iteration(ColorString label, uint64_t total, int mode,
                                                    char color) override;
    void update(int force) override;
    void pop_frame(StatusFrame& frame) override;
    void push_text(ColorString text) override;
    void push_text(std::vector<ColorString> texts) override;
    StatusNode* push_node(std::unique_ptr<StatusNode>&& child) override;
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&& child) override;

    LinearConsoleStatus& owner() const { return *owner_; }
    uint64_t pushed() const { return pushed_; }

private:
    std::unique_ptr<LinearConsoleStatus> own_;
    LinearConsoleStatus* owner_;
    uint64_t pushed_ = 0;
    std::unique_ptr<StatusElement> child_;
};

class LinearConsoleIteration final : public StatusIteration {
public:
    LinearConsoleIteration(LinearConsoleStatus& owner, uint64_t total, int mode, char color);
    ~LinearConsoleIteration() override;

    LinearConsoleIteration(const LinearConsoleIteration&) = delete;
    LinearConsoleIteration& operator=(const LinearConsoleIteration&) = delete;

    std::unique_ptr<StatusIteration> make_iteration(ColorString label, uint64_t total, int mode,
                                                    char color) override;
    void update(int force) override;
    uint64_t get_completed(StatusTree& tree) override;
    void pop_frame(StatusFrame& frame) override;
    void push_text(ColorString text) override;
    void push_text(std::vector<ColorString> texts) override;
    StatusNode* push_node(std::unique_ptr<StatusNode>&& child) override;
    void add_completed(uint64_t n) override { completed_ += n; }
    uint64_t completed() const override { return completed_; }

    uint64_t pushed() const { return pushed_; }

private:
    LinearConsoleStatus* owner_;
    uint64_t pushed_ = 0;
    uint64_t total_;
    uint64_t completed_ = 0;
    int mode_;
    char color_;
};

}  // namespace kvp
