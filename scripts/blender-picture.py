"""Renders the picture of doc/blender.md: a generated world opened through the add-on, in Blender's
Workbench engine, headless (render.opengl needs a window; a render does not).

  PATH=build/src/app:$PATH blender --background --factory-startup --python scripts/blender-picture.py -- \\
      <world.bsp> <out.png>

The picture is committed (doc/blender-world.png); the release does not rebuild it. It shows
build/tools/generate_world --seed 5 --megabytes 1 --blocks 40 (PICTURE_COLOURS=VERTEX shows the
vertex colours instead of a colour per block).
"""

import os
import sys

import bpy
from mathutils import Vector

world_path, out = (os.path.abspath(a) for a in sys.argv[sys.argv.index("--") + 1:])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blender"))
import vortalin_world  # noqa: E402

vortalin_world.register()
for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)
if bpy.ops.import_scene.vortalin_world(filepath=world_path) != {"FINISHED"}:
    sys.exit(f"cannot open {world_path}")

scene = bpy.context.scene
corners = [obj.matrix_world @ Vector(c) for obj in scene.objects if obj.type == "MESH" for c in obj.bound_box]
low = Vector(tuple(min(c[i] for c in corners) for i in range(3)))
high = Vector(tuple(max(c[i] for c in corners) for i in range(3)))
centre = (low + high) / 2
size = (high - low).length

camera = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
scene.collection.objects.link(camera)
scene.camera = camera
direction = Vector((1.0, -1.3, 0.9)).normalized()
camera.location = centre + direction * size * 1.25
camera.rotation_euler = (centre - camera.location).to_track_quat("-Z", "Y").to_euler()
camera.data.clip_end = size * 10

scene.render.engine = "BLENDER_WORKBENCH"
scene.display.shading.light = "STUDIO"
scene.display.shading.color_type = os.environ.get("PICTURE_COLOURS", "RANDOM")  # a colour per block
scene.display.shading.show_cavity = True
scene.display.shading.show_object_outline = True
scene.render.resolution_x, scene.render.resolution_y = 800, 500
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGB"
scene.render.image_settings.compression = 100
scene.render.filepath = out
bpy.ops.render.render(write_still=True)
print("wrote", out)
