// Friend: the friend table and its handling of the authentication server's friend
// replies and reports (see Friend.h).
#include "Game/Friend/Friend.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Comm/CommCli.h"
#include "Game/Net/Cli/GcCli.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Keeps friend records in one lazily built table, reachable by id, character name, friend name and
// guid. For a record the server knows, a change of category or name goes out through Request, and
// the table follows only when the reply arrives as a posted event, which FriendOnPosted measures
// and hands to the matching handler. Party and trade records are added and removed here at once.
// The FriendTable functions edit silently, so their callers broadcast the UI messages. FriendStart
// must run before posted events are heard, and FriendStop sends its status request before it
// clears the table.
constexpr unsigned kNameBytes = 2 * FRIEND_NAME_CHARS;
constexpr unsigned kUpdateBytes = 24 + 2 * kNameBytes; // 104
constexpr unsigned kRenameBytes = 20 + kNameBytes;     // 60
constexpr unsigned kMapBytes = kNameBytes + 4;         // the three further words are not read
// A guid, two names and a status word: 16 + 80 + 4 = 100 bytes.
constexpr unsigned kStatusBytes = 16 + 2 * kNameBytes + 4;

// An all-zero guid means the record has none; such records stay out of the guid index, and ByGuid
// finds nothing for it.
bool GuidIsZero(const uint8_t* guid) {
    for (unsigned i = 0; i < 16; ++i)
        if (guid[i])
            return false;
    return true;
}

// A hash table of records by a key the record holds: chains by hash, the key compared
// exactly (so two keys of one hash stay apart).
class CFriendIndex {
public:
    // Equal keys are allowed here; keeping a key unique is the table's business.
    void Link(uint32_t hash, FriendRecord* record) { m_map.emplace(hash, record); }
    // Matches by record address, so another record with the same hash or key stays linked. The
    // hash must be that of the key at the time of Link, otherwise the entry stays behind and
    // points to a record that may since be deleted.
    void Unlink(uint32_t hash, const FriendRecord* record) {
        const auto range = m_map.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == record) {
                m_map.erase(it);
                return;
            }
    }
    // The hash only narrows the search; eq decides on the record itself, and the first match wins.
    template <class Eq>
    FriendRecord* Find(uint32_t hash, Eq eq) const {
        const auto range = m_map.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it)
            if (eq(it->second))
                return it->second;
        return nullptr;
    }
    bool Empty() const { return m_map.empty(); }
    size_t Count() const { return m_map.size(); }

private:
    std::unordered_multimap<uint32_t, FriendRecord*> m_map;
};

uint32_t NameHash(const char16_t* name) {
    return StrHash(name, FRIEND_NAME_CHARS);
}
uint32_t GuidHash(const uint8_t* guid) {
    return HashKeyBytes(guid, 16);
}

// Owns the records. A record's id is its slot in m_array, and the three indexes and the category
// counts repeat what the records hold. Any edit of a name, guid or category must therefore go
// through the setters here, or Remove will later look under the wrong hash or lower the wrong
// count.
class CFriendTable {
public:
    // Slot 0 is filled with null so that the first record gets id 1 and id 0 never names a friend.
    CFriendTable() { m_array.push_back(nullptr); }
    // Clear leaves one slot and no free ids, so the first check compares 1 with 1 + 0; the others
    // catch an index entry or count that Remove did not undo.
    ~CFriendTable() {
        Clear();
        ASSERT(m_array.size() == (1 + m_freeId.size()));
        ASSERT(m_characterTable.Empty());
        ASSERT(m_friendTable.Empty());
        ASSERT(m_friendUserGuidTable.Empty());
        for (uint32_t index = 0; index < FRIEND_CATEGORIES; ++index)
            ASSERT(!m_categoryCount[index]);
    }

    // An empty table starts its ids anew: the records of the next list (a new login's)
    // take ids, and so the walk's order, by their own arrival, not by how many records
    // the list before had.
    void Clear() {
        for (uint32_t id = 1; id < m_array.size(); ++id)
            if (m_array[id])
                Remove(id);
        // Each Remove above put its id on the free list; both lists are dropped together, because
        // a free id beyond the shortened array would make Add write outside it.
        m_array.assign(1, nullptr);
        m_freeId.clear();
        ownStatus = FRIEND_STATUS_UNKNOWN;
    }

