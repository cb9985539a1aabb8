#!/usr/bin/env python3
"""Holds the manual page and the bash completion against the program they describe.

    tests/dist/check_docs.py <bspconvert> <bspconvert.1> <completion file>

- the manual page's OPTIONS list the options of "bspconvert --help", in its order, with the same
  short names and value names; its title line names the version that --version prints;
- groff -man -ww (and man --warnings, where man-db is installed) report nothing for it;
- the completion offers exactly --help's options for "-", and completes files as it promises
  (the cases below, in a scratch folder).

Prints "ok - ..." or "FAIL - ..." per check; the status is 1 when any failed.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from checks import failures, report



def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


# An option as both documents show it: ("-h", "--help", "") or ("", "--threads", "N").
OPTION = re.compile(r"^(?:(-\w), )?(--[a-z-]*)(?: ([A-Z]+))?$")


def help_options(help_text):
    """The options of --help: the indented lines of its "Options:" block, up to the blank line."""
    lines = help_text.splitlines()
    if "Options:" not in lines:
        raise SystemExit("--help shows no \"Options:\" block")
    options = []
    for line in lines[lines.index("Options:") + 1:]:
        if not line.strip():
            break
        # "  -h, --help          show this help": the names, then two or more blanks.
        names = re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]
        match = OPTION.match(names)
        if not match:
            raise SystemExit(f"cannot read the --help line {line!r}")
        options.append((match.group(1) or "", match.group(2), match.group(3) or ""))
    return options


def roff_arguments(text):
    """The arguments of a macro line, with roff's double quotes."""
    return shlex.split(text.replace("\\(dq", "\u0000"), posix=True)


def roff_text(line):
    """A tag line (.B, .BR, .BI, .I, .IR, .RB, ...) as the reader sees it, fonts dropped."""
    if line.startswith("."):
        macro, _, rest = line.partition(" ")
        if macro not in (".B", ".I", ".R", ".BR", ".BI", ".IR", ".IB", ".RB", ".RI"):
            raise SystemExit(f"unexpected macro in an option's tag: {line!r}")
        arguments = roff_arguments(rest)
        # .B and .I join their arguments with blanks; the alternating macros join them directly.
        text = " ".join(arguments) if len(macro) == 2 else "".join(arguments)
    else:
        text = line
    text = re.sub(r"\\f(\[[^\]]*\]|.)", "", text)
    return text.replace("\\-", "-").replace("\\&", "").replace("\\%", "").replace("\\ ", " ")


def manpage_options(page):
    """The options of the page's OPTIONS section: the tag line after each .TP."""
    lines = page.splitlines()
    try:
        start = lines.index(".SH OPTIONS") + 1
    except ValueError:
        raise SystemExit("the manual page has no OPTIONS section")
    options = []
    i = start
    while i < len(lines) and not lines[i].startswith(".SH "):
        if lines[i] == ".TP":
            tag = roff_text(lines[i + 1])
            match = OPTION.match(tag)
            if not match:
                raise SystemExit(f"cannot read the option tag {lines[i + 1]!r} (reads {tag!r})")
            options.append((match.group(1) or "", match.group(2), match.group(3) or ""))
            i += 1
        i += 1
    return options


def shown(options):
    return ", ".join(" ".join(filter(None, (s + "," if s else "", l, v))) for s, l, v in options)


def check_manpage(program, page_path):
    help_run = run([program, "--help"])
    version_run = run([program, "--version"])
    if help_run.returncode != 0 or version_run.returncode != 0:
        raise SystemExit(f"{program} --help / --version failed: {help_run.stderr}{version_run.stderr}")
    with open(page_path, encoding="utf-8") as file:
        page = file.read()

    in_help = help_options(help_run.stdout)
    in_page = manpage_options(page)
    problems = []
    if in_help != in_page:
        problems.append(f"--help lists:        {shown(in_help)}")
        problems.append(f"the manual page has: {shown(in_page)}")
        for option in in_help:
            if option not in in_page:
                problems.append(f"missing from the manual page: {shown([option])}")
        for option in in_page:
            if option not in in_help:
                problems.append(f"not an option of the program: {shown([option])}")
    report(f"the manual page's options are --help's ({len(in_help)})", problems)

    version = version_run.stdout.strip().split()[-1]
    title = next((line for line in page.splitlines() if line.startswith(".TH ")), "")
    fields = roff_arguments(title[4:])
    problems = []
    if len(fields) < 4 or fields[0] != "BSPCONVERT" or fields[1] != "1":
        problems.append(f"title line {title!r}: expected .TH BSPCONVERT 1 <date> \"bspconvert <version>\"")
    elif fields[3] != f"bspconvert {version}":
        problems.append(f"the title names {fields[3]!r}, the program is version {version}")
    report(f"the manual page is of version {version}", problems)

    groff = run(["groff", "-man", "-ww", "-z", page_path])
    report("groff -man -ww -z reports nothing",
           [line for line in (groff.stdout + groff.stderr).splitlines()] +
           ([f"groff ended with status {groff.returncode}"] if groff.returncode else []))

    if shutil.which("man"):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        man = run(["man", "--warnings", "-E", "UTF-8", "-l", page_path], env=env)
        report("man --warnings reports nothing", man.stderr.splitlines() +
               ([f"man ended with status {man.returncode}"] if man.returncode else []))
    return in_help


