// FrMsg: frame messages: class chains, the class registry, dispatch, the default
// procedure, notifications of a frame's parent, subscriptions and broadcasts.
//
// Guarantees: a class is created after all its bases and destroyed before them, so a
// message sent while a class is created reaches it and its bases but no class derived
// from it; only dispatchable entries receive dispatched messages; every procedure that
// appeared in a chain gets message 5 once and, when the last frame dies, message 6;
// broadcast subscribers run in subscription order, and one that is destroyed or
// unsubscribes before its turn, or subscribes during the broadcast, is not called by it.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Hash.h"

#include <algorithm>

namespace {

// One entry per message id subscribed to, kept while any frame lives (no broadcast
// can hold one then).
struct SubscriptionEntry {
    uint32_t msgId; // first word: the table's key
    THashLink hashLink;
    TList<FrSubscription> list{LIST_OFFSET(FrSubscription, msgLink)};
};

// Never destroyed: a program may end its frames from an exit routine that runs after
// the exit-time destructors of statics made later (the table is made by the first
// subscription), and a destroyed table would drop its entries unfreed. Its entries go
// when the last frame does.
THash<SubscriptionEntry>& Subscriptions() {
    static THash<SubscriptionEntry>* s_table = new THash<SubscriptionEntry>(offsetof(SubscriptionEntry, hashLink));
    return *s_table;
}

// Procedures by address.
TArray<FrameProc> s_registry;
unsigned s_liveFrames;
unsigned s_broadcasts; // broadcasts under way

// With no frame left nobody is subscribed: the entries go.
void FreeSubscriptionEntries() {
    if (s_broadcasts)
        return;
    while (SubscriptionEntry* entry = Subscriptions().Head()) {
        Subscriptions().Remove(entry);
        delete entry;
    }
}

bool RegistryFind(FrameProc proc, unsigned* index) {
    FrameProc* begin = s_registry.Data();
    FrameProc* end = begin + s_registry.Count();
    FrameProc* at =
        std::lower_bound(begin, end, proc, [](FrameProc a, FrameProc b) { return (uintptr_t)a < (uintptr_t)b; });
    *index = (unsigned)(at - begin);
    return at != end && *at == proc;
}

int32_t CallClassMessage(FrameProc proc, uint32_t msgId) {
    FrameMsgHdr hdr = {0, msgId, nullptr, 0, 0, 0};
    return proc(&hdr, nullptr, nullptr);
}

// New procedures join the registry (sorted) and get message 5.
void Register(FrameProc proc) {
    unsigned index;
    if (RegistryFind(proc, &index))
        return;
    const unsigned count = s_registry.Count();
    ArrayResize(&s_registry, count + 1, count + 1);
    FrameProc* data = s_registry.Data();
    for (unsigned i = count; i > index; --i)
        data[i] = data[i - 1];
    data[index] = proc;
    CallClassMessage(proc, FRAME_MSG_CLASS_REGISTER);
}

void RegistryTeardown() {
    // Message 6 from the highest index down; procedures registered meanwhile wait for
    // the next teardown.
    while (s_registry.Count()) {
        const unsigned last = s_registry.Count() - 1;
        FrameProc proc = s_registry.Data()[last];
        ArrayResize(&s_registry, 0, last);
        ASSERTMSG(proc, "proc");
        if (proc)
            CallClassMessage(proc, FRAME_MSG_CLASS_UNREGISTER);
    }
}

int32_t CallClass(Frame* frame, unsigned index, uint32_t msgId, uint32_t flags, void* msg, void* result) {
    FrameClass& entry = frame->msg.m_classes.Data()[index];
    FrameMsgHdr hdr = {frame->msg.m_id, msgId, &entry.param, frame->styles, flags, index};
    return entry.proc(&hdr, msg, result);
}

// Message 9 to the class at index; msg points to its createParam.
void CreateClass(Frame* frame, unsigned index, void* createParam) {
    FrameClass& entry = frame->msg.m_classes.Data()[index];
    const uint32_t flags = entry.flags;
    entry.flags |= CLASS_FLAG_DISPATCHABLE;
    CallClass(frame, index, FRAME_MSG_CREATE, flags & ~CLASS_FLAG_DISPATCHABLE, &createParam, nullptr);
}

bool IsSystemOnlyMessage(uint32_t msgId) {
    ASSERTMSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERTMSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    return msgId == FRAME_MSG_CREATE || msgId == FRAME_MSG_DESTROY;
}

FrSubscription* FindSubscription(Frame* frame, uint32_t msgId) {
    for (FrSubscription* s = frame->msg.m_subscriptions.Head(); s; s = frame->msg.m_subscriptions.Next(s))
        if (s->msgId == msgId)
            return s;
    return nullptr;
}

void DropSubscription(FrSubscription* subscription) {
    subscription->msgLink.Unlink();
    subscription->frameLink.Unlink();
    delete subscription;
}

} // namespace

