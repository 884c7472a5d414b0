// Map: the one loaded map of a property context (module slot 5) and the facade through
// which the rest of the program reaches it.
//
// Guarantees: MapCreate builds the new map completely before it touches the current
// one, so a failed load never empties a slot that held a map (a failed load still ends
// in the default map); a map file whose stored form fails is converted again from the
// fetched form once and the result written back whole; no placed sound outlives its map
// (MapDestroy stops every sound first). Everything runs on the game thread, including
// the sound update that MapUpdate runs and that asks MapIsCreated and
// MapQueryLineOfSight again.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Sound.h"

#include <cstring>

namespace {

constexpr float kDefaultMapSize = 6144.0f;
constexpr unsigned kBloatGrowth = 256;
constexpr uint8_t kStreamFetched = 0;
constexpr uint8_t kStreamBloated = 1;

// Process-wide preferences: they outlive a map and apply to the next one.
struct MapPrefs {
    uint32_t displayMode = 0;
    uint32_t reflections = 2;
    bool highDetail = false;
    float lodFactor = 1.0f; // kept for the next terrain while no map exists
    float drawDistance = MAP_DRAW_DISTANCE_NONE;
};
MapPrefs s_prefs;

MapContext* Current() {
    return (MapContext*)PropContextGetSlot(PROP_SLOT_MAP);
}

// Outside an event context (a tool converting maps) nothing plays back.
bool Playback() {
    return PropContextGet() && EventContextIsPlayback();
}

struct DisplayName {
    FileDisplayName shown;
    explicit DisplayName(const char16_t* name) { FileDisplayNameInit(&shown, name); }
};

// Converts a stored client map to the Bloated stage into out and writes it to stream 1
// of the file. 1 when written.
int BloatAndWrite(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* out, MsProgress* progress) {
    char16_t name[4];
    FileIdToPath(name, fileId);
    TArray<uint8_t> local(kBloatGrowth);
    TArray<uint8_t>* buffer = out ? out : &local;
    if (!bytes || !data || !MapDataConvert(name, bytes, data, MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, progress, buffer))
        return 0;
    // Without a default archive (a converter run outside the client) there is nowhere
    // to write: reported like any refused open.
    HFile file =
        ArchiveHasDefault() ? FileOpenInArchive(nullptr, fileId, kStreamBloated, FILE_OPEN_WRITE, nullptr) : nullptr;
    if (!file) {
        if (!Playback())
            LogMsg(LOG_ERROR, u"Map '%S' could not be opened for writing", DisplayName(name).shown.text);
        return 0;
    }
    // The caller records the file as expanded on our word: the bytes must be on disk.
    const bool written = FileWrite(file, buffer->Data(), buffer->Count()) && FileWaitWritten(file);
    HandleClose(file);
    if (!written) {
        // Its stream reads as damaged from now on, which the next load converts again.
        LogMsg(LOG_ERROR, u"Map '%S' could not be written", DisplayName(name).shown.text);
        return 0;
    }
    return 1;
}

// Opens the file (stream `stream` of an archive id, else the path), locks it and hands
// its bytes to use; answers what use answered, 0 when the file has no bytes.
template <class F>
int WithFileBytes(const char16_t* filename, uint32_t fileId, uint8_t stream, F use) {
    HFile file = !fileId                ? FileOpen(filename, FILE_OPEN_READ, nullptr)
                 : ArchiveHasDefault() ? FileOpenInArchive(nullptr, fileId, stream, FILE_OPEN_READ, nullptr)
                                       : nullptr;
    if (!file)
        return 0;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    int result = 0;
    if (data && bytes)
        result = use(bytes, data);
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return result;
}

MapContext* LoadByName(unsigned type, const char16_t* filename, TArray<uint8_t>* cache, MsProgress* progress) {
    MapContext* map = nullptr;
    if (cache && cache->Count()) {
        map = MapDataLoad(type, filename, cache->Count(), cache->Data(), progress);
    } else if (!StrCmp(filename, u"(null)")) {
        map = MapDataCreate(type, MapDims{kDefaultMapSize, kDefaultMapSize}, progress);
        ASSERTMSG(map, "map");
    } else {
        const uint32_t fileId = ExtractArchiveFileId(filename, nullptr);
        for (unsigned attempt = 0; attempt < 2 && !map; ++attempt) {
            WithFileBytes(filename, fileId, kStreamBloated, [&](uint32_t bytes, const void* data) {
                if (cache)
                    ArrayAssign(cache, (const uint8_t*)data, bytes);
                map = MapDataLoad(type, filename, bytes, data, progress);
                return 1;
            });
            if (map || attempt || !fileId)
                break;
            LogMsg(LOG_PERF, u"Map file '%S' failed to load.  Attempting to re-bloat.",
                   DisplayName(filename).shown.text);
            MsProgress quiet;
            MsProgressInit(&quiet, nullptr, nullptr);
            const int rewritten =
                WithFileBytes(filename, fileId, kStreamFetched, [&](uint32_t bytes, const void* data) {
                    return BloatAndWrite(fileId, bytes, data, nullptr, &quiet);
                });
            if (!rewritten)
                break;
            if (cache)
                ArraySetCount(cache, 0);
        }
    }
    if (!map && !Playback())
        LogMsg(LOG_ERROR, u"Map '%S' failed to load", DisplayName(filename).shown.text);
    return map;
}

void ApplyHighDetail(bool on) {
    EnvSetHazeScale(on ? 1.55f : 1.0f);
    ZnSetDensity(on ? 2u : 1u);
    PropsSetDetail(on ? 2u : 1u);
    TrnSetWindowScale(on ? 2u : 1u);
    const float factor = on ? 10.0f : 1.0f;
    s_prefs.lodFactor = factor;
    MapContext* map = Current();
    TrnSetLodFactor(map ? (TrnTerrain*)map->terrain : nullptr, factor);
    ModelForceFullDetail(on ? 1 : 0); // 1 pushes, 0 pops
    ModelSetStaticMaterials(on ? 1 : -1);
}

} // namespace

