// CrDownload: the download indicator of the preview control (control key "Download"):
// a caption and one small icon per equip slot whose item waits for content, laid out
// left to right after the caption, 28 units apart. An icon glides from where it stood
// to its new place when an earlier one leaves; the caption shows while any icon does.
//
// Equip slots without an icon (the weapon slots and the last two) add nothing, and a
// slot is listed once however often it is reported waiting.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlInstance.h"

#include <vector>

namespace {

constexpr uint32_t kDownloadArt = 122641;
constexpr uint32_t kDownloadCaptionText = 684;
constexpr uint32_t kDownloadNoIcon = 8;
constexpr float kDownloadIconSize = 24;
constexpr float kDownloadStep = 28;
constexpr float kDownloadGap = 4;
constexpr float kDownloadFade = 0.5f;
const uint32_t s_iconIndex[CR_DOWNLOAD_EQUIP_SLOTS] = {8, 8, 2, 3, 4, 5, 6, 2, 2};

HFrameImageList s_imageList;

struct CrDownloadEntry {
    float from, to, progress;
    uint32_t equip;
};

class CCrDownload final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);
    void OnCreate(void* record) override;
    void OnRendered(void* record) override;
    void OnSize(void* record) override;

    void Add(uint32_t equip);
    void Remove(uint32_t equip);
    void Layout();
    void PlaceIcons() const;
    uint32_t Caption() const { return FrameGetChild(m_frameId, 0); }

    void SnapIcons();

    FrameVec2 m_size = {0, 0};
    float m_captionWidth = 0; // the caption's width the icons were laid out after
    std::vector<CrDownloadEntry> m_entries;
};

bool CCrDownload::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void*, int32_t* answer) {
    if (!hdr->frameId) {
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
            ASSERTMSG(!s_imageList, "!s_imageList");
            if (!s_imageList) {
                char16_t art[8];
                FileIdToPath(art, kDownloadArt);
                s_imageList =
                    FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{32, 32}, ImgDims{128, 64}, art, 8);
            }
        } else if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER && s_imageList) {
            HandleClose(s_imageList);
            s_imageList = nullptr;
        }
        return false;
    }
    if (hdr->msgId != CR_DOWNLOAD_MSG_WAIT && hdr->msgId != CR_DOWNLOAD_MSG_DONE)
        return false;
    auto* self = static_cast<CCrDownload*>(hdr->param ? *hdr->param : nullptr);
    if (!self)
        return false;
    const uint32_t equip = (uint32_t)(uintptr_t)msg;
    if (hdr->msgId == CR_DOWNLOAD_MSG_WAIT)
        self->Add(equip);
    else
        self->Remove(equip);
    *answer = 1;
    return true;
}

void CCrDownload::OnCreate(void*) {
    const uint32_t caption =
        FrameCreate(m_frameId, 0x22000, 0, CtlTextProc, (void*)TextMakeCoded(kDownloadCaptionText), nullptr);
    FrameSetOpacity(caption, 0);
    FrameSubscribe(m_frameId, FRAME_MSG_RENDERED);
}

void CCrDownload::OnSize(void* record) {
    const FrameMsgSize* size = (const FrameMsgSize*)record;
    if (size)
        m_size = FrameVec2{size->width, size->height};
    if (const uint32_t caption = Caption()) {
        const FrameVec2 dims = FrameCalcFitDims(caption, m_size);
        FrameMove(caption, FrameVec2{0, 0}, dims);
    }
    // The caption's text may have arrived since the icons were placed: they stay right
    // after it, at once (a resize is no glide).
    SnapIcons();
}

void CCrDownload::SnapIcons() {
    Layout();
    for (CrDownloadEntry& e : m_entries) {
        e.from = e.to;
        e.progress = 1;
    }
    PlaceIcons();
}

void CCrDownload::OnRendered(void* record) {
    const FrameMsgRendered* rendered = (const FrameMsgRendered*)record;
    const float seconds = rendered ? rendered->renderElapsed : 0;
    for (CrDownloadEntry& e : m_entries)
        e.progress = e.progress + seconds < 1 ? e.progress + seconds : 1;
    // The caption's text is decoded in the background and can widen the caption without
    // the indicator being resized: fit it again and keep the icons right after it.
    if (const uint32_t caption = Caption(); caption && !m_entries.empty()) {
        const FrameVec2 dims = FrameCalcFitDims(caption, m_size);
        if (dims.x != m_captionWidth) {
            FrameMove(caption, FrameVec2{0, 0}, dims);
            SnapIcons();
            return;
        }
    }
    PlaceIcons();
}

void CCrDownload::PlaceIcons() const {
    for (const CrDownloadEntry& e : m_entries)
        if (const uint32_t icon = FrameGetChild(m_frameId, (int32_t)e.equip + 1))
            FrameMove(icon, FrameVec2{e.from + (e.to - e.from) * e.progress, 0},
                      FrameVec2{kDownloadIconSize, kDownloadIconSize});
}

void CCrDownload::Add(uint32_t equip) {
    if (equip >= CR_DOWNLOAD_EQUIP_SLOTS || s_iconIndex[equip] == kDownloadNoIcon)
        return;
    for (const CrDownloadEntry& e : m_entries)
        if (e.equip == equip)
            return;
    if (m_entries.empty())
        FrameFadeOpacity(Caption(), 0, 1, kDownloadFade, 0);
    // An icon of the slot may still be fading out: the new one takes its place.
    if (const uint32_t old = FrameGetChild(m_frameId, (int32_t)equip + 1))
        FrameDestroy(old);
    m_entries.push_back(CrDownloadEntry{0, 0, 0, equip});
    const uint32_t icon = FrameCreate(m_frameId, 0, (int32_t)equip + 1, CtlImgProc, nullptr, nullptr);
    FrameSetSize(icon, FrameVec2{kDownloadIconSize, kDownloadIconSize});
    FrameFadeOpacity(icon, 0, 1, kDownloadFade, FRAME_FADE_FROM_SOURCE);
    if (s_imageList) {
        FrameVec2 texDims = {0, 0}, texPos = {0, 0};
        if (HGrMaterial material = FrameImageListGetImage(s_imageList, s_iconIndex[equip], &texDims, &texPos)) {
            CtlImgSetImage(icon, material, FrameVec2{kDownloadIconSize, kDownloadIconSize}, texDims, texPos);
            HandleClose(material);
        }
    }
    Layout();
    CrDownloadEntry& added = m_entries.back();
    added.from = added.to;
    PlaceIcons();
}

void CCrDownload::Remove(uint32_t equip) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->equip != equip)
            continue;
        if (const uint32_t icon = FrameGetChild(m_frameId, (int32_t)equip + 1))
            FrameFadeOpacity(icon, 1, 0, kDownloadFade, FRAME_FADE_DESTROY);
        m_entries.erase(it);
        Layout();
        if (m_entries.empty())
            FrameFadeOpacity(Caption(), 1, 0, kDownloadFade, 0);
        return;
    }
}

void CCrDownload::Layout() {
    FrameVec2 caption = {0, 0};
    if (Caption())
        caption = FrameCalcFitDims(Caption(), m_size);
    m_captionWidth = caption.x;
    float x = caption.x + kDownloadGap;
    for (CrDownloadEntry& e : m_entries) {
        e.from = e.from + (e.to - e.from) * e.progress;
        e.to = x;
        e.progress = 0;
        x += kDownloadStep;
    }
}

} // namespace

int32_t CrDownloadProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CCrDownload>(hdr, msg, result);
}
