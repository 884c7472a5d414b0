// MdlRecord: the model file records, their instance counts, the unused list with its
// expiry, the private skeleton copies of composite models and the teardowns.
//
// A record is one zero-filled block with its name behind it. Every array a record
// holds is a block of its own that the record owns, except that a skeleton copy
// starts out sharing all of its source's blocks: a teardown frees a block only when
// the record has no parent or the parent's field holds another pointer, so a copy
// never frees what its source still uses. Records whose instance count reaches 0 wait
// in s_unused, oldest first, until the purge finds their second is up (signed
// difference of the millisecond clock, so a wrap of the 32-bit clock changes nothing).
#include "Engine/Model/MdlRecordLocal.h"
#include "Engine/Model/MdlTexLocal.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <cstring>
#include <new>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

TList<CModelFileRecord>& Unused() {
    static TList<CModelFileRecord> s_unused(LIST_OFFSET(CModelFileRecord, m_linkUnused));
    return s_unused;
}

template <class T>
T* NewRecord(const char16_t* name) {
    const unsigned chars = StrLen(name) + 1;
    void* block = MemNew(sizeof(T) + chars * sizeof(char16_t));
    memset(block, 0, sizeof(T) + chars * sizeof(char16_t));
    char16_t* stored = (char16_t*)((uint8_t*)block + sizeof(T));
    memcpy(stored, name, chars * sizeof(char16_t));
    return ::new (block) T(stored);
}

void CloseHandles(HGrTexture* handles, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        HandleCloseSafe(handles[i]);
        handles[i] = nullptr;
    }
}

void CloseGeosets(HGrGeoset* handles, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        HandleCloseSafe(handles[i]);
        handles[i] = nullptr;
    }
}

// The blocks a skeleton owns, each named by the field that holds its start.
template <class F>
void ForEachSkeletonBlock(ModelSkeletonFields& s, F f) {
    f((void**)&s.m_sequences);
    f((void**)&s.m_soundSeqIndex); // events and triples live in the same block
    f((void**)&s.m_soundPaths.names);
    f((void**)&s.m_seqEvents);
    f((void**)&s.m_spawnTimes); // with the spawn entries
    f((void**)&s.m_spawnFiles.names);
    f((void**)&s.m_bones); // with the key blocks
    f((void**)&s.m_visTracks);
    f((void**)&s.m_texAnims); // with the key blocks
    f((void**)&s.m_colorTracks.tracks);
    f((void**)&s.m_floatTracks.tracks);
    f((void**)&s.m_vectorTracks.tracks);
    f((void**)&s.m_alphaTracks.tracks);
    f((void**)&s.m_cloudScaleTracks.tracks);
    f((void**)&s.m_deformers);
    f((void**)&s.m_actionPoints);
    f((void**)&s.m_animFiles.names);
}

// The same field of another skeleton's block.
void* const* SameField(const ModelSkeletonFields& from, void* const* field, const ModelSkeletonFields& in) {
    return (void* const*)((const uint8_t*)&in + ((const uint8_t*)field - (const uint8_t*)&from));
}

// A copy of one loaded skeleton: shares its arrays and holds one instance of it.
CModelSkeletonRecord* CopyOf(CModelSkeletonRecord* source) {
    CModelSkeletonRecord* copy = NewRecord<CModelSkeletonRecord>(source->m_name);
    copy->m_parent = source;
    ModelRecordAcquire(source);
    copy->m_s = source->m_s;
    return copy;
}

} // namespace

// ---- the base ----------------------------------------------------------------------------------

CModelFileRecord::CModelFileRecord(uint32_t kind, const char16_t* name) : m_kind(kind), m_name(name) {
    ASSERTMSG(!m_instanceCount, "!m_instanceCount");
}

CModelFileRecord::~CModelFileRecord() {
    MemDelete(m_data);
    m_data = nullptr;
    m_linkUnused.Unlink();
    m_linkCache.m_linkToFull.Unlink();
    m_linkCache.m_linkToSlot.Unlink();
    if (m_lMtls.LinkOffset() != LINK_OFFSET_UNINIT)
        ListUnlinkAll(&m_lMtls);
}

void CModelFileRecord::operator delete(void* block) {
    MemDelete(block);
}

CModelGeometryRecord::~CModelGeometryRecord() {
    ModelGeometryTeardown(this);
}

