// GcRequest: every request the client makes of the authentication server, one
// transaction class per request number, with its message, the replies it keeps and
// the result record it posts when it ends.
//
// A request function copies its inputs (texts cut to their capacity and always
// terminated), queues the transaction and runs the queue. Replies reach a class only
// through the reply rule: the transaction of the reply's id, sent (unless the reply
// may arrive in any state) and of the request number the reply is for. Result
// records are written field by field; their sizes are fixed for the game side that
// reads them. Nothing a server sends is trusted beyond the slots of its record.
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Net/GameLib/GameLib.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// ---- record writing --------------------------------------------------------------------------

void GcRecordOut::U32(uint32_t v) {
    // The cursor at moves with each write while p stays put, so at also gives the record's length
    // once the last field is in. Nothing here knows the buffer's end: the caller's array must hold
    // the sum of the fields it writes.
    StoreLe32(p + at, v);
    at += 4;
}

void GcRecordOut::U64(uint64_t v) {
    StoreLe64(p + at, v);
    at += 8;
}

void GcRecordOut::F32(float v) {
    // The float's bits are copied out as an integer and go through U32, so the byte order is the
    // same as for whole numbers: 1.0 has the bits 0x3F800000 and is stored as 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void GcRecordOut::Bytes(const void* data, unsigned bytes) {
    // A null source still fills its slot, with zeros, and still moves the cursor, so an absent
    // field cannot shift the fields after it. Zero relies on this.
    if (data)
        MemCopy(p + at, data, bytes);
    else
        MemZero(p + at, bytes);
    at += bytes;
}

void GcRecordOut::Zero(unsigned bytes) {
    Bytes(nullptr, bytes);
}

void GcRecordOut::Text(const char16_t* text, unsigned chars) {
    // Clearing the whole slot first provides both the terminator and the padding; the loop then
    // stops one unit short of the capacity. With chars 4, "abcdef" is written as a, b, c and a
    // zero unit, and at moves on by 8 bytes.
    MemZero(p + at, chars * 2);
    for (unsigned i = 0; text && text[i] && i + 1 < chars; ++i)
        StoreLe16(p + at + 2 * i, text[i]);
    at += chars * 2;
}

void GcReadText(const uint8_t* slot, unsigned chars, char16_t* out) {
    // All units of the slot are copied, even those behind a terminator, and the last one is then
    // overwritten with zero: a name filling all 20 units keeps 19. The capacity must be at least 1
    // and out must hold that many units.
    for (unsigned i = 0; i < chars; ++i)
        out[i] = (char16_t)LoadLe16(slot + 2 * i);
    out[chars - 1] = 0;
}

void GcPostEvent(uint32_t event, const void* data, uint32_t bytes) {
    if (EventContext* context = EventContextGetActive())
        EventPost(context, 0, event, data, bytes);
}

