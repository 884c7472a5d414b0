// VnItem: the vendor row. Every list of the vendor pages (an NPC's stock, the player's
// inventory) and every page's large detail row is this control: an item image, the item's
// name and, on detail rows, its description. A page kind adds a price, a quantity or a
// marker by overriding the row object's four operations; the messages stay here so every
// row answers the senders (72 forget, 73/74 which item, 75 show an item, 76 the quantity
// in the name) the same way.
#include "Game/Ui/Game/Vendor/Vendor.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/UiIcon.h"

#include <new>

namespace {

// Builds a vendor row's children, binds a CVnItem to the frame and turns the row's messages into
// calls on that object. VnItemProc creates the object and children first, then shows an item
// through SetItem, which updates the image and tooltip and ends in Refresh for the icon state,
// name and description. Later item and quantity messages go back through Refresh. Item facts come
// through the replaceable table behind VnGetItemSources, which the element cache also uses.
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t NAME_FONT_FLAGS = 16;
constexpr int32_t DETAIL_TEXT_STYLE = 7;
constexpr uint32_t TEXTML_MSG_FONT_FLAGS = 80;
constexpr uint32_t TEXT_EMPTY_DESCRIPTION = 1;
constexpr uint32_t IMAGE_MSG_STATE = 73, IMAGE_MSG_ITEM = 75;
constexpr uint32_t SELECTION_MSG_HOVER = 70, SELECTION_MSG_SELECTED = 71;

// ---- the item client, or what a test puts in its place ----
uint32_t ItemKind(uint32_t itemId) {
    return ItemCliGetData(itemId)->type;
}
// An invalid item gives 41, one past the last element, which the element cache rejects.
uint32_t ItemElement(uint32_t itemId) {
    return ItemCliValidate(itemId) ? ItemCliGetElement(itemId) : VN_ELEMENTS;
}
uint32_t ItemQuantity(uint32_t itemId) {
    return ItemCliValidate(itemId) ? ItemCliGetQuantity(itemId) : 0;
}
void ContainerItems(uint32_t max, uint32_t* ids, uint32_t* count) {
    *count = 0;
    if (const uint32_t inventory = ItemCliGetPlayerInventoryId())
        ItemCliGetInventoryItems(inventory, max, ids, count);
}
bool ItemFlag4(uint32_t itemId) {
    return (ItemCliGetData(itemId)->flags & 0x4) != 0;
}
uint32_t ItemEquippedSlot(uint32_t itemId) {
    return ItemCliValidate(itemId) ? ItemCliGetEquippedSlot(itemId) : 9;
}
// An item handed to a hero or otherwise assigned is in use.
bool ItemInUseMark(uint32_t itemId) {
    return (ItemCliGetData(itemId)->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED) != 0;
}
const char16_t* ItemName(uint32_t itemId, uint32_t flags, uint32_t quantity, const char16_t** name,
                         const char16_t** description) {
    return ItemCliGetName(itemId, flags, quantity, name, description);
}

// Initialized by position, so the order must follow the fields of VnItemSources.
const VnItemSources s_itemClient = {ItemKind,  ItemElement,      ItemQuantity,  ContainerItems,
                                    ItemFlag4, ItemEquippedSlot, ItemInUseMark, ItemName};
// Stays non-null, since setting null restores the item client; callers use it unchecked.
const VnItemSources* s_sources = &s_itemClient;

const uint32_t s_imageCreate[4] = {2, 0, 0, 0};

bool IsDetail(const CVnItem* row) {
    return (row->m_styles & VN_ITEM_STYLE_DETAIL) != 0;
}

// The slot is untyped, so whoever binds a row must store a pointer that is valid as a CVnItem
// pointer.
CVnItem* BoundRow(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CVnItem*>(*hdr->param) : nullptr;
}

// Must run before SetItem, which sends the item to these children. The description view exists on
// detail rows alone.
void BuildChildren(uint32_t row, bool detail) {
    FrameCreate(row, CHILD_STYLES, VN_ITEM_CHILD_IMAGE, GmCtlItemImageProc, (void*)s_imageCreate, u"ImgItem");
    const uint32_t name = FrameCreate(row, CHILD_STYLES, VN_ITEM_CHILD_NAME, CtlTextMlProc, nullptr, u"TxtName");
    FrameSetMouseFlags(name, 0, 0xFFFFFFFF); // the row takes the clicks
    FrameSendMessage(name, TEXTML_MSG_FONT_FLAGS, (void*)(uintptr_t)NAME_FONT_FLAGS, nullptr);
    if (detail)
        FrameSetTextStyle(name, DETAIL_TEXT_STYLE);
    const uint32_t selection =
        FrameCreate(row, CHILD_STYLES, VN_ITEM_CHILD_SELECTION, GmCtlSelectionProc, nullptr, u"Selection");
    FrameSetDepthLayer(selection, -1);
    if (detail) {
        CtlViewFrameRecord content = {0x40000, CtlTextMlProc, nullptr};
        FrameCreate(row, 0x20000, VN_ITEM_CHILD_DESC, UiCtlViewProc, &content, u"TxtDesc");
    }
}

// A press of button 0 inside the row notifies the parent with 8 when bit 0 of the flag is set,
// else with 7.
void MouseDown(uint32_t row, const FrameMsgMouse* mouse) {
    if (!mouse || mouse->button != 0 || !mouse->inside)
        return;
    FrameNotifyParent(row, (mouse->flag & 1) ? 8 : 7, nullptr, nullptr);
}

// Chooses the tooltip placement by the half of the screen the row is in, again after each move. On
// a screen 1000 wide, a row from 600 to 900 has its centre at 750, beyond 500, and takes the first
// branch; a centre exactly at 500 takes the second.
void Placed(uint32_t row) {
    const FrameRect rect = FrameGetFrameRect(row);
    const float centre = (rect.left + rect.right) * 0.5f;
    if (centre > FrameGetScreenDims().x * 0.5f)
        FrameSetTooltipPlacement(row, 3, 12, {0, 0});
    else
        FrameSetTooltipPlacement(row, 5, 10, {0, 0});
}

} // namespace

