"""Block objects: built from the blocks of a .glb, and the edited ones written back as blocks.

A world opens as a collection named after its file, one mesh object per geometry block, named as
the program names the block ("block 0x40 slot 3"). One Blender vertex per glTF vertex, in order,
and one triangle per glTF triangle, in primitive order; texture coordinates go to every corner of
a vertex, and the 8-bit colours to a byte colour attribute on the vertices ("Color"), so that the
values come back as they went in. Each object keeps where it came from (the world's path, its
slot and the node's name) and a fingerprint of its geometry, so that saving leaves out the blocks
that were not touched.
"""

import hashlib
import math
import operator
import os
import struct
from array import array

import bpy

from . import glb

PROP_WORLD = "vortalin_world"
PROP_SLOT = "vortalin_slot"
PROP_NODE = "vortalin_node"
PROP_FINGERPRINT = "vortalin_fingerprint"
PROP_NODES = "vortalin_nodes"  # on the collection: every block node of the world, one a line
COLOUR_ATTRIBUTE = "Color"
VERTEX_UV_ATTRIBUTE = "vortalin_vertex_uv"
_BYTE_TO_UNIT = [b / 255.0 for b in range(256)]


class EditError(Exception):
    """Edits that cannot be saved as they are; the text says what to do."""


def slot_of(name):
    """The entry slot that a block's name names, or None (the rules are glb.slot_of's)."""
    return glb.slot_of(name)


def _material(material_id, cache):
    """The material "material <id>", made when the file has none; `cache` holds them by id."""
    if None not in cache:
        # The file's materials by id, once: bpy.data's look-up by name walks them all.
        cache[None] = None
        for existing in bpy.data.materials:
            found = glb.material_id(existing.name)
            if found is not None and existing.name == f"material {found}":
                cache[found] = existing
    material = cache.get(material_id)
    if material is None:
        material = bpy.data.materials.new(f"material {material_id}")
        material.use_backface_culling = False
        cache[material_id] = material
    return material


def _set_loop_total(polygons, count):
    try:
        polygons.foreach_set("loop_total", array("i", [3]) * count)
    except (AttributeError, TypeError, RuntimeError):
        pass  # read-only since Blender 4.0: the loop starts decide


