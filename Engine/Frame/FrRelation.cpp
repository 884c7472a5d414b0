// FrRelation: the frame tree: parent links, the child list (creation order) and the
// depth list (drawing and hit-testing order), the lookups by child code and by control
// name, the top-level frames (popups and overlays) with the active-popup order, and
// walks that survive the tree changing under them.
//
// Guarantees: every child list entry with a null parent link is a walk's position
// marker and no walk or lookup returns one; a frame leaves every list and table before
// its record is freed; a popup's own registration reaches none of its procedures,
// because its classes are not dispatchable yet.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"

namespace {

// One node stands for each registered popup or overlay. InitStyles allocates it and
// DestroyTopLevel frees it; the node only points at the frame and does not own it.
struct TopLevelNode {
    Frame* frame; // the table's key
    THashLink hashLink;
    TLink activeLink; // popups only: the active list
};

// The tables and the active list are function-local statics, built on first use, so no caller
// depends on the order in which globals are initialised.
THash<FrRelationPart>& CodeTable() {
    static THash<FrRelationPart> s_codeTable(offsetof(FrRelationPart, m_codeLink));
    return s_codeTable;
}
THash<FrRelationPart>& NameTable() {
    static THash<FrRelationPart> s_nameTable(offsetof(FrRelationPart, m_nameLink));
    return s_nameTable;
}
THash<TopLevelNode>& PopupTable() {
    static THash<TopLevelNode> s_popupTable(offsetof(TopLevelNode, hashLink));
    return s_popupTable;
}
THash<TopLevelNode>& OverlayTable() {
    static THash<TopLevelNode> s_overlayTable(offsetof(TopLevelNode, hashLink));
    return s_overlayTable;
}
TList<TopLevelNode>& ActivePopups() { // bottom-most first
    static TList<TopLevelNode> s_active(LIST_OFFSET(TopLevelNode, activeLink));
    return s_active;
}

// Lookup key shared by the code table and the name table: word holds the child code cast to
// unsigned in one and the name hash in the other.
struct PairKey {
    const void* parent;
    uint32_t word;
};
uint32_t PairHash(const void* parent, uint32_t word) {
    // Both parts are widened to 64 bits so that every hashed byte is defined. Hashing a PairKey
    // directly could take in its padding, and equal keys might then hash differently.
    const uint64_t words[2] = {(uint64_t)(uintptr_t)parent, word};
    return HashKeyBytes(words, sizeof(words));
}
uint32_t PtrHash(const void* p) {
    const uint64_t word = (uint64_t)(uintptr_t)p;
    return HashKey8(word);
}

FrRelationPart* FindCode(const Frame* parent, int32_t code) {
    THashKeyVal<PairKey> key = {{parent, (uint32_t)code}, PairHash(parent, (uint32_t)code)};
    // The hash alone can collide, so parent and code are both compared. Negative codes work
    // because adding and finding use the same unsigned cast: -1 is 0xFFFFFFFF in both.
    return CodeTable().Find<PairKey>(key, [](const FrRelationPart* e, const PairKey& k) {
        return e->m_parent == k.parent && (uint32_t)e->m_childCode == k.word;
    });
}
// Compares hashes, not name text, so two names with the same hash under one parent count as the
// same name.
FrRelationPart* FindName(const Frame* parent, uint32_t nameHash) {
    THashKeyVal<PairKey> key = {{parent, nameHash}, PairHash(parent, nameHash)};
    return NameTable().Find<PairKey>(key, [](const FrRelationPart* e, const PairKey& k) {
        return e->m_parent == k.parent && e->m_nameHash == k.word;
    });
}
TopLevelNode* FindNode(const THash<TopLevelNode>& table, const Frame* frame) {
    THashKeyVal<const Frame*> key = {frame, PtrHash(frame)};
    return table.Find<const Frame*>(key, [](const TopLevelNode* e, const Frame* const& k) { return e->frame == k; });
}

bool IsMarker(const FrRelationPart* part) {
    // The root has no parent either, but Link puts it in no child list, so within a list a null
    // parent can only mean a marker.
    return !part->m_parent;
}

// The list of a relation code: true for the depth list.
bool IsDepthCode(uint32_t relation) {
    return relation == FRAME_REL_FIRST_DEPTH || relation == FRAME_REL_NEXT_DEPTH || relation == FRAME_REL_PREV_DEPTH ||
           relation == FRAME_REL_LAST_DEPTH;
}
bool IsForwardCode(uint32_t relation) {
    return relation == FRAME_REL_FIRST_DEPTH || relation == FRAME_REL_FIRST || relation == FRAME_REL_NEXT_DEPTH ||
           relation == FRAME_REL_NEXT;
}
bool IsStepCode(uint32_t relation) { // counts from a place, not from an end
    return relation == FRAME_REL_NEXT_DEPTH || relation == FRAME_REL_PREV_DEPTH || relation == FRAME_REL_NEXT ||
           relation == FRAME_REL_PREV;
}

// The first non-marker from `from` (inclusive) in the walk's direction.
FrRelationPart* SkipMarkers(TList<FrRelationPart>& list, FrRelationPart* from, bool forward) {
    while (from && IsMarker(from))
        from = forward ? list.Next(from) : list.Prev(from);
    return from;
}

// The entry a relation code gives in the parent's lists, counting from `place` (an
// entry of that list, a marker or a frame) for the step codes.
FrRelationPart* Resolve(FrRelationPart* parent, uint32_t relation, FrRelationPart* place) {
    if (relation > FRAME_REL_LAST_DEPTH) {
        ASSERTMSG(false, "No valid case for switch variable 'relation'");
        return nullptr;
    }
    TList<FrRelationPart>& list = IsDepthCode(relation) ? parent->m_depthList : parent->m_childList;
    const bool forward = IsForwardCode(relation);
    FrRelationPart* start;
    // A step code whose place is not linked starts at the end of the list instead. A fresh walk
    // marker relies on this: its first "next" step gives the first child, its first "previous"
    // step the last.
    if (IsStepCode(relation) && place && list.IsLinked(place))
        start = forward ? list.Next(place) : list.Prev(place);
    else
        start = forward ? list.Head() : list.Tail();
    return SkipMarkers(list, start, forward);
}

// Keeps the depth list in ascending depth, with equal depths in order of insertion. With depths 0,
// 0, 2 in the list, a new 0 goes in front of the 2 and becomes third. The node must not be in the
// list yet.
void DepthInsert(FrRelationPart* parent, FrRelationPart* node) {
    TList<FrRelationPart>& list = parent->m_depthList;
    FrRelationPart* at = list.Head();
    for (; at; at = list.Next(at)) {
        ASSERTMSG(at != node, "node != existingNode");
        // A marker's depth says nothing about its place, so markers are passed over; if no deeper
        // frame is found, at ends null and the node goes to the tail.
        if (!IsMarker(at) && at->m_depth > node->m_depth)
            break;
    }
    list.LinkBefore(node, at);
}

// The tooltip is recognised only by its place in the tree: the child of the root with code -1.
// Activate uses it to keep that frame above the other popups.
Frame* Tooltip() {
    Frame* root = RootFrame();
    if (!root)
        return nullptr;
    FrRelationPart* part = FindCode(root, -1);
    return part ? part->Owner() : nullptr;
}

void SendActivate(Frame* frame, uint32_t on) {
    // The flag travels as the value of the pointer argument; it is not an address to read through.
    FrameDispatch(frame, FRAME_MSG_ACTIVATE, (void*)(uintptr_t)on, nullptr);
}

// The five steps; the node's frame is alive while it is registered.
void Activate(TopLevelNode* node) {
    TList<TopLevelNode>& list = ActivePopups();
    // The frame pointer is copied first because the message below can free the node, and the frame
    // is then the only key left to look it up again.
    Frame* const frame = node->frame;
    if (TopLevelNode* top = list.Tail())
        SendActivate(top->frame, 0);
    // The message may have run procedures that unregistered the node.
    node = FindNode(PopupTable(), frame);
    if (!node)
        return;
    // Remembers the neighbour underneath before any relinking; comparing it afterwards shows
    // whether the order really changed, so an unchanged order triggers no redraw.
    TopLevelNode* const below = list.Prev(node);
    Frame* const tooltip = Tooltip();
    const FrameHooks* hooks = FrameGetHooks();
    if (frame == tooltip) {
        if (list.Tail() != node)
            list.LinkBefore(node, nullptr);
    } else if (hooks->isDragFrame(frame)) {
        TopLevelNode* top = list.Tail();
        TopLevelNode* second = top ? list.Prev(top) : nullptr;
        if (second && second != node)
            list.LinkBefore(second, nullptr);
    } else {
        // An ordinary popup goes directly above the highest other ordinary popup, so the tooltip
        // and drag frames stay on top. From A, B, drag, tooltip, activating A passes over the last
        // two, stops at B and gives B, A, drag, tooltip. If no other ordinary popup exists, the
        // node stays where it is.
        TopLevelNode* at = list.Tail();
        while (at && (at == node || at->frame == tooltip || hooks->isDragFrame(at->frame)))
            at = list.Prev(at);
        if (at)
            list.LinkAfter(node, at);
    }
    // Decided before the message is sent, since a procedure may unregister the popup; the node
    // must not be touched after that.
    const bool changed = list.Prev(node) != below;
    SendActivate(frame, 1);
    if (changed)
        hooks->drawOrderDirty();
}

} // namespace

