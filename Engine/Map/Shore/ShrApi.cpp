// ShrApi: the shore's face to the map: creation from the Shore chunk, the per-frame
// update, the light and the models of the chunks in view.
#include "Engine/Map/Shore/ShrLocal.h"

#include "Engine/Map/MapLocal.h"

#include <cmath>
#include <cstring>

Shore* ShoreCreate(const float rect[4]) {
    Shore* shore = new Shore;
    ShrMapInit(&shore->map, rect);
    return shore;
}

Shore* ShoreCreateFromData(const float rect[4], uint32_t bytes, const void* data, const char16_t* names) {
    Shore* shore = ShoreCreate(rect);
    if (!ShrImport(shore, bytes, data, names)) {
        ShoreDestroy(shore);
        return nullptr;
    }
    return shore;
}

void ShoreDestroy(Shore* shore) {
    if (!shore)
        return;
    ShrMapRelease(&shore->map);
    for (ShrChain* chain : shore->chains)
        ShrChainDestroy(chain);
    delete shore;
}

void ShoreUpdate(Shore* shore, float elapsed, float waterHeight, const float eye[3]) {
    ASSERTMSG(shore, "shore");
    if (!shore)
        return;
    ShrMapSetCamera(&shore->map, shore->chains, eye);
    ShrMapAnimate(&shore->map, elapsed, waterHeight);
}

// Channel k = 255 (direction z x sun intensity x sun_k / 255 + ambient intensity x
// ambient_k / 255), kept within 0..255: a light from below gives no negative colour.
void ShoreSetLight(Shore* shore, const uint32_t light[5], const float direction[3]) {
    ASSERTMSG(shore, "shore");
    if (!shore)
        return;
    float sunScale, ambientScale;
    memcpy(&ambientScale, &light[1], 4);
    memcpy(&sunScale, &light[3], 4);
    for (unsigned k = 0; k < 3; ++k) {
        const float sun = (float)((light[2] >> (8 * k)) & 0xFF) / 255.0f;
        const float ambient = (float)((light[0] >> (8 * k)) & 0xFF) / 255.0f;
        float value = floorf(255.0f * (direction[2] * sunScale * sun + ambientScale * ambient));
        value = value > 255.0f ? 255.0f : value;
        value = value >= 0.0f ? value : 0.0f; // also a NaN
        shore->map.color[k] = (uint8_t)value;
    }
    for (unsigned k = 0; k < 3; ++k)
        shore->map.lightDirection[k] = direction[k];
}

void ShoreCollectModels(Shore* shore, TArray<HGrModel>* models) {
    ASSERTMSG(shore, "shore");
    if (!shore || !models)
        return;
    ShrMapCollectVisible(&shore->map);
    if (shore->map.render.Count())
        ArrayAppend(models, shore->map.render.Data(), shore->map.render.Count());
}
