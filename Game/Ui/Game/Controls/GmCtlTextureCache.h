// GmCtlTextureCache: the textures of skill icon art by archive file id, shared by every
// skill icon, with a reference count each and a least-recently-used order, so icons
// nobody shows stay loaded until the cache is trimmed.
//
// Guarantees: one record per file id; a record is freed only by Trim (and only while
// unreferenced, oldest first) or by Destroy. Every texture handed out is a handle of the
// caller's own. Misuse (a missing record, a count below zero, destroying with references
// left) is reported by assertion and the call goes on with what it has.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Gr.h"

#include <cstdint>

// The texture calls the cache makes (tests and benchmarks put their own in).
struct GmCtlTextureOps {
    HGrTexture (*createFromFile)(const char16_t* path, uint32_t flags);
    HGrTexture (*createEmpty)(unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags);
    void (*bltAll)(HGrTexture dest, const ImgDims& destPos, HGrTexture source, uint32_t bltFlags);
    HGrTexture (*duplicate)(HGrTexture texture);
    void (*close)(HGrTexture texture);
};
const GmCtlTextureOps& GmCtlTextureRealOps();

constexpr uint32_t GM_CTL_TEXTURE_CACHE_FLAGS = 48; // loaded and converted textures alike

struct GmCtlTextureConversion {
    unsigned format;
    uint32_t width, height;
};

class GmCtlTextureCache {
public:
    // An empty cache without conversion.
    static GmCtlTextureCache* Create(const GmCtlTextureOps* ops = nullptr);
    // Every record must be unreferenced; closes the textures and frees the cache.
    void Destroy();

    // Every texture loaded from now on is copied into a new one of this format and size
    // (null: loaded textures are kept as they are).
    void SetConversion(const GmCtlTextureConversion* conversion);
    // Finds or loads the texture, counts a reference and, when asked, hands out a handle.
    void AddReference(uint32_t fileId, HGrTexture* texture = nullptr);
    // A handle to a referenced texture.
    void Get(uint32_t fileId, HGrTexture* texture);
    // Counts a reference down; the texture stays cached.
    void Release(uint32_t fileId);
    // Finds or loads the texture without a reference.
    void Preload(uint32_t fileId);
    // Frees unreferenced records from the least recently used on until count remain.
    void Trim(unsigned count);

    unsigned Count() const { return m_textureCount; }
    // For tests: whether a record exists, its count, and the file ids oldest first.
    bool Holds(uint32_t fileId) const;
    uint32_t ReferenceCount(uint32_t fileId) const;
    unsigned UseOrder(uint32_t* fileIds, unsigned capacity) const;

private:
    struct Record;
    explicit GmCtlTextureCache(const GmCtlTextureOps* ops);
    ~GmCtlTextureCache();
    Record* Find(uint32_t fileId) const;
    Record* FindOrLoad(uint32_t fileId);
    HGrTexture Load(uint32_t fileId);
    void MakeRecent(Record* record);
    void Free(Record* record);

    const GmCtlTextureOps* m_ops;
    THash<Record> m_textureTable; // its full list is the use order: least recent first
    unsigned m_textureCount = 0;
    GmCtlTextureConversion* m_conversion = nullptr;
};
