// UiMissionThumb: the mission thumbnail view (see UiMissionThumb.h).
#include "Game/Ui/UiMissionThumb.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Download/Download.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlInstance.h"

#include <algorithm>

namespace {

// Builds a square frame with a picture child and, unless style bits refuse them, a border and a
// caption child. A mission id arrives in the create record or with UI_MISSION_THUMB_MSG_SET; both
// ways end in UiMissionThumbSetMission, which turns the id into a file id, the file into a
// material, and sends that to the picture child. The picture has to exist before a mission is set,
// so OnCreate makes it first. The frame keeps no mission of its own.
constexpr uint32_t PICTURE_STYLES = 0x80;
constexpr uint32_t CAPTION_STYLES = 0xA4080;
constexpr uint32_t CAPTION_STRING = 691;
constexpr int32_t CAPTION_TEXT_STYLE = 8;
constexpr uint32_t CAPTION_COLOR = 0xFFE6E6E6;
constexpr uint32_t BORDER_FLAGS = 1;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t LAYER_OP = 7;
constexpr uint32_t LAYER_FLAGS = 0x192;
constexpr float PICTURE_SIZE = 256;

// The caller owns the returned material and has to close it. File id 0 gives the solid colour; a
// texture that cannot be created gives null instead.
HGrMaterial PictureMaterial(uint32_t file) {
    if (!file)
        return GrBuildSolidMaterial(UI_MISSION_THUMB_MISSING_COLOR, MATERIAL_FLAGS, 0);
    DownloadRequestFiles(1, &file, UI_MISSION_THUMB_DOWNLOAD_FLAGS);
    char16_t path[8];
    FileIdToPath(path, file);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    if (!texture)
        return nullptr;
    HGrMaterial material = GrMaterialCreate(1, &texture, &LAYER_OP, &LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // The material has been built by now, so the local texture handle is given up on success and
    // failure alike.
    HandleClose(texture);
    return material;
}

class CUiMissionThumb final : public CUiFrame {
public:
    void OnCreate(void* record) override {
        // The record points at the create parameter, not at the struct, hence the double
        // dereference; either pointer may be null.
        const UiMissionThumbCreate* create = record ? *(const UiMissionThumbCreate* const*)record : nullptr;
        const uint32_t picture =
            FrameCreate(m_frameId, PICTURE_STYLES, UI_MISSION_THUMB_CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
        FrameSetDepthLayer(picture, 1);
        const uint32_t styles = FrameTestStyles(m_frameId, 0xFFFFFFFF);
        if (!(styles & UI_MISSION_THUMB_STYLE_NO_BORDER))
            FrameSubclass(m_frameId, UiCtlBorderProc, BORDER_FLAGS);
        if (!(styles & UI_MISSION_THUMB_STYLE_NO_CAPTION)) {
            const uint32_t caption = FrameCreate(m_frameId, CAPTION_STYLES, UI_MISSION_THUMB_CHILD_CAPTION, CtlTextProc,
                                                 (void*)TextMakeCoded(CAPTION_STRING), nullptr);
            FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
            CtlSendMsg74Value(caption, CAPTION_COLOR);
        }
        // Without a mission nothing is sent, so the picture child stays without an image rather
        // than turning magenta.
        if (create && create->mission != UI_MISSION_THUMB_NONE)
            UiMissionThumbSetMission(m_frameId, create->mission);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    }
    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        // The smaller limit decides both sides: 300 x 200 answers 200 x 200.
        const float side = std::min(calc->maxDims.x, calc->maxDims.y);
        *calc->answer = FrameVec2{side, side};
    }
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        // The mission id travels in the message pointer itself, so msg is converted and never
        // dereferenced.
        if (hdr->msgId != UI_MISSION_THUMB_MSG_SET || !hdr->frameId)
            return false;
        UiMissionThumbSetMission(hdr->frameId, (uint32_t)(uintptr_t)msg);
        *answer = 1;
        return true;
    }
};

} // namespace

uint32_t UiMissionThumbFileOf(uint32_t mission) {
    // Mission 0 has a fixed picture and is answered before the table is consulted.
    if (mission == 0)
        return UI_MISSION_THUMB_OUTPOST_FILE;
    if (mission >= MISSIONS) {
        // Mission ids come from server data through the windows: one the table does not
        // hold is shown as missing rather than read past the table.
        if (mission != UI_MISSION_THUMB_NONE)
            LogMsgAnsi(2, "UiMissionThumb: mission %u is not in the mission table", mission);
        return 0;
    }
    const ConstMissionClientData* row = ConstMissionGetClientData(mission);
    return row ? row->fileId : 0;
}

void UiMissionThumbSetMission(uint32_t frameId, uint32_t mission) {
    const uint32_t picture = FrameGetChild(frameId, UI_MISSION_THUMB_CHILD_PICTURE);
    if (!picture)
        return;
    HGrMaterial material = PictureMaterial(UiMissionThumbFileOf(mission));
    const CtlImgImage image = {material, FrameVec2{1, 1}, FrameVec2{0, 0}, FrameVec2{PICTURE_SIZE, PICTURE_SIZE}};
    // The image record is on the stack and the material is closed right below, so the receiver
    // must take what it needs during this send. The material may be null here.
    FrameSendMessage(picture, 72, (void*)&image, nullptr);
    HandleCloseSafe(material);
}

int32_t UiMissionThumbProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CUiMissionThumb>(hdr, msg, result);
}
