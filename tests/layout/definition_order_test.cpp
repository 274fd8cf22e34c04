// A function declared in a header is defined in the header's folder or one
// below it, never above: a lower folder that needs code from above owns a
// slot (a function pointer, a std::function, an interface) that the higher
// folder fills, and slots are variables, not declarations. The check reads
// src/ as tokens: declarations of free, member and friend functions in
// headers, definitions (bodies, "= default", "= delete") in every file,
// matched by qualified name and number of parameters. What a macro writes is
// not seen.
#include <gtest/gtest.h>

#include "folder_order.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace layout {
namespace {

// The scanner's unit. Punctuation is one character per token except "::", "->" and "...", so the
// ">>" that closes nested template arguments arrives as two ">" and can be counted like any other.
struct Token {
    std::string text;  // a string literal is "\"", a character '\'', a number "0"
    int line = 0;
};

// The cast matters because std::isalpha is undefined for negative values, which bytes outside
// ASCII have where char is signed.
bool starts_identifier(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool inside_identifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
// Literal tokens begin with a quote or the digit 0, so they fail this test and cannot be taken for
// names.
bool is_identifier(const std::string& s) { return !s.empty() && starts_identifier(s[0]); }

// Comments and preprocessor lines dropped, literals reduced to one token.
std::vector<Token> tokenize(const std::string& s) {
    std::vector<Token> out;
    const size_t n = s.size();
    size_t i = 0;
    int line = 1;
    // True until the first token of a line, so that a "#" starts a preprocessor line only there;
    // elsewhere it becomes an ordinary token.
    bool line_start = true;
    // Called with i on the opening quote and leaves it just after the closing one. A backslash
    // takes the next character with it, so an escaped quote does not end the literal.
    auto skip_quoted = [&](char quote) {
        for (i++; i < n && s[i] != quote && s[i] != '\n'; i++)
            if (s[i] == '\\') i++;
        i++;
    };
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            line++;
            line_start = true;
            i++;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            i++;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') i++;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            // Newlines inside the comment are still counted, or the lines given in the messages
            // would drift.
            for (i += 2; i + 1 < n && !(s[i] == '*' && s[i + 1] == '/'); i++)
                if (s[i] == '\n') line++;
            i += 2;
        } else if (c == '#' && line_start) {
            // A backslash at the end of the line continues the directive, so the body of a macro
            // of several lines is dropped too. The last newline is left to the main loop, which
            // counts it and sets line_start again.
            for (; i < n && s[i] != '\n'; i++) {
                if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
                    line++;
                    i++;
                }
            }
        } else {
            line_start = false;
            const size_t from = i;
            if (starts_identifier(c)) {
                while (i < n && inside_identifier(s[i])) i++;
                const std::string word = s.substr(from, i - from);
                // Raw strings have to be told apart first, because quotes and backslashes inside
                // them mean nothing. The checker's own test below holds whole source files in such
                // strings.
                if (i < n && s[i] == '"' && !word.empty() && word.back() == 'R' &&
                    (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
                    const size_t open = s.find('(', i);
                    // The closing sequence repeats the delimiter: a literal that opens with R"x(
                    // ends at )x". An empty delimiter gives )" alone.
                    const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
                    const size_t end = s.find(close, open);
                    // Adds the newlines inside the literal, so the token carries the line where
                    // the literal ends and later tokens keep their true lines.
                    for (size_t k = i; k < end && k < n; k++) line += s[k] == '\n';
                    // A literal that is not closed takes the rest of the text.
                    i = end == std::string::npos ? n : end + close.size();
                    out.push_back({"\"", line});
                } else if (i < n && (s[i] == '"' || s[i] == '\'') &&
                           (word == "u8" || word == "u" || word == "U" || word == "L")) {
                    // The prefix is dropped, so u8"a" and "a" give the same token.
                    const char quote = s[i];
                    skip_quoted(quote);
                    out.push_back({std::string(1, quote), line});
                } else {
                    out.push_back({word, line});
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                // One number may hold letters, dots, digit separators and a sign after an exponent
                // letter: 1'000, 0x1p-3 and 1.5e+7 each become a single "0". The separator must be
                // taken here, or it would open a character literal.
                while (i < n && (inside_identifier(s[i]) || s[i] == '.' || s[i] == '\'' ||
                                 ((s[i] == '+' || s[i] == '-') && std::strchr("eEpP", s[i - 1]))))
                    i++;
                out.push_back({"0", line});
            } else if (c == '"' || c == '\'') {
                skip_quoted(c);
                out.push_back({std::string(1, c), line});
            } else if (s.compare(i, 2, "::") == 0 || s.compare(i, 2, "->") == 0) {
                // "::" has to be one token so that qualifiers can be followed and a lone ":" still
                // marks an initialiser list. "->" is one so that its ">" does not close template
                // arguments.
                out.push_back({s.substr(i, 2), line});
                i += 2;
            } else if (s.compare(i, 3, "...") == 0) {
                out.push_back({"...", line});
                i += 3;
            } else {
                // Operators such as "==" come out as two tokens; the scanner joins them again when
                // it reads an operator's name.
                out.push_back({std::string(1, c), line});
                i++;
            }
        }
    }
    return out;
}

// Words that never name a function at a declarator.
const std::set<std::string>& keywords() {
    static const std::set<std::string> words = {
        "alignas", "alignof", "auto", "bool", "break", "case", "catch", "char", "char8_t", "char16_t", "char32_t",
        "class", "co_await", "co_return", "const", "consteval", "constexpr", "constinit", "continue", "decltype",
        "default", "delete", "do", "double", "else", "enum", "explicit", "extern", "float", "for", "friend", "goto",
        "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "operator", "private",
        "protected", "public", "register", "requires", "return", "short", "signed", "sizeof", "static",
        "static_assert", "struct", "switch", "template", "this", "thread_local", "throw", "try", "typedef",
        "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
        "__attribute__", "__declspec", "__int128"};
    return words;
}

// Words whose parenthesis belongs to them, not to a declarator.
bool owns_parenthesis(const std::string& word) {
    static const std::set<std::string> words = {"alignas", "alignof", "decltype", "noexcept", "sizeof",
                                                "explicit", "requires", "__attribute__", "__declspec", "throw"};
    return words.count(word) != 0;
}

// `name` is the key by which a definition meets its declaration. `written` is kept beside it for
// definitions whose enclosing namespace does not show, such as those after a using directive;
// these are matched by the end of the name.
struct Function {
    std::string name;     // qualified: "kvp::BigInt::add"
    std::string written;  // as the declarator writes it: "BigInt::add"
    int parameters = 0;
    bool defined = false;  // a body, "= default" or "= delete"
    bool member = false;   // declared in a class
    int line = 0;
};

// The functions one file declares and defines, from its tokens.
class Scanner {
public:
    // Both arguments are kept as references and must outlive the scanner. A temporary token list
    // works when run() is called in the same expression, as check_definitions does.
    Scanner(const std::vector<Token>& tokens, const std::set<std::string>& macros) : t_(tokens), macros_(macros) {}

