// UiDistrictCounts: the district counts per (mission, territory) (see UiDistrict.h).
//
// Guarantees: one record per (mission, territory), linked at the tail in the order first
// asked; at most one request in flight per record; a result that names no record changes
// nothing; the counts of a record are only read while it exists.
#include "Game/Ui/UiDistrict.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"

#include <cstring>

using DistrictCounts::QueryRecord;

namespace DistrictCounts {
// Set from create to destroy and null otherwise. The list links the records through their own link
// member, and the code here deletes them.
TList<QueryRecord>* s_context;
} // namespace DistrictCounts

namespace {

using DistrictCounts::s_context;

constexpr uint32_t NEVER = 0xFFFFFFFF;

bool DefaultHasSession() {
    return GcAuthLoggedIn();
}
void DefaultLogin() {
    GcPortalLogin(nullptr, nullptr, nullptr);
}
void DefaultRequest(uint32_t gameType, uint32_t missionId, int32_t territory) {
    // The cast keeps the bits, so territory -1 is sent as 0xFFFFFFFF.
    GcRequestDistrictCounts(gameType, missionId, (uint32_t)territory);
}
uint32_t DefaultGameTypeOf(uint32_t missionId) {
    return MissionCliGetGameType(missionId, false);
}
constexpr UiDistrictCountsNetProcs kDefaultProcs = {DefaultHasSession, DefaultLogin, DefaultRequest, DefaultGameTypeOf};
UiDistrictCountsNetProcs s_net = kDefaultProcs;

// For calls that need the context: it asserts, then still returns null, so each caller tests the
// result before using it.
TList<QueryRecord>* Context() {
    ASSERTMSG(s_context, "DistrictCounts::s_context");
    return s_context;
}

// Mission and territory together are the key, so the same mission in two territories has two
// records.
QueryRecord* Find(uint32_t missionId, int32_t territory) {
    TList<QueryRecord>* list = Context();
    if (!list)
        return nullptr;
    for (QueryRecord* r = list->Head(); r; r = list->Next(r))
        if (r->missionId == missionId && r->territory == territory)
            return r;
    return nullptr;
}

bool IsFresh(const QueryRecord* r, uint32_t now) {
    // The unsigned difference survives the tick's wrap: answered at 0xFFFFFFF0 and read at 0x10 is
    // 32 ms. The answered flag must be tested first, as the NEVER mark would pass for a recent
    // time just after the tick starts.
    return r->answered && now - r->answerTime < UI_DISTRICT_COUNTS_FRESH_MS;
}

void Clear(TList<QueryRecord>* list) {
    while (QueryRecord* r = list->Head()) {
        // Unlinked before it is deleted, so the next Head() does not return freed memory.
        list->Unlink(r);
        delete r;
    }
}

void Broadcast(const QueryRecord* r) {
    // Names only the pair and carries no counts, so the record must be complete before this is
    // sent.
    const uint32_t payload[2] = {r->missionId, (uint32_t)r->territory};
    FrameBroadcastMessage(UI_MSG_DISTRICT_COUNTS, payload, nullptr);
}

// A request that came back without counts reads as zero districts, answered now.
void Fail(QueryRecord* r, uint32_t now) {
    memset(r->districtCounts, 0, sizeof(r->districtCounts));
    r->answered = true;
    r->requestInFlight = false;
    r->answerTime = now;
    // Sent last, so a window that asks for the state while handling the message finds an answered,
    // fresh record.
    Broadcast(r);
}

void OnEvent(EventDispatch*, const void* data) {
    EventPostMsg msg;
    const void* payload = EventPostRead(data, &msg);
    UiDistrictCountsOnPosted(msg.messageId, payload, msg.bytes);
}

} // namespace

void UiDistrictCountsCreate() {
    ASSERTMSG(!s_context, "!DistrictCounts::s_context");
    if (s_context)
        return;
    s_context = new TList<QueryRecord>(LIST_OFFSET(QueryRecord, link));
    // Registered once the list exists, so a posted result finds somewhere to go.
    EventRegisterHandler(EVENT_POST, OnEvent, 0);
}

void UiDistrictCountsDestroy() {
    TList<QueryRecord>* list = Context();
    if (!list)
        return;
    // The handler goes first, so no posted result can reach the list while it is taken apart.
    EventUnregisterHandler(EVENT_POST, OnEvent);
    Clear(list);
    delete list;
    s_context = nullptr;
}

void UiDistrictCountsReset() {
    if (TList<QueryRecord>* list = Context())
        Clear(list);
}

void UiDistrictCountsExpire() {
    TList<QueryRecord>* list = Context();
    if (!list)
        return;
    const uint32_t now = TimeGetMs();
    for (QueryRecord* r = list->Head(); r;) {
        // Read before the record may be deleted, since its link goes with it. An age of exactly
        // 300,999 ms is kept and 301,000 goes. A record still waiting for its first answer goes
        // too, and its result is then ignored.
        QueryRecord* next = list->Next(r);
        // Never answered is old whatever the tick reads; answers age by the wrapping difference.
        if (r->answerTime == NEVER || now - r->answerTime > UI_DISTRICT_COUNTS_KEEP_MS) {
            list->Unlink(r);
            delete r;
        }
        r = next;
    }
}

