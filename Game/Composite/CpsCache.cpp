// CpsCache: the composite part textures, each loaded once and shared by every
// composite.
//
// A full-size texture that is not yet in the archive is served meanwhile by its
// half-resolution companion (file id + 1) scaled up to twice its size; the entry is
// marked as a placeholder and replaced by the real file at the first request after
// the file arrived, so missing content never blocks drawing. Requests for the
// companion itself are kept under the key with bit 31 set, apart from the full file.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

namespace {

constexpr uint32_t KEY_HALF = 0x80000000u;

CpsCacheMap s_textures;
CpsCacheMap s_monsterSkins;

// The companion's levels below an upscaled copy of its top level: a texture twice the
// companion's size that shows what the file will show, only blurred.
HGrTexture BuildPlaceholder(const char16_t* companionPath) {
    void** srcBits = nullptr;
    unsigned format = 0, levels = 0;
    ImgDims dims = {0, 0};
    if (!GrImageLoadFromFile(companionPath, &srcBits, nullptr, &format, &dims, &levels)) {
        CpsCheck(false, "srcBits");
        return nullptr;
    }
    const ImgDims doubled = {dims.x * 2, dims.y * 2};
    void** imgBits = GrImageAlloc(format, doubled, levels + 1, nullptr);
    if (!imgBits) {
        CpsCheck(false, "imgBits");
        GrImageFree(srcBits);
        return nullptr;
    }
    GrImageScale(imgBits, nullptr, format, doubled, srcBits, nullptr, format, dims, 1.0f);
    GrImageBlt(imgBits + 1, nullptr, format, srcBits, nullptr, format, dims, levels, 0);
    HGrTexture texture = GrTextureCreate(imgBits, format, doubled, levels + 1, GR_TEXTURE_ENABLE_MODIFICATION);
    CpsCheck(texture != nullptr, "texture");
    GrImageFree(imgBits);
    GrImageFree(srcBits);
    return texture;
}

void CloseAll(CpsCacheMap* map) {
    for (auto& entry : *map)
        HandleClose(entry.second.texture);
    map->clear();
}

} // namespace

HGrTexture CpsCacheGetTexture(uint32_t fileId, unsigned mode, bool* placeholder) {
    if (placeholder)
        *placeholder = false;
    if (!CpsCheck(fileId != 0, "fileId") || !CpsCheck(mode <= CPS_CACHE_DROP_TOP, "mode"))
        return nullptr;
    const uint32_t key = fileId | (mode & 1 ? KEY_HALF : 0);
    const uint32_t loadId = mode == CPS_CACHE_HALF ? fileId + 1 : fileId;
    char16_t path[4];
    FileIdToPath(path, loadId);
    const bool exists = FileArchiveExistsPath(nullptr, path);

    auto found = s_textures.find(key);
    if (found != s_textures.end()) {
        if (!(found->second.placeholder && !(mode & 1) && exists)) {
            if (placeholder)
                *placeholder = found->second.placeholder;
            return (HGrTexture)HandleDuplicate(found->second.texture);
        }
        HandleClose(found->second.texture);
        s_textures.erase(found);
    }

    HGrTexture texture = nullptr;
    bool isPlaceholder = false;
    if (mode == CPS_CACHE_PLACEHOLDER && !exists) {
        char16_t companion[4];
        FileIdToPath(companion, fileId + 1);
        texture = BuildPlaceholder(companion);
        isPlaceholder = texture != nullptr;
    }
    if (!texture) {
        texture = GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
        if (!CpsCheck(texture != nullptr, "texture"))
            return nullptr;
        if (mode == CPS_CACHE_DROP_TOP)
            GrTextureRemoveLevel(texture, 0);
    }
    s_textures[key] = CpsCacheEntry{key, isPlaceholder, texture};
    if (placeholder)
        *placeholder = isPlaceholder;
    return (HGrTexture)HandleDuplicate(texture);
}

void CpsCacheClear() {
    CloseAll(&s_textures);
    CloseAll(&s_monsterSkins);
}

CpsCacheMap* CpsCacheMonsterSkins() {
    return &s_monsterSkins;
}

unsigned CpsCacheCountForTests() {
    return (unsigned)(s_textures.size() + s_monsterSkins.size());
}
