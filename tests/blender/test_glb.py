#!/usr/bin/env python3
"""The add-on's .glb reader and writer (blender/vortalin_world/glb.py, pure Python) without Blender:
its reading of names gives what the table of names that the program's tests read too
(tests/gltf/block_names.json) says; every block of a world's --gltf export read and written back
whole, then put back into the world with --import-gltf, gives the plain conversion's bytes; and an
edit written by it comes back as written.

    tests/blender/test_glb.py <bspconvert> <tools folder> <scratch folder>
"""
import importlib.util
import json
import os
import shutil
import subprocess
import sys
from array import array

if len(sys.argv) != 4:
    sys.exit("usage: test_glb.py <bspconvert> <tools> <scratch>")
BSPCONVERT, TOOLS, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:])
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
spec = importlib.util.spec_from_file_location("glb", os.path.join(ROOT, "blender", "vortalin_world", "glb.py"))
glb = importlib.util.module_from_spec(spec)
spec.loader.exec_module(glb)
shutil.rmtree(SCRATCH, ignore_errors=True)
os.makedirs(SCRATCH)
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text, flush=True)


# The names: the same table as the program's tests, so that the two readers cannot drift apart.
with open(os.path.join(ROOT, "tests", "gltf", "block_names.json"), encoding="utf-8") as f:
    names = json.load(f)
check(len(names["nodes"]) >= 10 and len(names["materials"]) >= 10, "the table of names has lost its cases")
for entry in names["nodes"]:
    got = glb.slot_of(entry["name"])
    check(got == entry["slot"], f"node name {entry['name']!r} ({entry['why']}): slot {got}, not {entry['slot']}")
for entry in names["materials"]:
    got = glb.material_id(entry["name"])
    check(got == entry["id"], f"material name {entry['name']!r} ({entry['why']}): id {got}, not {entry['id']}")


def run(*arguments):
    result = subprocess.run(list(arguments), stdin=subprocess.DEVNULL, capture_output=True)
    if result.returncode != 0:
        raise SystemExit(f"{arguments}: status {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def read(path):
    with open(path, "rb") as f:
        return f.read()


worlds = {
    "sample": [os.path.join(TOOLS, "make_sample_world")],
    "generated": [os.path.join(TOOLS, "generate_world"), "--seed", "9", "--megabytes", "1", "--blocks", "40"],
    "adversarial": [os.path.join(TOOLS, "generate_world"), "--seed", "3", "--megabytes", "1", "--adversarial",
                    "--container"],
}
for label, command in worlds.items():
    world = os.path.join(SCRATCH, label + ".bsp")
    run(*command, world)
    exported = os.path.join(SCRATCH, label + ".glb")
    run(BSPCONVERT, "--gltf", "--no-wait", world, "-o", exported)
    blocks = glb.read_glb(exported)
    check(blocks, f"{label}: no blocks read")
    rewritten = os.path.join(SCRATCH, label + "-rewritten.glb")
    glb.write_glb(rewritten, blocks)
    again = glb.read_glb(rewritten)
    check([(b.name, b.positions, b.uvs, b.colours, [(p.material_id, p.indices) for p in b.primitives])
           for b in again] ==
          [(b.name, b.positions, b.uvs, b.colours, [(p.material_id, p.indices) for p in b.primitives])
           for b in blocks], f"{label}: the rewritten .glb reads back otherwise")
    plain = os.path.join(SCRATCH, label + "-plain_pc.bsp")
    run(BSPCONVERT, "--no-wait", world, "-o", plain)
    put_back = os.path.join(SCRATCH, label + "-put-back_pc.bsp")
    run(BSPCONVERT, "--import-gltf", rewritten, world, "-o", put_back, "--no-wait")
    check(read(put_back) == read(plain), f"{label}: every block written back is not the plain conversion")

# An edit: one block's first vertex moved, a triangle dropped, another block emptied, a child node
# adding a triangle; the export of the saved world holds exactly that.
world = os.path.join(SCRATCH, "generated.bsp")
blocks = glb.read_glb(os.path.join(SCRATCH, "generated.glb"))
edited, emptied = blocks[0], blocks[1]
edited.positions[0] += 0.5
edited.primitives[0].indices = edited.primitives[0].indices[3:]
child = glb.Block("added (part)", array("f", [1, 2, 3, 4, 5, 6, 7, 8, 9.5]), array("f", [0.25, 0.5] * 3),
                  bytearray(b"\x10\x20\x30\x40" * 3), [glb.Primitive(edited.primitives[0].material_id,
                                                                     array("I", [0, 1, 2]))])
edited.children.append(child)
edit_glb = os.path.join(SCRATCH, "edit.glb")
glb.write_glb(edit_glb, [edited, glb.Block(emptied.name)])
saved = os.path.join(SCRATCH, "edited_pc.bsp")
run(BSPCONVERT, "--import-gltf", edit_glb, world, "-o", saved, "--no-wait")
back = os.path.join(SCRATCH, "edited.glb")
run(BSPCONVERT, "--gltf", "--no-wait", saved, "-o", back)


after = {glb.slot_of(b.name): b for b in glb.read_glb(back)}
block = after.get(glb.slot_of(edited.name))
check(glb.slot_of(emptied.name) not in after, "the emptied block is still exported")
if block is None:
    check(False, "the edited block is gone")
else:
    check(block.positions == edited.positions + child.positions, "the edited block's positions")
    check(block.uvs == edited.uvs + child.uvs and block.colours == edited.colours + child.colours,
          "the edited block's texture coordinates and colours")
    first = edited.vertex_count
    wanted = {}
    for p in edited.primitives:
        wanted.setdefault(p.material_id, array("I")).extend(p.indices)
    wanted[child.primitives[0].material_id].extend(array("I", [first, first + 1, first + 2]))
    got = {}
    for p in block.primitives:
        got.setdefault(p.material_id, array("I")).extend(p.indices)
    check(got == wanted, "the edited block's triangles")

print(f"{len(failures)} checks failed" if failures else "glb tests passed")
sys.exit(1 if failures else 0)
