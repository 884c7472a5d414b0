// VnFrame: the vendor window. The game view opens it when an NPC offers a trade service
// and hands it each service record; the window adds one tabbed page per record, of the
// kind the service names, and closes when a page asks. The window knows nothing of what
// the pages trade: they read their record, talk to the server and watch for the outcome
// through the one transaction protocol below, so each page states only its service, its
// child codes and its extras.
//
// Service records come from the server through the character client, so a type the
// window has no page for (7, or 17 and beyond) is logged and adds nothing.
#include "Game/Ui/Game/Vendor/Vendor.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiError.h"

namespace {

constexpr uint32_t PAGE_CONTROL_STYLES = 0x2280;
constexpr uint32_t PAGE_MSG_ADD = 70, PAGE_MSG_FRAME = 74;
constexpr uint32_t PAGE_NOTIFY_SELECTED = 6, PAGE_NOTIFY_FORWARDED = 7;
constexpr uint32_t NOTIFY_CLOSE = 6;
constexpr uint32_t TEXT_NO_TITLE = 100298;

// Indexed by the service type. Pages that are not built yet have no procedure here;
// tests lend them one through VnSetPageProc.
const VnPageRow s_vendorPages[CHAR_TRANSACTIONS] = {
    {nullptr, 58765}, {nullptr, 964},           {nullptr, 968},   {nullptr, 972},  {nullptr, 977},  {nullptr, 980},
    {nullptr, 1008},  {nullptr, TEXT_NO_TITLE}, {nullptr, 1023},  {nullptr, 1036}, {nullptr, 1038}, {nullptr, 1045},
    {nullptr, 1049},  {nullptr, 1056},          {nullptr, 36206}, {nullptr, 1071}, {nullptr, 1077},
};
VnPageRow s_rows[CHAR_TRANSACTIONS];
bool s_rowsReady;

void RowsReady() {
    if (s_rowsReady)
        return;
    for (uint32_t i = 0; i < CHAR_TRANSACTIONS; ++i)
        s_rows[i] = s_vendorPages[i];
    s_rowsReady = true;
}

class CVendorFrame : public CUiFrame {
public:
    uint32_t pageCount = 0;

    void OnCreate(void*) override {
        FrameCreate(m_frameId, PAGE_CONTROL_STYLES, CTL_PAGE, UiCtlPageProc, nullptr, u"Pages");
    }

    void OnNotify(void* record) override {
        const FrameMsgNotify* notify = (const FrameMsgNotify*)record;
        if (!notify)
            return;
        ASSERTMSG(notify->childCode == CTL_PAGE, "msg.controlId == CTL_PAGE");
        if (notify->childCode != CTL_PAGE)
            return;
        if (notify->notifyId == PAGE_NOTIFY_SELECTED) {
            const uint32_t pages = FrameGetChild(m_frameId, CTL_PAGE);
            for (uint32_t code = 0; code < pageCount; ++code)
                if (const uint32_t page = CtlQueryMsgValue(pages, PAGE_MSG_FRAME, code))
                    FrameSendMessage(page, VN_MSG_ADD_SERVICE, nullptr, nullptr);
        } else if (notify->notifyId == PAGE_NOTIFY_FORWARDED) {
            const CtlPageNotify* inner = (const CtlPageNotify*)notify->notifyData;
            if (inner && inner->notifyId == NOTIFY_CLOSE)
                FrameDestroy(m_frameId);
        }
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        if (const uint32_t child = FrameGetChild(m_frameId, CTL_PAGE))
            *calc->answer = FrameCalcFitDims(child, calc->maxDims);
    }

    void AddService(void* record) {
        if (!record)
            return;
        const uint32_t type = ((const CharCliDialogHead*)record)->kind;
        // The type is the server's: checked before it picks a row.
        const VnPageRow* row = VnGetPageRow(type);
        if (!row || !row->frameProc) {
            LogMsg(LOG_ERROR, u"Vendor: service %u has no page", type);
            return;
        }
        CtlPageItem add = {TextMakeCoded(row->titleTextId), 0, (int32_t)pageCount, row->frameProc, record};
        FrameSendMessage(FrameGetChild(m_frameId, CTL_PAGE), PAGE_MSG_ADD, &add, nullptr);
        ++pageCount;
        FrameRequestResize(m_frameId);
    }

    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void*, int32_t* answer) {
        if (hdr->msgId != VN_MSG_ADD_SERVICE)
            return false;
        if (hdr->frameId && hdr->param && *hdr->param)
            static_cast<CVendorFrame*>((CUiFrame*)*hdr->param)->AddService(msg);
        *answer = 0;
        return true;
    }
};

