// FrKey: the keyboard focus, modal frames, key registrations and the routing of key,
// character and input-method events to frames.
//
// Guarantees: every press delivered to a frame is answered by exactly one release
// (message 32), whether the key comes up, the frame becomes disabled or it dies; a
// frame that dies holds no focus, registration or owed press; a modal frame gives
// back the focus it took, also when modal frames close out of order; input-method
// records are checked against their byte count before anything reads them, so no
// message hands on a pointer past the event's bytes.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/Event.h"

namespace {

constexpr uint32_t ALL_KEYS = (uint32_t)-1;
constexpr uint32_t KEY_ESCAPE = 9;
constexpr uint32_t CHAR_REPEAT = 0x4000;

// The keys currently down, each with the frames its press reached.
struct KeyDown {
    // The frames hang off the record through downLink, while the same nodes hang off each frame's
    // m_dispatchList, so a key coming up and a frame going away can each find the presses they
    // must end. The table holds pointers, so a record keeps its address when the array grows.
    uint32_t key;
    TList<FrKeyDispatch> nodes{LIST_OFFSET(FrKeyDispatch, downLink)};
};

// Null when no frame has the focus. FrameKeySetFocus tells the frames about a change;
// FrKeyPart::Destroy and FrameKeyShutdown clear the pointer without sending anything.
Frame* s_focus;
TArray<Frame*> s_modalStack;
TArray<Frame*> s_modalSaved; // the focus each modal frame took, parallel to the stack
// A registration is linked into its frame's own list and into one of these two, chosen by
// AddRegistration: s_allKeyRegs when its key is ALL_KEYS, s_keyRegs otherwise. The asserts in
// ChooseSingle and ChooseAllKeys rely on that split.
TList<FrKeyReg> s_keyRegs{LIST_OFFSET(FrKeyReg, keyLink)};
TList<FrKeyReg> s_allKeyRegs{LIST_OFFSET(FrKeyReg, keyLink)};
TArray<KeyDown*> s_down;
uint32_t s_remapTable[FRAME_KEYS];
bool s_remapSet;
uint32_t s_inputMode;
uint32_t s_focusChanges; // counts focus changes, so a handler's change is seen

// Fills the table with the identity mapping on first use. Until then it holds zeros, which would
// read as every key being mapped to key 0, so the functions that use the table call this first.
void InitRemap() {
    if (s_remapSet)
        return;
    for (uint32_t i = 0; i < FRAME_KEYS; ++i)
        s_remapTable[i] = i;
    s_remapSet = true;
}

uint32_t IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

// Walks to the root without stopping at top-level frames, unlike FrameEnabledInTree, so a hidden
// ancestor at any height hides the frame.
bool IsVisible(const Frame* frame) {
    for (; frame; frame = frame->relation.GetParent())
        if (frame->state.Test(FRAME_STATE_HIDDEN_MASK))
            return false;
    return true;
}

bool IsInside(const Frame* ancestor, const Frame* frame) {
    for (; frame; frame = frame->relation.GetParent())
        if (frame == ancestor)
            return true;
    return false;
}

// ---- choosing a receiver ------------------------------------------------------------------------

// A receiver candidate: a registration's frame and flags, or the focus with none.
struct Candidate {
    Frame* frame = nullptr;
    uint32_t flags = 0;
    const FrKeyReg* reg = nullptr;
};

uint32_t DrawNumber(const Frame* frame) {
    return FrameGetHooks()->drawOrderNumber(frame);
}

// True when candidate c should replace b. The tests run from strongest to weakest and the first
// one that tells the two apart decides. An ineligible c never wins, and an empty or ineligible b
// loses to any eligible c.
bool Beats(uint32_t key, const Candidate& b, const Candidate& c) {
    if (!FrameKeyIsEligible(c.frame))
        return false;
    if (!b.frame || !FrameKeyIsEligible(b.frame))
        return true;
    // The focus enters as a candidate with no flags, while FrameRegisterKey sets FRAME_KEY_SINGLE.
    // A registration of key 35 therefore takes the key from another frame that has the focus, but
    // a registration of key 50 does so only with FRAME_KEY_PREFERRED.
    if (key >= 32 && key <= 43 && ((b.flags ^ c.flags) & FRAME_KEY_SINGLE))
        return (c.flags & FRAME_KEY_SINGLE) != 0;
    if ((b.flags ^ c.flags) & FRAME_KEY_PREFERRED)
        return (c.flags & FRAME_KEY_PREFERRED) != 0;
    if (b.frame == s_focus)
        return false;
    if (c.frame == s_focus)
        return true;
    // An exact modifier match is the more specific one, so the candidate without
    // FRAME_KEY_ANY_MODS wins.
    if ((b.flags ^ c.flags) & FRAME_KEY_ANY_MODS)
        return (b.flags & FRAME_KEY_ANY_MODS) != 0;
    // The higher draw number wins. On a tie b stays, so the registration met first in the list is
    // kept.
    return DrawNumber(c.frame) > DrawNumber(b.frame);
}

bool ModifiersMatch(const FrKeyReg* reg, uint32_t modifiers) {
    if (reg->flags & FRAME_KEY_ANY_MODS)
        return true;
    // The match is exact: a modifier held beyond the required ones fails as much as a missing one.
    // With only FRAME_KEY_NEED_MOD1 set on key 50, required is 0x2, so modifiers 0x2 match but 0x3
    // and 0 do not. Keys 0, 1 and 2 also require their own bit, so key 0 registered without flags
    // matches modifiers 0x1.
    uint32_t required = 0;
    if ((reg->flags & FRAME_KEY_NEED_MOD0) || reg->key == 0)
        required |= 0x1;
    if ((reg->flags & FRAME_KEY_NEED_MOD1) || reg->key == 1)
        required |= 0x2;
    if ((reg->flags & FRAME_KEY_NEED_MOD2) || reg->key == 2)
        required |= 0x4;
    return required == modifiers;
}

// The best registration of the key against best so far; true when one won.
bool ChooseSingle(uint32_t key, uint32_t modifiers, Candidate* best) {
    // The registrations compete among themselves first, and only their winner meets the caller's
    // best. When nothing wins, best is left untouched, which lets FrameKeyPress call this twice
    // with the same target.
    Candidate found;
    for (FrKeyReg* reg = s_keyRegs.Head(); reg; reg = s_keyRegs.Next(reg)) {
        ASSERTMSG(reg->key != ALL_KEYS, "regNode->key == key");
        if (reg->key != key || !ModifiersMatch(reg, modifiers))
            continue;
        const Candidate c = {reg->frame, reg->flags, reg};
        if (Beats(key, found, c))
            found = c;
    }
    if (!found.frame || !Beats(key, *best, found))
        return false;
    *best = found;
    return true;
}

Candidate ChooseAllKeys(uint32_t key) {
    Candidate found;
    for (FrKeyReg* reg = s_allKeyRegs.Head(); reg; reg = s_allKeyRegs.Next(reg)) {
        ASSERTMSG(reg->key == ALL_KEYS, "regNode->key == (unsigned)-1");
        const Candidate c = {reg->frame, reg->flags, reg};
        if (Beats(key, found, c))
            found = c;
    }
    return found;
}

// ---- pressed keys -----------------------------------------------------------------------------------

unsigned FindDown(uint32_t key) {
    for (unsigned i = 0; i < s_down.Count(); ++i)
        if (s_down.Data()[i]->key == key)
            return i;
    return (unsigned)-1;
}

// Moves the last record into the gap, so the order of s_down means nothing and an index from
// FindDown is stale after a removal.
void RemoveDown(unsigned index) {
    KeyDown* down = s_down.Data()[index];
    s_down.Data()[index] = s_down.Data()[s_down.Count() - 1];
    ArraySetCount(&s_down, s_down.Count() - 1);
    delete down;
}

// Unlinks the node and tells its frame the press is over.
void Release(FrKeyDispatch* node, uint32_t flags, uint32_t modifiers) {
    // The frame and the message are copied out before the node is deleted, and the node is gone
    // before the handler runs. A handler that disables or destroys the frame therefore cannot have
    // the same press released a second time.
    Frame* frame = node->frame;
    FrameMsgKey msg = {node->key, flags, modifiers};
    delete node;
    FrameDispatch(frame, FRAME_MSG_KEY_RELEASE, &msg, nullptr);
}

// Every press owed to the frame is released; its handlers may run anything.
void ReleaseOwed(Frame* frame) {
    const uint32_t id = IdOf(frame);
    // The list head and the frame's id are checked again on each turn, because a release handler
    // may destroy the frame or end other presses. The KeyDown record stays in s_down, so the later
    // key-up finds it with these nodes already gone.
    while (Frame::Validate(id)) {
        FrKeyDispatch* node = frame->key.m_dispatchList.Head();
        if (!node)
            break;
        ASSERTMSG(node->frame == frame, "node->frame == frame");
        Release(node, 0, 0);
    }
}

// With any set the key is ignored, and with anyFlags the flags are. The next pointer is taken
// before the delete, since deleting a registration takes it out of the list.
void FreeRegistrations(Frame* frame, uint32_t key, bool any, uint32_t flags, bool anyFlags) {
    FrKeyReg* next;
    for (FrKeyReg* reg = frame->key.m_registerList.Head(); reg; reg = next) {
        next = frame->key.m_registerList.Next(reg);
        if (!any && reg->key != key)
            continue;
        // FRAME_KEY_SINGLE is left out of the comparison because FrameRegisterKey adds it by
        // itself, so a caller can unregister with the same flags it registered with.
        if (!anyFlags && (reg->flags & ~FRAME_KEY_SINGLE) != (flags & ~FRAME_KEY_SINGLE))
            continue;
        delete reg;
    }
}

void AddRegistration(Frame* frame, uint32_t key, uint32_t flags) {
    FrKeyReg* reg = new FrKeyReg;
    reg->key = key;
    reg->flags = flags;
    reg->frame = frame;
    frame->key.m_registerList.LinkBefore(reg);
    (key == ALL_KEYS ? s_allKeyRegs : s_keyRegs).LinkBefore(reg);
}

// ---- events ----------------------------------------------------------------------------------------

// Input-method records come from a record file as well as from the platform, so every
// length is checked against the event's bytes.
bool Fits(unsigned eventId, uint32_t bytes, uint32_t need) {
    if (bytes >= need)
        return true;
    LogMsgAnsi(LOG_ERROR, "Frame: input event %u of %u bytes is shorter than its %u-byte record", eventId, bytes, need);
    return false;
}

void SendToFocus(uint32_t msgId, void* msg) {
    if (s_focus && FrameKeyIsEligible(s_focus))
        FrameDispatch(s_focus, msgId, msg, nullptr);
}

// The best all-keys registration gets the character ahead of the focus. A repeated character goes
// to it only with FRAME_KEY_UNFOCUSED; otherwise it is offered to the focus.
void OnCharacter(const EventChar& event) {
    FrameMsgKey msg = {event.character, event.flags, event.modifiers};
    const Candidate best = ChooseAllKeys(event.character);
    if (best.frame && (!(event.flags & CHAR_REPEAT) || (best.flags & FRAME_KEY_UNFOCUSED))) {
        FrameDispatch(best.frame, FRAME_MSG_KEY, &msg, nullptr);
        return;
    }
    // The focus gets a character only while a press is still owed to it. A key whose press went to
    // some other frame's registration thus does not also type into a focus that holds no key.
    if (s_focus && FrameKeyIsEligible(s_focus) && s_focus->key.m_dispatchList.Head())
        FrameDispatch(s_focus, FRAME_MSG_KEY, &msg, nullptr);
}

void OnCandidates(unsigned eventId, uint32_t bytes, const void* data) {
    FrameMsgImeCandidates msg;
    if (!Fits(eventId, bytes, sizeof(msg.words)))
        return;
    MemCopy(msg.words, data, sizeof(msg.words));
    // The bytes after the words are not copied: msg.data points into the event's own buffer.
    msg.data = (const uint8_t*)data + sizeof(msg.words);
    SendToFocus(eventId == EVENT_IME_CAND_CHANGE ? FRAME_MSG_IME_CANDIDATE_CHANGE : FRAME_MSG_IME_CANDIDATE_OPEN, &msg);
}

void OnReading(unsigned eventId, uint32_t bytes, const void* data) {
    FrameMsgImeReading msg;
    if (!Fits(eventId, bytes, sizeof(msg.words)))
        return;
    MemCopy(msg.words, data, sizeof(msg.words));
    msg.data = (const uint8_t*)data + sizeof(msg.words);
    // A record whose second word is 0 is sent as the close message, the same one
    // EVENT_IME_READING_CLOSE produces.
    if (msg.words[1] == 0)
        SendToFocus(FRAME_MSG_IME_READING_CLOSE, nullptr);
    else
        SendToFocus(FRAME_MSG_IME_READING, &msg);
}

// Nine words {five of the composition, run count, text bytes, run bytes, tail bytes},
// then the text and the runs.
void OnComposition(unsigned eventId, uint32_t bytes, const void* data) {
    uint32_t head[9];
    if (!Fits(eventId, bytes, sizeof(head)))
        return;
    MemCopy(head, data, sizeof(head));
    const uint64_t textBytes = head[6];
    const uint64_t runBytes = head[7];
    const uint64_t runCount = head[5];
    // The sums are done in 64 bits, so large lengths cannot wrap round and pass. For a 60-byte
    // event 24 bytes follow the 36-byte head: 10 bytes of text and one 12-byte run need 22 and
    // pass, while two runs need at least 24 bytes of runs and fail. Text must be an even number of
    // bytes, as it is handed on as 16-bit characters.
    if (textBytes + runBytes > bytes - sizeof(head) || (textBytes & 1) || runCount * 12 > runBytes) {
        LogMsgAnsi(LOG_ERROR, "Frame: input-method text of %llu and %llu bytes runs past the event's %u bytes",
                   (unsigned long long)textBytes, (unsigned long long)runBytes, bytes);
        return;
    }
    FrameMsgImeComposition msg;
    MemCopy(msg.words, head, sizeof(msg.words));
    const uint8_t* text = (const uint8_t*)data + sizeof(head);
    msg.text = (const char16_t*)text;
    msg.chars = (uint32_t)(textBytes / 2);
    // One closing zero is not counted: 10 bytes of text make 5 characters, or 4 when the last is
    // zero. The runs are still found from textBytes, so they start 10 bytes after the text either
    // way.
    if (msg.chars && msg.text[msg.chars - 1] == 0)
        --msg.chars;
    msg.runs = runCount ? text + textBytes : nullptr;
    msg.runCount = (uint32_t)runCount;
    SendToFocus(FRAME_MSG_IME_COMPOSITION, &msg);
}

} // namespace