    std::vector<Function> run() {
        // scope() comes back at a "}" or at the end of the tokens. At the outermost level that
        // brace closes nothing, so it is stepped over and scanning goes on with what follows.
        while (i_ < t_.size()) {
            scope();
            i_++;  // a stray closing brace
        }
        // The result is moved out, so a scanner is good for one run.
        return std::move(out_);
    }

private:
    // The flag tells classes from namespaces: it makes a function a member, and lets a friend's
    // name leave out the classes around it.
    struct Scope {
        std::string name;
        bool is_class = false;
    };

    // An index past the end yields an empty string, and so does one that wrapped below zero. The
    // lookahead in statement() can therefore read neighbours without checking bounds.
    const std::string& at(size_t j) const {
        static const std::string end;
        return j < t_.size() ? t_[j].text : end;
    }

    // After the group that opens at `j`.
    size_t skip_group(size_t j) const {
        // The three kinds of bracket share one depth, which is enough for balanced code. `j` must
        // stand on an opening bracket; a group that does not close ends at the end of the tokens.
        int depth = 0;
        for (; j < t_.size(); j++) {
            const std::string& x = t_[j].text;
            if (x == "(" || x == "[" || x == "{") depth++;
            if (x == ")" || x == "]" || x == "}") {
                if (--depth == 0) return j + 1;
            }
        }
        return j;
    }

