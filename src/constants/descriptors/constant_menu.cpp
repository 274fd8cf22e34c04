/*
 * Prints the table of constants and turns a choice, typed as a number or given as a key, into an
 * id with its descriptor. The menu draws its rows from one table indexed by id, then asks until a
 * descriptor can be built. Both ways of choosing work on a local descriptor and write to the
 * caller's pair in their last two statements, so a declined prompt or an exception before that
 * changes nothing.
 */
#include "constants/descriptors/constant_menu.h"

#include <cstdint>

#include "core/console.h"
#include "core/console_input.h"
#include "core/text_format.h"

namespace kvp {

namespace {

// A row with a difficulty must also have a non-null value, because print_constant_row pads the
// value whenever the difficulty is present.
struct ConstantRow {
    const char* key;
    char color;
    const char* name;
    const char* value;       // null: absent
    const char* difficulty;  // null: absent
};

// Rows are found by using the id as the index, so their order must follow the numbering of the
// ids. The number printed comes from the key instead.
constexpr ConstantRow constant_rows[constant_count] = {
    {"sqrt", 'P', "Sqrt(n)", "", "  1.46"},
    {"goldenratio", 'P', "Golden Ratio", "1.618034...", "  1.46"},
    {"e", 'P', "e", "2.718281...", "  3.88 / 3.88"},
    {"pi", 'G', "Pi", "3.141592...", "  13.2 / 19.9"},
    {"log", 'G', "Log(n)", "", "> 35.7"},
    {"zeta3", 'G', "Zeta(3) (Apery's Constant)", "1.202056...", "  62.8 / 65.7"},
    {"catalan", 'G', "Catalan's Constant", "0.915965...", "  78.0 / 105."},
    {"lemniscate", 'G', "Lemniscate", "5.244115...", "  60.4 / 124. / 154."},
    {"gamma", 'B', "Euler-Mascheroni Constant", "0.577215...", "  383. / 574."},
    {"brent", 'B', "Euler-Mascheroni Constant (parameter override)", nullptr, nullptr},
    {"custom", 'R', "Custom constant with user-defined formula.", nullptr, nullptr},
};

// Both ends are included, so passing the same id twice prints one row.
void print_rows(ConstantId first, ConstantId last) {
    for (ConstantId id = first; id <= last; id++) print_constant_row(id);
}

}  // namespace

void print_constant_row(ConstantId id) {
    const ConstantRow& row = constant_rows[id];
    Console::set_color(row.color);
    const std::string number = std::to_string(constant_id_from_key(row.key));
    // A one-digit number gets two spaces and a two-digit number one. The size test keeps the
    // unsigned subtraction from wrapping when the number has more than three digits.
    std::string line = std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number;
    line += std::string(9, ' ') + pad_right(row.name, 28);
    line += row.value != nullptr && row.value[0] != '\0' ? "= " : "  ";
    if (row.difficulty != nullptr) line += pad_right(row.value, 16) + row.difficulty;
    Console::print(line + "\n");
}

void Menu_SelectConstant(ConstantId& id, std::unique_ptr<ConstantDescriptor>& constant) {
    Console::println_color("Compute a Constant: (in ascending order of difficulty to compute)", 'w');
    Console::println();
    Console::print("  #         Constant                      Value        Approximate Difficulty*\n");
    Console::println();
    Console::println_color("Fast Constants:", 'w');
    print_rows(constant_sqrt, constant_e);
    Console::set_color('w');
    Console::println_color("Moderate Constants:", 'w');
    print_rows(constant_pi, constant_lemniscate);
    Console::println_color("Slow Constants:", 'w');
    print_rows(constant_gamma, constant_gamma);
    Console::println_color("Other:", 'w');
    print_rows(constant_brent, constant_custom);
    Console::println();
    Console::println_color("*Actual numbers will vary. Radix conversion = 1.00", 'w');
    Console::println();
    Console::print("Enter your choice:\n");

    ConstantId chosen = 0;
    std::unique_ptr<ConstantDescriptor> descriptor;
    // An id for which make_default_constant gives no descriptor leads to the question being asked
    // again.
    while (!descriptor) {
        // Checked before narrowing, so a large answer never wraps onto an id.
        const uint64_t answer =
            Console::scan_int_range("option: ", 0, static_cast<uint64_t>(constant_count) - 1, 'T');
        chosen = static_cast<ConstantId>(answer);
        descriptor = make_default_constant(chosen);
    }
    if (!descriptor->prompt_parameter()) return;
    id = chosen;
    constant = std::move(descriptor);
}

void select_constant(ConstantId& id, std::unique_ptr<ConstantDescriptor>& constant, const std::string& key,
                     const std::string& parameter_text) {
    const ConstantId chosen = constant_id_from_key(key);
    std::unique_ptr<ConstantDescriptor> descriptor = make_default_constant(chosen);
    descriptor->parse_parameter(parameter_text);
    id = chosen;
    constant = std::move(descriptor);
}

}  // namespace kvp
