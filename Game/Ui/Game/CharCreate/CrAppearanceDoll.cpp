// CrAppearanceDoll: the preview control of character creation (control key "Doll",
// child 4, shown in states 3 to 5). It draws nothing: it keeps the pre-game scene's
// creation model in step with the creation context (appearance word, the item of every
// equip slot, the helm) and holds an item back until every content file it needs is
// in the archive, showing a waiting icon on its download indicator meanwhile.
//
// What it guarantees: an equip slot never shows an item whose files are missing, nor
// an item the item client does not know (that one is logged); weapons show only in
// state 4, the helm only in state 4 while "ShowHead" is ticked; a slot whose colour is
// still coalesced or in flight is left as it is until the context has its answer. Each
// file is asked of the downloader once for the life of the class, however many
// controls and frames ask about it. While a control exists the graphics core adjusts
// textures without its per-frame limit, so the dyed equipment shows at once.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Download/Download.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/UiPregame.h"

#include <unordered_map>

namespace {

constexpr uint32_t kDollDownloadFlags = 16;
constexpr uint32_t kDollSceneAppearance = 74;
constexpr uint32_t kDollSceneItem = 75;
constexpr uint32_t kDollSceneShown = 76;
constexpr uint32_t kDollEquipWeapon = 0, kDollEquipOffhand = 1, kDollEquipHelm = 4;
constexpr uint32_t kDollRaceUnseen = 3, kDollSexUnseen = 2;

// The readiness of a content file, shared by every preview control: asked for once,
// then tested through an open handle until it is in the archive.
struct CrDollFile {
    HFile file = nullptr;
    bool ready = false;
};
std::unordered_map<uint32_t, CrDollFile>* s_files;

void ReleaseFiles() {
    if (!s_files)
        return;
    for (auto& entry : *s_files)
        if (entry.second.file)
            HandleClose(entry.second.file);
    delete s_files;
    s_files = nullptr;
}

const CrDollItemProcs s_itemDefaults = {ItemCliGetData, ItemCliValidate};
CrDollItemProcs s_items = s_itemDefaults;

bool PlayInFlight() {
    uint32_t playing = 0;
    FrameBroadcastMessage(UI_MSG_CR_QUERY_PLAYING, nullptr, &playing);
    return playing != 0;
}

class CCrAppearanceDoll final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);
    void OnCreate(void* record) override;
    void OnDestroy() override;
    void OnRendered(void* record) override;
    void OnShow(void* record) override;

    void OnAppearanceChanged();
    void ApplySlot(uint32_t slot);
    void ApplyAll();
    void Show(uint32_t equip, uint32_t item);
    void FinishWaiting();
    void SendItem(uint32_t equip, uint32_t item) const;
    void SendAppearance() const;
    void Indicate(uint32_t msgId, uint32_t equip) const;
    void FollowHelm();

    CrContext* m_context = nullptr;
    uint32_t m_professionSeen = 0;
    uint32_t m_raceSeen = kDollRaceUnseen;
    uint32_t m_sexSeen = kDollSexUnseen;
    uint32_t m_waiting = 0; // bit per equip slot
    bool m_helmShown = false;
};

bool CCrAppearanceDoll::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
    if (hdr->frameId) {
        if (hdr->msgId < FRAME_MSG_EX)
            return false;
        auto* doll = static_cast<CCrAppearanceDoll*>(hdr->param ? *hdr->param : nullptr);
        if (!doll)
            return false;
        *answer = 1;
        switch (hdr->msgId) {
            case UI_MSG_CR_PROPERTY:
            case UI_MSG_CR_SEX:
            case 0x20000007:
                doll->OnAppearanceChanged();
                return true;
            case UI_MSG_CR_SLOT:
                doll->ApplySlot((uint32_t)(uintptr_t)msg);
                return true;
            case UI_MSG_CR_FLAGS:
                doll->FollowHelm();
                return true;
            case UI_MSG_CR_STATE:
                doll->ApplyAll();
                return true;
            default:
                *answer = 0;
                return false;
        }
    }
    (void)result;
    if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER)
        ReleaseFiles();
    return false;
}

