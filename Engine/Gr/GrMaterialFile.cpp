// GrMaterialFile: reading material data (KMAT, version 4): the header check, the
// chunk walk, the material header (GRMT) and the fixed-function layers (GRSN).
//
// Guarantees: nothing is read outside the bytes given. Every chunk must fit with its
// header and payload; a header chunk must hold its 24 bytes; a layer chunk is used
// only when every offset, array and index in it is in range, else it gives no layers
// and the material is drawn as one without them.
#include "Engine/Gr/GrMaterialFileLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"

#include <bit>
#include <cstring>

namespace {

// The position of an array of count 4-byte entries named by the self-relative offset
// at `at` (a payload position), or -1 when any of it lies outside the payload.
int64_t ArrayAt(const uint8_t* payload, uint32_t size, uint32_t at, uint32_t count) {
    if ((uint64_t)at + 4 > size)
        return -1;
    const int64_t start = (int64_t)at + (int32_t)LoadLe32(payload + at);
    if (start < 0 || (uint64_t)start + 4ull * count > size)
        return -1;
    return start;
}

} // namespace

const char* GrMaterialDataCheck(const uint8_t* data, size_t bytes) {
    if (!data || bytes < 8)
        return "No or insufficient data";
    if (LoadLe32(data) != KMAT_DATA_MAGIC)
        return "Incorrect signature";
    if (LoadLe32(data + 4) != KMAT_DATA_VERSION)
        return "Incorrect version";
    return nullptr;
}

bool GrMaterialDataFindChunkIn(const uint8_t* data, size_t bytes, uint32_t id, const uint8_t** payload,
                               uint32_t* size) {
    if (!data)
        return false;
    for (uint64_t at = 8; at < bytes;) {
        if (at + 8 > bytes) {
            LogMsgAnsi(LOG_ERROR, "Material data chunk at %u is cut short.", (unsigned)at);
            return false;
        }
        const uint32_t chunkId = LoadLe32(data + at);
        const uint32_t chunkSize = LoadLe32(data + at + 4);
        if (at + 8 + chunkSize > bytes) {
            LogMsgAnsi(LOG_ERROR, "Material data chunk at %u runs past the end.", (unsigned)at);
            return false;
        }
        if (chunkId == id) {
            *payload = data + at + 8;
            *size = chunkSize;
            return true;
        }
        at += 8 + (uint64_t)chunkSize;
    }
    return false;
}

unsigned GrMaterialSortOrderFromCode(unsigned code) {
    static const uint8_t kOrders[] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    return code < sizeof(kOrders) ? kOrders[code] : 2;
}

uint32_t GrMaterialShaderFlagsFromHeader(uint32_t headerFlags) {
    static const struct {
        uint32_t header, shader;
    } kFlags[] = {
        {0x1, 0x4000},   {0x2, 0x80000},   {0x4, 0x80000},    {0x8, 0x300000},   {0x10, 0x40000000},
        {0x20, 0x20000}, {0x40, 0x100000}, {0x80, 0x4000000}, {0x100, 0x400000},
    };
    uint32_t shader = 0;
    for (const auto& f : kFlags)
        if (headerFlags & f.header)
            shader |= f.shader;
    return shader;
}

bool GrMaterialDataReadHeader(const uint8_t* data, size_t bytes, GrMaterialHeader* header) {
    const uint8_t* p;
    uint32_t size;
    if (!GrMaterialDataFindChunkIn(data, bytes, KMAT_DATA_CHUNK_HEADER, &p, &size))
        return false;
    if (size < KMAT_HEADER_PAYLOAD) {
        LogMsgAnsi(LOG_ERROR, "Material header of %u bytes is too short.", size);
        return false;
    }
    if (p[0] > 8) {
        LogMsgAnsi(LOG_DEBUG, "Material texArrayRange %u invalid.", (unsigned)p[0]);
        return false;
    }
    if (p[2] > 8) {
        LogMsgAnsi(LOG_DEBUG, "Material texTransformRange %u invalid.", (unsigned)p[2]);
        return false;
    }
    header->texArrayRange = p[0];
    header->textureCount = p[1];
    header->texTransformRange = p[2];
    header->sortOrder = GrMaterialSortOrderFromCode(p[3]);
    header->shaderFlags = GrMaterialShaderFlagsFromHeader(LoadLe16(p + 4));
    header->cubeMask = LoadLe16(p + 6);
    for (unsigned level = 0; level < 4; ++level)
        header->levelMasks[level] = LoadLe32(p + 8 + 4 * level);
    return true;
}

