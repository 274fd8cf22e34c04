// A status node that records what the functions show on it: the items on
// its line at every redraw request, and how many items are left when the
// test looks (every frame must have been closed).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system/status_nodes.h"

namespace kvp::test {

class CapturingStatusNode final : public StatusNode {
public:
    // The line as "color:text|color:text|...".
    std::vector<std::string> redraws;
    std::vector<ColorString> line;
    int forced = 0;

    static std::string render(const std::vector<ColorString>& items) {
        std::string out;
        for (const ColorString& item : items) {
            if (!out.empty()) out += '|';
            out += item.color;
            out += ':';
            out += item.text;
        }
        return out;
    }
    bool saw(const std::string& redraw) const {
        for (const std::string& r : redraws)
            if (r == redraw) return true;
        return false;
    }

    StatusTree get_tree() override { return StatusTree{line, {}}; }
    std::unique_ptr<StatusNode> make_node() override { return std::make_unique<CapturingStatusNode>(); }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return std::make_unique<CapturingStatusNode>(); }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int force) override {
        if (force != 0) forced++;
        redraws.push_back(render(line));
    }
    void pop_frame(StatusFrame& frame) override {
        if (frame.pieces() > line.size()) throw std::logic_error("popped more items than pushed");
        line.resize(line.size() - frame.pieces());
    }
    void push_text(ColorString text) override { line.push_back(std::move(text)); }
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& t : texts) line.push_back(std::move(t));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }
};

}  // namespace kvp::test