    // Returns the id of the new record. Friend names are unique: a record already holding this one
    // is removed first, and as its id is then the last one freed, the replacement takes the same
    // id. No message tells of that removal.
    uint32_t Add(uint32_t category, uint32_t status, const uint8_t* guid, const char16_t* friendName,
                 const char16_t* charName) {
        if (FriendRecord* old = ByFriendName(friendName))
            Remove(old->id);
        uint32_t id;
        if (!m_freeId.empty()) {
            id = m_freeId.back();
            m_freeId.pop_back();
        } else {
            id = (uint32_t)m_array.size();
            m_array.push_back(nullptr);
        }
        FriendRecord* record = new FriendRecord();
        record->category = category;
        record->status = status;
        if (guid)
            memcpy(record->guid, guid, 16);
        StrCopy(record->friendName, friendName, FRIEND_NAME_CHARS);
        // A missing character name is replaced by the friend name, so that the record can still be
        // found by character name.
        StrCopy(record->charName, (charName && *charName) ? charName : friendName, FRIEND_NAME_CHARS);
        record->id = id;
        record->mapId = 0;
        m_array[id] = record;
        ++m_categoryCount[category];
        // The hashes are taken from the stored copies, not from the arguments, because Remove and
        // the setters hash the stored copies again to unlink.
        m_characterTable.Link(NameHash(record->charName), record);
        m_friendTable.Link(NameHash(record->friendName), record);
        if (!GuidIsZero(record->guid))
            m_friendUserGuidTable.Link(GuidHash(record->guid), record);
        return id;
    }

    // Unknown ids are ignored. Unlinking comes before the delete, since the hashes are computed
    // from the record's own names and guid. The freed id goes to the next Add, so an id kept after
    // this call may later name someone else.
    void Remove(uint32_t id) {
        FriendRecord* record = Get(id);
        if (!record)
            return;
        m_characterTable.Unlink(NameHash(record->charName), record);
        m_friendTable.Unlink(NameHash(record->friendName), record);
        if (!GuidIsZero(record->guid))
            m_friendUserGuidTable.Unlink(GuidHash(record->guid), record);
        --m_categoryCount[record->category];
        m_array[id] = nullptr;
        m_freeId.push_back(id);
        delete record;
    }

    FriendRecord* Get(uint32_t id) const { return id < m_array.size() ? m_array[id] : nullptr; }
    uint32_t ArrayCount() const { return (uint32_t)m_array.size(); }

    // Several records may share a character name; this returns whichever of them the index yields
    // first.
    FriendRecord* ByCharName(const char16_t* name) const {
        return m_characterTable.Find(NameHash(name),
                                     [&](const FriendRecord* r) { return !StrCmp(r->charName, name, FRIEND_NAME_CHARS); });
    }
    FriendRecord* ByFriendName(const char16_t* name) const {
        return m_friendTable.Find(NameHash(name),
                                  [&](const FriendRecord* r) { return !StrCmp(r->friendName, name, FRIEND_NAME_CHARS); });
    }
    FriendRecord* ByGuid(const uint8_t* guid) const {
        if (GuidIsZero(guid))
            return nullptr;
        return m_friendUserGuidTable.Find(GuidHash(guid),
                                          [&](const FriendRecord* r) { return !memcmp(r->guid, guid, 16); });
    }

