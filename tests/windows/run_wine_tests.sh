#!/usr/bin/env bash
# Runs the Windows build of the converter under Wine and holds it against the Linux build.
#   tests/windows/run_wine_tests.sh <bspconvert.exe> <native build folder>
# The native build provides the Linux converter and the world generators. Each case prints
# "ok - ..." or "FAIL - ..." with its problems; the last line is "N passed, N failed".
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <bspconvert.exe> <native build folder>" >&2
  exit 2
fi
EXE=$(realpath "$1")
NATIVE_BUILD=$(realpath "$2")
LINUX_EXE=$NATIVE_BUILD/src/app/bspconvert
GENERATE_WORLD=$NATIVE_BUILD/tools/generate_world
MAKE_SAMPLE_WORLD=$NATIVE_BUILD/tools/make_sample_world
for program in "$EXE" "$LINUX_EXE" "$GENERATE_WORLD" "$MAKE_SAMPLE_WORLD"; do
  if [ ! -f "$program" ]; then
    echo "missing $program" >&2
    exit 2
  fi
done

# shellcheck source=tests/windows/wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
WORK=$(mktemp -d)
cleanup() {
  wine_cleanup
  rm -rf "$WORK"
}
trap cleanup EXIT
wine_setup "$WORK" || exit 2

# shellcheck source=tests/common/test_cases.sh
source "$(dirname "$0")/../common/test_cases.sh"

# Runs the Windows converter in a folder; sets win_status, win_out and win_err.
run_windows() {
  local dir=$1
  shift
  (cd "$dir" && timeout 300 "$WINE" "$EXE" "$@" </dev/null >"$WORK/win.out" 2>"$WORK/win.err")
  win_status=$?
  win_out=$(quoted "$WORK/win.out")
  win_err=$(quoted "$WORK/win.err")
}

# Runs the Linux converter in a folder; sets lin_status, lin_out and lin_err.
run_linux() {
  local dir=$1
  shift
  (cd "$dir" && timeout 300 "$LINUX_EXE" "$@" </dev/null >"$WORK/lin.out" 2>"$WORK/lin.err")
  lin_status=$?
  lin_out=$(quoted "$WORK/lin.out")
  lin_err=$(quoted "$WORK/lin.err")
}

# A file's bytes as one printable line ("\r", "\n" and other control bytes escaped).
quoted() { od -An -c -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
text_quoted() {
  local file=$WORK/text
  printf '%s' "$1" >"$file"
  quoted "$file"
}


# The world inside a container file, checked against the container header's size field.
inflate() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
if len(data) < 8 or data[:4] != b'YVRK':
    sys.exit('%s is not a compressed world' % sys.argv[1])
world = zlib.decompress(data[8:])
size = struct.unpack('<I', data[4:8])[0]
if size != len(world):
    sys.exit('%s: header says %d bytes, inflates to %d' % (sys.argv[1], size, len(world)))
open(sys.argv[2], 'wb').write(world)
EOF
}

# Notes a problem unless both container files inflate (with Python's zlib) to the same world and
# are the same bytes: one output for one input, whichever build wrote it.
expect_same_output() {
  local windows_file=$1 linux_file=$2
  if ! inflate "$windows_file" "$WORK/win.world" 2>"$WORK/inflate.err"; then
    problem "Windows output: $(cat "$WORK/inflate.err")"
  elif ! inflate "$linux_file" "$WORK/lin.world" 2>"$WORK/inflate.err"; then
    problem "Linux output: $(cat "$WORK/inflate.err")"
  elif ! cmp -s "$WORK/win.world" "$WORK/lin.world"; then
    problem "the inflated worlds differ: $(cmp "$WORK/win.world" "$WORK/lin.world" 2>&1)"
  elif ! cmp -s "$windows_file" "$linux_file"; then
    problem "the same world in other container bytes: $(cmp "$windows_file" "$linux_file" 2>&1)"
  fi
}