CModelSkeletonRecord::~CModelSkeletonRecord() {
    ModelSkeletonTeardown(this);
}

// ---- creation and instances ----------------------------------------------------------------

CModelGeometryRecord* ModelGeometryRecordCreate(const char16_t* name) {
    return NewRecord<CModelGeometryRecord>(name);
}

CModelSkeletonRecord* ModelSkeletonRecordCreate(const char16_t* name) {
    CModelSkeletonRecord* skeleton = NewRecord<CModelSkeletonRecord>(name);
    for (auto& cylinder : skeleton->m_s.m_cylinders)
        memcpy(cylinder, MODEL_CYLINDER_DEFAULT, sizeof(cylinder));
    return skeleton;
}

void ModelRecordAcquire(CModelFileRecord* record) {
    ASSERTMSG(record, "node");
    if (!record)
        return;
    record->m_linkUnused.Unlink();
    ++record->m_instanceCount;
}

void ModelRecordRelease(CModelFileRecord* record, bool destroyNow) {
    if (!record)
        return;
    ASSERTMSG(record->m_instanceCount, "m_instanceCount");
    if (!record->m_instanceCount || --record->m_instanceCount)
        return;
    ASSERTMSG(!record->m_linkUnused.IsLinked(), "!s_unused.IsLinked(this)");
    if (destroyNow) {
        delete record;
        return;
    }
    record->m_expireMs = TimeGetMs() + MODEL_RECORD_EXPIRY_MS;
    Unused().LinkBefore(record); // at the tail: the list stays oldest first
}

void ModelPurgeExpired() {
    const uint32_t now = TimeGetMs();
    while (CModelFileRecord* record = Unused().Head()) {
        if ((int32_t)(now - record->m_expireMs) <= 0)
            break;
        delete record;
    }
}

void ModelRecordDestroyUnused() {
    while (CModelFileRecord* record = Unused().Head())
        delete record;
}

unsigned ModelRecordUnusedCount() {
    unsigned count = 0;
    for (CModelFileRecord* record = Unused().Head(); record; record = Unused().Next(record))
        ++count;
    return count;
}

// ---- skeleton copies -------------------------------------------------------------------------

CModelSkeletonRecord* ModelSkeletonCopy(CModelSkeletonRecord* skeleton) {
    if (!skeleton)
        return nullptr;
    // A copy of a copy would share arrays that its source may free under it.
    ASSERTMSG(!skeleton->m_parent, "!m_parent");
    CModelSkeletonRecord* source = skeleton->m_parent ? skeleton->m_parent : skeleton;
    CModelSkeletonRecord* copy = CopyOf(source);
    if (source->m_lineageCount) {
        copy->m_lineageCount = source->m_lineageCount;
        copy->m_lineage = (CModelSkeletonRecord**)MemNew(source->m_lineageCount * sizeof(CModelSkeletonRecord*));
        for (uint32_t i = 0; i < source->m_lineageCount; ++i) {
            CModelSkeletonRecord* entry = source->m_lineage[i];
            ASSERTMSG(entry, "m_lineage[i]");
            copy->m_lineage[i] = nullptr;
            if (!entry)
                continue;
            ASSERTMSG(!entry->m_parent, "!m_lineage[i]->m_parent");
            copy->m_lineage[i] = CopyOf(entry);
            ModelRecordAcquire(copy->m_lineage[i]);
        }
    }
    return copy;
}

void ModelSkeletonRederive(CModelSkeletonRecord* copy) {
    ASSERTMSG(copy && copy->m_parent, "m_parent");
    if (!copy || !copy->m_parent)
        return;
    CModelSkeletonRecord* parent = copy->m_parent;
    ModelRecordAcquire(parent);
    // The new lineage follows the parent's current lineage: an entry the copy already
    // has is kept and pointed at the parent's entry again, a missing one is made.
    CModelSkeletonRecord** lineage = nullptr;
    if (parent->m_lineageCount) {
        lineage = (CModelSkeletonRecord**)MemNew(parent->m_lineageCount * sizeof(CModelSkeletonRecord*));
        for (uint32_t i = 0; i < parent->m_lineageCount; ++i) {
            CModelSkeletonRecord* source = parent->m_lineage[i];
            lineage[i] = nullptr;
            if (!source)
                continue;
            ASSERTMSG(!source->m_parent, "!parent->m_lineage[i]->m_parent");
            CModelSkeletonRecord* entry = i < copy->m_lineageCount ? copy->m_lineage[i] : nullptr;
            if (!entry) {
                lineage[i] = CopyOf(source);
                ModelRecordAcquire(lineage[i]);
                continue;
            }
            ASSERTMSG(entry->m_parent, "m_lineage[i]->m_parent");
            ModelRecordAcquire(entry); // the copy's teardown below releases the old array's hold
            ModelRecordAcquire(source);
            ModelSkeletonTeardown(entry); // releases the entry's old parent
            entry->m_s = source->m_s;
            entry->m_parent = source;
            lineage[i] = entry;
        }
    }
    ModelSkeletonTeardown(copy); // releases the old lineage entries and the parent
    copy->m_s = parent->m_s;
    copy->m_parent = parent;
    copy->m_lineage = lineage;
    copy->m_lineageCount = parent->m_lineageCount;
}

