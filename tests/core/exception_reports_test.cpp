// Report blocks of the exception family, byte for byte with colours on.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console_colours.h"
#include "core/exception_payloads.h"
#include "core/exceptions.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using namespace kvp::test::colours;

// Opening of every report but UnknownException's, and the common closing.
std::string head(const std::string& title, const std::string& type) {
    // The title is a parameter because the system and disk classes open with titles of their own.
    // For example, head("Exception Encountered", "ParseException") gives the red code, two line
    // feeds, "Exception Encountered: ParseException" and two more line feeds.
    return kRed + "\n\n" + title + ": " + type + "\n\n";
}
// Holds only the two closing line feeds and the switch back to white. The line feed that ends the
// message or the last table row belongs to each case's body, so a report shows three in a row
// before the colour code.
const std::string tail = "\n\n" + kWhite;

// Takes the exception by reference to its base, so that print() runs as the derived class defines
// it. A by-value parameter would cut the object down to Exception and lose the fields under test.
std::string report_of(const Exception& e) {
    // The capture has to exist before print() runs, or the report would miss it. Its second
    // argument turns colours on here; the plain-text test below passes false.
    test::ConsoleCapture capture("", true);
    e.print();
    // The text is taken while the capture is still in scope and returned as a string of its own,
    // so the caller can compare it after the capture has ended.
    return capture.take();
}

using test::make_std_exception;

// Builds an UnknownException from raw bytes, the way a serialized failure with an unrecognised
// class name would look. The payload is nothing but the name and its closing zero: "FooException"
// has 12 characters, so 13 bytes are stored.
UnknownException make_unknown(const std::string& name) {
    auto data = std::make_unique<unsigned char[]>(name.size() + 1);
    // The range runs one past the last character, so the terminating zero is copied too; c_str()
    // guarantees that it is there. The size passed below must count the same extra byte.
    std::copy(name.c_str(), name.c_str() + name.size() + 1, data.get());
    // The size is computed from the name and not from the buffer, so moving the buffer away in the
    // same call cannot disturb it.
    return UnknownException(SerializedException(name.size() + 1, std::move(data)));
}

// One row of the table: an exception and the exact text it must print. The label appears only in
// the failure message.
struct ReportCase {
    const char* label;
    // The rows hold different classes, so each is kept behind a pointer to the base. It is shared
    // rather than unique because the braced list that fills the vector copies its elements, which
    // a unique_ptr does not allow.
    std::shared_ptr<Exception> exception;
    std::string expected;
};

