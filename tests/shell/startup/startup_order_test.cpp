/*
 * Checks what the startup steps leave behind: the frameworks, allocators and exception types in
 * their registries, and the version texts. The tests rely on registration having been done before
 * they run and only look at the result. Calling a step again ends the process, so those calls are
 * made in child processes.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_startup.h"
#include "core/exception_registry.h"
#include "platform/memory/memory_allocator.h"
#include "platform/memory/platform_startup.h"
#include "platform/parallel/parallel_framework.h"
#include "shell/startup/shell_startup.h"
#include "support/child_process.h"

namespace {

using kvp::test::run_in_child;

TEST(StartupOrder, FrameworksAndAllocatorsInMenuOrder) {
    const std::vector<std::string> frameworks = {"none", "cppasync", "spawn", "taskqueue", "pushpool"};
    const auto names = kvp::framework_names();
    // A fatal check, because the loop below indexes `names` by the expected list and would run
    // past the end of a shorter one.
    ASSERT_EQ(names.size(), frameworks.size());
    for (size_t i = 0; i < frameworks.size(); i++) {
        EXPECT_EQ(names[i], frameworks[i]);
        EXPECT_EQ(kvp::framework_registry().count(frameworks[i]), 1u) << frameworks[i];
    }
    // Every expected name was found above, so an equal size rules out any additional entry. The
    // order itself is checked through framework_names(), not through the registry.
    EXPECT_EQ(kvp::framework_registry().size(), frameworks.size());
    EXPECT_EQ(kvp::allocator_names(), (std::vector<std::string>{"malloc", "mmap", "interleave"}));
    EXPECT_EQ(kvp::allocator_registry().size(), 3u);
}

TEST(StartupOrder, EveryExceptionTypeRegisteredByExactName) {
    // A new exception type has to be added here too, since the size check below fails on any
    // registered name that is not listed.
    const std::vector<std::string> names = {
        "StdException", "StringException", "SystemException", "ParseException", "EndOfStreamException",
        "KeyNotFoundException", "InvalidParametersException", "BufferTooSmallException", "ArithmeticException",
        "ExponentOverflowException", "LimitExceededException", "AlgorithmFailedException",
        "ResourceAcquisitionFailedException", "MemoryAllocationFailedException", "LengthMismatchException",
        "FileException",
        "FarMemoryException", "FarMemoryOutOfBoundsException", "Raid0Exception", "Raid03Exception",
        "InvalidTransformException", "TransformTooSmallException", "ConvolutionTooSmallException",
        "ConvolutionFailedException", "UnsupportedValueException", "UnsupportedZeroException",
        "UnsupportedNegativeException", "BSRModularCheckFailedException", "InconsistentMetaData",
        "StressTestFailedException"};
    const auto& registry = kvp::exception_registry();
    for (const std::string& name : names) {
        EXPECT_EQ(registry.count(name), 1u) << name;
    }
    EXPECT_EQ(registry.size(), names.size());
    // Lookup is by exact case: the same names in all lower or all upper case find nothing.
    EXPECT_EQ(registry.count("stdexception"), 0u);
    EXPECT_EQ(registry.count("FILEEXCEPTION"), 0u);
}

TEST(StartupOrder, SecondRegistrationEndsWithDuplicateMessage) {
    namespace S = kvp::Startup;
    // Several steps share the exception registry and therefore the message, so the step that
    // failed is not told from the text alone.
    const struct {
        void (*step)();
        const char* message;
    } cases[] = {
        {S::register_framework_types, "Duplicate Framework Type"},
        {S::register_allocator_types, "Duplicate Allocator Type"},
        {S::register_core_exception_types, "Duplicate Exception Type"},
        {S::register_file_exception_types, "Duplicate Exception Type"},
        {S::register_far_memory_exception_types, "Duplicate Exception Type"},
        {S::register_raid0_exception_types, "Duplicate Exception Type"},
        {S::register_raid03_exception_types, "Duplicate Exception Type"},
        {S::register_transform_exception_types, "Duplicate Exception Type"},
        {S::register_unsupported_exception_types, "Duplicate Exception Type"},
        {S::register_metadata_exception_types, "Duplicate Exception Type"},
        {S::register_stress_exception_types, "Duplicate Exception Type"},
    };
    for (const auto& c : cases) {
        // The types are already registered in the parent and the child inherits that state, so
        // this one call is the second registration. Each step needs its own child because the
        // first duplicate ends the process, with exit code 1.
        const auto result = run_in_child([&] { c.step(); });
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

TEST(StartupOrder, VersionTexts) {
    EXPECT_EQ(kvp::version_dotted, "0.7.9.9510");
    EXPECT_EQ(kvp::version_build, "0.7.9 Build 9510");
    EXPECT_EQ(kvp::platform_module, "Linux/20-ZN3 ~ Vessal");
    // The full forms are the short ones followed by a space and the platform module in
    // parentheses, so a change of version or module has to be made in each text that contains it.
    EXPECT_EQ(kvp::version_dotted_full, "0.7.9.9510 (Linux/20-ZN3 ~ Vessal)");
    EXPECT_EQ(kvp::version_build_full, "0.7.9 Build 9510 (Linux/20-ZN3 ~ Vessal)");
}

}  // namespace