    // After the template arguments that open at `j`; just after `j` when the
    // "<" turns out to compare.
    size_t skip_angles(size_t j) const {
        int depth = 0;
        for (size_t k = j; k < t_.size();) {
            const std::string& x = t_[k].text;
            // Parentheses and brackets are passed whole, so a ">" or ";" inside them does not
            // count: std::function<int(int)> ends at its last token.
            if (x == "(" || x == "[") {
                k = skip_group(k);
                continue;
            }
            // These tokens do not belong in an argument list at this level, so the "<" was a
            // comparison and only that one token is skipped.
            if (x == ";" || x == "{" || x == "}" || x == ")") return j + 1;
            if (x == "<") depth++;
            if (x == ">" && --depth == 0) return k + 1;
            k++;
        }
        return j + 1;
    }

    // The "<" that matches the ">" at `j`, or npos.
    size_t back_angles(size_t j) const {
        int depth = 0;
        // The index is unsigned, so the test comes before the decrement: the loop starts at j
        // itself and still visits 0.
        for (size_t k = j + 1; k-- > 0;) {
            const std::string& x = t_[k].text;
            if (x == ";" || x == "{" || x == "}") return std::string::npos;
            if (x == ">") depth++;
            if (x == "<" && --depth == 0) return k;
        }
        return std::string::npos;
    }

    // A "<" opens arguments after "template" or after a name that is no keyword. In "operator<"
    // the word before it is a keyword, so that "<" stays part of the operator's name.
    bool opens_template(size_t j) const {
        return at(j) == "<" && j > 0 && (is_identifier(at(j - 1)) && (at(j - 1) == "template" || !keywords().count(at(j - 1))));
    }

    // To the end of a statement that declares no function: past its ";", or
    // at the "}" that closes the scope.
    void skip_statement(size_t j) {
        // Groups are passed whole, so a semicolon in a lambda or an enum body does not end the
        // statement. A "}" is left in place because scope() needs to see it.
        while (j < t_.size()) {
            const std::string& x = t_[j].text;
            if (x == ";") {
                i_ = j + 1;
                return;
            }
            if (x == "}") break;
            j = (x == "(" || x == "[" || x == "{") ? skip_group(j) : j + 1;
        }
        i_ = j;
    }

    // Joins the open scopes, as in "kvp::Clock::". With namespaces_only the innermost classes are
    // left out: a friend function declared in Clock belongs to the namespace around it, so `later`
    // becomes kvp::later.
    std::string prefix(bool namespaces_only) const {
        size_t end = scopes_.size();
        if (namespaces_only)
            while (end > 0 && scopes_[end - 1].is_class) end--;
        std::string p;
        for (size_t k = 0; k < end; k++) p += scopes_[k].name + "::";
        return p;
    }

    // Statements up to the "}" that closes the scope (consumed by the caller).
    void scope() {
        while (i_ < t_.size() && at(i_) != "}") {
            if (at(i_) == ";") {
                i_++;
                continue;
            }
            // Some statements return without moving the cursor. The comparison guarantees that at
            // least one token is consumed, or this loop would not end.
            const size_t before = i_;
            statement();
            if (i_ == before) i_++;
        }
    }

    // `body` is the index after the opening brace. scope() stops on the matching "}", which is
    // consumed here, and as many scopes are removed as were added: `namespace a::b` adds two and
    // extern "C" none.
    void nested(const std::vector<std::string>& names, bool is_class, size_t body) {
        for (const auto& n : names) scopes_.push_back({n, is_class});
        i_ = body;
        scope();
        i_++;
        scopes_.resize(scopes_.size() - names.size());
    }

