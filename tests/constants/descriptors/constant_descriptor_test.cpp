/*
 * Drives constant descriptors through their base interface: make_default_constant or the test
 * helper read_text supplies one, set_algorithm, parse_parameter, prompt_parameter or set_precision
 * changes it, and the result is read back as a key, a name, a written object or, after a
 * dynamic_cast, a parameter. Refusals are compared by their complete message, so a reworded
 * message in the descriptors has to be changed in these tables too. Where a text is refused, the
 * tests also look at the descriptor afterwards, because a failed change has to leave the earlier
 * value in place.
 */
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
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::failure_of;
using namespace test::descriptors;

// An algorithm can be named by its key or by its decimal index, and both forms end in the same
// stored choice. For pi, "2" selects the entry that the error text below lists as
// "chudnovsky-reduced (2)".
TEST(ConstantAlgorithms, KeysAndDecimalIndexesSelectAndWriteTheKey) {
    struct Case {
        ConstantId id;
        const char* text;
        const char* key;
        const char* name;
    };
    const Case cases[] = {
        {constant_pi, "2", "chudnovsky-reduced", "Chudnovsky (1988) (reduced memory)"},
        {constant_pi, "ramanujan-reduced", "ramanujan-reduced", "Ramanujan (1910) (reduced memory)"},
        {constant_catalan, "1", "guillera2019", "Guillera (2019)"},
        {constant_catalan, "huvent", "huvent", "Huvent (2006)"},
        {constant_e, "1", "exp(-1)", "Taylor Series of exp(-1)"},
        {constant_zeta3, "az", "az", "Amdeberhan-Zeilberger (1997)"},
        {constant_lemniscate, "2", "sebah", "Sebah's formula"},
        {constant_log, "1", "machin-secondary", "Secondary Machin-like Formula (0 terms)"},
        {constant_sqrt, "0", "newton", "Newton's Method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto constant = make_default_constant(c.id);
        constant->set_algorithm(c.text);
        EXPECT_EQ(constant->algorithm_key(), c.key);
        EXPECT_EQ(constant->algorithm_name(), c.name);
        // The written object holds the key even when the index was given: "2" for pi goes in and
        // "chudnovsky-reduced" comes out.
        EXPECT_EQ(constant->write_constant()->get_string("Algorithm"), c.key);
    }
    // Near misses of a valid text. "4" is one past the last index of pi, "Chudnovsky" differs from
    // the key by its capital, and "02" and " 0" show that an index must be spelled exactly, while
    // parse_parameter does accept leading zeros. An empty text is refused too and does not mean
    // the default.
    for (const char* wrong : {"4", "-1", "Chudnovsky", "02", " 0", ""}) {
        auto constant = make_default_constant(constant_pi);
        EXPECT_EQ(message_of([&] { constant->set_algorithm(wrong); }),
                  std::string("Invalid Algorithm: ") + wrong +
                      "\nValid algorithms of pi: chudnovsky (0), ramanujan (1), chudnovsky-reduced (2), "
                      "ramanujan-reduced (3)");
        // The refused text must leave the default algorithm selected.
        EXPECT_EQ(constant->algorithm_key(), "chudnovsky");
    }
    // The two lookups are each other's inverse, from key to index and from index to key; they are
    // called here without changing a descriptor.
    const CatalanConstant catalan;
    EXPECT_EQ(catalan.algorithm_index_from_key("lupas"), 4);
    EXPECT_EQ(std::string(catalan.algorithm_key_from_index(5)), "huvent");
}

// The key lists are compared as vectors, so the order counts as well: "Argument" has to come
// before "Algorithm".
TEST(ConstantObject, WrittenEntriesComeInTheirOwnCommentedObject) {
    EXPECT_EQ(make_constant_object("Constant")->comment(), "Constant");
    EXPECT_TRUE(make_constant_object("x")->empty());
    auto sqrt = make_default_constant(constant_sqrt);
    const auto written = sqrt->write_constant();
    EXPECT_EQ(written->comment(), "Constant");
    EXPECT_EQ(test::keys_of(*written), (std::vector<std::string>{"Argument", "Algorithm"}));
    EXPECT_EQ(test::keys_of(*make_default_constant(constant_pi)->write_constant()),
              (std::vector<std::string>{"Algorithm"}));
    // k of "gamma" is derived again from the precision, never written.
    auto gamma = make_default_constant(constant_gamma);
    // Setting a precision first makes gamma derive its k, so the check covers a descriptor that
    // really holds a derived value.
    gamma->set_precision(1000);
    EXPECT_EQ(test::keys_of(*gamma->write_constant()), (std::vector<std::string>{"Algorithm"}));
}

TEST(ConstantObject, ReadFailuresNameTheFirstFault) {
    // The row with both a square argument, 16, and the unknown algorithm "halley" fixes the order
    // of the checks: the algorithm is reported, not the argument. An argument read from an object
    // also gets other wording than a typed one: here 1 is "a perfect square" for sqrt, while
    // parse_parameter answers that it must be greater than 1. The valid ranges are not appended
    // here either.
    const std::pair<const char*, const char*> cases[] = {
        {R"({ Constant : "sqrt" Argument : 16 Algorithm : "newton" })", "16 is a perfect square."},
        {R"({ Constant : "sqrt" Argument : 0 Algorithm : "newton" })", "0 is out of range."},
        {R"({ Constant : "sqrt" Argument : -3 Algorithm : "newton" })", "-3 is out of range."},
        {R"({ Constant : "sqrt" Argument : 1 Algorithm : "newton" })", "1 is a perfect square."},
        {R"({ Constant : "sqrt" Argument : 16 Algorithm : "halley" })",
         "Invalid Algorithm: halley\nValid algorithms of sqrt: newton (0)"},
        {R"({ Constant : "log" Argument : 1 Algorithm : "machin-primary" })", "1 is out of range."},
        {R"({ Constant : "log" Argument : 2147483648 Algorithm : "0" })", "2147483648 is out of range."},
        {R"({ Constant : "brent" Argument : 64 Algorithm : "brent-refined" })", "64 is out of range."},
        {R"({ Constant : "brent" Argument : 0 Algorithm : "brent-refined" })", "0 is out of range."},
        {R"({ Constant : "Pi" Algorithm : "chudnovsky" })",
         "Invalid Constant: Pi\nValid constants: sqrt, goldenratio, phi, e, pi, log, zeta3, apery, zeta(3), catalan, "
         "lemniscate, gamma, brent, custom"},
        {R"({ Constant : "pi" Algorithm : "4" })",
         "Invalid Algorithm: 4\nValid algorithms of pi: chudnovsky (0), ramanujan (1), chudnovsky-reduced (2), "
         "ramanujan-reduced (3)"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const auto failure = failure_of([&] { read_text(text); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, message);
    }
    const auto [id, sqrt] = read_text(R"({ Constant : "sqrt" Argument : 2 Algorithm : "0" })");
    // The cast to a reference throws if read_text built another type, so this line checks the type
    // along with the argument. The algorithm was given as the index "0", which an object may hold
    // as well as the key.
    EXPECT_EQ(dynamic_cast<const SqrtConstant&>(*sqrt).argument, 2u);
    // Not an object, and a missing key: the parse errors of the object tree.
    EXPECT_EQ(failure_of([&] { read_text("12"); }).type, "EndOfStreamException");
    EXPECT_EQ(failure_of([&] { read_text(R"({ Algorithm : "newton" })"); }).type, "KeyNotFoundException");
}

// One row of the table below. For a refused text, value is the untouched default: 2 for sqrt and
// log, 0 for brent.
struct ParameterCase {
    ConstantId id;
    const char* text;
    std::string message;  // empty: accepted
    uint64_t value;       // the parameter afterwards
};

// Reads the parameter from whichever of the three types holds one. The pointer casts yield null on
// a mismatch and fall through; the last cast is to a reference, so a constant of some other type
// throws std::bad_cast instead of returning a made-up number.
uint64_t parameter_of(const ConstantDescriptor& constant) {
    if (auto* sqrt = dynamic_cast<const SqrtConstant*>(&constant)) return sqrt->argument;
    if (auto* log = dynamic_cast<const LogConstant*>(&constant)) return log->argument;
    return dynamic_cast<const EulerGammaOverrideConstant&>(constant).k;
}

TEST(ConstantParameter, TextsAreReadAsWholeNumbersAndRangeChecked) {
    // Every refusal of the shared reader ends naming the valid range.
    const std::string kSqrtRange = "\nValid arguments: 2 to 9,223,372,036,854,775,807";
    // The upper limit is 2^31 - 1, far below the 2^63 - 1 of sqrt, so the table needs overflow
    // rows of its own for log.
    const std::string kLogRange = "\nValid arguments: 2 to 2,147,483,647";
    // A size and an algorithm narrow the parameter of "brent" further.
    const std::string kBrentRange =
        "\nValid arguments: 1 to 63; each size and algorithm takes a narrower range, which a refused run names";
    // The spelling is judged before the sign and the size: "-5" is too small, but "-5x" is not a
    // whole number. A negative text stays "too small" however long it is. Several rows would turn
    // into valid arguments if they wrapped: 4294967298 is 2^32 + 2, 18446744073709551618 is 2^64 +
    // 2, 36893488147419103237 is 2^65 + 5, and 18446744073709551617 is 2^64 + 1, which would give
    // brent k = 1. Leading zeros are dropped, so "0009" is reported as 9.
    const ParameterCase cases[] = {
        {constant_sqrt, "", "Argument missing." + kSqrtRange, 2},
        {constant_sqrt, "x5", "Invalid Parameter: x5\nIt is not a whole number." + kSqrtRange, 2},
        {constant_sqrt, "-", "Invalid Parameter: -\nIt is not a whole number." + kSqrtRange, 2},
        {constant_sqrt, "-5", "Argument must be greater than 1." + kSqrtRange, 2},
        {constant_sqrt, "1", "Argument must be greater than 1." + kSqrtRange, 2},
        {constant_sqrt, "4", "4 is a perfect square.", 2},
        {constant_sqrt, "0009", "9 is a perfect square.", 2},
        {constant_sqrt, "10abc", "Invalid Parameter: 10abc\nIt is not a whole number." + kSqrtRange, 2},
        {constant_sqrt, "10", "", 10},
        {constant_sqrt, "9223372036854775807", "", 9223372036854775807u},
        // Above it the "Argument" of the object could not hold n.
        {constant_sqrt, "9223372036854775808", "9223372036854775808 is out of range." + kSqrtRange, 2},
        {constant_sqrt, "18446744073709551615", "18446744073709551615 is out of range." + kSqrtRange, 2},
        // Runs too long for 64 bits are out of range, never wrapped.
        {constant_sqrt, "18446744073709551616", "18446744073709551616 is out of range." + kSqrtRange, 2},
        {constant_sqrt, "99999999999999999999999", "99999999999999999999999 is out of range." + kSqrtRange, 2},
        {constant_sqrt, "36893488147419103237", "36893488147419103237 is out of range." + kSqrtRange, 2},
        {constant_sqrt, "-99999999999999999999999", "Argument must be greater than 1." + kSqrtRange, 2},
        {constant_log, "2147483647", "", 2147483647},
        {constant_log, "2147483648", "2147483648 is out of range." + kLogRange, 2},
        {constant_log, "4294967298", "4294967298 is out of range." + kLogRange, 2},
        {constant_log, "1", "Argument must be greater than 1." + kLogRange, 2},
        {constant_log, "-5", "Argument must be greater than 1." + kLogRange, 2},
        {constant_log, "abc", "Invalid Parameter: abc\nIt is not a whole number." + kLogRange, 2},
        {constant_log, "18446744073709551618", "18446744073709551618 is out of range." + kLogRange, 2},
        {constant_log, "12abc", "Invalid Parameter: 12abc\nIt is not a whole number." + kLogRange, 2},
        {constant_log, "2.5", "Invalid Parameter: 2.5\nIt is not a whole number." + kLogRange, 2},
        {constant_log, "-5x", "Invalid Parameter: -5x\nIt is not a whole number." + kLogRange, 2},
        {constant_brent, "9 ", "Invalid Parameter: 9 \nIt is not a whole number." + kBrentRange, 0},
        {constant_brent, "63", "", 63},
        {constant_brent, "000063", "", 63},
        {constant_brent, "64", "64 is out of range." + kBrentRange, 0},
        {constant_brent, "18446744073709551617", "18446744073709551617 is out of range." + kBrentRange, 0},
        {constant_brent, "0", "Argument must be greater than 0." + kBrentRange, 0},
        {constant_brent, "", "Argument missing." + kBrentRange, 0},
        {constant_brent, "abc", "Invalid Parameter: abc\nIt is not a whole number." + kBrentRange, 0},
        {constant_brent, "-1", "Argument must be greater than 0." + kBrentRange, 0},
        {constant_brent, "2.5", "Invalid Parameter: 2.5\nIt is not a whole number." + kBrentRange, 0},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
        auto constant = make_default_constant(c.id);
        const auto failure = failure_of([&] { constant->parse_parameter(c.text); });
        if (c.message.empty()) {
            EXPECT_EQ(failure.message, "");
        } else {
            EXPECT_EQ(failure.type, "InvalidParametersException");
            EXPECT_EQ(failure.function, "");
            EXPECT_EQ(failure.message, c.message);
        }
        // Checked for accepted and refused texts alike, so a parser that stores first and
        // validates afterwards fails here.
        EXPECT_EQ(parameter_of(*constant), c.value);
    }
    // Constants without a parameter take none: a text would be dropped
    // unseen, so it is refused; an empty one is no parameter.
    auto pi = make_default_constant(constant_pi);
    pi->parse_parameter("");
    for (const char* text : {"5", "-x"}) {
        const auto failure = failure_of([&] { pi->parse_parameter(text); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message,
                  std::string("Invalid Parameter: pi:") + text + "\nThe constant pi takes no parameter.");
    }
    // The text of a fresh pi serves as the reference: the refused parameters must have left no
    // trace in this one.
    EXPECT_EQ(constant_text(*pi), constant_text(*make_default_constant(constant_pi)));
}

TEST(ConstantParameter, PromptsAskUntilTheAnswerIsUsable) {
    auto sqrt = make_default_constant(constant_sqrt);
    {
        // The refusals differ in how much they repeat. 16 is in range but a square, so the whole
        // question comes again with its title; 1 and 2^63 are out of range, so just "n = " is
        // repeated; 12 is taken.
        test::ConsoleCapture console("16\n1\n9223372036854775808\n12\n", false);
        EXPECT_TRUE(sqrt->prompt_parameter());
        EXPECT_EQ(console.output(),
                  "\nSquare Root of n\nn = \nThis number is a perfect square.\n"
                  "Please choose something more interesting :)\n"
                  "\nSquare Root of n\nn = Out of range: 2 to 9,223,372,036,854,775,807\n"
                  "n = Out of range: 2 to 9,223,372,036,854,775,807\nn = \n");
    }
    EXPECT_EQ(sqrt->name_short(), "Sqrt(12)");
    auto brent = make_default_constant(constant_brent);
    {
        test::ConsoleCapture console("64\n9\n", false);
        EXPECT_TRUE(brent->prompt_parameter());
    }
    EXPECT_EQ(dynamic_cast<const EulerGammaOverrideConstant&>(*brent).k, 9u);
    // The default algorithm of brent is the refined one, which shows an exponent one below k: the
    // answer 9 gives 2^8.
    EXPECT_EQ(brent->algorithm_name(), "Brent-McMillan with Refinement ( n = 2^8 )");
    // With no input at all, a prompt that tried to read would run into the end of the input. Pi
    // has nothing to ask, so it returns true and prints nothing.
    test::ConsoleCapture console("", false);
    EXPECT_TRUE(make_default_constant(constant_pi)->prompt_parameter());
    EXPECT_EQ(console.output(), "");
}

// k is the smallest k >= 2 with 2^k >= words * 16 ln 2 + 10, here against
// MPFR at 256 bits.
TEST(ConstantPrecision, GammaChoosesItsSeriesParameterFromThePrecision) {
    // Worked values: 0 words give the bound 10 and k = 4; 5 words give about 65.45, just past 2^6,
    // so k = 7. For ~0ull the bound is near 2^67.5, more than 64 bits can hold, and k has to come
    // out as 68.
    for (uint64_t words : {0ull, 1ull, 5ull, 57ull, 58ull, 100ull, 1000ull, 123456789ull, 1ull << 40, ~0ull}) {
        SCOPED_TRACE(words);
        auto gamma = make_default_constant(constant_gamma);
        gamma->set_precision(words);
        EXPECT_EQ(gamma->precision_words, words);
        mpfr_t bound, power;
        // The argument list is variadic and ends at a null pointer, which needs the cast so that
        // it is passed with pointer type. mpfr_clears below needs the same.
        mpfr_inits2(256, bound, power, static_cast<mpfr_ptr>(nullptr));
        mpfr_const_log2(bound, MPFR_RNDN);
        mpfr_mul_ui(bound, bound, 16, MPFR_RNDN);
        mpfr_mul_ui(bound, bound, words, MPFR_RNDN);
        mpfr_add_ui(bound, bound, 10, MPFR_RNDN);
        // Counting up from the lower limit finds the smallest fitting k. The bound is at least 10,
        // so the cases here all stop at 4 or later.
        uint32_t k = 2;
        for (;; k++) {
            // A power of two is exact in MPFR, which leaves the bound as the one rounded side of
            // the comparison.
            mpfr_set_ui_2exp(power, 1, k, MPFR_RNDN);
            if (mpfr_cmp(power, bound) >= 0) break;
        }
        mpfr_clears(bound, power, static_cast<mpfr_ptr>(nullptr));
        EXPECT_EQ(dynamic_cast<const EulerGammaConstant&>(*gamma).k, k);
    }
    auto gamma = make_default_constant(constant_gamma);
    // 100 words give 1109.04 + 10 = 1119.04, which lies between 2^10 and 2^11, so k = 11. The
    // refined algorithm is named with k - 1 and the original one with k, hence 2^10 first and 2^11
    // after the switch.
    gamma->set_precision(100);
    EXPECT_EQ(dynamic_cast<const EulerGammaConstant&>(*gamma).k, 11u);
    EXPECT_EQ(gamma->algorithm_name(), "Brent-McMillan with Refinement ( n = 2^10 )");
    gamma->set_algorithm("brent-original");
    EXPECT_EQ(gamma->algorithm_name(), "Brent-McMillan ( n = 2^11 )");
    // The others only store it.
    auto brent = make_default_constant(constant_brent);
    // The same 100 words that lead gamma to k = 11 must not touch the k = 20 that was set by hand
    // here.
    brent->parse_parameter("20");
    brent->set_precision(100);
    EXPECT_EQ(dynamic_cast<const EulerGammaOverrideConstant&>(*brent).k, 20u);
    EXPECT_EQ(brent->precision_words, 100u);
}

}  // namespace
}  // namespace kvp
