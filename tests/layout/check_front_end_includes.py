#!/usr/bin/env python3
"""The front ends reach the engine through its public headers alone.

The engine (src/support, src/container, src/world, src/inspect, src/gltf, src/library) is the
library's insides. The front ends (src/app, src/platform, src/reports, web/binding,
bench/bench_convert.cpp, fuzz/fuzz_public_api.cpp) may include the public headers
(include/bspconvert/...), each other's headers and the system's, and nothing of the engine.

The compiler holds that line: every engine header stops with #error unless BSP_ENGINE_INTERNALS is
defined, which only the engine's targets and bsp_engine_internals define. This script is the
second guard, and it reports with file and line:
- an include in a front-end file, "..." or <...>, that resolves to an engine header, the way the
  compiler looks for it (a "..." include beside the file first, then src/ and include/), so that
  "world/x.h", "../world/x.h" and <world/x.h> are all caught;
- an include that names no file in quotes or brackets (a macro), which cannot be checked;
- a front end that defines or undefines BSP_ENGINE_INTERNALS, or CMake that defines it anywhere
  but in the engine's own two places, or a front end's CMake that links the engine's insides;
- an engine header without the guard right after its `#pragma once`;
- a folder of src/ that is neither engine nor front end, and an engine folder that is missing.

Usage: check_front_end_includes.py <repository root>
       check_front_end_includes.py --self-test
"""
import os
import pathlib
import re
import sys
import tempfile

