#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The transforms of a glTF's nodes, as the import applies them to positions: a node's own
// transform is its matrix, or translation * rotation * scale; a vertex goes through those of its
// node and every ancestor, in double precision, and is rounded to f32 once.

namespace bsp {

using Matrix = std::array<double, 16>;  // column-major, as glTF writes it

inline constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a * b.
Matrix multiply(const Matrix& a, const Matrix& b);

// The node's own transform, when it has one. A node with both a matrix and a translation,
// rotation or scale, or with a member that is not an array of finite numbers of the right length,
// fails with an InvalidGltf error that names it (`where`).
std::optional<Matrix> localTransform(const nlohmann::json& node, const std::string& where);

// The f32 bits of the position `bits` (f32 bits, x y z) transformed by `m`.
std::array<std::uint32_t, 3> transformedPosition(const Matrix& m, const std::array<std::uint32_t, 3>& bits);

}  // namespace bsp
