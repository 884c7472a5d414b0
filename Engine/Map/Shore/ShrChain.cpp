// ShrChain: one chain of shore points, its normals and its texture's size.
#include "Engine/Map/Shore/ShrLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/MapLocal.h"

#include <cmath>

void ShrChainDestroy(ShrChain* chain) {
    delete chain;
}

// The sum of the left perpendiculars of the segments around the point, made unit:
// two segments on each side, one for a small loop whose segments would otherwise
// reach round to the point's other side.
void ShrChainNormal(const ShrChain* chain, uint32_t index, float normal[2]) {
    const int32_t n = (int32_t)chain->points.Count();
    normal[0] = normal[1] = 0;
    if (n < 2)
        return;
    if (chain->loop)
        index %= (uint32_t)n;
    ASSERTMSG(chain->loop || index < (uint32_t)n, "loop || index < pointCount");
    const int32_t c = n < 8 && chain->loop ? 1 : 2;
    float sx = 0, sy = 0;
    for (int32_t k = (int32_t)index - c; k < (int32_t)index + c; ++k) {
        int32_t a = k;
        if (chain->loop)
            a = ((a % n) + n) % n;
        else if (a < 0 || a > n - 2)
            continue;
        const ShrPoint& p = chain->points[(unsigned)a];
        const ShrPoint& q = chain->points[(unsigned)((a + 1) % n)];
        sx += -(q.y - p.y);
        sy += q.x - p.x;
    }
    const float length = std::sqrt(sx * sx + sy * sy);
    if (length > 0) {
        normal[0] = sx / length;
        normal[1] = sy / length;
    }
}

void ShrChainGetTextureDims(ShrChain* chain, uint32_t* width, uint32_t* height) {
    ASSERTMSG(chain->texture.Count(), "m_texture");
    if (!chain->texWidth) {
        void** bits = nullptr;
        ImgDims dims = {};
        const int loaded = chain->texture.Count() &&
                           GrImageLoadFromFile(chain->texture.Data(), &bits, nullptr, nullptr, &dims, nullptr);
        GrImageFree(bits);
        if (!loaded || !dims.x) {
            LogMsg(LOG_ERROR, u"Could not get texture dimensions for shore texture.\n");
            dims = {128, 128};
        }
        chain->texWidth = dims.x;
        chain->texHeight = dims.y ? dims.y : 128;
    }
    *width = chain->texWidth;
    *height = chain->texHeight;
}
