// MissionCliCache: the map manifests the game server sends (which content files a map
// needs) turned into downloader requests, and the mission data cache: which missions'
// data the client holds at which stamp, kept from one run to the next in archive file
// 5 (a chunk container of type 4: the reset time, the known-mission mask, the stamps).
//
// Everything here comes from outside: the manifest bytes are bounded per phase and
// decoded with every read checked against the end; mission ids index the stamps and the
// mask only below MISSIONS (a larger id is logged and skipped); the cache file is used
// only when its type and every chunk size are exactly right, else it is ignored and
// written afresh at the next save. The file is written whole, so a crash leaves the
// old file or the new one.
#include "Game/Mission/Cli/MissionCliLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Riff.h"
#include "Engine/Frame/Frame.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Download/Download.h"
#include "Net/Msg/MsgRecord.h"

#include <cstring>

namespace {

// One row per manifest type. ManifestComplete passes flags to the downloader, lets rank decide
// between a new manifest and a running download of another type, and only for a type with
// completion set records the download as running and hands over DownloadDone. queueWhenIdle goes
// along with that procedure.
struct ManifestTypeRow {
    uint32_t flags, rank;
    bool completion;
    bool queueWhenIdle;
};
// Indexed by the type that message 406 carries. Only type 3 (flags 9 = 8 + 1) has the loading
// screen bit. Its rank 1 is the lowest, so any other type replaces it, while types 0 and 2 share
// rank 3 and leave each other alone.
constexpr ManifestTypeRow s_manifestTypes[MANIFEST_TYPES] = {
    {3, 3, true, true},
    {17, 2, true, true},
    {1, 3, false, true},
    {9, 1, true, false},
};
constexpr uint32_t kDownloadFlagLoadingScreen = 8;
constexpr uint32_t kCacheRiffType = 4;
// The head chunk holds the 8-byte time and the 4-byte value of MISSIONS. The stamp chunk holds one
// dword per mission, 4 * 877 = 3508 bytes. Loading demands exactly these sizes, so a change here
// makes existing cache files be ignored.
constexpr uint32_t kChunkHeadBytes = 12, kChunkStampBytes = 4 * MISSIONS;

MissionCliContext& C() {
    return MissionCliCtx();
}

// clear() alone would keep the capacity, so shrink_to_fit asks for the memory of a finished or
// refused manifest back.
void FreePhases(MissionCliManifestState& m) {
    m.phases[0].clear();
    m.phases[0].shrink_to_fit();
    m.phases[1].clear();
    m.phases[1].shrink_to_fit();
}

// The assignment to flags also drops MISSION_CACHE_LOADED. Since saving needs both flags, a save
// between this and the next load writes nothing, and the zeros set here cannot replace the file.
void ClearCache(MissionCliMissionCache& cache) {
    memset(cache.stamps, 0, sizeof(cache.stamps));
    memset(cache.mask, 0, sizeof(cache.mask));
    cache.time = 0;
    cache.flags = MISSION_CACHE_DIRTY; // not loaded: the next use reads the file
}

void EnsureLoaded() {
    if (!(C().cache.flags & MISSION_CACHE_LOADED))
        MissionCliCacheLoad();
}

// Mission 10 is bit 2 of byte 1, mission 876 is bit 4 of byte 109. There is no range check here,
// so callers must have refused ids of MISSIONS or more.
bool KnownBit(const MissionCliMissionCache& cache, uint32_t mission) {
    return (cache.mask[mission / 8] >> (mission % 8)) & 1;
}

// Sends one request per call: message 146 for the oldest queued mission, or the known-mission mask
// (145) once the queue is empty. The queue is thus worked off one mission at a time, as each
// finished type 3 download calls this again.
void RequestNext() {
    MissionCliContext& c = C();
    if (!c.manifest.queue.empty()) {
        const uint32_t mission = c.manifest.queue.front();
        c.manifest.queue.pop_front();
        MissionCliSendMissionRequest(mission);
        return;
    }
    // Without the load, a mask of zeros would tell the server that the client holds nothing.
    EnsureLoaded();
    MissionCliSendKnownMissions(MISSION_MASK_BYTES, c.cache.mask);
}

// Only resets the record of the running download, with MISSIONS standing for no mission. It does
// not touch the downloader; CancelDownload does that.
void ForgetDownload(MissionCliManifestState& m) {
    m.type = MANIFEST_TYPE_NONE;
    m.mission = MISSIONS;
    m.stamp = 0;
}

// Declared ahead because CancelDownload must name the procedure in order to withdraw it.
int DownloadDone();

// Withdraws the procedure before cancelling. If it ran for a cancelled type 3 download, it would
// mark the mission as known although its files had not arrived.
void CancelDownload(MissionCliManifestState& m) {
    DownloadCancelCallWhenDone(DownloadDone);
    DownloadCancelAll();
    ForgetDownload(m);
}

// The completion procedure of the running manifest download.
int DownloadDone() {
    MissionCliContext& c = C();
    MissionCliManifestState& m = c.manifest;
    const uint32_t type = m.type;
    // A finished type 3 download means the mission's data is now held: the stamp is recorded and
    // saved, then the next queued mission is requested.
    if (type == 3) {
        MissionCliCacheMark(m.mission, m.stamp);
        MissionCliCacheSave();
        RequestNext();
    } else if (type == 0) {
        // Type 0 marks its mission and announces new composites only on a game map. In an outpost
        // it goes straight to the done message below. Type 1 takes neither branch and is merely
        // forgotten.
        if (c.map == MISSION_MAP_GAME) {
            MissionCliCacheMark(m.mission, m.stamp);
            MissionCliCacheSave();
            if (!m.newlyAvailable.empty()) {
                // The payload points into newlyAvailable, so the vector may be cleared only after
                // the broadcast returns.
                const struct {
                    uint32_t count;
                    const uint32_t* ids;
                } payload = {(uint32_t)m.newlyAvailable.size(), m.newlyAvailable.data()};
                FrameBroadcastMessage(UI_MSG_MISSION_NEW_COMPOSITES, &payload, nullptr);
                m.newlyAvailable.clear();
            }
        }
        // The server is told (135) after every type 0 download, whether or not the mission was
        // marked.
        MissionCliSendManifestDone();
    }
    ForgetDownload(m);
    return 1;
}

// Expands composite ids into file ids and appends them to files. With baseFirst the files of
// CpsCollectAllFiles precede them, even when there are no composite ids.
void AppendCps(const std::vector<uint32_t>& ids, std::vector<uint32_t>* files, bool baseFirst) {
    TArray<uint32_t> out;
    if (baseFirst)
        CpsCollectAllFiles(&out);
    if (!ids.empty())
        CpsGetManifest((unsigned)ids.size(), ids.data(), &out);
    files->insert(files->end(), out.begin(), out.end());
    ArrayClear(&out);
}

// Runs on message 406, which ends a manifest. It refuses what cannot be used, settles the rank
// against the running download, decodes both phases and requests the files. Each way out frees the
// phase bytes, so nothing is left over for the next manifest.
void ManifestComplete(uint32_t type, uint32_t mission, uint32_t stamp) {
    MissionCliContext& c = C();
    MissionCliManifestState& m = c.manifest;
    // Closed before any check, so that further manifest bytes are refused until message 407 opens
    // a phase again, whatever becomes of this manifest.
    m.phase = MANIFEST_PHASE_NONE;
    if (c.map == MISSION_MAPS) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: manifest (type %u): context->map != MISSION_MAPS", type);
        FreePhases(m);
        return;
    }
    // Must come before the table lookup below, because the type comes from the server and serves
    // as the index.
    if (type >= MANIFEST_TYPES) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: manifest (type %u): type < MANIFEST_TYPES", type);
        FreePhases(m);
        return;
    }
    if (mission >= MISSIONS) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: manifest (type %u, mission %u): not a mission; skipped", type, mission);
        FreePhases(m);
        return;
    }
    const ManifestTypeRow& row = s_manifestTypes[type];
    // Concerns type 3 only: its manifest is dropped while the loading screen is active.
    if ((row.flags & kDownloadFlagLoadingScreen) && DownloadIsLoadingScreenActive()) {
        FreePhases(m);
        return;
    }
    // A higher rank cancels the running download, a lower one is dropped, and an equal one joins
    // it. For example, type 0 (rank 3) cancels a running type 3 (rank 1), whereas type 3 arriving
    // during type 1 (rank 2) is dropped.
    if (m.type != MANIFEST_TYPE_NONE && m.type != type) {
        const uint32_t running = s_manifestTypes[m.type].rank;
        if (row.rank > running) {
            CancelDownload(m);
        } else if (row.rank < running) {
            FreePhases(m);
            return;
        }
    }
    // Phase 0 lists file ids directly. Phase 1 lists composite ids, which AppendCps turns into
    // file ids; the base files are added only for type 0 in an outpost.
    std::vector<uint32_t> files, composites;
    MissionCliDecodeManifest(m.phases[0].data(), (uint32_t)m.phases[0].size(), &files);
    MissionCliDecodeManifest(m.phases[1].data(), (uint32_t)m.phases[1].size(), &composites);
    AppendCps(composites, &files, type == 0 && c.map == MISSION_MAP_OUTPOST);
    // Remembers the requested ids that are also skill composite ids, as gathered by
    // MissionCliBuildSkillComposites. They collect here until a type 0 download finishes on a game
    // map and broadcasts them.
    if (type != 2 && c.map == MISSION_MAP_GAME)
        for (uint32_t id : files)
            if (IdCacheContains(&c.compositeIds.ids, id))
                m.newlyAvailable.push_back(id);
    // Only a type with a completion procedure is the running download: one without
    // (type 2) would otherwise stay "running" for good, or take the place of the
    // download whose procedure is queued.
    if (row.completion) {
        // Set before the request and the hand-over below, so that DownloadDone finds its type,
        // mission and stamp however soon it is called.
        m.stamp = stamp;
        m.mission = mission;
        m.type = type;
    }
    FreePhases(m);
    // An empty list requests nothing, yet a type with a completion still hands over DownloadDone.
    if (!files.empty())
        DownloadRequestFiles((uint32_t)files.size(), files.data(), row.flags);
    if (row.completion)
        DownloadCallWhenDone(DownloadDone, row.queueWhenIdle);
}

} // namespace

