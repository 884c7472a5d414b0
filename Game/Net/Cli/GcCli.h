// GcCli: the network client's connections to the authentication and game servers,
// its start and shutdown, and the loader of the outside libraries it carries.
//
// Connections: every connect attempt is a reference-counted record with an id that no
// living record shares. The socket thread's notifications and the lookup thread's
// results are handled under one module lock and cross to the game thread only as
// event 35 posts (codes 4 to 9) to the game context; the game thread's dispatcher
// hands them to the protocol handler of the connection's kind (3 authentication,
// 0 game). Once shutdown has begun the context is gone: late notifications post
// nothing, late lookup results are dropped, and GcShutdown returns only when every
// record and lookup has ended.
//
// The game connection (protocol 0) is GcGame.cpp; the transaction queue is GcTrans.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct ExeAddr;
struct ExeIoSocket;
struct MsgQueue;

enum : unsigned { GC_AUTH_PORT = 6112, GC_AUTH_DATA_BYTES = 2048 };
constexpr uint32_t NET_PENDING = 0xFFFFFFFF;

enum : uint32_t {
    GC_KIND_GAME = 0,
    GC_KIND_AUTH = 3,
};

// Event 35 codes of the connection layer.
enum : uint32_t {
    GC_POST_CONNECT_FAILED = 4, // payload u32 kind
    GC_POST_CONNECTED = 5,      // payload: the connect record
    GC_POST_CLOSED = 6,         // target: record id
    GC_POST_REMOVE = 7,         // target: record id
    GC_POST_DATA = 8,           // target: record id; payload: the bytes
    GC_POST_LOOKUP_DONE = 9,
};

// Protocol handler codes.
enum : uint32_t {
    GC_PROTO_CONNECT_FAILED = 0,
    GC_PROTO_CONNECTED = 1, // data: the connect record; 0 closes the connection
    GC_PROTO_CLOSED = 2,
    GC_PROTO_DESTROY = 3, // free *state
    GC_PROTO_DATA = 4,    // data: received bytes; 0 closes the connection
};
typedef int (*GcProtocolHandler)(uint32_t code, ExeIoSocket* socket, uint32_t bytes, const void* data, void** state);

// The connect record of code 5: socket and record (pointer-sized), the 24-byte
// address, kind, record id and 20 random bytes that seed the key exchange; stored
// field by field, little-endian.
constexpr unsigned GC_CONNECT_RANDOM_BYTES = 20;
constexpr unsigned GC_CONNECT_RECORD_BYTES = 2 * sizeof(uintptr_t) + 24 + 4 + 4 + GC_CONNECT_RANDOM_BYTES;
struct GcConnRecord;
struct GcConnectInfo {
    ExeIoSocket* socket;
    GcConnRecord* record;
    uint8_t address[24];
    uint32_t kind;
    uint32_t id;
    uint8_t random[GC_CONNECT_RANDOM_BYTES];
};
// false when bytes is not the record's size.
bool GcConnectRecordRead(const void* data, uint32_t bytes, GcConnectInfo* info);

// The 24-byte address record as files, posts and the servers carry it.
void GcAddrLoad(const uint8_t* p, ExeAddr* a);
void GcAddrStore(uint8_t* p, const ExeAddr* a);
// The cached address's stream {24-byte address, u32 seconds written}: false unless it
// is exactly 28 bytes; an address written 43,200 s or more before nowSeconds (or
// after it) comes back as the zero address.
bool GcCacheRecordRead(const void* data, uint32_t bytes, uint32_t nowSeconds, ExeAddr* out);

// ---- start and shutdown (game thread) ----------------------------------------------------
// Starts the network client on the active context and begins the authentication
// connection; 0 when the login-client library could not be written for lack of rights.
int GcInit(uint32_t port);
void GcShutdown();
// Per frame: sets the flush queue's interval and flushes it when due.
void GcFlushTick(uint32_t intervalMs);
// The send flush queue (null outside GcInit..GcShutdown).
MsgQueue* GcGetQueue();
// A numeric "host[:port]" (default port 6112) becomes the only authentication
// server; anything else leaves the servers to the name lookup.
void GcSetAuthServer(const char16_t* text);

// ---- connections ---------------------------------------------------------------------------
// Selects the server set (0 the authentication servers; 1 changes nothing) and makes
// sure an authentication connection is under way; true when the set changed.
bool GcConnStart(uint32_t serverSet, const ExeAddr* lastAddress);
// Connects to a game server at the address's host on the module's port.
void GcConnGameConnect(const ExeAddr* address, const void* data, uint32_t bytes);
void GcConnDropKind(uint32_t kind);
// NET_PENDING, 58 (servers known, none reached) or 26 (no server known).
uint32_t GcConnStatus();
void GcConnRelease(GcConnRecord* record);
// The cached address of the last authentication server that answered (zero: none).
const ExeAddr* GcGetLastAuthAddress();
void GcSetLastAuthAddress(const ExeAddr* address);
// The protocol handler of a kind (0 or 3); the protocols' registrations set them.
void GcConnSetProtocolHandler(uint32_t kind, GcProtocolHandler handler);

