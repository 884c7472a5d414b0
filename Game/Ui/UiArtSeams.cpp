// UiArtSeams: STAND-IN for the shell's art routines (see UiArt.h).
#include "Game/Ui/UiArt.h"

namespace {
// Draws the bar as a plain outline of the given rectangle and counts the requests, while the mark
// and panel procedures only forward to the frame default. The count lasts until it is reset.
unsigned s_uiArtBarCalls;
} // namespace

void UiArtSetBarArt(uint32_t frameId, const FrameRect* rect, uint32_t layer) {
    // Counted before the argument check, so a call without a frame or rectangle counts too.
    ++s_uiArtBarCalls;
    if (!frameId || !rect)
        return;
    FrameContentOutline band = {};
    band.frameId = frameId;
    band.rect = *rect;
    band.color = 0xFFB0A070;
    band.pattern = 0xFFFFFFFF;
    band.layer = layer;
    FrameSetContentOutline(band);
}

int32_t UiArtCornerMarkProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiArtPanelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

unsigned UiArtSeamBarArtCalls() {
    return s_uiArtBarCalls;
}

void UiArtSeamReset() {
    s_uiArtBarCalls = 0;
}
