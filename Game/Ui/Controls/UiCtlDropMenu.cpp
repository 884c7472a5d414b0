// UiCtlDropMenu: the drop menu, its button and its standard entry (see UiCtlDropMenu.h).
//
// The list exists only while open; everything the menu knows lives in its children (the
// list's entries carry their values as user values), so a menu has no object of its own.
#include "Game/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/UiArt.h"

#include <algorithm>

namespace {

// Runs a menu that opens a list under a button and reports the value of the entry chosen. A press
// flips the button's open bit and notifies the menu, which creates the list and asks its own
// parent to fill it; the parent answers with messages 70 to 72, one for each entry or separator. A
// click on an entry travels through the list to the menu, which reads the entry's value, closes
// the list and notifies its parent. However the list goes away, its destroy notification resets
// the button and blocks opening until the next update.
constexpr uint32_t BUTTON_STYLES = 0x80;
constexpr uint32_t LIST_STYLES = 0x4028;
constexpr uint32_t LIST_ANCHOR = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP;
constexpr uint32_t ICON_STYLES = 0x1300, TEXT_STYLES = 0xA0200;
constexpr uint32_t TEXT_FONT_FLAGS = 64;
constexpr uint32_t GREY = 0xFFA0A0A0, GOLD = 0xFFFFEAB8, LIGHT = 0xFFF0F0F0;
constexpr float ENTRY_PAD = 2, ICON_GAP = 4;
constexpr uint32_t BTN_NOTIFY_OPENED = 7, BTN_NOTIFY_CLOSED = 6;
// Message numbers belong to the class that receives them: 70 to 72 sent to the button change its
// state, while the same numbers sent to the menu add entries and separators.
constexpr uint32_t BTN_MSG_HIGHLIGHT = 70, BTN_MSG_TARGET = 71, BTN_MSG_OPEN = 72;
constexpr float BUTTON_MAX = 24;
constexpr int32_t ENTRY_CHILD_ICON = 0, ENTRY_CHILD_TEXT = 1;

uint32_t Button(uint32_t menu) {
    return FrameGetChild(menu, UI_DROPMENU_CHILD_BUTTON);
}

uint32_t ListOf(uint32_t menu) {
    return FrameGetChild(menu, UI_DROPMENU_CHILD_LIST);
}

// Y runs upward, so the list's own height is taken off the button's bottom edge: with the button
// at y 0 and a list 80 tall, the list goes to y -80 and its top touches the button. Must run again
// whenever the list's content changes, because the fitted size is taken only here.
void PlaceList(uint32_t menu, uint32_t list) {
    const uint32_t button = Button(menu);
    FrameVec2 pos = {0, 0}, dims = {0, 0};
    if (button)
        FrameGetRectInfo(button, &pos, &dims, nullptr, nullptr);
    const FrameVec2 fit = FrameCalcFitDims(list, FrameVec2{4096, 4096});
    // Hangs from the button's lower left corner.
    FrameMoveAnchored(list, FrameVec2{pos.x, pos.y - fit.y}, fit, LIST_ANCHOR);
}

// Runs after the button has already flipped itself to open, so a refusal has to send the open
// state back to 0.
void Open(uint32_t menu) {
    const uint32_t button = Button(menu);
    ASSERTMSG(button, "buttonFrameId");
    if (!button)
        return;
    // The button's user value is the menu's guard, set in ListGone and cleared by the next update.
    // Without it, a press that first closes the list would find the open bit already cleared, flip
    // it on again and reopen the list at once. A button class must therefore leave its user value
    // alone.
    if (FrameGetUserValue(button)) {
        // The click that closed the list: the button stays closed.
        FrameSendMessage(button, BTN_MSG_OPEN, (void*)(uintptr_t)0, nullptr);
        return;
    }
    ASSERTMSG(!FrameGetChild(menu, UI_DROPMENU_CHILD_LIST), "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    if (FrameGetChild(menu, UI_DROPMENU_CHILD_LIST))
        return;
    const uint32_t list = FrameCreate(menu, LIST_STYLES, UI_DROPMENU_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameSubclass(list, UiCtlTipProc, 0);
    // The list must exist before this call, since the parent's handler adds its entries to it. The
    // handler may also take the list away, so the id is checked again before placing.
    FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_FILL, nullptr, nullptr);
    if (FrameIsValid(list))
        PlaceList(menu, list);
}

// Only destroys the list; the button is reset by ListGone when the destroy notification comes
// back, so closing from here and from elsewhere end the same way.
void CloseList(uint32_t menu) {
    if (const uint32_t list = ListOf(menu))
        FrameDestroy(list);
}

// Brings the button back in step after the list is destroyed. The guard goes up for the time until
// the next update, which the menu subscribes to just for this.
void ListGone(uint32_t menu) {
    const uint32_t button = Button(menu);
    if (!button)
        return;
    FrameSetUserValue(button, 1);
    FrameSubscribe(menu, FRAME_MSG_UPDATE);
    FrameSendMessage(button, BTN_MSG_OPEN, (void*)(uintptr_t)0, nullptr);
}

// The list's entries are numbered in the order added; the list's user value counts them.
int32_t NextCode(uint32_t list) {
    // Separators use up numbers too: an entry, a separator and an entry get codes 0, 1 and 2. The
    // code is only the place in the list; the value reported on a choice is kept apart, as the
    // entry's user value.
    const uint32_t code = FrameGetUserValue(list);
    FrameSetUserValue(list, code + 1);
    return (int32_t)code;
}

// Works only while the list is open, so callers add entries in answer to the fill notification. A
// record without an entry class of its own gets the standard entry.
void AddEntry(uint32_t menu, const UiDropMenuEntryRecord* record, bool enabled) {
    const uint32_t list = ListOf(menu);
    ASSERTMSG(list, "listFrame");
    if (!list || !record)
        return;
    const FrameProc proc = record->entryProc ? record->entryProc : UiCtlDropMenuEntryProc;
    // The entry is handed the address of this local copy, which ends with the call. An entry class
    // must use or copy the record while it handles its creation message, as the standard one does.
    UiDropMenuEntryCreate create = record->create;
    const int32_t code = NextCode(list);
    const uint32_t entry = CtlFrameListAddItem(list, 0, code, proc, &create);
    if (!entry)
        return;
    // This is the value the menu reads back when the entry is chosen.
    FrameSetUserValue(entry, record->value);
    if (!enabled)
        FrameEnable(entry, 0);
    // Each added entry changes the fitted size, and as the list hangs downward its position
    // changes with it.
    PlaceList(menu, list);
}

void AddSeparator(uint32_t menu, FrameProc proc) {
    const uint32_t list = ListOf(menu);
    ASSERTMSG(list, "listFrame");
    if (!list)
        return;
    const int32_t code = NextCode(list);
    CtlFrameListAddItem(list, 0, code, proc ? proc : UiCtlBackgroundProc, nullptr);
    PlaceList(menu, list);
}

// ---- the button ----

struct MenuButton {
    // Holds the UI_DROPMENU_BTN_OPEN and UI_DROPMENU_BTN_HIGHLIGHT bits.
    uint32_t flags = 0;
    // Handed on to the paint commands of the second layer; set at creation and replaced by
    // BTN_MSG_TARGET.
    uint32_t target = 0;
};

// The object hangs in the frame's param slot. The result is null before creation and after
// destruction, so each use has to test it.
MenuButton* ButtonOf(const FrameMsgHdr* hdr) {
    return hdr->param ? (MenuButton*)*hdr->param : nullptr;
}

// Repaints only on a real change, so sending the same state again costs nothing. It notifies
// nobody, which lets the menu reset the button without setting off another close.
void SetBit(uint32_t frameId, MenuButton* b, uint32_t bit, bool on) {
    const uint32_t flags = on ? (b->flags | bit) : (b->flags & ~bit);
    if (flags == b->flags)
        return;
    b->flags = flags;
    FrameInvalidateContent(frameId);
}

// Each bit in the paint request's layers stands for one layer to redraw: bits 1, 2 and 4 go with
// layers 0, 1 and 2. The first is left out for a button with the no-mouse style, and the third,
// the highlight, is drawn only while the button is closed.
void PaintButton(const FrameMsgHdr* hdr, MenuButton* b, const FrameMsgPaint* paint) {
    const uint32_t frameId = hdr->frameId;
    const float rect[4] = {0, 0, paint->width, paint->height};
    const bool open = b->flags & UI_DROPMENU_BTN_OPEN;
    if (!(hdr->styles & UI_DROPMENU_BTN_STYLE_NO_MOUSE) && (paint->layers & 1u))
        FrameContentCommand(frameId, open ? 1 : 2, 0, rect, 0, nullptr);
    if (paint->layers & 2u)
        FrameContentCommand(frameId, open ? 4 : 5, b->target, rect, 1, nullptr);
    if (!open && ((b->flags & UI_DROPMENU_BTN_HIGHLIGHT) || FrameHasMouseFocus(frameId)) && (paint->layers & 4u))
        FrameContentCommand(frameId, 3, 0, rect, 2, nullptr);
}

// ---- the entry ----

void EntryColors(uint32_t frameId) {
    const bool enabled = FrameIsEnabled(frameId);
    const bool hovered = FrameHasMouseFocus(frameId);
    if (const uint32_t text = FrameGetChild(frameId, ENTRY_CHILD_TEXT))
        FrameSendMessage(text, 74, (void*)(uintptr_t)UiCtlDropMenuEntryColor(enabled, hovered), nullptr);
    if (const uint32_t icon = FrameGetChild(frameId, ENTRY_CHILD_ICON))
        FrameSendMessage(icon, 70, (void*)(uintptr_t)(hovered && enabled ? 1 : 0), nullptr);
    FrameInvalidateContent(frameId);
}

FrameVec2 Fit(uint32_t frameId, FrameVec2 room) {
    return frameId ? FrameCalcFitDims(frameId, room) : FrameVec2{0, 0};
}

// Lays out the icon first, centred in height, and gives the text the rest. In an entry 100 by 20
// with a 16 by 16 icon, the icon goes to (2, 2) and the text starts at 2 + 16 + 4 = 22 and is 98 -
// 22 = 76 wide.
void PlaceEntry(uint32_t frameId, const FrameMsgSize* size) {
    const uint32_t icon = FrameGetChild(frameId, ENTRY_CHILD_ICON);
    const uint32_t text = FrameGetChild(frameId, ENTRY_CHILD_TEXT);
    float x = ENTRY_PAD;
    // Keeps the right edge from falling left of the start in an entry narrower than the two pads.
    const float right = std::max(x, size->width - ENTRY_PAD);
    if (icon) {
        const FrameVec2 fit = Fit(icon, FrameVec2{right - x, size->height});
        FrameMove(icon, FrameVec2{x, (size->height - fit.y) / 2}, fit);
        x += fit.x + ICON_GAP;
    }
    if (text)
        FrameMove(text, FrameVec2{x, 0}, FrameVec2{std::max(0.0f, right - x), size->height});
}

// With a 16 by 16 icon and a text of 50 by 14 the answer is 2 + 16 + 4 + 50 + 2 = 74 by 16.
// PlaceEntry then gives the text exactly its 50, so the pads and the gap must change in both
// places together.
FrameVec2 MeasureEntry(uint32_t frameId, FrameVec2 room) {
    const FrameVec2 icon = Fit(FrameGetChild(frameId, ENTRY_CHILD_ICON), room);
    const FrameVec2 text = Fit(FrameGetChild(frameId, ENTRY_CHILD_TEXT), room);
    return FrameVec2{ENTRY_PAD + icon.x + ICON_GAP + text.x + ENTRY_PAD, std::max(icon.y, text.y)};
}

} // namespace

// Disabled wins over hovered, so a disabled entry never turns gold.
uint32_t UiCtlDropMenuEntryColor(bool enabled, bool hovered) {
    if (!enabled)
        return GREY;
    return hovered ? GOLD : LIGHT;
}

int32_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The message points to the creation parameter, which is itself a pointer to the
            // record, hence the double step. Without a button class in the record the menu gets no
            // button and cannot open.
            const UiDropMenuCreate* create = msg ? *(const UiDropMenuCreate* const*)msg : nullptr;
            ASSERTMSG(create, "msg.createParam");
            if (create && create->buttonProc)
                FrameCreate(frameId, BUTTON_STYLES, UI_DROPMENU_CHILD_BUTTON, create->buttonProc,
                            create->buttonCreateParam, nullptr);
            break;
        }
        // A null message means disabled: the open list goes first, so that nothing can be chosen
        // from a disabled menu, and the button follows the menu's state.
        case FRAME_MSG_ENABLE:
            if (!msg)
                CloseList(frameId);
            if (const uint32_t button = Button(frameId))
                FrameEnable(button, msg != nullptr);
            break;
        // The menu is as large as its button. The list hangs outside that area and does not count.
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            const uint32_t button = Button(frameId);
            if (calc && calc->answer && button) {
                *calc->answer = FrameCalcFitDims(button, calc->maxDims);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (const uint32_t button = Button(frameId); button && size)
                FrameMove(button, FrameVec2{0, 0}, FrameVec2{size->width, size->height});
            break;
        }
        // Ends the guard set by ListGone. The subscription is dropped again, so the menu gets
        // updates only after a list has closed.
        case FRAME_MSG_UPDATE:
            if (const uint32_t button = Button(frameId))
                FrameSetUserValue(button, 0);
            FrameUnsubscribe(frameId, FRAME_MSG_UPDATE);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n)
                break;
            if (n->childCode == UI_DROPMENU_CHILD_BUTTON) {
                if (n->notifyId == BTN_NOTIFY_OPENED)
                    Open(frameId);
                else if (n->notifyId == BTN_NOTIFY_CLOSED)
                    CloseList(frameId);
            } else if (n->childCode == UI_DROPMENU_CHILD_LIST) {
                if (n->notifyId == FRAME_NOTIFY_DESTROY) {
                    ListGone(frameId);
                } else if (n->notifyId == FRAME_NOTIFY_RESIZE) {
                    // The entries were measured again (their texts arrive decoded later
                    // than the entries): the list takes its new fitted size.
                    PlaceList(frameId, n->childId);
                } else if (n->notifyId == 6 && n->notifyData) {
                    // Two notifications are nested here: the outer 6 comes from the list, and the
                    // record inside tells which entry sent what. The inner 6 is what the standard
                    // entry sends on a click; an entry class of its own must send the same to be
                    // chosen.
                    const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
                    if (item->notifyId == 6 && FrameIsEnabled(item->childId)) {
                        // Read before the list is closed, because the entry is destroyed along
                        // with it.
                        const uint32_t value = FrameGetUserValue(item->childId);
                        CloseList(frameId);
                        FrameNotifyParent(frameId, UI_DROPMENU_NOTIFY_CHOSEN, (void*)(uintptr_t)value, nullptr);
                    }
                }
            }
            break;
        }
        // The two differ only in the state of the new entry: 70 adds it enabled, 71 disabled.
        case 70:
        case 71:
            AddEntry(frameId, (const UiDropMenuEntryRecord*)msg, hdr->msgId == 70);
            return 0;
        // The separator's class comes in the result argument, not in the message; null picks the
        // standard line.
        case 72:
            AddSeparator(frameId, (FrameProc)result);
            return 0;
        case 73:
            if (result)
                *(uint32_t*)result = Button(frameId);
            return 0;
        // Fills an open list anew, with the counter back at 0 so that the codes start over. A
        // closed list needs nothing, as opening asks for a fill anyway.
        case 74:
            if (const uint32_t list = ListOf(frameId)) {
                FrameSendMessage(list, 70, nullptr, nullptr);
                FrameSetUserValue(list, 0);
                FrameNotifyParent(frameId, UI_DROPMENU_NOTIFY_FILL, nullptr, nullptr);
                if (FrameIsValid(list))
                    PlaceList(frameId, list);
            }
            return 0;
        // Passes the message value on as the button's new target.
        case 75:
            if (const uint32_t button = Button(frameId))
                FrameSendMessage(button, 71, msg, nullptr);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlDropMenuBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    MenuButton* b = ButtonOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (hdr->param && !*hdr->param) {
                b = new MenuButton();
                // The creation parameter is the target number itself stored in a pointer, not the
                // address of a record.
                b->target = msg ? (uint32_t)(uintptr_t) * (void**)msg : 0;
                *hdr->param = b;
                if (hdr->styles & UI_DROPMENU_BTN_STYLE_NO_MOUSE)
                    FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            }
            break;
        case FRAME_MSG_DESTROY:
            // The slot is emptied before the object is freed, so a later message finds null and
            // not a dead pointer.
            if (b) {
                *hdr->param = nullptr;
                delete b;
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            if (b && m && m->button == 0 && m->inside) {
                // The bit flips before the parent is told, because the menu may refuse to open and
                // send BTN_MSG_OPEN with 0 from within the notification. Flipped afterwards, the
                // bit would undo that answer and the button would look open without a list.
                b->flags ^= UI_DROPMENU_BTN_OPEN;
                FrameInvalidateContent(frameId);
                FrameNotifyParent(frameId, (b->flags & UI_DROPMENU_BTN_OPEN) ? BTN_NOTIFY_OPENED : BTN_NOTIFY_CLOSED,
                                  nullptr, nullptr);
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (b)
                SetBit(frameId, b, UI_DROPMENU_BTN_HIGHLIGHT, true);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                // A square no larger than the room or 24: room of 100 by 40 gives 24, room of 30
                // by 20 gives 20.
                const float side = std::min(BUTTON_MAX, std::min(calc->maxDims.x, calc->maxDims.y));
                *calc->answer = FrameVec2{side, side};
                return 0;
            }
            break;
        }
        case FRAME_MSG_PAINT:
            if (b && msg)
                PaintButton(hdr, b, (const FrameMsgPaint*)msg);
            break;
        case BTN_MSG_HIGHLIGHT:
            if (b)
                SetBit(frameId, b, UI_DROPMENU_BTN_HIGHLIGHT, msg != nullptr);
            return 0;
        case BTN_MSG_TARGET:
            if (b && b->target != (uint32_t)(uintptr_t)msg) {
                b->target = (uint32_t)(uintptr_t)msg;
                FrameInvalidateContent(frameId);
            }
            return 0;
        case BTN_MSG_OPEN:
            if (b)
                SetBit(frameId, b, UI_DROPMENU_BTN_OPEN, msg != nullptr);
            return 0;
        case 0x7FFF0201: // the flags (tests)
            if (b && result)
                *(uint32_t*)result = b->flags;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const UiDropMenuEntryCreate* create = msg ? *(const UiDropMenuEntryCreate* const*)msg : nullptr;
            ASSERTMSG(create, "msg.createParam");
            if (!create)
                break;
            // Icon and text are both optional; the layout and measuring code counts a missing
            // child as zero size.
            if (create->iconProc)
                FrameCreate(frameId, ICON_STYLES, ENTRY_CHILD_ICON, create->iconProc, create->iconCreateParam, nullptr);
            if (create->codedText) {
                const uint32_t text = FrameCreate(frameId, TEXT_STYLES, ENTRY_CHILD_TEXT, CtlTextProc,
                                                  (void*)create->codedText, nullptr);
                FrameSendMessage(text, 75, (void*)(uintptr_t)TEXT_FONT_FLAGS, nullptr);
            }
            // Has to come after the children exist, since it sends them their first colour and
            // state.
            EntryColors(frameId);
            break;
        }
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_HOVER:
            EntryColors(frameId);
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            // The selection art lights only the entry under the pointer: the art has no
            // face for an entry neither selected nor highlighted.
            if (paint && (paint->layers & 1u) && FrameHasMouseFocus(frameId))
                UiArtDrawSelection(frameId, FrameRect{0, 0, paint->width, paint->height}, 0, false, true, nullptr);
            break;
        }
        // Two units at the bottom and two at the top, none at the sides; the side pads come from
        // ENTRY_PAD.
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 2, 0, 2};
            return 0;
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* m = (const FrameMsgMouse*)msg;
            // The choice is made on release inside the entry, while the menu button acts on the
            // press. A disabled entry leaves the message to the base class.
            if (m && m->button == 0 && m->inside && FrameIsEnabled(frameId)) {
                FrameNotifyParent(frameId, 6, nullptr, nullptr);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE:
            if (msg)
                PlaceEntry(frameId, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                *calc->answer = MeasureEntry(frameId, calc->maxDims);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
