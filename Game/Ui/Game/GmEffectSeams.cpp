// GmEffectSeams: STAND-IN for what the effects bar calls of the skill windows that are not
// built yet (see GmOwnerSeams.h): the upkeep tooltip is an empty tooltip frame, and every
// call records itself with its first number.
#include "Game/Ui/Game/GmOwnerSeams.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/UiIcon.h"

int32_t GmUpkeepInfo(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiCtlTipProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE)
        GmOwnerSeamRecord("GmUpkeepInfo", msg && *(const uint32_t* const*)msg ? **(const uint32_t* const*)msg : 0);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

HGrMaterial GmCtlSkIconMaterial(FrameVec2 texRect[2], HFrameImageList imageList, uint32_t index, FrameVec2* dims) {
    if (!imageList)
        return nullptr;
    FrameVec2 texDims = {}, texPos = {};
    HGrMaterial material = FrameImageListGetImage(imageList, index, &texDims, &texPos);
    if (!material)
        return nullptr;
    texRect[0] = texPos;
    texRect[1] = FrameVec2{texPos.x + texDims.x, texPos.y + texDims.y};
    if (dims) {
        const ImgDims d = FrameImageListGetImageDims(imageList);
        *dims = FrameVec2{(float)d.x, (float)d.y};
    }
    return material;
}

uint32_t GmEffectMedalState(uint32_t mission) {
    GmOwnerSeamRecord("GmEffectMedalState", mission);
    return 0;
}
