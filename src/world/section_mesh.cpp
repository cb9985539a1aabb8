#include "world/section_mesh.h"

namespace bsp {

SectionMesh::SectionMesh()
    : positions(kMaxVertices), uvs(kMaxVertices), colours(kMaxVertices), triangles(kMaxTriangles) {}

void SectionMesh::reset(std::size_t materialCount) {
    materials.assign(materialCount, MaterialSlot{});
    vertexTotal = 0;
    triangleTotal = 0;
}

}  // namespace bsp
