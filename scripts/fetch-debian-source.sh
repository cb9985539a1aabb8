#!/usr/bin/env bash
# Downloads one of Debian's source packages (its .dsc and tarballs) into a folder, through a
# private apt configuration: the machine's own apt configuration is left untouched, and no archive
# is named here. The callers check what they got against their pinned SHA-256.
# Usage: scripts/fetch-debian-source.sh <folder> <package>=<version>
set -euo pipefail
dest=$(mkdir -p "$1" && cd "$1" && pwd)
wanted=$2

# A private apt configuration whose source index comes from the archives this machine already
# uses: each of its binary entries is copied as a source entry (same URIs, suites, components and
# keys), so that the machine's own configuration is untouched and no archive is named here.
# The security suites are left out: the pinned versions are those of the release itself (a
# security update's source may not be served), and an archive may serve
# their binary index without the source one, which would fail the update.
apt_dir="$dest/apt"
rm -rf "$apt_dir/sources"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial"
machine_list=/etc/apt/sources.list machine_parts=/etc/apt/sources.list.d
eval "$(apt-config shell machine_list Dir::Etc::sourcelist/f machine_parts Dir::Etc::sourceparts/d)"

# deb822 entries (*.sources): one paragraph per entry, fields continued on lines that start with
# a blank, comments on lines that start with '#'. An entry with "Enabled: no" is skipped.
shopt -s nullglob
for file in "${machine_parts%/}"/*.sources; do
  awk -v RS= '
    {
      n = 0; delete name; delete value; enabled = 1; archive = 0
      lines = split($0, line, "\n")
      for (i = 1; i <= lines; i++) {
        if (line[i] ~ /^#/) continue
        if (line[i] ~ /^[ \t]/ && n > 0) { value[n] = value[n] " " line[i]; continue }
        if (!match(line[i], /:/)) continue
        n++; name[n] = substr(line[i], 1, RSTART - 1); value[n] = substr(line[i], RSTART + 1)
      }
      for (i = 1; i <= n; i++) {
        gsub(/^[ \t]+|[ \t]+$/, "", value[i]); gsub(/[ \t]+/, " ", value[i])
        key = tolower(name[i])
        if (key == "enabled" && tolower(value[i]) == "no") enabled = 0
        if (key == "types" && (" " value[i] " ") ~ / deb(-src)? /) archive = 1
        if (key == "suites") {
          kept = ""; count = split(value[i], suite, " ")
          for (j = 1; j <= count; j++) if (suite[j] !~ /-security\/?$/) kept = kept " " suite[j]
          value[i] = substr(kept, 2)
        }
      }
      if (!enabled || !archive) next
      out = ""
      for (i = 1; i <= n; i++) {
        key = tolower(name[i])
        if (key == "suites" && value[i] == "") next
        out = out name[i] ": " (key == "types" ? "deb-src" : value[i]) "\n"
      }
      printf "%s\n", out
    }' "$file" > "$apt_dir/sources/$(basename "$file")"
done

# One-line entries (sources.list and *.list): "deb [options] URI suite components...".
for file in "$machine_list" "${machine_parts%/}"/*.list; do
  [ -f "$file" ] || continue
  awk '
    $1 == "deb" || $1 == "deb-src" {
      $1 = "deb-src"; uri = 2
      if ($2 ~ /^\[/) while (uri <= NF && $(uri) !~ /\]$/) uri++
      if ($2 ~ /^\[/) uri++
      if ($(uri + 1) ~ /-security\/?$/) next
      if (!seen[$0]++) print
    }' "$file" > "$apt_dir/sources/$(basename "$file" .list)-src.list"
done
find "$apt_dir/sources" -type f -empty -delete
if ! grep -qs '^[^#]' "$apt_dir/sources"/*; then
  echo "no apt source entry to take the source index from (looked in $machine_list, $machine_parts)" >&2
  exit 1
fi

apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources"
             -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root -q)
apt-get "${apt_options[@]}" update >&2
(cd "$dest" && apt-get "${apt_options[@]}" source --download-only "$wanted" >&2)