namespace {

// Login, play and delete raise this bit in m_class from Send, once they have reset or cleared the
// account's current character; world entry raises it in Complete. It is not given at construction,
// so a request that ends before that point does not carry it.
constexpr uint32_t NOTICE = GC_CLASS_LOGIN_NOTICE;
constexpr unsigned NAME = GC_CHAR_NAME_CHARS, ACCOUNT = GC_ACCOUNT_NAME_CHARS;
// MAX_CATALOGUE, ARRAY31 and DISTRICTS are also dimensions of posted records: changing one trips a
// size assertion below, and the reader of that event has to change with it. MAX_CART only limits
// what the store functions accept.
constexpr unsigned MAX_CATALOGUE = 128, MAX_CART = 128, ARRAY31 = 16, DISTRICTS = 11;
constexpr uint32_t ERROR_CATALOGUE_FULL = 10;
// An argument value, not a territory: GcEnterWorld replaces it with GcGetTerritory's result before
// the request is built, so it does not reach the message.
constexpr int TERRITORY_CURRENT = -3;

// Result events.
enum : uint32_t {
    // This event has two sources: a finished request 1, and GcPostLoginFailure, which posts it
    // with no request at all. Both write the same 304 bytes.
    EV_LOGIN = 14,
    EV_EMAIL_STATUS = 15,
    EV_CHANGE_EMAIL = 16,
    EV_MAIL_VALIDATION = 17,
    EV_PASSWORD_RESET = 18,
    EV_CHANGE_PASSWORD = 19,
    EV_STORE_BLOB = 21,
    EV_DISTRICTS = 27,
    EV_ENTER_WORLD = 29,
    EV_DELETE = 33,
    EV_PLAY = 35,
    // Unlike the events that report a request's end, EV_EMAIL_STATUS, EV_FRIEND_ADDED and
    // EV_FRIENDS_DONE are posted straight from the handling of a reply.
    EV_SUMMARY = 36,
    EV_RENAME = 37,
    EV_FRIEND = 38,
    EV_FRIEND_NAME = 39,
    EV_FRIEND_ADDED = 48,
    EV_FRIENDS_DONE = 50,
    EV_STORE = 55,
    EV_CATALOGUE = 56,
    EV_CHECKOUT = 59,
    EV_CART = 60,
    EV_STORE45 = 62,
    EV_PHONE_QUERY = 190,
    EV_LOGIN50 = 191,
    EV_CHAR_SELECT = 193,
    EV_PHONE = 201,
    EV_RENAME_PAID = 203,
};

// Record sizes, each the sum of its fields.
constexpr unsigned LOGIN_BYTES =
    4 + 2 * ACCOUNT + 2 * NAME + 24 + 4 + 8 + 4 + 4 + 4 + 16 + 16 + 4 + 8 + 8 + 4 + 4 + 4 + 4 + 4 + 12;
static_assert(LOGIN_BYTES == 304, "event 14");
constexpr unsigned CHANGE_EMAIL_BYTES = 4 + 2 * ACCOUNT + 2 * ACCOUNT;
static_assert(CHANGE_EMAIL_BYTES == 260, "event 16");
constexpr unsigned ACCOUNT_NAME_BYTES = 4 + 2 * ACCOUNT;
static_assert(ACCOUNT_NAME_BYTES == 132, "events 18 and 19");
constexpr unsigned DELETE_BYTES = 4 + 2 * NAME;
static_assert(DELETE_BYTES == 44, "event 33");
constexpr unsigned DISTRICT_BYTES = 4 + 4 + 4 + 4 + 4 + 4 * DISTRICTS;
static_assert(DISTRICT_BYTES == 64, "event 27");
constexpr unsigned WORLD_BYTES = 4 + 4 + 4 + 4 + 4 + 4 + 16 + 16 + 24 + 4;
static_assert(WORLD_BYTES == 84, "event 29");
constexpr unsigned PLAY_BYTES = 4 + 2 * NAME + 16 + 24 + 4;
static_assert(PLAY_BYTES == 88, "event 35");
constexpr unsigned SUMMARY_BYTES = 4 + 4 + 2 * NAME + GC_SUMMARY_BYTES;
static_assert(SUMMARY_BYTES == 112, "event 36");
constexpr unsigned RENAME_BYTES = 4 + 2 * NAME + 2 * NAME;
static_assert(RENAME_BYTES == 84, "events 37 and 203");
constexpr unsigned FRIEND_BYTES = 4 + 4 + 16 + 2 * NAME + 2 * NAME;
static_assert(FRIEND_BYTES == 104, "event 38");
constexpr unsigned FRIEND_NAME_BYTES = 4 + 16 + 2 * NAME;
static_assert(FRIEND_NAME_BYTES == 60, "event 39");
// The size is that of a full table, however many entries came: 16 bytes of header, 128 values
// (512), twelve columns of 128 floats (6,144) and 128 texts of 16 units (4,096), together 10,768.
constexpr unsigned CATALOGUE_BYTES = 4 + 4 + 4 + 4 + 4 * MAX_CATALOGUE + 3 * 4 * 4 * MAX_CATALOGUE + MAX_CATALOGUE * 32;
static_assert(CATALOGUE_BYTES == 10768, "event 56");
constexpr unsigned AMOUNTS_BYTES = 4 + 4 * 3 + 4 * 5;
static_assert(AMOUNTS_BYTES == 36, "events 59 and 201");
constexpr unsigned CART_BYTES = 4 + 4 + 4 + 4 + 4 * 5 + 4 + 4 * ARRAY31 + 4 * ARRAY31;
static_assert(CART_BYTES == 168, "event 60");
constexpr unsigned PHONE_QUERY_BYTES = 4 + 4 + 4 + 8 + 40 + 32;
static_assert(PHONE_QUERY_BYTES == 92, "event 190");

// Messages carry arrays and texts as pointers placed among the number words. What such a word
// points to must still exist when GcAuthSend reads it, which is why the Send methods pass members
// or locals of their own.
uintptr_t W(const void* p) {
    return (uintptr_t)p;
}

void Copy(char16_t* out, const char16_t* text, unsigned chars) {
    // Null becomes the empty text, so a member array filled through here has defined contents even
    // when the caller had nothing to give.
    StrCopy(out, text ? text : u"", chars);
}

// Every request class: the reply hooks its replies call.
class CRequest : public GcTrans {
public:
    // The number shares m_class with the class bits: it must fit within GC_CLASS_NUMBER_MASK and
    // bits must stay outside that mask, or Number() would return something other than the
    // request's number.
    CRequest(uint32_t number, uint32_t bits = 0) : GcTrans(GC_CLASS_REQUEST | bits | number, GC_KIND_AUTH) {}
    uint32_t Number() const { return m_class & GC_CLASS_NUMBER_MASK; }
    // A reply of this id with its record; false when the class does not keep it.
    virtual bool OnReply(uint32_t id, const uint8_t* r) { return false; }

protected:
    void PostRecord(uint32_t event, const uint8_t* record, unsigned bytes) { GcPostEvent(event, record, bytes); }
    // A record that holds only the error.
    void PostError(uint32_t event) {
        uint8_t record[4];
        StoreLe32(record, m_error);
        PostRecord(event, record, sizeof(record));
    }
};

// The reply's transaction: its id in the record's first field, in state 3 unless any
// state will do, of the number unless it is 0, and one of ours.
CRequest* Target(const void* record, uint32_t number, bool anyState) {
    // Word 0 of a receive record is the reply's own number, so the transaction id is at byte 4 and
    // a reply's fields begin at byte 8. The id comes from the server and may match nothing.
    const uint32_t id = LoadLe32((const uint8_t*)record + 4);
    GcTrans* t = anyState ? GcTransFindAny(id, number) : GcTransFindSent(id, number);
    // The cast gives null both when no transaction was found and when the one found is not a
    // CRequest, so callers need a single test before they use the reply hooks.
    return dynamic_cast<CRequest*>(t);
}

// The argument is not used; it lets a caller create a request and run the queue in one expression,
// the creation coming first. The request functions neither delete the object nor touch it
// afterwards.
uint32_t Run(GcTrans*) {
    GcRunRequests();
    return 0;
}

// ---- request 1: the login ----------------------------------------------------------------------

// Receive record slots of message 17.
constexpr unsigned A17_TERRITORY = 8, A17_B = 12, A17_X = 16, A17_Y = 24, A17_U = 32, A17_V = 48, A17_C = 64,
                   A17_COUNT = 68, A17_TABLE = 72, A17_D = 272, A17_E = 276;

// Filled piece by piece: the names by the constructor and Send, the address by a redirect, the
// rest by replies. The zero initialisers matter because a login can end at any stage, and event 14
// is posted even then. The members' order is not the record's; PostLoginRecord decides that.
struct LoginFields {
    char16_t accountName[ACCOUNT] = {};
    char16_t characterName[NAME] = {};
    uint8_t address[24] = {};
    uint32_t territory = 0;
    uint16_t detail[4] = {};
    uint32_t emailStatus = 0, valueB = 0, valueC = 0;
    uint8_t key[16] = {}, characterId[16] = {};
    uint64_t chapter = 0, feature = 0;
    uint32_t valueD = 0, valueE = 0, k1 = 0, k2 = 0;
    uint32_t extraArrived = 0;
    uint8_t extra[12] = {};
};

// CLogin::Complete and GcPostLoginFailure both end here, so the login screen reads one layout
// whether the authentication server or the portal refused. The order of the calls below is the
// layout.
void PostLoginRecord(uint32_t error, const LoginFields& f) {
    uint8_t record[LOGIN_BYTES];
    GcRecordOut out{record};
    out.U32(error);
    out.Text(f.accountName, ACCOUNT);
    out.Text(f.characterName, NAME);
    out.Bytes(f.address, 24);
    out.U32(f.territory);
    for (uint16_t v : f.detail) {
        // GcRecordOut has no 16-bit writer, so the four values are stored directly and the cursor
        // is moved by hand, 8 bytes in all.
        StoreLe16(record + out.at, v);
        out.at += 2;
    }
    out.U32(f.emailStatus);
    out.U32(f.valueB);
    out.U32(f.valueC);
    out.Bytes(f.key, 16);
    out.Bytes(f.characterId, 16);
    // These four zero bytes stand at offset 252 and bring chapter to offset 256, a multiple of 8.
    out.Zero(4);
    out.U64(f.chapter);
    out.U64(f.feature);
    // Only the low byte counts, though the field takes four bytes: 0x1234 is posted as 0x34.
    out.U32(f.valueD & 0xFF);
    out.U32(f.valueE);
    out.U32(f.k1);
    out.U32(f.k2);
    out.U32(f.extraArrived);
    out.Bytes(f.extra, 12);
    ASSERT(out.at == sizeof(record));
    GcPostEvent(EV_LOGIN, record, sizeof(record));
}

// The portal's user id and token go out in Send, and the replies then arrive one by one.
// Summaries, the email status and the preference blob go to the account at once, while the rest
// gathers in m_f and is stored only if Complete finds no error. Message 27 ends the login through
// GcOnLoginFinal.
class CLogin : public CRequest {
public:
    CLogin(const uint8_t userId[16], const uint8_t token[16], const char16_t* characterName, bool noCharacter)
        : CRequest(1), m_noCharacter(noCharacter) {
        MemCopy(m_userId, userId, 16);
        MemCopy(m_token, token, 16);
        Copy(m_f.characterName, characterName, NAME);
    }
    uint32_t Connect() override {
        // A new server set means a new connection: the one active now is left behind.
        if (GcConnStart(0, GcGetLastAuthAddress()))
            GcAuthAbandonActive();
        return 1;
    }
    void Send() override {
        Copy(m_f.accountName, GcPortalAccountName(), ACCOUNT);
        const uintptr_t words[] = {56, m_transId, W(m_userId), W(m_token), W(m_f.characterName)};
        GcAuthSend(words, 5);
        // The reset has to precede the replies. Message 22 stores its blob as soon as it arrives,
        // and Complete recognises a login without one by a blob status that is still NET_PENDING;
        // a reset made later would undo what the replies had stored.
        GcAccountReset();
        m_class |= NOTICE;
    }
    void OnRedirect(const ExeAddr* address, uint32_t value) override {
        GcAddrStore(m_f.address, address);
        // Message 17 writes the territory too, so the later of the two stands in the record and in
        // the account.
        m_f.territory = value;
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        switch (id) {
            case 7: {
                char16_t name[NAME];
                GcReadText(r + 28, NAME, name);
                // The length is the server's claim and is held to the slot: 100 becomes 64. A
                // length of 10 copies 10 bytes and clears the other 54, so a shorter summary keeps
                // nothing of the one it replaces.
                const uint32_t length = std::min(LoadLe32(r + 68), (uint32_t)GC_SUMMARY_BYTES);
                uint8_t* record = GcAccountSummary(name, true);
                if (!record)
                    return true; // past the cap: refused and logged
                // The record's 132 bytes are a word that is 0 here, the length at 4, the id at 8,
                // the name at 24, the summary at 64 and the message's last value at 128.
                // CSummary::Complete writes the first 128 bytes in this same layout, so the two
                // must change together.
                GcRecordOut out{record};
                out.U32(0);
                out.U32(length);
                out.Bytes(r + 8, 16);
                out.Text(name, NAME);
                out.Bytes(r + 72, length);
                out.Zero(GC_SUMMARY_BYTES - length);
                out.U32(LoadLe32(r + 24));
                return true;
            }
            case 17:
                m_f.territory = LoadLe32(r + A17_TERRITORY);
                m_f.valueB = LoadLe32(r + A17_B);
                m_f.chapter = LoadLe64(r + A17_X);
                m_f.feature = LoadLe64(r + A17_Y);
                MemCopy(m_f.key, r + A17_U, 16);
                MemCopy(m_f.characterId, r + A17_V, 16);
                m_f.valueC = LoadLe32(r + A17_C);
                // The limit is the size of the table's slot: it begins at 72, and 72 + 200 is 272,
                // where A17_D lies. A larger count would otherwise read on into the following
                // fields and write past m_unlocks.
                m_unlockBytes = std::min(LoadLe32(r + A17_COUNT), (uint32_t)GC_UNLOCK_TABLE_BYTES);
                MemCopy(m_unlocks, r + A17_TABLE, m_unlockBytes);
                m_f.valueD = LoadLe32(r + A17_D);
                m_f.valueE = LoadLe32(r + A17_E);
                return true;
            case 20:
                // The status goes three ways: into event 14 at the end, into the account, where
                // CChangeEmail looks it up later, and out as its own event now, before the login
                // has ended.
                m_f.emailStatus = LoadLe32(r + 8);
                GcAccountSetEmailStatus(m_f.emailStatus);
                GcPostEvent(EV_EMAIL_STATUS, &m_f.emailStatus, 4);
                return true;
            case 22:
                // The blob bypasses m_f and goes straight to the account, its claimed length held
                // to GC_AUTH_DATA_BYTES. Its arrival is what Complete checks for.
                GcAccountSetBlob(std::min(LoadLe32(r + 8), (uint32_t)GC_AUTH_DATA_BYTES), r + 12);
                return true;
            case 27:
                // GcOnLoginFinal calls this just before it answers the transaction, so both values
                // are in place when Complete posts the record.
                m_f.k1 = LoadLe32(r + 8);
                m_f.k2 = LoadLe32(r + 12);
                return true;
            case 34:
                m_f.extraArrived = 1;
                MemCopy(m_f.extra, r + 8, 12);
                return true;
            default:
                return false;
        }
    }
    void Complete() override {
        // The account's preference blob comes with every login and the game reads it as
        // soon as the login succeeds: a server that leaves it out has not logged us in.
        if (!m_error && GcAccountBlobStatus() == NET_PENDING) {
            LogMsgAnsi(LOG_ERROR, "GcLogin: the login ended without the account's preference data (message 22)");
            m_error = GC_ERROR_INCOMPLETE_REPLY;
        }
        // A separate test and not an else, because the check above may just have turned a success
        // into an error; the account must not take the login's data then.
        if (!m_error) {
            GcLoginData login = {m_f.accountName, m_f.characterName, m_f.territory, {},        {},           m_f.valueC,
                                 m_f.valueE,      m_f.chapter,       m_f.feature,   m_unlocks, m_unlockBytes};
            // The two ids are arrays inside GcLoginData and cannot be initialised from other
            // arrays, so the list above leaves them empty and they are copied here.
            MemCopy(login.key, m_f.key, 16);
            MemCopy(login.characterId, m_f.characterId, 16);
            GcAccountStoreLogin(login);
            // m_noCharacter is true when GcPortalLogin was given a null character name; only such
            // a login sets the friend status from here.
            if (m_noCharacter && GcAuthStatus(nullptr) == 0)
                GcSetFriendStatus(1);
        } else if (m_error == GC_ERROR_CANCELLED) {
            // Only a cancelled login drops the authentication connections here; after any other
            // error they are left as they are.
            GcConnDropKind(GC_KIND_AUTH);
        }
        // Posted last, after the account has been updated, so a game that reads the account on
        // hearing of success finds this login's data there.
        PostLoginRecord(m_error, m_f);
    }

private:
    uint8_t m_userId[16], m_token[16];
    bool m_noCharacter;
    LoginFields m_f;
    uint8_t m_unlocks[GC_UNLOCK_TABLE_BYTES] = {};
    unsigned m_unlockBytes = 0;
};

// ---- account requests --------------------------------------------------------------------------

class CChangeEmail : public CRequest {
public:
    CChangeEmail(const char16_t* email, const char16_t* password) : CRequest(2) {
        // The login digest covers the name as well as the password, so a new address needs a
        // second digest although the password stays the same. Both names are lowered first, so
        // their letter case does not alter the digests. The password itself is not kept as a
        // member.
        char16_t account[ACCOUNT];
        GcGetAccountName(account, ACCOUNT);
        StrCopyLower(m_account, account, ACCOUNT);
        StrCopyLower(m_email, email ? email : u"", ACCOUNT);
        GameLibLoginDigest(m_account, password ? password : u"", m_digest);
        GameLibLoginDigest(m_email, password ? password : u"", m_newDigest);
        const uint32_t status = GcAccountEmailStatus();
        // The flag is 0 for email status 2 or 3 and 1 for any other, as the status stands when the
        // request is made. Only with flag 0 does a success change the account name here; otherwise
        // the name stays as it was.
        m_flag = status == 2 || status == 3 ? 0 : 1;
    }
    void Send() override {
        // The current password is proved by a digest over m_digest, the connection's challenge and
        // r. Since r is drawn anew in each Send, it travels beside the proof. The challenge
        // belongs to the active connection, so the proof cannot be made in the constructor.
        uint32_t r = 0;
        GameLibRandomBytes(4, &r);
        uint8_t proof[GAMELIB_DIGEST_BYTES];
        GameLibChallengeDigest(r, GcAuthChallenge(), m_digest, proof);
        // An address equal to the account name goes out as an empty text. Both were lowered
        // before, so "Ann" and "ann" count as equal.
        const char16_t* email = StrCmp(m_email, m_account) == 0 ? u"" : m_email;
        const uintptr_t words[] = {5, m_transId, r, W(proof), W(m_newDigest), W(email)};
        GcAuthSend(words, 6);
    }
    void Complete() override {
        if (!m_error && !m_flag)
            GcAccountSetAccountName(m_email);
        uint8_t record[CHANGE_EMAIL_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.Text(m_account, ACCOUNT);
        out.Text(m_email, ACCOUNT);
        PostRecord(EV_CHANGE_EMAIL, record, out.at);
    }

private:
    char16_t m_account[ACCOUNT], m_email[ACCOUNT];
    uint8_t m_digest[GAMELIB_DIGEST_BYTES], m_newDigest[GAMELIB_DIGEST_BYTES];
    uint32_t m_flag;
};

// Requests that send {id} or {id, one value} and post only their error.
class CPlain : public CRequest {
public:
    CPlain(uint32_t number, uint32_t message, uint32_t event, bool withValue = false, uint32_t value = 0)
        : CRequest(number), m_message(message), m_event(event), m_withValue(withValue), m_value(value) {}
    void Send() override {
        // The value is in the array in either case; the count of 2 or 3 decides whether it is
        // sent.
        const uintptr_t words[] = {m_message, m_transId, m_value};
        GcAuthSend(words, m_withValue ? 3 : 2);
    }
    void Complete() override { PostError(m_event); }

private:
    uint32_t m_message, m_event;
    bool m_withValue;
    uint32_t m_value;
};

class CPasswordReset : public CRequest {
public:
    explicit CPasswordReset(const char16_t* name) : CRequest(4) { StrCopyLower(m_name, name ? name : u"", ACCOUNT); }
    void Send() override {
        const uintptr_t words[] = {24, m_transId, W(m_name)};
        GcAuthSend(words, 3);
    }
    void Complete() override { PostAccountName(EV_PASSWORD_RESET, m_error, m_name); }
    // Static and public because CChangePassword posts the same 132-byte record under its own
    // event.
    static void PostAccountName(uint32_t event, uint32_t error, const char16_t* name) {
        uint8_t record[ACCOUNT_NAME_BYTES];
        GcRecordOut out{record};
        out.U32(error);
        out.Text(name, ACCOUNT);
        GcPostEvent(event, record, out.at);
    }

private:
    char16_t m_name[ACCOUNT];
};

class CChangePassword : public CRequest {
public:
    CChangePassword(const char16_t* oldPassword, const char16_t* newPassword) : CRequest(5) {
        // Both digests use the current account name, lowered as in CChangeEmail, and only they are
        // kept until Send. A null password counts as an empty one.
        char16_t account[ACCOUNT];
        GcGetAccountName(account, ACCOUNT);
        StrCopyLower(m_account, account, ACCOUNT);
        GameLibLoginDigest(m_account, oldPassword ? oldPassword : u"", m_old);
        GameLibLoginDigest(m_account, newPassword ? newPassword : u"", m_new);
    }
    void Send() override {
        uint32_t r = 0;
        GameLibRandomBytes(4, &r);
        uint8_t proof[GAMELIB_DIGEST_BYTES];
        // The old password's digest serves for the proof over r and the challenge, as in
        // CChangeEmail; the new password's digest goes into the message as it is.
        GameLibChallengeDigest(r, GcAuthChallenge(), m_old, proof);
        const uintptr_t words[] = {25, m_transId, r, W(proof), W(m_new)};
        GcAuthSend(words, 5);
    }
    void Complete() override { CPasswordReset::PostAccountName(EV_CHANGE_PASSWORD, m_error, m_account); }

private:
    char16_t m_account[ACCOUNT];
    uint8_t m_old[GAMELIB_DIGEST_BYTES], m_new[GAMELIB_DIGEST_BYTES];
};

class CStoreBlob : public CRequest {
public:
    CStoreBlob(unsigned bytes, const void* data)
        : CRequest(7), m_blob((const uint8_t*)data, (const uint8_t*)data + bytes) {}
    void Send() override {
        // The total goes first, then the chunks in order, each with its own length: 1,100 bytes go
        // out as 512, 512 and 76, and 1,024 bytes as two full chunks with no empty one behind
        // them.
        const uintptr_t total[] = {33, m_transId, m_blob.size()};
        GcAuthSend(total, 3);
        constexpr size_t CHUNK = 512;
        size_t at = 0;
        do { // an empty blob still sends its one empty chunk
            const size_t n = std::min(CHUNK, m_blob.size() - at);
            const uintptr_t chunk[] = {32, m_transId, n, W(m_blob.data() + at)};
            GcAuthSend(chunk, 4);
            at += n;
        } while (at < m_blob.size());
    }
    void Complete() override {
        // The status is set before the event, so a listener that asks for it sees this request's
        // outcome. Any value but 0 also makes GcStoreAuthData send the same blob again instead of
        // taking it as already stored.
        GcAccountSetBlobStatus(m_error);
        PostError(EV_STORE_BLOB);
    }

private:
    std::vector<uint8_t> m_blob;
};

// ---- character requests ------------------------------------------------------------------------

void PostName(uint32_t event, uint32_t error, const char16_t* name) {
    uint8_t record[DELETE_BYTES];
    GcRecordOut out{record};
    out.U32(error);
    out.Text(name, NAME);
    GcPostEvent(event, record, out.at);
}

class CDelete : public CRequest {
public:
    explicit CDelete(const char16_t* name) : CRequest(12) { Copy(m_name, name, NAME); }
    void Send() override {
        const uintptr_t words[] = {7, m_transId, W(m_name)};
        GcAuthSend(words, 3);
        // When the deleted character is the current one, the account lets go of it once the
        // message is handed over, without waiting for the answer. Complete does not touch the
        // current character, whatever the outcome.
        if (StrCmp(m_name, GcAccountCharacterName()) == 0) {
            GcAccountSetCharacter(u"", nullptr);
            m_class |= NOTICE;
        }
    }
    void Complete() override {
        // A successful delete puts 3600 in the summary's first word, where a login and a stored
        // summary put 0. A missing record is created for this; when the account already holds its
        // full number the result is null and only the event is posted.
        uint8_t* record = m_error ? nullptr : GcAccountSummary(m_name, true);
        if (record)
            StoreLe32(record, 3600);
        PostName(EV_DELETE, m_error, m_name);
    }

private:
    char16_t m_name[NAME];
};

class CDistricts : public CRequest {
public:
    CDistricts(uint32_t a, uint32_t b, uint32_t c) : CRequest(14, GC_CLASS_WORLD_ENTRY), m_a(a), m_b(b), m_c(c) {}
    void Send() override {
        // The message takes the third value before the second: a request made with 1, 2, 3 sends
        // 1, 3, 2. The record in Complete keeps the order of the arguments.
        const uintptr_t words[] = {11, m_transId, m_a, m_c, m_b};
        GcAuthSend(words, 5);
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id != 26)
            return false;
        // The reply holds up to 11 pairs of 8 bytes from offset 12, an index and a count, so the
        // third pair starts at 28. The number of pairs is held to 11 to stay within the slot.
        const uint32_t items = std::min(LoadLe32(r + 8), DISTRICTS);
        for (uint32_t i = 0; i < items; ++i) {
            const uint32_t index = LoadLe32(r + 12 + 8 * i) & 0xFF, count = LoadLe32(r + 16 + 8 * i) & 0xFF;
            // The index is the server's and may be up to 255 after the mask, so it is checked
            // before it selects a slot. A pair with index 11 or more has no slot and shows only in
            // m_total.
            if (index < DISTRICTS)
                m_counts[index] = count;
            m_total += count;
        }
        return true;
    }
    void Complete() override {
        uint8_t record[DISTRICT_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.U32(m_a);
        out.U32(m_b);
        out.U32(m_c);
        out.U32(m_total);
        for (uint32_t count : m_counts)
            out.U32(count);
        PostRecord(EV_DISTRICTS, record, out.at);
    }

private:
    uint32_t m_a, m_b, m_c, m_total = 0;
    uint32_t m_counts[DISTRICTS] = {};
};

class CEnterWorld : public CRequest {
public:
    CEnterWorld(int32_t gameType, uint32_t v1, uint32_t v2, uint32_t territory, const uint8_t id[16],
                const uint8_t block[16], uint32_t v3)
        : CRequest(15, GC_CLASS_WORLD_ENTRY), m_type((uint32_t)gameType), m_v1(v1), m_v2(v2), m_territory(territory),
          m_v3(v3) {
        // The id and the block may be null; their members then keep the zeros of their
        // initialisers and are posted as such.
        if (id)
            MemCopy(m_id, id, 16);
        if (block)
            MemCopy(m_block, block, 16);
    }
    void Send() override {
        const int32_t type = (int32_t)m_type;
        // Message 37 carries the block, message 41 carries m_v3 in its place. The low five bits of
        // a non-negative type choose: 2 and 34 take message 37, while 11 takes message 41. So does
        // -30, whose low bits are also 2, because it is negative.
        if (type < 0 || (m_type & 31) != 2) {
            const uintptr_t words[] = {41, m_transId, m_type, m_v1, m_v2, m_territory, m_v3};
            GcAuthSend(words, 7);
        } else {
            const uintptr_t words[] = {37, m_transId, m_type, m_v1, m_v2, m_territory, W(m_block)};
            GcAuthSend(words, 7);
        }
    }
    void OnRedirect(const ExeAddr* address, uint32_t value) override {
        GcAddrStore(m_address, address);
        m_territory = value;
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id != 9)
            return false;
        // The server's type, first value and address replace those held so far, so the event
        // reports what was granted and not what was asked. The second and third values and the
        // territory are not in this reply.
        m_type = LoadLe32(r + 8);
        m_v1 = LoadLe32(r + 12);
        MemCopy(m_address, r + 16, 24);
        m_w = LoadLe32(r + 40);
        return true;
    }
    void Complete() override {
        // Only a success moves the client to the new territory; after a failure a later entry with
        // TERRITORY_CURRENT still uses the old one. A redirect may have changed m_territory since
        // the request was made.
        if (!m_error)
            GcSetTerritory((int)m_territory);
        uint8_t record[WORLD_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.U32(m_type);
        out.U32(m_v1);
        out.U32(m_v2);
        out.U32(m_territory);
        out.U32(m_v3);
        out.Bytes(m_id, 16);
        out.Bytes(m_block, 16);
        out.Bytes(m_address, 24);
        out.U32(m_w);
        PostRecord(EV_ENTER_WORLD, record, out.at);
        m_class |= NOTICE; // whatever the error, the login state follows
    }

private:
    uint32_t m_type, m_v1, m_v2, m_territory, m_v3, m_w = 0;
    uint8_t m_id[16] = {}, m_block[16] = {}, m_address[24] = {};
};

class CPlay : public CRequest {
public:
    explicit CPlay(const char16_t* name) : CRequest(17) { Copy(m_name, name, NAME); }
    void Send() override {
        const uintptr_t words[] = {10, m_transId, W(m_name)};
        GcAuthSend(words, 3);
        // The account has no current character while the request is under way; a success then
        // stores the id that message 17 brought.
        GcAccountSetCharacter(u"", nullptr);
        m_class |= NOTICE;
    }
    void OnRedirect(const ExeAddr* address, uint32_t value) override {
        GcAddrStore(m_address, address);
        m_value = value;
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id != 17)
            return false;
        // This is the message the login also receives, at the same offsets, but only the character
        // id is used here.
        MemCopy(m_id, r + A17_V, 16);
        return true;
    }
    void Complete() override {
        if (!m_error)
            GcAccountSetCharacterId(m_id);
        uint8_t record[PLAY_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.Text(m_name, NAME);
        out.Bytes(m_id, 16);
        out.Bytes(m_address, 24);
        out.U32(m_value);
        PostRecord(EV_PLAY, record, out.at);
    }

private:
    char16_t m_name[NAME];
    uint8_t m_id[16] = {}, m_address[24] = {};
    uint32_t m_value = 0;
};

class CSummary : public CRequest {
public:
    CSummary(const char16_t* name, const uint8_t id[16], unsigned bytes, const void* summary)
        : CRequest(18), m_bytes(bytes) {
        Copy(m_name, name, NAME);
        if (id)
            MemCopy(m_id, id, 16);
        // The copy trusts bytes to be at most 64, the size of m_summary; GcSendCharacterSummary
        // sees to that. What lies past it stays zero, which lets Complete write the whole slot
        // without looking at the length.
        if (bytes)
            MemCopy(m_summary, summary, bytes);
    }
    void Send() override {
        const uintptr_t words[] = {9, m_transId, W(m_name), m_bytes, W(m_summary)};
        GcAuthSend(words, 5);
    }
    void Complete() override {
        if (!m_error) {
            if (uint8_t* record = GcAccountSummary(m_name, true)) {
                // Same layout as in the login's message 7, but only the first 128 of the 132 bytes
                // are written. The last word keeps what a login put there, or the zero of a newly
                // created record.
                GcRecordOut out{record};
                out.U32(0);
                out.U32(m_bytes);
                out.Bytes(m_id, 16);
                out.Text(m_name, NAME);
                out.Bytes(m_summary, GC_SUMMARY_BYTES);
            }
        }
        uint8_t record[SUMMARY_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.U32(m_bytes);
        out.Text(m_name, NAME);
        out.Bytes(m_summary, GC_SUMMARY_BYTES);
        PostRecord(EV_SUMMARY, record, out.at);
    }

private:
    char16_t m_name[NAME];
    uint8_t m_id[16] = {};
    uint32_t m_bytes;
    uint8_t m_summary[GC_SUMMARY_BYTES] = {};
};

class CRename : public CRequest {
public:
    CRename(const char16_t* oldName, const char16_t* newName, bool paid) : CRequest(19), m_paid(paid) {
        Copy(m_old, oldName, NAME);
        Copy(m_new, newName, NAME);
    }
    void Send() override {
        // Both kinds of rename are request 19 and differ only in the message number and the event.
        // The message names the old name first; the posted record puts the new one first.
        const uintptr_t words[] = {m_paid ? 55u : 42u, m_transId, W(m_old), W(m_new)};
        GcAuthSend(words, 4);
    }
    void Complete() override {
        if (!m_error)
            GcAccountRenameSummary(m_old, m_new);
        uint8_t record[RENAME_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.Text(m_new, NAME);
        out.Text(m_old, NAME);
        PostRecord(m_paid ? EV_RENAME_PAID : EV_RENAME, record, out.at);
    }

private:
    bool m_paid;
    char16_t m_old[NAME], m_new[NAME];
};

// ---- friend requests -----------------------------------------------------------------------------

class CFriend : public CRequest {
public:
    // By names (add) or by id (remove).
    CFriend(const char16_t* characterName, const char16_t* friendName, uint32_t type, const uint8_t* friendId)
        : CRequest(22), m_type(type), m_byId(friendId != nullptr) {
        Copy(m_character, characterName, NAME);
        Copy(m_friend, friendName, NAME);
        if (friendId)
            MemCopy(m_friendId, friendId, 16);
    }
    void Send() override {
        // Whether an id pointer was given decides the message, not what the id holds: message 12
        // names the friend by id, message 26 by the two names.
        if (m_byId) {
            const uintptr_t words[] = {12, m_transId, m_type, W(m_friendId)};
            GcAuthSend(words, 4);
        } else {
            const uintptr_t words[] = {26, m_transId, m_type, W(m_character), W(m_friend)};
            GcAuthSend(words, 5);
        }
    }
    void OnText(const char16_t* text) override {
        // A text that arrives replaces the friend's name in the posted record; null or an empty
        // text leaves the name the caller gave.
        if (text && text[0])
            Copy(m_friend, text, NAME);
    }
    void Complete() override {
        uint8_t record[FRIEND_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.U32(m_type);
        out.Bytes(m_friendId, 16);
        out.Text(m_character, NAME);
        out.Text(m_friend, NAME);
        PostRecord(EV_FRIEND, record, out.at);
    }

private:
    uint32_t m_type;
    bool m_byId;
    uint8_t m_friendId[16] = {};
    char16_t m_character[NAME], m_friend[NAME];
};

class CFriendName : public CRequest {
public:
    CFriendName(const uint8_t friendId[16], const char16_t* name) : CRequest(24) {
        if (friendId)
            MemCopy(m_friendId, friendId, 16);
        Copy(m_name, name, NAME);
    }
    void Send() override {
        const uintptr_t words[] = {27, m_transId, W(m_friendId), W(m_name)};
        GcAuthSend(words, 4);
    }
    // Unlike CFriend, this takes null and empty texts as well, and the posted name is then empty.
    void OnText(const char16_t* text) override { Copy(m_name, text, NAME); }
    void Complete() override {
        uint8_t record[FRIEND_NAME_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.Bytes(m_friendId, 16);
        out.Text(m_name, NAME);
        PostRecord(EV_FRIEND_NAME, record, out.at);
    }

private:
    uint8_t m_friendId[16] = {};
    char16_t m_name[NAME];
};

// ---- store requests ---------------------------------------------------------------------------

// Reply 30's amounts; which of K1 to K3 a request keeps is its own.
struct Amounts {
    uint32_t k1 = 0, k2 = 0, k3 = 0;
    float f[5] = {};
    void Read(const uint8_t* r, bool k2k3, bool k3Only) {
        // The three values are at 8, 12 and 16 and the five floats from 20 on. The flags choose
        // what is kept: checkout and phone take all three, the cart takes k1 and k3. A value not
        // kept stays 0 and is posted as 0.
        k1 = LoadLe32(r + 8);
        if (k2k3)
            k2 = LoadLe32(r + 12);
        if (k2k3 || k3Only)
            k3 = LoadLe32(r + 16);
        for (unsigned i = 0; i < 5; ++i) {
            const uint32_t bits = LoadLe32(r + 20 + 4 * i);
            std::memcpy(&f[i], &bits, 4);
        }
        // The third amount changes its sign between the message and the event: 2.5 is posted as
        // -2.5, and 0 as negative zero. It is read afresh in each call, so a repeated reply does
        // not turn it back.
        f[2] = -f[2];
    }
    void Write(GcRecordOut& out) const {
        for (float v : f)
            out.F32(v);
    }
};

// Requests 28, 30 and 31: one message of words; 30 and 31 keep reply 28's value.
class CStoreWords : public CRequest {
public:
    CStoreWords(uint32_t number, std::vector<uintptr_t> words, bool keepsValue, std::vector<std::u16string> texts)
        : CRequest(number), m_words(std::move(words)), m_texts(std::move(texts)), m_keepsValue(keepsValue) {}
    void Send() override {
        // Slot 1 is a placeholder that the request functions leave at 0. The vector must hold at
        // least the message number, this slot and one word for each text.
        m_words[1] = m_transId;
        // The texts' words point into the kept copies, placed after the numbers.
        const size_t first = m_words.size() - m_texts.size();
        // The texts' words are the last ones: {36, 0, 0, 0} with two texts gives first = 2, so
        // slots 2 and 3 are filled. The pointers are taken only now, from the member strings,
        // since one taken by the request function could point into a temporary of its own.
        for (size_t i = 0; i < m_texts.size(); ++i)
            m_words[first + i] = W(m_texts[i].c_str());
        GcAuthSend(m_words.data(), (uint32_t)m_words.size());
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        // Here 28 is the reply's number, which has nothing to do with request 28; that request in
        // fact does not keep the value.
        if (id != 28 || !m_keepsValue)
            return false;
        m_value = LoadLe32(r + 8);
        return true;
    }
    void Complete() override {
        uint8_t record[8];
        StoreLe32(record, m_error);
        StoreLe32(record + 4, m_value);
        // The buffer holds both words, but a request that keeps no value posts only the first, so
        // the event's size tells the two kinds apart.
        PostRecord(EV_STORE, record, m_keepsValue ? 8 : 4);
    }

private:
    std::vector<uintptr_t> m_words;
    std::vector<std::u16string> m_texts;
    bool m_keepsValue;
    uint32_t m_value = 0;
};

std::u16string Cut(const char16_t* text, unsigned chars) {
    // The capacity counts the terminator: with chars 4, "abcdef" becomes "abc". Null becomes the
    // empty text. The capacity must be at least 1, since 0 - 1 would wrap and disable the cut.
    std::u16string s(text ? text : u"");
    if (s.size() > chars - 1)
        s.resize(chars - 1);
    return s;
}

// Replies 35 fill the table one entry at a time in the order they arrive, and reply 29 ends the
// request through GcOnCatalogueEnd. Both catalogue messages, 39 and 48, share this class and its
// event.
class CCatalogue : public CRequest {
public:
    explicit CCatalogue(uint32_t message) : CRequest(29), m_message(message) {}
    void Send() override {
        const uintptr_t words[] = {m_message, m_transId};
        GcAuthSend(words, 2);
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id == 29) {
            m_discount = LoadLe32(r + 8);
            m_currency = LoadLe32(r + 12);
            return true;
        }
        if (id != 35)
            return false;
        // An entry beyond the 128th has no place in the table. The request is ended with an error
        // instead of being posted as a complete but shortened list, and the reply counts as
        // handled.
        if (m_count >= MAX_CATALOGUE) {
            GcTransAnswer(this, ERROR_CATALOGUE_FULL);
            return true;
        }
        Entry& e = m_entries[m_count++];
        e.value = LoadLe32(r + 8);
        for (unsigned g = 0; g < 3; ++g)
            for (unsigned k = 0; k < 4; ++k) {
                // Three groups of four floats follow each other from offset 12: the last, g = 2
                // and k = 3, is at 12 + 32 + 12 = 56, right before the text at 60.
                const uint32_t bits = LoadLe32(r + 12 + 16 * g + 4 * k);
                std::memcpy(&e.groups[g][k], &bits, 4);
            }
        GcReadText(r + 60, 16, e.text);
        return true;
    }
    void Complete() override {
        // At more than 10,000 bytes the record is built on the heap, not on the stack.
        std::vector<uint8_t> record(CATALOGUE_BYTES);
        GcRecordOut out{record.data()};
        out.U32(m_error);
        out.U32(m_currency);
        out.U32(m_discount);
        out.U32(m_count);
        for (const Entry& e : m_entries)
            out.U32(e.value);
        // The table is posted by columns, not by entries: 128 floats of groups[0][0], then 128 of
        // groups[0][1], and so on. They start at byte 528, so entry 5's groups[1][2] is at 528 + 6
        // * 512 + 5 * 4 = 3,620. Unused entries are written as zeros, and m_count tells how many
        // are real.
        for (unsigned g = 0; g < 3; ++g)
            for (unsigned k = 0; k < 4; ++k)
                for (const Entry& e : m_entries)
                    out.F32(e.groups[g][k]);
        for (const Entry& e : m_entries)
            out.Text(e.text, 16);
        ASSERT(out.at == CATALOGUE_BYTES);
        PostRecord(EV_CATALOGUE, record.data(), out.at);
    }

private:
    struct Entry {
        uint32_t value = 0;
        float groups[3][4] = {};
        char16_t text[16] = {};
    };
    uint32_t m_message, m_discount = 0, m_currency = 0, m_count = 0;
    Entry m_entries[MAX_CATALOGUE];
};

class CPriceCart : public CRequest {
public:
    CPriceCart(unsigned count, const uint32_t* ids, const uint32_t* quantities)
        : CRequest(35), m_ids(ids, ids + count), m_quantities(quantities, quantities + count) {}
    void Send() override {
        // The two arrays have the same length by construction, yet the message gives a count in
        // front of each.
        const uintptr_t words[] = {
            43, m_transId, m_ids.size(), W(m_ids.data()), m_quantities.size(), W(m_quantities.data())};
        GcAuthSend(words, 6);
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id == 30) {
            m_amounts.Read(r, false, true);
            return true;
        }
        if (id != 31)
            return false;
        // Each array has its own count before it, at 8 and at 76, and GcOnStoreArrays has already
        // refused a message where the two differ. The count is held to 16, the size of a slot;
        // both slots are copied whole, as the little-endian words they arrive as.
        m_elements = std::min(LoadLe32(r + 8), ARRAY31);
        MemCopy(m_first, r + 12, sizeof(m_first));
        MemCopy(m_second, r + 80, sizeof(m_second));
        return true;
    }
    void Complete() override {
        uint8_t record[CART_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.U32(m_amounts.k1);
        out.U32(m_amounts.k3);
        // The zero stands where PostAmounts writes k2, which the cart does not read from reply 30.
        // Further down the second array is written before the first, the reverse of the message.
        out.Zero(4);
        m_amounts.Write(out);
        out.U32(m_elements);
        out.Bytes(m_second, sizeof(m_second));
        out.Bytes(m_first, sizeof(m_first));
        PostRecord(EV_CART, record, out.at);
    }

private:
    std::vector<uint32_t> m_ids, m_quantities;
    Amounts m_amounts;
    uint32_t m_elements = 0;
    uint8_t m_first[4 * ARRAY31] = {}, m_second[4 * ARRAY31] = {};
};

// Requests 32 and 33 post the same record.
void PostAmounts(uint32_t event, uint32_t error, const Amounts& a) {
    uint8_t record[AMOUNTS_BYTES];
    GcRecordOut out{record};
    // The record's order is k1, k3, k2 and not the order of the message; the cart's record begins
    // the same way.
    out.U32(error);
    out.U32(a.k1);
    out.U32(a.k3);
    out.U32(a.k2);
    a.Write(out);
    GcPostEvent(event, record, out.at);
}

// The checkout's texts in the order the function takes them, with their capacities.
constexpr unsigned kCheckoutChars[14] = {64, 64, 28, 4, 4, 32, 12, 8, 32, 28, 64, 64, 10, 6};
// Indexes into the checkout's texts and into their capacities above. CK_SECURITY must remain the
// last index, because Send stops its loop there to leave that text out.
enum { CK_CARD = 5, CK_EXPIRY = 7, CK_SECURITY = 13 };
constexpr unsigned CARD_CLEAR_CHARS = 4;

class CCheckout : public CRequest {
public:
    CCheckout(unsigned count, const uint32_t* ids, const uint32_t* quantities, const uint32_t values[5],
              const char16_t* const texts[14])
        : CRequest(32), m_ids(ids, ids + count), m_quantities(quantities, quantities + count) {
        MemCopy(m_values, values, sizeof(m_values));
        for (unsigned i = 0; i < 14; ++i)
            m_texts[i] = Cut(texts[i], kCheckoutChars[i]);
        // A month of one digit gets a leading zero: "5/27" becomes "05/27", while "12/27" stays as
        // it is, because its second character is not the slash. The added digit may exceed the
        // capacity of 8, so the text is cut again.
        std::u16string& expiry = m_texts[CK_EXPIRY];
        if (expiry.size() > 1 && expiry[1] == u'/')
            expiry = Cut((u"0" + expiry).c_str(), kCheckoutChars[CK_EXPIRY]);
        // A number of four characters or fewer gives an empty clear text, since its last four
        // would be the whole of it; five characters give the last four.
        const std::u16string& card = m_texts[CK_CARD];
        // Only the card's last characters go out in the clear, never the whole number.
        m_clear = card.size() > CARD_CLEAR_CHARS ? card.substr(card.size() - CARD_CLEAR_CHARS) : u"";
        // m_block has no initialiser, so a failed encryption clears it rather than leaving
        // undefined bytes for Send to pass on.
        if (!DmrEncryptCredentials(sizeof(m_block), m_block, card.c_str(), m_texts[CK_SECURITY].c_str()))
            MemZero(m_block, sizeof(m_block));
    }
    void Send() override {
        // The card number and the security text are left out as texts and go only through m_block,
        // apart from the characters in m_clear. That makes 2 + 5 + 2 + 12 + 4 = 25 words, each
        // array preceded by its count.
        std::vector<uintptr_t> words = {54, m_transId};
        words.insert(words.end(), m_values, m_values + 5);
        words.push_back(W(m_block));
        words.push_back(W(m_clear.c_str()));
        for (unsigned i = 0; i < CK_SECURITY; ++i)
            if (i != CK_CARD)
                words.push_back(W(m_texts[i].c_str()));
        words.push_back(m_ids.size());
        words.push_back(W(m_ids.data()));
        words.push_back(m_quantities.size());
        words.push_back(W(m_quantities.data()));
        GcAuthSend(words.data(), (uint32_t)words.size());
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id == 30)
            m_amounts.Read(r, true, false);
        // Reply 28 is accepted here, but its value is not kept.
        return id == 30 || id == 28;
    }
    void Complete() override { PostAmounts(EV_CHECKOUT, m_error, m_amounts); }

private:
    std::vector<uint32_t> m_ids, m_quantities;
    uint32_t m_values[5];
    std::u16string m_texts[14], m_clear;
    uint8_t m_block[DMR_CIPHER_BYTES];
    Amounts m_amounts;
};

class CPhone : public CRequest {
public:
    CPhone(uint32_t a, uint32_t b, uint32_t c, const char16_t* text) : CRequest(33), m_a(a), m_b(b), m_c(c) {
        Copy(m_text, text, 18);
    }
    void Send() override {
        const uintptr_t words[] = {51, m_transId, m_a, m_b, m_c, W(m_text)};
        GcAuthSend(words, 6);
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id != 30)
            return false;
        m_amounts.Read(r, true, false);
        return true;
    }
    void Complete() override { PostAmounts(EV_PHONE, m_error, m_amounts); }

private:
    uint32_t m_a, m_b, m_c;
    char16_t m_text[18];
    Amounts m_amounts;
};

class CPhoneQuery : public CRequest {
public:
    CPhoneQuery(uint32_t a, uint32_t b) : CRequest(34), m_a(a), m_b(b) {}
    void Send() override {
        const uintptr_t words[] = {52, m_transId, m_a, m_b};
        GcAuthSend(words, 4);
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id != 36)
            return false;
        m_value = LoadLe32(r + 8);
        // The float is kept as its raw bits and posted with U32, which gives the same bytes as
        // converting it to a float and back.
        m_float = LoadLe32(r + 12);
        GcReadText(r + 16, 4, m_t4);
        GcReadText(r + 24, 20, m_t20);
        GcReadText(r + 64, 16, m_t16);
        return true;
    }
    void Complete() override {
        uint8_t record[PHONE_QUERY_BYTES];
        GcRecordOut out{record};
        out.U32(m_error);
        out.U32(m_value);
        out.U32(m_float);
        out.Text(m_t4, 4);
        out.Text(m_t20, 20);
        out.Text(m_t16, 16);
        PostRecord(EV_PHONE_QUERY, record, out.at);
    }

private:
    uint32_t m_a, m_b, m_value = 0, m_float = 0;
    char16_t m_t4[4] = {}, m_t20[20] = {}, m_t16[16] = {};
};

class CCharSelect : public CRequest {
public:
    CCharSelect() : CRequest(37) {}
    void Send() override {
        // Three numberings meet in this class: it is request 37, sends message 53 and is answered
        // by reply 38. Request 38 is the class below and has no link with that reply.
        const uintptr_t words[] = {53, m_transId};
        GcAuthSend(words, 2);
    }
    bool OnReply(uint32_t id, const uint8_t* r) override {
        if (id != 38)
            return false;
        m_value = LoadLe32(r + 8);
        return true;
    }
    void Complete() override {
        uint8_t record[8];
        StoreLe32(record, m_error);
        StoreLe32(record + 4, m_value);
        PostRecord(EV_CHAR_SELECT, record, 8);
    }

private:
    uint32_t m_value = 0;
};

class CLogin50 : public CRequest {
public:
    explicit CLogin50(const char16_t* text) : CRequest(38) { Copy(m_text, text, 10); }
    void Send() override {
        const uintptr_t words[] = {50, m_transId, W(m_text)};
        GcAuthSend(words, 3);
    }
    void Complete() override { PostError(EV_LOGIN50); }

private:
    char16_t m_text[10];
};

// A reply kept by the sent request of the number (0: any number), answered when final.
uint32_t Keep(const void* record, uint32_t id, uint32_t number, bool anyState = false, bool final = false) {
    // A reply that matches no request, or that its class does not keep, is dropped and still
    // reported as handled. A final reply ends the request with 0, but only if the class kept it
    // and no error is set already. After other replies the request goes on waiting, usually for
    // message 27.
    if (CRequest* t = Target(record, number, anyState))
        if (t->OnReply(id, (const uint8_t*)record) && final && !t->m_error)
            GcTransAnswer(t, 0);
    return 1;
}

} // namespace

// ---- request functions -----------------------------------------------------------------------

void GcLoginRequest(const uint8_t userId[16], const uint8_t token[16], const char16_t* characterName,
                    bool noCharacter) {
    Run(new CLogin(userId, token, characterName, noCharacter));
}

void GcChangeEmail(const char16_t* newEmail, const char16_t* password) {
    Run(new CChangeEmail(newEmail, password));
}

void GcMailValidationRequest() {
    Run(new CPlain(3, 23, EV_MAIL_VALIDATION));
}

void GcRequestPasswordReset(const char16_t* accountName) {
    Run(new CPasswordReset(accountName));
}

void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    Run(new CChangePassword(oldPassword, newPassword));
}

