// CrItemColor: the item-colour page of character creation (state 4): five slot frames,
// one per starting-equipment piece (head, torso, legs, hands, feet), each with the
// item's icon and the eight starter colours, and on the head slot the "ShowHead" check
// box that shows the helm on the preview (context flag 1).
//
// Picking a colour goes to the context, which coalesces it and asks the server for the
// recoloured item; the preview changes only with the server's answer. Picking a head
// colour also ticks "ShowHead", so the player sees the colour. A head item of type 6 or
// 9 cannot be dyed: its slot shows no colours.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstItem.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"

#include <map>

namespace {

constexpr uint32_t kColorSelectSound = 175330;
constexpr uint32_t kColorShowHeadText = 409;
constexpr uint32_t kColorLabelColor = 0xFFFFEAB8;
constexpr uint32_t kColorGameState = 0x1000010e;
constexpr float kColorFadeSeconds = 0.25f;
// Opacity of a slot that is neither highlighted nor under the pointer: dimmed, but still visible.
constexpr float kColorRest = 0.1f;
constexpr uint32_t kColorSlots = CR_COLOR_SLOTS;
// Child codes inside one slot frame. Code 0 exists on the head slot only, so a lookup of
// kSlotShowHead gives nothing on the other four.
enum : int32_t { kSlotShowHead = 0, kSlotIcon = 1, kSlotColors = 2 };
// Messages the page sends to a slot frame: a colour value, an item id, and a redraw without data.
// The numbers hold for this receiver only: 71 sent to the colour picker is an index, and 71 sent
// to the check box is its tick.
enum : uint32_t { kSlotMsgColor = 70, kSlotMsgItem = 71, kSlotMsgRefresh = 72 };

struct CrColorSlotRow {
    const char16_t* key;
    const char16_t* labelKey;
    uint32_t labelText;
};
// The row's position is the slot number used everywhere: as the child code on the page, as the
// slot's create argument and in the calls to the context. Reordering rows would attach names and
// labels to the wrong equipment.
const CrColorSlotRow s_colorSlots[kColorSlots] = {
    {u"Head", u"HeadLabel", 385},   {u"Torso", u"TorsoLabel", 386}, {u"Legs", u"LegsLabel", 387},
    {u"Hands", u"HandsLabel", 388}, {u"Feet", u"FeetLabel", 389},
};

// Static storage, because the picker is handed a pointer to it: the colours outlive the create
// call that passes them.
uint32_t s_starterColors[ITEM_STARTER_COLORS];

const uint32_t* StarterColors() {
    for (unsigned i = 0; i < ITEM_STARTER_COLORS; ++i)
        s_starterColors[i] = ConstItemGetStarterColor(i);
    return s_starterColors;
}

// The item type is looked up through this table so that CrItemColorSetProcs can replace the
// lookup. SlotShowItem calls it for non-zero items only.
const CrItemColorProcs s_colorDefaults = {
    [](uint32_t item) -> uint32_t { return ItemCliGetData(item)->type; },
};
CrItemColorProcs s_colorProcs = s_colorDefaults;

// The same two numbers as the item types tested in SlotShowItem, but asked of the character's
// profession, so it also answers when the head slot has no item.
bool NoHelmColour(uint32_t profession) {
    return profession == 6 || profession == 9;
}

void ColorSound() {
    char16_t path[8];
    FileIdToPath(path, kColorSelectSound);
    // Nothing here stops or changes the sound later, so its handle is given back at once.
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
}

// ---- a slot frame -------------------------------------------------------------------------------
struct CrColorSlot {
    uint32_t frameId;
    // 0 to 4 as the page creates them; 0 is the head, the only slot with a check box and with a
    // form for undyeable items.
    uint32_t slot;
};

const char16_t* SlotForm(uint32_t slot) {
    return slot == 0 ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorPick";
}

// Item 0 means an empty slot: the icon is sent 0, no type is looked up, and the colours come back
// with the slot's normal form.
void SlotShowItem(const CrColorSlot* s, uint32_t item) {
    if (const uint32_t icon = FrameGetChild(s->frameId, kSlotIcon)) {
        // The icon reads the item from the second word of this record; see CrSeamItemImageProc.
        const uint32_t show[3] = {0, item, 0};
        FrameSendMessage(icon, 75, (void*)show, nullptr);
    }
    const uint32_t colors = FrameGetChild(s->frameId, kSlotColors);
    const uint32_t type = item ? s_colorProcs.itemType(item) : 0;
    // Only the head slot is tested. An item of type 6 in slot 0 hides the colours, while one of
    // type 6 in slot 1 (torso) keeps them.
    if (s->slot == 0 && item && (type == 6 || type == 9)) {
        FrameShow(colors, 0);
        FrameFormOpen(s->frameId, u"CharCreate-ItemColorNoHelmColor");
    } else {
        FrameShow(colors, 1);
        FrameFormOpen(s->frameId, SlotForm(s->slot));
    }
    // The form may have changed above, so the slot asks to be laid out again.
    FrameRequestResize(s->frameId);
}

} // namespace

