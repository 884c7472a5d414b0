#!/usr/bin/env python3
# NetConstGen: makes the servers' key material and writes it where the client and
# the test peers read it.
#
# The client talks only to our own servers, so the Diffie-Hellman group, the
# cipher's mixing constants and the credential key are ours to choose. This tool
# chooses them once; its output is committed and changes only when it runs again:
#   Net/Const/NetConstData.cpp     the public halves the client carries
#   Tests/Peers/PeerConstData.cpp  the private halves (y, the RSA private key) that
#                                  only the test peers may know
# It needs the openssl command-line tool (Debian package openssl).
#   python3 Tests/Fixtures/NetConstGen.py [repository root]
import os
import secrets
import subprocess
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True).stdout


def le_bytes(value, count):
    return value.to_bytes(count, "little")


def c_bytes(data, indent="    "):
    lines = []
    for at in range(0, len(data), 16):
        lines.append(indent + ", ".join("0x%02X" % b for b in data[at:at + 16]) + ",")
    return "\n".join(lines)


# The group: a 512-bit safe prime p (top bit set) and generator 2; the server's
# secret y and public value Y = g^y mod p.
while True:
    p = int(openssl("prime", "-generate", "-bits", "512", "-safe").decode().strip())
    if p >> 511 == 1:
        break
g = 2
y = secrets.randbits(512) % (p - 2) + 1
Y = pow(g, y, p)
block = le_bytes(1, 4) + le_bytes(g, 4) + le_bytes(p, 64) + le_bytes(Y, 64)
assert len(block) == 136

# Ten 32-bit mixing constants of the session key schedule.
mix = [secrets.randbits(32) for _ in range(10)]

# The 2,048-bit RSA key of the credential encryption (exponent 65537).
while True:
    pem = openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                  "-pkeyopt", "rsa_keygen_pubexp:65537")
    n = int(openssl("rsa", "-modulus", "-noout", data=pem).decode().strip().split("=")[1], 16)
    if n >> 2047 == 1:
        break
e = 65537

with open(os.path.join(root, "Net", "Const", "NetConstData.cpp"), "w") as f:
    f.write("""// NetConstData: the values of NetConst, written by Tests/Fixtures/NetConstGen.py.
// Do not edit by hand: run the generator again, which also writes the private
// halves for the test peers, so both sides always agree.
#include "Net/Const/NetConst.h"

const uint8_t g_netDhParams[NET_DH_PARAMS_BYTES] = {
%s
};

const uint32_t g_netCryptMix[NET_CRYPT_MIX_WORDS] = {
%s
};

const uint8_t g_netRsaModulus[NET_RSA_MODULUS_BYTES] = {
%s
};

const uint8_t g_netRsaExponent[NET_RSA_EXPONENT_BYTES] = {
%s
};
""" % (c_bytes(block), "\n".join("    " + ", ".join("0x%08X" % m for m in mix[k:k + 5]) + "," for k in (0, 5)), c_bytes(le_bytes(n, 256)),
       c_bytes(le_bytes(e, 3))))

pem_lines = "\n".join('    "%s\\n"' % line for line in pem.decode().strip().splitlines())
with open(os.path.join(root, "Tests", "Peers", "PeerConstData.cpp"), "w") as f:
    f.write("""// PeerConstData: the servers' private halves of NetConst, written by
// Tests/Fixtures/NetConstGen.py together with Net/Const/NetConstData.cpp. Only the
// test peers link them; the client never sees them.
#include "Tests/Peers/PeerCrypt.h"

// The server's Diffie-Hellman secret y (Y = g^y mod p), least significant byte first.
const uint8_t g_peerDhSecret[PEER_DH_SECRET_BYTES] = {
%s
};

// The RSA private key of the credential encryption, PEM (PKCS #8).
const char g_peerRsaPrivateKeyPem[] =
%s;
""" % (c_bytes(le_bytes(y, 64)), pem_lines))
print("wrote Net/Const/NetConstData.cpp and Tests/Peers/PeerConstData.cpp")
