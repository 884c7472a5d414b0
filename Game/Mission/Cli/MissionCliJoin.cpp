// MissionCliJoin: how the client reaches a map instance: the map requests to the
// authentication server and their results, the connect to the game server (with a
// redirect that waits for a pending connect), the join messages and the map load,
// the language report, the reconnect record, and leaving.
//
// The reconnect record (archive file 11) survives a dropped connection so that the
// player can resume: it is written on message 397 and every minute after, kept only
// when the connection ends with reason 7, and trusted only when it is whole (73 bytes,
// version 1, this build, its CRC) and at most 10 minutes old. The minute window is
// computed in 64 bits, so a record stamped after the current minute is refused rather
// than wrapping into the window.
#include "Game/Mission/Cli/MissionCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Endian.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FileIdGate.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Game/Const/ConstMission.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Lang/LangApi.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"

namespace {

constexpr uint32_t kJoinReconnectFile = 11;
constexpr unsigned kJoinRecordBytes = 73;
// The CRC covers bytes 0 to 68 and fills the last four, 69 to 72.
constexpr unsigned kJoinRecordCrcStart = 69;
constexpr uint32_t kJoinRecordVersion = 1;
constexpr uint32_t kJoinRecordMinutes = 10;
constexpr float kJoinRecordSeconds = 60.0f;
constexpr float kJoinPi = 3.1415927f;
constexpr uint32_t kJoinPrefLanguage = 10, kJoinPrefLanguageAudio = 11;
// Inclusive: a value of 10 passes the range tests and 11 does not.
constexpr uint32_t kJoinLanguageLimit = 10;

// The record as it stands in file 11, field by field.
struct JoinRecord {
    // Held in 32 bits here but stored as one byte, so the struct can't be written to the file
    // directly; JoinWriteImage and JoinReadImage convert between the two.
    uint32_t version;
    uint32_t build;
    uint32_t serverKey, missionId, instanceFlag;
    uint8_t address[24];
    uint32_t serverValue, extraValue;
    uint8_t characterId[16];
    uint32_t minutes;
    uint32_t crc;
};

// The packed layout: 1 byte of version, 16 of build, key, mission and instance flag, 24 of
// address, 8 of values, 16 of character id, 4 of minutes and 4 of CRC, 73 in total.
struct JoinImage {
    uint8_t bytes[kJoinRecordBytes];
};
static_assert(sizeof(JoinImage) == 73, "the reconnect record's image");

// Numbers are stored little-endian at fixed offsets that JoinReadImage repeats. A change to the
// layout has to be made in both, along with the size, the CRC start and the version.
void JoinWriteImage(const JoinRecord& r, JoinImage* image) {
    uint8_t* p = image->bytes;
    p[0] = (uint8_t)r.version;
    StoreLe32(p + 1, r.build);
    StoreLe32(p + 5, r.serverKey);
    StoreLe32(p + 9, r.missionId);
    StoreLe32(p + 13, r.instanceFlag);
    MemCopy(p + 17, r.address, 24);
    StoreLe32(p + 41, r.serverValue);
    StoreLe32(p + 45, r.extraValue);
    MemCopy(p + 49, r.characterId, 16);
    StoreLe32(p + 65, r.minutes);
    // Computed last, because it covers every byte written above.
    StoreLe32(p + 69, CrcCompute(0, p, kJoinRecordCrcStart));
}

// The size is checked before any byte is read. The record is filled in before the other checks, so
// after false it may hold refused values and must not be used.
bool JoinReadImage(const uint8_t* p, uint32_t bytes, JoinRecord* r) {
    if (bytes != kJoinRecordBytes)
        return false;
    r->version = p[0];
    r->build = LoadLe32(p + 1);
    r->serverKey = LoadLe32(p + 5);
    r->missionId = LoadLe32(p + 9);
    r->instanceFlag = LoadLe32(p + 13);
    MemCopy(r->address, p + 17, 24);
    r->serverValue = LoadLe32(p + 41);
    r->extraValue = LoadLe32(p + 45);
    MemCopy(r->characterId, p + 49, 16);
    r->minutes = LoadLe32(p + 65);
    r->crc = LoadLe32(p + 69);
    if (r->version != kJoinRecordVersion || r->build != RtlGetBuildId())
        return false;
    if (CrcCompute(0, p, kJoinRecordCrcStart) != r->crc)
        return false;
    // A record stamped at minute 1000 is accepted up to minute 1010 and refused at 1011; at minute
    // 995 its age is -5 and it is refused too.
    const int64_t age = (int64_t)TimeGetMinutes() - (int64_t)r->minutes;
    return age >= 0 && age <= kJoinRecordMinutes;
}

// A valid record from file 11; false for none, or for one that is not to be trusted.
bool JoinLoadRecord(JoinRecord* record) {
    if (!ArchiveHasDefault())
        return false;
    uint32_t error = 0;
    HFile file = FileOpenId(kJoinReconnectFile, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    bool valid = false;
    if (data) {
        // The fields are copied out while the file is locked, so the record stays usable after the
        // unlock.
        valid = JoinReadImage((const uint8_t*)data, bytes, record);
        FileUnlock(file, data);
    }
    HandleClose(file);
    // A missing file is normal and passes silently; only data that was read and then refused is
    // logged.
    if (data && !valid)
        LogMsgAnsi(LOG_DEBUG, "MissionCli: reconnect record refused");
    return valid;
}

void JoinDeleteRecord() {
    if (ArchiveHasDefault())
        FileArchiveDelete(nullptr, kJoinReconnectFile);
}

// Unlike MissionCliCtx, the functions here expect a real game context and assert when there is
// none.
MissionCliContext& JoinCtx() {
    MissionCliContext* c = MissionCliGetContext();
    ASSERTMSG(c, "context");
    static MissionCliContext s_fallback; // only after a failed assertion
    return c ? *c : s_fallback;
}

// Saves what MissionCliRejoin needs to repeat the last connect: the connect record, the character
// id and the present minute.
void JoinWriteRecord() {
    MissionCliContext& c = JoinCtx();
    // Without an instance flag, or with the SERVER0 status, there is nothing to resume. The file
    // is deleted rather than left, so that a record of an earlier instance can't be picked up.
    if (!c.conn.instanceFlag || (c.status & MISSION_STATUS_SERVER0)) {
        JoinDeleteRecord();
        return;
    }
    if (!ArchiveHasDefault())
        return;
    JoinRecord record = {};
    record.version = kJoinRecordVersion;
    record.build = RtlGetBuildId();
    record.serverKey = c.conn.serverKey;
    record.missionId = c.conn.missionId;
    record.instanceFlag = c.conn.instanceFlag;
    MemCopy(record.address, c.conn.address, 24);
    record.serverValue = c.conn.serverValue;
    record.extraValue = c.conn.extraValue;
    MemCopy(record.characterId, c.characterId, 16);
    // Stamped anew on every write, so the ten minutes run from the last write, not from the join.
    record.minutes = TimeGetMinutes();
    JoinImage image;
    JoinWriteImage(record, &image);
    uint32_t error = 0;
    if (HFile file = FileOpenId(kJoinReconnectFile, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, image.bytes, kJoinRecordBytes);
        HandleClose(file);
    } else {
        LogMsgAnsi(LOG_ERROR, "MissionCli: reconnect record not written (%u)", error);
    }
}

void JoinOnRecordTimer(EventDispatch*, const void*);

void JoinStopRecordTimer() {
    EventTimerRemove(JoinOnRecordTimer, 0);
}

// Each run writes the record and arms the next run a minute later, so removing the pending timer
// ends the chain.
void JoinOnRecordTimer(EventDispatch*, const void*) {
    JoinWriteRecord();
    EventTimerAdd(kJoinRecordSeconds, JoinOnRecordTimer, 0);
}

void JoinPartyBlock(const uint32_t list[4], uint8_t block[16]) {
    for (unsigned i = 0; i < 4; ++i)
        StoreLe32(block + 4 * i, list[i]);
}

// Kind 1 sends no details, kind 2 a game type with the party list, kind 3 one particular mission.
// The character's name and id come from the context at the time of sending, so a retry uses the
// present character, not the one of the first attempt.
void JoinSendRequest(const MissionCliMapRequest& r) {
    const MissionCliContext& c = JoinCtx();
    uint8_t block[16];
    JoinPartyBlock(r.partyList, block);
    switch (r.kind) {
        case 1:
            GcEnterWorldDefault();
            break;
        case 2:
            GcEnterWorld((int32_t)r.gameType, 0, 0, MISSION_TERRITORY_CURRENT, c.characterName, c.characterId, block,
                         (uint32_t)-1);
            break;
        case 3:
            GcEnterWorld((int32_t)r.gameType, r.missionId, r.district, r.territory, c.characterName, c.characterId,
                         block, (uint32_t)r.language);
            break;
        default:
            break;
    }
}

// The request is kept in the context for MissionCliRetryRequest and for JoinOnMapResult, which
// looks at its kind, mission and extra flag. The pending flag goes up before the send, so a result
// can't arrive ahead of it.
void JoinStartRequest(const MissionCliMapRequest& r) {
    MissionCliContext& c = JoinCtx();
    c.status |= MISSION_STATUS_REQUEST_PENDING;
    c.request = r;
    JoinSendRequest(c.request);
}

// These are the map types that the game-type table lists under game type 1 with f true.
bool JoinInstanceMapType(uint32_t mapType) {
    return mapType == 2 || mapType == 14 || mapType == 18;
}

// The payload is eight words: the code, the 24 address bytes as six little-endian words, and a
// last value whose meaning depends on the caller.
void JoinBroadcastResult(uint32_t code, const uint8_t* addressWords, uint32_t last) {
    uint32_t payload[8] = {code};
    for (unsigned i = 0; i < 6; ++i)
        payload[1 + i] = LoadLe32(addressWords + 4 * i);
    payload[7] = last;
    FrameBroadcastMessage(UI_MSG_MISSION_REQUEST_RESULT, payload, nullptr);
}

// Posted 29: {error, server key, mission, value, territory, extra, character id (16),
// party list (16), address (24), server value}.
constexpr uint32_t kJoinMapResultBytes = 84;
// Ends a map request. On success it goes straight on to the game server with the address from the
// result; on failure it either asks again or tells the interface.
void JoinOnMapResult(const uint8_t* r) {
    MissionCliContext& c = JoinCtx();
    // Cleared before the branches below, because the fallback request sets the pending flag again
    // and a later clear would wipe it.
    c.status &= ~(MISSION_STATUS_REQUEST_CANCELLED | MISSION_STATUS_REQUEST_PENDING);
    const uint32_t code = LoadLe32(r);
    const uint8_t* address = r + 56;
    if (code) {
        // Code 20 for a party request or a named mission falls back to game type 1 without a
        // mission. That request has kind 3 and mission 0, so a second code 20 fails this test and
        // is broadcast instead of looping.
        if (code == 20 && (c.request.kind == 2 || c.request.missionId))
            MissionCliRequestMap(1, 0, MISSION_TERRITORY_CURRENT, 0, -1);
        else if (code != 1)
            JoinBroadcastResult(code, address, LoadLe32(r + 12));
        return;
    }
    const uint32_t mission = LoadLe32(r + 8);
    // An id beyond the table gets the zero row, whose type 0 isn't an instance type, so the flag
    // is 0.
    const uint32_t instance = JoinInstanceMapType(MissionCliGetClientData(mission, true)->type) ? 1 : 0;
    MissionCliConnect(LoadLe32(r + 4), mission, instance, address, LoadLe32(r + 80), c.request.extraFlag, 1);
}

// Posted 30: {error, key, mission, address (24), server value, guild value, extra}.
constexpr uint32_t kJoinConnectResultBytes = 48;
// Ends a connect attempt, good or bad, and then either follows a redirect that came in meanwhile
// or marks the connect as done.
void JoinOnConnectResult(const uint8_t* r) {
    MissionCliContext& c = JoinCtx();
    // Cleared before a waiting redirect is followed, since MissionCliConnect sets the connecting
    // flag again.
    c.status &= ~(MISSION_STATUS_LEAVING | MISSION_STATUS_CONNECTING);
    const uint32_t code = LoadLe32(r);
    if (!code) {
        if (c.playerFlags & PLAYER_FLAG_CONNECTED)
            LogMsgAnsi(LOG_ERROR, "MissionCli: !(context->playerFlags & PLAYER_FLAG_CONNECTED)");
        c.playerFlags |= PLAYER_FLAG_CONNECTED;
        GuildCliClearIndices();
        MissionCliBuildSkillComposites();
    }
    JoinBroadcastResult(code, r + 12, 0);
    if (c.status & MISSION_STATUS_REDIRECT_WAITING) {
        c.status &= ~MISSION_STATUS_REDIRECT_WAITING;
        // Copied so that a further redirect stored during the connect can't change the arguments
        // in use. The waiting redirect is followed even if the connect before it failed.
        const MissionCliConnRecord redirect = c.redirect;
        MissionCliConnect(redirect.serverKey, redirect.missionId, redirect.instanceFlag, redirect.address,
                          redirect.serverValue, redirect.extraValue, 1);
    } else {
        // Not reached while a redirect waits, so the language report is left to the result of the
        // connect that follows.
        c.status |= MISSION_STATUS_CONNECT_DONE;
        MissionCliLanguageReport();
    }
}

// Settles the reconnect record first, then tells the interface, and resets the modules last, since
// the reset clears the status and mission that the earlier steps depend on.
void JoinOnClosed(uint32_t reason) {
    MissionCliContext& c = JoinCtx();
    c.status |= MISSION_STATUS_CONNECT_DONE;
    // Reason 7 alone is not enough: if message 397 never came to set the kept flag, the record is
    // deleted.
    if (reason == 7 && (c.status & MISSION_STATUS_RECONNECT_KEPT))
        JoinWriteRecord();
    else
        JoinDeleteRecord();
    if (c.status & MISSION_STATUS_RECONNECT_KEPT) {
        c.status &= ~MISSION_STATUS_RECONNECT_KEPT;
        // Stopped for reason 7 as well; otherwise the timer would keep renewing the stamp and the
        // ten minutes would never run out.
        JoinStopRecordTimer();
    }
    const uint32_t payload[1] = {reason};
    FrameBroadcastMessage(UI_MSG_MISSION_CLOSED, payload, nullptr);
    // A connect that closed before it succeeded has no game state to undo.
    if (c.playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliModuleReset();
}

// Receives every posted event, including other modules'; MissionCliOnPosted ignores the ids it
// doesn't know.
void JoinOnEvent(EventDispatch*, const void* data) {
    EventPostMsg msg;
    const void* payload = EventPostRead(data, &msg);
    MissionCliOnPosted(msg.messageId, payload, msg.bytes);
}

} // namespace

// ---- map requests ---------------------------------------------------------------------------------
void MissionCliRequestMap(uint32_t gameType, uint32_t missionId, int32_t territory, uint32_t district,
                          int32_t language) {
    // Tests the low five bits only, so 0x25 counts as 5. A bad value is logged, and the request
    // still goes out with the game type as given.
    if ((gameType & 31) > 16) {
        LogMsgAnsi(LOG_ERROR, "RedirectMission: %d %08x", missionId, gameType);
        LogMsgAnsi(LOG_ERROR, "MissionCli: gameType < GAME_TYPES");
    }
    MissionCliMapRequest r = {};
    r.kind = 3;
    r.gameType = gameType;
    r.missionId = missionId;
    r.territory = territory;
    r.district = district;
    r.language = language;
    JoinStartRequest(r);
}

void MissionCliRequestPartyMap(uint32_t gameType, const uint32_t partyList[4]) {
    MissionCliMapRequest r = {};
    r.kind = 2;
    r.gameType = gameType;
    // Without a list the four entries stay 0.
    if (partyList)
        MemCopy(r.partyList, partyList, sizeof(r.partyList));
    r.territory = MISSION_TERRITORY_CURRENT;
    r.language = -1;
    JoinStartRequest(r);
}

// Game type 11 is only noted in the stored request, as kind 1 sends no arguments. The extra
// pointer is tested for null and not read; its flag is passed on when the map result leads to a
// connect.
void MissionCliRequestReturn(const void* extra) {
    MissionCliMapRequest r = {};
    r.kind = 1;
    r.gameType = 11;
    r.territory = MISSION_TERRITORY_CURRENT;
    r.extraFlag = extra ? 1 : 0;
    JoinStartRequest(r);
}

void MissionCliRetryRequest() {
    // A copy, because JoinStartRequest assigns its argument to this same field.
    const MissionCliMapRequest r = JoinCtx().request;
    if (r.kind < 1 || r.kind > 3)
        return; // nothing was asked yet
    JoinStartRequest(r);
}

// ---- posted results -------------------------------------------------------------------------------
void MissionCliOnPosted(uint32_t messageId, const void* data, uint32_t bytes) {
    const uint8_t* r = (const uint8_t*)data;
    switch (messageId) {
        case MISSION_POST_MAP_RESULT:
            if (!r || bytes < kJoinMapResultBytes)
                break;
            JoinOnMapResult(r);
            return;
        case MISSION_POST_CONNECT_RESULT:
            if (!r || bytes < kJoinConnectResultBytes)
                break;
            JoinOnConnectResult(r);
            return;
        case MISSION_POST_CLOSED:
            if (!r || bytes < 4)
                break;
            JoinOnClosed(LoadLe32(r));
            return;
        default:
            return; // another module's
    }
    LogMsgAnsi(LOG_ERROR, "MissionCli: posted result %u of %u bytes dropped", messageId, bytes);
}

// The common path for map results, redirects and rejoins. It announces the connect, stores its
// details for the reconnect record and starts the transfer; the outcome arrives later as
// MISSION_POST_CONNECT_RESULT.
void MissionCliConnect(uint32_t serverKey, uint32_t missionId, uint32_t instanceFlag, const uint8_t address[24],
                       uint32_t serverValue, uint32_t extraValue, uint32_t isNew) {
    MissionCliContext& c = JoinCtx();
    // 1 when the map already stands and the target is an instance of the same outpost mission. It
    // is compared with the mission joined so far, which changes only in MissionCliJoin.
    const uint32_t inPlace = MapIsCreated() && missionId == c.missionId && c.map == MISSION_MAP_OUTPOST &&
                             instanceFlag == 1;
    const uint32_t payload[3] = {missionId, inPlace, isNew};
    FrameBroadcastMessage(UI_MSG_MISSION_CONNECT, payload, nullptr);
    // From here until the result arrives, MissionCliRedirect stores its target instead of starting
    // a second connect.
    c.status |= MISSION_STATUS_CONNECTING;
    MissionCliConnRecord& conn = c.conn;
    conn.serverKey = serverKey;
    conn.missionId = missionId;
    conn.instanceFlag = instanceFlag;
    MemCopy(conn.address, address, 24);
    conn.serverValue = serverValue;
    conn.guildValue = 0; // the guild client keeps no value for the connect record
    conn.extraValue = extraValue;
    EventContextSetMission(missionId);
    ExeAddr host = {};
    GcAddrLoad(conn.address, &host);
    GcTransferToGameServer(serverKey, missionId, &host, serverValue, conn.guildValue, extraValue);
}

// ---- join messages --------------------------------------------------------------------------------
void MissionCliSetPlayerFlags(uint32_t flags) {
    MissionCliContext& c = JoinCtx();
    // Only the three flags this message carries are replaced; observer and connected stay. Flags
    // of 5 then set SERVER0 and GAME_MASTER and leave CLIENT2 off.
    c.playerFlags &= ~(PLAYER_FLAG_SERVER0 | PLAYER_FLAG_CLIENT2 | PLAYER_FLAG_GAME_MASTER);
    if (flags & 1)
        c.playerFlags |= PLAYER_FLAG_SERVER0;
    if (flags & 2)
        c.playerFlags |= PLAYER_FLAG_CLIENT2;
    if (flags & 4)
        c.playerFlags |= PLAYER_FLAG_GAME_MASTER;
    if (!MapIsPathInSync()) {
        LogMsgAnsi(LOG_ERROR, "Client pathing data out of sync with server.  You may observe your character "
                              "'warping' during movement.");
        AgentSuppressSyncWarning();
    }
    FrameBroadcastMessage(UI_MSG_MISSION_PLAYER_FLAGS, nullptr, nullptr);
}

// Stores where the player now is. An id beyond the table is stored as well, and the getters then
// answer the zero row for it.
void MissionCliJoin(uint32_t player, uint32_t mission, uint32_t map, uint32_t district, uint32_t districtLanguage,
                    uint32_t observe) {
    MissionCliContext& c = JoinCtx();
    MissionCliGetClientData(mission, true); // an id beyond the table is logged once, here
    c.playerId = player;
    c.missionId = mission;
    c.map = map;
    c.district = (int32_t)district;
    c.districtLanguage = districtLanguage;
    // An observer's join leaves the home mission alone: after playing in mission 100 and then
    // observing 200, the current mission is 200 and home is still 100.
    if (observe) {
        c.playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        c.homeMissionId = mission;
        c.homeMap = map;
    }
}

// One half of the condition for the language report; the connect result supplies the other, and
// whichever comes second sends it.
void MissionCliJoinDone() {
    JoinCtx().status |= MISSION_STATUS_JOINED;
    MissionCliLanguageReport();
}

// Keeps the difference to the local clock, not the time itself. With server time 900 at local time
// 1000 the offset is -100, and at local time 1500 MissionCliGetServerTime answers 1400.
void MissionCliSetServerTime(const uint8_t bytes[8]) {
    const uint64_t server = (uint64_t)LoadLe32(bytes) | ((uint64_t)LoadLe32(bytes + 4) << 32);
    JoinCtx().serverTimeOffset = (int64_t)(server - TimeGetFileTime());
}

void MissionCliMapLoadStart(uint32_t mapFile, float x, float y, uint32_t facing, uint32_t spawn, uint32_t confirm) {
    // The server's map file id names the archive file of the map; 0 names none, and
    // there is neither a map to load nor one to refuse.
    static FileIdGate s_mapFileGate{"MissionCli: map load"};
    if (!FileIdAccept(&s_mapFileGate, mapFile))
        return;
    MissionCliContext& c = JoinCtx();
    char16_t path[8] = {};
    FileIdToPath(path, mapFile);
    // The receiver of the broadcast accepts by writing through load.accept. It starts at 0, so a
    // load that nobody handles counts as refused.
    uint32_t accept = 0;
    MissionCliMapLoad load = {};
    load.path = path;
    load.missionId = c.missionId;
    load.map = c.map;
    load.x = x;
    load.y = y;
    // Maps 0 to 255 onto a full turn in radians: 51 gives 0.4 pi, about 1.26, and 255 gives 2 pi.
    load.facing = (float)facing * (2.0f * kJoinPi) / 255.0f;
    load.spawn = spawn;
    load.accept = &accept;
    FrameBroadcastMessage(UI_MSG_MISSION_MAP_LOAD, &load, nullptr);
    if (!accept) {
        // The map's files are fetched again next time.
        uint32_t lowest = 0, highest = 0;
        if (ArchiveHasDefault() && FileArchiveGetIdRange(nullptr, mapFile, &lowest, &highest)) {
            if (lowest)
                FileArchiveDelete(nullptr, lowest);
            // When the range holds a single id, lowest and highest are the same and it must not be
            // deleted twice.
            if (highest && highest != lowest)
                FileArchiveDelete(nullptr, highest);
        }
        MissionCliSendEmpty(139);
    } else if (confirm == 1) {
        uint8_t guid[16];
        GcGetAccountGuid(guid);
        MissionCliSendGuid(guid);
    }
}

void MissionCliRedirect(const uint8_t address[24], uint32_t key, uint32_t territory, uint32_t mission,
                        uint32_t instanceFlag, uint32_t value) {
    MissionCliContext& c = JoinCtx();
    // The low byte is read as signed: 0xFE becomes -2, the value MissionCliChatChannelsOpen tests
    // for. It is set at once, even if the connect itself has to wait.
    GcSetTerritory((int)(int8_t)(uint8_t)territory);
    if (!(c.status & MISSION_STATUS_CONNECTING)) {
        MissionCliConnect(key, mission, instanceFlag, address, value, 0, 1);
        return;
    }
    // There is room for one waiting redirect, so a later one replaces it. Clearing it first leaves
    // extraValue at 0, as in the direct connect above.
    MissionCliConnRecord& r = c.redirect;
    r = {};
    r.serverKey = key;
    r.missionId = mission;
    r.instanceFlag = instanceFlag;
    MemCopy(r.address, address, 24);
    r.serverValue = value;
    c.status |= MISSION_STATUS_REDIRECT_WAITING;
}

// Counts as joined for the language report, which then sends the empty message 136 instead of
// languages. The same status stops the reconnect record from being written.
void MissionCliServerFlag0() {
    JoinCtx().status |= MISSION_STATUS_SERVER0 | MISSION_STATUS_JOINED;
    MissionCliLanguageReport();
}

void MissionCliKeepReconnectRecord() {
    MissionCliContext& c = JoinCtx();
    if (c.map == MISSION_MAP_OUTPOST && !(c.playerFlags & PLAYER_FLAG_OBSERVER))
        MissionCliCacheCheck();
    // Tells JoinOnClosed that a record and a timer are in use.
    c.status |= MISSION_STATUS_RECONNECT_KEPT;
    JoinWriteRecord();
    JoinStopRecordTimer(); // one timer, however often the message comes
    EventTimerAdd(kJoinRecordSeconds, JoinOnRecordTimer, 0);
}

// Asks for the map again by mission id, working out the game type from the row: type 2 gives f
// true and game type 1, type 0 gives f false and game type 5.
void MissionCliErrorRedirect(uint32_t mission) {
    const ConstMissionClientData* row = MissionCliGetClientData(mission, true);
    const bool f = JoinInstanceMapType(row->type);
    // The id is tested again because the zero row's type 0 would otherwise pass for game type 5.
    const uint32_t gameType = mission < MISSIONS ? MissionCliGameTypeOf(f, row->type) : GAME_TYPES;
    if (gameType == GAME_TYPES) {
        LogMsgAnsi(LOG_ERROR, "OnErrorRedirect: ms%d mp%d", mission, f ? 1 : 0);
        LogMsgAnsi(LOG_ERROR, "MissionCli: gameType != GAME_TYPES");
    }
    MissionCliRequestMap(gameType, mission, MISSION_TERRITORY_CURRENT, 0, -1);
}

void MissionCliSetDistrict(uint32_t district) {
    JoinCtx().district = (int32_t)district;
    // The district travels as the pointer value itself, so a receiver must not dereference it.
    FrameBroadcastMessage(UI_MSG_MISSION_DISTRICT, (const void*)(uintptr_t)district, nullptr);
}

// ---- languages --------------------------------------------------------------------------------------
void MissionCliLanguageReport() {
    const MissionCliContext& c = JoinCtx();
    const uint32_t both = MISSION_STATUS_CONNECT_DONE | MISSION_STATUS_JOINED;
    if ((c.status & both) != both)
        return;
    if (c.status & MISSION_STATUS_SERVER0) {
        MissionCliSendEmpty(136);
        return;
    }
    uint32_t a = PrefGetValue(kJoinPrefLanguage);
    // The range test comes first, so that LangSupportsAlternate isn't asked about a number outside
    // it. Either failure falls back to language 0.
    if (a > kJoinLanguageLimit || !LangSupportsAlternate((int)a))
        a = 0;
    uint32_t b = PrefGetValue(kJoinPrefLanguageAudio);
    if (b > kJoinLanguageLimit || !LangHasOwnText((int)b))
        b = 0;
    MissionCliSendLanguages(a, b);
}

// Sends the change only while connected, but clears the known cache entries in both cases. The
// preference itself isn't stored here.
void MissionCliSetLanguageA(uint32_t value) {
    if (value > kJoinLanguageLimit)
        return;
    if (JoinCtx().playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliSendLanguage(147, value);
    MissionCliCacheClearKnown();
}

void MissionCliSetLanguageB(uint32_t value) {
    if (value > kJoinLanguageLimit)
        return;
    if (JoinCtx().playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliSendLanguage(148, value);
    MissionCliCacheClearKnown();
}

// ---- the reconnect record ---------------------------------------------------------------------------
bool MissionCliHasReconnectRecord(const uint8_t characterId[16]) {
    JoinRecord record;
    // The order of the tests matters: the character id in the record is compared only after the
    // record has loaded and passed its checks.
    return characterId && JoinLoadRecord(&record) && MemCmp(record.characterId, characterId, 16) == 0;
}

// Without a valid record the caller gets 24 zero bytes and no other sign of failure.
void MissionCliGetReconnectAddress(uint8_t out[24]) {
    JoinRecord record;
    if (JoinLoadRecord(&record))
        MemCopy(out, record.address, 24);
    else
        MemZero(out, 24);
}

// An answer of 1 means that a connect was started, not that it succeeded. The character isn't
// compared here; MissionCliHasReconnectRecord does that. The final 0 tells the interface that this
// connect is not a new one.
int MissionCliRejoin() {
    JoinRecord record;
    if (!JoinLoadRecord(&record))
        return 0;
    GuildCliClearOwnIndex();
    MissionCliConnect(record.serverKey, record.missionId, record.instanceFlag, record.address, record.serverValue,
                      record.extraValue, 0);
    return 1;
}

void MissionCliDeleteReconnectRecord() {
    JoinDeleteRecord();
}

// Lets MissionCliContextReset stop the timer, whose handler is private to this file.
void MissionCliStopRecordTimer() {
    JoinStopRecordTimer();
}

// ---- leaving ------------------------------------------------------------------------------------------
void MissionCliLeaveGame() {
    MissionCliContext& c = JoinCtx();
    // The leaving flag keeps the cancel from being sent twice for one connect; the connect result
    // clears it.
    if (!(c.status & MISSION_STATUS_LEAVING) && (c.status & MISSION_STATUS_CONNECTING)) {
        c.status |= MISSION_STATUS_LEAVING;
        GcCancelRequests(16);
    }
    GcLeaveGameServer();
}

// Cancels the map request and the connect independently, each at most once until its result clears
// the flags. The results still arrive and do the clearing.
void MissionCliCancelRequests() {
    MissionCliContext& c = JoinCtx();
    if (!(c.status & MISSION_STATUS_REQUEST_CANCELLED) && (c.status & MISSION_STATUS_REQUEST_PENDING)) {
        c.status |= MISSION_STATUS_REQUEST_CANCELLED;
        GcCancelRequests(15);
    }
    if (!(c.status & MISSION_STATUS_LEAVING) && (c.status & MISSION_STATUS_CONNECTING)) {
        c.status |= MISSION_STATUS_LEAVING;
        GcCancelRequests(16);
    }
}

void MissionCliRegisterEvents() {
    EventRegisterHandler(EVENT_POST, JoinOnEvent, 0);
}

void MissionCliUnregisterEvents() {
    // The handler goes first, so that no posted result reaches this module during or after the
    // reset. The context must still exist, because JoinCtx asserts it.
    EventUnregisterHandler(EVENT_POST, JoinOnEvent);
    if (JoinCtx().playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliModuleReset();
    // An orderly shutdown leaves nothing to resume, so a record is found at the next start only if
    // this point was not reached.
    JoinDeleteRecord();
}
