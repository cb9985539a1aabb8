#!/usr/bin/env python3
"""Holds THIRD-PARTY-NOTICES (and the Debian package's copyright file) against what the release
programs actually hold, as the linker recorded it in each program's map.

    tests/dist/check_notices.py --source <project> --libdeflate <its source> --notices <file>
        --map windows=<map> --map linux=<map> [--map deb=<map> --deb-copyright <file>
        --deb-depends "<the package's Depends>"]

Every archive member and object file that went into a program is traced to where it came from:
the project's own objects, libdeflate's (built from its source into the library), or a Debian
package's file (dpkg -S), whose package and file name say which part of the notices covers it
(PACKAGE_RULES) and whose version is the part's version. Then:
- each release file's parts (the sections whose "In:" line names it, and the table at the top)
  are exactly the code its program holds, each with the version that was linked;
- the licence texts that this machine also has (libdeflate's COPYING, zlib.h's notice, GCC's
  runtime exception, the GPL and LGPL) appear in the notices word for word;
- the Debian package's copyright file covers what its program holds besides what its
  dependencies bring (their own packages carry those licences);
- code that no rule knows fails the check: a new library, or a member of libstdc++ with a
  licence of its own, needs its notice first.
Header-only libraries (nlohmann-json) leave no archive in a map: a program holds one when one of
its own objects was compiled from a source file that includes it, directly or through the
project's headers; the version is that of the headers its build took (the folder its
CMakeCache.txt names), the licence text that of the Debian package that installed them.
The web files (--web <make web's folder>) are traced the same way: wasm-ld's map of each
WebAssembly program (emscripten's system libraries by archive name, WEB_ARCHIVE_RULES) and
esbuild's record of the files each JavaScript bundle holds (meta/*.json, web/build.mjs); the web
zip holds the page's bundles and the engine's WebAssembly, the npm package the package's bundle,
the engine and the console program.
Prints "ok - ..." or "FAIL - ..." per check; the status is 1 when any failed.
"""
import argparse
import json
import os
import re
import subprocess
import sys

from checks import failures, report

# The release files that carry THIRD-PARTY-NOTICES, by the names its "In:" lines use.
ARTIFACT_LABELS = {"windows": "Windows zip", "linux": "Linux tar.gz", "web": "web zip", "npm": "npm package"}

OWN = "bspconvert"
LIBDEFLATE = "libdeflate"

# (owning Debian package, file name, the part of the notices); the first rule that matches wins.
PACKAGE_RULES = [
    (r"libstdc\+\+-\d+-dev|libgcc-\d+-dev", r".*", "GCC runtime libraries"),
    (r"g(cc|\+\+)-mingw-w64-x86-64-(posix|win32)", r".*", "GCC runtime libraries"),
    (r"zlib1g-dev|libz-mingw-w64-dev", r"libz\.a", "zlib"),
    (r"libc6-dev", r"(S?crt1|crt[in])\.o|libc_nonshared\.a", "GNU C Library startup code"),
    (r"mingw-w64-x86-64-dev", r"lib(win)?pthread\.a", "winpthreads"),
    (r"mingw-w64-x86-64-dev", r".*", "mingw-w64 runtime"),
]

# Members of an archive that hold code under a licence of their own, which the part of the
# notices does not cover: linking one needs a notice of its own first.
FOREIGN_MEMBERS = {
    ("GCC runtime libraries", "floating_to_chars.o"):
        "Ryu (Apache-2.0 or Boost-1.0), behind std::to_chars for floating-point numbers",
    ("GCC runtime libraries", "floating_from_chars.o"):
        "fast_float (Apache-2.0, Boost-1.0 or MIT), behind std::from_chars for floating-point numbers",
}

# Header-only libraries: they leave no archive in the map, so their use is looked for in the
# sources of the program's own objects. Each: the include that uses it, the cache variable of the
# build that names the folder it was taken from, and the headers (under that folder) that define
# its version, whose macros give major, minor and patch.
HEADER_ONLY = {
    "nlohmann-json": {
        "include": re.compile(r'^\s*#\s*include\s*[<"]nlohmann/', re.M),
        "cache": "NLOHMANN_JSON_INCLUDE_DIR",
        "headers": ("nlohmann/json.hpp", "nlohmann/detail/abi_macros.hpp"),
        "version": re.compile(r"^\s*#\s*define\s+NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH)\s+(\d+)", re.M),
    },
}
# Where the project's sources are, for the header-only libraries' includes.
SOURCE_FOLDERS = ("src", "include", os.path.join("web", "binding"))
SOURCE_SUFFIXES = (".cpp", ".cc")