int GcStoreAuthData(unsigned bytes, const void* data) {
    // With status 0 and equal bytes there is nothing to send and the call reports success. The
    // middle test keeps a null pointer with a length away from the comparison; such a call is
    // refused further down.
    if (GcAccountBlobStatus() == 0 && (!bytes || data) && GcAccountBlobEquals(bytes, data))
        return 1;
    // While the status is NET_PENDING the account's blob has not arrived with the login yet, so
    // nothing may be stored over it.
    if (GcAccountBlobStatus() == NET_PENDING)
        return 0;
    ASSERTMSG(bytes <= GC_AUTH_DATA_BYTES, "bytes <= sizeof(trans->m_authData)");
    // The limit is tested again so that the call is also refused where the assertion does not stop
    // the program.
    if (bytes > GC_AUTH_DATA_BYTES || (bytes && !data))
        return 0;
    GcTrans* t = new CStoreBlob(bytes, data);
    // The copy is replaced at once; its status changes when the request ends.
    const uint32_t status = GcAccountBlobStatus();
    // From here on a second call with the same bytes finds them equal and, if the status was 0,
    // returns 1 without queueing another store.
    GcAccountSetBlob(bytes, data);
    GcAccountSetBlobStatus(status);
    Run(t);
    return 1;
}

void GcDeleteCharacter(const char16_t* name) {
    Run(new CDelete(name));
}

