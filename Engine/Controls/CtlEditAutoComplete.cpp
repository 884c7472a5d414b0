// CtlEditAutoComplete: an edit that proposes completions from its owner's candidate
// texts: while the user types, a popup list under the edit shows the candidates that
// begin with the typed text (ASCII case ignored), the first is completed into the edit
// with the completed tail selected, Up and Down walk the list, and a release of the left
// button over a candidate accepts it.
//
// Guarantees: candidates keep their ids (and their popup items) across updates of the
// list; the owner's packed texts are read within their total length only; the popup
// never outlives the edit's focus.
#include "Engine/Controls/CtlEditLocal.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t POPUP_STYLES = (uint32_t)FRAME_STYLE_POPUP | (uint32_t)FRAME_STYLE_EPHEMERAL |
                                  (uint32_t)FRAME_STYLE_PARENT_RELAYOUT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
// Items are created hidden, and Match alone decides whether an item is shown.
constexpr uint32_t ITEM_STYLES = (uint32_t)FRAME_STYLE_HIDDEN | CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE |
                                 CTL_TEXTSEL_STYLE_SINGLE_LINE | CTL_TEXTSEL_STYLE_SELECT_ON_HOVER;
constexpr uint32_t KEY_DOWN = 28, KEY_UP = 31;
constexpr uint32_t LIST_NOTIFY_ITEM = 6;
constexpr uint32_t ITEM_NOTIFY_ACTIVATED = 8, ITEM_NOTIFY_DECODED = 9;
constexpr uint32_t LIST_REMOVE = 72, LIST_RESORT = 81, LIST_SORT_HANDLER = 84, LIST_DESELECT = 86, LIST_SELECT = 88;

// One proposal, owned by the table of the edit's record. The popup's items are made from these, so
// the popup can be destroyed and rebuilt without asking the owner again.
struct Candidate {
    THashLink m_link; // first: the table finds it at offset 0
    TArray<char16_t> m_text;
    // Mark of the last update that listed this text. It is 0 or 1, and outside SetCandidates it
    // equals the record's own m_generation.
    uint32_t m_generation = 0;
    // Also the child code of the popup item, so an item is reached by this id and no frame id
    // needs to be kept here.
    int32_t m_id = 0;
    const char16_t* GetName() const { return m_text.Data(); }
};

struct CCtlEditAutoComplete {
    // The lone terminator makes m_typed a valid empty string, which OnTextChanged measures before
    // anything has been stored.
    explicit CCtlEditAutoComplete(uint32_t frameId) : m_frameId(frameId) { ArrayAdd(&m_typed, u'\0'); }
    ~CCtlEditAutoComplete() {
        // Each candidate is unlinked before it is deleted, and the head is read afresh every
        // round, so the table never points at freed memory.
        while (Candidate* c = m_table.Head()) {
            m_table.Remove(c);
            delete c;
        }
    }
    uint32_t m_frameId;
    // The edit's text as read at the start of the last OnTextChanged, before any completion. It
    // tells growing text from shrinking text, and it is what the edit gets back when Up or Down
    // leaves the list.
    TArray<char16_t> m_typed{128};
    // Only counts up, so an id is not handed out again: a text that is dropped and later offered
    // anew gets a new id.
    int32_t m_nextId = 0;
    THash<Candidate> m_table{0};
    uint32_t m_generation = 0;

    // Looked up on every call rather than stored, so a popup that has gone away reads as 0 instead
    // of a stale id.
    uint32_t Popup() const { return FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST); }
};

// The defaults are filled in before message 83 is sent to the edit, so a field that no handler
// writes keeps its default.
CtlEditAutoCompleteList ListRecord(uint32_t frameId) {
    CtlEditAutoCompleteList record = {CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100};
    FrameSendMessage(frameId, 83, nullptr, &record);
    return record;
}