# The packages whose copyright files cover a part on a system where the .deb is installed.
RUNTIME_PACKAGES = {
    "GCC runtime libraries": {"libgcc-s1", "libstdc++6"},
    "GNU C Library startup code": {"libc6"},
    "zlib": {"zlib1g"},
}

# emscripten's system libraries, by the archive (or object) name in wasm-ld's map: the part of
# the notices that covers it. The first rule that matches wins; an archive no rule knows fails.
EMSCRIPTEN_RUNTIME = "emscripten runtime"
WEB_ARCHIVE_RULES = [
    (r"libc\+\+(abi)?(-mt)?(-(no)?except)?\.a|libunwind(-mt)?(-(no)?except)?\.a", "LLVM C++ runtime"),
    (r"libcompiler_rt(-mt)?(-wasm-sjlj)?\.a", "compiler-rt"),
    (r"libc(-mt)?(-debug)?\.a", "musl libc"),
    (r"lib(dlmalloc|emmalloc|stubs|noexit|sockets|standalonewasm|c_rt|html5|embind|wasmfs)[-\w]*\.a|crt1\w*\.o",
     EMSCRIPTEN_RUNTIME),
]
WEB_PARTS_FOR_BUNDLES = {"three": "three.js"}
WEB_NODE_MODULES = None  # make web's node_modules, with --web



def words(text):
    """Text compared word for word: blanks and line breaks do not count."""
    return " ".join(text.split())


def upstream_version(debian_version):
    """1:1.2.13.dfsg-1 -> 1.2.13; 12.2.0-14+deb12u1 -> 12.2.0."""
    version = re.sub(r"^\d+:", "", debian_version)
    version = re.sub(r"-[^-]*$", "", version)
    return re.sub(r"[.+~]dfsg.*$", "", version)


# --- What the programs hold -------------------------------------------------------------------

def map_inputs(map_path):
    """(file, archive member or None) of everything the map says went into the program."""
    inputs = []
    with open(map_path, encoding="utf-8", errors="replace") as file:
        lines = file.read().splitlines()
    in_members = False
    for line in lines:
        if line.startswith("Archive member included"):
            in_members = True
            continue
        if in_members and (line.startswith(("Discarded input sections", "Allocating common symbols",
                                            "Memory Configuration", "As-needed library"))):
            in_members = False
        if in_members:
            match = re.match(r"^(\S+?\.a)\(([^)]+)\)", line)
            if match:
                inputs.append((match.group(1), match.group(2)))
            continue
        match = re.match(r"^LOAD (.+)$", line)
        if not match:
            continue
        loaded = match.group(1).strip()
        if loaded.endswith(".a") or re.search(r"\.so(\.\d+)*$", loaded):
            continue  # archives count by their members; shared libraries are not held
        if loaded in ("dll stuff", "linker stubs") or re.fullmatch(r"\w+_e?rtr\d{6}\.o", loaded):
            continue  # made by the linker itself
        inputs.append((loaded, None))
    if not inputs:
        raise SystemExit(f"{map_path}: no input files found; is it a GNU ld map (-Wl,-Map)?")
    return inputs


def build_root(map_path):
    folder = os.path.dirname(os.path.abspath(map_path))
    while not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        parent = os.path.dirname(folder)
        if parent == folder:
            raise SystemExit(f"{map_path} is not inside a CMake build folder")
        folder = parent
    return folder


def owners(paths):
    """{path: Debian package} for the paths that a package installed."""
    if not paths:
        return {}
    result = subprocess.run(["dpkg", "-S", *sorted(paths)], capture_output=True, text=True)
    found = {}
    for line in result.stdout.splitlines():
        package, _, path = line.partition(": ")
        for name in package.split(", "):
            found.setdefault(path, name.split(":")[0])
    return found


def package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    return result.stdout.strip()


class Holdings:
    """The parts of the notices one program needs: {part: (version, where it comes from)}."""

    def __init__(self):
        self.parts = {}
        self.packages = {}  # part -> Debian package it came from
        self.problems = []
        self.own_objects = set()  # the stems of the project's own objects ("world_image")

    def add(self, part, version, origin, package=None):
        known = self.parts.get(part)
        if known and known[0] != version:
            self.problems.append(f"{part} is linked in two versions: {known[0]} ({known[1]}) and {version} ({origin})")
        self.parts.setdefault(part, (version, origin))
        if package:
            self.packages.setdefault(part, package)