// ---- the manifest decoder --------------------------------------------------------------------------
bool MissionCliDecodeManifest(const uint8_t* bytes, uint32_t count, std::vector<uint32_t>* ids) {
    // The format is a word, then the first id as a dword, then a coded step for each further id.
    // Ids are appended to what the vector already holds, and on false those decoded before the
    // error remain in it.
    if (!count)
        return true;
    if (count < 2 || !bytes) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: manifest: bytes >= sizeof(word)");
        return false;
    }
    // This word only sizes the reserve and, when 0, marks an empty manifest. The loop below runs
    // to the end of the bytes, not to this number. As a 16-bit value it cannot ask for room for
    // more than 65535 further ids.
    const uint32_t reserve = LoadLe16(bytes);
    if (!reserve)
        return true; // an empty manifest
    const uint8_t* ptr = bytes + 2;
    const uint8_t* const term = bytes + count;
    if (ptr + 4 > term) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: manifest: ptr + sizeof(dword) <= term");
        return false;
    }
    uint32_t id = LoadLe32(ptr);
    ptr += 4;
    ids->reserve(ids->size() + reserve);
    ids->push_back(id);
    // Codes 0 to 253 add 1 to 254, code 254 adds its word plus 255, and code 255 adds its dword
    // unchanged, modulo 2^32. After a first id of 16, the bytes 00, 05, FE 01 00 give 17, 23 and
    // 23 + 1 + 255 = 279.
    while (ptr < term) {
        const uint8_t code = *ptr++;
        if (code < 254) {
            id += code + 1u;
        } else if (code == 254) {
            if (ptr + 2 > term) {
                LogMsgAnsi(LOG_ERROR, "MissionCli: manifest: ptr + sizeof(word) <= term");
                return false;
            }
            id += LoadLe16(ptr) + 255u;
            ptr += 2;
        } else {
            if (ptr + 4 > term) {
                LogMsgAnsi(LOG_ERROR, "MissionCli: manifest: ptr + sizeof(dword) <= term");
                return false;
            }
            id += LoadLe32(ptr);
            ptr += 4;
        }
        ids->push_back(id);
    }
    return true;
}

