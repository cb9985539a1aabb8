#!/usr/bin/env python3
"""Checks that every repository path the documents name exists.

    tests/docs/check_doc_paths.py <repository root> [document...]
    tests/docs/check_doc_paths.py --self-test

The documents are README.md and doc/*.md of the root, or those given. What counts as a path named
by a document (fenced code blocks are commands and printed output, and are not read):

- the target of a Markdown link, [text](target) or "[label]: target", unless it is a URL
  (scheme:...) or an anchor (#...): resolved from the document's own folder, as a reader's viewer
  resolves it; a "#anchor" after it is dropped;
- an inline code span that is one word of path characters (letters, digits, "_", "-", ".", "/",
  and "*" as a glob) and either begins with a top-level folder of the repository and a "/"
  ("src/app/", "tests/docs/check_doc_paths.py") or is one of the top-level files below
  ("Makefile"): resolved from the repository root. A glob must match at least one path.

Not paths of the repository: spans with spaces, "<placeholders>", "$variables" or "\\"; absolute
paths; paths under a folder that is not the repository's (maps/Harbour.BSP, bin/bspconvert in an
archive); and build outputs: build/, build-*/ and dist/ (made by the build, or fetched).

Each missing path is printed as "<document>:<line>: <path> does not exist"; the status is 1 when
any is missing, 2 for a wrong command line.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

# Files at the top of the repository that a document may name without a folder.
TOP_LEVEL_FILES = {"README.md", "LICENSE", "THIRD-PARTY-NOTICES", "Makefile", "CMakeLists.txt",
                   "CMakePresets.json"}

PATH_WORD = re.compile(r"^[A-Za-z0-9_.\-/*]+$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
INLINE_LINK = re.compile(r"\[[^\]]*\]\(\s*([^)\s]+)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(\S+)")
URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.\-]*:")
FENCE = re.compile(r"^\s{0,3}(```|~~~)")


def is_build_output(path):
    first = path.split("/", 1)[0]
    return first in ("build", "dist") or first.startswith("build-")


def top_level_folders(root):
    """The folders at the top of the repository: those git tracks files in, else those on disk."""
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True,
                                check=True).stdout.splitlines()
        folders = {name.split("/", 1)[0] for name in listed if "/" in name}
        if folders:
            return folders
    except (OSError, subprocess.CalledProcessError):
        pass
    return {name for name in os.listdir(root)
            if os.path.isdir(os.path.join(root, name)) and not name.startswith(".")
            and not is_build_output(name)}


def named_paths(text, folders):
    """(line number, path, resolved from: "root" or "document") for each path the text names."""
    in_fence = False
    for number, line in enumerate(text.splitlines(), start=1):
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if in_fence:
            continue
        for match in INLINE_LINK.finditer(line):
            yield number, match.group(1), "document"
        match = REFERENCE_LINK.match(line)
        if match:
            yield number, match.group(1), "document"
        # Code spans, outside the link targets already taken.
        for match in CODE_SPAN.finditer(INLINE_LINK.sub("", line)):
            word = match.group(2).strip()
            if not PATH_WORD.match(word) or word.startswith("/"):
                continue
            first = word.split("/", 1)[0]
            if ("/" in word and first in folders) or word in TOP_LEVEL_FILES:
                yield number, word, "root"


def missing_paths(root, document, folders):
    """(line number, path) for each path the document names that does not exist."""
    with open(document, encoding="utf-8") as stream:
        text = stream.read()
    missing = []
    for number, path, base in named_paths(text, folders):
        if base == "document":
            if URL.match(path) or path.startswith("#"):
                continue
            path = path.split("#", 1)[0]
            if not path:
                continue
            resolved = os.path.normpath(os.path.join(os.path.dirname(document), path))
            if is_build_output(os.path.relpath(resolved, root).replace(os.sep, "/")):
                continue
        else:
            if is_build_output(path):
                continue
            resolved = os.path.join(root, path)
        found = glob.glob(resolved) if "*" in path else os.path.exists(resolved)
        if not found:
            missing.append((number, path))
    return missing


def check(root, documents):
    folders = top_level_folders(root)
    failures = 0
    for document in documents:
        shown = os.path.relpath(document, root)
        for number, path in missing_paths(root, document, folders):
            print(f"{shown}:{number}: {path} does not exist")
            failures += 1
    return failures


def default_documents(root):
    return [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "doc", "*.md")))


def self_test():
    """The checker on a scratch repository whose documents name what is there and what is not."""
    with tempfile.TemporaryDirectory() as root:
        for folder in ("src/app", "doc", "tests"):
            os.makedirs(os.path.join(root, folder))
        for file in ("src/app/main.cpp", "tests/a_test.cpp", "Makefile", "doc/usage.md"):
            with open(os.path.join(root, file), "w", encoding="utf-8") as stream:
                stream.write("x\n")
        readme = os.path.join(root, "README.md")
        with open(readme, "w", encoding="utf-8") as stream:
            stream.write("\n".join([
                "The program is `src/app/main.cpp`, built by `Makefile`; see [usage](doc/usage.md).",  # 1
                "Its tests: `tests/*_test.cpp`; and `src/app/gone.cpp` and `tests/*_missing.cpp`.",  # 2
                "Not paths: `maps/Harbour.BSP`, `bin/bspconvert`, `build/src/app/bspconvert`,",  # 3
                "`dist/bspconvert-<version>.tgz`, `src/<name>.cpp`, `/usr/bin/bspconvert`, and/or",  # 4
                "`make run WORLD=src/none.bsp`, [a site](https://example.invalid/src/x), [up](#top).",  # 5
                "```sh",  # 6
                "cat src/app/absent.cpp `src/app/absent.cpp`",  # 7
                "```",  # 8
                "A broken link: [guide](doc/guide.md#options), a missing file: `CMakePresets.json`.",  # 9
                "[ref]: src/app/moved.cpp",  # 10
            ]) + "\n")
        usage = os.path.join(root, "doc", "usage.md")
        with open(usage, "w", encoding="utf-8") as stream:
            stream.write("Back to [the README](../README.md), on to [missing](library.md).\n")
        # Without git the folders are those on disk.
        folders = {name for name in os.listdir(root) if os.path.isdir(os.path.join(root, name))}
        got = {
            "README.md": missing_paths(root, readme, folders),
            "doc/usage.md": missing_paths(root, usage, folders),
        }
        expected = {
            "README.md": [(2, "src/app/gone.cpp"), (2, "tests/*_missing.cpp"),
                          (9, "doc/guide.md"), (9, "CMakePresets.json"),
                          (10, "src/app/moved.cpp")],
            "doc/usage.md": [(1, "library.md")],
        }
        if got != expected:
            print(f"FAIL - the checker found {got}, expected {expected}")
            return 1
        print("ok - the checker names each missing path with its line, and nothing else")
        return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if not arguments or arguments[0].startswith("-"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(arguments[0])
    documents = [os.path.abspath(path) for path in arguments[1:]] or default_documents(root)
    failures = check(root, documents)
    if failures:
        print(f"{failures} path(s) named in the documents do not exist")
        return 1
    print(f"ok - every repository path named in {len(documents)} document(s) exists")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