    void SetCategory(FriendRecord* record, uint32_t category) {
        --m_categoryCount[record->category];
        record->category = category;
        ++m_categoryCount[category];
    }
    // An empty name is ignored, so a server report without a character name does not wipe the one
    // already known.
    void SetCharName(FriendRecord* record, const char16_t* name) {
        if (!*name || !StrCmp(record->charName, name, FRIEND_NAME_CHARS))
            return;
        // The order matters: the old name gives the hash to unlink, so it must still be in the
        // record here; the copy follows, and the link uses the new name.
        m_characterTable.Unlink(NameHash(record->charName), record);
        StrCopy(record->charName, name, FRIEND_NAME_CHARS);
        m_characterTable.Link(NameHash(record->charName), record);
    }
    void SetFriendName(FriendRecord* record, const char16_t* name) {
        if (!StrCmp(record->friendName, name, FRIEND_NAME_CHARS))
            return;
        m_friendTable.Unlink(NameHash(record->friendName), record);
        StrCopy(record->friendName, name, FRIEND_NAME_CHARS);
        m_friendTable.Link(NameHash(record->friendName), record);
    }
    // The guid must not be zero, which FriendTableSetGuid checks: a zero one would be linked here,
    // but Remove skips zero guids and would leave the entry behind.
    void SetGuid(FriendRecord* record, const uint8_t* guid) {
        if (!memcmp(record->guid, guid, 16))
            return;
        if (!GuidIsZero(record->guid))
            m_friendUserGuidTable.Unlink(GuidHash(record->guid), record);
        memcpy(record->guid, guid, 16);
        m_friendUserGuidTable.Link(GuidHash(record->guid), record);
    }

    // Verifies the whole table without changing it, by recounting from the records and comparing
    // with the indexes, the counts and the free list.
    bool Check() const {
        size_t records = 0, guids = 0;
        uint32_t counts[FRIEND_CATEGORIES] = {};
        if (m_array.empty() || m_array[0])
            return false;
        for (uint32_t id = 1; id < m_array.size(); ++id) {
            const FriendRecord* r = m_array[id];
            if (!r)
                continue;
            ++records;
            // The friend name must lead back to this very record, as it is unique; the character
            // name need only find some record, as it may be shared.
            if (r->id != id || r->category >= FRIEND_CATEGORIES || ByCharName(r->charName) == nullptr ||
                ByFriendName(r->friendName) != r)
                return false;
            ++counts[r->category];
            if (!GuidIsZero(r->guid)) {
                ++guids;
                if (!m_friendUserGuidTable.Find(GuidHash(r->guid), [&](const FriendRecord* o) { return o == r; }))
                    return false;
            }
        }
        for (uint32_t id : m_freeId)
            if (id == 0 || id >= m_array.size() || m_array[id])
                return false;
        for (uint32_t c = 0; c < FRIEND_CATEGORIES; ++c)
            if (counts[c] != m_categoryCount[c])
                return false;
        // Every slot is slot 0, free or in use: with records at ids 1 and 3 and id 2 free, the
        // size is 4 = 1 + 1 + 2. Equal index sizes rule out entries left over from removed
        // records.
        return m_array.size() == 1 + m_freeId.size() + records && m_characterTable.Count() == records &&
               m_friendTable.Count() == records && m_friendUserGuidTable.Count() == guids;
    }

    // Must change together with the category of a record, as SetCategory does;
    // FriendGetCategoryCount reads it directly.
    uint32_t m_categoryCount[FRIEND_CATEGORIES] = {};
    uint32_t ownStatus = FRIEND_STATUS_UNKNOWN;

private:
    std::vector<FriendRecord*> m_array; // slot 0 is always null
    std::vector<uint32_t> m_freeId;     // last in, first out
    CFriendIndex m_characterTable;
    CFriendIndex m_friendTable;
    CFriendIndex m_friendUserGuidTable;
};

// Null until the first call of Table and again after FriendShutdown; a later call then builds a
// new, empty table.
CFriendTable* s_table;
void (*s_requestObserver)(const FriendRequest&);

CFriendTable& Table() {
    // The start-up table builds it; a caller that runs without one still finds a table.
    if (!s_table)
        s_table = new CFriendTable();
    return *s_table;
}

// The one way out for requests. A set observer receives the request instead of the server. Which
// arguments are filled depends on the kind, and the others are null or 0. The names and guid often
// point into a record, so that record must live until this returns.
void Request(FriendRequestKind kind, const char16_t* charName, const char16_t* friendName, const uint8_t* guid,
             uint32_t value) {
    if (s_requestObserver) {
        s_requestObserver({kind, charName, friendName, guid, value});
        return;
    }
    switch (kind) {
        case FRIEND_REQUEST_BY_NAME:
            GcFriendAdd(charName, friendName, value);
            break;
        case FRIEND_REQUEST_BY_GUID:
            GcFriendRemove(guid, friendName, value);
            break;
        case FRIEND_REQUEST_RENAME:
            GcFriendSetName(guid, friendName);
            break;
        case FRIEND_REQUEST_STATUS:
            GcSetFriendStatus(value);
            break;
    }
}

