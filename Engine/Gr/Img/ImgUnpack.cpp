// ImgUnpack: alpha unpacking. An alpha channel can carry two masks, one in each half
// of its range; unpacking stretches one half over the whole range, in place, on every
// level of an image, so the masks can be used one at a time.
//
// Guarantees:
// - Colour is never touched: ARGB 8888 keeps its colour bytes and DXT5 its colour
//   blocks byte for byte; only alpha bytes and alpha blocks are rewritten.
// - The routines are found in a registry keyed by (format, half) that the image
//   library's start-up step fills; afterwards it is only read, by any thread. A pair
//   without a routine is reported and the image stays as it was.
// - Nothing is allocated while unpacking; every level is walked within its exact size.
#include "Engine/Gr/Img/ImgUnpackLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

// New alpha from old alpha, for the upper half [0] and the lower half [1]. A block
// decoder yields every alpha 0 to 255, so DXT5 maps its decoded alphas through the
// same rows.
struct AlphaMaps {
    uint8_t map[2][256];
};
constexpr AlphaMaps MakeAlphaMaps() {
    AlphaMaps maps{};
    for (unsigned a = 0; a < 256; ++a) {
        maps.map[1][a] = (uint8_t)(a < 128 ? 2 * a : 255);
        maps.map[0][a] = (uint8_t)(a < 128 ? 0 : 2 * (a - 128));
    }
    return maps;
}
constexpr AlphaMaps s_alphaMaps = MakeAlphaMaps();

void UnpackArgb8888(const ImgUnpackRoutine* routine, void* levelBits, ImgDims dims) {
    const uint8_t* map = s_alphaMaps.map[routine->m_lowerHalf];
    uint32_t* pixels = (uint32_t*)levelBits;
    size_t count = (size_t)dims.x * dims.y;
    for (size_t i = 0; i < count; ++i)
        pixels[i] = (pixels[i] & 0x00ffffff) | ((uint32_t)map[pixels[i] >> 24] << 24);
}

void UnpackDxt5(const ImgUnpackRoutine* routine, void* levelBits, ImgDims dims) {
    const uint8_t* map = s_alphaMaps.map[routine->m_lowerHalf];
    uint8_t* block = (uint8_t*)levelBits;
    size_t count = (size_t)((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    for (size_t b = 0; b < count; ++b, block += 16) {
        // A block whose alpha0 is 0 is kept as it is, whatever its other alphas.
        if (block[0] == 0)
            continue;
        uint32_t texels[IMG_DXT_TEXELS] = {};
        ImgDxtDecodeAlpha(texels, block);
        for (uint32_t& t : texels)
            t = (uint32_t)map[t >> 24] << 24;
        uint32_t alphaBlock[2];
        ImgDxtEncodeAlpha(alphaBlock, texels);
        MemCopy(block, alphaBlock, sizeof(alphaBlock));
    }
}

// The registry and its routines live in static storage and are constructed by the
// start-up step, not by global constructors.
struct UnpackRegistry {
    THash<ImgUnpackRoutine> table{HASH_OFFSET(ImgUnpackRoutine, m_link)};
    ImgUnpackRoutine routines[4] = {
        {GR_FORMAT_ARGB8888, 1, UnpackArgb8888, {}},
        {GR_FORMAT_ARGB8888, 0, UnpackArgb8888, {}},
        {GR_FORMAT_DXT5, 1, UnpackDxt5, {}},
        {GR_FORMAT_DXT5, 0, UnpackDxt5, {}},
    };
};
alignas(UnpackRegistry) unsigned char s_registryStorage[sizeof(UnpackRegistry)];
UnpackRegistry* s_registry;

struct RoutineKey {
    uint32_t format;
    uint32_t lowerHalf;
};

bool RoutineMatches(const ImgUnpackRoutine* routine, const RoutineKey& key) {
    return routine->m_format == key.format && routine->m_lowerHalf == key.lowerHalf;
}

} // namespace

uint32_t ImgUnpackKey(uint32_t format, uint32_t lowerHalf) {
    return lowerHalf ? format << 1 : format;
}

void ImgUnpackRegister(ImgUnpackRoutine* routine) {
    ASSERT(s_registry);
    if (!s_registry)
        return;
    s_registry->table.Add(routine, HashKeyDword(ImgUnpackKey(routine->m_format, routine->m_lowerHalf)));
}

const ImgUnpackRoutine* ImgUnpackFind(uint32_t format, uint32_t lowerHalf) {
    if (!s_registry)
        return nullptr;
    lowerHalf = lowerHalf ? 1 : 0;
    THashKeyVal<RoutineKey> key{{format, lowerHalf}, HashKeyDword(ImgUnpackKey(format, lowerHalf))};
    return s_registry->table.Find(key, RoutineMatches);
}

void ImgUnpackStartup() {
    if (s_registry)
        return;
    s_registry = new (s_registryStorage) UnpackRegistry;
    for (ImgUnpackRoutine& routine : s_registry->routines)
        ImgUnpackRegister(&routine);
}

void ImgUnpackShutdown() {
    if (!s_registry)
        return;
    s_registry->~UnpackRegistry();
    s_registry = nullptr;
}

void ImgUnpackApply(void* const* levelBits, unsigned format, ImgDims dims, unsigned levels, unsigned lowerHalf) {
    const ImgUnpackRoutine* routine = ImgUnpackFind(format, lowerHalf);
    if (!routine) {
        ASSERT_UNREACHABLE("unpack");
        return;
    }
    ASSERT(levelBits);
    if (!levelBits)
        return;
    for (unsigned level = 0; level < levels; ++level) {
        ASSERT(levelBits[level]);
        if (!levelBits[level])
            return;
        ImgDims levelDims{level < 32 ? dims.x >> level : 0, level < 32 ? dims.y >> level : 0};
        levelDims.x = levelDims.x ? levelDims.x : 1;
        levelDims.y = levelDims.y ? levelDims.y : 1;
        routine->m_unpack(routine, levelBits[level], levelDims);
    }
}
