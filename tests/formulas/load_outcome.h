// How a formula text loads: the node tree it gives, or the kind, function
// and message of the exception that refused it; and an evaluator's words
// in memory. Shared by the tests of the formula nodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/object.h"
#include "config/object_parser.h"
#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "formulas/formula_node.h"

namespace kvp::test {

// The evaluator's value run in memory on `compute`, its words, exponent and
// sign, every buffer of the run intact.
inline std::vector<uint64_t> in_memory_words(const FormulaEvaluatorB& e, const ComputeContext& compute,
                                             int64_t& exponent, uint8_t& sign) {
    ConstantRun run(e.result_words, e.workspace_bytes);
    bool separated = true;
    const VariableTableB scope;
    e.run(separated, compute, nullptr, scope, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    exponent = run.D.view.exponent;
    sign = run.D.view.sign;
    return std::vector<uint64_t>(run.D.view.words, run.D.view.words + run.D.view.length);
}

// The formula as the value of a key, as in a formula file.
inline std::unique_ptr<FormulaNode> load_formula_text(const std::string& text) {
    const std::unique_ptr<ConfigNode> file = parse_config_document("{Formula : " + text + "}");
    return load_function(nullptr, file->expect_object("").get("Formula"));
}

struct LoadOutcome {
    std::string kind;  // "" when it loads
    std::string function;
    std::string message;
    bool operator==(const LoadOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LoadOutcome& o) {
    return os << "{" << o.kind << ", \"" << o.function << "\", \"" << o.message << "\"}";
}

// Runs f and names what it raised: "Invalid", "KeyNotFound" or "Parse".
template <class F>
LoadOutcome outcome_of_call(F&& f) {
    try {
        f();
        return {};
    } catch (const InvalidParametersException& e) {
        return {"Invalid", e.function, e.message};
    } catch (const KeyNotFoundException& e) {
        return {"KeyNotFound", e.function, e.message};
    } catch (const ParseException& e) {
        return {"Parse", e.function, e.message};
    }
}

}  // namespace kvp::test