    void statement() {
        size_t j = i_;
        if (at(j) == "inline" && at(j + 1) == "namespace") j++;
        if (at(j) == "namespace") {
            std::vector<std::string> names;
            // Reads up to the brace. An alias such as `namespace fs = ...` stops at the "=" and is
            // skipped as an ordinary statement.
            for (j++; j < t_.size() && at(j) != "{" && at(j) != "=" && at(j) != ";"; j++)
                if (at(j) != "::" && at(j) != "inline" && at(j) != "[") names.push_back(at(j));
            if (at(j) != "{") return skip_statement(j);
            // The made-up name keeps a helper in an unnamed namespace from matching a function of
            // the same name in the namespace around it.
            if (names.empty()) names.push_back("(anonymous)");
            return nested(names, false, j + 1);
        }
        // The literal is a single quote token by now, so the block is recognised by three tokens.
        // Its contents keep the names of the scope outside.
        if (at(j) == "extern" && at(j + 1) == "\"" && at(j + 2) == "{") return nested({}, false, j + 3);
        static const std::set<std::string> skipped = {"using", "typedef", "static_assert", "enum"};
        if (skipped.count(at(j))) return skip_statement(j);
        // An access label is consumed by itself; otherwise it would be read as the beginning of
        // the next member's declaration.
        if ((at(j) == "public" || at(j) == "private" || at(j) == "protected") && at(j + 1) == ":") {
            i_ = j + 2;
            return;
        }
        // Without a "<" this is an explicit instantiation, such as `template class X<int>;`, which
        // defines nothing new.
        if (at(j) == "template" && at(j + 1) != "<") return skip_statement(j);

        bool is_friend = false;
        std::string class_name;
        // npos means that no parameter list has been found. The loop below passes specifiers and
        // the return type until a "(" follows something that can name a function, or the statement
        // turns out to be something else.
        size_t paren = std::string::npos, name_at = 0;
        std::string name;
        while (j < t_.size() && paren == std::string::npos) {
            const std::string& x = at(j);
            if (x == ";") {
                i_ = j + 1;
                return;
            }
            if (x == "}") {
                i_ = j;
                return;
            }
            // An "=" before any parameter list means a variable or a slot being filled, such as
            // `accept_hook = [](...) {...}`. The whole statement is skipped, lambda body included.
            if (x == "=") return skip_statement(j);
            if (x == "{") {
                // With no class name pending, the brace belongs to an initialiser or an unnamed
                // type and is passed over.
                if (class_name.empty()) {
                    j = skip_group(j);
                    continue;
                }
                // The class body is read as a scope of its own. The walk then goes on after its
                // "}", so that a variable declared with the class, or the closing ";", is still
                // part of this statement.
                nested({class_name}, true, j + 1);
                class_name.clear();
                j = i_;
                continue;
            }
            if (x == "[") {
                j = skip_group(j);
                continue;
            }
            // Template arguments must be passed as a block: the parenthesis in
            // std::function<int(int)> would otherwise look like a parameter list.
            if (opens_template(j)) {
                j = skip_angles(j);
                continue;
            }
            if (x == "friend") is_friend = true;
            if ((x == "class" || x == "struct" || x == "union") && class_name.empty()) {
                // Steps over alignas(...) and attributes in front of the name, so `struct
                // alignas(64) Lane` gives "Lane". An unnamed class leaves class_name empty.
                size_t k = j + 1;
                while (owns_parenthesis(at(k)) || at(k) == "[") k = at(k) == "[" ? skip_group(k) : skip_group(k + 1);
                if (is_identifier(at(k)) && !keywords().count(at(k))) class_name = at(k);
                j = k;
                continue;
            }
            if (x == "operator") {
                name_at = j;
                name = "operator";
                size_t k = j + 1;
                // The first pair of parentheses of a call operator belongs to its name; the
                // parameter list is the next one.
                if (at(k) == "(" && at(k + 1) == ")") {
                    name += "()";
                    k += 2;
                }
                // Joins the tokens up to the parameter list, so "=" and "=" give "operator==".
                // Declaration and definition are joined alike, which is what the match needs.
                for (; k < t_.size() && at(k) != "(" && at(k) != ";" && at(k) != "{"; k++) name += at(k);
                if (at(k) != "(") return skip_statement(k);
                paren = k;
                break;
            }
            if (x == "(") {
                const std::string& prev = j > i_ ? at(j - 1) : std::string();
                // The parenthesis belongs to a word such as noexcept or to a macro call. After
                // KVP_DECLARE(unrelated) the walk simply continues, so the function that follows
                // is still found although no ";" stands between them.
                if (owns_parenthesis(prev) || macros_.count(prev)) {
                    j = skip_group(j);
                    continue;
                }
                size_t n = j - 1;
                // For a specialisation such as f<int>(...) the name stands before the "<", so the
                // arguments are crossed backwards.
                if (prev == ">" && j > i_) {
                    const size_t open = back_angles(j - 1);
                    if (open == std::string::npos || open == 0) return skip_statement(j);
                    n = open - 1;
                }
                // What precedes the parenthesis is not a name. This is how function pointers are
                // left out: in `void (*progress_hook)(int)` the word before the "(" is the keyword
                // void.
                if (j == i_ || !is_identifier(at(n)) || keywords().count(at(n))) return skip_statement(j);
                name_at = n;
                name = at(n);
                paren = j;
                break;
            }
            j++;
        }
        if (paren == std::string::npos) {
            i_ = j;
            return;
        }
        // The tilde joins the name, and name_at moves onto it so that the search for qualifiers
        // starts from the right place.
        if (name_at > 0 && at(name_at - 1) == "~") {
            name = "~" + name;
            name_at--;
        }
        std::string written = name;
        // Collects the qualifiers from right to left and drops their template arguments:
        // View<W>::clear becomes "View::clear". It stops where no "::" precedes, so the return
        // type stays out.
        for (size_t k = name_at; k >= 2 && at(k - 1) == "::";) {
            size_t q = k - 2;
            if (at(q) == ">") {
                q = back_angles(q);
                if (q == std::string::npos || q == 0) break;
                q--;
            }
            if (!is_identifier(at(q)) || keywords().count(at(q))) break;
            written = at(q) + "::" + written;
            k = q;
        }
        // skip_group returns the index after the group, so one less is the closing parenthesis.
        const size_t close = skip_group(paren) - 1;
        Function f;
        f.written = written;
        f.line = t_[name_at].line;
        // A friend is declared inside the class but is no member of it.
        f.member = !is_friend && !scopes_.empty() && scopes_.back().is_class;
        // Inside the class this gives "kvp::Clock::" + "now", and for a definition outside it
        // "kvp::" + "Clock::now": the same name, so the two meet.
        f.name = prefix(is_friend) + written;
        f.parameters = parameters(paren + 1, close);
        size_t k = close + 1;
        // A second group directly after the first does not fit a plain function declarator, so
        // nothing is recorded.
        if (at(k) == "(" || at(k) == "[") return skip_statement(k);
        // Tells braces that initialise members from the body. In `: rate_{rate}, when_(0) { ... }`
        // the first brace follows a name and is skipped, while the last follows ")" and is the
        // body.
        bool initialisers = false;
        while (k < t_.size()) {
            const std::string& x = at(k);
            if (x == ";" || x == "}") break;
            if (x == "=") {
                // "= default" and "= delete" count as definitions. A pure virtual "= 0" remains a
                // declaration, and anything else after the "=" means a variable.
                f.defined = at(k + 1) == "default" || at(k + 1) == "delete";
                if (!f.defined && at(k + 1) != "0") return skip_statement(k);
                k += 2;
                continue;
            }
            if (x == ":") initialisers = true;
            if (x == "{") {
                if (initialisers && (is_identifier(at(k - 1)) || at(k - 1) == ">")) {
                    k = skip_group(k);
                    continue;
                }
                // The body is passed as one group, so calls, lambdas and local classes inside a
                // function are not taken for declarations.
                f.defined = true;
                k = skip_group(k);
                out_.push_back(f);
                i_ = k;
                return;
            }
            if (x == "(" || x == "[") {
                k = skip_group(k);
                continue;
            }
            if (opens_template(k)) {
                k = skip_angles(k);
                continue;
            }
            k++;
        }
        // No body was met: this is a declaration, or a definition by "= default" or "= delete". A
        // "}" is left for the scope that it closes.
        out_.push_back(f);
        i_ = at(k) == ";" ? k + 1 : k;
    }

