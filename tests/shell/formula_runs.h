// What the whole-program tests of formula files share: writing a formula
// file, finding the digits a run wrote, and a "config" file that computes a
// formula.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "config/object.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "formulas/custom_formula_constant.h"
#include "session/normal_float_session.h"
#include "support/console_capture.h"

namespace kvp::test {

inline std::string formula_file_text(const std::string& name, const std::string& formula) {
    return "{ NameShort : \"" + name + "\" NameLong : \"" + name +
           "\" AlgorithmShort : \"Formula\" AlgorithmLong : \"User Formula\" Formula : " + formula + " }";
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

inline void remove_digit_files() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().filename().string().find(" - ") != std::string::npos) std::filesystem::remove(entry);
    }
}

// The decimal digit file a run wrote in the working folder; empty when none.
inline std::string decimal_digit_file() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.find(" - Dec - ") != std::string::npos) return name;
    }
    return "";
}

// A "CustomCompute" file that computes the formula file `formula` in memory
// to `digits` decimal digits; the message of a formula that does not load,
// else empty.
inline std::string write_compute_config(const std::string& path, const std::string& formula, uint64_t digits) {
    auto constant = make_default_constant(constant_custom);
    try {
        ConsoleCapture quiet;
        constant->parse_parameter(formula);
    } catch (const StringException& e) {
        return e.message;
    }
    NormalFloatSessionB session(1, {}, {});
    session.settings().constant_id = constant_custom;
    session.settings().constant = std::move(constant);
    session.refresh();
    session.settings().output = std::make_unique<TextDigitOutput>(std::string(), false);
    session.settings().size = ComputeSize::from_decimal(digits, true);
    auto root = Object::create();
    root->add_string("Action", "CustomCompute");
    root->add_node("CustomCompute", session.to_config());
    std::ofstream(path) << root->to_text(0);
    return "";
}

}  // namespace kvp::test
