// The kind and message that each failure is reported with.
#include "reports/failure_report.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace bsp {
namespace {

template <typename Exception>
std::exception_ptr thrown(Exception exception) {
    try {
        throw exception;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(FailureReport, EachFailureHasItsKindAndMessage) {
    using bspconvert::ErrorKind;
    const struct {
        const char* what;
        std::exception_ptr failure;
        std::string kind;
        std::string message;
        std::optional<ErrorKind> code;
        bool namesItsFile;
    } cases[] = {
        {"library error", thrown(bspconvert::Error(ErrorKind::BadBlock, "entry slot 3: bad")), "invalid geometry block",
         "entry slot 3: bad", ErrorKind::BadBlock, false},
        {"glTF error", thrown(bspconvert::Error(ErrorKind::InvalidGltf, "no JSON chunk")), "invalid glTF file",
         "no JSON chunk", ErrorKind::InvalidGltf, false},
        {"file open", thrown(FileError(FileError::Step::Open, "Cannot open file \"/a\": gone")), "file open error",
         "Cannot open file \"/a\": gone", std::nullopt, true},
        {"file create", thrown(FileError(FileError::Step::Create, "Cannot create file \"/b\": full")),
         "file create error", "Cannot create file \"/b\": full", std::nullopt, true},
        {"memory", thrown(std::bad_alloc()), "out of memory", "the world does not fit in memory",
         ErrorKind::OutOfMemory, false},
        {"anything else", thrown(std::logic_error("odd state")), "error", "odd state", std::nullopt, false},
        {"not an exception", thrown(42), "error", "unknown failure", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Failure failure = failureOf(c.failure);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.namesItsFile, c.namesItsFile);
    }
}

}  // namespace
}  // namespace bsp