    // Parameters between `from` and the closing parenthesis at `to`.
    int parameters(size_t from, size_t to) const {
        // An empty list and a lone void both mean no parameters.
        if (from == to || (to == from + 1 && at(from) == "void")) return 0;
        int count = 1;
        // Commas inside groups and template arguments do not separate parameters: `std::map<int,
        // int> m, int n` counts as two.
        for (size_t k = from; k < to;) {
            if (at(k) == "(" || at(k) == "[" || at(k) == "{") {
                k = skip_group(k);
                continue;
            }
            if (opens_template(k)) {
                k = skip_angles(k);
                continue;
            }
            if (at(k) == "=") {  // a default argument, up to the next parameter
                // Parameters with a default value are counted like the others, so start_count(int
                // runs, bool dry = false) has two and matches a definition written without the
                // default.
                for (k++; k < to && at(k) != ","; k = (at(k) == "(" || at(k) == "[" || at(k) == "{") ? skip_group(k) : k + 1) {
                }
                continue;
            }
            count += at(k) == ",";
            k++;
        }
        return count;
    }

    const std::vector<Token>& t_;
    const std::set<std::string>& macros_;
    // The cursor: the next token that has not been consumed. The lookahead works on local indexes,
    // and i_ moves when a statement or scope is settled.
    size_t i_ = 0;
    // The scopes open at the cursor, outermost first.
    std::vector<Scope> scopes_;
    std::vector<Function> out_;
};

struct SourceFile {
    std::string path;  // below src/
    std::string text;
};

// Function-like macros defined anywhere in the sources: a call of one at
// namespace scope is no declarator.
std::set<std::string> macros_of(const std::vector<SourceFile>& files) {
    // The parenthesis must follow the name directly, which is what separates a function-like macro
    // from one whose value begins with a parenthesis. The expression is static because building it
    // for each call would be slow.
    static const std::regex define(R"(^\s*#\s*define\s+([A-Za-z_]\w*)\()");
    std::set<std::string> out;
    for (const auto& f : files) {
        std::istringstream in(f.text);
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, define)) out.insert(m[1]);
    }
    return out;
}

