# The cases of the shell test scripts (tests/windows/run_wine_tests.sh, tests/dist/check_release.sh);
# sourced. A case notes its problems with problem or expect_equal and ends with finish <name>,
# which prints "ok - <name>" or "FAIL - <name>" and the problems; cases_summary prints the counts
# and returns 1 when a case failed.

passed=0
failed=0
problems=()

problem() { problems+=("$*"); }

expect_equal() {  # what actual expected
  if [ "$2" != "$3" ]; then problem "$1: got [$2], expected [$3]"; fi
}

# Ends a case: it passed when no problem was noted since the last case.
finish() {
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok - $1"
  else
    failed=$((failed + 1))
    echo "FAIL - $1"
    printf '    %s\n' "${problems[@]}"
  fi
  problems=()
}

cases_summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
