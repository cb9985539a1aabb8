"""Binary glTF (.glb) in the layout that bspconvert's --gltf writes and --import-gltf reads.

One node per geometry block, named "block 0x<offset> slot <n>", each with one mesh; a mesh has a
primitive per material ("material <id>"), all sharing one set of vertices: POSITION (float VEC3),
TEXCOORD_0 (float VEC2) and COLOR_0 (normalised unsigned byte VEC4). Pure Python: struct and
array only, so that it runs in every Blender whatever its Python packages.

The layout, the names and the rules by which a name names a slot or a material are stated once, in
the program's src/gltf/gltf_layout.h; slot_of and material_id follow them, and the table of names
tests/gltf/block_names.json holds this module and the program to the same answers.
"""

import json
import struct
import sys
from array import array

GLB_MAGIC = 0x46546C67  # "glTF"
JSON_CHUNK = 0x4E4F534A  # "JSON"
BIN_CHUNK = 0x004E4942  # "BIN\0"

UNSIGNED_BYTE = 5121
UNSIGNED_SHORT = 5123
UNSIGNED_INT = 5125
FLOAT = 5126
ARRAY_BUFFER = 34962
ELEMENT_ARRAY_BUFFER = 34963
TRIANGLES = 4

_COMPONENT = {UNSIGNED_BYTE: ("B", 1), UNSIGNED_SHORT: ("H", 2), UNSIGNED_INT: ("I", 4), FLOAT: ("f", 4)}
_WIDTH = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}
_DIGITS = frozenset("0123456789")  # ASCII only: str.isdigit also takes other scripts' digits
_LARGEST_SLOT = 2 ** 31 - 1
_LARGEST_MATERIAL = 0xFFFF


class GlbError(Exception):
    """A .glb that is not in the layout this module reads; the text says what and where."""


class Primitive:
    __slots__ = ("material_id", "indices")

    def __init__(self, material_id, indices):
        self.material_id = material_id  # the number of "material <id>"
        self.indices = indices  # array('I'), three per triangle


class Block:
    """One node: its name and, unless it empties its block, its vertices and primitives."""

    __slots__ = ("name", "positions", "uvs", "colours", "primitives", "children")

    def __init__(self, name, positions=None, uvs=None, colours=None, primitives=None):
        self.name = name
        self.positions = positions if positions is not None else array("f")  # x y z per vertex
        self.uvs = uvs if uvs is not None else array("f")  # u v per vertex
        self.colours = colours if colours is not None else bytearray()  # 4 bytes per vertex
        self.primitives = primitives if primitives is not None else []
        self.children = []  # Blocks without a slot of their own: more geometry for this block

    @property
    def vertex_count(self):
        return len(self.positions) // 3

    @property
    def triangle_count(self):
        return sum(len(p.indices) for p in self.primitives) // 3


def _trailing_digits(text):
    start = len(text)
    while start > 0 and text[start - 1] in _DIGITS:
        start -= 1
    return text[start:]


def _number(digits, largest):
    """The number that `digits` (one or more ASCII digits, nothing else) spell, if at most `largest`."""
    if not digits or any(c not in _DIGITS for c in digits):
        return None
    value = int(digits)
    return value if value <= largest else None


def without_copy_suffix(name):
    """`name` without a copy's suffix: a dot and one or more ASCII digits at its very end (".001")."""
    digits = _trailing_digits(name)
    if not digits or len(digits) == len(name) or name[-len(digits) - 1] != ".":
        return name
    return name[:-len(digits) - 1]


def slot_of(name):
    """The entry slot that a node's name names ("block 0x40 slot 3", "slot 3.001"), or None: after a
    copy's suffix, the name ends in the word "slot" (at its start or after a space), one space and
    1 to 2^31 - 1 in ASCII digits."""
    if not isinstance(name, str):
        return None
    text = without_copy_suffix(name)
    digits = _trailing_digits(text)
    before = text[:len(text) - len(digits)]
    if not digits or not before.endswith("slot ") or (len(before) > 5 and before[-6] != " "):
        return None
    return _number(digits, _LARGEST_SLOT)


def material_id(name):
    """The id of a material named "material <id>" (a copy's suffix ".001" allowed, id 0 to 65535), or
    None."""
    if not isinstance(name, str):
        return None
    text = without_copy_suffix(name)
    if not text.startswith("material "):
        return None
    return _number(text[len("material "):], _LARGEST_MATERIAL)


