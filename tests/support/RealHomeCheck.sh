#!/usr/bin/env bash
# real-home.sh over a home of its own: every change anywhere in the home fails the comparison, a change in
# the project's trees that lie in it does not.
#   RealHomeCheck.sh PATH-OF-real-home.sh
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# row NAME EXPECTED-STATUS CHANGE: the change is made in a fresh home between the record and the comparison.
row() {
  local name=$1 expected=$2 change=$3 home="$work/home" status=0
  rm -rf "$home"
  mkdir -p "$home/.config/tool" "$home/.pyenv/versions/3.11/lib" "$home/Library" "$home/src/project/build"
  echo "alias ll='ls -l'" >"$home/.bashrc"
  echo settings >"$home/.config/tool/settings"
  echo module >"$home/.pyenv/versions/3.11/lib/module.py"
  echo object >"$home/src/project/build/object.o"
  ln -s .bashrc "$home/.profile"
  local folders=("$home/src/project" "$home/src/project/build")
  QUENLOW_CHECKED_HOME="$home" "$check" record "$work/listing" "${folders[@]}" >/dev/null
  (cd "$home" && eval "$change")
  QUENLOW_CHECKED_HOME="$home" "$check" compare "$work/listing" "${folders[@]}" >"$work/out" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL ($name): comparison ended with $status, expected $expected"
    cat "$work/out"
    failures=$((failures + 1))
  fi
}

row "nothing changed" 0 ":"
row "a top-level file rewritten, same size" 1 "echo \"alias ll='ls -L'\" >.bashrc"
row "a file deep in another top-level folder changed" 1 "echo modulf >.pyenv/versions/3.11/lib/module.py"
row "a file made in another top-level folder" 1 "touch .pyenv/versions/3.11/lib/new.py"
row "a file made at the top" 1 "touch .Xauthority"
row "a folder made at the top" 1 "mkdir .dbus"
row "a file removed" 1 "rm .config/tool/settings"
row "a mode changed" 1 "chmod 600 .bashrc"
row "contents changed and the time set back" 1 "touch -r .bashrc $work/time; echo \"alias ll='ls -L'\" >.bashrc; touch -r $work/time .bashrc"
row "a symbolic link pointed elsewhere" 1 "ln -sfn .config .profile"
row "the build tree written" 0 "echo changed >src/project/build/object.o; touch src/project/build/new.o"
row "a second build tree made in the source tree" 0 "mkdir -p src/project/build-asan && touch src/project/build-asan/x.o"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "every change in the home showed, none in the project's trees"
