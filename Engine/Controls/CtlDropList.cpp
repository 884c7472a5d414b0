// CtlDropList: the drop-down list: shows the selected item of a list of coded strings and
// opens a popup list control (child CTL_LIST) below itself, or above it when the screen
// has no room below, to choose another.
//
// Items may be kept sorted by the caller's compare function; the order is restored after
// every decode, and it carries the selected item along, so re-decoding (a language
// change) never turns the user's choice into another item. A sort leaves the decoded
// items in order ahead of every item still waiting for its text, so a decode only has to
// place its own item among the decoded ones (a binary search), and the item waiting for
// a decode is found by its tag in a table: filling a list of n items costs n log n
// comparisons, not n sorts. The widest text is remembered, so a size query measures only
// the items decoded since the last one (all of them again after a change of font). Under the tab-stop style the
// open popup takes every key of the frame, and typing finds an item by the start of its
// text; the typed buffer empties itself one second after the last key.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t POPUP_STYLES = 0x128;
constexpr float DEFAULT_EXTENT = 2000.0f;
constexpr float DROP_BUTTON = 16;
constexpr uint32_t TYPE_AHEAD_CHARS = 32;
constexpr uint32_t TYPE_AHEAD_TIMER = 0;
constexpr float TYPE_AHEAD_SECONDS = 1.0f;
constexpr uint32_t SORT_STACK = 32;
constexpr uint32_t SOLID_FLAGS = 0x3E0;
constexpr uint32_t TEXT_LAYER_MASK = 1u << 6;
constexpr uint32_t MSG_POPUP_RECORD = 75, MSG_DRAW_TEXT = 84;
constexpr uint32_t LIST_MSG_INSERT = 70, LIST_MSG_HIT = 75, LIST_MSG_CHANGE = 85, LIST_MSG_SELECT = 88;
constexpr uint32_t NO_INDEX = CTL_DROPLIST_INDEX_NULL;

enum : uint32_t {
    KEY_ESCAPE = 9,
    KEY_ENTER = 20,
    KEY_SPACE = 21,
    KEY_DOWN = 28,
    KEY_LEFT = 29,
    KEY_RIGHT = 30,
    KEY_UP = 31,
    KEY_PAD_ENTER = 105,
};

// Process-wide and only growing, so a late decode never names a newer item.
uint32_t s_tagCounter = 0;

struct DropListItem {
    uint32_t tag;
    uint32_t decodedStart; // NO_INDEX until decoded
    uint32_t value;
    TArray<char16_t> text{128}; // coded text with its terminator, then the decoded text with its terminator
    uint32_t selectable;

    const char16_t* Decoded() const { return decodedStart != NO_INDEX ? text.Data() + decodedStart : nullptr; }
};

struct DropListRecord {
    std::vector<DropListItem*> items;
    char16_t typeAhead[TYPE_AHEAD_CHARS];
    uint32_t typeCount = 0;
    float listExtent = DEFAULT_EXTENT;
    uint32_t selection = NO_INDEX;
    CtlDropListSortFunc sortFunc = nullptr;
    // The items waiting for their decode, by tag.
    std::unordered_map<uint32_t, DropListItem*> waiting;
    // With a sort function: the leading items that are decoded and in order; every item
    // after them waits for its text.
    uint32_t sorted = 0;
    // The widest decoded text measured at font height widestFont (below 0: nothing
    // measured), and the items decoded since that are not in it yet.
    float widest = 0;
    float widestFont = -1;
    std::vector<DropListItem*> unmeasured;
    // The popup is being filled: it is placed once it holds every row, not once a row.
    bool filling = false;

    DropListRecord() = default;
    DropListRecord(const DropListRecord&) = delete;
    DropListRecord& operator=(const DropListRecord&) = delete;
    ~DropListRecord() { Clear(); }
    void Clear() {
        for (DropListItem* item : items)
            delete item;
        items.clear();
        waiting.clear();
        sorted = 0;
        widest = 0;
        unmeasured.clear();
    }
    uint32_t Count() const { return (uint32_t)items.size(); }
};

// The item's text is cut back to its coded text by the caller. A decode it still waited
// for under its old tag may report later; nobody waits for that tag any more.
void Decode(uint32_t frameId, DropListRecord* r, DropListItem* item) {
    const auto old = r->waiting.find(item->tag);
    if (old != r->waiting.end() && old->second == item)
        r->waiting.erase(old);
    item->tag = ++s_tagCounter;
    item->decodedStart = NO_INDEX;
    r->waiting[item->tag] = item;
    FrameTextDecode(frameId, item->text.Data(), item->tag);
}

