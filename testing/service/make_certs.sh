#!/usr/bin/env bash
# Makes the TLS identity of the double's audio listener in the folder $1:
#   ca.pem                  a test root, made afresh each time (its key is
#                           deleted once it has signed, so it signs nothing else)
#   server.pem, server.key  the listener's certificate for 127.0.0.1 and
#                           localhost, issued by that root
# Same approach as the TLS tests' certificates: P-256 keys, openssl only.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
umask 077
rm -f ca.pem ca.key server.pem server.key server.csr server.ext

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -new -x509 -key ca.key -subj "/O=Yosk Service Double/CN=Yosk Service Double Test CA" -days 30 \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem 2>/dev/null

key server.key
openssl req -new -key server.key -subj "/CN=localhost" -out server.csr 2>/dev/null
cat > server.ext <<'EXT'
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 30 \
  -extfile server.ext -out server.pem 2>/dev/null

rm -f ca.key server.csr server.ext
chmod 0644 ca.pem
