#include "formulas/custom_formula_constant.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "config/object.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/series/node_evaluators.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/unicode.h"
#include "formulas/formula_node.h"
#include "platform/files/config_file.h"
#include "platform/files/file_calls.h"
#include "platform/files/paths.h"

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

std::string formula_program_folder;

}  // namespace

void set_formula_program_folder(std::string folder) { formula_program_folder = std::move(folder); }

std::array<std::string, 14> formula_candidate_paths(const std::string& path, const std::string& folder) {
    static const char* const places[] = {"",
                                         "Custom Formulas/",
                                         "Test Formulas/",
                                         "../",
                                         "../Custom Formulas/",
                                         "../Test Formulas/"};
    std::array<std::string, 14> candidates;
    candidates[0] = path;
    candidates[1] = path + ".cfg";
    size_t next = 2;
    for (const char* place : places) {
        candidates[next++] = folder + place + path;
        candidates[next++] = folder + place + path + ".cfg";
    }
    return candidates;
}

std::string formula_search_note() {
    std::string note =
        "\nLooked for it as given and with \".cfg\", beside the program and in its \"Custom Formulas/\" and "
        "\"Test Formulas/\", also one folder up.";
    for (const char* place : {"Custom Formulas/", "../Custom Formulas/"}) {
        std::vector<std::string> names;
        for (const std::string& name : list_directory(formula_program_folder + place)) {
            if (name.size() > 4 && name.ends_with(".cfg")) names.push_back(name.substr(0, name.size() - 4));
        }
        if (names.empty()) continue;
        std::sort(names.begin(), names.end());
        note += "\nExample formulas (custom:<name>):";
        for (const std::string& name : names) note += " " + name;
        break;
    }
    return note;
}

std::unique_ptr<ConfigNode> find_custom_formulas(const std::string& path) {
    std::unique_ptr<ConfigNode> found;
    std::optional<FileIO::FileException> unreadable;
    for (const std::string& candidate : formula_candidate_paths(path, formula_program_folder)) {
        try {
            found = parse_config_text(candidate);
        } catch (const FileIO::FileException& failure) {
            struct stat info;
            if (!unreadable && file_calls().stat(candidate.c_str(), &info) == 0) unreadable.emplace(failure);
            continue;
        }
        Console::println();
        Console::print_label_value_line("Opening", candidate, ' ');
        break;
    }
    Console::println_color("\n", ' ');
    if (!found && unreadable) throw *unreadable;
    return found;
}

void validate_short_name(const std::string& key, const std::string& value) { validate_name(key, value, true); }

void validate_long_name(const std::string& key, const std::string& value) { validate_name(key, value, false); }

CustomFormulaConstant::CustomFormulaConstant()
    : name_short_text("e"),
      name_long_text("e"),
      algorithm_short("exp(1)"),
      algorithm_long("Taylor Series of exp(1)") {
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
        throw_invalid_parameters("", "Invalid Algorithm: " + text + "\nValid algorithms of custom: custom (0)");
    }
}

namespace {

// Takes the names and the formula of a newly loaded constant; the precision
// stays.
void take_formula(CustomFormulaConstant& to, CustomFormulaConstant&& from) {
    to.name_short_text = std::move(from.name_short_text);
    to.name_long_text = std::move(from.name_long_text);
    to.algorithm_short = std::move(from.algorithm_short);
    to.algorithm_long = std::move(from.algorithm_long);
    to.formula_object = std::move(from.formula_object);
    to.formula_root = std::move(from.formula_root);
}

}  // namespace

bool CustomFormulaConstant::prompt_parameter() {
    Console::println_color("\n\n", ' ');
    Console::println_color("Custom Constant with User-Defined Formula:\n\n", 'P');
    Console::println_color("Enter Path of Formula File:  (enter nothing to cancel)", 'w');
    Console::println_color("Examples can be found in the \"Custom Formulas\" folder.\n", ' ');
    Console::print("File: ", ' ');
    // The end of input reads as an empty line: nobody is there to answer.
    const std::string path = Console::read_path('T');
    if (path.empty()) return false;
    try {
        std::unique_ptr<ConfigNode> file = find_custom_formulas(path);
        if (!file) {
            Console::print_warning("File not found.");
            Console::pause(' ');
            return false;
        }
        Console::println();
        Console::print_label_value_line("Opening", path, ' ');
        Console::println();
        take_formula(*this, std::move(*load_custom_formula_constant(*file)));
    } catch (const Exception& failure) {
        failure.print();
        Console::pause(' ');
        return false;
    }
    return true;
}

void CustomFormulaConstant::parse_parameter(const std::string& text) {
    if (text.empty()) throw_invalid_parameters("", "No formula file specified.");
    std::unique_ptr<ConfigNode> file = find_custom_formulas(text);
    if (!file) throw FileIO::FileException(nullptr, text, "File not found." + formula_search_note());
    take_formula(*this, std::move(*load_custom_formula_constant(*file)));
}

void CustomFormulaConstant::algorithm_screen() const {
    Console::println_color("Custom Formula:\n", ' ');
    Console::println_color(formula_object->to_text(0), 'T');
    Console::pause(' ');
}

std::unique_ptr<ConstantAlgorithmB> CustomFormulaConstant::make_ram_algorithm(uint64_t tasks, int) const {
    const uint64_t task_count = tasks == 0 ? 1 : tasks;
    return FormulaAlgorithmB::custom(algorithm_short, algorithm_long,
                                     formula_root->make_evaluator_b(precision_words, task_count), precision_words,
                                     task_count);
}

std::unique_ptr<ConstantAlgorithmS> CustomFormulaConstant::make_swap_algorithm(const SwapSizingContext& settings,
                                                                               int) const {
    std::unique_ptr<FormulaEvaluatorS> root;
    try {
        root = formula_root->make_evaluator_s(settings.planning(), precision_words);
    } catch (const Formulas::ModeNotSupportedException&) {
        return nullptr;
    }
    return FormulaAlgorithmS::custom(algorithm_short, algorithm_long, std::move(root), settings, precision_words);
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
    // A refused name is placed at its key's line.
    const auto check = [&](void (*validate)(const std::string&, const std::string&), const char* key,
                           const std::string& name) {
        try {
            validate(key, name);
        } catch (StringException& failure) {
            place_failure(failure, object, object.key_line(key));
            throw;
        }
    };
    check(validate_short_name, "NameShort", name_short);
    check(validate_short_name, "AlgorithmShort", algorithm_short);
    check(validate_long_name, "NameLong", name_long);
    check(validate_long_name, "AlgorithmLong", algorithm_long);
    const ConfigNode& formula = object.get("Formula");
    std::shared_ptr<const FormulaNode> root = load_function(nullptr, formula);
    std::shared_ptr<const ConfigNode> kept = formula.clone();
    return std::make_unique<CustomFormulaConstant>(std::move(name_short), std::move(name_long),
                                                   std::move(algorithm_short), std::move(algorithm_long),
                                                   std::move(kept), std::move(root));
}

}  // namespace kvp
