#!/usr/bin/env bash
# The tests leave the account's real home as they found it. The home is the one the user database names,
# not $HOME: ctest gives every test a HOME of its own, but some libraries (Mesa's shader cache) look the
# account up instead.
#   real-home.sh record <listing> [<folder>...]    before any test runs
#   real-home.sh compare <listing> [<folder>...]   after every test has run; fails on any difference
# The listing holds everything in the home at any depth: each entry's type and path, and for all but
# folders its size and its modification and change times (so new contents, a new mode or owner, or a
# modification time set back all show). A folder's own times are left out: they change with what is made
# or removed in it, which shows by itself. The <folder>s are left out where they lie in the home: the
# project's source and build trees, which the builds and the tests write to by design. Nothing else in a
# home changes by itself while the tests run (CI's home as root included); a change that another program
# of the account makes meanwhile (a shell's history, an editor's files) fails the check as well, and shows
# in its output.
# QUENLOW_CHECKED_HOME checks that folder in place of the account's home (for the check's own test).
set -euo pipefail
mode=$1
listing=$2
shift 2

home=${QUENLOW_CHECKED_HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
if [ -z "$home" ] || [ ! -d "$home" ]; then
    echo "the account has no home folder in the user database: nothing to check" >&2
    exit 0
fi
home=$(cd "$home" && pwd -P)

# The folders left out, as find names them from the home.
pruned=()
for folder in "$@"; do
    real=$(cd "$folder" 2>/dev/null && pwd -P) || real=$folder
    case $real in
    "$home")
        echo "$home is the project's own tree: nothing to check" >&2
        exit 0
        ;;
    "$home"/*) pruned+=(-path "./${real#"$home"/}" -prune -o) ;;
    esac
done

list() {
    cd "$home"
    find . -mindepth 1 "${pruned[@]}" \( -type d -printf '%y %p\n' \) -o -printf '%y %p %s %T@ %C@\n' |
        LC_ALL=C sort
}

case $mode in
record)
    list >"$listing"
    echo "$(wc -l <"$listing") entries of $home recorded"
    ;;
compare)
    if [ ! -f "$listing" ]; then
        echo "no listing of $home was recorded before the tests ($listing)" >&2
        exit 1
    fi
    now=$(mktemp)
    trap 'rm -f "$now"' EXIT
    list >"$now"
    if ! cmp -s "$listing" "$now"; then
        echo "the account's real home $home changed while the tests ran (- before, + after):" >&2
        diff "$listing" "$now" | grep '^[<>]' | sed -e 's/^</-/' -e 's/^>/+/' | head -n 100 >&2
        exit 1
    fi
    echo "$home unchanged ($(wc -l <"$now") entries)"
    ;;
*)
    echo "usage: real-home.sh record|compare <listing> [<folder>...]" >&2
    exit 2
    ;;
esac