def holdings(map_path, source, libdeflate_names, libdeflate_version, project_version):
    held = Holdings()
    map_folder = os.path.dirname(os.path.abspath(map_path))
    root = build_root(map_path)
    system_files = {}
    own_sources = {name for _, _, files in os.walk(os.path.join(source, "src")) for name in files}
    for path, member in map_inputs(map_path):
        full = os.path.normpath(os.path.join(map_folder, path))
        name = member or os.path.basename(full)
        if full.startswith(root + os.sep):
            stem = re.sub(r"\.(c|cpp)\.(o|obj)$|\.rc\.res$", "", name)
            if name.endswith((".c.o", ".c.obj")) and stem in libdeflate_names:
                held.add(LIBDEFLATE, libdeflate_version, f"{os.path.basename(full)}({name})")
            elif (name.endswith((".cpp.o", ".cpp.obj", ".rc.res")) and
                  (stem + ".cpp" in own_sources or stem + ".rc" in own_sources)):
                held.add(OWN, project_version, name)
                held.own_objects.add(stem)
            else:
                held.problems.append(f"{path}({member}): an object of the build that is neither the project's nor libdeflate's")
        else:
            system_files.setdefault(os.path.realpath(full), []).append((full, name))

    # dpkg knows a file by the path its package installed, which may be a link's.
    known = owners({p for paths in system_files.values() for p, _ in paths} | set(system_files))
    for real, uses in sorted(system_files.items()):
        package = known.get(real) or next((known[p] for p, _ in uses if p in known), None)
        if not package:
            held.problems.append(f"{uses[0][0]}: linked in, but no Debian package installed it, so its licence is unknown")
            continue
        archive = os.path.basename(uses[0][0])
        part = next((part for package_rule, file_rule, part in PACKAGE_RULES
                     if re.fullmatch(package_rule, package) and re.fullmatch(file_rule, archive)), None)
        if not part:
            held.problems.append(f"{uses[0][0]} (package {package}): linked in, but no rule says which notice covers it")
            continue
        version = upstream_version(package_version(package))
        for _, member in uses:
            foreign = FOREIGN_MEMBERS.get((part, member))
            if foreign:
                held.problems.append(f"{archive}({member}) is linked in: it holds {foreign}, which the notices do not cover yet")
        held.add(part, version, f"{archive} of {package} {package_version(package)}", package)

    header_only_holdings(held, source, root)
    return held


def read_cache(build, variable):
    """A variable's value in the build's CMakeCache.txt, or None."""
    path = os.path.join(build, "CMakeCache.txt")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as file:
        for line in file:
            match = re.match(rf"^{re.escape(variable)}:[A-Z]+=(.*)$", line.rstrip("\n"))
            if match:
                return match.group(1)
    return None


def including_sources(source, pattern):
    """The project's source files (relative paths) that include what `pattern` matches: directly,
    or through a header of the project that does (followed to the end)."""
    texts = {}
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(source, folder)):
            for file_name in files:
                path = os.path.join(directory, file_name)
                with open(path, encoding="utf-8", errors="replace") as file:
                    texts[os.path.relpath(path, source)] = file.read()
    includes = {path: re.findall(r'^\s*#\s*include\s*[<"]([^">]+)[">]', text, re.M) for path, text in texts.items()}
    using = {path for path, text in texts.items() if pattern.search(text)}
    while True:
        headers = [path for path in using if not path.endswith(SOURCE_SUFFIXES)]
        more = {path for path, names in includes.items() if path not in using and
                any(header.endswith("/" + name) or header == name for name in names for header in headers)}
        if not more:
            return using
        using |= more


