// CrChapter: the two choices before the look of a new character, each on a card-select
// carousel: the PvP/PvM page ("CharCreate-PvpPvm", the pre-game scene's child 2), whose
// choice starts character creation, and the chapter page of creation's state 0, which
// chooses the campaign the character starts in. Also the card helpers the creation pages
// share.
//
// The chapter page changes the creation context at once for every card chosen; the
// PvP/PvM page only reports its choice. Everything runs on the game thread.
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/Game/CharCreate/CrPagesLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstMission.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiArt.h"
#include "Game/Ui/UiCardSelect.h"
#include "Game/Ui/UiPregame.h"

namespace {

constexpr uint32_t kCpClickSound = 175328;
constexpr uint32_t kCpCardTexFlags = 64, kCpCardMtlFlags = 256;
constexpr uint32_t kCpCarouselStyles = FRAME_STYLE_FILL_PARENT;
constexpr int32_t kCpCarouselTextStyle = 9;
const float kCpFullUv[4] = {0, 0, 1, 1};

// The PvP/PvM page.
enum : int32_t {
    PVP_TITLE = 1,
    PVP_CAROUSEL = 2,
    PVP_BACK = 3,
    PVP_NEXT = 4,
};
constexpr uint32_t kPvpTitleText = 379, kPvpBackText = 27, kPvpNextText = 28;
struct PvpCard {
    uint32_t art;
    uint32_t caption;
};
// A card's place in this table is also its carousel index and the value Choose hands to the
// parent, so reordering the rows changes what the parent receives.
const PvpCard s_pvpCards[2] = {{164471, 380}, {164473, 382}}; // 0 PvM, 1 PvP

// The chapter page.
constexpr int32_t kChCarousel = 0;
// Indexed by chapter minus one, as the cards are: chapter 3 takes entry 2 and becomes card 2.
const uint32_t s_chapterArt[CR_CHAPTER_LAST] = {164429, 164431, 205456};

// The page holds no creation context. It speaks to its parent through two notifications: 6 for
// Back and 7 with the chosen card's index.
class CCrPvpPvm final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr*, void*, void*, int32_t*) { return false; }
    void OnCreate(void* record) override;
    void OnNotify(void* record) override;
    void OnPaint(void* record) override;
    void OnShow(void* record) override;

private:
    void Choose();
};

void CCrPvpPvm::OnCreate(void*) {
    const uint32_t title = FrameCreate(m_frameId, 0x24000, PVP_TITLE, UiCtlTitleTextProc,
                                       (void*)TextMakeCoded(kPvpTitleText), u"Title");
    FrameSetDepthLayer(title, 1);
    const uint32_t carousel = CrPageCreateCarousel(m_frameId, PVP_CAROUSEL, 0.6f, 0.6f, -0.2f, 0, 1.0f, 4);
    FrameSetDepthLayer(carousel, -1);
    FrameCreate(m_frameId, 0x22000, PVP_BACK, UiCtlBtnProc, (void*)TextMakeCoded(kPvpBackText), u"Back");
    FrameCreate(m_frameId, 0x24000, PVP_NEXT, UiCtlBtnProc, (void*)TextMakeCoded(kPvpNextText), u"Next");
    // The add message carries no index, so a card's number is its place in the order of adding.
    // Labels are set by that number, which is why the loop adds the cards strictly in table order.
    for (unsigned i = 0; i < 2; ++i)
        CrPageAddArtCard(carousel, i, s_pvpCards[i].art, kCpCardTexFlags, kCpCardMtlFlags, kCpFullUv,
                         TextMakeCoded(s_pvpCards[i].caption));
    // Card 0 is selected from the start, so Next has a card to report even if the player never
    // touches the carousel.
    FrameSendMessage(carousel, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(intptr_t)0, nullptr);
    FrameFormOpen(m_frameId, u"CharCreate-PvpPvm");
}