// Builds the whole table afresh on each call. The rows pin down how missing parts are shown: an
// empty function name drops the "In Function:" line from the message reports, but in the buffer
// table the "Function:" row stays with nothing after its padding.
std::vector<ReportCase> report_cases() {
    // Title shared by the rows outside the system and disk classes, which spell theirs out in
    // full.
    const std::string E = "Exception Encountered";
    using kvp::StressTest::StressTestFailedException;
    // Some expected values are derived. The bsr row prints its hashes modulo 2^61 - 1: 5 stays 5,
    // 2^61 - 1 becomes 0, and 2^61 + 2 becomes 3. The allocation of 1048576 bytes is exactly 2^20,
    // hence "1.00 MiB". The exponents near -2^61 show that separators and sign work together on
    // negative numbers.
    return {
        {"string with function", std::make_shared<StringException>("BigFloat::set_mul()", "Bad input."),
         head(E, "StringException") + "In Function: BigFloat::set_mul()\n\nBad input.\n" + tail},
        {"string without function, empty message", std::make_shared<StringException>("", ""),
         head(E, "StringException") + "\n" + tail},
        {"inherited report under own name", std::make_shared<ParseException>("Line 3: Unexpected character."),
         head(E, "ParseException") + "Line 3: Unexpected character.\n" + tail},
        {"not available: its base's report, name and all",
         std::make_shared<NotAvailableException>("", "The computation is not available yet."),
         head(E, "InvalidParametersException") + "The computation is not available yet.\n" + tail},
        {"stress test", std::make_shared<StressTestFailedException>("Stress()", "Mismatch"),
         head(E, "StressTestFailedException") + "In Function: Stress()\n\nMismatch\n" + tail},
        {"convolution failed is the default report",
         std::make_shared<ConvolutionFailedException>("", "Coefficient is too large.", 5, 6),
         head(E, "ConvolutionFailedException") + "Coefficient is too large.\n" + tail},
        {"std", std::make_shared<StdException>(make_std_exception("std::bad_alloc")),
         head(E, "StdException") + "std::bad_alloc\n" + tail},
        {"unknown", std::make_shared<UnknownException>(make_unknown("FooException")),
         kRed + "\n\nException Encountered: FooException\n\nException type unknown to this module. Unable to display.\n\n" +
             kWhite},
        {"buffer too small, empty function", std::make_shared<BufferTooSmallException>("", 100, 1000000),
         head(E, "BufferTooSmallException") +
             "Buffer is too small:\n"
             "    Function:       \n"
             "    Buffer Size:    100\n"
             "    Required Size:  1,000,000\n" +
             tail},
        {"exponent overflow", std::make_shared<ExponentOverflowException>("BigFloat::shift()", -2305843009213693952LL,
                                                                           -2305843009213693951LL),
         head(E, "ExponentOverflowException") +
             "Floating-point exponent has exceeded internal limit:\n"
             "    Function:       BigFloat::shift()\n"
             "    Value:          -2,305,843,009,213,693,952\n"
             "    Limit:          -2,305,843,009,213,693,951\n" +
             tail},
        {"far memory out of bounds", std::make_shared<FarMemoryOutOfBoundsException>("FarMemory::load()", 4096, 4000,
                                                                                      200),
         head(E, "FarMemoryOutOfBoundsException") +
             "Out-of-Bounds Access on FarMemory object:\n"
             "    Function:       FarMemory::load()\n"
             "    Object Size:    4,096\n"
             "    Access Offset:  4,000\n"
             "    Access Length:  200\n" +
             tail},
        {"memory allocation failed", std::make_shared<MemoryAllocationFailedException>("alloc()", "Heap", 1048576),
         head(E, "MemoryAllocationFailedException") + "In Function: alloc()\n\n" + kWhite + "Allocation Type:    " + kYellow +
             "Heap" + kWhite + "\n" + kWhite + "Allocation Size:    " + kYellow + "1,048,576 (1.00 MiB)" + kWhite + "\n" + tail},
        {"convolution too small, sizes", std::make_shared<ConvolutionTooSmallException>("Conv()", 1024, 5000),
         head(E, "ConvolutionTooSmallException") +
             "In Function: Conv()\n\n"
             "Limit Exceeded:\n"
             "    Message:            Convolution length is too small.\n"
             "    Convolution Size:   1,024\n"
             "    Requested Size:     5,000\n" +
             tail},
        {"convolution too small, nothing", std::make_shared<ConvolutionTooSmallException>("", ""),
         head(E, "ConvolutionTooSmallException") + "Limit Exceeded:\n" + tail},
        {"limit exceeded, unknown limit", std::make_shared<LimitExceededException>(77),
         head(E, "LimitExceededException") +
             "Limit Exceeded:\n"
             "\n"
             "    Limit: Unknown\n"
             "    Attempted:      77\n" +
             tail},
        {"limit exceeded, full", std::make_shared<LimitExceededException>("Table()", "Too large.", 1000, 123456),
         head(E, "LimitExceededException") +
             "Limit Exceeded:\n"
             "    Function:       Table()\n"
             "\n"
             "Too large.\n"
             "\n"
             "    Limit:          1,000\n"
             "    Attempted:      123,456\n" +
             tail},
        {"system", std::make_shared<SystemException>("Thread()", "Unable to start.", -5),
         head("System Exception Encountered", "SystemException") +
             "In Function:        Thread()\n"
             "Error Code:         -5\n"
             "\n"
             "Unable to start.\n" +
             tail},
        {"system without function", std::make_shared<SystemException>("", "x", 0),
         head("System Exception Encountered", "SystemException") + "Error Code:         0\n\nx\n" + tail},
        {"raid0", std::make_shared<DiskRaid0::Raid0Exception>("Raid0::read()", "Read failed.", "/mnt/a", 5),
         head("Raid03 Exception Encountered", "Raid0Exception") +
             "In Function:        Raid0::read()\n"
             "Error Code:         5\n"
             "Path:               /mnt/a\n"
             "\n"
             "Read failed.\n" +
             tail},
        {"raid03", std::make_shared<R03::Raid03Exception>("Write failed.", "/mnt/b", 0),
         head("Raid03 Exception Encountered", "Raid03Exception") +
             "Error Code:         0\n"
             "Path:               /mnt/b\n"
             "\n"
             "Write failed.\n" +
             tail},
        {"file, no error code", std::make_shared<FileIO::FileException>(nullptr, "digits.txt", "Unable to open."),
         head(E, "FileException") + "Path:   digits.txt\n\nUnable to open.\n" + tail},
        {"file, error code", std::make_shared<FileIO::FileException>(2, "RawFile()", "x.bin", "Missing."),
         head(E, "FileException") +
             "In Function:        RawFile()\n"
             "Error Code:         2\n"
             "Path:   x.bin\n"
             "\n"
             "Missing.\n" +
             tail},
        {"inconsistent metadata", std::make_shared<VererAvavuz2::InconsistentMetaData>(nullptr, "pi.ycd", "Bad."),
         head(E, "InconsistentMetaData") + "Path:   pi.ycd\n\nBad.\n" + tail},
        {"bsr", std::make_shared<BSRModularCheckFailedException>(
                    "kqb_Verify_BSR()", "Modular Redundancy Check Failed", 0, 12345,
                    std::vector<uint64_t>{5, (uint64_t(1) << 61) - 1, (uint64_t(1) << 61) + 2}),
         head(E, "BSRModularCheckFailedException") +
             "In Function: kqb_Verify_BSR()\n"
             "\n"
             "Modular Redundancy Check Failed\n"
             "\n"
             "    a =             0\n"
             "    b =             12,345\n"
             "    hash[0] =       5\n"
             "    hash[1] =       0\n"
             "    hash[2] =       3\n" +
             tail},
    };
}