def header_only_holdings(held, source, build):
    """Adds the header-only libraries that the program's own objects were compiled with."""
    for part, rule in HEADER_ONLY.items():
        users = sorted(path for path in including_sources(source, rule["include"])
                       if path.endswith(SOURCE_SUFFIXES) and os.path.splitext(os.path.basename(path))[0] in held.own_objects)
        if not users:
            continue
        folder = read_cache(build, rule["cache"])
        if not folder or folder.endswith("-NOTFOUND"):
            held.problems.append(f"{users[0]} includes {part}, but {build}/CMakeCache.txt names no {rule['cache']}, "
                                 "the folder its headers were taken from")
            continue
        numbers = {}
        for header in rule["headers"]:
            path = os.path.join(folder, header)
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as file:
                    for name, number in rule["version"].findall(file.read()):
                        numbers.setdefault(name, number)
        if set(numbers) != {"MAJOR", "MINOR", "PATCH"}:
            held.problems.append(f"{part} ({folder}): its headers do not say its version")
            continue
        version = f"{numbers['MAJOR']}.{numbers['MINOR']}.{numbers['PATCH']}"
        first = os.path.join(folder, rule["headers"][0])
        package = owners({first, os.path.realpath(first)})
        package = package.get(first) or package.get(os.path.realpath(first))
        if not package:
            held.problems.append(f"{first}: compiled in ({users[0]}), but no Debian package installed it, "
                                 "so its licence is unknown")
            continue
        held.add(part, version, f"{first} of {package} {package_version(package)}, included by {', '.join(users)}",
                 package)


# --- What the web files hold -----------------------------------------------------------------

EMSCRIPTEN = "/usr/share/emscripten"


def emscripten_versions():
    """The versions of emscripten's parts, from its installed tree."""
    def read(path):
        with open(os.path.join(EMSCRIPTEN, path), encoding="utf-8") as file:
            return file.read()
    emscripten = read("emscripten-version.txt").strip().strip('"')
    libcxx = int(re.search(r"#\s*define _LIBCPP_VERSION (\d+)", read("system/lib/libcxx/include/__config")).group(1))
    llvm = f"{libcxx // 1000}.0.0"
    return {EMSCRIPTEN_RUNTIME: emscripten, "LLVM C++ runtime": llvm, "compiler-rt": llvm,
            "musl libc": read("system/lib/libc/musl/VERSION").strip()}


def wasm_map_holdings(held, map_path, versions, libdeflate_names, libdeflate_version, zlib_version, project_version):
    """What wasm-ld's trace (cmake/web-link-trace.sh) says went into a WebAssembly program: one
    object or archive(member) a line, the build's own by paths relative to its folder."""
    with open(map_path, encoding="utf-8", errors="replace") as file:
        lines = [line.strip() for line in file if line.strip()]
    if not lines:
        held.problems.append(f"{map_path}: empty (is it wasm-ld's trace?)")
    for line in lines:
        match = re.fullmatch(r"(.+\.a)\((.+)\)", line)
        path, member = (match.group(1), match.group(2)) if match else (line, None)
        name = os.path.basename(path)
        stem = re.sub(r"\.(c|cpp)\.o$", "", member or name)
        where = f"{name}({member})" if member else name
        if not os.path.isabs(path):
            # An object of the build: libdeflate's sources, zlib's, or the project's.
            if name == "libbsp_zlib.a":
                held.add("zlib", zlib_version, where)
            elif (member or name).endswith(".c.o") and stem in libdeflate_names:
                held.add(LIBDEFLATE, libdeflate_version, where)
            elif (member or name).endswith(".cpp.o"):
                held.add(OWN, project_version, where)
                held.own_objects.add(stem)
            else:
                held.problems.append(f"{line}: an object of the build that is neither the project's nor libdeflate's")
            continue
        part = next((part for rule, part in WEB_ARCHIVE_RULES if re.fullmatch(rule, name)), None)
        if not part:
            held.problems.append(f"{line}: linked in, but no rule says which notice covers it")
        elif not os.path.realpath(path).startswith(EMSCRIPTEN + "/"):
            held.problems.append(f"{line}: not emscripten's ({EMSCRIPTEN})")
        else:
            held.add(part, versions[part], f"{where} of emscripten {versions[EMSCRIPTEN_RUNTIME]}")
    # The JavaScript runtime emscripten writes beside every program.
    held.add(EMSCRIPTEN_RUNTIME, versions[EMSCRIPTEN_RUNTIME], "the JavaScript runtime of emscripten's output")