bool IsLocal(uint32_t category) {
    return category == FRIEND_CATEGORY_PARTY || category == FRIEND_CATEGORY_TRADE;
}

void BroadcastId(uint32_t msgId, uint32_t id) {
    const uint32_t payload = id;
    FrameBroadcastMessage(msgId, &payload, nullptr);
}

void BroadcastChanged(const FriendRecord* record, uint32_t previousCategory, uint32_t previousStatus) {
    const FriendMsgChanged payload = {record, previousCategory, previousStatus};
    FrameBroadcastMessage(UI_MSG_FRIEND_CHANGED, &payload, nullptr);
}

// The message goes out after the record is deleted, so it carries only the id, which listeners can
// no longer look up.
void RemoveAndTell(uint32_t id) {
    FriendTableRemove(id);
    BroadcastId(UI_MSG_FRIEND_REMOVED, id);
}

// A name field of a posted payload: at most 20 units, cut and terminated.
void ReadName(const uint8_t* field, char16_t* out) {
    unsigned i = 0;
    // Stops one unit short of the buffer to leave room for the terminator: of 20 units in the
    // field at most 19 are taken, so a field without a zero still gives a terminated name.
    for (; i + 1 < FRIEND_NAME_CHARS; ++i) {
        const char16_t c = (char16_t)LoadLe16(field + 2 * i);
        if (!c)
            break;
        out[i] = c;
    }
    out[i] = 0;
}

// Layout: error at 0, category at 4, guid at 8, character name at 24, friend name at 64. The
// friend name decides which record is meant. A new name is added, a known one is updated in place
// and keeps its id, and the category FRIEND_CATEGORY_NONE removes it.
void OnUpdate(const uint8_t* d) {
    const uint32_t error = LoadLe32(d), category = LoadLe32(d + 4);
    const uint8_t* guid = d + 8;
    char16_t charName[FRIEND_NAME_CHARS], friendName[FRIEND_NAME_CHARS];
    ReadName(d + 24, charName);
    ReadName(d + 24 + kNameBytes, friendName);
    if (error) {
        // An error the notice table does not know prints nothing; the window still
        // hears of the failure.
        if (const uint32_t stringId = CommCliNoticeStringId(error))
            CommCliPostChat(COMM_TYPE_FRIEND, TextMakeCodedParams(stringId, {TextParamText(7, friendName)}));
        FrameBroadcastMessage(UI_MSG_FRIEND_FAILED, nullptr, nullptr);
        return;
    }
    // Categories above FRIEND_CATEGORY_IGNORED are not taken from the server: they add no record,
    // and on an existing one only the names and guid are updated while the category stays.
    const bool known = category <= FRIEND_CATEGORY_IGNORED;
    FriendRecord* record = Table().ByFriendName(friendName);
    if (!record) {
        if (known && category != FRIEND_CATEGORY_NONE) {
            // The update carries no status, so the record starts as unknown until a status report
            // arrives.
            const uint32_t id = FriendTableAdd(category, FRIEND_STATUS_UNKNOWN, guid, friendName, charName);
            BroadcastId(UI_MSG_FRIEND_ADDED, id);
        }
        return;
    }
    // Saved before the edits, because the changed message carries the record with its new values
    // next to the old category and status.
    const uint32_t previousCategory = record->category, previousStatus = record->status;
    FriendTableSetCharName(record->id, charName);
    if (!GuidIsZero(guid))
        FriendTableSetGuid(record->id, guid);
    if (known && category == FRIEND_CATEGORY_NONE) {
        RemoveAndTell(record->id);
        return;
    }
    if (known)
        FriendTableSetCategory(record->id, category);
    BroadcastChanged(record, previousCategory, previousStatus);
}

