"""The operators: open a world, save it with its edits, and the job that runs the program."""

import os
import shutil
import traceback

import bpy
from bpy.props import BoolProperty, StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import glb, program, world


def preferences(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences if addon else None


def _program(context):
    prefs = preferences(context)
    configured = prefs.program_path if prefs else ""
    path = program.find_program(configured)
    if path is None:
        if configured:
            raise program.ProgramError(f"The program set in the add-on's preferences does not exist: {configured}")
        raise program.ProgramError("bspconvert was not found: set its path in the add-on's preferences "
                                   "(Edit > Preferences > Add-ons > Vortalin world)")
    # The preferences may name another bspconvert: one too old to write the events is refused here.
    program.check_version(path)
    return path


def _thread_arguments(context):
    prefs = preferences(context)
    return ["--threads", str(prefs.threads)] if prefs and prefs.threads > 0 else []


class Job:
    """A run of the program and what follows it in Blender once it has ended."""

    def __init__(self, title, command, arguments, folder, finish, names=None):
        self.title = title
        self.command = command
        self.arguments = arguments
        self.folder = folder
        self.finish = finish  # finish(context, run) -> [(level, text)]; raises ProgramError/EditError
        self.names = names or {}  # the run's temporary paths, and what the reports call them

    def readable(self, text):
        for path, name in self.names.items():
            text = text.replace(path, name)
        return text


def _end(operator, job, run, context):
    """Reports the run's outcome through `operator`; gives the operator's result."""
    try:
        failure = run.failure()
        if failure:
            operator.report({"ERROR"}, job.readable(failure))
            return {"CANCELLED"}
        for level, text in job.finish(context, run):
            operator.report({level}, job.readable(text))
        return {"FINISHED"}
    except (program.ProgramError, world.EditError, glb.GlbError, OSError) as error:
        operator.report({"ERROR"}, str(error))
        return {"CANCELLED"}
    except Exception as error:  # a fault of the add-on: its trace to the console, a report to the user
        traceback.print_exc()
        operator.report({"ERROR"}, f"{job.title} failed: {type(error).__name__}: {error} (details in the console)")
        return {"CANCELLED"}
    finally:
        shutil.rmtree(job.folder, ignore_errors=True)


_pending = []


def run_job(operator, context, job):
    """Runs `job`: to its end at once without a window (background Blender), else in a modal
    operator that shows progress in the status bar and ends the program on Esc."""
    if bpy.app.background or context.window is None:
        try:
            run = program.Run(job.command, job.arguments, job.folder)
        except program.ProgramError as error:
            shutil.rmtree(job.folder, ignore_errors=True)
            operator.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        run.wait()
        return _end(operator, job, run, context)
    _pending.append(job)
    bpy.ops.wm.vortalin_world_job("INVOKE_DEFAULT")
    return {"FINISHED"}


class VORTALIN_OT_job(bpy.types.Operator):
    """Runs bspconvert, showing progress; Esc ends it"""

    bl_idname = "wm.vortalin_world_job"
    bl_label = "Vortalin World: Run bspconvert"
    bl_options = {"INTERNAL", "UNDO"}

    def invoke(self, context, event):
        if not _pending:
            return {"CANCELLED"}
        self.job = _pending.pop(0)
        try:
            self.run = program.Run(self.job.command, self.job.arguments, self.job.folder)
        except program.ProgramError as error:
            shutil.rmtree(self.job.folder, ignore_errors=True)
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        wm = context.window_manager
        self.ticks = 0
        self.timer = wm.event_timer_add(0.1, window=context.window)
        wm.modal_handler_add(self)
        wm.progress_begin(0, 100)
        context.workspace.status_text_set(f"{self.job.title}... (Esc to cancel)")
        return {"RUNNING_MODAL"}

    def _stop(self, context):
        wm = context.window_manager
        wm.event_timer_remove(self.timer)
        wm.progress_end()
        context.workspace.status_text_set(None)

    def modal(self, context, event):
        if event.type == "ESC":
            self.run.cancel()
            self._stop(context)
            shutil.rmtree(self.job.folder, ignore_errors=True)
            self.report({"WARNING"}, f"{self.job.title}: cancelled, nothing was written")
            return {"CANCELLED"}
        if event.type != "TIMER":
            return {"PASS_THROUGH"}
        if self.run.poll() is None:
            self.ticks += 1
            percent = self.run.percent()
            if percent is None:
                context.window_manager.progress_update(self.ticks % 100)
            else:
                context.window_manager.progress_update(percent)
                context.workspace.status_text_set(f"{self.job.title}: {percent} % (Esc to cancel)")
            return {"PASS_THROUGH"}
        self._stop(context)
        return _end(self, self.job, self.run, context)


class IMPORT_SCENE_OT_vortalin_world(bpy.types.Operator, ImportHelper):
    """Open a Vortalin world (.bsp): one object per geometry block, in a collection named after it"""

    bl_idname = "import_scene.vortalin_world"
    bl_label = "Open Vortalin World"
    bl_options = {"REGISTER", "UNDO"}

    filename_ext = ".bsp"
    filter_glob: StringProperty(default="*.bsp;*.BSP", options={"HIDDEN"})

    def execute(self, context):
        world_path = os.path.abspath(bpy.path.abspath(self.filepath))
        if not os.path.isfile(world_path):
            self.report({"ERROR"}, f"No such world file: {world_path}")
            return {"CANCELLED"}
        try:
            command = _program(context)
        except program.ProgramError as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        folder = program.make_temp_folder()
        glb_path = os.path.join(folder, "world.glb")

        def finish(context, run):
            exported = run.saved_output()
            if exported is None:
                raise program.ProgramError(f"bspconvert exported nothing for {world_path}")
            blocks = glb.read_glb(exported)
            wm = context.window_manager
            wm.progress_begin(0, max(1, len(blocks)))
            try:
                collection = world.open_world(context, world_path, blocks,
                                              lambda done, total: wm.progress_update(done))
            finally:
                wm.progress_end()
            messages = [("WARNING", line) for line in run.warnings()]
            messages.append(("INFO", f"Opened {world_path}: {len(blocks)} blocks in collection \"{collection.name}\""))
            return messages

        job = Job("Opening " + os.path.basename(world_path), command,
                  ["--gltf", world_path, "-o", glb_path], folder, finish)
        return run_job(self, context, job)


def _move_into_place(source, target):
    try:
        os.replace(source, target)
    except OSError:
        # Another file system: a copy beside the target first, then the rename.
        staging = target + ".vortalin-part"
        try:
            shutil.copyfile(source, staging)
            os.replace(staging, target)
        except OSError:
            if os.path.exists(staging):
                os.remove(staging)
            raise


class EXPORT_SCENE_OT_vortalin_world(bpy.types.Operator, ExportHelper):
    """Save the edited blocks of an open Vortalin world into a converted world (.bsp)"""

    bl_idname = "export_scene.vortalin_world"
    bl_label = "Save Vortalin World"
    bl_options = {"REGISTER"}

    filename_ext = ".bsp"
    filter_glob: StringProperty(default="*.bsp;*.BSP", options={"HIDDEN"})
    collection: StringProperty(name="Collection", description="The world's collection (empty: the active one)",
                               default="", options={"HIDDEN"})
    replace_existing: BoolProperty(name="Replace Existing File",
                                   description="Replace the file if it exists (otherwise saving over it is refused)",
                                   default=False)

    def _collection(self, context):
        if self.collection:
            found = bpy.data.collections.get(self.collection)
            if found is None or world.PROP_WORLD not in found:
                raise world.EditError(f"\"{self.collection}\" is not the collection of a Vortalin world")
            return found
        return world.chosen_world(context)

    def invoke(self, context, event):
        try:
            collection = self._collection(context)
        except world.EditError as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        self.collection = collection.name
        if not self.filepath:
            self.filepath = program.converted_name(collection[world.PROP_WORLD])
        context.window_manager.fileselect_add(self)
        return {"RUNNING_MODAL"}

    def execute(self, context):
        try:
            collection = self._collection(context)
            world_path = collection[world.PROP_WORLD]
            target = os.path.abspath(bpy.path.abspath(self.filepath)) if self.filepath else \
                program.converted_name(world_path)
            if not os.path.isfile(world_path):
                raise world.EditError(f"The world this collection was opened from is gone: {world_path}")
            if os.path.exists(target) and not self.replace_existing:
                raise world.EditError(f"{target} exists: tick \"Replace Existing File\" to replace it, "
                                      f"or choose another name")
            command = _program(context)
            edits = world.gather_edits(context, collection)
        except (world.EditError, program.ProgramError) as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        folder = program.make_temp_folder()
        output = os.path.join(folder, "world_pc.bsp")
        glb_path = os.path.join(folder, "edits.glb")
        if edits.blocks:
            try:
                glb.write_glb(glb_path, edits.blocks)
            except OSError as error:
                shutil.rmtree(folder, ignore_errors=True)
                self.report({"ERROR"}, f"Cannot write the edited blocks: {error}")
                return {"CANCELLED"}
            arguments = ["--import-gltf", glb_path, world_path, "-o", output]
        else:
            arguments = [world_path, "-o", output]
        arguments += _thread_arguments(context)

        def finish(context, run):
            saved = run.saved_output()
            if saved is None or not os.path.isfile(saved):
                raise program.ProgramError(f"bspconvert saved nothing for {world_path}")
            _move_into_place(saved, target)
            messages = [("WARNING", line) for line in run.warnings()]
            if edits.emptied:
                messages.append(("WARNING", "Emptied (their objects were deleted or hold no faces): " +
                                 ", ".join(edits.emptied)))
            what = f"{len(edits.replaced)} edited blocks" if edits.replaced else "no edited block"
            messages.append(("INFO", f"Saved {target}: {what}"))
            return messages

        job = Job("Saving " + os.path.basename(target), command, arguments, folder, finish,
                  {glb_path: "(the edited blocks of " + collection.name + ")", output: target})
        return run_job(self, context, job)


class VORTALIN_PT_collection(bpy.types.Panel):
    bl_label = "Vortalin World"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "collection"

    @classmethod
    def poll(cls, context):
        collection = getattr(context, "collection", None)
        return collection is not None and world.PROP_WORLD in collection

    def draw(self, context):
        collection = context.collection
        layout = self.layout
        layout.label(text=collection[world.PROP_WORLD], icon="FILE")
        op = layout.operator(EXPORT_SCENE_OT_vortalin_world.bl_idname, text="Save World...", icon="EXPORT")
        op.collection = collection.name


def menu_import(self, context):
    self.layout.operator(IMPORT_SCENE_OT_vortalin_world.bl_idname, text="Vortalin world (.bsp)")


def menu_export(self, context):
    self.layout.operator(EXPORT_SCENE_OT_vortalin_world.bl_idname, text="Vortalin world (.bsp)")


classes = (VORTALIN_OT_job, IMPORT_SCENE_OT_vortalin_world, EXPORT_SCENE_OT_vortalin_world, VORTALIN_PT_collection)