// ---- eligibility and focus ---------------------------------------------------------------------------

bool FrameEnabledInTree(const Frame* frame) {
    for (const Frame* f = frame; f; f = f->relation.GetParent()) {
        if (f->state.Test(FRAME_STATE_DISABLED))
            return false;
        // The top-level frame's own disabled bit has been tested by now; frames above it do not
        // count.
        if (f->styles & FRAME_STYLE_TOP_LEVEL)
            break;
    }
    return true;
}

bool FrameKeyIsEligible(const Frame* frame) {
    if (!frame || !IsVisible(frame) || !FrameEnabledInTree(frame))
        return false;
    if (!s_modalStack.Count())
        return true;
    // Only the top modal frame limits input; those below it are shut out like other frames unless
    // they lie inside it. The focus is let through even outside the modal frame, provided it is
    // visible and enabled.
    return frame == s_focus || IsInside(s_modalStack.Data()[s_modalStack.Count() - 1], frame);
}

void FrameKeySetFocus(Frame* frame) {
    if (frame == s_focus)
        return;
    // A disabled frame is refused as a hidden one is: it could take no keys.
    if (frame && (!IsVisible(frame) || !FrameEnabledInTree(frame)))
        return;
    const uint32_t id = IdOf(frame);
    // Each change takes a number. If the old focus's handler sets the focus itself, the counter
    // moves past this number and the outer call gives up, so the newer choice stands.
    const uint32_t change = ++s_focusChanges;
    if (Frame* old = s_focus) {
        // Cleared before the old frame is told, so its handlers see no focus rather than the frame
        // that is losing it.
        s_focus = nullptr;
        FrameStateChange(old, 0, FRAME_STATE_FOCUS, 0);
        FrameDispatch(old, FRAME_MSG_FOCUS, (void*)(uintptr_t)0, nullptr);
        // The id is compared as well as the counter because the handler may have destroyed the
        // frame that was to receive the focus.
        if (change != s_focusChanges || (id && !Frame::Validate(id)))
            return;
    }
    if (!frame)
        return;
    s_focus = frame;
    FrameStateChange(frame, FRAME_STATE_FOCUS, 0, 0);
    FrameDispatch(frame, FRAME_MSG_FOCUS, (void*)(uintptr_t)1, nullptr);
}