// ---- chains ------------------------------------------------------------------------------------------

void FrameMsgCountUp() {
    ++s_liveFrames;
}

unsigned FrameMsgLiveCount() {
    return s_liveFrames;
}

void FrameMsgBuildChain(Frame* frame, FrameProc proc, void* createParam, TArray<void*>* createParams) {
    const uint32_t parentId = frame->relation.m_parent ? frame->relation.m_parent->msg.m_id : 0;
    uint32_t flags = 0;
    while (proc) {
        Register(proc);
        ArrayAdd(&frame->msg.m_classes, FrameClass{proc, nullptr, flags});
        ArrayAdd(createParams, createParam);
        FrameProc baseProc = nullptr;
        uint32_t baseFlags = 0;
        void* baseParam = createParam;
        FrameMsgGetClass query = {parentId, &frame->styles, createParam, &baseProc, &baseFlags, &baseParam};
        FrameMsgHdr hdr = {0, FRAME_MSG_GET_CLASS, nullptr, 0, 0, 0};
        proc(&hdr, &query, nullptr);
        ASSERTMSG(!(baseFlags & CLASS_FLAG_DISPATCHABLE), "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        ASSERTMSG(baseProc != proc, "baseProc != proc");
        if (baseProc == proc)
            break; // a class naming itself would chain forever
        proc = baseProc;
        flags = baseFlags & ~CLASS_FLAG_DISPATCHABLE;
        createParam = baseParam;
    }
    std::reverse(frame->msg.m_classes.Data(), frame->msg.m_classes.Data() + frame->msg.m_classes.Count());
    std::reverse(createParams->Data(), createParams->Data() + createParams->Count());
}

void FrameMsgCreateChain(Frame* frame, const TArray<void*>& createParams) {
    // Only the classes the chain was built with: a class that subclasses its own frame
    // while it is created appends an entry that FrameSetClassProc has created already,
    // and createParams holds nothing for it.
    for (unsigned i = 0; i < createParams.Count() && i < frame->msg.m_classes.Count(); ++i)
        CreateClass(frame, i, createParams.Data()[i]);
}

void FrameMsgDestroyChain(Frame* frame) {
    for (unsigned i = frame->msg.m_classes.Count(); i-- > 0;) {
        if (i >= frame->msg.m_classes.Count() || !frame->msg.m_classes.Data()[i].proc)
            continue;
        CallClass(frame, i, FRAME_MSG_DESTROY, frame->msg.m_classes.Data()[i].flags, nullptr, nullptr);
        frame->msg.m_classes.Data()[i].flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
    ArrayResize(&frame->msg.m_classes, 0, 0);
}

void FrameMsgDestroy(Frame* frame) {
    while (FrSubscription* s = frame->msg.m_subscriptions.Head())
        DropSubscription(s);
    ASSERT(s_liveFrames);
    if (s_liveFrames && !--s_liveFrames) {
        RegistryTeardown();
        FreeSubscriptionEntries();
    }
}

// ---- dispatch --------------------------------------------------------------------------------------

int32_t FrameDispatch(Frame* frame, uint32_t msgId, void* msg, void* result) {
    if (IsSystemOnlyMessage(msgId))
        return 0;
    for (unsigned i = frame->msg.m_classes.Count(); i-- > 0;) {
        const FrameClass& entry = frame->msg.m_classes.Data()[i];
        if (entry.proc && (entry.flags & CLASS_FLAG_DISPATCHABLE))
            return CallClass(frame, i, msgId, entry.flags, msg, result);
    }
    return 0;
}

int32_t FrameDefProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr || !hdr->frameId || !Frame::Validate(hdr->frameId))
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    Frame* frame = g_frameIds.GetRef(hdr->frameId);
    const unsigned count = frame->msg.m_classes.Count();
    ASSERTMSG(hdr->reserved < count, "hdr.reserved < frame->msg.m_classes.Count()");
    for (unsigned i = std::min(hdr->reserved, count); i-- > 0;) {
        const FrameClass& entry = frame->msg.m_classes.Data()[i];
        if (entry.proc)
            return CallClass(frame, i, hdr->msgId, entry.flags, msg, result);
    }
    return 0;
}