void GcPlayCharacter(const char16_t* name) {
    Run(new CPlay(name));
}

void GcSendCharacterSummary(const char16_t* name, const uint8_t id[16], unsigned bytes, const void* summary) {
    ASSERTMSG(bytes <= GC_SUMMARY_BYTES, "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    // CSummary copies the bytes into a 64-byte array without a check of its own, so the length is
    // cut here: 80 becomes 64.
    Run(new CSummary(name, id, std::min(bytes, GC_SUMMARY_BYTES), summary));
}

void GcRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    Run(new CRename(oldName, newName, false));
}

void GcRenameCharacterPaid(const char16_t* oldName, const char16_t* newName) {
    Run(new CRename(oldName, newName, true));
}

void GcRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c) {
    Run(new CDistricts(a, b, c));
}

void GcEnterWorld(int32_t gameType, uint32_t value1, uint32_t value2, int32_t territory, const char16_t* characterName,
                  const uint8_t characterId[16], const uint8_t block[16], uint32_t value3) {
    if (territory == TERRITORY_CURRENT)
        territory = GcGetTerritory();
    // This also reaches district count requests, which carry the same class bit. It must come
    // before the new request is created, because that one carries the bit as well.
    GcCancelMatching(GC_CLASS_WORLD_ENTRY);
    char16_t name[NAME];
    Copy(name, characterName, NAME); // the name may be the current one itself
    // The id is copied for the same reason as the name, since a caller may pass the account's own.
    // Null gives sixteen zeros, which go to the account and to the request alike.
    uint8_t id[16] = {};
    if (characterId)
        MemCopy(id, characterId, 16);
    GcAccountSetCharacter(name, id);
    Run(new CEnterWorld(gameType, value1, value2, (uint32_t)territory, id, block, value3));
}

