"""The Blender add-on in a real Blender, installed from its release zip as a user installs it.

  blender --background --factory-startup --python-exit-code 1 --python tests/blender/test_addon.py -- \
      <bspconvert> <tools folder> <scratch folder>

The tools folder holds make_sample_world and generate_world. Blender's user folders are put in the
scratch folder, so the install touches nothing of the user's.
"""

import json
import os
import shutil
import stat
import struct
import subprocess
import sys
import traceback

argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
if len(argv) != 3:
    sys.exit("usage: blender --background --factory-startup --python test_addon.py -- <bspconvert> <tools> <scratch>")
BSPCONVERT, TOOLS, SCRATCH = (os.path.abspath(a) for a in argv)
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
shutil.rmtree(SCRATCH, ignore_errors=True)
os.makedirs(SCRATCH)
# Read by Blender when it looks for its user folders, so the add-on goes into the scratch folder.
os.environ["BLENDER_USER_SCRIPTS"] = os.path.join(SCRATCH, "user-scripts")
os.environ["BLENDER_USER_CONFIG"] = os.path.join(SCRATCH, "user-config")
os.environ["BLENDER_USER_EXTENSIONS"] = os.path.join(SCRATCH, "user-extensions")

import bpy  # noqa: E402
import bmesh  # noqa: E402

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text, flush=True)
    return condition


