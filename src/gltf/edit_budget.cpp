/*
 * Turns a file's size into fixed ceilings on vertices and indices and counts each request against
 * them; a refused request fails and leaves the counts as they were.
 */
#include "gltf/edit_budget.h"

#include "gltf/gltf_json.h"

namespace bsp {

EditBudget::EditBudget(std::size_t fileBytes)
    : fileBytes_(fileBytes), vertexLimit_((std::uint64_t{1} << 20) + fileBytes / 2),
      indexLimit_((std::uint64_t{1} << 22) + std::uint64_t{4} * fileBytes) {}

void EditBudget::takeVertices(std::uint64_t count, const std::string& where) {
    // The count taken so far never passes the limit, so this subtraction cannot wrap, whereas
    // adding a huge count from the file first could.
    if (count > vertexLimit_ - vertices_) {
        failGltf(where + ": its " + std::to_string(count) + " vertices would take the edits past " +
                 std::to_string(vertexLimit_) + " vertices, the most a file of " + std::to_string(fileBytes_) +
                 " bytes may give");
    }
    vertices_ += count;
}

void EditBudget::takeIndices(std::uint64_t count, const std::string& where) {
    if (count > indexLimit_ - indices_) {
        failGltf(where + ": its " + std::to_string(count) + " indices would take the edits past " +
                 std::to_string(indexLimit_) + " indices, the most a file of " + std::to_string(fileBytes_) +
                 " bytes may give");
    }
    indices_ += count;
}

}  // namespace bsp