bool is_header(const std::string& path) { return path.size() > 2 && path.compare(path.size() - 2, 2, ".h") == 0; }

// Both pointers lead into the vectors of check_definitions, so those must not grow once the first
// entry has been made.
struct Declared {
    const Function* function;
    const std::string* file;
};

struct DefinitionFault {
    std::string key;   // "series/bsr/bsr_block.cpp kvp::BsrBlockPlan::run": the file and the function
    std::string text;  // the message
};

// One fault per definition whose every declaration lies in a lower folder
// than the definition. A class of a .cpp file declares its members there.
// `matched` counts the definitions that met a declaration of another file.
std::vector<DefinitionFault> check_definitions(const FolderOrder& order, const std::vector<SourceFile>& files,
                                               int* matched = nullptr) {
    // Macros are collected from all files before any is scanned, since one defined in a header may
    // be called in another file.
    const auto macros = macros_of(files);
    std::vector<std::vector<Function>> functions;
    for (const auto& f : files) functions.push_back(Scanner(tokenize(f.text), macros).run());
    // by_name finds declarations by the full name. by_last finds them by the last part, for
    // definitions whose namespace is not visible in the tokens.
    std::map<std::string, std::vector<Declared>> by_name, by_last;
    auto last_of = [](const std::string& name) {
        // The part after the last "::" outside an operator's name.
        const size_t op = name.find("operator");
        // The search ends at the word "operator", so a "::" in the type of a conversion operator
        // does not cut its name. kvp::Clock::operator== gives "operator==".
        const size_t cut = name.rfind("::", op == std::string::npos ? std::string::npos : op);
        return cut == std::string::npos ? name : name.substr(cut + 2);
    };
    for (size_t i = 0; i < files.size(); i++) {
        // Only headers offer declarations to other files. The members that a .cpp file declares
        // for itself are added below, for that file alone.
        if (!is_header(files[i].path)) continue;
        for (const auto& fn : functions[i]) {
            by_name[fn.name].push_back({&fn, &files[i].path});
            by_last[last_of(fn.name)].push_back({&fn, &files[i].path});
        }
    }
    std::vector<DefinitionFault> faults;
    for (size_t i = 0; i < files.size(); i++) {
        const std::string& path = files[i].path;
        const Place here = place_of(order, folder_of(path));
        for (const auto& def : functions[i]) {
            if (!def.defined) continue;
            std::vector<Declared> found;
            auto take = [&](const std::vector<Declared>& list, bool suffix) {
                for (const auto& d : list) {
                    // Overloads are told apart by the number of parameters; their types are not
                    // compared. report(const char*) and report(int) therefore both match a
                    // definition of report with one parameter.
                    if (d.function->parameters != def.parameters) continue;
                    if (suffix) {
                        const std::string& n = d.function->name;
                        // The leading "::" makes the match start at a whole part of the name:
                        // "Console::print" fits "kvp::Console::print" but not
                        // "kvp::MyConsole::print".
                        const std::string tail = "::" + def.written;
                        if (n.size() < tail.size() || n.compare(n.size() - tail.size(), tail.size(), tail) != 0) continue;
                    } else if (d.function->name != def.name) {
                        continue;
                    }
                    found.push_back(d);
                }
            };
            if (auto it = by_name.find(def.name); it != by_name.end()) take(it->second, false);
            // A class local to this .cpp file declares its members here, so their definitions find
            // a declaration in their own file and are no fault.
            if (!is_header(path)) {
                std::vector<Declared> own;
                for (const auto& fn : functions[i])
                    if (fn.member) own.push_back({&fn, &path});
                take(own, false);
            }
            // The last resort, for a definition such as `void Console::print` after `using
            // namespace kvp`, where the full name lacks "kvp::". An unqualified name is left out,
            // as it would match any function whose last part is the same.
            if (found.empty() && def.written.find("::") != std::string::npos) {
                if (auto it = by_last.find(last_of(def.name)); it != by_last.end()) take(it->second, true);
            }
            // No declaration was found, as for a helper known to this file alone, so there is
            // nothing to compare.
            if (found.empty()) continue;
            if (matched && std::any_of(found.begin(), found.end(), [&](const Declared& d) { return *d.file != path; }))
                ++*matched;
            // `highest` is the declaration that the message names; among equals the first found
            // stays. `below` survives only if every declaration lies in another file and in a
            // lower folder.
            const Declared* highest = nullptr;
            bool below = true;
            for (const auto& d : found) {
                const Place p = place_of(order, folder_of(*d.file));
                // One declaration in the definition's own file is enough to clear it. A function
                // defined inline in a header finds itself this way.
                if (*d.file == path || !above(here, p)) below = false;
                if (!highest || above(p, place_of(order, folder_of(*highest->file)))) highest = &d;
            }
            if (!below) continue;
            faults.push_back({path + " " + def.name, "src/" + path + ":" + std::to_string(def.line) + ": defines " + def.name + " (" +
                             std::to_string(def.parameters) + (def.parameters == 1 ? " parameter" : " parameters") +
                             "), which src/" + *highest->file + ":" +
                             std::to_string(highest->function->line) + " declares: '" + folder_of(path) +
                             "' is above '" + folder_of(*highest->file) + "' in the folder order"});
        }
    }
    return faults;
}

