// The time-stamped record of one computation: every long phase adds a line
// "date TAB seconds-since-start TAB text CR LF". The log lives with its
// session; the runs below it get a pointer, null when there is no log. One
// thread writes it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/stopwatch.h"

namespace kvp {

class EventLog {
public:
    EventLog();

    void println(const char* text);
    void println_str(const std::string& text);
    // text, " ( ", count, " ) ", done / total * 100 with three decimals, "%".
    void add_timed_line(const char* text, uint64_t count, uint64_t done, uint64_t total);

    const std::string& text() const { return text_; }

private:
    void write_prefix();

    std::string text_;
    WallTime start_;
};

}  // namespace kvp
