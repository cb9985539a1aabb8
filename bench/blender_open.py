"""Opening a world in Blender: the add-on against Blender's own glTF import of the world's .glb.

Run inside Blender by bench/blender_bench.sh (which makes the world and its .glb):
  blender --background --factory-startup --python bench/blender_open.py -- <world.bsp> <world.glb> <mode>
mode "addon": File > Import > Vortalin world (the program's --gltf, then the objects); mode "gltf":
File > Import > glTF 2.0 of the same .glb; mode "gltf-numpy-bool": the same with numpy.bool put
back first (Blender 3.4's importer uses numpy.bool, which NumPy 1.24 removed, so with Debian 12's
NumPy it fails; the figure is then measured with the alias restored, for this benchmark only). Each mode runs in a Blender of its own, started afresh,
and prints "seconds <mode> <wall seconds> <objects>" or "failed <mode> <why>".
"""

import os
import sys
import time

import bpy

world_path, glb_path, mode = sys.argv[sys.argv.index("--") + 1:]
for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)
if mode == "gltf-numpy-bool":
    import numpy

    numpy.bool = bool
if mode == "addon":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blender"))
    import vortalin_world

    vortalin_world.register()
try:
    start = time.perf_counter()
    if mode == "addon":
        result = bpy.ops.import_scene.vortalin_world(filepath=world_path)
    else:
        result = bpy.ops.import_scene.gltf(filepath=glb_path)
    seconds = time.perf_counter() - start
except Exception as error:  # the importer's own failure, reported as the figure
    lines = [line.strip() for line in str(error).splitlines() if line.strip()]
    reason = next((line for line in reversed(lines) if "Error:" in line and "Location" not in line),
                  lines[-1] if lines else type(error).__name__)
    # On a line of its own: Blender's report before it may end without a line break.
    print(f"\nfailed {mode} {reason}", flush=True)
    sys.exit(0)
if result != {"FINISHED"}:
    print(f"\nfailed {mode} {result}", flush=True)
else:
    print(f"\nseconds {mode} {seconds:.2f} {len(bpy.data.objects)}", flush=True)
