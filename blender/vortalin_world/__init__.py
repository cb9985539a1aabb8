"""Vortalin world: open a world in Blender, edit its blocks, save them back into a converted world.

Runs the bspconvert console program: its --gltf to open a world, its --import-gltf to save one.
"""

bl_info = {
    "name": "Vortalin world",
    "author": "The bspconvert developers",
    "version": (0, 0, 0),  # the release's version, written into the zip by scripts/make-blender-zip.sh
    "blender": (3, 4, 0),
    "location": "File > Import/Export > Vortalin world (.bsp); Properties > Collection",
    "description": "Open a Vortalin world, edit its geometry blocks, save them back into the world",
    "doc_url": "",
    "category": "Import-Export",
}

import bpy

from . import operators, preferences

_classes = (preferences.VortalinWorldPreferences,) + operators.classes


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_import.append(operators.menu_import)
    bpy.types.TOPBAR_MT_file_export.append(operators.menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(operators.menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(operators.menu_import)
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
