// A status node that records the texts frames push ("<colour> <text>") and
// each text a closing frame takes off ("close <text>"), so tests can check
// the order of labelled phases and that every frame closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/status_nodes.h"

namespace kvp::test {

class RecordingNode final : public StatusNode {
public:
    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override { updates++; }
    void pop_frame(StatusFrame& frame) override {
        for (uint64_t i = 0; i < frame.pieces() && !open.empty(); i++) {
            events.push_back("close " + open.back());
            open.pop_back();
        }
    }
    void push_text(ColorString text) override {
        events.push_back(std::string(1, text.color) + " " + text.text);
        open.push_back(text.text);
    }
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& t : texts) push_text(t);
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }

    // The pushed texts alone, in order.
    std::vector<std::string> pushed() const {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.rfind("close ", 0) != 0) out.push_back(e);
        return out;
    }

    std::vector<std::string> events;
    std::vector<std::string> open;
    uint64_t updates = 0;
};

}  // namespace kvp::test
