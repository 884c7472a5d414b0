// GmCtlTextureCache: the skill icons' texture cache (see GmCtlTextureCache.h).
#include "Game/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"

#include <cstddef>

namespace GmCtlTextureCacheLocal {

// Shares icon textures through one record per file id, held in a hash table whose full list
// doubles as the use order, least recent at the head. AddReference and Preload find or load a
// record, Get only finds one, and all three leave it at the recent end; Release lowers the count
// without touching the order. Trim and Destroy free records from the head on. Texture calls go
// through the m_ops table, so a replacement table sees every one of them.
constexpr uint8_t ICON_STREAM = 0;
constexpr unsigned PATH_CHARS = 16;

const GmCtlTextureOps s_realOps = {
    GrTextureCreateFromFile,
    GrTextureCreateEmpty,
    GrTextureBltAll,
    [](HGrTexture texture) { return (HGrTexture)HandleDuplicate(texture); },
    [](HGrTexture texture) { HandleCloseSafe(texture); },
};

} // namespace GmCtlTextureCacheLocal

using namespace GmCtlTextureCacheLocal;

// The file id comes first: the table's 32-bit key.
struct GmCtlTextureCache::Record {
    uint32_t fileId;
    THashLink link;
    // The cache's own handle, closed in Free; null when loading or converting failed.
    HGrTexture texture;
    uint32_t m_referenceCount;
    uint32_t GetReferenceCount() const { return m_referenceCount; }
};

const GmCtlTextureOps& GmCtlTextureRealOps() {
    return s_realOps;
}

GmCtlTextureCache::GmCtlTextureCache(const GmCtlTextureOps* ops)
    : m_ops(ops ? ops : &s_realOps), m_textureTable(offsetof(Record, link)) {}

GmCtlTextureCache::~GmCtlTextureCache() {
    // Tears down the table only. The records must be gone by then, which is why Destroy empties
    // the list before it deletes the cache.
    HashDestroy(&m_textureTable);
}

GmCtlTextureCache* GmCtlTextureCache::Create(const GmCtlTextureOps* ops) {
    return new GmCtlTextureCache(ops);
}

void GmCtlTextureCache::Destroy() {
    // Free unlinks the head, so asking for the head again moves the loop on. A record that still
    // has references is reported and then freed too.
    while (Record* imageRecord = m_textureTable.Head()) {
        ASSERTMSG(!imageRecord->GetReferenceCount(), "!imageRecord->GetReferenceCount()");
        Free(imageRecord);
    }
    ASSERTMSG(!m_textureCount, "!m_textureCount");
    SetConversion(nullptr);
    delete this;
}

void GmCtlTextureCache::SetConversion(const GmCtlTextureConversion* conversion) {
    delete m_conversion;
    // Keeps a copy, so the caller's struct need not outlive the call.
    m_conversion = conversion ? new GmCtlTextureConversion(*conversion) : nullptr;
}

GmCtlTextureCache::Record* GmCtlTextureCache::Find(uint32_t fileId) const {
    return HashFindDword(&m_textureTable, fileId);
}

HGrTexture GmCtlTextureCache::Load(uint32_t fileId) {
    char16_t path[PATH_CHARS];
    FileIdToPathStream(path, fileId, ICON_STREAM);
    HGrTexture loaded = m_ops->createFromFile(path, GM_CTL_TEXTURE_CACHE_FLAGS);
    if (!m_conversion || !loaded)
        return loaded;
    const ImgDims dims = {m_conversion->width, m_conversion->height};
    HGrTexture converted = m_ops->createEmpty(m_conversion->format, dims, 1, GM_CTL_TEXTURE_CACHE_FLAGS);
    if (converted)
        m_ops->bltAll(converted, ImgDims{0, 0}, loaded, 0);
    // The loaded texture is closed even when the new one could not be created; the result is then
    // null, not the unconverted texture.
    m_ops->close(loaded);
    return converted;
}

GmCtlTextureCache::Record* GmCtlTextureCache::FindOrLoad(uint32_t fileId) {
    if (Record* record = Find(fileId)) {
        MakeRecent(record);
        return record;
    }
    Record* record = new Record{fileId, {}, nullptr, 0};
    HashLinkInit(&record->link);
    // A failed load is cached as well: the record stays with a null texture, and later calls find
    // it instead of trying the file again until it is freed.
    record->texture = Load(fileId);
    m_textureTable.Add(record, HashKeyDword(fileId));
    ++m_textureCount;
    return record;
}

void GmCtlTextureCache::MakeRecent(Record* record) {
    // Before null means the end of the list, the most recently used place.
    HashMoveInFullList(&m_textureTable, record, LIST_LINK_BEFORE, nullptr);
}

void GmCtlTextureCache::Free(Record* record) {
    m_textureTable.Remove(record);
    m_ops->close(record->texture);
    delete record;
    --m_textureCount;
}

void GmCtlTextureCache::AddReference(uint32_t fileId, HGrTexture* texture) {
    Record* record = FindOrLoad(fileId);
    ++record->m_referenceCount;
    // The caller gets a duplicate to close itself, so Free can close the cache's handle without
    // invalidating the caller's.
    if (texture)
        *texture = record->texture ? m_ops->duplicate(record->texture) : nullptr;
}

// Never loads: the file id must already have a record with a reference. The out pointer is
// required here, unlike in AddReference, and is set to null on failure.
void GmCtlTextureCache::Get(uint32_t fileId, HGrTexture* texture) {
    Record* textureRecord = Find(fileId);
    ASSERTMSG(textureRecord, "textureRecord");
    *texture = nullptr;
    if (!textureRecord)
        return;
    ASSERTMSG(textureRecord->GetReferenceCount(), "textureRecord->GetReferenceCount()");
    MakeRecent(textureRecord);
    if (textureRecord->texture)
        *texture = m_ops->duplicate(textureRecord->texture);
}

void GmCtlTextureCache::Release(uint32_t fileId) {
    Record* record = Find(fileId);
    ASSERTMSG(record && record->m_referenceCount, "m_referenceCount");
    // The test keeps an unsigned count of 0 from wrapping round to 4294967295, which would pin the
    // record against Trim.
    if (record && record->m_referenceCount)
        --record->m_referenceCount;
}

void GmCtlTextureCache::Preload(uint32_t fileId) {
    FindOrLoad(fileId);
}

void GmCtlTextureCache::Trim(unsigned count) {
    Record* record = m_textureTable.Head();
    while (record && m_textureCount > count) {
        // Read before Free, which deletes the record and its link.
        Record* next = m_textureTable.Next(record);
        // Referenced records are skipped, so more than count may remain. With A (referenced), B
        // and C oldest first, Trim(1) passes A, frees B and C and stops at one record.
        if (!record->m_referenceCount)
            Free(record);
        record = next;
    }
}

bool GmCtlTextureCache::Holds(uint32_t fileId) const {
    return Find(fileId) != nullptr;
}

uint32_t GmCtlTextureCache::ReferenceCount(uint32_t fileId) const {
    const Record* record = Find(fileId);
    return record ? record->m_referenceCount : 0;
}

// Returns the full number of records even when capacity is smaller; only the first capacity ids
// are written, so a capacity of 0 just counts.
unsigned GmCtlTextureCache::UseOrder(uint32_t* fileIds, unsigned capacity) const {
    unsigned n = 0;
    for (const Record* record = m_textureTable.Head(); record; record = m_textureTable.Next(record), ++n)
        if (n < capacity)
            fileIds[n] = record->fileId;
    return n;
}
