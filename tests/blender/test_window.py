"""The add-on in a Blender with a window (under Xvfb), where the program runs in a modal operator:

  xvfb-run -a blender --factory-startup --enable-event-simulate --python tests/blender/test_window.py -- \
      <bspconvert> <tools folder> <scratch folder>

File > Import and File > Export hold the add-on's entries; opening and saving a world go through the
modal run (Blender stays responsive, the status bar says what runs) and end with the world open and
saved; Esc during a run ends the program, adds nothing and leaves no temporary folder. The steps run
from a timer, as the window's event loop runs them. Blender's user folders go to the scratch folder.
"""

import os
import shutil
import subprocess
import sys
import time
import traceback

argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
if len(argv) != 3:
    sys.exit("usage: blender --factory-startup --enable-event-simulate --python test_window.py -- "
             "<bspconvert> <tools> <scratch>")
BSPCONVERT, TOOLS, SCRATCH = (os.path.abspath(a) for a in argv)
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
shutil.rmtree(SCRATCH, ignore_errors=True)
os.makedirs(SCRATCH)
os.environ["BLENDER_USER_SCRIPTS"] = os.path.join(SCRATCH, "user-scripts")
os.environ["BLENDER_USER_CONFIG"] = os.path.join(SCRATCH, "user-config")
os.environ["BLENDER_USER_EXTENSIONS"] = os.path.join(SCRATCH, "user-extensions")

import bpy  # noqa: E402

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text, flush=True)
    return condition


def finish():
    print(f"{len(failures)} checks failed" if failures else "window tests passed", flush=True)
    sys.stdout.flush()
    os._exit(1 if failures else 0)


def scratch(name):
    return os.path.join(SCRATCH, name)


zip_path = scratch("vortalin_world.zip")
subprocess.run([os.path.join(ROOT, "scripts", "make-blender-zip.sh"), zip_path, BSPCONVERT], check=True)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing is written into the source tree
import install_addon  # noqa: E402

ADDON, _, vortalin_world = install_addon.install(zip_path, SCRATCH)
program = vortalin_world.program

# What the runs start: their processes and temporary folders.
runs = []
_start = program.Run.__init__


def _recording_start(self, *arguments, **options):
    _start(self, *arguments, **options)
    runs.append(self)


program.Run.__init__ = _recording_start

world = scratch("Harbour.BSP")
subprocess.run([os.path.join(TOOLS, "make_sample_world"), world], check=True)
saved = scratch("harbour_pc.bsp")
plain = scratch("plain_pc.bsp")
subprocess.run([BSPCONVERT, "--no-wait", world, "-o", plain], check=True, stdout=subprocess.DEVNULL)
# A program that never ends on its own (once it has said which version it is): Esc has to end it.
endless = scratch("endless-bspconvert")
with open(endless, "w") as f:
    f.write("#!/bin/sh\n[ \"$1\" = --version ] && { echo 'bspconvert 2.0.0'; exit 0; }\nexec sleep 300\n")
os.chmod(endless, 0o755)

menu_entries = [getattr(draw, "__name__", "") for draw in bpy.types.TOPBAR_MT_file_import._dyn_ui_initialize()]
check("menu_import" in menu_entries, f"File > Import holds no entry of the add-on: {menu_entries}")
menu_entries = [getattr(draw, "__name__", "") for draw in bpy.types.TOPBAR_MT_file_export._dyn_ui_initialize()]
check("menu_export" in menu_entries, f"File > Export holds no entry of the add-on: {menu_entries}")


def window_context():
    window = bpy.context.window_manager.windows[0]
    area = max(window.screen.areas, key=lambda a: a.width * a.height)
    return bpy.context.temp_override(window=window, area=area, screen=window.screen)


def wait_for(condition, what, then, seconds=120):
    """Polls `condition` from a timer, then runs `then`; fails after `seconds`."""
    deadline = time.monotonic() + seconds

    def poll():
        try:
            if condition():
                then()
                return None
            if time.monotonic() > deadline:
                check(False, f"timed out waiting for {what}")
                finish()
            return 0.1
        except Exception:
            check(False, traceback.format_exc())
            finish()
    bpy.app.timers.register(poll, first_interval=0.1)


def step_open():
    with window_context():
        result = bpy.ops.import_scene.vortalin_world("EXEC_DEFAULT", filepath=world)
    check(result == {"FINISHED"}, f"the import gave {result}")
    check(bpy.data.collections.get("Harbour.BSP") is None,
          "the world was open before the operator returned: the program did not run in a modal operator")
    wait_for(lambda: bpy.data.collections.get("Harbour.BSP") is not None, "the world to open", step_save)


def step_save():
    collection = bpy.data.collections["Harbour.BSP"]
    check(len(collection.objects) == 4, f"the sample world opened as {len(collection.objects)} objects")
    check(not os.path.exists(runs[-1].folder), "the import left its temporary folder")
    with window_context():
        result = bpy.ops.export_scene.vortalin_world("EXEC_DEFAULT", filepath=saved, collection=collection.name)
    check(result == {"FINISHED"}, f"the export gave {result}")
    wait_for(lambda: os.path.exists(saved) and runs[-1].poll() is not None and not os.path.exists(runs[-1].folder),
             "the world to be saved", step_cancel)


def step_cancel():
    with open(saved, "rb") as a, open(plain, "rb") as b:
        check(a.read() == b.read(), "the unedited world saved from the window is not the plain conversion")
    bpy.context.preferences.addons[ADDON].preferences.program_path = endless
    before = len(runs)
    with window_context():
        result = bpy.ops.import_scene.vortalin_world("EXEC_DEFAULT", filepath=world)
    check(result == {"FINISHED"} and len(runs) == before + 1, "the endless run did not start")
    run = runs[-1]

    def press_escape():
        window = bpy.context.window_manager.windows[0]
        check(run.poll() is None, "the endless program ended on its own")
        window.event_simulate(type="ESC", value="PRESS")
        window.event_simulate(type="ESC", value="RELEASE")
        wait_for(lambda: run.poll() is not None, "Esc to end the program", step_after_cancel, seconds=30)
        return None

    bpy.app.timers.register(press_escape, first_interval=0.5)


def step_after_cancel():
    run = runs[-1]
    check(not os.path.exists(run.folder), "the cancelled run left its temporary folder")
    worlds = [c.name for c in bpy.data.collections if "vortalin_world" in c]
    check(worlds == ["Harbour.BSP"], f"after the cancel the worlds open are {worlds}")
    finish()


def start():
    try:
        step_open()
    except Exception:
        check(False, traceback.format_exc())
        finish()
    return None


bpy.app.timers.register(start, first_interval=1.0)
