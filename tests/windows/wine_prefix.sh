# Wine for the scripts that run the Windows build (tests/windows/run_wine_tests.sh,
# tests/dist/check_release.sh); sourced, it defines two functions.
#
# wine_setup <folder for its log>: finds 64-bit Wine (WINE and WINESERVER, unless given), makes a
# fresh prefix (WINEPREFIX) and starts its server, which stays up between runs so that each run
# does not start the prefix's services anew. No Wine diagnostics, and a fixed locale: with a UTF-8
# locale Wine reads the Unix file names as UTF-8 and uses the ANSI code page 1252. Returns 2 with
# a report on standard error when it cannot.
# wine_cleanup: stops the server and removes the prefix.

wine_setup() {
  local log=$1/wineboot.log candidate
  # Debian's wine64 puts its loader in /usr/lib/wine; the wine package adds wrappers on PATH.
  WINE=${WINE:-}
  if [ -z "$WINE" ]; then
    for candidate in /usr/lib/wine/wine64 "$(command -v wine64)" "$(command -v wine)"; do
      if [ -n "$candidate" ] && [ -x "$candidate" ]; then WINE=$candidate; break; fi
    done
  fi
  WINESERVER=${WINESERVER:-}
  if [ -z "$WINESERVER" ] && [ -n "$WINE" ]; then
    for candidate in "$(dirname "$WINE")/wineserver" "$(command -v wineserver)"; do
      if [ -n "$candidate" ] && [ -x "$candidate" ]; then WINESERVER=$candidate; break; fi
    done
  fi
  if [ -z "$WINE" ] || [ -z "$WINESERVER" ]; then
    echo "no 64-bit Wine found (Debian package wine64)" >&2
    return 2
  fi

  export WINEPREFIX
  WINEPREFIX=$(mktemp -d)
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY
  "$WINESERVER" -p
  if ! "$WINE" wineboot --init >"$log" 2>&1; then
    echo "creating the Wine prefix failed:" >&2
    cat "$log" >&2
    return 2
  fi
}

wine_cleanup() {
  if [ -n "${WINESERVER:-}" ] && [ -n "${WINEPREFIX:-}" ]; then
    "$WINESERVER" -k >/dev/null 2>&1
    "$WINESERVER" -w >/dev/null 2>&1
  fi
  [ -n "${WINEPREFIX:-}" ] && rm -rf "$WINEPREFIX"
}
