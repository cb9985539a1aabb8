/*
 * Resolves an accessor number to checked bytes, from which raw then reads single components. The
 * path runs from accessor to buffer view to buffer, and each range is shown to lie inside the next
 * before a span is cut from it. Base64 buffers are decoded on first use and kept in the
 * GltfBuffers object, since the accessors handed out point into them. raw relies on these checks
 * and on its callers keeping to the accessor's count and components.
 */
#include "gltf/gltf_accessors.h"

#include "gltf/gltf_json.h"
#include "support/byte_order.h"

namespace bsp {

namespace {

std::uint32_t componentBytes(ComponentType type) {
    switch (type) {
        case ComponentType::I8:
        case ComponentType::U8: return 1;
        case ComponentType::I16:
        case ComponentType::U16: return 2;
        case ComponentType::U32:
        case ComponentType::F32: return 4;
    }
    // No value that componentType below lets through gets here, so the element size of an accessor
    // is never 0.
    return 0;
}

std::optional<ComponentType> componentType(std::uint64_t value) {
    switch (value) {
        case 5120: return ComponentType::I8;
        case 5121: return ComponentType::U8;
        case 5122: return ComponentType::I16;
        case 5123: return ComponentType::U16;
        case 5125: return ComponentType::U32;
        case 5126: return ComponentType::F32;
        default: return std::nullopt;
    }
}

int base64Value(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The bytes of base64 `text` (padding "=" at its end only); nothing when it is not base64.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const int value = base64Value(static_cast<std::uint8_t>(c));
        if (value < 0) return std::nullopt;
        // Six bits come in per character, and a byte goes out once eight are held. For "TWFu", T
        // is 19 and W is 22, so bits becomes 19 * 64 + 22 = 1238 with 12 held; the byte is 1238 >>
        // 4 = 77, and the 4 bits left over are 6.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> held));
            bits &= (1u << held) - 1;
        }
    }
    // A last group of two or three characters leaves 4 or 2 bits, which are dropped whatever their
    // value.
    if (held >= 6) return std::nullopt;  // one character left over: not a whole byte
    return bytes;
}

}  // namespace

std::string componentTypeText(ComponentType type) {
    const auto value = std::to_string(static_cast<std::uint32_t>(type));
    switch (type) {
        case ComponentType::I8: return value + " (signed byte)";
        case ComponentType::U8: return value + " (unsigned byte)";
        case ComponentType::I16: return value + " (signed short)";
        case ComponentType::U16: return value + " (unsigned short)";
        case ComponentType::U32: return value + " (unsigned int)";
        case ComponentType::F32: return value + " (float)";
    }
    return value;
}

std::string elementTypeText(std::uint32_t components) {
    return components == 1 ? "SCALAR" : "VEC" + std::to_string(components);
}

std::uint32_t Accessor::raw(std::uint64_t element, std::uint32_t component) const {
    // Empty data marks an accessor without a buffer view; one with a view has the bytes of at
    // least one element.
    if (data.empty()) return 0;
    const std::uint32_t size = componentBytes(componentType);
    const std::uint8_t* p = data.data() + element * stride + component * size;
    // Signed values are not sign-extended: an I8 of -1 comes back as 255.
    return size == 1 ? p[0] : size == 2 ? loadU16(p) : loadU32(p);
}

std::span<const std::uint8_t> GltfBuffers::buffer(std::uint64_t index, const std::string& view) {
    const std::string where = "buffer " + std::to_string(index);
    const nlohmann::json& buffer = arrayElement(root_, "buffers", index, "buffer", "of " + view);
    const std::uint64_t length = requiredUnsigned(buffer, "byteLength", where);
    const std::optional<std::string> uri = optionalString(buffer, "uri", where);
    std::span<const std::uint8_t> bytes;
    if (!uri) {
        if (index != 0) failGltf(where + " has no \"uri\" (only buffer 0 may be the BIN chunk)");
        if (!bin_) failGltf(where + " is the BIN chunk, and the file has none");
        bytes = *bin_;
    } else if (uri->rfind("data:", 0) == 0) {
        // Several accessors may share a buffer, so it is decoded once. A std::map keeps its nodes
        // in place while others are added, so spans into buffers decoded earlier stay valid.
        auto found = decoded_.find(index);
        if (found == decoded_.end()) {
            const std::size_t comma = uri->find(',');
            const std::string_view header = std::string_view(*uri).substr(0, comma);
            // The missing comma has to be caught here: comma + 1 below would wrap to 0 and the
            // whole URI would be taken for data.
            if (comma == std::string::npos || header.size() < 7 || header.substr(header.size() - 7) != ";base64")
                failGltf(where + ": its data: URI is not base64");
            std::optional<std::vector<std::uint8_t>> data = decodeBase64(std::string_view(*uri).substr(comma + 1));
            if (!data) failGltf(where + ": its data: URI holds characters that are not base64");
            found = decoded_.emplace(index, std::move(*data)).first;
        }
        bytes = found->second;
    } else {
        failGltf(where + " names the external file \"" + uri->substr(0, 200) +
                 "\": only the BIN chunk and data: URIs are read");
    }
    // Holding more than byteLength is accepted, as a BIN chunk may end in padding; the surplus is
    // cut off below.
    if (length > bytes.size()) {
        failGltf(where + ": its byteLength " + std::to_string(length) + " is more than the " +
                 std::to_string(bytes.size()) + " bytes it holds");
    }
    return bytes.first(static_cast<std::size_t>(length));
}

