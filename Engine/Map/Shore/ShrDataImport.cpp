// ShrDataImport: the Shore chunk body. Every field is checked against the end of the
// body before it is read; any fault ends the import (logged) with the chains read so
// far left for the caller to release.
//
// Body: u32 magic "ROHS", u32 version 3, u32 chain count, the chains, then the end
// marker (tag 255 and a 32-bit size). Chain: u32 flags (bit 0 closed), f32 depth,
// f32 opacity (0..1), f32 frequency, u32 n, n points {f32 x, y}, u32 texture index
// into the chunk's dependency names.
#include "Engine/Map/Shore/ShrLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapLocal.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct ShrReader {
    const uint8_t* p;
    const uint8_t* end;
    bool U32(uint32_t* out) {
        if (end - p < 4)
            return false;
        *out = LoadLe32(p);
        p += 4;
        return true;
    }
    bool F32(float* out) {
        uint32_t bits;
        if (!U32(&bits))
            return false;
        memcpy(out, &bits, 4);
        return true;
    }
};

int ShrImportFail(const char* why) {
    LogMsg(LOG_ERROR, u"Shore chunk: %S", why);
    return 0;
}

int ShrImportHeader(ShrReader* r) {
    uint32_t magic, version;
    if (!r->U32(&magic) || !r->U32(&version))
        return ShrImportFail("truncated header");
    if (magic != SHR_MAGIC || version != SHR_VERSION)
        return ShrImportFail("bad magic or version");
    return 1;
}

int ShrImportChain(Shore* shore, ShrReader* r, const std::vector<const char16_t*>& names) {
    uint32_t flags, count, index;
    float depth, opacity, frequency;
    if (!r->U32(&flags) || !r->F32(&depth) || !r->F32(&opacity) || !r->F32(&frequency) || !r->U32(&count))
        return ShrImportFail("truncated chain");
    if (!(opacity >= 0.0f && opacity <= 1.0f))
        return ShrImportFail("opacity outside 0..1");
    if ((uint64_t)count * 8 > (uint64_t)(r->end - r->p))
        return ShrImportFail("points past the end of the chunk");
    // A strip needs two points, and the point count must stay within 16-bit indices.
    if (count < 2 || count > 16000)
        return ShrImportFail("chain of fewer than 2 points or too many");
    ShrChain* chain = new ShrChain;
    chain->loop = flags & 1;
    chain->depth = depth;
    chain->opacity = opacity;
    chain->frequency = frequency;
    ArraySetCount(&chain->points, count);
    chain->x0 = chain->y0 = INFINITY;
    chain->x1 = chain->y1 = -INFINITY;
    for (uint32_t i = 0; i < count; ++i) {
        ShrPoint& point = chain->points[i];
        r->F32(&point.x);
        r->F32(&point.y);
        chain->x0 = fminf(chain->x0, point.x);
        chain->y0 = fminf(chain->y0, point.y);
        chain->x1 = fmaxf(chain->x1, point.x);
        chain->y1 = fmaxf(chain->y1, point.y);
    }
    if (!r->U32(&index)) {
        ShrChainDestroy(chain);
        return ShrImportFail("truncated chain");
    }
    if (index >= names.size()) {
        ShrChainDestroy(chain);
        return ShrImportFail("texture index outside the name list");
    }
    const char16_t* name = names[index];
    size_t length = 0;
    while (name[length])
        ++length;
    ArrayAssign(&chain->texture, name, (unsigned)length + 1);
    ArrayAdd(&shore->chains, chain);
    return 1;
}

} // namespace

int ShrImport(Shore* shore, uint32_t bytes, const void* data, const char16_t* names) {
    ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
    if (bytes && !data)
        return 0;
    std::vector<const char16_t*> table;
    for (const char16_t* name = names; name && *name;) {
        table.push_back(name);
        while (*name)
            ++name;
        ++name;
    }
    ShrReader r = {(const uint8_t*)data, (const uint8_t*)data + bytes};
    if (!ShrImportHeader(&r))
        return 0;
    uint32_t count;
    if (!r.U32(&count))
        return ShrImportFail("truncated chain count");
    for (uint32_t i = 0; i < count; ++i)
        if (!ShrImportChain(shore, &r, table))
            return 0;
    const uint8_t* cursor = r.p;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, r.end, 255, nullptr))
        return ShrImportFail("no end marker");
    return 1;
}
