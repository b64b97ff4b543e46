#!/bin/sh
# Runs scripts/test over stand-ins for cmake and ctest that fail where a case says, and checks that a failing
# run ends with one line naming the step that failed (whatever a build run beside it printed last), that
# a passing run ends without one, and that the exit status says which it was.
#   check-test-script.sh <scripts/test>
set -u
script=$1
work=${TMPDIR:-/tmp}/test-script-check
rm -rf "$work"
mkdir -p "$work/root/scripts" "$work/bin"
cp "$script" "$work/root/scripts/test"
printf '#!/bin/sh\nexit 0\n' >"$work/root/scripts/setup"

# cmake fails to build the folder named in FAIL_BUILD; ctest fails the tests of the folder named in
# FAIL_TESTS, and otherwise ends as a passing suite does. ctest also fails where a build's tests run with
# another build's sanitizer options, or without their own.
cat >"$work/bin/cmake" <<'STAND_IN'
#!/bin/sh
[ "$1" = "--build" ] || exit 0
echo "built $(basename "$2")"
[ "$(basename "$2")" != "${FAIL_BUILD:-}" ]
STAND_IN
cat >"$work/bin/ctest" <<'STAND_IN'
#!/bin/sh
folder=$(basename "$2")
case "$folder:${ASAN_OPTIONS:+asan}:${TSAN_OPTIONS:+tsan}" in
  build::|build-asan:asan:|build-tsan::tsan) ;;
  *)
    echo "the tests of $folder ran with ASAN_OPTIONS='${ASAN_OPTIONS:-}' TSAN_OPTIONS='${TSAN_OPTIONS:-}'"
    exit 9
    ;;
esac
if [ "$folder" = "${FAIL_TESTS:-}" ]; then
  echo "90% tests passed, 1 tests failed out of 10 ($folder)"
  exit 8
fi
echo "100% tests passed, 0 tests failed out of 10 ($folder)"
STAND_IN
# Without a namespace of its own the script runs the tests as they are.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/unshare"
chmod +x "$work/root/scripts/test" "$work/root/scripts/setup" "$work/bin/cmake" "$work/bin/ctest" "$work/bin/unshare"

failed=0
# case: arguments | FAIL_BUILD | FAIL_TESTS | expected last line ("" for a passing run)
check() {
  args=$1 build=$2 tests=$3 want=$4
  FAIL_BUILD=$build FAIL_TESTS=$tests PATH="$work/bin:$PATH" "$work/root/scripts/test" $args >"$work/log" 2>&1
  status=$?
  last=$(tail -n 1 "$work/log")
  if [ -z "$want" ]; then
    if [ "$status" -ne 0 ] || grep -q FAILED "$work/log"; then
      echo "scripts/test $args passing: status $status, log:" >&2
      cat "$work/log" >&2
      failed=1
    fi
  elif [ "$status" -eq 0 ] || [ "$last" != "$want" ]; then
    echo "scripts/test $args with build '$build' and tests '$tests' failing: status $status, last line:" >&2
    echo "  $last" >&2
    echo "expected:" >&2
    echo "  $want" >&2
    failed=1
  fi
}

check "--all" "" "" ""
check "--all" "" "build-asan" "scripts/test: FAILED (status 8): the tests of build-asan"
check "--all" "" "build" "scripts/test: FAILED (status 8): the tests of build"
check "--all" "" "build-tsan" "scripts/test: FAILED (status 8): building build-tsan or its tests"
check "--all" "build-tsan" "" "scripts/test: FAILED (status 1): building build-tsan or its tests"
check "--all" "build-asan" "" "scripts/test: FAILED (status 1): building build-asan"
check "--all" "build-asan" "build" "scripts/test: FAILED (status 1): building build-asan; the tests of build"
check "" "" "" ""
check "" "" "build-asan" "scripts/test: FAILED (status 8): the tests of build-asan"
check "--tsan" "" "build-tsan" "scripts/test: FAILED (status 8): the tests of build-tsan"
exit $failed
