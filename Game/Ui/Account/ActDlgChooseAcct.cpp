// ActDlgChooseAcct: the choose-account dialog of the login frame (see ActDlgChooseAcct.h).
//
// The names come from the login library: the dialog reads at most the count it reports
// and each name within its 64-unit slot, so a name without a terminator or a null entry
// costs nothing but that entry. The choice goes out once: the flag set before the login
// frame hears of it keeps OK disabled for good.
#include "Game/Ui/Account/ActDlgChooseAcct.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Game/Map/UiListName.h"
#include "Game/Ui/Ui.h"

#include <algorithm>
#include <cstring>

namespace {

// A bit of ChooseAcct::m_flags; OK is disabled while it is set.
constexpr uint32_t FLAG_BUSY = 1;
constexpr uint32_t CHOOSE_NAME_GROWTH = 128; // characters the name buffer grows by
constexpr uint32_t CHOOSE_LIST_VIEW_STYLES = 0x20000;
constexpr uint32_t CHOOSE_LIST_STYLES = 0x18000;
constexpr uint32_t CHOOSE_BUTTON_STYLES = 0x20100;
constexpr uint32_t CHOOSE_ITEM_TEXT_STYLES = 0x20300;
constexpr uint32_t CHOOSE_ITEM_FONT = 64;
constexpr float CHOOSE_ITEM_HEIGHT = 32;
constexpr float CHOOSE_BUTTON_WIDTH = 100;
constexpr uint32_t ITEM_NOTIFY_SELECT = 7;
constexpr uint32_t ITEM_NOTIFY_DOUBLE_CLICK = 8;
// Has the same number as ITEM_NOTIFY_DOUBLE_CLICK but comes from the list itself. An item's
// notification arrives wrapped in the list's notification 6, so OnNotify can tell the two apart.
constexpr uint32_t LIST_NOTIFY_SELECTED = 8;

// One per dialog, created in FRAME_MSG_CREATE, deleted in FRAME_MSG_DESTROY and reached through
// the frame's param slot.
struct ChooseAcct {
    uint32_t frame = 0;
    // FLAG_TRANSACTION_ISSUED is set by Submit and not cleared again in this file.
    uint32_t m_flags = 0;
    // The dialog's own copy of the submitted name; the parent is handed a pointer into it.
    TArray<char16_t> m_name{CHOOSE_NAME_GROWTH};
};

ChooseAcct* Get(const FrameMsgHdr* hdr) {
    return hdr->param ? (ChooseAcct*)*hdr->param : nullptr;
}

// Finds the state from a bare frame id, for functions that have no message header. The class test
// keeps the private message from going to some other kind of frame; the result is null for those
// and for id 0.
ChooseAcct* GetOf(uint32_t dialog) {
    ChooseAcct* c = nullptr;
    if (dialog && FrameHasClass(dialog, ActDlgChooseAcctProc))
        FrameSendMessage(dialog, ACT_DLG_MSG_CONTROLLER_CHOOSE, nullptr, &c);
    return c;
}

int32_t SortByName(uint32_t itemA, uint32_t itemB) {
    // Reports only whether A belongs after B. Equal names give 0, the same as names already in
    // order.
    return UiListNameCompare(itemA, itemB) > 0 ? 1 : 0;
}

// The selected item's name, or null.
const char16_t* SelectedName(uint32_t dialog) {
    const uint32_t list = FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST);
    int32_t code = 0;
    if (!list || !CtlFrameListGetSelection(list, &code))
        return nullptr;
    // The selection is a code, not a frame, and has to be translated before the item can be asked
    // for its name.
    const uint32_t item = CtlFrameListGetItemFrameId(list, code);
    const char16_t* name = nullptr;
    if (item)
        FrameSendMessage(item, ACT_CHOOSE_ITEM_MSG_NAME, nullptr, &name);
    return name;
}

