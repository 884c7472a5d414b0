// PeerConstData: the servers' private halves of NetConst, written by
// Tests/Fixtures/NetConstGen.py together with Net/Const/NetConstData.cpp. Only the
// test peers link them; the client never sees them.
#include "Tests/Peers/PeerCrypt.h"

// The server's Diffie-Hellman secret y (Y = g^y mod p), least significant byte first.
const uint8_t g_peerDhSecret[PEER_DH_SECRET_BYTES] = {
    0x66, 0xDA, 0xC8, 0x53, 0x19, 0x59, 0xD0, 0xCE, 0xA1, 0x95, 0xE8, 0xF2, 0x47, 0x3D, 0xA1, 0xB3,
    0xFD, 0x20, 0x6C, 0x5D, 0x05, 0x63, 0x65, 0xC9, 0x43, 0xC0, 0xED, 0x30, 0x74, 0x23, 0xE3, 0x30,
    0xC6, 0xC9, 0xDF, 0x3A, 0xF1, 0x46, 0x2A, 0xCD, 0x57, 0x9F, 0xC7, 0xA6, 0x9E, 0xAA, 0x68, 0x3F,
    0x2C, 0x81, 0xF4, 0xE0, 0xFB, 0xC3, 0xF9, 0xB8, 0xF9, 0x43, 0x7B, 0xF2, 0x29, 0x68, 0xDD, 0x8A,
};

// The RSA private key of the credential encryption, PEM (PKCS #8).
const char g_peerRsaPrivateKeyPem[] = "-----BEGIN PRIVATE KEY-----\n"
                                      "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCcdOCcONL+0sQl\n"
                                      "XyrV0QEbHvLJ1WbpR6EnmtV0+nHd7cwzbjY6YsM4Hg225Z9vGvna6+K7OhfEC0Qd\n"
                                      "p+7IKgUHKSDtBQW6NdPTWKhMLDDyt13FCiiI1OVkgX87oKIDak8WUtzImYplcjUM\n"
                                      "s1iPEfPll6ZAQ/WMiqjOgranMUqy9dm6AczwjPITqHd4ZkbTDHbVndaW9u0ka7R7\n"
                                      "IWbLUryPALdm2Wbxv+CTrleyNdlUbIY25AM5aBdumClenRqLpyvwasF1TeLMJeHK\n"
                                      "Rp0sMPadt128MJmAuM/QG1W2SFAFNwkGFtmmeU1/TSZHsaIWVG84jfHKlK8cnNMF\n"
                                      "53+f1dRnAgMBAAECggEAAxAasZQ/NTPlGSIy0XrE/cXuVNszp496bS8PzLl2bzTP\n"
                                      "kZYvw5bZYYjdFd6K737ks0944ddyTak2zSnTd+GytYAtn9ZAVXPmULXknZEj6CyE\n"
                                      "zm2ze3JHh18toXo0kcKMB9DZd6fh2LiSp0v/iNV+I9mDLLDn5rd0NI7EiqNhZf14\n"
                                      "TjV9BT3la0yHUogLHH1JaKPYoX2jjP9kvSWlDpmbTXYFTdli1dY9y+WyosvM+42N\n"
                                      "4hyLhrQQt4P3er8ceZKYJ5SAd4N7XO5NXanOy0RJiP7fauPIo8hktu6VnncjMYpm\n"
                                      "f9cRQaS9cUh41Cm1x2cd15ZrE4vwQkWCYFTkX4ggUQKBgQDMnuXWgbOXkwEhHIBi\n"
                                      "Py0kgWyEmEoWIK+FuWMDOiL7WZNk7jSyLJiUOYoNCgHaJ+GsIMab+CASXR4gIuGm\n"
                                      "F3SuZxnY9ewP7mTJT0MJrnzuK4rx4okHKiJD56IF5k80N6QPei26rf6GwSJm7hhD\n"
                                      "dfnMjlhha0O61qJjrsqH0FHNCQKBgQDDvfgAQ5Ewwuio9BF2VFd13DkMSnGSDIaP\n"
                                      "nyXnzui9moaClaMsPtpaF5lPi/tfrVVKSk6Pgs84CFyBm8n6AQ2hne+6AOOLWe4h\n"
                                      "d2NCqmHdfXcp2jaH2XmD3KRNAk3HQ/pTFqwLeWDR6XuJJmlLP80ePAPyjJtrJxjV\n"
                                      "iFgWp09h7wKBgHdv8JyrDJdXGXuoVVADrGf4m80xz1znK00VDzRdBPpOKPjrChtO\n"
                                      "aKlshKZjxvz99n4wi32S8bWGYQVFFw2J93OtfqrjsS0DbBUNjQXjscyb4fia0H08\n"
                                      "HNAiLrLe4jCKodre6D5lPYKOzXPjWopWHL9H/1Kt99ThX9xrtJBeCsFxAoGAN2FR\n"
                                      "/1EejPs4NEUJg78NF618/ns5cqbUk2HlqZYixzInCF8p0WTfBkpS9+yU7FbwIJqx\n"
                                      "a20JD8Nd2NWo6XDO2IEEyE1kE5MYCqPqk3v9QFs1EcRJVVo0RRhx68/RDaWv9z4c\n"
                                      "4wouWHWEnCMf+0hL0lgMjd02Q7TGE/QFaDNiBEUCgYEAgdcPTCVcPEbnhvSedFls\n"
                                      "XDrMG5QwwMX5vSnpt2N12o58bjzax+Dguu8r9Zt5g3iHE6azrDzlSzziJPjHgurv\n"
                                      "p1RxUHnSAsTXjNKhrH3e9AS5MqBTYlIhzJG7jk4Df3L7YKAKpxXAuU5laZAMn7oT\n"
                                      "GlK15VFfDMkggDKI1C+y18A=\n"
                                      "-----END PRIVATE KEY-----\n";