void AddItem(uint32_t frameId, DropListRecord* r, const char16_t* coded, uint32_t value, uint32_t selectable) {
    DropListItem* item = new DropListItem;
    item->tag = 0;
    item->value = value;
    item->selectable = selectable;
    ArrayAppend(&item->text, coded, TextCodedLen(coded) + 1);
    r->items.push_back(item);
    Decode(frameId, r, item);
}

uint32_t Popup(uint32_t frameId) {
    return FrameGetChild(frameId, CTL_LIST);
}

bool TabStop(uint32_t frameId) {
    return FrameTestStyles(frameId, CTL_STYLE_TABSTOP) != 0;
}

CtlDropListPopup PopupRecord(uint32_t frameId) {
    CtlDropListPopup record = {};
    FrameSendMessage(frameId, MSG_POPUP_RECORD, nullptr, &record);
    return record;
}

// ---- sorting ----------------------------------------------------------------------------------

struct SortRange {
    int32_t lo, hi;
};

// An item without decoded text is never compared: it stays where the partition leaves it.
bool Before(const DropListRecord& r, const DropListItem* a, const DropListItem* b) {
    const char16_t* ta = a->Decoded();
    const char16_t* tb = b->Decoded();
    return ta && tb && r.sortFunc(ta, a->value, tb, b->value) != 0;
}

void Sort(DropListRecord* r) {
    if (!r->sortFunc) {
        ErrAssertFailed("prop->sortFunc", __FILE__, __LINE__);
        return;
    }
    std::vector<DropListItem*>& items = r->items;
    SortRange stack[SORT_STACK];
    uint32_t depth = 0;
    if (items.size() > 1)
        stack[depth++] = {0, (int32_t)items.size() - 1};
    while (depth) {
        const SortRange range = stack[--depth];
        // A pivot with text; a range without any has nothing to order.
        int32_t pivot = range.lo + (range.hi - range.lo) / 2;
        if (!items[(size_t)pivot]->Decoded()) {
            pivot = -1;
            for (int32_t i = range.lo; i <= range.hi && pivot < 0; ++i)
                if (items[(size_t)i]->Decoded())
                    pivot = i;
            if (pivot < 0)
                continue;
        }
        std::swap(items[(size_t)pivot], items[(size_t)range.hi]);
        const DropListItem* p = items[(size_t)range.hi];
        int32_t store = range.lo;
        for (int32_t i = range.lo; i < range.hi; ++i)
            if (Before(*r, items[(size_t)i], p))
                std::swap(items[(size_t)i], items[(size_t)store++]);
        std::swap(items[(size_t)store], items[(size_t)range.hi]);
        SortRange left = {range.lo, store - 1}, right = {store + 1, range.hi};
        // The larger range waits below the smaller one, so the stack stays within log2 of the count.
        if (left.hi - left.lo < right.hi - right.lo)
            std::swap(left, right);
        for (const SortRange& part : {left, right})
            if (part.hi > part.lo) {
                if (depth == SORT_STACK) {
                    ErrAssertFailed("depth < SORT_STACK", __FILE__, __LINE__);
                    return;
                }
                stack[depth++] = part;
            }
    }
    // The partitions never move an item without text ahead of one with text.
    r->sorted = 0;
    while (r->sorted < r->Count() && items[r->sorted]->Decoded())
        ++r->sorted;
}

// The popup row's format for an item: captions are header cells.
uint32_t RowFormat(uint32_t frameId, const DropListItem* item) {
    const uint32_t singleLine =
        FrameTestStyles(frameId, CTL_DROPLIST_STYLE_SINGLE_LINE) ? (uint32_t)CtlListItem::FORMAT_SINGLE_LINE : 0u;
    return singleLine | (item->selectable ? 0u : (uint32_t)CtlListItem::FORMAT_HEADER);
}

// An open popup shows the items of rows [first, last] again.
void RefreshRows(uint32_t frameId, const DropListRecord& r, uint32_t first, uint32_t last) {
    const uint32_t popup = Popup(frameId);
    if (!popup)
        return;
    const uint32_t rows = CtlQueryMsg(popup, 77);
    for (uint32_t i = first; i <= last && i < r.Count() && i < rows; ++i) {
        CtlListItem row = {};
        row.fieldMask = CtlListItem::FIELD_FORMAT | CtlListItem::FIELD_TEXT;
        row.index = i;
        row.format = RowFormat(frameId, r.items[i]);
        row.text = r.items[i]->text.Data();
        FrameSendMessage(popup, LIST_MSG_CHANGE, &row, nullptr);
    }
    if (r.selection != NO_INDEX && r.selection >= first && r.selection <= last)
        FrameSendMessage(popup, LIST_MSG_SELECT, (void*)(uintptr_t)r.selection, nullptr);
}

