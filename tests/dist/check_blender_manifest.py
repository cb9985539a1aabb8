#!/usr/bin/env python3
"""An extension's blender_manifest.toml within the limits that Blender's manual publishes.

Blender 4.2 and later install an add-on with a manifest as an extension, and refuse one whose
manifest breaks these rules (`blender --command extension validate` reports them): the required
fields, schema_version 1.0.0, an id that is a Python identifier without leading or trailing
underscores, a semantic version, a tagline of at most 64 characters that does not end with
punctuation, the type, blender_version_min as major.minor.patch and at least 4.2.0, the licence as a
list of "SPDX:" names, the platforms and the permissions' reasons (each at most 64 characters, no
end punctuation). Each problem is printed on a line of its own; the status is 1 when there is one.

Usage: check_blender_manifest.py <blender_manifest.toml> [<expected version>]
       check_blender_manifest.py --self-test
"""
import keyword
import re
import string
import sys
import tomllib

REQUIRED = ["schema_version", "id", "version", "name", "tagline", "maintainer", "type",
            "blender_version_min", "license"]
SEMVER = re.compile(r"^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)"
                    r"(?:-[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$")
BLENDER_VERSION = re.compile(r"^(\d+)\.(\d+)\.(\d+)$")
TYPES = {"add-on", "theme"}
PLATFORMS = {"windows-x64", "windows-arm64", "macos-x64", "macos-arm64", "linux-x64"}
PERMISSIONS = {"files", "network", "clipboard", "camera", "microphone"}
SHORT_TEXT_LIMIT = 64


def short_text_problems(what, text):
    if not isinstance(text, str) or not text.strip():
        return [f"{what} is not a text"]
    problems = []
    if len(text) > SHORT_TEXT_LIMIT:
        problems.append(f"{what} is {len(text)} characters, more than {SHORT_TEXT_LIMIT}: {text!r}")
    if text[-1] in string.punctuation:
        problems.append(f"{what} ends with punctuation ({text[-1]!r}): {text!r}")
    return problems


def check(manifest, expected_version=None):
    problems = [f"no {field}" for field in REQUIRED if field not in manifest]
    if manifest.get("schema_version", "1.0.0") != "1.0.0":
        problems.append(f"schema_version is {manifest['schema_version']!r}, not \"1.0.0\"")
    identifier = manifest.get("id", "x")
    if (not isinstance(identifier, str) or not identifier.isidentifier() or keyword.iskeyword(identifier)
            or identifier.startswith("_") or identifier.endswith("_")):
        problems.append(f"id {identifier!r} is not a Python identifier without leading or trailing underscores")
    version = manifest.get("version", "0.0.0")
    if not isinstance(version, str) or not SEMVER.match(version):
        problems.append(f"version {version!r} is not a semantic version (major.minor.patch)")
    elif expected_version is not None and version != expected_version:
        problems.append(f"version is {version}, not the release's {expected_version}")
    for field in ("name", "maintainer"):
        if field in manifest and (not isinstance(manifest[field], str) or not manifest[field].strip()):
            problems.append(f"{field} is not a text")
    if "tagline" in manifest:
        problems += short_text_problems("the tagline", manifest["tagline"])
    if manifest.get("type", "add-on") not in TYPES:
        problems.append(f"type {manifest['type']!r} is not one of {sorted(TYPES)}")
    minimum = manifest.get("blender_version_min", "4.2.0")
    match = BLENDER_VERSION.match(minimum) if isinstance(minimum, str) else None
    if not match:
        problems.append(f"blender_version_min {minimum!r} is not major.minor.patch")
    elif tuple(int(part) for part in match.groups()) < (4, 2, 0):
        problems.append(f"blender_version_min {minimum} is before 4.2.0, the first Blender with extensions")
    licences = manifest.get("license", ["SPDX:MIT"])
    if not isinstance(licences, list) or not licences:
        problems.append(f"license is {licences!r}, not a list such as [\"SPDX:MIT\"]")
    else:
        problems += [f"license {name!r} is not an \"SPDX:\" name" for name in licences
                     if not isinstance(name, str) or not re.match(r"^SPDX:\S+$", name)]
    platforms = manifest.get("platforms", [])
    if not isinstance(platforms, list):
        problems.append(f"platforms is {platforms!r}, not a list")
    else:
        problems += [f"platform {name!r} is not one of {sorted(PLATFORMS)}" for name in platforms
                     if name not in PLATFORMS]
    permissions = manifest.get("permissions", {})
    if not isinstance(permissions, dict):
        problems.append("permissions is not a table of reasons (files = \"...\")")
    else:
        for name, reason in permissions.items():
            if name not in PERMISSIONS:
                problems.append(f"permission {name!r} is not one of {sorted(PERMISSIONS)}")
            problems += short_text_problems(f"the reason for the permission {name!r}", reason)
    return problems


