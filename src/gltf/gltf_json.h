#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

// The JSON chunk of a .glb, and checked reads of its members: every type the file gets wrong
// becomes an InvalidGltf error that names the member and where it is ("accessor 3: \"count\" ..."),
// never an exception of the JSON library.

namespace bsp {

// Objects and arrays nested deeper than this are refused (a glTF needs about 6).
inline constexpr int kGltfJsonDepthLimit = 64;

// Parses the JSON chunk. Fails with an InvalidGltf error on a syntax error, text that is not
// UTF-8, nesting past kGltfJsonDepthLimit, or a top level that is not an object.
nlohmann::json parseGltfJson(std::span<const std::uint8_t> chunk);

[[noreturn]] void failGltf(const std::string& message);

// Member `key` of `object` (`where` names the object in errors). The optional forms give nothing
// when the member is absent; present, it must have the type asked for.
const nlohmann::json* member(const nlohmann::json& object, const char* key);
const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key, const std::string& where);

// A whole number >= 0 (a JSON integer, or a number with no fraction) that fits in 64 bits.
std::uint64_t requiredUnsigned(const nlohmann::json& object, const char* key, const std::string& where);
std::optional<std::uint64_t> optionalUnsigned(const nlohmann::json& object, const char* key, const std::string& where);
// `value` as such a number; `what` names it in the error.
std::uint64_t unsignedValue(const nlohmann::json& value, const std::string& what);
// A finite number.
double numberValue(const nlohmann::json& value, const std::string& what);
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key, const std::string& where);
bool optionalBool(const nlohmann::json& object, const char* key, const std::string& where, bool fallback);
// An array (an empty one when the member is absent), or an object.
const nlohmann::json& optionalArray(const nlohmann::json& object, const char* key, const std::string& where);
const nlohmann::json& requiredObject(const nlohmann::json& object, const char* key, const std::string& where);
// Element `index` of the top-level array `key` ("accessors"), which must be an object; `what`
// names it ("accessor") in errors, and `referrer`, when given, what refers to it:
// "accessor 7 (POSITION of mesh 2, primitive 0) does not exist (the file has 3)".
const nlohmann::json& arrayElement(const nlohmann::json& root, const char* key, std::uint64_t index, const char* what,
                                   const std::string& referrer = {});
// An array of exactly `count` finite numbers.
void numbers(const nlohmann::json& object, const char* key, const std::string& where, double* out, std::size_t count);

}  // namespace bsp