int32_t FrameSendMessage(uint32_t frameId, uint32_t msgId, void* msg, void* result) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    Frame* frame = FrameRequire(frameId);
    if (!frame || msgId < FRAME_MSG_EX)
        return 0;
    return FrameDispatch(frame, msgId, msg, result);
}

int32_t FrameSendTextMessage(uint32_t frameId, uint32_t msgId, const char16_t* text, uint32_t maxChars,
                             const float rect[4], uint32_t layoutFlags, uint32_t fontFlags, uintptr_t extra,
                             const void* params, const void* models) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ASSERTMSG(text, "text");
    Frame* frame = FrameRequire(frameId);
    if (!frame || msgId < FRAME_MSG_EX || !text)
        return 0;
    FrameMsgText record = {text, maxChars, {0, 0, 0, 0}, layoutFlags, fontFlags, extra, params, models};
    if (rect)
        std::copy(rect, rect + 4, record.rect);
    return FrameDispatch(frame, msgId, &record, nullptr);
}

// ---- notifications ---------------------------------------------------------------------------------

void FrameNotifyInternal(Frame* frame, uint32_t notifyId, void* notifyData, void* notifyParam) {
    if (!frame->relation.m_parent)
        return;
    const uint32_t id = frame->msg.m_id;
    FrameMsgNotify record = {id, frame->msg.m_childCode, notifyId, notifyData, notifyParam, 0};
    FrameDispatch(frame, FRAME_MSG_NOTIFY_SELF, &record, &record.handled);
    if (!Frame::Validate(id) || record.handled)
        return;
    // The parent outlives the child's record, but may have started dying meanwhile.
    if (Frame* parent = frame->relation.m_parent)
        FrameDispatch(parent, FRAME_MSG_NOTIFY, &record, nullptr);
}

void FrameNotifyParent(uint32_t childId, uint32_t notifyId, void* notifyData, void* notifyParam) {
    ASSERTMSG(childId, "childId");
    ASSERTMSG(notifyId >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
    if (!childId || notifyId < FRAME_NOTIFY_EX)
        return;
    if (Frame* frame = Frame::FromId(childId))
        FrameNotifyInternal(frame, notifyId, notifyData, notifyParam);
}

// ---- subscriptions and broadcasts ------------------------------------------------------------------

void FrameSubscribe(uint32_t frameId, uint32_t msgId) {
    Frame* frame = FrameRequire(frameId);
    if (!frame || FindSubscription(frame, msgId))
        return;
    SubscriptionEntry* entry = HashFindDword(&Subscriptions(), msgId);
    if (!entry) {
        entry = new SubscriptionEntry;
        entry->msgId = msgId;
        HashLinkInit(&entry->hashLink);
        Subscriptions().Add(entry, HashKeyDword(msgId));
    }
    FrSubscription* node = new FrSubscription{frameId, msgId, {}, {}};
    entry->list.LinkBefore(node);
    frame->msg.m_subscriptions.LinkBefore(node);
}

void FrameUnsubscribe(uint32_t frameId, uint32_t msgId) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    if (FrSubscription* node = FindSubscription(frame, msgId))
        DropSubscription(node);
}