void FrameSetFocus(uint32_t frameId) {
    if (!frameId) {
        FrameKeySetFocus(nullptr);
        return;
    }
    // An id that yields no frame leaves the focus as it is; only id 0 clears it.
    if (Frame* frame = FrameRequire(frameId))
        FrameKeySetFocus(frame);
}

uint32_t FrameGetFocus() {
    return IdOf(s_focus);
}

// ---- the part's hooks -----------------------------------------------------------------------------------

void FrKeyPart::InitStyles() {
    Frame* frame = Owner();
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    // Both arrays grow together, and the focus is saved before it is cleared. By the time the old
    // focus hears of its loss, the modal frame is already on top of the stack.
    ArrayAdd(&s_modalStack, frame);
    ArrayAdd(&s_modalSaved, s_focus);
    FrameKeySetFocus(nullptr);
}

void FrKeyPart::DestroyFocus() {
    Frame* frame = Owner();
    // The focus this frame's modal entry saved goes to the entry above it when it was
    // not the top one, so each frame still gives back what it took; only the top entry
    // restores the focus now.
    if (frame->styles & FRAME_STYLE_MODAL) {
        ASSERTMSG(s_modalStack.Count(), "s_modalStack.Count()");
        unsigned index = (unsigned)-1;
        for (unsigned i = 0; i < s_modalStack.Count(); ++i)
            if (s_modalStack.Data()[i] == frame)
                index = i;
        ASSERTMSG(index != (unsigned)-1, "index != (unsigned)-1");
        if (index != (unsigned)-1) {
            Frame* saved = s_modalSaved.Data()[index];
            const bool top = index + 1 == s_modalStack.Count();
            // Take a stack of A, B with saved focuses X, Y. When A goes first, X overwrites Y, and
            // the shift below leaves B with X, so closing B later returns the focus to X. Y is
            // dropped.
            if (!top)
                s_modalSaved.Data()[index + 1] = saved;
            for (unsigned i = index; i + 1 < s_modalStack.Count(); ++i) {
                s_modalStack.Data()[i] = s_modalStack.Data()[i + 1];
                s_modalSaved.Data()[i] = s_modalSaved.Data()[i + 1];
            }
            // The entry leaves both arrays before FrameKeySetFocus runs handlers, so eligibility
            // is no longer judged against the frame that is going away.
            ArraySetCount(&s_modalStack, s_modalStack.Count() - 1);
            ArraySetCount(&s_modalSaved, s_modalSaved.Count() - 1);
            if (top && saved != frame)
                FrameKeySetFocus(saved);
        }
    }
    // Modal frames still open may have saved this frame as the focus to return to. Their entry
    // becomes null, so closing them clears the focus instead of using a dead frame.
    for (unsigned i = 0; i < s_modalSaved.Count(); ++i)
        if (s_modalSaved.Data()[i] == frame)
            s_modalSaved.Data()[i] = nullptr;
    if (s_focus == frame)
        FrameKeySetFocus(nullptr);
    FreeRegistrations(frame, 0, true, 0, true);
    ReleaseOwed(frame);
}