// Compares whole reports, so a changed space, blank line or colour code fails the row. A new
// exception class needs a row in the table to be covered.
TEST(ExceptionReports, EachClassPrintsItsBlock) {
    for (const auto& c : report_cases()) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label
        // tells which row failed.
        EXPECT_EQ(report_of(*c.exception), c.expected) << c.label;
    }
}

// Pins the fact that sizes pass through a signed 64-bit value on their way to text: ~uint64_t(0)
// is 2^64 - 1, whose bits read as signed are -1.
TEST(ExceptionReports, UnsignedValuesAboveTheSignedRangeShowNegative) {
    std::string out = report_of(BufferTooSmallException("", ~uint64_t(0), 1));
    // Searches for the full row with its indent, padding and line feed, so that "-1" cannot match
    // the start of a longer number. On failure the whole report is printed.
    EXPECT_NE(out.find("    Buffer Size:    -1\n"), std::string::npos) << out;
}

// With colours off the layout must stay the same and only the colour codes go.
TEST(ExceptionReports, PlainTextWithoutColours) {
    test::ConsoleCapture capture("", false);
    // The capture above is already active when this temporary prints, so its text lands there.
    StringException("f()", "m").print();
    // The three line feeds after "m" are the one that ends the message and the two of the common
    // closing.
    EXPECT_EQ(capture.take(), "\n\nException Encountered: StringException\n\nIn Function: f()\n\nm\n\n\n");
}

}  // namespace
}  // namespace kvp
