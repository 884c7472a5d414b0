// MsgChannel: validation of message descriptors and the registry of channels.
//
// Guarantees: a row is stored only when it passed every rule of the field coding and
// its record fits MSG_MAX_BUFFER_SIZE; each id is stored once per direction; rows of
// a channel change only while the registry alone holds it, so connections read rows
// without a lock; a channel is freed exactly when its last reference goes, whether
// that is the registry's (unregister, exit) or a connection's. Every broken rule is
// a fault of a static table and reported by assertion.
#include "Net/Msg/Msg.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cstddef>

namespace {

// The units the rules are phrased in.
typedef uint32_t dword;
typedef char16_t wchar;

} // namespace

// ---- descriptor validation ---------------------------------------------------------------

// Reports a broken rule and remembers that the row is not fit to store.
#define MSG_REQUIRE(expr, ok) ((expr) ? (void)0 : (ErrAssertFailed(#expr, __FILE__, __LINE__), (void)((ok) = false)))
#define MSG_REQUIRE_TEXT(expr, text, ok)                                                                               \
    ((expr) ? (void)0 : (ErrAssertFailed(text, __FILE__, __LINE__), (void)((ok) = false)))

// The walk over the field words. Sizes are summed in 64 bits so no table, however
// wrong, can wrap them; the result saturates at the 32-bit maximum.
static uint32_t DescValidate(const MsgField* cmds, uint32_t count, uint32_t maxFieldBytes, bool* valid) {
    bool ok = true;
    MSG_REQUIRE(count, ok);
    MSG_REQUIRE(cmds, ok);
    if (!count || !cmds) {
        *valid = false;
        return 0;
    }

    uint64_t size = sizeof(dword);     // the id
    uint64_t lastFieldMaxVarBytes = 0; // room of the array announced by a type-11 field
    uint64_t structCmdStartBytes = 0;  // record size where the repeated item begins
    uint64_t structMaxCountKept = 0;   // its maximum item count
    for (uint32_t i = 1; i < count; ++i) {
        const MsgField cmd = cmds[i];
        const uint32_t type = MSG_FIELD_TYPE_GET(cmd);

        // A size field must be followed directly by its array.
        if (lastFieldMaxVarBytes && type != MSG_FIELD_ARRAY && type != MSG_FIELD_ARRAY_B &&
            type != MSG_FIELD_ARRAY_SIZE) {
            MSG_REQUIRE(!lastFieldMaxVarBytes, ok);
            lastFieldMaxVarBytes = 0;
        }

        switch (type) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_FLOAT:
                size += 4;
                break;
            case MSG_FIELD_VEC2:
                size += 8;
                break;
            case MSG_FIELD_VEC3:
                size += 12;
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B: {
                const uint32_t cmdBytes = MSG_FIELD_COUNT_GET(cmd);
                MSG_REQUIRE(cmdBytes && (cmdBytes <= maxFieldBytes), ok);
                MSG_REQUIRE(cmdBytes <= sizeof(dword), ok);
                size += sizeof(dword);
                break;
            }
            case MSG_FIELD_BLOB:
            case MSG_FIELD_BLOB_B: {
                const uint32_t cmdBytes = MSG_FIELD_COUNT_GET(cmd);
                MSG_REQUIRE(cmdBytes && (cmdBytes <= maxFieldBytes), ok);
                size += cmdBytes;
                break;
            }
            case MSG_FIELD_ARRAY_SIZE: {
                MSG_REQUIRE(!lastFieldMaxVarBytes, ok);
                const uint64_t currFieldMaxVarBytes = (uint64_t)MSG_FIELD_COUNT_GET(cmd) << MSG_FIELD_INDEX_GET(cmd);
                MSG_REQUIRE(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes), ok);
                size += sizeof(dword);
                lastFieldMaxVarBytes = currFieldMaxVarBytes;
                break;
            }
            case MSG_FIELD_ARRAY:
            case MSG_FIELD_ARRAY_B:
                MSG_REQUIRE(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes), ok);
                size += lastFieldMaxVarBytes;
                lastFieldMaxVarBytes = 0;
                break;
            case MSG_FIELD_STRING: {
                const uint32_t strChars = MSG_FIELD_COUNT_GET(cmd);
                MSG_REQUIRE(strChars && (strChars <= maxFieldBytes / sizeof(wchar)), ok);
                // Whole 32-bit words of units, so the slots after a string stay aligned.
                MSG_REQUIRE_TEXT(!(strChars & (sizeof(dword) / sizeof(wchar) - 1)),
                                 "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))", ok);
                MSG_REQUIRE_TEXT((1u << MSG_FIELD_INDEX_GET(cmds[i])) == sizeof(wchar),
                                 "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)", ok);
                size += (uint64_t)strChars * sizeof(wchar);
                break;
            }
            case MSG_FIELD_STRUCT: {
                // The repeated item runs to the end of the message, so there is one.
                MSG_REQUIRE(!structCmdStartBytes, ok);
                const uint32_t structMaxCount = MSG_FIELD_COUNT_GET(cmd);
                MSG_REQUIRE(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT), ok);
                size += sizeof(dword); // the item count
                if (!structCmdStartBytes) {
                    structCmdStartBytes = size;
                    structMaxCountKept = structMaxCount;
                }
                break;
            }
            default:
                ErrAssertFailed("No valid case for switch variable 'cmds[i]'", __FILE__, __LINE__);
                ok = false;
                break;
        }
    }
    // A size field with no array after it.
    MSG_REQUIRE(!lastFieldMaxVarBytes, ok);

    if (structCmdStartBytes) {
        // The walk counted one item; the record holds room for the maximum besides.
        const uint64_t structItemBytes = size - structCmdStartBytes;
        MSG_REQUIRE(structItemBytes, ok);
        size += structMaxCountKept * structItemBytes;
    }

    *valid = ok;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
}