// Next and a chosen card both end here. The index is read back from the carousel instead of being
// taken from a notification, so both routes report the same thing; it stays -1 when the carousel
// writes no answer.
void CCrPvpPvm::Choose() {
    int32_t index = -1;
    FrameSendMessage(FrameGetChild(m_frameId, PVP_CAROUSEL), UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &index);
    FrameNotifyParent(m_frameId, 7, (void*)(intptr_t)index, nullptr);
}

void CCrPvpPvm::OnNotify(void* record) {
    const FrameMsgNotify* notify = (const FrameMsgNotify*)record;
    if (!notify)
        return;
    switch (notify->childCode) {
        case PVP_BACK:
            if (notify->notifyId == 6) {
                // The page is disabled before the parent hears of Back. The click sound uses
                // nothing of the page, so it can follow the notification whatever the parent does
                // with the page.
                FrameEnable(m_frameId, 0);
                FrameNotifyParent(m_frameId, 6, nullptr, nullptr);
                CrPageClickSound();
            }
            break;
        case PVP_NEXT:
            if (notify->notifyId == 6) {
                Choose();
                CrPageClickSound();
            }
            break;
        case PVP_CAROUSEL:
            // Selection notifications with notifyData zero only mean that another card came to the
            // front of the choice; the parent is told only when it is nonzero.
            if (notify->notifyId == UI_CARD_SELECT_NOTIFY_SELECT && notify->notifyData)
                Choose();
            break;
        default:
            break;
    }
}

void CCrPvpPvm::OnPaint(void* record) {
    const FrameMsgPaint* paint = (const FrameMsgPaint*)record;
    if (paint && (paint->layers & 1))
        UiArtSetBarArt(m_frameId, &paint->frameRect, 0);
}

void CCrPvpPvm::OnShow(void*) {
    // The handler acts only if the page is now visible, so the carousel restarts on showing and
    // not on hiding.
    if (FrameIsShown(m_frameId))
        FrameSendMessage(FrameGetChild(m_frameId, PVP_CAROUSEL), UI_CARD_SELECT_MSG_RESTART, nullptr, nullptr);
}

class CCrChapter final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr*, void*, void*, int32_t*) { return false; }
    void OnCreate(void* record) override;
    void OnNotify(void* record) override;
    void OnShow(void* record) override;

    // Borrowed: the page neither creates nor destroys the context, which must outlive it.
    CrContext* m_context = nullptr;
};

void CCrChapter::OnCreate(void* record) {
    // The create parameter is the address of a context pointer, not the context itself, hence the
    // extra dereference. With no record the pointer stays null, and the later uses test for that.
    m_context = record ? *(CrContext* const*)record : nullptr;
    ASSERTMSG(m_context, "msg.createParam");
    const uint32_t carousel = CrPageCreateCarousel(m_frameId, kChCarousel, 0.5f, 0.5f, 0, 0.5f, 1.0f, 5);
    // Chapters count from 1 and cards from 0, so every crossing between them in this class adds or
    // subtracts one.
    for (uint32_t chapter = 1; chapter <= CR_CHAPTER_LAST; ++chapter)
        CrPageAddArtCard(carousel, chapter - 1, s_chapterArt[chapter - 1], kCpCardTexFlags, kCpCardMtlFlags, kCpFullUv,
                         TextMakeCoded(ConstChapterGetTextId1(chapter)));
    // The last chapter is preselected: with three chapters this is card 2, and the context gets
    // chapter 3.
    const int32_t last = (int32_t)CR_CHAPTER_LAST - 1;
    FrameSendMessage(carousel, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(intptr_t)last, nullptr);
    // The context is set here as well as the carousel, so the two agree before the player picks
    // anything. CrContextSetChapter also sends or queues a profession request, so merely creating
    // this page can start one.
    if (m_context)
        CrContextSetChapter(m_context, (uint32_t)last + 1);
}

