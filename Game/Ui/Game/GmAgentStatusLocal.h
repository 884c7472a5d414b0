// GmAgentStatusLocal: what the status panel, the target panel and the status dot share
// inside the module: their class image lists, made from art on a class's first use and
// released when the frame system ends, and the controller bound to a frame's class.
#pragma once

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Controls/UiCtlInstance.h"

// An image list's art: the archive file, the list's format, the image and art sizes
// and how many images it holds (the list's other values are 7 and 18 for all of them).
struct GmClassArt {
    uint32_t fileId;
    unsigned format;
    ImgDims image, art;
    unsigned count;
};

// Message 5: the class's list from its art; a second one is our own misuse.
inline void GmClassArtMake(HFrameImageList* list, const GmClassArt& art, const char* noneYet) {
    ASSERTMSG(!*list, noneYet);
    if (*list)
        return;
    char16_t path[16];
    FileIdToPath(path, art.fileId);
    *list = FrameImageListCreateFromArt(art.format, 7, 18, art.image, art.art, path, art.count);
}

// Message 6: the list goes (none made, nothing to do).
inline void GmClassArtRelease(HFrameImageList* list) {
    HandleCloseSafe(*list);
    *list = nullptr;
}

// Message 8: one image of the list over the whole frame in content layer 0.
inline void GmClassArtPaint(uint32_t frameId, const FrameMsgPaint* paint, HFrameImageList list, uint32_t index) {
    if (!paint || !(paint->layers & 1) || !list)
        return;
    const float rect[4] = {paint->frameRect.left, paint->frameRect.bottom, paint->frameRect.right,
                           paint->frameRect.top};
    FrameSetContentImage(frameId, rect, list, index, 0, nullptr);
}

// The controller bound to the header's class, null before its create and after its
// destroy message.
template <class T>
T* GmBoundController(const FrameMsgHdr* hdr) {
    return hdr->frameId && hdr->param && *hdr->param ? static_cast<T*>((CUiFrame*)*hdr->param) : nullptr;
}
