// Registry and byte form: every registered class survives a round trip as
// itself; short, inconsistent or foreign bytes come back as UnknownException
// without reading past the buffer.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "core/exception_payloads.h"
#include "core/exception_registry.h"
#include "core/exceptions.h"
#include "support/child_process.h"

namespace kvp {
namespace {

using test::payload;

SerializedException blob_of(const std::string& bytes) {
    auto data = std::make_unique<unsigned char[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    return SerializedException(bytes.size(), std::move(data));
}

std::string bytes_of(const SerializedException& s) {
    return std::string(reinterpret_cast<const char*>(s.data.get()), s.size);
}

std::string tag_bytes(const char* name) {
    std::string out;
    append_u64(out, reinterpret_cast<uintptr_t>(name));
    return out;
}

// What rethrow raised; fails the test when it returned or raised something
// outside the family.
std::unique_ptr<Exception> rebuilt(const SerializedException& blob) {
    try {
        blob.rethrow();
    } catch (Exception& e) {
        return e.clone_move();
    } catch (...) {
        ADD_FAILURE() << "raised something outside the family";
        return nullptr;
    }
}

using test::make_std_exception;

// One object of every registered class, with texts and numbers that differ.
std::vector<std::unique_ptr<Exception>> one_of_each() {
    std::vector<std::unique_ptr<Exception>> all;
    all.push_back(std::make_unique<StdException>(make_std_exception("std::bad_alloc")));
    all.push_back(std::make_unique<StringException>("f()", "message"));
    all.push_back(std::make_unique<SystemException>("f()", "message", -5));
    all.push_back(std::make_unique<ParseException>("f()", "message"));
    all.push_back(std::make_unique<EndOfStreamException>("Unexpected end of stream."));
    all.push_back(std::make_unique<KeyNotFoundException>(std::string("Nodes")));
    all.push_back(std::make_unique<InvalidParametersException>("f()", "message"));
    all.push_back(std::make_unique<BufferTooSmallException>("", 10, 20));
    all.push_back(std::make_unique<ArithmeticException>("f()", "message"));
    all.push_back(std::make_unique<ExponentOverflowException>("f()", -2305843009213693951LL, 42));
    all.push_back(std::make_unique<LimitExceededException>("f()", "message", 1000, ~uint64_t(0)));
    all.push_back(std::make_unique<AlgorithmFailedException>("f()", "message"));
    all.push_back(std::make_unique<ResourceAcquisitionFailedException>("f()", "message"));
    all.push_back(std::make_unique<MemoryAllocationFailedException>("f()", "Heap", 123456789));
    all.push_back(std::make_unique<FileIO::FileException>(13, "RawFile()", "digits.txt", "message"));
    all.push_back(std::make_unique<FarMemoryException>("f()", "message"));
    all.push_back(std::make_unique<FarMemoryOutOfBoundsException>("FarMemory::store()", 100, 90, 20));
    all.push_back(std::make_unique<DiskRaid0::Raid0Exception>("f()", "message", "/a", -1));
    all.push_back(std::make_unique<R03::Raid03Exception>("message", "/b", 28));
    all.push_back(std::make_unique<InvalidTransformException>("f()", "message"));
    all.push_back(std::make_unique<TransformTooSmallException>("Transform::select()", "too small"));
    all.push_back(std::make_unique<ConvolutionTooSmallException>("f()", 1024, 4096));
    all.push_back(std::make_unique<ConvolutionFailedException>("", "Coefficient is too large.", 7, 9));
    all.push_back(std::make_unique<UnsupportedValueException>("f()", "message"));
    all.push_back(std::make_unique<UnsupportedZeroException>("BasicIntO::BasicIntO()", "Zero was encountered."));
    all.push_back(std::make_unique<UnsupportedNegativeException>("f()", "A negative value was encountered."));
    all.push_back(std::make_unique<LengthMismatchException>("f()", "Lengths do not match."));
    all.push_back(std::make_unique<BSRModularCheckFailedException>("kqb_Verify_BSR()",
                                                                   "Modular Redundancy Check Failed", 3, 99,
                                                                   std::vector<uint64_t>{5, (1ull << 61) - 1}));
    all.push_back(std::make_unique<VererAvavuz2::InconsistentMetaData>(nullptr, "pi.ycd", "message"));
    all.push_back(std::make_unique<kvp::StressTest::StressTestFailedException>("f()", "message"));
    return all;
}

TEST(ExceptionRegistry, HoldsTheThirtyNamesWithTheirOwnFactories) {
    auto all = one_of_each();
    const auto& registry = exception_registry();
    EXPECT_EQ(registry.size(), 30u);
    for (const auto& e : all) {
        auto entry = registry.find(e->get_typename());
        ASSERT_NE(entry, registry.end()) << e->get_typename();
        ASSERT_NE(entry->second, nullptr);
    }
    EXPECT_EQ(registry.count("UnknownException"), 0u);
}

TEST(ExceptionRegistry, EveryRegisteredClassRoundTripsAsItself) {
    for (const auto& original : one_of_each()) {
        SCOPED_TRACE(original->get_typename());
        SerializedException blob = serialize_exception(*original);
        EXPECT_EQ(bytes_of(blob), tag_bytes(original->get_typename()) + payload(*original));
        std::unique_ptr<Exception> back = rebuilt(blob);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(typeid(*back), typeid(*original));
        EXPECT_EQ(payload(*back), payload(*original));
    }
}

TEST(ExceptionRegistry, RoundTripEdgeCases) {
    // Caught as a base, with the same texts.
    TransformTooSmallException small("Transform::select()", "too small");
    try {
        serialize_exception(small).rethrow();
    } catch (const InvalidTransformException& e) {
        EXPECT_EQ(typeid(e), typeid(TransformTooSmallException));
        EXPECT_EQ(e.function, "Transform::select()");
        EXPECT_EQ(e.message, "too small");
    }

    // The function name is not part of the byte form.
    auto buffer = rebuilt(serialize_exception(BufferTooSmallException("Write()", 10, 20)));
    auto& b = dynamic_cast<BufferTooSmallException&>(*buffer);
    EXPECT_EQ(b.function, "");
    EXPECT_EQ(b.buffer_size, 10u);
    EXPECT_EQ(b.required_size, 20u);

    // Same payload as a file exception, but comes back as itself.
    auto meta = rebuilt(serialize_exception(VererAvavuz2::InconsistentMetaData(nullptr, "p", "m")));
    EXPECT_EQ(typeid(*meta), typeid(VererAvavuz2::InconsistentMetaData));

    // Not a registered class: its bytes are its base's and come back as that.
    NotAvailableException pending("f()", "The thing is not available yet.");
    EXPECT_EQ(bytes_of(serialize_exception(pending)),
              bytes_of(serialize_exception(InvalidParametersException("f()", "The thing is not available yet."))));
    auto base = rebuilt(serialize_exception(pending));
    EXPECT_EQ(typeid(*base), typeid(InvalidParametersException));
    EXPECT_EQ(payload(*base), payload(pending));

    BSRModularCheckFailedException empty_hashes("f()", "m", 1, 2, {});
    std::string p = payload(empty_hashes);
    EXPECT_EQ(p.size(), 8 + 3 + 8 + 1 + 8 + 8 + 8u);
    EXPECT_EQ(p.substr(p.size() - 8), std::string(8, '\0'));
    auto bsr = rebuilt(serialize_exception(empty_hashes));
    EXPECT_TRUE(dynamic_cast<BSRModularCheckFailedException&>(*bsr).hashes.empty());

    EXPECT_EQ(serialize_exception(StringException("abc", "d")).size, 28u);

    // Numbers are little-endian; the error code takes 4 bytes.
    std::string sys = payload(SystemException("", "", -2));
    EXPECT_EQ(sys, std::string(16, '\0') + std::string("\xfe\xff\xff\xff", 4));
}

TEST(ExceptionRegistry, UnknownExceptionKeepsItsBytesThroughARoundTrip) {
    std::string text = "FooException";
    auto data = std::make_unique<unsigned char[]>(text.size() + 1);
    std::memcpy(data.get(), text.c_str(), text.size() + 1);
    UnknownException unknown(SerializedException(text.size() + 1, std::move(data)));
    EXPECT_STREQ(unknown.get_typename(), "FooException");
    EXPECT_EQ(payload(unknown), text + '\0');

    auto back = rebuilt(serialize_exception(unknown));
    ASSERT_EQ(typeid(*back), typeid(UnknownException));
    EXPECT_STREQ(back->get_typename(), "FooException");
    EXPECT_EQ(payload(*back), text + '\0');

    // clone_move hands the bytes over; the source keeps its size only.
    auto moved = unknown.clone_move();
    EXPECT_STREQ(moved->get_typename(), "FooException");
    EXPECT_EQ(unknown.bytes.size, text.size() + 1);
    EXPECT_EQ(unknown.bytes.data.get(), nullptr);
    EXPECT_STREQ(unknown.get_typename(), "");
    EXPECT_EQ(payload(unknown), "");
    EXPECT_EQ(typeid(*rebuilt(unknown.bytes)), typeid(UnknownException));

    // fire copies the bytes.
    try {
        moved->fire();
    } catch (const UnknownException& copy) {
        EXPECT_NE(copy.bytes.data.get(), dynamic_cast<UnknownException&>(*moved).bytes.data.get());
        EXPECT_STREQ(copy.get_typename(), "FooException");
    }
}

TEST(ExceptionRegistry, EveryTruncationOfEveryBlobIsRejectedCleanly) {
    for (const auto& original : one_of_each()) {
        SCOPED_TRACE(original->get_typename());
        std::string full = bytes_of(serialize_exception(*original));
        for (size_t length = 0; length < full.size(); length++) {
            // An exact-size heap copy, so a read past the end is caught by
            // sanitizer builds.
            std::unique_ptr<Exception> back = rebuilt(blob_of(full.substr(0, length)));
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(typeid(*back), typeid(UnknownException)) << "length " << length;
            // With the tag intact the class is still named.
            const char* expected = length >= 8 ? original->get_typename() : "";
            ASSERT_STREQ(back->get_typename(), expected) << "length " << length;
        }
    }
}

TEST(ExceptionRegistry, HostileLengthsAndTagsAreRejectedCleanly) {
    // A text length far beyond the buffer must not become an allocation.
    std::string huge_text = tag_bytes(StringException::typename_text);
    append_u64(huge_text, ~uint64_t(0) - 3);
    huge_text += "abc";
    auto a = rebuilt(blob_of(huge_text));
    EXPECT_EQ(typeid(*a), typeid(UnknownException));
    EXPECT_STREQ(a->get_typename(), "StringException");

    // Second text runs past the end by one byte.
    std::string second = tag_bytes(StringException::typename_text);
    append_text(second, "f");
    append_u64(second, 2);
    second += "m";
    EXPECT_EQ(typeid(*rebuilt(blob_of(second))), typeid(UnknownException));

    // A residue count that would need exabytes.
    std::string hashes = tag_bytes(BSRModularCheckFailedException::typename_text);
    append_text(hashes, "f");
    append_text(hashes, "m");
    append_u64(hashes, 1);
    append_u64(hashes, 2);
    append_u64(hashes, uint64_t(1) << 60);
    append_u64(hashes, 5);
    EXPECT_EQ(typeid(*rebuilt(blob_of(hashes))), typeid(UnknownException));

    // A tag that is not the address of a registered name is never followed:
    // a copy of a name at another address, zero, and an arbitrary address.
    static const char copied_name[] = "StringException";
    std::string rest;
    append_text(rest, "f");
    append_text(rest, "m");
    for (uint64_t tag : {uint64_t(reinterpret_cast<uintptr_t>(copied_name)), uint64_t(0), uint64_t(0xdeadbeef)}) {
        std::string bytes;
        append_u64(bytes, tag);
        auto u = rebuilt(blob_of(bytes + rest));
        EXPECT_EQ(typeid(*u), typeid(UnknownException));
        // The payload is kept, closed with a zero byte.
        EXPECT_EQ(payload(*u), rest + '\0');
    }

    // An empty record and one whose bytes are gone.
    EXPECT_EQ(typeid(*rebuilt(SerializedException())), typeid(UnknownException));
    EXPECT_EQ(typeid(*rebuilt(SerializedException(64, nullptr))), typeid(UnknownException));
}

TEST(ExceptionRegistry, CopiesOfARecordOwnTheirBytes) {
    SerializedException blob = serialize_exception(StringException("f()", "m"));
    SerializedException copy = blob;
    EXPECT_NE(copy.data.get(), blob.data.get());
    EXPECT_EQ(bytes_of(copy), bytes_of(blob));
    SerializedException assigned;
    assigned = blob;
    EXPECT_EQ(bytes_of(assigned), bytes_of(blob));
}

TEST(ExceptionRegistry, DuplicateNameEndsTheProgram) {
    auto result = test::run_in_child([] {
        register_exception_type(ParseException::typename_text, &ParseException::factory);
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, std::string("\n\x1b[01;31mDuplicate Exception Type\n\x1b[01;37m\x1b[39;49m"));

    // The name is compared as text, not by address.
    static const char same_text[] = "StdException";
    auto by_text = test::run_in_child([] { register_exception_type(same_text, &StringException::factory); });
    EXPECT_EQ(by_text.exit_code, 1);
    EXPECT_NE(by_text.output.find("Duplicate Exception Type"), std::string::npos);
}

TEST(ExceptionRegistry, NewNameIsAdded) {
    auto result = test::run_in_child([] {
        static const char name[] = "TestOnlyException";
        register_exception_type(name, &StringException::factory);
        std::_Exit(exception_registry().count(name) == 1 && exception_registry().size() == 31 ? 0 : 3);
    });
    EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace kvp
