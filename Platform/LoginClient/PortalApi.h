// PortalApi: the calls of the portal's login-client library as the network client
// binds them by name, and the records they exchange.
//
// Texts are UTF-16. Words that carry pointers are pointer-sized. The library may call
// the notification procedure from any thread, during a call into it or later.
#pragma once

#include <cstdint>

extern "C" {

// The notification record: u16 status (0 success), three further u16 values, then the
// notification's words from word 2 on. Notification 1 carries a u32 in word 2;
// notification 2 its 16-byte game token in the room of words 2 to 5; notification 4
// the account list (word 2: an array of pointers to the names) and its count (word 3).
struct PortalNotifyRecord {
    uint16_t status;
    uint16_t value[3];
    uintptr_t word[4]; // word[0] is word 2
};

// Notification codes the client acts on.
enum : uint32_t {
    PORTAL_NOTIFY_LOGIN_RESULT = 0,
    PORTAL_NOTIFY_SECONDARY_AUTH = 1,
    PORTAL_NOTIFY_GAME_TOKEN = 2,
    PORTAL_NOTIFY_ACCOUNT_LIST = 4,
    PORTAL_NOTIFY_IGNORED = 6,
};

typedef void (*PortalNotifyProc)(uint32_t code, uintptr_t argument, const PortalNotifyRecord* record);

// The record PortalGetGameAccountList fills: its third word points to {list, count}.
struct PortalAccountList {
    uintptr_t list;
    uintptr_t count;
};
struct PortalAccountListRecord {
    uintptr_t word[3];
};

typedef int (*PortalInitializeProc)(uint32_t port);
typedef int (*PortalInitializeWithParamsProc)(uint32_t a, uint32_t b, const uint8_t address[24], uint32_t port,
                                              const char16_t* productCode);
typedef void (*PortalStartCleanupProc)();
typedef void (*PortalDestroyProc)();
typedef void (*PortalRegisterNotifyProc)(PortalNotifyProc proc, uintptr_t argument);
typedef void (*PortalLoginProc)(const char16_t* accountName, const char16_t* password, const char16_t* languageTag);
typedef void (*PortalLoginSecondaryAuthProc)(uintptr_t x, uintptr_t y);
typedef const uint8_t* (*PortalGetUserIdProc)();
typedef void (*PortalListGameAccountsProc)(const char16_t* productCode);
typedef void (*PortalRequestGameTokenProc)(const char16_t* productCode, const char16_t* accountName);
typedef void (*PortalCancelLoginProc)();
typedef void (*PortalGetGameAccountListProc)(PortalAccountListRecord* record);

} // extern "C"
