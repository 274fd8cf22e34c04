// The descriptors of every constant, the custom one included: it comes from
// the maker that formulas hand over at start-up.
#include "constants/descriptors/constant_descriptor.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/descriptors/constant_text.h"
#include "constants/series/node_evaluators.h"
#include "core/exceptions.h"
#include "formulas/custom_formula_constant.h"
#include "formulas/formula_node.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::failure_of;
using namespace test::descriptors;

// Looks keys up in both directions. Several keys may lead to one id, as "zeta3", "apery" and
// "zeta(3)" all give 5, but an id gives back a single key.
TEST(ConstantKeys, KeysAndAliasesGiveTheirIdsExactly) {
    const std::pair<const char*, ConstantId> keys[] = {
        {"sqrt", 0},   {"goldenratio", 1}, {"phi", 1},    {"e", 2},        {"pi", 3},
        {"log", 4},    {"zeta3", 5},       {"apery", 5},  {"zeta(3)", 5},  {"catalan", 6},
        {"lemniscate", 7}, {"gamma", 8},   {"brent", 9},  {"custom", 10},
    };
    for (const auto& [key, id] : keys) {
        EXPECT_EQ(constant_id_from_key(key), id) << key;
    }
    // Walks the ids rather than the table, so a newly added id is tested here even with no row
    // above. The key must lead back to the same id, and the default descriptor must report that
    // key as its own.
    for (ConstantId id = 0; id < constant_count; id++) {
        EXPECT_EQ(constant_id_from_key(constant_key_from_id(id)), id);
        EXPECT_EQ(make_default_constant(id)->key(), constant_key_from_id(id));
    }
    // Matching is exact: case counts, an inner space counts, and the trailing space in "sqrt " is
    // not trimmed.
    for (const char* wrong : {"Pi", "PI", "Zeta3", "golden ratio", "", "sqrt "}) {
        const auto failure = failure_of([&] { constant_id_from_key(wrong); });
        EXPECT_EQ(failure.type, "InvalidParametersException") << wrong;
        EXPECT_EQ(failure.function, "");
        // The refusal lists every accepted key, aliases included, in the table's order. Adding a
        // key or alias therefore changes this text too.
        EXPECT_EQ(failure.message, std::string("Invalid Constant: ") + wrong +
                                       "\nValid constants: sqrt, goldenratio, phi, e, pi, log, zeta3, apery, zeta(3), "
                                       "catalan, lemniscate, gamma, brent, custom");
    }
}

TEST(ConstantKeys, MenuIdsColoursAndLongNames) {
    struct Row {
        const char* menu_id;
        char color;
        const char* name_short;
        const char* name_long;
    };
    // The position of a row is the id it describes, so rows must stay in id order with one for
    // each id. Ids 8 and 9 share menu, colour and short name; only the long name tells them apart.
    const Row rows[] = {
        {"Menu-Sqrt-Algorithms", 'P', "Sqrt(2)", "Sqrt(2)"},
        {"Menu-Goldenratio-Algorithms", 'P', "Golden Ratio", "Golden Ratio"},
        {"Menu-E-Algorithms", 'P', "e", "e"},
        {"Menu-Pi-Algorithms", 'G', "Pi", "Pi"},
        {"Menu-Log-Algorithms", 'G', "Log(2)", "Log(2)"},
        {"Menu-Zeta3-Algorithms", 'G', "Zeta(3)", "Zeta(3) - Apery's Constant"},
        {"Menu-Catalan-Algorithms", 'G', "Catalan", "Catalan's Constant"},
        {"Menu-Lemniscate-Algorithms", 'G', "Lemniscate", "Lemniscate Constant"},
        {"Menu-Brent-Algorithms", 'B', "Euler's Constant", "Euler-Mascheroni Constant"},
        {"Menu-Brent-Algorithms", 'B', "Euler's Constant", "Euler-Mascheroni Constant (parameter override)"},
        {"Menu-Custom-Algorithms", 'R', "e", "e"},
    };
    for (ConstantId id = 0; id < constant_count; id++) {
        SCOPED_TRACE(id);
        const auto constant = make_default_constant(id);
        EXPECT_EQ(std::string(constant->menu_id()), rows[id].menu_id);
        EXPECT_EQ(constant->color(), rows[id].color);
        EXPECT_EQ(constant->name_short(), rows[id].name_short);
        EXPECT_EQ(constant->name_long(), rows[id].name_long);
        EXPECT_EQ(constant->max_digits(), 1000000000000050u);
    }
}