// Layout: error at 0, guid at 4, new friend name at 20. The record is found by guid, since the
// reply does not carry the old name.
void OnRename(const uint8_t* d) {
    const uint32_t error = LoadLe32(d);
    char16_t friendName[FRIEND_NAME_CHARS];
    ReadName(d + 20, friendName);
    if (!error)
        if (FriendRecord* record = Table().ByGuid(d + 4)) {
            const uint32_t previousCategory = record->category, previousStatus = record->status;
            FriendTableSetFriendName(record->id, friendName);
            BroadcastChanged(record, previousCategory, previousStatus);
        }
    // Sent on failure and for an unknown guid too, so whoever asked for the rename hears the
    // outcome either way.
    const FriendMsgRenamed payload = {friendName, error};
    FrameBroadcastMessage(UI_MSG_FRIEND_RENAMED, &payload, nullptr);
}

void OnMap(const uint8_t* d) {
    char16_t friendName[FRIEND_NAME_CHARS];
    ReadName(d, friendName);
    if (FriendRecord* record = Table().ByFriendName(friendName)) {
        const uint32_t previousCategory = record->category, previousStatus = record->status;
        FriendTableSetMapId(record->id, LoadLe32(d + kNameBytes));
        BroadcastChanged(record, previousCategory, previousStatus);
    }
}

// Layout: guid at 0, friend name at 16, character name at 56, status at 96. The two names come in
// the opposite order to OnUpdate. A report on someone not in the table is dropped and adds no
// record.
void OnStatus(const uint8_t* d) {
    char16_t friendName[FRIEND_NAME_CHARS], charName[FRIEND_NAME_CHARS];
    ReadName(d + 16, friendName);
    ReadName(d + 16 + kNameBytes, charName);
    FriendRecord* record = Table().ByFriendName(friendName);
    if (!record)
        return;
    const uint32_t previousCategory = record->category, previousStatus = record->status;
    const uint32_t status = LoadLe32(d + 16 + 2 * kNameBytes);
    // The range is checked here because FriendTableSetStatus stores whatever it is given.
    FriendTableSetStatus(record->id, status < FRIEND_STATUSES ? status : FRIEND_STATUS_UNKNOWN);
    FriendTableSetCharName(record->id, charName);
    if (!GuidIsZero(d))
        FriendTableSetGuid(record->id, d);
    BroadcastChanged(record, previousCategory, previousStatus);
}

void OnPostEvent(EventDispatch*, const void* data) {
    EventPostMsg msg;
    const void* payload = EventPostRead(data, &msg);
    FriendOnPosted(msg.messageId, payload, msg.bytes);
}

// Looks up a record for an operation that is about to change it, and logs the operation's name if
// the id is unknown; the caller must still test for null.
FriendRecord* Writable(uint32_t id, const char* operation) {
    FriendRecord* record = Table().Get(id);
    if (!record)
        LogMsgAnsi(LOG_ERROR, "Friend: %s (id %u): no such friend", operation, id);
    return record;
}

} // namespace

void FriendStartup() {
    Table();
}

void FriendShutdown() {
    delete s_table; // removes every record, then checks the table is empty
    s_table = nullptr;
}

void FriendStart() {
    FriendClear();
    // Once per context, ahead of the chat code's handlers, which rebuild the completion
    // set from the table this one updates.
    EventUnregisterHandler(EVENT_POST, OnPostEvent);
    EventRegisterHandler(EVENT_POST, OnPostEvent, 1);
}

// The status request goes out first. The 0 stored here does not last: FriendClear sets the own
// status back to FRIEND_STATUS_UNKNOWN. Records go without a removed message for each.
void FriendStop() {
    Table().ownStatus = 0;
    Request(FRIEND_REQUEST_STATUS, nullptr, nullptr, nullptr, 0);
    EventUnregisterHandler(EVENT_POST, OnPostEvent);
    FriendClear();
}

void FriendClear() {
    Table().Clear();
}

