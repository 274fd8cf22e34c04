/*
 * Checks the constants that make_default_constant() builds when it is given nothing but an id. The
 * built-in ids are compared with a table of names, colours and written settings, and the custom
 * constant is taken apart down to its formula tree. Written settings are also read back through
 * read_constant_selection() and written again, so writer and reader are held to the same form. The
 * remaining tests cover ids that yield null and show that two constants made from one id share no
 * state.
 */
#include "constants/descriptors/constant_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "session/computation_records.h"
#include "formulas/custom_formula_constant.h"
#include "formulas/formula_node.h"

namespace kvp {
namespace {

using test::failure_of;

// Parsing and writing the expected text again gives it the writer's own spacing and line breaks.
// The tests can then keep their expectations on one line and still compare whole strings exactly.
std::string canonical_text(const std::string& text) {
    const char* cursor = text.c_str();
    uint64_t line = 0;
    return parse_config_value(cursor, line)->to_text();
}

// The "Constant" object of a settings record holding the constant.
std::string constant_text(ConstantId id) {
    ComputationSettings settings;
    // The id and the constant object are separate fields of the settings, so both are set and must
    // name the same constant.
    settings.constant_id = id;
    settings.constant = make_default_constant(id);
    return write_constant_config(settings)->to_text();
}

// One expected row. The written form goes through canonical_text() before it is compared, while
// the names must match character for character.
struct DefaultCase {
    ConstantId id;
    const char* written;
    char color;
    const char* name_long;
    const char* algorithm_name;
};

// The rows pin the id numbers themselves as well as the texts. Renumbering a constant or putting
// another algorithm first in its list fails here.
TEST(DefaultConstant, EachBuiltInIdStartsFromItsFirstAlgorithmAndDefaultArgument) {
    static const DefaultCase cases[] = {
        {0, R"~({ Constant : "sqrt" Argument : 2 Algorithm : "newton" })~", 'P', "Sqrt(2)", "Newton's Method"},
        {1, R"~({ Constant : "goldenratio" Algorithm : "newton" })~", 'P', "Golden Ratio", "Newton's Method"},
        {2, R"~({ Constant : "e" Algorithm : "exp(1)" })~", 'P', "e", "Taylor Series of exp(1)"},
        {3, R"~({ Constant : "pi" Algorithm : "chudnovsky" })~", 'G', "Pi", "Chudnovsky (1988)"},
        {4, R"~({ Constant : "log" Argument : 2 Algorithm : "machin-primary" })~", 'G', "Log(2)",
         "Primary Machin-like Formula (0 terms)"},
        {5, R"~({ Constant : "zeta3" Algorithm : "wedeniwski" })~", 'G', "Zeta(3) - Apery's Constant",
         "Wedeniwski (1998)"},
        {6, R"~({ Constant : "catalan" Algorithm : "pilehrood-short" })~", 'G', "Catalan's Constant",
         "Pilehrood (2010-short)"},
        {7, R"~({ Constant : "lemniscate" Algorithm : "agm-pi" })~", 'G', "Lemniscate Constant", "AGM-Pi"},
        {8, R"~({ Constant : "gamma" Algorithm : "brent-refined" })~", 'B', "Euler-Mascheroni Constant",
         "Brent-McMillan with Refinement ( n = 2^-1 )"},
        {9, R"~({ Constant : "brent" Argument : 0 Algorithm : "brent-refined" })~", 'B',
         "Euler-Mascheroni Constant (parameter override)", "Brent-McMillan with Refinement ( n = 2^-1 )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto constant = make_default_constant(c.id);
        ASSERT_TRUE(constant);
        EXPECT_EQ(constant->id(), c.id);
        EXPECT_EQ(constant->precision_words, 100u);
        EXPECT_EQ(constant->color(), c.color);
        EXPECT_EQ(constant->name_long(), c.name_long);
        EXPECT_EQ(constant->algorithm_name(), c.algorithm_name);
        // Algorithm is an index into the constant's list, so 0 is the first entry. The cast to a
        // reference throws std::bad_cast if the id produced something other than a
        // BuiltinConstant.
        EXPECT_EQ(dynamic_cast<const BuiltinConstant&>(*constant).algorithm, 0);
        EXPECT_EQ(constant_text(c.id), canonical_text(c.written));
    }
    // No Machin-like formula has been chosen yet, so both term counts are 0. The primary count is
    // the one seen as "(0 terms)" in the expected algorithm name above.
    const auto log = make_default_constant(constant_log);
    EXPECT_EQ(dynamic_cast<const LogConstant&>(*log).primary_formula.count, 0u);
    EXPECT_EQ(dynamic_cast<const LogConstant&>(*log).secondary_formula.count, 0u);
    // The temporary constant lives until the end of this full statement, so k must be read inside
    // it and no reference to the constant may be kept.
    EXPECT_EQ(dynamic_cast<const EulerGammaConstant&>(*make_default_constant(constant_gamma)).k, 0u);
}

TEST(DefaultConstant, DefaultsReadBackExceptTheUnsetBrentParameter) {
    // The range includes constant_custom, so the custom formula makes the same round trip as the
    // built-in constants.
    for (ConstantId id = 0; id <= constant_custom; id++) {
        SCOPED_TRACE(id);
        const std::string text = constant_text(id);
        const char* cursor = text.c_str();
        uint64_t line = 0;
        const auto node = parse_config_value(cursor, line);
        // New settings for each id keep a value read for an earlier constant from hiding one that
        // the reader failed to set.
        ComputationSettings settings;
        // The default "brent" is written with Argument 0, which the reader refuses. The failure is
        // the expected result, and the round trip below is skipped for this id.
        if (id == constant_brent) {
            // k must be chosen (1 to 63) before "brent" becomes a setting.
            const auto failure = failure_of([&] { read_constant_selection(settings, *node); });
            EXPECT_EQ(failure.message, "0 is out of range.");
            continue;
        }
        read_constant_selection(settings, *node);
        EXPECT_EQ(settings.constant_id, id);
        // Comparing the second text with the first also covers arguments and algorithm keys, which
        // the id check alone would miss.
        EXPECT_EQ(write_constant_config(settings)->to_text(), text);
    }
}

TEST(DefaultConstant, CustomConstantIsENamedAsItsFormula) {
    const auto constant = make_default_constant(constant_custom);
    ASSERT_TRUE(constant);
    const auto& custom = dynamic_cast<const CustomFormulaConstant&>(*constant);
    EXPECT_EQ(custom.precision_words, 100u);
    EXPECT_EQ(custom.key(), "custom");
    EXPECT_EQ(custom.algorithm_key(), "custom");
    EXPECT_EQ(custom.color(), 'R');
    EXPECT_EQ(custom.name_short(), "e");
    EXPECT_EQ(custom.name_long(), "e");
    EXPECT_EQ(custom.algorithm_name(), "Taylor Series of exp(1)");
    EXPECT_EQ(constant_text(constant_custom),
              canonical_text(R"~({ Constant : "custom" NameShort : "e" NameLong : "e")~"
                        R"~( AlgorithmShort : "exp(1)" AlgorithmLong : "Taylor Series of exp(1)")~"
                        R"~( Formula : { E : {} } })~"));

    const auto& formula = dynamic_cast<const Object&>(*custom.formula_object);
    // The formula is kept in two forms: formula_object is the configuration text's tree and
    // formula_root the parsed node. Both must describe the same single E term.
    ASSERT_EQ(formula.size(), 1u);
    EXPECT_EQ(formula.entries()[0]->key, "E");
    EXPECT_EQ(formula.entries()[0]->comment, "");
    EXPECT_TRUE(formula.get_object("E").empty());
    EXPECT_EQ(formula.get_object("E").comment(), "");
    const auto& root = dynamic_cast<const Formulas::ENode&>(*custom.formula_root);
    // The object under "E" is empty, yet the node has power 1, so a missing "Power" stands for 1.
    // Depth 0 and a null parent mark the node as the root.
    EXPECT_EQ(root.power, 1);
    EXPECT_EQ(root.depth, 0u);
    EXPECT_EQ(root.parent, nullptr);

    // The written formula is a copy: changing it leaves the constant alone.
    auto written = custom.write_constant();
    written->get_object("Formula").get_object("E").add_integer("Power", -1);
    EXPECT_TRUE(formula.get_object("E").empty());
}

TEST(DefaultConstant, IdsOutsideTheTableGiveNothing) {
    // The braced list compiles only if its elements have one type, so ConstantId has to be int
    // here. The list takes in both ends of that type and -1, so a lookup that checked only the
    // upper bound would fail.
    for (const ConstantId id : {11, 12, 1000, std::numeric_limits<ConstantId>::max(), -1,
                                std::numeric_limits<ConstantId>::min()}) {
        EXPECT_EQ(make_default_constant(id), nullptr) << id;
    }
}

TEST(DefaultConstant, EveryCallGivesAnIndependentObject) {
    for (ConstantId id = 0; id <= constant_custom; id++) {
        SCOPED_TRACE(id);
        auto a = make_default_constant(id);
        auto b = make_default_constant(id);
        ASSERT_NE(a.get(), b.get());
        // The change is made to one object and looked for in the other. A cached or shared
        // constant would show 5000 in b as well.
        a->set_precision(5000);
        EXPECT_EQ(b->precision_words, 100u);
        // The custom constant gives a null pointer here and is passed over, as is a constant with
        // a single algorithm, which has no index 1 to select.
        if (auto* builtin = dynamic_cast<BuiltinConstant*>(a.get()); builtin && builtin->algorithms().size() > 1) {
            builtin->set_algorithm("1");
            EXPECT_EQ(dynamic_cast<BuiltinConstant&>(*b).algorithm, 0);
        }
    }
    const auto a = make_default_constant(constant_custom);
    const auto b = make_default_constant(constant_custom);
    // These compare the pointers, not the contents: the two formulas are equal in value but must
    // be separate objects.
    EXPECT_NE(dynamic_cast<const CustomFormulaConstant&>(*a).formula_object,
              dynamic_cast<const CustomFormulaConstant&>(*b).formula_object);
    EXPECT_NE(dynamic_cast<const CustomFormulaConstant&>(*a).formula_root,
              dynamic_cast<const CustomFormulaConstant&>(*b).formula_root);
}

}  // namespace
}  // namespace kvp