// ---- manifest messages -------------------------------------------------------------------------------
uint32_t MissionCliOn407(const void* r, void*) {
    // Opens phase 0 or 1 for the bytes of message 405 and discards what that phase held; the other
    // phase keeps its bytes. A bad number leaves the open phase as it was.
    const uint32_t phase = MsgRecordAs<MissionRecWord>(r).value;
    MissionCliManifestState& m = C().manifest;
    if (phase > 1) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: manifest phase %u: Invalid manifest phase", phase);
        return 1;
    }
    m.phases[phase].clear();
    m.phase = phase;
    return 1;
}

// Appends one piece to the phase that message 407 opened, so a manifest may arrive in many
// messages.
uint32_t MissionCliOn405(const void* r, void*) {
    const MissionRecBytes msg = MsgRecordAs<MissionRecBytes>(r);
    MissionCliManifestState& m = C().manifest;
    if (m.phase == MANIFEST_PHASE_NONE || m.phase > 1) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: manifest bytes: context->download.phase != MANIFEST_PHASE_NONE");
        return 1;
    }
    std::vector<uint8_t>& phase = m.phases[m.phase];
    // The count comes with the message, so it is cut to the size of the record's array before it
    // bounds the copy.
    const uint32_t count = msg.count < sizeof(msg.bytes) ? msg.count : (uint32_t)sizeof(msg.bytes);
    // Tested before the insert, so a phase never grows past the limit.
    if (phase.size() + count > MANIFEST_PHASE_LIMIT) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: manifest phase %u passes %u bytes; dropped", m.phase, MANIFEST_PHASE_LIMIT);
        phase.clear();
        phase.shrink_to_fit();
        return 1;
    }
    phase.insert(phase.end(), msg.bytes, msg.bytes + count);
    return 1;
}

