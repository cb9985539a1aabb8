"""The add-on installed from its release zip, the way a user of the running Blender installs it.

Blender 4.2 and later take add-ons as extensions: the zip is installed with the operator behind
Edit > Preferences > Get Extensions > Install from Disk, into the "user_default" repository,
enabled at once, and its module is bl_ext.user_default.vortalin_world. Blender 4.1 and earlier
(Debian 12's 3.4) take it with Install Add-on and enable it by its own name. Either way it goes to
the user folders that the scratch folder holds (BLENDER_USER_SCRIPTS, BLENDER_USER_EXTENSIONS),
never to anyone's Blender.
"""

import importlib
import os
import sys
import warnings

import bpy

EXTENSIONS = bpy.app.version >= (4, 2, 0)

# What the add-on does that the running Blender's Python API deprecates is printed (the tests fail
# on it), where Python would keep quiet.
warnings.filterwarnings("always", category=DeprecationWarning, module=r"(bl_ext\.user_default\.)?vortalin_world")


def install(zip_path, scratch):
    """Installs and enables the zip; gives (module name, the installed package's folder, module)."""
    if EXTENSIONS:
        folder = bpy.utils.user_resource("EXTENSIONS", path="user_default")
    else:
        folder = bpy.utils.user_resource("SCRIPTS", path="addons")
    if not os.path.abspath(folder).startswith(scratch):
        sys.exit(f"Blender's user add-on folder is {folder}, not in the scratch folder: not installing there")
    if EXTENSIONS:
        bpy.ops.extensions.package_install_files(filepath=zip_path, repo="user_default", enable_on_install=True)
        name = "bl_ext.user_default.vortalin_world"
    else:
        bpy.ops.preferences.addon_install(filepath=zip_path)
        name = "vortalin_world"
        bpy.ops.preferences.addon_enable(module=name)
    if name not in bpy.context.preferences.addons:
        sys.exit(f"the add-on {name} is not enabled after its install from {zip_path}")
    return name, os.path.join(folder, "vortalin_world"), importlib.import_module(name)