void CCrAppearanceDoll::OnCreate(void* record) {
    m_context = record ? *(CrContext* const*)record : nullptr;
    ASSERTMSG(m_context, "msg.createParam");
    GrTextureSetModifyThrottle(0);
    FrameCreate(m_frameId, 0, 0, CrDownloadProc, nullptr, u"Download");
    const uint32_t subscribed[] = {
        UI_MSG_CR_PROPERTY,          UI_MSG_CR_SEX, 0x20000007u, UI_MSG_CR_SLOT, UI_MSG_CR_FLAGS, UI_MSG_CR_STATE,
        (uint32_t)FRAME_MSG_RENDERED};
    for (uint32_t id : subscribed)
        FrameSubscribe(m_frameId, id);
    if (!m_context)
        return;
    SendAppearance();
    const bool helm = CrContextTestFlags(m_context, CR_FLAG_SHOW_HEAD) != 0;
    if (helm != m_helmShown) {
        m_helmShown = helm;
        ApplySlot(0);
    }
    ApplyAll();
    FrameFormOpen(m_frameId, u"CharCreate-Doll");
}

void CCrAppearanceDoll::OnDestroy() {
    GrTextureSetModifyThrottle(1);
}

void CCrAppearanceDoll::OnShow(void*) {
    if (!m_context)
        return;
    CrContextSendToScene(m_context, kDollSceneShown, (void*)(uintptr_t)(FrameIsShown(m_frameId) ? 1 : 0), nullptr);
}

void CCrAppearanceDoll::OnRendered(void* record) {
    const FrameMsgRendered* rendered = (const FrameMsgRendered*)record;
    FinishWaiting();
    CompositePollPending();
    ModelAdvanceTime(rendered ? rendered->renderElapsed : 0);
}

void CCrAppearanceDoll::SendItem(uint32_t equip, uint32_t item) const {
    UiPregameItemMsg msg = {item, equip};
    CrContextSendToScene(m_context, kDollSceneItem, &msg, nullptr);
}

void CCrAppearanceDoll::SendAppearance() const {
    CrContextSendToScene(m_context, kDollSceneAppearance, (void*)(uintptr_t)CrContextGetAppearance(m_context), nullptr);
}

void CCrAppearanceDoll::Indicate(uint32_t msgId, uint32_t equip) const {
    if (const uint32_t download = FrameGetChild(m_frameId, 0))
        FrameSendMessage(download, msgId, (void*)(uintptr_t)equip, nullptr);
}

void CCrAppearanceDoll::FollowHelm() {
    const bool helm = CrContextTestFlags(m_context, CR_FLAG_SHOW_HEAD) != 0;
    if (helm == m_helmShown)
        return;
    m_helmShown = helm;
    ApplySlot(0);
}

void CCrAppearanceDoll::OnAppearanceChanged() {
    const uint32_t sex = CrContextGetSex(m_context);
    const uint32_t profession = CrContextGetProfession(m_context);
    const uint32_t race = CrContextGetChapterIndex(m_context);
    if (sex == m_sexSeen && profession == m_professionSeen && race == m_raceSeen) {
        SendAppearance();
        return;
    }
    m_sexSeen = sex;
    m_professionSeen = profession;
    m_raceSeen = race;
    // A new body: nothing of the old one's equipment may be seen on it.
    for (uint32_t equip = 0; equip < ITEM_EQUIP_SLOT_COUNT; ++equip)
        SendItem(equip, 0);
    SendAppearance();
    ApplyAll();
}