void Create(uint32_t dialog) {
    const uint32_t text = FrameCreate(dialog, 0x100, ACT_CHOOSE_CHILD_TEXT, CtlTextMlProc,
                                      (void*)TextMakeCoded(88097), u"TxtChoose");
    CtlSendMsg75Value(text, ACT_CHOOSE_ITEM_TEXT_NORMAL);
    CtlSendMsg77Value(text, ACT_CHOOSE_ITEM_TEXT_SELECTED);
    FrameCreate(dialog, CHOOSE_BUTTON_STYLES, ACT_CHOOSE_CHILD_OK, UiCtlBtnProc, (void*)TextMakeCoded(173), u"BtnOk");
    FrameCreate(dialog, CHOOSE_BUTTON_STYLES, ACT_CHOOSE_CHILD_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(24),
                u"BtnCancel");
    const CtlViewFrameRecord content = {CHOOSE_LIST_STYLES, CtlFrameListSelectProc, nullptr};
    const uint32_t list = FrameCreate(dialog, CHOOSE_LIST_VIEW_STYLES | CTL_VIEW_STYLE_SCROLL_ON_RIGHT,
                                      ACT_CHOOSE_CHILD_LIST, CtlViewProc, (void*)&content, u"LstAccounts");
    FrameSubclass(list, UiCtlBorderProc, 4);

    // Filled by the login library: the first value is the address of the name array, the second
    // the number of entries.
    uintptr_t accounts[2] = {};
    if (!ActLoginGetSeams()->getGameAccounts(accounts))
        accounts[0] = accounts[1] = 0;
    const char16_t* const* names = (const char16_t* const*)accounts[0];
    // Without an array the count is ignored, so the loop below cannot run over a null pointer.
    const uintptr_t count = names ? accounts[1] : 0;
    // Counts the items really added, apart from the index into the library's array. For the names
    // A, null, B the items are numbered 0 and 1, without a gap.
    int32_t added = 0;
    for (uintptr_t i = 0; i < count; ++i) {
        if (!names[i]) {
            LogMsgAnsi(LOG_ERROR, "ActDlgChooseAcct: game account %u has no name", (unsigned)i);
            continue;
        }
        CtlFrameListAddItem(list, 0, added++, ActDlgChooseAcctItemProc, (void*)names[i]);
    }
    if (added) {
        // Sorting comes before the selection, so the item preselected below is the first by name
        // and not the first the library listed.
        FrameSendMessage(list, 84, (void*)SortByName, nullptr);
        int32_t first = 0;
        uint32_t item = 0;
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_FIRST, 0, &item, &first);
        if (item)
            FrameSendMessage(list, 88, (void*)(intptr_t)first, nullptr);
        // Must follow the selection, because it asks for the selected item's name. OK can still
        // end up disabled here, when that name is the current account.
        ActDlgChooseAcctUpdateOk(dialog);
    } else {
        FrameEnable(FrameGetChild(dialog, ACT_CHOOSE_CHILD_OK), 0);
    }
}

// Copies the selected name, blocks further submissions and then tells the parent. Each assertion
// is backed by a plain test, so a second call or a missing selection ends without a notification.
void Submit(uint32_t dialog, ChooseAcct* c) {
    ASSERTMSG(!(c->m_flags & FLAG_TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    if (c->m_flags & FLAG_TRANSACTION_ISSUED)
        return;
    const uint32_t list = FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST);
    int32_t code = 0;
    const bool selected = list && CtlFrameListGetSelection(list, &code);
    ASSERTMSG(selected, "selected");
    const uint32_t nameFrame = selected ? CtlFrameListGetItemFrameId(list, code) : 0;
    ASSERTMSG(nameFrame, "nameFrame");
    if (!nameFrame)
        return;
    const char16_t* name = nullptr;
    FrameSendMessage(nameFrame, ACT_CHOOSE_ITEM_MSG_NAME, nullptr, &name);
    const unsigned chars = name ? StrLen(name) : 0;
    // One more than the length, for the terminator written below.
    ArraySetCount(&c->m_name, chars + 1);
    // A null name copies zero characters and goes out as an empty string.
    memcpy(c->m_name.Data(), name ? name : u"", chars * sizeof(char16_t));
    c->m_name[chars] = 0;
    c->m_flags |= FLAG_TRANSACTION_ISSUED;
    // Has to come after the flag is set, since it reads m_flags to decide.
    ActDlgChooseAcctUpdateOk(dialog);
    // Hands out the dialog's buffer itself. The pointer ends with the dialog, so a receiver that
    // needs the name longer must copy it.
    FrameNotifyParent(dialog, 6, c->m_name.Data(), nullptr);
}

void OnNotify(uint32_t dialog, ChooseAcct* c, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_CHOOSE_CHILD_TEXT:
            // The 1 is carried in the data pointer itself and is not an address.
            if (n->notifyId == 7 && (uintptr_t)n->notifyData == 1)
                UiOpenUrlId(ACT_CHOOSE_URL);
            break;
        case ACT_CHOOSE_CHILD_LIST:
            if (n->notifyId == 6 && n->notifyData) {
                const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
                // A double click presses OK, as long as OK may be pressed at all.
                const uint32_t ok = FrameGetChild(dialog, ACT_CHOOSE_CHILD_OK);
                // Goes through the button rather than calling Submit, so a double click on the
                // current account does nothing: OK is disabled for it.
                if (item->notifyId == ITEM_NOTIFY_DOUBLE_CLICK && FrameIsEnabled(ok))
                    CtlSendMsg70(ok);
            } else if (n->notifyId == LIST_NOTIFY_SELECTED) {
                ActDlgChooseAcctUpdateOk(dialog);
            }
            break;
        case ACT_CHOOSE_CHILD_CANCEL:
            if (n->notifyId == 6)
                FrameNotifyParent(dialog, 7, nullptr, nullptr);
            break;
        case ACT_CHOOSE_CHILD_OK:
            if (n->notifyId == 6)
                Submit(dialog, c);
            break;
        default:
            break;
    }
}