Accessor GltfBuffers::accessor(std::uint64_t index, const std::string& referrer) {
    const std::string where = "accessor " + std::to_string(index);
    const nlohmann::json& json = arrayElement(root_, "accessors", index, "accessor", referrer);
    Accessor accessor;
    accessor.index = index;
    const std::uint64_t typeNumber = requiredUnsigned(json, "componentType", where);
    const std::optional<ComponentType> type = componentType(typeNumber);
    if (!type) failGltf(where + ": unknown componentType " + std::to_string(typeNumber));
    accessor.componentType = *type;
    const std::optional<std::string> elementType = optionalString(json, "type", where);
    if (!elementType) failGltf(where + " has no \"type\"");
    if (*elementType == "SCALAR") accessor.components = 1;
    else if (*elementType == "VEC2") accessor.components = 2;
    else if (*elementType == "VEC3") accessor.components = 3;
    else if (*elementType == "VEC4") accessor.components = 4;
    else failGltf(where + ": type \"" + elementType->substr(0, 40) + "\" is not read (only SCALAR and VEC2 to VEC4)");
    accessor.count = requiredUnsigned(json, "count", where);
    // The range check below uses count - 1, which would wrap for 0.
    if (accessor.count == 0) failGltf(where + ": count 0");
    accessor.normalized = optionalBool(json, "normalized", where, false);
    if (member(json, "sparse")) failGltf(where + " is sparse, which is not read");

    const std::uint64_t elementBytes = std::uint64_t{componentBytes(*type)} * accessor.components;
    const std::uint64_t offset = optionalUnsigned(json, "byteOffset", where).value_or(0);
    const std::optional<std::uint64_t> viewIndex = optionalUnsigned(json, "bufferView", where);
    if (!viewIndex) {
        // No bytes of the file back these elements, so its size cannot bound them and a fixed
        // limit does.
        if (accessor.count > kMaxZeroAccessorElements) {
            failGltf(where + " has no bufferView and " + std::to_string(accessor.count) + " elements (at most " +
                     std::to_string(kMaxZeroAccessorElements) + " are read)");
        }
        accessor.stride = elementBytes;
        return accessor;
    }

    const std::string viewWhere = "bufferView " + std::to_string(*viewIndex);
    const nlohmann::json& view = arrayElement(root_, "bufferViews", *viewIndex, "bufferView", "of " + where);
    const std::span<const std::uint8_t> buffer = this->buffer(requiredUnsigned(view, "buffer", viewWhere), viewWhere);
    const std::uint64_t viewOffset = optionalUnsigned(view, "byteOffset", viewWhere).value_or(0);
    const std::uint64_t viewLength = requiredUnsigned(view, "byteLength", viewWhere);
    // Compared by subtraction, since viewOffset + viewLength could wrap for large numbers from the
    // file.
    if (viewOffset > buffer.size() || viewLength > buffer.size() - viewOffset) {
        failGltf(viewWhere + ": bytes " + std::to_string(viewOffset) + " + " + std::to_string(viewLength) +
                 " reach past the end of its buffer (" + std::to_string(buffer.size()) + " bytes)");
    }
    // Elements are packed unless the view states a stride. Either way the step is at least 1, so
    // the division below has no zero divisor.
    accessor.stride = elementBytes;
    if (const std::optional<std::uint64_t> stride = optionalUnsigned(view, "byteStride", viewWhere)) {
        if (*stride < 4 || *stride > 252 || *stride % 4 != 0)
            failGltf(viewWhere + ": byteStride " + std::to_string(*stride) + " is not a multiple of 4 from 4 to 252");
        if (*stride < elementBytes) {
            failGltf(where + ": its elements of " + std::to_string(elementBytes) + " bytes are longer than the byteStride " +
                     std::to_string(*stride) + " of " + viewWhere);
        }
        accessor.stride = *stride;
    }
    // The last element ends at offset + stride * (count - 1) + elementBytes, inside the view.
    if (offset > viewLength || elementBytes > viewLength - offset ||
        (accessor.count - 1) > (viewLength - offset - elementBytes) / accessor.stride) {
        // With 12-byte elements at stride 16 in a view of 28 bytes, (28 - 12) / 16 = 1, so two
        // elements fit and a third fails; the last one need not fill its stride.
        failGltf(where + ": " + std::to_string(accessor.count) + " elements from byte " + std::to_string(offset) +
                 " reach past the end of " + viewWhere + " (" + std::to_string(viewLength) + " bytes)");
    }
    // The span runs on to the end of the buffer, not of the view: the check above, not the span's
    // size, is what keeps the elements inside the view.
    accessor.data = buffer.subspan(static_cast<std::size_t>(viewOffset + offset));
    return accessor;
}

}  // namespace bsp