// Sits between the page and the slot's controls: the page's messages 70 to 72 go down to the icon
// and picker, and the controls' notifications go up with the slot number added.
int32_t CrItemColorSlotProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    // Null until FRAME_MSG_CREATE has stored the instance, and null again after FRAME_MSG_DESTROY.
    CrColorSlot* s = (CrColorSlot*)*hdr->param;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // At creation msg points to the create argument, and the argument is the slot number
        // itself stored as a pointer. Hence one dereference and then a cast, not two dereferences.
        const uint32_t slot = msg ? (uint32_t)(uintptr_t) * (void* const*)msg : 0;
        ASSERTMSG(slot < EQUIPMENT_SLOTS, "m_slot < EQUIPMENT_SLOTS");
        s = new CrColorSlot{hdr->frameId, slot};
        *hdr->param = s;
        FrameCreate(hdr->frameId, 0, kSlotIcon, CrSeamItemImageProc, nullptr, u"ItemIcon");
        CrColorPickArg colors = {StarterColors(), ITEM_STARTER_COLORS, 0, 0, 2, -1};
        FrameCreate(hdr->frameId, 0, kSlotColors, CrSeamColorPickProc, &colors, u"Colors");
        if (slot == 0) {
            const uint32_t check =
                FrameCreate(hdr->frameId, CTL_BTN_STYLE_CHECKBOX, kSlotShowHead, UiCtlBtnProc, nullptr, u"ShowHead");
            CtlBtnSetCodedText(check, TextMakeCoded(kColorShowHeadText));
        }
        FrameFormOpen(hdr->frameId, SlotForm(slot));
        FrameSubscribe(hdr->frameId, kColorGameState);
        return FrameDefProc(hdr, msg, result);
    }
    if (!s)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The stored pointer is cleared with the delete, so a later message to this frame
            // takes the default path above instead of touching freed memory.
            delete s;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (!notify)
                break;
            // Notification 6 from the picker carries only a colour index. The slot number is added
            // here, since the page serves all five slots: the fourth colour on the feet goes up as
            // {4, 3}.
            if (notify->childCode == kSlotColors && notify->notifyId == 6) {
                CrColorPick pick = {s->slot, (uint32_t)(uintptr_t)notify->notifyData};
                FrameNotifyParent(hdr->frameId, CR_COLOR_NOTIFY_COLOR, &pick, nullptr);
                // Only the head slot finds a check box here, so colours picked on the other slots
                // leave the helm setting alone.
                if (const uint32_t check = FrameGetChild(hdr->frameId, kSlotShowHead)) {
                    FrameSendMessage(check, 71, (void*)1, nullptr);
                    // The check box takes message 71 silently: the helm must show all the same.
                    FrameNotifyParent(hdr->frameId, CR_COLOR_NOTIFY_SHOW_HEAD, (void*)1, nullptr);
                }
                return 1;
            }
            // 7 reports the box ticked and 8 unticked; the page receives that as 1 or 0.
            if (notify->childCode == kSlotShowHead && (notify->notifyId == 7 || notify->notifyId == 8)) {
                FrameNotifyParent(hdr->frameId, CR_COLOR_NOTIFY_SHOW_HEAD, (void*)(uintptr_t)(notify->notifyId == 7),
                                  nullptr);
                return 1;
            }
            break;
        }
        case kSlotMsgColor: {
            // The page speaks in colour values and the picker in indices, so the value is searched
            // for in the starter colours: the value of the third one sends index 2. A value that
            // is not a starter colour sends nothing, and the picker keeps its selection.
            const uint32_t color = (uint32_t)(uintptr_t)msg;
            for (uint32_t i = 0; i < ITEM_STARTER_COLORS; ++i)
                if (ConstItemGetStarterColor(i) == color)
                    if (const uint32_t colors = FrameGetChild(hdr->frameId, kSlotColors))
                        FrameSendMessage(colors, 71, (void*)(uintptr_t)i, nullptr);
            return 1;
        }
        case kSlotMsgItem:
            SlotShowItem(s, (uint32_t)(uintptr_t)msg);
            return 1;
        case kColorGameState:
            // Empties the icon and brings the colours back; the page sends the item again when it
            // next refreshes this slot.
            SlotShowItem(s, 0);
            return 1;
        // Redraws the icon for the same item, for changes that alter its look but not its id, such
        // as the character's sex.
        case kSlotMsgRefresh: {
            const uint32_t icon = FrameGetChild(hdr->frameId, kSlotIcon);
            ASSERTMSG(icon, "itemIcon");
            if (icon)
                FrameInvalidateContent(icon);
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the page -----------------------------------------------------------------------------------
namespace {

struct CrColorPage {
    // Borrowed: destroying the page deletes the CrColorPage but leaves the context alone.
    CrContext* context;
    uint32_t frameId;
};

// Profession 6 has no dyeable helm, so the torso stands out instead of the head. This test is
// narrower than NoHelmColour: profession 9 still gets slot 0.
uint32_t HighlightedSlot(const CrContext* c) {
    return CrContextGetProfession(c) == 6 ? 1 : 0;
}

// Each fade starts from the slot's present opacity, so calling this in the middle of another fade
// causes no jump.
void FadeToRest(const CrColorPage* page) {
    const uint32_t highlighted = HighlightedSlot(page->context);
    for (uint32_t slot = 0; slot < kColorSlots; ++slot)
        if (const uint32_t frame = FrameGetChild(page->frameId, (int32_t)slot))
            FrameFadeOpacity(frame, FrameGetOpacity(frame), slot == highlighted ? 1 : kColorRest, kColorFadeSeconds,
                             FRAME_FADE_FROM_SOURCE);
}

// Chooses the layout of the whole page by profession; the form of each single slot is chosen
// separately.
void GroupForm(const CrColorPage* page) {
    FrameFormOpen(page->frameId, NoHelmColour(CrContextGetProfession(page->context))
                                     ? u"CharCreate-ItemColorGroupNoHelmColor"
                                     : u"CharCreate-ItemColorGroup");
}

// Brings one slot in line with the context. An empty slot is sent as item 0, which clears its
// icon; OnProfession skips empty slots instead.
void SlotRefresh(const CrColorPage* page, uint32_t slot) {
    const uint32_t frame = FrameGetChild(page->frameId, (int32_t)slot);
    if (!frame)
        return;
    FrameSendMessage(frame, kSlotMsgItem, (void*)(uintptr_t)CrContextGetSlotItem(page->context, slot), nullptr);
    FrameSendMessage(frame, kSlotMsgColor, (void*)(uintptr_t)CrContextGetSlotColor(page->context, slot), nullptr);
    FrameSendMessage(frame, kSlotMsgRefresh, nullptr, nullptr);
}

void OnProfession(const CrColorPage* page) {
    const bool noHelm = NoHelmColour(CrContextGetProfession(page->context));
    for (uint32_t slot = 0; slot < kColorSlots; ++slot) {
        const uint32_t frame = FrameGetChild(page->frameId, (int32_t)slot);
        if (!frame)
            continue;
        if (const uint32_t item = CrContextGetSlotItem(page->context, slot)) {
            FrameSendMessage(frame, kSlotMsgItem, (void*)(uintptr_t)item, nullptr);
            FrameSendMessage(frame, kSlotMsgColor, (void*)(uintptr_t)CrContextGetSlotColor(page->context, slot),
                             nullptr);
        }
        // Must follow kSlotMsgItem, whose handler opens a form by item type. Opening this one last
        // lets the profession decide the head slot's form, even when the slot has no item yet.
        FrameFormOpen(frame, slot     ? u"CharCreate-ItemColorPick"
                             : noHelm ? u"CharCreate-ItemColorNoHelmColor"
                                      : u"CharCreate-ItemColorPickHead");
        FrameSendMessage(frame, kSlotMsgRefresh, nullptr, nullptr);
    }
    FadeToRest(page);
    GroupForm(page);
}

} // namespace

int32_t CrItemColorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    CrColorPage* page = (CrColorPage*)*hdr->param;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The create argument is the context pointer, reached through msg.
        page = new CrColorPage{msg ? *(CrContext* const*)msg : nullptr, hdr->frameId};
        *hdr->param = page;
        ASSERTMSG(page->context, "m_context");
        const int32_t answer = FrameDefProc(hdr, msg, result);
        // Without a context the page stays childless and unsubscribed, so the handlers below that
        // need the context are not reached through subscriptions.
        if (!page->context)
            return answer;
        for (uint32_t slot = 0; slot < kColorSlots; ++slot) {
            // Slot frames take child codes 0 to 4 and their labels 5 to 9: the legs are slot 2 and
            // their label is 7. FRAME_MSG_NOTIFY relies on this split to leave the labels out.
            const uint32_t frame = FrameCreate(hdr->frameId, 0, (int32_t)slot, CrItemColorSlotProc,
                                               (void*)(uintptr_t)slot, s_colorSlots[slot].key);
            const uint32_t label =
                FrameCreate(hdr->frameId, 0, (int32_t)slot + (int32_t)kColorSlots, CtlTextProc,
                            (void*)TextMakeCoded(s_colorSlots[slot].labelText), s_colorSlots[slot].labelKey);
            FrameSetTextStyle(label, 8);
            CtlSendMsg74Value(label, kColorLabelColor);
            CtlSendMsg75Value(label, 16);
            FrameSubclass(label, CrLabelBarProc, 0);
            // The context may already hold colours and items when the page opens, so they are sent
            // now rather than awaited as UI_MSG_CR_SLOT.
            FrameSendMessage(frame, kSlotMsgColor, (void*)(uintptr_t)CrContextGetSlotColor(page->context, slot),
                             nullptr);
            FrameSendMessage(frame, kSlotMsgItem, (void*)(uintptr_t)CrContextGetSlotItem(page->context, slot), nullptr);
            // Starting from 0 makes FadeToRest bring the page in: the highlighted slot rises to 1
            // and the others to 0.1, over a quarter of a second.
            FrameSetOpacity(frame, 0);
        }
        FadeToRest(page);
        // Subscribed after the children exist, because the sex handler asserts that every slot
        // frame is there.
        for (uint32_t id : {(uint32_t)UI_MSG_CR_SEX, (uint32_t)UI_MSG_CR_SLOT, (uint32_t)UI_MSG_CR_PROFESSION,
                            (uint32_t)FRAME_MSG_POINTER_FOCUS})
            FrameSubscribe(hdr->frameId, id);
        GroupForm(page);
        return answer;
    }
    if (!page)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete page;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            // Lets through slot frames only; labels start at code kColorSlots.
            if (!notify || notify->childCode < 0 || notify->childCode >= (int32_t)kColorSlots || !page->context)
                break;
            // Comes before the notification is identified, so show-head changes sound as well as
            // colour picks.
            if (CrContextGetState(page->context) == CR_STATE_BODY)
                ColorSound();
            if (notify->notifyId == CR_COLOR_NOTIFY_SHOW_HEAD) {
                if (notify->notifyData)
                    CrContextSetFlags(page->context, CR_FLAG_SHOW_HEAD);
                else
                    CrContextClearFlags(page->context, CR_FLAG_SHOW_HEAD);
                return 1;
            }
            if (notify->notifyId == CR_COLOR_NOTIFY_COLOR && notify->notifyData) {
                // The record lives on the slot's stack, so its fields are used here and the
                // pointer is not kept.
                const CrColorPick* pick = (const CrColorPick*)notify->notifyData;
                // The index becomes a colour value here, the reverse of the search in
                // kSlotMsgColor. An index out of range is dropped but still answered as handled.
                if (pick->index < ITEM_STARTER_COLORS)
                    CrContextSetSlotColor(page->context, pick->slot, ConstItemGetStarterColor(pick->index));
                return 1;
            }
            break;
        }
        case FRAME_MSG_POINTER_FOCUS: {
            const FrameMsgPointerFocus* focus = (const FrameMsgPointerFocus*)msg;
            const uint32_t focused = focus ? focus->newFrameId : 0;
            for (uint32_t slot = 0; slot < kColorSlots; ++slot) {
                const uint32_t frame = FrameGetChild(hdr->frameId, (int32_t)slot);
                if (!frame)
                    continue;
                // The pointer is usually over a control inside the slot, so ancestry is tested.
                // With no focused frame no slot matches, and all of them go to the resting
                // opacity, the highlighted one included.
                const bool in = focused && FrameIsAncestor(frame, focused);
                FrameFadeOpacity(frame, in ? kColorRest : 1, in ? 1 : kColorRest, kColorFadeSeconds, 0);
            }
            break;
        }
        case UI_MSG_CR_SEX:
            for (uint32_t slot = 0; slot < kColorSlots; ++slot) {
                const uint32_t frame = FrameGetChild(hdr->frameId, (int32_t)slot);
                ASSERTMSG(frame, "slotFrame");
                if (frame)
                    FrameSendMessage(frame, kSlotMsgRefresh, nullptr, nullptr);
            }
            return 1;
        case UI_MSG_CR_SLOT: {
            // The slot number travels in the pointer itself. The context may report slots this
            // page does not show, and those are ignored.
            const uint32_t slot = (uint32_t)(uintptr_t)msg;
            if (slot < kColorSlots)
                SlotRefresh(page, slot);
            return 1;
        }
        case UI_MSG_CR_PROFESSION:
            OnProfession(page);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- STAND-IN controls of the item windows -----------------------------------------------------
