// Arithmetic formulas as a file writes them, loaded, built for a precision
// and run in exactly their evaluators' figures, against MPFR.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "config/object_parser.h"
#include "constants/constants_fixture.h"
#include "constants/series/node_evaluators.h"
#include "formulas/formula_node.h"

namespace kvp {
namespace loaded_arithmetic {
namespace {

using test::ConstantRun;
using test::MpfrValue;

// Takes each formula from text to number: the text is wrapped as a file entry, parsed, loaded into
// a node tree and turned into an evaluator for n words, which then runs in buffers of just the
// sizes it reported. The result is compared with a closed form computed by MPFR. A second test
// only builds evaluators and compares their sizes, because its exponents are far too large to run.
// Both tests build with this one value, which also sets up the context of the runs.
constexpr uint64_t tds = 2;

// The parsed file and the node tree are destroyed on return, so the evaluator handed back has to
// stand without them.
std::unique_ptr<FormulaEvaluatorB> build(const std::string& text, uint64_t n) {
    const std::unique_ptr<ConfigNode> file = parse_config_document("{Formula : " + text + "}");
    const std::unique_ptr<FormulaNode> root = load_function(nullptr, file->expect_object("").get("Formula"));
    return root->make_evaluator_b(n, tds);
}

struct Case {
    const char* text;
    std::function<void(mpfr_ptr)> want;  // null: zero
};

// Sets r to a/b. The numerator goes in first and is divided in place, so the quotient is rounded
// once as long as r can hold a exactly; b must not be zero.
void q(mpfr_ptr r, long a, long b) {
    mpfr_set_si(r, a, MPFR_RNDN);
    mpfr_div_si(r, r, b, MPFR_RNDN);
}

class LoadedArithmetic : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Digits, LoadedArithmetic, ::testing::Values(1000, 100000),
                         [](const auto& info) { return std::to_string(info.param) + "digits"; });

TEST_P(LoadedArithmetic, ValuesEqualMpfr) {
    // Counts 19.2 decimal digits to a 64-bit word, slightly under the true 19.27, and adds 4
    // words: 1000 digits give 52 + 4 = 56, and 100000 give 5208 + 4 = 5212.
    const uint64_t n = GetParam() * 10 / 192 + 4;
    const ComputeContext parameters = test::constants_context(tds);
    // The expected values are worked out by hand: 1 - 3/7 = 4/7, 7^5 = 16807, and the fifth power
    // of the root of 2 is 4 times that root. Shifts by 64 and 65 cover a whole word and a word
    // plus one bit. The combination of 1/3 with its own negative must cancel completely.
    const std::vector<Case> cases = {
        {"{Divide : [1 3]}", [](mpfr_ptr r) { q(r, 1, 3); }},
        {"{Shift : [{Divide : [1 3]} -1]}", [](mpfr_ptr r) { q(r, 1, 6); }},
        {"{Shift : [{Divide : [1 3]} 64]}", [](mpfr_ptr r) { q(r, 1, 3), mpfr_mul_2ui(r, r, 64, MPFR_RNDN); }},
        {"{Shift : [{Divide : [1 3]} 65]}", [](mpfr_ptr r) { q(r, 1, 3), mpfr_mul_2ui(r, r, 65, MPFR_RNDN); }},
        {"{LinearCombination : [[1 {Divide : [1 3]}] [-1 {Divide : [1 3]}]]}", nullptr},
        {"{LinearCombination : [[-3 {Divide : [1 7]}]]}", [](mpfr_ptr r) { q(r, -3, 7); }},
        {"{LinearCombination : [[-3 {Divide : [1 7]}] [1 {Integer : 1}]]}", [](mpfr_ptr r) { q(r, 4, 7); }},
        {"{Power : [-3 3]}", [](mpfr_ptr r) { mpfr_set_si(r, -27, MPFR_RNDN); }},
        {"{Power : [-2 -1]}", [](mpfr_ptr r) { q(r, -1, 2); }},
        {"{Power : [7 -5]}", [](mpfr_ptr r) { q(r, 1, 16807); }},
        {"{Power : [{Integer : 7} -5]}", [](mpfr_ptr r) { q(r, 1, 16807); }},
        {"{Power : [{Sqrt : 2} 5]}",
         [](mpfr_ptr r) { mpfr_sqrt_ui(r, 2, MPFR_RNDN), mpfr_mul_ui(r, r, 4, MPFR_RNDN); }},
        {"{Power : [{Sqrt : 2} -2]}", [](mpfr_ptr r) { q(r, 1, 2); }},
        {"{Power : [{Divide : [2 3]} 3]}", [](mpfr_ptr r) { q(r, 8, 27); }},
        {"{Multiply : [{Divide : [1 3]} {Divide : [1 7]} -2]}", [](mpfr_ptr r) { q(r, -2, 21); }},
        {"{Divide : [{Integer : 1} {Divide : [7 3]}]}", [](mpfr_ptr r) { q(r, 3, 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<FormulaEvaluatorB> e;
        // A refused formula is reported with the function and message of its exception. FAIL also
        // returns from the test, so the remaining cases of that run are skipped.
        try {
            e = build(c.text, n);
        } catch (const StringException& x) {
            FAIL() << x.function << ": " << x.message;
        }
        ConstantRun run(e->result_words, e->workspace_bytes);
        bool separated = true;
        const VariableTableB scope;
        e->run(separated, parameters, nullptr, scope, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        // A case built with nullptr holds an empty function, which tests false. Zero is recognised
        // by its length of 0, and there is no oracle value to compare.
        if (!c.want) {
            EXPECT_EQ(run.D.view.length, 0u);
            continue;
        }
        MpfrValue want(test::oracle_bits(n));
        c.want(want);
        // Agreement is asked to one word less than the evaluator was built for, leaving the last
        // word for rounding error.
        EXPECT_TRUE(test::agrees_to(run.D.view, want, n - 1));
    }
}

// The exponent of an integer power changes no figure: nothing is sized by
// it, so nothing can wrap.
TEST(LoadedArithmetic, HugeExponentBuildsWithTheFiguresOfASmallOne) {
    const auto small = build("{Power : [3 7]}", 100);
    // The exponent is 2^62, so a size multiplied by it would soon wrap: four times it is 2^64,
    // which is 0 in 64 bits.
    const auto huge = build("{Power : [3 4611686018427387904]}", 100);
    EXPECT_EQ(huge->result_words, small->result_words);
    EXPECT_EQ(huge->workspace_bytes, small->workspace_bytes);
    // Set against another negative exponent, so nothing is claimed about positive and negative
    // powers needing equal workspace.
    const auto inverse = build("{Power : [3 -4611686018427387904]}", 100);
    EXPECT_EQ(inverse->workspace_bytes, build("{Power : [3 -7]}", 100)->workspace_bytes);
}

}  // namespace
}  // namespace loaded_arithmetic
}  // namespace kvp
