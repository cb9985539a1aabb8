"""Finding and running the bspconvert console program.

Always with --json and --no-wait, standard input closed and the arguments as a list (no shell).
The add-on reads only the program's events (JSON Lines on standard output, doc/usage.md and
doc/events.schema.json): progress, remarks, the saved output and failures; never its human text.
Its output goes into files of the run's own temporary folder, so a long run cannot fill a pipe.
"""

import json
import os
import re
import platform
import shutil
import stat
import subprocess
import sys
import tempfile

ADDON_DIR = os.path.dirname(os.path.abspath(__file__))


def system_folder():
    """The bin/ folder name of the program built for this system, or None."""
    machine = platform.machine().lower()
    arch = {"x86_64": "x86_64", "amd64": "x86_64"}.get(machine)
    if arch is None:
        return None
    if sys.platform.startswith("linux"):
        return f"linux-{arch}"
    if sys.platform == "win32":
        return f"windows-{arch}"
    return None


def packed_program():
    """The program packed in the add-on for this system, with its run bit back, or None."""
    folder = system_folder()
    if folder is None:
        return None
    name = "bspconvert.exe" if folder.startswith("windows") else "bspconvert"
    path = os.path.join(ADDON_DIR, "bin", folder, name)
    if not os.path.isfile(path):
        return None
    if os.name == "posix":
        mode = os.stat(path).st_mode
        wanted = mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH
        if mode != wanted:
            # Zip installers drop the run bit.
            try:
                os.chmod(path, wanted)
            except OSError:
                pass
    return path


def find_program(configured=""):
    """The program to run: the one the preferences name, else the packed one, else PATH's."""
    if configured:
        path = os.path.abspath(os.path.expanduser(configured))
        return path if os.path.isfile(path) else None
    return packed_program() or shutil.which("bspconvert")


def make_temp_folder():
    return tempfile.mkdtemp(prefix="vortalin-world-")


class ProgramError(Exception):
    """A run that failed; the text is the program's own report."""


# The oldest program whose events the add-on reads (--json on a conversion, --import-gltf and --gltf).
MINIMUM_VERSION = (2, 0, 0)

# Versions already asked, by the program's path, size and time of change.
_versions = {}


def program_version(path):
    """The version that `path --version` prints, as a tuple; ProgramError when it prints none."""
    try:
        facts = os.stat(path)
    except OSError as error:
        raise ProgramError(f"cannot run {path}: {error.strerror or error}") from None
    key = (path, facts.st_size, facts.st_mtime_ns)
    if key in _versions:
        return _versions[key]
    kwargs = {}
    if sys.platform == "win32":
        kwargs["creationflags"] = getattr(subprocess, "CREATE_NO_WINDOW", 0)
    try:
        result = subprocess.run([path, "--version"], stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
                                **kwargs)
    except subprocess.TimeoutExpired:
        raise ProgramError(f"{path} did not answer \"--version\": is it bspconvert?") from None
    except OSError as error:
        raise ProgramError(f"cannot run {path}: {error.strerror or error}") from None
    text = result.stdout.decode("utf-8", errors="replace").strip()
    found = re.fullmatch(r"bspconvert (\d+)\.(\d+)\.(\d+)", text)
    if result.returncode != 0 or not found:
        raise ProgramError(f"{path} is not bspconvert: \"--version\" printed {text[:80]!r}")
    version = tuple(int(part) for part in found.groups())
    _versions[key] = version
    return version


def check_version(path):
    """Refuses a program older than MINIMUM_VERSION, saying which it is."""
    version = program_version(path)
    if version < MINIMUM_VERSION:
        shown = ".".join(map(str, version))
        needed = ".".join(map(str, MINIMUM_VERSION))
        raise ProgramError(f"{path} is bspconvert {shown}; the add-on needs bspconvert {needed} or later: "
                           f"install a newer one, or clear the program's path in the add-on's preferences "
                           f"to use the one it comes with")
    return version