// ---- the authentication server's protocol (3) ---------------------------------------------
// Registers the protocol's tables and opens the cached filter list; undone by the
// unregistration at shutdown.
void GcAuthCmdRegister();
void GcAuthCmdUnregister();
// The protocol-3 handler (the dispatcher's handler of authentication sockets).
int GcAuthHandler(uint32_t code, ExeIoSocket* socket, uint32_t bytes, const void* data, void** state);
// Connections that have not had their hello yet.
uint32_t GcAuthConnecting();
// The active connection carries a logged-in account.
bool GcAuthLoggedIn();
// The machine's id (16 zero bytes when none could be made).
void GcGetMachineId(uint8_t out[16]);
// 0 to 10; other values are ignored. A change reaches the active connection at once.
void GcSetLanguage(uint32_t language);
uint32_t GcGetLanguage();
void GcAuthLogout(uint32_t value);
void GcSetFriendStatus(uint32_t status);
// 0 when sent, else the authentication status and nothing sent.
uint32_t GcSendServerText(const char16_t* text);
void GcSendLoginChoice(uint8_t value);
uint32_t GcAuthReadyStatus();
// The hello's value (NET_PENDING before the first hello); 0xFFFFFFFF and the status
// while no connection is active.
uint32_t GcGetHelloValue(uint32_t* value);
// NET_PENDING until the server's filter list has ended, then 0.
uint32_t GcGetFilterStatus();

// ---- outside libraries ---------------------------------------------------------------------
constexpr uint32_t GC_DLL_FILE_PORTAL = 376457;
constexpr uint32_t GC_DLL_FILE_STEAM = 381477;
// Writes archive file fileId out as the library name beside the program (or as a
// temporary file) and gives its path; *rightsMissing when the program folder may not
// be written by a user without administrator rights.
bool GcDllLoad(uint32_t fileId, const char16_t* name, char16_t* path, unsigned pathChars, bool* rightsMissing);
// This build carries no Steam library: always false, nothing written or loaded.
bool GcSteamLoad(bool* rightsMissing);

// ---- the game server's protocol (0) ----------------------------------------------------------
struct MsgConn;
struct MsgDesc;
constexpr unsigned GC_PING_HISTORY = 10;
// Completes the send table with the system report's row (the start-up table runs it).
void GcGameCmdStartup();
// Registers the protocol's tables (sends 8 to 10, receives 10 to 14); undone at shutdown.
void GcGameCmdRegister();
void GcGameCmdUnregister();
// A module's own rows on the game protocol (the agent module's movement messages, say).
// The protocol has one channel, registered whole each time the network client starts
// and dropped whole when it stops, so a module hands its rows over once, from its
// start-up row, and they come back with every registration.
struct GcGameModuleRows {
    const MsgDesc* sendRows;
    uint32_t sendCount;
    const MsgDesc* recvRows;
    uint32_t recvCount;
};
constexpr unsigned GC_GAME_MODULE_LIMIT = 16;
// Adds a module's rows (kept by pointer; the same rows twice count once).
void GcGameModuleAdd(const GcGameModuleRows* rows);
// The protocol-0 handler (the dispatcher's handler of game sockets).
int GcGameHandler(uint32_t code, ExeIoSocket* socket, uint32_t bytes, const void* data, void** state);
// Leaves the current game server and queues the transfer to the server at address
// (its host on the module's port); event 30 reports the end {error, a, b, address, c, d, e}.
void GcTransferToGameServer(uint32_t a, uint32_t b, const ExeAddr* address, uint32_t c, uint32_t d, uint32_t e);
// Connects the pending transfer's socket with the connect header as its first bytes.
void GcGameCmdConnect(uint32_t transId, const ExeAddr* address, uint32_t bytes, const void* data);
// The game connection (null when none); the game-layer modules send on it.
MsgConn* GcGetGameConn();
bool GcGameTransferPending();
// The latest ping and the mean of the history up to its first zero (0 without pings).
void GcGetPingStats(uint32_t* latest, uint32_t* average);
// The mission module's two figures for the performance graphs.
void GcSetServerFigures(float value, uint32_t count);
void GcGetServerFigures(float* value, uint32_t* count);

// Cancels the queued authentication requests of a class (15 map requests, 16 game
// connects) and runs the queue.
void GcCancelRequests(uint16_t number);
// Leaves the game server (message 8, then the connection is dropped).
void GcLeaveGameServer();

