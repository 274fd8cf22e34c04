#include "core/command_line.h"

#include "core/console.h"
#include "core/fatal.h"
#include "core/raise.h"

namespace kvp::CommandLine {

ArgumentList::ArgumentList(int argc, const char* const* argv) {
    for (int i = 0; i < argc; i++) {
        std::string whole = argv[i];
        size_t colon = whole.find(':');
        if (colon == std::string::npos) {
            pairs_.emplace_back(whole, std::string());
        } else {
            pairs_.emplace_back(whole.substr(0, colon), whole.substr(colon + 1));
        }
        arguments_.push_back(std::move(whole));
    }
}

const std::pair<std::string, std::string>& ArgumentList::current() const {
    if (index_ >= arguments_.size()) throw_expected_more_parameters();
    return pairs_[index_];
}

const std::pair<std::string, std::string>& ArgumentList::take() {
    const auto& pair = current();
    index_++;
    return pair;
}

bool ArgumentList::dispatch(const KeywordTable& table, bool report) {
    const std::string& key = current().first;
    auto found = table.find(key);
    if (found != table.end()) {
        found->second(*this);
        return true;
    }
    if (!report) return false;
    reject_parameter(key);
}

void reject_parameter(const std::string& text) {
    Console::print_warning("Invalid Parameter: " + text);
    exit_program(1);
}

}  // namespace kvp::CommandLine