// The asserts state that DestroyFocus has already emptied everything. What remains is dropped here
// without messages, and the loops end because deleting a node or registration takes it off the
// list.
void FrKeyPart::Destroy() {
    ASSERTMSG(Owner() != s_focus, "Frame::FromKey(this)!= s_focus");
    ASSERTMSG(!m_dispatchList.Head(), "!m_dispatchList.Head()");
    ASSERTMSG(!m_registerList.Head(), "!m_registerList.Head()");
    if (Owner() == s_focus)
        s_focus = nullptr;
    while (FrKeyDispatch* node = m_dispatchList.Head())
        delete node;
    while (FrKeyReg* reg = m_registerList.Head())
        delete reg;
}

void FrKeyPart::StateChanged(uint32_t now, uint32_t changed) {
    Frame* frame = Owner();
    const uint32_t id = IdOf(frame);
    // The focus may be a descendant of the frame that changed, so its whole chain of parents is
    // tested rather than this frame alone.
    if (FrameStateVisibilityChanged(now, changed) && s_focus && !IsVisible(s_focus))
        FrameKeySetFocus(nullptr);
    // Goes on only when the disabled bit has just been set. The id is checked because clearing the
    // focus above may have run a handler that destroyed the frame.
    if (!(changed & now & FRAME_STATE_DISABLED) || !Frame::Validate(id))
        return;
    ReleaseOwed(frame);
    // A focus disabled with its tree could never type again: it is cleared like a
    // hidden one, so the focus is always a frame that can take keys, or none.
    if (s_focus && !FrameKeyIsEligible(s_focus))
        FrameKeySetFocus(nullptr);
}