def _little(values):
    if sys.byteorder != "little":
        values.byteswap()
    return values


def read_glb(path):
    """The blocks of the .glb at `path`, in the order of its node list."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20:
        raise GlbError(f"{path}: {len(data)} bytes, too short for a .glb")
    magic, version, length = struct.unpack_from("<III", data, 0)
    if magic != GLB_MAGIC or version != 2:
        raise GlbError(f"{path}: not a binary glTF 2.0 file")
    if length > len(data):
        raise GlbError(f"{path}: truncated ({len(data)} of {length} bytes)")
    json_length, json_type = struct.unpack_from("<II", data, 12)
    if json_type != JSON_CHUNK or 20 + json_length > length:
        raise GlbError(f"{path}: no JSON chunk")
    gltf = json.loads(data[20:20 + json_length].decode("utf-8"))
    bin_start = 20 + json_length
    binary = memoryview(b"")
    if bin_start + 8 <= length:
        bin_length, bin_type = struct.unpack_from("<II", data, bin_start)
        if bin_type != BIN_CHUNK or bin_start + 8 + bin_length > length:
            raise GlbError(f"{path}: damaged BIN chunk")
        binary = memoryview(data)[bin_start + 8:bin_start + 8 + bin_length]

    accessors = gltf.get("accessors", [])
    views = gltf.get("bufferViews", [])
    materials = gltf.get("materials", [])

    def accessor(index, want_type, where):
        if not isinstance(index, int) or not 0 <= index < len(accessors):
            raise GlbError(f"{path}: {where}: no accessor {index}")
        acc = accessors[index]
        code, size = _COMPONENT.get(acc.get("componentType"), (None, 0))
        width = _WIDTH.get(acc.get("type"))
        if code is None or width is None or (want_type and acc["type"] != want_type):
            raise GlbError(f"{path}: {where}: accessor {index} is not a {want_type or 'known'} accessor")
        view = views[acc["bufferView"]]
        if view.get("byteStride", size * width) != size * width:
            raise GlbError(f"{path}: {where}: accessor {index} is interleaved")
        start = view.get("byteOffset", 0) + acc.get("byteOffset", 0)
        end = start + acc["count"] * size * width
        if end > view.get("byteOffset", 0) + view["byteLength"] or end > len(binary):
            raise GlbError(f"{path}: {where}: accessor {index} runs past its data")
        raw = binary[start:end]
        if code == "B":
            return acc, bytearray(raw)
        values = array(code)
        values.frombytes(raw)
        return acc, _little(values)

    blocks = []
    for n, node in enumerate(gltf.get("nodes", [])):
        name = node.get("name", f"node {n}")
        block = Block(name)
        if "mesh" in node:
            mesh = gltf["meshes"][node["mesh"]]
            shared = None
            for p, prim in enumerate(mesh.get("primitives", [])):
                where = f"node \"{name}\", primitive {p}"
                if prim.get("mode", TRIANGLES) != TRIANGLES:
                    raise GlbError(f"{path}: {where}: not triangles")
                attrs = prim.get("attributes", {})
                key = (attrs.get("POSITION"), attrs.get("TEXCOORD_0"), attrs.get("COLOR_0"))
                if shared is None:
                    shared = key
                    acc, block.positions = accessor(key[0], "VEC3", where)
                    if acc["componentType"] != FLOAT:
                        raise GlbError(f"{path}: {where}: positions are not floats")
                    count = acc["count"]
                    if key[1] is not None:
                        acc, block.uvs = accessor(key[1], "VEC2", where)
                        if acc["componentType"] != FLOAT:
                            raise GlbError(f"{path}: {where}: texture coordinates are not floats")
                    else:
                        block.uvs = array("f", bytes(8 * count))
                    if key[2] is not None:
                        acc, block.colours = accessor(key[2], "VEC4", where)
                        if acc["componentType"] != UNSIGNED_BYTE:
                            raise GlbError(f"{path}: {where}: colours are not 8-bit")
                    else:
                        block.colours = bytearray(b"\xff" * (4 * count))
                elif key != shared:
                    raise GlbError(f"{path}: {where}: its vertices are not the mesh's other primitives' vertices")
                _, indices = accessor(prim.get("indices"), "SCALAR", where)
                if not isinstance(indices, array) or indices.typecode != "I":
                    indices = array("I", indices)
                if len(indices) % 3 or (len(indices) and max(indices) >= block.vertex_count):
                    raise GlbError(f"{path}: {where}: its indices are not triangles of the mesh's vertices")
                mat = prim.get("material")
                mat_name = materials[mat].get("name") if isinstance(mat, int) and 0 <= mat < len(materials) else None
                mid = material_id(mat_name)
                if mid is None:
                    raise GlbError(f"{path}: {where}: its material is not named \"material <id>\"")
                block.primitives.append(Primitive(mid, indices))
        blocks.append(block)
    return blocks


class _Writer:
    def __init__(self):
        self.binary = bytearray()
        self.views = []
        self.accessors = []

    def add(self, payload, component, count, kind, target, **extra):
        while len(self.binary) % 4:
            self.binary.append(0)
        self.views.append({"buffer": 0, "byteOffset": len(self.binary), "byteLength": len(payload), "target": target})
        self.binary += payload
        accessor = {"bufferView": len(self.views) - 1, "componentType": component, "count": count, "type": kind}
        accessor.update(extra)
        self.accessors.append(accessor)
        return len(self.accessors) - 1


def _bytes(values):
    if sys.byteorder != "little":
        values = array(values.typecode, values)
        values.byteswap()
    return values.tobytes()


def write_glb(path, blocks):
    """Writes `blocks` (each a Block; one without primitives and children empties its block)."""
    writer = _Writer()
    nodes, meshes, material_ids = [], [], []
    material_index = {}

    def add_node(block):
        node = {"name": block.name}
        nodes.append(node)
        here = len(nodes) - 1
        if block.primitives:
            count = block.vertex_count
            positions = block.positions
            lo = [min(positions[i::3]) for i in range(3)]
            hi = [max(positions[i::3]) for i in range(3)]
            # The f32 values, exactly, as doubles: JSON readers get the very bounds.
            pos = writer.add(_bytes(positions), FLOAT, count, "VEC3", ARRAY_BUFFER, min=lo, max=hi)
            uv = writer.add(_bytes(block.uvs), FLOAT, count, "VEC2", ARRAY_BUFFER)
            col = writer.add(bytes(block.colours), UNSIGNED_BYTE, count, "VEC4", ARRAY_BUFFER, normalized=True)
            primitives = []
            for prim in block.primitives:
                if prim.material_id not in material_index:
                    material_index[prim.material_id] = len(material_ids)
                    material_ids.append(prim.material_id)
                indices = prim.indices if prim.indices.typecode == "I" else array("I", prim.indices)
                ind = writer.add(_bytes(indices), UNSIGNED_INT, len(indices), "SCALAR", ELEMENT_ARRAY_BUFFER)
                primitives.append({"attributes": {"POSITION": pos, "TEXCOORD_0": uv, "COLOR_0": col},
                                   "indices": ind, "material": material_index[prim.material_id], "mode": TRIANGLES})
            meshes.append({"name": block.name, "primitives": primitives})
            node["mesh"] = len(meshes) - 1
        if block.children:
            node["children"] = [add_node(child) for child in block.children]
        return here

    roots = [add_node(block) for block in blocks]
    gltf = {"asset": {"version": "2.0", "generator": "vortalin_world Blender add-on"}, "scene": 0,
            "scenes": [{"nodes": roots}] if roots else [{}]}
    if nodes:
        gltf["nodes"] = nodes
    if meshes:
        gltf["meshes"] = meshes
        gltf["materials"] = [{"name": f"material {mid}", "doubleSided": True} for mid in material_ids]
        gltf["accessors"] = writer.accessors
        gltf["bufferViews"] = writer.views
        gltf["buffers"] = [{"byteLength": len(writer.binary)}]
    text = json.dumps(gltf, separators=(",", ":")).encode("utf-8")
    text += b" " * (-len(text) % 4)
    binary = bytes(writer.binary) + b"\0" * (-len(writer.binary) % 4)
    total = 12 + 8 + len(text) + (8 + len(binary) if binary else 0)
    with open(path, "wb") as f:
        f.write(struct.pack("<III", GLB_MAGIC, 2, total))
        f.write(struct.pack("<II", len(text), JSON_CHUNK))
        f.write(text)
        if binary:
            f.write(struct.pack("<II", len(binary), BIN_CHUNK))
            f.write(binary)