// Definitions above their declarations still in place, each with its reason.
// Keep this short; an entry that no longer occurs fails the test.
const std::vector<std::pair<std::vector<std::string>, std::string>> known_above = {};

// The key is compared as a prefix, so an entry may name one function or, cut after the file's
// path, every fault of that file.
bool is_known(const DefinitionFault& f, const std::string& key) { return f.key.rfind(key, 0) == 0; }

TEST(DefinitionOrder, NoFunctionIsDefinedAboveItsDeclaration) {
    auto order = project_order();
    ASSERT_FALSE(order.layers.empty()) << "src/LAYERS lists no layer";
    std::vector<SourceFile> files;
    for (const auto& path : sources_under(source_dir / "src")) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // The path is made relative to src/ and given forward slashes, the form in which the
        // folders are looked up.
        files.push_back({fs::relative(path, source_dir / "src").generic_string(), text.str()});
    }
    // Guards against a wrong source directory: with few files or none there would be no faults,
    // and the test would pass without having checked anything.
    ASSERT_GT(files.size(), 100u);
    int matched = 0;
    auto faults = check_definitions(order, files, &matched);
    // A reader that lost its way would meet few declarations, and pass.
    EXPECT_GT(matched, 2000) << "definitions met a declaration of another file";
    std::ostringstream text;
    int count = 0;
    // Faults are collected before the single expectation, so one run lists every function that has
    // to move.
    for (const auto& f : faults) {
        const bool known = std::any_of(known_above.begin(), known_above.end(), [&](const auto& k) {
            return std::any_of(k.first.begin(), k.first.end(), [&](const auto& key) { return is_known(f, key); });
        });
        if (known) continue;
        text << f.text << "\n";
        count++;
    }
    EXPECT_EQ(count, 0) << count << " functions are defined above the folder of their declaration (src/LAYERS):\n"
                        << text.str();
    // An exception that matches no fault any more fails as well, so the list cannot keep entries
    // that have become pointless.
    for (const auto& k : known_above) {
        for (const auto& key : k.first) {
            EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const auto& f) { return is_known(f, key); }))
                << "'" << key << "' is no longer defined above its declaration: remove it from known_above";
        }
    }
}