// Leaves length + 1 units, terminated at both ends of the range: the first zero gives an empty
// string if nothing gets written, the last one closes a full read. For a length of 3, units 0 and
// 3 are set.
void EditText(uint32_t frameId, TArray<char16_t>* text) {
    const uint32_t length = CtlEditGetTextLength(frameId);
    ArraySetCount(text, length + 1);
    text->Data()[0] = 0;
    CtlEditGetText(frameId, text->Data(), length + 1);
    text->Data()[length] = 0;
}

// The result holds at least a terminator, even when the code has no item, so callers may read its
// first unit without testing the count.
void ItemText(uint32_t popup, int32_t code, TArray<char16_t>* text) {
    ArrayClear(text);
    if (const uint32_t item = CtlFrameListGetItemFrameId(popup, code))
        CtlTextSelectableGetText(item, text);
    if (!text->Count())
        ArrayAdd(text, u'\0');
}

// Shows an item whose text is decoded when it begins with the text, hides it otherwise.
void Match(uint32_t popup, int32_t code, const char16_t* text);

// The owner's candidates are plain texts, never coded strings: each item is given its
// text as it stands, which counts as decoded at once, so the item is placed and matched
// here rather than when a decode reports.
void AddItem(const CtlEditAutoCompleteList& record, uint32_t popup, const Candidate* c, const char16_t* current) {
    const uint32_t item = CtlFrameListAddItem(popup, ITEM_STYLES, c->m_id, record.itemProc, nullptr);
    if (!item)
        return;
    // The text has to be set before Match, which reads it back from the item.
    FrameSendMessage(item, 79, (void*)c->m_text.Data(), nullptr);
    FrameSendMessage(popup, LIST_RESORT, (void*)(intptr_t)c->m_id, nullptr);
    Match(popup, c->m_id, current);
}

void Match(uint32_t popup, int32_t code, const char16_t* text) {
    TArray<char16_t> itemText;
    ItemText(popup, code, &itemText);
    // An item without text yet keeps its present visibility. OnPopupNotify calls Match again once
    // the item reports its text.
    if (!itemText[0])
        return;
    // Only as many characters as the typed text has are compared: "ap" compares 2, so "Apple" is
    // shown and "Banana" is hidden. An empty typed text rules nothing out, which lets the popup
    // list every candidate.
    CtlFrameListShowItem(popup, code, StrCmpI(itemText.Data(), text, StrLen(text)) == 0);
}

void CreatePopup(CCtlEditAutoComplete* ac) {
    const uint32_t frameId = ac->m_frameId;
    // One popup per edit: callers test Popup() first, and a second call leaves the existing popup
    // untouched.
    if (ac->Popup()) {
        ErrAssertFailed("!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)", __FILE__, __LINE__);
        return;
    }
    const CtlEditAutoCompleteList record = ListRecord(frameId);
    // The popup itself is a scrolling view with the selectable list as its content. The rest of
    // the code addresses list messages to the popup's id.
    CtlViewFrameRecord content = {0, CtlFrameListSelectProc, nullptr};
    const uint32_t popup = FrameCreate(frameId, POPUP_STYLES, CHILD_CANDIDATE_LIST, record.listProc, &content, nullptr);
    if (!popup)
        return;
    FrameSetDepthLayer(popup, -1);
    TArray<char16_t> text;
    EditText(frameId, &text);
    for (const Candidate* c = ac->m_table.Head(); c; c = ac->m_table.Next(c))
        AddItem(record, popup, c, text.Data());
    FrameSendMessage(popup, LIST_SORT_HANDLER, (void*)CtlTextSelectableSortHandler, nullptr);
}

void DestroyPopup(const CCtlEditAutoComplete* ac) {
    if (const uint32_t popup = ac->Popup())
        FrameDestroy(popup);
}

