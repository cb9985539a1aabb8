"""The add-on's preferences: which program, and how many threads it may use."""

import bpy
from bpy.props import IntProperty, StringProperty

from . import program


class VortalinWorldPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    program_path: StringProperty(
        name="bspconvert",
        description="The console program to run (empty: the one packed in the add-on for this system, "
                    "else bspconvert on PATH)",
        subtype="FILE_PATH",
        default="",
    )
    threads: IntProperty(
        name="Threads",
        description="Threads of the program's compression (0: as many as the machine has)",
        min=0,
        max=256,
        default=0,
    )

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "program_path")
        if not self.program_path:
            found = program.find_program("")
            layout.label(text=f"Using: {found}" if found else "No bspconvert found: set its path",
                         icon="CHECKMARK" if found else "ERROR")
        layout.prop(self, "threads")