def bundle_holdings(held, meta_path, node_modules, project_version, versions):
    """What esbuild says went into a bundle: the project's files, emscripten's module, packages."""
    with open(meta_path, encoding="utf-8") as file:
        inputs = json.load(file)["inputs"]
    if not inputs:
        held.problems.append(f"{meta_path}: no inputs")
    for path in inputs:
        if path.startswith("node_modules/"):
            package = path.split("/")[1]
            part = WEB_PARTS_FOR_BUNDLES.get(package)
            if not part:
                held.problems.append(f"{os.path.basename(meta_path)}: bundles {path}, from the package {package}, "
                                     "which no notice covers")
                continue
            with open(os.path.join(node_modules, package, "package.json"), encoding="utf-8") as file:
                held.add(part, json.load(file)["version"], f"{path} in {os.path.basename(meta_path)}")
        elif path.startswith("web/"):
            held.add(OWN, project_version, path)
        elif re.fullmatch(r".*/cmake/web/binding/bspconvert-core\.mjs", path):
            held.add(EMSCRIPTEN_RUNTIME, versions[EMSCRIPTEN_RUNTIME], f"{path} (emscripten's loader)")
        else:
            held.problems.append(f"{os.path.basename(meta_path)}: bundles {path}, neither the project's nor a package's")


def web_holdings(web, source, libdeflate_names, libdeflate_version, project_version):
    """{"web": ..., "npm": ...}: what the page's files and the npm package hold."""
    versions = emscripten_versions()
    zlib_header = os.path.join(source, "build-deps", "zlib", "zlib-1.2.13", "zlib.h")
    with open(zlib_header, encoding="utf-8", errors="replace") as file:
        zlib_version = re.search(r'#define ZLIB_VERSION "([^"]+)"', file.read()).group(1)
    maps = {"core": os.path.join(web, "cmake", "web", "binding", "bspconvert_web_core.map"),
            "cli": os.path.join(web, "cmake", "src", "app", "bspconvert_cli.map")}
    metas = {name: os.path.join(web, "meta", f"{name}.json") for name in ("package", "package-worker", "worker", "view-worker", "site")}
    node_modules = os.path.join(web, "tools", "node_modules")
    global WEB_NODE_MODULES
    WEB_NODE_MODULES = node_modules
    parts = {"web": (["core"], ["site", "worker", "view-worker"]), "npm": (["core", "cli"], ["package", "package-worker"])}
    result = {}
    for key, (map_names, meta_names) in parts.items():
        held = Holdings()
        for name in map_names:
            wasm_map_holdings(held, maps[name], versions, libdeflate_names, libdeflate_version, zlib_version, project_version)
        header_only_holdings(held, source, os.path.join(web, "cmake"))
        for name in meta_names:
            bundle_holdings(held, metas[name], node_modules, project_version, versions)
        result[key] = held
    return result


# --- What the notices say ---------------------------------------------------------------------

BAR = re.compile(r"^={40,}$")


def notice_sections(text):
    """[(title, [release file labels] or None for an appendix, body)] and the summary table."""
    lines = text.splitlines()
    bars = [i for i, line in enumerate(lines) if BAR.match(line)]
    sections = []
    i = 0
    while i < len(bars) - 1:
        start = bars[i]
        header = lines[start + 1:bars[i + 1]]
        if not header or len(header) > 2:
            raise SystemExit(f"line {start + 2}: a section's heading is its title and an \"In:\" line")
        title = header[0].strip()
        labels = None
        if len(header) == 2:
            if not header[1].startswith("In: "):
                raise SystemExit(f"line {start + 3}: expected \"In: <release files>\"")
            labels = [label.strip() for label in header[1][4:].split(",")]
        end = bars[i + 2] if i + 2 < len(bars) else len(lines)
        sections.append((title, labels, "\n".join(lines[bars[i + 1] + 1:end])))
        i += 2
    preamble = lines[:bars[0]] if bars else lines
    summary = {}
    for line in preamble:
        match = re.match(r"^  (\S.*?\S)\s{2,}(\S.*)$", line)
        if match:
            summary[match.group(1)] = [label.strip() for label in match.group(2).split(",")]
    return sections, summary


def title_part(title):
    """"zlib 1.2.13" -> ("zlib", "1.2.13")."""
    match = re.fullmatch(r"(.+) (\d[\w.+~-]*)", title)
    if not match:
        raise SystemExit(f"section title {title!r} does not end in a version")
    return match.group(1), match.group(2)


