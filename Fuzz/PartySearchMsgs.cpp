// Fuzz target: the game server's party-search messages (474 to 480) among the party
// client's others, as the client's channel parses them with every module's rows
// registered, so that each record that decodes reaches its handler: entries advertised
// at any id, replaced and removed, the own entry named again, join requests made and
// ended between any two ids.
//
// Input: byte 0 holds the number of split positions (bits 0-3), then each position as
// 16 bits little-endian, then the stream of server messages, handed over in the blocks
// the positions cut. Checked by the sanitizers, by the report hook (an assertion ends
// the run) and here: every entry sits at the index of its own id with ended texts, the
// walk meets exactly the held entries in id order, both request sets end in a non-zero
// word, and the reset frees the entries but keeps the own id and the sets.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>

namespace {

void CheckSet(const TBitArray& set) {
    FuzzSession::Check(!set.Count() || set[set.Count() - 1] != 0);
    FuzzSession::Check(set.Count() <= 0x10000 / 32);
}

bool Ended(const char16_t* text, unsigned size) {
    for (unsigned i = 0; i < size; ++i)
        if (!text[i])
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    atexit(StartupShutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (!size || size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    GcGameCmdRegister();
    FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);
    GcGameResetForTests(true);
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &chunks.payload);
    FuzzSession::Feed(mc, chunks, context);
    MsgConnDestroy(mc, false, 0);

    PartyCliContext* c = PartyCliGetContext();
    FuzzSession::Check(c != nullptr);
    // Entry ids are 16 bits: the table never spans more.
    FuzzSession::Check(c->searchEntries.Count() <= 0x10000);
    uint32_t held = 0;
    for (uint32_t id = 0; id < c->searchEntries.Count(); ++id)
        if (const PartySearchEntry* e = c->searchEntries[id]) {
            FuzzSession::Check(e->id == id && PartyCliSearchGet(id) == e);
            FuzzSession::Check(Ended(e->text, 32) && Ended(e->name, 20));
            ++held;
        }
    uint32_t walked = 0, last = 0;
    for (uint32_t cursor = 0; const PartySearchEntry* e = PartyCliSearchNext(&cursor); ++walked) {
        FuzzSession::Check(cursor == e->id + 1 && (walked == 0 || e->id > last));
        last = e->id;
    }
    FuzzSession::Check(walked == held);
    CheckSet(c->searchSent);
    CheckSet(c->searchReceived);
    const uint32_t own = c->searchOwnId, sent = c->searchSent.Count(), received = c->searchReceived.Count();
    PartyCliReset();
    FuzzSession::Check(c->searchEntries.Count() == 0 && !PartyCliSearchGet(0));
    FuzzSession::Check(c->searchOwnId == own && c->searchSent.Count() == sent && c->searchReceived.Count() == received);

    GcGameCmdUnregister();
    GcTransDestroyAll();
    FuzzFramesEnd(&frames);
    return 0;
}
