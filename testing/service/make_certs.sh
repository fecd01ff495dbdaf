#!/usr/bin/env bash
# Makes the TLS identity of the double's audio listener in the folder $1:
#   ca.pem                  a test root, made afresh each time (its key is
#                           deleted once it has signed, so it signs nothing else)
#   server.pem, server.key  the listener's certificate for 127.0.0.1 and
#                           localhost, issued by that root
#   untrusted.pem, untrusted.key  the same names issued by a second root whose
#                           key is thrown away, with that root in the chain, as
#                           an intercepting proxy presents it: what the audio
#                           network shows when a test makes it untrusted (faults.mjs)
# Same approach as the TLS tests' certificates: P-256 keys, openssl only.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
umask 077
rm -f ca.pem ca.key server.pem server.key server.csr server.ext untrusted.pem untrusted.key other-ca.pem other-ca.key

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

# root <name>: a self-signed test root <name>.pem with its key <name>.key.
root() {
  key "$1.key"
  openssl req -new -x509 -key "$1.key" -subj "/O=Yosk Service Double/CN=$2" -days 30 \
    -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$1.pem" 2>/dev/null
}
# leaf <name> <root>: <name>.pem and <name>.key for 127.0.0.1 and localhost.
leaf() {
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=localhost" -out "$1.csr" 2>/dev/null
  cat > "$1.ext" <<'EXT'
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
EXT
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

root ca "Yosk Service Double Test CA"
leaf server ca
root other-ca "Yosk Service Double Untrusted CA"
leaf untrusted other-ca
cat other-ca.pem >>untrusted.pem

rm -f ca.key other-ca.key other-ca.pem
chmod 0644 ca.pem
