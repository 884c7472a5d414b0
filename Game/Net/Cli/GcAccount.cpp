// GcAccount: what the client knows of the logged-in account between log-in and
// log-out: its name, the current character, its rights (two 64-bit masks, raw and
// effective, and a sorted table of unlock counts), its territories, the preference
// blob the server keeps for it, one summary record per character and the friend
// records the server pushes.
//
// Everything lives on the game thread. The records cross to the game as fixed byte
// layouts written field by field. A failed login leaves what its replies already
// stored; log-out empties the character data and the masks but keeps the account
// name, territories, C, E, the game-server key and the blob's bytes.
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsTime.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Net/GameLib/GameLib.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Holds one account record for the whole process, filled by login replies and server pushes and
// read back through small getters. The two access masks arrive raw and are kept a second time as
// GameLibApplyAccountAccess leaves them. Summaries and friends are flat byte arrays cut into
// fixed-size records; the summaries also have a name index that must follow every change of a
// name. A character counts as playable while its name is set and the authentication connection is
// logged in, so logout clears both before it posts the new login state.
constexpr int TERRITORY_CURRENT = -3; // the placeholder for the current territory
constexpr uint32_t EVENT_RIGHTS = 26;

// Summary record slots.
constexpr unsigned SUM_STATE = 0, SUM_LENGTH = 4, SUM_ID = 8, SUM_NAME = 24, SUM_DATA = 64, SUM_VALUE = 128;
static_assert(SUM_VALUE + 4 == GC_SUMMARY_RECORD_BYTES, "the summary record is 132 bytes");
// Friend record slots.
constexpr unsigned FR_ID = 0, FR_A = 16, FR_NAME1 = 20, FR_NAME2 = 60, FR_TIME = 104, FR_TEXT = 112;
static_assert(FR_TEXT + 512 == GC_FRIEND_RECORD_BYTES, "the friend record is 624 bytes");

struct Unlock {
    uint16_t key;
    uint16_t count;
};

struct Account {
    char16_t name[GC_ACCOUNT_NAME_CHARS];
    char16_t character[GC_CHAR_NAME_CHARS];
    uint8_t characterId[16];
    uint8_t key[16];
    uint8_t guid[16]; // no login reply carries it yet: zero
    uint32_t emailStatus;
    uint32_t accountTerritory;
    uint32_t territory;
    uint32_t valueC;
    uint32_t counterE;
    uint64_t chapterRaw, featureRaw, chapter, feature;
    std::vector<Unlock> unlocks;
    std::vector<uint8_t> blob;
    // NET_PENDING keeps GcGetAuthData from handing out bytes; storing a blob sets this to 0.
    uint32_t blobStatus = NET_PENDING;
    std::vector<uint8_t> summaries; // records of 132 bytes
    // The first summary record of each stored name, so that a look-up does not walk
    // every record (messages 7 arrive one per character).
    std::unordered_map<std::u16string, unsigned> summaryIndex;
    std::vector<uint8_t> friends; // records of 624 bytes
    bool summariesFull = false;   // the refusal was logged
    bool friendsFull = false;
};

Account s_account;

// Each entry is four bytes, a little-endian key and then its count, and a partial entry at the end
// is dropped: 10 bytes give two entries. The source order does not matter, because the table is
// sorted here for the binary search in GcGetAccountUnlockCount.
void SetUnlocks(const uint8_t* table, unsigned bytes) {
    s_account.unlocks.clear();
    const unsigned count = std::min(bytes, GC_UNLOCK_TABLE_BYTES) / 4;
    for (unsigned i = 0; i < count; ++i)
        s_account.unlocks.push_back({(uint16_t)LoadLe16(table + 4 * i), (uint16_t)LoadLe16(table + 4 * i + 2)});
    // The sort is stable so that, of entries with the same key, the one sent first stays first and
    // is the one the look-up finds.
    std::stable_sort(s_account.unlocks.begin(), s_account.unlocks.end(),
                     [](const Unlock& a, const Unlock& b) { return a.key < b.key; });
}