void SortKeepingSelection(uint32_t frameId, DropListRecord* r);

// A newly decoded item among sorted ones goes after every decoded item it does not belong
// before (found by a binary search), ahead of the items still waiting: the order a whole
// sort gives. The selection follows the item it names.
void PlaceDecoded(uint32_t frameId, DropListRecord* r, DropListItem* item) {
    std::vector<DropListItem*>& items = r->items;
    uint32_t from = NO_INDEX;
    for (uint32_t i = r->sorted; i < r->Count() && from == NO_INDEX; ++i)
        if (items[i] == item)
            from = i;
    if (from == NO_INDEX) {
        SortKeepingSelection(frameId, r); // not where a waiting item belongs: order everything
        return;
    }
    uint32_t lo = 0, hi = r->sorted;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (Before(*r, item, items[mid]))
            hi = mid;
        else
            lo = mid + 1;
    }
    const uint32_t to = lo;
    std::rotate(items.begin() + to, items.begin() + from, items.begin() + from + 1);
    ++r->sorted;
    if (r->selection == from)
        r->selection = to;
    else if (r->selection != NO_INDEX && r->selection >= to && r->selection < from)
        ++r->selection;
    if (to != from)
        RefreshRows(frameId, *r, to, from);
}

// Sorts and keeps the chosen item chosen: the selection follows it to its new index, and
// an open popup shows the new order.
void SortKeepingSelection(uint32_t frameId, DropListRecord* r) {
    const DropListItem* chosen = r->selection < r->Count() ? r->items[r->selection] : nullptr;
    const std::vector<DropListItem*> before = r->items;
    Sort(r);
    for (uint32_t i = 0; i < r->Count(); ++i)
        if (r->items[i] == chosen)
            r->selection = i;
    const uint32_t popup = Popup(frameId);
    if (!popup)
        return;
    const uint32_t rows = CtlQueryMsg(popup, 77);
    for (uint32_t i = 0; i < r->Count() && i < rows; ++i)
        if (r->items[i] != before[i]) {
            CtlListItem row = {};
            row.fieldMask = CtlListItem::FIELD_FORMAT | CtlListItem::FIELD_TEXT;
            row.index = i;
            row.format = RowFormat(frameId, r->items[i]);
            row.text = r->items[i]->text.Data();
            FrameSendMessage(popup, LIST_MSG_CHANGE, &row, nullptr);
        }
    if (chosen)
        FrameSendMessage(popup, LIST_MSG_SELECT, (void*)(uintptr_t)r->selection, nullptr);
}

// ---- the popup --------------------------------------------------------------------------------

void SolidFill(uint32_t frameId, const float rect[4], uint32_t colour, uint32_t layer, HGrModel* modelOut) {
    if (!(rect[2] > rect[0] && rect[3] > rect[1]))
        return;
    HGrMaterial material = GrBuildSolidMaterial(colour, SOLID_FLAGS, 0);
    FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer, modelOut);
    HandleCloseSafe(material);
}

// The popup class used when no skin names one: a list on black.
int32_t DropListPopupProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlListProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CONTENT) {
        const FrameMsgContent* content = (const FrameMsgContent*)msg;
        if (content->kind == 0) {
            SolidFill(hdr->frameId, content->rect, 0xFF000000, content->layer, content->modelOut);
            return 0;
        }
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Above every popup: the row under a pointer that moves without buttons is selected.
int32_t DropListTrackProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS || !hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_MOUSE_MOVE && msg && !((const FrameMsgMouse*)msg)->buttonState) {
        CtlListHit hit = {((const FrameMsgMouse*)msg)->point, -1, -1};
        FrameSendMessage(hdr->frameId, LIST_MSG_HIT, &hit, nullptr);
        if (hit.row >= 0)
            FrameSendMessage(hdr->frameId, LIST_MSG_SELECT, (void*)(intptr_t)hit.row, nullptr);
    }
    return FrameDefProc(hdr, msg, result);
}

