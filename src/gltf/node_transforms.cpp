/*
 * Builds 4x4 matrices from the JSON of glTF nodes, chains them and puts f32 positions through
 * them. The element at a given row and column sits at column * 4 + row in each function here, so a
 * matrix from the file is used without transposing. Points are column vectors, so multiply(a, b)
 * applies b first and a second.
 */
#include "gltf/node_transforms.h"

#include <bit>

#include "gltf/gltf_json.h"

namespace bsp {

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix product{};
    for (std::size_t column = 0; column < 4; ++column)
        for (std::size_t row = 0; row < 4; ++row) {
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            product[column * 4 + row] = sum;
        }
    return product;
}

std::optional<Matrix> localTransform(const nlohmann::json& node, const std::string& where) {
    const bool trs = member(node, "translation") || member(node, "rotation") || member(node, "scale");
    if (member(node, "matrix")) {
        if (trs) failGltf(where + " has both a matrix and a translation, rotation or scale");
        Matrix matrix{};
        numbers(node, "matrix", where, matrix.data(), 16);
        return matrix;
    }
    // Nothing rather than the identity, so that a caller can tell a node without a transform from
    // one that has one.
    if (!trs) return std::nullopt;
    // These defaults leave a point where it is, since a node may give just one or two of the
    // three.
    double t[3] = {0, 0, 0};
    double q[4] = {0, 0, 0, 1};  // x y z w
    double s[3] = {1, 1, 1};
    if (member(node, "translation")) numbers(node, "translation", where, t, 3);
    if (member(node, "rotation")) numbers(node, "rotation", where, q, 4);
    if (member(node, "scale")) numbers(node, "scale", where, s, 3);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double rotation[9] = {// column-major 3x3
                                1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                                2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                                2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Matrix matrix{};
    // Scaling whole columns applies the scale before the rotation. With a quarter turn about z and
    // a scale of 2 on x, the first column is 0, 2, 0, so x = 1 goes to y = 2.
    for (std::size_t column = 0; column < 3; ++column)
        for (std::size_t row = 0; row < 3; ++row) matrix[column * 4 + row] = rotation[column * 3 + row] * s[column];
    matrix[12] = t[0];
    matrix[13] = t[1];
    matrix[14] = t[2];
    matrix[15] = 1;
    return matrix;
}

std::array<std::uint32_t, 3> transformedPosition(const Matrix& m, const std::array<std::uint32_t, 3>& bits) {
    const double x = std::bit_cast<float>(bits[0]), y = std::bit_cast<float>(bits[1]), z = std::bit_cast<float>(bits[2]);
    std::array<std::uint32_t, 3> out{};
    for (std::size_t row = 0; row < 3; ++row) {
        // The point counts as having w = 1, so the translation in m[12 + row] is added whole.
        const double value = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
        out[row] = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    }
    return out;
}

}  // namespace bsp
