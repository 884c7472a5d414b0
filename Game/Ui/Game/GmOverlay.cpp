// GmOverlay: the full-frame colour flash of the game view (a struck character's red
// pulse). The view creates it faded and lets the fade destroy it; the frame itself only
// paints one quad of its colour over its whole rectangle.
//
// Guarantees: the material lives exactly as long as the frame; a colour that cannot be
// built paints nothing.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

namespace GmOverlayLocal {

constexpr uint32_t OVERLAY_LAYER = 8;
constexpr uint32_t OVERLAY_TEX_OP = 7, OVERLAY_TEX_FLAGS = 18, OVERLAY_MATERIAL_FLAGS = 992;

HGrMaterial SolidMaterial(uint32_t color, uint32_t texOp) {
    HGrTexture texture = GrBuildSolidTexture(color);
    if (!texture)
        return nullptr;
    const uint32_t texFlags = OVERLAY_TEX_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, OVERLAY_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}

} // namespace GmOverlayLocal

HGrMaterial GmHudSolidMaterial(uint32_t color, uint32_t texOp) {
    using namespace GmOverlayLocal;
    return SolidMaterial(color, texOp);
}

int32_t GmOverlayProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmOverlayLocal;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const GmOverlayCreate* create = *(const GmOverlayCreate* const*)msg;
            ASSERTMSG(create, "msg.createParam");
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            *hdr->param = create ? SolidMaterial(create->color, OVERLAY_TEX_OP) : nullptr;
            break;
        }
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            HGrMaterial material = (HGrMaterial)*hdr->param;
            if (material && (paint->layers & (1u << OVERLAY_LAYER))) {
                const float rect[4] = {0, 0, paint->width, paint->height};
                FrameSetContentMaterial(hdr->frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, OVERLAY_LAYER,
                                        nullptr);
            }
            break;
        }
        case FRAME_MSG_DESTROY:
            if (*hdr->param)
                HandleClose((HGrMaterial)*hdr->param);
            *hdr->param = nullptr;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