void PlayFile(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
}

} // namespace

int32_t VendorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CVendorFrame>(hdr, msg, result);
}

const VnPageRow* VnGetPageRow(uint32_t service) {
    RowsReady();
    return service < CHAR_TRANSACTIONS ? &s_rows[service] : nullptr;
}

void VnSetPageProc(uint32_t service, FrameProc frameProc) {
    RowsReady();
    if (service < CHAR_TRANSACTIONS && service != CHAR_TRANSACTION_NONE)
        s_rows[service].frameProc = frameProc ? frameProc : s_vendorPages[service].frameProc;
}

uint32_t VnTransactResultText(uint32_t service, uint32_t result) {
    switch (result) {
        case 1:
            return 58771;
        case 2:
            if (service == CHAR_TRANSACTION_ACCOUNT_NAME)
                return 58770;
            return service == CHAR_TRANSACTION_GUILD_REGISTER ? 1033 : 1084;
        case 3:
            return 1083;
        case 5:
            return 1085;
        case 6:
            return 1086;
        case 7:
            return 1088;
        case 8:
            return 1089;
        case 9:
            return 1087;
        case 10:
            return 1055;
        case 11:
            return 1064;
        case 12:
            return 1035;
        case 14:
            return 1034;
        case 15:
            return 1091;
        case 17:
            return 1090;
        case 18:
            return 1092;
        case 19:
            return 1093;
        default:
            return 1084;
    }
}

uint32_t VnBagGetPrefFlag(uint32_t bagSlot) {
    static const uint32_t s_flags[] = {61, 62, 63, 64, 79};
    return bagSlot < 5 ? s_flags[bagSlot] : PREF_FLAGS;
}

// ---- the transaction protocol ----
void VnTransactSubscribe(uint32_t page) {
    FrameSubscribe(page, UiMsgTransactResult);
    FrameSubscribe(page, UiMsgTransactDone);
}

void VnTransactBegin(VnTransact* transact) {
    transact->flags |= transact->pendingBit;
}

bool VnTransactOnMessage(VnTransact* transact, uint32_t page, uint32_t msgId, const void* msg) {
    if (msgId != UiMsgTransactResult && msgId != UiMsgTransactDone)
        return false;
    const uint32_t* words = (const uint32_t*)msg;
    if (!words || words[0] != transact->service || !(transact->flags & transact->pendingBit))
        return true;
    transact->flags &= ~transact->pendingBit;
    if (msgId == UiMsgTransactResult) {
        if (const uint32_t old = FrameGetChild(page, transact->resultChildCode))
            FrameDestroy(old);
        UiTextFrameCreate(page, transact->resultChildCode,
                          TextMakeCoded(VnTransactResultText(transact->service, words[1])), 0, 0);
    } else if (transact->successSound) {
        PlayFile(transact->successSound);
    }
    return true;
}

bool VnServiceCheck(const void* record, uint32_t service, const char16_t* module) {
    const uint32_t type = record ? ((const CharCliDialogHead*)record)->kind : CHAR_TRANSACTIONS;
    if (type == service)
        return true;
    LogMsg(LOG_ERROR, u"%s: service %u where %u was expected", module, type, service);
    return false;
}

// ---- the item list of the pages ----
uint32_t VnListCreate(uint32_t page, uint32_t styles, int32_t code) {
    const uint32_t view = FrameCreate(page, styles | 0x20000, code, UiCtlViewProc, nullptr, nullptr);
    const CtlViewFrameRecord content = {0x18000, CtlFrameListSelectProc, nullptr};
    CtlViewSetContent(view, &content);
    FrameSubclass(view, UiCtlBorderProc, 0);
    return view;
}

uint32_t VnListAddItem(uint32_t list, uint32_t styles, uint32_t itemId, FrameProc rowProc) {
    VnItemCreate create = {itemId};
    return CtlFrameListAddItem(list, styles, (int32_t)itemId, rowProc, &create);
}