listing() { (cd "$1" && ls -1A); }

windows_path() { "$WINE" winepath -w "$1" 2>/dev/null; }

# Whether a Windows path is made of 8.3 names only (a drive letter may lead).
is_short_path() {
  local path=$1 component
  local -a components
  [[ $path =~ ^[A-Za-z]:\\ ]] && path=${path:3}
  IFS='\' read -r -a components <<<"$path"
  [ ${#components[@]} -gt 0 ] || return 1
  for component in "${components[@]}"; do
    [[ $component =~ ^[^\ .\"*/:\<\>?\\|]{1,8}(\.[^\ .\"*/:\<\>?\\|]{1,3})?$ ]] || return 1
  done
}

# The text after a label on a line of the converter's output, without the "\r\n".
printed_after() {
  local label=$1 file=$2
  grep -a -F "$label" "$file" | head -n 1 | sed "s/^.*$label//" | tr -d '\r\n'
}

new_dir() { mktemp -d "$WORK/case.XXXXXX"; }

# ---------------------------------------------------------------------------------------------

imports=$(x86_64-w64-mingw32-objdump -p "$EXE" 2>&1 | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$imports" ]; then problem "no imports read: $(x86_64-w64-mingw32-objdump -p "$EXE" 2>&1 | head -n 3)"; fi
for dll in $imports; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | user32.dll | shell32.dll | ntdll.dll) ;;
    *) problem "imports $dll, which is not a system DLL" ;;
  esac
done
finish "the executable imports system DLLs only ($(echo $imports))"

dir=$(new_dir)
run_windows "$dir"
expect_equal "status" "$win_status" 0
expect_equal "stdout" "$win_out" ""
expect_equal "stderr" "$win_err" ""
finish "no argument: no output, status 0"

# Files whose first four bytes are neither the world's nor the container's magic.
neither_cases=(
  "zeros.bsp:\\0\\0\\0\\0"
  "empty.bsp:"
  "short.bsp:DLR"
  "swapped.bsp:WRLD\\1"
  "reversed.bsp:KRVY\\0\\0\\0\\0"
)
for case in "${neither_cases[@]}"; do
  name=${case%%:*}
  dir=$(new_dir)
  printf "${case#*:}" >"$dir/$name"
  run_linux "$dir" "$name"
  run_windows "$dir" "$name"
  expect_equal "status" "$win_status" 1
  expect_equal "stdout" "$win_out" "$lin_out"
  expect_equal "stderr" "$win_err" "$lin_err"
  expect_equal "Linux lines" "$(grep -c '' "$WORK/lin.out")" 6
  expect_equal "last line" "$(tail -n 1 "$WORK/lin.out" | tr -d '\n')" "Opened File: $name"$'\r'
  [[ $(cat "$WORK/win.err") == "bspconvert: invalid world: $name: not a world file"* ]] || problem "stderr [$win_err]"
  expect_equal "folder" "$(listing "$dir")" "$name"
  finish "first bytes of neither kind ($name): banner, Opened File and a report, status 1"
done

dir=$(new_dir)
run_linux "$dir" Missing.BSP
run_windows "$dir" Missing.BSP
expect_equal "status" "$win_status" 1
expect_equal "stdout" "$win_out" "$lin_out"
expect_equal "stderr" "$win_err" "$(text_quoted "bspconvert: file open error: Cannot open file \"$(windows_path "$dir/Missing.BSP")\": No such file or directory"$'\r\n')"
expect_equal "folder" "$(listing "$dir")" ""
finish "missing file: status 1, report on stderr"

# A device named as a world is refused without a read (NUL would read as an empty file).
dir=$(new_dir)
run_windows "$dir" NUL
expect_equal "status" "$win_status" 1
[[ $(cat "$WORK/win.err") == "bspconvert: file open error: Cannot open file \""*"\": it is not a regular file (a character device)"$'\r' ]] ||
  problem "stderr [$win_err]"
expect_equal "folder" "$(listing "$dir")" ""
finish "a device as input (NUL): status 1, not a regular file, nothing written"

dir=$(new_dir)
mkdir "$dir/level.bsp"
run_linux "$dir" level.bsp
run_windows "$dir" level.bsp
expect_equal "status" "$win_status" 1
expect_equal "stdout" "$win_out" "$lin_out"
expect_equal "stderr" "$win_err" "$(text_quoted "bspconvert: file open error: The folder \"level.bsp\" holds no world file (no name ending in \".bsp\")"$'\r\n')"
expect_equal "stderr against Linux" "$win_err" "$lin_err"
finish "a folder without worlds as input: status 1, reported as on Linux"

dir=$(new_dir)
"$MAKE_SAMPLE_WORLD" "$dir/level.bsp"
mkdir "$dir/level_pc.bsp"
run_windows "$dir" level.bsp
expect_equal "status" "$win_status" 1
report=$(tr -d '\r\n' <"$WORK/win.err")
prefix="bspconvert: file create error: Cannot create file \"$(windows_path "$dir/level_pc.bsp")\": "
if [[ $report != "$prefix"?* ]]; then problem "stderr [$win_err] is not [$prefix<reason>]"; fi
expect_equal "line breaks in the report" "$(tr -cd '\r\n' <"$WORK/win.err" | od -An -c | tr -d ' \n')" '\r\n'
expect_equal "folder" "$(listing "$dir")" $'level.bsp\nlevel_pc.bsp'
[ -d "$dir/level_pc.bsp" ] || problem "the output folder was replaced"
finish "output path is a folder: status 1, the system's reason, no temporary file left"

dir=$(new_dir)
mkdir "$dir/lin" "$dir/win"
for side in lin win; do
  "$MAKE_SAMPLE_WORLD" "$dir/$side/level.bsp"
  head -c 100000 /dev/zero | tr '\0' 'x' >"$dir/$side/level_pc.bsp"
done
run_linux "$dir/lin" level.bsp
run_windows "$dir/win" level.bsp
expect_equal "status" "$win_status" 0
expect_equal "stdout" "$win_out" "$lin_out"
expect_equal "folder" "$(listing "$dir/win")" $'level.bsp\nlevel_pc.bsp'
expect_same_output "$dir/win/level_pc.bsp" "$dir/lin/level_pc.bsp"
finish "an existing output file is replaced"

# The printed paths of a run in the Windows folder $1: the 8.3 forms of the input $2 and of the
# output $3 (Unix paths), neither of them the argument $4 as given (when there is one).
expect_short_forms() {
  local folder=$1 input=$2 output=$3 argument=${4:-} line label file printed resolved
  for line in "Opened File: :$input" "File saved as: :$output"; do
    label=${line%%:*}:
    file=${line#*: :}
    printed=$(printed_after "$label " "$WORK/win.out")
    is_short_path "$printed" || problem "$label [$printed] is not an 8.3 path"
    [ -z "$argument" ] || [ "$printed" != "$argument" ] || problem "$label shows the long name [$printed]"
    resolved=$(cd "$folder" && "$WINE" winepath -u "$printed" 2>/dev/null)
    [ -n "$printed" ] && [ "$resolved" -ef "$file" ] || problem "$label [$printed] is not $file (it is [$resolved])"
  done
}

# A long name with spaces and upper case, in a folder with a long name: the printed paths are
# the 8.3 forms of the input and of the saved file. Given as a dropped file gives it (the whole
# Windows path) and as typed in its folder.
for form in dropped typed; do
  dir=$(new_dir)
  mkdir "$dir/Dropped Worlds" "$dir/linux"
  folder=$dir/Dropped\ Worlds
  "$GENERATE_WORLD" "$folder/My Harbour Level.BSP" --seed 7 --megabytes 1 --blocks 20
  cp "$folder/My Harbour Level.BSP" "$dir/linux/"
  if [ "$form" = dropped ]; then argument=$(windows_path "$folder/My Harbour Level.BSP"); else argument="My Harbour Level.BSP"; fi
  run_linux "$dir/linux" "My Harbour Level.BSP"
  run_windows "$folder" "$argument"
  expect_equal "status" "$win_status" 0
  expect_equal "stderr" "$win_err" ""
  expect_equal "folder" "$(listing "$folder")" $'My Harbour Level.BSP\nmy harbour level_pc.bsp'
  expect_short_forms "$folder" "$folder/My Harbour Level.BSP" "$folder/my harbour level_pc.bsp" "$argument"
  expect_equal "stdout without the paths" "$(grep -a -v -e 'Opened File: ' -e 'File saved as: ' "$WORK/win.out" | od -An -c)" \
    "$(grep -a -v -e 'Opened File: ' -e 'File saved as: ' "$WORK/lin.out" | od -An -c)"
  expect_same_output "$folder/my harbour level_pc.bsp" "$dir/linux/my harbour level_pc.bsp"
  finish "long name with spaces, $form: 8.3 forms in Opened File and File saved as"
done

# Typed with "/": Windows takes it as a separator, and so does the output rule, so the output
# goes beside the input in the folder the user named (the whole path lower-cased, which Windows
# finds whatever the case).
dir=$(new_dir)
mkdir "$dir/Maps.V2" "$dir/linux"
"$MAKE_SAMPLE_WORLD" "$dir/Maps.V2/LEVEL"
cp "$dir/Maps.V2/LEVEL" "$dir/linux/"
run_linux "$dir/linux" LEVEL
run_windows "$dir" Maps.V2/LEVEL
expect_equal "status" "$win_status" 0
expect_equal "stderr" "$win_err" ""
expect_equal "folder" "$(listing "$dir")" $'Maps.V2\nlinux'
expect_equal "input folder" "$(listing "$dir/Maps.V2")" $'LEVEL\nlevel_pc.bsp'
printed=$(printed_after 'File saved as: ' "$WORK/win.out")
resolved=$(cd "$dir" && "$WINE" winepath -u "$printed" 2>/dev/null)
[ -n "$printed" ] && [ "$resolved" -ef "$dir/Maps.V2/level_pc.bsp" ] || problem "File saved as [$printed] is not Maps.V2/level_pc.bsp"
expect_same_output "$dir/Maps.V2/level_pc.bsp" "$dir/linux/level_pc.bsp"
finish "typed path with \"/\": the output goes into the folder named (Maps.V2/LEVEL -> maps.v2/level_pc.bsp)"

# Arguments come as UTF-16, so any name works: one inside the ANSI code page, and one in a folder
# whose names are outside it, typed and as Explorer passes a dropped file (the whole path).
dir=$(new_dir)
mkdir "$dir/lin" "$dir/win"
name="Île Ünïcödé.BSP"
"$MAKE_SAMPLE_WORLD" "$dir/lin/$name"
cp "$dir/lin/$name" "$dir/win/"
run_linux "$dir/lin" "$name"
run_windows "$dir/win" "$name"
expect_equal "status" "$win_status" 0
expect_equal "stderr" "$win_err" ""
expect_equal "folder" "$(listing "$dir/win")" "$(listing "$dir/lin")"
expect_same_output "$dir/win/Île Ünïcödé_pc.bsp" "$dir/lin/Île Ünïcödé_pc.bsp"
finish "a name in the ANSI code page converts"

for form in typed dropped; do
  dir=$(new_dir)
  mkdir -p "$dir/linux" "$dir/win/Карты"
  name="日本語 Map.BSP"
  "$GENERATE_WORLD" "$dir/linux/$name" --seed 3 --megabytes 1 --blocks 20 --container
  cp "$dir/linux/$name" "$dir/win/Карты/"
  if [ "$form" = dropped ]; then argument=$(windows_path "$dir/win/Карты/$name"); else argument="Карты\\$name"; fi
  run_linux "$dir/linux" "$name"
  run_windows "$dir/win" "$argument"
  expect_equal "status" "$win_status" 0
  expect_equal "stderr" "$win_err" ""
  expect_equal "folder" "$(listing "$dir/win/Карты")" $'日本語 Map.BSP\n日本語 map_pc.bsp'
  expect_short_forms "$dir/win" "$dir/win/Карты/$name" "$dir/win/Карты/日本語 map_pc.bsp"
  expect_same_output "$dir/win/Карты/日本語 map_pc.bsp" "$dir/linux/日本語 map_pc.bsp"
  finish "a name outside the ANSI code page, $form: converted, 8.3 forms printed"
done

# A report names the file in UTF-8 when standard error is redirected.
dir=$(new_dir)
mkdir "$dir/Карты"
run_windows "$dir" "Карты\\日本語.bsp"
expect_equal "status" "$win_status" 1
expect_equal "stderr" "$win_err" "$(text_quoted "bspconvert: file open error: Cannot open file \"$(windows_path "$dir/Карты")\\日本語.bsp\": No such file or directory"$'\r\n')"
finish "a missing file outside the ANSI code page: the report names it in UTF-8"

# Paths of more than 300 characters (the plain Windows limit is 260): typed relative to the
# current folder and dropped; the output goes beside the input and the 8.3 forms are printed.
for form in typed dropped; do
  dir=$(new_dir)
  long=$(printf 'Long Folder %.0s' {1..8})
  long=${long% }
  deep="$dir/$long/$long/$long"
  mkdir -p "$deep" "$dir/linux"
  "$GENERATE_WORLD" "$deep/Level.BSP" --seed 5 --megabytes 1 --blocks 20
  cp "$deep/Level.BSP" "$dir/linux/"
  # winepath stops at 260 characters; Wine's drive Z: is the Unix root.
  dropped="Z:${deep//\//\\}\\Level.BSP"
  if [ "$form" = dropped ]; then argument=$dropped; else argument="$long\\$long\\$long\\Level.BSP"; fi
  windows_length=${#dropped}
  [ "$windows_length" -gt 300 ] || problem "the Windows path has only $windows_length characters"
  run_linux "$dir/linux" Level.BSP
  run_windows "$dir" "$argument"
  expect_equal "status" "$win_status" 0
  expect_equal "stderr" "$win_err" ""
  expect_equal "folder" "$(listing "$deep")" $'Level.BSP\nlevel_pc.bsp'
  expect_short_forms "$dir" "$deep/Level.BSP" "$deep/level_pc.bsp"
  expect_same_output "$deep/level_pc.bsp" "$dir/linux/level_pc.bsp"
  finish "a path of more than 300 characters, $form: converted beside the input"
done

# Several files dropped at once are converted one after the other, with one summary and one wait.
dir=$(new_dir)
mkdir "$dir/lin" "$dir/win"
"$MAKE_SAMPLE_WORLD" "$dir/lin/First.BSP"
"$GENERATE_WORLD" "$dir/lin/second.bsp" --seed 9 --megabytes 1 --blocks 20 --container
cp "$dir/lin/First.BSP" "$dir/lin/second.bsp" "$dir/win/"
run_linux "$dir/lin" First.BSP second.bsp
run_windows "$dir/win" "$(windows_path "$dir/win/First.BSP")" "$(windows_path "$dir/win/second.bsp")"
expect_equal "status" "$win_status" 0
expect_equal "stderr" "$win_err" ""
expect_equal "folder" "$(listing "$dir/win")" $'First.BSP\nfirst_pc.bsp\nsecond.bsp\nsecond_pc.bsp'
expect_equal "summary" "$(grep -a -c -F '2 of 2 files converted, 0 failed.' "$WORK/win.out")" 1
expect_equal "stdout without the paths" "$(grep -a -v -e 'Opened File: ' -e 'File saved as: ' "$WORK/win.out" | od -An -c)" \
  "$(grep -a -v -e 'Opened File: ' -e 'File saved as: ' "$WORK/lin.out" | od -An -c)"
expect_same_output "$dir/win/first_pc.bsp" "$dir/lin/first_pc.bsp"
expect_same_output "$dir/win/second_pc.bsp" "$dir/lin/second_pc.bsp"
finish "two files dropped in one run: both converted, as on Linux"

# A save that fails leaves nothing behind: a read-only output file stays as it was, and an output
# name too long for the file system creates nothing.
dir=$(new_dir)
"$MAKE_SAMPLE_WORLD" "$dir/level.bsp"
printf 'old' >"$dir/level_pc.bsp"
chmod a-w "$dir/level_pc.bsp"
run_windows "$dir" level.bsp
expect_equal "status" "$win_status" 1
report=$(tr -d '\r\n' <"$WORK/win.err")
prefix="bspconvert: file create error: Cannot create file \"$(windows_path "$dir/level_pc.bsp")\": "
if [[ $report != "$prefix"?* ]]; then problem "stderr [$win_err] is not [$prefix<reason>]"; fi
expect_equal "folder" "$(listing "$dir")" $'level.bsp\nlevel_pc.bsp'
expect_equal "old output" "$(cat "$dir/level_pc.bsp")" "old"
finish "a read-only output file: status 1, kept as it was, no temporary file left"

dir=$(new_dir)
name=$(printf 'N%.0s' {1..250}).b  # 252 characters; the output name would have 257
"$MAKE_SAMPLE_WORLD" "$dir/short.bsp"
mv "$dir/short.bsp" "$dir/$name"
run_windows "$dir" "$name"
expect_equal "status" "$win_status" 1
[[ $(cat "$WORK/win.err") == "bspconvert: file create error: Cannot create file "* ]] || problem "stderr [$win_err]"
expect_equal "folder" "$(listing "$dir")" "$name"
finish "an output name too long for the file system: status 1, nothing written"

# On a terminal of its own (script(1) gives it one) Wine makes the terminal the program's console,
# shared with no other process, as the window that Explorer opens for a dropped file is. Runs the
# Windows converter so, in the folder $1, with Enter typed once a second (a key typed before the
# console is set up may be lost); sets con_status and con_text (what the terminal showed, without
# escape sequences, line breaks and spaces, which the console may wrap or move the cursor over).
run_in_console() {
  local dir=$1
  shift
  printf '%q ' "$WINE" "$@" >"$WORK/console-command.sh"
  (cd "$dir" && (for _ in $(seq 1 100); do sleep 1; printf '\r'; done) |
    timeout 100 script -qec "bash $WORK/console-command.sh" /dev/null >"$WORK/con.out" 2>&1
    exit "${PIPESTATUS[1]}")
  con_status=$?
  con_text=$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$WORK/con.out" | tr -d '\r\n ')
}
# Whether con_text shows the text $1 (spaces aside).
console_shows() { [[ $con_text == *"${1// /}"* ]]; }

dir=$(new_dir)
run_in_console "$dir" "$EXE"
expect_equal "status" "$con_status" 0
console_shows "bspconvert converts worlds of the PS2 release of Vortalin to the PC release." || problem "no usage text: [$con_text]"
console_shows "Press Enter." || problem "no prompt: [$con_text]"
finish "a console window of its own, no file: a short usage text and a wait for Enter"

dir=$(new_dir)
mkdir "$dir/Карты"
run_in_console "$dir" "$EXE" "Карты\\Нет.bsp"
expect_equal "status" "$con_status" 1
console_shows "bspconvert: file open error: Cannot open file \"$(windows_path "$dir/Карты")\\Нет.bsp\": No such file or directory" \
  || problem "no readable report: [$con_text]"
[[ $con_text == *"Nosuchfileordirectory"*"PressEnter."* ]] || problem "no prompt after the report: [$con_text]"
finish "a console window of its own, a missing file outside the ANSI code page: the report in its own script, then a wait for Enter"

dir=$(new_dir)
run_in_console "$dir" cmd /c "$(windows_path "$EXE")"
expect_equal "status" "$con_status" 0
console_shows "bspconvert converts worlds" && problem "usage text on a shared console: [$con_text]"
mkdir "$dir/Карты"
run_in_console "$dir" cmd /c "$(windows_path "$EXE")" "Карты\\Нет.bsp"
expect_equal "status" "$con_status" 1
console_shows "Нет.bsp\": No such file or directory" || problem "no readable report: [$con_text]"
console_shows "Press Enter." && problem "a prompt on a shared console: [$con_text]"
finish "a console shared with a command prompt: no usage text, no wait after a report"

# Conversions: the Windows build must do exactly what the Linux build does.
worlds=(
  "sample plain:sample"
  "sample container:sample --container"
)
for seed in $(seq 1 12); do worlds+=("generated $seed:--seed $seed --megabytes 1 --blocks 20"); done
for seed in $(seq 13 18); do worlds+=("generated $seed:--seed $seed --megabytes 1 --blocks 20 --container"); done
for seed in $(seq 19 23); do worlds+=("adversarial $seed:--seed $seed --megabytes 1 --blocks 20 --adversarial"); done
for seed in $(seq 24 26); do worlds+=("adversarial $seed:--seed $seed --megabytes 1 --blocks 20 --adversarial --container"); done
# Worlds of more than 4 MiB converted, which the pool compresses, with a thread count for the .exe
# (the Linux build runs with its default): the same bytes whatever the threads and the build.
worlds+=("generated 27, .exe with 1 thread:--seed 27 --megabytes 2 --blocks 40:--threads 1")
worlds+=("generated 28, .exe with 3 threads:--seed 28 --megabytes 2 --blocks 40:--threads 3")
worlds+=("generated 29, .exe with 8 threads:--seed 29 --megabytes 2 --blocks 40 --container:--threads 8")

for world in "${worlds[@]}"; do
  label=${world%%:*}
  rest=${world#*:}
  read -r -a options <<<"${rest%%:*}"
  windows_options=()
  if [[ $rest == *:* ]]; then read -r -a windows_options <<<"${rest#*:}"; fi
  dir=$(new_dir)
  mkdir "$dir/lin" "$dir/win"
  if [ "${options[0]}" = sample ]; then
    "$MAKE_SAMPLE_WORLD" "$dir/lin/w.bsp" "${options[@]:1}"
  else
    "$GENERATE_WORLD" "$dir/lin/w.bsp" "${options[@]}"
  fi
  cp "$dir/lin/w.bsp" "$dir/win/w.bsp"
  run_linux "$dir/lin" w.bsp
  run_windows "$dir/win" "${windows_options[@]}" w.bsp
  expect_equal "status" "$win_status" "$lin_status"
  expect_equal "stdout" "$win_out" "$lin_out"
  expect_equal "stderr" "$win_err" "$lin_err"
  expect_equal "folder" "$(listing "$dir/win")" "$(listing "$dir/lin")"
  if [[ $label != adversarial* ]]; then expect_equal "Linux status" "$lin_status" 0; fi
  if [ "$lin_status" -eq 0 ] && [ "$win_status" -eq 0 ]; then
    expect_same_output "$dir/win/w_pc.bsp" "$dir/lin/w_pc.bsp"
    outcome="converted"
  else
    outcome="refused with status $lin_status"
  fi
  finish "$label: same as on Linux ($outcome)"
  rm -rf "$dir"
done

cases_summary
