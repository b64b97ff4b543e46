#!/usr/bin/env bash
# `scripts/demo --windowless` when the demonstration's loopback server for the usage uploads cannot start
# (its key pair missing): the demonstration says why and ends with 2 before any mode runs. The script runs
# in a tree of its own whose set-up and build are stand-ins that do nothing, and whose bundles hold the
# build's program, given a certificate folder that does not exist.
#   WindowlessWithoutServer.sh PATH-OF-scripts/demo PATH-OF-THE-BUILD'S-sim/demo
set -euo pipefail
script=$1
bundles=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/build" "$work/bin"
ln -s "$script" "$tree/scripts/demo"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$tree/scripts/setup" "$work/bin/cmake"
touch "$tree/build/CMakeCache.txt"
for bundle in Quenlow.app Tamsel.app; do
  mkdir -p "$tree/build/sim/demo/$bundle/Contents/MacOS"
  cat >"$tree/build/sim/demo/$bundle/Contents/MacOS/quenlow-demo" <<PROGRAM
#!/bin/sh
exec "$bundles/$bundle/Contents/MacOS/quenlow-demo" "\$@" --certificates "$work/no-certificates"
PROGRAM
  chmod +x "$tree/build/sim/demo/$bundle/Contents/MacOS/quenlow-demo"
done

status=0
PATH="$work/bin:$PATH" TMPDIR="$work" "$tree/scripts/demo" --windowless >"$work/out" 2>"$work/err" || status=$?
failed=0
if [ "$status" -ne 2 ]; then
  echo "FAIL: exit status $status, expected 2"
  failed=1
fi
if ! grep -q "loopback server cannot start: no readable key pair in $work/no-certificates" "$work/err"; then
  echo "FAIL: its error output does not say why"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "its output:"
  cat "$work/out" "$work/err"
  exit 1
fi
echo "no loopback server: the demonstration said why and ended with 2"