// ---- the part -------------------------------------------------------------------------------------

FrRelationPart::FrRelationPart() {
    // The lists must know which link member they use before the first child is linked, so the
    // offsets are set on construction.
    m_childList.SetLinkOffset(LIST_OFFSET(FrRelationPart, m_childLink));
    m_depthList.SetLinkOffset(LIST_OFFSET(FrRelationPart, m_depthLink));
    HashLinkInit(&m_codeLink);
    HashLinkInit(&m_nameLink);
}

Frame* FrRelationPart::GetParent() const {
    return m_parent;
}

// Enters the frame in its parent's two lists and in the tables. A frame without a parent is the
// root and must be linked while the code table is empty, because RootFrame takes that table's
// head.
void FrRelationPart::Link(Frame* parent, int32_t childCode, const char16_t* controlName) {
    m_parent = parent;
    m_childCode = childCode;
    m_nameHash = controlName ? StrHashI(controlName) : 0;
    // Set before DepthInsert, which reads it to choose the place; a new frame thus starts behind
    // its siblings of depth 0 and below.
    m_depth = 0;
    if (m_parent) {
        m_parent->relation.m_childList.LinkBefore(this);
        DepthInsert(&m_parent->relation, this);
    } else {
        ASSERTMSG(!CodeTable().Head(), "m_keyCode.m_parent || !s_codeTable.Head()");
    }
    CodeTable().Add(this, PairHash(m_parent, (uint32_t)m_childCode));
    // The first child to use a name keeps it. A later sibling with the same name hash is not
    // entered, and its name link stays unlinked, which Unlink checks for.
    if (controlName && !FindName(m_parent, m_nameHash))
        NameTable().Add(this, PairHash(m_parent, m_nameHash));
}