// The popup hangs from the control's whole rectangle, border included: a skin's field art
// spans the border, and the offsets line the popup's panel up with that art. Measured from
// the client area alone, a skinned popup came out narrower than its rows and wrapped them.
void Place(uint32_t frameId, const DropListRecord& r) {
    const uint32_t popup = Popup(frameId);
    if (!popup)
        return;
    const CtlDropListPopup skin = PopupRecord(frameId);
    const FrameRect client = FrameGetClientRect(frameId), whole = FrameGetFrameRect(frameId);
    // The control's rectangle in its own client coordinates, where its children are placed.
    const FrameRect rect = {whole.left - client.left, whole.bottom - client.bottom, whole.right - client.left,
                            whole.top - client.bottom};
    const float width = rect.right - rect.left;
    const FrameVec2 natural = FrameCalcFitDims(popup, FrameVec2{width, r.listExtent});
    FrameVec2 pos = {rect.left + skin.leftOffset, rect.bottom - natural.y + skin.lowerOffset};
    FrameVec2 mapped = {0, 0};
    FrameMapPoint(&mapped, frameId, pos, 0);
    if (mapped.y <= 0) // no room below the control on the screen
        pos.y = rect.top + skin.upperOffset;
    FrameMove(popup, pos, FrameVec2{width - skin.leftOffset + skin.widthOffset, natural.y});
}

void Open(uint32_t frameId, DropListRecord* r) {
    if (Popup(frameId)) {
        ErrAssertFailed("!FrameGetChild(frameId, CTL_LIST)", __FILE__, __LINE__);
        return;
    }
    const CtlDropListPopup skin = PopupRecord(frameId);
    const uint32_t popup = FrameCreate(frameId, POPUP_STYLES, CTL_LIST,
                                       skin.popupProc ? skin.popupProc : DropListPopupProc, nullptr, nullptr);
    FrameSubclass(popup, DropListTrackProc, 0);
    // Each row (and each of its decodes) asks for the popup's size again; placing it then
    // would measure its first page of rows once a row, thousands of times for a long list.
    r->filling = true;
    for (const DropListItem* item : r->items) {
        CtlListItem row = {};
        row.fieldMask = CtlListItem::FIELD_FORMAT | CtlListItem::FIELD_TEXT;
        row.format = RowFormat(frameId, item);
        row.text = item->text.Data();
        FrameSendMessage(popup, LIST_MSG_INSERT, &row, nullptr);
    }
    r->filling = false;
    if (r->selection != NO_INDEX)
        FrameSendMessage(popup, LIST_MSG_SELECT, (void*)(uintptr_t)r->selection, nullptr);
    if (TabStop(frameId)) {
        FrameRegisterAllKeys(frameId, FRAME_KEY_PREFERRED);
        FrameSetFocus(frameId);
    }
    Place(frameId, *r);
    FrameInvalidateContent(frameId);
}

void Close(uint32_t frameId) {
    if (const uint32_t popup = Popup(frameId))
        FrameDestroy(popup);
    if (TabStop(frameId))
        FrameUnregisterAllKeys(frameId);
}

// ---- selection and keys -------------------------------------------------------------------------

void Changed(uint32_t frameId) {
    FrameInvalidateContent(frameId);
    FrameRequestResize(frameId);
}

// The user chose n: shown, told to the parent and to an open popup.
void Choose(uint32_t frameId, DropListRecord* r, uint32_t n) {
    if (n == r->selection)
        return;
    r->selection = n;
    FrameInvalidateContent(frameId);
    FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)n, nullptr);
    if (!FrameIsValid(frameId))
        return;
    if (const uint32_t popup = Popup(frameId))
        FrameSendMessage(popup, LIST_MSG_SELECT, (void*)(uintptr_t)n, nullptr);
}

// Digits and capital letters are their own characters (their key ids equal their codes),
// and Space a blank; other keys type nothing.
char16_t KeyChar(uint32_t key) {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return (char16_t)key;
    return key == KEY_SPACE ? u' ' : 0;
}

uint32_t TypeAhead(uint32_t frameId, DropListRecord* r, char16_t ch, uint32_t n) {
    if (r->typeCount < TYPE_AHEAD_CHARS)
        r->typeAhead[r->typeCount++] = ch;
    char16_t typed[TYPE_AHEAD_CHARS + 1] = {};
    for (uint32_t i = 0; i < r->typeCount; ++i)
        typed[i] = r->typeAhead[i];
    for (uint32_t i = 0; i < r->Count(); ++i) {
        char16_t text[TYPE_AHEAD_CHARS] = {};
        CtlDropListText query = {i, text, TYPE_AHEAD_CHARS};
        FrameSendMessage(frameId, 77, &query, nullptr);
        if (StrLen(text) >= r->typeCount && StrCmpI(text, typed, r->typeCount) == 0) {
            n = i;
            break;
        }
    }
    FrameKillTimer(frameId, TYPE_AHEAD_TIMER);
    FrameSetTimer(frameId, TYPE_AHEAD_TIMER, TYPE_AHEAD_SECONDS);
    return n;
}