// ---- registrations ----------------------------------------------------------------------------------------

void FrameRegisterKey(uint32_t frameId, uint32_t key, uint32_t flags) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    flags |= FRAME_KEY_SINGLE;
    // An identical registration, or one that already accepts any modifiers, covers the new one and
    // nothing is added. In the other direction, a new registration with FRAME_KEY_ANY_MODS first
    // removes this frame's narrower ones for the key.
    for (FrKeyReg* reg = frame->key.m_registerList.Head(); reg; reg = frame->key.m_registerList.Next(reg))
        if (reg->key == key && (reg->flags == flags || (reg->flags & FRAME_KEY_ANY_MODS)))
            return;
    if (flags & FRAME_KEY_ANY_MODS)
        FreeRegistrations(frame, key, false, 0, true);
    AddRegistration(frame, key, flags);
}

void FrameRegisterAllKeys(uint32_t frameId, uint32_t flags) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    // A frame keeps at most one all-keys registration through this call; calling again replaces
    // the flags.
    FreeRegistrations(frame, ALL_KEYS, false, 0, true);
    AddRegistration(frame, ALL_KEYS, flags);
}

void FrameUnregisterKey(uint32_t frameId, uint32_t key, uint32_t flags) {
    if (Frame* frame = FrameRequire(frameId))
        if (key != ALL_KEYS)
            FreeRegistrations(frame, key, false, flags, false);
}