// Null does not always mean failure: for a category kept by the server only a request is sent, and
// the record appears once OnUpdate handles the reply. For party and trade the record is returned
// directly; if the friend name is already in the table, that record comes back with its category
// unchanged and nothing is broadcast.
const FriendRecord* FriendAdd(const char16_t* charName, const char16_t* friendName, uint32_t category) {
    // The names come from what the player typed or the server sent.
    if (!charName || !*charName || !friendName || !*friendName || category >= FRIEND_CATEGORIES) {
        LogMsgAnsi(LOG_ERROR, "Friend: FriendAdd (category %u): a name is empty or the category unknown", category);
        return nullptr;
    }
    if (!IsLocal(category)) {
        Request(FRIEND_REQUEST_BY_NAME, charName, friendName, nullptr, category);
        return nullptr;
    }
    if (const FriendRecord* existing = Table().ByFriendName(friendName))
        return existing;
    // A local record has no guid yet, and the zero one keeps it out of the guid index.
    static const uint8_t zero[16] = {};
    const uint32_t id = FriendTableAdd(category, 1, zero, friendName, charName);
    BroadcastId(UI_MSG_FRIEND_ADDED, id);
    return Table().Get(id);
}

void FriendSetCategory(uint32_t id, uint32_t category) {
    FriendRecord* record = Writable(id, "FriendSetCategory");
    if (!record || category >= FRIEND_CATEGORIES)
        return;
    // The map is forgotten at once, ahead of the server's reply and without a changed message.
    if (category == FRIEND_CATEGORY_IGNORED)
        FriendTableSetMapId(id, 0);
    if (IsLocal(record->category)) {
        // A record made by FriendAdd starts without a guid, so the server is asked by name. The
        // request must come before the removal, which deletes the record these names belong to;
        // the server's reply then adds the friend under the new category.
        Request(FRIEND_REQUEST_BY_NAME, record->charName, record->friendName, nullptr, category);
        RemoveAndTell(id);
        return;
    }
    Request(FRIEND_REQUEST_BY_GUID, nullptr, record->friendName, record->guid, category);
}

void FriendRemove(uint32_t id) {
    FriendRecord* record = Writable(id, "FriendRemove");
    if (!record)
        return;
    if (IsLocal(record->category)) {
        RemoveAndTell(id);
        return;
    }
    // The record stays in the table until the server answers with FRIEND_CATEGORY_NONE, at which
    // point OnUpdate removes it and tells the UI.
    Request(FRIEND_REQUEST_BY_GUID, nullptr, record->friendName, record->guid, FRIEND_CATEGORY_NONE);
}

// Only asks for the new name; the record keeps the old one until OnRename gets a reply without an
// error. Records of other categories are left alone without a log entry.
void FriendRename(uint32_t id, const char16_t* newName) {
    FriendRecord* record = Writable(id, "FriendRename");
    if (!record || !newName)
        return;
    if (record->category == FRIEND_CATEGORY_FRIEND || record->category == FRIEND_CATEGORY_IGNORED)
        Request(FRIEND_REQUEST_RENAME, nullptr, newName, record->guid, 0);
}

void FriendSetOwnStatus(uint32_t status) {
    if (status >= FRIEND_STATUSES) {
        LogMsgAnsi(LOG_ERROR, "Friend: FriendSetOwnStatus (status %u): status < FRIEND_STATUSES", status);
        return;
    }
    // Stored at once, without waiting for an answer, so FriendGetOwnStatus gives the new value as
    // soon as this returns.
    Table().ownStatus = status;
    Request(FRIEND_REQUEST_STATUS, nullptr, nullptr, nullptr, status);
}

uint32_t FriendGetOwnStatus() {
    return Table().ownStatus;
}

const FriendRecord* FriendGet(uint32_t id) {
    if (id >= Table().ArrayCount() || !Table().Get(id)) {
        LogMsgAnsi(LOG_ERROR, "Friend: FriendGet (id %u): friendId < m_array.Count() && data", id);
        return nullptr;
    }
    return Table().Get(id);
}

// Walks the records in id order; start with a cursor of 0. With records 1 and 3 in an array of 4
// slots, the calls return 1 (cursor 2), 3 (cursor 4), then null. The cursor is an id, not a
// pointer, so the record just returned may be removed during the walk.
const FriendRecord* FriendNext(uint32_t* cursor) {
    if (!cursor)
        return nullptr;
    for (uint32_t id = *cursor; id < Table().ArrayCount(); ++id)
        if (const FriendRecord* record = Table().Get(id)) {
            *cursor = id + 1;
            return record;
        }
    *cursor = Table().ArrayCount();
    return nullptr;
}

