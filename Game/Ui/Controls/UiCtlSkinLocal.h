// UiCtlSkinLocal: drawing helpers shared by the skins of UiCtlSkin.h only.
#pragma once

#include "Game/Ui/Controls/UiCtlSkin.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

namespace UiCtlSkinLocal {

constexpr uint32_t ART_OP = 7;
constexpr uint32_t TEXT_LAYER = 6;

// The art sliced in thirds over the rect.
inline void Sliced(uint32_t frameId, const float rect[4], uint32_t file, ImgDims dims, uint32_t layer,
                   HGrModel* modelOut) {
    char16_t path[16];
    FileIdToPath(path, file);
    FrameSetContentArtSlicedThirds(frameId, rect, path, dims, ART_OP, 0, layer, modelOut);
}

// The whole art stretched over the rect.
inline void Whole(uint32_t frameId, const float rect[4], uint32_t file, ImgDims dims, uint32_t op, uint32_t flags,
                  uint32_t layer, HGrModel* modelOut) {
    char16_t path[16];
    FileIdToPath(path, file);
    FrameSetContentArt(frameId, rect, path, dims, FrameVec2{0, 0}, FrameVec2{(float)dims.x, (float)dims.y}, op, flags,
                       layer, modelOut);
}

// A text draw request answered in the colour, with the flags added to the request's first
// flags word and to its text flags, on the text layer.
inline void Text(uint32_t frameId, const FrameMsgText* text, uint32_t color, uint32_t addLayout, uint32_t addFont) {
    if (!text || !text->text)
        return;
    const FrameRect rect = {text->rect[0], text->rect[1], text->rect[2], text->rect[3]};
    FrameSetContentText(frameId, text->text, text->maxChars, rect, text->layoutFlags | addLayout,
                        FRAME_TEXT_STYLE_DEFAULT, text->fontFlags | addFont, color, (FrameTextParams*)text->params,
                        (TArray<HGrModel>*)text->models, TEXT_LAYER);
}

// A content request left without a model, as the engine's controls expect of a skin
// that could draw nothing.
inline void NoModel(const FrameMsgContent* content) {
    if (content->modelOut)
        *content->modelOut = nullptr;
}

// Image lists are graphics objects, made only where the graphics live (the interactive
// context); a class started elsewhere makes its lists when it first draws there.
inline void MakeList(HFrameImageList* list, uint32_t file, ImgDims image, ImgDims art, unsigned count) {
    if (*list || !PropIsInteractive())
        return;
    char16_t path[16];
    FileIdToPath(path, file);
    *list = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, image, art, path, count);
}

inline void CloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(*list);
    *list = nullptr;
}

} // namespace UiCtlSkinLocal