void FrameUnregisterAllKeys(uint32_t frameId) {
    if (Frame* frame = FrameRequire(frameId))
        FreeRegistrations(frame, ALL_KEYS, false, 0, true);
}

void FrameUnregisterKeys(uint32_t frameId) {
    if (Frame* frame = FrameRequire(frameId))
        FreeRegistrations(frame, 0, true, 0, true);
}

// ---- the remap table ------------------------------------------------------------------------------------------

int FrameSetKeyRemapTable(unsigned count, const uint32_t* table) {
    // Marks the table as set before the copy. Otherwise the next InitRemap would write the
    // identity mapping over the caller's table.
    InitRemap();
    ASSERTMSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    ASSERTMSG(table, "table");
    if (count != FRAME_KEYS || !table)
        return 0;
    MemCopy(s_remapTable, table, sizeof(s_remapTable));
    // Before the frame system starts (the preferences load first) nobody listens.
    FrameBroadcastInternal(FRAME_MSG_KEY_REMAP, nullptr, nullptr);
    return 1;
}

int FrameGetKeyRemapTable(unsigned count, uint32_t* table) {
    InitRemap();
    ASSERTMSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    ASSERTMSG(table, "table");
    if (count != FRAME_KEYS || !table)
        return 0;
    MemCopy(table, s_remapTable, sizeof(s_remapTable));
    return 1;
}