class Run:
    """One run of the program, started at once; poll() until it is done, or cancel()."""

    def __init__(self, program, arguments, folder):
        self.folder = folder
        self.stdout_path = os.path.join(folder, "events.jsonl")
        self.stderr_path = os.path.join(folder, "stderr.txt")
        self.command = [program, "--json", "--no-wait"] + list(arguments)
        self._events = []
        self._read = 0  # how far the events file has been read
        kwargs = {}
        if sys.platform == "win32":
            kwargs["creationflags"] = getattr(subprocess, "CREATE_NO_WINDOW", 0)
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            try:
                self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                                **kwargs)
            except OSError as error:
                raise ProgramError(f"cannot run {program}: {error.strerror or error}") from None

    def poll(self):
        """The exit status once the program has ended, else None."""
        return self.process.poll()

    def wait(self):
        return self.process.wait()

    def cancel(self):
        if self.process.poll() is None:
            # SIGTERM: the program removes its temporary file and ends.
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def stderr(self):
        try:
            with open(self.stderr_path, "r", encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def events(self):
        """The events the program has written so far, in order (only whole lines; a line that is not
        a JSON object is skipped)."""
        try:
            with open(self.stdout_path, "rb") as f:
                f.seek(self._read)
                data = f.read()
        except OSError:
            return list(self._events)
        end = data.rfind(b"\n")
        if end >= 0:
            self._read += end + 1
            for line in data[:end].splitlines():
                try:
                    event = json.loads(line.decode("utf-8", errors="replace"))
                except ValueError:
                    continue
                if isinstance(event, dict) and "event" in event:
                    self._events.append(event)
        return list(self._events)

    def _of(self, kind):
        return [event for event in self.events() if event.get("event") == kind]

    def percent(self):
        """How far the run is, 0 to 100, from its last progress event (converting is the first half,
        compressing the second), or None before the first."""
        progress = self._of("progress")
        if not progress:
            return None
        last = progress[-1]
        share = min(max(int(last.get("percent", 0)), 0), 100)
        return share // 2 if last.get("stage") == "converting" else 50 + share // 2

    def saved_output(self):
        """The path the program saved its (last) output as, from its saved event, or None."""
        saved = self._of("saved")
        return saved[-1].get("output") if saved else None

    def failure(self):
        """The report of a failed run (status not 0), else None: its failed events; without any (a
        command line refused, the program ended by a signal), the status and standard error."""
        status = self.process.poll()
        if status == 0:
            return None
        lines = []
        for event in self._of("failed"):
            kind = event.get("kind", "error")
            # A file open or create error's message names its file already, as on the console.
            # The file the report names: the .glb of an import when it is the .glb at fault.
            named = event.get("file") or event.get("input", "")
            where = "" if kind in ("file open error", "file create error") else f"{named}: "
            lines.append(f"bspconvert: {kind}: {where}{event.get('message', '')}")
        if not lines:
            ended = f"bspconvert ended by signal {-status}" if status is not None and status < 0 else \
                f"bspconvert ended with status {status}"
            lines = [ended] + [line for line in self.stderr().splitlines() if line.strip()]
        return "\n".join(lines)

    def warnings(self):
        return [f"bspconvert: {event.get('word', 'warning')}: {event.get('input', '')}: {event.get('text', '')}"
                for event in self._of("remark")]


def run_to_end(program, arguments, folder):
    """Runs the program to its end; raises ProgramError with its report when it fails."""
    run = Run(program, arguments, folder)
    run.wait()
    failure = run.failure()
    if failure:
        raise ProgramError(failure)
    return run


def converted_name(world_path):
    """Where the program saves a world's conversion: beside it, the name without its extension,
    lower-cased (A to Z only), then "_pc.bsp"."""
    folder, name = os.path.split(world_path)
    stem = os.path.splitext(name)[0]
    stem = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in stem)
    return os.path.join(folder, stem + "_pc.bsp")
