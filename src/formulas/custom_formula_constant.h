// A constant given by a user's formula: its four names and the formula,
// kept both as the object it was read from and as the node tree built from
// it. Copies share both.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "constants/descriptors/constant_descriptor.h"

namespace kvp {

class ConfigNode;
class FormulaNode;
class Object;

class CustomFormulaConstant final : public ConstantDescriptor {
public:
    std::string name_short_text;
    std::string name_long_text;
    std::string algorithm_short;
    std::string algorithm_long;
    // The "Formula" value as read (usually an Object), written back as is.
    std::shared_ptr<const ConfigNode> formula_object;
    std::shared_ptr<const FormulaNode> formula_root;

    // The default: e by its formula {E : {}}.
    CustomFormulaConstant();
    CustomFormulaConstant(std::string name_short, std::string name_long, std::string algorithm_short,
                          std::string algorithm_long, std::shared_ptr<const ConfigNode> formula_object,
                          std::shared_ptr<const FormulaNode> formula_root);

    std::unique_ptr<ConstantDescriptor> clone() const override;
    ConstantId id() const override { return constant_custom; }
    std::string algorithm_key() const override { return "custom"; }
    const char* menu_id() const override { return "Menu-Custom-Algorithms"; }
    char color() const override { return 'R'; }
    std::string name_short() const override { return name_short_text; }
    std::string name_long() const override { return name_long_text; }
    std::string algorithm_name() const override { return algorithm_long; }
    // Asks for a formula file and loads it; false when cancelled (an empty
    // line or the end of input), not found or not loaded, the constant
    // then unchanged.
    bool prompt_parameter() override;
    // Loads the formula file `text` names (find_custom_formulas); raises
    // when the text is empty, nothing is found or the file does not load,
    // the constant then unchanged.
    void parse_parameter(const std::string& text) override;
    // The formula as object-notation text, then a pause.
    void algorithm_screen() const;
    // There is one algorithm, the formula: the menu only shows it.
    void algorithm_menu() override { algorithm_screen(); }
    // The formula's evaluator at precision_words in one "Formula" item.
    std::unique_ptr<ConstantAlgorithmB> make_ram_algorithm(uint64_t tasks, int flag) const override;
    // The formula's swap evaluator, built for settings.planning() at
    // precision_words, in one "Formula" item; null when a node of the tree
    // has no swap-mode form (Formulas::ModeNotSupportedException). Any
    // other failure of the build propagates.
    std::unique_ptr<ConstantAlgorithmS> make_swap_algorithm(const SwapSizingContext& settings,
                                                            int flag) const override;
    // Accepts "custom" or "0"; stores nothing.
    void set_algorithm(const std::string& text) override;
    // "NameShort", "NameLong", "AlgorithmShort", "AlgorithmLong", then
    // "Formula" (a deep copy of the formula object).
    std::unique_ptr<Object> write_constant() const override;
};

// The folder the formula files are also looked for in, with its trailing
// separator (empty: none). The program sets the executable's folder.
void set_formula_program_folder(std::string folder);

// The 14 places `path` may name a formula file, in the order they are tried:
// as typed, beside the executable, in its "Custom Formulas/" and "Test
// Formulas/", and the same one level up; each also with ".cfg".
std::array<std::string, 14> formula_candidate_paths(const std::string& path, const std::string& folder);

// Where a formula file is looked for, and the example formulas of the
// program's "Custom Formulas/" (or the one a folder up) by name: the lines a
// file not found adds.
std::string formula_search_note();

// The first candidate that can be read, parsed; null when none is there. A
// file that is found but does not parse raises its error and ends the
// search; when none can be read but one is there (a device, a folder, one
// that may not be read), the error of the first such is raised: it was
// found, and why it cannot be read is the truth.
std::unique_ptr<ConfigNode> find_custom_formulas(const std::string& path);

// Built from a formula file's object or a saved "Constant" object (label
// "Constant"); the names are read, then checked (a refused one placed at its
// key's line), then the formula is loaded.
std::unique_ptr<CustomFormulaConstant> load_custom_formula_constant(const ConfigNode& node);

// At most 50 characters, no control characters; short names also none of
// the characters " * / : < > ? \ |. InvalidParametersException with the key
// as operation name.
void validate_short_name(const std::string& key, const std::string& value);
void validate_long_name(const std::string& key, const std::string& value);

}  // namespace kvp
