// CtlFrameList: a list of item frames, each known by its child code, stacked from the top
// down with the list's width and kept in the order a caller's sort handler gives; and the
// selectable list, which keeps one selected item and tells the items and the parent.
//
// The list holds no copy of its items: the children of its frame are the items, in their
// creation order, so an item destroyed from anywhere simply leaves the list. Sorting only
// reorders the children, and it is stable: items the handler finds equal keep their order.
// Every notification of an item from FRAME_NOTIFY_EX up reaches the list's parent wrapped
// in one notification, so the parent learns which item spoke.
#include "Engine/Controls/CtlLocal.h"

namespace {

// Message 71 adds both flags to whatever styles the caller asks for, so a caller of
// CtlFrameListAddItem need not pass them.
constexpr uint32_t ITEM_STYLES = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t NOTIFY_ITEM = FRAME_NOTIFY_EX;
// These two go from the selectable list up to its parent, with the item's code as the data. The 7
// that CtlFrameListSelectProc receives from an item travels the other way and asks for a
// selection, so the equal numbers must not be confused.
constexpr uint32_t NOTIFY_DESELECTED = 7;
constexpr uint32_t NOTIFY_SELECTED = 8;
constexpr unsigned ITEMS_GROWTH = 50;

struct CCtlFrameList {
    // Helpers look the children up through this id whenever they need them. No item id is stored
    // in the record, so none can go stale when an item is destroyed.
    uint32_t m_frameId = 0;
    // A null handler means the built-in behaviour: Layout stacks the items, Measure sums their
    // heights, and without a sort handler new items stay where creation put them.
    CtlFrameListLayoutHandler m_layoutHandler = nullptr;
    CtlFrameListMeasureHandler m_measureHandler = nullptr;
    CtlFrameListSortHandler m_sortHandler = nullptr;
};

struct CCtlFrameListSelect {
    uint32_t m_frameId = 0;
    // The code below counts only while this is set. A separate flag leaves the whole range of
    // codes, 0 and negatives included, open to items.
    uint32_t m_hasSelection = 0;
    int32_t m_selectedCode = 0;
};

uint32_t First(uint32_t listId) {
    return FrameGetRelative(listId, FRAME_REL_FIRST, 0);
}
uint32_t Last(uint32_t listId) {
    return FrameGetRelative(listId, FRAME_REL_LAST, 0);
}
uint32_t Next(uint32_t itemId) {
    return FrameGetRelative(0, FRAME_REL_NEXT, itemId);
}
uint32_t Prev(uint32_t itemId) {
    return FrameGetRelative(0, FRAME_REL_PREV, itemId);
}

// The items that take part in layout and measuring, in order.
void CollectItems(uint32_t listId, uint32_t styles, TArray<uint32_t>* items) {
    // Without the all-items style a hidden item is left out and the items below it close up. With
    // the style it keeps its place and its height although it is not shown.
    for (uint32_t item = First(listId); item; item = Next(item))
        if ((styles & CTL_FRAMELIST_STYLE_ALL_ITEMS) || FrameIsShown(item))
            ArrayAdd(items, item);
}

void Layout(const CCtlFrameList* list, uint32_t styles, const FrameMsgSize* size) {
    TArray<uint32_t> items{ITEMS_GROWTH};
    CollectItems(list->m_frameId, styles, &items);
    if (list->m_layoutHandler) {
        // A handler takes over completely: it gets the collected items in list order and has to
        // place them itself, since the stacking below is then skipped.
        list->m_layoutHandler(&items, size);
        return;
    }
    // The y axis points up, so stacking starts at the full height and subtracts. In a list 100
    // high, items 30 and 20 high land at y 70 and y 50. Items that do not fit go on to negative y;
    // nothing here shrinks them.
    float y = size->height;
    for (uint32_t item : items) {
        const float h = FrameCalcFitDims(item, FrameVec2{size->width, 0}).y;
        y -= h;
        FrameMove(item, FrameVec2{0, y}, FrameVec2{size->width, h});
    }
}

void Measure(const CCtlFrameList* list, uint32_t styles, const FrameMsgCalcSize* size) {
    TArray<uint32_t> items{ITEMS_GROWTH};
    CollectItems(list->m_frameId, styles, &items);
    // As with layout, the handler replaces the built-in sum and must write the answer itself. A
    // caller that sets its own layout handler usually needs a matching one here, or the size asked
    // for and the space used will differ.
    if (list->m_measureHandler) {
        list->m_measureHandler(&items, size);
        return;
    }
    FrameVec2 answer = {0, 0};
    for (uint32_t item : items) {
        // Items are measured against the offered width, the same way Layout measures them against
        // the final width. Two items of 80x20 and 120x30 give a height of 50 and a widest width of
        // 120.
        const FrameVec2 dims = FrameCalcFitDims(item, FrameVec2{size->maxDims.x, 0});
        answer.y += dims.y;
        if (dims.x > answer.x)
            answer.x = dims.x;
    }
    // Unless the list fits its width to the items, it claims all the width offered: with 200
    // offered, the example above answers 200 instead of 120.
    if (!(styles & CTL_FRAMELIST_STYLE_FIT_WIDTH))
        answer.x = size->maxDims.x;
    if (size->answer)
        *size->answer = answer;
}

// Walks the item from where it stands to where the handler puts it; true when it moved.
bool PlaceByWalking(CtlFrameListSortHandler sort, uint32_t item) {
    // The handler answers true when its first argument belongs strictly after its second. The walk
    // takes the rest of the list as already in order, so it can stop at the first item that need
    // not be passed. Moving 5 in the list 5, 2, 3, 7 passes 2 and 3, stops at 7 and gives 2, 3, 5,
    // 7.
    if (uint32_t next = Next(item); next && sort(item, next)) {
        uint32_t passed = next;
        for (uint32_t following = Next(passed); following && sort(item, following); following = Next(passed))
            passed = following;
        // Order value 0 places the item right after the given sibling and 1 right before it. The
        // item moves once, after the walk, so Next and Prev see an unchanged list while walking.
        FrameSetOrder(item, 0, passed);
        return true;
    }
    // Reached only when the item need not go down. The arguments are swapped here, because now the
    // question is whether the neighbour above belongs after the item; an equal neighbour stops the
    // walk.
    if (uint32_t prev = Prev(item); prev && sort(prev, item)) {
        uint32_t passed = prev;
        for (uint32_t earlier = Prev(passed); earlier && sort(earlier, item); earlier = Prev(passed))
            passed = earlier;
        FrameSetOrder(item, 1, passed);
        return true;
    }
    return false;
}

// A new item stands last; the ends are checked first, since lists are mostly filled in
// order, and only an item that belongs inside walks.
bool PlaceNew(CtlFrameListSortHandler sort, uint32_t listId, uint32_t item) {
    const uint32_t first = First(listId);
    // An empty list or an item that is the only child has nothing to be compared with.
    if (!first || first == item)
        return false;
    if (!sort(item, first)) {
        FrameSetOrder(item, 1, first);
        return true;
    }
    // The new item is the last child, so its previous sibling was the last one before it came. If
    // that one does not belong after the item, the item already stands right; otherwise
    // PlaceByWalking finds no next sibling and walks upwards.
    const uint32_t last = Prev(item);
    if (last && sort(last, item))
        return PlaceByWalking(sort, item);
    return false;
}

// Stops at 0 when the list ends early, which gives Sort short or empty runs at the tail without a
// separate length count.
uint32_t Advance(uint32_t item, unsigned count) {
    for (; item && count; --count)
        item = Next(item);
    return item;
}

// A stable bottom-up merge over the children themselves: runs of 1, 2, 4, ... items are
// merged pairwise, moving an item of the right run in front of the left run's item only
// when the handler puts the left one strictly after it.
bool Sort(CtlFrameListSortHandler sort, uint32_t listId) {
    bool moved = false;
    // Each pass doubles the run length. For 3, 1, 2 the first pass swaps 3 and 1 and leaves 2
    // alone, giving 1, 3, 2; the second merges the runs 1, 3 and 2 by moving 2 in front of 3.
    for (unsigned width = 1;; width *= 2) {
        unsigned pairs = 0;
        for (uint32_t c = First(listId); c;) {
            // c starts the left run, d the right run, and e is the first item after both. The
            // merge never moves e, so it remains a good starting point for the next pair even
            // after items before it have changed places.
            uint32_t d = Advance(c, width);
            const uint32_t e = Advance(d, width);
            ++pairs;
            // The merge ends when the left run is used up (c has reached d) or the right one is (d
            // is at e or at the end of the list). What remains is already in place.
            while (c != d && d && d != e) {
                if (sort(c, d)) {
                    // The next item has to be read before the move, because afterwards Next(d)
                    // would be c, an item of the left run.
                    const uint32_t after = Next(d);
                    FrameSetOrder(d, 1, c);
                    d = after;
                    moved = true;
                } else {
                    c = Next(c);
                }
            }
            c = e;
        }
        // A pass with a single pair has merged the whole list, so it is sorted; an empty list
        // makes no pair and ends here too. Five items take passes with 3, 2 and 1 pairs. The width
        // limit stops the doubling before it would wrap to 0.
        if (pairs <= 1 || width > 0x40000000u)
            break;
    }
    return moved;
}

// The item with the relation to the sibling (or the first or last item), or 0.
uint32_t Relative(uint32_t listId, uint32_t relation, int32_t siblingCode, bool shownOnly, bool* siblingMissing) {
    uint32_t item = 0;
    // The direction in which the search goes on when hidden items are to be skipped. It leads away
    // from the starting point: onwards from the first item, backwards from the last.
    uint32_t (*step)(uint32_t) = nullptr;
    *siblingMissing = false;
    switch (relation) {
        case CTL_FRAMELIST_AFTER:
        case CTL_FRAMELIST_BEFORE: {
            // A missing sibling is reported through the flag and not by a plain 0, since 0 is also
            // the ordinary answer for a sibling that stands at the end of the list.
            const uint32_t sibling = FrameGetChild(listId, siblingCode);
            if (!sibling) {
                *siblingMissing = true;
                return 0;
            }
            step = relation == CTL_FRAMELIST_AFTER ? Next : Prev;
            item = step(sibling);
            break;
        }
        case CTL_FRAMELIST_FIRST:
            item = First(listId);
            step = Next;
            break;
        case CTL_FRAMELIST_LAST:
            item = Last(listId);
            step = Prev;
            break;
        default:
            ErrAssertFailed("relation", __FILE__, __LINE__);
            return 0;
    }
    // If only hidden items lie in that direction, the walk runs off the end and the answer is 0.
    while (shownOnly && item && !FrameIsShown(item))
        item = step(item);
    return item;
}

} // namespace

