// UiArtBand: the loading screen's bottom band (see UiArt.h).
#include "Game/Ui/UiArt.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"

namespace {

constexpr float BAND_HEIGHT = 128;
constexpr float BAND_PART = 384;
constexpr float TEX_LOW = 1.0f / 1024.0f, TEX_HIGH = 255.0f / 256.0f, TEX_MID = 0.5f;

struct BandVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

} // namespace

void UiArtLoadingBandVertices(FrameVec2 size, UiArtBandVertex out[UI_ART_LOADING_BAND_VERTICES]) {
    const float w = size.x;
    const float part = w - BAND_PART < BAND_PART ? w / 2 : BAND_PART;
    // Three quads of two triangles: the left part samples the art's left half, the middle
    // stretches its centre column, the right part samples its right half.
    const float xs[4] = {0, part, w - part, w};
    const float us[4][2] = {{TEX_LOW, TEX_MID}, {TEX_MID, TEX_MID}, {TEX_MID, TEX_HIGH}};
    unsigned n = 0;
    for (unsigned q = 0; q < 3; ++q) {
        const float x0 = xs[q], x1 = xs[q + 1], u0 = us[q][0], u1 = us[q][1];
        // y up: the band's top edge at 128, texture rows from the top.
        const UiArtBandVertex tl = {x0, BAND_HEIGHT, u0, TEX_LOW}, tr = {x1, BAND_HEIGHT, u1, TEX_LOW},
                              bl = {x0, 0, u0, TEX_HIGH}, br = {x1, 0, u1, TEX_HIGH};
        const UiArtBandVertex quad[6] = {tl, tr, bl, tr, br, bl};
        for (const UiArtBandVertex& v : quad)
            out[n++] = v;
    }
}

void UiArtBuildLoadingBand(uint32_t frameId, const FrameVec2* size, uint32_t layer) {
    if (!frameId || !size)
        return;
    UiArtBandVertex band[UI_ART_LOADING_BAND_VERTICES];
    UiArtLoadingBandVertices(*size, band);
    BandVertex vertices[UI_ART_LOADING_BAND_VERTICES];
    uint16_t indices[UI_ART_LOADING_BAND_VERTICES];
    for (unsigned k = 0; k < UI_ART_LOADING_BAND_VERTICES; ++k) {
        vertices[k] = BandVertex{{band[k].x, band[k].y, 0}, {0, 0, -1}, {band[k].u, band[k].v}};
        indices[k] = (uint16_t)k;
    }
    char16_t path[8];
    FileIdToPath(path, UI_ART_LOADING_BAND_FILE);
    HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_NO_MIPS);
    // Blended by the art's alpha and the frame's opacity: it fades out with the loading screen.
    const uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA;
    const uint32_t layerFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_CONSTANT_ALPHA;
    HGrMaterial material =
        texture ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, GR_SORT_DEFAULT) : nullptr;
    HandleCloseSafe(texture);
    HGrGeoset geoset = GrGeosetCreate(UI_ART_LOADING_BAND_VERTICES, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0,
                                      vertices, UI_ART_LOADING_BAND_VERTICES, indices, 0);
    if (geoset && material) {
        const void* geometry[1] = {geoset};
        HGrModel model = GrModelCreate(1, geometry, &material, nullptr, nullptr);
        if (model) {
            FrameSetContentModels(frameId, 1, &model, layer);
            HandleClose(model);
        }
    }
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
}
