/*
 * Turns a caught exception into the kind name, message and optional library code that a report
 * gives, by rethrowing it and letting the first matching catch clause choose.
 */
#include "reports/failure_report.h"

#include <new>

namespace bsp {

std::string_view fileErrorKindName(FileError::Step step) {
    return step == FileError::Step::Open ? "file open error" : "file create error";
}

// `failure` must hold an exception, since rethrowing a null one is undefined. FileError is itself
// a std::exception, so its clause has to stay above the general one.
Failure failureOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const bspconvert::Error& error) {
        return {error.kind(), error.what(), error.code(), false};
    } catch (const FileError& error) {
        return {fileErrorKindName(error.step()), error.what(), std::nullopt, true};
    } catch (const std::bad_alloc&) {
        const bspconvert::ErrorKind code = bspconvert::ErrorKind::OutOfMemory;
        return {bspconvert::errorKindName(code), "the world does not fit in memory", code, false};
    } catch (const std::exception& error) {
        return {bspconvert::errorKindName(bspconvert::ErrorKind::Other), error.what(), std::nullopt, false};
    } catch (...) {
        return {bspconvert::errorKindName(bspconvert::ErrorKind::Other), "unknown failure", std::nullopt, false};
    }
}

}  // namespace bsp
