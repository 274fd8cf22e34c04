// The exception family: class tree, fire, get_typename, clone_move and the
// raising helpers.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "core/exception_payloads.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"

namespace kvp {
namespace {

using Catcher = bool (*)(const Exception&);

template <class B>
bool fires_as(const Exception& e) {
    try {
        e.fire();
    } catch (const B&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

struct Family {
    const char* name;
    Catcher caught;
};

// Every class of the family by its name in the class tree.
const std::vector<Family>& family() {
    static const std::vector<Family> all = {
        {"Exception", fires_as<Exception>},
        {"StdException", fires_as<StdException>},
        {"StringException", fires_as<StringException>},
        {"SystemException", fires_as<SystemException>},
        {"BufferTooSmallException", fires_as<BufferTooSmallException>},
        {"FileException", fires_as<FileIO::FileException>},
        {"InconsistentMetaData", fires_as<VererAvavuz2::InconsistentMetaData>},
        {"Raid0Exception", fires_as<DiskRaid0::Raid0Exception>},
        {"Raid03Exception", fires_as<R03::Raid03Exception>},
        {"FarMemoryOutOfBoundsException", fires_as<FarMemoryOutOfBoundsException>},
        {"UnknownException", fires_as<UnknownException>},
        {"ParseException", fires_as<ParseException>},
        {"EndOfStreamException", fires_as<EndOfStreamException>},
        {"KeyNotFoundException", fires_as<KeyNotFoundException>},
        {"InvalidParametersException", fires_as<InvalidParametersException>},
        {"NotAvailableException", fires_as<NotAvailableException>},
        {"InvalidTransformException", fires_as<InvalidTransformException>},
        {"TransformTooSmallException", fires_as<TransformTooSmallException>},
        {"ConvolutionTooSmallException", fires_as<ConvolutionTooSmallException>},
        {"ArithmeticException", fires_as<ArithmeticException>},
        {"ExponentOverflowException", fires_as<ExponentOverflowException>},
        {"LimitExceededException", fires_as<LimitExceededException>},
        {"AlgorithmFailedException", fires_as<AlgorithmFailedException>},
        {"ConvolutionFailedException", fires_as<ConvolutionFailedException>},
        {"BSRModularCheckFailedException", fires_as<BSRModularCheckFailedException>},
        {"ResourceAcquisitionFailedException", fires_as<ResourceAcquisitionFailedException>},
        {"MemoryAllocationFailedException", fires_as<MemoryAllocationFailedException>},
        {"FarMemoryException", fires_as<FarMemoryException>},
        {"UnsupportedValueException", fires_as<UnsupportedValueException>},
        {"UnsupportedZeroException", fires_as<UnsupportedZeroException>},
        {"UnsupportedNegativeException", fires_as<UnsupportedNegativeException>},
        {"LengthMismatchException", fires_as<LengthMismatchException>},
        {"StressTestFailedException", fires_as<kvp::StressTest::StressTestFailedException>},
    };
    return all;
}

using test::make_std_exception;

struct ClassCase {
    std::function<std::unique_ptr<Exception>()> make;
    const char* type_name;               // get_typename
    std::vector<const char*> lineage;   // the class and every base
};

const std::vector<ClassCase>& class_cases() {
    using namespace kvp::StressTest;
    using VererAvavuz2::InconsistentMetaData;
    static const std::vector<ClassCase> cases = {
        {[] { return std::make_unique<StdException>(make_std_exception("bad_alloc")); }, "StdException",
         {"StdException", "Exception"}},
        {[] { return std::make_unique<StringException>("f()", "m"); }, "StringException",
         {"StringException", "Exception"}},
        {[] { return std::make_unique<SystemException>("f()", "m", -5); }, "SystemException",
         {"SystemException", "Exception"}},
        {[] { return std::make_unique<BufferTooSmallException>("f()", 10, 20); }, "BufferTooSmallException",
         {"BufferTooSmallException", "Exception"}},
        {[] { return std::make_unique<FileIO::FileException>(2, "f()", "a.txt", "m"); }, "FileException",
         {"FileException", "Exception"}},
        {[] { return std::make_unique<InconsistentMetaData>(nullptr, "a.txt", "m"); }, "InconsistentMetaData",
         {"InconsistentMetaData", "FileException", "Exception"}},
        {[] { return std::make_unique<DiskRaid0::Raid0Exception>("f()", "m", "p", 5); }, "Raid0Exception",
         {"Raid0Exception", "Exception"}},
        {[] { return std::make_unique<R03::Raid03Exception>("m", "p", 5); }, "Raid03Exception",
         {"Raid03Exception", "Exception"}},
        {[] { return std::make_unique<FarMemoryOutOfBoundsException>("FarMemory::load()", 1, 2, 3); },
         "FarMemoryOutOfBoundsException", {"FarMemoryOutOfBoundsException", "Exception"}},
        {[] { return std::make_unique<ParseException>("f()", "m"); }, "ParseException",
         {"ParseException", "StringException", "Exception"}},
        {[] { return std::make_unique<EndOfStreamException>("Unexpected end of stream."); }, "EndOfStreamException",
         {"EndOfStreamException", "ParseException", "StringException", "Exception"}},
        {[] { return std::make_unique<KeyNotFoundException>(std::string("key")); }, "KeyNotFoundException",
         {"KeyNotFoundException", "ParseException", "StringException", "Exception"}},
        {[] { return std::make_unique<InvalidParametersException>("f()", "m"); }, "InvalidParametersException",
         {"InvalidParametersException", "StringException", "Exception"}},
        // Printed and written as its base, caught by its own type too.
        {[] { return std::make_unique<NotAvailableException>("f()", "m"); }, "InvalidParametersException",
         {"NotAvailableException", "InvalidParametersException", "StringException", "Exception"}},
        {[] { return std::make_unique<InvalidTransformException>("f()", "m"); }, "InvalidTransformException",
         {"InvalidTransformException", "InvalidParametersException", "StringException", "Exception"}},
        {[] { return std::make_unique<TransformTooSmallException>("f()", "m"); }, "TransformTooSmallException",
         {"TransformTooSmallException", "InvalidTransformException", "InvalidParametersException",
          "StringException", "Exception"}},
        {[] { return std::make_unique<ConvolutionTooSmallException>("f()", 4, 8); }, "ConvolutionTooSmallException",
         {"ConvolutionTooSmallException", "InvalidTransformException", "InvalidParametersException",
          "StringException", "Exception"}},
        {[] { return std::make_unique<ArithmeticException>("f()", "m"); }, "ArithmeticException",
         {"ArithmeticException", "StringException", "Exception"}},
        {[] { return std::make_unique<ExponentOverflowException>("f()", -7, -6); }, "ExponentOverflowException",
         {"ExponentOverflowException", "ArithmeticException", "StringException", "Exception"}},
        {[] { return std::make_unique<LimitExceededException>("f()", "m", 3, 4); }, "LimitExceededException",
         {"LimitExceededException", "StringException", "Exception"}},
        {[] { return std::make_unique<AlgorithmFailedException>("f()", "m"); }, "AlgorithmFailedException",
         {"AlgorithmFailedException", "StringException", "Exception"}},
        {[] { return std::make_unique<ConvolutionFailedException>("", "Coefficient is too large.", 9, 10); },
         "ConvolutionFailedException",
         {"ConvolutionFailedException", "AlgorithmFailedException", "StringException", "Exception"}},
        {[] {
             return std::make_unique<BSRModularCheckFailedException>("f()", "m", 1, 2, std::vector<uint64_t>{3, 4});
         },
         "BSRModularCheckFailedException",
         {"BSRModularCheckFailedException", "AlgorithmFailedException", "StringException", "Exception"}},
        {[] { return std::make_unique<ResourceAcquisitionFailedException>("f()", "m"); },
         "ResourceAcquisitionFailedException", {"ResourceAcquisitionFailedException", "StringException", "Exception"}},
        {[] { return std::make_unique<MemoryAllocationFailedException>("f()", "Heap", 4096); },
         "MemoryAllocationFailedException",
         {"MemoryAllocationFailedException", "ResourceAcquisitionFailedException", "StringException", "Exception"}},
        {[] { return std::make_unique<FarMemoryException>("f()", "m"); }, "FarMemoryException",
         {"FarMemoryException", "StringException", "Exception"}},
        {[] { return std::make_unique<UnsupportedValueException>("f()", "m"); }, "UnsupportedValueException",
         {"UnsupportedValueException", "StringException", "Exception"}},
        {[] { return std::make_unique<UnsupportedZeroException>("BasicInt::operator-=()", "Zero was encountered."); },
         "UnsupportedZeroException", {"UnsupportedZeroException", "UnsupportedValueException", "StringException",
                                      "Exception"}},
        {[] { return std::make_unique<UnsupportedNegativeException>("f()", "m"); }, "UnsupportedNegativeException",
         {"UnsupportedNegativeException", "UnsupportedValueException", "StringException", "Exception"}},
        {[] { return std::make_unique<LengthMismatchException>("f()", "Lengths do not match."); },
         "LengthMismatchException", {"LengthMismatchException", "StringException", "Exception"}},
        {[] { return std::make_unique<StressTestFailedException>("f()", "m"); }, "StressTestFailedException",
         {"StressTestFailedException", "StringException", "Exception"}},
    };
    return cases;
}

using test::payload;

TEST(ExceptionClasses, FiredCopyIsCaughtExactlyByItsLineage) {
    for (const auto& c : class_cases()) {
        SCOPED_TRACE(c.type_name);
        std::unique_ptr<Exception> e = c.make();
        std::set<std::string> lineage(c.lineage.begin(), c.lineage.end());
        for (const Family& f : family()) {
            EXPECT_EQ(f.caught(*e), lineage.count(f.name) == 1) << "handler for " << f.name;
        }
        // The copy keeps the dynamic class and every member.
        try {
            e->fire();
        } catch (const Exception& copy) {
            EXPECT_NE(&copy, e.get());
            EXPECT_EQ(typeid(copy), typeid(*e));
            EXPECT_EQ(payload(copy), payload(*e));
        }
    }
}

TEST(ExceptionClasses, TypenameIsTheClassNameAndTheRegistryKeyText) {
    for (const auto& c : class_cases()) {
        std::unique_ptr<Exception> e = c.make();
        EXPECT_STREQ(e->get_typename(), c.type_name);
    }
    // The same text object every time: its address is the type tag.
    EXPECT_EQ(VererAvavuz2::InconsistentMetaData(nullptr, "p", "m").get_typename(),
              VererAvavuz2::InconsistentMetaData::typename_text);
    EXPECT_NE(VererAvavuz2::InconsistentMetaData::typename_text, FileIO::FileException::typename_text);
}

TEST(ExceptionClasses, CloneMoveTakesTextsAndKeepsNumbers) {
    for (const auto& c : class_cases()) {
        SCOPED_TRACE(c.type_name);
        std::unique_ptr<Exception> source = c.make();
        std::string before = payload(*source);
        std::unique_ptr<Exception> moved = source->clone_move();
        EXPECT_EQ(typeid(*moved), typeid(*source));
        EXPECT_EQ(payload(*moved), before);

        if (auto* s = dynamic_cast<StringException*>(source.get())) {
            EXPECT_TRUE(s->function.empty());
            EXPECT_TRUE(s->message.empty());
        }
        if (auto* f = dynamic_cast<FileIO::FileException*>(source.get())) {
            EXPECT_TRUE(f->function.empty());
            EXPECT_TRUE(f->message.empty());
            EXPECT_TRUE(f->path.empty());
            EXPECT_EQ(f->error_code, dynamic_cast<FileIO::FileException&>(*moved).error_code);
        }
    }

    SystemException system("f()", "m", -5);
    auto system_moved = system.clone_move();
    EXPECT_TRUE(system.function.empty() && system.message.empty());
    EXPECT_EQ(system.error_code, -5);

    BSRModularCheckFailedException bsr("f()", "m", 1, 2, {3, 4});
    auto bsr_moved = bsr.clone_move();
    EXPECT_TRUE(bsr.hashes.empty());
    EXPECT_EQ(bsr.a, 1u);
    EXPECT_EQ(bsr.b, 2u);
    EXPECT_EQ(dynamic_cast<BSRModularCheckFailedException&>(*bsr_moved).hashes, (std::vector<uint64_t>{3, 4}));

    MemoryAllocationFailedException alloc("f()", "Heap", 4096);
    auto alloc_moved = alloc.clone_move();
    EXPECT_TRUE(alloc.allocation_type.empty());
    EXPECT_EQ(alloc.allocation_size, 4096u);
    EXPECT_EQ(dynamic_cast<MemoryAllocationFailedException&>(*alloc_moved).allocation_type, "Heap");

    StdException std_exception = make_std_exception("text");
    auto std_moved = std_exception.clone_move();
    EXPECT_TRUE(std_exception.text.empty());
    EXPECT_EQ(dynamic_cast<StdException&>(*std_moved).text, "text");

    LimitExceededException limit("f()", "m", 3, 4);
    auto limit_moved = limit.clone_move();
    EXPECT_EQ(limit.limit, 3u);
    EXPECT_EQ(limit.attempted, 4u);
}

TEST(ExceptionClasses, ConstructorForms) {
    StringException both_empty;
    EXPECT_TRUE(both_empty.function.empty() && both_empty.message.empty());
    KeyNotFoundException key(std::string("Nodes"));
    EXPECT_EQ(key.function, "");
    EXPECT_EQ(key.message, "Nodes");

    ConvolutionTooSmallException sized("f()", 4, 8);
    EXPECT_EQ(sized.message, "Convolution length is too small.");
    ConvolutionTooSmallException unsized("f()", "m");
    EXPECT_EQ(unsized.convolution_size, 0u);
    EXPECT_EQ(unsized.requested_size, 0u);

    ExponentOverflowException overflow("f()", 5, 4);
    EXPECT_EQ(overflow.message, "");

    LimitExceededException limit("f()", 3, 4);
    EXPECT_EQ(limit.message, "");

    FileIO::FileException no_function(nullptr, "p", "m");
    EXPECT_EQ(no_function.function, "");
    EXPECT_EQ(no_function.error_code, 0);

    R03::Raid03Exception raid("m", "p", 7);
    EXPECT_EQ(raid.function, "");
    EXPECT_EQ(raid.error_code, 7);

    SystemException system("f()", std::string("m"), int64_t(-5));
    EXPECT_EQ(system.error_code, -5);
}

TEST(ExceptionClasses, MemoryAllocationFailedKeepsTypeSizeAndComposedMessage) {
    MemoryAllocationFailedException e("f()", "Large Pages", 1048576);
    EXPECT_EQ(e.allocation_type, "Large Pages");
    EXPECT_EQ(e.allocation_size, 1048576u);
    EXPECT_EQ(e.message, "Allocation Type:  Large Pages\nAllocation Size:  " + to_string_bytes(1048576, 3));
    EXPECT_NE(e.message.find("1,048,576"), std::string::npos);
}

// ---- raising helpers ----------------------------------------------------------------

template <class E, class F>
E caught(F raise) {
    try {
        raise();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "nothing of the expected type was raised";
    throw 0;
}

TEST(RaisingHelpers, RaiseTheirClassWithTheirTexts) {
    auto small = caught<BufferTooSmallException>([] { throw_buffer_too_small("Write()", 10, 20); });
    EXPECT_EQ(small.function, "Write()");
    EXPECT_EQ(small.buffer_size, 10u);
    EXPECT_EQ(small.required_size, 20u);

    auto parse = caught<ParseException>([] { throw_parse_error(0, "Unexpected character."); });
    EXPECT_EQ(typeid(parse), typeid(ParseException));
    EXPECT_EQ(parse.function, "");
    EXPECT_EQ(parse.message, "Line 1: Unexpected character.");
    EXPECT_EQ(caught<ParseException>([] { throw_parse_error(12344, "x"); }).message, "Line 12345: x");

    auto invalid = caught<InvalidParametersException>([] { throw_invalid_parameters("f()", "m"); });
    EXPECT_EQ(typeid(invalid), typeid(InvalidParametersException));
    EXPECT_EQ(invalid.function, "f()");
    EXPECT_EQ(invalid.message, "m");
    EXPECT_EQ(caught<InvalidParametersException>([] { throw_invalid_parameters("", std::string("s")); }).message,
              "s");

    auto pending = caught<NotAvailableException>([] { throw_not_available("f()", std::string("The thing")); });
    EXPECT_EQ(pending.function, "f()");
    EXPECT_EQ(pending.message, "The thing is not available yet.");
    EXPECT_EQ(not_available_text("The thing"), pending.message);

    auto command = caught<InvalidParametersException>([] { throw_invalid_command("-x:1"); });
    EXPECT_EQ(command.function, "");
    EXPECT_EQ(command.message, "Invalid Command: -x:1");

    auto overflow = caught<ExponentOverflowException>([] { throw_exponent_overflow("f()", -9, -8); });
    EXPECT_EQ(overflow.value, -9);
    EXPECT_EQ(overflow.limit, -8);
    EXPECT_EQ(overflow.message, "");

    auto limit = caught<LimitExceededException>([] { throw_limit_exceeded("f()", "m", 3, 4); });
    EXPECT_EQ(limit.function, "f()");
    EXPECT_EQ(limit.message, "m");
    EXPECT_EQ(limit.limit, 3u);
    EXPECT_EQ(limit.attempted, 4u);

    auto unknown_limit = caught<LimitExceededException>([] { throw_limit_exceeded(77); });
    EXPECT_EQ(unknown_limit.function, "");
    EXPECT_EQ(unknown_limit.message, "");
    EXPECT_EQ(unknown_limit.limit, 0u);
    EXPECT_EQ(unknown_limit.attempted, 77u);

    auto negative = caught<UnsupportedNegativeException>([] { throw_unsupported_negative("f()"); });
    EXPECT_EQ(negative.function, "f()");
    EXPECT_EQ(negative.message, "A negative value was encountered.");

    auto more = caught<CommandLine::CommandLineException>([] { throw_expected_more_parameters(); });
    EXPECT_STREQ(more.what(), "Expected more parameters.");
    EXPECT_TRUE((caught<std::exception>([] { throw_expected_more_parameters(); }), true));

    EXPECT_FALSE(caught<kvp::ModeChangeException>([] { throw_mode_change(); }).unsupported);

    auto mismatch = caught<LengthMismatchException>([] { throw_lengths_mismatch("FractionFloat::operator==()"); });
    EXPECT_EQ(typeid(mismatch), typeid(LengthMismatchException));
    EXPECT_EQ(mismatch.function, "FractionFloat::operator==()");
    EXPECT_EQ(mismatch.message, "Lengths do not match.");
}

template <class C>
bool abort_caught_as() {
    try {
        throw_abort_signal();
    } catch (const C&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

TEST(RaisingHelpers, AbortSignalIsCaughtOnlyByItsOwnHandler) {
    EXPECT_TRUE(abort_caught_as<AbortSignal>());
    EXPECT_FALSE(abort_caught_as<Exception>());
    EXPECT_FALSE(abort_caught_as<std::exception>());
    EXPECT_FALSE(abort_caught_as<int>());
    EXPECT_FALSE(abort_caught_as<const char*>());
    EXPECT_FALSE(abort_caught_as<kvp::ModeChangeException>());
}

}  // namespace
}  // namespace kvp