def reference_texts(part, package, libdeflate):
    """Licence texts this machine has for a part: [(where, text)]."""
    texts = []
    if part == LIBDEFLATE:
        with open(os.path.join(libdeflate, "COPYING"), encoding="utf-8") as file:
            texts.append(("libdeflate's COPYING", file.read()))
    elif part == "zlib" and package:
        files = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True).stdout.split()
        header = next((f for f in files if f.endswith("/zlib.h")), None)
        if header:
            with open(header, encoding="utf-8", errors="replace") as file:
                comment = file.read().split("*/", 1)[0]
            match = re.search(r"(Copyright \(C\).*?madler@alumni\.caltech\.edu)", comment, re.S)
            if match:
                texts.append((header, match.group(1)))
    elif part == "musl libc":
        with open(os.path.join(EMSCRIPTEN, "system/lib/libc/musl/COPYRIGHT"), encoding="utf-8") as file:
            texts.append(("emscripten's musl COPYRIGHT", file.read()))
    elif part == "three.js" and WEB_NODE_MODULES:
        with open(os.path.join(WEB_NODE_MODULES, "three", "LICENSE"), encoding="utf-8") as file:
            texts.append(("node_modules/three/LICENSE", file.read()))
    elif part in HEADER_ONLY and package:
        # The licence paragraph of the package's machine-readable copyright file.
        path = f"/usr/share/doc/{package}/copyright"
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as file:
                match = re.search(r"^License: Expat\n((?:[ \t].*\n?)+)", file.read(), re.M)
            if match:
                text = "\n".join("" if line.strip() == "." else line[1:] for line in match.group(1).splitlines())
                texts.append((path + " (License: Expat)", text))
    elif part == "GCC runtime libraries" and package:
        path = f"/usr/share/doc/{package}/copyright"
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as file:
                match = re.search(r"(GCC RUNTIME LIBRARY EXCEPTION.*?requirements of the license of GCC\.)",
                                  file.read(), re.S)
            if match:
                texts.append((path + " (the runtime exception)", match.group(1)))
    return texts


APPENDIX_TEXTS = {
    "Appendix: GNU General Public License, version 3": "/usr/share/common-licenses/GPL-3",
    "Appendix: GNU Lesser General Public License, version 2.1": "/usr/share/common-licenses/LGPL-2.1",
    "Appendix: Apache License, version 2.0": "/usr/share/common-licenses/Apache-2.0",
}


def check_notices(notices_path, programs, libdeflate):
    with open(notices_path, encoding="utf-8") as file:
        text = file.read()
    sections, summary = notice_sections(text)
    parts = [(title_part(title), labels, body) for title, labels, body in sections if labels is not None]

    for key, held in programs.items():
        label = ARTIFACT_LABELS.get(key)
        if not label:
            continue
        problems = list(held.problems)
        needed = {part: version for part, (version, _) in held.parts.items() if part != OWN}
        listed = {name: version for (name, version), labels, _ in parts if label in labels}
        for part, version in sorted(needed.items()):
            if part not in listed:
                problems.append(f"holds {part} {version} ({held.parts[part][1]}): no section names it \"In: ... {label}\"")
            elif listed[part] != version:
                problems.append(f"holds {part} {version} ({held.parts[part][1]}), the notices name {part} {listed[part]}")
        for part, version in sorted(listed.items()):
            if part not in needed:
                problems.append(f"the notices list {part} {version} in the {label}, whose program does not hold it")
        report(f"THIRD-PARTY-NOTICES names what the {label}'s program holds ({', '.join(sorted(needed))})", problems)

    problems = []
    in_sections = {f"{name} {version}": labels for (name, version), labels, _ in parts}
    for title in sorted(set(summary) | set(in_sections)):
        if summary.get(title) != in_sections.get(title):
            problems.append(f"{title}: the table says {', '.join(summary.get(title, ['nothing']))}; "
                            f"the sections say {', '.join(in_sections.get(title, ['nothing']))}")
    report("the table at the top of THIRD-PARTY-NOTICES lists the sections", problems)

    problems = []
    checked = []
    for (name, _), _, body in parts:
        package = next((held.packages.get(name) for held in programs.values() if held.packages.get(name)), None)
        for where, reference in reference_texts(name, package, libdeflate):
            checked.append(name)
            if words(reference) not in words(body):
                problems.append(f"the section of {name} does not hold the text of {where} word for word")
    for title, labels, body in sections:
        path = APPENDIX_TEXTS.get(title)
        if labels is None and path and os.path.exists(path):
            checked.append(title)
            with open(path, encoding="utf-8") as file:
                if words(file.read()) not in words(body):
                    problems.append(f"\"{title}\" is not the text of {path}")
    report(f"the licence texts are the originals ({', '.join(checked)})", problems)


