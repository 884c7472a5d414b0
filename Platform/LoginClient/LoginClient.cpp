// LoginClient: our stand-in for the portal's login-client library, a shared object
// of its own that the network client writes out, loads and binds by name like the
// real one. It talks to no portal. Left to itself it is the sandbox's portal: every
// login passes the portal step, the account is its own single game account, and the
// user id and the game token are made from the name and the password (PortalToken.h),
// so that the authentication server, which keeps the accounts, judges the password.
// Once a test loads a script it issues the script's fixed user id and token and
// answers the client's calls with the notifications the script names, on the caller's
// thread or from a thread of its own. One further export, for tests only, loads the
// script and reads back the calls the library received.
#include "Platform/LoginClient/PortalApi.h"
#include "Platform/LoginClient/PortalToken.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define PORTAL_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
// A test's script: which notifications answer the client's calls.
struct PortalTestScript {
    uint32_t extraCode; // a notification sent before the login result (0xFFFFFFFF: none)
    uint16_t extraStatus;
    uint32_t extraWord;
    uint16_t loginStatus; // notification 0
    uint16_t value[3];    // the three further values of every notification
    uint16_t listStatus;  // notification 4
    uint32_t accountCount;
    const char16_t* accounts[2];
    uint16_t tokenStatus; // notification 2
    uint8_t token[16];
    uint8_t userId[16];
    int threaded; // notifications from the library's own thread
    // The login result waits for the one-time code (the extra notification asks for it):
    // PortalLoginSecondaryAuth sends it.
    int holdLoginForCode;
    // The account list is only read (PortalGetGameAccountList), never notified, as by a
    // portal that waits for the player's choice.
    int listSilent;
    const char16_t* moreAccounts[2]; // names 3 and 4 of the list
};
}

namespace {

std::mutex s_lock;
constexpr unsigned MAX_ACCOUNTS = 4;
PortalTestScript s_script = {0xFFFFFFFF, 0, 0, 0, {0, 0, 0}, 0, 1, {u"qvaccount", nullptr}, 0, {}, {}, 0, 0, 0, {}};
std::u16string s_names[MAX_ACCOUNTS];
const char16_t* s_list[MAX_ACCOUNTS];
bool s_loginHeld;
bool s_scripted;           // a test's script answers; else the sandbox's portal
std::u16string s_password; // the sandbox's portal: the last login's password
std::string s_calls;
PortalNotifyProc s_proc;
uintptr_t s_argument;

std::string Narrow(const char16_t* text) {
    std::string out;
    if (!text)
        return "(null)";
    for (; *text; ++text)
        out.push_back(*text < 128 ? (char)*text : '?');
    return out;
}

void Record(const std::string& line) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_calls += line;
    s_calls += '\n';
}

void Notify(uint32_t code, const PortalNotifyRecord& record) {
    PortalNotifyProc proc = s_proc;
    if (!proc)
        return;
    if (s_script.threaded) {
        std::thread thread([&] { proc(code, s_argument, &record); });
        thread.join();
    } else {
        proc(code, s_argument, &record);
    }
}

PortalNotifyRecord Make(uint16_t status) {
    PortalNotifyRecord record = {};
    record.status = status;
    std::memcpy(record.value, s_script.value, sizeof(record.value));
    return record;
}

} // namespace

PORTAL_EXPORT int PortalInitialize(uint32_t port) {
    Record("PortalInitialize(" + std::to_string(port) + ")");
    return 1;
}

PORTAL_EXPORT int PortalInitializeWithParams(uint32_t a, uint32_t b, const uint8_t address[24], uint32_t port,
                                             const char16_t* productCode) {
    char host[32] = "?";
    uint16_t addressPort = 0;
    if (address) {
        snprintf(host, sizeof(host), "%u.%u.%u.%u", address[4], address[5], address[6], address[7]);
        addressPort = (uint16_t)(address[2] << 8 | address[3]);
    }
    Record("PortalInitializeWithParams(" + std::to_string(a) + "," + std::to_string(b) + "," + host + ":" +
           std::to_string(addressPort) + "," + std::to_string(port) + "," + Narrow(productCode) + ")");
    return 1;
}

PORTAL_EXPORT void PortalStartCleanup() {
    Record("PortalStartCleanup()");
}

PORTAL_EXPORT void PortalDestroy() {
    Record("PortalDestroy()");
    s_proc = nullptr;
}

