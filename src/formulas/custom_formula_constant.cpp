#include "formulas/custom_formula_constant.h"

#include <cstring>

#include "config/object.h"
#include "core/raise.h"
#include "core/unicode.h"
#include "formulas/formula_node.h"

namespace kvp {

namespace {

constexpr size_t max_name_characters = 50;

// Characters that cannot appear in a file name on some system; the short
// names end up in file names.
constexpr char file_name_forbidden[] = "\"*/:<>?\\|";

void validate_name(const std::string& key, const std::string& value, bool short_name) {
    if (utf8_to_utf32(value).size() > max_name_characters) {
        throw_invalid_parameters(key.c_str(), "String cannot be longer than 50 characters.");
    }
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32) {
            throw_invalid_parameters(key.c_str(), "Control characters are not allowed in name.");
        }
        if (byte == 127) {
            throw_invalid_parameters(key.c_str(), "ASCII 127 is not allowed in name.");
        }
        if (short_name && std::strchr(file_name_forbidden, c) != nullptr) {
            throw_invalid_parameters(key.c_str(), std::string("Invalid character in name: ") + c);
        }
    }
}

}  // namespace

void validate_short_name(const std::string& key, const std::string& value) { validate_name(key, value, true); }

void validate_long_name(const std::string& key, const std::string& value) { validate_name(key, value, false); }

CustomFormulaConstant::CustomFormulaConstant()
    : name_short_text("invsqrt(2)"),
      name_long_text("1 / sqrt(2)"),
      algorithm_short("Newton"),
      algorithm_long("Newton's Method") {
    auto object = Object::create();
    object->add_object("E");
    formula_root = load_function(nullptr, *object);
    formula_object = std::move(object);
}

CustomFormulaConstant::CustomFormulaConstant(std::string name_short, std::string name_long,
                                             std::string algorithm_short, std::string algorithm_long,
                                             std::shared_ptr<const ConfigNode> formula_object,
                                             std::shared_ptr<const FormulaNode> formula_root)
    : name_short_text(std::move(name_short)),
      name_long_text(std::move(name_long)),
      algorithm_short(std::move(algorithm_short)),
      algorithm_long(std::move(algorithm_long)),
      formula_object(std::move(formula_object)),
      formula_root(std::move(formula_root)) {}

std::unique_ptr<ConstantDescriptor> CustomFormulaConstant::clone() const {
    return std::make_unique<CustomFormulaConstant>(*this);
}

void CustomFormulaConstant::set_algorithm(const std::string& text) {
    if (text != "0" && text != "custom") {
        throw_invalid_parameters("", "Invalid Algorithm: " + text);
    }
}

std::unique_ptr<Object> CustomFormulaConstant::write_constant() const {
    auto object = Object::create();
    object->add_string("NameShort", name_short_text);
    object->add_string("NameLong", name_long_text);
    object->add_string("AlgorithmShort", algorithm_short);
    object->add_string("AlgorithmLong", algorithm_long);
    object->add_node("Formula", formula_object->clone());
    return object;
}

std::unique_ptr<CustomFormulaConstant> load_custom_formula_constant(const ConfigNode& node) {
    const Object& object = node.expect_object("Constant");
    std::string name_short = object.get_string("NameShort");
    std::string name_long = object.get_string("NameLong");
    std::string algorithm_short = object.get_string("AlgorithmShort");
    std::string algorithm_long = object.get_string("AlgorithmLong");
    validate_short_name("NameShort", name_short);
    validate_short_name("AlgorithmShort", algorithm_short);
    validate_long_name("NameLong", name_long);
    validate_long_name("AlgorithmLong", algorithm_long);
    const ConfigNode& formula = object.get("Formula");
    std::shared_ptr<const FormulaNode> root = load_function(nullptr, formula);
    std::shared_ptr<const ConfigNode> kept = formula.clone();
    return std::make_unique<CustomFormulaConstant>(std::move(name_short), std::move(name_long),
                                                   std::move(algorithm_short), std::move(algorithm_long),
                                                   std::move(kept), std::move(root));
}

}  // namespace kvp
