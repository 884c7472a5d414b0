// UiArt: the game UI shell's shared art routines and decorations: selection highlights,
// corner marks, panels, a small image button, a bar across a frame, the loading screen's
// bottom band and a flat fan geoset.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

#include <cstdint>

// The selection arts by index: 0 highlighted, 1 selected, 2 both.
constexpr uint32_t UI_ART_SELECTION_FILES[3] = {122679, 122681, 122683};
constexpr uint32_t UI_ART_CORNER_MARK_FILE = 192402;
constexpr uint32_t UI_ART_PANEL_FILE = 164437;
constexpr uint32_t UI_ART_SMALL_BUTTON_FILE = 151338; // 64 x 32: three 32 x 16 images
constexpr uint32_t UI_ART_BAR_FILE = 164426;

// The highlight of a selected and/or highlighted item: the art sliced in thirds over the
// rect grown by 2 on every side, into the layer; nothing when neither is set. The index
// it chose (or -1) for the caller.
int32_t UiArtSelectionIndex(bool selected, bool highlighted); // -1 for neither
int32_t UiArtDrawSelection(uint32_t frameId, const FrameRect& rect, uint32_t layer, bool selected, bool highlighted,
                           HGrModel* modelOut);
// Paints the 256 x 64 bar art across the rectangle's width, 64 units high from its
// bottom, into a content layer of the frame.
void UiArtSetBarArt(uint32_t frameId, const FrameRect* rect, uint32_t layer);
// Decoration class: a 16 x 16 mark at the lower right corner while bit 0 of its hook
// word (the subclass flags) is set.
int32_t UiArtCornerMarkProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The art panel: the panel art over the frame while bit 0 of its hook word is set, a
// border of {8, 14, 16, 10}, and no hit test of its own.
constexpr FrameRect UI_ART_PANEL_BORDER = {8, 14, 16, 10};
int32_t UiArtPanelProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A 32 x 16 image button: image 2 disabled, 1 under the mouse, checked or pressed, else 0.
int32_t UiArtSmallButtonProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The image the small button shows for its state.
uint32_t UiArtSmallButtonImage(bool disabled, bool hover, bool checked, bool pressed);

// A flat fan: for each of the count entries a parallelogram from the centre spanned by
// a[i] and b[i] (vertices c, c + a, c + a + b, c + b), in the z = 0 plane with texture
// coordinates (0, 0), (1, 0), (1, 1), (0, 1). At most UI_ART_FAN_ENTRIES entries.
constexpr unsigned UI_ART_FAN_ENTRIES = 32;
HGrGeoset UiArtBuildFan(FrameVec2 centre, unsigned count, const FrameVec2* a, const FrameVec2* b);

// The loading screen's bottom band: 128 units high along the frame's bottom edge from
// art 205455, its left and right parts 384 units wide (w / 2 each on a narrow frame),
// into a content layer.
constexpr unsigned UI_ART_LOADING_BAND_VERTICES = 18;
constexpr uint32_t UI_ART_LOADING_BAND_FILE = 205455;
struct UiArtBandVertex {
    float x, y, u, v;
};
void UiArtLoadingBandVertices(FrameVec2 size, UiArtBandVertex out[UI_ART_LOADING_BAND_VERTICES]);
void UiArtBuildLoadingBand(uint32_t frameId, const FrameVec2* size, uint32_t layer);