const VnItemSources* VnGetItemSources() {
    return s_sources;
}

void VnSetItemSources(const VnItemSources* sources) {
    s_sources = sources ? sources : &s_itemClient;
}

CVnItem::CVnItem(uint32_t frameId, uint32_t styles) : m_frameId(frameId), m_styles(styles) {}

CVnItem::~CVnItem() = default;

void CVnItem::SetItem(const VnItemCreate* record) {
    // Set before the calls below, which read it. A null record empties the row. m_nameQuantity is
    // left alone, so a quantity set earlier applies to the new item too.
    m_itemId = record ? record->itemId : 0;
    uint32_t image[3] = {0, m_itemId, 0};
    FrameSendMessage(FrameGetChild(m_frameId, VN_ITEM_CHILD_IMAGE), IMAGE_MSG_ITEM, image, nullptr);
    if (!(m_styles & VN_ITEM_STYLE_DETAIL))
        SetTooltip();
    Refresh(true);
}

void CVnItem::SetTooltip() {
    uint32_t tip[2] = {m_itemId, 255};
    FrameSetTooltip(m_frameId, 0, GmTipItemProc, tip, sizeof(tip));
}

// Items the player wears or has handed out show as in use.
static uint32_t IconState(uint32_t itemId) {
    const VnItemSources* items = VnGetItemSources();
    // Item 0 is tested first, so an empty row asks the sources nothing. The item needs flag4 as
    // well as being equipped or marked in use; 9 is the slot value for not equipped.
    if (itemId && items->flag4(itemId) && (items->equippedSlot(itemId) != 9 || items->inUseMark(itemId)))
        return VN_ITEM_ICON_IN_USE;
    return VN_ITEM_ICON_PLAIN;
}

void CVnItem::Refresh(bool initial) {
    (void)initial; // the base shows the same either way; a page's row may not
    const VnItemSources* items = VnGetItemSources();
    CtlSendMsg73Value(FrameGetChild(m_frameId, VN_ITEM_CHILD_IMAGE), IconState(m_itemId));

    // A nonzero quantity selects the flags that go with a quantity in the name.
    const uint32_t baseFlags = m_nameQuantity ? VN_ITEM_NAME_FLAGS_QUANTITY : VN_ITEM_NAME_FLAGS;
    uint32_t flags = baseFlags;
    // A derived row may change the flags here; the copy in baseFlags shows afterwards whether it
    // did.
    AdjustNameFlags(&flags);
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    if (m_itemId)
        items->name(m_itemId, flags, m_nameQuantity, &name, &description);
    CtlTextMlSetCodedText(FrameGetChild(m_frameId, VN_ITEM_CHILD_NAME), name ? name : u"");
    if (!IsDetail(this))
        return;
    // The override is meant for the name alone. When it changed the flags, the description is
    // fetched again with the base flags and the second name is dropped.
    if (flags != baseFlags) {
        const char16_t* unused = nullptr;
        description = nullptr;
        if (m_itemId)
            items->name(m_itemId, baseFlags, m_nameQuantity, &unused, &description);
    }
    if (!description || !*description)
        description = TextMakeCoded(TEXT_EMPTY_DESCRIPTION);
    // The view passes the text on to its content.
    CtlTextMlSetCodedText(FrameGetChild(m_frameId, VN_ITEM_CHILD_DESC), description);
}

