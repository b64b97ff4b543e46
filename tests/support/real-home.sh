#!/bin/sh
# The tests leave the account's real home as they found it. The home is the one the user database names,
# not $HOME: ctest gives every test a HOME of its own, but some libraries (Mesa's shader cache) look the
# account up instead.
#   real-home.sh record <listing>    before any test runs
#   real-home.sh compare <listing>   after every test has run; fails on any difference
# The listing holds the names at the top of the home and, with their times and sizes, everything below the
# folders where programs keep caches, settings and data (.cache, .config, .local) and the product's own
# Library; other tools' folders at the top are not looked into.
set -eu
mode=$1
listing=$2

home=$(getent passwd "$(id -u)" | cut -d: -f6)
if [ -z "$home" ] || [ ! -d "$home" ]; then
    echo "the account has no home folder in the user database: nothing to check" >&2
    exit 0
fi

list() {
    cd "$home"
    find . -mindepth 1 -maxdepth 1 -printf '%y %p\n'
    for folder in .cache .config .local Library; do
        if [ -d "$folder" ]; then
            find "$folder" -xdev -mindepth 1 -printf '%y %p %T@ %s\n'
        fi
    done
}

case $mode in
record)
    list | LC_ALL=C sort >"$listing"
    echo "$(wc -l <"$listing") entries of $home recorded"
    ;;
compare)
    if [ ! -f "$listing" ]; then
        echo "no listing of $home was recorded before the tests ($listing)" >&2
        exit 1
    fi
    now=$(mktemp)
    trap 'rm -f "$now"' EXIT
    list | LC_ALL=C sort >"$now"
    if ! cmp -s "$listing" "$now"; then
        echo "the account's real home $home changed while the tests ran (- before, + after):" >&2
        diff "$listing" "$now" | grep '^[<>]' | sed -e 's/^</-/' -e 's/^>/+/' >&2
        exit 1
    fi
    echo "$home unchanged ($(wc -l <"$now") entries)"
    ;;
*)
    echo "usage: real-home.sh record|compare <listing>" >&2
    exit 2
    ;;
esac