void FrRelationPart::InitStyles() {
    Frame* frame = Owner();
    const bool popup = (frame->styles & FRAME_STYLE_POPUP) != 0;
    const bool overlay = (frame->styles & FRAME_STYLE_OVERLAY) != 0;
    ASSERTMSG(!(popup && overlay), "A frame cannot be both a popup and an overlay.");
    if (overlay) {
        TopLevelNode* node = new TopLevelNode{frame, {}, {}};
        HashLinkInit(&node->hashLink);
        OverlayTable().Add(node, PtrHash(frame));
    }
    if (popup) {
        TopLevelNode* node = new TopLevelNode{frame, {}, {}};
        HashLinkInit(&node->hashLink);
        // The node must be in both the table and the active list before Activate runs, because
        // Activate looks it up again by frame and gives up if it is missing.
        PopupTable().Add(node, PtrHash(frame));
        ActivePopups().LinkBefore(node, nullptr);
        Activate(node);
    }
}

// Takes the frame out of the popup or overlay table. It has to run before Unlink, which asserts
// that neither table still holds the frame.
void FrRelationPart::DestroyTopLevel() {
    Frame* frame = Owner();
    if (frame->styles & FRAME_STYLE_POPUP) {
        TopLevelNode* node = FindNode(PopupTable(), frame);
        ASSERTMSG(node, "thisNode");
        if (node && ActivePopups().Tail() == node) {
            SendActivate(frame, 0);
            // The deactivation message can run code that unregisters this popup, so the old
            // pointer is dropped and the node looked up afresh.
            node = FindNode(PopupTable(), frame);
        }
        if (node) {
            // Tested again after the message, as the order may have changed meanwhile. Only the
            // removal of the top popup passes activation to the one below.
            const bool wasTop = ActivePopups().Tail() == node;
            TopLevelNode* below = ActivePopups().Prev(node);
            // The popup below is remembered by id, not by pointer, so it can be validated after
            // the hook has run; 0 means that nobody is to be activated.
            const uint32_t belowId = below && wasTop ? below->frame->msg.m_id : 0;
            PopupTable().Remove(node);
            delete node; // its link leaves the active list
            FrameGetHooks()->drawOrderDirty();
            if (belowId && Frame::Validate(belowId))
                SendActivate(g_frameIds.GetRef(belowId), 1);
        }
    }
    if (frame->styles & FRAME_STYLE_OVERLAY) {
        TopLevelNode* node = FindNode(OverlayTable(), frame);
        ASSERTMSG(node, "thisNode");
        if (node) {
            OverlayTable().Remove(node);
            delete node;
        }
    }
}

