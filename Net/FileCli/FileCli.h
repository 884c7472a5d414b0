// FileCli: the file-server client.
//
// The server side (FcSrv) finds the file servers by host name, connects to several
// at once, keeps the one whose hello came fastest as the current server and speaks
// the file protocol with it: requests, transfers reassembled and checked against
// their header, acknowledgements inside an adaptive window, keep-alives and cancels.
// Everything it receives comes from outside: a message that breaks the protocol
// drops that connection (the server is handled as lost and another is chosen), and
// nothing a server sends can end the process. The socket thread, the lookup thread
// and the timer thread meet under the server lock; calls into the file-client API
// (FileCliServerReady, FileCliFileReceived, FileCliCancelAck) are made with it
// released, because the API takes its own lock first on the other path.
//
// The dependency lists (FcDep) say which file id holds each base id and which base
// ids it needs; sorting a request puts dependencies before their dependents, each
// base id once, and ends on any list a server sends (a cycle is logged and cut).
//
// STAND-IN: until the file-client API exists, FileCliStandIn.cpp answers the port
// and hands the server side's calls to a table that tests fill.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t FILECLI_DEFAULT_PORT = 6112;

// The file servers' port.
uint32_t FileCliGetPort();

enum EFileCliState : uint32_t {
    FILECLI_STATE_LOOKUP = 0,
    FILECLI_STATE_CONNECTING = 1,
    FILECLI_STATE_CONNECTED = 2,
    FILECLI_STATE_DONE = 3,
    FILECLI_STATE_CONNECT_FAILURE = 4,
};

struct FileCliProgress {
    uint32_t transferBytes;  // bytes received of the current transfer
    uint32_t transferTotal;  // its compressed bytes (0 without a transfer)
    uint32_t totalDataBytes; // every file-data byte received
};

// A (file id, base id) or (file id, delta base id) pair.
struct FcDepPair {
    uint32_t fileId;
    uint32_t baseId;
};

// ---- calls from the server side into the API (server lock released) ------------------------
// (0, 0, 0): the current server was lost.
void FileCliServerReady(uint32_t programFileId, uint32_t depsFileId, uint32_t helloWord);
// data (MemNew) passes to the callee, which frees it with MemDelete; false: the file
// was not in demand.
bool FileCliFileReceived(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data);
void FileCliCancelAck(uint32_t fileId);

// ---- server connections ------------------------------------------------------------------
constexpr uint32_t FCSRV_MAX_REQUEST_PAIRS = 16;
constexpr uint32_t FCSRV_MAX_MESSAGE_BYTES = 32772;
constexpr uint32_t FCSRV_MAX_FILE_BYTES = 0x3F00000;
constexpr unsigned FCSRV_DNS_NAMES = 12;
constexpr unsigned FCSRV_DATA_CENTRES = 3;

// Reads the port from the profile in archive file id 1, starts a lookup round and
// the server timer on the current property context.
void FcSrvStart(uint32_t hostNameFlags);
// Returns when no socket, attempt, lookup or server is left.
void FcSrvShutdown();
void FcSrvSendRequests(uint32_t count, const FcDepPair* pairs);
void FcSrvSendCancel();
void FcSrvSetMode(uint32_t mode);
void FcSrvSetRequestsActive(bool active);
void FcSrvDropCurrent();
EFileCliState FcSrvGetState();
void FcSrvGetProgress(FileCliProgress* progress);

// ---- dependency lists ----------------------------------------------------------------------
enum : uint32_t {
    FCDEP_OK = 0,
    FCDEP_ERROR_TRUNCATED = 1,  // inside the first word or a record's two leading words
    FCDEP_ERROR_FIRST_WORD = 2, // the first word is not 0
    FCDEP_ERROR_FILE_ID = 3,    // a file id of 0 or with bit 31
    FCDEP_ERROR_BASE_ID = 4,    // a base id of 0 or with bit 31
    FCDEP_ERROR_UNENDED = 5,    // dependencies run to the end without their 0
};
struct FcDepSortSet;
// Reads a list into the table; records read before an error stay.
uint32_t FcDepLoad(uint32_t bytes, const void* data);
// Replaces pairs (base ids in baseId) by the records they name, dependencies first
// unless noDeps, each base id once; *set is made on first use and kept for reuse.
void FcDepSort(std::vector<FcDepPair>* pairs, FcDepSortSet** set, bool noDeps);
void FcDepSortSetFree(FcDepSortSet* set);
// Appends (file id, base id) of every record in load order.
void FcDepGetAll(std::vector<FcDepPair>* pairs);
// Appends (file id, base id) of every record of a list without storing it; the
// error code (logged "FcDep2") stops the parse.
uint32_t FcDepParsePairs(uint32_t bytes, const void* data, std::vector<FcDepPair>* pairs);
// Forgets the table (the API's shutdown).
void FcDepClear();
// The file id of a base id in the table, 0 when it is not there.
uint32_t FcDepFind(uint32_t baseId);

// ---- seams (tests and fuzzing) ------------------------------------------------------------------
// The API's side of the server connections until the file-client API exists; null
// entries answer as no API would (files refused).
struct FileCliHooks {
    void (*serverReady)(uint32_t programFileId, uint32_t depsFileId, uint32_t helloWord);
    bool (*fileReceived)(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data);
    void (*cancelAck)(uint32_t fileId);
};
void FileCliSetHooks(const FileCliHooks* hooks);

// Servers without a socket, whose sends go to the capture procedure, so that the
// selection, the receive path, the window and the acknowledgements can be driven
// directly (a test's server is "connected" from the moment it is attached, its
// attempt having begun latencyMs ago) on the port in use, or on port when nonzero.
// Addresses in host order.
typedef void (*FcSrvSendProc)(uint32_t address, const uint8_t* data, uint32_t bytes);
void FcSrvTestAttach(uint32_t address, uint32_t dc, uint32_t latencyMs, FcSrvSendProc send, uint16_t port = 0);
// Feeds bytes to a test's server as a data notification; returns the bytes consumed,
// and *keep false when the connection was dropped.
uint32_t FcSrvTestReceive(uint32_t address, const uint8_t* data, uint32_t bytes, bool* keep);
// One run of the server timer's procedure.
void FcSrvTestTick();
// Closes every test's server and clears the module as a shutdown would.
void FcSrvTestReset();
// The inner state for the tests.
struct FcSrvTestState {
    unsigned servers;
    bool hasCurrent;
    uint32_t currentAddress; // host order
    uint32_t port;
    uint32_t attempts;
    uint32_t perDc[FCSRV_DATA_CENTRES];
    uint32_t lookupMask;
    uint8_t dns2dc[FCSRV_DNS_NAMES];
    uint32_t advertisedWindow; // of the current server
    uint32_t modeWindow[2];
    uint32_t sendSeq, recvSeq;
    uint32_t unacked;
    uint32_t transferFileId;
    bool timerRunning;
};
void FcSrvGetTestState(FcSrvTestState* state);
