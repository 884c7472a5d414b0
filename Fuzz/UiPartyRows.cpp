// Fuzz target: the party rows under the game server's party messages. The input becomes
// messages of the party client's receive rows (party builds, heroes and henchmen added
// and removed, members, the party search's advertisements, relations and removals; ids,
// counts, owners and agents drawn from the input) in the wire form the client's channel
// parses, each handed to the connection on its own. A posse roster and two search
// categories stand on a fresh frame system and hear what the party client broadcasts;
// a small stand-in of the search list hands the categories the advertisements of their
// types as the search window does.
//
// Input: a run of messages, each a row selector byte (modulo the party client's receive
// rows; 255 ends the run and hands the rest over as raw bytes, 254 runs a layout pass)
// followed by the row's fields drawn from the input. Checked by the sanitizers, the
// report hook (an assertion ends the run) and here after every message: each category's
// counts equal the entries its list holds and shows, and the roster shows eight places
// while it has at most eight agents.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Ui/Game/GmPosseRoster.h"
#include "Game/Ui/Game/Party/PtSearch.h"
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

namespace UiPartyRowsFuzz {

FuzzScratch s_scratch;
constexpr int32_t ROSTER_CODE = 1, LIST_CODE = 2, CATEGORY_CODE = 3; // categories 3 and 4
constexpr uint32_t CATEGORY_TYPES[2] = {0, 1};

uint32_t Category(uint32_t type) {
    const uint32_t list = FrameGetChild(0, LIST_CODE);
    for (int32_t i = 0; i < 2; ++i)
        if (CATEGORY_TYPES[i] == type)
            return FrameGetChild(list, CATEGORY_CODE + i);
    return 0;
}

void ToCategories(uint32_t msgId, void* msg) {
    for (int32_t i = 0; i < 2; ++i)
        FrameSendMessage(FrameGetChild(FrameGetChild(0, LIST_CODE), CATEGORY_CODE + i), msgId, msg, nullptr);
}

// What the search window does with the party client's search messages, in short.
int32_t SearchListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !msg)
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    switch (hdr->msgId) {
        case UI_MSG_PARTY_SEARCH_ADDED: {
            const PartySearchEntry* entry = *(const PartySearchEntry* const*)msg;
            uint32_t id = entry ? entry->id : 0;
            if (const uint32_t category = entry ? Category(entry->valueA) : 0)
                FrameSendMessage(category, PT_SEARCH_CATEGORY_MSG_ADD, &id, nullptr);
            return 0;
        }
        case UI_MSG_PARTY_SEARCH_OWN:
            ToCategories(PT_SEARCH_CATEGORY_MSG_RESET, msg);
            return 0;
        case UI_MSG_PARTY_SEARCH_REMOVED:
            ToCategories(PT_SEARCH_CATEGORY_MSG_REMOVE, msg);
            return 0;
        case UI_MSG_PARTY_SEARCH_CHANGED: {
            const PartySearchUiChange* change = (const PartySearchUiChange*)msg;
            if (!change->entry)
                return 0;
            const PtSearchRefresh refresh = {change->entry->id, change->mask};
            uint32_t found = 0;
            if (const uint32_t category = Category(change->entry->valueA))
                FrameSendMessage(category, PT_SEARCH_CATEGORY_MSG_REFRESH_ONE, (void*)&refresh, &found);
            if (!found) { // its type changed: it moves
                uint32_t id = change->entry->id;
                ToCategories(PT_SEARCH_CATEGORY_MSG_REMOVE, &id);
                if (const uint32_t category = Category(change->entry->valueA))
                    FrameSendMessage(category, PT_SEARCH_CATEGORY_MSG_ADD, &id, nullptr);
            }
            return 0;
        }
        case UI_MSG_PARTY_SEARCH_ASKED:
        case UI_MSG_PARTY_SEARCH_CLEARED:
        case UI_MSG_PARTY_SEARCH_ASKING: {
            const uint32_t id = *(const uint32_t*)msg;
            const PtSearchState state = hdr->msgId == UI_MSG_PARTY_SEARCH_ASKED    ? PtSearchState{id, 1, 0}
                                        : hdr->msgId == UI_MSG_PARTY_SEARCH_ASKING ? PtSearchState{id, 2, 0}
                                                                                   : PtSearchState{id, 0, 3};
            ToCategories(PT_SEARCH_CATEGORY_MSG_STATE, (void*)&state);
            return 0;
        }
        default:
            return FrameDefProc(hdr, msg, result);
    }
}

