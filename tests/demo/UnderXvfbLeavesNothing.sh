#!/usr/bin/env bash
# scripts/under-xvfb over a stand-in xvfb-run that behaves as xvfb-run does where it matters here: unless
# given an authority file it makes a folder for the display's cookie in the temporary folder; it leaves its
# display server behind and fails its clean-up ("problem while cleaning up temporary directory", status 5,
# the folder left); and a signal ends it without any clean-up. Each row ends the run its own way: the
# command ends (xvfb-run's status comes through), or under-xvfb gets a terminating signal or SIGKILL. Once
# under-xvfb has ended, neither xvfb-run, its display server nor the command may be left running, and
# nothing of the run may be left in the temporary folder.
#   UnderXvfbLeavesNothing.sh PATH-OF-under-xvfb
set -euo pipefail
under_xvfb=$1
work=$(mktemp -d)
cleanup() {
  local file
  for file in "$work"/*/*.pid; do
    [ -f "$file" ] && kill -KILL "$(cat "$file")" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/bin"
cat >"$work/bin/xvfb-run" <<'STANDIN'
#!/bin/sh
echo $$ >"$ROW/xvfb-run.pid"
auth=""
while [ $# -gt 0 ]; do
  case $1 in
    -a) shift ;;
    -s) shift 2 ;;
    -f) auth=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "$auth" ]; then
  auth="$(mktemp -d -t xvfb-run.XXXXXX)/Xauthority"
  touch "$auth"
fi
# The display server it leaves behind: a process of its own, which outlives this one.
sleep 600 </dev/null >/dev/null 2>&1 &
echo $! >"$ROW/server.pid"
XAUTHORITY=$auth "$@" >/dev/null 2>&1
echo "xvfb-run: problem while cleaning up temporary directory" >&2
exit 5
STANDIN
chmod +x "$work/bin/xvfb-run"

# Gone, or a zombie waiting for whoever reaps orphans here.
gone() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  [ "$(echo "${stat##*) }" | cut -d' ' -f1)" = Z ]
}

# within COMMAND...: whether the command succeeds before the row's deadline (a guard against a hang, far
# beyond what the run needs; every wait of a row shares it, so a failing row ends in its time).
within() {
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

nothing_left() {
  [ -z "$(ls -A "$work/tmp")" ]
}

failures=0
fail() {
  echo "FAIL ($row): $*"
  failures=$((failures + 1))
}

# row: how the run ends (end: the command ends by itself; otherwise the signal under-xvfb gets), and the
# status under-xvfb must end with.
for spec in end:5 TERM:130 INT:130 QUIT:130 HUP:130 KILL:137; do
  row=${spec%%:*}
  expected=${spec##*:}
  export ROW="$work/$row"
  mkdir "$ROW" "$work/tmp"
  deadline=$((SECONDS + 15))
  if [ "$row" = end ]; then
    command=(sh -c 'echo $$ >"$ROW/command.pid"')
  else
    command=(sh -c 'echo $$ >"$ROW/command.pid"; exec sleep 600')
  fi
  # With job control, as from a terminal: a job started without it ignores SIGINT and SIGQUIT.
  set -m
  PATH="$work/bin:$PATH" TMPDIR="$work/tmp" "$under_xvfb" "${command[@]}" 2>/dev/null &
  pid=$!
  set +m
  if [ "$row" != end ]; then
    if ! within test -s "$ROW/command.pid"; then
      fail "the command did not start"
    fi
    kill "-$row" "$pid"
  fi
  status=0
  within gone "$pid" || fail "under-xvfb did not end on SIG$row"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
  # After SIGKILL what under-xvfb started is ended by what outlives it, a moment later.
  for file in "$ROW"/*.pid; do
    name=$(basename "$file" .pid)
    within gone "$(cat "$file")" || fail "$name (pid $(cat "$file")) outlived under-xvfb"
  done
  within nothing_left || fail "left in the temporary folder: $(cd "$work/tmp" && find . -mindepth 1)"
  # The next row starts clean whatever this one left.
  for file in "$ROW"/*.pid; do
    kill -KILL "$(cat "$file")" 2>/dev/null || true
  done
  rm -rf "$work/tmp"
done

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "every run ended with what it started, nothing left in the temporary folder; status 5 came through"
