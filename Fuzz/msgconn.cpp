// Fuzz target: MsgConnReceive on a connection of the test channel.
//
// Input: byte 0 bit 0 picks the mode (0: the connection is still in its handshake,
// the bytes are handshake records and whatever follows them; 1: the handshake is
// done and the harness encrypts the rest with the peer's cipher, so the parser sees
// the fuzzer's bytes), bits 1-4 the number of split positions, then each position as
// 16 bits little-endian, then the bytes, handed over in the blocks the positions cut.
// Checked: every record a handler gets lies in the connection's record buffer (ASan
// sees the handler read the row's whole record), and after a refused block every
// later block is refused with nothing more dispatched.
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzChunks.h"
#include "Base/Rtl/Startup.h"
#include "Net/Const/NetConst.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Peers/PeerTestChannel.h"

// The peer's cipher (Nettle, bound at run time) and its constants: the build adds their
// two sources to this target, since fuzz targets link no test libraries.
#include "Tests/Peers/PeerCrypt.h"
#include "Fuzz/FuzzSession.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace MsgConnFuzz {

// The harness's secret and key reply; the seed writer uses the same values.
const uint8_t kSecret[MSG_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
const uint8_t kN[MSG_KEY_BYTES] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23,
                                   0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x55, 0xAA, 0x0F, 0xF0};

unsigned s_dispatched;
volatile uint8_t s_sink;

uint32_t Dispatch(const void* record, void*) {
    const uint8_t* bytes = (const uint8_t*)record;
    const uint32_t id =
        (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
    const PeerTestChannel::Row* row = PeerTestChannel::Find(id);
    FuzzCheck(row != nullptr);
    const uint32_t size = MsgDescConstSize(row->cmds, row->count, MSG_RECV_MAX_FIELD_BYTES);
    uint8_t sum = 0;
    for (uint32_t k = 0; k < size; ++k)
        sum ^= bytes[k];
    s_sink = sum;
    ++s_dispatched;
    return 1;
}

uint32_t Notify(void*, uint32_t) {
    return 1;
}

} // namespace MsgConnFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupNet, g_startupNetCount);
    FuzzSession::RequirePeerCrypt();
    PeerTestChannel::Register(MsgConnFuzz::Dispatch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace MsgConnFuzz;
    if (!size || size > 65536)
        return 0;
    const bool encrypted = data[0] & 1;
    FuzzChunks chunks = FuzzSplitInput(data, size, (data[0] >> 1) & 15);
    std::vector<uint8_t>& payload = chunks.payload;
    const std::vector<size_t>& cuts = chunks.cuts;

    MsgConn* mc = MsgConnCreate(nullptr, PEER_TEST_PROTOCOL, Notify, 0, nullptr, sizeof(kSecret), kSecret);
    FuzzCheck(mc != nullptr);
    if (encrypted) {
        uint8_t reply[2 + MSG_KEY_BYTES] = {MSG_HANDSHAKE_KEY_REPLY, (uint8_t)MSG_HANDSHAKE_KEY_REPLY_BYTES};
        std::copy(kN, kN + MSG_KEY_BYTES, reply + 2);
        FuzzCheck(MsgConnReceive(mc, reply, sizeof(reply), nullptr) == 1);
        uint8_t key[MSG_KEY_BYTES];
        for (unsigned k = 0; k < MSG_KEY_BYTES; ++k)
            key[k] = kSecret[k] ^ kN[k];
        PeerCipher cipher;
        PeerCipherInit(&cipher, key, sizeof(key), g_netCryptMix);
        if (!payload.empty())
            PeerCipherCrypt(&cipher, payload.size(), payload.data(), payload.data());
    }

    s_dispatched = 0;
    bool failed = false;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const unsigned before = s_dispatched;
        const uint32_t result =
            MsgConnReceive(mc, payload.data() + cuts[k], (uint32_t)(cuts[k + 1] - cuts[k]), nullptr);
        if (failed)
            FuzzCheck(result == 0 && s_dispatched == before);
        failed = failed || !result;
    }
    if (failed)
        FuzzCheck(MsgConnReceive(mc, data, 1, nullptr) == 0);
    MsgConnDestroy(mc, false, 0);
    return 0;
}
