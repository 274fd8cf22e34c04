// The benchmark validator: a sealed file passes, any byte added, removed or
// changed fails, copies saved as UTF-16 or without the mark still pass, the
// versions it refuses, short and upper-case values, the ".txt" rule, and the
// older UTF-16 format.
#include "session/validation_checker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/unicode.h"
#include "session/validation_fixture.h"
#include "support/console_capture.h"

namespace kvp::validation_checker_test {
namespace {

// Substring test used for console output, where only a part of the text is pinned.
bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The line end belongs to the text, so a match also shows that nothing follows the verdict on its
// line.
const char* const kPassed = "Validation Passed!\n";
// The three refusals are kept apart on purpose: this one is for a well-formed file whose seal does
// not match, the next for a value of the wrong length or letter case, the last for text whose
// structure cannot be read at all. Tests that expect one of them would miss a mix-up if they only
// looked for a failure.
const char* const kTampered = "Validation Failed: File is either invalid or has been tampered with.\n";
const char* const kInvalidHash = "Validation Failed: Invalid Hash\n";
const char* const kInvalidFile = "Validation Failed - Invalid File\n";

// Verdict and console text of one validator call, copied out before the capture that collected the
// text goes out of scope.
struct Outcome {
    bool passed;
    std::string output;
};

// The dialogue over a file written with these bytes; the path typed is
// `typed` (the file's own name by default).
Outcome dialogue(std::string_view bytes, const std::string& file = "run.txt", std::string typed = {}) {
    // Most calls share the default name "run.txt", so the bytes are written anew before each
    // dialogue. A failed write is recorded but does not stop the helper.
    EXPECT_TRUE(test::write_bytes(file, bytes));
    // An empty `typed` stands for "same as the file", so an empty answer to the prompt cannot be
    // tested through this helper.
    if (typed.empty()) typed = file;
    // The first argument is what the validator reads as console input; the line end completes the
    // answer to its path prompt. The capture has to exist before the validator runs, for both the
    // input and the output.
    test::ConsoleCapture capture(typed + "\n", false);
    const bool passed = run_benchmark_validator();
    return {passed, capture.output()};
}

// Goes straight to the check of the 1.3 format and leaves out the path prompt, the reading of the
// file and the detection of its encoding. The text must therefore already be UTF-8 with its mark
// in front. It is fast enough to call for every edit of a whole file.
Outcome check_13(std::string text) {
    test::ConsoleCapture capture("", false);
    const bool passed = validate_benchmark_file(std::move(text), "1.3");
    return {passed, capture.output()};
}

// Writes text as UTF-16 bytes in the order asked for. No mark is added: it appears as FF FE or FE
// FF only if the input starts with it, which lets a test leave it out by passing the text without
// its first three bytes.
std::string utf16_bytes(std::string_view utf8_with_mark, bool big_endian) {
    std::string out;
    for (char16_t unit : utf8_to_utf16(utf8_with_mark)) {
        // Each unit gives two bytes, zero bytes included: 'A' is 0x0041 and becomes 41 00 in
        // little endian, 00 41 in big endian. The brace form builds a string of exactly two
        // characters, so a zero does not end it.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// The format written and the one before it, which lacks one line.
TEST(ValidationChecker, ASealedFilePassesThroughTheDialogue) {
    for (const char* version : {"1.3", "1.4"}) {
        SCOPED_TRACE(version);
        const Outcome outcome = dialogue(test::sealed_validation_text(version));
        EXPECT_TRUE(outcome.passed) << outcome.output;
        // The output is matched as one run of text from the title to the verdict, so an extra
        // message between the steps would fail as well.
        EXPECT_TRUE(has(outcome.output, "Benchmark Validator\n\nEnter Path of Validation File:\n\n"
                                        "File Format: UTF-8\n\nValidation Format " + std::string(version) +
                                            "\n\n" + std::string(kPassed)))
            << outcome.output;
    }
}

// Files the last release wrote, labelled "1.4", of an in-memory and a swap
// run (the latter with its far-memory error-detection line): they pass as
// they are, and their seal is still checked.
TEST(ValidationChecker, TheLastReleasesFilesPassAndStaySealed) {
    for (const char* name : {"validation-ram.txt", "validation-swap.txt"}) {
        SCOPED_TRACE(name);
        // Binary mode keeps the CR LF pairs and the mark as stored; the seal covers the exact
        // bytes.
        std::ifstream in(std::string(KALVENOR_SOURCE_DIR) + "/tests/session/last_release/" + name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Stops here if the file could not be opened, since the string is then empty, or if its
        // line ends were converted on the way into the source folder. Otherwise the later failures
        // would look like faults of the validator.
        ASSERT_TRUE(has(bytes, "\r\nValidation Version:    1.4\r\n"));
        const Outcome outcome = dialogue(bytes);
        EXPECT_TRUE(outcome.passed) << outcome.output;
        EXPECT_TRUE(has(outcome.output, "Validation Format 1.4\n\n" + std::string(kPassed))) << outcome.output;
        // Saved again without its mark it passes; a byte more or less fails.
        ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
        // The mark is three bytes in UTF-8, so this is the same text without it.
        const std::string bare = bytes.substr(3);
        EXPECT_TRUE(dialogue(bare).passed);
        EXPECT_FALSE(dialogue(bare + " ").passed);
        // Joins the two parts around the middle byte and leaves that byte out.
        EXPECT_FALSE(dialogue(bare.substr(0, bare.size() / 2) + bare.substr(bare.size() / 2 + 1)).passed);

        std::string edited = bytes;
        const size_t digit = edited.find("Decimal Digits:        10,000");
        ASSERT_NE(digit, std::string::npos);
        // The label takes 15 characters and 8 blanks follow it, so offset 23 is the first digit:
        // 10,000 becomes 20,000 with no change in length.
        edited[digit + 23] = '2';
        EXPECT_FALSE(dialogue(edited).passed);
    }
}

// For each position of the sealed text this tries three changed bytes, one removal and two
// insertions, and one position past the end takes the insertions alone. Mark, body, labels and
// both values are all covered.
TEST(ValidationChecker, EveryByteChangedRemovedOrAddedFails) {
    const std::string sealed = test::sealed_validation_text();
    // The unchanged text must pass first, or every failure below would prove nothing.
    ASSERT_TRUE(check_13(sealed).passed);
    size_t failures = 0;
    for (size_t i = 0; i <= sealed.size(); i++) {
        std::vector<std::string> edits;
        if (i < sealed.size()) {
            // The flips are the lowest bit, the bit that separates upper and lower case in ASCII
            // letters, and the top bit, which turns an ASCII byte into one that is not ASCII.
            for (unsigned char flip : {0x01, 0x20, 0x80}) {
                std::string changed = sealed;
                changed[i] = static_cast<char>(changed[i] ^ flip);
                edits.push_back(std::move(changed));
            }
            // Erases from a temporary copy, so `sealed` stays whole for the next edit.
            edits.push_back(std::string(sealed).erase(i, 1));
        }
        // An added byte: a copy of a neighbour (the hardest to see) and a blank.
        edits.push_back(std::string(sealed).insert(i, 1, sealed[i == 0 ? 0 : i - 1]));
        // Inserting puts the byte before position i; with i equal to the size it is appended after
        // the last line end.
        edits.push_back(std::string(sealed).insert(i, 1, ' '));
        for (const std::string& edit : edits) {
            const Outcome outcome = check_13(edit);
            if (outcome.passed) {
                ADD_FAILURE() << "position " << i << " passed";
                failures++;
            }
            // Gives up after the sixth edit that passes. A validator that accepts everything would
            // otherwise report thousands of positions.
            if (failures > 5) return;
        }
    }
}

// Builds two files with the same edited body, each carrying one value that fits the edit and one
// left over from the original. If the validator compared only one of the two values, one of these
// files would pass.
TEST(ValidationChecker, AnEditedBodyResealedWithOnlyOneValueFails) {
    // Value 1 alone left stale, or value 0 alone: both are demanded.
    std::string body = test::validation_body();
    // Sealed before the edit below, so this text supplies the stale values.
    const std::string sealed = seal_validation_body(body);
    // Both strings are 12 characters long, so only the last letter of the phrase changes and
    // everything else keeps its place.
    body.replace(body.find("Good through"), 12, "Good throug ");
    const std::string resealed = seal_validation_body(body);
    const size_t one = sealed.rfind("Checksum1: ");
    // Takes the edited body and its fresh value 0 up to the second label, then the original's
    // value 1 to the end of the text.
    EXPECT_FALSE(check_13(resealed.substr(0, resealed.rfind("Checksum1: ")) + sealed.substr(one)).passed);
    const size_t zero = resealed.rfind("Checksum0: ");
    // The other way round takes two steps: first the edited body with both original values, then
    // everything from the second label on replaced by the fresh value 1. Value 0 alone stays
    // stale.
    std::string mixed = resealed.substr(0, zero) + sealed.substr(sealed.rfind("Checksum0: "));
    mixed.replace(mixed.rfind("Checksum1: "), std::string::npos, resealed.substr(resealed.rfind("Checksum1: ")));
    EXPECT_FALSE(check_13(mixed).passed);
}

TEST(ValidationChecker, OnlyTheLastEndMarkEndsTheBody) {
    // The log itself holds a line "----": the body runs to the last one.
    const std::string log = "Sat Dec 19 15:42:30 2026\t0.000\tBegin Computation\r\n----\r\nmore\r\n";
    // If the body ended at the first mark, the log's remaining lines would be outside the sealed
    // part and the check would fail.
    const Outcome outcome = check_13(test::sealed_validation_text("1.3", log));
    EXPECT_TRUE(outcome.passed) << outcome.output;

    ValidationText parsed;
    ASSERT_TRUE(parse_validation_text(parsed, test::sealed_validation_text("1.3", log)));
    // The body includes the closing mark itself. An end at the log's own mark would show "Begin
    // Computation" before the dashes instead of "more".
    EXPECT_TRUE(parsed.body.ends_with("more\r\n\r\n----")) << parsed.body;
}

TEST(ValidationChecker, TextWithoutAnEndMarkIsAnInvalidFile) {
    std::string text = test::sealed_validation_text();
    // Shortens the last mark from four dashes to three and leaves the values behind it in place,
    // so the missing mark is the only thing wrong with the structure.
    text.replace(text.rfind("\n----"), 5, "\n---");
    const Outcome outcome = check_13(text);
    EXPECT_FALSE(outcome.passed);
    EXPECT_TRUE(has(outcome.output, kInvalidFile)) << outcome.output;
    ValidationText parsed;
    // Three dashes at the very end are no mark either, and the parser reports this by returning
    // false.
    EXPECT_FALSE(parse_validation_text(parsed, "no mark at all\r\n---"));
}

// The form of a value is checked apart from its content: a value must have 128 digits in lower
// case. Anything else is reported as an invalid hash and not as tampering, even where the digits
// would be equal if case were ignored.
TEST(ValidationChecker, ShortOrUpperCaseValuesAreAnInvalidHash) {
    const std::string sealed = test::sealed_validation_text();
    struct Case {
        const char* name;
        const char* tag;
        bool upper;  // else one digit short
    };
    const Case cases[] = {
        {"value 0 short", "Checksum0: ", false},
        {"value 1 short", "Checksum1: ", false},
        {"value 0 upper case", "Checksum0: ", true},
        {"value 1 upper case", "Checksum1: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = sealed;
        // Position of the value's first digit: the last place the label occurs, plus the label's
        // length.
        const size_t at = text.rfind(c.tag) + std::string_view(c.tag).size();
        if (c.upper) {
            // Only the letters a to f change here; the digits 0 to 9 have no upper case.
            for (size_t i = at; i < at + 128; i++) text[i] = static_cast<char>(std::toupper(text[i]));
        } else {
            // Offset 127 is the last of the 128 digits, so 127 remain and the line end follows at
            // once.
            text.erase(at + 127, 1);
        }
        const Outcome outcome = check_13(text);
        EXPECT_FALSE(outcome.passed);
        EXPECT_TRUE(has(outcome.output, kInvalidHash)) << outcome.output;
    }
}

// The value starts after the label and its blanks and ends at the first character that is not 0-9
// or a-f. "A: 0F" therefore gives "0", and "A: G1" gives nothing. An absent label also gives an
// empty string, so the caller cannot tell the two apart.
TEST(ValidationChecker, FindTaggedValueTakesTheLastTagAndLowerCaseDigitsOnly) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"A: 12ab\r\nA: 3f\r\n", "3f"},
        {"A:    09afZ", "09af"},
        {"A: 0F", "0"},
        {"A: G1", ""},
        {"B: 11", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find_tagged_value(c.text, "A:"), c.value);
        // The UTF-16 reader used for the older format has to follow the same rules, so the same
        // table runs through both.
        EXPECT_EQ(utf16_to_utf8(find_tagged_value_utf16(utf8_to_utf16(c.text), u"A:")), c.value);
    }
}

// A version is refused by its label before any seal is looked at. An empty label counts as too
// new, while a text with no label at all is called no validation file.
TEST(ValidationChecker, VersionsOtherThanTwelveAndThirteenAreRefused) {
    struct Case {
        const char* version;  // null: no label at all
        const char* message;
    };
    const Case cases[] = {
        {"1.0", "Validation file versions 1.0 an 1.1 are no longer supported.\n"
                "To validate this file, please use Kalvenor v"},
        {"1.1", "Validation file versions 1.0 an 1.1 are no longer supported.\n"
                "To validate this file, please use Kalvenor v"},
        {"1.5", "This validation file version is too new.\nPlease use a newer version of Kalvenor.\n"},
        {"", "This validation file version is too new.\nPlease use a newer version of Kalvenor.\n"},
        // No label, as in a digit file: no validation file of any version.
        {nullptr, "Validation Failed - Not a validation file: it has no \"Validation Version:\" line.\n"
                  "A validation file is the \"<constant> - <date>-<time>.txt\" a computation writes beside its "
                  "digits.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "no label");
        std::string text = test::sealed_validation_text(c.version ? c.version : "1.3");
        // The misspelled label has the same 19 characters, so the label is gone but the rest of
        // the text stays in place.
        if (!c.version) text.replace(text.find("Validation Version:"), 19, "Validation Versoin:");
        const Outcome outcome = dialogue(text);
        EXPECT_FALSE(outcome.passed);
        EXPECT_TRUE(has(outcome.output, c.message)) << outcome.output;
        // This heading is printed for versions that are accepted, so its absence shows that the
        // refusal came first.
        EXPECT_FALSE(has(outcome.output, "Validation Format")) << outcome.output;
    }
    // Blanks and tabs before the version are skipped, and the rest of the line up to CR LF is kept
    // with its inner blank. "1.3 beta" is thus not mistaken for "1.3".
    EXPECT_EQ(read_validation_version("x\r\nValidation Version:  \t1.3 beta\r\n"), "1.3 beta");
    EXPECT_EQ(read_validation_version("Validation Version:"), "");
}

// The seal is made over the UTF-8 text with its mark. A UTF-16 copy passes because converting it
// back yields the very same bytes.
TEST(ValidationChecker, AUtf16CopyOfTheUnchangedTextPasses) {
    const std::string sealed = test::sealed_validation_text();
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big endian" : "little endian");
        const Outcome outcome = dialogue(utf16_bytes(sealed, big_endian));
        EXPECT_TRUE(outcome.passed) << outcome.output;
        EXPECT_TRUE(has(outcome.output, big_endian ? "File Format: UTF-16 (Big Endian)\n"
                                                   : "File Format: UTF-16 (Little Endian)\n"))
            << outcome.output;
        // A changed character in the copy still fails.
        std::string edited = sealed;
        // The edit is made before the conversion, so the copy is valid UTF-16 and differs in a
        // single unit.
        edited[edited.find("Ram Only")] = 'r';
        EXPECT_FALSE(dialogue(utf16_bytes(edited, big_endian)).passed);
    }
}

// Without its mark a UTF-16 copy reads as UTF-8 with a zero byte beside every
// letter, so no "Validation Version:" is found: it is no UTF-8 text, not a
// version too new.
TEST(ValidationChecker, AUtf16CopyWithoutItsMarkIsRefusedAsNoUtf8Text) {
    const std::string sealed = test::sealed_validation_text();
    // Makes sure that the first three bytes are the mark, so that cutting them below takes no text
    // with them.
    ASSERT_EQ(sealed.substr(0, 3), "\xEF\xBB\xBF");
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big endian" : "little endian");
        const Outcome outcome = dialogue(utf16_bytes(sealed.substr(3), big_endian));
        EXPECT_FALSE(outcome.passed);
        EXPECT_TRUE(has(outcome.output, "File Format: UTF-8\n\n\nValidation Failed - Invalid File: it is not UTF-8 "
                                        "text (it holds zero bytes, as UTF-16 text without its byte-order mark "
                                        "does).\nSave it as UTF-8, or as UTF-16 with its byte-order mark.\n"))
            << outcome.output;
        // A missing label must not be read as an empty version, which would send the user looking
        // for a newer program.
        EXPECT_FALSE(has(outcome.output, "too new")) << outcome.output;
        EXPECT_FALSE(has(outcome.output, "Validation Format")) << outcome.output;
    }
    // A zero byte in a UTF-8 file is refused alike.
    std::string zero = sealed;
    // The version label is intact in this file, so the refusal has to come from the zero byte
    // itself.
    zero[zero.find("Ram Only")] = '\0';
    const Outcome outcome = dialogue(zero);
    EXPECT_FALSE(outcome.passed);
    EXPECT_TRUE(has(outcome.output, "it is not UTF-8 text")) << outcome.output;
}

// Bytes that form no character must make the file invalid. If the conversion dropped or replaced
// them in silence, a changed file could turn back into the sealed text and pass.
TEST(ValidationChecker, AUtf16CopyWithBytesOutsideItsUnitsFails) {
    const std::string sealed = test::sealed_validation_text();
    // The length is given because the first byte is zero and would end the string. In
    // little-endian order the two are D800, a high surrogate, and DC00, a low one, each without
    // its partner.
    const std::string lone_high("\x00\xD8", 2), lone_low("\x00\xDC", 2);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Little endian, so that the surrogates above have the right byte order. The cut at 40 bytes
    // in the last case is even and falls between two units.
    const std::string copy = utf16_bytes(sealed, false);
    const Case cases[] = {
        {"an odd byte after the text", copy + "A"},
        {"an odd zero byte after the text", copy + std::string(1, '\0')},
        {"a lone high surrogate after the text", copy + lone_high},
        {"a lone low surrogate after the text", copy + lone_low},
        {"a lone surrogate inside the text", copy.substr(0, 40) + lone_high + copy.substr(40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = dialogue(c.bytes);
        EXPECT_FALSE(outcome.passed);
        EXPECT_TRUE(has(outcome.output, kInvalidFile)) << outcome.output;
    }
    // The same odd byte on the big-endian copy.
    EXPECT_FALSE(dialogue(utf16_bytes(sealed, true) + "A").passed);
}

// A copy saved again as "UTF-8 without BOM" is the sealed text once the mark
// is back; what else differs at the front still fails: a second mark, a
// part of one, a byte before or after it.
TEST(ValidationChecker, AFileWithoutItsMarkPassesAndOtherwiseChangedFrontsFail) {
    const std::string sealed = test::sealed_validation_text();
    // The sealed text without its three-byte mark, as an editor would save it.
    const std::string text = sealed.substr(3);
    const Outcome bare = dialogue(text);
    EXPECT_TRUE(bare.passed) << bare.output;
    EXPECT_TRUE(has(bare.output, "File Format: UTF-8\n\nValidation Format 1.3\n\n" + std::string(kPassed)))
        << bare.output;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The mark is restored only when the text starts directly without it. In each of these cases
    // something else at the front or the end differs, so the bytes checked are not the sealed
    // ones.
    const Case cases[] = {
        {"two marks", sealed.substr(0, 3) + sealed},
        {"the mark's first byte alone gone", sealed.substr(1)},
        {"the mark's last byte alone gone", sealed.substr(0, 2) + text},
        {"a blank before the mark", " " + sealed},
        {"a blank before the text without a mark", " " + text},
        {"the text's first byte gone", text.substr(1)},
        {"a byte added at the end of the text without a mark", text + "\n"},
        {"a byte gone at the end of the text without a mark", text.substr(0, text.size() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = dialogue(c.bytes);
        EXPECT_FALSE(outcome.passed) << outcome.output;
        // The cases fail at different stages with different messages, so only their common
        // beginning is demanded.
        EXPECT_TRUE(has(outcome.output, "Validation Failed")) << outcome.output;
    }
}

TEST(ValidationChecker, TheTxtEndingRuleOfThePath) {
    struct Case {
        const char* typed;
        const char* opened;
    };
    // ".txt" is added unless the name already ends in it, in lower case and with something before
    // it. So ".txt" alone becomes ".txt.txt" and "Pi.TXT" becomes "Pi.TXT.txt". The table holds
    // only while no file has the typed name, since an existing file is taken as given.
    const Case cases[] = {
        {"run", "run.txt"},         {".txt", ".txt.txt"},     {"a.tx", "a.tx.txt"},
        {"a.txt", "a.txt"},         {"run.log", "run.log.txt"}, {"dir/Pi.TXT", "dir/Pi.TXT.txt"},
        {"", ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(validation_file_path(c.typed), c.opened);
    }
    // The default name of a saved file contains blanks, so the typed line has to be taken whole,
    // and the ending is added to it.
    const Outcome outcome = dialogue(test::sealed_validation_text(), "Pi - 20261219-154231.txt",
                                     "Pi - 20261219-154231");
    EXPECT_TRUE(outcome.passed) << outcome.output;
}

// A name that is there is the file meant, whatever it ends in; a folder of
// that name is no file, and the rule above holds for it.
TEST(ValidationChecker, AnExistingFileIsTakenAsGiven) {
    ASSERT_TRUE(test::write_bytes("st.cfg", "x"));
    ASSERT_TRUE(test::write_bytes("run", "x"));
    ASSERT_TRUE(test::write_bytes(".txt", "x"));
    // A folder with the typed name must not stop the ending from being added: "Pi" still leads to
    // "Pi.txt".
    std::filesystem::create_directory("Pi");
    struct Case {
        const char* typed;
        const char* opened;
    };
    const Case cases[] = {
        {"st.cfg", "st.cfg"}, {"run", "run"}, {".txt", ".txt"}, {"Pi", "Pi.txt"}, {"absent.cfg", "absent.cfg.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(validation_file_path(c.typed), c.opened);
    }

    // Typed at the prompt and given as the mode's word: "st.cfg" itself is read.
    const Outcome typed = dialogue(test::sealed_validation_text(), "st.cfg");
    EXPECT_TRUE(typed.passed) << typed.output;
    // The other spelling must not turn up in the output, which would mean that it was tried or
    // reported.
    EXPECT_EQ(typed.output.find("st.cfg.txt"), std::string::npos) << typed.output;
    // No input is supplied here: the path comes as an argument, so the validator must not need the
    // prompt. The file still holds the sealed text that the dialogue above wrote over its "x".
    test::ConsoleCapture capture("", false);
    EXPECT_TRUE(run_benchmark_validator(std::string("st.cfg"))) << capture.output();
    EXPECT_NE(capture.output().find("Validation File: st.cfg\n"), std::string::npos) << capture.output();
}

// The refusal names the file and what is wrong with it, in words.
TEST(ValidationChecker, AMissingFileAtTheEndOfInputRaisesInsteadOfAskingAgain) {
    // One line of input and then its end. After the failed open a second prompt could never be
    // answered, so asking again would loop for ever.
    test::ConsoleCapture capture("absent.txt\n", false);
    try {
        run_benchmark_validator();
        // Reached only when the validator returns normally, which is a failure here whatever it
        // returned.
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "The validation file \"absent.txt\" cannot be opened: it does not exist.");
    }
    // The console message for a person at the prompt is still printed before the exception is
    // thrown.
    EXPECT_TRUE(has(capture.output(), "Unable to open file.")) << capture.output();
}

// ---------------------------------------------------------------------------
// The older format: a UTF-16 body whose one value also carries two times.

std::u16string legacy_body() {
    // The shared body is made as UTF-8 and converted; its mark becomes the single unit FEFF at the
    // front.
    std::string body = test::validation_body("1.2");
    return utf8_to_utf16(body);
}

// Adds the trailer of the older format: an empty line, the label and one value. The value is
// computed from the body and both times, so the validator can read the times back and still notice
// when either was altered.
std::u16string sealed_legacy(const std::u16string& body, double computation, double total) {
    return body + u"\r\n\r\nChecksum:   " + utf8_to_utf16(legacy_validation_value(body, computation, total)) +
           u"\r\n";
}

// Goes through UTF-8 only to reuse utf16_bytes; a mark at the front of the units comes out as FF
// FE.
std::string le_bytes(std::u16string_view units) { return utf16_bytes(utf16_to_utf8(units), false); }

TEST(ValidationChecker, ASealedLegacyFilePassesWithItsTimes) {
    // The times are printed with six decimals: 12.3456789 is rounded to 12.345679, and 15.25 is
    // filled up to 15.250000.
    const std::u16string sealed = sealed_legacy(legacy_body(), 12.3456789, 15.25);
    const Outcome outcome = dialogue(le_bytes(sealed));
    EXPECT_TRUE(outcome.passed) << outcome.output;
    EXPECT_TRUE(has(outcome.output, "File Format: UTF-16 (Little Endian)\n\nValidation Format 1.2\n\n\n" +
                                        std::string(kPassed) +
                                        "\nComputation Time:   12.345679\nTotal Time:         15.250000\n\n"))
        << outcome.output;
    // Saved again as UTF-8 without the mark: the mark is put back in front.
    ASSERT_EQ(sealed[0], u'\xFEFF');
    // In UTF-16 the mark is one unit, so one is cut here and not three.
    const std::string bare = utf16_to_utf8(sealed.substr(1));
    test::ConsoleCapture capture("", false);
    EXPECT_TRUE(validate_benchmark_file_v12(bare)) << capture.output();
    // The mark is put back in front of the blank, so the text still differs from the sealed one by
    // that blank.
    EXPECT_FALSE(validate_benchmark_file_v12(" " + bare));
}

TEST(ValidationChecker, AChangedLegacyFileFails) {
    const std::u16string body = legacy_body();
    const std::u16string sealed = sealed_legacy(body, 12.5, 15.25);
    struct Case {
        const char* name;
        std::u16string text;
        const char* message;
    };
    std::u16string in_body = sealed;
    // The sealed text starts with the body, so a position found in the body is valid in it too.
    in_body[body.find(u"Ram Only")] = u'r';
    std::u16string time = sealed;  // a claimed time of 2.5 seconds
    // The label and its three blanks are 12 characters; the value's first digit follows.
    const size_t value = sealed.rfind(u"Checksum:   ") + 12;
    // Overwrites the first 16 digits with the bits of the double 2.5: exponent field 0x400 means a
    // factor of 2, and the fraction 0x4 adds a quarter, so 1.25 times 2. The rest of the value
    // still belongs to 12.5 seconds.
    time.replace(value, 16, utf8_to_utf16("4004000000000000"));
    std::u16string short_value = sealed;
    // Cuts everything from the 64th digit on, the line end included. The line end is added again
    // below, so the length of the value is the only difference.
    short_value.erase(value + 63);
    short_value += u"\r\n";
    std::u16string appended = sealed + u" ";
    std::u16string two_marks = u"\xFEFF" + sealed;
    const Case cases[] = {
        {"a character of the body", in_body, kTampered},
        {"the computation time", time, kTampered},
        {"a value of 63 digits", short_value, kInvalidHash},
        {"a blank after the trailer", appended, kTampered},
        {"two marks", two_marks, kTampered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ConsoleCapture capture("", false);
        EXPECT_FALSE(validate_benchmark_file_v12(utf16_to_utf8(c.text)));
        EXPECT_TRUE(has(capture.output(), c.message)) << capture.output();
    }
    test::ConsoleCapture capture("", false);
    // The body is cut short by five characters and has no value behind it, which must be reported
    // as an invalid file and not as a wrong seal.
    EXPECT_FALSE(validate_benchmark_file_v12(utf16_to_utf8(body.substr(0, body.size() - 5))));
    EXPECT_TRUE(has(capture.output(), kInvalidFile)) << capture.output();
}

}  // namespace
}  // namespace kvp::validation_checker_test