// The three words are the type, the mission and the stamp.
uint32_t MissionCliOn406(const void* r, void*) {
    const MissionRecThree m = MsgRecordAs<MissionRecThree>(r);
    ManifestComplete(m.a, m.b, m.c);
    return 1;
}

// Takes up to 16 pairs of mission and current stamp. If the cache has stamp 7 and the server says
// 7, the known bit is set without a download; if the server says 9, the mission is queued and is
// marked only when its type 3 download is done.
uint32_t MissionCliOn414(const void* r, void*) {
    const MissionRecStamps m = MsgRecordAs<MissionRecStamps>(r);
    MissionCliContext& c = C();
    EnsureLoaded();
    const uint32_t count = m.count < 16 ? m.count : 16;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t mission = m.pairs[i].mission, stamp = m.pairs[i].stamp;
        if (mission >= MISSIONS) {
            LogMsgAnsi(LOG_ERROR, "MissionCli: mission stamp (mission %u): mission < MISSIONS; skipped", mission);
            continue;
        }
        if (stamp == c.cache.stamps[mission])
            MissionCliCacheMark(mission, stamp);
        else
            c.manifest.queue.push_back(mission);
    }
    // Saved once after the loop, so a message that changes several missions costs one file write.
    MissionCliCacheSave();
    RequestNext();
    return 1;
}

// ---- the join code's entry points ---------------------------------------------------------------------
void MissionCliCacheCheck() {
    // A load that found no usable file, or a mask that was too old, leaves the cache dirty, so
    // this save writes a fresh file before the first request goes out.
    EnsureLoaded();
    MissionCliCacheSave();
    RequestNext();
}

// Saves at once, so the emptied mask also holds for the next run.
void MissionCliCacheClearKnown() {
    MissionCliCacheClearMask();
    MissionCliCacheSave();
}

void MissionCliManifestStop() {
    MissionCliManifestReset();
}

// Puts the context into its starting state without cancelling downloads or saving. On a context in
// use, go through MissionCliManifestReset, which does both first.
void MissionCliManifestInit(MissionCliContext* c) {
    MissionCliManifestState& m = c->manifest;
    FreePhases(m);
    m.phase = MANIFEST_PHASE_NONE;
    m.queue.clear();
    m.newlyAvailable.clear();
    ForgetDownload(m);
    ClearCache(c->cache);
}