void FrRelationPart::Unlink() {
    Frame* frame = Owner();
    ASSERTMSG(!m_parent || m_parent->relation.m_childList.IsLinked(this),
              "!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this)");
    ASSERTMSG(!m_parent || m_parent->relation.m_depthList.IsLinked(this),
              "!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this)");
    ASSERTMSG(!FindNode(OverlayTable(), frame), "!s_overlayTable.Find(this)");
    ASSERTMSG(!FindNode(PopupTable(), frame), "!s_popupTable.Find(this)");
    // The links are tested first because an entry may be absent: a frame without a name, or with
    // one a sibling already held, was never in the name table.
    if (m_codeLink.m_linkToFull.IsLinked())
        CodeTable().Remove(this);
    if (m_nameLink.m_linkToFull.IsLinked())
        NameTable().Remove(this);
    m_childLink.Unlink();
    m_depthLink.Unlink();
    // Cleared last: while still in a list, a frame with a null parent would pass for a marker.
    m_parent = nullptr;
}

// ---- walks ---------------------------------------------------------------------------------------

Frame* RootFrame() {
    // Holds because Link enters the root into the empty table, ahead of every other frame. With no
    // frames at all this asserts and returns null.
    FrRelationPart* head = CodeTable().Head();
    ASSERTMSG(head, "s_codeTable.Head()");
    return head ? head->Owner() : nullptr;
}

// Makes a part usable as a walk position, or resets a used one: the null parent marks it, and
// being unlinked makes the next step start from an end.
void FrameRelationMarkerInit(FrRelationPart* marker) {
    marker->m_childLink.Unlink();
    marker->m_depthLink.Unlink();
    marker->m_parent = nullptr;
    marker->m_depth = 0;
}