namespace {

// One map for both controls, keyed by frame id. The value is an item id for an icon and a colour
// index for a picker.
std::map<uint32_t, CrItemSeamState>* s_itemSeams;

std::map<uint32_t, CrItemSeamState>& ItemSeams() {
    if (!s_itemSeams)
        s_itemSeams = new std::map<uint32_t, CrItemSeamState>();
    return *s_itemSeams;
}

} // namespace

int32_t CrSeamItemImageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE)
        ItemSeams()[hdr->frameId] = CrItemSeamState{};
    else if (hdr->msgId == FRAME_MSG_DESTROY)
        ItemSeams().erase(hdr->frameId);
    else if (hdr->msgId == 75) {
        // Reads the second word of the record SlotShowItem builds; a null message leaves the value
        // as it was.
        if (msg)
            ItemSeams()[hdr->frameId].value = ((const uint32_t*)msg)[1];
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t CrSeamColorPickProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE)
        ItemSeams()[hdr->frameId] = CrItemSeamState{};
    else if (hdr->msgId == FRAME_MSG_DESTROY)
        ItemSeams().erase(hdr->frameId);
    else if (hdr->msgId == 71) {
        // Stores the index without notifying the parent, so a colour coming from the context does
        // not return to it as a new pick.
        ItemSeams()[hdr->frameId].value = (uint32_t)(uintptr_t)msg;
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

// Searches without adding an entry. The pointer stays valid while other frames come and go, until
// this frame is destroyed.
const CrItemSeamState* CrItemSeamGet(uint32_t frameId) {
    auto it = ItemSeams().find(frameId);
    return it == ItemSeams().end() ? nullptr : &it->second;
}

// Acts as the player's click: unlike message 71 it also notifies the slot with 6, so the pick runs
// on through the page to the context.
void CrItemSeamPick(uint32_t colorPick, uint32_t index) {
    ItemSeams()[colorPick].value = index;
    FrameNotifyParent(colorPick, 6, (void*)(uintptr_t)index, nullptr);
}

// The table is copied, so the caller need not keep it; null restores the default lookup.
void CrItemColorSetProcs(const CrItemColorProcs* procs) {
    s_colorProcs = procs ? *procs : s_colorDefaults;
}