// The order matters: the cancel needs the type that Init forgets, and the save must come before
// Init clears the cache, or unsaved marks would be lost.
void MissionCliManifestReset() {
    MissionCliContext& c = C();
    if (c.manifest.type != MANIFEST_TYPE_NONE)
        CancelDownload(c.manifest);
    MissionCliCacheSave();
    MissionCliManifestInit(&c);
}

// ---- the mission cache ----------------------------------------------------------------------------------
void MissionCliCacheLoad() {
    MissionCliMissionCache& cache = C().cache;
    // Tried once per use: a missing or foreign file leaves an empty cache that the next
    // save writes. Its mask starts now: with the reset's time 0 a mask first written on
    // this run would count as days old at the next start and be thrown away.
    cache.flags |= MISSION_CACHE_LOADED;
    if (!cache.time)
        cache.time = TimeGetFileTime();
    // Without an archive the cache stays empty and works in memory only.
    if (!ArchiveHasDefault())
        return;
    uint32_t error = 0;
    HFile file = FileOpenId(MISSION_CACHE_FILE, FILE_OPEN_READ, &error);
    if (!file)
        return;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    bool used = false;
    if (data && RiffGetType(bytes, data) == kCacheRiffType) {
        if (HRiff riff = RiffOpen(0, bytes, data)) {
            uint32_t headBytes = 0, maskBytes = 0, stampBytes = 0;
            const uint8_t* head = (const uint8_t*)RiffChunkLock(riff, 0, &headBytes);
            const uint8_t* mask = (const uint8_t*)RiffChunkLock(riff, 1, &maskBytes);
            const uint8_t* stamps = (const uint8_t*)RiffChunkLock(riff, 2, &stampBytes);
            // All sizes and the mission count are checked before the first copy, so a file is
            // taken whole or not at all. The stored count rejects a file written for another
            // number of missions.
            if (head && mask && stamps && headBytes == kChunkHeadBytes && LoadLe32(head + 8) == MISSIONS &&
                maskBytes == MISSION_MASK_BYTES && stampBytes == kChunkStampBytes) {
                cache.time = (uint64_t)LoadLe32(head) | (uint64_t)LoadLe32(head + 4) << 32;
                memcpy(cache.mask, mask, MISSION_MASK_BYTES);
                for (uint32_t i = 0; i < MISSIONS; ++i)
                    cache.stamps[i] = LoadLe32(stamps + 4 * i);
                used = true;
            }
            // Given back from the inside out: the locked chunks, the container, the file's bytes,
            // then the file.
            const void* locked[3] = {head, mask, stamps};
            for (uint32_t id = 0; id < 3; ++id)
                if (locked[id])
                    RiffChunkUnlock(riff, id);
            HandleClose(riff);
        }
    }
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    if (!used) {
        LogMsgAnsi(LOG_DEBUG, "MissionCli: mission cache file ignored");
        return;
    }
    const uint64_t now = TimeGetFileTime();
    // The difference is compared as signed, so a stored time later than the clock gives a negative
    // age and counts as young. A mask in time now matches the file, hence not dirty.
    if ((int64_t)(now - cache.time) <= (int64_t)MISSION_CACHE_MAX_AGE) {
        cache.flags &= ~MISSION_CACHE_DIRTY;
    } else {
        // Only the mask expires. The stamps stay, so message 414 can set the bits again for
        // missions whose stamp still matches, without downloading them.
        memset(cache.mask, 0, sizeof(cache.mask));
        cache.time = now;
        cache.flags |= MISSION_CACHE_DIRTY;
    }
}

