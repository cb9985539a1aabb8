#!/usr/bin/env python3
"""The front ends reach the engine through its public header alone.

The console program (src/app), the platform layer under it (src/platform), the front ends' shared
reports (src/reports), the WebAssembly binding (web/binding) and the conversion benchmark
(bench/bench_convert.cpp) may include the public headers (bspconvert/...), the front ends' own
headers (app/..., platform/..., reports/...), headers beside them, and the system's; a header of the engine's insides (support/, container/, world/, inspect/, library/) is
reported with its file and line.

Usage: check_front_end_includes.py <repository root>
"""
import pathlib
import re
import sys

FRONT_ENDS = ["src/app", "src/platform", "src/reports", "web/binding", "bench/bench_convert.cpp"]
ALLOWED = ("bspconvert/", "app/", "platform/", "reports/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def sources(root, place):
    path = root / place
    if path.is_file():
        return [path]
    return sorted(p for p in path.rglob("*") if p.suffix in (".h", ".cpp"))


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    problems = []
    for place in FRONT_ENDS:
        for source in sources(root, place):
            for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                if header.startswith(ALLOWED) or (source.parent / header).is_file():
                    continue
                problems.append(f"{source.relative_to(root)}:{number}: includes \"{header}\", "
                                "a header of the engine's insides")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) reach past the public header", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
