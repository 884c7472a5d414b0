// GcPortal: the portal login through the publisher's login-client library.
//
// The library comes out of the data archive, is loaded at start and bound by name;
// a library that lacks a function stays loaded but unused. A login runs through the
// library's notifications (login result, account list, game token) to request 1 of
// the authentication server, or ends in a failure record of event 14 for the login
// screen. The library may notify from a thread of its own: such a notification is
// copied whole (code, values, token, the one account name it may carry) and posted
// to the game context, so only the game thread ever touches the request queue; a
// notification made on the game thread is handled at once. A portal account with several
// game accounts fails the login with 245 and holds it until one is chosen
// (`GcPortalSelectAccount`) or the login is cancelled, which then reports result 1.
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsLibrary.h"
#include "Base/Os/Posix/OsServices.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Platform/LoginClient/PortalApi.h"

#include <thread>

namespace {

constexpr uint32_t PORTAL_DEFAULT_PORT = 6112;
constexpr uint16_t PORTAL_SERVER_PORT = 6600;
constexpr uint32_t POST_PORTAL = 3; // event 35 code the network client keeps for the library's notifications
constexpr uint32_t EVENT_SECONDARY_AUTH = 205;

// Failure codes of event 14.
enum : uint32_t {
    FAIL_CANCELLED = 1,
    FAIL_LOGIN_42 = 242,
    FAIL_UNEXPECTED = 243,
    FAIL_NO_ACCOUNT = 244,
    FAIL_MANY_ACCOUNTS = 245,
    FAIL_NO_LIBRARY = 248,
    FAIL_LIST_STATUS = 249,
};

struct Bound {
    PortalInitializeProc initialize;
    PortalInitializeWithParamsProc initializeWithParams;
    PortalStartCleanupProc startCleanup;
    PortalDestroyProc destroy;
    PortalRegisterNotifyProc registerNotify;
    PortalLoginProc login;
    PortalLoginSecondaryAuthProc secondaryAuth;
    PortalGetUserIdProc getUserId;
    PortalListGameAccountsProc listGameAccounts;
    PortalRequestGameTokenProc requestGameToken;
    PortalCancelLoginProc cancelLogin;
    PortalGetGameAccountListProc getGameAccountList;
};

// The functions in the order they are bound, each with its slot.
struct Binding {
    const char* name;
    void** slot;
};

HOsLibrary s_library;
Bound s_fn;
bool s_bound;
EventContext* s_context;
std::thread::id s_gameThread;
char16_t s_accountName[GC_ACCOUNT_NAME_CHARS];
char16_t s_gameAccount[GC_ACCOUNT_NAME_CHARS];
char16_t s_characterName[GC_CHAR_NAME_CHARS];
bool s_noCharacter;
// The library offered several game accounts (failure 245) and holds the login until
// the player picks one; a cancel then has nothing in flight to end, so it ends the
// login itself.
bool s_awaitingChoice;

const char16_t* const kLanguageTags[] = {u"en",      u"ko",      u"fr", u"de", u"it", u"es",
                                         u"zh-Hant", u"zh-Hans", u"ja", u"pl", u"ru"};

const char* const kCodeNames[] = {
    "PORTAL_NOTIFY_MIGRATE_ACCOUNT",       // 5
    nullptr,                               // 6: ignored
    "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE", // 7
    "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_PORTAL_ID",
    "PORTAL_NOTIFY_REGISTER_PHONE",
    "PORTAL_NOTIFY_AUTHZ_REQUEST",
    "PORTAL_NOTIFY_GRANT_AUTHZ",
    "PORTAL_NOTIFY_DENY_AUTHZ",
    "PORTAL_NOTIFY_WHITELIST_IP",
    "PORTAL_NOTIFY_PRESENCE_WHISPER",
    "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK", // 16
};

// A notification as the game thread handles it, copied out of the library's record.
struct Notice {
    uint32_t code;
    uint16_t detail[4]; // status and the three values
    uint32_t word2;
    uint8_t token[16];
    uint32_t count;
    char16_t name[GC_ACCOUNT_NAME_CHARS];
};
constexpr unsigned NOTICE_BYTES = 4 + 8 + 4 + 16 + 4 + 2 * GC_ACCOUNT_NAME_CHARS;

void Fail(uint32_t code, const Notice& n, bool withAccountName = false) {
    GcPostLoginFailure(code, n.detail, withAccountName);
}

// The failure of a notification whose status is not 0: the status sign-extended.
uint32_t StatusCode(uint16_t status) {
    return (uint32_t)(int32_t)(int16_t)status;
}

void Handle(const Notice& n) {
    const uint16_t status = n.detail[0];
    switch (n.code) {
        case PORTAL_NOTIFY_LOGIN_RESULT:
            if (!status)
                s_fn.listGameAccounts(PropGetProductCode());
            else
                Fail(status == 42 ? FAIL_LOGIN_42 : StatusCode(status), n);
            return;
        case PORTAL_NOTIFY_SECONDARY_AUTH:
            if (!status)
                GcPostEvent(EVENT_SECONDARY_AUTH, &n.word2, 4);
            else
                Fail(StatusCode(status), n);
            return;
        case PORTAL_NOTIFY_GAME_TOKEN:
            if (!status) {
                uint8_t userId[16] = {};
                if (const uint8_t* id = s_fn.getUserId())
                    MemCopy(userId, id, 16);
                GcLoginRequest(userId, n.token, s_characterName, s_noCharacter);
            } else {
                Fail(StatusCode(status), n);
                LogMsgAnsi(LOG_PERF, "Portal login failure");
                GcRunRequests();
            }
            return;
        case PORTAL_NOTIFY_ACCOUNT_LIST:
            if (n.count == 0) {
                LogMsgAnsi(LOG_ERROR, "No Qv1 account associated with this portal account");
                Fail(status ? FAIL_LIST_STATUS : FAIL_NO_ACCOUNT, n, true);
            } else if (n.count == 1) {
                StrCopy(s_gameAccount, n.name, GC_ACCOUNT_NAME_CHARS);
                s_fn.requestGameToken(PropGetProductCode(), s_gameAccount);
            } else {
                LogMsgAnsi(LOG_ERROR, "Too many Qv1 accounts associated with this portal account (n=%u)", n.count);
                s_awaitingChoice = true;
                Fail(FAIL_MANY_ACCOUNTS, n);
            }
            return;
        case PORTAL_NOTIFY_IGNORED:
            return;
        default: {
            const char* name = n.code >= 5 && n.code <= 16 ? kCodeNames[n.code - 5] : "PORTAL_NOTIFY_UNKNOWN_CODE";
            LogMsgAnsi(LOG_ERROR, "Unknown PortalNotify code = %s", name);
            Fail(FAIL_UNEXPECTED, n);
            return;
        }
    }
}

void NoticeStore(const Notice& n, uint8_t* out) {
    GcRecordOut w{out};
    w.U32(n.code);
    for (uint16_t v : n.detail) {
        StoreLe16(out + w.at, v);
        w.at += 2;
    }
    w.U32(n.word2);
    w.Bytes(n.token, 16);
    w.U32(n.count);
    w.Text(n.name, GC_ACCOUNT_NAME_CHARS);
}

bool NoticeLoad(const uint8_t* in, uint32_t bytes, Notice* n) {
    if (bytes != NOTICE_BYTES)
        return false;
    n->code = LoadLe32(in);
    for (unsigned i = 0; i < 4; ++i)
        n->detail[i] = (uint16_t)LoadLe16(in + 4 + 2 * i);
    n->word2 = LoadLe32(in + 12);
    MemCopy(n->token, in + 16, 16);
    n->count = LoadLe32(in + 32);
    GcReadText(in + 36, GC_ACCOUNT_NAME_CHARS, n->name);
    return true;
}

// The library's notification procedure, on whatever thread the library calls it.
void NotifyProc(uint32_t code, uintptr_t, const PortalNotifyRecord* record) {
    Notice n = {};
    n.code = code;
    if (record) {
        n.detail[0] = record->status;
        MemCopy(n.detail + 1, record->value, sizeof(record->value));
        n.word2 = (uint32_t)record->word[0];
        if (code == PORTAL_NOTIFY_GAME_TOKEN)
            MemCopy(n.token, record->word, 16);
        if (code == PORTAL_NOTIFY_ACCOUNT_LIST) {
            n.count = (uint32_t)record->word[1];
            const char16_t* const* list = (const char16_t* const*)record->word[0];
            if (n.count && list && list[0])
                StrCopy(n.name, list[0], GC_ACCOUNT_NAME_CHARS);
        }
    }
    if (std::this_thread::get_id() == s_gameThread) {
        Handle(n);
        return;
    }
    uint8_t payload[NOTICE_BYTES];
    NoticeStore(n, payload);
    if (s_context)
        EventPost(s_context, 0, POST_PORTAL, payload, sizeof(payload));
}

void Posted(EventDispatch*, const void* data) {
    EventPostMsg msg;
    const uint8_t* payload = (const uint8_t*)EventPostRead(data, &msg);
    Notice n;
    if (msg.messageId == POST_PORTAL && s_bound && NoticeLoad(payload, msg.bytes, &n))
        Handle(n);
}

bool Bind() {
    const Binding bindings[] = {
        {"PortalInitialize", (void**)&s_fn.initialize},
        {"PortalInitializeWithParams", (void**)&s_fn.initializeWithParams},
        {"PortalStartCleanup", (void**)&s_fn.startCleanup},
        {"PortalDestroy", (void**)&s_fn.destroy},
        {"PortalRegisterNotify", (void**)&s_fn.registerNotify},
        {"PortalLogin", (void**)&s_fn.login},
        {"PortalLoginSecondaryAuth", (void**)&s_fn.secondaryAuth},
        {"PortalGetUserId", (void**)&s_fn.getUserId},
        {"PortalListGameAccounts", (void**)&s_fn.listGameAccounts},
        {"PortalRequestGameToken", (void**)&s_fn.requestGameToken},
        {"PortalCancelLogin", (void**)&s_fn.cancelLogin},
        {"PortalGetGameAccountList", (void**)&s_fn.getGameAccountList},
    };
    for (const Binding& b : bindings) {
        *b.slot = OsGetProcAddress(s_library, b.name);
        if (!*b.slot) {
            LogMsgAnsi(LOG_ERROR, "LoginClient function %s not found in DLL", b.name);
            return false;
        }
    }
    return true;
}

} // namespace

