#!/usr/bin/env bash
# The build's legal-notices step, run as the build runs it (given here as its command line), with no runtime
# folder in the environment, as in a build outside a desktop session: it writes its document and leaves
# nothing in the temporary folder (Qt makes a runtime folder there when it has none, and leaves it).
#   NoticesStepLeavesNothing.sh COMMAND...
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" "$@" "$work/notices.pdf" "{fmt}=/usr/share/doc/libfmt-dev/copyright"
if [ ! -s "$work/notices.pdf" ]; then
  echo "FAIL: no document written"
  exit 1
fi
if [ -n "$(ls -A "$work/tmp")" ]; then
  echo "FAIL: left in the temporary folder: $(cd "$work/tmp" && find . -mindepth 1)"
  exit 1
fi
echo "the notices written, nothing left in the temporary folder"