// Derives the effective masks from the raw ones, so the raw masks and valueC must be stored before
// the call. The library takes each mask as two words, low word first, and works on them in place:
// 0x0000000500000003 goes in as {3, 5}. The raw masks stay as the server sent them.
void ApplyAccess() {
    uint32_t chapter[2] = {(uint32_t)s_account.chapterRaw, (uint32_t)(s_account.chapterRaw >> 32)};
    uint32_t feature[2] = {(uint32_t)s_account.featureRaw, (uint32_t)(s_account.featureRaw >> 32)};
    GameLibApplyAccountAccess(chapter, feature, s_account.valueC);
    s_account.chapter = chapter[0] | (uint64_t)chapter[1] << 32;
    s_account.feature = feature[0] | (uint64_t)feature[1] << 32;
}

unsigned SummaryCount() {
    return (unsigned)(s_account.summaries.size() / GC_SUMMARY_RECORD_BYTES);
}

// Reads the name back out of the record, so the index key is the text as the slot holds it, not as
// a caller passed it.
std::u16string SummaryName(unsigned index) {
    char16_t held[GC_CHAR_NAME_CHARS];
    GcReadText(s_account.summaries.data() + index * GC_SUMMARY_RECORD_BYTES + SUM_NAME, GC_CHAR_NAME_CHARS, held);
    return held;
}

void IndexSummaries() {
    s_account.summaryIndex.clear();
    for (unsigned i = 0; i < SummaryCount(); ++i)
        s_account.summaryIndex.emplace(SummaryName(i), i); // the first record of a name wins
}

void DropSummaries() {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(s_account.summaries);
    s_account.summaryIndex.clear();
    // With the flag down, the next refusal is logged again.
    s_account.summariesFull = false;
}

} // namespace

// ---- updates ---------------------------------------------------------------------------------

void GcAccountStoreLogin(const GcLoginData& login) {
    s_account.accountTerritory = s_account.territory = login.territory;
    MemCopy(s_account.key, login.key, 16);
    MemCopy(s_account.characterId, login.characterId, 16);
    s_account.valueC = login.valueC;
    s_account.chapterRaw = login.chapterMask;
    s_account.featureRaw = login.featureMask;
    s_account.counterE = login.counterE;
    SetUnlocks(login.unlockTable, login.unlockBytes);
    // Runs after valueC and both raw masks are stored, since it reads all three.
    ApplyAccess();
    StrCopy(s_account.name, login.accountName ? login.accountName : u"", GC_ACCOUNT_NAME_CHARS);
    StrCopy(s_account.character, login.characterName ? login.characterName : u"", GC_CHAR_NAME_CHARS);
    // A reply without a character name falls back to the name in the first summary record. The
    // character id is left as the reply gave it.
    if (!s_account.character[0] && SummaryCount()) {
        char16_t name[GC_CHAR_NAME_CHARS];
        GcReadText(s_account.summaries.data() + SUM_NAME, GC_CHAR_NAME_CHARS, name);
        StrCopy(s_account.character, name, GC_CHAR_NAME_CHARS);
    }
}

// Clears what belongs to the character and the session but not the access masks or the summaries;
// GcLogout clears those itself. The blob keeps its bytes, yet its status goes back to pending, so
// GcGetAuthData returns 0 until a blob or a status is stored again.
void GcAccountReset() {
    s_account.character[0] = 0;
    MemZero(s_account.characterId, 16);
    std::vector<uint8_t>().swap(s_account.friends);
    s_account.friendsFull = false;
    s_account.blobStatus = NET_PENDING;
    s_account.unlocks.clear();
}

void GcAccountSetEmailStatus(uint32_t status) {
    s_account.emailStatus = status;
}

uint32_t GcAccountEmailStatus() {
    return s_account.emailStatus;
}