PORTAL_EXPORT void PortalRegisterNotify(PortalNotifyProc proc, uintptr_t argument) {
    Record("PortalRegisterNotify(" + std::to_string(argument) + ")");
    s_proc = proc;
    s_argument = argument;
}

PORTAL_EXPORT void PortalLogin(const char16_t* accountName, const char16_t* password, const char16_t* languageTag) {
    Record("PortalLogin(" + Narrow(accountName) + "," + Narrow(password) + "," + Narrow(languageTag) + ")");
    if (!s_scripted) {
        // The account is its own game account; the token carries the password's mark.
        s_names[0] = accountName ? accountName : u"";
        s_list[0] = s_names[0].c_str();
        s_password = password ? password : u"";
        PortalToken::UserId(s_names[0].c_str(), s_script.userId);
    }
    if (s_script.extraCode != 0xFFFFFFFF) {
        PortalNotifyRecord extra = Make(s_script.extraStatus);
        extra.word[0] = s_script.extraWord;
        Notify(s_script.extraCode, extra);
        if (s_script.holdLoginForCode) {
            s_loginHeld = true;
            return;
        }
    }
    Notify(PORTAL_NOTIFY_LOGIN_RESULT, Make(s_script.loginStatus));
}

// x: the one-time code's text; y: the remember flag.
PORTAL_EXPORT void PortalLoginSecondaryAuth(uintptr_t x, uintptr_t y) {
    Record("PortalLoginSecondaryAuth(" + Narrow((const char16_t*)x) + "," + std::to_string(y) + ")");
    if (s_loginHeld) {
        s_loginHeld = false;
        Notify(PORTAL_NOTIFY_LOGIN_RESULT, Make(s_script.loginStatus));
    }
}

PORTAL_EXPORT const uint8_t* PortalGetUserId() {
    Record("PortalGetUserId()");
    return s_script.userId;
}

PORTAL_EXPORT void PortalListGameAccounts(const char16_t* productCode) {
    Record("PortalListGameAccounts(" + Narrow(productCode) + ")");
    if (s_script.listSilent)
        return;
    PortalNotifyRecord record = Make(s_script.listStatus);
    record.word[0] = (uintptr_t)s_list;
    record.word[1] = s_script.accountCount;
    Notify(PORTAL_NOTIFY_ACCOUNT_LIST, record);
}

PORTAL_EXPORT void PortalRequestGameToken(const char16_t* productCode, const char16_t* accountName) {
    Record("PortalRequestGameToken(" + Narrow(productCode) + "," + Narrow(accountName) + ")");
    PortalNotifyRecord record = Make(s_script.tokenStatus);
    if (!s_scripted)
        PortalToken::Make(accountName, s_password.c_str(), s_script.token);
    std::memcpy(record.word, s_script.token, sizeof(s_script.token));
    Notify(PORTAL_NOTIFY_GAME_TOKEN, record);
}

#ifndef LOGIN_CLIENT_LACKS_CANCEL // a build for the tests of a library that lacks a function
PORTAL_EXPORT void PortalCancelLogin() {
    Record("PortalCancelLogin()");
}
#endif

PORTAL_EXPORT void PortalGetGameAccountList(PortalAccountListRecord* record) {
    Record("PortalGetGameAccountList()");
    static PortalAccountList list;
    list.list = (uintptr_t)s_list;
    list.count = s_script.accountCount;
    if (record) {
        record->word[0] = record->word[1] = 0;
        record->word[2] = (uintptr_t)&list;
    }
}

// Tests only: loads the script when one is given and copies the calls received so
// far (one line each) into calls; answers their length.
PORTAL_EXPORT unsigned PortalTest(const PortalTestScript* script, char* calls, unsigned bytes) {
    if (script) {
        s_script = *script;
        s_scripted = true;
        s_loginHeld = false;
        for (unsigned i = 0; i < MAX_ACCOUNTS; ++i) {
            const char16_t* name = i < 2 ? script->accounts[i] : script->moreAccounts[i - 2];
            s_names[i] = name ? name : u"";
            s_list[i] = s_names[i].c_str();
        }
        std::lock_guard<std::mutex> guard(s_lock);
        s_calls.clear();
    }
    std::lock_guard<std::mutex> guard(s_lock);
    if (calls && bytes) {
        const size_t n = std::min<size_t>(bytes - 1, s_calls.size());
        std::memcpy(calls, s_calls.data(), n);
        calls[n] = 0;
    }
    return (unsigned)s_calls.size();
}
