#!/bin/sh
# Checks scripts/tsan.supp against the program beside it: the broken promise is reported without the
# suppressions (so the entry is still needed) and not with them; the true races are reported with them.
# The true race through a shared pointer is the control for the entry's width: its report holds the
# library's _M_release and other std:: frames, so an entry widened to either would hide it, which the
# last lines show with such entries of their own.
#   check-tsan-suppressions.sh <program> <suppressions file>
set -u
program=$1
suppressions=$2
log=${TMPDIR:-/tmp}/exception-across-threads.log
wider=${TMPDIR:-/tmp}/wider-tsan.supp
failed=0

expect() {
  want=$1 options=$2 mode=$3
  TSAN_OPTIONS="$options" "$program" "$mode" >"$log" 2>&1
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "$mode with TSAN_OPTIONS='$options': status $got, expected $want" >&2
    cat "$log" >&2
    failed=1
  fi
}

expect 66 "exitcode=66" broken-promise
if ! grep -q 'exception_ptr::_M_release' "$log"; then
  echo "broken-promise: the report does not name the exception's release" >&2
  failed=1
fi
expect 0 "exitcode=66 suppressions=$suppressions" broken-promise
expect 66 "exitcode=66 suppressions=$suppressions" shared-text
expect 66 "exitcode=66 suppressions=$suppressions" shared-pointer
for entry in 'race:_M_release' 'race:std::'; do
  echo "$entry" >"$wider"
  expect 0 "exitcode=66 suppressions=$wider" shared-pointer
done
exit $failed