void MissionCliCacheSave() {
    MissionCliMissionCache& cache = C().cache;
    // Both flags are needed: an unloaded cache holds nothing worth writing, and an unchanged one
    // already matches the file.
    if ((cache.flags & (MISSION_CACHE_LOADED | MISSION_CACHE_DIRTY)) != (MISSION_CACHE_LOADED | MISSION_CACHE_DIRTY))
        return;
    // Cleared before the write is tried, so without an archive or after a failed open the next
    // attempt waits for another change.
    cache.flags &= ~MISSION_CACHE_DIRTY;
    if (!ArchiveHasDefault())
        return;
    HRiff riff = RiffCreate(kCacheRiffType);
    if (!riff)
        return;
    // The chunk numbers and layouts here must stay in step with MissionCliCacheLoad: 0 the head, 1
    // the mask, 2 the stamps, with numbers in little-endian order.
    uint8_t head[kChunkHeadBytes];
    StoreLe32(head, (uint32_t)cache.time);
    StoreLe32(head + 4, (uint32_t)(cache.time >> 32));
    StoreLe32(head + 8, MISSIONS);
    ArrayAppend(RiffChunkWriteBegin(riff, 0), head, kChunkHeadBytes);
    RiffChunkWriteEnd(riff, 0);
    ArrayAppend(RiffChunkWriteBegin(riff, 1), cache.mask, MISSION_MASK_BYTES);
    RiffChunkWriteEnd(riff, 1);
    TArray<uint8_t>* stamps = RiffChunkWriteBegin(riff, 2);
    for (uint32_t i = 0; i < MISSIONS; ++i) {
        uint8_t word[4];
        StoreLe32(word, cache.stamps[i]);
        ArrayAppend(stamps, word, 4);
    }
    RiffChunkWriteEnd(riff, 2);
    TArray<uint8_t> image;
    RiffSave(riff, &image);
    HandleClose(riff);
    uint32_t error = 0;
    if (HFile file = FileOpenId(MISSION_CACHE_FILE, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, image.Data(), image.Count());
        HandleClose(file);
    } else {
        LogMsgAnsi(LOG_ERROR, "MissionCli: mission cache not written (%u)", error);
    }
    ArrayClear(&image);
}

// Changes memory only; the callers save when they are done.
void MissionCliCacheMark(uint32_t mission, uint32_t stamp) {
    if (mission >= MISSIONS) {
        LogMsgAnsi(LOG_ERROR, "MissionCli: cache mark (mission %u): mission < MISSIONS", mission);
        return;
    }
    EnsureLoaded();
    MissionCliMissionCache& cache = C().cache;
    // A repeated mark does not make the cache dirty, which spares a file write.
    if (KnownBit(cache, mission) && cache.stamps[mission] == stamp)
        return;
    cache.mask[mission / 8] |= (uint8_t)(1u << (mission % 8));
    cache.stamps[mission] = stamp;
    cache.flags |= MISSION_CACHE_DIRTY;
}

// An id out of range is simply unknown, without a log line. The first query may read the cache
// file.
bool MissionCliCacheIsKnown(uint32_t mission) {
    if (mission >= MISSIONS)
        return false;
    EnsureLoaded();
    return KnownBit(C().cache, mission);
}

void MissionCliCacheClearMask() {
    // Loading first is essential: a load after the clearing would bring the file's old mask back.
    EnsureLoaded();
    MissionCliMissionCache& cache = C().cache;
    memset(cache.mask, 0, sizeof(cache.mask));
    // The mask's age counts from this moment. The stamps are kept for comparison with message 414.
    cache.time = TimeGetFileTime();
    cache.flags |= MISSION_CACHE_DIRTY;
}

void MissionCliBuildSkillComposites() {
    MissionCliCompositeIds& cache = C().compositeIds;
    if (cache.built)
        return;
    // The table is walked once per context; MissionCliManifestInit does not reset this flag.
    cache.built = true;
    std::vector<uint32_t> ids;
    for (unsigned skill = 0; skill < SKILLS; ++skill) {
        const ConstSkillData* row = ConstSkillGet(skill);
        if (!row)
            continue;
        uint32_t words[2];
        // Copies words 35 and 36 of the row, at byte offset 140. This depends on the layout of
        // ConstSkillData, and an id of 0 means none.
        memcpy(words, (const uint8_t*)row + 35 * 4, sizeof(words)); // the skill's two composite ids
        for (uint32_t id : words)
            if (id)
                ids.push_back(id);
    }
    // Initialised even with no ids, so that the lookup in ManifestComplete works on a prepared
    // set.
    IdCacheInit(&cache.ids, (unsigned)ids.size());
    if (!ids.empty())
        IdCacheAddList(&cache.ids, (unsigned)ids.size(), ids.data());
}