def check_deb_copyright(path, held, depends):
    """The .deb's copyright file: Debian's machine-readable format, covering the program."""
    with open(path, encoding="utf-8") as file:
        paragraphs = [p for p in re.split(r"\n\s*\n", file.read().strip()) if p.strip()]
    problems = list(held.problems)
    if not paragraphs or not paragraphs[0].startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"):
        problems.append("it does not begin with the Format: line of the machine-readable format")
    fields = []
    for paragraph in paragraphs:
        entry = {}
        key = None
        for line in paragraph.splitlines():
            if line.startswith((" ", "\t")) and key:
                entry[key] += "\n" + line
            else:
                key, _, value = line.partition(":")
                entry[key] = value.strip()
        fields.append(entry)
    files = [entry for entry in fields if "Files" in entry]
    licences = {entry["License"].split("\n")[0] for entry in fields if "License" in entry and "Files" not in entry}
    if not any(entry["Files"] == "*" for entry in files):
        problems.append("no \"Files: *\" paragraph for bspconvert itself")
    for entry in files:
        licence = entry.get("License", "").split("\n")[0]
        if not entry.get("Copyright"):
            problems.append(f"Files: {entry['Files']}: no Copyright field")
        if "\n" not in entry.get("License", "") and licence not in licences:
            problems.append(f"Files: {entry['Files']}: licence {licence!r} has no text in the file")
    covered = {}
    for entry in files:
        if entry["Files"] != "*":
            comment = entry.get("Comment", "")
            match = re.match(r"(.+?) (\d[\w.+~-]*),", comment)
            if match:
                covered[match.group(1)] = match.group(2)
    depended = {re.split(r"[\s(]", item.strip())[0] for item in depends.split(",") if item.strip()}
    for part, (version, origin) in sorted(held.parts.items()):
        if part == OWN or RUNTIME_PACKAGES.get(part, set()) & depended:
            continue
        if part not in covered:
            problems.append(f"the program holds {part} {version} ({origin}): no Files paragraph's Comment names it")
        elif covered[part] != version:
            problems.append(f"the program holds {part} {version}, the copyright file names {part} {covered[part]}")
    for part in covered:
        if part not in held.parts:
            problems.append(f"the copyright file names {part}, which the program does not hold")
    report("the Debian package's copyright file covers what its program holds "
           f"({', '.join(sorted(set(held.parts) - {OWN}))}; Depends: {', '.join(sorted(depended))})", problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--libdeflate", required=True)
    parser.add_argument("--notices", required=True)
    parser.add_argument("--map", action="append", default=[], metavar="RELEASE=MAP")
    parser.add_argument("--deb-copyright")
    parser.add_argument("--deb-depends", default="")
    parser.add_argument("--web", metavar="WEB_BUILD", help="make web's folder: check the web zip and the npm package")
    arguments = parser.parse_args()

    project_version = subprocess.run([os.path.join(arguments.source, "scripts", "version.sh")],
                                     capture_output=True, text=True, check=True).stdout.strip()
    with open(os.path.join(arguments.libdeflate, "libdeflate.h"), encoding="utf-8") as file:
        libdeflate_version = re.search(r'LIBDEFLATE_VERSION_STRING\s+"([^"]+)"', file.read()).group(1)
    libdeflate_names = {os.path.splitext(name)[0]
                        for folder in ("lib", "lib/x86", "lib/arm")
                        for name in os.listdir(os.path.join(arguments.libdeflate, folder))
                        if name.endswith(".c")}

    programs = {}
    for item in arguments.map:
        key, _, path = item.partition("=")
        programs[key] = holdings(path, arguments.source, libdeflate_names, libdeflate_version, project_version)
    if arguments.web:
        programs.update(web_holdings(arguments.web, arguments.source, libdeflate_names, libdeflate_version, project_version))
    check_notices(arguments.notices, programs, arguments.libdeflate)
    if "deb" in programs:
        if not arguments.deb_copyright:
            raise SystemExit("--map deb=... needs --deb-copyright")
        check_deb_copyright(arguments.deb_copyright, programs["deb"], arguments.deb_depends)
    return 1 if failures() else 0


if __name__ == "__main__":
    sys.exit(main())