void CCrChapter::OnNotify(void* record) {
    const FrameMsgNotify* notify = (const FrameMsgNotify*)record;
    if (!notify || notify->childCode != kChCarousel || notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECT)
        return;
    // The card index travels in notifyParam itself, not behind it. It is checked before use
    // because a negative value would turn into a huge chapter number once cast to unsigned.
    const int32_t index = (int32_t)(intptr_t)notify->notifyParam;
    if (index < 0 || index >= (int32_t)CR_CHAPTER_LAST) {
        // A carousel with nothing chosen: the chapter stays as it was.
        LogMsgAnsi(LOG_ERROR, "CrChapter: no chapter for card %d", index);
        return;
    }
    // The context takes the chapter before the parent is notified below, so a parent that moves on
    // at once already finds the new chapter in place.
    if (m_context)
        CrContextSetChapter(m_context, (uint32_t)index + 1);
    if (notify->notifyData)
        FrameNotifyParent(m_frameId, 6, nullptr, nullptr);
}

void CCrChapter::OnShow(void*) {
    if (FrameIsShown(m_frameId))
        FrameSendMessage(FrameGetChild(m_frameId, kChCarousel), UI_CARD_SELECT_MSG_RESTART, nullptr, nullptr);
}

} // namespace

// ---- the pages' shared helpers -----------------------------------------------------------------

HGrMaterial CrPageArtMaterial(uint32_t fileId, uint32_t textureFlags, uint32_t materialFlags) {
    // Makes a one-layer material from an art file. The caller owns the result and must close it;
    // null means that the texture or the material could not be made.
    char16_t path[8];
    FileIdToPath(path, fileId);
    HGrTexture texture = GrTextureCreateFromFile(path, textureFlags);
    if (!texture)
        return nullptr;
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, GR_SORT_DEFAULT);
    // The texture reference is closed whether or not the material was created, so neither outcome
    // leaks it.
    HandleClose(texture);
    return material;
}

void CrPageAddArtCard(uint32_t carousel, unsigned index, uint32_t fileId, uint32_t textureFlags,
                      uint32_t materialFlags, const float uv[4], const char16_t* codedCaption) {
    // A material that failed to load is still sent as null. Skipping the card instead would shift
    // the numbers of all later cards away from the indices their labels and choices use.
    HGrMaterial material = CrPageArtMaterial(fileId, textureFlags, materialFlags);
    UiCardSelectAdd add = {1, material, uv[0], uv[1], uv[2], uv[3]};
    FrameSendMessage(carousel, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
    // The carousel has had its chance to take the material during the message, so this function's
    // own reference goes now; the safe form is needed because the material may be null.
    HandleCloseSafe(material);
    if (codedCaption)
        UiCardSelectSetLabel(carousel, index, 0, codedCaption);
}

// A child already standing under the same code is destroyed first, so a page can call this again
// to rebuild its carousel without ending up with two children of one code. The returned frame has
// no cards yet; those come through CrPageAddArtCard.
uint32_t CrPageCreateCarousel(uint32_t page, int32_t code, float cardWidth, float cardHeight, float depthEnds,
                              float depthMiddle, float labelScale, uint32_t visibleCards) {
    if (const uint32_t old = FrameGetChild(page, code))
        FrameDestroy(old);
    UiCardSelectParams params = {cardWidth, cardHeight, depthEnds, depthMiddle, labelScale, visibleCards};
    const uint32_t carousel = FrameCreate(page, kCpCarouselStyles, code, UiCardSelectProc, &params, nullptr);
    FrameSetTextStyle(carousel, kCpCarouselTextStyle);
    return carousel;
}

void CrPageClickSound() {
    char16_t path[8];
    FileIdToPath(path, kCpClickSound);
    // The handle is closed at once because nothing here stops or follows the sound later. A null
    // handle, when no sound could be started, is skipped.
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
}

int32_t CrPvpPvmProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CCrPvpPvm>(hdr, msg, result);
}

int32_t CrChapterProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CCrChapter>(hdr, msg, result);
}

// Registers the page with the pre-game scene through its seam table, so this must run before the
// scene reads chooserProc.
void CrPvpPvmStartup() {
    UiPregameGetSeams()->chooserProc = CrPvpPvmProc;
}
