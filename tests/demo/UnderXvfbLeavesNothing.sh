#!/usr/bin/env bash
# scripts/under-xvfb over an xvfb-run that leaves its display server behind and fails its clean-up, as
# xvfb-run does ("problem while cleaning up temporary directory", status 5): the status comes through and
# nothing it started is left once the script has ended.
#   UnderXvfbLeavesNothing.sh PATH-OF-under-xvfb
set -euo pipefail
under_xvfb=$1
work=$(mktemp -d)
left=""
cleanup() {
  [ -n "$left" ] && kill -KILL "$left" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/bin"
cat > "$work/bin/xvfb-run" <<'STANDIN'
#!/bin/sh
# The display server it leaves behind: a process of its own, which outlives this one.
sleep 600 </dev/null >/dev/null 2>&1 &
echo $! > "$LEFT_PID_FILE"
"$@" >/dev/null 2>&1
echo "xvfb-run: problem while cleaning up temporary directory" >&2
exit 5
STANDIN
chmod +x "$work/bin/xvfb-run"

status=0
PATH="$work/bin:$PATH" LEFT_PID_FILE="$work/left" "$under_xvfb" true 2>/dev/null || status=$?
left=$(cat "$work/left")
if [ "$status" -ne 5 ]; then
  echo "FAIL: exit status $status, xvfb-run's was 5"
  exit 1
fi

# Gone, or a zombie waiting for whoever reaps orphans here.
gone() {
  local stat
  stat=$(cat "/proc/$left/stat" 2>/dev/null) || return 0
  [ "$(echo "${stat##*) }" | cut -d' ' -f1)" = Z ]
}
deadline=$((SECONDS + 20))
until gone || [ "$SECONDS" -ge "$deadline" ]; do
  sleep 0.1
done
if ! gone; then
  echo "FAIL: the display server xvfb-run left (pid $left) outlived the run"
  exit 1
fi
echo "the left display server ended with the run; status 5 came through"