// Gives the next child of frame and leaves the marker as the place to continue from. Here frame is
// the parent for step codes too, unlike in FrameRelationGet.
Frame* FrameRelationStep(Frame* frame, uint32_t relation, FrRelationPart* marker) {
    ASSERTMSG(marker, "marker");
    if (!marker || !frame)
        return nullptr;
    FrRelationPart* parent = &frame->relation;
    FrRelationPart* found = Resolve(parent, relation, marker);
    if (relation > FRAME_REL_LAST_DEPTH)
        return nullptr;
    TList<FrRelationPart>& list = IsDepthCode(relation) ? parent->m_depthList : parent->m_childList;
    if (!found) {
        // The walk is over, so the marker leaves the list; another step with the same marker would
        // start again from the end.
        list.LinkOf(marker)->Unlink();
        return nullptr;
    }
    // The marker goes just past the child found, in the walk's direction. From A, B the first step
    // returns A and leaves A, marker, B; if A is then destroyed, the next step still finds B.
    if (IsForwardCode(relation))
        list.LinkAfter(marker, found);
    else
        list.LinkBefore(marker, found);
    return found->Owner();
}

Frame* FrameRelationGet(Frame* frame, uint32_t relation, Frame* sibling) {
    if (relation > FRAME_REL_LAST_DEPTH) {
        ASSERTMSG(false, "No valid case for switch variable 'relation'");
        return nullptr;
    }
    FrRelationPart* parent = &frame->relation;
    // Step codes search the lists of the sibling's own parent and ignore frame; without a sibling,
    // or with the root as sibling, there is no result. The first and last codes use frame's lists
    // and ignore the sibling.
    if (IsStepCode(relation)) {
        if (!sibling || !sibling->relation.m_parent)
            return nullptr;
        parent = &sibling->relation.m_parent->relation;
    }
    FrRelationPart* found = Resolve(parent, relation, sibling ? &sibling->relation : nullptr);
    return found ? found->Owner() : nullptr;
}

// Works as FrameRelationGet does, and also reports whether the frame found has another depth than
// sibling. Finding nothing reports false.
Frame* FrameGetRelativeLayer(Frame* frame, uint32_t relation, Frame* sibling, bool* layerChanged) {
    ASSERTMSG(sibling, "sibling");
    ASSERTMSG(layerChanged, "layerChanged");
    if (!sibling || !layerChanged)
        return nullptr;
    Frame* found = FrameRelationGet(frame, relation, sibling);
    *layerChanged = found && found->relation.m_depth != sibling->relation.m_depth;
    return found;
}

Frame* FrameChildFirst(Frame* frame) {
    FrRelationPart* p = SkipMarkers(frame->relation.m_childList, frame->relation.m_childList.Head(), true);
    return p ? p->Owner() : nullptr;
}
// The child must still be in this frame's list when the call is made. A loop whose body may
// destroy or move the child needs FrameRelationStep with a marker instead.
Frame* FrameChildNext(Frame* frame, Frame* child) {
    FrRelationPart* p =
        SkipMarkers(frame->relation.m_childList, frame->relation.m_childList.Next(&child->relation), true);
    return p ? p->Owner() : nullptr;
}
Frame* FrameChildLast(Frame* frame) {
    FrRelationPart* p = SkipMarkers(frame->relation.m_childList, frame->relation.m_childList.Tail(), false);
    return p ? p->Owner() : nullptr;
}
Frame* FrameChildPrev(Frame* frame, Frame* child) {
    FrRelationPart* p =
        SkipMarkers(frame->relation.m_childList, frame->relation.m_childList.Prev(&child->relation), false);
    return p ? p->Owner() : nullptr;
}

// Appends to the array, in the table's order. The pointers are a snapshot and do not keep the
// frames alive.
void FrameCollectOverlays(TArray<Frame*>* array) {
    ASSERTMSG(array, "array");
    if (!array)
        return;
    for (TopLevelNode* n = OverlayTable().Head(); n; n = OverlayTable().Next(n))
        ArrayAdd(array, n->frame);
}

// Appends in activation order, so the last frame added is the topmost popup.
void FrameCollectPopups(TArray<Frame*>* array) {
    ASSERTMSG(array, "array");
    if (!array)
        return;
    for (TopLevelNode* n = ActivePopups().Head(); n; n = ActivePopups().Next(n))
        ArrayAdd(array, n->frame);
}

// ---- the public face ------------------------------------------------------------------------------

