// MdlCluster: what the map's prop clusters take from model files (one geoset, a shared
// texture and two flags per file) and the user-interface picture of a model.
//
// Files that are not simple enough to be clustered are logged and give no geoset; the
// caller substitutes its own. Records loaded only for a cluster are destroyed before
// the call returns unless a model holds them. A picture that is missing leaves the
// texture out value empty; a loose file's picture that does not decode gives the white
// placeholder. Pictures are read by the picture rule of the model format (a 16-byte
// header before the image), for archive streams as for loose files.
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlDecompLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Model/MdlRecordLocal.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kLayerFlagsAllowed = 0x40000;
constexpr uint32_t kClusterTexOp = 7;
constexpr uint32_t kClusterTextureFlags = 2;
constexpr uint32_t kPlaceholderFlags = 64;

struct TextureEntry {
    std::u16string dir; // the name's source: the model file for a relative name, else the name
    unsigned dirChars;
    std::u16string name;
};

// The layer blit-slot flag (geometry header word 32) of an open expanded file; ~0 when
// it cannot be read.
uint32_t ReadBlitSlotFlag(HFile file) {
    uint32_t bytes = 0, flag = ~0u;
    const void* data = FileLock(file, &bytes);
    if (data && bytes) {
        if (HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data)) {
            uint32_t chunkBytes = 0;
            const uint8_t* chunk = (const uint8_t*)RiffChunkLock(riff, MDL_CHUNK_GEOMETRY, &chunkBytes);
            if (chunk && chunkBytes >= MdlRecordSize<MdlGeomHeader>()) {
                MdlGeomHeader h;
                MdlRecordLoad(chunk, &h);
                flag = h.blitSlotFlag;
            }
            if (chunk)
                RiffChunkUnlock(riff, MDL_CHUNK_GEOMETRY);
            HandleClose(riff);
        }
    }
    if (data)
        FileUnlock(file, data);
    return flag;
}

bool HasNothingToDraw(const CModelGeometryRecord* g) {
    return !g->m_geoCount && !g->m_streakObjCount && !g->m_lightningCount && !g->m_clothCount && !g->m_cloudCount;
}

bool Qualifies(const CModelGeometryRecord* g, uint32_t blitSlotFlag) {
    if (g->m_geoCount != 1 || g->m_layeredMtlCount + g->m_binaryMtls.mtlCount != 1 || blitSlotFlag != 0)
        return false;
    if (!g->m_layeredMtlCount)
        return true;
    if (g->m_layeredMtls[0].flags & ~GR_MATERIAL_DISABLE_CULLING)
        return false;
    if (!g->m_layeredLayerCount || !g->m_layeredMtls[0].layerCount)
        return false;
    return !(g->m_layers[MODEL_LAYER_FLAGS][0] & ~kLayerFlagsAllowed) &&
           g->m_layers[MODEL_LAYER_TEXOP][0] == kClusterTexOp;
}

// Decodes a picture chunk's image into a texture; null when it does not decode.
HGrTexture PictureTexture(const void* chunk, uint32_t bytes, uint32_t flags) {
    const uint8_t* image = nullptr;
    uint32_t imageBytes = 0;
    if (!MdlPictureGetImage(chunk, bytes, &image, &imageBytes))
        return nullptr;
    void** bits = nullptr;
    unsigned format = 0, levels = 0;
    ImgDims dims{};
    if (!GrImageLoadFromMemory(imageBytes, image, &bits, nullptr, &format, &dims, &levels))
        return nullptr;
    // Dimensions no texture can have count as a picture that does not decode.
    if (dims.x < 4 || dims.y < 4 || !MathIsPow2(dims.x) || !MathIsPow2(dims.y)) {
        MdlReportBadData("user-interface picture whose dimensions no texture can have");
        GrImageFree(bits);
        return nullptr;
    }
    return GrTextureCreate(bits, format, dims, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTexture StreamPicture(uint32_t fileId, uint8_t stream, uint32_t flags) {
    if (!FileArchiveExists(nullptr, fileId, stream))
        return nullptr;
    char16_t path[4];
    FileIdToPathStream(path, fileId, stream);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file)
        return nullptr;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    HGrTexture texture = data && bytes ? PictureTexture(data, bytes, flags) : nullptr;
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return texture;
}

} // namespace