// Every constant, with a parameter and an algorithm other than the
// defaults where it has them, comes back from its own object.
TEST(ConstantObject, EveryDescriptorWritesAndReadsItselfBack) {
    for (ConstantId id = 0; id < constant_count; id++) {
        SCOPED_TRACE(id);
        auto constant = make_default_constant(id);
        // The parameter is 2^63 - 1, the largest signed 64-bit value, so a loss of digits on the
        // way through the text would show.
        if (id == constant_sqrt) constant->parse_parameter("9223372036854775807");
        if (id == constant_log) constant->parse_parameter("10");
        if (id == constant_brent) constant->parse_parameter("20");
        // The cast gives null for a descriptor that is not a BuiltinConstant, which then keeps the
        // algorithm it was made with.
        if (auto* builtin = dynamic_cast<BuiltinConstant*>(constant.get())) {
            // The algorithm is chosen by its position, passed as text. The last one is taken;
            // where the list holds one entry, that is position 0, the same as the first.
            builtin->set_algorithm(std::to_string(builtin->algorithms().size() - 1));
        }
        const std::string text = constant_text(*constant);
        auto [read_id, read] = read_text(text);
        EXPECT_EQ(read_id, id);
        // Stops the test here on null, because the lines below dereference the result.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->precision_words, 100u);
        EXPECT_EQ(read->key(), constant->key());
        EXPECT_EQ(read->algorithm_key(), constant->algorithm_key());
        EXPECT_EQ(read->name_short(), constant->name_short());
        // Writing the descriptor again must give the same text, which also covers what was written
        // but has no comparison of its own above, such as the parameter.
        EXPECT_EQ(constant_text(*read), text);
    }
    const auto [id, brent] = read_text(R"({ Constant : "brent" Argument : 20 Algorithm : "brent-original" })");
    // Argument 20 arrives as k and shows again as the exponent in the algorithm's name. The cast
    // is to a reference, so a descriptor of another type throws instead of giving null.
    EXPECT_EQ(dynamic_cast<const EulerGammaOverrideConstant&>(*brent).k, 20u);
    EXPECT_EQ(brent->algorithm_name(), "Brent-McMillan ( n = 2^20 )");
}

TEST(ConstantAlgorithmObjects, ConstantsNotThereYetSaySo) {
    // Euler's constant is there; its k, never derived without a precision,
    // is 0, whose refined plan (k - 1) cannot be.
    const auto gamma = make_default_constant(constant_gamma);
    // The refusal names the range this size and algorithm take.
    const std::string refusal = message_of([&] { gamma->make_ram_algorithm(1, 0); });
    EXPECT_TRUE(refusal.starts_with("0 is out of range.\nValid arguments at this size with this algorithm: "))
        << refusal;
    // The built-in constants' swap forms are there (tests/constants/algorithms).
    // The custom constant's swap form is there exactly when its formula's is.
    const auto custom = make_default_constant(constant_custom);
    const SwapSizingContext settings;
    // Stays true unless the tree throws ModeNotSupportedException. Another kind of exception is
    // not caught and fails the test, so it can't pass for a missing swap form.
    bool tree_has_swap_form = true;
    try {
        (void)dynamic_cast<const CustomFormulaConstant&>(*custom).formula_root->make_evaluator_s(
            settings.planning(), custom->precision_words);
    } catch (const Formulas::ModeNotSupportedException&) {
        tree_has_swap_form = false;
    }
    // The two sides report absence differently: the tree throws, the descriptor returns null. The
    // test ties them together without fixing which answer is right for the default formula.
    EXPECT_EQ(custom->make_swap_algorithm(settings, 0) != nullptr, tree_has_swap_form);
}

}  // namespace
}  // namespace kvp