# The scratch folder of the completion cases.
FILES = ["Level.BSP", "harbour.bsp", "harbour_pc.bsp", "notes.txt", "with space.bsp", "-x.bsp",
         "maps/a.bsp", "maps/B_PC.BSP", "maps/readme.txt", "worlds.bsp/inner.bsp", "Edit.GLB", "maps/b.glb"]
FOLDERS = ["maps/", "worlds.bsp/", "empty/"]

# (command line typed so far, with the word being completed last; what is offered, sorted)
COMPLETION_CASES = [
    (["bspconvert", ""],
     ["Level.BSP", "empty", "harbour.bsp", "maps", "with space.bsp", "worlds.bsp"]),
    (["bspconvert", "h"], ["harbour.bsp"]),
    (["bspconvert", "maps/"], ["maps/a.bsp"]),
    (["bspconvert", "--info", "h"], ["harbour.bsp", "harbour_pc.bsp"]),
    (["bspconvert", "--gltf", "maps/"], ["maps/B_PC.BSP", "maps/a.bsp"]),
    (["bspconvert", "--th"], ["--threads"]),
    (["bspconvert", "--no-wait", "--j"], ["--json"]),
    # --json goes with every action: a conversion's events are offered the worlds a conversion is.
    (["bspconvert", "--json", "h"], ["harbour.bsp"]),
    (["bspconvert", "--json", "--gltf", "maps/"], ["maps/B_PC.BSP", "maps/a.bsp"]),
    (["bspconvert", "--threads", ""], []),
    (["bspconvert", "--threads", "=", ""], []),
    (["bspconvert", "-q"], []),
    (["bspconvert", "--", "-"], ["-x.bsp"]),
    (["bspconvert", "--", "--info", "h"], ["harbour.bsp"]),
    (["bspconvert", "w"], ["with space.bsp", "worlds.bsp"]),
    (["bspconvert", "-o", "n"], ["notes.txt"]),
    (["bspconvert", "--output", "=", "harbour"], ["harbour.bsp", "harbour_pc.bsp"]),
    (["bspconvert", "--ou"], ["--output"]),
    (["bspconvert", "--imp"], ["--import-gltf"]),
    (["bspconvert", "--import-gltf", ""], ["Edit.GLB", "empty", "maps", "worlds.bsp"]),
    (["bspconvert", "--import-gltf", "=", "maps/"], ["maps/b.glb"]),
    (["bspconvert", "--import-gltf", "Edit.GLB", "h"], ["harbour.bsp", "harbour_pc.bsp"]),
    (["bspconvert", "--import-gltf=x.glb", "maps/"], ["maps/B_PC.BSP", "maps/a.bsp"]),
]


def complete(completion_path, folder, words):
    """COMPREPLY of the completion function for the words, the last one being completed."""
    script = (f"source {shlex.quote(completion_path)}\n"
              f"COMP_WORDS=({' '.join(shlex.quote(word) for word in words)})\n"
              f"COMP_CWORD={len(words) - 1}\n"
              "_bspconvert\n"
              "printf '%s\\0' \"${COMPREPLY[@]}\"\n")
    result = run(["bash", "--norc", "--noprofile", "-c", script], cwd=folder)
    if result.returncode != 0:
        raise SystemExit(f"the completion failed for {words}: {result.stderr}")
    return sorted(item for item in result.stdout.split("\0") if item)


def check_completion(completion_path, options):
    completion_path = os.path.abspath(completion_path)
    with tempfile.TemporaryDirectory() as folder:
        for name in FOLDERS:
            os.makedirs(os.path.join(folder, name), exist_ok=True)
        for name in FILES:
            with open(os.path.join(folder, name), "w"):
                pass

        expected = sorted({short for short, _, _ in options if short} | {long for _, long, _ in options})
        offered = complete(completion_path, folder, ["bspconvert", "-"])
        problems = []
        if offered != expected:
            problems = [f"--help's options: {' '.join(expected)}", f"offered:          {' '.join(offered)}"]
        report(f"the completion offers --help's options ({len(expected)})", problems)

        problems = []
        for words, wanted in COMPLETION_CASES:
            offered = complete(completion_path, folder, words)
            if offered != sorted(wanted):
                problems.append(f"{' '.join(repr(word) for word in words)}: offered {offered}, expected {sorted(wanted)}")
        report(f"the completion completes files, folders and values ({len(COMPLETION_CASES)} cases)", problems)


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    program, page, completion = sys.argv[1:]
    options = check_manpage(program, page)
    check_completion(completion, options)
    return 1 if failures() else 0


if __name__ == "__main__":
    sys.exit(main())