def build_mesh(block, materials=None):
    """A new mesh holding `block`'s geometry; `materials` caches the materials by id."""
    materials = {} if materials is None else materials
    mesh = bpy.data.meshes.new(block.name)
    vertex_count = block.vertex_count
    indices = array("i")
    slot_of_triangle = array("i")
    for slot, primitive in enumerate(block.primitives):
        indices.extend(array("i", primitive.indices))  # below the vertex count: they fit an int
        slot_of_triangle.extend(array("i", [slot]) * (len(primitive.indices) // 3))
        mesh.materials.append(_material(primitive.material_id, materials))
    triangles = len(indices) // 3
    mesh.vertices.add(vertex_count)
    mesh.vertices.foreach_set("co", block.positions)
    mesh.loops.add(3 * triangles)
    mesh.loops.foreach_set("vertex_index", indices)
    mesh.polygons.add(triangles)
    mesh.polygons.foreach_set("loop_start", array("i", range(0, 3 * triangles, 3)))
    _set_loop_total(mesh.polygons, triangles)
    mesh.polygons.foreach_set("material_index", slot_of_triangle)
    layer = mesh.uv_layers.new(name="UVMap")
    if triangles:
        # Each corner takes its vertex's (u, v): the pair's 8 bytes gathered as one 64-bit word.
        pairs = array("Q", block.uvs.tobytes()).tolist()
        corner_uvs = array("Q", operator.itemgetter(*indices)(pairs) if len(indices) > 1 else [pairs[indices[0]]])
        layer.data.foreach_set("uv", array("f", corner_uvs.tobytes()))
    # The vertices' own texture coordinates too: a vertex that no face uses has no corner to hold
    # them, and a save gives them back to it.
    if vertex_count:
        mesh.attributes.new(VERTEX_UV_ATTRIBUTE, "FLOAT2", "POINT").data.foreach_set("vector", block.uvs)
    colours = mesh.color_attributes.new(COLOUR_ATTRIBUTE, "BYTE_COLOR", "POINT")
    # k / 255 comes back as the byte k: Blender stores the sRGB bytes themselves.
    if len(block.colours) > 1:
        colours.data.foreach_set("color_srgb", array("f", operator.itemgetter(*block.colours)(_BYTE_TO_UNIT)))
    _set_active_colour(mesh, colours)
    mesh.update(calc_edges=True)
    return mesh


def _set_active_colour(mesh, attribute):
    try:
        mesh.color_attributes.active_color = attribute
    except (AttributeError, TypeError):
        pass


def _colour_attribute(mesh):
    attributes = mesh.color_attributes
    attribute = attributes.get(COLOUR_ATTRIBUTE)
    if attribute is None:
        attribute = getattr(attributes, "active_color", None) or (attributes[0] if len(attributes) else None)
    return attribute


def _uv_layer(mesh):
    return mesh.uv_layers.get("UVMap") or mesh.uv_layers.active or (mesh.uv_layers[0] if mesh.uv_layers else None)


def _material_names(obj, mesh):
    names = []
    for material in mesh.materials:
        names.append(material.name if material else "")
    if obj is not None:
        names += ["slot:" + (slot.material.name if slot.material else "") for slot in obj.material_slots]
    return names


def fingerprint(obj, mesh):
    """A hash of what a save would write of `mesh` as `obj` holds it: the topology, the bit patterns
    of the positions, texture coordinates and colours, the materials and the object's transform."""
    h = hashlib.sha256()

    def take(collection, attribute, typecode, per_item):
        values = array(typecode, bytes(array(typecode).itemsize * per_item * len(collection)))
        if len(collection):
            collection.foreach_get(attribute, values)
        h.update(attribute.encode())
        h.update(struct.pack("<Q", len(values)))
        h.update(values.tobytes())

    take(mesh.vertices, "co", "f", 3)
    take(mesh.loops, "vertex_index", "i", 1)
    take(mesh.polygons, "loop_start", "i", 1)
    take(mesh.polygons, "loop_total", "i", 1)
    take(mesh.polygons, "material_index", "i", 1)
    layer = _uv_layer(mesh)
    if layer is not None:
        take(layer.data, "uv", "f", 2)
    colours = _colour_attribute(mesh)
    if colours is not None:
        h.update(f"{colours.domain} {colours.data_type}".encode())
        take(colours.data, "color_srgb", "f", 4)
    h.update("\n".join(_material_names(obj, mesh)).encode())
    if obj is not None:
        h.update(struct.pack("<16d", *[v for row in obj.matrix_world for v in row]))
    return h.hexdigest()


def open_world(context, world_path, blocks, progress=None):
    """Builds the collection of a world from the blocks of its .glb; gives the collection."""
    world_path = os.path.abspath(world_path)
    collection = bpy.data.collections.new(os.path.basename(world_path))
    collection[PROP_WORLD] = world_path
    collection[PROP_NODES] = "\n".join(block.name for block in blocks)
    context.scene.collection.children.link(collection)
    objects = []
    materials = {}
    for n, block in enumerate(blocks):
        mesh = build_mesh(block, materials)
        obj = bpy.data.objects.new(block.name, mesh)
        obj[PROP_WORLD] = world_path
        obj[PROP_SLOT] = slot_of(block.name) if slot_of(block.name) is not None else -1
        obj[PROP_NODE] = block.name
        collection.objects.link(obj)
        objects.append(obj)
        if progress:
            progress(n + 1, len(blocks))
    # After the links, so that the transform is the one the scene gives the object.
    context.view_layer.update()
    for obj in objects:
        obj[PROP_FINGERPRINT] = fingerprint(obj, obj.data)
    return collection


def world_collections():
    return [c for c in bpy.data.collections if PROP_WORLD in c]


def chosen_world(context):
    """The world collection that a save is about: the active collection's, the active object's,
    or the only one open."""
    collection = getattr(context, "collection", None)
    layer = getattr(context.view_layer, "active_layer_collection", None) if context.view_layer else None
    for candidate in (collection, layer.collection if layer else None):
        if candidate is not None and PROP_WORLD in candidate:
            return candidate
    obj = getattr(context, "active_object", None)
    if obj is not None and PROP_WORLD in obj:
        for candidate in obj.users_collection:
            if PROP_WORLD in candidate:
                return candidate
    worlds = world_collections()
    if len(worlds) == 1:
        return worlds[0]
    if not worlds:
        raise EditError("No Vortalin world is open: open one with File > Import > Vortalin world (.bsp)")
    raise EditError("Several Vortalin worlds are open: click the collection of the one to save in the Outliner")


def _is_identity(matrix):
    return all(matrix[r][c] == (1.0 if r == c else 0.0) for r in range(4) for c in range(4))


def _geometry(obj, depsgraph, name):
    """The geometry of a mesh object, as a glb.Block: its triangles by material slot, one vertex per
    Blender vertex, and another wherever one vertex has other texture coordinates or another colour
    on some corner."""
    evaluated = obj.evaluated_get(depsgraph)
    mesh = evaluated.to_mesh()
    try:
        mesh.calc_loop_triangles()
        triangles = mesh.loop_triangles
        count = len(triangles)
        loops = array("i", bytes(12 * count))
        slots = array("i", bytes(4 * count))
        if count:
            triangles.foreach_get("loops", loops)
            triangles.foreach_get("material_index", slots)
        vertex_count = len(mesh.vertices)
        positions = array("f", bytes(12 * vertex_count))
        if vertex_count:
            mesh.vertices.foreach_get("co", positions)
        loop_count = len(mesh.loops)
        loop_vertex = array("i", bytes(4 * loop_count))
        if loop_count:
            mesh.loops.foreach_get("vertex_index", loop_vertex)
        uv = array("f", bytes(8 * loop_count))
        layer = _uv_layer(mesh)
        if layer is not None and loop_count:
            layer.data.foreach_get("uv", uv)
        attribute = _colour_attribute(mesh)
        corner_colours = None
        vertex_colours = bytearray(b"\xff" * (4 * vertex_count))
        if attribute is not None and len(attribute.data):
            values = array("f", bytes(16 * len(attribute.data)))
            attribute.data.foreach_get("color_srgb", values)
            quantised = bytearray(min(255, max(0, int(math.floor(v * 255.0 + 0.5)))) for v in values)
            if attribute.domain == "POINT":
                vertex_colours = quantised
            elif attribute.domain == "CORNER":
                corner_colours = quantised
        # Texture coordinates of vertices that no face uses: those the world gave them.
        out_uv = array("f", bytes(8 * vertex_count))
        vertex_uv = mesh.attributes.get(VERTEX_UV_ATTRIBUTE)
        if vertex_uv is not None and vertex_uv.domain == "POINT" and vertex_uv.data_type == "FLOAT2" and vertex_count:
            vertex_uv.data.foreach_get("vector", out_uv)
        slot_material = []
        for slot in evaluated.material_slots:
            material = slot.material
            material_id = glb.material_id(material.name) if material else None
            slot_material.append(material_id)
        if not slot_material:
            slot_material = [None]
    finally:
        evaluated.to_mesh_clear()

    # One vertex per Blender vertex (loose ones too); the first corner of a vertex gives it its
    # texture coordinates (and colour, when colours are per corner); a corner that differs gets a
    # vertex of its own, shared by every corner with the same values.
    out_colour = bytearray(vertex_colours)
    first = [None] * vertex_count
    extra = {}
    extra_source = []
    by_slot = {}
    for t in range(count):
        slot = slots[t]
        if slot >= len(slot_material) or slot_material[slot] is None:
            name_of = evaluated.material_slots[slot].material.name if slot < len(evaluated.material_slots) and \
                evaluated.material_slots[slot].material else "none"
            raise EditError(f"Object \"{obj.name}\": a face has material \"{name_of}\"; give every face a material "
                            f"named \"material <id>\" (the world's materials are)")
        target = by_slot.setdefault(slot, array("I"))
        for k in range(3):
            loop = loops[3 * t + k]
            v = loop_vertex[loop]
            if corner_colours is not None:
                key = (uv[2 * loop], uv[2 * loop + 1], bytes(corner_colours[4 * loop:4 * loop + 4]))
            else:
                key = (uv[2 * loop], uv[2 * loop + 1], None)
            if first[v] is None:
                first[v] = key
                out_uv[2 * v], out_uv[2 * v + 1] = key[0], key[1]
                if key[2] is not None:
                    out_colour[4 * v:4 * v + 4] = key[2]
                target.append(v)
            elif first[v] == key:
                target.append(v)
            else:
                index = extra.get((v, key))
                if index is None:
                    index = vertex_count + len(extra_source)
                    extra[(v, key)] = index
                    extra_source.append((v, key))
                target.append(index)
    for v, key in extra_source:
        positions.extend(positions[3 * v:3 * v + 3])
        out_uv.extend(array("f", key[:2]))
        out_colour += key[2] if key[2] is not None else out_colour[4 * v:4 * v + 4]

    matrix = obj.matrix_world
    if not _is_identity(matrix):
        rows = [[matrix[r][c] for c in range(4)] for r in range(3)]
        moved = array("f")
        for i in range(0, len(positions), 3):
            x, y, z = positions[i], positions[i + 1], positions[i + 2]
            moved.extend(row[0] * x + row[1] * y + row[2] * z + row[3] for row in rows)
        positions = moved
    block = glb.Block(name, positions, out_uv, out_colour)
    block.primitives = [glb.Primitive(slot_material[slot], by_slot[slot]) for slot in sorted(by_slot)]
    return block


def _block_object_of(obj, world_path):
    """The block object that `obj` is part of (itself, or its nearest block ancestor), or None."""
    node = obj
    while node is not None:
        if PROP_NODE in node and node.get(PROP_WORLD) == world_path:
            return node
        node = node.parent
    return None


class Edits:
    def __init__(self):
        self.blocks = []  # glb.Block per edited or emptied block, in the world's block order
        self.replaced = []  # node names
        self.emptied = []  # node names


def gather_edits(context, collection):
    """The blocks of the world of `collection` that differ from what was opened."""
    world_path = collection[PROP_WORLD]
    node_order = [name for name in collection.get(PROP_NODES, "").split("\n") if name]
    candidates = [obj for obj in collection.all_objects]
    seen = set(o.name for o in candidates)
    for obj in list(candidates):
        for child in obj.children_recursive:
            if child.name not in seen:
                seen.add(child.name)
                candidates.append(child)

    block_objects = {}
    parts = {}
    for obj in candidates:
        if PROP_NODE in obj:
            if obj.get(PROP_WORLD) != world_path:
                raise EditError(f"Object \"{obj.name}\" is a block of another world ({obj.get(PROP_WORLD)}); "
                                f"move it back to its own collection")
            node = obj[PROP_NODE]
            if node in block_objects:
                raise EditError(f"Objects \"{block_objects[node].name}\" and \"{obj.name}\" are both {node}: "
                                f"join them into one (select both, Ctrl+J) or parent the copy to the block (Ctrl+P)")
            if obj.type != "MESH":
                raise EditError(f"Object \"{obj.name}\" ({node}) is not a mesh")
            block_objects[node] = obj
    for obj in candidates:
        if PROP_NODE in obj or obj.type != "MESH":
            continue
        owner = _block_object_of(obj.parent, world_path) if obj.parent else None
        if owner is None:
            raise EditError(f"Object \"{obj.name}\" is not part of a block: parent it to the block it belongs to "
                            f"(select it, then the block, Ctrl+P > Object) or join it into that block (Ctrl+J)")
        parts.setdefault(owner[PROP_NODE], []).append(obj)

    # A block object that still exists but was moved out of the world's collection is not a deleted
    # block: saving it as emptied would lose its triangles.
    for obj in bpy.data.objects:
        node = obj.get(PROP_NODE)
        if (node is not None and node not in block_objects and obj.get(PROP_WORLD) == world_path
                and len(obj.users_collection) > 0):
            raise EditError(f"Object \"{obj.name}\" ({node}) is outside the collection \"{collection.name}\": "
                            f"move it back into it (M) before saving, or delete it to empty its block")

    depsgraph = context.evaluated_depsgraph_get()
    edits = Edits()
    for node in node_order:
        obj = block_objects.get(node)
        if obj is None:
            edits.blocks.append(glb.Block(node))
            edits.emptied.append(node)
            continue
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        try:
            now = fingerprint(obj, mesh)
        finally:
            evaluated.to_mesh_clear()
        if now == obj.get(PROP_FINGERPRINT) and node not in parts:
            continue
        block = _geometry(obj, depsgraph, node)
        for part in parts.get(node, []):
            child = _geometry(part, depsgraph, f"{part.name} (part of a block)")
            if child.primitives:
                block.children.append(child)
        edits.blocks.append(block)
        if block.primitives or block.children:
            edits.replaced.append(node)
        else:
            edits.emptied.append(node)
    return edits