void GcAccountSetAccountName(const char16_t* name) {
    StrCopy(s_account.name, name ? name : u"", GC_ACCOUNT_NAME_CHARS);
}

void GcAccountSetBlob(unsigned bytes, const void* data) {
    // Anything past GC_AUTH_DATA_BYTES is cut off. Zero bytes leave an empty blob that still
    // counts as received, because the status becomes 0 either way.
    s_account.blob.assign((const uint8_t*)data, (const uint8_t*)data + std::min(bytes, (unsigned)GC_AUTH_DATA_BYTES));
    s_account.blobStatus = 0;
}

uint32_t GcAccountBlobStatus() {
    return s_account.blobStatus;
}

void GcAccountSetBlobStatus(uint32_t status) {
    s_account.blobStatus = status;
}

bool GcAccountBlobEquals(unsigned bytes, const void* data) {
    // The sizes are compared first, and two empty blobs are equal without a call to MemCmp, so
    // data is not read when bytes is 0.
    return bytes == s_account.blob.size() && (!bytes || MemCmp(data, s_account.blob.data(), bytes) == 0);
}

const char16_t* GcAccountCharacterName() {
    return s_account.character;
}

void GcAccountSetCharacter(const char16_t* name, const uint8_t id[16]) {
    StrCopy(s_account.character, name ? name : u"", GC_CHAR_NAME_CHARS);
    GcAccountSetCharacterId(id);
}

void GcAccountSetCharacterId(const uint8_t id[16]) {
    // A caller may pass the pointer it got from GcAccountCharacterId; copying the array onto
    // itself is skipped.
    if (id == s_account.characterId)
        return; // the id it already has
    // A null id clears the stored one.
    if (id)
        MemCopy(s_account.characterId, id, 16);
    else
        MemZero(s_account.characterId, 16);
}

void GcGetAccountGuid(uint8_t out[16]) {
    ASSERTMSG(out, "guid");
    if (out)
        MemCopy(out, s_account.guid, 16);
}

const uint8_t* GcAccountGameKey() {
    return s_account.key;
}

const uint8_t* GcAccountCharacterId() {
    return s_account.characterId;
}

// Finds a summary record through the name index, or appends a new one when create is set. The
// result points into the summaries vector, so it holds only until the next record is appended or
// the summaries are dropped; use it at once and do not keep it.
uint8_t* GcAccountSummary(const char16_t* name, bool create) {
    if (!name)
        name = u"";
    const auto found = s_account.summaryIndex.find(name);
    if (found != s_account.summaryIndex.end())
        return s_account.summaries.data() + found->second * GC_SUMMARY_RECORD_BYTES;
    if (!create)
        return nullptr;
    if (SummaryCount() >= GC_MAX_SUMMARIES) {
        // The refusal is logged once, not for each further character; DropSummaries arms the
        // message again.
        if (!s_account.summariesFull)
            LogMsgAnsi(LOG_ERROR, "GcAccount: %u character summaries held; further characters are refused",
                       GC_MAX_SUMMARIES);
        s_account.summariesFull = true;
        return nullptr;
    }
    const unsigned index = SummaryCount();
    // The new bytes are zero, so every slot except the name starts at 0. The resize may move the
    // whole array, which is why the record address is taken after it.
    s_account.summaries.resize(s_account.summaries.size() + GC_SUMMARY_RECORD_BYTES, 0);
    uint8_t* record = s_account.summaries.data() + index * GC_SUMMARY_RECORD_BYTES;
    GcRecordOut out{record + SUM_NAME};
    out.Text(name, GC_CHAR_NAME_CHARS);
    s_account.summaryIndex.emplace(SummaryName(index), index);
    return record;
}