def self_test():
    """Each limit broken once on a good manifest, and the good one passing."""
    good = {"schema_version": "1.0.0", "id": "vortalin_world", "version": "2.0.0", "name": "Vortalin world",
            "tagline": "Open a world, edit it", "maintainer": "Someone", "type": "add-on",
            "tags": ["Import-Export"], "blender_version_min": "4.2.0", "license": ["SPDX:MIT"],
            "platforms": ["linux-x64", "windows-x64"], "permissions": {"files": "Reads and writes worlds"}}
    cases = [
        ("a 65-character tagline", {"tagline": "x" * 65}, "65 characters"),
        ("a tagline ending with a full stop", {"tagline": "Open a world."}, "ends with punctuation"),
        ("a tagline ending with '!'", {"tagline": "Open a world!"}, "ends with punctuation"),
        ("an id with a dash", {"id": "vortalin-world"}, "not a Python identifier"),
        ("an id with a leading underscore", {"id": "_vortalin"}, "not a Python identifier"),
        ("an id that is a keyword", {"id": "import"}, "not a Python identifier"),
        ("a two-part version", {"version": "2.0"}, "not a semantic version"),
        ("another release's version", {"version": "1.2.0"}, "not the release's 2.0.0"),
        ("another schema", {"schema_version": "2.0.0"}, "schema_version"),
        ("a licence as a text", {"license": "SPDX:MIT"}, "not a list"),
        ("a licence without SPDX:", {"license": ["MIT"]}, "not an \"SPDX:\" name"),
        ("a two-part Blender version", {"blender_version_min": "4.2"}, "not major.minor.patch"),
        ("a Blender before extensions", {"blender_version_min": "4.1.0"}, "before 4.2.0"),
        ("an unknown type", {"type": "addon"}, "type 'addon'"),
        ("an unknown platform", {"platforms": ["linux-x86_64"]}, "platform 'linux-x86_64'"),
        ("a long permission reason", {"permissions": {"files": "y" * 65}}, "65 characters"),
        ("a permission reason ending with '.'", {"permissions": {"files": "Reads worlds."}}, "ends with punctuation"),
        ("no maintainer", {"maintainer": None}, "no maintainer"),
    ]
    failures = 0
    if check(good, "2.0.0"):
        print(f"FAIL: the good manifest: {check(good, '2.0.0')}")
        failures += 1
    for title, change, expected in cases:
        manifest = dict(good, **change)
        manifest = {key: value for key, value in manifest.items() if value is not None}
        problems = check(manifest, "2.0.0")
        if not any(expected in problem for problem in problems):
            print(f"FAIL: {title}: expected a problem naming {expected!r}, got {problems}")
            failures += 1
    print(f"{len(cases) + 1 - failures} of {len(cases) + 1} self-test cases passed")
    return failures


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as file:
            manifest = tomllib.load(file)
    except (OSError, tomllib.TOMLDecodeError) as error:
        print(f"{sys.argv[1]}: {error}")
        return 1
    problems = check(manifest, sys.argv[2] if len(sys.argv) == 3 else None)
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