// Returns whether the key was consumed.
bool Key(uint32_t frameId, DropListRecord* r, const FrameMsgKey* key) {
    const bool open = Popup(frameId) != 0;
    uint32_t n = r->selection;
    switch (key->key) {
        case KEY_ESCAPE:
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            if (!open)
                return false;
            Close(frameId);
            return true;
        case KEY_DOWN:
        case KEY_RIGHT:
            if (!open) {
                Open(frameId, r);
                FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
                return true;
            }
            if (n == NO_INDEX ? r->Count() > 0 : n + 1 < r->Count())
                n = n == NO_INDEX ? 0 : n + 1;
            break;
        case KEY_UP:
        case KEY_LEFT:
            if (!open)
                return false;
            if (n == NO_INDEX)
                n = r->Count() ? r->Count() - 1 : NO_INDEX;
            else if (n > 0)
                --n;
            break;
        default:
            if (!TabStop(frameId) || !open)
                return false;
            if (const char16_t ch = KeyChar(key->key))
                n = TypeAhead(frameId, r, ch, n);
            break;
    }
    Choose(frameId, r, n);
    return true;
}

// The item a popup row stands for, or NO_INDEX.
uint32_t PopupRowAt(uint32_t frameId, FrameVec2 point) {
    const uint32_t popup = Popup(frameId);
    if (!popup)
        return NO_INDEX;
    CtlListHit hit = {{0, 0}, -1, -1};
    FrameMapPoint(&hit.point, frameId, point, popup);
    FrameSendMessage(popup, LIST_MSG_HIT, &hit, nullptr);
    return hit.row >= 0 ? (uint32_t)hit.row : NO_INDEX;
}

void Face(uint32_t frameId, const FrameMsgContent* content) {
    const float* rc = content->rect;
    const float height = rc[3] - rc[1];
    const float button[4] = {rc[2] - height, rc[1], rc[2], rc[3]};
    const float body[4] = {rc[0], rc[1], rc[2] - height, rc[3]};
    SolidFill(frameId, button, Popup(frameId) ? 0xFF8080FF : 0xFF404040, content->layer, nullptr);
    SolidFill(frameId, body, 0xFF202020, content->layer, content->modelOut);
}

void Create(uint32_t frameId, const char16_t* list, void** slot) {
    DropListRecord* r = new DropListRecord;
    *slot = r;
    for (const char16_t* s = list; s && *s; s += StrLen(s) + 1)
        AddItem(frameId, r, s, 0, 1);
    r->selection = r->Count() ? 0 : NO_INDEX;
    FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
}

void CalcSize(uint32_t frameId, DropListRecord& r, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    const float height = FrameGetFontHeight(frameId);
    if (r.widestFont != height) { // another font: every text is measured again
        r.unmeasured = r.items;
        r.widest = 0;
        r.widestFont = height;
    }
    const float room = 1e6f;
    for (const DropListItem* item : r.unmeasured)
        if (const char16_t* text = item->Decoded()) {
            FrameVec2 size = {0, 0};
            FrameMeasureText(&size, frameId, text, 0xFFFFFFFF, FrameRect{0, 0, room, room}, 0, 0);
            r.widest = std::max(r.widest, size.x);
        }
    r.unmeasured.clear();
    *calc->answer = FrameVec2{std::max(height, r.widest), height};
}

void TextDecoded(uint32_t frameId, DropListRecord* r, const FrameMsgTextDecoded* decoded) {
    const auto found = r->waiting.find(decoded->slot);
    if (found == r->waiting.end())
        return; // a decode of an item removed or decoded again meanwhile: nothing waits for it
    DropListItem* item = found->second;
    r->waiting.erase(found);
    if (item->decodedStart != NO_INDEX) {
        ErrAssertFailed("ptr->offset == (unsigned)-1", __FILE__, __LINE__);
        return;
    }
    item->decodedStart = item->text.Count();
    const char16_t* text = decoded->text ? decoded->text : u"";
    ArrayAppend(&item->text, text, StrLen(text) + 1);
    r->unmeasured.push_back(item);
    if (r->sortFunc)
        PlaceDecoded(frameId, r, item);
    Changed(frameId);
}