int32_t VnItemProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t row = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // A page that has already bound its own row object leaves the slot filled, and no base
        // object is made. The block comes from MEM_ALLOC to pair with MemFree on destruction; a
        // page's object must be allocated the same way.
        if (hdr->param && !*hdr->param) {
            void* block = MEM_ALLOC(sizeof(CVnItem), 0);
            *hdr->param = new (block) CVnItem(row, hdr->styles);
        }
        CVnItem* object = BoundRow(hdr);
        if (!object)
            return FrameDefProc(hdr, msg, result);
        // Set again because an object bound by a page did not get its values here.
        object->m_frameId = row;
        object->m_styles = hdr->styles;
        BuildChildren(row, IsDetail(object));
        FrameSubscribe(row, UI_MSG_ITEM_ICON_CHANGED);
        FrameSubscribe(row, UI_MSG_ITEM_CHANGED);
        if (hdr->styles & VN_ITEM_STYLE_FORM)
            FrameFormOpen(row, IsDetail(object) ? u"VnItem-Detail" : u"VnItem");
        // On creation msg points to a pointer to the record, whereas message 75 passes the record
        // itself.
        const VnItemCreate* create = msg ? *(const VnItemCreate* const*)msg : nullptr;
        // A row created without an item stays blank until message 75 brings one.
        if (create && create->itemId)
            object->SetItem(create);
        return FrameDefProc(hdr, msg, result);
    }
    CVnItem* object = BoundRow(hdr);
    if (!object)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // Default handling runs while the object is still bound. The slot is then cleared
            // before the object goes, so a later message finds no row and falls to FrameDefProc.
            // The destructor is virtual, so a derived row is destroyed fully.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            *hdr->param = nullptr;
            object->~CVnItem();
            MemFree(object);
            return answer;
        }
        case FRAME_MSG_MOUSE_DOWN:
            MouseDown(row, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_HOVER:
            // Detail rows skip the highlight, but the message still reaches FrameDefProc.
            if (!IsDetail(object))
                FrameSendMessage(FrameGetChild(row, VN_ITEM_CHILD_SELECTION), SELECTION_MSG_HOVER, msg, nullptr);
            break;
        case FRAME_MSG_MOVE:
            Placed(row);
            break;
        // 71 turns the selection mark on and 70 turns it off; the object itself keeps no selected
        // state.
        case 70:
        case 71:
            FrameSendMessage(FrameGetChild(row, VN_ITEM_CHILD_SELECTION), SELECTION_MSG_SELECTED,
                             (void*)(uintptr_t)(hdr->msgId == 71 ? 1 : 0), nullptr);
            return 0;
        case 72:
            // Drops the id without redrawing: the children keep their last contents, and item
            // change messages no longer match the row.
            object->m_itemId = 0;
            return 0;
        case 73:
            ASSERTMSG(result, "itemInfo");
            if (result)
                *(uint32_t*)result = object->m_itemId;
            return 0;
        case 74:
            ASSERTMSG(result, "itemId");
            if (result)
                *(uint32_t*)result = object->m_itemId;
            return 0;
        case 75:
            object->SetItem((const VnItemCreate*)msg);
            return 0;
        case 76:
            // The quantity is carried in the pointer value itself. An unchanged one is ignored,
            // which saves a name lookup and redraw.
            if ((uint32_t)(uintptr_t)msg != object->m_nameQuantity) {
                object->m_nameQuantity = (uint32_t)(uintptr_t)msg;
                object->Refresh(false);
            }
            return 0;
        case UI_MSG_ITEM_CHANGED:
            // Here msg points to the item id, while the icon message below carries the id as the
            // pointer value. The two must not be read alike.
            if (msg && object->m_itemId && *(const uint32_t*)msg == object->m_itemId)
                object->Refresh(false);
            return 0;
        case UI_MSG_ITEM_ICON_CHANGED:
            if (object->m_itemId && (uint32_t)(uintptr_t)msg == object->m_itemId) {
                // An icon change updates the image child alone; name and description stay as they
                // are.
                CtlSendMsg73Value(FrameGetChild(row, VN_ITEM_CHILD_IMAGE), IconState(object->m_itemId));
                FrameInvalidateContent(FrameGetChild(row, VN_ITEM_CHILD_IMAGE));
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