// ---- the logged-in account -------------------------------------------------------------------
// The chapter and feature masks: effective (nonzero) or as received.
uint64_t GcGetAccountChapterBits(int effective);
uint64_t GcGetAccountFeatureBits(int effective);
// The account's territory from the login (0 before one) and the current territory;
// -3 (the current territory's placeholder) is never stored.
int GcGetAccountTerritory();
int GcGetTerritory();
void GcSetTerritory(int territory);
// The count stored for an unlock key, 0 when absent.
uint32_t GcGetAccountUnlockCount(uint16_t key);
uint32_t GcGetAccountValueC();
uint32_t GcGetAccountCounter();
void GcIncrementAccountCounter();
void GcGetAccountName(char16_t* buffer, unsigned capacity);
// The account's 16-byte GUID: zero until a login stores one.
void GcGetAccountGuid(uint8_t out[16]);
// Copies at most capacity bytes of the account's preference blob and gives its size;
// asking before the server sent it is a caller error.
unsigned GcGetAuthData(void* data, unsigned capacity);
// The 132-byte summary record of a name (null: the current character), zeroed when none.
void GcGetCharacterSummary(const char16_t* name, uint8_t out[132]);
// 1 with the record at index, else 0 and a zeroed record.
int GcGetCharacterSummaryByIndex(unsigned index, uint8_t out[132]);
// 1 with the first 624-byte friend record of the id, else 0.
int GcGetFriendRecord(const uint8_t id[16], uint8_t info[624]);
// A current character is set and the active connection is logged in.
int GcHasPlayCharacter();
// Ends the account's log-in: every request cancelled, the server told, the character
// data and the masks dropped.
void GcLogout();

// ---- requests to the authentication server (each queues a transaction) -------------------
void GcChangeEmail(const char16_t* newEmail, const char16_t* password);
// Account creation (request 0x80000000): the result arrives as network notice 13
// {u32 result}. SEAM: the wire request has no message yet; the call is recorded and,
// when a test has chosen a result, notice 13 is posted with it.
void GcCreateAccount(const char16_t* email, const char16_t* password);
void GcMailValidationRequest();
void GcRequestPasswordReset(const char16_t* accountName);
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
// Keeps the account preference blob (at most 2,048 bytes) on the server: 1 when sent
// or unchanged, 0 before the server has sent the account's blob.
int GcStoreAuthData(unsigned bytes, const void* data);
void GcDeleteCharacter(const char16_t* name);
void GcPlayCharacter(const char16_t* name);
void GcSendCharacterSummary(const char16_t* name, const uint8_t id[16], unsigned bytes, const void* summary);
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName);
void GcRenameCharacterPaid(const char16_t* oldName, const char16_t* newName);
void GcRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c);
void GcEnterWorld(int32_t gameType, uint32_t value1, uint32_t value2, int32_t territory, const char16_t* characterName,
                  const uint8_t characterId[16], const uint8_t block[16], uint32_t value3);
void GcEnterWorldDefault();
void GcFriendAdd(const char16_t* characterName, const char16_t* friendName, uint32_t type);
void GcFriendRemove(const uint8_t friendId[16], const char16_t* name, uint32_t value);
void GcFriendSetName(const uint8_t friendId[16], const char16_t* name);
void GcStoreRequest29(uint32_t value);
// values: five u32; texts: sixteen texts (capacities 64, 16, 256, 32, 28, 28, 32, 32,
// 28, 4, 32, 4, 28, 12, 20, 64 units).
void GcStoreSubmitForm(const uint32_t values[5], const char16_t* const texts[16]);
void GcStoreRequest36(const char16_t* text64, const char16_t* text16);
void GcStoreGetCatalogue();
void GcStoreGetCatalogueAlt();
// At most 128 items.
void GcStorePriceCart(unsigned itemCount, const uint32_t* productIds, const uint32_t* quantities);
// texts: T1, T2, T3, T4, T5, the card text, T6, the expiry text, T7, T8, T9, T10, T11,
// the security text.
void GcStoreCheckout(unsigned itemCount, const uint32_t* productIds, const uint32_t* quantities,
                     const uint32_t values[5], const char16_t* const texts[14]);
void GcStorePhoneRequest(uint32_t a, uint32_t b, uint32_t c, const char16_t* text18);
void GcStorePhoneQuery(uint32_t a, uint32_t b);
void GcStoreRequest45();
void GcCharSelectRequest53();
void GcLoginRequest50(const char16_t* text10);