void Language(uint32_t frameId, DropListRecord* r) {
    // Every text goes first, so no decode that finishes at once meets an old text; the
    // widest text then is measured anew.
    std::vector<DropListItem*> decode;
    decode.reserve(r->items.size());
    for (DropListItem* item : r->items) {
        if (!item->text.Count())
            continue;
        if (item->decodedStart != NO_INDEX)
            ArraySetCount(&item->text, item->decodedStart);
        item->decodedStart = NO_INDEX;
        decode.push_back(item);
    }
    r->sorted = 0;
    r->widest = 0;
    r->widestFont = -1;
    r->unmeasured.clear();
    const uint32_t before = r->Count();
    for (DropListItem* item : decode) {
        Decode(frameId, r, item);
        // A parent that empties or destroys the list while it hears of a decode ends the walk.
        if (!FrameIsValid(frameId) || FrameIsDestroying(frameId) || r->Count() != before)
            return;
    }
}

// The index a caller names (-1: the last item), or NO_INDEX when there is none.
uint32_t Resolve(const DropListRecord& r, uint32_t index) {
    return index == NO_INDEX ? (r.Count() ? r.Count() - 1 : NO_INDEX) : index;
}

// Messages 70 and up; false for numbers the control does not know.
bool AppMessage(uint32_t frameId, DropListRecord* r, uint32_t msgId, void* msg) {
    switch (msgId) {
        case 70:
        case 71: {
            const CtlDropListAdd* add = (const CtlDropListAdd*)msg;
            if (!add || !add->text) {
                ErrAssertFailed("text", __FILE__, __LINE__);
                return true;
            }
            AddItem(frameId, r, add->text, add->value, msgId == 70 ? 1 : 0);
            return true;
        }
        case 72:
            Close(frameId);
            r->Clear();
            r->selection = NO_INDEX;
            Changed(frameId);
            return true;
        case 73:
            Close(frameId);
            return true;
        case 74:
        case 76:
            if (!msg) {
                ErrAssertFailed("msg", __FILE__, __LINE__);
                return true;
            }
            *(uint32_t*)msg = msgId == 74 ? r->Count() : r->selection;
            return true;
        case 77: {
            CtlDropListText* text = (CtlDropListText*)msg;
            if (!text || (text->maxChars && !text->buffer)) {
                ErrAssertFailed("msg", __FILE__, __LINE__);
                return true;
            }
            if (text->index >= r->Count()) {
                ErrAssertFailed("index < m_count", __FILE__, __LINE__);
                if (text->maxChars)
                    text->buffer[0] = 0;
                return true;
            }
            const char16_t* decoded = r->items[text->index]->Decoded();
            if (text->maxChars)
                StrCopy(text->buffer, decoded ? decoded : u"", text->maxChars);
            return true;
        }
        case 78: {
            CtlDropListValue* value = (CtlDropListValue*)msg;
            if (!value || value->index >= r->Count()) {
                ErrAssertFailed("msg->index < prop->items.Count()", __FILE__, __LINE__);
                return true;
            }
            value->value = r->items[value->index]->value;
            return true;
        }
        case 79:
            if (!Popup(frameId))
                Open(frameId, r);
            return true;
        case 80:
            if (!msg) {
                ErrAssertFailed("msg", __FILE__, __LINE__);
                return true;
            }
            r->listExtent = *(const float*)msg;
            if (Popup(frameId))
                FrameInvalidateLayout(frameId);
            return true;
        case 81: {
            const uint32_t index = Resolve(*r, (uint32_t)(uintptr_t)msg);
            if (index != NO_INDEX && index >= r->Count()) {
                ErrAssertFailed("selection == (unsigned)-1 || selection < prop->items.Count()", __FILE__, __LINE__);
                return true;
            }
            if (index != r->selection) {
                r->selection = index;
                FrameInvalidateContent(frameId);
                if (const uint32_t popup = Popup(frameId))
                    FrameSendMessage(popup, LIST_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
            }
            return true;
        }
        case 82: {
            const CtlDropListSortFunc func = (CtlDropListSortFunc)msg;
            if (func != r->sortFunc) {
                r->sortFunc = func;
                if (func) {
                    SortKeepingSelection(frameId, r);
                    FrameInvalidateContent(frameId);
                }
            }
            return true;
        }
        case 83: {
            const CtlDropListValue* value = (const CtlDropListValue*)msg;
            const uint32_t index = value ? Resolve(*r, value->index) : NO_INDEX;
            if (index >= r->Count()) {
                ErrAssertFailed("msg.index == (unsigned)-1 || msg.index < prop->items.Count()", __FILE__, __LINE__);
                return true;
            }
            r->items[index]->value = value->value;
            return true;
        }
        case MSG_DRAW_TEXT:
            if (msg)
                FrameSetContentTextParams(frameId, (const FrameMsgText*)msg);
            return true;
        default:
            return false;
    }
}

} // namespace