// Merges the new list by mark and sweep. Say "apple" (id 0) and "banana" (id 1) carry mark 1 and
// the list is now "banana", "cherry": the new mark is 0, "banana" is re-marked and keeps id 1,
// "cherry" is added with id 2, and "apple", still marked 1, is removed. Without a popup only the
// table changes, and CreatePopup builds the items later.
void SetCandidates(CCtlEditAutoComplete* ac, const CtlEditAutoCompleteCandidates* list) {
    // Two values are enough, because the sweep leaves every survivor with the same mark.
    const uint32_t generation = !ac->m_generation;
    const uint32_t popup = ac->Popup();
    const CtlEditAutoCompleteList record = ListRecord(ac->m_frameId);
    TArray<char16_t> text, current;
    EditText(ac->m_frameId, &current);
    uint32_t at = 0;
    // With null texts or a zero total the loop does not run, so the sweep below empties the table.
    while (list->texts && at < list->totalChars) {
        CtlEditNextPackedText(list->texts, list->totalChars, &at, &text);
        if (!text[0])
            continue;
        // A text repeated within one list also ends here: its first occurrence was just added, so
        // the second only sets the same mark.
        if (Candidate* existing = HashFindString(&ac->m_table, text.Data())) {
            existing->m_generation = generation;
            continue;
        }
        Candidate* c = new Candidate;
        ArrayAssign(&c->m_text, text.Data(), text.Count());
        c->m_generation = generation;
        c->m_id = ac->m_nextId++;
        HashLinkInit(&c->m_link);
        ac->m_table.Add(c, StrHashI(c->m_text.Data()));
        if (popup)
            AddItem(record, popup, c, current.Data());
    }
    for (Candidate* c = ac->m_table.Head(); c;) {
        // Taken before c may be deleted, since the link lives inside the candidate.
        Candidate* next = ac->m_table.Next(c);
        if (c->m_generation != generation) {
            // The popup's id was read before items were added to it, so it is checked again. The
            // item is removed first because the message needs the candidate's id.
            if (popup && FrameIsValid(popup))
                FrameSendMessage(popup, LIST_REMOVE, (void*)(intptr_t)c->m_id, nullptr);
            ac->m_table.Remove(c);
            delete c;
        }
        c = next;
    }
    ac->m_generation = generation;
}

// Runs on each change of the edit's text in three steps: close, refilter or open the popup;
// complete the first shown candidate if the text grew; then remember the text. Text changed while
// the edit lacks focus opens no popup.
void OnTextChanged(CCtlEditAutoComplete* ac) {
    const uint32_t frameId = ac->m_frameId;
    TArray<char16_t> text;
    EditText(frameId, &text);
    const uint32_t length = StrLen(text.Data());
    if (!length && !FrameTestStyles(frameId, CTL_EDIT_STYLE_SUGGEST_EMPTY)) {
        DestroyPopup(ac);
    } else if (FrameHasFocus(frameId)) {
        if (const uint32_t popup = ac->Popup()) {
            for (const Candidate* c = ac->m_table.Head(); c; c = ac->m_table.Next(c))
                Match(popup, c->m_id, text.Data());
        } else {
            CreatePopup(ac);
        }
    }
    // Looked up again because the branches above may have created or destroyed the popup.
    if (const uint32_t popup = ac->Popup()) {
        // Completing only when the text grew lets the user delete. After "ap" is completed to
        // "apple", deleting the selected tail gives "ap" again; 2 is not greater than the
        // remembered 2, so the tail is not put back.
        if (length > StrLen(ac->m_typed.Data())) {
            uint32_t item = 0;
            int32_t code = 0;
            CtlFrameListGetRelativeShownItem(popup, CTL_FRAMELIST_FIRST, 0, &item, &code);
            TArray<char16_t> itemText;
            if (item)
                ItemText(popup, code, &itemText);
            const uint32_t itemLength = item ? StrLen(itemText.Data()) : 0;
            // The item must reach at least to the end of the typed text for the selection to make
            // sense. The whole text is replaced, so typing "ap" with "Apple" first gives "Apple"
            // in the candidate's own case, with characters 2 to 5 selected.
            if (item && itemLength >= length) {
                CtlEditSetText(frameId, itemText.Data());
                CtlEditSetSelection(frameId, itemLength, length); // the completed tail is selected
            }
        } else {
            FrameSendMessage(popup, LIST_DESELECT, nullptr, nullptr);
        }
    }
    // Stored last, since the test above needs the previous length. It is the text read on entry,
    // not the completed one, and the extra unit is the terminator.
    ArrayAssign(&ac->m_typed, text.Data(), length + 1);
}