// The checker itself, on a small tree: what it must name, and the look-alikes
// it must pass (slots filled from above, overloads, local classes, calls).
TEST(DefinitionOrder, CheckerNamesDefinitionsAbove) {
    // Layers are listed from the lowest up: core, numbers, shell. Within numbers, the folder
    // numbers/views comes after numbers and so lies above it.
    std::istringstream layers("core\nnumbers\n  numbers\n  numbers/views\nshell\n");
    std::vector<std::string> form;
    const auto order = read_layers(layers, form);
    ASSERT_TRUE(form.empty());
    const std::vector<SourceFile> files = {
        {"core/hooks.h", R"(#pragma once
#include <functional>
#define KVP_DECLARE(name) void name();
namespace kvp {
extern void (*progress_hook)(int);
inline std::function<bool(const char*)> accept_hook;
using Callback = void (*)(int, int);
int start_count(int runs, bool dry = false);
void report(const char* text);   // defined above: named
void report(int code);           // overload defined here
struct Clock {
    Clock() = default;
    explicit Clock(int rate);    // defined above: named
    ~Clock();                    // defined above: named
    long now() const noexcept;   // defined here
    template <class T> T as() const { return T(now()); }
    bool operator==(const Clock& other) const;  // defined above: named
    friend bool later(const Clock& a, const Clock& b);  // defined here
    static int rate_of(std::function<int(int)> f);  // defined here
};
namespace Console {
void print(const std::string& text, int width = 0);  // defined above, qualified: named
}
}  // namespace kvp
)"},
        {"core/hooks.cpp", R"(#include "core/hooks.h"
namespace kvp {
void (*progress_hook)(int) = nullptr;
void report(int code) { progress_hook(code); }
long Clock::now() const noexcept { return 0; }
bool later(const Clock& a, const Clock& b) { return a.now() > b.now(); }
int Clock::rate_of(std::function<int(int)> f) { return f(1); }
int start_count(int runs, bool dry) { return dry ? 0 : runs; }
}  // namespace kvp
)"},
        {"numbers/view.h", R"(#pragma once
namespace kvp {
template <class W>
struct View {
    W* data = nullptr;
    void clear();
    int size() const { return 0; }
};
}  // namespace kvp
)"},
        {"numbers/views/view.cpp", R"(#include "numbers/view.h"
namespace kvp {
template <class W>
void View<W>::clear() { data = nullptr; }
}  // namespace kvp
)"},
        {"shell/main.cpp", R"(#include "core/hooks.h"
#include <cstdio>
using namespace kvp;
void Console::print(const std::string& text, int width) { std::puts(text.c_str()); }
namespace kvp {
namespace {
struct Clock2 {
    void report(const char* text);
};
void Clock2::report(const char* text) {}
struct Local { long now() const; int start_count(int runs, bool dry); };
long Local::now() const { return 1; }
int Local::start_count(int runs, bool dry) { return runs; }
}  // namespace
KVP_DECLARE(unrelated)
void report(const char* text) { std::puts(text); }
Clock::Clock(int rate) : rate_{rate}, when_(0) { progress_hook = [](int) {}; }
Clock::~Clock() {}
bool Clock::operator==(const Clock& other) const { return now() == other.now(); }
int start_count(int runs) { return runs; }
const auto accept = accept_hook = [](const char* t) { return t != nullptr; };
}  // namespace kvp
)"},
    };
    std::vector<std::string> faults;
    for (const auto& f : check_definitions(order, files)) faults.push_back(f.text);
    // Faults come in the order of the files and, within a file, of the definitions.
    // start_count(int) is absent because its declaration has two parameters, Clock2 and Local
    // because they declare their own members, and the lambdas because they fill slots.
    // Console::print lacks "kvp::" in its name since it was matched by its ending.
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "src/numbers/views/view.cpp:4: defines kvp::View::clear (0 parameters), which src/numbers/view.h:6 "
                          "declares: 'numbers/views' is above 'numbers' in the folder order",
                          "src/shell/main.cpp:4: defines Console::print (2 parameters), which src/core/hooks.h:22 declares: "
                          "'shell' is above 'core' in the folder order",
                          "src/shell/main.cpp:16: defines kvp::report (1 parameter), which src/core/hooks.h:9 declares: "
                          "'shell' is above 'core' in the folder order",
                          "src/shell/main.cpp:17: defines kvp::Clock::Clock (1 parameter), which src/core/hooks.h:13 "
                          "declares: 'shell' is above 'core' in the folder order",
                          "src/shell/main.cpp:18: defines kvp::Clock::~Clock (0 parameters), which src/core/hooks.h:14 "
                          "declares: 'shell' is above 'core' in the folder order",
                          "src/shell/main.cpp:19: defines kvp::Clock::operator== (1 parameter), which src/core/hooks.h:17 "
                          "declares: 'shell' is above 'core' in the folder order",
                      }));
}

}  // namespace
}  // namespace layout