void UiDistrictCountsRequest(uint32_t missionId, int32_t territory) {
    TList<QueryRecord>* list = Context();
    if (!list)
        return;
    QueryRecord* r = Find(missionId, territory);
    if (!r) {
        // The parentheses zero the record, so it starts unanswered, with no request in flight and
        // with zero counts.
        r = new QueryRecord();
        r->missionId = missionId;
        r->territory = territory;
        r->answerTime = NEVER;
        list->LinkBefore(r); // at the tail
    }
    // In flight is tested apart from freshness because a repeated request keeps the old answer and
    // its time.
    if (r->requestInFlight || IsFresh(r, TimeGetMs()))
        return;
    if (!s_net.hasSession())
        s_net.login();
    s_net.request(s_net.gameTypeOf(missionId), missionId, territory);
    // The old counts and their time stay in place, so they can still be read until the new result
    // replaces them.
    r->requestInFlight = true;
}

uint32_t UiDistrictCountsGetState(uint32_t missionId, int32_t territory) {
    const QueryRecord* r = Find(missionId, territory);
    if (!r)
        return 0;
    // The condition of the choice is the whole "not answered or fresh". An answer 30,999 ms old
    // gives 1, one of 31,000 ms gives 2.
    return !r->answered || IsFresh(r, TimeGetMs()) ? 1 : 2;
}

uint32_t UiDistrictCountsGet(uint32_t missionId, int32_t territory, uint32_t language) {
    const QueryRecord* queryRecord = Find(missionId, territory);
    ASSERTMSG(queryRecord, "queryRecord");
    ASSERTMSG(language < UI_DISTRICT_COUNT_LANGUAGES,
              "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    // A missing record and a true count of zero both return 0; UiDistrictCountsGetState tells them
    // apart.
    if (!queryRecord || language >= UI_DISTRICT_COUNT_LANGUAGES)
        return 0;
    return queryRecord->districtCounts[language];
}

const QueryRecord* UiDistrictCountsFind(uint32_t missionId, int32_t territory) {
    return Find(missionId, territory);
}

void UiDistrictCountsOnPosted(uint32_t messageId, const void* data, uint32_t bytes) {
    // A result may arrive when there is no context, so this is a quiet return and not the
    // assertion of Context().
    if (messageId != UI_DISTRICT_COUNTS_RESULT || !s_context)
        return;
    const uint8_t* p = (const uint8_t*)data;
    if (!p || bytes < 4) {
        LogMsgAnsi(LOG_ERROR, "District counts: a result of %u bytes", bytes);
        return;
    }
    const uint32_t result = LoadLe32(p);
    const uint32_t now = TimeGetMs();
    // Mission and territory are the words at offsets 8 and 12, so 16 bytes are enough to find the
    // record even when the counts are cut off.
    const bool named = bytes >= 16;
    const bool complete = bytes >= UI_DISTRICT_COUNTS_RESULT_BYTES;
    if (!named) {
        // A failure that names nothing ends every request in flight, so no window waits for ever.
        LogMsgAnsi(LOG_ERROR, "District counts: result %u names no mission", result);
        for (QueryRecord* r = s_context->Head(); r; r = s_context->Next(r))
            if (r->requestInFlight)
                Fail(r, now);
        return;
    }
    QueryRecord* r = Find(LoadLe32(p + 8), (int32_t)LoadLe32(p + 12));
    if (!r)
        return; // nobody asked: nothing to keep and nothing to tell
    if (result || !complete) {
        // A failure for a record that waits for nothing is dropped, or it would overwrite good
        // counts with zeros.
        if (!r->requestInFlight)
            return;
        if (!complete)
            LogMsgAnsi(LOG_ERROR, "District counts: a result of %u bytes", bytes);
        Fail(r, now);
        return;
    }
    // The counts follow five words, so language 10 is read at 20 + 40 = 60, the last word of the
    // 64 bytes.
    for (uint32_t i = 0; i < UI_DISTRICT_COUNT_LANGUAGES; ++i)
        r->districtCounts[i] = LoadLe32(p + 20 + 4 * i);
    r->answered = true;
    r->requestInFlight = false;
    r->answerTime = now;
    Broadcast(r);
}

void UiDistrictCountsSetNetProcs(const UiDistrictCountsNetProcs* procs) {
    // The table is copied, so the caller's may go away. Its four pointers are called without a
    // test and must all be set.
    s_net = procs ? *procs : kDefaultProcs;
}

const QueryRecord* UiDistrictCountsFirst() {
    // Reads the list without asserting, so a test may ask when no context exists and gets null.
    return s_context ? s_context->Head() : nullptr;
}

const QueryRecord* UiDistrictCountsNext(const QueryRecord* record) {
    return s_context && record ? s_context->Next(record) : nullptr;
}

bool UiDistrictCountsExists() {
    return s_context != nullptr;
}