// The text along the top, inset by the font height; the buttons along the bottom; the
// list between them.
void Layout(uint32_t dialog, float width, float height) {
    const float inset = FrameGetFontHeight(dialog);
    const uint32_t text = FrameGetChild(dialog, ACT_CHOOSE_CHILD_TEXT);
    // The width is fixed first and the height needed for it comes back, so a narrower dialog can
    // get a taller text.
    const FrameVec2 fit = FrameCalcFitDims(text, FrameVec2{std::max(0.0f, width - 2 * inset), 0});
    const float textBottom = height - inset - fit.y;
    FrameMove(text, FrameVec2{inset, textBottom}, FrameVec2{std::max(0.0f, width - 2 * inset), fit.y});
    const float buttons = 28;
    FrameMove(FrameGetChild(dialog, ACT_CHOOSE_CHILD_OK), FrameVec2{width / 2 - CHOOSE_BUTTON_WIDTH - inset / 2, inset},
              FrameVec2{CHOOSE_BUTTON_WIDTH, buttons});
    FrameMove(FrameGetChild(dialog, ACT_CHOOSE_CHILD_CANCEL), FrameVec2{width / 2 + inset / 2, inset},
              FrameVec2{CHOOSE_BUTTON_WIDTH, buttons});
    const float listBottom = 2 * inset + buttons;
    // In a dialog too low for everything the difference goes negative and is held at 0. With the
    // same inset and text, a height of 100 gives 40 - 20 - 68 = -48.
    const float listHeight = std::max(0.0f, textBottom - inset - listBottom);
    FrameMove(FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST), FrameVec2{inset, listBottom},
              FrameVec2{std::max(0.0f, width - 2 * inset), listHeight});
}

// ---- items ----------------------------------------------------------------------------------

struct ChooseItem {
    // A copy, so after creation the row no longer depends on the library's memory.
    char16_t name[ACT_CHOOSE_NAME_CHARS] = {};
    bool selected = false; // the list's choice (messages 70 and 71)
    bool hovered = false;  // the pointer rests on it
};

int32_t HighlightProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_PAINT && msg) {
        // The outline covers the frame's whole rectangle; the default procedure still handles the
        // message afterwards.
        const FrameRect& r = ((const FrameMsgPaint*)msg)->frameRect;
        FrameSetContentOutline(FrameContentOutline{hdr->frameId, r, ACT_CHOOSE_ITEM_TEXT_SELECTED, 0xFFFFFFFF, 0, nullptr});
    }
    return FrameDefProc(hdr, msg, result);
}

// Hovered and selected items look alike: the light text over the highlight. The pointer
// leaving a selected item keeps the look; a deselected item keeps it while hovered.
void ItemLook(uint32_t item, const ChooseItem* it) {
    // The two states are kept apart and combined only here, so each can change without losing the
    // other. A missing state counts as unlit.
    const bool lit = it && (it->selected || it->hovered);
    CtlSendMsg74Value(FrameGetChild(item, 1), lit ? ACT_CHOOSE_ITEM_TEXT_SELECTED : ACT_CHOOSE_ITEM_TEXT_NORMAL);
    FrameShow(FrameGetChild(item, 0), lit ? 1 : 0);
}

} // namespace

