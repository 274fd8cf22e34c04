// A progress sink that records the sections a long step opens on it: each
// title, the status node of each section (a CapturingStatusNode that
// stays alive for the test to read) and the times reported when sections end;
// one that records the lines printed on it; and the texts of an event log's
// lines.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "functions/capturing_status.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"

namespace kvp::test {

class CapturingSink final : public ConsoleStatus {
public:
    std::vector<std::string> titles;
    std::vector<CapturingStatusNode*> nodes;  // one per section, owned below
    int ended = 0;

    void update(int) override {}
    void begin_section(const std::string& title) override {
        titles.push_back(title);
        // The previous section's node stays readable.
        if (root_) kept_.push_back(std::move(root_));
        auto node = std::make_unique<CapturingStatusNode>();
        nodes.push_back(node.get());
        root_ = std::move(node);
    }
    void end_section(double seconds) override {
        ended++;
        if (seconds < 0) ended = -1000;
    }

private:
    std::vector<std::unique_ptr<StatusNode>> kept_;
};

// Every line, heading (as "G:text") and section title ("[title]") in order.
class LineRecordingSink : public ConsoleStatus {
public:
    std::vector<std::string> lines;
    void println(const std::string& text) override { lines.push_back(text); }
    size_t print_segments(const std::vector<ColorString>& segments) override {
        std::string line;
        for (const ColorString& s : segments) line += std::string(1, s.color) + ":" + s.text;
        lines.push_back(line);
        return line.size();
    }
    void update(int) override {}
    void begin_section(const std::string& title) override { lines.push_back("[" + title + "]"); }
    void end_section(double) override {}
};

// The texts of the log's lines, after their date and time columns.
inline std::vector<std::string> log_lines(const EventLog& log) {
    std::vector<std::string> lines;
    std::istringstream in(log.text());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.substr(line.rfind('\t') + 1));
    }
    return lines;
}

}  // namespace kvp::test