// Start with *enumIndex at 0 and call until it returns false. If entries 10 and 20 both hold 20,
// key 20 gives 10 and then 20, with the index left at 11 and then 21. Key 10 gives nothing unless
// some other entry holds it.
bool FrameEnumKeyMapping(uint32_t key, unsigned* enumIndex, uint32_t* osKey) {
    ASSERTMSG(enumIndex, "enumIndex");
    ASSERTMSG(osKey, "osKey");
    if (!enumIndex || !osKey)
        return false;
    InitRemap();
    for (unsigned i = *enumIndex; i < FRAME_KEYS; ++i) {
        if (s_remapTable[i] == key) {
            *osKey = i;
            *enumIndex = i + 1;
            return true;
        }
    }
    *enumIndex = FRAME_KEYS;
    return false;
}

void FrameKeyResetRemapTable() {
    s_remapSet = false;
    InitRemap();
}

uint32_t FrameGetInputMode() {
    return s_inputMode;
}

// ---- routing ----------------------------------------------------------------------------------------------------

void FrameKeyPress(uint32_t key, uint32_t repeat, uint32_t modifiers) {
    InitRemap();
    if (key == KEY_ESCAPE && FrameGetHooks()->keyCancel())
        return;
    KeyDown* down = nullptr;
    // Only a first press makes a record. A second press without a key-up between them is ignored,
    // and a repeat is delivered without owing a release of its own. The record is kept even when
    // no frame takes the key.
    if (!repeat) {
        if (FindDown(key) != (unsigned)-1)
            return;
        down = new KeyDown;
        down->key = key;
        ArrayAdd(&s_down, down);
    }
    Candidate target;
    if (s_focus && FrameKeyIsEligible(s_focus))
        target.frame = s_focus;
    uint32_t delivered = key;
    // The physical key is tried first, then the key it is remapped to. With 40 mapped to 50,
    // delivered becomes 50 only if a registration of 50 beats the target so far; a focus that
    // keeps the key still receives 40.
    ChooseSingle(key, modifiers, &target);
    if (key < FRAME_KEYS && s_remapTable[key] != key && ChooseSingle(s_remapTable[key], modifiers, &target))
        delivered = s_remapTable[key];
    if (!target.frame)
        return;
    if (repeat && target.frame != s_focus && !(target.flags & FRAME_KEY_UNFOCUSED))
        return;
    // The node is linked before the dispatch, so a handler that disables or destroys the target
    // already finds the press owed and gets it released. It stores the delivered key, so a press
    // sent as 50 is also released as 50.
    if (down) {
        FrKeyDispatch* node = new FrKeyDispatch;
        node->key = delivered;
        node->flags = target.flags;
        node->frame = target.frame;
        down->nodes.LinkBefore(node);
        target.frame->key.m_dispatchList.LinkBefore(node);
    }
    FrameMsgKey msg = {delivered, repeat, modifiers};
    FrameDispatch(target.frame, FRAME_MSG_KEY_COMMAND, &msg, nullptr);
}

