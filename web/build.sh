#!/usr/bin/env bash
# Assembles build-web/package and build-web/site from the WebAssembly build (web/build.mjs), with
# esbuild and three.js installed from web/package-lock.json into BUILD_WEB_DIR/tools (again only
# when the lockfile changes), then packs the package with npm pack.
# Usage: web/build.sh BUILD_WEB_DIR
set -euo pipefail
# npm pack keeps the files' modes: the same modes whatever the caller's umask, for a tarball that
# is the same byte for byte wherever it is built.
umask 022
out=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tools="$out/tools"
if ! cmp -s "$here/package-lock.json" "$tools/package-lock.json" || [ ! -d "$tools/node_modules" ]; then
  rm -rf "$tools"
  mkdir -p "$tools"
  cp "$here/package.json" "$here/package-lock.json" "$tools/"
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error)
fi
node "$here/build.mjs" "$out"
(cd "$out/package" && npm pack --silent > /dev/null)
echo "package: $(ls "$out"/package/bspconvert-*.tgz)"
echo "page: $out/site/index.html"