bool GcPortalLoad(const char16_t* portalText, bool* rightsMissing) {
    GcStandInRecord(GC_STEP_PORTAL_LOAD);
    if (rightsMissing)
        *rightsMissing = false;
    if (GcStandInGetState()->portalRightsMissing) {
        if (rightsMissing)
            *rightsMissing = true;
        return false;
    }
    const unsigned major = OsGetWindowsMajorVersion();
    if (major <= 5) {
        LogMsgAnsi(LOG_ERROR, "LoginClient not supported on this version of Windows (%u)", major);
        return false;
    }
    char16_t path[MAX_PATH];
    if (!GcDllLoad(GC_DLL_FILE_PORTAL, u"QvLoginClient.dll", path, MAX_PATH, rightsMissing))
        return false;
    if (!s_library)
        s_library = OsLoadLibrary(path);
    if (!s_library) {
        LogMsgAnsi(LOG_ERROR, "Failed to load LoginClient .dll '%S' err=%u", path, OsGetLastError());
        return false;
    }
    s_context = EventContextGetActive();
    s_gameThread = std::this_thread::get_id();
    s_bound = Bind();
    if (!s_bound)
        return false; // unusable, but it stays loaded until the end
    if (!portalText || !portalText[0]) {
        s_fn.initialize(PORTAL_DEFAULT_PORT);
    } else {
        LogMsgAnsi(LOG_PERF, "Using LoginClient DLL %S with %u, %u, %S", path, 1u, 0u, portalText);
        ExeAddr address = {};
        ExeAddrFromString(&address, portalText, PORTAL_SERVER_PORT);
        uint8_t record[24];
        GcAddrStore(record, &address);
        s_fn.initializeWithParams(1, 0, record, PORTAL_SERVER_PORT, PropGetProductCode());
    }
    if (s_context)
        EventRegisterHandler(EVENT_POST, Posted, 1);
    return true;
}