uint32_t FrameGetParent(uint32_t frameId) {
    // The root yields 0, the same answer as a frame that is not found.
    Frame* frame = FrameRequire(frameId);
    Frame* parent = frame ? frame->relation.GetParent() : nullptr;
    return parent ? parent->msg.m_id : 0;
}

uint32_t FrameGetChild(uint32_t frameId, int32_t childCode) {
    // Id 0 stands for the root here and in the other lookups by id below.
    Frame* frame = frameId ? Frame::FromId(frameId) : RootFrame();
    if (!frame)
        return 0;
    FrRelationPart* part = FindCode(frame, childCode);
    return part ? part->Owner()->msg.m_id : 0;
}

// The hash must be made as Link makes it, with StrHashI, or nothing matches.
uint32_t FrameGetChildByName(uint32_t frameId, uint32_t nameHash) {
    Frame* frame = frameId ? Frame::FromId(frameId) : RootFrame();
    if (!frame)
        return 0;
    FrRelationPart* part = FindName(frame, nameHash);
    return part ? part->Owner()->msg.m_id : 0;
}

uint32_t FrameGetRelative(uint32_t frameId, uint32_t relation, uint32_t relativeToId) {
    Frame* frame = frameId ? Frame::FromId(frameId) : RootFrame();
    if (!frame)
        return 0;
    Frame* sibling = relativeToId ? Frame::FromId(relativeToId) : nullptr;
    Frame* found = FrameRelationGet(frame, relation, sibling);
    return found ? found->msg.m_id : 0;
}

// A frame counts as its own ancestor, since the climb starts at the frame itself: asking whether a
// valid id 7 is an ancestor of 7 gives true.
bool FrameIsAncestor(uint32_t ancestorId, uint32_t frameId) {
    if (!frameId || !Frame::Validate(frameId))
        return false;
    for (Frame* f = g_frameIds.GetRef(frameId); f; f = f->relation.GetParent())
        if (f->msg.m_id == ancestorId)
            return true;
    return false;
}

// Moves the frame within the child list only, after the sibling for 0 and before it for 1; other
// values change nothing. The depth list is left alone, so no redraw is requested.
void FrameSetOrder(uint32_t frameId, uint32_t where, uint32_t siblingId) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    Frame* parent = frame->relation.m_parent;
    ASSERTMSG(parent, "parent");
    Frame* sibling = siblingId ? Frame::FromId(siblingId) : nullptr;
    if (!parent || (siblingId && !sibling))
        return;
    ASSERTMSG(!sibling || sibling->relation.m_parent == parent, "!sibling || sibling->relation.GetParent() == parent");
    if (sibling && sibling->relation.m_parent != parent)
        return;
    // A frame cannot be placed relative to itself, so this leaves the order as it is.
    if (sibling == frame)
        return;
    if (where == 0)
        parent->relation.m_childList.LinkAfter(&frame->relation, sibling ? &sibling->relation : nullptr);
    else if (where == 1)
        parent->relation.m_childList.LinkBefore(&frame->relation, sibling ? &sibling->relation : nullptr);
}

void FrameSetDepthLayer(uint32_t frameId, int32_t depth) {
    Frame* frame = FrameRequire(frameId);
    // Setting the same depth again returns early, which keeps the frame's place among its equals.
    if (!frame || frame->relation.m_depth == depth)
        return;
    frame->relation.m_depth = depth;
    if (Frame* parent = frame->relation.m_parent) {
        // DepthInsert expects a node outside the list and reads the new depth, so the depth is
        // stored and the link removed first. The frame lands behind those already at that depth.
        frame->relation.m_depthLink.Unlink();
        DepthInsert(&parent->relation, &frame->relation);
    }
    FrameGetHooks()->drawOrderDirty();
}

void FrameActivate(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    // Climbs to the nearest popup, starting with the frame itself, so activating a control
    // activates the popup it sits in. Without one, nothing happens.
    while (frame && !(frame->styles & FRAME_STYLE_POPUP))
        frame = frame->relation.GetParent();
    if (!frame)
        return;
    if (TopLevelNode* node = FindNode(PopupTable(), frame))
        Activate(node);
}