void Build() {
    const uint32_t roster = FrameCreate(0, 0, ROSTER_CODE, GmPosseRosterProc, nullptr, u"Roster");
    FrameMove(roster, FrameVec2{10, 10}, FrameVec2{360, 70});
    const uint32_t list = FrameCreate(0, 0, LIST_CODE, SearchListProc, nullptr, u"SearchList");
    FrameMove(list, FrameVec2{10, 100}, FrameVec2{600, 400});
    for (uint32_t id = UI_MSG_PARTY_SEARCH_ADDED; id <= UI_MSG_PARTY_SEARCH_ASKING; ++id)
        FrameSubscribe(list, id);
    for (int32_t i = 0; i < 2; ++i) {
        const uint32_t category = FrameCreate(list, 0, CATEGORY_CODE + i, PtSearchPartyCategoryProc,
                                              (void*)(uintptr_t)CATEGORY_TYPES[i], nullptr);
        FrameMove(category, FrameVec2{0, 200.0f * (float)i}, FrameVec2{600, 200});
    }
}

void Check() {
    using FuzzSession::Check;
    for (int32_t i = 0; i < 2; ++i) {
        const uint32_t category = FrameGetChild(FrameGetChild(0, LIST_CODE), CATEGORY_CODE + i);
        PtSearchCategoryCounts counts = {};
        Check(PtSearchCategoryGetCounts(category, &counts));
        const uint32_t list = FrameGetChild(category, PT_SEARCH_CATEGORY_CHILD_LIST);
        uint32_t total = 0, shown = 0;
        for (uint32_t c = FrameGetRelative(list, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(list, FRAME_REL_NEXT, c))
            if (!FrameIsDestroying(c)) {
                ++total;
                shown += FrameIsShown(c) ? 1 : 0;
            }
        Check(counts.total == total && counts.unfiltered == shown);
    }
    const uint32_t roster = FrameGetChild(0, ROSTER_CODE);
    uint32_t agents = 0, places = 0;
    for (uint32_t c = FrameGetRelative(roster, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(roster, FRAME_REL_NEXT, c))
        if (!FrameIsDestroying(c)) {
            ++places;
            agents += FrameGetCode(c) >= CHILD_DOLL_AGENT_FIRST ? 1 : 0;
        }
    Check(agents > GM_POSSE_ROSTER_PLACES ? places == agents : places == GM_POSSE_ROSTER_PLACES);
}

} // namespace UiPartyRowsFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&UiPartyRowsFuzz::s_scratch, "UiPartyRows", "Qv.dat"))
        abort();
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    // The categories' collapse and language prefs, without a local file.
    if (!PrefIsInitialized()) {
        ParamResetForTests();
        ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
        PrefInitialize();
    }
    atexit(StartupShutdown);
    if (!FuzzArchiveDefaultOpen(&UiPartyRowsFuzz::s_scratch))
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
    UiPartyRowsFuzz::Build();

    const GcGameModuleRows* rows = PartyCliGetRows();
    FuzzReader in = {data, size};
    std::vector<uint8_t> payload;
    std::vector<size_t> ends; // 0: a layout pass
    while (!in.AtEnd() && ends.size() < 2048) {
        const uint32_t selector = in.U8();
        if (selector == 254) {
            ends.push_back(0);
            continue;
        }
        if (selector == 255) {
            payload.insert(payload.end(), data + in.at, data + size);
            ends.push_back(payload.size());
            break;
        }
        FuzzMsgEncode::Encode(rows->recvRows[selector % rows->recvCount], &in, &payload);
        ends.push_back(payload.size());
    }
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &payload);
    size_t at = 0;
    for (size_t end : ends) {
        if (!end) {
            FrameLayoutPass();
            continue;
        }
        if (end > at && !MsgConnReceive(mc, payload.data() + at, (uint32_t)(end - at), context))
            break;
        at = end;
        UiPartyRowsFuzz::Check();
    }
    MsgConnDestroy(mc, false, 0);
    FrameLayoutPass();
    UiPartyRowsFuzz::Check();
    FrameDestroy(FrameGetChild(0, UiPartyRowsFuzz::LIST_CODE));
    FrameDestroy(FrameGetChild(0, UiPartyRowsFuzz::ROSTER_CODE));
    PartyCliReset();

    GcGameCmdUnregister();
    FuzzFramesEnd(&frames);
    return 0;
}
