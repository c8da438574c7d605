#!/usr/bin/env bash
# Builds a mark-certificate test chain in the given folder with the openssl command: a root, an
# intermediate and several leaves that carry an SVG logo in a logotype extension (RFC 3709) as a
# "data:image/svg+xml;base64," address. Every leaf is valid from now for 30 days; the CAs for 10 years.
#   leaf.pem          brand.example and www.brand.example, gzip-compressed safe logo
#   leaf_plain.pem    brand.example, uncompressed safe logo with a charset parameter
#   leaf_script.pem   brand.example, logo with a script
#   leaf_nologo.pem   brand.example, no logotype extension
#   leaf_sub.pem      only sub.brand.example and *.brand.example
#   other_leaf.pem    brand.example, signed by a second intermediate of a second root
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

cat > ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

make_ca() { # name subject issuer-name(or empty) extension
    key "$1.key"
    if [ -z "$3" ]; then
        openssl req -x509 -new -key "$1.key" -subj "/CN=$2" -days 3650 -config ca.cnf -extensions "$4" -out "$1.pem"
    else
        openssl req -new -key "$1.key" -subj "/CN=$2" -config ca.cnf -out "$1.csr"
        openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 3650 \
            -extfile ca.cnf -extensions "$4" -out "$1.pem" 2>/dev/null
    fi
}

make_leaf() { # name issuer san logo-address(or empty)
    key "$1.key"
    openssl req -new -key "$1.key" -subj "/CN=Brand Example/O=Brand Example" -config ca.cnf -out "$1.csr"
    {
        echo "[leaf]"
        echo "basicConstraints = critical,CA:FALSE"
        echo "keyUsage = critical,digitalSignature"
        echo "extendedKeyUsage = 1.3.6.1.5.5.7.3.31"
        echo "subjectAltName = $3"
        if [ -n "$4" ]; then
            echo "1.3.6.1.5.5.7.1.12 = ASN1:SEQUENCE:logotype"
            echo "[logotype]"
            echo "subject = EXPLICIT:2C,SEQUENCE:direct"
            echo "[direct]"
            echo "image = SEQUENCE:images"
            echo "[images]"
            echo "first = SEQUENCE:image"
            echo "[image]"
            echo "details = SEQUENCE:details"
            echo "[details]"
            echo "mediaType = IA5STRING:image/svg+xml"
            echo "hashes = SEQUENCE:hashes"
            echo "uris = SEQUENCE:uris"
            echo "[hashes]"
            echo "first = SEQUENCE:hash"
            echo "[hash]"
            echo "algorithm = SEQUENCE:sha256"
            echo "value = FORMAT:HEX,OCTETSTRING:$(printf '%s' "$4" | openssl dgst -sha256 -r | cut -d' ' -f1)"
            echo "[sha256]"
            echo "oid = OID:sha256"
            echo "[uris]"
            echo "first = IA5STRING:$4"
        fi
    } > "$1.cnf"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 \
        -extfile "$1.cnf" -extensions leaf -out "$1.pem" 2>/dev/null
}

safe_svg='<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny-ps" viewBox="0 0 64 64"><title>Brand Example</title><defs><linearGradient id="g"><stop offset="0" stop-color="#08f"/><stop offset="1" stop-color="#0f8"/></linearGradient></defs><circle cx="32" cy="32" r="30" fill="url(#g)"/></svg>'
script_svg='<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><script>fetch("https://tracker.example/")</script><rect width="64" height="64"/></svg>'

packed="data:image/svg+xml;base64,$(printf '%s' "$safe_svg" | gzip -9 -n -c | base64 -w0)"
plain="data:image/svg+xml;charset=utf-8;base64,$(printf '%s' "$safe_svg" | base64 -w0)"
script="data:image/svg+xml;base64,$(printf '%s' "$script_svg" | base64 -w0)"
printf '%s' "$safe_svg" > safe.svg

make_ca root "Test Mark Root" "" root
make_ca intermediate "Test Mark Issuing CA" root intermediate
make_ca other_root "Other Mark Root" "" root
make_ca other_intermediate "Other Mark Issuing CA" other_root intermediate

make_leaf leaf intermediate "DNS:brand.example,DNS:www.brand.example" "$packed"
make_leaf leaf_plain intermediate "DNS:brand.example" "$plain"
make_leaf leaf_script intermediate "DNS:brand.example" "$script"
make_leaf leaf_nologo intermediate "DNS:brand.example" ""
make_leaf leaf_sub intermediate "DNS:sub.brand.example,DNS:*.brand.example" "$packed"
make_leaf other_leaf other_intermediate "DNS:brand.example" "$packed"

openssl x509 -in root.pem -outform DER | openssl dgst -sha256 -r | cut -d' ' -f1 > root.sha256
rm -f ./*.csr ./*.srl