bool GcPortalLoaded() {
    return s_bound;
}

void GcPortalLogin(const char16_t* accountName, const char16_t* password, const char16_t* characterName) {
    GcCancelMatching(0xDFFFFFFF);
    s_awaitingChoice = false;
    if (!s_bound) {
        const Notice none = {};
        Fail(FAIL_NO_LIBRARY, none);
        return;
    }
    s_noCharacter = characterName == nullptr;
    char16_t name[GC_CHAR_NAME_CHARS];
    StrCopy(name, characterName ? characterName : GcAccountCharacterName(), GC_CHAR_NAME_CHARS);
    StrCopy(s_characterName, name, GC_CHAR_NAME_CHARS);
    if (!accountName || !password) {
        s_fn.requestGameToken(PropGetProductCode(), s_gameAccount);
        return;
    }
    StrCopy(s_accountName, accountName, GC_ACCOUNT_NAME_CHARS);
    GcAccountSetCharacter(name, GcAccountCharacterId());
    s_fn.registerNotify(NotifyProc, 0);
    s_fn.login(accountName, password, GcPortalLanguageTag(GcGetLanguage()));
}

bool GcPortalSelectAccount(const char16_t* gameAccountName) {
    if (!s_bound)
        return false;
    s_awaitingChoice = false;
    StrCopy(s_gameAccount, gameAccountName ? gameAccountName : u"", GC_ACCOUNT_NAME_CHARS);
    s_fn.requestGameToken(PropGetProductCode(), s_gameAccount);
    return true;
}