void BringIntoView(uint32_t popup, uint32_t item) {
    FrameVec2 pos = {0, 0}, dims = {0, 0};
    FrameGetRectInfo(item, &pos, &dims, nullptr, nullptr); // the list is the view's content
    const FrameRect rect = {pos.x, pos.y, pos.x + dims.x, pos.y + dims.y};
    CtlViewEnsureVisible(popup, &rect);
}

// Walks the shown items as a ring with one extra stop for the typed text. With nothing selected,
// Down takes the first and Up the last; Down on the last item clears the selection and restores
// m_typed, and the next Down starts at the first again.
void OnUpDown(CCtlEditAutoComplete* ac, bool down) {
    const uint32_t popup = ac->Popup();
    if (!popup)
        return;
    const uint32_t frameId = ac->m_frameId;
    int32_t selected = 0;
    uint32_t item = 0;
    int32_t code = 0;
    if (CtlFrameListGetSelection(popup, &selected)) {
        CtlFrameListGetRelativeShownItem(popup, down ? CTL_FRAMELIST_AFTER : CTL_FRAMELIST_BEFORE, selected, &item,
                                         &code);
        if (!item) { // past either end: back to what the user typed
            FrameSendMessage(popup, LIST_DESELECT, nullptr, nullptr);
            CtlEditSetText(frameId, ac->m_typed.Data());
            return;
        }
    } else {
        CtlFrameListGetRelativeShownItem(popup, down ? CTL_FRAMELIST_FIRST : CTL_FRAMELIST_LAST, 0, &item, &code);
    }
    if (!item)
        return;
    FrameSendMessage(popup, LIST_SELECT, (void*)(intptr_t)code, nullptr);
    TArray<char16_t> text;
    ItemText(popup, code, &text);
    CtlEditSetText(frameId, text.Data());
    // Both ids were taken before the edit's text was set, so they are checked again before use.
    if (FrameIsValid(popup) && FrameIsValid(item))
        BringIntoView(popup, item);
}

// The list wraps an item's notification inside its own: the outer one must come from the popup,
// and the inner one carries the item's child code, which is the candidate's id.
void OnPopupNotify(CCtlEditAutoComplete* ac, const FrameMsgNotify* notify) {
    const uint32_t popup = ac->Popup();
    if (!popup || notify->childId != popup || notify->notifyId != LIST_NOTIFY_ITEM || !notify->notifyData)
        return;
    const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)notify->notifyData;
    if (item->notifyId == ITEM_NOTIFY_ACTIVATED) {
        TArray<char16_t> text;
        ItemText(popup, item->childCode, &text);
        const uint32_t frameId = ac->m_frameId;
        CtlEditSetText(frameId, text.Data());
        // The accepted text ends up selected as a whole: for "apple" the ends are 5 and 0.
        CtlEditSetSelection(frameId, StrLen(text.Data()), 0);
        // Comes last, because the text above is read from an item that goes away with the popup.
        DestroyPopup(ac);
    } else if (item->notifyId == ITEM_NOTIFY_DECODED && !item->notifyData) {
        // The same order as in AddItem, but matched against the edit's text of this moment, which
        // may have changed since the item was added.
        FrameSendMessage(popup, LIST_RESORT, (void*)(intptr_t)item->childCode, nullptr);
        TArray<char16_t> text;
        EditText(ac->m_frameId, &text);
        Match(popup, item->childCode, text.Data());
    }
}

