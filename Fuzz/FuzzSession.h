// FuzzSession: an encrypted message connection whose key exchange the harness
// finishes by hand, so that a target's input reaches the parser as the server's
// plain stream (the harness encrypts it with the peer's cipher), handed over in the
// blocks FuzzChunks cut. Included by targets that the build links with the peer's
// cipher sources (PeerConstData.cpp, PeerCrypt.cpp).
#pragma once

#include "Fuzz/FuzzChunks.h"
#include "Net/Const/NetConst.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Peers/PeerCrypt.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace FuzzSession {

inline void Check(bool ok) {
    if (!ok)
        abort();
}

// The start-up's check that the peer's cipher library is there.
inline void RequirePeerCrypt() {
    const std::string missing = PeerCryptError();
    if (!missing.empty()) {
        fprintf(stderr, "%s\n", missing.c_str());
        abort();
    }
}

inline uint32_t Notify(void*, uint32_t) {
    return 1;
}

// A connection of the protocol past its key exchange; the payload is encrypted in
// place with the session's key.
inline MsgConn* Open(uint32_t protocol, void* context, std::vector<uint8_t>* payload) {
    static const uint8_t kSecret[MSG_KEY_BYTES] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
    static const uint8_t kN[MSG_KEY_BYTES] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96,
                                              0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0, 0x11, 0x22, 0x33, 0x44};
    MsgConn* mc = MsgConnCreate(nullptr, protocol, Notify, 0, nullptr, sizeof(kSecret), kSecret);
    Check(mc != nullptr);
    uint8_t reply[2 + MSG_KEY_BYTES] = {MSG_HANDSHAKE_KEY_REPLY, (uint8_t)MSG_HANDSHAKE_KEY_REPLY_BYTES};
    std::copy(kN, kN + MSG_KEY_BYTES, reply + 2);
    Check(MsgConnReceive(mc, reply, sizeof(reply), context) == 1);
    uint8_t key[MSG_KEY_BYTES];
    for (unsigned k = 0; k < MSG_KEY_BYTES; ++k)
        key[k] = kSecret[k] ^ kN[k];
    PeerCipher cipher;
    PeerCipherInit(&cipher, key, sizeof(key), g_netCryptMix);
    if (!payload->empty())
        PeerCipherCrypt(&cipher, payload->size(), payload->data(), payload->data());
    return mc;
}

// Feeds the encrypted payload in its blocks; once a block is refused, every later one
// must be refused too.
inline void Feed(MsgConn* mc, const FuzzChunks& chunks, void* context) {
    bool failed = false;
    for (size_t k = 0; k + 1 < chunks.cuts.size(); ++k) {
        const uint32_t result = MsgConnReceive(mc, chunks.payload.data() + chunks.cuts[k],
                                               (uint32_t)(chunks.cuts[k + 1] - chunks.cuts[k]), context);
        if (failed)
            Check(result == 0);
        failed = failed || !result;
    }
}

} // namespace FuzzSession
