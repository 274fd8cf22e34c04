// The constants the program computes: their ids, keys and aliases, and one
// descriptor class per constant holding its argument and chosen algorithm,
// with its names, menu identifier, parameter and its text, and algorithm
// table. A descriptor computes nothing; it names itself, writes its own
// entries of the "Constant" object and makes the algorithm object that
// computes. Beside them, the default descriptors and the reading of a
// "Constant" object; custom constants (their reader and their default) come
// through hooks the formulas hand over at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "constants/logformula/log_formula.h"

namespace kvp {

class ConfigNode;
class ConstantAlgorithmB;
class ConstantAlgorithmS;
class Object;
struct SwapSizingContext;

using ConstantId = int32_t;

inline constexpr ConstantId constant_sqrt = 0;
inline constexpr ConstantId constant_goldenratio = 1;
inline constexpr ConstantId constant_e = 2;
inline constexpr ConstantId constant_pi = 3;
inline constexpr ConstantId constant_log = 4;
inline constexpr ConstantId constant_zeta3 = 5;
inline constexpr ConstantId constant_catalan = 6;
inline constexpr ConstantId constant_lemniscate = 7;
inline constexpr ConstantId constant_gamma = 8;
inline constexpr ConstantId constant_brent = 9;
inline constexpr ConstantId constant_custom = 10;

inline constexpr ConstantId constant_count = 11;

// Canonical key of one of the eleven ids.
const std::string& constant_key_from_id(ConstantId id);
// Exact, case-sensitive; aliases "phi", "apery", "zeta(3)" included. Any
// other key raises InvalidParametersException "Invalid Constant: <key>" with
// a line "Valid constants: sqrt, phi, …" under it.
ConstantId constant_id_from_key(const std::string& key);
// Every key by id, each canonical key before its aliases.
std::vector<std::string> constant_key_list();

// Every new descriptor starts with this precision; the session sets the
// real one before anything is sized.
inline constexpr uint64_t default_precision_words = 100;
inline constexpr uint64_t constant_max_digits = 1000000000000050ull;

struct AlgorithmEntry {
    const char* key;
    const char* name;
};

class ConstantDescriptor {
public:
    uint64_t precision_words = default_precision_words;

    virtual ~ConstantDescriptor() = default;

    virtual std::unique_ptr<ConstantDescriptor> clone() const = 0;
    virtual ConstantId id() const = 0;
    const std::string& key() const { return constant_key_from_id(id()); }
    virtual std::string algorithm_key() const = 0;
    // Names the constant's algorithm menu for the screens that show it.
    virtual const char* menu_id() const = 0;
    // Asks the parameter at the console; true when the caller may go on
    // with this descriptor. Constants without a parameter ask nothing.
    virtual bool prompt_parameter() { return true; }
    // The text after the colon of a command-line constant. Constants
    // without a parameter refuse any text ("Invalid Parameter: pi:5"), so
    // that no word of the line is dropped unseen. A failure leaves the
    // descriptor as it was.
    virtual void parse_parameter(const std::string& text);
    virtual void set_precision(uint64_t words) { precision_words = words; }
    uint64_t max_digits() const { return constant_max_digits; }
    // A colour letter of Console::set_color.
    virtual char color() const = 0;
    virtual std::string name_short() const = 0;
    virtual std::string name_long() const { return name_short(); }
    virtual std::string algorithm_name() const = 0;
    // Lists the constant's algorithms and stores the one read. A constant
    // whose screen is not built says so and changes nothing.
    virtual void algorithm_menu();
    // Key or decimal index of the class's table; anything else raises
    // InvalidParametersException "Invalid Algorithm: <text>", the valid keys
    // and indexes under it.
    virtual void set_algorithm(const std::string& text) = 0;
    // The in-memory algorithm object of the chosen algorithm at
    // precision_words; `flag` is not read. Null when the algorithm has no
    // in-memory form.
    virtual std::unique_ptr<ConstantAlgorithmB> make_ram_algorithm(uint64_t tasks, int flag) const;
    // The swap-mode algorithm object of the chosen algorithm at
    // precision_words, sized within `settings`; `flag` is not read. Null
    // for an index the table does not have. A constant with no swap-mode
    // form raises "<algorithm> (swap mode) is not available yet.".
    virtual std::unique_ptr<ConstantAlgorithmS> make_swap_algorithm(const SwapSizingContext& settings,
                                                                    int flag) const;
    // The constant's own entries ("Argument", "Algorithm", ...), never
    // "Constant".
    virtual std::unique_ptr<Object> write_constant() const = 0;

protected:
    ConstantDescriptor() = default;
    ConstantDescriptor(const ConstantDescriptor&) = default;
    ConstantDescriptor& operator=(const ConstantDescriptor&) = default;
};

// A built-in constant: an index into its fixed algorithm table.
class BuiltinConstant : public ConstantDescriptor {
public:
    int32_t algorithm = 0;

