// Fuzz target: the authentication server's messages (protocol 3) as the client's
// channel parses them, dispatched to the protocol's own handlers.
//
// Input: byte 0 holds the number of split positions (bits 0-3) and the request that
// waits for its reply (bits 4-7), then each position as 16 bits little-endian, then
// the stream of server messages, handed over in the blocks the positions cut. The
// harness finishes the key exchange by hand and encrypts the stream with the peer's
// cipher, so the parser sees the fuzzer's bytes. The chosen request is sent (state 3,
// transaction id 1) and others wait behind it, so that the replies reach the request
// classes and the account data. Checked by the sanitizers: no handler reads outside its record, a filter
// list of any shape ends softly, and a refused block ends the receiving for good.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzSession.h"

namespace AuthCmdFuzz {

using FuzzSession::Check;

// The request at the head of the queue, by the input's choice.
void Request(unsigned choice) {
    static const uint8_t id[16] = {1, 2, 3};
    static const uint32_t items[2] = {4, 5}, values[5] = {};
    static const char16_t* const texts[14] = {u"a", u"b", u"c", u"d", u"e",  u"4111222233334444", u"f", u"1/25", u"g",
                                              u"h", u"i", u"j", u"k", u"123"};
    switch (choice) {
        case 0:
            GcLoginRequest(id, id, u"Aldra", choice & 1);
            break;
        case 1:
            GcStoreGetCatalogue();
            break;
        case 2:
            GcStorePriceCart(2, items, items);
            break;
        case 3:
            GcStoreCheckout(2, items, items, values, texts);
            break;
        case 4:
            GcStorePhoneRequest(1, 2, 3, u"555");
            break;
        case 5:
            GcStorePhoneQuery(1, 2);
            break;
        case 6:
            GcRequestDistrictCounts(1, 2, 3);
            break;
        case 7:
            GcEnterWorld(2, 0, 0, 1, u"Aldra", id, id, 0);
            break;
        case 8:
            GcPlayCharacter(u"Aldra");
            break;
        case 9:
            GcFriendAdd(u"Aldra", u"Brin", 1);
            break;
        case 10:
            GcFriendSetName(id, u"Brin");
            break;
        case 11:
            GcCharSelectRequest53();
            break;
        case 12:
            GcStoreRequest36(u"x", u"y");
            break;
        case 13:
            GcSendCharacterSummary(u"Aldra", id, 3, id);
            break;
        case 14:
            GcRenameCharacter(u"Aldra", u"Brin");
            break;
        default:
            GcLoginRequest(id, id, u"", true);
            break;
    }
}

} // namespace AuthCmdFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupNet, g_startupNetCount);
    FuzzSession::RequirePeerCrypt();
    // A property context without a game: posts and timers have nowhere to go.
    PropContextSet(PropContextCreate(0));
    GcAuthCmdRegister();
    GcAuthSetTestActive(true, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace AuthCmdFuzz;
    if (!size || size > 65536)
        return 0;
    FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);

    // The protocol's record for the socket (it keeps the filter list and the flags).
    std::vector<uint8_t> connect(GC_CONNECT_RECORD_BYTES, 0);
    connect[44] = 1;
    void* state = nullptr;
    GcAuthHandler(GC_PROTO_CONNECTED, nullptr, (uint32_t)connect.size(), connect.data(), &state);
    Check(state != nullptr);
    // The chosen request waits for its reply as transaction 1; two more wait behind it.
    GcAccountResetForTests();
    GcAccountLoginForTests(1);
    GcTransSetCounter(0);
    Request(data[0] >> 4);
    Request(1);
    Request(0);

    MsgConn* mc = FuzzSession::Open(GC_KIND_AUTH, state, &chunks.payload);
    FuzzSession::Feed(mc, chunks, state);
    MsgConnDestroy(mc, false, 0);
    GcTransDestroyAll();
    GcAuthHandler(GC_PROTO_DESTROY, nullptr, 0, nullptr, &state);
    Check(state == nullptr);
    return 0;
}
