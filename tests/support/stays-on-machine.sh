#!/bin/sh
# Runs a program under strace and fails when it, or any process it starts, connects to an address off the
# machine (a name server's included): every connect() must go to a loopback address or a local socket.
#   stays-on-machine.sh <log file> <program> [arguments...]
set -u
log=$1
shift
strace -f -qq -e trace=connect -o "$log" "$@"
status=$?
if [ "$status" -ne 0 ]; then
    echo "the program failed with status $status" >&2
    exit "$status"
fi
if ! grep -q -E 'sa_family=AF_INET6?,' "$log"; then
    echo "no Internet connection at all in $log: nothing was checked" >&2
    exit 1
fi
off=$(grep -E 'sa_family=AF_INET6?,' "$log" |
    grep -v -E 'inet_addr\("127\.|inet_pton\(AF_INET6, "(::1|::ffff:127\.[0-9.]+)"' || true)
if [ -n "$off" ]; then
    echo "connections off the machine:" >&2
    echo "$off" >&2
    exit 1
fi
echo "$(grep -c -E 'sa_family=AF_INET6?,' "$log") Internet connections, all on the machine"