void PlacePopup(const CCtlEditAutoComplete* ac) {
    const uint32_t popup = ac->Popup();
    if (!popup)
        return;
    const uint32_t frameId = ac->m_frameId;
    const CtlEditAutoCompleteList record = ListRecord(frameId);
    FrameVec2 dims = {0, 0};
    FrameGetRectInfo(frameId, nullptr, &dims, nullptr, nullptr);
    // The left edge moves in by leftInset, so the width shrinks by as much; rightExtension then
    // carries the right edge past the edit's.
    float width = dims.x - record.leftInset + record.rightExtension;
    width = width < 0 ? 0 : width;
    // Only the fitted height is used; the popup keeps the width computed above.
    const FrameVec2 size = FrameCalcFitDims(popup, FrameVec2{width, record.maxHeight});
    // The popup hangs from the edit's client area; place it against the edit's frame.
    const FrameRect border = FrameGetBorder(frameId);
    const FrameRect frame = FrameGetFrameRect(frameId);
    const float x = record.leftInset - border.left;
    // Heights grow upward, so a popup below the edit has a negative y. With no gaps, a border of 2
    // and a popup 80 high, y is -82. If the edit's bottom is at 100, 20 remain and it stays there;
    // at 50 the result is -30, so an edit 24 high gets y = 22 instead.
    float y = record.gapBelow - size.y - border.bottom;
    if (frame.bottom + record.gapBelow - size.y < 0) // it would leave the screen: above the edit
        y = dims.y + record.gapAbove - border.bottom;
    FrameMove(popup, FrameVec2{x, y}, FrameVec2{width, size.y});
}

} // namespace

// Layers completion over the plain edit, which GET_CLASS names as the base. Cases that break go on
// to FrameDefProc after their own work, while the arrow keys and the candidate message end here.
int32_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlEditProc;
            return 0;
        case FRAME_MSG_CREATE:
            // The slot holds the record from here until DESTROY takes it out and deletes it; an
            // occupied slot is not overwritten.
            if (!CtlRecordSlotFree(hdr, "!*hdr.param"))
                break;
            *hdr->param = new CCtlEditAutoComplete(frameId);
            break;
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CCtlEditAutoComplete>(hdr, "ptr");
            break;
        case FRAME_MSG_KEY_COMMAND: {
            const FrameMsgKey* key = (const FrameMsgKey*)msg;
            if (!key || (key->key != KEY_UP && key->key != KEY_DOWN))
                break;
            if (CCtlEditAutoComplete* ac = CtlRecord<CCtlEditAutoComplete>(hdr, "ptr"))
                OnUpDown(ac, key->key == KEY_DOWN);
            return 1; // consumed
        }
        case FRAME_MSG_FOCUS:
            if (CCtlEditAutoComplete* ac = CtlRecord<CCtlEditAutoComplete>(hdr, "ptr")) {
                // A null message means focus was lost. On gaining it, the popup opens at once only
                // with the suggest-empty style, and the Popup() test keeps CreatePopup from
                // asserting.
                if (!msg)
                    DestroyPopup(ac);
                else if (FrameTestStyles(frameId, CTL_EDIT_STYLE_SUGGEST_EMPTY) && !ac->Popup())
                    CreatePopup(ac);
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (CCtlEditAutoComplete* ac = CtlRecord<CCtlEditAutoComplete>(hdr, "ptr"); ac && msg)
                OnPopupNotify(ac, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_NOTIFY_SELF: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (result)
                *(uint32_t*)result = 0; // the edit's notifications still reach the parent
            if (notify && notify->notifyId == CTL_EDIT_NOTIFY_CHANGE && notify->childId == frameId)
                if (CCtlEditAutoComplete* ac = CtlRecord<CCtlEditAutoComplete>(hdr, "ptr"))
                    OnTextChanged(ac);
            // Handling the change can end with the edit itself destroyed, and then the message
            // must not be passed on.
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        // The only place that positions the popup; CreatePopup leaves that to this message.
        case FRAME_MSG_SIZE:
            if (const CCtlEditAutoComplete* ac = CtlRecord<CCtlEditAutoComplete>(hdr, "ptr"))
                PlacePopup(ac);
            break;
        case 82:
            // A null message changes nothing, unlike a list whose texts are null, which removes
            // every candidate.
            if (CCtlEditAutoComplete* ac = CtlRecord<CCtlEditAutoComplete>(hdr, "ptr"); ac && msg)
                SetCandidates(ac, (const CtlEditAutoCompleteCandidates*)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
