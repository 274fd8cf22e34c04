// The texts of an event log's lines after their date and seconds columns,
// for the tests that read what a series run logged.
#pragma once

#include <string>
#include <vector>

#include "platform/system/event_log.h"

namespace kvp::test {

inline std::vector<std::string> log_texts(const EventLog& log) {
    std::vector<std::string> out;
    const std::string& t = log.text();
    size_t start = 0;
    while (start < t.size()) {
        const size_t end = t.find("\r\n", start);
        const std::string line = t.substr(start, end - start);
        out.push_back(line.substr(line.find('\t', line.find('\t') + 1) + 1));
        start = end + 2;
    }
    return out;
}

}  // namespace kvp::test
