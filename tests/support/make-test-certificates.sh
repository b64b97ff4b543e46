#!/bin/sh
# Makes the loopback service's certificates: a test authority, a server certificate it signs for the names
# the tests give the service (production and the "test" and "dogfood" environments, all under localhost),
# one it signs for another name, and a self-signed one nobody trusts.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
signed() { # name, subject alternative names
    key "$1.key"
    openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
        "$2" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile "$1.ext" \
        -out "$1.pem" 2>/dev/null
}
key ca.key
openssl req -x509 -new -key ca.key -subj "/CN=Loopback Test Authority" -days 3650 -out ca.pem
names="DNS:stream.localhost,DNS:collect.localhost,DNS:stream-test.localhost,DNS:collect-test.localhost"
names="$names,DNS:stream-dogfood.localhost,DNS:collect-dogfood.localhost"
signed server "$names"
signed wronghost "DNS:elsewhere.invalid"
key untrusted.key
openssl req -x509 -new -key untrusted.key -subj "/CN=stream.localhost" -addext "subjectAltName=$names" \
    -days 3650 -out untrusted.pem
