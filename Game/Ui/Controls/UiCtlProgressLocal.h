// UiCtlProgressLocal: what the game's progress bars share (see UiCtlProgress.h).
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlProgress.h"

#include <vector>

// A stretched fill's source: a material, its texture rect (normalised), the art's size
// and the two columns that mark the fill's end.
struct UiCtlFillSource {
    HGrMaterial material;
    float u0, v0, u1, v1;
    float artWidth, artHeight;
    float slice0, slice1;
};

using UiCtlModels = std::vector<HGrModel>;

// Every bar's object answers what it shows now.
struct UiCtlBar {
    uint32_t frameId = 0;
    virtual ~UiCtlBar() = default;
    virtual void Info(UiCtlProgressInfo* info) const = 0;
};
void UiCtlBarRegister(UiCtlBar* bar);
void UiCtlBarUnregister(UiCtlBar* bar);

// The fill's pieces placed by the fill geometry into a layer; the models are added to out.
void UiCtlBuildFill(uint32_t frameId, const FrameRect& r, const UiCtlFillSource& source, uint32_t value,
                    uint32_t maximum, uint32_t layer, UiCtlModels* out);
// The plain two-part bar.
void UiCtlBuildPlain(uint32_t frameId, const FrameRect& r, uint32_t value, uint32_t maximum, uint32_t layer,
                     UiCtlModels* out);
// The rate arrows of the shared arrow list.
void UiCtlBuildRateArrows(uint32_t frameId, uint32_t layer, const FrameRect& bounds, int32_t arrows,
                          float arrowHeight, float textWidth, UiCtlModels* out);
// Art sliced over a rect, its model added to out.
void UiCtlBuildArt(uint32_t frameId, const FrameRect& r, uint32_t fileId, uint32_t artSize, float slice,
                   uint32_t texOp, uint32_t layer, UiCtlModels* out);
// A horizontal part of a vertical bar turned back upright.
void UiCtlTurnModels(uint32_t frameId, const UiCtlModels& models);
void UiCtlSetAlpha(const UiCtlModels& models, float alpha); // 0..255
void UiCtlSetColor(const UiCtlModels& models, uint32_t color);
void UiCtlRelease(UiCtlModels* models);

// The shared rate-arrow list: the first class start makes it, the last class end closes it.
void UiCtlRateArrowsAcquire();
void UiCtlRateArrowsRelease();
// A fill source of an image-list image.
UiCtlFillSource UiCtlFillSourceOf(HFrameImageList list, uint32_t index, float artWidth, float artHeight, float slice0,
                                  float slice1);
// A fill source of a whole art file.
UiCtlFillSource UiCtlFillSourceOfFile(uint32_t fileId, float artWidth, float artHeight, float slice0, float slice1);
// An image list whose images are art files (or cuts of one), each blitted in.
HFrameImageList UiCtlAtlasCreate(uint32_t width, uint32_t height);
void UiCtlAtlasAdd(HFrameImageList list, uint32_t fileId, uint32_t srcX);

constexpr uint32_t UI_CTL_TEXT_COLOR = 0xFFF0F0F0;
constexpr int32_t UI_CTL_TEXT_STYLE = 21;
constexpr float UI_CTL_TEXT_MIN_FONT_HEIGHTS = 0.85f;

// The bar's rect as drawn: horizontal, transposed when the bar is vertical.
inline FrameRect UiCtlBarRect(const FrameRect& r, bool* vertical) {
    FrameRect out = r;
    *vertical = CtlProgressRectIsVertical(r);
    if (*vertical)
        CtlProgressRotateRect(&out);
    return out;
}
inline FrameRect UiCtlGrow(const FrameRect& r, float left, float bottom, float right, float top) {
    return FrameRect{r.left - left, r.bottom - bottom, r.right + right, r.top + top};
}