def run(*arguments, expect=0):
    result = subprocess.run(list(arguments), stdin=subprocess.DEVNULL, capture_output=True)
    if result.returncode != expect:
        raise AssertionError(f"{arguments} ended with {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def scratch(*names):
    return os.path.join(SCRATCH, *names)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- The add-on, installed from the zip that make dist builds ---------------------------------

zip_path = scratch("vortalin_world.zip")
run(os.path.join(ROOT, "scripts", "make-blender-zip.sh"), zip_path, BSPCONVERT)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing is written into the source tree
import install_addon  # noqa: E402

ADDON, installed, vortalin_world = install_addon.install(zip_path, SCRATCH)
glb, program, world = vortalin_world.glb, vortalin_world.program, vortalin_world.world
print(f"Blender {bpy.app.version_string}: the add-on is {ADDON}", flush=True)

packed = os.path.join(installed, "bin", "linux-x86_64", "bspconvert")
check(os.path.dirname(vortalin_world.__file__) == installed,
      f"the add-on was loaded from {vortalin_world.__file__}, not from the installed zip")
check(program.find_program("") == packed, f"the add-on runs {program.find_program('')}, not its packed {packed}")
check(os.stat(packed).st_mode & stat.S_IXUSR, "the packed program did not get its run bit back")
check(hasattr(bpy.types, "IMPORT_SCENE_OT_vortalin_world") and hasattr(bpy.types, "EXPORT_SCENE_OT_vortalin_world"),
      "the operators are not registered")


def info(path):
    return json.loads(run(BSPCONVERT, "--info", "--json", path).stdout)[0]


def gltf_blocks(path):
    glb_path = scratch("check.glb")
    run(BSPCONVERT, "--gltf", "--no-wait", path, "-o", glb_path)
    # By slot: a conversion moves the blocks, so their offsets (in the names) change.
    return {world.slot_of(block.name): block for block in glb.read_glb(glb_path)}


def open_world(path):
    before = set(bpy.data.collections.keys())
    result = bpy.ops.import_scene.vortalin_world(filepath=path)
    check(result == {"FINISHED"}, f"opening {path} gave {result}")
    added = [c for c in bpy.data.collections if c.name not in before]
    check(len(added) == 1, f"opening {path} made {len(added)} collections")
    return added[0]


def save_world(collection, path):
    return bpy.ops.export_scene.vortalin_world(filepath=path, collection=collection.name)


def blocks_of(collection):
    return {obj[world.PROP_NODE]: obj for obj in collection.objects}


# --- Worlds ------------------------------------------------------------------------------------

worlds = {}
worlds["sample"] = scratch("Sample_World.bsp")
run(os.path.join(TOOLS, "make_sample_world"), worlds["sample"])
worlds["generated"] = scratch("Generated.BSP")
run(os.path.join(TOOLS, "generate_world"), "--seed", "7", "--megabytes", "1", "--blocks", "24", worlds["generated"])
worlds["container"] = scratch("container.bsp")
run(os.path.join(TOOLS, "generate_world"), "--seed", "11", "--megabytes", "1", "--blocks", "16", "--container",
    worlds["container"])
worlds["adversarial"] = scratch("adversarial.bsp")
run(os.path.join(TOOLS, "generate_world"), "--seed", "3", "--megabytes", "1", "--blocks", "30", "--adversarial",
    worlds["adversarial"])
worlds["converted"] = scratch("converted_pc.bsp")
run(BSPCONVERT, "--no-wait", worlds["sample"], "-o", worlds["converted"])

collections = {}
for label, path in worlds.items():
    try:
        collection = open_world(path)
        collections[label] = collection
        report = info(path)
        exported = gltf_blocks(path)
        objects = blocks_of(collection)
        shared = [b for b in report["blocks"] if len(b["slots"]) > 1]
        if label == "sample":
            check(shared, "the sample world has no block shared by several slots")
        # Every block that decodes and has triangles is an object, named as the program names it.
        expected = {f"block 0x{b['offset']:X} slot {b['slots'][0]}": b for b in report["blocks"]
                    if "error" not in b and b["triangles"] > 0}
        check(set(objects) == set(expected), f"{label}: objects {sorted(objects)} for blocks {sorted(expected)}")
        check(collection.name == os.path.basename(path), f"{label}: collection named {collection.name}")
        for node, block in expected.items():
            obj = objects.get(node)
            if obj is None:
                continue
            mesh = obj.data
            # A second world with blocks of the same names gets Blender's copy suffix (".001").
            check(obj.name.split(".")[0] == node and mesh.name.split(".")[0] == node,
                  f"{label}: object {obj.name}, mesh {mesh.name} for {node}")
            check(len(mesh.vertices) == block["vertices"], f"{label} {node}: {len(mesh.vertices)} vertices, "
                                                            f"--info says {block['vertices']}")
            check(len(mesh.polygons) == block["triangles"], f"{label} {node}: {len(mesh.polygons)} triangles, "
                                                             f"--info says {block['triangles']}")
            check(obj[world.PROP_SLOT] == block["slots"][0] and obj[world.PROP_WORLD] == os.path.abspath(path),
                  f"{label} {node}: slot {obj[world.PROP_SLOT]}, world {obj[world.PROP_WORLD]}")
            # Positions bit for bit, colours as the bytes of the .glb.
            positions = struct.pack(f"<{3 * len(mesh.vertices)}f", *[c for v in mesh.vertices for c in v.co])
            check(positions == exported[block["slots"][0]].positions.tobytes(),
                  f"{label} {node}: positions differ from --gltf's")
            colours = mesh.color_attributes["Color"]
            got = bytes(round(c * 255) for d in colours.data for c in d.color_srgb)
            check(got == bytes(exported[block["slots"][0]].colours), f"{label} {node}: colours differ from --gltf's")
        check(sum(len(o.data.vertices) for o in objects.values()) == report["vertices"],
              f"{label}: vertex total against --info")
        # Saved without edits: byte for byte the plain conversion.
        plain = scratch(f"{label}-plain_pc.bsp")
        run(BSPCONVERT, "--no-wait", path, "-o", plain)
        saved = scratch(f"{label}-unedited_pc.bsp")
        if label == "converted":
            # No collection named: the active one is saved (several worlds are open by now).
            layers = bpy.context.view_layer.layer_collection.children
            bpy.context.view_layer.active_layer_collection = layers[collection.name]
            result = bpy.ops.export_scene.vortalin_world(filepath=saved)
        else:
            result = save_world(collection, saved)
        check(result == {"FINISHED"}, f"{label}: saving unedited gave {result}")
        check(read(saved) == read(plain), f"{label}: the unedited save is not the plain conversion")
        if label == "sample":
            # Saving over an existing file is refused unless the user asks for it.
            with open(saved, "wb") as f:
                f.write(b"kept")
            try:
                save_world(collection, saved)
                check(False, "an existing file was replaced without being asked")
            except RuntimeError as error:
                check("Replace Existing File" in str(error), f"the refusal does not say how to replace: {error}")
            check(read(saved) == b"kept", "a refused save changed the existing file")
            result = bpy.ops.export_scene.vortalin_world(filepath=saved, collection=collection.name,
                                                         replace_existing=True)
            check(result == {"FINISHED"} and read(saved) == read(plain), "replacing an existing file failed")
    except Exception:
        check(False, f"{label}: {traceback.format_exc()}")

# The default name of a save: the program's name for the conversion, beside the world.
check(program.converted_name("/x/Y/Generated.BSP") == "/x/Y/generated_pc.bsp", "converted_name")

# --- An edit: one block's vertices moved, faces deleted, a face added --------------------------


def corners(mesh, obj):
    """Every triangle corner as (position bits, uv bits, colour bytes, material id), per triangle."""
    mesh.calc_loop_triangles()
    uv = mesh.uv_layers["UVMap"].data
    colour = mesh.color_attributes["Color"].data
    triangles = []
    for triangle in mesh.loop_triangles:
        material = glb.material_id(obj.material_slots[triangle.material_index].material.name)
        corner = []
        for loop in triangle.loops:
            v = mesh.loops[loop].vertex_index
            corner.append((struct.pack("<3f", *mesh.vertices[v].co), struct.pack("<2f", *uv[loop].uv),
                           bytes(round(c * 255) for c in colour[v].color_srgb), material))
        triangles.append(tuple(corner))
    return sorted(triangles)


def corners_of_block(block):
    triangles = []
    for primitive in block.primitives:
        for t in range(0, len(primitive.indices), 3):
            triangles.append(tuple(
                (block.positions[3 * v:3 * v + 3].tobytes(), block.uvs[2 * v:2 * v + 2].tobytes(),
                 bytes(block.colours[4 * v:4 * v + 4]), primitive.material_id)
                for v in primitive.indices[t:t + 3]))
    return sorted(triangles)


try:
    collection = collections["generated"]
    path = worlds["generated"]
    objects = blocks_of(collection)
    edited_node = sorted(objects, key=lambda n: -len(objects[n].data.polygons))[0]
    obj = objects[edited_node]
    mesh = obj.data
    bm = bmesh.new()
    bm.from_mesh(mesh)
    shift = (0.5, -1.25, 2.0)
    for vertex in bm.verts:
        vertex.co.x += shift[0]
        vertex.co.y += shift[1]
        vertex.co.z += shift[2]
    bm.faces.ensure_lookup_table()
    bmesh.ops.delete(bm, geom=[bm.faces[0], bm.faces[1]], context="FACES_ONLY")
    bm.verts.ensure_lookup_table()
    new = [bm.verts.new((1000.25 + i, 2000.5, -3000.0 + i)) for i in range(3)]
    face = bm.faces.new(new)
    face.material_index = 0
    uv_layer = bm.loops.layers.uv["UVMap"]
    for i, loop in enumerate(face.loops):
        loop[uv_layer].uv = (0.25 * i, 1.0 / 3.0)
    # A UV seam: one corner of a vertex that other faces share gets other texture coordinates,
    # which splits the vertex in the saved block.
    seam = next(f for f in bm.faces if len(f.loops[0].vert.link_faces) >= 2 and f is not face)
    seam.loops[0][uv_layer].uv = (0.125, 0.875)
    bm.to_mesh(mesh)
    bm.free()
    mesh.update()
    triangles = len(mesh.polygons)
    expected = corners(mesh, obj)

    # A second block deleted: emptied in the saved world.
    deleted_node = [n for n in sorted(objects) if n != edited_node][0]
    bpy.data.objects.remove(objects[deleted_node])

    original = gltf_blocks(path)
    saved = scratch("generated-edited_pc.bsp")
    result = save_world(collection, saved)
    check(result == {"FINISHED"}, f"saving the edit gave {result}")
    after = gltf_blocks(saved)
    edited_slot = objects[edited_node][world.PROP_SLOT]
    deleted_slot = world.slot_of(deleted_node)
    block = after.get(edited_slot)
    if check(block is not None, f"the saved world has no {edited_node}"):
        check(block.vertex_count == len(mesh.vertices) + 1, f"{edited_node}: {block.vertex_count} vertices saved for "
                                                             f"{len(mesh.vertices)} and one split by the seam")
        check(block.triangle_count == triangles, f"{edited_node}: {block.triangle_count} triangles saved, {triangles} edited")
        check(corners_of_block(block) == expected, f"{edited_node}: the saved triangles are not the edit")
        check(block.positions[:3 * 3].tobytes() == struct.pack("<9f", *[c for v in list(mesh.vertices)[:3] for c in v.co]),
              f"{edited_node}: the first vertices moved elsewhere")
    check(deleted_slot not in after, f"{deleted_node} was deleted, yet the saved world shows it")
    for node, old in original.items():
        if node in (edited_slot, deleted_slot):
            continue
        new_block = after.get(node)
        same = new_block is not None and new_block.positions == old.positions and new_block.uvs == old.uvs and \
            new_block.colours == old.colours and \
            [(p.material_id, p.indices) for p in new_block.primitives] == [(p.material_id, p.indices) for p in old.primitives]
        check(same, f"{node} was not edited, yet it changed in the saved world")
    report = info(saved)
    check(report["vertices"] == sum(b.vertex_count for b in after.values()), "--info's vertices of the saved world")

    # A block with vertices that no face uses, moved whole: every vertex keeps its texture
    # coordinates, the loose ones too.
    adversarial = blocks_of(collections["adversarial"])
    loose_node = None
    for node, candidate in sorted(adversarial.items()):
        used = {v for polygon in candidate.data.polygons for v in polygon.vertices}
        if len(used) < len(candidate.data.vertices):
            loose_node = node
            break
    if check(loose_node is not None, "the adversarial world has no block with loose vertices"):
        loose = adversarial[loose_node].data
        for vertex in loose.vertices:
            vertex.co.z += 4.0
        moved_positions = struct.pack(f"<{3 * len(loose.vertices)}f", *[c for v in loose.vertices for c in v.co])
        target = scratch("adversarial-moved_pc.bsp")
        check(save_world(collections["adversarial"], target) == {"FINISHED"}, "saving the adversarial edit failed")
        slot = world.slot_of(loose_node)
        before_block = gltf_blocks(worlds["adversarial"])[slot]
        after_block = gltf_blocks(target).get(slot)
        check(after_block is not None and after_block.positions.tobytes() == moved_positions,
              f"{loose_node}: the moved positions were not saved")
        check(after_block is not None and after_block.uvs == before_block.uvs,
              f"{loose_node}: texture coordinates changed (loose vertices included)")

    # A new object parented to a block joins it; one without a parent is refused with advice.
    sample = collections["sample"]
    sample_blocks = blocks_of(sample)
    target_node = sorted(sample_blocks)[0]
    extra_mesh = bpy.data.meshes.new("extra")
    extra_mesh.from_pydata([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [], [(0, 1, 2)])
    extra_mesh.materials.append(sample_blocks[target_node].material_slots[0].material)
    extra = bpy.data.objects.new("extra", extra_mesh)
    sample.objects.link(extra)
    target = scratch("sample-refused_pc.bsp")
    try:
        save_world(sample, target)
        check(False, "an object that is part of no block was saved")
    except RuntimeError as error:
        check("Ctrl+P" in str(error) and "extra" in str(error), f"the refusal does not say how to attach: {error}")
    check(not os.path.exists(target), "a refused save wrote a world")
    extra.parent = sample_blocks[target_node]
    # Another block's object moved: its transform goes into the positions.
    moved_node = sorted(sample_blocks)[1]
    moved = sample_blocks[moved_node]
    moved.location = (10.0, 0.0, -0.5)
    bpy.context.view_layer.update()
    moved_expected = struct.pack(f"<{3 * len(moved.data.vertices)}f",
                                 *[c for v in moved.data.vertices for c in (v.co.x + 10.0, v.co.y, v.co.z - 0.5)])
    target = scratch("sample-joined_pc.bsp")
    result = save_world(sample, target)
    check(result == {"FINISHED"}, f"saving a joined object gave {result}")
    joined = gltf_blocks(target).get(world.slot_of(target_node))
    before = gltf_blocks(worlds["sample"])[world.slot_of(target_node)]
    check(joined is not None and joined.triangle_count == before.triangle_count + 1 and
          joined.vertex_count == before.vertex_count + 3, f"{target_node}: the parented triangle did not join it")
    # A face with a material that names no id: refused, nothing written.
    steel = bpy.data.materials.new("Steel")
    other = sample_blocks[sorted(sample_blocks)[2]]
    other.data.materials.append(steel)
    other.data.polygons[0].material_index = len(other.data.materials) - 1
    refused = scratch("sample-steel_pc.bsp")
    try:
        save_world(sample, refused)
        check(False, "a face with the material \"Steel\" was saved")
    except RuntimeError as error:
        check("Steel" in str(error) and "material <id>" in str(error), f"the refusal does not name the material: {error}")
    check(not os.path.exists(refused), "a refused save wrote a world")
    other.data.polygons[0].material_index = 0
    other.data.materials.pop()
    # A copy of a block object (Shift+D keeps its properties): two objects for one block, refused.
    copy = other.copy()
    sample.objects.link(copy)
    try:
        save_world(sample, refused)
        check(False, "two objects of one block were saved")
    except RuntimeError as error:
        check("Ctrl+J" in str(error) and copy.name in str(error), f"the refusal does not say how to join: {error}")
    check(not os.path.exists(refused), "a refused save wrote a world")
    bpy.data.objects.remove(copy)
    # A block object moved into another collection is not a deleted block: refused, nothing written.
    elsewhere = bpy.data.collections.new("elsewhere")
    bpy.context.scene.collection.children.link(elsewhere)
    elsewhere.objects.link(other)
    sample.objects.unlink(other)
    try:
        save_world(sample, refused)
        check(False, "a block moved out of its world's collection was saved as emptied")
    except RuntimeError as error:
        check(other.name in str(error) and "move it back" in str(error), f"the refusal does not say what to do: {error}")
    check(not os.path.exists(refused), "a refused save wrote a world")
    sample.objects.link(other)
    elsewhere.objects.unlink(other)
    moved_block = gltf_blocks(target).get(world.slot_of(moved_node))
    check(moved_block is not None and moved_block.positions.tobytes() == moved_expected,
          f"{moved_node}: the moved object's positions are not its vertices moved")
except Exception:
    check(False, f"edit: {traceback.format_exc()}")

# --- A damaged world: the program's report, nothing written ------------------------------------

try:
    damaged = scratch("damaged.bsp")
    with open(damaged, "wb") as f:
        f.write(read(worlds["generated"])[:100])
    before = len(bpy.data.collections)
    try:
        bpy.ops.import_scene.vortalin_world(filepath=damaged)
        check(False, "a damaged world opened without an error")
    except RuntimeError as error:
        check("bspconvert:" in str(error) and "damaged.bsp" in str(error), f"the error is not the program's report: {error}")
    check(len(bpy.data.collections) == before, "a damaged world made a collection")
    # A world damaged after it was opened: the save fails and writes nothing.
    collection = collections["container"]
    shutil.copyfile(worlds["container"], scratch("container-backup.bsp"))
    with open(worlds["container"], "r+b") as f:
        f.truncate(64)
    target = scratch("container-damaged_pc.bsp")
    try:
        save_world(collection, target)
        check(False, "a damaged world was saved without an error")
    except RuntimeError as error:
        check("bspconvert:" in str(error), f"the save's error is not the program's report: {error}")
    check(not os.path.exists(target), "a failed save wrote a world")
    leftovers = [n for n in os.listdir(SCRATCH) if "vortalin" in n and n.endswith("-part")]
    check(not leftovers, f"a failed save left {leftovers}")
except Exception:
    check(False, f"damaged: {traceback.format_exc()}")

# --- The program's events, and its version --------------------------------------------------


def fake_program(name, version_line, events=(), status=0, stderr=""):
    """A stand-in for bspconvert: prints `version_line` for --version; otherwise writes `events`
    (JSON Lines), `stderr`, and ends with `status`. Its arguments go to <name>.args."""
    path = scratch(name)
    events_path = scratch(name + ".jsonl")
    with open(events_path, "w") as f:
        f.write("".join(json.dumps(event) + "\n" for event in events))
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f"[ \"$1\" = --version ] && {{ printf '%s\\n' '{version_line}'; exit 0; }}\n"
                f"printf '%s\\n' \"$@\" > '{path}.args'\n"
                f"cat '{events_path}'\n"
                f"printf '%s' '{stderr}' >&2\n"
                f"exit {status}\n")
    os.chmod(path, 0o755)
    return path


try:
    check(program.check_version(BSPCONVERT) >= (2, 0, 0), "the program built here is older than 2.0.0")
    # Reading a run: progress, remarks, failures and the saved output come from the events alone;
    # the human text on standard error is not read when there are failed events.
    events = [
        {"event": "start", "input": "/w/a.bsp"},
        {"event": "progress", "input": "/w/a.bsp", "stage": "converting", "percent": 40},
        {"event": "remark", "input": "/w/a.bsp", "word": "note", "text": "no PS2 geometry block was found"},
        {"event": "progress", "input": "/w/a.bsp", "stage": "compressing", "percent": 60},
        {"event": "failed", "input": "/w/a.bsp", "kind": "invalid world", "message": "the table is cut"},
        {"event": "start", "input": "/w/b.bsp"},
        {"event": "failed", "input": "/w/b.bsp", "kind": "file open error", "message": "Cannot open file \"/w/b.bsp\""},
        {"event": "done", "files": 2, "saved": 0, "failed": 2, "exitStatus": 1},
    ]
    fake = fake_program("fake-bspconvert", "bspconvert 2.0.0", events, status=1, stderr="Processing: 99 % complete")
    folder = program.make_temp_folder()
    run = program.Run(fake, ["/w/a.bsp"], folder)
    run.wait()
    with open(fake + ".args") as f:
        check(f.read().split("\n")[:3] == ["--json", "--no-wait", "/w/a.bsp"], "the add-on does not run with --json --no-wait")
    check(run.percent() == 80, f"progress: {run.percent()} for compressing 60 %")
    check(run.warnings() == ["bspconvert: note: /w/a.bsp: no PS2 geometry block was found"], f"warnings: {run.warnings()}")
    check(run.failure() == "bspconvert: invalid world: /w/a.bsp: the table is cut\n"
                           "bspconvert: file open error: Cannot open file \"/w/b.bsp\"", f"failure: {run.failure()!r}")
    check(run.saved_output() is None, "a run without a saved event has an output")
    shutil.rmtree(folder, ignore_errors=True)
    # A run refused before any event: its status and standard error.
    refused = fake_program("refused-bspconvert", "bspconvert 2.1.0", [], status=2, stderr="bspconvert: usage error: no")
    folder = program.make_temp_folder()
    run = program.Run(refused, [], folder)
    run.wait()
    check(run.failure() == "bspconvert ended with status 2\nbspconvert: usage error: no", f"failure: {run.failure()!r}")
    check(run.percent() is None, "progress without a progress event")
    shutil.rmtree(folder, ignore_errors=True)

    # A program that the preferences name is asked its version first: too old, or not bspconvert at
    # all, and nothing runs.
    prefs = bpy.context.preferences.addons[ADDON].preferences
    for name, line, expected in [("old-bspconvert", "bspconvert 1.2.0", "is bspconvert 1.2.0; the add-on needs "
                                                                        "bspconvert 2.0.0 or later"),
                                 ("other-program", "GNU sed 4.9", "is not bspconvert")]:
        stand_in = fake_program(name, line, [{"event": "done"}])
        prefs.program_path = stand_in
        try:
            bpy.ops.import_scene.vortalin_world(filepath=worlds["sample"])
            check(False, f"{name}: the add-on ran a program that says {line!r}")
        except RuntimeError as error:
            check(expected in str(error), f"{name}: the refusal does not say why: {error}")
        check(not os.path.exists(stand_in + ".args"), f"{name}: the program ran after its version was refused")
    prefs.program_path = ""
except Exception:
    check(False, f"events: {traceback.format_exc()}")

# The add-on needs no NumPy (Debian 12's breaks Blender 3.4's glTF importer): it never loads it.
check("numpy" not in sys.modules, "NumPy was loaded while the add-on opened and saved worlds")

if failures:
    print(f"{len(failures)} checks failed", flush=True)
    sys.exit(1)
print("add-on tests passed", flush=True)