uint8_t* GcAccountRenameSummary(const char16_t* oldName, const char16_t* newName) {
    // An unknown old name gets a fresh record that is renamed right away, so null comes back only
    // when the table is full.
    uint8_t* record = GcAccountSummary(oldName, true);
    if (!record)
        return nullptr;
    GcRecordOut out{record + SUM_NAME};
    out.Text(newName ? newName : u"", GC_CHAR_NAME_CHARS);
    // The value slot is zeroed along with the rename; the id, state and data slots are kept.
    StoreLe32(record + SUM_VALUE, 0);
    IndexSummaries(); // names may now repeat: the first record of each keeps it
    return record;
}

// Stores the new raw masks, derives the effective ones with the valueC of the last login and
// replaces the unlock table. The event carries no data and goes out last, so a listener that calls
// the getters already sees the new rights.
void GcAccountRightsUpdate(uint64_t chapterMask, uint64_t featureMask, const uint8_t* table, unsigned bytes) {
    s_account.chapterRaw = chapterMask;
    s_account.featureRaw = featureMask;
    ApplyAccess();
    SetUnlocks(table, bytes);
    GcPostEvent(EVENT_RIGHTS, nullptr, 0);
}

void GcAccountAddFriend(const uint8_t id[16], uint32_t a, const char16_t* name1, const char16_t* name2,
                        uint32_t packedDate, const char16_t* text) {
    // The record is built in order on the stack, with slots at 0, 16, 20, 60, 104 and 112. The
    // four zero bytes after the second name fill 100 to 103 and bring the time to its slot at 104;
    // the 256-unit text then ends at 624, which the assertion checks.
    uint8_t record[GC_FRIEND_RECORD_BYTES];
    GcRecordOut out{record};
    out.Bytes(id, 16);
    out.U32(a);
    out.Text(name1, GC_CHAR_NAME_CHARS);
    out.Text(name2, GC_CHAR_NAME_CHARS);
    out.Zero(4);
    out.U64(OsTimeFromPacked(packedDate));
    out.Text(text, 256);
    ASSERT(out.at == sizeof(record));
    if (GcAccountFriendCount() >= GC_MAX_FRIENDS) {
        // One log line stands for all refusals until GcAccountReset empties the list and lowers
        // the flag.
        if (!s_account.friendsFull)
            LogMsgAnsi(LOG_ERROR, "GcAccount: %u friend records held; further records are refused", GC_MAX_FRIENDS);
        s_account.friendsFull = true;
        return;
    }
    s_account.friends.insert(s_account.friends.end(), record, record + sizeof(record));
}

unsigned GcAccountFriendCount() {
    return (unsigned)(s_account.friends.size() / GC_FRIEND_RECORD_BYTES);
}

// ---- the account's face ------------------------------------------------------------------

uint64_t GcGetAccountChapterBits(int effective) {
    // Nonzero picks the mask as the game library left it, 0 the one the server sent.
    return effective ? s_account.chapter : s_account.chapterRaw;
}

uint64_t GcGetAccountFeatureBits(int effective) {
    return effective ? s_account.feature : s_account.featureRaw;
}

int GcGetAccountTerritory() {
    return (int)s_account.accountTerritory;
}

int GcGetTerritory() {
    return (int)s_account.territory;
}

void GcSetTerritory(int territory) {
    // The placeholder means no change. Other values replace the territory in use, while
    // accountTerritory keeps what the login reply gave.
    if (territory != TERRITORY_CURRENT)
        s_account.territory = (uint32_t)territory;
}

uint32_t GcGetAccountUnlockCount(uint16_t key) {
    // The binary search relies on the order SetUnlocks made. A key that is not in the table counts
    // as 0.
    const auto it = std::lower_bound(s_account.unlocks.begin(), s_account.unlocks.end(), key,
                                     [](const Unlock& u, uint16_t k) { return u.key < k; });
    return it != s_account.unlocks.end() && it->key == key ? it->count : 0;
}

uint32_t GcGetAccountValueC() {
    return s_account.valueC;
}

uint32_t GcGetAccountCounter() {
    return s_account.counterE;
}

