"""Finding and running the bspconvert console program.

Always with --no-wait, standard input closed and the arguments as a list (no shell); its output
goes into files of the run's own temporary folder, so a long run cannot fill a pipe.
"""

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


def report_lines(text):
    """The program's report lines ("bspconvert: <kind>: <file>: <what>")."""
    return [line for line in text.splitlines() if line.startswith("bspconvert:")]


class Run:
    """One run of the program, started at once; poll() until it is done, or cancel()."""

    def __init__(self, program, arguments, folder):
        self.folder = folder
        self.stdout_path = os.path.join(folder, "stdout.txt")
        self.stderr_path = os.path.join(folder, "stderr.txt")
        self.command = [program, "--no-wait"] + list(arguments)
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

    def stdout(self):
        try:
            with open(self.stdout_path, "r", encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def percent(self):
        """The last share the program's progress line showed ("Processing:  42 % complete"), or None."""
        try:
            with open(self.stdout_path, "rb") as f:
                f.seek(0, os.SEEK_END)
                f.seek(max(0, f.tell() - 4096))
                tail = f.read().decode("utf-8", errors="replace")
        except OSError:
            return None
        found = re.findall(r"(\d{1,3}) %", tail)
        return min(int(found[-1]), 100) if found else None

    def failure(self):
        """The report of a failed run (status not 0), else None."""
        status = self.process.poll()
        if status == 0:
            return None
        text = self.stderr()
        lines = report_lines(text) or [line for line in text.splitlines() if line.strip()]
        if not lines:
            lines = [f"bspconvert ended with status {status}"]
        return "\n".join(lines)

    def warnings(self):
        return [line for line in report_lines(self.stderr()) if ": warning:" in line or ": note:" in line]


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