MapContext* MapGetContext() {
    return Current();
}

MapContext* MapRequire(const char* entry) {
    MapContext* map = Current();
    if (!map)
        LogMsgThrottledAnsi(LOG_ERROR, __FILE__, __LINE__, "Map: %s without a map", entry);
    return map;
}

// ---- lifecycle -----------------------------------------------------------------------------------
int MapCreate(const char16_t* filename, MsProgressProc progressProc, void* progressValue) {
    ASSERTMSG(filename, "filename");
    if (!filename)
        return 0;
    MapVisReset();
    MsProgress progress;
    MsProgressInit(&progress, progressProc, progressValue);
    MapContext* map = LoadByName(MAP_TYPE_CLIENT, filename, nullptr, &progress);
    if (!map) {
        if (!Playback())
            LogMsg(LOG_ERROR, u"Creating default map");
        MsProgressSet(&progress, 0);
        map = MapDataCreate(MAP_TYPE_CLIENT, MapDims{kDefaultMapSize, kDefaultMapSize}, &progress);
        ASSERTMSG(map, "map");
        if (!map)
            return 0;
    }
    if (MapContext* old = Current())
        MapDataDestroy(old);
    PropContextSetSlot(PROP_SLOT_MAP, map);
    return 1;
}

void MapDestroy() {
    SndStopAll(500);
    MapVisDebugRelease();
    if (MapContext* map = Current()) {
        MapDataDestroy(map);
        PropContextSetSlot(PROP_SLOT_MAP, nullptr);
    }
}

int MapIsCreated() {
    return Current() ? 1 : 0;
}

void MapSetId(uint32_t id) {
    MapContext* map = MapRequire(__func__);
    if (map)
        map->id = id;
}

uint32_t MapGetId() {
    MapContext* map = MapRequire(__func__);
    return map ? map->id : 0;
}

bool MapBloatTexture(uint32_t bytes, const void* data, TArray<uint8_t>* newData) {
    TArray<uint8_t> local;
    return TrnTileTextureBloat(bytes, data, newData ? newData : &local);
}

int MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* out,
                 MsProgressProc progressProc, void* progressValue) {
    MsProgress progress;
    MsProgressInit(&progress, progressProc, progressValue);
    return BloatAndWrite(fileId, bytes, data, out, &progress);
}

// ---- mission data --------------------------------------------------------------------------------
void MapGetMissionView(float eye[3], float target[3]) {
    MapContext* map = MapRequire(__func__);
    if (!map)
        return;
    memcpy(eye, map->mission.viewEye, sizeof(map->mission.viewEye));
    memcpy(target, map->mission.viewTarget, sizeof(map->mission.viewTarget));
}