int32_t CtlFrameListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlRecordSlotFree(hdr, "!*hdr.param")) {
                CCtlFrameList* list = new CCtlFrameList();
                list->m_frameId = frameId;
                *hdr->param = list;
            }
            return 0;
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CCtlFrameList>(hdr, "obj");
            return 0;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (notify->notifyId >= FRAME_NOTIFY_EX) {
                // The wrapper lives on the stack and is gone once the parent returns, so a parent
                // that wants the details later must copy them. Notifications below FRAME_NOTIFY_EX
                // stop here.
                CtlFrameListItemNotify item = {notify->childId, notify->childCode, notify->notifyId, notify->notifyData,
                                               notify->notifyParam};
                FrameNotifyParent(frameId, NOTIFY_ITEM, &item, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_SIZE:
        case FRAME_MSG_CALC_SIZE:
            break;
        default:
            // Messages outside the list's own range leave before the record is looked up. A new
            // message number has to be let through here as well as added to the switch below.
            if (hdr->msgId < 70 || hdr->msgId > 85)
                return 0; // a root class: nothing passes on
            break;
    }
    CCtlFrameList* list = CtlRecord<CCtlFrameList>(hdr, "obj");
    if (!list)
        return 0;

    switch (hdr->msgId) {
        case FRAME_MSG_SIZE:
            Layout(list, hdr->styles, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            Measure(list, hdr->styles, (const FrameMsgCalcSize*)msg);
            break;
        case 70:
            FrameDestroyChildren(frameId);
            break;
        case 71: {
            const CtlFrameListItemCreate* create = (const CtlFrameListItemCreate*)msg;
            ASSERTMSG(create, "msg");
            if (!create)
                break;
            const uint32_t item = FrameCreate(frameId, create->styles | ITEM_STYLES, create->code, create->frameProc,
                                              create->createParam, nullptr);
            // The list keeps the handler, so an item whose creation sorted the list
            // again cannot leave it behind.
            if (item && list->m_sortHandler && PlaceNew(list->m_sortHandler, frameId, item))
                FrameInvalidateLayout(frameId);
            if (result)
                *(uint32_t*)result = item;
            break;
        }
        case 72: {
            // The code travels in the message pointer itself, as it does for the other messages
            // that take only a code.
            const uint32_t item = FrameGetChild(frameId, (int32_t)(intptr_t)msg);
            ASSERTMSG(item, "itemFrameId");
            if (item)
                FrameDestroy(item);
            break;
        }
        // 73 looks at all the children, 74 only at shown ones. Otherwise the two are the same
        // query.
        case 73:
        case 74: {
            const CtlFrameListRelative* query = (const CtlFrameListRelative*)msg;
            ASSERTMSG(query, "msg");
            if (!query)
                break;
            bool siblingMissing = false;
            const uint32_t item =
                Relative(frameId, query->relation, query->siblingCode, hdr->msgId == 74, &siblingMissing);
            if (siblingMissing)
                ErrAssertFailed("siblingFrameId", __FILE__, __LINE__);
            // Both outputs are optional and are written even when nothing is found. Code 0 may
            // then mean either an item with that code or no item, so a caller that must know the
            // difference has to ask for the frame id.
            if (query->itemFrameId)
                *query->itemFrameId = item;
            if (query->code)
                *query->code = item ? FrameGetCode(item) : 0;
            break;
        }
        // A missing item is a normal answer of 0 here and raises no assertion, which makes this
        // the message for testing whether a code is in the list.
        case 75:
            if (result)
                *(uint32_t*)result = FrameGetChild(frameId, (int32_t)(intptr_t)msg);
            break;
        case 76: {
            ASSERTMSG(result, "itemRect");
            const uint32_t item = FrameGetChild(frameId, (int32_t)(intptr_t)msg);
            if (!result || !item)
                break;
            FrameVec2 pos = {}, dims = {}, parentDims = {};
            FrameGetRectInfo(item, &pos, &dims, &parentDims, nullptr);
            FrameVec2 root = {};
            // The item's position is relative to the list, so its lower left corner is mapped from
            // the list to the root and the item's size is added to it. An item at 0, 70 sized
            // 200x30, in an unscaled list whose origin is at 10, 20, gives 10, 90, 210, 120.
            FrameMapPoint(&root, frameId, pos, 0);
            *(FrameRect*)result = FrameRect{root.x, root.y, root.x + dims.x, root.y + dims.y};
            break;
        }
        // Hidden items count as well: a list whose items are all hidden is not empty.
        case 77:
            ASSERTMSG(result, "isEmpty");
            if (result)
                *(uint32_t*)result = First(frameId) ? 0 : 1;
            break;
        // An item that does not exist gives the same 0 as a hidden one.
        case 78: {
            ASSERTMSG(result, "isShown");
            const uint32_t item = FrameGetChild(frameId, (int32_t)(intptr_t)msg);
            if (result)
                *(uint32_t*)result = item && FrameIsShown(item) ? 1 : 0;
            break;
        }
        case 79: {
            const CtlFrameListMove* move = (const CtlFrameListMove*)msg;
            ASSERTMSG(move, "msg");
            const uint32_t item = move ? FrameGetChild(frameId, move->code) : 0;
            ASSERTMSG(!move || item, "itemFrameId");
            if (!item)
                break;
            // Only after and before need a sibling. For front and end it stays 0, and
            // FrameSetOrder is then given no item to stand next to.
            const uint32_t sibling =
                move->relation <= CTL_FRAMELIST_BEFORE ? FrameGetChild(frameId, move->siblingCode) : 0;
            if (move->relation <= CTL_FRAMELIST_BEFORE && !sibling) {
                ErrAssertFailed("siblingFrameId", __FILE__, __LINE__);
                break;
            }
            // The relation is the index, and the mask keeps it within the four entries. The sort
            // handler is not asked, so a manual move can break the sorted order that PlaceNew and
            // PlaceByWalking build on until message 80 sorts again.
            static const uint32_t s_where[] = {0, 1, 0, 1}; // after, before, front, end
            FrameSetOrder(item, s_where[move->relation & 3], sibling);
            FrameInvalidateLayout(frameId);
            break;
        }
        // Sorts the whole list again, for when the keys of several items have changed. The layout
        // is redone only if an item really moved.
        case 80:
            if (!list->m_sortHandler)
                ErrAssertFailed("m_sortHandler", __FILE__, __LINE__);
            else if (Sort(list->m_sortHandler, frameId))
                FrameInvalidateLayout(frameId);
            break;
        // Puts one item back in order after its key has changed, which is cheaper than a full sort
        // but needs the others to be in order already. Without a sort handler it does nothing.
        case 81: {
            const uint32_t item = FrameGetChild(frameId, (int32_t)(intptr_t)msg);
            ASSERTMSG(item, "itemFrameId");
            if (item && list->m_sortHandler && PlaceByWalking(list->m_sortHandler, item))
                FrameInvalidateLayout(frameId);
            break;
        }
        // The handler itself travels in the message pointer, and null brings the stacking back.
        // Setting the handler that is already there costs no new layout.
        case 82:
            if ((CtlFrameListLayoutHandler)msg != list->m_layoutHandler) {
                list->m_layoutHandler = (CtlFrameListLayoutHandler)msg;
                FrameInvalidateLayout(frameId);
            }
            break;
        case 83:
            if ((CtlFrameListMeasureHandler)msg != list->m_measureHandler) {
                list->m_measureHandler = (CtlFrameListMeasureHandler)msg;
                // A new measure handler can change the size the list asks for, so a resize is
                // requested and not just a new layout.
                FrameRequestResize(frameId);
            }
            break;
        case 84:
            if ((CtlFrameListSortHandler)msg != list->m_sortHandler) {
                list->m_sortHandler = (CtlFrameListSortHandler)msg;
                // Sorting at once sets up the order that placing later items relies on. Clearing
                // the handler leaves the items as they stand.
                if (list->m_sortHandler && Sort(list->m_sortHandler, frameId))
                    FrameInvalidateLayout(frameId);
            }
            break;
        case 85: {
            const CtlFrameListShow* show = (const CtlFrameListShow*)msg;
            const uint32_t item = show ? FrameGetChild(frameId, show->code) : 0;
            ASSERTMSG(item, "itemFrameId");
            if (!item)
                break;
            const bool was = FrameIsShown(item);
            FrameShow(item, show->show);
            // The state is read again after the call, so that showing an item already shown costs
            // nothing. With the all-items style the item takes the same room either way, and
            // neither size nor layout changes.
            if (!(hdr->styles & CTL_FRAMELIST_STYLE_ALL_ITEMS) && was != FrameIsShown(item)) {
                FrameRequestResize(frameId);
                FrameInvalidateLayout(frameId);
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

namespace {

void Deselect(CCtlFrameListSelect* sel) {
    if (!sel->m_hasSelection)
        return;
    // Cleared before the item and the parent are told, so a query made from either of them finds
    // no selection, and a nested call returns at once. The code is left in place because the
    // notification below still needs it.
    sel->m_hasSelection = 0;
    const uint32_t item = FrameGetChild(sel->m_frameId, sel->m_selectedCode);
    ASSERTMSG(item, "itemFrameId");
    if (item)
        CtlSendMsg70(item);
    FrameNotifyParent(sel->m_frameId, NOTIFY_DESELECTED, (void*)(intptr_t)sel->m_selectedCode, nullptr);
}

void Select(CCtlFrameListSelect* sel, int32_t code) {
    // Selecting the selected item again is silent: neither the item nor the parent hears of it.
    if (sel->m_hasSelection && sel->m_selectedCode == code)
        return;
    // Copied out of the record, because the record dies with the list and the checks below must
    // still have an id to ask about.
    const uint32_t listId = sel->m_frameId;
    const uint32_t item = FrameGetChild(listId, code);
    if (!item) {
        // Selecting nothing would leave a selection no item answers for.
        ErrAssertFailed("itemFrameId", __FILE__, __LINE__);
        return;
    }
    // The old selection ends before the new one begins. Going from code 3 to code 5, the parent
    // first gets 7 with 3 and then 8 with 5.
    Deselect(sel);
    if (!FrameIsValid(listId))
        return; // the parent destroyed the list on the deselection
    // Stored before the item is told, so a query made while the item handles its message already
    // gives the new code.
    sel->m_hasSelection = 1;
    sel->m_selectedCode = code;
    if (!FrameIsShown(item))
        ErrAssertFailed("FrameIsShown(itemFrameId)", __FILE__, __LINE__);
    CtlSendMsg71Value(item, 0);
    if (FrameIsValid(listId))
        FrameNotifyParent(listId, NOTIFY_SELECTED, (void*)(intptr_t)code, nullptr);
}

// The selected item leaves (destroyed or hidden): its next shown neighbour, else the one
// before it, takes the selection when the style keeps one.
void SelectionGoes(CCtlFrameListSelect* sel, uint32_t styles) {
    if (!sel->m_hasSelection)
        return;
    const uint32_t item = FrameGetChild(sel->m_frameId, sel->m_selectedCode);
    uint32_t successor = 0;
    if ((styles & CTL_FRAMELIST_STYLE_KEEP_SELECTION) && item) {
        // This has to run while the item is still in the list, since its neighbours are found
        // through it. With B selected in A, B, C, D and C hidden, D takes over; had D been hidden
        // too, A would.
        for (uint32_t next = Next(item); next && !successor; next = Next(next))
            if (FrameIsShown(next))
                successor = next;
        for (uint32_t prev = Prev(item); prev && !successor; prev = Prev(prev))
            if (FrameIsShown(prev))
                successor = prev;
    }
    // Select also deselects the leaving item, so both branches tell it and the parent that its
    // selection is over.
    if (successor)
        Select(sel, FrameGetCode(successor));
    else
        Deselect(sel);
}

} // namespace

int32_t CtlFrameListSelectProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlFrameListProc;
            return 0;
        case FRAME_MSG_CREATE:
            if (CtlRecordSlotFree(hdr, "!*hdr.param")) {
                CCtlFrameListSelect* sel = new CCtlFrameListSelect();
                sel->m_frameId = frameId;
                *hdr->param = sel;
            }
            // The message goes on so that CtlFrameListProc, named as the base above, can make its
            // own record for the items' side of the work.
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CCtlFrameListSelect>(hdr, "obj");
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_NOTIFY:
        case 70:
        case 71:
        case 72:
        case 85:
        case 86:
        case 87:
        case 88:
            break;
        default:
            return FrameDefProc(hdr, msg, result);
    }
    CCtlFrameListSelect* sel = CtlRecord<CCtlFrameListSelect>(hdr, "obj");
    if (!sel)
        return FrameDefProc(hdr, msg, result);

    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            // An item asks to be selected. This and 6 end here, so the base does not wrap them for
            // the parent, which hears of the change through the selection notifications instead.
            if (notify->notifyId == 7) {
                Select(sel, notify->childCode);
                return 0;
            }
            if (notify->notifyId == 6) {
                if (sel->m_hasSelection && sel->m_selectedCode == notify->childCode)
                    SelectionGoes(sel, hdr->styles);
                return 0;
            }
            break;
        }
        case 70:
            // Done before the base destroys the children, while the selected item can still be
            // found and told.
            Deselect(sel);
            break;
        case 71: {
            // The base has to create the item first; its id comes back through result, which is
            // where the selection below gets it.
            const int32_t rc = FrameDefProc(hdr, msg, result);
            const uint32_t item = result ? *(uint32_t*)result : 0;
            // True only when the new item is the sole child, so a list that has been emptied
            // selects its first new item again.
            if ((hdr->styles & CTL_FRAMELIST_STYLE_SELECT_FIRST) && item && First(frameId) == item && !Next(item))
                Select(sel, FrameGetCode(item));
            return rc;
        }
        case 72:
            // The selection moves on before the base destroys the item. Removing another item
            // leaves the selection alone.
            if (sel->m_hasSelection && sel->m_selectedCode == (int32_t)(intptr_t)msg)
                SelectionGoes(sel, hdr->styles);
            break;
        case 85: {
            const CtlFrameListShow* show = (const CtlFrameListShow*)msg;
            // Only hiding the selected item matters. This too comes before the base acts, and
            // showing an item never selects it.
            if (show && !show->show && sel->m_hasSelection && sel->m_selectedCode == show->code)
                SelectionGoes(sel, hdr->styles);
            break;
        }
        case 86:
            Deselect(sel);
            return 0;
        case 87:
            ASSERTMSG(result, "selection");
            // After a deselection the code is still that of the last selected item, so the flag
            // has to be read first.
            if (result)
                *(CtlFrameListSelection*)result = CtlFrameListSelection{sel->m_hasSelection, sel->m_selectedCode};
            return 0;
        case 88:
            Select(sel, (int32_t)(intptr_t)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

uint32_t CtlFrameListAddItem(uint32_t frameId, uint32_t styles, int32_t code, FrameProc frameProc, void* createParam) {
    // The record is on the stack, which is enough because the message is handled before the call
    // returns. An id of 0 means no item was made.
    CtlFrameListItemCreate create = {styles, code, frameProc, createParam};
    uint32_t item = 0;
    FrameSendMessage(frameId, 71, &create, &item);
    return item;
}

void CtlFrameListGetRelativeItem(uint32_t frameId, uint32_t relation, int32_t siblingCode, uint32_t* itemFrameId,
                                 int32_t* code) {
    // Either output pointer may be null when the caller wants only the other value.
    CtlFrameListRelative query = {relation, siblingCode, itemFrameId, code};
    FrameSendMessage(frameId, 73, &query, nullptr);
}

void CtlFrameListGetRelativeShownItem(uint32_t frameId, uint32_t relation, int32_t siblingCode, uint32_t* itemFrameId,
                                      int32_t* code) {
    CtlFrameListRelative query = {relation, siblingCode, itemFrameId, code};
    FrameSendMessage(frameId, 74, &query, nullptr);
}

uint32_t CtlFrameListGetItemFrameId(uint32_t frameId, int32_t code) {
    // The code is widened with its sign, so negative codes come out unchanged when the list casts
    // them back.
    return CtlQueryMsg75Value(frameId, (uintptr_t)(intptr_t)code);
}

void CtlFrameListGetItemRect(uint32_t frameId, int32_t code, FrameRect* rect) {
    ASSERTMSG(rect, "itemRect");
    if (!rect)
        return;
    *rect = FrameRect{};
    // The list writes nothing when the code is unknown, so the caller then sees the rectangle
    // cleared above.
    FrameSendMessage(frameId, 76, (void*)(intptr_t)code, rect);
}

void CtlFrameListMoveItem(uint32_t frameId, int32_t code, uint32_t relation, int32_t siblingCode) {
    CtlFrameListMove move = {code, relation, siblingCode};
    FrameSendMessage(frameId, 79, &move, nullptr);
}

void CtlFrameListShowItem(uint32_t frameId, int32_t code, int show) {
    CtlFrameListShow record = {code, show};
    FrameSendMessage(frameId, 85, &record, nullptr);
}

uint32_t CtlFrameListGetSelection(uint32_t frameId, int32_t* selectedCode) {
    ASSERTMSG(selectedCode, "selectedCode");
    // Zeroed first, so a frame that does not answer reads as having no selection.
    CtlFrameListSelection selection = {};
    FrameSendMessage(frameId, 87, nullptr, &selection);
    if (selectedCode)
        *selectedCode = selection.code;
    return selection.hasSelection;
}