uint32_t MsgDescValidate(const MsgField* cmds, uint32_t count, uint32_t maxFieldBytes) {
    bool valid;
    return DescValidate(cmds, count, maxFieldBytes, &valid);
}

// ---- channels --------------------------------------------------------------------------------

namespace {

// The registry's link of a channel, apart from the channel so that the list's link
// offset is that of a plain record.
struct MsgChannelEntry {
    MsgChannel* channel;
    TLink link;
};

} // namespace

struct MsgChannel : public CHandleObject {
    MsgChannel(uint32_t protocol, const void* context) : m_protocol(protocol), m_context(context) {
        m_entry.channel = this;
    }
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

    uint32_t m_protocol;
    const void* m_context;
    uint32_t m_largestRecvRecord = 0;
    TArray<MsgDesc> m_sendMsgs;
    TArray<MsgDesc> m_recvMsgs;
    MsgChannelEntry m_entry;
};

namespace {

// The registry: created by the first registration, freed at exit. The lock exists
// from the start-up step on; registrations that run before it run single-threaded.
TList<MsgChannelEntry>* s_channels;
CritSect s_lock;
std::atomic<bool> s_lockExists;

class RegistryLock {
public:
    RegistryLock() : m_held(s_lockExists.load(std::memory_order_acquire)) {
        if (m_held)
            CritSectEnter(&s_lock);
    }
    ~RegistryLock() {
        if (m_held)
            CritSectLeave(&s_lock);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    bool m_held;
};

MsgChannel* FindChannel(uint32_t protocol, const void* context) {
    if (!s_channels)
        return nullptr;
    for (MsgChannelEntry* entry = s_channels->Head(); entry; entry = s_channels->Next(entry))
        if (entry->channel->m_protocol == protocol && entry->channel->m_context == context)
            return entry->channel;
    return nullptr;
}

// Merges one direction's rows into the channel's array for that direction.
void AddRows(MsgChannel* channel, TArray<MsgDesc>* rows, const MsgDesc* msgs, uint32_t count, bool recv) {
    ASSERT(msgs || !count);
    if (!msgs)
        return;

    // Grow to the largest id first; new rows are empty.
    uint32_t needed = rows->Count();
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT(msgs[i].count);
        if (!msgs[i].count || !msgs[i].cmds)
            continue;
        const uint32_t id = msgs[i].cmds[0];
        ASSERT(id < MSG_ID_LIMIT);
        if (id < MSG_ID_LIMIT && id + 1 > needed)
            needed = id + 1;
    }
    const uint32_t oldCount = rows->Count();
    if (needed > oldCount) {
        ArraySetCount(rows, needed);
        MemZero(rows->Data() + oldCount, (needed - oldCount) * sizeof(MsgDesc));
    }