const FriendRecord* FriendGetByCharName(const char16_t* name) {
    return name ? Table().ByCharName(name) : nullptr;
}

const FriendRecord* FriendGetByFriendName(const char16_t* name) {
    return name ? Table().ByFriendName(name) : nullptr;
}

const FriendRecord* FriendGetByGuid(const uint8_t guid[16]) {
    return guid ? Table().ByGuid(guid) : nullptr;
}

uint32_t FriendGetCategoryCount(uint32_t category) {
    ASSERT(category < FRIEND_CATEGORIES);
    return category < FRIEND_CATEGORIES ? Table().m_categoryCount[category] : 0;
}

bool FriendIsIgnored(const char16_t* charName) {
    const FriendRecord* record = FriendGetByCharName(charName);
    return record && record->category == FRIEND_CATEGORY_IGNORED;
}

// Sees every posted message, so codes that are not about friends return silently before the length
// is looked at. Longer payloads than needed are accepted and the rest is ignored.
void FriendOnPosted(uint32_t code, const void* data, uint32_t bytes) {
    const uint8_t* d = (const uint8_t*)data;
    unsigned need = 0;
    switch (code) {
        case FRIEND_POST_UPDATE:
            need = kUpdateBytes;
            break;
        case FRIEND_POST_RENAME:
            need = kRenameBytes;
            break;
        case FRIEND_POST_MAP:
            need = kMapBytes;
            break;
        case FRIEND_POST_STATUS:
            need = kStatusBytes;
            break;
        default:
            return;
    }
    // The handlers read at fixed offsets without checking the length themselves, so a short
    // payload must stop here.
    if (!d || bytes < need) {
        LogMsgAnsi(LOG_ERROR, "Friend: posted message %u of %u bytes dropped", code, bytes);
        return;
    }
    switch (code) {
        case FRIEND_POST_UPDATE:
            OnUpdate(d);
            break;
        case FRIEND_POST_RENAME:
            OnRename(d);
            break;
        case FRIEND_POST_MAP:
            OnMap(d);
            break;
        case FRIEND_POST_STATUS:
            OnStatus(d);
            break;
    }
}

uint32_t FriendTableAdd(uint32_t category, uint32_t status, const uint8_t guid[16], const char16_t* friendName,
                        const char16_t* charName) {
    ASSERT(category < FRIEND_CATEGORIES && friendName);
    // Where ASSERT does not stop the program, a bad category becomes 0, since it is used as an
    // index into the category counts.
    return Table().Add(category < FRIEND_CATEGORIES ? category : 0, status, guid, friendName ? friendName : u"",
                       charName);
}

void FriendTableRemove(uint32_t id) {
    Table().Remove(id);
}

void FriendTableSetCategory(uint32_t id, uint32_t category) {
    if (FriendRecord* record = Table().Get(id); record && category < FRIEND_CATEGORIES)
        Table().SetCategory(record, category);
}

void FriendTableSetCharName(uint32_t id, const char16_t* charName) {
    ASSERT(charName);
    if (FriendRecord* record = Table().Get(id); record && charName)
        Table().SetCharName(record, charName);
}

void FriendTableSetFriendName(uint32_t id, const char16_t* friendName) {
    ASSERT(friendName);
    if (FriendRecord* record = Table().Get(id); record && friendName)
        Table().SetFriendName(record, friendName);
}

void FriendTableSetGuid(uint32_t id, const uint8_t guid[16]) {
    ASSERT(guid && !GuidIsZero(guid));
    if (FriendRecord* record = Table().Get(id); record && guid && !GuidIsZero(guid))
        Table().SetGuid(record, guid);
}

void FriendTableSetStatus(uint32_t id, uint32_t status) {
    if (FriendRecord* record = Table().Get(id))
        record->status = status;
}

void FriendTableSetMapId(uint32_t id, uint32_t mapId) {
    if (FriendRecord* record = Table().Get(id))
        record->mapId = mapId;
}

bool FriendTableCheck() {
    return Table().Check();
}

// Passing null makes requests go to the server again.
void FriendSetRequestObserver(void (*observer)(const FriendRequest& request)) {
    s_requestObserver = observer;
}