uint32_t GrMaterialLayerOpFromFile(uint32_t fileOp) {
    static const uint8_t kOps[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    return fileOp < 16 ? kOps[fileOp] : 0;
}

int32_t GrMaterialTexArrayFromFile(int32_t fileTexArray) {
    return fileTexArray >= -3 ? fileTexArray : -2;
}

uint32_t GrMaterialLayerFlagsFromFile(uint32_t fileFlags) {
    static const struct {
        uint32_t file, layer;
    } kBits[] = {
        {0x1, 0x1},       {0x2, 0x2},         {0x200000, 0x4},    {0x4, 0x8},           {0x8, 0x10},
        {0x10, 0x20},     {0x20, 0x40},       {0x40, 0x80},       {0x80, 0x100},        {0x100, 0x200},
        {0x200, 0x400},   {0x400, 0x800},     {0x800, 0x1000},    {0x1000, 0x2000},     {0x2000, 0x4000},
        {0x4000, 0x8000}, {0x10000, 0x20000}, {0x20000, 0x40000}, {0x100000, 0x200000},
    };
    uint32_t flags = 0;
    for (const auto& b : kBits)
        if (fileFlags & b.file)
            flags |= b.layer;
    // An op argument is one of three ways to combine; two at once mean none.
    if (std::popcount(flags & GR_TEXFLAG_OP_ARG_MASK) > 1)
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    if ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == GR_TEXFLAG_ARG_COLOR_MASK)
        flags &= ~GR_TEXFLAG_ARG_COLOR_MASK;
    if ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == GR_TEXFLAG_ARG_ALPHA_MASK)
        flags &= ~GR_TEXFLAG_ARG_ALPHA_MASK;
    // Arguments without an op argument, and an op argument without arguments, mean nothing.
    if (!(flags & GR_TEXFLAG_OP_ARG_MASK))
        flags &= ~0x7Fu;
    else if (!(flags & 0x78))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    return flags;
}

unsigned GrMaterialDataReadLayers(const uint8_t* data, size_t bytes, unsigned textureCount, unsigned transformCount,
                                  GrFileLayer layers[KMAT_MAX_LAYERS]) {
    const uint8_t* p;
    uint32_t size;
    if (!GrMaterialDataFindChunkIn(data, bytes, KMAT_DATA_CHUNK_LAYERS, &p, &size))
        return 0;
    if (size < 24) {
        LogMsgAnsi(LOG_ERROR, "Material layer chunk of %u bytes is too short.", size);
        return 0;
    }
    const uint32_t count = LoadLe32(p);
    if (count < 1 || count > KMAT_MAX_LAYERS) {
        LogMsgAnsi(LOG_ERROR, "Material layer count %u invalid.", count);
        return 0;
    }
    int64_t at[5];
    for (unsigned i = 0; i < 5; ++i) {
        at[i] = ArrayAt(p, size, 4 + 4 * i, count);
        if (at[i] < 0) {
            LogMsgAnsi(LOG_ERROR, "Material layer array %u lies outside its chunk.", i);
            return 0;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        GrFileLayer& layer = layers[i];
        layer.op = GrMaterialLayerOpFromFile(LoadLe32(p + at[0] + 4 * i));
        layer.texArray = GrMaterialTexArrayFromFile((int32_t)LoadLe32(p + at[1] + 4 * i));
        layer.texTransform = (int32_t)LoadLe32(p + at[2] + 4 * i);
        layer.flags = GrMaterialLayerFlagsFromFile(LoadLe32(p + at[3] + 4 * i));
        layer.texture = (int32_t)LoadLe32(p + at[4] + 4 * i);
        // The stage compiler takes a layer's own texture coordinates only as the
        // argument of an op; without one the layer has nothing to draw.
        if ((layer.flags & GR_TEXFLAG_TEXTURE_IDENTITY) && !(layer.flags & GR_TEXFLAG_OP_ARG_MASK)) {
            LogMsgAnsi(LOG_ERROR, "Material layer %u flags 0x%x invalid.", i, layer.flags);
            return 0;
        }
        if (layer.texture != -1 && (layer.texture < 0 || (unsigned)layer.texture >= textureCount)) {
            LogMsgAnsi(LOG_ERROR, "Material layer %u texture %d invalid.", i, layer.texture);
            return 0;
        }
        if (layer.texTransform != -1 && ((uint32_t)layer.texTransform & 0xFF) >= transformCount) {
            LogMsgAnsi(LOG_ERROR, "Material layer %u texture transform %d invalid.", i, layer.texTransform);
            return 0;
        }
    }
    return count;
}