void FrameBroadcastInternal(uint32_t msgId, const void* msg, void* result) {
    SubscriptionEntry* entry = HashFindDword(&Subscriptions(), msgId);
    if (!entry)
        return;
    // The subscribers of this moment move to a private list and go back one by one as
    // they are called; a node destroyed meanwhile leaves the private list with it.
    TList<FrSubscription> pending(LIST_OFFSET(FrSubscription, msgLink));
    ListMoveRange(&pending, &entry->list, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    ++s_broadcasts;
    while (FrSubscription* node = pending.Head()) {
        entry->list.LinkBefore(node);
        ASSERTMSG(node->msgId == entry->msgId, "node->id == GetValue()");
        if (IsSystemOnlyMessage(msgId))
            continue;
        Frame* frame = Frame::FromId(node->frameId);
        if (frame)
            FrameDispatch(frame, msgId, const_cast<void*>(msg), result);
    }
    --s_broadcasts;
}

bool FrameHasSubscribers(uint32_t msgId) {
    SubscriptionEntry* entry = HashFindDword(&Subscriptions(), msgId);
    return entry && entry->list.Head();
}

void FrameBroadcastMessage(uint32_t msgId, const void* msg, void* result) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    if (msgId < FRAME_MSG_EX)
        return;
    FrameBroadcastInternal(msgId, msg, result);
}

// ---- classes ------------------------------------------------------------------------------------------

void FrameSetClassProc(uint32_t frameId, unsigned index, FrameProc proc, uint32_t flags) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    ASSERTMSG(index < frame->msg.m_classes.Count(), "index < m_classes.Count()");
    if (index >= frame->msg.m_classes.Count())
        return;
    // The old class is destroyed first: its destroy message is what clears its slot.
    if (frame->msg.m_classes.Data()[index].proc) {
        const uint32_t id = frame->msg.m_id;
        CallClass(frame, index, FRAME_MSG_DESTROY, frame->msg.m_classes.Data()[index].flags, nullptr, nullptr);
        if (!Frame::Validate(id) || index >= frame->msg.m_classes.Count())
            return;
    }
    FrameClass& entry = frame->msg.m_classes.Data()[index];
    ASSERTMSG(!entry.param, "!m_classes[index].param");
    entry.param = nullptr; // what the old class left there is not the new class's
    entry.proc = proc;
    entry.flags = flags | CLASS_FLAG_DISPATCHABLE;
    if (!proc)
        return;
    Register(proc);
    void* createParam = nullptr;
    CallClass(frame, index, FRAME_MSG_CREATE, entry.flags, &createParam, nullptr);
}

unsigned FrameSubclass(uint32_t frameId, FrameProc proc, uint32_t flags) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return 0;
    const unsigned index = ArrayAdd(&frame->msg.m_classes, FrameClass{nullptr, nullptr, 0});
    FrameSetClassProc(frameId, index, proc, flags);
    return index;
}

void FrameUnsubclass(uint32_t frameId, unsigned index) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    const unsigned count = frame->msg.m_classes.Count();
    ASSERTMSG(count && index == count - 1, "index == m_classes.Count() - 1");
    if (!count || index != count - 1)
        return;
    ArrayResize(&frame->msg.m_classes, 0, count - 1);
}

void FrameSetClassFlags(uint32_t frameId, FrameProc proc, uint32_t set, uint32_t clear) {
    ASSERTMSG(proc, "subclassFrameProc");
    ASSERTMSG(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERTMSG(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    Frame* frame = FrameRequire(frameId);
    if (!frame || !proc)
        return;
    set &= ~CLASS_FLAG_DISPATCHABLE;
    clear &= ~CLASS_FLAG_DISPATCHABLE;
    for (unsigned i = 0; i < frame->msg.m_classes.Count(); ++i) {
        FrameClass& entry = frame->msg.m_classes.Data()[i];
        if (entry.proc == proc)
            entry.flags = set | (entry.flags & ~clear);
    }
}

bool FrameHasClass(uint32_t frameId, FrameProc proc) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return false;
    for (unsigned i = 0; i < frame->msg.m_classes.Count(); ++i)
        if (frame->msg.m_classes.Data()[i].proc == proc)
            return true;
    return false;
}