const MapMissionStart* MapGetMissionStart(unsigned type, unsigned index) {
    ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    MapContext* map = MapRequire(__func__);
    if (type >= MAP_MISSION_START_TYPES || !map)
        return nullptr;
    const TArray<MapMissionStart>& list = map->mission.starts[type];
    return index < list.Count() ? &list.Data()[index] : nullptr;
}

unsigned MapGetMissionStartCount(unsigned type) {
    ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    MapContext* map = MapRequire(__func__);
    if (type >= MAP_MISSION_START_TYPES || !map)
        return 0;
    return map->mission.starts[type].Count();
}

// ---- preferences ---------------------------------------------------------------------------------
void MapSetPref(unsigned pref, uint32_t value) {
    switch (pref) {
    case MAP_PREF_DISPLAY_MODE:
        s_prefs.displayMode = value;
        break;
    case MAP_PREF_REFLECTIONS:
        s_prefs.reflections = value;
        TrnPrefsSet(MAP_PREF_REFLECTIONS, value);
        break;
    case MAP_PREF_TEXTURE_QUALITY:
        TrnPrefsSet(MAP_PREF_TEXTURE_QUALITY, value);
        break;
    case MAP_PREF_HIGH_DETAIL:
        if ((value != 0) != s_prefs.highDetail) {
            s_prefs.highDetail = value != 0;
            ApplyHighDetail(s_prefs.highDetail);
        }
        break;
    default:
        break;
    }
}

uint32_t MapGetPref(unsigned pref) {
    switch (pref) {
    case MAP_PREF_DISPLAY_MODE:
        return s_prefs.displayMode;
    case MAP_PREF_REFLECTIONS:
        return s_prefs.reflections;
    case MAP_PREF_TEXTURE_QUALITY:
        return TrnPrefsGet(MAP_PREF_TEXTURE_QUALITY);
    default:
        ASSERTMSG(false, "No valid case for switch variable 'pref'");
        return TrnPrefsGet(MAP_PREF_TEXTURE_QUALITY);
    }
}

void MapResetPrefsForTests() {
    if (s_prefs.highDetail)
        ApplyHighDetail(false);
    s_prefs = MapPrefs{};
    TrnPrefsResetForTests();
}

void MapSetDrawDistance(float distance) {
    s_prefs.drawDistance = distance;
}

float MapGetDrawDistance() {
    return s_prefs.drawDistance;
}

void MapDebugReport() {
    MapContext* map = Current();
    if (!map) {
        LogMsgAnsi(LOG_DEBUG, "Map: no map (display mode %u, reflections %u, draw distance %g)", s_prefs.displayMode,
                   s_prefs.reflections, (double)s_prefs.drawDistance);
        return;
    }
    LogMsgAnsi(LOG_DEBUG, "Map: id %u, %u props, display mode %u, reflections %u, draw distance %g%s", map->id,
               map->props ? PropsGetCount(map->props) : 0, s_prefs.displayMode, s_prefs.reflections,
               (double)s_prefs.drawDistance, map->paused ? ", paused" : "");
}

void MapApplyTerrainPrefs() {
    MapContext* map = Current();
    if (map && map->terrain) // a kept Terrain chunk not yet made into a terrain has none
        TrnPrefsApply((TrnTerrain*)map->terrain);
}

void MapSetTerrainBudget(unsigned level) {
    ASSERT(level < MAP_TERRAIN_BUDGETS);
    MapContext* map = Current();
    if (map) // the budget belongs to the terrain; without a map there is none to set
        TrnSetBudget((TrnTerrain*)map->terrain, level < MAP_TERRAIN_BUDGETS ? level : MAP_TERRAIN_BUDGETS - 1);
}

// ---- pause and resume ----------------------------------------------------------------------------
void MapPause() {
    MapContext* map = MapRequire(__func__);
    if (!map)
        return;
    map->paused = 1;
    TrnSetBudget((TrnTerrain*)map->terrain, 1);
    PropsSetFadeEnabled(map->props, 0);
    ZnSetActive(map->zones, 0);
    MapSoundSetChannels(map->sound, 0, 1);
}

void MapResume() {
    MapContext* map = Current();
    if (!map)
        return;
    map->paused = 0;
    TrnSetBudget((TrnTerrain*)map->terrain, 0);
    TrnSetUpdateEnabled((TrnTerrain*)map->terrain, 1);
    PropsSetFadeEnabled(map->props, 1);
    ZnSetActive(map->zones, 1);
    MapSoundSetChannels(map->sound, 1, 1);
}
