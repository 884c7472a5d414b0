// GmCharAction: the character action menu: a button that opens a list of the actions on
// a named character that its owner allows (the friends list makes one per entry). A
// press opens the list or closes it; a press that is dragged onto an entry and released
// chooses that entry; a click on an entry chooses it and closes the list. The owner hears
// the choice as notification GM_CHAR_ACTION_NOTIFY_CHOSEN with the action.
//
// Guarantees: a mask without any of the six actions opens nothing; a press moved less
// than four units chooses nothing and leaves the list open for a click; pressing again
// closes the list without a choice; the name kept is at most 19 characters, whatever the
// owner handed over. An action outside the six is an assertion: only our code builds it.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/UiArt.h"

#include <cstring>

namespace {

constexpr uint32_t GM_CHAR_ACTION_STYLES = 0x38000; // the button's default styles
constexpr uint32_t GM_CHAR_LIST_STYLES = 0x4028;
// One bit for each action: with six actions this is 63, or 0x3f. Bits above it do not make a menu
// open.
constexpr uint32_t GM_CHAR_ACTION_MASK = (1u << CHAR_ACTIONS) - 1;
constexpr uint32_t GM_CHAR_ENTRY_TEXT_STYLES = 0x20280, GM_CHAR_ENTRY_FONT = 16;
constexpr uint32_t GM_CHAR_ENTRY_LIGHT = 0xfff0f0f0, GM_CHAR_ENTRY_GOLD = 0xffffeab8;
constexpr uint32_t GM_CHAR_ENTRY_LAYER = 5;
constexpr uint32_t GM_CHAR_ENTRY_MSG_HIGHLIGHT = 70, GM_CHAR_ENTRY_NOTIFY_CLICK = 6;
constexpr uint32_t GM_BTN_MSG_CHECK = 71;
constexpr int32_t GM_CHAR_ENTRY_CHILD_TEXT = 0;
constexpr unsigned GM_CHAR_NAME_CHARS = 20; // the terminator included

// The string each action shows (its argument 7 is the name).
const uint32_t s_charActionText[CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};

// One per button, allocated on create and freed on destroy, with its pointer in the frame's param
// slot. Whether the list is open is not kept here: ListOf finds the list frame or returns 0.
struct CharMenu {
    uint32_t hot = GM_CHAR_ACTION_NONE; // the entry under the pointer
    uint32_t frameId = 0;
    uint32_t mask = 0;
    FrameVec2 press = {0, 0};
    bool moved = false;
    char16_t name[GM_CHAR_NAME_CHARS] = {};
};
// One per entry in the list, kept in that frame's own param slot.
struct CharEntry {
    uint32_t frameId = 0;
    uint32_t action = 0;
    bool highlighted = false;
};

// The slot holds null until create has stored an instance and again after destroy, so the handlers
// test the result before use.
template <class T>
T* InstanceOf(const FrameMsgHdr* hdr) {
    return hdr->param ? (T*)*hdr->param : nullptr;
}

// Copies at most 19 characters and always ends with a terminator: a name of 25 is cut after the
// 19th, and a null source gives an empty name.
void CopyName(char16_t* dst, const char16_t* src) {
    unsigned n = 0;
    while (src && n + 1 < GM_CHAR_NAME_CHARS && src[n]) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
}

uint32_t ListOf(uint32_t frameId) {
    return FrameGetChild(frameId, GM_CHAR_ACTION_CHILD_LIST);
}

void OpenList(CharMenu* m) {
    const uint32_t list =
        FrameCreate(m->frameId, GM_CHAR_LIST_STYLES, GM_CHAR_ACTION_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameSubclass(list, UiCtlTipProc, 0);
    // The action serves as the item's code in the list, which is how the hit test and the click
    // notification get back to it. A mask of 5 lists actions 0 and 2, in that order.
    for (uint32_t action = 0; action < CHAR_ACTIONS; ++action)
        if (m->mask & (1u << action)) {
            // Lives only for this pass of the loop. The entry copies the name while it handles
            // create and keeps no pointer to this record.
            GmCharActionEntryCreate create = {action, m->name};
            CtlFrameListAddItem(list, 0, (int32_t)action, GmCharActionEntryProc, &create);
        }
    m->hot = GM_CHAR_ACTION_NONE;
    FrameInvalidateLayout(m->frameId);
}

// Under the list: it hangs from the button's lower edge at its fitted size.
void PlaceList(uint32_t list) {
    // The large limit lets the list take the size it wants. With a fitted height of 120 it is
    // moved to y -120, so its top edge meets the button's bottom at 0.
    const FrameVec2 fit = FrameCalcFitDims(list, FrameVec2{4096, 4096});
    FrameMove(list, FrameVec2{0, -fit.y}, fit);
}

void Highlight(uint32_t list, uint32_t action, bool on) {
    // Lets Dragged pass its current or former entry without checking whether there was one.
    if (action >= CHAR_ACTIONS)
        return;
    if (const uint32_t entry = CtlFrameListGetItemFrameId(list, (int32_t)action))
        FrameSendMessage(entry, GM_CHAR_ENTRY_MSG_HIGHLIGHT, (void*)(uintptr_t)(on ? 1 : 0), nullptr);
}

// The action under a point of the button (its client coordinates).
uint32_t ActionAt(uint32_t button, uint32_t list, FrameVec2 point) {
    FrameVec2 inList = {0, 0};
    FrameMapPoint(&inList, button, point, list);
    return GmCharActionHitTest(list, inList);
}

void Dragged(CharMenu* m, const FrameMsgMouse* mouse) {
    const uint32_t list = ListOf(m->frameId);
    // Movement counts only while the list is open and the first button is held.
    if (!list || !(mouse->buttonState & 1u))
        return;
    const float dx = mouse->point.x - m->press.x, dy = mouse->point.y - m->press.y;
    // Squares are compared, so no root is needed. With a limit of 4, a move of (2, 3) gives 13 and
    // is ignored, while (3, 3) gives 18 and counts as a drag. Once passed, the limit is not tested
    // again until the next press, so moving back to the start is still a drag.
    if (!m->moved && dx * dx + dy * dy < GM_CHAR_ACTION_DRAG * GM_CHAR_ACTION_DRAG)
        return;
    m->moved = true;
    const uint32_t hot = ActionAt(m->frameId, list, mouse->point);
    if (hot == m->hot)
        return;
    // The old entry is darkened before the new one lights up, so a drag lights one entry at a
    // time.
    Highlight(list, m->hot, false);
    Highlight(list, hot, true);
    m->hot = hot;
}

void Chosen(uint32_t frameId, uint32_t action) {
    FrameNotifyParent(frameId, GM_CHAR_ACTION_NOTIFY_CHOSEN, (void*)(uintptr_t)action, nullptr);
}

void EntryColor(CharEntry* e) {
    if (const uint32_t text = FrameGetChild(e->frameId, GM_CHAR_ENTRY_CHILD_TEXT))
        FrameSendMessage(text, 74, (void*)(uintptr_t)(e->highlighted ? GM_CHAR_ENTRY_GOLD : GM_CHAR_ENTRY_LIGHT),
                         nullptr);
    // The text has its color, but the selection behind it is drawn in the paint message, so its
    // layer must be redrawn too.
    FrameInvalidateContentLayers(e->frameId, 1u << GM_CHAR_ENTRY_LAYER);
}

} // namespace

// Returns 0 for an action outside the table.
uint32_t GmCharActionTextId(uint32_t action) {
    return action < CHAR_ACTIONS ? s_charActionText[action] : 0;
}

// Walks the list's items and compares the point, given in the list's client coordinates, with each
// rectangle. A point on no item gives GM_CHAR_ACTION_NONE.
uint32_t GmCharActionHitTest(uint32_t list, FrameVec2 point) {
    const FrameRect client = FrameGetClientRect(list);
    uint32_t item = 0;
    int32_t code = 0;
    CtlFrameListGetRelativeItem(list, 2, 0, &item, &code);
    while (item) {
        const FrameRect r = FrameGetFrameRect(item);
        const float left = r.left - client.left, right = r.right - client.left;
        const float bottom = r.bottom - client.bottom, top = r.top - client.bottom;
        // Left and top belong to the item, right and bottom do not, so a point on the border of
        // two touching entries matches only one. An item from x 0 to 100 takes 0 but not 100.
        if (point.x >= left && point.x < right && point.y <= top && point.y > bottom)
            return (uint32_t)code < CHAR_ACTIONS ? (uint32_t)code : GM_CHAR_ACTION_NONE;
        // The code is saved because the call writes the next one over it. The item is zeroed so
        // that the loop ends if the call leaves it unset.
        const int32_t sibling = code;
        item = 0;
        CtlFrameListGetRelativeItem(list, 0, sibling, &item, &code);
    }
    return GM_CHAR_ACTION_NONE;
}

int32_t GmCharActionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    // Answered before the frame id is tested, since the question concerns the class and needs no
    // instance.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiCtlBtnProc;
        *query->baseParam = nullptr; // no label: the button is the owner's art
        if (query->styles)
            *query->styles |= GM_CHAR_ACTION_STYLES;
        return 0;
    }
    if (!frameId)
        return 0;
    CharMenu* m = InstanceOf<CharMenu>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // An instance already in the slot is kept, so a repeated create neither leaks nor
            // replaces it.
            if (hdr->param && !*hdr->param) {
                m = new CharMenu();
                m->frameId = frameId;
                // The message points to a pointer to the create record. Without a record the mask
                // stays 0 and the button opens nothing.
                if (const GmCharActionCreate* create = msg ? *(const GmCharActionCreate* const*)msg : nullptr) {
                    m->mask = create->actionMask;
                    CopyName(m->name, create->name);
                }
                *hdr->param = m;
            }
            return 0;
        case FRAME_MSG_DESTROY:
            if (m) {
                *hdr->param = nullptr;
                delete m;
            }
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (!m || !mouse || mouse->button != 0)
                break;
            // The press toggles: an open list is destroyed, and a new one is made only if the mask
            // has one of the known actions.
            if (const uint32_t list = ListOf(frameId))
                FrameDestroy(list);
            else if (m->mask & GM_CHAR_ACTION_MASK)
                OpenList(m);
            // Stored in both cases as the starting point for Dragged. The break then lets the base
            // button handle the press too.
            m->press = mouse->point;
            m->moved = false;
            break;
        }
        case FRAME_MSG_MOUSE_MOVE:
            if (m && msg)
                Dragged(m, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            const uint32_t list = ListOf(frameId);
            // Without a drag the release chooses nothing, so a plain click leaves the list open
            // for a second click on an entry.
            if (m && mouse && m->moved && list) {
                const uint32_t action = ActionAt(frameId, list, mouse->point);
                if (action < CHAR_ACTIONS)
                    Chosen(frameId, action);
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n || n->childCode != GM_CHAR_ACTION_CHILD_LIST)
                break;
            if (n->notifyId == FRAME_NOTIFY_RESIZE) {
                // The entries' texts arrived decoded: the list takes its new fitted size.
                PlaceList(n->childId);
                return 0;
            }
            // Reached however the list was closed, so the hot entry and the button's check mark
            // are reset in this one place.
            if (n->notifyId == FRAME_NOTIFY_DESTROY) {
                if (m)
                    m->hot = GM_CHAR_ACTION_NONE;
                FrameSendMessage(frameId, GM_BTN_MSG_CHECK, (void*)(uintptr_t)0, nullptr);
                return 0;
            }
            const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
            // The entry notifies its parent list, and the click arrives here wrapped in the list's
            // own notification, with the item's code naming the action.
            if (n->notifyId == 6 && item && item->notifyId == GM_CHAR_ENTRY_NOTIFY_CLICK) {
                Chosen(frameId, (uint32_t)item->childCode);
                // Looked up again after the owner was told, because its handler may already have
                // closed the list.
                if (const uint32_t list = ListOf(frameId))
                    FrameDestroy(list);
                return 0;
            }
            break;
        }
        // The list hangs by its fitted size, so it is placed again when the button's size changes.
        case FRAME_MSG_SIZE:
            if (const uint32_t list = ListOf(frameId))
                PlaceList(list);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t GmCharActionEntryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    CharEntry* e = InstanceOf<CharEntry>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const GmCharActionEntryCreate* create = msg ? *(const GmCharActionEntryCreate* const*)msg : nullptr;
            ASSERTMSG(create && create->action < CHAR_ACTIONS, "createParam.action < CHAR_ACTIONS");
            // The assertion reports a bad action; this test also keeps it from being used as an
            // index into the text table.
            if (!hdr->param || *hdr->param || !create || create->action >= CHAR_ACTIONS)
                return 0;
            e = new CharEntry();
            e->frameId = frameId;
            e->action = create->action;
            *hdr->param = e;
            char16_t name[GM_CHAR_NAME_CHARS];
            // Cut to the same 19 characters as in the button, so an entry made by other code keeps
            // the limit too.
            CopyName(name, create->name);
            const char16_t* text =
                TextMakeCodedParams(s_charActionText[create->action], {TextParamText(PARAM_STR1, name)});
            const uint32_t desc = FrameCreate(frameId, GM_CHAR_ENTRY_TEXT_STYLES, GM_CHAR_ENTRY_CHILD_TEXT, CtlTextProc,
                                              (void*)text, u"actionDesc");
            FrameSendMessage(desc, 75, (void*)(uintptr_t)GM_CHAR_ENTRY_FONT, nullptr);
            // Gives the new text its plain color, as the entry starts out not highlighted.
            EntryColor(e);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (e) {
                *hdr->param = nullptr;
                delete e;
            }
            return 0;
        case FRAME_MSG_MOUSE_HOVER:
        case GM_CHAR_ENTRY_MSG_HIGHLIGHT:
            // Both messages carry on or off as a null or non-null pointer, and nothing is redrawn
            // if the state is the same. The highlight message ends here, while hover goes on to
            // the default handling.
            if (e && e->highlighted != (msg != nullptr)) {
                e->highlighted = msg != nullptr;
                EntryColor(e);
            }
            if (hdr->msgId == GM_CHAR_ENTRY_MSG_HIGHLIGHT)
                return 0;
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            // Draws only when the highlight layer is among those being painted: layer 5 is bit 32
            // in the mask.
            if (e && e->highlighted && paint && (paint->layers & (1u << GM_CHAR_ENTRY_LAYER)))
                UiArtDrawSelection(frameId, FrameRect{0, 0, paint->width, paint->height}, GM_CHAR_ENTRY_LAYER, false,
                                   true, nullptr);
            break;
        }
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{1, 0, 1, 2};
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            const uint32_t text = FrameGetChild(frameId, GM_CHAR_ENTRY_CHILD_TEXT);
            // The entry is as large as its text wants to be within the given limits, which is what
            // lets PlaceList fit the whole list. Without a text the default size applies.
            if (calc && calc->answer && text) {
                *calc->answer = FrameCalcFitDims(text, calc->maxDims);
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // The release must happen inside the entry, so a press that slides off it before
            // release is not a click.
            if (mouse && mouse->button == 0 && mouse->inside) {
                FrameNotifyParent(frameId, GM_CHAR_ENTRY_NOTIFY_CLICK, nullptr, nullptr);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
