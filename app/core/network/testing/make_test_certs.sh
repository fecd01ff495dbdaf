#!/usr/bin/env bash
# Makes the certificates of the TLS tests in the folder given as $1:
#   pinned_root.pem      "Test Amazon Root CA" (stands in for a pinned root)
#   intermediate.pem     "Test Amazon Issuing CA", signed by the pinned root
#   other_root.pem       "Corporate Inspection CA" (an intercepting proxy's root)
#   <leaf>.pem/.key for: valid (under the intermediate), expired, future,
#   wrong_host, foreign (under other_root). Each leaf's chain file
#   <leaf>_chain.pem holds the leaf and its issuers up to the root.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

cat > ca.cnf <<'CNF'
[ ca ]
default_ca = test_ca
[ test_ca ]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[ any ]
commonName = supplied
organizationName = optional
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = unused
[ root_ext ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ intermediate_ext ]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ leaf_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
authorityKeyIdentifier = keyid
[ wrong_host_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:audio.wrong.example
authorityKeyIdentifier = keyid
CNF
: > index.txt
echo 1000 > serial

root() {  # name subject
  key "$1.key"
  openssl req -new -x509 -config ca.cnf -key "$1.key" -subj "$2" -days 3650 -extensions root_ext -out "$1.pem"
}
sign() {  # name subject issuer extensions start end
  key "$1.key"
  openssl req -new -config ca.cnf -key "$1.key" -subj "$2" -out "$1.csr"
  openssl ca -batch -config ca.cnf -notext -cert "$3.pem" -keyfile "$3.key" -extensions "$4" \
    -startdate "$5" -enddate "$6" -in "$1.csr" -out "$1.pem" 2>/dev/null
}

now_minus() { date -u -d "$1" +%Y%m%d%H%M%SZ; }
start=$(now_minus "-1 day")
end=$(now_minus "+1 year")

root pinned_root "/O=Test Amazon/CN=Test Amazon Root CA"
root other_root "/O=Corporate/CN=Corporate Inspection CA"
sign intermediate "/O=Test Amazon/CN=Test Amazon Issuing CA" pinned_root intermediate_ext "$start" "$(now_minus '+2 years')"
sign valid "/CN=localhost" intermediate leaf_ext "$start" "$end"
sign expired "/CN=localhost" intermediate leaf_ext "$(now_minus '-2 years')" "$(now_minus '-1 year')"
sign future "/CN=localhost" intermediate leaf_ext "$(now_minus '+1 year')" "$(now_minus '+2 years')"
sign wrong_host "/CN=audio.wrong.example" intermediate wrong_host_ext "$start" "$end"
sign foreign "/CN=localhost" other_root leaf_ext "$start" "$end"

for leaf in valid expired future wrong_host; do
  cat "$leaf.pem" intermediate.pem pinned_root.pem > "${leaf}_chain.pem"
done
cat foreign.pem other_root.pem > foreign_chain.pem
