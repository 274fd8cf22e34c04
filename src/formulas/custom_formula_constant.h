// A constant given by a user's formula: its four names and the formula,
// kept both as the object it was read from and as the node tree built from
// it. Copies share both.
#pragma once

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

    // The default: 1 / sqrt(2) by "Newton", with the formula {E : {}}.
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
    // Accepts "custom" or "0"; stores nothing.
    void set_algorithm(const std::string& text) override;
    // "NameShort", "NameLong", "AlgorithmShort", "AlgorithmLong", then
    // "Formula" (a deep copy of the formula object).
    std::unique_ptr<Object> write_constant() const override;
};

// Built from a formula file's object or a saved "Constant" object (label
// "Constant"); the names are read, then checked, then the formula is loaded.
std::unique_ptr<CustomFormulaConstant> load_custom_formula_constant(const ConfigNode& node);

// At most 50 characters, no control characters; short names also none of
// the characters " * / : < > ? \ |. InvalidParametersException with the key
// as operation name.
void validate_short_name(const std::string& key, const std::string& value);
void validate_long_name(const std::string& key, const std::string& value);

}  // namespace kvp