    virtual std::span<const AlgorithmEntry> algorithms() const = 0;
    // Index of a key or decimal index text; "Invalid Algorithm: <text>".
    int32_t algorithm_index_from_key(const std::string& text) const;
    const char* algorithm_key_from_index(int32_t index) const { return algorithms()[index].key; }
    std::string algorithm_key() const override;
    std::string algorithm_name() const override;
    void set_algorithm(const std::string& text) override;
    // The menu of the class's table, in its order; the option read is the
    // new index.
    void algorithm_menu() override;
    std::unique_ptr<Object> write_constant() const override;

protected:
    // "Argument" before "Algorithm"; only sqrt, log and brent have one.
    virtual bool has_argument() const { return false; }
    virtual int64_t argument_value() const { return 0; }
    // The k of n = 2^k that the Euler-Mascheroni menus show.
    virtual uint32_t series_exponent() const { return 0; }
};

// What every built-in constant declares: its identity, its table and its
// algorithm objects.
#define KVP_BUILTIN_CONSTANT_COMMON(Class)                                                           \
    std::unique_ptr<ConstantDescriptor> clone() const override {                                     \
        return std::make_unique<Class>(*this);                                                       \
    }                                                                                                \
    ConstantId id() const override;                                                                  \
    const char* menu_id() const override;                                                            \
    char color() const override;                                                                     \
    std::string name_short() const override;                                                         \
    std::span<const AlgorithmEntry> algorithms() const override;                                     \
    std::unique_ptr<ConstantAlgorithmB> make_ram_algorithm(uint64_t tasks, int flag) const override; \
    std::unique_ptr<ConstantAlgorithmS> make_swap_algorithm(const SwapSizingContext& settings,       \
                                                            int flag) const override;

class SqrtConstant final : public BuiltinConstant {
public:
    uint64_t argument = 2;
    KVP_BUILTIN_CONSTANT_COMMON(SqrtConstant)
    bool prompt_parameter() override;
    void parse_parameter(const std::string& text) override;

protected:
    bool has_argument() const override { return true; }
    int64_t argument_value() const override { return static_cast<int64_t>(argument); }
};

class GoldenRatioConstant final : public BuiltinConstant {
public:
    KVP_BUILTIN_CONSTANT_COMMON(GoldenRatioConstant)
};

class EConstant final : public BuiltinConstant {
public:
    KVP_BUILTIN_CONSTANT_COMMON(EConstant)
};

class PiConstant final : public BuiltinConstant {
public:
    KVP_BUILTIN_CONSTANT_COMMON(PiConstant)
};

class LogConstant final : public BuiltinConstant {
public:
    uint64_t argument = 2;
    LogFormula primary_formula;
    LogFormula secondary_formula;
    KVP_BUILTIN_CONSTANT_COMMON(LogConstant)
    std::string algorithm_name() const override;
    // Each of these derives both formulas for the new n or precision; a
    // derivation failure ends the program.
    bool prompt_parameter() override;
    void parse_parameter(const std::string& text) override;
    void set_precision(uint64_t words) override;
    // Shows both formulas with their costs and reads the choice.
    void algorithm_menu() override;
    // "machin-primary" or "machin-secondary" over the formula held now.

protected:
    bool has_argument() const override { return true; }
    int64_t argument_value() const override { return static_cast<int64_t>(argument); }

private:
    // Derives both formulas of n at precision_words, then stores n.
    void set_formulas(uint64_t n);
};

class Zeta3Constant final : public BuiltinConstant {
public:
    KVP_BUILTIN_CONSTANT_COMMON(Zeta3Constant)
    std::string name_long() const override;
};

class CatalanConstant final : public BuiltinConstant {
public:
    KVP_BUILTIN_CONSTANT_COMMON(CatalanConstant)
    std::string name_long() const override;
};

class LemniscateConstant final : public BuiltinConstant {
public:
    KVP_BUILTIN_CONSTANT_COMMON(LemniscateConstant)
    std::string name_long() const override;
};

// The series parameter k is derived from the precision (0 until then).
class EulerGammaConstant final : public BuiltinConstant {
public:
    uint32_t k = 0;
    KVP_BUILTIN_CONSTANT_COMMON(EulerGammaConstant)
    std::string name_long() const override;
    std::string algorithm_name() const override;
    // Stores the precision, then k: the smallest k >= 2 with
    // 2^k >= words * 16 ln 2 + 10, compared in double-double.
    void set_precision(uint64_t words) override;

protected:
    uint32_t series_exponent() const override { return k; }
};

// The same constant with k chosen by the user ("brent").
class EulerGammaOverrideConstant final : public BuiltinConstant {
public:
    uint32_t k = 0;
    KVP_BUILTIN_CONSTANT_COMMON(EulerGammaOverrideConstant)
    std::string name_long() const override;
    std::string algorithm_name() const override;
    bool prompt_parameter() override;
    void parse_parameter(const std::string& text) override;
    // "<k> is out of range." when the series of k at this precision would
    // outgrow 64-bit term counts.

protected:
    bool has_argument() const override { return true; }
    int64_t argument_value() const override { return k; }
    uint32_t series_exponent() const override { return k; }
};

#undef KVP_BUILTIN_CONSTANT_COMMON

// An empty object with the comment text `comment`.
std::unique_ptr<Object> make_constant_object(const std::string& comment);

// A new descriptor of that id with its defaults (precision 100, the first
// algorithm, the default argument); null for an id outside 0 to 10.
std::unique_ptr<ConstantDescriptor> make_default_constant(ConstantId id);

// Reads a "Constant" object (label "Constant"): the id from its key, then
// the constant of that id from the same object with its checks. Nothing is
// returned on failure.
std::pair<ConstantId, std::unique_ptr<ConstantDescriptor>> read_constant_object(const ConfigNode& node);

// Custom constants are formulas, a layer above; it hands its reader and the
// maker of its default constant over at start-up (with the formula
// functions).
using CustomConstantReader = std::unique_ptr<ConstantDescriptor> (*)(const ConfigNode& node);
void set_custom_constant_reader(CustomConstantReader reader);
using CustomConstantMaker = std::unique_ptr<ConstantDescriptor> (*)();
void set_custom_constant_maker(CustomConstantMaker maker);

}  // namespace kvp
