// Fuzz target: the game server's messages (protocol 0) as the client's channel parses
// them, dispatched to the game module's own handlers (the transfer's reply, the
// code, the frame-time query, pings and server texts).
//
// Input: byte 0 holds the number of split positions (bits 0-3), then each position
// as 16 bits little-endian, then the stream of server messages, handed over in the
// blocks the positions cut. The harness finishes the key exchange by hand and
// encrypts the stream with the peer's cipher, so the parser sees the fuzzer's bytes.
// Checked by the sanitizers and here: no handler reads outside its record, the ping
// history keeps only values up to 5,000, and a refused block ends the receiving for
// good.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Fuzz/FuzzChunks.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Const/NetConst.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerConstData.cpp"
#include "Tests/Peers/PeerCrypt.cpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace GameCmdFuzz {

const uint8_t kSecret[MSG_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
const uint8_t kN[MSG_KEY_BYTES] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69,
                                   0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F, 0x44, 0x33, 0x22, 0x11};

void Check(bool ok) {
    if (!ok)
        abort();
}

uint32_t Notify(void*, uint32_t) {
    return 1;
}

} // namespace GameCmdFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    const std::string missing = PeerCryptError();
    if (!missing.empty()) {
        fprintf(stderr, "%s\n", missing.c_str());
        abort();
    }
    // A property context without a game: posts and timers have nowhere to go.
    PropContextSet(PropContextCreate(0));
    GcGameCmdRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace GameCmdFuzz;
    if (!size || size > 65536)
        return 0;
    FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);
    std::vector<uint8_t>& payload = chunks.payload;
    const std::vector<size_t>& cuts = chunks.cuts;
    GcGameResetForTests(true);

    MsgConn* mc = MsgConnCreate(nullptr, GC_KIND_GAME, Notify, 0, nullptr, sizeof(kSecret), kSecret);
    Check(mc != nullptr);
    uint8_t context[8] = {};
    uint8_t reply[2 + MSG_KEY_BYTES] = {MSG_HANDSHAKE_KEY_REPLY, (uint8_t)MSG_HANDSHAKE_KEY_REPLY_BYTES};
    std::copy(kN, kN + MSG_KEY_BYTES, reply + 2);
    Check(MsgConnReceive(mc, reply, sizeof(reply), context) == 1);
    uint8_t key[MSG_KEY_BYTES];
    for (unsigned k = 0; k < MSG_KEY_BYTES; ++k)
        key[k] = kSecret[k] ^ kN[k];
    PeerCipher cipher;
    PeerCipherInit(&cipher, key, sizeof(key), g_netCryptMix);
    if (!payload.empty())
        PeerCipherCrypt(&cipher, payload.size(), payload.data(), payload.data());

    bool failed = false;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const uint32_t result =
            MsgConnReceive(mc, payload.data() + cuts[k], (uint32_t)(cuts[k + 1] - cuts[k]), context);
        if (failed)
            Check(result == 0);
        failed = failed || !result;
    }
    GcGameTestState state;
    GcGameGetTestState(&state);
    for (uint32_t ms : state.ping)
        Check(ms <= 5000);
    MsgConnDestroy(mc, false, 0);
    return 0;
}
