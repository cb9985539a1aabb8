#!/usr/bin/env bash
# make dist twice, in two copies of the tree, and the same bytes in every release file
# (make test-reproducible). The copies lie at paths of different lengths and are built with
# different umasks, time zones and locales; each builds its programs afresh.
#   SOURCE_DATE_EPOCH=<seconds> tests/dist/check_reproducible.sh <folder holding libdeflate's tarball>
# The copies hold the files git knows in the working tree (committed or not, ignored ones left
# out) and libdeflate's and zlib's checked tarballs, which make dist unpacks without the network. They are
# kept in build-reproducible/ for a look after a failure.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "usage: SOURCE_DATE_EPOCH=<seconds> $0 <folder holding libdeflate_<version>.orig.tar.gz>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
deps=$(cd "$1" && pwd)
work=$root/build-reproducible
jobs=${JOBS:-2}
tarball=$(cd "$deps" && ls libdeflate_*.orig.tar.gz)
# zlib's tarball, for the WebAssembly build of make web (beside libdeflate's folder).
zlib_deps=$(cd "$deps/../zlib" && pwd)
zlib_tarball=$(cd "$zlib_deps" && ls zlib_*.orig.tar.bz2)
rm -rf "$work"
mkdir -p "$work"

# copy <folder>: the tree as git sees it, and libdeflate's tarball.
copy() {
  mkdir -p "$1/build-deps/libdeflate"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$1"
  cp "$deps/$tarball" "$1/build-deps/libdeflate/"
  mkdir -p "$1/build-deps/zlib"
  cp "$zlib_deps/$zlib_tarball" "$1/build-deps/zlib/"
}

# build <folder> <umask> <time zone> <locale>: make dist there; its output in <folder>.log.
build() {
  echo "== make dist in ${1#"$root"/} (umask $2, TZ=$3, LC_ALL=$4)"
  local start=$SECONDS
  if ! (cd "$1" && umask "$2" && export TZ="$3" LC_ALL="$4" GIT_CEILING_DIRECTORIES="$work" &&
        make dist SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" JOBS="$jobs") > "$1.log" 2>&1; then
    tail -n 40 "$1.log"
    echo "make dist failed in $1 (whole output in $1.log)" >&2
    exit 1
  fi
  echo "   $((SECONDS - start)) s"
}

first=$work/a
second=$work/a-second-copy-at-a-longer-path
copy "$first"
copy "$second"
build "$first" 022 UTC C.UTF-8
build "$second" 077 Pacific/Chatham C

# What differs inside two archives of the same name, for the report.
explain() {
  local name=$1 one=$work/explain/one two=$work/explain/two
  rm -rf "$work/explain" && mkdir -p "$one" "$two"
  case $name in
    *.zip) unzip -q "$first/dist/$name" -d "$one"; unzip -q "$second/dist/$name" -d "$two"
           diff <(zipinfo -v "$first/dist/$name" | grep -v '^Archive:') \
                <(zipinfo -v "$second/dist/$name" | grep -v '^Archive:') | head -n 20 ;;
    *.tar.gz | *.tgz) tar -xzf "$first/dist/$name" -C "$one"; tar -xzf "$second/dist/$name" -C "$two"
              diff <(tar -tvzf "$first/dist/$name") <(tar -tvzf "$second/dist/$name") | head -n 20 ;;
    *.deb) dpkg-deb -R "$first/dist/$name" "$one"; dpkg-deb -R "$second/dist/$name" "$two"
           diff <(dpkg-deb -c "$first/dist/$name") <(dpkg-deb -c "$second/dist/$name") | head -n 20 ;;
  esac
  diff -r "$one" "$two" | head -n 20
}

status=0
names=$(cd "$first/dist" && ls -1)
if [ "$names" != "$(cd "$second/dist" && ls -1)" ]; then
  echo "FAIL - the two builds wrote different files:" >&2
  diff <(echo "$names") <(cd "$second/dist" && ls -1) >&2
  status=1
fi
for name in $names; do
  if cmp -s "$first/dist/$name" "$second/dist/$name"; then
    echo "ok - $name: the same $(stat -c %s "$first/dist/$name") bytes, SHA-256 $(sha256sum < "$first/dist/$name" | cut -c1-16)..."
  else
    echo "FAIL - $name differs between the two builds: $(cmp "$first/dist/$name" "$second/dist/$name" 2>&1)"
    # diff ends with status 1 when it finds a difference: the comparison of the other files goes on.
    explain "$name" | sed 's/^/    /' || true
    status=1
  fi
done
exit $status