bool GcPortalGetAccountList(uintptr_t out[2]) {
    if (!s_bound || !out)
        return false;
    PortalAccountListRecord record = {};
    s_fn.getGameAccountList(&record);
    const PortalAccountList* list = (const PortalAccountList*)record.word[2];
    out[0] = list ? list->list : 0;
    out[1] = list ? list->count : 0;
    return list != nullptr;
}

bool GcPortalSecondaryAuth(uintptr_t x, uintptr_t y) {
    if (!s_bound)
        return false;
    s_fn.secondaryAuth(x, y);
    return true;
}

void GcPortalCancel() {
    if (!s_bound)
        return;
    s_fn.cancelLogin();
    // A login held for the choice of a game account is the player's to end: the screens
    // waiting on it hear result 1 (cancelled), as for any request the player cancels.
    if (s_awaitingChoice) {
        s_awaitingChoice = false;
        const Notice none = {};
        Fail(FAIL_CANCELLED, none);
    }
}

const char16_t* GcPortalLanguageTag(uint32_t language) {
    return language < sizeof(kLanguageTags) / sizeof(kLanguageTags[0]) ? kLanguageTags[language] : nullptr;
}

const char16_t* GcPortalAccountName() {
    return s_accountName;
}

void PortalStartCleanup() {
    GcStandInRecord(GC_STEP_PORTAL_CLEANUP);
    if (s_bound)
        s_fn.startCleanup();
}

void PortalDestroy() {
    GcStandInRecord(GC_STEP_PORTAL_DESTROY);
    if (s_bound)
        s_fn.destroy();
    s_bound = false;
    s_context = nullptr;
    // A login's inputs end with the client.
    s_accountName[0] = s_gameAccount[0] = s_characterName[0] = 0;
    s_noCharacter = false;
    s_awaitingChoice = false;
    if (s_library) {
        OsFreeLibrary(s_library);
        s_library = nullptr;
    }
}