// ---- the portal login (the login-client library) -----------------------------------------
// Loads and binds the library at start (portalText: the "portal" option or null);
// *rightsMissing when it could not be written for lack of rights.
bool GcPortalLoad(const char16_t* portalText, bool* rightsMissing);
// A portal login (account and password; both null: a token for the portal login
// already open); characterName null keeps the current character and asks for none.
void GcPortalLogin(const char16_t* accountName, const char16_t* password, const char16_t* characterName);
// The three below answer false when the library is not loaded.
bool GcPortalSelectAccount(const char16_t* gameAccountName);
bool GcPortalGetAccountList(uintptr_t out[2]);
bool GcPortalSecondaryAuth(uintptr_t x, uintptr_t y);
void PortalStartCleanup();
void PortalDestroy();

// ---- seams (tests) -------------------------------------------------------------------------
// Steps of the start and shutdown as they happen, in order.
enum GcStep : uint8_t {
    GC_STEP_QUEUE_CREATE,
    GC_STEP_PORTAL_LOAD,
    GC_STEP_STEAM_LOAD,
    GC_STEP_FQDN,
    GC_STEP_AUTH_REGISTER,
    GC_STEP_GAME_REGISTER,
    GC_STEP_CONN_INIT,
    GC_STEP_DISPATCHER,
    GC_STEP_FIRST_CONNECT,
    GC_STEP_TRANS_DESTROY,
    GC_STEP_QUEUE_FLUSH,
    GC_STEP_PORTAL_CLEANUP,
    GC_STEP_AUTH_UNREGISTER,
    GC_STEP_GAME_UNREGISTER,
    GC_STEP_PORTAL_DESTROY,
    GC_STEP_QUEUE_DESTROY,
};
struct GcStandInState {
    unsigned steps;
    GcStep step[256];         // the first 256 steps since the reset
    bool portalRightsMissing; // GcPortalLoad reports missing rights
};
const GcStandInState* GcStandInGetState();
void GcStandInRecord(GcStep step);
void GcStandInSetPortalRightsMissing(bool missing);
void GcStandInReset();
// The account data as a login leaves them (the territories, the blob's status 0), and
// as at start.
void GcAccountLoginForTests(int territory);
void GcAccountResetForTests();

// The authentication module: a test's stand-in for an active connection with this
// id, the module's state as at start, the filter CRC it sends, and a received record
// handed to its row's handler.
void GcAuthSetTestActive(bool active, uint32_t connId);
void GcAuthResetForTests();
// The filter list's status as if its stream had ended (0) or not yet (NET_PENDING).
void GcAuthSetFilterStatusForTests(uint32_t status);
uint32_t GcAuthFilterCrc();
// The active connection's socket (null when none is active).
ExeIoSocket* GcAuthActiveSocketForTests();
// The bytes of the filter list a handler state holds so far.
uint32_t GcAuthFilterBufferedForTests(const void* state);
uint32_t GcAuthDispatchForTests(const void* record, void* context);

// The game module: its inner state, its state as at start (the report's GUID kept
// unless forgetReport: it goes out once per process), a received record handed to
// its row's handler.
struct GcGameTestState {
    uint32_t recordId;
    bool connected;
    bool leaveMessage;
    bool leaveTimer;
    uint8_t reportGuid[16];
    uint32_t ping[GC_PING_HISTORY];
};
void GcGameGetTestState(GcGameTestState* state);
void GcGameResetForTests(bool forgetReport);
uint32_t GcGameDispatchForTests(const void* record);

// The account-creation seam: the calls made, the last call's address and the length of
// its password (the password itself is never kept), and the result notice 13 answers
// with at once (answer false: the request stays pending until a test answers it, or
// cancelling class 0 ends it with result 1).
struct GcCreateAccountSeam {
    unsigned calls;
    char16_t email[65];
    unsigned passwordChars;
    bool answer;
    uint32_t result;
    bool pending;
    unsigned cancels; // pending requests ended by a cancel
};
GcCreateAccountSeam* GcCreateAccountSeamGet();
// Ends the pending request with a result (nothing when none is pending).
void GcCreateAccountSeamAnswer(uint32_t result);
void GcCreateAccountSeamReset();

// The module's inner state for the tests.
struct GcConnTestState {
    bool fixedAddress;
    uint32_t currentSet;
    uint32_t lookupMask;
    unsigned addresses;
    bool authPending;
    unsigned records;     // living records
    unsigned entries;     // dispatcher entries
    uint32_t outstanding; // records plus lookups
    bool hasContext;
};
void GcConnGetTestState(GcConnTestState* state);
// The seed of the address choice (0: a random one) for the next GcInit.
void GcConnSetTestSeed(uint32_t seed);
// The next record id the counter gives.
void GcConnSetNextId(uint32_t id);
// The address list's entries (at most max) and their count.
unsigned GcConnGetAddresses(ExeAddr* out, unsigned max);