void ModelGetClusterInfo(unsigned fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets,
                         unsigned* textureCount, uint32_t* textureIndices, HGrTexture* textures,
                         uint32_t* clusterFlags) {
    ASSERT(fileNameCount);
    ASSERT(fileNames);
    ASSERT(geosets);
    ASSERT(textureIndices);
    ASSERT(textures);
    ASSERT(clusterFlags);
    ASSERT(textureCount);
    if (!fileNameCount || !fileNames || !geosets || !textureIndices || !textures || !clusterFlags || !textureCount)
        return;
    // Open every file first, so that their reads proceed together.
    std::vector<HFile> files(fileNameCount);
    for (unsigned i = 0; i < fileNameCount; ++i)
        files[i] = fileNames[i] ? ModelFileOpenExpanded(fileNames[i], FILE_OPEN_READ) : nullptr;
    std::vector<CModelGeometryRecord*> records(fileNameCount);
    std::vector<uint32_t> blitSlotFlags(fileNameCount, ~0u);
    for (unsigned i = 0; i < fileNameCount; ++i) {
        if (!files[i])
            continue;
        blitSlotFlags[i] = ReadBlitSlotFlag(files[i]);
        CModelGeometryRecord* g = nullptr;
        ModelFileLoad(fileNames[i], &g, nullptr, nullptr);
        HandleClose(files[i]);
        if (!g)
            continue;
        ModelRecordAcquire(g);
        if (HasNothingToDraw(g)) {
            ModelRecordRelease(g, true);
            continue;
        }
        records[i] = g;
    }

    std::vector<TextureEntry> entries;
    for (unsigned i = 0; i < fileNameCount; ++i) {
        geosets[i] = nullptr;
        textureIndices[i] = 0;
        CModelGeometryRecord* g = records[i];
        if (!g)
            continue;
        FileDisplayName shown;
        FileDisplayNameInit(&shown, fileNames[i]);
        if (!Qualifies(g, blitSlotFlags[i])) {
            LogMsgAnsi(LOG_ERROR, "Model: GetClusterInfo failed on '%s' %s", shown.text, "(undefined)");
            continue;
        }
        if (g->m_layeredMtlCount && !(g->m_layeredMtls[0].flags & GR_MATERIAL_DISABLE_CULLING))
            LogMsgAnsi(LOG_PERF, "ClusterModel '%s' doesn't use GR_MATERIAL_DISABLE_CULLING", shown.text);
        // A record another model built already keeps its handles.
        if (g->m_geoHandles && !g->m_geoHandles[0])
            ModelBuildGeosets(g);
        if (g->m_geoCount != 1)
            MdlReportBadData("m_geoCount == 1");
        if (g->m_geoHandles && g->m_geoHandles[0])
            geosets[i] = (HGrGeoset)HandleDuplicate(g->m_geoHandles[0]);

        const char16_t* name = g->m_textureCount ? g->m_textureNames[0] : u"";
        const char16_t* source = PathIsRelative(name) ? fileNames[i] : name;
        const unsigned dirChars = (unsigned)(PathGetFileName(source) - source);
        unsigned index = 0;
        for (; index < entries.size(); ++index) {
            const TextureEntry& e = entries[index];
            if (!StrCmpI(e.name.c_str(), name) && e.dirChars == dirChars &&
                (!dirChars || !StrCmpI(e.dir.c_str(), source, dirChars)))
                break;
        }
        if (index == entries.size()) {
            entries.push_back({source, dirChars, name});
            HGrTexture texture = nullptr;
            if (dirChars) {
                std::vector<char16_t> dir(MAX_PATH), path(MAX_PATH);
                PathGetDir(dir.data(), source, MAX_PATH);
                PathJoin(path.data(), dir.data(), name, MAX_PATH);
                texture = GrTextureCreateFromFile(path.data(), kClusterTextureFlags);
            } else if (*name) {
                texture = GrTextureCreateFromFile(name, kClusterTextureFlags);
            }
            textures[index] = texture;
        }
        textureIndices[i] = index;
        const uint32_t fvf = g->m_geosets[0].header.fvf;
        clusterFlags[i] = (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000 ? 1u : 0u) | (fvf & 0x300 ? 2u : 0u);
    }
    *textureCount = (unsigned)entries.size();
    for (unsigned i = (unsigned)entries.size(); i < fileNameCount; ++i)
        textures[i] = nullptr;
    for (CModelGeometryRecord* g : records)
        if (g)
            ModelRecordRelease(g, true);
}

void UiImpostorTextureLoad(const char16_t* fileName, HGrTexture* textureOut, uint32_t textureFlags,
                           HGrTexture* texture2Out, uint32_t texture2Flags) {
    if (textureOut)
        *textureOut = nullptr;
    if (texture2Out)
        *texture2Out = nullptr;
    ASSERT(fileName);
    if (!fileName)
        return;
    if (const uint32_t id = ExtractArchiveFileId(fileName, nullptr)) {
        if (!ArchiveHasDefault())
            return;
        if (!FileArchiveExists(nullptr, id, MDL_STREAM_PICTURE) && !IMdlDecompUnpackUiImpostor(id))
            return;
        if (textureOut)
            *textureOut = StreamPicture(id, MDL_STREAM_PICTURE, textureFlags);
        if (texture2Out)
            *texture2Out = StreamPicture(id, MDL_STREAM_PICTURE2, texture2Flags);
        return;
    }
    if (!textureOut)
        return;
    uint32_t error = 0;
    HFile file = FileOpen(fileName, FILE_OPEN_READ, &error);
    if (!file)
        return;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    const uint32_t type = data ? RiffGetType(bytes, data) : 0;
    if (type == MDL_RIFF_TYPE || type == MDL_RIFF_TYPE_PICTURES) {
        if (HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data)) {
            uint32_t chunkBytes = 0;
            const void* chunk = RiffChunkLock(riff, MDL_CHUNK_PICTURE, &chunkBytes);
            const uint8_t* image = nullptr;
            uint32_t imageBytes = 0;
            if (chunk && MdlPictureGetImage(chunk, chunkBytes, &image, &imageBytes)) {
                *textureOut = PictureTexture(chunk, chunkBytes, textureFlags);
                if (!*textureOut)
                    *textureOut = ModelCreateSolidDxtTexture(kPlaceholderFlags);
            }
            if (chunk)
                RiffChunkUnlock(riff, MDL_CHUNK_PICTURE);
            HandleClose(riff);
        }
    }
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
}