// ---- teardowns ---------------------------------------------------------------------------------

void ModelSkeletonTeardown(CModelSkeletonRecord* skeleton) {
    if (!skeleton)
        return;
    CModelSkeletonRecord* parent = skeleton->m_parent;
    ModelSkeletonFields& fields = skeleton->m_s;
    ForEachSkeletonBlock(fields, [&](void** field) {
        if (!parent || *SameField(fields, field, parent->m_s) != *field)
            MemDelete(*field);
        *field = nullptr;
    });
    memset(&fields, 0, sizeof(fields));
    const bool sharedLineage = parent && parent->m_lineage == skeleton->m_lineage;
    if (!sharedLineage) {
        for (uint32_t i = 0; i < skeleton->m_lineageCount; ++i)
            ModelRecordRelease(skeleton->m_lineage[i], false);
        MemDelete(skeleton->m_lineage);
    }
    skeleton->m_lineage = nullptr;
    skeleton->m_lineageCount = 0;
    skeleton->m_parent = nullptr;
    ModelRecordRelease(parent, false);
}

void ModelGeometryTeardown(CModelGeometryRecord* g) {
    if (!g)
        return;
    ModelMaterialsDestroyGeometryLists(g);
    ModelEffectPartsDestroy(g);
    if (g->m_baseTexs)
        CloseHandles(g->m_baseTexs, g->m_textureCount);
    CloseHandles(g->m_blitTexs, MODEL_BLIT_SLOTS);
    CloseHandles(g->m_blitCompanions, MODEL_BLIT_SLOTS);
    if (g->m_geoHandles) {
        // A handle that several levels share is closed once, wherever it stands.
        const uint32_t count = g->m_geoCount * MODEL_GEOSET_LEVELS;
        for (uint32_t i = 0; i < count; ++i) {
            bool earlier = false;
            for (uint32_t k = 0; k < i && !earlier; ++k)
                earlier = g->m_geoHandles[k] == g->m_geoHandles[i];
            if (!earlier)
                HandleCloseSafe(g->m_geoHandles[i]);
        }
        memset(g->m_geoHandles, 0, count * sizeof(HGrGeoset));
    }
    if (g->m_collisionGeosets)
        CloseGeosets(g->m_collisionGeosets, g->m_collisionCount);
    if (g->m_debugTexs)
        CloseHandles(g->m_debugTexs, g->m_debugTexCount);
    // The geoset and collision handle arrays live in the geoset and mesh blocks.
    void* const blocks[] = {
        g->m_lights,    g->m_lightAnims,    g->m_sClouds,         g->m_cloths,     g->m_lightnings,
        g->m_streaks,   g->m_geosets,       g->m_collisionMeshes, g->m_visLists,   g->m_textureNames,
        g->m_baseTexs,  g->m_materialFiles, g->m_layeredMtls,     g->m_layerTable, g->m_binaryMtls.mtls,
        g->m_debugTexs, g->m_effectParts,
    };
    for (void* block : blocks)
        MemDelete(block);
    // Everything from the flags on: the record stays, empty.
    uint8_t* first = (uint8_t*)&g->m_geometryFlags;
    memset(first, 0, (size_t)((uint8_t*)(g + 1) - first));
}

void ModelSplitLayerTable(uint32_t* tables[MODEL_LAYER_ARRAYS], uint32_t* base, size_t step) {
    for (unsigned i = 0; i < MODEL_LAYER_ARRAYS; ++i)
        tables[i] = base + i * step;
}