void FrameKeyRelease(uint32_t key, uint32_t flags, uint32_t modifiers) {
    const unsigned index = FindDown(key);
    if (index == (unsigned)-1)
        return;
    // The record leaves the table first: a handler may press the key again.
    KeyDown* down = s_down.Data()[index];
    s_down.Data()[index] = s_down.Data()[s_down.Count() - 1];
    ArraySetCount(&s_down, s_down.Count() - 1);
    // The head is read again each time because a release handler may destroy other frames in the
    // list, which removes their nodes.
    while (FrKeyDispatch* node = down->nodes.Head())
        Release(node, flags, modifiers);
    delete down;
}

void FrameKeyInput(unsigned eventId, uint32_t bytes, const void* data) {
    switch (eventId) {
        case EVENT_CHAR:
        case EVENT_IME_CHAR: {
            EventChar event;
            if (!Fits(eventId, bytes, sizeof(event)))
                return;
            MemCopy(&event, data, sizeof(event));
            if (eventId == EVENT_CHAR) {
                OnCharacter(event);
            } else {
                // An input-method character goes straight to the focus, without the all-keys
                // registrations or the owed press that OnCharacter asks for.
                FrameMsgKey msg = {event.character, event.flags, event.modifiers};
                SendToFocus(FRAME_MSG_KEY, &msg);
            }
            return;
        }
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP: {
            EventKey event;
            if (!Fits(eventId, bytes, sizeof(event)))
                return;
            MemCopy(&event, data, sizeof(event));
            if (eventId == EVENT_KEY_DOWN)
                FrameKeyPress(event.key, event.flags, event.modifiers);
            else
                FrameKeyRelease(event.key, event.flags, event.modifiers);
            return;
        }
        case EVENT_IME_CAND_CHANGE:
        case EVENT_IME_CAND_OPEN:
            OnCandidates(eventId, bytes, data);
            return;
        case EVENT_IME_CAND_CLOSE:
            SendToFocus(FRAME_MSG_IME_CANDIDATE_CLOSE, nullptr);
            return;
        case EVENT_IME_READING:
            OnReading(eventId, bytes, data);
            return;
        case EVENT_IME_READING_CLOSE:
            SendToFocus(FRAME_MSG_IME_READING_CLOSE, nullptr);
            return;
        case EVENT_IME_SELECTION: {
            FrameMsgImeSelection msg;
            if (!Fits(eventId, bytes, sizeof(msg.words)))
                return;
            MemCopy(msg.words, data, sizeof(msg.words));
            SendToFocus(FRAME_MSG_IME_CURSOR, &msg);
            return;
        }
        case EVENT_IME_COMPOSITION:
            OnComposition(eventId, bytes, data);
            return;
        default:
            return;
    }
}

void FrameKeyInputMode(const void* data) {
    EventImeValue event;
    MemCopy(&event, data, sizeof(event));
    // Stored before the message goes out and also when there is no focus, so a handler calling
    // FrameGetInputMode reads the new mode.
    s_inputMode = event.flags;
    FrameMsgImeMode msg = {(uint32_t)event.x, event.flags};
    SendToFocus(FRAME_MSG_IME_MODE, &msg);
}

void FrameKeyShutdown() {
    // Taking records from the end means RemoveDown has no other entry to move.
    while (s_down.Count())
        RemoveDown(s_down.Count() - 1);
    ArraySetCount(&s_modalStack, 0);
    ArraySetCount(&s_modalSaved, 0);
    s_focus = nullptr;
    s_inputMode = 0;
}
