// MapSound: the object, the Sound chunk's import and the module's name table.
//
// Import: every read is checked against the end of the body before it is made; any fault
// (header, a missing field, a cut record, a name index past the names) destroys what was
// built, so the interned names are released and nothing of a bad chunk stays.
//
// Names: one counted record per distinct name (case ignored), process-wide, so sources
// of every map that name the same file share one copy.
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Services/MapServices.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

namespace {

// ---- the name table -------------------------------------------------------------------------
struct MapSoundName {
    THashLink link;
    char16_t* name;
    std::atomic<uint32_t> count;
    const char16_t* GetName() const { return name; }
};

THash<MapSoundName>& Names() {
    static THash<MapSoundName> s_names(HASH_OFFSET(MapSoundName, link));
    return s_names;
}

MapSoundName* FindName(const char16_t* name) {
    return HashFindString(&Names(), name);
}

// ---- import -----------------------------------------------------------------------------------
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool Has(size_t bytes) const { return (size_t)(end - p) >= bytes; }
    uint16_t U16() {
        const uint16_t v = LoadLe16(p);
        p += 2;
        return v;
    }
    uint32_t U32() {
        const uint32_t v = LoadLe32(p);
        p += 4;
        return v;
    }
    bool Tag(unsigned tag) { return MsChunkReadTag(MAP_STAGE_STRIP, p, end, tag, nullptr) != 0; }
};

MapSound* ImportFail(MapSound* sound, const char* why) {
    LogMsg(LOG_ERROR, u"MapSound: corrupt Sound chunk (%S)", why);
    MapSoundDestroy(sound);
    return nullptr;
}

// A name index into the listed names: *name gets the interned name (null for none).
bool InternIndex(uint16_t index, const std::vector<const char16_t*>& names, const char16_t** name) {
    if (index == MAP_SOUND_NO_NAME) {
        *name = nullptr;
        return true;
    }
    if (index >= names.size())
        return false;
    *name = MapSoundNameAddRef(names[index]);
    return true;
}

void ReleaseSourceNames(MapSoundSource* source) {
    MapSoundNameRelease(source->nameA);
    MapSoundNameRelease(source->nameB);
    source->nameA = source->nameB = nullptr;
}

void CloseEntries(MapSoundChannel* channel) {
    for (MapSoundEntry& entry : channel->entries)
        HandleCloseSafe(entry.sound);
    ArrayClear(&channel->entries);
}

} // namespace

// ---- names ------------------------------------------------------------------------------------
const char16_t* MapSoundNameAddRef(const char16_t* name) {
    if (!name)
        return nullptr;
    MapSoundName* record = FindName(name);
    if (!record) {
        record = new MapSoundName;
        HashLinkInit(&record->link);
        record->name = StrDup(name);
        record->count.store(0);
        Names().Add(record, StrHashI(name));
    }
    record->count.fetch_add(1);
    return record->name;
}

void MapSoundNameRelease(const char16_t* name) {
    if (!name)
        return;
    MapSoundName* record = FindName(name);
    ASSERTMSG(record, "obj");
    if (!record)
        return;
    uint32_t prevCount = record->count.load();
    do {
        ASSERTMSG(prevCount, "prevCount");
        if (!prevCount)
            return;
    } while (!record->count.compare_exchange_weak(prevCount, prevCount - 1));
    if (prevCount == 1) {
        Names().Remove(record);
        MemFree(record->name);
        delete record;
    }
}

unsigned MapSoundNameTableCount() {
    unsigned count = 0;
    for (MapSoundName* n = Names().Head(); n; n = Names().Next(n))
        ++count;
    return count;
}

unsigned MapSoundNameRefCount(const char16_t* name) {
    MapSoundName* record = name ? FindName(name) : nullptr;
    return record ? record->count.load() : 0;
}

// ---- the object -------------------------------------------------------------------------------
MapSound* MapSoundCreate() {
    return new MapSound;
}

void MapSoundDestroy(MapSound* sound) {
    if (!sound)
        return;
    ReleaseSourceNames(&sound->defaults);
    for (MapSoundSource& source : sound->sources)
        ReleaseSourceNames(&source);
    CloseEntries(&sound->channelA);
    CloseEntries(&sound->channelB);
    delete sound;
}

MapSound* MapSoundCreateFromData(uint32_t bytes, const void* data, const char16_t* nameBlock) {
    std::vector<const char16_t*> names;
    for (const char16_t* n = nameBlock; n && *n; n += StrLen(n) + 1)
        names.push_back(n);

    MapSound* sound = MapSoundCreate();
    if (!data)
        bytes = 0;
    Reader r{(const uint8_t*)data, (const uint8_t*)data + bytes};
    if (!r.Has(8))
        return ImportFail(sound, "truncated header");
    if (r.U32() != MAP_SOUND_SIGNATURE)
        return ImportFail(sound, "bad signature");
    if (r.U32() != MAP_SOUND_VERSION)
        return ImportFail(sound, "bad version");

    // Defaults.
    if (!r.Tag(0) || !r.Has(4))
        return ImportFail(sound, "no defaults");
    const uint16_t defaultA = r.U16(), defaultB = r.U16();
    if (!InternIndex(defaultA, names, &sound->defaults.nameA) || !InternIndex(defaultB, names, &sound->defaults.nameB))
        return ImportFail(sound, "default name index past the names");

    // Sources.
    if (!r.Tag(1) || !r.Has(2))
        return ImportFail(sound, "no sources");
    const unsigned count = r.U16();
    if (!r.Has((size_t)count * MAP_SOUND_RECORD_BYTES))
        return ImportFail(sound, "sources past the end of the chunk");
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t indexA = r.U16(), indexB = r.U16();
        const int32_t x = (int32_t)r.U32(), y = (int32_t)r.U32();
        const uint32_t inner = r.U32(), outer = r.U32(), middle = r.U32();
        // An empty inner circle or radii out of order would divide by nothing or by a
        // negative span: such a source is left out.
        if (inner == 0 || !(inner <= middle && middle <= outer))
            continue;
        MapSoundSource source = {nullptr, nullptr, (float)x, (float)y, 0, 0, 0};
        if (!InternIndex(indexA, names, &source.nameA) || !InternIndex(indexB, names, &source.nameB)) {
            ReleaseSourceNames(&source);
            return ImportFail(sound, "source name index past the names");
        }
        const float fi = (float)inner, fm = (float)middle, fo = (float)outer;
        source.inner2 = fi * fi;
        source.middle2 = fm * fm;
        source.outer2 = fo * fo;
        ArrayAdd(&sound->sources, source);
    }

    if (!r.Tag(0xFF))
        return ImportFail(sound, "no end tag");
    return sound;
}