    const uint32_t maxFieldBytes = recv ? MSG_RECV_MAX_FIELD_BYTES : MSG_SEND_MAX_FIELD_BYTES;
    for (uint32_t i = 0; i < count; ++i) {
        const MsgDesc* src = &msgs[i];
        if (!src->count || !src->cmds || src->cmds[0] >= MSG_ID_LIMIT)
            continue; // reported above
        if (recv) {
            ASSERT(src->dispatch);
            if (!src->dispatch)
                continue;
        }
        const uint32_t index = src->cmds[0];
        MsgDesc* dst = ArrayItemPtr(rows, index);
        if (!dst)
            continue;
        ASSERT(!dst->count);
        if (dst->count)
            continue; // the first registration of an id keeps it
        bool valid;
        const uint32_t bytes = DescValidate(src->cmds, src->count, maxFieldBytes, &valid);
        ASSERT(bytes <= MSG_MAX_BUFFER_SIZE);
        if (!valid || bytes > MSG_MAX_BUFFER_SIZE)
            continue;
        *dst = *src;
        if (recv && bytes > channel->m_largestRecvRecord)
            channel->m_largestRecvRecord = bytes;
    }
}

} // namespace

void MsgChannelRegister(uint32_t protocol, const void* context, const MsgDesc* sendDescs, uint32_t sendCount,
                        const MsgDesc* recvDescs, uint32_t recvCount) {
    RegistryLock lock;
    if (!s_channels)
        s_channels = new TList<MsgChannelEntry>(LIST_OFFSET(MsgChannelEntry, link));

    MsgChannel* channel = FindChannel(protocol, context);
    if (!channel) {
        channel = new MsgChannel(protocol, context);
        HandleObjectAddRef(channel); // the registry's reference
        s_channels->LinkBefore(&channel->m_entry);
    }
    // Connections read rows without a lock: the tables may change only while no
    // connection holds the channel.
    ASSERT(channel->GetRefCount() == 1);
    if (channel->GetRefCount() != 1)
        return;

    AddRows(channel, &channel->m_sendMsgs, sendDescs, sendCount, false);
    AddRows(channel, &channel->m_recvMsgs, recvDescs, recvCount, true);
}

void MsgChannelUnregister(uint32_t protocol, const void* context) {
    RegistryLock lock;
    MsgChannel* channel = FindChannel(protocol, context);
    if (!channel)
        return;
    s_channels->Unlink(&channel->m_entry);
    HandleObjectRelease(channel);
}

MsgChannel* MsgChannelAcquire(uint32_t protocol, const void* context, uint32_t* largestRecvRecord) {
    RegistryLock lock;
    MsgChannel* channel = FindChannel(protocol, context);
    if (channel)
        HandleObjectAddRef(channel);
    if (largestRecvRecord)
        *largestRecvRecord = channel ? channel->m_largestRecvRecord : 0;
    return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
    ASSERT(channel);
    if (!channel)
        return;
    RegistryLock lock;
    HandleObjectRelease(channel);
}

const MsgDesc* MsgChannelGetSendMsg(const MsgChannel* channel, uint32_t messageId) {
    ASSERT(channel);
    if (!channel)
        return nullptr;
    ASSERT(messageId < channel->m_sendMsgs.Count());
    if (messageId >= channel->m_sendMsgs.Count())
        return nullptr;
    const MsgDesc* sendMsg = &channel->m_sendMsgs.Data()[messageId];
    ASSERT(sendMsg->count);
    return sendMsg->count ? sendMsg : nullptr;
}

const MsgDesc* MsgChannelGetRecvMsg(const MsgChannel* channel, uint32_t messageId) {
    ASSERT(channel);
    if (!channel || messageId >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgDesc* recvMsg = &channel->m_recvMsgs.Data()[messageId];
    return recvMsg->count ? recvMsg : nullptr;
}

uint32_t MsgChannelGetSendCount(const MsgChannel* channel) {
    ASSERT(channel);
    return channel ? channel->m_sendMsgs.Count() : 0;
}

uint32_t MsgChannelGetRecvCount(const MsgChannel* channel) {
    ASSERT(channel);
    return channel ? channel->m_recvMsgs.Count() : 0;
}

void MsgChannelStartup() {
    if (s_lockExists.load(std::memory_order_acquire))
        return;
    CritSectInit(&s_lock);
    s_lockExists.store(true, std::memory_order_release);
}

void MsgChannelShutdown() {
    {
        RegistryLock lock;
        if (s_channels) {
            // A channel still held by a connection lives on until that lets go.
            while (MsgChannelEntry* entry = s_channels->Head()) {
                s_channels->Unlink(entry);
                HandleObjectRelease(entry->channel);
            }
            delete s_channels;
            s_channels = nullptr;
        }
    }
    if (s_lockExists.exchange(false, std::memory_order_acq_rel))
        CritSectDestroy(&s_lock);
}
