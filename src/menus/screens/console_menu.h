// A menu given as a table: a title and numbered entries, each with the
// colour of its number and what it runs. One run shows the menu, reads one
// choice and runs it; the caller decides whether to show it again.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvp {

struct ConsoleMenuEntry {
    std::string label;
    char colour = 'w';
    std::function<void()> action;
    // When present it runs instead of `action`.
    std::function<bool()> test;
};

struct ConsoleMenu {
    std::string title;
    std::vector<ConsoleMenuEntry> entries;

    // With run-all, 0 runs every entry in order and the entries are numbered
    // from 1; a failed test says "Tests Failed" and the pass goes on.
    void run(bool with_run_all) const;
};

}  // namespace kvp