int32_t ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t item = hdr->frameId;
    ChooseItem* it = hdr->param ? (ChooseItem*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Without a slot to keep the state in, nothing is allocated and the message goes to
            // the default procedure.
            if (!hdr->param)
                break;
            it = new ChooseItem();
            *hdr->param = it;
            const char16_t* name = msg ? *(const char16_t* const*)msg : nullptr;
            if (name) {
                // The library's text: at most its slot, terminated here whatever it holds.
                unsigned i = 0;
                // The bound is tested before the character is read, and one place is kept for the
                // terminator. With 64 places the last index read is 62, and the terminator lands
                // at 63 at the latest.
                for (; i + 1 < ACT_CHOOSE_NAME_CHARS && name[i]; ++i)
                    it->name[i] = name[i];
                it->name[i] = 0;
            }
            const uint32_t highlight = FrameCreate(item, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_HIDDEN, 0, HighlightProc,
                                                   nullptr, nullptr);
            // Puts the highlight on a lower layer than the text, which would otherwise risk being
            // covered.
            FrameSetDepthLayer(highlight, -1);
            const uint32_t text = FrameCreate(item, CHOOSE_ITEM_TEXT_STYLES | FRAME_STYLE_FILL_PARENT, 1, CtlTextProc,
                                              nullptr, nullptr);
            // The pointer goes through both to the item, which keeps the hover and the clicks.
            FrameSetMouseFlags(highlight, 0, 0x3F);
            FrameSetMouseFlags(text, 0, 0x3F);
            CtlTextSetText(text, it->name);
            CtlSendMsg75Value(text, CHOOSE_ITEM_FONT);
            // Both children must exist by now, since it addresses them by their codes 0 and 1. A
            // new row starts unlit.
            ItemLook(item, it);
            FrameSetHeight(item, CHOOSE_ITEM_HEIGHT);
            return 1;
        }
        case FRAME_MSG_DESTROY:
            delete it;
            if (hdr->param)
                *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                *calc->answer = FrameVec2{calc->maxDims.x, CHOOSE_ITEM_HEIGHT};
                return 1;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (mouse)
                FrameNotifyParent(item, (mouse->flag & 1) ? ITEM_NOTIFY_DOUBLE_CLICK : ITEM_NOTIFY_SELECT, nullptr,
                                  nullptr);
            return 1;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (it) {
                // A non-null msg means the pointer is over the row, null that it has left.
                it->hovered = msg != nullptr;
                ItemLook(item, it);
            }
            break;
        case ACT_CHOOSE_ITEM_MSG_NORMAL:
        case ACT_CHOOSE_ITEM_MSG_SELECTED:
            if (it)
                it->selected = hdr->msgId == ACT_CHOOSE_ITEM_MSG_SELECTED;
            ItemLook(item, it);
            return 1;
        case ACT_CHOOSE_ITEM_MSG_NAME:
            ASSERTMSG(result, "name");
            if (result)
                *(const char16_t**)result = it ? it->name : nullptr;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// OK is enabled when neither flag is set, an item is selected and its name differs from the
// current account. It has to be called again whenever one of these changes, as Create, Submit and
// the list's selection notification do.
void ActDlgChooseAcctUpdateOk(uint32_t dialog) {
    const ChooseAcct* c = GetOf(dialog);
    if (!c)
        return;
    bool enable = !(c->m_flags & (FLAG_BUSY | FLAG_TRANSACTION_ISSUED));
    const char16_t* selected = enable ? SelectedName(dialog) : nullptr;
    enable = enable && selected;
    if (enable) {
        const char16_t* current = ActLoginGetSeams()->currentAccountName();
        // StrCmp gives 0 for equal names, so picking "Bob" while "Bob" is current disables OK.
        // With a null or empty current name, any selected name will do.
        if (current && *current && !StrCmp(current, selected))
            enable = false;
    }
    FrameEnable(FrameGetChild(dialog, ACT_CHOOSE_CHILD_OK), enable ? 1 : 0);
}

uint32_t ActDlgChooseAcctFlags(uint32_t dialog) {
    const ChooseAcct* c = GetOf(dialog);
    // A frame that is not this dialog, or has no state, reads as having no flags set.
    return c ? c->m_flags : 0;
}

int32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    ChooseAcct* c = Get(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (!hdr->param)
                break;
            c = new ChooseAcct();
            c->frame = dialog;
            *hdr->param = c;
            Create(dialog);
            return 1;
        case FRAME_MSG_DESTROY:
            delete c;
            if (hdr->param)
                *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_NOTIFY:
            if (c && msg)
                OnNotify(dialog, c, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (size)
                Layout(dialog, size->width, size->height);
            return 1;
        }
        // The answering side of GetOf: gives out the state pointer, which the dialog goes on
        // owning.
        case ACT_DLG_MSG_CONTROLLER_CHOOSE:
            if (result)
                *(ChooseAcct**)result = c;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
