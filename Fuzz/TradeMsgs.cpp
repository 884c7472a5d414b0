// Fuzz target: the game server's trade messages as the client's channel parses them
// with the trade rows registered beside the game connection's own, each handed to the
// connection on its own so the trade client's state can be checked after every message.
//
// Input: a run of messages, each a row selector byte (modulo the 10 receive rows; 255
// ends the run and hands the rest over as raw bytes) followed by the row's fields drawn
// from the input (4-byte fields folded into 0 to 23 unless the control byte says raw).
// Between messages the input may also call the window's requests (selector 254). After
// every step no quantity in an offer exceeds a byte (what the wire can carry), and at
// the end the reset empties everything.
// Checked by the sanitizers, the report hook (an assertion ends the run) and here.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Trade/Cli/TradeCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzMsgEncode.h"
#include "Fuzz/FuzzReader.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>
#include <vector>

namespace {

FuzzScratch s_tradeScratch;

void CheckOffers() {
    using FuzzSession::Check;
    uint32_t gold, count;
    const TradeOfferEntry* entries;
    TradeCliGetOwnOffer(&gold, &count, &entries);
    for (uint32_t i = 0; i < count; ++i)
        Check(entries[i].quantity <= 0xFF);
    TradeCliGetPartnerOffer(&gold, &count, &entries);
    for (uint32_t i = 0; i < count; ++i)
        Check(entries[i].quantity <= 0xFF);
}

// A request of the window, drawn from the input.
struct RequestCall {
    uint32_t which, a, quantity, gold;
};
RequestCall ReadRequest(FuzzReader* in) {
    RequestCall r;
    r.which = in->U8() % 7;
    r.a = in->U8() % 24;
    r.quantity = in->U16() % 300;
    r.gold = in->U32();
    return r;
}
void Request(const RequestCall& r) {
    switch (r.which) {
    case 0: TradeCliCancel(); break;
    case 1: TradeCliAccept(); break;
    case 2: TradeCliAddItem(r.a, r.quantity); break;
    case 3: TradeCliWithdrawAccept(); break;
    case 4: TradeCliRemoveItem(r.a); break;
    case 5: TradeCliUnlockOffer(); break;
    default: TradeCliLockOffer(r.gold); break;
    }
}

// One step of the run: a message (the end of its bytes in the payload) or a request.
struct Event {
    bool isRequest;
    size_t end;
    RequestCall request;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_tradeScratch, "TradeMsgs", "Qv.dat"))
        abort();
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    atexit(StartupShutdown);
    if (!FuzzArchiveDefaultOpen(&s_tradeScratch))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (!size || size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    GcGameCmdRegister();
    GcGameResetForTests(true);
    TradeCliContextDestroy(PropContextGetSlot(PROP_SLOT_TRADE));
    PropContextSetSlot(PROP_SLOT_TRADE, TradeCliContextCreate());

    const GcGameModuleRows* rows = TradeCliGetRows();
    FuzzReader in = {data, size};
    std::vector<uint8_t> payload;
    std::vector<Event> events;
    while (!in.AtEnd() && events.size() < 4096) {
        const uint32_t selector = in.U8();
        if (selector == 254) {
            events.push_back({true, 0, ReadRequest(&in)});
            continue;
        }
        if (selector == 255) {
            payload.insert(payload.end(), data + in.at, data + size);
            events.push_back({false, payload.size(), {}});
            break;
        }
        FuzzMsgEncode::Encode(rows->recvRows[selector % rows->recvCount], &in, &payload);
        events.push_back({false, payload.size(), {}});
    }
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &payload);
    size_t at = 0;
    for (const Event& e : events) {
        if (e.isRequest) {
            Request(e.request);
        } else {
            if (e.end > at && !MsgConnReceive(mc, payload.data() + at, (uint32_t)(e.end - at), context))
                break;
            at = e.end;
        }
        CheckOffers();
    }
    MsgConnDestroy(mc, false, 0);
    TradeCliReset();
    uint32_t gold, count;
    const TradeOfferEntry* entries;
    TradeCliGetOwnOffer(&gold, &count, &entries);
    FuzzSession::Check(gold == 0 && count == 0 && !TradeCliIsBusy() && TradeCliGetFlags() == 0);
    TradeCliContextDestroy(PropContextGetSlot(PROP_SLOT_TRADE));
    PropContextSetSlot(PROP_SLOT_TRADE, nullptr);

    GcGameCmdUnregister();
    FuzzFramesEnd(&frames);
    return 0;
}
