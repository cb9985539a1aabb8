#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <stdexcept>
#include <string>

#include "bspconvert/bspconvert.h"

namespace bsp {

// What went wrong, as the error report names it (the library's kinds and their texts).
using ErrorKind = bspconvert::ErrorKind;
using bspconvert::errorKindName;

// The error type of the engine's insides. Nothing on the way catches it except to add where it
// happened (entry slot, block offset); the library's functions hand it out as bspconvert::Error.
class ConvertError : public std::runtime_error {
public:
    ConvertError(ErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// An offset as error reports show it: "0x1A40".
std::string hexOffset(std::uint64_t offset);

// Rethrows `error` with `where` put in front of its message ("entry slot 3, block at offset 0x40: ...").
[[noreturn]] void rethrowWithLocation(const ConvertError& error, const std::string& where);

}  // namespace bsp