void GcEnterWorldDefault() {
    // Type 11 goes out as message 41, which has no block; the null block only appears as zeros in
    // the posted record.
    GcEnterWorld(11, 0, 0, TERRITORY_CURRENT, GcAccountCharacterName(), nullptr, nullptr, 0);
}

void GcFriendAdd(const char16_t* characterName, const char16_t* friendName, uint32_t type) {
    Run(new CFriend(characterName, friendName, type, nullptr));
}

void GcFriendRemove(const uint8_t friendId[16], const char16_t* name, uint32_t value) {
    // CFriend takes a null id to mean an addition by names, message 26. A removal without an id
    // therefore passes sixteen zeros, which keeps it on message 12.
    static const uint8_t zero[16] = {};
    Run(new CFriend(u"", name, value, friendId ? friendId : zero));
}

void GcFriendSetName(const uint8_t friendId[16], const char16_t* name) {
    Run(new CFriendName(friendId, name));
}

void GcStoreRequest29(uint32_t value) {
    // The name's 29 is the message number; the request number is 28. The zero is the slot for the
    // transaction id.
    Run(new CStoreWords(28, {29, 0, value}, false, {}));
}

void GcStoreSubmitForm(const uint32_t values[5], const char16_t* const texts[16]) {
    static constexpr unsigned chars[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
    std::vector<uintptr_t> words = {31, 0};
    words.insert(words.end(), values, values + 5);
    std::vector<std::u16string> kept;
    // Each text adds one zero word, which Send later replaces with the pointer to the kept copy.
    // The message has 2 + 5 + 16 = 23 words. A null text is sent as an empty one.
    for (unsigned i = 0; i < 16; ++i) {
        kept.push_back(Cut(texts[i], chars[i]));
        words.push_back(0);
    }
    Run(new CStoreWords(30, std::move(words), true, std::move(kept)));
}

void GcStoreRequest36(const char16_t* text64, const char16_t* text16) {
    Run(new CStoreWords(31, {36, 0, 0, 0}, true, {Cut(text64, 64), Cut(text16, 16)}));
}

void GcStoreGetCatalogue() {
    Run(new CCatalogue(39));
}

void GcStoreGetCatalogueAlt() {
    Run(new CCatalogue(48));
}

void GcStorePriceCart(unsigned itemCount, const uint32_t* productIds, const uint32_t* quantities) {
    ASSERTMSG(itemCount <= MAX_CART, "itemCount <= arrsize(trans->m_productIds)");
    // Null arrays are accepted only for an empty cart. A cart refused here creates no request, so
    // no event follows.
    if (itemCount > MAX_CART || (itemCount && (!productIds || !quantities)))
        return;
    Run(new CPriceCart(itemCount, productIds, quantities));
}

void GcStoreCheckout(unsigned itemCount, const uint32_t* productIds, const uint32_t* quantities,
                     const uint32_t values[5], const char16_t* const texts[14]) {
    ASSERTMSG(itemCount <= MAX_CART, "itemCount <= arrsize(trans->m_productIds)");
    if (itemCount > MAX_CART || (itemCount && (!productIds || !quantities)))
        return;
    Run(new CCheckout(itemCount, productIds, quantities, values, texts));
}

void GcStorePhoneRequest(uint32_t a, uint32_t b, uint32_t c, const char16_t* text18) {
    Run(new CPhone(a, b, c, text18));
}

void GcStorePhoneQuery(uint32_t a, uint32_t b) {
    Run(new CPhoneQuery(a, b));
}

void GcStoreRequest45() {
    Run(new CPlain(36, 45, EV_STORE45));
}

void GcCharSelectRequest53() {
    Run(new CCharSelect());
}

void GcLoginRequest50(const char16_t* text10) {
    Run(new CLogin50(text10));
}

void GcPostLoginFailure(uint32_t code, const uint16_t detail[4], bool withAccountName) {
    LoginFields f;
    if (withAccountName)
        GcGetAccountName(f.accountName, ACCOUNT);
    // Only this path fills detail: a login that went to the authentication server posts four zeros
    // there.
    if (detail)
        MemCopy(f.detail, detail, sizeof(f.detail));
    PostLoginRecord(code, f);
}

// ---- the replies -------------------------------------------------------------------------------

uint32_t GcOnAccountSummary(const void* record, void*) {
    return Keep(record, 7, 1);
}

uint32_t GcOnWorldEntry(const void* record, void*) {
    // The entry's reply counts in any state and is itself the answer: Keep ends the request with
    // 0, and no message 27 is needed.
    return Keep(record, 9, 15, true, true);
}

uint32_t GcOnAccountData(const void* record, void*) {
    // Two request classes receive message 17, the login and the play request, so the search allows
    // any number and the test below picks those two.
    if (CRequest* t = Target(record, 0, false))
        if (t->Number() == 1 || t->Number() == 17)
            t->OnReply(17, (const uint8_t*)record);
    return 1;
}

uint32_t GcOnEmailStatus(const void* record, void*) {
    return Keep(record, 20, 1);
}

uint32_t GcOnAccountBlob(const void* record, void*) {
    return Keep(record, 22, 1);
}

uint32_t GcOnRightsUpdate(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    // This message belongs to no request: there is no transaction to look up, and its fields go
    // straight to the account. The byte count at 24 is held to 200 before the table at 28 is read.
    GcAccountRightsUpdate(LoadLe64(r + 8), LoadLe64(r + 16), r + 28,
                          std::min(LoadLe32(r + 24), (uint32_t)GC_UNLOCK_TABLE_BYTES));
    return 1;
}

uint32_t GcOnDistrictCounts(const void* record, void*) {
    return Keep(record, 26, 14, true, true);
}

uint32_t GcOnLoginFinal(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    // Message 27 is the common end of requests: it answers a sent transaction of any number with
    // the code at offset 16. OnReply runs first, because the login has to take its two values
    // before the answer ends it. A transaction that is not a CRequest is answered too.
    if (GcTrans* t = GcTransFindSent(LoadLe32(r + 4), 0)) {
        if (CRequest* request = dynamic_cast<CRequest*>(t))
            request->OnReply(27, r);
        GcTransAnswer(t, LoadLe32(r + 16));
    }
    return 1;
}

uint32_t GcOnStoreValue(const void* record, void*) {
    // Any number will do, because several classes look at this reply: CStoreWords may keep its
    // value and CCheckout accepts it. The id alone finds the request.
    return Keep(record, 28, 0);
}

uint32_t GcOnCatalogueEnd(const void* record, void*) {
    return Keep(record, 29, 29, false, true);
}

uint32_t GcOnStoreAmounts(const void* record, void*) {
    // Cart, checkout and phone requests share this reply, so only the id selects. It does not end
    // them.
    return Keep(record, 30, 0);
}

uint32_t GcOnStoreArrays(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    if (LoadLe32(r + 8) != LoadLe32(r + 76))
        return 0; // the two arrays must pair up: the server's message is refused
    return Keep(record, 31, 35);
}

uint32_t GcOnLoginExtra(const void* record, void*) {
    return Keep(record, 34, 1);
}

uint32_t GcOnCatalogueEntry(const void* record, void*) {
    return Keep(record, 35, 29);
}

uint32_t GcOnPhoneQuery(const void* record, void*) {
    return Keep(record, 36, 34);
}

uint32_t GcOnCharSelectValue(const void* record, void*) {
    return Keep(record, 38, 37);
}

uint32_t GcOnFriendRecord(const void* record, void*) {
    const uint8_t* r = (const uint8_t*)record;
    // Friend records carry no transaction id: the word at 4 is one of the friend's own values and
    // the id is at 12. Both names and the text are copied with a forced terminator before the
    // account sees them.
    char16_t name1[NAME], name2[NAME];
    std::vector<char16_t> text(256);
    GcReadText(r + 28, NAME, name1);
    GcReadText(r + 68, NAME, name2);
    GcReadText(r + 108, 256, text.data());
    GcAccountAddFriend(r + 12, LoadLe32(r + 4), name1, name2, LoadLe32(r + 8), text.data());
    // Messages 16 and 18 have one layout and are both added to the list, but only 18 announces the
    // friend, by its 16-byte id. The records of message 16 are added without an event.
    if (LoadLe32(r) == 18)
        GcPostEvent(EV_FRIEND_ADDED, r + 12, 16);
    return 1;
}

uint32_t GcOnFriendsDone(const void* record, void*) {
    const uint32_t count = GcAccountFriendCount();
    // The event needs a zero word at 4 and at least one friend; an account with an empty list gets
    // no event.
    if (!LoadLe32((const uint8_t*)record + 4) && count)
        GcPostEvent(EV_FRIENDS_DONE, &count, 4);
    return 1;
}

// ---- account creation (seam) ------------------------------------------------------------------
// The request has no message on the wire yet: the call is recorded for the tests and
// answered with the result they chose, as the completion's notice would be.
namespace {
constexpr uint32_t EV_ACCOUNT_CREATED = 13;
GcCreateAccountSeam s_createAccountSeam;
} // namespace

void GcCreateAccount(const char16_t* email, const char16_t* password) {
    GcCreateAccountSeam& s = s_createAccountSeam;
    ++s.calls;
    Copy(s.email, email, 65);
    s.passwordChars = password ? StrLen(password) : 0;
    // Pending must be set before the answer, because GcCreateAccountSeamAnswer ignores a call when
    // nothing is pending. Without a chosen answer the creation stays pending until it is answered
    // or cancelled. Of the password only the length is recorded.
    s.pending = true;
    if (s.answer)
        GcCreateAccountSeamAnswer(s.result);
}

void GcCreateAccountSeamAnswer(uint32_t result) {
    if (!s_createAccountSeam.pending)
        return;
    // Cleared before the event is posted, so one creation yields one event and a second answer
    // does nothing.
    s_createAccountSeam.pending = false;
    uint8_t record[4];
    StoreLe32(record, result);
    GcPostEvent(EV_ACCOUNT_CREATED, record, sizeof(record));
}

// Cancelling class 0 ends the pending creation as the queue ends a cancelled request.
void GcCreateAccountCancel() {
    if (s_createAccountSeam.pending) {
        ++s_createAccountSeam.cancels;
        GcCreateAccountSeamAnswer(GC_ERROR_CANCELLED);
    }
}

GcCreateAccountSeam* GcCreateAccountSeamGet() {
    return &s_createAccountSeam;
}

void GcCreateAccountSeamReset() {
    // Clearing the whole record also drops the chosen answer and a pending creation, for which no
    // event is posted. It works only as long as the type holds plain data.
    MemZero(&s_createAccountSeam, sizeof(s_createAccountSeam));
}