int32_t CtlDropListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    const uint32_t id = hdr->msgId;
    if (id == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
        return 0;
    }
    if (!frameId)
        return 0;
    switch (id) {
        case FRAME_MSG_CREATE:
            Create(frameId, *(const char16_t* const*)msg, hdr->param);
            return CtlDefProc(hdr, msg, result);
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<DropListRecord>(hdr, "prop");
            return CtlDefProc(hdr, msg, result);
        case FRAME_MSG_CONTENT:
            if (((const FrameMsgContent*)msg)->kind == 0) {
                Face(frameId, (const FrameMsgContent*)msg);
                return 0;
            }
            return CtlDefProc(hdr, msg, result);
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 0, DROP_BUTTON, 0};
            return 0;
        default:
            break;
    }
    const bool ours = id == FRAME_MSG_PAINT || id == FRAME_MSG_KEY_COMMAND || id == FRAME_MSG_FOCUS ||
                      id == FRAME_MSG_MOUSE_DOWN || id == FRAME_MSG_MOUSE_MOVE || id == FRAME_MSG_MOUSE_UP ||
                      id == FRAME_MSG_NOTIFY || id == FRAME_MSG_SHOW || id == FRAME_MSG_SIZE ||
                      id == FRAME_MSG_CALC_SIZE || id == FRAME_MSG_TEXT_STYLE || id == FRAME_MSG_TEXT_DECODED ||
                      id == FRAME_MSG_TIMER || id == FRAME_MSG_LANGUAGE ||
                      (id >= 70 && id <= 84 && id != MSG_POPUP_RECORD);
    if (!ours)
        return CtlDefProc(hdr, msg, result);
    DropListRecord* r = CtlRecord<DropListRecord>(hdr, "prop");
    if (!r)
        return 0;
    switch (id) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            const DropListItem* item = r->selection < r->Count() ? r->items[r->selection] : nullptr;
            if (item && item->Decoded() && (paint->layers & TEXT_LAYER_MASK)) {
                const float rect[4] = {0, 0, paint->width, paint->height};
                FrameSendTextMessage(frameId, MSG_DRAW_TEXT, item->Decoded(), 0xFFFFFFFF, rect, 0, 0, 0, nullptr,
                                     nullptr);
            }
            break;
        }
        case FRAME_MSG_KEY_COMMAND:
            if (Key(frameId, r, (const FrameMsgKey*)msg))
                return 0; // consumed: it stops here
            break;
        case FRAME_MSG_FOCUS:
            if (!(uintptr_t)msg) {
                Close(frameId);
                FrameInvalidateContent(frameId);
            }
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (((const FrameMsgMouse*)msg)->button == 0) {
                if (Popup(frameId)) {
                    Close(frameId);
                } else {
                    Open(frameId, r);
                    FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
                }
            }
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            const uint32_t popup = Popup(frameId);
            if ((mouse->buttonState & 1) && popup) {
                const uint32_t row = PopupRowAt(frameId, mouse->point);
                if (row != NO_INDEX)
                    FrameSendMessage(popup, LIST_MSG_SELECT, (void*)(uintptr_t)row, nullptr);
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (mouse->button != 0 || !Popup(frameId))
                break;
            const uint32_t row = PopupRowAt(frameId, mouse->point);
            if (row == NO_INDEX || row >= r->Count() || !r->items[row]->selectable)
                break; // outside the rows: the popup stays open
            Choose(frameId, r, row);
            if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
                Close(frameId);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n->childCode != CTL_LIST || FrameGetParent(n->childId) != frameId)
                break;
            if (n->notifyId == FRAME_NOTIFY_RESIZE) {
                if (!r->filling)
                    Place(frameId, *r); // the popup's rows were measured again
            } else if (n->notifyId == FRAME_NOTIFY_CREATE) {
                FrameInvalidateContent(frameId);
                FrameInvalidateLayout(frameId);
            } else if (n->notifyId == FRAME_NOTIFY_DESTROY) {
                if (TabStop(frameId))
                    FrameUnregisterAllKeys(frameId);
                FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_CLOSED, nullptr, nullptr);
                if (!FrameIsValid(frameId))
                    return 0;
                FrameInvalidateContent(frameId);
                FrameInvalidateLayout(frameId);
            } else if (n->notifyId == CTL_LIST_NOTIFY_ACTIVATE || n->notifyId == CTL_LIST_NOTIFY_ACTIVATE2) {
                const CtlListNotifyActivate* a = (const CtlListNotifyActivate*)n->notifyData;
                if (a && a->row >= 0 && (uint32_t)a->row < r->Count())
                    Choose(frameId, r, (uint32_t)a->row);
                if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
                    Close(frameId);
            }
            break;
        }
        case FRAME_MSG_SHOW:
            if (!(uintptr_t)msg)
                Close(frameId);
            break;
        case FRAME_MSG_SIZE:
            Place(frameId, *r);
            break;
        case FRAME_MSG_CALC_SIZE:
            CalcSize(frameId, *r, (const FrameMsgCalcSize*)msg);
            break;
        case FRAME_MSG_TEXT_STYLE:
            r->widestFont = -1; // another font may measure every text otherwise
            Changed(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED:
            if (msg)
                TextDecoded(frameId, r, (const FrameMsgTextDecoded*)msg);
            break;
        case FRAME_MSG_TIMER:
            if (((const FrameMsgTimer*)msg)->code == TYPE_AHEAD_TIMER)
                r->typeCount = 0;
            break;
        case FRAME_MSG_LANGUAGE:
            Language(frameId, r);
            break;
        default:
            AppMessage(frameId, r, id, msg);
            break;
    }
    if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return 0;
    return CtlDefProc(hdr, msg, result);
}