void CCrAppearanceDoll::ApplySlot(uint32_t slot) {
    if (slot >= EQUIPMENT_SLOTS || CrContextIsSlotBusy(m_context, slot))
        return;
    const uint32_t equip = CrContextGetEquipSlot(slot);
    if (equip == CR_EQUIP_SLOT_NONE)
        return;
    const uint32_t item = CrContextGetSlotItem(m_context, slot);
    if (!item) {
        Show(equip, 0);
    } else if (!CrAppearanceDollItemReady(item)) {
        Show(equip, 0);
        m_waiting |= 1u << equip;
        Indicate(CR_DOWNLOAD_MSG_WAIT, equip);
    } else {
        Show(equip, item);
    }
}

void CCrAppearanceDoll::ApplyAll() {
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        ApplySlot(slot);
}

void CCrAppearanceDoll::Show(uint32_t equip, uint32_t item) {
    if (item) {
        m_waiting &= ~(1u << equip);
        Indicate(CR_DOWNLOAD_MSG_DONE, equip);
    }
    const uint32_t state = CrContextGetState(m_context);
    if (state != CR_STATE_BODY && (equip == kDollEquipWeapon || equip == kDollEquipOffhand))
        item = 0;
    if (equip == kDollEquipHelm && (state != CR_STATE_BODY || !m_helmShown))
        item = 0;
    if (item && !s_items.validate(item)) {
        LogMsgAnsi(LOG_ERROR, "Invalid item id %u set on slot %u", item, equip);
        // The slot is emptied rather than left with what it wore before.
        item = 0;
    }
    SendItem(equip, item);
}

void CCrAppearanceDoll::FinishWaiting() {
    if (!m_waiting || PlayInFlight())
        return;
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        const uint32_t equip = CrContextGetEquipSlot(slot);
        if (equip == CR_EQUIP_SLOT_NONE || !(m_waiting & (1u << equip)))
            continue;
        const uint32_t item = CrContextGetSlotItem(m_context, slot);
        if (!item)
            SendItem(equip, 0);
        else if (CrAppearanceDollItemReady(item))
            Show(equip, item);
    }
}

} // namespace

bool CrAppearanceDollFileReady(uint32_t fileId) {
    if (!fileId)
        return false;
    if (!s_files)
        s_files = new std::unordered_map<uint32_t, CrDollFile>();
    auto found = s_files->find(fileId);
    if (found == s_files->end()) {
        DownloadRequestFiles(1, &fileId, kDollDownloadFlags);
        found = s_files->emplace(fileId, CrDollFile{}).first;
    }
    CrDollFile& f = found->second;
    if (f.ready)
        return true;
    // A file the archive holds is ready at once: the open handle's own read finishes a
    // moment later on the file layer's thread, and would hold a present item back a
    // frame with its waiting icon flickering.
    bool ready = FileArchiveExists(nullptr, fileId, 0);
    if (!ready) {
        if (!f.file)
            f.file = FileOpenId(fileId, FILE_OPEN_READ, nullptr);
        ready = f.file && FileIsReady(f.file);
    }
    if (ready) {
        f.ready = true;
        if (f.file)
            HandleClose(f.file);
        f.file = nullptr;
    }
    return f.ready;
}

bool CrAppearanceDollItemReady(uint32_t item) {
    if (PlayInFlight())
        return false;
    const ItemData* data = s_items.getData(item);
    if (!data)
        return false;
    TArray<uint32_t> files;
    if (data->flags & ITEM_FLAG_COMPOSITE)
        CpsGetManifest(1, &data->fileId, &files);
    else if (data->fileId)
        ArrayAdd(&files, data->fileId);
    bool ready = true;
    // Every file is asked about, so all of an item's files are requested together.
    for (uint32_t file : files)
        ready = CrAppearanceDollFileReady(file) && ready;
    return ready;
}

void CrAppearanceDollSetItemProcs(const CrDollItemProcs* procs) {
    s_items = procs ? *procs : s_itemDefaults;
}

void CrAppearanceDollReleaseFiles() {
    ReleaseFiles();
}

int32_t CrAppearanceDollProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CCrAppearanceDoll>(hdr, msg, result);
}