ENGINE = ["src/support", "src/container", "src/world", "src/inspect", "src/gltf", "src/library"]
# Front-end folders of src/: each may be absent (a front end not written yet), since every folder
# of src/ must be named here or in ENGINE anyway.
FRONT_END_FOLDERS = ["src/app", "src/platform", "src/reports"]
# Front ends outside src/, which must exist.
FRONT_ENDS_ELSEWHERE = ["web/binding", "bench/bench_convert.cpp", "fuzz/fuzz_public_api.cpp"]
# What a front end's include path may hold (src/ for its own folders, include/ for the public
# headers): a spelling that reaches the engine through any of them is refused.
SEARCH_PATH = ["src", "include"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")

MACRO = "BSP_ENGINE_INTERNALS"
GUARD = [
    f"#ifndef {MACRO}",
    '#error "engine header included from a front end: front ends use only the public headers '
    '(bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals '
    '(doc/development.md)"',
    "#endif",
]
# The CMake files that may name the macro: where bsp_engine_part and bsp_engine_internals are made.
MACRO_IN_CMAKE = ["CMakeLists.txt", "src/library/CMakeLists.txt"]
INTERNALS_IN_CMAKE = re.compile(r"\b(bsp_engine_internals|bsp_engine_part|BSP_ENGINE_INTERNALS)\b")

INCLUDE = re.compile(r"^\s*#\s*include\b\s*(.*)$")
QUOTED = re.compile(r'^"([^"]+)"')
BRACKETED = re.compile(r"^<([^>]+)>")
MACRO_LINE = re.compile(r"^\s*#\s*(define|undef)\s+" + MACRO + r"\b")


def sources(path):
    if path.is_file():
        return [path]
    return sorted(p for p in path.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def engine_folder_of(root, path):
    for folder in ENGINE:
        base = (root / folder).resolve()
        if path == base or base in path.parents:
            return folder
    return None


def resolve(root, source, header, quoted):
    """The file the compiler takes for an include, or None for a header outside the repository."""
    places = ([source.parent] if quoted else []) + [root / place for place in SEARCH_PATH]
    for place in places:
        candidate = (place / header).resolve()
        if candidate.is_file():
            return candidate
    return None


def check_front_end_file(root, source, problems):
    name = source.relative_to(root)
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        if MACRO_LINE.match(line):
            problems.append(f"{name}:{number}: a front end sets {MACRO}, which only the engine's "
                            "targets and bsp_engine_internals define")
            continue
        match = INCLUDE.match(line)
        if not match:
            continue
        spelling = match.group(1).strip()
        quoted, bracketed = QUOTED.match(spelling), BRACKETED.match(spelling)
        if not quoted and not bracketed:
            problems.append(f"{name}:{number}: includes {spelling}, which names no file that can be "
                            "checked (write the header's name in quotes or brackets)")
            continue
        header = (quoted or bracketed).group(1)
        found = resolve(root, source, header, quoted is not None)
        if found is not None and engine_folder_of(root, found) is not None:
            problems.append(f"{name}:{number}: includes {spelling}, which is "
                            f"{found.relative_to(root.resolve())}, a header of the engine's insides")


def check_guard(root, header, problems):
    lines = header.read_text(encoding="utf-8").splitlines()
    name = header.relative_to(root)
    if "#pragma once" not in lines:
        problems.append(f"{name}: an engine header without '#pragma once' (and the guard after it)")
        return
    rest = [line for line in lines[lines.index("#pragma once") + 1:] if line.strip()]
    if rest[:len(GUARD)] != GUARD:
        problems.append(f"{name}: an engine header without the engine guard right after "
                        "'#pragma once':\n    " + "\n    ".join(GUARD))


def cmake_files(root):
    """The project's CMake files: not the build trees, the fetched sources or npm's packages."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(name for name in subfolders
                               if not name.startswith(("build", ".")) and name != "node_modules")
        found += [pathlib.Path(folder) / name for name in sorted(files)
                  if name == "CMakeLists.txt" or name.endswith(".cmake")]
    return found


def check_cmake(root, problems):
    front_end_cmake = {f"{place}/CMakeLists.txt" for place in FRONT_END_FOLDERS + ["web/binding"]}
    for path in cmake_files(root):
        name = path.relative_to(root).as_posix()
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            code = line.split("#", 1)[0]
            if MACRO in code and name not in MACRO_IN_CMAKE:
                problems.append(f"{name}:{number}: names {MACRO}, which only the engine's targets "
                                f"and bsp_engine_internals define ({', '.join(MACRO_IN_CMAKE)})")
            elif name in front_end_cmake and INTERNALS_IN_CMAKE.search(code):
                problems.append(f"{name}:{number}: a front end built with the engine's insides")


def check(root):
    problems = []
    classified = set(ENGINE) | set(FRONT_END_FOLDERS)
    for folder in sorted(p for p in (root / "src").iterdir() if p.is_dir()):
        name = folder.relative_to(root).as_posix()
        if name not in classified:
            problems.append(f"{name}: neither an engine folder nor a front end; name it in "
                            "tests/layout/check_front_end_includes.py (and, if it is the engine's, "
                            "give its headers the engine guard)")
    for folder in ENGINE:
        if not (root / folder).is_dir():
            problems.append(f"{folder}: an engine folder that is missing (the list here is stale)")
    front_ends = [root / place for place in FRONT_END_FOLDERS if (root / place).is_dir()]
    for place in FRONT_ENDS_ELSEWHERE:
        if not (root / place).exists():
            problems.append(f"{place}: a front end that is missing (the list here is stale)")
        else:
            front_ends.append(root / place)
    for place in front_ends:
        for source in sources(place):
            check_front_end_file(root, source, problems)
    for folder in ENGINE:
        if (root / folder).is_dir():
            for header in sorted((root / folder).rglob("*.h")):
                check_guard(root, header, problems)
    check_cmake(root, problems)
    return problems


def self_test():
    """Each hole the check must close, on a scratch repository: a clean one passes, and every
    damage to it is reported. Returns the number of cases that went wrong."""
    guarded = "#pragma once\n\n" + "\n".join(GUARD) + "\n\n#include <cstdint>\n"
    clean = {
        "src/app/main.cpp": '#include "app/driver.h"\n#include "bspconvert/bspconvert.h"\n'
                            '#include <bspconvert/bspconvert.h>\n#include "platform/file_io.h"\n'
                            '#include "driver.h"\n#include <vector>\n',
        "src/app/driver.h": "#pragma once\n",
        "src/app/CMakeLists.txt": "target_link_libraries(bsp_app PUBLIC bsp_platform bspconvert)\n",
        "src/platform/file_io.h": '#pragma once\n#include "bspconvert/bspconvert.h"\n',
        "include/bspconvert/bspconvert.h": "#pragma once\n",
        "web/binding/bindings.cpp": '#include "bspconvert/bspconvert.h"\n',
        "bench/bench_convert.cpp": '#include "step_timing.h"\n',
        "bench/step_timing.h": "#pragma once\n",
        "fuzz/fuzz_public_api.cpp": "#include <bspconvert/bspconvert.h>\n",
        "CMakeLists.txt": f"target_compile_definitions(${{target}} PRIVATE {MACRO})\n",
        "src/library/CMakeLists.txt": f"target_compile_definitions(bsp_engine_internals INTERFACE {MACRO})\n",
        "tests/CMakeLists.txt": "target_link_libraries(t PRIVATE bsp_engine_internals)\n",
    }
    for folder in ENGINE:
        clean[f"{folder}/part.h"] = guarded
    clean["src/world/world_format.h"] = guarded
    unguarded = guarded.replace(GUARD[0], "#ifndef SOMETHING_ELSE")
    cases = [
        ("quoted from src/", {"src/app/main.cpp": '#include "world/world_format.h"\n'}, "world/world_format.h"),
        ("relative", {"src/app/main.cpp": '#include "../world/world_format.h"\n'}, "world/world_format.h"),
        ("bracketed", {"src/app/main.cpp": "#include <world/world_format.h>\n"}, "world/world_format.h"),
        ("spaced directive", {"src/platform/file_io.h": '#  include   "support/part.h"\n'}, "support/part.h"),
        ("fuzz target", {"fuzz/fuzz_public_api.cpp": '#include "../src/world/world_format.h"\n'}, "world_format.h"),
        ("binding", {"web/binding/bindings.cpp": "#include <library/part.h>\n"}, "library/part.h"),
        ("reports", {"src/reports/text.cpp": '#include "inspect/part.h"\n'}, "inspect/part.h"),
        ("gltf", {"bench/bench_convert.cpp": '#include "gltf/part.h"\n'}, "gltf/part.h"),
        ("macro include", {"src/app/main.cpp": "#include ENGINE_HEADER\n"}, "names no file"),
        ("macro defined", {"src/app/main.cpp": f"#define {MACRO}\n"}, f"sets {MACRO}"),
        ("macro in CMake", {"src/app/CMakeLists.txt": f"target_compile_definitions(bsp_app PRIVATE {MACRO})\n"}, "names BSP"),
        ("insides linked", {"src/app/CMakeLists.txt": "target_link_libraries(bsp_app PRIVATE bsp_engine_internals)\n"}, "engine's insides"),
        ("unguarded", {"src/container/part.h": unguarded}, "without the engine guard"),
        ("guard not first", {"src/gltf/part.h": "#pragma once\n#include <cstdint>\n" + "\n".join(GUARD) + "\n"}, "without the engine guard"),
        ("no pragma", {"src/world/extra.h": "#include <cstdint>\n"}, "without '#pragma once'"),
        ("unclassified", {"src/tooling/x.cpp": ""}, "src/tooling: neither"),
        ("stale list", {"bench/bench_convert.cpp": None}, "bench/bench_convert.cpp: a front end that is missing"),
    ]
    failures = 0
    for title, changes, expected in [("clean", {}, None)] + cases:
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            files = dict(clean, **changes)
            for name, text in files.items():
                if text is None:
                    continue
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text, encoding="utf-8")
            problems = check(root)
            if expected is None and problems:
                print(f"FAIL: {title}: reported on a clean repository: {problems}")
                failures += 1
            elif expected is not None and not any(expected in problem for problem in problems):
                print(f"FAIL: {title}: expected a report naming {expected!r}, got {problems}")
                failures += 1
    print(f"{len(cases) + 1 - failures} of {len(cases) + 1} self-test cases passed")
    return failures


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) at the door between the front ends and the engine", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
