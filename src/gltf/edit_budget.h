#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>
#include <cstdint>
#include <string>

// The work that one .glb may ask of the import, bounded by the file's size: a file may give every
// vertex and index it holds to a few nodes, not to millions. All the edits of a file together hold
// at most 2^20 + (file size) / 2 vertices and 2^22 + 4 * (file size) indices.

namespace bsp {

class EditBudget {
public:
    explicit EditBudget(std::size_t fileBytes);

    // Takes `count` vertices (or indices) for `where` ("node \"a\", mesh 2, primitive 0"), or fails
    // with an InvalidGltf error that names it and the limit when they would pass it.
    void takeVertices(std::uint64_t count, const std::string& where);
    void takeIndices(std::uint64_t count, const std::string& where);

private:
    std::uint64_t fileBytes_;
    std::uint64_t vertexLimit_;
    std::uint64_t indexLimit_;
    std::uint64_t vertices_ = 0;
    std::uint64_t indices_ = 0;
};

}  // namespace bsp