// ---- API ------------------------------------------------------------------------------------------

void CtlDropListAddItem(uint32_t frameId, const char16_t* text, uint32_t value) {
    ASSERTMSG(text, "text");
    if (!text)
        return;
    CtlDropListAdd add = {text, value};
    FrameSendMessage(frameId, 70, &add, nullptr);
}

void CtlDropListAddCaption(uint32_t frameId, const char16_t* text, uint32_t value) {
    ASSERTMSG(text, "text");
    if (!text)
        return;
    CtlDropListAdd add = {text, value};
    FrameSendMessage(frameId, 71, &add, nullptr);
}

uint32_t CtlDropListGetCount(uint32_t frameId) {
    uint32_t count = 0;
    FrameSendMessage(frameId, 74, &count, nullptr);
    return count;
}

uint32_t CtlDropListGetSelection(uint32_t frameId) {
    uint32_t selection = CTL_DROPLIST_INDEX_NULL;
    FrameSendMessage(frameId, 76, &selection, nullptr);
    return selection;
}

void CtlDropListGetItemText(uint32_t frameId, uint32_t index, char16_t* buffer, uint32_t maxChars) {
    if (buffer && maxChars)
        buffer[0] = 0;
    CtlDropListText text = {index, buffer, maxChars};
    FrameSendMessage(frameId, 77, &text, nullptr);
}

uint32_t CtlDropListGetItemValue(uint32_t frameId, uint32_t index) {
    CtlDropListValue value = {index, 0};
    FrameSendMessage(frameId, 78, &value, nullptr);
    return value.value;
}

void CtlDropListSetItemValue(uint32_t frameId, uint32_t index, uint32_t value) {
    CtlDropListValue record = {index, value};
    FrameSendMessage(frameId, 83, &record, nullptr);
}

bool CtlDropListIsOpen(uint32_t frameId) {
    ASSERTMSG(frameId, "frameId");
    return frameId && FrameGetChild(frameId, CTL_LIST) != 0;
}

void CtlDropListSetListExtent(uint32_t frameId, float extent) {
    FrameSendMessage(frameId, 80, &extent, nullptr);
}

uint32_t CtlDropListFindValue(uint32_t frameId, uint32_t value) {
    const uint32_t count = CtlDropListGetCount(frameId);
    for (uint32_t i = 0; i < count; ++i)
        if (CtlDropListGetItemValue(frameId, i) == value)
            return i;
    return NO_INDEX;
}

bool CtlDropListSelectValue(uint32_t frameId, uint32_t value) {
    const uint32_t index = CtlDropListFindValue(frameId, value);
    if (index == NO_INDEX)
        return false;
    FrameSendMessage(frameId, 81, (void*)(uintptr_t)index, nullptr);
    return true;
}

bool CtlDropListGetSelectedValue(uint32_t frameId, uint32_t* value) {
    const uint32_t index = CtlDropListGetSelection(frameId);
    if (index == NO_INDEX || index >= CtlDropListGetCount(frameId))
        return false;
    if (value)
        *value = CtlDropListGetItemValue(frameId, index);
    return true;
}