void GcIncrementAccountCounter() {
    ++s_account.counterE;
}

void GcGetAccountName(char16_t* buffer, unsigned capacity) {
    ASSERTMSG(buffer, "buffer");
    if (buffer && capacity)
        StrCopy(buffer, s_account.name, capacity);
}

// Copies as much as fits but returns the full size of the blob, so a caller can tell that its
// buffer was too small: with a capacity of 100 and a blob of 300 bytes, 100 are copied and 300 is
// returned.
unsigned GcGetAuthData(void* data, unsigned capacity) {
    ASSERTMSG(data, "data");
    ASSERTMSG(s_account.blobStatus != NET_PENDING, "s_authDataError != NET_PENDING");
    if (!data || s_account.blobStatus == NET_PENDING)
        return 0;
    const unsigned bytes = std::min(capacity, (unsigned)s_account.blob.size());
    if (bytes)
        MemCopy(data, s_account.blob.data(), bytes);
    return (unsigned)s_account.blob.size();
}

void GcGetCharacterSummary(const char16_t* name, uint8_t out[GC_SUMMARY_RECORD_BYTES]) {
    // The output is zeroed first, so an unknown name yields an all-zero record. A null name asks
    // for the current character, and the look-up does not create a record.
    MemZero(out, GC_SUMMARY_RECORD_BYTES);
    if (const uint8_t* record = GcAccountSummary(name ? name : s_account.character, false))
        MemCopy(out, record, GC_SUMMARY_RECORD_BYTES);
}

int GcGetCharacterSummaryByIndex(unsigned index, uint8_t out[GC_SUMMARY_RECORD_BYTES]) {
    if (index >= SummaryCount()) {
        MemZero(out, GC_SUMMARY_RECORD_BYTES);
        return 0;
    }
    MemCopy(out, s_account.summaries.data() + index * GC_SUMMARY_RECORD_BYTES, GC_SUMMARY_RECORD_BYTES);
    return 1;
}

int GcGetFriendRecord(const uint8_t id[16], uint8_t info[GC_FRIEND_RECORD_BYTES]) {
    ASSERTMSG(info, "info");
    if (!info || !id)
        return 0;
    // Walks the records in the order they arrived; if an id is held twice, the earlier record is
    // returned.
    for (unsigned i = 0; i < GcAccountFriendCount(); ++i) {
        const uint8_t* record = s_account.friends.data() + i * GC_FRIEND_RECORD_BYTES;
        if (MemCmp(record + FR_ID, id, 16) == 0) {
            MemCopy(info, record, GC_FRIEND_RECORD_BYTES);
            return 1;
        }
    }
    return 0;
}

int GcHasPlayCharacter() {
    return s_account.character[0] && GcAuthLoggedIn();
}

uint32_t GcLoginStateValue() {
    return GcHasPlayCharacter() ? 1 : 0;
}

// The logout message goes out and the login flag falls before the character is cleared, and both
// happen before the login state is posted, so GcHasPlayCharacter already answers 0 by then. The
// summaries and the four masks are emptied last.
void GcLogout() {
    GcCancelMatching(0xFFFFFFFF);
    GcRunRequests();
    GcAuthLogout(0);
    GcAccountReset();
    GcPostLoginState();
    DropSummaries();
    s_account.chapterRaw = s_account.featureRaw = s_account.chapter = s_account.feature = 0;
}

// ---- seams -----------------------------------------------------------------------------------

void GcAccountLoginForTests(int territory) {
    // Sets the territories and marks the blob as received, but makes no connection, so
    // GcAuthLoggedIn is not changed by it.
    s_account.accountTerritory = s_account.territory = (uint32_t)territory;
    s_account.blobStatus = 0;
}

void GcAccountResetForTests() {
    // A fresh Account has zeroed arrays and numbers, empty tables and a blob status of
    // NET_PENDING.
    s_account = Account{};
}
